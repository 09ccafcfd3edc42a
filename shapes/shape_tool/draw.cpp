// What the canvas view draws each frame: background, grid, origin, the shapes, point markers with
// their names and the box-selection rectangle, in shape units under a transform the viewport sets.
#include "shapes/shape_tool/editor.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "base/hash.h"
#include "shapes/render/render.h"

namespace shape_editor::editor {

namespace render {

void render_point(vexel_g::Canvas& canvas, const vexel_g::Paint& paint, Vector position, float radius) {
    canvas.fill_path(vexel_g::Path::circle({position.x, position.y}, radius), paint);
}

} // namespace render

namespace {

constexpr vexel_g::Color rgb(int r, int g, int b) { return vexel_g::Color::rgba8(r, g, b, 255); }

// Far more lines than any pane shows; only a degenerate view (a step lost to rounding) gets near it.
constexpr double max_grid_lines = 4096;

vexel_g::StrokeSettings hairline(float width) {
    vexel_g::StrokeSettings settings;
    settings.miter_limit = 10.0f;
    settings.width = width;
    settings.start_cap = settings.end_cap = vexel_g::LineCap::Butt;
    settings.join = vexel_g::LineJoin::Miter;
    return settings;
}

// The whole k of one axis's grid lines, or none when the range is not finite or too long.
std::optional<std::pair<double, double>> line_range(double lo, double hi, double step) {
    const double first = std::floor(lo / step), last = std::ceil(hi / step);
    if (!std::isfinite(first) || !std::isfinite(last) || last - first + 1 > max_grid_lines) return std::nullopt;
    return std::pair{first, last};
}

void draw_grid(vexel_g::Canvas& canvas, float s, Vector center, Vector size) {
    const double exponent = std::round(std::log2(24.0 / s));
    if (!std::isfinite(exponent)) return; // a zoom of zero, below zero or not a number
    const double step = std::ldexp(1.0, static_cast<int>(std::clamp(exponent, -1000.0, 1000.0)));
    const double half_w = size.x / 2.0 / s, half_h = size.y / 2.0 / s;
    const double x_min = center.x - half_w, x_max = center.x + half_w;
    const double y_min = center.y - half_h, y_max = center.y + half_h;
    if (!std::isfinite(step) || step == 0 || !std::isfinite(x_min) || !std::isfinite(x_max) ||
        !std::isfinite(y_min) || !std::isfinite(y_max))
        return;
    const auto xs = line_range(x_min, x_max, step);
    const auto ys = line_range(y_min, y_max, step);
    vexel_g::Path lines, axes;
    auto add = [](vexel_g::Path& path, double x0, double y0, double x1, double y1) {
        path.move_to(static_cast<float>(x0), static_cast<float>(y0));
        path.line_to(static_cast<float>(x1), static_cast<float>(y1));
    };
    // Counted, not stepped by k: far from the origin k + 1 can round back to k.
    auto each = [](const std::optional<std::pair<double, double>>& range, auto&& line) {
        if (!range) return;
        const auto count = static_cast<std::int64_t>(range->second - range->first) + 1;
        for (std::int64_t i = 0; i < count; ++i) line(range->first + static_cast<double>(i));
    };
    each(xs, [&](double k) { add(k == 0 ? axes : lines, k * step, y_min, k * step, y_max); });
    each(ys, [&](double k) { add(k == 0 ? axes : lines, x_min, k * step, x_max, k * step); });
    canvas.stroke_path(lines, vexel_g::Paint::color(rgb(48, 48, 48)), hairline(1.0f / s));
    canvas.stroke_path(axes, vexel_g::Paint::color(rgb(88, 88, 88)), hairline(2.0f / s));
}

// The room the names take on the target, in cells of a few pixels: a name whose box meets one
// drawn before it is left out. In a dense view names would only cover each other, and thousands of
// them held every frame of a large document (each is laid out and drawn glyph by glyph).
class NameRoom {
  public:
    NameRoom(float width, float height)
        : columns_(cells(width)), rows_(cells(height)), taken_(columns_ * rows_, false) {}

    // Takes the box (target pixels, y down) when no part of it on the target is taken yet.
    bool take(float x0, float y0, float x1, float y1) {
        const auto [c0, c1] = span(x0, x1, columns_);
        const auto [r0, r1] = span(y0, y1, rows_);
        for (std::size_t r = r0; r < r1; ++r)
            for (std::size_t c = c0; c < c1; ++c)
                if (taken_[r * columns_ + c]) return false;
        for (std::size_t r = r0; r < r1; ++r)
            for (std::size_t c = c0; c < c1; ++c) taken_[r * columns_ + c] = true;
        return true;
    }

  private:
    static constexpr float cell = 4.0f;
    static std::size_t cells(float length) {
        return std::isfinite(length) && length > 0 ? static_cast<std::size_t>(std::ceil(length / cell)) : 0;
    }
    // The cells a range covers, clamped to the target; empty when it lies beside it.
    static std::pair<std::size_t, std::size_t> span(float lo, float hi, std::size_t count) {
        const float first = std::floor(lo / cell), last = std::ceil(hi / cell);
        if (!(last > 0) || !(first < static_cast<float>(count))) return {0, 0};
        return {static_cast<std::size_t>(std::max(first, 0.0f)),
                static_cast<std::size_t>(std::min(last, static_cast<float>(count)))};
    }
    std::size_t columns_, rows_;
    std::vector<bool> taken_;
};

// A name's width in the label font (12 px, monospaced: 0.6 em a character), twice that for the
// characters of the wide scripts; code points counted by their lead bytes.
float name_width(std::string_view name) {
    float width = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if ((byte & 0xC0) == 0x80) continue;
        width += byte >= 0xE2 ? 14.5f : 7.25f;
    }
    return width;
}

} // namespace

