// Drawing one frame of the tree: levels, rows with their parts, the gaps between rows, drag and drop,
// inline rename and the two-click removal button.
#include "panels/arborel/pass.h"

#include "base/unicode.h"
#include "platform/gui/text_field.h"

#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>

namespace arborel::detail {

namespace {

// A 2-point line across `rect` at its vertical centre, from `offset` in to 2 points before the right.
void marker_line(ImDrawList& painter, const gui::Rect& rect, ImU32 color, float offset) {
    const float y = rect.center().y;
    painter.AddLine({rect.min.x + offset, y}, {rect.max.x - 2.0f, y}, color, 2.0f);
}

// Takes off the 2 points by which a stored row rectangle reaches past its header above and below.
gui::Rect inset_y(const gui::Rect& rect, float amount) {
    return {{rect.min.x, rect.min.y + amount}, {rect.max.x, rect.max.y - amount}};
}

} // namespace

// Lays a level out in full, recursing through `node_ui`. Gaps and nodes alternate, so three
// children get gaps 0 to 3, and a gap's number is the index an insertion there would have.
void Pass::nodes_ui(const Node& parent, const IndexPath& parent_path, bool parent_accepts) {
    const std::size_t count = parent.child_count();
    IndexPath path = parent_path;
    // One path serves the whole level: its last step is overwritten for each child.
    path.push_back(0);
    for (std::size_t i = 0; i < count; ++i) {
        gap_ui(parent_path, i, parent_accepts);
        path.back() = i;
        node_ui(parent.child(i), path);
    }
    gap_ui(parent_path, count, parent_accepts);
}

void Pass::node_ui(const Node& node, const IndexPath& path) {
    // Passing no open state makes `row_ui` look it up and append the row to the list the keyboard
    // walks.
    const auto [open_at_start, open] = row_ui(node, path, std::nullopt);
    const std::size_t child_count = node.child_count();
    if (settings_.collapsible_leaves || child_count > 0) {
        if (open) {
            ImGui::Indent(settings_.indent);
            if (body_) body_(ui_, node, path);
            nodes_ui(node, path, node.accepts_children());
            ImGui::Unindent(settings_.indent);
        }
        // Goes by the state before this frame's click: a node just opened shows its children now
        // and gets this space from the next frame on, while one just closed keeps it for this
        // frame.
        if (open_at_start && child_count > 0) ImGui::Dummy(ImVec2(0.0f, 4.0f));
    } else if (body_) {
        // A leaf without a disclosure control cannot be closed, so its body is drawn
        // unconditionally, at the row's own indent.
        body_(ui_, node, path);
    }
}

KeptIndex& kept_index(gui::Context& context, ImGuiID tree) {
    return context.memory<KeptIndex>(salted(tree, "arborel-row-index"));
}

// The counter is part of `IndexKey`, so raising it makes the kept index miss its key and be built
// again the next time it is looked up. Whatever changes an open state or a body's height has to
// come through here.
void reshaped(gui::Context& context, ImGuiID tree) { ++kept_index(context, tree).shape_steps; }

// Draws one row and returns its open state before and after this frame's click on the disclosure
// arrow. The full layout passes no `known_open`; the indexed layout passes the index's value, and
// then nothing is added to `rows_`, which `rows()` fills from the index instead.
std::pair<bool, bool> Pass::row_ui(const Node& node, const IndexPath& path, std::optional<bool> known_open) {
    const ImGuiID id = node_id(tree_, path);
    const ImU32 color = depth_color(path.size() - 1);
    const bool selected = selection_ != nullptr && selection_->is_selected(path);
    const std::size_t child_count = node.child_count();
    const bool disclosure = settings_.collapsible_leaves || child_count > 0;
    bool open = true;
    if (known_open) {
        open = *known_open;
    } else {
        // Creating the entry here is what lets `stored_open` answer for a node whose arrow nobody
        // has clicked. A leaf without a control counts as open and gets no entry.
        if (disclosure) {
            if (context_.find_memory<OpenState>(id) == nullptr)
                context_.memory<OpenState>(id).open = settings_.default_open;
            open = context_.memory<OpenState>(id).open;
        }
        // Added even when the row is out of view, since the keys move through rows that are not on
        // screen. The search key stays empty until a typed jump needs it, and `row_nodes_` runs
        // parallel to `rows_` so the name can be found then.
        rows_.push_back(Row{path, std::string(), child_count, open, node.accepts_children()});
        if (settings_.type_to_jump) row_nodes_.push_back(&node);
    }
    const bool open_at_start = open;

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // Rounded to 1/32 point: an indent of 16.01 gives 512.32, then 512, then a slot of 16.0.
    const float slot = std::round(settings_.indent * 32.0f) / 32.0f;
    const gui::Rect clip = ui_.clip_rect();
    // A row out of view keeps its place, its open state and its entry for the keys, but its parts are
    // neither laid out nor painted: a long tree costs what is on screen. A row being renamed stays,
    // or its field would lose the keyboard, and so does every row while one is dragged.
    const bool in_view = dragging_ || (start.y + height + 2.0f >= clip.min.y && start.y - 2.0f <= clip.max.y) ||
                         renaming_node(id);
    // Rows within a page of the view keep their rectangle for the keys' page steps and for the
    // frame they come into view; the rest of a long tree stores nothing.
    const float page = std::max(clip.height(), height);
    const bool near = in_view || (start.y + height + page >= clip.min.y && start.y - page <= clip.max.y);
    // Reserved before the parts are painted and filled at the end, when hover is known, so the
    // background lies beneath the text.
    const gui::PainterSlots::Slot background = in_view ? slots_.reserve() : 0;
    if (disclosure && in_view) {
        const gui::Rect toggle{start, {start.x + slot, start.y + height}};
        // The new state is stored for the next frame and the index is marked out of date; the
        // arrow below already points the new way.
        if (ui_.interact(toggle, salted(id, "arborel-disclosure"), gui::Sense::Click).clicked) {
            open = !open;
            context_.memory<OpenState>(id).open = open;
            reshaped(context_, tree_);
        }
        const float size = ImGui::GetFontSize();
        ImGui::RenderArrow(
            ui_.painter(),
            {start.x + std::max(0.0f, (slot - size) * 0.5f), start.y + ImGui::GetStyle().FramePadding.y},
            ImGui::GetColorU32(ImGuiCol_Text), open ? ImGuiDir_Down : ImGuiDir_Right, 0.7f);
    }
    // The parts start after the disclosure slot whether or not there is an arrow, so names at one
    // depth line up.
    if (in_view) header_row_ui(node, path, start.y, height, start.x + slot);
    // Parts and callbacks have moved the cursor, so it goes back to the row's start and advances
    // by one frame height. That fixed step is what the row index counts on for the tops of later
    // rows.
    ImGui::SetCursorScreenPos(start);
    ImGui::ItemSize(ImVec2(0.0f, height));

    // Reaches 2 points past the header above and below and runs to the right edge of the view, so
    // hover and background cover more than the text.
    const gui::Rect row{{std::max(start.x, clip.min.x), start.y - 2.0f},
                        {clip.max.x, start.y + height + 2.0f}};
    // `header_row_ui` ran before this store, so it worked with the rectangle of the frame before.
    if (near) context_.memory<RowRect>(salted(id, "arborel-row")) = RowRect{row, frame_};
    const bool hovered = in_view && ui_.is_pointer_over(row);
    // The keyboard cursor can stand on another row than the primary selection; then it gets an
    // outline of its own and is the row to reveal.
    const bool cursor_apart =
        selection_ != nullptr && selection_->cursor && selection_->cursor != selection_->primary;
    const bool cursor_here = cursor_apart && *selection_->cursor == path;
    if (in_view && !ImGui::GetCurrentWindow()->SkipItems) {
        const ImU32 selection_color = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        slots_.paint(background, [&](ImDrawList& painter) {
            // Selection wins over hover; a fill of 0 is fully transparent.
            const ImU32 fill = selected ? scaled(selection_color, 0.55f) : hovered ? scaled(color, 0.12f) : 0;
            painter.AddRectFilled(row.min, row.max, fill, 3.0f);
            painter.AddRectFilled(row.min, {row.min.x + 3.0f, row.max.y}, scaled(color, 0.8f));
            if (cursor_here)
                painter.AddRect({row.min.x + 0.5f, row.min.y + 0.5f}, {row.max.x - 0.5f, row.max.y - 0.5f},
                                selection_color, 3.0f, 0, 1.0f);
        });
    }
    const bool focus_row = cursor_apart ? cursor_here : selected;
    // `focus_row` can be true only with a selection, so the pointer is not tested again. Clearing
    // the flag makes the scroll happen once and leaves later scrolling to the user.
    if (focus_row && selection_->reveal) {
        selection_->reveal = false;
        ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(row.min, row.max));
    }
    return {open_at_start, open};
}

