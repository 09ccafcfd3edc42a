/*
 * Draws the sprite editor's four panels with Dear ImGui and passes what the user does in them to
 * `App`. `draw_panel` builds one panel object per call; it takes the undo and redo keys first,
 * then draws its widgets. The canvas handles panning, zooming and painting before it draws, so a
 * stroke shows in the same frame. `Textures`, which `App` holds through a shared pointer, keeps
 * the uploaded pictures and one flattened frame, and content versions decide what `refresh` may
 * reuse. Widgets work on copies of layer and adjustment values, and commands that reorder or
 * delete wait until the list is drawn.
 */
#include "image_tools/dotwright/ui.h"

#include "image_tools/dotwright/color_field.h"
#include "panels/confirm/session_question.h"
#include "panels/confirm/save.h"
#include "platform/gui/number_field.h"
#include "platform/gui/pixel_texture.h"
#include "platform/gui/system.h"
#include "platform/gui/text_field.h"
#include "platform/gui/typing.h"
#include "platform/gui/versioned_image.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>

namespace dotwright::app {

// The canvas texture and one thumbnail texture per frame, each uploaded again only when what
// its frame shows changed (its content version) and made again only when its size changed.
struct Textures {
    // An `id` of 0 means nothing is uploaded; `refresh` reuses the texture as it is only when `id`
    // is set and the version, width and height still match.
    struct Texture {
        unsigned id = 0;
        std::uint64_t version = 0;
        std::uint32_t width = 0, height = 0;            // the picture's
        std::uint32_t texels_wide = 0, texels_high = 0; // the texture's, less for a reduced thumbnail
        // Names the pixels uploaded last, so a frame that shows them again unchanged is not drawn.
        std::uint64_t shown = 0;
    };
    Texture canvas;
    // Indexed like the sprite's frames. `filmstrip` keeps the length equal to the frame count and
    // releases surplus entries before it drops them, as `Texture` has no destructor to do so.
    std::vector<Texture> thumbnails;
    // The last frame flattened: the canvas and that frame's thumbnail share it. When the frame's
    // one shown layer is its flattening (`Frame::shown_as_stored`), that layer's pixels are read in
    // place and `flat` stays empty: no second copy of a large picture.
    std::size_t flat_frame = 0;
    // Valid only together with `flat_frame`: the pair says which content the flattening was made
    // from.
    std::uint64_t flat_version = 0;
    std::vector<Color> flat;
    // True when the pixels are to be read from the frame's layer. The layer's address is not kept
    // here; `refresh` asks the frame for it each time, so it cannot go stale between frames.
    bool flat_is_layer = false;
    bool crosshair_shown = false;

