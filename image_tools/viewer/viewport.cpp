#include "image_tools/viewer/viewport.h"

#include "base/files.h"
#include "base/paths.h"
#include "canvas2d/gpu_renderer.h"
#include "platform/gui/versioned_image.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace viewer {

namespace editor {

bool Editor::attach_canvas(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format) {
    auto canvas = vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(device, queue));
    if (!canvas) return false;
    // A picture the device cannot hold as one texture is refused before it is decoded.
    if (const std::uint32_t side = device.limits().max_texture_dimension_2d; side != 0) limits.max_side = side;
    using ::viewer::viewport::Viewport;
    viewport = std::unique_ptr<Viewport, ViewportDeleter>(
        new Viewport(std::move(*canvas), std::move(device), std::move(queue), format),
        ViewportDeleter{[](Viewport* v) { delete v; }});
    return true;
}

} // namespace editor

namespace viewport {

namespace {

using editor::Editor;

constexpr vexel_g::Color background{224 / 255.0f, 224 / 255.0f, 224 / 255.0f, 1};
constexpr float quarter_turn_angles[4] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};

void error_line(const std::string& line) { std::fputs(line.c_str(), stderr); }

// The line goes to standard error and, without its newline, over the view.
void report(std::optional<std::string>& shown, const std::string& line) {
    error_line(line);
    shown = line.substr(0, line.find_last_not_of('\n') + 1);
}

bool is_svg(const std::string& path) {
    const std::filesystem::path p(path);
    if (!p.has_extension() || p.stem().empty()) return false;
    std::string ext = p.extension().string().substr(1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "svg";
}

} // namespace

Viewport::Viewport(vexel_g::Canvas canvas, gpu::Device device, gpu::Queue queue, gpu::TextureFormat format)
    : canvas_(std::move(canvas)), device_(std::move(device)), queue_(std::move(queue)), format_(format) {}

void Viewport::drop_content(Editor& editor) {
    if (editor.content)
        if (auto* raster = std::get_if<editor::Raster>(&*editor.content))
            for (const auto& frame : raster->frames) canvas_.delete_image(frame.image);
    editor.content.reset();
    editor.image_size.reset();
    editor.loaded = false;
    ++content_;
}

std::expected<void, std::string> Viewport::load_raster(Editor& editor, const std::string& path) {
    auto bytes = base::read_file(path, static_cast<std::size_t>(editor.limits.max_file_bytes));
    if (!bytes) return std::unexpected(bytes.error());
    auto frames = editor::decode_frames(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), editor.limits);
    if (!frames) return std::unexpected(frames.error());
    editor::Raster raster;
    for (const auto& frame : *frames) {
        auto id = editor::rgba_to_id(frame.rgba, canvas_);
        if (!id) {
            for (const auto& made : raster.frames) canvas_.delete_image(made.image);
            return std::unexpected(id.error());
        }
        raster.frames.push_back({*id, frame.delay});
    }
    if (auto info = canvas_.image_info(raster.frames.front().image))
        editor.image_size = std::array{static_cast<float>(info->width), static_cast<float>(info->height)};
    editor.content = std::move(raster);
    return {};
}

void Viewport::load(Editor& editor) {
    editor.needs_reload = false;
    editor.load_problem.reset();
    editor.draw_problem.reset();
    drop_content(editor);
    ++content_;
    if (!editor.has_current()) return;
    const std::string path = editor.paths[editor.index];
    editor.modified_time = editor::modification_time(path);
    editor.poll_timer = 0;
    if (is_svg(path)) {
        auto text = base::read_file(path, svg::Options{}.max_bytes);
        if (!text) {
            report(editor.load_problem, fmt::format("Failed to read {}: {}\n", path, text.error()));
            return;
        }
        auto document = svg::parse(*text);
        if (!document) {
            report(editor.load_problem, fmt::format("Failed to parse SVG {}: {}\n", path, document.error()));
            return;
        }
        editor::Svg drawing;
        editor::collect_svg_nodes(document->root.children, drawing.elements, 1.0f);
        drawing.size = {document->width, document->height};
        editor.image_size = drawing.size;
        editor.content = std::move(drawing);
        editor.loaded = true;
        return;
    }
    if (auto loaded = load_raster(editor, path); !loaded) {
        report(editor.load_problem, fmt::format("Failed to load image {}: {}\n", path, loaded.error()));
        return;
    }
    editor.loaded = true;
}