// Walks the open part of the tree depth first, adding one `IndexedRow` per shown node and
// advancing `y` past each part. It returns false when a node has more children than `IndexedRow`
// can count, and that answer is passed up through the recursion so the whole index is given up.
bool Pass::index_level(const Node& parent, std::uint32_t parent_row, IndexPath& path, bool accepts,
                       RowIndex& index, float& y) {
    // Each part advances the cursor by its height and the item spacing, as the parts made again
    // from the rows do (`parts_of_row`), so both give the same tops.
    const auto depth = static_cast<std::uint32_t>(path.size());
    // `end` is overwritten by each part, so after the walk it names the last one, from which
    // `indexed_ui` works out the tree's full extent.
    auto place = [&](Placed part) {
        part.depth = depth;
        part.y = y;
        index.end = part;
        index.empty = false;
        y += index.step(part);
    };
    // `gap_ui` draws nothing and takes no height in a locked tree, so the index must not count
    // gaps there either.
    const bool gaps = settings_.arrange != Arrange::Locked;
    path.push_back(0);
    const std::size_t count = parent.child_count();
    if (count > IndexedRow::most_children) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (gaps) place({Placed::Kind::Gap, accepts, 0, parent_row, static_cast<std::uint32_t>(i)});
        const Node& node = parent.child(i);
        path.back() = i;
        const std::size_t child_count = node.child_count();
        if (child_count > IndexedRow::most_children) return false;
        bool open = true;
        if (settings_.collapsible_leaves || child_count > 0) {
            // A node never opened or closed stands at the default: a long tree keeps no entry for each.
            const OpenState* state = context_.find_memory<OpenState>(node_id(tree_, path));
            open = state != nullptr ? state->open : settings_.default_open;
        }
        // A row's number is its position in `rows`, parents before children; the children store it
        // as their parent.
        const auto row = static_cast<std::uint32_t>(index.rows.size());
        index.rows.push_back(
            IndexedRow(parent_row, static_cast<std::uint32_t>(i), child_count, open, node.accepts_children(), y));
        place({Placed::Kind::Row, false, 0, row});
        const bool disclosure = settings_.collapsible_leaves || child_count > 0;
        if (index.with_bodies) {
            const bool body = has_body(node, open || !disclosure);
            // `bodies` runs parallel to `rows`, with -1 for a row without a body. A body of height
            // 0 is still a body.
            index.bodies.push_back(body ? body_extent(node, path) : -1.0f);
            if (body) place({Placed::Kind::Body, false, 0, row});
        }
        if (open && child_count > 0) {
            // The row was added before going down, so its number is valid as the children's
            // parent.
            if (!index_level(node, row, path, node.accepts_children(), index, y)) return false;
            place({Placed::Kind::Space, false, 0, row});
        } else if (index.with_bodies && gaps && disclosure && open) {
            // An open node without children still offers the one gap inside it, as a tree laid out
            // in full draws it.
            place({Placed::Kind::Gap, node.accepts_children(), 0, row, 0});
            index.end.depth = depth + 1;
        }
    }
    path.pop_back();
    // The closing gap carries the child count as its index, which means appending.
    if (gaps) place({Placed::Kind::Gap, accepts, 0, parent_row, static_cast<std::uint32_t>(count)});
    return true;
}

// Makes a fresh index for the given key, or nothing when some level is too wide; `indexed_ui` then
// falls back to the full layout.
std::optional<RowIndex> Pass::build_index(const Node& top, const IndexKey& key) {
    RowIndex index;
    index.row_height = key.view.row_height;
    index.spacing = key.view.spacing;
    // A row showing no children is followed by its next sibling's gap and row.
    index.rows.clear(index.step(Placed::Kind::Row) +
                     (settings_.arrange != Arrange::Locked ? index.step(Placed::Kind::Gap) : 0.0f));
    index.with_bodies = key.view.with_bodies;
    // Capped so the conversion to 32 bits cannot wrap; a wider top level is refused by
    // `index_level` in any case.
    index.top_count = static_cast<std::uint32_t>(std::min(top.child_count(), IndexedRow::most_children));
    // Tops are measured from the tree's origin and not from the screen, so scrolling leaves the
    // index valid.
    float y = 0.0f;
    IndexPath path;
    if (!index_level(top, no_row, path, true, index, y)) return std::nullopt;
    // Kept while the tree keeps its shape: a long tree's list holds no room to grow.
    index.rows.shrink_to_fit();
    index.bodies.shrink_to_fit();
    return index;
}