    ~Textures() {
        // Without a current context the textures went with it.
        if (!gui::gl_context_current()) return;
        release(canvas);
        for (Texture& t : thumbnails) release(t);
    }
    // Resets the whole entry, so the next `refresh` finds `id` 0 and uploads from scratch. Callers
    // check for a current context first.
    static void release(Texture& t) {
        gui::delete_texture(t.id);
        t = {};
    }
};

namespace {

bool gl_current() { return gui::gl_context_current(); }

// Brings `t` up to date with frame `frame` of the app; 0 when there is nothing to show. After
// painting, only the part it changed is flattened and uploaded again. With `shown` (device
// pixels, 0: the whole picture) a larger picture is uploaded reduced to the pixels it is shown
// on, so a thumbnail of a large picture costs its own size.
unsigned refresh(Textures& all, Textures::Texture& t, const App& app, std::size_t frame, std::uint32_t shown = 0) {
    const std::uint32_t w = app.sprite().width, h = app.sprite().height;
    // Besides having nothing to show, a zero side would make `w - 1` and `h - 1` below wrap
    // around.
    if (!gl_current() || w == 0 || h == 0) return 0;
    const std::uint64_t version = app.content_version(frame);
    if (t.id != 0 && t.version == version && t.width == w && t.height == h) return t.id;
    // The record of painting counts only if it is for this frame and its newest version is the
    // current one. Otherwise something else changed the frame later, and the box would not cover
    // that.
    const App::Painted* painted =
        app.painted && app.painted->frame == frame && app.painted->versions.back() == version ? &*app.painted : nullptr;
    // A copy made at one of the listed versions is taken to differ from the current picture only
    // inside the painted box. Without a record the answer is false, which leads to full work.
    auto since_painted = [&](std::uint64_t v) {
        return painted && std::find(painted->versions.begin(), painted->versions.end(), v) != painted->versions.end();
    };
    const tools::Touched box = painted ? painted->box : tools::Touched{};
    const auto x0 = static_cast<std::uint32_t>(std::max<std::int64_t>(box.x0, 0));
    const auto y0 = static_cast<std::uint32_t>(std::max<std::int64_t>(box.y0, 0));
    const auto x1 = static_cast<std::uint32_t>(std::min<std::int64_t>(box.x1, std::int64_t{w} - 1));
    const auto y1 = static_cast<std::uint32_t>(std::min<std::int64_t>(box.y1, std::int64_t{h} - 1));
    // `empty()` has to be asked separately: an empty box has `x1` -1, which becomes 4294967295 as
    // unsigned and would pass `x0 > x1`. The comparison catches a box past the edge: columns 40 to
    // 45 on a 32-wide picture clamp to 40 and 31.
    const bool nothing = box.empty() || x0 > x1 || y0 > y1;
    const sprite::Frame* f = frame < app.sprite().frames.size() ? &app.sprite().frames[frame] : nullptr;
    const std::vector<Color>* stored = f ? f->shown_as_stored(w, h) : nullptr;
    // Whether the kept flattening still has a usable source: a layer read in place must still
    // qualify, and a copy must have exactly the picture's pixel count, so a resize forces a new
    // one.
    const bool held = all.flat_is_layer ? stored != nullptr : all.flat.size() == std::size_t{w} * h;
    // Only one frame's flattening is held. The canvas and the current frame's thumbnail share it,
    // while asking for another frame replaces it.
    if (all.flat_version != version || all.flat_frame != frame || !held) {
        const bool painted_since = all.flat_frame == frame && held && f && since_painted(all.flat_version);
        // After painting, only the painted box can have stopped matching; a flattening that was
        // already copied is patched rather than scanned whole each frame.
        const bool is_layer =
            stored && (painted_since ? all.flat_is_layer && (nothing || sprite::transparent_is_clear(*stored, w, x0, y0, x1, y1))
                                     : sprite::transparent_is_clear(*stored, w, 0, 0, w - 1, h - 1));
        // Swapping with an empty vector gives the memory back; `clear()` would keep the capacity
        // of a large picture.
        if (is_layer) {
            std::vector<Color>().swap(all.flat);
        } else {
            // Patching needs an earlier copy of this same frame to patch. If that is missing, or
            // `composite_box` returns false, the whole frame is flattened again below.
            const bool patched = painted_since && !all.flat_is_layer &&
                                 (nothing || f->composite_box(w, h, x0, y0, x1, y1, all.flat));
            if (!patched) all.flat = app.color_image(frame);
        }
        all.flat_is_layer = is_layer;
        all.flat_version = version;
        all.flat_frame = frame;
    }
    // `stored` is not null when `flat_is_layer` is set: either the flag was just derived from it,
    // or `held` required it.
    const std::vector<Color>& pixels = all.flat_is_layer ? *stored : all.flat;
    // Each side is capped separately, so proportions may change: 512 by 64 shown at 100 becomes
    // 100 by 64. The thumbnail button stretches its image to a square anyway.
    const std::uint32_t wide = shown != 0 ? std::min(w, shown) : w;
    const std::uint32_t high = shown != 0 ? std::min(h, shown) : h;
    if (wide != w || high != h) {
        const std::vector<Color> small = ui::shown_reduced(pixels, w, h, wide, high);
        gui::upload_pixel_texture(t.id, t.texels_wide, t.texels_high, wide, high, small.data());
    } else if (t.id != 0 && t.texels_wide == w && t.texels_high == h && since_painted(t.version)) {
        if (!nothing) gui::upload_pixel_box(t.id, w, x0, y0, x1, y1, pixels.data());
    } else {
        gui::upload_pixel_texture(t.id, t.texels_wide, t.texels_high, w, h, pixels.data());
    }
    t.version = version;
    // The texture's id can stay the same while its pixels change, so a new number is what tells
    // the drawing side that the picture differs.
    t.shown = gui::new_paint_version();
    t.width = w;
    t.height = h;
    t.texels_wide = wide;
    t.texels_high = high;
    return t.id;
}

// The textures are made on first use, and the largest texture side is asked for at that moment. If
// no answer comes, the app keeps the limit it already has.
Textures& textures_of(App& app) {
    if (!app.textures) {
        app.textures = std::make_shared<Textures>();
        if (auto side = gui::max_texture_side()) app.max_texture_side = *side;
    }
    return *app.textures;
}

// Must directly follow the widget it describes, since ImGui's hover test refers to the last item
// submitted.
void hover_text(gui::Ui& ui, std::string_view text) {
    if (ImGui::IsItemHovered()) ui.tooltip(text);
}

// An integer slider's edit is finished when its drag stopped, or it changed without a drag.
bool edit_finished(bool changed) { return ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive()); }

} // namespace

