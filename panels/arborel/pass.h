// The per-frame pass of the tree widget (private): what one call of `show_with_header` collects while
// it draws, and the GUI-memory records it reads and writes.
#pragma once

#include "panels/arborel/hierarchy.h"
#include "panels/arborel/keyboard.h"

#include "platform/gui/context.h"

#include "base/derived.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace arborel::detail {

// Derives `id` combined with a fixed text.
[[nodiscard]] ImGuiID salted(ImGuiID id, std::string_view salt);
// A window-wide key (not combined with any tree id).
[[nodiscard]] ImGuiID global_key(std::string_view name);
[[nodiscard]] ImGuiID drag_key();  // the drag payload
[[nodiscard]] ImGuiID armed_key(); // the armed removal button

struct OpenState {
    bool open = false;
};
// `by_click`: the edit was started by a second click on the row, not asked for by a key or a caller.
struct RenameRequest {
    bool by_click = false;
};
// The text being edited; `focused` turns true once the field held keyboard focus. An edit started
// by a click is confirmed only by a key (Enter, Up, Down): losing focus otherwise cancels it.
// It belongs to the document it was typed in (gui::DocumentFields): drawn under another, it is dropped.
struct RenameBuffer {
    std::string text;
    // The name the edit began on: another under it means the row is another entry now.
    std::string began_on;
    bool focused = false;
    int waiting = 0; // frames spent waiting for the field to take focus
    bool by_click = false;
    std::uint64_t document = 0;
};
// The primary button's last release and whether its latest press came within the double-click time
// of it, by the events' own times: slow frames must not split a double-click in two.
struct PressClock {
    std::uint64_t frame = 0;
    std::uint32_t released_ms = 0;
    bool double_press = false;
};
// A second click on the selected row, released at `released` (seconds): the rename starts once a
// double-click can no longer follow, if the pointer stayed on the label and no button went down.
struct ClickRename {
    IndexPath path;
    double released = 0.0;
    std::uint64_t seen = 0; // the last frame the row was drawn
};
// A row area's interaction result with the frame it was recorded in.
// A row's rectangle and the frame it was stored in: only a row near the view stores it, so an
// older one tells of a place the row has left.
struct RowRect {
    gui::Rect rect;
    std::uint64_t frame = 0;
};
struct RowResponse {
    gui::Response response;
    std::uint64_t frame = 0;
};
struct ActiveTree {
    ImGuiID id = 0;
};
// A change of the tree's layout that its nodes do not carry (a node opened or closed, a body drawn
// at another height than the one kept): its kept row index is made again.
void reshaped(gui::Context& context, ImGuiID tree);
// The path `focus_rename` last asked to rename, so that its row is drawn wherever it is.
struct RenamePath {
    IndexPath path;
};
// A body's height as drawn, with the height its caller gave when it was: the caller's height
// changing (an entry added) says the drawn one is out of date.
struct BodyExtent {
    float given = 0.0f;
    float drawn = 0.0f;
};
// How many `BodyExtent`s one tree keeps: with none, no node needs looking up.
struct BodyExtents {
    std::size_t count = 0;
};

// One part of a kept tree: a row, its body, a gap before or after a row, or the space after an
// open node's children. `y` is its top below the tree's top. Parts are not kept: they are made from
// the kept rows around them, for the rows near the view.
struct Placed {
    enum class Kind : std::uint8_t { Gap, Row, Space, Body };
    Kind kind = Kind::Row;
    bool accepts = false; // whether a gap's parent takes children
    std::uint32_t depth = 0;
    std::uint32_t row = 0; // a row's (and a body's) own row; a gap's parent row (`no_row` at the top level)
    std::uint32_t gap = 0; // a gap's position among its parent's children
    float y = 0.0f;
};
inline constexpr std::uint32_t no_row = static_cast<std::uint32_t>(-1);