// Makes again, in drawing order, the parts belonging to one row: the gap before it, the row, its
// body, and, if no children follow, the parts closing the levels that end with it. The index
// stores just the rows, so this must yield the order and heights `index_level` counted. `each`
// returns false to stop, and that false is handed on.
template <class Each> bool Pass::parts_of_row(std::uint32_t row, Each&& each) const {
    const RowIndex& index = *index_;
    const IndexedRow at = index.rows[row];
    const bool gaps = settings_.arrange != Arrange::Locked;
    std::uint32_t depth = depth_of_row(row);
    // Top-level rows have no parent row; the top level itself takes drops.
    const bool accepts = at.parent == no_row || index.rows[at.parent].accepts();
    const float gap_step = index.step(Placed::Kind::Gap);
    // The row's stored top already lies past the gap, so the gap's top is found by stepping back.
    if (gaps && !each(Placed{Placed::Kind::Gap, accepts, depth, at.parent, at.child, at.y - gap_step})) return false;
    if (!each(Placed{Placed::Kind::Row, false, depth, row, 0, at.y})) return false;
    float y = at.y + index.step(Placed::Kind::Row);
    const bool disclosure = settings_.collapsible_leaves || at.child_count() > 0;
    if (index.with_bodies && index.bodies[row] >= 0.0f) {
        if (!each(Placed{Placed::Kind::Body, false, disclosure ? depth + 1 : depth, row, 0, y})) return false;
        // A body's extent is the whole advance of the cursor, so no spacing is added.
        y += index.bodies[row];
    }
    if (at.shows_children()) return true; // its first child comes next
    if (index.with_bodies && gaps && disclosure && at.open()) {
        if (!each(Placed{Placed::Kind::Gap, at.accepts(), depth + 1, row, 0, y})) return false;
        y += gap_step;
    }
    // The levels that end after this row: each one's closing gap, then the space after its
    // parent's children.
    for (std::uint32_t last = row;;) {
        // Suppose the single top node A has children B and C, and the walk is at C. C is last, so
        // gap 2 of A comes at depth 1, then A's space at depth 0. The loop goes on from A, also
        // last, and ends with gap 1 of the top level.
        const IndexedRow node = index.rows[last];
        const std::uint32_t parent = node.parent;
        const std::size_t count = parent == no_row ? index.top_count : index.rows[parent].child_count();
        // A sibling follows, and the gap before it is the first part of that sibling's own call.
        if (node.child + 1 < count) return true;
        if (gaps) {
            const bool level_accepts = parent == no_row || index.rows[parent].accepts();
            if (!each(Placed{Placed::Kind::Gap, level_accepts, depth, parent, static_cast<std::uint32_t>(count), y}))
                return false;
            y += gap_step;
        }
        if (parent == no_row) return true;
        --depth;
        if (!each(Placed{Placed::Kind::Space, false, depth, parent, 0, y})) return false;
        y += index.step(Placed::Kind::Space);
        last = parent;
    }
}

// Counts the ancestors by climbing the parent links, so a top-level row has depth 0.
std::uint32_t Pass::depth_of_row(std::uint32_t row) const {
    std::uint32_t depth = 0;
    for (std::uint32_t at = index_->rows[row].parent; at != no_row; at = index_->rows[at].parent) ++depth;
    return depth;
}

// Follows the path down from this frame's top level. It relies on the index matching the nodes: a
// child that is gone would be asked for by its old number.
const Node& Pass::node_of_row(std::uint32_t row) const {
    const Node* node = top_;
    for (std::size_t step : path_of_row(row)) node = &node->child(step);
    return *node;
}

// Gathers the nodes in row order, for a typed jump that needs their names. It has to run while
// `index_` and `top_` are set, which they are until `finish` clears the index after the keyboard.
void Pass::collect_nodes() {
    row_nodes_.clear();
    row_nodes_.reserve(index_->rows.size());
    IndexedRows::Reader read(index_->rows);
    auto walk = [&](auto& self, const Node& parent) -> void {
        for (std::size_t i = 0; i < parent.child_count(); ++i) {
            const Node& node = parent.child(i);
            // The number of nodes gathered so far is the row number of this one, so it has to be
            // read before the node is appended.
            const bool shows_children = read(static_cast<std::uint32_t>(row_nodes_.size())).shows_children();
            row_nodes_.push_back(&node);
            if (shows_children) self(self, node);
        }
    };
    walk(walk, *top_);
}

bool Pass::has_body(const Node& node, bool open) const {
    (void)node;
    // The caller settles what counts as open: a leaf without a control passes true.
    return body_ && open;
}

// Prefers the height last drawn over the caller's, as long as the caller still gives the same
// figure. If 40 was given and 52 drawn, the answer is 52; once the caller says 60, the old
// measurement no longer matches and 60 holds until the body is drawn again.
float Pass::body_extent(const Node& node, const IndexPath& path) const {
    const float given = settings_.body_height(node, path);
    const BodyExtents* kept = context_.find_memory<BodyExtents>(salted(tree_, "arborel-bodies"));
    // The count says whether the tree has any measured bodies, which spares a lookup per row when
    // there are none.
    if (kept == nullptr || kept->count == 0) return given;
    if (const BodyExtent* drawn = context_.find_memory<BodyExtent>(salted(node_id(tree_, path), "arborel-body"));
        drawn != nullptr && drawn->given == given)
        return drawn->drawn;
    return given;
}

// Draws one body at its place, measures it, and returns whether it had the height the index
// assumed.
bool Pass::body_part_ui(const Placed& part, float left, float top) {
    const Node& node = node_of_row(part.row);
    const IndexPath path = path_of_row(part.row);
    // The body's later lines start where its first does, as under the indent of a tree laid out
    // in full.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // This is where ImGui starts a new line in this window; the difference to `left` is the indent
    // the body's later lines need.
    const float line_start = std::floor(window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x);
    const float shift = left - line_start;
    // The test is needed because ImGui takes an indent of 0 to mean the style's default indent.
    if (shift > 0.0f) ImGui::Indent(shift);
    ImGui::SetCursorScreenPos({left, top});
    body_(ui_, node, path);
    // Measured from the cursor's advance, so the spacing after the last item is included.
    const float drawn = ImGui::GetCursorScreenPos().y - top;
    if (shift > 0.0f) ImGui::Unindent(shift);
    // Kept only where the caller's height is not what it draws: most bodies need no entry.
    const ImGuiID key = salted(node_id(tree_, path), "arborel-body");
    const float given = settings_.body_height(node, path);
    // Must be known before the entry is written below, since writing creates it. `count` has to
    // stay equal to the number of entries, because `body_extent` skips the lookup at 0.
    const bool kept = context_.find_memory<BodyExtent>(key) != nullptr;
    std::size_t& count = context_.memory<BodyExtents>(salted(tree_, "arborel-bodies")).count;
    if (drawn == given) {
        if (kept) {
            context_.forget(key);
            --count;
        }
    } else {
        if (!kept) ++count;
        context_.memory<BodyExtent>(key) = BodyExtent{given, drawn};
    }
    // Measured at another height than the index's: what follows it is placed anew next frame.
    const bool same = drawn == index_->bodies[part.row];
    // The rebuilt index gets the measured height through `body_extent`, so a body that keeps its
    // height causes one rebuild and then settles.
    if (!same) reshaped(context_, tree_);
    return same;
}