void App::handle_shortcuts(gui::Ui& ui) {
    // All four panels call this in a frame, so the active-panel test keeps one key press from
    // being handled by several. While a text field is being typed in, the keys are left to it.
    if (!editor_panels::is_active(ui) || gui::text_field_typing()) return;
    // One command a frame, as a press of each is taken.
    if (auto command = editor_panels::shortcuts::first_taken(ui.input(), ui::command_keys())) {
        if (*command == ui::Command::Undo) undo();
        else redo();
    }
}

void App::effects_menu_contents(gui::Ui& ui) {
    struct Entry {
        const char* label;
        Effect effect;
    };
    static constexpr Entry first[] = {{"Grayscale", Effect::Grayscale},       {"Invert", Effect::Invert},
                                      {"Flip Horizontal", Effect::FlipHorizontal}, {"Flip Vertical", Effect::FlipVertical},
                                      {"Rotate 90\u00b0", Effect::Rotate90},   {"Rotate 180\u00b0", Effect::Rotate180},
                                      {"Rotate 270\u00b0", Effect::Rotate270}};
    // Applying an effect closes the menu. The sliders and the colour field do not go through here,
    // so they can be adjusted repeatedly before their button is pressed.
    auto command = [&](const char* label, Effect effect) {
        if (ui.button(label)) {
            apply_effect(effect);
            ImGui::CloseCurrentPopup();
        }
    };
    for (const Entry& e : first) command(e.label, e.effect);
    ImGui::Separator();
    // Moving this slider changes only the stored amount; the picture changes when the button below
    // it is pressed. Contrast works the same way.
    gui::slider_int("Brightness", &brightness, -255, 255);
    command("Apply Brightness", Effect::Brightness);
    gui::slider_int("Contrast %", &contrast, 0, 200);
    command("Apply Contrast", Effect::Contrast);
    ImGui::Separator();
    ui.label("Outline color");
    ImGui::SameLine();
    color_field::color_field(ui, outline_color);
    command("Outline", Effect::Outline);
}

void App::toolbar_contents(gui::Ui& ui) {
    if (auto action = editor_panels::save::save_indicator(ui, is_modified())) {
        if (*action == editor_panels::save::SaveAction::Save) {
            save_document();
        } else {
            save_as();
        }
    }
    ImGui::Separator();
    for (tools::PaintTool t : tools::all_tools) {
        if (ui.selectable(tools::label(t), tool == t)) choose_tool(t);
    }
    ImGui::Separator();
    color_field::color_field(ui, color);
    ImGui::Separator();
    // The slider reads its bounds through pointers as the type named in the call, so these must
    // stay 32-bit unsigned like `brush_size`.
    const std::uint32_t lo = 1, hi = 16;
    gui::slider_scalar("Brush", ImGuiDataType_U32, &brush_size, &lo, &hi);
}

// Turns the held state of the primary button into tool phases: the first frame with it held sends
// a press, later ones send drags, and the first frame without it sends the release.
void App::paint(const gui::Response& response, const gui::Rect& picture, bool allowed) {
    const Sprite& s = sprite();
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiContext& g = *GImGui;
    const float cell_w = picture.width() / static_cast<float>(s.width);
    const float cell_h = picture.height() / static_cast<float>(s.height);
    // Written as a negated test so that NaN fails too: a sprite with no width gives 0 / 0 above.
    if (!(cell_w > 0 && cell_h > 0)) return;
    // The press that made the canvas the active item was the primary button, which is still down.
    const bool primary_held = g.ActiveId == response.id && response.drag_button == gui::PointerButton::Primary &&
                              io.MouseDown[0] && ImGui::IsMousePosValid(&io.MousePos);
    if (allowed && primary_held) {
        // The cell may lie outside the grid, so a stroke goes on when the pointer leaves the
        // picture and comes back; the tools drop writes that fall outside.
        if (auto cell = ui::cell_at(picture, s.width, s.height, io.MousePos)) {
            const tools::PointerPhase phase = stroke_active ? tools::PointerPhase::Drag : tools::PointerPhase::Press;
            stroke_active = true;
            last_cell = *cell;
            apply_tool(canvas_size(), phase, *cell);
            return;
        }
    }
    // Reached when the button is up, but also when `allowed` turns false or the pointer position
    // becomes invalid, so an interrupted stroke is still finished.
    if (stroke_active) {
        stroke_active = false;
        // The release is sent at the last cell of the stroke, not at the pointer, which may have
        // no valid position by now. The exchange also clears the cell for the next stroke.
        if (auto cell = std::exchange(last_cell, std::nullopt)) apply_tool(canvas_size(), tools::PointerPhase::Release, *cell);
    }
}

