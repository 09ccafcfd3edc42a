// The Terminal tool: the user's shell in a pane. The emulator core is platform/pty; this holds what
// lies outside it: starting and restarting the shell, keys and pastes as bytes, the pane's size as
// the terminal's, scrolling, and painting the model in merged runs with its palette.
#pragma once

#include "platform/input/events.h"
#include "platform/pty/pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace gui {
class Ui;
}

namespace quorlin::terminal {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// xterm numbering: 0-15 basic and bright, 16-255 indexed, 256 default foreground, 257 default
// background, 258 cursor.
[[nodiscard]] Rgba palette(std::size_t k);

// The bytes of one key press given the application cursor keys mode; `release_focus` for
// Shift+Escape, which sends nothing and ends the frame's input.
struct KeyBytes {
    std::string bytes;
    bool release_focus = false;
};
[[nodiscard]] KeyBytes key_bytes(const gui::KeyEvent& press, bool app_cursor);
// Ctrl+Shift+V and Shift+Insert paste the clipboard (the GUI toolkit has no paste event).
[[nodiscard]] bool is_paste_key(const gui::KeyEvent& press);

// A paste as sent: between the brackets when bracketed paste is on, with every ESC removed so the
// text cannot end the bracket early; otherwise the text unchanged.
[[nodiscard]] std::string paste_bytes(std::string_view text, bool bracketed);

// What one frame's events send: `bytes`, and whether Shift+Escape gave up the focus.
struct Collected {
    std::string bytes;
    bool release_focus = false;
};
[[nodiscard]] Collected collect_input(std::span<const gui::Event> events, const pty::Modes& modes,
                                      const std::function<std::string()>& clipboard);

// One stretch of same-style cells of a line.
struct Run {
    std::string text;
    std::size_t chars = 0; // the columns it covers
    std::size_t col = 0;
    Rgba fg{208, 208, 208, 255};
    Rgba bg{20, 20, 22, 255};
    bool has_background = false;
    bool underline = false;
    bool strikeout = false;
    std::int32_t row = 0;

    void paint(float x, float y, float cell_width, float cell_height, ImDrawList& painter, ImFont* font) const;
    bool operator==(const Run&) const = default;
};
// The runs of the visible cells in order, with the display offset.
[[nodiscard]] std::vector<Run> merge_runs(std::span<const pty::Cell> cells, std::size_t display_offset);

// State the core's events write: replies for the shell and the end of the shell.
struct Shared {
    std::mutex mutex;
    std::string pending;
    std::atomic<bool> exited{false};
};

// The model's and the loop's event listener.
class Proxy {
  public:
    explicit Proxy(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void send_event(const pty::Event& event) const;

  private:
    std::shared_ptr<Shared> shared_;
};

// One running shell.
class Terminal {
  public:
    [[nodiscard]] static std::optional<Terminal> start(const std::optional<std::filesystem::path>& folder);
    Terminal(Terminal&&) = default;
    Terminal& operator=(Terminal&&) = default;
    ~Terminal();

    void ui(gui::Ui& ui);
    // Sizes the model and the pseudo-terminal for a pane of `cols` × `rows` cells.
    void set_grid(std::size_t cols, std::size_t rows);
    void send(std::string bytes) { notifier_->input(std::move(bytes)); }

    [[nodiscard]] const std::shared_ptr<pty::SharedModel>& term() const { return term_; }
    [[nodiscard]] const std::shared_ptr<Shared>& shared() const { return shared_; }
    [[nodiscard]] std::size_t cols() const { return cols_; }
    [[nodiscard]] std::size_t rows() const { return rows_; }
    [[nodiscard]] bool focused() const { return focused_; }
    [[nodiscard]] std::chrono::steady_clock::time_point started() const { return started_; }

  private:
    Terminal() = default;
    void hold_keyboard(gui::Ui& ui);
    std::optional<pty::Notifier> notifier_;
    std::shared_ptr<pty::SharedModel> term_;
    std::shared_ptr<Shared> shared_;
    std::size_t cols_ = 80;
    std::size_t rows_ = 24;
    pty::Model::Snapshot snapshot_; // painting's copy of the rows, kept for its storage
    bool focused_ = false;
    std::chrono::steady_clock::time_point started_;
};

class TerminalPane {
  public:
    explicit TerminalPane(std::optional<std::filesystem::path> folder = std::nullopt)
        : working_folder(std::move(folder)) {}
    void ui(gui::Ui& ui);

    std::optional<Terminal> terminal;
    std::optional<std::filesystem::path> working_folder;
    bool start_failed = false;

  private:
    // Starts a shell or sets start_failed.
    void start();
};

// A shell that ends this soon after its start counts as a failed start, not one to start again.
inline constexpr std::chrono::seconds quick_exit{1};

} // namespace quorlin::terminal
