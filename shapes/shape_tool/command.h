// The Shape tool's command channel: a queue shared by a sending and a receiving end. The workspace
// drops the sending end at once, so nothing ever arrives; the editor keeps the receiving end only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace shape_editor::command {

enum class Command : std::uint8_t { Redraw };

class Receiver;

class Sender {
  public:
    void send(Command command) { queue_->push_back(command); }

  private:
    friend std::pair<Sender, Receiver> channel();
    explicit Sender(std::shared_ptr<std::deque<Command>> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<std::deque<Command>> queue_;
};

class Receiver {
  public:
    [[nodiscard]] std::optional<Command> try_receive() {
        if (queue_->empty()) return std::nullopt;
        const Command next = queue_->front();
        queue_->pop_front();
        return next;
    }

  private:
    friend std::pair<Sender, Receiver> channel();
    explicit Receiver(std::shared_ptr<std::deque<Command>> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<std::deque<Command>> queue_;
};

// An unbounded channel; both ends share one queue.
[[nodiscard]] inline std::pair<Sender, Receiver> channel() {
    auto queue = std::make_shared<std::deque<Command>>();
    return {Sender(queue), Receiver(queue)};
}

} // namespace shape_editor::command