// Passes no shown size, so the canvas gets the full picture, which the painted-box upload depends
// on.
std::uint32_t App::canvas_texture() {
    Textures& t = textures_of(*this);
    return refresh(t, t.canvas, *this, current_frame);
}

} // namespace dotwright::app

namespace dotwright::ui {

namespace {
namespace keys = editor_panels::shortcuts;
// Redo has two chords. `App::handle_shortcuts` treats whatever is not `Undo` as a redo, so a new
// command here needs its own branch there.
constexpr keys::Binding<Command> command_keys_table[] = {
    {keys::ctrl(gui::Key::Z), Command::Undo, "Undo"},
    {keys::ctrl_shift(gui::Key::Z), Command::Redo, "Redo"},
    {keys::ctrl(gui::Key::Y), Command::Redo, "Redo"},
};
} // namespace

std::span<const editor_panels::shortcuts::Binding<Command>> command_keys() { return command_keys_table; }


namespace {

// The pixel, along one side `from` pixels long, whose centre is nearest the centre of shown pixel
// `i` of `to`: the one nearest sampling picks.
std::uint32_t sampled(std::uint32_t i, std::uint32_t from, std::uint32_t to) {
    // For 10 pixels shown on 4 this picks 1, 3, 6 and 8. The largest `i`, `to - 1`, still gives a
    // result below `from`. The product is formed in 64 bits, and `to` must not be 0.
    return static_cast<std::uint32_t>((std::uint64_t{2} * i + 1) * from / (std::uint64_t{2} * to));
}

} // namespace

std::vector<sprite::Color> shown_reduced(const std::vector<sprite::Color>& pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t wide, std::uint32_t high) {
    std::vector<sprite::Color> out;
    // An empty result stands for a target without area or a pixel list too short for the stated
    // size; past this point every index read is in range.
    if (wide == 0 || high == 0 || pixels.size() < std::size_t{width} * height) return out;
    out.reserve(std::size_t{wide} * high);
    for (std::uint32_t y = 0; y < high; ++y) {
        // The row's start is worked out once per line, in `size_t`, so a large picture does not
        // overflow 32 bits.
        const std::size_t row = std::size_t{sampled(y, height, high)} * width;
        for (std::uint32_t x = 0; x < wide; ++x) out.push_back(pixels[row + sampled(x, width, wide)]);
    }
    return out;
}

void show_save_failed(const std::filesystem::path& path) {
    const std::string text = fmt::format("The file \"{}\" could not be saved", path.string());
    gui::show_error_box("Saving failed", text);
}

using app::App;
using app::hover_text;
using app::edit_finished;
using sprite::Color;

// Gives the sprite pixel under a pointer position without limiting it to the grid. With the
// picture starting at x 100 and cells 8 wide, x 95 gives -0.625, which floors to -1; plain
// truncation would give 0 and hit the first column.
std::optional<tools::Point> cell_at(const gui::Rect& picture, std::uint32_t width, std::uint32_t height, ImVec2 p) {
    const double cell_w = static_cast<double>(picture.width()) / width;
    const double cell_h = static_cast<double>(picture.height()) / height;
    if (!(cell_w > 0 && cell_h > 0)) return std::nullopt;
    // Clamped before the conversion, so a huge or NaN quotient cannot overflow it.
    auto clamp = [](double v) {
        if (std::isnan(v)) return std::int32_t{0};
        return static_cast<std::int32_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
    };
    return tools::Point{clamp((p.x - picture.min.x) / cell_w), clamp((p.y - picture.min.y) / cell_h)};
}

// The picture sits centred in the canvas, shifted by `pan`, and `zoom` is the screen size of one
// sprite pixel. At zoom 10 and pan 20, a 32-wide sprite in a canvas centred at x 400 spans 260 to
// 580.
gui::Rect picture_rect(const gui::Rect& canvas, const App& app) {
    const ImVec2 c = canvas.center();
    const float w = static_cast<float>(app.sprite().width) * app.zoom;
    const float h = static_cast<float>(app.sprite().height) * app.zoom;
    const ImVec2 centre{c.x + app.pan[0], c.y + app.pan[1]};
    return {{centre.x - w * 0.5f, centre.y - h * 0.5f}, {centre.x + w * 0.5f, centre.y + h * 0.5f}};
}

void navigate(gui::Ui& ui, App& app, const gui::Rect& canvas, bool hovered) {
    if (!hovered) return;
    float dx = 0, dy = 0;
    for (const gui::Event& e : ui.input().events())
        if (const auto* s = std::get_if<gui::ScrollEvent>(&e)) dx += s->dx, dy += s->dy;
    if (dx == 0 && dy == 0) return;
    const ImVec2 scroll{dx * points_per_wheel_step, dy * points_per_wheel_step};
    // Ctrl turns the wheel into a zoom factor for this frame.
    const float factor = ui.input().modifiers().ctrl ? std::exp(scroll.y / 200.0f) : 1.0f;
    // A factor of 1 means a plain scroll, which pans. Ctrl with purely sideways scrolling also
    // ends up here, since exp(0) is 1.
    if (std::fabs(factor - 1.0f) < FLT_EPSILON) {
        app.pan[0] += scroll.x;
        app.pan[1] += scroll.y;
        return;
    }
    const ImVec2 h = ImGui::GetIO().MousePos;
    if (!ImGui::IsMousePosValid(&h)) return;
    const ImVec2 c = canvas.center();
    // Keeps the spot under the pointer in place by scaling its distance to the picture's centre.
    // With the canvas centre at 400, pan 0, pointer at 500 and factor 2, pan becomes -100: the
    // centre moves to 300 and the distance grows from 100 to 200.
    app.pan[0] = factor * (app.pan[0] + c.x - h.x) + h.x - c.x;
    app.pan[1] = factor * (app.pan[1] + c.y - h.y) + h.y - c.y;
    // The lower bound keeps the zoom above 0, because `canvas` takes 0 or less as a request to fit
    // the picture again.
    app.zoom = std::clamp(app.zoom * factor, FLT_MIN, max_zoom);
}

namespace {

// A row of buttons with tooltips; the clicked one's command runs after the row is drawn.
struct CommandButton {
    const char* label;
    const char* tip;
    void (App::*command)();
};

void command_row(gui::Ui& ui, App& app, std::span<const CommandButton> buttons) {
    void (App::*clicked)() = nullptr;
    for (const CommandButton& b : buttons) {
        // The tip serves as the id because labels such as "+" say little and recur in other rows;
        // tips within one row must therefore differ.
        ImGui::PushID(b.tip);
        if (ui.button(b.label)) clicked = b.command;
        hover_text(ui, b.tip);
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImGui::NewLine();
    if (clicked) (app.*clicked)();
}

// The pattern starts at the corner of the visible part, so the work is bounded by the canvas and
// not by the zoomed picture. Sizes round up: a part 2.5 cells wide gets three columns, the last
// cut to half by the `min` below.
void checkerboard(ImDrawList& list, const gui::Rect& part) {
    const ImU32 dark = IM_COL32(153, 153, 153, 255), light = IM_COL32(204, 204, 204, 255);
    const int rows = static_cast<int>(std::ceil(part.height() / checker_cell));
    const int cols = static_cast<int>(std::ceil(part.width() / checker_cell));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const ImVec2 a{part.min.x + j * checker_cell, part.min.y + i * checker_cell};
            const ImVec2 b{std::min(a.x + checker_cell, part.max.x), std::min(a.y + checker_cell, part.max.y)};
            list.AddRectFilled(a, b, (i + j) % 2 == 1 ? dark : light);
        }
    }
}

} // namespace

