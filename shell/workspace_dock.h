// The workspace's dock: its pane type (one panel of one tool), the panes implementation that
// draws the tools' panels and collects what they ask for during one frame, the default layout of a
// fresh window, and the tile-tree helpers used when tools are added.
#pragma once

#include "panels/dock/dock.h"
#include "panels/dock/panes.h"
#include "platform/gui/input.h"
#include "shell/tool.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorlin {

enum class Destination;

struct Pane {
    std::size_t tool = 0;
    std::size_t panel = 0;
    bool operator==(const Pane&) const = default;
};

using Dock = editor_panels::dock::Dock<Pane>;

struct DefaultLayout {
    Dock dock;
    tiles::TileId main_group;
};

// The 13 default tools in groups that fit a 1000 x 700 window; the main group is the upper middle one.
[[nodiscard]] DefaultLayout default_layout();
// The shares of every split of the dock, from the root depth first.
[[nodiscard]] std::vector<std::vector<float>> split_shares(const Dock& dock);
// Gives the dock's splits the kept shares, when the dock has as many splits, each with as many
// children, as there are lists kept; otherwise nothing changes.
void apply_split_shares(Dock& dock, const std::vector<std::vector<float>>& shares);
// One pane tile per (tool, panel) in order, then a tab group of them with the first active.
tiles::TileId tab_group(tiles::Tiles<Pane>& tiles, const std::vector<Pane>& panes);
// A container of at least two pane tiles that all show panels of one tool.
[[nodiscard]] bool is_group(const tiles::Tiles<Pane>& tiles, tiles::TileId tile);

// The one pane that has a frame's keys and typing, so no two panes act on one key. In this order:
// none while a question holds the keyboard; the pane whose text field types, until the field is
// confirmed or left; a pane whose tool takes its keys under the pointer (the Scene's viewport and
// hierarchy) while the pointer is over it (once it has moved since a tool was opened or added or
// since a press above the panes, so the pointer resting there does not take the keys from the tool
// just shown or asked about); else the pane in
// which a pointer button last went down
// (on its body or its tab) or the pane of a tool just added or opened; before either, the pane
// under the pointer.
class KeyFocus {
  public:
    // The pane takes the keys without a press in it; its first region asking is the active one.
    void give(const Pane& pane);
    // Forgets every press, hand-over and field, as at a fresh start.
    void clear();
    // Before the dock is drawn: a press on a pane's body or tab, where the panes were drawn in the
    // last frame, moves the keys there; then this frame's pane is chosen. `region` is the dock's
    // region; `follows_pointer` names the panes whose keys go where the pointer is.
    // A command key pressed while the pointer rests on a tab strip goes to the tool of that strip
    // as a press on its tab would: to the pane `main_of` names for the strip's pane (the one
    // holding the tool's commands) when it is drawn, else to the strip's shown pane. A command key
    // is Ctrl with a key, or a key `binds` names as one of that tool's (its Delete, its paging
    // keys); any other key stays where it was.
    void begin(gui::Ui& region, const std::function<bool(const Pane&)>& follows_pointer,
               const std::function<Pane(const Pane&)>& main_of = {},
               const std::function<bool(const Pane&, const gui::KeyEvent&)>& binds = {});
    // After `begin`, while a question holds the keyboard: no pane sees this frame's keys, so the
    // question's own (Escape, S, D) answer it alone.
    void withhold() {
        now_.reset();
        active_.reset();
    }
    // While the dock is drawn: a pane drawn without the keys put a text field to typing by itself
    // (a rename its own click armed, after the file that click opened was handed the keys). The
    // keys follow that field while it types, then go back.
    void claim(const Pane& pane) { now_ = pane; }
    // After the dock is drawn: notes whether a text field is left typing in the pane with the keys.
    void end();
    [[nodiscard]] bool has_keys(const Pane& pane) const { return now_ == pane; }
    [[nodiscard]] std::optional<Pane> pane() const { return pane_; }
    // The active pane the workspace's save shortcut is for: the pane last pressed or handed, else
    // the one under the pointer (the Scene under the pointer takes its other keys, not the save of
    // the document the user works in); none while a question holds the keyboard.
    [[nodiscard]] std::optional<Pane> active_pane() const { return active_; }
    // Once, for the pane that was given the keys: whether its regions must be handed them.
    [[nodiscard]] bool take_handed(const Pane& pane);
    void body_drawn(const Pane& pane, const gui::Rect& rect);
    void tab_drawn(const Pane& pane, const gui::Rect& rect);
    // After one tab bar's tabs: the bar of `panes`, its tabs and the widget at its end (`end`).
    void bar_drawn(std::span<const Pane> panes, const gui::Rect& end);

