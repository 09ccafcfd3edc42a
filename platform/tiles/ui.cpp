#include "platform/tiles/ui.h"

#include "platform/gui/ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tiles {

ImU32 to_imgui(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

Color32 from_imgui(const ImVec4& c) {
    auto u8 = [](float x) {
        return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return {u8(c.x), u8(c.y), u8(c.z), u8(c.w)};
}

// ---- Drawing --------------------------------------------------------------------------------

namespace {

// What a tree keeps between frames in the GUI's memory: the tile being dragged and the width each
// group's trailing widget took last frame (the bar wraps before the widget is drawn again).
struct TreeMemory {
    std::optional<TileId> dragged;
    std::unordered_map<TileId, float, TileIdHash> trailing;
    // The split handle being dragged: its split, the child before it and that child's size when
    // the drag began.
    struct Resize {
        TileId container;
        std::size_t index = 0;
        float first_size = 0.0f;
    };
    std::optional<Resize> resizing;
};

ImGuiID derive(ImGuiID seed, const char* salt, TileId tile) {
    const ImGuiID salted = ImHashStr(salt, 0, seed);
    return ImHashData(&tile.value, sizeof tile.value, salted);
}

ImVec2 im(Vec2 v) { return {v.x, v.y}; }
gui::Rect im(Rect r) { return {im(r.min), im(r.max)}; }
Rect ours(const gui::Rect& r) { return {{r.min.x, r.min.y}, {r.max.x, r.max.y}}; }

// The handle of a split as pressed and hovered: a few points of slack on each side, so the thin
// gap is easy to catch.
gui::Rect handle_rect(const Layout::Splitter& s) {
    gui::Rect handle = im(s.handle);
    constexpr float slack = 2.0f;
    const bool horizontal = s.direction == Direction::Horizontal;
    (horizontal ? handle.min.x : handle.min.y) -= slack;
    (horizontal ? handle.max.x : handle.max.y) += slack;
    return handle;
}

// The frame whose primary press fell on a split handle, in the window's GUI memory.
int& split_press_record(const gui::Ui& ui) { return ui.memory<int>(ImHashStr("tiles::split_pressed")); }

void set_active(Store& store, TileId group, TileId tab) {
    if (Tabs* tabs = store.tabs(group)) tabs->active = tab;
}

class Drawer {
  public:
    Drawer(Behavior& behavior, gui::Ui& ui, Store& store, std::optional<TileId>& root, const Metrics& metrics,
           ImGuiID seed, TreeMemory& memory)
        : b_(behavior), ui_(ui), store_(store), root_(root), metrics_(metrics), seed_(seed), memory_(memory) {}

    void run() {
        const float row_height = std::max(metrics_.row_height, ImGui::GetFrameHeight());
        Metrics metrics = metrics_;
        metrics.row_height = row_height;
        const int max_rows = std::max(1, b_.max_rows());
        layout_ = compute_layout(
            store_, root_, ours(ui_.rect()), metrics,
            [&](TileId t) {
                const TabState state = state_of(t, std::nullopt);
                return TabWidth{b_.tab_steady_width(store_, t, state), b_.tab_width(store_, t, state)};
            },
            [&](TileId g) {
                auto it = memory_.trailing.find(g);
                return it == memory_.trailing.end() ? row_height : it->second;
            },
            max_rows);
        // The handles go first: the toolkit gives the pointer to the first area that claims it, and
        // a handle's slack lies on the edge of the tab bar below it.
        for (const Layout::Splitter& s : layout_.splitters) splitter(s);
        for (const Layout::Bar& bar : layout_.bars) tab_bar(bar);
        for (const auto& [tile, rect] : layout_.panes) pane(tile, rect);
        drag();
    }

  private:
    TabState state_of(TileId tile, std::optional<TileId> group) {
        TabState state;
        if (!group) group = store_.parent_of(tile);
        if (group)
            if (const Tabs* tabs = store_.tabs(*group)) state.active = tabs->active == tile;
        state.being_dragged = memory_.dragged == tile;
        state.closable = b_.is_tab_closable(store_, tile);
        return state;
    }

    void tab_bar(const Layout::Bar& bar) {
        ImDrawList* painter = ui_.painter();
        painter->AddRectFilled(im(bar.bar.min), im(bar.bar.max), ImGui::GetColorU32(ImGuiCol_TitleBg));
        painter->AddLine({bar.bar.min.x, bar.bar.max.y - 0.5f}, {bar.bar.max.x, bar.bar.max.y - 0.5f},
                         ImGui::GetColorU32(ImGuiCol_Separator));
        for (std::size_t i = 0; i < bar.tabs.size(); ++i) {
            const TileId tab = bar.tabs[i];
            if (!store_.contains(tab)) continue; // closed earlier in this frame
            const TabState state = state_of(tab, bar.group);
            const gui::Response r =
                b_.tab_ui(store_, ui_, derive(seed_, "tab", tab), tab, state, im(bar.tab_rects[i]));
            if (!store_.contains(tab)) continue;
            if (r.clicked) set_active(store_, bar.group, tab);
            if (r.drag_started && r.drag_button == gui::PointerButton::Primary) start_drag(tab);
        }
        // The trailing widget's region is as wide as what it drew last frame (measured again now),
        // so the rest of the row stays free for dragging the group.
        gui::Rect trailing = im(bar.trailing);
        const auto last = memory_.trailing.find(bar.group);
        const float want = last == memory_.trailing.end() ? trailing.height() : last->second + 4.0f;
        trailing.max.x = std::min(trailing.max.x, trailing.min.x + std::max(want, trailing.height()));
        float used = 0.0f;
        if (trailing.width() > 0.0f && trailing.height() > 0.0f) {
            ui_.child(derive(seed_, "bar", bar.group), trailing, [&](gui::Ui& region) {
                b_.top_bar_right_ui(store_, region, bar.group);
                ImGuiWindow* w = ImGui::GetCurrentWindow();
                used = std::max(0.0f, w->DC.CursorMaxPos.x - w->Pos.x);
            });
            // Measured only when drawn: a widget cut off below a short group keeps its width, so
            // the bar does not wrap differently in the next frame.
            memory_.trailing[bar.group] = std::max(used, 1.0f);
        }
        // The bar's empty space drags the whole group.
        for (std::size_t row = 0; row < bar.rows; ++row) {
            float from = bar.bar.min.x;
            for (std::size_t i = 0; i < bar.tabs.size(); ++i)
                if (bar.tab_rows[i] == row) from = std::max(from, bar.tab_rects[i].max.x);
            const float top = bar.bar.min.y + static_cast<float>(row) * bar.bar.height() / bar.rows;
            if (bar.trailing.min.y == top) from = std::max(from, bar.trailing.min.x + used);
            const gui::Rect empty{{from, top}, {bar.bar.max.x, top + bar.bar.height() / bar.rows}};
            if (empty.width() <= 1.0f) continue;
            const gui::Response r =
                ui_.interact(empty, ImHashData(&row, sizeof row, derive(seed_, "bar-space", bar.group)), gui::Sense::Drag);
            if (r.drag_started && r.drag_button == gui::PointerButton::Primary && root_ != bar.group)
                start_drag(bar.group);
        }
    }

    void pane(TileId tile, Rect rect) {
        if (!store_.contains(tile)) return;
        ui_.child(derive(seed_, "pane", tile), im(rect), [&](gui::Ui& region) {
            // The dock restores the style stacks after each body, so a pane cannot leak its looks.
            ImGuiContext& g = *ImGui::GetCurrentContext();
            const int colors = g.ColorStack.Size, vars = g.StyleVarStack.Size;
            const PaneResponse r = b_.pane_ui(region, store_, tile);
            if (g.ColorStack.Size > colors) ImGui::PopStyleColor(g.ColorStack.Size - colors);
            if (g.StyleVarStack.Size > vars) ImGui::PopStyleVar(g.StyleVarStack.Size - vars);
            if (r == PaneResponse::DragStarted) start_drag(tile);
        });
    }

    // A split handle is an interaction area of its own: dragging it moves the border between the
    // two children beside it, which changes their shares (the layout keeps them).
    void splitter(const Layout::Splitter& s) {
        Container* c = store_.container(s.container);
        auto* linear = c ? std::get_if<Linear>(c) : nullptr;
        if (!linear || s.index + 1 >= linear->shares.size()) return;
        const bool horizontal = s.direction == Direction::Horizontal;
        const gui::Rect handle = handle_rect(s);
        const ImGuiID id = ImHashData(&s.index, sizeof s.index, derive(seed_, "split", s.container));
        const gui::Response r = ui_.interact(handle, id, gui::Sense::Drag);
        // Before the panes are drawn, so a pane that asks whether this frame's press went to a split
        // learns it.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::GetActiveID() == id)
            split_press_record(ui_) = ImGui::GetFrameCount();
        if (r.hovered || r.dragged)
            ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        auto& held = memory_.resizing;
        if (r.drag_started || (r.dragged && !held))
            held = TreeMemory::Resize{s.container, s.index, s.first_size};
        if (r.drag_stopped) {
            held.reset();
            return;
        }
        if (!r.dragged || !held || held->container != s.container || held->index != s.index) return;
        const float min_size = std::min(32.0f, s.pair_size * 0.5f);
        const float moved = horizontal ? r.drag_delta.x : r.drag_delta.y;
        const float first = std::clamp(held->first_size + moved, min_size, s.pair_size - min_size);
        resize_pair(linear->shares, s.index, first, s.pair_size);
    }

    void start_drag(TileId tile) {
        if (root_ == tile) return;
        memory_.dragged = tile;
    }

    void drag() {
        if (!memory_.dragged) return;
        const TileId dragged = *memory_.dragged;
        if (!store_.contains(dragged)) {
            memory_.dragged.reset();
            return;
        }
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const auto drop = resolve_drop(store_, layout_, dragged, {mouse.x, mouse.y});
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            memory_.dragged.reset();
            if (drop) tiles::move_tile(store_, root_, dragged, drop->at);
            return;
        }
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImGuiStyle& style = ImGui::GetStyle();
        if (drop) {
            const Stroke stroke = b_.drag_preview_stroke(style);
            fg->AddRectFilled(im(drop->preview.min), im(drop->preview.max),
                              to_imgui(b_.drag_preview_color(style)), style.FrameRounding);
            fg->AddRect(im(drop->preview.min), im(drop->preview.max), to_imgui(stroke.color), style.FrameRounding,
                        0, stroke.width);
        }
        // The dragged tile's label follows the pointer.
        const std::string title = gui::display_text(b_.tile_title(store_, dragged));
        const ImVec2 size = ImGui::CalcTextSize(title.c_str());
        const ImVec2 at{mouse.x + 12.0f, mouse.y + 4.0f};
        fg->AddRectFilled(at, {at.x + size.x + 16.0f, at.y + size.y + 8.0f}, ImGui::GetColorU32(ImGuiCol_PopupBg),
                          style.FrameRounding);
        fg->AddText({at.x + 8.0f, at.y + 4.0f}, ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    }

    Behavior& b_;
    gui::Ui& ui_;
    Store& store_;
    std::optional<TileId>& root_;
    const Metrics& metrics_;
    ImGuiID seed_;
    TreeMemory& memory_;
    Layout layout_;
};

} // namespace

bool split_pressed(gui::Ui& ui) {
    int& frame = split_press_record(ui);
    return frame != 0 && frame == ImGui::GetFrameCount();
}

void ui(Behavior& behavior, gui::Ui& ui, std::string_view tree_id, Store& store, std::optional<TileId>& root,
        const Metrics& metrics) {
    const SimplifyOptions options = behavior.simplification_options();
    simplify(store, root, options);
    const ImGuiID seed = ImHashStr(tree_id.data(), tree_id.size(), ui.id());
    TreeMemory& memory = ui.memory<TreeMemory>(seed);
    if (root) Drawer(behavior, ui, store, root, metrics, seed, memory).run();
    simplify(store, root, options);
}

} // namespace tiles