// Collects what the layout depends on besides the nodes: open states and body heights through the
// step counter, row height, spacing and the settings that add or remove parts. A setting that
// newly affects placement must be added here, or old tops would be used after it changes.
IndexKey Pass::index_key() const {
    const std::uint64_t steps = kept_index(context_, tree_).shape_steps;
    return IndexKey{settings_.version.value_or(0),
                    IndexView{steps, ImGui::GetFrameHeight(), ImGui::GetStyle().ItemSpacing.y, settings_.indent,
                              settings_.arrange, settings_.default_open, settings_.collapsible_leaves,
                              body_ && settings_.body_height}};
}

bool Pass::index_stale(const Node& top, const KeptIndex& kept, const IndexKey& key) const {
    const RowIndex* index = kept.index.find(key);
    // With a version, a matching key is enough. Without one, the version part of the key is a
    // constant 0, so the nodes themselves are compared.
    return index == nullptr || (!settings_.version && !index_holds(top, *index));
}

bool Pass::index_holds(const Node& top, const RowIndex& index) const {
    // The nodes are walked along the kept rows: every row's node must have the same place, number
    // of children and drop rule, and the open ones the same children in turn.
    std::size_t next = 0;
    IndexedRows::Reader read(index.rows);
    const bool bodies = index.with_bodies;
    IndexPath path; // kept only for the bodies' heights
    auto walk = [&](auto& self, const Node& parent, std::uint32_t parent_row) -> bool {
        const std::size_t count = parent.child_count();
        if (bodies) path.push_back(0);
        for (std::size_t i = 0; i < count; ++i) {
            // More nodes than kept rows: the tree has grown.
            if (next >= index.rows.size()) return false;
            const IndexedRow row = read(static_cast<std::uint32_t>(next));
            const Node& node = parent.child(i);
            if (row.parent != parent_row || row.child != i || row.child_count() != node.child_count() ||
                row.accepts() != node.accepts_children())
                return false;
            const auto at = static_cast<std::uint32_t>(next++);
            if (bodies) {
                path.back() = i;
                // `row.open()` is enough here, because `index_level` records a leaf without a
                // control as open.
                const float body = has_body(node, row.open()) ? body_extent(node, path) : -1.0f;
                // Both sides are -1 when there is no body, so a body that appears or goes is
                // noticed as well as a changed height.
                if (body != index.bodies[at]) return false;
            }
            if (row.shows_children() && !self(self, node, at)) return false;
        }
        if (bodies) path.pop_back();
        return true;
    };
    // The last test catches kept rows left over after the nodes have run out.
    return top.child_count() == index.top_count && walk(walk, top, no_row) && next == index.rows.size();
}

