// The story simulation switch: on, it plays a copy of the model taken when it was switched on.
#pragma once

#include <optional>
#include <utility>

#include "story_graph/braidline/braidline.h"

namespace braidline_editor_core::simulation {

struct Running {
    braidline::BraidlineInfo info;
    braidline::BraidlineState state;
};

class SimulationMode {
  public:
    [[nodiscard]] bool on() const { return running_.has_value(); }
    [[nodiscard]] Running* running() { return running_ ? &*running_ : nullptr; }
    [[nodiscard]] const Running* running() const { return running_ ? &*running_ : nullptr; }
    void toggle(const braidline::BraidlineInfo& info) {
        if (running_) {
            running_.reset();
            return;
        }
        Running r{info, {}};
        r.state = braidline::BraidlineState::from_values(r.info, std::vector<std::uint64_t>(info.aspects.size(), 0));
        running_ = std::move(r);
    }

  private:
    std::optional<Running> running_;
};

} // namespace braidline_editor_core::simulation
