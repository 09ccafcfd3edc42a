// The Build tool's model and runner: which folder is the cargo project, its binary and example
// targets and features from Cargo.toml, the chosen target and profile, and the cargo runs with their
// output collected by two reader threads. No GUI here: `Repaint` stands for the GUI context.
#pragma once

#include "platform/process/process.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {
class Ui;
}

namespace tollard::app {

// Asks the GUI for a frame after the delay (zero: as soon as it can).
using Repaint = std::function<void(std::chrono::milliseconds)>;

struct SelectedTarget {
    enum class Kind { Default, Bin, Example };
    Kind kind = Kind::Default;
    std::string name;

    [[nodiscard]] static SelectedTarget bin(std::string name) { return {Kind::Bin, std::move(name)}; }
    [[nodiscard]] static SelectedTarget example(std::string name) { return {Kind::Example, std::move(name)}; }
    // "Default", "bin: {}", "example: {}".
    [[nodiscard]] std::string label() const;
    bool operator==(const SelectedTarget&) const = default;
};

// What the output view shows: text with an index of its line starts, so the view lays out only the
// lines in sight. It keeps at most its newest `limit` bytes, dropping whole oldest lines.
class OutputText {
  public:
    static constexpr std::size_t default_limit = std::size_t{32} << 20;
    explicit OutputText(std::size_t limit = default_limit) : limit_(limit) {}

    void append(std::string_view text);
    void assign(std::string_view text);
    void clear();
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] bool empty() const { return text_.empty(); }
    // Lines as the view shows them: the part after the last line feed counts as one (possibly empty).
    [[nodiscard]] std::size_t line_count() const { return starts_.size(); }
    [[nodiscard]] std::string_view line(std::size_t index) const;
    [[nodiscard]] bool ends_with(std::string_view tail) const { return text_.ends_with(tail); }

  private:
    void index_from(std::size_t offset);
    void trim();
    std::string text_;
    std::vector<std::size_t> starts_{0};
    std::size_t limit_;
};

// The line channel of one run: many senders (the reader threads), one receiver (the tool).
class LineChannel {
  public:
    struct State;
    class Sender {
      public:
        explicit Sender(std::shared_ptr<State> state);
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        ~Sender();
        // False when the receiver is gone.
        bool send(std::string line);

      private:
        std::shared_ptr<State> state_;
    };
    class Receiver {
      public:
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver();
        // Takes every waiting line, without waiting for more.
        void drain(const std::function<void(std::string&)>& each);
        [[nodiscard]] bool disconnected() const;

      private:
        std::shared_ptr<State> state_;
    };
    // A new channel with `senders` sending ends.
    static std::pair<Receiver, std::vector<Sender>> make(int senders);
};

// Reads `fd` line by line through an 8192-byte buffer until the end of the stream or until the
// receiver is gone: one trailing LF and then one CR removed, a line that is not UTF-8 sent empty.
void read_lines(process::Fd fd, LineChannel::Sender sender);

class RustGui {
  public:
    // Without a path (or one outside any project) the current folder's project, if any.
    explicit RustGui(const std::optional<std::filesystem::path>& path = std::nullopt);
    ~RustGui();
    RustGui(const RustGui&) = delete;
    RustGui& operator=(const RustGui&) = delete;

    // The folder itself when it is one, else its parent; only with a Cargo.toml in it.
    [[nodiscard]] static std::optional<std::filesystem::path> project_dir_of(const std::filesystem::path& path);
    void open(const std::filesystem::path& path);
    void open_project(const std::filesystem::path& folder);
    void create_project(const std::filesystem::path& folder);

    // cargo's arguments for a command (the program name not included).
    [[nodiscard]] std::vector<std::string> cargo_arguments(std::string_view command,
                                                           const std::vector<std::string>& args) const;
    void start_command(const Repaint& ctx, std::string_view command, const std::vector<std::string>& args);
    void play(const Repaint& ctx, const std::vector<std::string>& args) { start_command(ctx, "run", args); }
    void poll_output();
    // The Stop button: the whole process group is killed, so a game cargo started ends too.
    void stop();

    // "All", "None" and "Default" of the feature row.
    void set_all_features(bool on);
    void set_default_features();

    // The whole panel for one frame (defined with the panel, the only GUI code).
    void tollard_ui(gui::Ui& ui);

    // Ended children not yet reaped (stopped or released runs).
    [[nodiscard]] std::size_t unreaped() const { return released_.size(); }

    std::optional<std::filesystem::path> project_dir;
    std::map<std::string, bool> features;
    std::vector<std::string> default_features;
    std::vector<std::string> bins;
    std::vector<std::string> examples;
    SelectedTarget target;
    OutputText output;
    std::optional<process::Child> child;
    std::optional<LineChannel::Receiver> output_lines;
    bool release = false;
    bool running = false;
    std::optional<process::ExitStatus> last_status;

  private:
    void release_child();
    void reap_released();
    std::vector<process::Child> released_;
    // The watched child's exit, reaped but not yet shown.
    struct Ended {
        process::ExitStatus status;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Ended> ended_;
};

} // namespace tollard::app