void canvas(gui::Ui& ui, App& app) {
    const gui::Rect area = ui.rect();
    const ImGuiID id = ui.make_id("sprite-canvas");
    const gui::Response response = ui.interact(area, id, gui::Sense::ClickAndDrag);
    const sprite::Sprite& s = app.sprite();

    // A zoom of 0 or less means the picture is still to be fitted, which waits until both the
    // canvas and the sprite have a size. A 32 by 32 sprite in 640 by 480 gets the smaller of 20
    // and 15, so all of it is visible.
    if (app.zoom <= 0 && area.width() > 0 && area.height() > 0 && s.width > 0 && s.height > 0) {
        app.zoom = std::min(area.width() / static_cast<float>(s.width), area.height() / static_cast<float>(s.height));
        app.pan = {0, 0};
    }
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = ui.input().modifiers().ctrl;
    // Panning takes the middle button, or the left one with Ctrl. The same Ctrl test withholds
    // permission from `paint` below, so a panning drag leaves no marks and pressing Ctrl during a
    // stroke ends it.
    if (response.dragged && (io.MouseDown[2] || (ctrl && io.MouseDown[0]))) {
        app.pan[0] += io.MouseDelta.x;
        app.pan[1] += io.MouseDelta.y;
    }
    navigate(ui, app, area, response.hovered);
    gui::Rect picture = picture_rect(area, app);
    app.paint(response, picture, io.MouseDown[0] && !ctrl);
    // Taken again after `paint`, so that everything drawn below follows the size, zoom and pan the
    // app holds now.
    picture = picture_rect(area, app);

    ImDrawList& list = *ui.painter();
    list.PushClipRect(area.min, area.max, true);
    const gui::Rect part = picture.intersect(area);
    if (!part.empty()) checkerboard(list, part);
    // The texture has to be brought up to date before `shown` is read, since `refresh` changes
    // that number when it uploads.
    if (const std::uint32_t texture = app.canvas_texture())
        gui::versioned_image(ui, texture, picture, app::textures_of(app).canvas.shown);

    std::optional<gui::Rect> box;
    // Takes 64-bit cells so that `x + w` cannot overflow for positions near the 32-bit limit.
    auto cell_box = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        const float z = app.zoom;
        return gui::Rect{{picture.min.x + z * static_cast<float>(x), picture.min.y + z * static_cast<float>(y)},
                         {picture.min.x + z * static_cast<float>(x + w), picture.min.y + z * static_cast<float>(y + h)}};
    };
    const auto& gesture = app.tool_state.gesture;
    // A box still being dragged out is shown in preference to a finished selection, so at most one
    // outline appears.
    if (gesture && std::holds_alternative<tools::Selecting>(*gesture)) {
        const auto& sel = std::get<tools::Selecting>(*gesture);
        // The drag may run in either direction and both end cells count: from 5 back to 2 starts
        // at 2 and is 4 wide.
        box = cell_box(std::min(sel.start.x, sel.current.x), std::min(sel.start.y, sel.current.y),
                       std::llabs(std::int64_t{sel.current.x} - sel.start.x) + 1,
                       std::llabs(std::int64_t{sel.current.y} - sel.start.y) + 1);
    } else if (const auto& sel = app.tool_state.selection) {
        box = cell_box(sel->x, sel->y, sel->width, sel->height);
    }
    if (box) list.AddRect(box->min, box->max, IM_COL32(255, 255, 255, 255), 0.0f, 0, 1.0f);
    list.PopClipRect();

    // The eyedropper's crosshair (the toolkit has none); the toolkit's cursor stays the arrow meanwhile.
    gui::show_crosshair(app.tool == tools::PaintTool::Eyedropper && response.hovered, app::textures_of(app).crosshair_shown);
}

