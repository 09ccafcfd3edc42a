#include "image_tools/viewer/content.h"

#include "base/files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace viewer::editor {

float frame_delay(std::uint32_t numerator, std::uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return 0.1f;
    return static_cast<float>(static_cast<double>(numerator) / denominator / 1000.0);
}

std::expected<std::vector<DecodedFrame>, std::string> decode_frames(std::span<const std::uint8_t> bytes,
                                                                    const images::ReadLimits& limits) {
    std::vector<DecodedFrame> out;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "GIF", 3) == 0) {
        auto frames = images::decode_gif_frames(bytes, limits);
        if (!frames) return std::unexpected(frames.error());
        for (auto& f : *frames) out.push_back({std::move(f.image), frame_delay(f.delay_numerator, f.delay_denominator)});
        if (out.empty()) return std::unexpected(std::string("GIF has no frames"));
        return out;
    }
    auto decoded = images::decode(bytes, limits);
    if (!decoded) return std::unexpected(decoded.error());
    out.push_back({images::to_rgba8(*decoded), 0});
    return out;
}

std::expected<std::vector<DecodedFrame>, std::string> read_frames(const std::string& path, images::ReadLimits limits) {
    auto bytes = base::read_file(path, static_cast<std::size_t>(limits.max_file_bytes));
    if (!bytes) return std::unexpected(bytes.error());
    return decode_frames(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), limits);
}

namespace {

float root_of_column_product(const svg::Transform& t) {
    return std::sqrt(std::hypot(t.a, t.b) * std::hypot(t.c, t.d));
}

float alpha_of(float opacity) {
    // opacity × 255 clamped, truncated to a whole number, as a fraction of 255.
    const float v = std::clamp(opacity * 255.0f, 0.0f, 255.0f);
    return std::trunc(std::isnan(v) ? 0.0f : v) / 255.0f;
}

vexel_g::Color solid(const svg::Color& c, float opacity) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha_of(opacity)};
}

vexel_g::GradientColors stop_colors(const std::vector<svg::Stop>& stops, float opacity) {
    if (stops.empty()) return vexel_g::TwoStop{{0, 0, 0, 1}, {0, 0, 0, 1}};
    auto color = [&](const svg::Stop& s) { return solid(s.color, s.opacity * opacity); };
    if (stops.size() == 1) return vexel_g::TwoStop{color(stops[0]), color(stops[0])};
    if (stops.size() == 2 && stops[0].offset <= 0 && stops[1].offset >= 1)
        return vexel_g::TwoStop{color(stops[0]), color(stops[1])};
    std::vector<vexel_g::GradientStop> list;
    for (const auto& s : stops) list.push_back({s.offset, color(s)});
    return vexel_g::MultiStopGradient::of(std::move(list));
}

vexel_g::Spread spread_of(svg::SpreadMethod spread) {
    switch (spread) {
    case svg::SpreadMethod::Reflect: return vexel_g::Spread::Reflect;
    case svg::SpreadMethod::Repeat: return vexel_g::Spread::Repeat;
    case svg::SpreadMethod::Pad: break;
    }
    return vexel_g::Spread::Pad;
}

} // namespace

std::optional<vexel_g::Paint> convert_paint(const svg::Paint& paint, const svg::Transform& transform, float opacity) {
    if (const auto* c = std::get_if<svg::Color>(&paint)) return vexel_g::Paint::color(solid(*c, opacity));
    if (const auto* g = std::get_if<svg::LinearGradient>(&paint)) {
        const svg::Transform t = transform * g->transform;
        const auto start = t.apply(g->x1, g->y1), end = t.apply(g->x2, g->y2);
        return vexel_g::Paint::with_flavor(vexel_g::paint::LinearGradient{
            stop_colors(g->stops, opacity), start[0], start[1], end[0], end[1], spread_of(g->spread)});
    }
    if (const auto* g = std::get_if<svg::RadialGradient>(&paint)) {
        const svg::Transform t = transform * g->transform;
        const auto centre = t.apply(g->cx, g->cy);
        const float k = root_of_column_product(t);
        vexel_g::paint::RadialGradient radial{stop_colors(g->stops, opacity), centre[0], centre[1], g->fr * k, g->r * k,
                                              spread_of(g->spread), std::nullopt};
        // A focus outside the circle is moved onto it, just inside, as drawings made for SVG 1.1 expect.
        float dx = g->fx - g->cx, dy = g->fy - g->cy;
        if (const float d = std::hypot(dx, dy); d > 0) {
            const float most = g->r * 0.999f;
            if (d > most) dx *= most / d, dy *= most / d;
            const auto focal = t.apply(g->cx + dx, g->cy + dy);
            radial.focal = std::array{focal[0], focal[1]};
        }
        return vexel_g::Paint::with_flavor(std::move(radial));
    }
    return std::nullopt; // patterns give no paint
}