// Climbs from the row to the top level, which gives the steps in reverse order. Row numbers hold
// for one index, whereas the path is what memory keys and reported changes use.
IndexPath Pass::path_of_row(std::uint32_t row) const {
    IndexPath path;
    for (std::uint32_t at = row; at != no_row;) {
        const IndexedRow step = index_->rows[at];
        path.push_back(step.child);
        at = step.parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// Compares from the last step upwards without building a path. For path [2, 0] the row must be
// child 0 and its parent child 2 of the top level; a path that is too short or too long fails, and
// an empty one matches no row.
bool Pass::row_is(std::uint32_t row, std::span<const std::size_t> path) const {
    std::size_t depth = path.size();
    for (std::uint32_t at = row; at != no_row;) {
        const IndexedRow step = index_->rows[at];
        if (depth == 0 || path[depth - 1] != step.child) return false;
        --depth;
        at = step.parent;
    }
    return depth == 0;
}

// After a full layout this is the list `row_ui` filled. After an indexed one it is built from the
// index on first use and then kept for the pass, so a frame without keys or range selection need
// not pay for it.
std::vector<Row>& Pass::rows() {
    if (index_ != nullptr && !rows_made_) {
        rows_made_ = true;
        rows_.clear();
        rows_.reserve(index_->rows.size());
        IndexedRows::Reader read(index_->rows);
        for (std::uint32_t k = 0; k < index_->rows.size(); ++k) {
            const IndexedRow row = read(k);
            rows_.push_back(Row{path_of_row(k), std::string(), row.child_count(), row.open(), row.accepts()});
        }
    }
    return rows_;
}

// Draws the tree from the kept index: refresh the index if needed, scroll to a row to be revealed,
// draw the parts near the view, then a renamed or dragged row that lies outside it, and finally
// put the cursor where a full layout would have left it.
void Pass::indexed_ui(const Node& top) {
    KeptIndex& held_index = kept_index(context_, tree_);
    const IndexKey key = index_key();
    // Forgotten first, so that `try_get` has to build anew even when the key is unchanged but the
    // nodes are not.
    if (index_stale(top, held_index, key)) held_index.index.forget();
    const RowIndex* made = held_index.index.try_get(key, [&] { return build_index(top, key); });
    // A tree too wide to index is laid out in full.
    if (made == nullptr) {
        nodes_ui(top, {}, true);
        return;
    }
    const RowIndex& index = *made;
    // The helpers that turn row numbers into paths and nodes read these two, so they are set
    // before anything is drawn. In the fallback above they are left alone, and `rows()` then
    // returns what `row_ui` collected.
    index_ = &index;
    top_ = &top;
    // No part was placed at all: a locked tree without nodes, which has no gap either.
    if (index.empty) return;

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const gui::Rect clip = ui_.clip_rect();
    const float height = index.row_height;
    const auto count = static_cast<std::uint32_t>(index.rows.size());
    auto top_of = [&](const Placed& part) { return origin.y + part.y; };
    auto left_of = [&](const Placed& part) { return origin.x + static_cast<float>(part.depth) * settings_.indent; };
    auto row_part = [&](std::uint32_t k) {
        return Placed{Placed::Kind::Row, false, depth_of_row(k), k, 0, index.rows[k].y};
    };
    // Tries the rows one after another; it is called for the renamed and the dragged row and not
    // for each row drawn.
    auto row_of = [&](const IndexPath& path) -> std::optional<std::uint32_t> {
        for (std::uint32_t k = 0; k < count; ++k)
            if (row_is(k, path)) return k;
        return std::nullopt;
    };
    // The parts from a page above the view to a page below it: those in view are drawn, the others
    // keep their row rectangles for the keys' page steps.
    const float page = std::max(clip.height(), height);
    auto above = [&](const Placed& part) { return top_of(part) + index.height(part) + page + 5.0f < clip.min.y; };
    auto below = [&](const Placed& part) { return top_of(part) - page - 5.0f > clip.max.y; };

    // The row to reveal is scrolled to from its place, drawn or not.
    if (selection_ != nullptr && selection_->reveal) {
        // The same choice as in `row_ui`: a cursor standing apart from the primary selection is
        // what gets revealed.
        const bool cursor_apart = selection_->cursor && selection_->cursor != selection_->primary;
        for (std::uint32_t k = 0; k < count; ++k) {
            const bool focus = cursor_apart ? row_is(k, *selection_->cursor) : selection_->is_selected(path_of_row(k));
            if (!focus) continue;
            const Placed part = row_part(k);
            // Cleared before the rows are drawn, so `row_ui` does not scroll a second time.
            selection_->reveal = false;
            ImGui::ScrollToRect(ImGui::GetCurrentWindow(),
                                ImRect({std::max(left_of(part), clip.min.x), top_of(part) - 2.0f},
                                       {clip.max.x, top_of(part) + height + 2.0f}));
            break;
        }
    }
    // The 5 points match a gap's reach while something is dragged, so a gap just outside the view
    // can still take a drop at its edge.
    auto in_view = [&](const Placed& part) {
        const float y = top_of(part);
        return y + index.height(part) + 5.0f >= clip.min.y && y - 5.0f <= clip.max.y;
    };
    auto draw_row = [&](const Placed& part) {
        ImGui::SetCursorScreenPos({left_of(part), top_of(part)});
        (void)row_ui(node_of_row(part.row), path_of_row(part.row), index.rows[part.row].open());
    };
    auto draw_part = [&](const Placed& part) {
        // Parts come from top to bottom, so once one is below the margin the rest are too and the
        // walk can end.
        if (below(part)) return false;
        if (above(part)) return true;
        switch (part.kind) {
        case Placed::Kind::Gap:
            if (!in_view(part)) break;
            ImGui::SetCursorScreenPos({left_of(part), top_of(part)});
            // A gap of the top level has no parent row and stands for the empty path.
            gap_ui(part.row == no_row ? IndexPath{} : path_of_row(part.row), part.gap, part.accepts);
            break;
        case Placed::Kind::Row:
            if (in_view(part)) {
                draw_row(part);
            } else {
                const float y = top_of(part);
                // The same rectangle `row_ui` would store, kept without drawing the row.
                const gui::Rect row{{std::max(left_of(part), clip.min.x), y - 2.0f}, {clip.max.x, y + height + 2.0f}};
                context_.memory<RowRect>(salted(node_id(tree_, path_of_row(part.row)), "arborel-row")) =
                    RowRect{row, frame_};
            }
            break;
        case Placed::Kind::Space:
            break;
        case Placed::Kind::Body:
            // A body drawn at another height than the index's is measured: the next frame's index
            // places what follows it anew.
            if (in_view(part)) (void)body_part_ui(part, left_of(part), top_of(part));
            break;
        }
        return true;
    };
    if (count == 0) {
        (void)draw_part(index.end); // the one gap of an empty tree
    } else {
        // From the row before the first one that reaches the window: the parts after it may.
        std::uint32_t first = 0;
        // Binary search for the first row that reaches the margin, relying on tops that grow with
        // the row number. With 8 rows of which 0 to 4 lie above, it tests rows 4, 6 and 5, ends
        // with `first` at 5, and the walk starts at row 4.
        for (std::uint32_t span = count; span > 0;) {
            const std::uint32_t half = span / 2;
            if (origin.y + index.rows[first + half].y + height + page + 5.0f < clip.min.y) {
                first += half + 1;
                span -= half + 1;
            } else {
                span = half;
            }
        }
        std::uint32_t k = first > 0 ? first - 1 : 0;
        while (k < count && parts_of_row(k, draw_part)) ++k;
    }
    // Rows drawn wherever they are: the one being renamed keeps its field's keyboard, the one
    // dragged its drag.
    std::vector<std::uint32_t> kept;
    const ImGuiID rename_key = salted(tree_, "arborel-rename-path");
    // `focus_rename` left this path so the row can be found while scrolled away; once its rename
    // is over, the note is dropped.
    if (const RenamePath* named = context_.find_memory<RenamePath>(rename_key)) {
        if (!renaming(named->path))
            context_.forget(rename_key);
        else if (auto k = row_of(named->path))
            kept.push_back(*k);
    }
    // The dragged row may also be the one being renamed, and drawing it twice would submit its
    // widgets twice with the same ids.
    if (const Payload* held = payload())
        if (auto k = row_of(held->path); k && std::find(kept.begin(), kept.end(), *k) == kept.end()) kept.push_back(*k);
    for (std::uint32_t k : kept) {
        // Out of view, `row_ui` still draws these in full, because it treats a renamed row, and
        // any row during a drag, as in view.
        const Placed part = row_part(k);
        // A row in view was drawn with the others.
        if (!in_view(part)) draw_row(part);
    }

    // The cursor ends where the last part leaves it, so the region's size and what follows the tree
    // are as if every row had been laid out.
    const Placed& end = index.end;
    ImGui::SetCursorScreenPos({left_of(end), top_of(end)});
    // The last part is submitted as the kind of item it would have been, since a gap also claims
    // the region's width and the others claim height alone.
    if (end.kind == Placed::Kind::Gap)
        ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), index.height(end.kind)));
    else if (end.kind == Placed::Kind::Body)
        ImGui::SetCursorScreenPos({left_of(end), top_of(end) + index.height(end)}); // its advance, spacing included
    else
        ImGui::ItemSize(ImVec2(0.0f, index.height(end.kind)));
}