    // Where a pane's body or tab was drawn.
    struct Spot {
        Pane pane;
        float min_x, min_y, max_x, max_y;
    };
    // What the frame drawn last (or being drawn) drew, in drawing order.
    [[nodiscard]] const std::vector<Spot>& bodies_drawn() const { return bodies_now_; }
    [[nodiscard]] const std::vector<Spot>& tabs_drawn() const { return tabs_now_; }

  private:
    std::optional<Pane> pane_, now_, typing_, active_;
    bool handed_ = false;
    bool moved_since_given_ = true;
    std::vector<Spot> bodies_, tabs_, bodies_now_, tabs_now_;
    // A tab bar: the panes of its tabs and the box around their tabs and its end widget.
    struct Strip {
        std::vector<Pane> panes;
        float min_x, min_y, max_x, max_y;
    };
    std::vector<Strip> strips_, strips_now_;
    // The pane shown below the tab strip under the pointer, when the pointer rests on one.
    [[nodiscard]] std::optional<Pane> strip_under(gui::Ui& region) const;
};

// The dock's owner for one frame: draws panes over the tool list and collects requests.
class Draw final : public editor_panels::dock::Panes<Pane> {
  public:
    Draw(std::vector<tool::Tool>& tools, KeyFocus& keys, editor_panels::accent::Base base, float vividness)
        : tools_(tools), keys_(keys), base_(base), vividness_(vividness) {}

    std::string title(const Pane& pane) override;
    std::string steady_title(const Pane& pane) override;
    std::optional<std::string> group_title(std::span<const Pane> panes) override;
    editor_panels::accent::Hue hue(const Pane& pane) override;
    void ui(const Pane& pane, gui::Ui& ui) override;
    void bar_ui(gui::Ui& ui, tiles::TileId group, std::span<const Pane> panes) override;
    // Before the dock is drawn: Ctrl+S or Ctrl+Shift+S, taken from the frame's input, saves the
    // tool of the active pane when it holds documents, else the document tool under the pointer or
    // used last, whatever field has the keyboard.
    void take_save_shortcut(gui::Input& input);
    void tab_drawn(const Pane& pane, const gui::Rect& rect) override { keys_.tab_drawn(pane, rect); }
    bool has_keys(const Pane& pane) override { return keys_.has_keys(pane); }
    int max_rows() override { return 3; }
    // A tab whose close would hide the last pane of a tool with unsaved changes stays, and the
    // workspace asks first (`close_request`).
    bool may_close(const Pane& pane) override;

    std::optional<files::Open> open_request;
    // The tool whose pane raised the open request.
    std::size_t open_from = 0;
    std::optional<std::pair<std::size_t, Destination>> save_request;
    // The tool whose New waits for the workspace's question.
    std::optional<std::size_t> new_request;
    std::optional<std::pair<tiles::TileId, tool::Kind>> add_request;
    std::optional<std::filesystem::path> play_request;
    std::optional<Pane> close_request;
    // The layout being drawn, to tell a tool's last pane.
    const tiles::Tiles<Pane>* layout = nullptr;
    // The window's store, told at once of what a pane renamed, moved or trashed, before any later
    // pane polls a file that is no longer where its document believes.
    pellock::store::DocumentStore* store = nullptr;

  private:
    [[nodiscard]] std::optional<std::size_t> document_to_save() const;
    std::vector<tool::Tool>& tools_;
    KeyFocus& keys_;
    editor_panels::accent::Base base_;
    float vividness_;
};

} // namespace quorlin