void layers_panel(gui::Ui& ui, App& app) {
    ui.label("Layers");
    static constexpr CommandButton buttons[] = {{"+", "Add empty layer", &App::add_layer},
                                                {"Dup", "Duplicate layer", &App::duplicate_layer},
                                                {"\u00d7", "Delete layer", &App::delete_layer},
                                                {"\u2b06", "Move layer up", &App::move_layer_up},
                                                {"\u2b07", "Move layer down", &App::move_layer_down}};
    command_row(ui, app, buttons);
    ImGui::Separator();

    if (const sprite::Frame* frame = app.frame()) {
        // Runs from the last layer to the first, so the highest index is at the top of the list.
        // The test before the decrement makes this work with an unsigned index and with no layers.
        for (std::size_t i = frame->layers.size(); i-- > 0;) {
            // Fetched from the app on each pass, because `edit_layer` in an earlier pass may have
            // changed the sprite.
            const sprite::Layer& layer = app.frame()->layers[i];
            ImGui::PushID(static_cast<int>(i));
            app::LayerEdit edit{layer.visible, layer.opacity, false};
            const bool toggled = ui.checkbox("##visible", edit.visible);
            ImGui::SameLine();
            const bool picked = ui.selectable(layer.name, app.frame()->active == i);
            ui.label("Opacity");
            ImGui::SameLine();
            int opacity = edit.opacity;
            const bool slid = gui::slider_int("##opacity", &opacity, 0, 255);
            const bool slid_done = edit_finished(slid);
            // Clamped before narrowing to 8 bits, where 256 would otherwise wrap to 0.
            edit.opacity = static_cast<std::uint8_t>(std::clamp(opacity, 0, 255));
            edit.make_active = picked;
            // The last argument says whether the edit is complete. A slider in motion sends false,
            // while a checkbox, a pick or the end of a drag sends true; the end is sent even if
            // the value did not change in that frame.
            if (toggled || picked || slid || slid_done) app.edit_layer(i, edit, toggled || picked || slid_done);
            ImGui::PopID();
        }
    }
    ImGui::Separator();
    ui.label("Adjustments");
    // Only noted in the loop and carried out after it, since moving or removing an entry would
    // shift the list while it is being walked.
    std::optional<std::pair<std::size_t, App::EntryMove>> move;
    const sprite::Frame* frame = app.frame();
    if (frame && frame->active < frame->layers.size()) {
        const auto& list = frame->layers[frame->active].adjustments;
        for (std::size_t i = 0; i < list.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            // A copy for the widgets to write to; the sprite changes only through
            // `edit_adjustment`.
            sprite::AdjustmentEntry entry = list[i];
            bool changed = ui.checkbox("##enabled", entry.enabled);
            bool finished = changed;
            ImGui::SameLine();
            ui.label(sprite::label(entry.adjustment.kind));
            if (entry.adjustment.kind == sprite::AdjustmentKind::Brightness ||
                entry.adjustment.kind == sprite::AdjustmentKind::Contrast) {
                ImGui::SameLine();
                const bool bright = entry.adjustment.kind == sprite::AdjustmentKind::Brightness;
                const bool slid = gui::slider_int("##value", &entry.adjustment.amount, bright ? -255 : 0,
                                                  bright ? 255 : 200);
                changed = changed || slid;
                finished = finished || edit_finished(slid);
            } else if (entry.adjustment.kind == sprite::AdjustmentKind::Outline) {
                ImGui::SameLine();
                // The colour is compared before and after to detect a change, and each change
                // found this way counts as a finished edit.
                const Color before = entry.adjustment.color;
                color_field::color_field(ui, entry.adjustment.color);
                if (!(before == entry.adjustment.color)) changed = finished = true;
            }
            if (changed || finished) app.edit_adjustment(i, entry, finished);
            if (ui.small_button("\u2b06")) move = std::pair{i, App::EntryMove::Earlier};
            ImGui::SameLine();
            if (ui.small_button("\u2b07")) move = std::pair{i, App::EntryMove::Later};
            ImGui::SameLine();
            if (ui.small_button("\u00d7")) move = std::pair{i, App::EntryMove::Remove};
            ImGui::Separator();
            ImGui::PopID();
            frame = app.frame();
            if (!frame) break;
        }
    }
    if (move) app.move_adjustment(move->first, move->second);
}

