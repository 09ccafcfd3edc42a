// The region value every panel draws into.
//
// A `gui::Ui` is a rectangle of the current frame with its own GUI id, the ImGui window it draws
// into, its visible (clip) part and the frame's input. Child regions are ImGui child windows placed at
// a rectangle; inside one, ImGui's ID stack starts at the region's id, so `ui.make_id("x")` equals
// `ImGui::GetID("x")` there. Widget state that must outlive a frame lives in the context's per-id
// memory (`memory<T>(id)`), dropped with the context. Labels given to the helpers keep their exact
// UTF-8 (icons above U+FFFF included); the helpers map them for drawing (`display_text`, text.h).
#pragma once

#include "platform/gui/input.h"
#include "platform/gui/text.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct ImGuiWindow;

namespace gui {

class Context;

struct Rect {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};

    static Rect from_min_size(ImVec2 min, ImVec2 size) { return {min, {min.x + size.x, min.y + size.y}}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 size() const { return {width(), height()}; }
    ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    bool empty() const { return !(max.x > min.x && max.y > min.y); }
    // Half-open on the far edges, so neighbouring rectangles never both contain a point.
    bool contains(ImVec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
    Rect intersect(const Rect& other) const;
    Rect shrink(float amount) const { return {{min.x + amount, min.y + amount}, {max.x - amount, max.y - amount}}; }
    bool operator==(const Rect& other) const;
};

// What the pointer did with an interaction area this frame.
struct Response {
    ImGuiID id = 0;
    Rect rect;
    bool hovered = false;
    bool clicked = false;           // primary button pressed and released on the area without dragging
    bool double_clicked = false;    // second primary press of a double click on the area
    bool secondary_clicked = false;
    bool middle_clicked = false;
    bool drag_started = false;      // the pointer moved past the drag threshold with a button held
    bool dragged = false;           // a drag of this area is going on (also in its first frame)
    bool drag_stopped = false;      // the drag's button was released this frame
    ImVec2 drag_delta{0, 0};        // pointer movement since the press, while dragged
    PointerButton drag_button = PointerButton::Primary;
};

enum class Sense : std::uint8_t { Hover, Click, Drag, ClickAndDrag };

enum class Scroll : std::uint8_t { None, Vertical, Horizontal, Both };
struct ChildOptions {
    Scroll scroll = Scroll::None;
    bool background = false; // fill with the style's child background colour
};

// A tool's own painting inside a pane, run by the renderer at its place in the draw order.
struct PaintInfo {
    Rect rect;                  // the area in points
    int viewport[4] = {};       // the area in framebuffer pixels, GL order: x, y from the bottom, w, h
    int clip[4] = {};           // the visible part, same form (for glScissor)
    int framebuffer_height = 0; // in pixels
};
using PaintCallback = std::function<void(const PaintInfo&)>;
// Names what a paint callback shows: a callback given the same version at the same place paints
// the same pixels, so a frame that repeats the last one can be skipped. Versions are unique in the
// process, so two tools (or two documents of one) never share one by accident.
[[nodiscard]] std::uint64_t new_paint_version();

// Calls that add widgets or child regions (interact, child, the label helpers) belong inside the
// region's own body, where its ImGui window is the current one.
class Ui {
public:
    Ui(Context& context, ImGuiWindow* window, ImGuiID id, Rect rect, Rect clip);

    Context& context() const { return *context_; }
    ImGuiID id() const { return id_; }
    Rect rect() const { return rect_; }
    Rect clip_rect() const { return clip_; }
    ImDrawList* painter() const;
    Input& input() const;

    ImGuiID make_id(std::string_view source) const;
    ImGuiID make_id(std::uint64_t source) const;
    // Context::memory: state of any type kept under `id` for the life of the context.
    template <class T>
    T& memory(ImGuiID id) const;

    // The pointer is over this region's visible part and no other layer (popup, menu, window) lies
    // above it there.
    [[nodiscard]] bool is_pointer_over() const;
    [[nodiscard]] bool is_pointer_over(const Rect& area) const;

    // An interaction area (no layout); hover respects layers and the widget holding the pointer.
    Response interact(const Rect& area, ImGuiID id, Sense sense);

    // Runs `body` in a region of this one's ImGui window covering `area`: its own id (the ID stack
    // starts there too) and a clip rectangle, no window of its own, so no scrolling.
    void scope(std::string_view id_source, const Rect& area, const std::function<void(Ui&)>& body);
    void scope(ImGuiID id, const Rect& area, const std::function<void(Ui&)>& body);
    // Runs `body` in a child region covering `area` (clipped to this one): an ImGui child window.
    void child(std::string_view id_source, const Rect& area, const std::function<void(Ui&)>& body,
               ChildOptions options = {});
    void child(ImGuiID id, const Rect& area, const std::function<void(Ui&)>& body, ChildOptions options = {});

    // Label-taking helpers over ImGui's widgets, laid out at ImGui's cursor.
    void label(std::string_view text);
    void label_colored(ImU32 color, std::string_view text);
    void label_disabled(std::string_view text);
    // Wrapped at the region's right edge.
    void label_wrapped(std::string_view text);
    // A greyed note in the middle of the space left, for a pane whose content is not there yet.
    void note_centered(std::string_view text);
    bool button(std::string_view label);
    bool small_button(std::string_view label);
    bool selectable(std::string_view label, bool selected);
    bool checkbox(std::string_view label, bool& value);
    bool radio(std::string_view label, bool active);
    bool menu_item(std::string_view label, std::string_view shortcut = {}, bool selected = false, bool enabled = true);
    bool begin_menu(std::string_view label, bool enabled = true); // end with ImGui::EndMenu()
    void tooltip(std::string_view text);                         // tooltip at the pointer this frame
    void paint_text(ImVec2 pos, ImU32 color, std::string_view text) const;
    [[nodiscard]] ImVec2 text_size(std::string_view text) const;

    // A GL texture (RGBA, row 0 at the top) shown over `area`.
    void image(std::uint32_t gl_texture, const Rect& area, ImVec2 uv0 = {0, 0}, ImVec2 uv1 = {1, 1});
    // `paint` runs while the renderer draws this frame, with the GUI's framebuffer bound; GL state it
    // leaves is reset for the GUI afterwards. Without a version (new_paint_version) every frame that
    // holds the callback is drawn.
    void paint_callback(const Rect& area, PaintCallback paint, std::optional<std::uint64_t> version = std::nullopt);

private:
    Context* context_;
    ImGuiWindow* window_;
    ImGuiID id_;
    Rect rect_;
    Rect clip_;
};

// `utf8` as `display_text` gives it, every line by itself cut to `width` points in the current font:
// what fits of its start in reading order, then "…" (on the left of a right-to-left line).
[[nodiscard]] std::string fit_width(std::string_view utf8, float width);

// Text wrapped at ImGui's current wrap position (the content region's end when none is pushed), laid
// out as ImGui::TextWrapped does. Only the lines inside the clip rectangle are drawn, each by itself:
// ImGui 1.86 draws a wrapped text's every glyph in one go and aborts past 16,384 of them.
void text_wrapped(std::string_view utf8);
// The same wrapped at `wrap_width` points: its size, and painted from `at` into a draw list (inside
// the list's clip rectangle).
[[nodiscard]] ImVec2 wrapped_text_size(std::string_view utf8, float wrap_width);
void paint_text_wrapped(ImDrawList& draw, ImVec2 at, ImU32 color, std::string_view utf8, float wrap_width);
// A status or error line wrapped into a space of `lines` lines kept for it whether it shows or
// not, so a message that comes, goes or changes moves nothing drawn after it. A text longer than
// the space ends in "…" and shows whole on hover.
void status_lines(std::string_view utf8, int lines);
// Text at ImGui's cursor as `Ui::label` draws it, for code that lays out with ImGui's own calls
// (whose text draws a character at a time, left to right): shaped and ordered, cut to what can
// show, and a line that starts right to left against the right of its row when it starts one.
void text(std::string_view utf8);
void text_colored(ImU32 color, std::string_view utf8);
void text_disabled(std::string_view utf8);
// A label for an ImGui widget: what comes before a "##" as it shows (shaped, cut to the display),
// the id after it left as it stands, so that reordering never moves the id into sight.
[[nodiscard]] std::string widget_label(std::string_view label);
// ImGui::Selectable over a label that keeps its exact UTF-8, as `Ui::selectable` draws it: shaped,
// and a right-to-left label against the right of the row the selectable spans.
bool selectable(std::string_view label, bool selected = false, ImGuiSelectableFlags flags = 0, ImVec2 size = {0, 0});
// One line in the room left on the current row: a longer one ends in "…" and shows whole on hover.
void fitted_line(std::string_view utf8);

// Painter slots reserved ahead: a slot's shapes lie above whatever was painted before reserve() and
// below whatever is painted after it, however late they are added. Lives for one region's drawing.
class PainterSlots {
public:
    explicit PainterSlots(ImDrawList* list);
    ~PainterSlots(); // merges everything back into the draw list, in order
    PainterSlots(const PainterSlots&) = delete;
    PainterSlots& operator=(const PainterSlots&) = delete;

    using Slot = int;
    Slot reserve();
    // Paints into `slot` (the draw list passed to `paint` is the region's own).
    void paint(Slot slot, const std::function<void(ImDrawList&)>& paint);

private:
    ImDrawList* list_;
    ImDrawListSplitter splitter_;
    int content_ = 0; // the channel that painting goes to outside paint()
};

} // namespace gui

// Ui::memory is defined with the context it forwards to.
#include "platform/gui/context.h"