// Lays the row's parts out from left to right, each returning the `x` where the next begins:
// prefix, name or rename field, extra, removal button.
void Pass::header_row_ui(const Node& node, const IndexPath& path, float top, float height, float x) {
    const ImGuiID id = node_id(tree_, path);
    const ImU32 color = depth_color(path.size() - 1);
    // This is normally the rectangle of the frame before, as `row_ui` stores the new one after
    // this call. A row with none gets no hover, drop target or click area until the next frame.
    const std::optional<gui::Rect> stored = row_rect(context_, tree_, path);
    const bool row_hovered = stored && ui_.is_pointer_over(*stored);
    const float area_left = x;

    x = callback(prefix_, node, path, "prefix", x, top, height);
    // Set by `name_ui`, which is not called for a row being renamed, so the previous row's value
    // must not linger.
    label_menu_ = false;
    // Has to come before `renaming`, which would otherwise find the edit begun on another node and
    // open its field here.
    drop_moved_rename(node, path);
    if (renaming(path))
        x = rename_field_ui(node, path, x, top, height, color);
    else
        x = name_ui(node, path, x, top, height, color);
    if (stored && settings_.arrange != Arrange::Locked) drop_on_row(node, path, *stored, color);
    x = callback(extra_, node, path, "extra", x, top, height);
    if (settings_.arrange != Arrange::Locked) removal_button(path, x, top, height, row_hovered);

    // The row area is submitted last, so the label, the callbacks' widgets and the removal button take
    // the clicks that land on them and the area gets the rest of the row.
    if (!dragging_ && stored && (settings_.arrange != Arrange::Locked || selection_ != nullptr)) {
        // Starts after the disclosure slot, and takes off the 2 points above and below so the area
        // stays off the gaps.
        const gui::Rect area{{std::max(area_left, stored->min.x), stored->min.y + 2.0f},
                             {stored->max.x, stored->max.y - 2.0f}};
        const ImGuiID area_id = salted(id, "row-drag");
        const gui::Response response =
            ui_.interact(area, area_id,
                         settings_.arrange == Arrange::Locked ? gui::Sense::Click : gui::Sense::ClickAndDrag);
        // The label takes its own clicks; a secondary click on it is still the row's, for its menu.
        gui::Response recorded = response;
        // Only the recorded copy carries the label's secondary click; the drag and click handling
        // below uses the area's own response.
        recorded.secondary_clicked = recorded.secondary_clicked || label_menu_;
        context_.memory<RowResponse>(area_id) = RowResponse{recorded, frame_};
        if (settings_.arrange != Arrange::Locked) drag_source(response, path);
        if (response.clicked) click_rule(path);
    }
}

// Runs a caller's drawing callback in a region of its own and returns where the next part starts.
// If there is no callback, or it drew nothing, `x` comes back unchanged and no spacing is added.
float Pass::callback(const Callback& draw, const Node& node, const IndexPath& path, std::string_view salt,
                     float x, float top, float height) {
    if (!draw) return x;
    const ImGuiID id = salted(node_id(tree_, path), salt);
    // The `max` keeps the region from turning inside out when the row's content already runs past
    // the view.
    const gui::Rect area{{x, top}, {std::max(x, ui_.clip_rect().max.x), top + height}};
    ImGui::SetCursorScreenPos(area.min);
    // Callers may use the same widget labels in each row; the node's id and the salt keep them
    // apart.
    ImGui::PushOverrideID(id);
    // Grouping makes whatever the callback draws count as one item, whose right edge is read
    // below.
    ImGui::BeginGroup();
    gui::Ui region(context_, ImGui::GetCurrentWindow(), id, area, area.intersect(ui_.clip_rect()));
    draw(region, node, path);
    ImGui::EndGroup();
    ImGui::PopID();
    const float right = ImGui::GetItemRectMax().x;
    return right > x ? right + ImGui::GetStyle().ItemSpacing.x : x;
}

// Draws the label and takes its clicks and drags ahead of the row area. An empty name shows as a
// half-strength "unnamed", so such a node can still be seen, clicked and renamed.
float Pass::name_ui(const Node& node, const IndexPath& path, float x, float top, float height, ImU32 color) {
    const bool unnamed = node.name().empty();
    const std::string_view text = unnamed ? std::string_view("unnamed") : node.name();
    const ImVec2 size = ui_.text_size(text);
    const gui::Rect area{{x, top}, {x + size.x, top + height}};
    const gui::Response response =
        ui_.interact(area, salted(node_id(tree_, path), "arborel-label"),
                     settings_.arrange == Arrange::Locked ? gui::Sense::Click : gui::Sense::ClickAndDrag);
    ui_.paint_text({x, top + ImGui::GetStyle().FramePadding.y}, unnamed ? scaled(color, 0.5f) : color, text);
    if (settings_.arrange != Arrange::Locked) drag_source(response, path);
    label_menu_ = response.secondary_clicked;
    click_rename(path, response);
    return area.max.x + ImGui::GetStyle().ItemSpacing.x;
}

// A double-click never renames: its first click may select the row and its second would then be a
// second click. So a second click only arms the rename, and the field opens (taking keys) after the
// double-click time, with the button up and the pointer still on the label.
void Pass::click_rename(const IndexPath& path, const gui::Response& label) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiID key = salted(tree_, "arborel-click-rename");
    PressClock& clock = context_.memory<PressClock>(global_key("arborel-press-clock"));
    // The clock is shared by all labels, so the events are read once a frame, by the first label
    // drawn.
    if (clock.frame != frame_) {
        clock.frame = frame_;
        const auto limit = static_cast<std::uint32_t>(io.MouseDoubleClickTime * 1000.0f);
        for (const gui::Event& event : ui_.input().events()) {
            const auto* button = std::get_if<gui::PointerButtonEvent>(&event);
            if (button == nullptr || button->button != gui::PointerButton::Primary) continue;
            if (!button->pressed)
                clock.released_ms = button->time_ms;
            else
                clock.double_press = button->time_ms != 0 && clock.released_ms != 0 &&
                                     button->time_ms - clock.released_ms <= limit;
        }
    }
    if (label.clicked) {
        // Must be read before `select` below, or each click would look like a second one on a
        // selected row.
        const bool sole_primary =
            selection_ != nullptr && selection_->primary == path && selection_->others.empty();
        if (settings_.renamable && ui_.input().modifiers().none() && sole_primary) {
            select(path);
            // Two separate checks for a double-click: ImGui's click count and the event times
            // gathered above.
            if (io.MouseClickedLastCount[0] < 2 && !clock.double_press)
                context_.memory<ClickRename>(key) = ClickRename{path, now_, frame_};
        } else {
            click_rule(path);
        }
    }
    if (label.double_clicked) {
        context_.forget(key);
        // Without renaming, a double-click is reported to the caller through the selection.
        if (!settings_.renamable && selection_ != nullptr) selection_->activated = true;
    }
    ClickRename* armed = context_.find_memory<ClickRename>(key);
    if (armed == nullptr || armed->path != path) return;
    const bool pressed = io.MouseDown[0] || io.MouseDown[1] || io.MouseDown[2];
    // A button down, the pointer leaving the label, or a frame in which the label was not drawn
    // cancels the waiting rename.
    if (pressed || !ui_.is_pointer_over(label.rect) || armed->seen + 1 < frame_) {
        context_.forget(key);
        return;
    }
    armed->seen = frame_;
    if (now_ - armed->released < io.MouseDoubleClickTime) return;
    context_.forget(key);
    focus_rename(context_, tree_, path);
    // `focus_rename` has just created the request; the mark makes this edit need Enter to be kept
    // (see `rename_field_ui`).
    context_.memory<RenameRequest>(salted(rename_id(tree_, path), "arborel-rename-request")).by_click = true;
}