void filmstrip(gui::Ui& ui, App& app) {
    static constexpr CommandButton buttons[] = {{"+", "Add empty frame", &App::add_frame},
                                                {"Dup", "Duplicate frame", &App::duplicate_frame},
                                                {"\u00d7", "Delete frame", &App::delete_frame},
                                                {"<", "Move frame earlier", &App::move_frame_earlier},
                                                {">", "Move frame later", &App::move_frame_later}};
    // Any frame command runs in here, before the count is read, so the label and the strip below
    // already show its result.
    command_row(ui, app, buttons);
    ImGui::Separator();
    ui.label(fmt::format("Frame {} / {}", app.current_frame + 1, app.sprite().frames.size()));

    const std::size_t count = app.sprite().frames.size();
    app::Textures& textures = app::textures_of(app);
    // Never shrinks at this point: surplus entries must still exist for the loop below to release
    // their textures, and only then is the list cut to `count`.
    textures.thumbnails.resize(std::max(textures.thumbnails.size(), count));
    // Textures of frames that no longer exist go at once.
    for (std::size_t i = count; i < textures.thumbnails.size(); ++i) {
        if (gui::gl_context_current()) app::Textures::release(textures.thumbnails[i]);
    }
    textures.thumbnails.resize(count);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float strip_height = thumbnail_side + style.FramePadding.y * 2 + style.ScrollbarSize + style.WindowPadding.y * 2;
    // Thumbnails are measured in device pixels: on a display with scale 2 the side doubles, so
    // they stay sharp.
    const auto shown_side =
        static_cast<std::uint32_t>(std::ceil(thumbnail_side * std::max(ImGui::GetIO().DisplayFramebufferScale.x,
                                                                       ImGui::GetIO().DisplayFramebufferScale.y)));
    ImGui::BeginChild("frame-strip", ImVec2(0, strip_height), false, ImGuiWindowFlags_HorizontalScrollbar);
    // The choice is applied after the strip is drawn, so `current_frame` stays the same for the
    // whole loop.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < count; ++i) {
        // The index keeps the buttons' ids apart even when several frames have texture 0.
        ImGui::PushID(static_cast<int>(i));
        const unsigned texture = app::refresh(textures, textures.thumbnails[i], app, i, shown_side);
        if (texture != 0) gui::show_image_version(ui.context(), texture, textures.thumbnails[i].shown);
        const bool selected = i == app.current_frame;
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::ImageButton(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)),
                               ImVec2(thumbnail_side, thumbnail_side)))
            chosen = i;
        // Must use the same condition as the push above, or ImGui's style stack becomes
        // unbalanced.
        if (selected) {
            ImGui::PopStyleColor();
            ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                ImGui::GetColorU32(ImGuiCol_Text), 0.0f, 0, 2.0f);
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    // Due whatever `BeginChild` returned, which is why its result is not tested.
    ImGui::EndChild();
    if (chosen) app.choose_frame(*chosen);
}

} // namespace dotwright::ui

