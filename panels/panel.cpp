/*
 * Keeps one record per GUI context of which region has the keys, and lays out panels along the
 * sides of a region. `is_active` both updates and reads that record, so the order in which regions
 * ask decides who wins; `hand_active` leaves an area in it for a later `is_active` to claim. A
 * `SidePanel` is set up through chained setters, then `show` sizes it from remembered state, draws
 * the body and returns the remaining area. Heights and dragged widths are stored during one `show`
 * and used by the next.
 */
#include "panels/panel.h"
#include "panels/handed.h"

#include "platform/gui/context.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <limits>

namespace editor_panels {

namespace {

// The window's one active-area record: the GUI id of the region last pressed, if any.
struct ActiveRecord {
    std::optional<ImGuiID> id;
    // Where a region handed the keys without a press lies, until one inside it asks.
    std::optional<gui::Rect> handed;
};

// The key is a fixed string rather than a region's id, so all callers with the same context share
// one record.
ActiveRecord& active_record(gui::Context& context) {
    return context.memory<ActiveRecord>(ImHashStr("editor_panels::is_active"));
}

struct SideMemory {
    std::optional<float> size;   // the width a user dragged to (left, right)
    float measured = 0.0f;       // the content height of the last frame (top, bottom)
    // The width shown when the current drag began; the drag offset is added to it.
    float drag_start = 0.0f;
};

constexpr float margin = 4.0f;
constexpr float handle = 6.0f;

} // namespace

namespace {

bool any_button_clicked() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.MouseClicked[ImGuiMouseButton_Left] || io.MouseClicked[ImGuiMouseButton_Right] ||
           io.MouseClicked[ImGuiMouseButton_Middle];
}

// Edges count as inside, so a region exactly as large as the handed area can claim it.
bool within(const gui::Rect& r, const gui::Rect& area) {
    return r.min.x >= area.min.x && r.min.y >= area.min.y && r.max.x <= area.max.x && r.max.y <= area.max.y;
}

} // namespace

bool is_active(gui::Ui& ui) {
    const bool inside = ui.is_pointer_over();
    ActiveRecord& record = active_record(ui.context());
    const bool pressed = any_button_clicked();
    // A press outranks a pending hand-over; if it stayed, a region inside that area could take the
    // keys back from the one just pressed.
    if (pressed) record.handed.reset();
    if (inside && pressed) record.id = ui.id();
    const gui::Rect r = ui.rect();
    // The first region to fit claims the area and clears it, so an outer region beats those nested
    // in it, the reverse of a press, where the last to ask wins.
    if (record.handed && within(r, *record.handed)) {
        record.id = ui.id();
        record.handed.reset();
    }
    if (record.id) return *record.id == ui.id();
    return inside;
}

void hand_active(gui::Context& context, const gui::Rect& area) {
    ActiveRecord& record = active_record(context);
    record.id.reset();
    record.handed = area;
}

bool is_handed(gui::Ui& ui) {
    const ActiveRecord& record = active_record(ui.context());
    // Reads without claiming. The button test matches `is_active`, which would discard the area on
    // a press.
    return record.handed && !any_button_clicked() && within(ui.rect(), *record.handed);
}

bool command_pressed(const gui::Input& input, gui::Key key, bool shift) {
    for (const gui::Event& event : input.events()) {
        const auto* press = std::get_if<gui::KeyEvent>(&event);
        if (!press || !press->pressed || press->logical != key) continue;
        const gui::Modifiers& m = press->modifiers;
        if (m.command() && !m.alt && m.shift == shift) return true;
    }
    return false;
}

SidePanel::SidePanel(gui::Ui& ui, std::string_view name, Side side)
    : ui_(ui), id_(ImHashStr(name.data(), name.size(), ui.id())), side_(side), area_(ui.rect()),
      max_(std::numeric_limits<float>::infinity()), resizable_(side == Side::Left || side == Side::Right) {
    if (side == Side::Top || side == Side::Bottom) min_ = 20.0f;
}

SidePanel& SidePanel::default_width(float width) {
    default_size_ = width;
    min_ = std::min(min_, width);
    // After `width_range(100, 300)`, a default of 400 raises the maximum to 400. In the opposite
    // order the range stays 100 to 300 and the panel opens at 300.
    max_ = std::max(max_, width);
    return *this;
}

