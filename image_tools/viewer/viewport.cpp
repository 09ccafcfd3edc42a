#include "image_tools/viewer/viewport.h"

#include "base/files.h"
#include "base/paths.h"
#include "canvas2d/gpu_renderer.h"
#include "platform/gui/versioned_image.h"

#include "platform/gui/toolkit.h"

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

void Viewport::delete_bands(const editor::Raster& raster) {
    for (const auto& frame : raster.frames)
        for (const vexel_g::ImageId band : frame.bands) canvas_.delete_image(band);
}

void Viewport::drop_content(Editor& editor) {
    if (editor.content)
        if (auto* raster = std::get_if<editor::Raster>(&*editor.content)) delete_bands(*raster);
    editor.content.reset();
    editor.image_size.reset();
    editor.loaded = false;
    ++content_;
}

void Viewport::stop_opening(Editor& editor) {
    decoding_.reset();
    if (uploading_) delete_bands(uploading_->raster);
    uploading_.reset();
    editor.opening.reset();
}

std::expected<void, std::string> Viewport::upload_band(Editor& editor) {
    Uploading& up = *uploading_;
    if (up.frames.empty()) return std::unexpected(std::string("GIF has no frames"));
    std::size_t budget = upload_bytes_per_frame;
    while (up.frame < up.frames.size()) {
        images::Decoded& picture = up.frames[up.frame].rgba;
        const std::size_t row_bytes = std::size_t{picture.width} * 4;
        if (up.row == 0) {
            // The whole picture is checked as one image would be, so a refusal keeps its text.
            if (auto whole = vexel_g::ImageSource::try_from(
                    vexel_g::PictureView{picture.width, picture.height, 4, 1, picture.bytes});
                !whole)
                return std::unexpected(whole.error().message());
            const std::size_t rows = std::max<std::size_t>(1, upload_bytes_per_frame / std::max<std::size_t>(row_bytes, 1));
            up.raster.frames.push_back(
                {{}, static_cast<std::uint32_t>(std::min<std::size_t>(rows, picture.height)), up.frames[up.frame].delay});
        }
        editor::Frame& made = up.raster.frames.back();
        const std::uint32_t rows = std::min(picture.height - up.row, made.band_rows);
        const vexel_g::PictureView band{picture.width, rows, 4, 1,
                                        std::span(picture.bytes).subspan(up.row * row_bytes, rows * row_bytes)};
        auto source = vexel_g::ImageSource::try_from(band);
        if (!source) return std::unexpected(source.error().message());
        auto id = canvas_.create_image(*source, 0);
        if (!id) return std::unexpected(id.error().message());
        made.bands.push_back(*id);
        up.row += rows;
        if (up.row >= picture.height) {
            std::vector<std::uint8_t>().swap(picture.bytes); // on the GPU now
            ++up.frame;
            up.row = 0;
        }
        const std::size_t sent = rows * row_bytes;
        if (sent >= budget) break;
        budget -= sent;
    }
    if (up.frame < up.frames.size()) return {};
    const images::Decoded& first = up.frames.front().rgba;
    editor.image_size = std::array{static_cast<float>(first.width), static_cast<float>(first.height)};
    editor.content = std::move(up.raster);
    uploading_.reset();
    editor.opening.reset();
    editor.loaded = true;
    ++content_;
    return {};
}

void Viewport::continue_opening(Editor& editor) {
    if (decoding_ && decoding_->ready()) {
        auto frames = decoding_->take();
        decoding_.reset();
        if (!frames) {
            const std::string path = *editor.opening;
            editor.opening.reset();
            report(editor.load_problem, fmt::format("Failed to load image {}: {}\n", path, frames.error()));
            return;
        }
        uploading_ = Uploading{std::move(*frames), {}, 0};
    }
    if (!uploading_) return;
    if (auto sent = upload_band(editor); !sent) {
        const std::string path = *editor.opening;
        stop_opening(editor);
        report(editor.load_problem, fmt::format("Failed to load image {}: {}\n", path, sent.error()));
    }
}

void Viewport::load(Editor& editor) {
    editor.needs_reload = false;
    editor.load_problem.reset();
    editor.draw_problem.reset();
    drop_content(editor);
    stop_opening(editor);
    ++content_;
    if (!editor.has_current()) return;
    const std::string path = editor.paths[editor.index];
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
        // Room for a shape per top-level node at once: a flat drawing of thousands of shapes would
        // otherwise move every element it holds each time the list grows.
        drawing.elements.reserve(document->root.children.size());
        editor::collect_svg_nodes(document->root.children, drawing.elements, 1.0f);
        drawing.size = {document->width, document->height};
        editor.image_size = drawing.size;
        editor.content = std::move(drawing);
        editor.loaded = true;
        return;
    }
    // Decoding a large picture takes seconds: it runs on a worker and the view says it is opening.
    editor.opening = path;
    decoding_.emplace(Decoding::start(
        [read = editor.read_raster, path, limits = editor.limits] { return read(path, limits); }));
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
        const editor::Frame& frame = raster->frames[raster->current];
        const float height = editor.image_size ? (*editor.image_size)[1] : 1;
        for (std::size_t i = 0; i < frame.bands.size(); ++i) {
            const float top = uy + uh * static_cast<float>(i * frame.band_rows) / height;
            const float bottom = uy + uh * std::min(static_cast<float>((i + 1) * frame.band_rows) / height, 1.0f);
            // Each band but the last reaches a pixel into the next (its edge row stretched), so the
            // anti-aliased edges where two bands meet leave no light seam.
            const float reach = i + 1 < frame.bands.size() ? 1.0f : 0.0f;
            const vexel_g::paint::ImagePattern pattern{frame.bands[i], ux, top, uw, bottom - top, 0,
                                                       vexel_g::Color{1, 1, 1, 1}};
            canvas_.fill_path(vexel_g::Path::rect(ux, top, uw, bottom - top + reach),
                              vexel_g::Paint::with_flavor(pattern));
        }
    } else if (const auto* drawing = std::get_if<editor::Svg>(&*editor.content)) {
        canvas_.scissor(ux, uy, uw, uh);
        canvas_.translate(pan[0], pan[1]);
        const float s = std::max(uw / drawing->size[0], uh / drawing->size[1]);
        canvas_.scale(s, s);
        canvas_.translate(-drawing->size[0] / 2, -drawing->size[1] / 2);
        editor::draw_svg_elements(canvas_, drawing->elements, svg_layers_);
    }
    canvas_.restore();
}