std::vector<Vector> Editor::shown_positions() const {
    return animating ? pose : document.value().shapes.base_points();
}

std::optional<std::pair<Vector, Vector>> Editor::selection_box() const {
    if (!gesture || gesture->kind != Gesture::Kind::Box || !selector.moved(gesture->start_pointer, pointer))
        return std::nullopt;
    return std::pair{gesture->start_shape, to_shape(pointer)};
}

Editor::DrawKey Editor::draw_key() const {
    const game_shapes::Shapes& shapes = document.value().shapes;
    DrawKey key{scale(), center, canvas_size, shapes.paths, base::fnv1a64_offset, base::fnv1a64_offset, {}, selection_box()};
    for (const auto& point : shapes.points) {
        key.names = base::fnv1a64(point.first, key.names);
        key.names = base::fnv1a64(std::string_view("\n", 1), key.names); // names hold no line break
    }
    const std::vector<Vector> shown = shown_positions();
    key.positions = base::fnv1a64(
        std::string_view(reinterpret_cast<const char*>(shown.data()), shown.size() * sizeof(Vector)), key.positions);
    key.selected.assign(selection.selected.begin(), selection.selected.end());
    std::ranges::sort(key.selected);
    return key;
}

void Editor::draw(vexel_g::Canvas& canvas, vexel_g::text::FontId font) const {
    drawn_paths::DrawnPaths once;
    draw(canvas, font, once);
}

void Editor::draw(vexel_g::Canvas& canvas, vexel_g::text::FontId font, drawn_paths::DrawnPaths& kept) const {
    const float s = scale();
    canvas.clear_rect({0, 0}, {static_cast<float>(canvas.width()), static_cast<float>(canvas.height())}, rgb(30, 30, 30));
    canvas.save();
    canvas.scale(s, s);
    canvas.translate(-center.x, -center.y);

    draw_grid(canvas, s, center, canvas_size);
    render::render_point(canvas, vexel_g::Paint::color(rgb(112, 112, 112)), {0, 0}, 4.0f / s);

    const game_shapes::Shapes& shapes = document.value().shapes;
    const std::vector<Vector> positions = shown_positions();
    const vexel_shapes::render::View view{canvas.state().transform, static_cast<float>(canvas.width()),
                                          static_cast<float>(canvas.height())};
    // Paths outside the view would cost the frame their outlines and nothing on screen.
    const std::span<const vexel_shapes::render::Reach> reach = kept.reach(shapes.paths, positions);
    for (std::size_t i = 0; i < shapes.paths.size() && i < reach.size(); ++i)
        if (vexel_shapes::render::reaches(reach[i], view))
            vexel_shapes::render::render_path(canvas, shapes.paths[i], positions);

    const vexel_g::Paint selected = vexel_g::Paint::color(rgb(255, 255, 0));
    const vexel_g::Paint unselected = vexel_g::Paint::color(rgb(255, 80, 80));
    const vexel_g::Paint label = vexel_g::Paint::color(rgb(136, 136, 136));
    const vexel_g::text::FontId fonts[] = {font};
    const vexel_g::text::TextSettings text = vexel_g::text::TextSettings::make(fonts, 12.0f);
    const std::size_t count = std::min(positions.size(), shapes.points.size());
    // A marker and its name that lie wholly outside the target draw nothing there, yet laying out
    // thousands of names held the first frame of a big document; a name is never wider than two ems
    // per byte.
    const vexel_g::Transform2D to_target = canvas.state().transform;
    const float target_w = static_cast<float>(canvas.width()), target_h = static_cast<float>(canvas.height());
    auto shows = [&](Vector p, std::size_t name_bytes) {
        const auto [x, y] = to_target.apply(p.x, p.y);
        const float reach_x = 10.0f + 24.0f * static_cast<float>(name_bytes + 1), reach_y = 40.0f;
        return x + reach_x >= 0 && x - reach_x <= target_w && y + reach_y >= 0 && y - reach_y <= target_h;
    };
    NameRoom room(target_w, target_h);
    for (std::size_t i = 0; i < count; ++i) {
        const Vector p = positions[i];
        if (!shows(p, shapes.points.at(i).first.size())) continue;
        render::render_point(canvas, selection.selected.contains(i) ? selected : unselected, p, 4.0f / s);
        // The name's box: from its baseline 6 pixels right of and above the point, the font's
        // ascent over it and its descent below.
        const auto [x, y] = to_target.apply(p.x, p.y);
        if (!room.take(x + 6.0f, y - 18.0f, x + 6.0f + name_width(shapes.points.at(i).first), y - 3.0f)) continue;
        canvas.save();
        canvas.translate(p.x, p.y);
        canvas.scale(1.0f / s, -1.0f / s);
        (void)canvas.fill_text(6.0f, -6.0f, shapes.points.at(i).first, label, text); // a name that fails is left out
        canvas.restore();
    }

    if (const auto corners = selection_box()) {
        const auto [a, b] = *corners;
        vexel_g::Path box;
        box.move_to(a.x, a.y);
        box.line_to(b.x, a.y);
        box.line_to(b.x, b.y);
        box.line_to(a.x, b.y);
        box.close();
        canvas.stroke_path(box, vexel_g::Paint::color(rgb(160, 160, 160)), hairline(1.0f / s));
    }
    canvas.restore();
}

} // namespace shape_editor::editor
