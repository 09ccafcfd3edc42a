// `arborel`, the tree (outline) widget. Each frame the caller hands it a forest of its own nodes, a
// settings record and drawing callbacks; the widget draws an indented outline, lets the user open and
// close branches, select rows, move with the keyboard, rename inline, remove nodes and rearrange them
// by drag and drop, and returns the edits asked for as `Change`s. It never changes the caller's nodes.
// What it keeps between frames lives in the GUI context's memory under ids derived from the tree id
// and a node's index path (so open states and row rectangles belong to positions), plus the
// caller-owned `Selection`.
#pragma once

#include "panels/arborel/change.h"
#include "panels/arborel/model.h"
#include "panels/arborel/selection.h"

#include "platform/gui/ui.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gui {
class Context;
}

namespace arborel {

// What the widget asks of a caller's node. It draws no icons and asks nothing else; decorations come
// from the `prefix` and `extra` callbacks.
class Node {
  public:
    virtual ~Node() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // What an inline rename starts from: the name, unless the row shows more than what a rename takes.
    [[nodiscard]] virtual std::string_view rename_text() const { return name(); }
    [[nodiscard]] virtual std::size_t child_count() const = 0;
    [[nodiscard]] virtual const Node& child(std::size_t index) const = 0;
    // Whether nodes may be dropped into this node or into the gaps between its children.
    [[nodiscard]] virtual bool accepts_children() const = 0;
};

// Draws into the region for a node and its index path (callers cast the node back to their type).
using Callback = std::function<void(gui::Ui&, const Node&, const IndexPath&)>;
// How far a node's body moves the cursor down (points), for a body not yet drawn at that size.
using BodyHeight = std::function<float(const Node&, const IndexPath&)>;

// The settings of one tree, filled anew each frame.
struct Hierarchy {
    std::optional<float> row_spacing; // vertical item spacing between rows and gaps
    std::span<const ImU32> palette;   // one colour per depth, cyclic; empty: the text colour
    double arm_timeout = 1.5;         // seconds an armed removal button waits
    Selection* selection = nullptr;   // without one: no selection, no keyboard
    std::optional<ImGuiID> id;        // the tree id; the region's id when absent
    float indent = 16.0f;             // per depth level, also the disclosure slot's width
    bool default_open = false;
    bool collapsible_leaves = false; // every node gets a disclosure control
    bool insert_buttons = false;     // gaps offer "+" while nothing is dragged
    bool renamable = false;
    bool type_to_jump = false;
    bool multi_select = false;
    Arrange arrange = Arrange::Free;
    // The version of what the nodes show, raised with every change of it (a document session's
    // `version`, with whatever else picks the nodes, such as a filter): with one, the rows kept
    // between frames are laid out again only when it, the settings or an open state change; without
    // one, the nodes are compared with the kept rows every frame.
    std::optional<std::uint64_t> version;
    // With bodies: given, the tree is laid out from a kept row index, as a tree without bodies is,
    // and a body is drawn only where it shows. A body's height is measured each time it is drawn,
    // and used in place of this one while this one stays what it was; without it, every row and
    // body is laid out every frame.
    BodyHeight body_height;

    // Draws `nodes` (the top level) and returns this frame's changes.
    template <class T>
    std::vector<Change> show(gui::Ui& ui, std::span<const T> nodes, const Callback& body = {}) {
        return show_with_header(ui, nodes, {}, {}, body);
    }
    template <class T>
    std::vector<Change> show_with_header(gui::Ui& ui, std::span<const T> nodes, const Callback& prefix,
                                         const Callback& extra, const Callback& body) {
        const TopLevel<T> top(nodes);
        return show_level(ui, top, prefix, extra, body);
    }

    template <class T>
    std::vector<Change> show(gui::Ui& ui, const std::vector<T>& nodes, const Callback& body = {}) {
        return show(ui, std::span<const T>(nodes), body);
    }

    // Consumes an Escape press made without Ctrl and says whether there was one.
    static bool clear_on_escape(gui::Ui& ui);

  private:
    template <class T> class TopLevel final : public Node {
      public:
        explicit TopLevel(std::span<const T> nodes) : nodes_(nodes) {}
        std::string_view name() const override { return {}; }
        std::size_t child_count() const override { return nodes_.size(); }
        const Node& child(std::size_t index) const override { return nodes_[index]; }
        bool accepts_children() const override { return true; }

      private:
        std::span<const T> nodes_;
    };

    std::vector<Change> show_level(gui::Ui& ui, const Node& top, const Callback& prefix,
                                   const Callback& extra, const Callback& body);
};

// The node id: the tree id combined with ("arborel-node", path).
[[nodiscard]] ImGuiID node_id(ImGuiID tree, std::span<const std::size_t> path);
// The id of the node's inline rename field.
[[nodiscard]] ImGuiID rename_id(ImGuiID tree, std::span<const std::size_t> path);
// The row rectangle stored this frame or the last, when the row was drawn near the view.
[[nodiscard]] std::optional<gui::Rect> row_rect(gui::Context& context, ImGuiID tree,
                                                std::span<const std::size_t> path);
// The interaction result of the row's click-and-drag area recorded this frame or the last (for
// context menus).
[[nodiscard]] std::optional<gui::Response> row_response(gui::Context& context, ImGuiID tree,
                                                        std::span<const std::size_t> path);
// Opens or closes a node (creating its state when it has none).
void set_open(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path, bool open);
// The stored open state, if the node's disclosure control was ever drawn or set.
[[nodiscard]] std::optional<bool> stored_open(gui::Context& context, ImGuiID tree,
                                              std::span<const std::size_t> path);
// Asks the node's row to start an inline rename the next time it is drawn.
void focus_rename(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path);

} // namespace arborel