// One row of a kept index: its node's place under its parent row and its top. Its path is found
// from these, and the gaps and spaces between rows from the rows around them.
class IndexedRow {
  public:
    // Counts above this are not packed: such a tree is laid out in full every frame.
    static constexpr std::size_t most_children = (std::size_t{1} << 30) - 1;

    IndexedRow(std::uint32_t parent, std::uint32_t child, std::size_t child_count, bool open, bool accepts,
               float y)
        : IndexedRow(parent, child,
                     static_cast<std::uint32_t>(child_count << 2) | (open ? 2u : 0u) | (accepts ? 1u : 0u), y) {}

    std::uint32_t parent = no_row;
    std::uint32_t child = 0;
    float y = 0.0f;
    [[nodiscard]] std::size_t child_count() const { return shape_ >> 2; }
    [[nodiscard]] bool open() const { return (shape_ & 2u) != 0; } // open, or without a disclosure control
    [[nodiscard]] bool accepts() const { return (shape_ & 1u) != 0; }
    [[nodiscard]] bool shows_children() const { return open() && child_count() > 0; }

  private:
    friend class IndexedRows;
    IndexedRow(std::uint32_t parent, std::uint32_t child, std::uint32_t shape, float y)
        : parent(parent), child(child), y(y), shape_(shape) {}
    std::uint32_t shape_ = 0;
};

// The rows of a kept index in drawing order, held as runs: a row, and after it the siblings of the
// same shape that show no children and stand one row step below the one before. A level of many
// leaves costs one entry, a row with shown children one of 20 bytes.
class IndexedRows {
    struct Run {
        std::uint32_t first = 0; // its first row
        std::uint32_t parent = no_row;
        std::uint32_t child = 0;
        std::uint32_t shape = 0;
        float y = 0.0f;
    };

  public:
    // `step`: how far a row of a run stands below the one before.
    void clear(float step) {
        runs_.clear();
        count_ = 0;
        step_ = step;
    }
    void push_back(const IndexedRow& row) {
        if (!runs_.empty()) {
            const Run& run = runs_.back();
            const std::uint32_t offset = count_ - run.first;
            if (row.parent == run.parent && row.child == run.child + offset && row.shape_ == run.shape &&
                !row.shows_children() && row.y == top(run, offset)) {
                ++count_;
                return;
            }
        }
        runs_.push_back({count_, row.parent, row.child, row.shape_, row.y});
        ++count_;
    }
    [[nodiscard]] IndexedRow operator[](std::uint32_t row) const {
        const auto after = std::upper_bound(runs_.begin(), runs_.end(), row,
                                            [](std::uint32_t k, const Run& run) { return k < run.first; });
        return decode(*(after - 1), row);
    }
    // Reads rows in increasing order, each without a search.
    class Reader {
      public:
        explicit Reader(const IndexedRows& rows) : rows_(rows), runs_(rows.runs_.size()) { ends(); }
        [[nodiscard]] IndexedRow operator()(std::uint32_t row) {
            while (row >= end_) {
                ++run_;
                ends();
            }
            return rows_.decode(rows_.runs_[run_], row);
        }

      private:
        void ends() { end_ = run_ + 1 < runs_ ? rows_.runs_[run_ + 1].first : no_row; }
        const IndexedRows& rows_;
        std::size_t runs_ = 0;
        std::size_t run_ = 0;
        std::uint32_t end_ = no_row; // the first row after the run being read
    };

    [[nodiscard]] std::uint32_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    void shrink_to_fit() { runs_.shrink_to_fit(); }

  private:
    [[nodiscard]] IndexedRow decode(const Run& run, std::uint32_t row) const {
        const std::uint32_t offset = row - run.first;
        return IndexedRow(run.parent, run.child + offset, run.shape, top(run, offset));
    }
    [[nodiscard]] float top(const Run& run, std::uint32_t offset) const {
        return run.y + static_cast<float>(offset) * step_;
    }
    std::vector<Run> runs_;
    std::uint32_t count_ = 0;
    float step_ = 0.0f;
};