// An edit is stored by position, so after nodes shift it could end up on a different one. If the
// text the edit began on is no longer what this node offers, the edit is dropped without a change
// being reported.
void Pass::drop_moved_rename(const Node& node, const IndexPath& path) {
    const ImGuiID buffer_key = salted(node_id(tree_, path), "arborel-rename-buffer");
    const RenameBuffer* buffer = context_.find_memory<RenameBuffer>(buffer_key);
    if (buffer == nullptr || buffer->began_on == node.rename_text()) return;
    context_.forget(buffer_key);
    if (ImGui::GetActiveID() == rename_id(tree_, path)) ImGui::ClearActiveID();
}

// Runs the inline edit over several frames. A request fills the buffer, the field is then asked to
// take focus, the buffer follows the text while it has focus, and losing focus ends the edit with
// a `Rename` or nothing.
float Pass::rename_field_ui(const Node& node, const IndexPath& path, float x, float top, float /*height*/,
                            ImU32 color) {
    const ImGuiID node_key = node_id(tree_, path);
    const ImGuiID field = rename_id(tree_, path);
    const ImGuiID request_key = salted(field, "arborel-rename-request");
    const ImGuiID buffer_key = salted(node_key, "arborel-rename-buffer");

    const RenameRequest* request = context_.find_memory<RenameRequest>(request_key);
    const bool requested = request != nullptr;
    if (requested) {
        // Copied out first, because `request` points into the memory forgotten on the next line.
        const bool by_click = request->by_click;
        context_.forget(request_key);
        // A fresh edit state: the field takes the name anew with all of it selected.
        if (ImGui::GetActiveID() == field) ImGui::ClearActiveID();
        context_.memory<RenameBuffer>(buffer_key) = RenameBuffer{std::string(node.rename_text()),
                                                                 std::string(node.rename_text()), false, 0,
                                                                 by_click, gui::document_token()};
    }
    const bool escape = ui_.input().key_pressed(gui::Key::Escape);
    RenameBuffer* buffer = context_.find_memory<RenameBuffer>(buffer_key);
    if (buffer != nullptr && buffer->document != gui::document_token()) {
        // Typed into another document's tree (a node at the same place): it renames nothing here.
        context_.forget(buffer_key);
        buffer = nullptr;
        if (ImGui::GetActiveID() == field) ImGui::ClearActiveID();
    }
    std::string text = buffer != nullptr ? buffer->text : std::string(node.rename_text());

    // Grows with the text within limits: text 100 wide gives 124, 10 gives 60 and 300 gives 200.
    const float width = std::clamp(ui_.text_size(text).x + 24.0f, 60.0f, 200.0f);
    ImGui::SetCursorScreenPos({x, top});
    // With the node's id on the stack, the label "##rename" hashes to the `rename_id` compared
    // above.
    ImGui::PushOverrideID(node_key);
    if (buffer != nullptr && !buffer->focused) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    gui::input_text("##rename", text, ImGuiInputTextFlags_AutoSelectAll, "unnamed");
    ImGui::PopStyleColor();
    ImGui::PopID();
    const bool focused = ImGui::IsItemActive();
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (settings_.multi_select && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        const gui::Modifiers held = ui_.input().modifiers();
        if (held.command())
            toggle_select(path);
        else if (held.shift)
            request_range_select(path);
    }

    // The field got focus without a request, so an edit is begun here to remember what it started
    // from.
    if (focused && buffer == nullptr) {
        buffer = &context_.memory<RenameBuffer>(buffer_key);
        buffer->began_on = std::string(node.rename_text());
        buffer->document = gui::document_token();
    }
    // The toolkit hands focus to a field a frame after it is asked; give it a few frames to take it.
    const bool waiting = buffer != nullptr && !buffer->focused && !focused && buffer->waiting < 3;
    // `buffer` is set in each of the three cases: a request has just made it, focus made it above
    // if there was none, and waiting requires it.
    if (requested || focused || waiting) {
        buffer->text = text;
        buffer->focused = buffer->focused || focused;
        // Counts frames without focus: 1 in the request's frame, then 2 and 3 in the next two; if
        // the fourth also finds no focus, the edit is dropped.
        if (!focused) ++buffer->waiting;
        return right;
    }
    // The field had focus and has lost it, so the edit is over. A field that did not get focus
    // reports nothing.
    if (buffer != nullptr && buffer->focused) {
        // An edit begun by a click is kept only on Enter; one begun otherwise is also kept when
        // focus simply moves elsewhere.
        const bool confirmed = !buffer->by_click || ui_.input().key_pressed(gui::Key::Enter);
        if (escape) {
            // Tells `keyboard` that this Escape is used up, or it would clear the selection as
            // well.
            rename_cancelled_ = true;
        } else if (confirmed) {
            changes.push_back(change::Rename{path, text});
            // Enter ended the edit; it is not also a command for the tree.
            ui_.input().consume_key(gui::Key::Enter, {}, gui::Match::Logical);
        }
    }
    context_.forget(buffer_key);
    return right;
}