void Viewport::draw_picture(Editor& editor, const editor::ShownBox& box) {
    const editor::Transform t = editor.current_transform();
    const auto& pan = editor.pan;
    canvas_.save();
    canvas_.translate(pan[0], pan[1]);
    canvas_.rotate(quarter_turn_angles[t.quarter_turns % 4]);
    if (t.mirrored) canvas_.scale(-1, 1);
    canvas_.translate(-pan[0], -pan[1]);
    const auto [ux, uy] = box.upright_top_left;
    const auto [uw, uh] = box.upright_size;
    if (const auto* raster = std::get_if<editor::Raster>(&*editor.content)) {
        const vexel_g::paint::ImagePattern pattern{raster->frames[raster->current].image, ux, uy, uw, uh, 0,
                                                   vexel_g::Color{1, 1, 1, 1}};
        canvas_.fill_path(vexel_g::Path::rect(ux, uy, uw, uh), vexel_g::Paint::with_flavor(pattern));
    } else if (const auto* drawing = std::get_if<editor::Svg>(&*editor.content)) {
        canvas_.scissor(ux, uy, uw, uh);
        canvas_.translate(pan[0], pan[1]);
        const float s = std::max(uw / drawing->size[0], uh / drawing->size[1]);
        canvas_.scale(s, s);
        canvas_.translate(-drawing->size[0] / 2, -drawing->size[1] / 2);
        editor::draw_svg_elements(canvas_, drawing->elements);
    }
    canvas_.restore();
}

Viewport::Drawn Viewport::drawn_of(const Editor& editor, std::uint32_t width, std::uint32_t height) const {
    Drawn d;
    d.size = {width, height};
    d.content = content_;
    if (editor.content && editor.image_size) d.box = editor.shown_box();
    if (editor.content)
        if (const auto* raster = std::get_if<editor::Raster>(&*editor.content)) d.raster_frame = raster->current;
    d.transform = editor.current_transform();
    d.pan = editor.pan;
    return d;
}

void Viewport::render(Editor& editor, std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    if (!offscreen_ || offscreen_->size != std::array{width, height}) {
        auto texture = device_.create_texture(
            {.label = "viewer offscreen",
             .size = {width, height, 1},
             .format = format_,
             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                      gpu::TextureUsage::CopySrc});
        if (!texture) {
            offscreen_.reset();
            return;
        }
        offscreen_ = Offscreen{{width, height}, std::move(*texture)};
        drawn_.reset();
    }
    if (editor.needs_reload && editor.has_current()) load(editor);
    // An unchanged picture is not drawn again: the offscreen still holds it.
    const Drawn now = drawn_of(editor, width, height);
    if (drawn_ == now) return;
    canvas_.set_size(width, height, 1.0f);
    canvas_.reset_transform();
    canvas_.translate(static_cast<float>(width) / 2, static_cast<float>(height) / 2);
    canvas_.clear_rect({0, 0}, {static_cast<float>(canvas_.width()), static_cast<float>(canvas_.height())}, background);
    if (editor.content && editor.image_size) {
        if (auto box = editor.shown_box()) {
            const auto [x, y] = box->top_left;
            const auto [w, h] = box->size;
            const vexel_g::paint::BoxGradient shadow{vexel_g::TwoStop{{0, 0, 0, 200 / 255.0f}, {0, 0, 0, 0}},
                                                     x - 2, y - 2, w + 4, h + 4, 0, 10};
            canvas_.fill_path(vexel_g::Path::rect(x - 20, y - 20, w + 40, h + 40), vexel_g::Paint::with_flavor(shadow));
            canvas_.fill_path(vexel_g::Path::rect(x - 2, y - 2, w + 4, h + 4), vexel_g::Paint::color({0, 0, 0, 1}));
            canvas_.fill_path(vexel_g::Path::rect(x, y, w, h), vexel_g::Paint::color(background));
            draw_picture(editor, *box);
        }
    }
    if (auto buffer = canvas_.flush_to_output(offscreen_->texture)) (void)queue_.submit(*buffer);
    if (const auto& refused = canvas_.flush_error(); refused && !editor.draw_problem && editor.has_current())
        report(editor.draw_problem,
               fmt::format("Failed to draw {}: {}\n", editor.paths[editor.index], refused->detail()));
    else if (!refused)
        editor.draw_problem.reset();
    drawn_ = now;
    version_ = gui::new_paint_version();
}

void Viewport::show(Editor& editor, gui::Ui& ui, const gui::Rect& area) {
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    auto pixels = [&](float points) {
        const float v = std::round(points * ppp);
        return v >= 1 ? static_cast<std::uint32_t>(std::min(v, 16384.0f)) : 1u;
    };
    render(editor, pixels(area.width()), pixels(area.height()));
    if (offscreen_) gui::versioned_image(ui, offscreen_->texture.gl_name(), area, version_);
}

} // namespace viewport

} // namespace viewer