// The rows of a tree and where each sits, kept between frames under its key (`IndexKey`), so a
// long tree costs per frame what shows of it.
struct RowIndex {
    IndexedRows rows;
    std::uint32_t top_count = 0; // rows at the top level
    Placed end;                  // the last part, where the tree's height ends
    bool empty = true;           // no part at all (no rows, no gaps)
    float row_height = 0.0f;
    // With bodies: each row's body height (0 without one), by row.
    bool with_bodies = false;
    std::vector<float> bodies;
    [[nodiscard]] float height(Placed::Kind kind) const {
        return kind == Placed::Kind::Row ? row_height : kind == Placed::Kind::Gap ? 2.0f : 4.0f;
    }
    [[nodiscard]] float height(const Placed& part) const {
        return part.kind == Placed::Kind::Body ? bodies[part.row] : height(part.kind);
    }
    // How far a part moves the next one down: whole points, as the toolkit places items. A body's
    // height is already the cursor's advance.
    [[nodiscard]] float step(Placed::Kind kind) const { return std::floor(height(kind) + spacing); }
    [[nodiscard]] float step(const Placed& part) const {
        return part.kind == Placed::Kind::Body ? bodies[part.row] : step(part.kind);
    }
    float spacing = 0.0f;
};

// What a kept row index was laid out from besides the nodes' version: the tree's shape steps and
// the settings and style that place its rows.
struct IndexView {
    std::uint64_t shape_steps = 0;
    float row_height = 0.0f;
    float spacing = 0.0f;
    float indent = 0.0f;
    Arrange arrange = Arrange::Free;
    bool default_open = false;
    bool collapsible_leaves = false;
    bool with_bodies = false;
    friend bool operator==(const IndexView&, const IndexView&) = default;
};
// The version is the nodes' (`Hierarchy::version`), 0 for nodes that carry none.
using IndexKey = base::DerivedKey<IndexView>;
struct KeptIndex {
    base::Derived<RowIndex, IndexKey> index;
    // Counts the layout changes `reshaped` tells of; part of the index's key.
    std::uint64_t shape_steps = 0;
};
// The tree's kept index, in the GUI memory under the tree's id.
[[nodiscard]] KeptIndex& kept_index(gui::Context& context, ImGuiID tree);

[[nodiscard]] ImU32 scaled(ImU32 color, float factor);
inline constexpr ImU32 error_color = IM_COL32(235, 87, 87, 255);

class Pass {
  public:
    Pass(const Hierarchy& settings, gui::Ui& ui, const Callback& prefix, const Callback& extra,
         const Callback& body);

    void nodes_ui(const Node& parent, const IndexPath& parent_path, bool parent_accepts);
    // The same tree laid out from a kept row index: only the parts in view are drawn. For trees
    // whose rows have no bodies, whose heights the widget alone decides, and for those whose caller
    // gives its bodies' heights.
    void indexed_ui(const Node& top);
    void finish(); // range, empty-space clicks, keyboard, disarming

    std::vector<Change> changes;