namespace {

// The ring of a rectangle round an inner one (x0, y0, x1, y1 both), as four bands: the top and
// bottom ones whole across, the sides between them. The rows where they meet lie on whole pixels,
// so that every pixel of the ring takes its coverage from one band alone.
void fill_ring(vexel_g::Canvas& canvas, const std::array<float, 4>& outer, const std::array<float, 4>& inner,
               const vexel_g::Paint& paint) {
    const auto [x0, y0, x1, y1] = outer;
    const auto [ix0, iy0, ix1, iy1] = inner;
    canvas.fill_path(vexel_g::Path::rect(x0, y0, x1 - x0, iy0 - y0), paint);
    canvas.fill_path(vexel_g::Path::rect(x0, iy1, x1 - x0, y1 - iy1), paint);
    canvas.fill_path(vexel_g::Path::rect(x0, iy0, ix0 - x0, iy1 - iy0), paint);
    canvas.fill_path(vexel_g::Path::rect(ix1, iy0, x1 - ix1, iy1 - iy0), paint);
}

} // namespace

void Viewport::draw_frame(const editor::ShownBox& box, const std::array<float, 2>& centre) {
    // In device pixels, where the box's top left lies on a whole pixel.
    const float x = box.top_left[0] + centre[0], y = box.top_left[1] + centre[1];
    const auto [w, h] = box.size;
    const vexel_g::paint::BoxGradient shadow{vexel_g::TwoStop{{0, 0, 0, 200 / 255.0f}, {0, 0, 0, 0}},
                                             x - 2, y - 2, w + 4, h + 4, 0, 10};
    const vexel_g::Paint black = vexel_g::Paint::color({0, 0, 0, 1}), back = vexel_g::Paint::color(background);
    canvas_.save();
    canvas_.reset_transform();
    if (!(w > 10) || !(h > 10)) {
        canvas_.fill_path(vexel_g::Path::rect(x - 20, y - 20, w + 40, h + 40), vexel_g::Paint::with_flavor(shadow));
        canvas_.fill_path(vexel_g::Path::rect(x - 2, y - 2, w + 4, h + 4), black);
        canvas_.fill_path(vexel_g::Path::rect(x, y, w, h), back);
        canvas_.restore();
        return;
    }
    // The shadow, the black frame and the picture's ground each show only round what covers them:
    // drawn as rings, not one pixel under the picture is shaded for them. The shadow's ring ends
    // inside the black frame's solid part and, unsmoothed, leaves no seam; it is clear at its outer
    // edge. The frame's ring ends under the ground's, the ground's inside the cleared view, which has
    // its colour.
    vexel_g::Paint soft = vexel_g::Paint::with_flavor(shadow);
    soft.shape_anti_alias = false;
    const float bottom = std::floor(y + h);
    fill_ring(canvas_, {x - 20, y - 20, x + w + 20, y + h + 20}, {x - 1, y - 1, x + w + 1, bottom + 1}, soft);
    fill_ring(canvas_, {x - 2, y - 2, x + w + 2, y + h + 2}, {x + 2, y + 2, x + w - 2, bottom - 2}, black);
    fill_ring(canvas_, {x, y, x + w, y + h}, {x + 4, y + 4, x + w - 4, bottom - 4}, back);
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
    continue_opening(editor);
    // An unchanged picture is not drawn again: the offscreen still holds it.
    const Drawn now = drawn_of(editor, width, height);
    if (drawn_ == now) return;
    canvas_.set_size(width, height, 1.0f);
    canvas_.reset_transform();
    // The picture starts on a whole device pixel: at its own size each of its pixels then covers one
    // of the view's, rather than parts of four (a view of odd size centres it on a half pixel).
    std::array<float, 2> centre{static_cast<float>(width) / 2, static_cast<float>(height) / 2};
    if (editor.content && editor.image_size)
        if (auto box = editor.shown_box())
            for (int i = 0; i < 2; ++i) centre[i] = std::round(centre[i] + box->top_left[i]) - box->top_left[i];
    canvas_.translate(centre[0], centre[1]);
    canvas_.clear_rect({0, 0}, {static_cast<float>(canvas_.width()), static_cast<float>(canvas_.height())}, background);
    if (editor.content && editor.image_size) {
        if (auto box = editor.shown_box()) {
            draw_frame(*box, centre);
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