namespace dotwright::panels {

void Canvas::ui(gui::Ui& ui) {
    app_->handle_shortcuts(ui);
    dotwright::ui::canvas(ui, *app_);
    // A message from opening takes precedence; the note about a removed file appears only when
    // there is none.
    std::string note = app_->open_message;
    if (note.empty() && app_->document.question() == pellock::session::Question::Removed)
        note = editor_panels::confirm::removed_note(app_->document.name());
    if (!note.empty()) {
        const ImVec2 at{ui.rect().min.x + 8, ui.rect().min.y + 8};
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        const std::string shown = gui::fit_width(gui::bounded_lines(note), ui.rect().max.x - at.x - 8);
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        draw.AddRectFilled({at.x - 4, at.y - 2}, {at.x + size.x + 4, at.y + size.y + 2},
                           IM_COL32(0, 0, 0, 200), 3);
        draw.AddText(at, IM_COL32(240, 90, 80, 255), shown.c_str());
    }
}

void Tools::ui(gui::Ui& ui) {
    app_->handle_shortcuts(ui);
    // What is typed into the fields belongs to the picture shown.
    const gui::DocumentFields fields(app_->document.serial());
    app_->toolbar_contents(ui);
}

void Layers::ui(gui::Ui& ui) {
    app_->handle_shortcuts(ui);
    // A named object, so it lasts until the method ends and covers the effects popup as well as
    // the layer list.
    const gui::DocumentFields fields(app_->document.serial());
    if (ui.button("Effects")) ImGui::OpenPopup("effects-menu");
    if (ImGui::BeginPopup("effects-menu")) {
        app_->effects_menu_contents(ui);
        // ImGui allows this call only when `BeginPopup` returned true, so it stays inside the
        // branch.
        ImGui::EndPopup();
    }
    dotwright::ui::layers_panel(ui, *app_);
}

void Filmstrip::ui(gui::Ui& ui) {
    app_->handle_shortcuts(ui);
    dotwright::ui::filmstrip(ui, *app_);
}

// Maps a panel's index to its class; an index above 2 draws the filmstrip.
void draw_panel(app::App& app, std::size_t index, gui::Ui& ui) {
    switch (index) {
    case 0:
        // Tied to the canvas panel, so the other panels do not repeat the disk check, and done
        // first so that the canvas draws its outcome.
        app.check_disk();
        Canvas(app).ui(ui);
        // Nothing happens until a choice is made; then any answer other than `Reload` writes over
        // the file on disk.
        if (auto choice = editor_panels::confirm::session_choice(ui.context(), app.document)) {
            if (*choice == editor_panels::confirm::ConflictChoice::Reload)
                app.take_disk();
            else
                app.overwrite_disk();
        }
        break;
    case 1: Tools(app).ui(ui); break;
    case 2: Layers(app).ui(ui); break;
    default: Filmstrip(app).ui(ui); break;
    }
}

} // namespace dotwright::panels
