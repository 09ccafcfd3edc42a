#include "shapes/draw_tool/app.h"

#include "platform/gui/toolkit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/numbers.h"
#include "base/paths.h"
#include "canvas2d/gpu_renderer.h"
#include "panels/confirm/session_question.h"
#include "panels/confirm/save.h"
#include "platform/gui/renderer.h"
#include "platform/gui/versioned_image.h"

namespace vector_draw::app {

namespace {

// Full width in pixels of a stroke at a pressure.
float stroke_width(float pressure) { return pressure * 6.0f + 2.0f; }

vexel_g::Color fill_color(simple_color::Color c, float alpha) {
    const auto a = static_cast<std::uint8_t>(base::saturating_cast<int>(std::clamp(alpha, 0.0f, 255.0f)));
    return vexel_g::Color::rgba8(c.r, c.g, c.b, a);
}

void fill(vexel_g::Canvas& canvas, const Outline& outline) {
    if (outline.path) canvas.fill_path(*outline.path, vexel_g::Paint::color(outline.color));
}

std::uint32_t pixels(float points, float pixels_per_point) {
    return std::max(base::saturating_cast<std::uint32_t>(std::round(points * pixels_per_point)), 1u);
}

} // namespace

std::optional<vexel_g::Path> polygon_path(std::span<const stroke::Point> points) {
    if (points.empty()) return std::nullopt;
    vexel_g::Path path;
    path.move_to(points[0].x, points[0].y);
    for (const stroke::Point& p : points.subspan(1)) path.line_to(p.x, p.y);
    path.close();
    return path;
}

Outline live_outline(std::span<const StrokePoint> samples, simple_color::Color color) {
    std::vector<stroke::Point> positions;
    std::vector<float> widths;
    positions.reserve(samples.size());
    widths.reserve(samples.size());
    for (const StrokePoint& s : samples) {
        positions.push_back(s.position);
        widths.push_back(stroke_width(s.pressure));
    }
    const auto segments = stroke::straight_segments(positions);
    const float factor = samples.empty() ? 0.85f : samples.back().pressure * 0.3f + 0.7f;
    return {polygon_path(stroke::ribbon_polygon(segments, widths)),
            fill_color(color, static_cast<float>(color.a) * factor)};
}

Outline finished_outline(const FinishedStroke& stroke) {
    if (stroke.segments.empty()) return {};
    const float thickening = static_cast<float>(std::max(stroke.passes, 1u) - 1) * 0.12f + 1.0f;
    const float opacity = stroke.average * 0.3f + 0.7f;
    const float own_alpha = static_cast<float>(stroke.color.a);
    const float alpha = std::min(opacity * own_alpha * thickening, own_alpha);
    std::vector<float> widths;
    widths.reserve(stroke.pressures.size());
    for (float p : stroke.pressures) widths.push_back(stroke_width(p) * std::min(thickening, 1.36f));
    return {polygon_path(stroke::ribbon_polygon(stroke.segments, widths)), fill_color(stroke.color, alpha)};
}

void render_live_stroke(vexel_g::Canvas& canvas, std::span<const StrokePoint> samples, simple_color::Color color) {
    fill(canvas, live_outline(samples, color));
}

void render_finished_stroke(vexel_g::Canvas& canvas, const FinishedStroke& stroke) {
    fill(canvas, finished_outline(stroke));
}

void OutlineCache::draw(vexel_g::Canvas& canvas, const SharedStroke& stroke) {
    auto [at, made] = entries_.try_emplace(stroke.get());
    Entry& entry = at->second;
    if (made) {
        entry.stroke = stroke;
        entry.outline = finished_outline(*stroke);
    }
    entry.frame = frame_;
    fill(canvas, entry.outline);
}

void OutlineCache::end_frame() {
    std::erase_if(entries_, [this](const auto& item) { return item.second.frame != frame_; });
    ++frame_;
}

VectorDrawApp::VectorDrawApp(gpu::Device device_, gpu::Queue queue_, gpu::TextureFormat target_format_)
    : device(std::move(device_)), queue(std::move(queue_)), target_format(target_format_) {
    if (!device.state()) return;
    auto made = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    // The other tabs' unsaved work matters more than this pane: it stays empty instead.
    if (!made) {
        std::fputs(fmt::format("vexel-g canvas creation failed: {}\n", made.error().debug()).c_str(), stderr);
        return;
    }
    canvas.emplace(std::move(*made));
}

namespace {

namespace keys = editor_panels::shortcuts;
enum class DrawKey : std::uint8_t { Color1, Color2, Color3, Color4, Clear, Undo, Redo };
// Single keys, whatever modifiers are held with them.
constexpr keys::Binding<DrawKey> command_keys_table[] = {
    {keys::any(gui::Key::Num1), DrawKey::Color1, "Colour 1"}, {keys::any(gui::Key::Num2), DrawKey::Color2, "Colour 2"},
    {keys::any(gui::Key::Num3), DrawKey::Color3, "Colour 3"}, {keys::any(gui::Key::Num4), DrawKey::Color4, "Colour 4"},
    {keys::any(gui::Key::C), DrawKey::Clear, "Clear"},        {keys::any(gui::Key::Z), DrawKey::Undo, "Undo"},
    {keys::any(gui::Key::Y), DrawKey::Redo, "Redo"},
};

} // namespace

std::vector<keys::Entry> command_keys() { return keys::entries(std::span<const keys::Binding<DrawKey>>(command_keys_table)); }

void VectorDrawApp::handle_keys(const gui::Input& input) {
    KeyPresses presses;
    for (DrawKey k : keys::pressed_commands(input, std::span<const keys::Binding<DrawKey>>(command_keys_table))) {
        switch (k) {
        case DrawKey::Color1: presses.colors[0] = true; break;
        case DrawKey::Color2: presses.colors[1] = true; break;
        case DrawKey::Color3: presses.colors[2] = true; break;
        case DrawKey::Color4: presses.colors[3] = true; break;
        case DrawKey::Clear: presses.clear = true; break;
        case DrawKey::Undo: presses.undo = true; break;
        case DrawKey::Redo: presses.redo = true; break;
        }
    }
    session.handle_keys(presses);
}

bool VectorDrawApp::render(std::array<std::uint32_t, 2> size, float pixels_per_point) {
    if (!canvas) return false;
    if (!offscreen || offscreen->size != size) {
        offscreen.reset();
        auto texture = device.create_texture({.label = "vector-draw offscreen",
                                              .size = {size[0], size[1], 1},
                                              .format = target_format,
                                              // Copies out serve tests of what the pane shows.
                                              .usage = gpu::TextureUsage::TextureBinding |
                                                       gpu::TextureUsage::RenderAttachment |
                                                       gpu::TextureUsage::CopySrc});
        if (!texture) return false;
        offscreen = Offscreen{size, std::move(*texture)};
        shown_.reset();
        shows_layer_ = false;
    }
    const std::size_t live = session.live.size() >= 2 ? session.live.size() : 0;
    Shown now{{}, live, live ? session.current_color() : simple_color::Color{}, pixels_per_point};
    if (reuse_frames && shown_ && shown_->live == now.live && shown_->color == now.color &&
        shown_->pixels_per_point == pixels_per_point && std::ranges::equal(shown_->strokes, session.strokes()))
        return true;
    now.strokes = session.strokes();
    shown_ = std::move(now);
    canvas->set_size(size[0], size[1], pixels_per_point);
    // Without a live stroke the layer holds the whole picture: the pane shows it without a copy.
    const bool layered = reuse_frames && paint_layer(size, pixels_per_point, live != 0);
    // What the layer does not hold yet is painted by the next frames.
    if (layered && layer_->painted) shown_->strokes = layer_->painted->strokes;
    if (!layered) {
        canvas->clear_rect({0, 0}, {static_cast<float>(size[0]), static_cast<float>(size[1])}, background);
        paint_strokes(session.strokes());
    }
    if (live) render_live_stroke(*canvas, session.live, session.current_color());
    if (auto commands = canvas->flush_to_output(offscreen->texture)) (void)queue.submit(std::move(*commands));
    shows_layer_ = layered && !live;
    version_ = gui::new_paint_version();
    return true;
}

VectorDrawApp::PaneImage VectorDrawApp::pane_image() const {
    if (shows_layer_ && layer_) return {vexel_g::renderer::image_texture(canvas->images(), layer_->image), true};
    if (shown_ && offscreen) return {&offscreen->texture, false};
    return {};
}

void VectorDrawApp::paint_strokes(std::span<const SharedStroke> strokes) {
    for (const SharedStroke& stroke : strokes) {
        if (cache_outlines) outlines.draw(*canvas, stroke);
        else render_finished_stroke(*canvas, *stroke);
    }
    outlines.end_frame();
}

// Paints the finished strokes into the layer when they changed, then, with `copy_out`, copies the layer
// onto the target; false when there can be no layer (an sRGB target would blend differently from it).
bool VectorDrawApp::paint_layer(std::array<std::uint32_t, 2> size, float pixels_per_point, bool copy_out) {
    if (gpu::is_srgb(target_format)) return false;
    if (layer_ && layer_->size != size) {
        canvas->delete_image(layer_->image);
        layer_.reset();
    }
    if (!layer_) {
        const std::vector<std::uint8_t> blank(std::size_t{size[0]} * size[1] * 4, 0);
        const vexel_g::ImageSource source{vexel_g::ImageSource::Kind::Rgba, blank, size[0], size[0], size[1]};
        // Copied texel for texel; the canvas keeps the images it renders into bottom row first.
        auto image = canvas->create_image(source, vexel_g::image_flags::NEAREST | vexel_g::image_flags::FLIP_Y);
        if (!image) return false;
        layer_ = Layer{*image, size, std::nullopt};
    }
    Shown wanted{session.strokes(), 0, {}, pixels_per_point};
    // Strokes only added since the layer was painted are painted over it, each blended as it would
    // be in a whole repaint; any other change paints the layer afresh.
    const Shown* was = layer_->painted ? &*layer_->painted : nullptr;
    const bool extended = was != nullptr && was->pixels_per_point == pixels_per_point &&
                          was->strokes.size() <= wanted.strokes.size() &&
                          std::equal(was->strokes.begin(), was->strokes.end(), wanted.strokes.begin());
    if (!extended || was->strokes.size() != wanted.strokes.size()) {
        canvas->set_render_target(vexel_g::RenderTarget::of_image(layer_->image));
        const std::size_t from = extended ? was->strokes.size() : 0;
        if (!extended)
            canvas->clear_rect({0, 0}, {static_cast<float>(size[0]), static_cast<float>(size[1])}, background);
        // A bounded number of strokes a frame: a large drawing comes in over a few frames rather
        // than holding one, and the frames after this one paint the rest over it.
        const std::size_t to = std::min(wanted.strokes.size(), from + strokes_per_frame);
        paint_strokes(std::span(wanted.strokes).subspan(from, to - from));
        canvas->set_render_target(vexel_g::RenderTarget::screen());
        wanted.strokes.resize(to);
        layer_->painted = std::move(wanted);
    }
    if (!copy_out) return true;
    const auto w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    vexel_g::Paint copy = vexel_g::Paint::with_flavor(vexel_g::paint::ImagePattern{layer_->image, 0, 0, w, h, 0, {1, 1, 1, 1}});
    copy.shape_anti_alias = false;
    canvas->fill_path(vexel_g::Path::rect(0, 0, w, h), copy);
    return true;
}

void VectorDrawApp::vector_draw_ui(gui::Ui& ui) {
    (void)session.poll_open();
    if (session.opening) {
        ui.note_centered(fmt::format("Opening {}…", base::display(session.opening->path.filename())));
        return;
    }
    const bool active = editor_panels::is_active(ui);
    (void)session.check_disk();
    if (editor_panels::confirm::ask_session(ui.context(), session.document) ==
        editor_panels::confirm::Answered::KeptMine)
        (void)session.save_from_pane(*session.document.save_path());

    if (session.document.path()) {
        if (session.document.question() == pellock::session::Question::Removed)
            ui.label_colored(IM_COL32(220, 70, 60, 255),
                             editor_panels::confirm::removed_note(session.document.name()));
        if (auto action = editor_panels::save::save_indicator(ui, session.is_modified())) {
            // A removed file has no place to save to: the workspace asks for one.
            if (*action == editor_panels::save::SaveAction::Save && session.document.save_path())
                (void)session.save_from_pane(*session.document.save_path());
            else
                session.save_as_requested = true;
        }
        if (!session.save_message.empty()) {
            ImGui::SameLine();
            ui.label_colored(IM_COL32(220, 70, 60, 255), session.save_message);
        }
    }

    if (!session.open_message.empty()) ui.label_colored(IM_COL32(220, 70, 60, 255), session.open_message);

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const gui::Rect pane = ui.rect();
    const gui::Rect area{{pane.min.x, std::max(cursor.y, pane.min.y)}, pane.max};
    const gui::Response response = ui.interact(area, ui.make_id("vector-draw area"), gui::Sense::Drag);
    const ImGuiIO& io = ImGui::GetIO();
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const std::array<std::uint32_t, 2> size{pixels(area.width(), ppp), pixels(area.height(), ppp)};

    if (active) handle_keys(ui.input());

    // The stroke follows the pointer's events, not one place a frame: a slow frame hears many.
    auto in_pane = [&](float x, float y) { return stroke::Point{(x - area.min.x) * ppp, (y - area.min.y) * ppp}; };
    const bool held = ImGui::IsItemActive();
    if (held && !held_) {
        // The press's frame holds the moves before it; the stroke starts where the button went down.
        const ImVec2 at = io.MouseClickedPos[static_cast<int>(response.drag_button)];
        session.press(in_pane(at.x, at.y));
    } else if (held || held_) {
        for (const gui::Event& event : ui.input().events())
            if (const auto* moved = std::get_if<gui::PointerMovedEvent>(&event);
                moved && std::isfinite(moved->x) && std::isfinite(moved->y))
                session.pointer_moved(in_pane(moved->x, moved->y));
    }
    if (response.drag_started) session.start_stroke();
    if (response.drag_stopped) session.finish_stroke();
    else if (held_ && !held) session.release(io.MouseDragThreshold * ppp);
    held_ = held;

    // While the program's warmers compile what the first picture needs, drawing it would compile it
    // again here, holding the frame: the strokes wait (kept in the session) and the pane stays
    // empty until they are done, whose end wakes it.
    if (warm_wait_.waits(device, {vexel_g::renderer::fills_warm, vexel_g::renderer::glyphs_warm, gui::image_draw_warm}))
        return;
    if (!render(size, ppp)) return;
    const PaneImage shown = pane_image();
    if (shown.texture == nullptr) return;
    // A texture kept bottom row first is shown upside down, which puts its rows the right way up.
    if (shown.bottom_row_first) gui::versioned_image(ui, shown.texture->gl_name(), area, version_, {0, 1}, {1, 0});
    else gui::versioned_image(ui, shown.texture->gl_name(), area, version_);
}

} // namespace vector_draw::app
