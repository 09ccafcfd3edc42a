#include "shapes/shape_tool/viewport.h"

#include "platform/gui/toolkit.h"

#include <cmath>

#include "base/numbers.h"
#include "canvas2d/gpu_renderer.h"
#include "platform/gui/renderer.h"
#include "platform/gui/versioned_image.h"
#include "shapes/shape_tool/label_font.h"

namespace shape_editor {

namespace editor {

bool Editor::attach_canvas(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format) {
    viewport.reset();
    auto made = viewport::Viewport::create(std::move(device), std::move(queue), format);
    if (!made) return false;
    viewport = std::unique_ptr<viewport::Viewport, ViewportDeleter>(new viewport::Viewport(std::move(*made)),
                                                                    ViewportDeleter{[](viewport::Viewport* v) { delete v; }});
    return true;
}

} // namespace editor

namespace viewport {

std::uint32_t pixels(float points, float pixels_per_point) {
    const double v = std::round(static_cast<double>(points) * pixels_per_point);
    return v >= 1 ? base::saturating_cast<std::uint32_t>(v) : 1u;
}

std::optional<Viewport> Viewport::create(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format) {
    auto canvas = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!canvas) return std::nullopt;
    auto font = canvas->add_font_mem(label_font::dejavu_sans_mono());
    if (!font) return std::nullopt;
    // A name is shaped again in a frame unless it stayed in the shaping caches. They hold the names
    // of a view of a hundred or so; a view of thousands shapes them again at each frame it draws
    // (about 2 ms of processor time for a full view), since caches holding them all kept about half
    // a kilobyte a name for as long as the view lives.
    vexel_g::text::TextContextImpl& fonts = canvas->fonts();
    fonts.shaped_words_cache = decltype(fonts.shaped_words_cache)(label_cache_entries);
    fonts.text_metrics_cache = decltype(fonts.text_metrics_cache)(label_cache_entries);
    // Point names may be in any script.
    fonts.installed_fallback = true;
    return Viewport(std::move(*canvas), *font, std::move(device), std::move(queue), format);
}

Viewport::Viewport(vexel_g::Canvas canvas, vexel_g::text::FontId font, gpu::Device device, gpu::Queue queue,
                   gpu::TextureFormat format)
    : canvas_(std::move(canvas)), font_(font), device_(std::move(device)), queue_(std::move(queue)), format_(format) {}

bool Viewport::render(const editor::Editor& editor, std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (!offscreen_ || offscreen_->size != std::array{width, height}) {
        auto texture = device_.create_texture({.label = "shape-editor offscreen",
                                               .size = {width, height, 1},
                                               .format = format_,
                                               // Copies out serve tests and screenshots of the view.
                                               .usage = gpu::TextureUsage::TextureBinding |
                                                        gpu::TextureUsage::RenderAttachment |
                                                        gpu::TextureUsage::CopySrc});
        if (!texture) {
            offscreen_.reset();
            return false;
        }
        offscreen_ = Offscreen{{width, height}, std::move(*texture)};
        drawn_.reset();
    }
    // Drawing what the texture already holds would only cost the rasteriser a frame.
    editor::Editor::DrawKey key = editor.draw_key();
    if (drawn_ && *drawn_ == key) return true;
    canvas_.set_size(width, height, 1.0f);
    canvas_.set_render_target(vexel_g::RenderTarget::screen());
    canvas_.reset_transform();
    canvas_.translate(static_cast<float>(width) / 2, static_cast<float>(height) / 2);
    canvas_.scale(1, -1);
    editor.draw(canvas_, font_, paths_);
    if (auto buffer = canvas_.flush_to_output(offscreen_->texture)) (void)queue_.submit(std::move(*buffer));
    // The view draws only when what it shows changes: between its frames it holds nothing for them.
    canvas_.release_frame_storage();
    drawn_ = std::move(key);
    version_ = gui::new_paint_version();
    return true;
}

void Viewport::show(const editor::Editor& editor, gui::Ui& ui, const gui::Rect& rect) {
    // While the program's warmers compile what the first picture needs, drawing it would compile it
    // again here, holding the frame: the pane stays empty until they are done (their end wakes it).
    if (warm_wait_.waits(device_, {view_warm, vexel_g::renderer::fills_warm, vexel_g::renderer::glyphs_warm,
                                   gui::image_draw_warm}))
        return;
    const float k = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    if (!render(editor, pixels(rect.width(), k), pixels(rect.height(), k))) return;
    gui::versioned_image(ui, offscreen_->texture.gl_name(), rect, version_);
}

} // namespace viewport

} // namespace shape_editor