void draw_svg_elements(vexel_g::Canvas& canvas, const std::vector<SvgElement>& elements) {
    // Curves within a tenth of a pixel, as librsvg draws them: at an icon's own size the canvas's
    // coarser default takes visible ink off every small circle.
    const float tolerance = canvas.flatness_tolerance();
    canvas.set_flatness_tolerance(tolerance * 0.2f);
    for (const SvgElement& element : elements) {
        if (element.fill) canvas.fill_path(element.path, *element.fill);
        if (element.stroke) canvas.stroke_path(element.path, element.stroke->paint, element.stroke->settings);
    }
    canvas.set_flatness_tolerance(tolerance);
}

void collect_svg_nodes(const std::vector<svg::Node>& nodes, std::vector<SvgElement>& elements, float opacity) {
    for (const svg::Node& node : nodes) {
        if (const auto* g = std::get_if<svg::Group>(&node.value)) {
            collect_svg_nodes(g->children, elements, opacity * g->opacity);
        } else if (const auto* text = std::get_if<svg::Text>(&node.value)) {
            collect_svg_nodes(text->outlines.children, elements, opacity * text->outlines.opacity);
        } else if (const auto* p = std::get_if<svg::Path>(&node.value)) {
            const svg::Transform& t = p->abs_transform;
            SvgElement element;
            std::array<float, 2> last{0, 0};
            for (const svg::Segment& s : p->segments) {
                const auto a = t.apply(s.points[0][0], s.points[0][1]);
                switch (s.kind) {
                case svg::Segment::Kind::Move:
                    element.path.move_to(a[0], a[1]);
                    last = a;
                    break;
                case svg::Segment::Kind::Line:
                    element.path.line_to(a[0], a[1]);
                    last = a;
                    break;
                case svg::Segment::Kind::Quad: {
                    const auto end = t.apply(s.points[1][0], s.points[1][1]);
                    const std::array<float, 2> c1{last[0] + 2.0f / 3.0f * (a[0] - last[0]),
                                                  last[1] + 2.0f / 3.0f * (a[1] - last[1])};
                    const std::array<float, 2> c2{end[0] + 2.0f / 3.0f * (a[0] - end[0]),
                                                  end[1] + 2.0f / 3.0f * (a[1] - end[1])};
                    element.path.cubic_to(c1, c2, end);
                    last = end;
                    break;
                }
                case svg::Segment::Kind::Cubic: {
                    const auto c2 = t.apply(s.points[1][0], s.points[1][1]);
                    const auto end = t.apply(s.points[2][0], s.points[2][1]);
                    element.path.cubic_to(a, c2, end);
                    last = end;
                    break;
                }
                case svg::Segment::Kind::Close: element.path.close(); break;
                }
            }
            if (p->fill) element.fill = convert_paint(p->fill->paint, t, p->fill->opacity * opacity);
            if (p->stroke) {
                if (auto paint = convert_paint(p->stroke->paint, t, p->stroke->opacity * opacity)) {
                    vexel_g::StrokeSettings settings;
                    settings.width = p->stroke->width * root_of_column_product(t);
                    settings.miter_limit = p->stroke->miter_limit;
                    constexpr vexel_g::LineCap caps[] = {vexel_g::LineCap::Butt, vexel_g::LineCap::Round,
                                                         vexel_g::LineCap::Square};
                    constexpr vexel_g::LineJoin joins[] = {vexel_g::LineJoin::Miter, vexel_g::LineJoin::Round,
                                                           vexel_g::LineJoin::Bevel};
                    settings.start_cap = settings.end_cap = caps[static_cast<std::size_t>(p->stroke->cap)];
                    settings.join = joins[static_cast<std::size_t>(p->stroke->join)];
                    element.stroke = StrokePaint{std::move(*paint), settings};
                }
            }
            elements.push_back(std::move(element));
        }
        // Images are skipped.
    }
}

std::expected<vexel_g::ImageId, std::string> rgba_to_id(const images::Decoded& pixels, vexel_g::Canvas& canvas) {
    const vexel_g::PictureView view{pixels.width, pixels.height, 4, 1, pixels.bytes};
    auto source = vexel_g::ImageSource::try_from(view);
    if (!source) return std::unexpected(source.error().message());
    auto id = canvas.create_image(*source, 0);
    if (!id) return std::unexpected(id.error().message());
    return *id;
}

void animate(Raster& raster, float dt) {
    if (raster.frames.size() < 2) return;
    raster.elapsed += dt;
    // A frame without delay would never let go; the delays here are at least what frame_delay gives.
    std::size_t guard = 0;
    while (raster.elapsed >= raster.frames[raster.current].delay && guard++ < 100000) {
        raster.elapsed -= raster.frames[raster.current].delay;
        raster.current = (raster.current + 1) % raster.frames.size();
        if (raster.frames[raster.current].delay <= 0 && raster.elapsed <= 0) break;
    }
}

} // namespace viewer::editor