SidePanel& SidePanel::width_range(float min, float max) {
    if (side_ == Side::Left || side_ == Side::Right) set_range(min, max);
    return *this;
}

SidePanel& SidePanel::height_range(float min, float max) {
    if (side_ == Side::Top || side_ == Side::Bottom) set_range(min, max);
    return *this;
}

void SidePanel::set_range(float min, float max) {
    min_ = min;
    // `std::clamp` in `show` needs a maximum no smaller than the minimum.
    max_ = std::max(min, max);
}

SidePanel& SidePanel::resizable(bool on) {
    resizable_ = on;
    return *this;
}

SidePanel& SidePanel::within(const gui::Rect& area) {
    area_ = area;
    return *this;
}

gui::Rect SidePanel::show(const std::function<void(gui::Ui&)>& body) {
    SideMemory& memory = ui_.context().memory<SideMemory>(id_);
    const bool vertical_edge = side_ == Side::Left || side_ == Side::Right;
    const float room = vertical_edge ? area_.width() : area_.height();
    float size = 0.0f;
    if (vertical_edge) {
        size = std::clamp(memory.size.value_or(default_size_), min_, max_);
    } else {
        const float fallback = ImGui::GetFrameHeight() + 2.0f * margin;
        size = std::clamp(memory.measured > 0.0f ? memory.measured : fallback, min_, max_);
    }
    // The room is applied last and beats the minimum: with a minimum of 96 and 60 available, the
    // panel gets 60.
    size = std::max(0.0f, std::min(size, room));

    // The panel takes `size` from its side of the area; `edge` is where it meets the rest.
    gui::Rect panel = area_, rest = area_;
    float ImVec2::*const axis = vertical_edge ? &ImVec2::x : &ImVec2::y;
    const bool from_min = side_ == Side::Left || side_ == Side::Top;
    // For an area from x 0 to 800 and size 200, a left panel has its edge at 200 and leaves 200 to
    // 800; a right panel has it at 600 and leaves 0 to 600.
    const float edge = from_min ? area_.min.*axis + size : area_.max.*axis - size;
    float& panel_side = from_min ? panel.max.*axis : panel.min.*axis;
    float& rest_side = from_min ? rest.min.*axis : rest.max.*axis;
    panel_side = rest_side = edge;
    const ImVec2 edge_a = vertical_edge ? ImVec2{edge, area_.min.y} : ImVec2{area_.min.x, edge};
    const ImVec2 edge_b = vertical_edge ? ImVec2{edge, area_.max.y} : ImVec2{area_.max.x, edge};

    float content = 0.0f;
    ui_.child(id_, panel.shrink(margin), [&](gui::Ui& region) {
        body(region);
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        content = w->DC.CursorMaxPos.y - w->Pos.y;
    });
    // The body was inset by the margin on both sides, so 30 of content asks for 38 next time.
    if (!vertical_edge) memory.measured = content + 2.0f * margin;
    ui_.painter()->AddLine(edge_a, edge_b, ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);

    if (resizable_ && vertical_edge) {
        const gui::Rect grip{{edge_a.x - handle * 0.5f, edge_a.y}, {edge_a.x + handle * 0.5f, edge_b.y}};
        const gui::Response r = ui_.interact(grip, ImHashStr("resize", 0, id_), gui::Sense::Drag);
        if (r.hovered || r.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (r.drag_started) memory.drag_start = size;
        if (r.dragged) {
            // A right panel grows as the pointer moves left: from 200, a movement of -30 gives
            // 230.
            const float delta = side_ == Side::Left ? r.drag_delta.x : -r.drag_delta.x;
            memory.size = std::clamp(memory.drag_start + delta, min_, max_);
        }
    }
    return rest;
}

SidePanel top(gui::Ui& ui, std::string_view name) { return SidePanel(ui, name, Side::Top); }
SidePanel bottom(gui::Ui& ui, std::string_view name) { return SidePanel(ui, name, Side::Bottom); }
SidePanel left(gui::Ui& ui, std::string_view name) { return SidePanel(ui, name, Side::Left); }
SidePanel right(gui::Ui& ui, std::string_view name) { return SidePanel(ui, name, Side::Right); }

} // namespace editor_panels