  private:
    void node_ui(const Node& node, const IndexPath& path);
    // One row's own parts. `known_open`: the open state the row index holds (no row is recorded).
    // Returns the open state at the start of the row and after its disclosure control.
    std::pair<bool, bool> row_ui(const Node& node, const IndexPath& path, std::optional<bool> known_open);
    [[nodiscard]] IndexKey index_key() const;
    // Whether the kept index no longer shows the tree: made under another key, or, for nodes that
    // carry no version, with another shape than theirs (walked every frame).
    [[nodiscard]] bool index_stale(const Node& top, const KeptIndex& kept, const IndexKey& key) const;
    [[nodiscard]] bool index_holds(const Node& top, const RowIndex& index) const;
    // Whether the node's row has a body under it, and how far it goes: as last drawn, unless the
    // caller's height changed since.
    [[nodiscard]] bool has_body(const Node& node, bool open) const;
    [[nodiscard]] float body_extent(const Node& node, const IndexPath& path) const;
    // Draws the body of the kept row `part.row`; false when it took another height than the index's.
    bool body_part_ui(const Placed& part, float left, float top);
    // None when a node has more children than a kept row packs.
    [[nodiscard]] std::optional<RowIndex> build_index(const Node& top, const IndexKey& key);
    [[nodiscard]] bool index_level(const Node& parent, std::uint32_t parent_row, IndexPath& path, bool accepts,
                                   RowIndex& index, float& y);
    // The parts from the gap before row `row` to the row before the next row, in order, while `each`
    // returns true; returns false once it did not.
    template <class Each> bool parts_of_row(std::uint32_t row, Each&& each) const;
    [[nodiscard]] std::uint32_t depth_of_row(std::uint32_t row) const;
    [[nodiscard]] const Node& node_of_row(std::uint32_t row) const;
    // Every row's node, in row order, for type-to-jump.
    void collect_nodes();
    // This pass's rows in order, with their paths: made from the kept index when first asked for
    // (by the keys or a range), since a long tree's paths cost more than drawing what shows of it.
    std::vector<Row>& rows();
    [[nodiscard]] IndexPath path_of_row(std::uint32_t row) const;
    [[nodiscard]] bool row_is(std::uint32_t row, std::span<const std::size_t> path) const;
    // Row parts are placed left to right from `x` on the line at `top`; each returns the next free x.
    void header_row_ui(const Node& node, const IndexPath& path, float top, float height, float x);
    void gap_ui(const IndexPath& parent, std::size_t index, bool parent_accepts);
    float name_ui(const Node& node, const IndexPath& path, float x, float top, float height, ImU32 color);
    void click_rename(const IndexPath& path, const gui::Response& label);
    // Ends an edit whose row no longer shows the name it began on (the caller's data changed
    // under it: a file renamed by another program), reporting nothing.
    void drop_moved_rename(const Node& node, const IndexPath& path);
    float rename_field_ui(const Node& node, const IndexPath& path, float x, float top, float height,
                          ImU32 color);
    void removal_button(const IndexPath& path, float x, float top, float height, bool row_hovered);
    void drop_on_row(const Node& node, const IndexPath& path, const gui::Rect& stored, ImU32 color);
    void drag_source(const gui::Response& response, const IndexPath& path);
    void click_rule(const IndexPath& path);
    float callback(const Callback& callback, const Node& node, const IndexPath& path, std::string_view salt,
                   float x, float top, float height);

    void select(const IndexPath& path);
    void toggle_select(const IndexPath& path);
    void request_range_select(const IndexPath& path);
    void become_active();

    bool renaming(const IndexPath& path) const;
    bool renaming_node(ImGuiID node) const;
    void keyboard();
    void commit_rename(const IndexPath& path, const IndexPath& next);
    void apply(const hierarchy::keyboard::Outcome& outcome);

    ImU32 depth_color(std::size_t depth) const;
    Payload* payload() const; // the live payload of this tree, if any

    const Hierarchy& settings_;
    gui::Ui& ui_;
    gui::Context& context_;
    const Callback& prefix_;
    const Callback& extra_;
    const Callback& body_;
    ImGuiID tree_;
    Selection* selection_;
    std::vector<Row> rows_;
    std::vector<const Node*> row_nodes_; // each row's node, for the keys of type-to-jump
    // The kept index this pass draws from and the top it was checked against.
    const RowIndex* index_ = nullptr;
    const Node* top_ = nullptr;
    bool rows_made_ = false;
    std::optional<IndexPath> range_target_;
    bool rename_cancelled_ = false;
    bool row_clicked_ = false;
    bool dragging_ = false; // any row of any tree is being dragged
    bool label_menu_ = false; // the row being drawn had its label clicked with the secondary button
    std::optional<ImVec2> pointer_;
    gui::PainterSlots slots_;
    std::uint64_t frame_ = 0;
    double now_ = 0.0;
};

} // namespace arborel::detail