// Removal takes two clicks: the first arms the button, the second, before `arm_timeout` runs out,
// reports the change.
void Pass::removal_button(const IndexPath& path, float x, float top, float height, bool row_hovered) {
    ImGui::PushOverrideID(node_id(tree_, path));
    // With "###" the id comes from that part of the label alone, so this equals the id
    // `SmallButton` gets below.
    const ImGuiID id = ImGui::GetID("###remove");
    // One entry under a global key, so there is a single armed button across all trees and not one
    // per row.
    std::optional<Armed>& armed = context_.memory<std::optional<Armed>>(armed_key());
    const bool is_on = is_armed(armed, id, now_, settings_.arm_timeout);
    const char* label = "\u00d7###remove";
    const float width = ImGui::CalcTextSize("\u00d7").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    // At the row's trailing end, after whatever the row shows.
    const float trailing = ui_.clip_rect().max.x - width - 4.0f;
    // At the right edge of the view, unless the row's content reaches further; then it follows the
    // content.
    ImGui::SetCursorScreenPos({std::max(x, trailing), top + (height - ImGui::GetTextLineHeight()) * 0.5f});
    int colors = 0;
    if (is_on) {
        ImGui::PushStyleColor(ImGuiCol_Text, error_color);
        colors = 1;
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        // On a row that is not hovered the glyph is fully transparent, but the button is still
        // submitted and keeps its place.
        ImGui::PushStyleColor(ImGuiCol_Text, row_hovered ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : 0);
        colors = 2;
    }
    // An idle button is only its glyph: no frame around it on every row.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, is_on ? ImGui::GetStyle().FrameBorderSize : 0.0f);
    const bool clicked = ImGui::SmallButton(label);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(colors);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", is_on
                                    ? "Click again to delete this and everything in it, or hold Ctrl to keep "
                                      "the contents"
                                    : "Remove \u2014 click once more to confirm");
    ImGui::PopID();
    if (!clicked) return;
    // An empty result means the click did not confirm. A confirmed one says whether the contents
    // stay, which is decided by Ctrl being held at that click.
    if (std::optional<bool> keep = removal_click(armed, id, now_, frame_, settings_.arm_timeout,
                                                 ui_.input().modifiers().command())) {
        if (*keep)
            changes.push_back(change::RemoveKeepContents{path});
        else
            changes.push_back(change::Remove{path});
    }
}

// Handles a row as a drop target while one of this tree's nodes is dragged: outlines it, lights it
// up under the pointer and reports the change when the drop lands.
void Pass::drop_on_row(const Node& node, const IndexPath& path, const gui::Rect& stored, ImU32 color) {
    Payload* held = payload();
    // The payload belongs to one tree, so another tree's drag ends here; so does the dragged row
    // itself.
    if (held == nullptr || held->path == path) return;
    const gui::Rect header = inset_y(stored, 2.0f);
    const DropKind kind = row_drop_kind(header, pointer_, settings_.arrange);
    if (kind == DropKind::None) return;
    const bool valid = row_drop_valid(kind, held->path, path, node.accepts_children());
    const bool whole_row = settings_.arrange == Arrange::MoveOnly;
    const bool over = pointer_ && ui_.is_pointer_over(header);
    // Where rows take drops anywhere, the row under the pointer lights up whole and the others
    // show their band, so every row that can receive the drop is marked.
    const float top = kind == DropKind::Into && !(whole_row && over) ? header.max.y - into_band : header.min.y;
    const ImVec2 min{header.min.x - 3.0f, top - 3.0f};
    const ImVec2 max{header.max.x + 3.0f, header.max.y + 3.0f};
    ImDrawList& painter = *ui_.painter();
    // Rows away from the pointer show an outline only where a drop would be accepted; refusal is
    // shown just under the pointer.
    if (!over) {
        if (valid) painter.AddRect(min, max, scaled(color, 0.5f), 3.0f, 0, 1.0f);
        return;
    }
    const ImU32 target = valid ? color : error_color;
    painter.AddRectFilled(min, max, scaled(target, 0.2f), 3.0f);
    painter.AddRect(min, max, target, 3.0f, 0, 1.5f);
    if (!valid) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
        return;
    }
    // `take` settles whether the drop lands in this frame, so it is asked after the pointer and
    // validity tests; a refused target must not use up the payload.
    if (held->take(frame_))
        if (std::optional<Change> made = row_drop_change(kind, held->path, path, node.child_count()))
            changes.push_back(std::move(*made));
}

// Draws the thin strip between two rows: an insert button while nothing is dragged, a drop target
// while something is.
void Pass::gap_ui(const IndexPath& parent, std::size_t index, bool parent_accepts) {
    if (settings_.arrange == Arrange::Locked) return;
    // The parent's path length is the depth of its children, so the gap has the colour of the rows
    // around it.
    const ImU32 color = depth_color(parent.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const gui::Rect slot{pos, {pos.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f), pos.y + 2.0f}};
    // Takes up its height even when nothing is shown, so rows do not jump when a drag begins and
    // the index's tops stay right.
    ImGui::Dummy(slot.size());
    if (!dragging_ && !settings_.insert_buttons) return;
    const gui::Rect clip = ui_.clip_rect();
    if (slot.max.y + 5.0f < clip.min.y || slot.min.y - 5.0f > clip.max.y) return;
    // The strip itself is 2 points high; the reach makes the sensitive area 12 points during a
    // drag and 6 otherwise.
    const float reach = dragging_ ? 5.0f : 2.0f;
    const gui::Rect area{{slot.min.x, slot.min.y - reach}, {slot.max.x, slot.max.y + reach}};
    ImDrawList& painter = *ui_.painter();

    if (!dragging_) {
        const std::uint64_t position = index;
        // The position goes into the id because the gaps of one parent share its node id.
        const ImGuiID id =
            ImHashData(&position, sizeof position, salted(node_id(tree_, parent), "arborel-gap"));
        const gui::Response response = ui_.interact(area, id, gui::Sense::Click);
        if (response.hovered) {
            ui_.paint_text({slot.min.x + 4.0f, slot.center().y - ImGui::GetTextLineHeight() * 0.5f}, color,
                           "+");
            marker_line(painter, slot, scaled(color, 0.5f), 14.0f);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("Insert here");
        }
        if (response.clicked) changes.push_back(change::Insert{parent, index});
        return;
    }

    Payload* held = payload();
    // `dragging_` is also set when another tree's node is dragged; then this tree's gaps stay
    // plain.
    if (held == nullptr) return;
    const bool valid = gap_valid(held->path, parent, parent_accepts);
    const ImVec2 dot{slot.min.x + 6.0f, slot.center().y};
    if (!pointer_ || !ui_.is_pointer_over(area)) {
        if (valid) {
            marker_line(painter, slot, scaled(color, 0.25f), 6.0f);
            painter.AddCircleFilled(dot, 3.0f, scaled(color, 0.25f));
        }
        return;
    }
    const ImU32 mark = valid ? color : error_color;
    marker_line(painter, slot, mark, 6.0f);
    painter.AddCircleFilled(dot, 3.0f, mark);
    if (!valid) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
        return;
    }
    // The index counts the dragged node as still in place, as `change::Move` expects: child 0
    // dropped on gap 2 of its own parent is reported as 2 and lands at 1.
    if (held->take(frame_)) changes.push_back(change::Move{held->path, parent, index});
}

} // namespace arborel::detail
