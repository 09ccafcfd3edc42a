// The Git tool: one session over the project's repository and the panels that show it: a status
// bar, the branch list, the history with its graph, the changed files, the commit box, the commit
// details and the hunks. Clicks and keys become the session's operations, at most one per frame;
// every outcome is the session's status line.
#pragma once

#include "panels/shortcuts.h"
#include "project_tools/vastrel/core/session.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct ImFont;
namespace gui {
class Ui;
struct Response;
} // namespace gui

namespace vastrel::app {

enum class KeyCommand : std::uint8_t { Reload, Commit, Down, Up };
// The Git tool's command keys: what its pane answers and the workspace reads. The arrows step the
// list only while no text field types.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> command_keys();

namespace actions {
struct Open {
    vastrel_core::session::FileRef file;
};
struct Stage {
    bool from_unstaged = true;
    std::size_t index = 0;
};
struct ApplyHunk {
    std::string patch;
    bool stage = true;
};
struct Commit {};
struct Switch {
    std::string name;
};
struct CreateBranch {};
} // namespace actions
using Action = std::variant<actions::Open, actions::Stage, actions::ApplyHunk, actions::Commit, actions::Switch,
                            actions::CreateBranch>;

enum class Focus : std::uint8_t { None, History, Files };

// Where one history row draws: lanes past the 12th are left out, the node stays in the last drawn one.
inline constexpr std::size_t drawn_lanes = 12;
inline constexpr float lane_width = 14.0f;
struct RowGeometry {
    std::size_t node_lane = 0;
    float text_start = 0; // from the row's left edge
};
[[nodiscard]] RowGeometry row_geometry(const vastrel_core::history::Row& row);
// The longest start of `text` that fits `width` with "…" after it, or the whole text when it fits.
struct Fitted {
    std::string text;
    bool cut = false;
};
[[nodiscard]] Fitted fit_text(const ImFont* font, float size, std::string_view text, float width);
// The name a double-click on a branch row switches to: a remote branch ("origin/feat") by its own
// name ("feat"), for which git makes a tracking branch; switching to "origin/feat" always fails.
[[nodiscard]] std::string switch_target(const std::string& name, bool remote);

class GitApp {
  public:
    // The repository holding `folder`, or the discovery error (then there is no tool).
    [[nodiscard]] static std::expected<GitApp, std::string> make(const std::filesystem::path& folder);
    void open(const std::filesystem::path& path);
    void git_ui(gui::Ui& ui);

    vastrel_core::session::Session session;
    std::string branch_name;
    std::string message;
    double last_poll = 0;
    Focus focus = Focus::None;

  private:
    explicit GitApp(vastrel_core::session::Session s) : session(std::move(s)) {}
    void status_bar(gui::Ui& ui);
    void branch_panel(gui::Ui& ui);
    std::optional<vastrel_core::session::Selected> history_panel(gui::Ui& ui);
    gui::Response commit_row(gui::Ui& ui, std::size_t index);
    void file_panel(gui::Ui& ui);
    void working_files(gui::Ui& ui);
    void commit_panel(gui::Ui& ui);
    void detail_panel(gui::Ui& ui);
    std::optional<Action> hunk_view(gui::Ui& ui, const vastrel_core::diff::Hunk& hunk,
                                    const std::optional<vastrel_core::session::FileRef>& file);
    void run(Action action);
    void commit_message();
    void handle_keys(gui::Ui& ui);

    std::optional<Action> action_;
    // After a Stage or Unstage click the rows move between the lists; while the pointer stays over
    // them, the row that took the clicked row's place in its list is kept where the click was, so
    // the next click lands on the next file rather than on whatever moved there.
    struct Pin {
        bool unstaged = true;
        std::size_t index = 0;
        float y = 0;
    };
    std::optional<Pin> pin_;
    float pin_offset_ = 0;
};

} // namespace vastrel::app
