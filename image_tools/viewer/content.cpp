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
    auto decoded = images::decode_rgba8(bytes, limits);
    if (!decoded) return std::unexpected(decoded.error());
    out.push_back({std::move(*decoded), 0});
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

namespace {

// Stops of a padded gradient whose end stops coincide with the one next to them (a hard step at 0
// or 1): the colour past the end is the end stop's, which a gradient texture sampled at its edge
// would not give. The gradient is then stretched by `before` and `after` of its length at its ends,
// its stops moved in to keep their places, and the end colours put at the new ends.
struct Padded {
    std::vector<svg::Stop> stops;
    float before = 0, after = 0;
};

Padded padded_stops(const std::vector<svg::Stop>& stops, svg::SpreadMethod spread, bool at_start) {
    Padded out{stops, 0, 0};
    const std::size_t n = stops.size();
    if (spread != svg::SpreadMethod::Pad || n < 3) return out;
    constexpr float stretch = 1.0f / 128;
    const auto differ = [](const svg::Stop& a, const svg::Stop& b) {
        return a.color != b.color || a.opacity != b.opacity;
    };
    const bool hard_start = at_start && stops[0].offset <= 0 && stops[1].offset <= 0 && differ(stops[0], stops[1]);
    const bool hard_end = stops[n - 1].offset >= 1 && stops[n - 2].offset >= 1 && differ(stops[n - 1], stops[n - 2]);
    if (!hard_start && !hard_end) return out;
    out.before = hard_start ? stretch : 0;
    out.after = hard_end ? stretch : 0;
    const float length = 1 + out.before + out.after;
    for (svg::Stop& s : out.stops) s.offset = (s.offset + out.before) / length;
    if (hard_start) out.stops.insert(out.stops.begin(), svg::Stop{0, stops[0].color, stops[0].opacity});
    if (hard_end) out.stops.push_back(svg::Stop{1, stops[n - 1].color, stops[n - 1].opacity});
    return out;
}

} // namespace

std::optional<vexel_g::Paint> convert_paint(const svg::Paint& paint, const svg::Transform& transform, float opacity) {
    if (const auto* c = std::get_if<svg::Color>(&paint)) return vexel_g::Paint::color(solid(*c, opacity));
    if (const auto* g = std::get_if<svg::LinearGradient>(&paint)) {
        const svg::Transform t = transform * g->transform;
        auto start = t.apply(g->x1, g->y1), end = t.apply(g->x2, g->y2);
        const Padded padded = padded_stops(g->stops, g->spread, true);
        const float dx = end[0] - start[0], dy = end[1] - start[1];
        start = {start[0] - dx * padded.before, start[1] - dy * padded.before};
        end = {end[0] + dx * padded.after, end[1] + dy * padded.after};
        return vexel_g::Paint::with_flavor(vexel_g::paint::LinearGradient{
            stop_colors(padded.stops, opacity), start[0], start[1], end[0], end[1], spread_of(g->spread)});
    }
    if (const auto* g = std::get_if<svg::RadialGradient>(&paint)) {
        const svg::Transform t = transform * g->transform;
        const auto centre = t.apply(g->cx, g->cy);
        const float k = root_of_column_product(t);
        // Past the outer circle only: the focal fraction is not linear in the radii.
        const Padded padded = padded_stops(g->stops, g->spread, false);
        vexel_g::paint::RadialGradient radial{stop_colors(padded.stops, opacity),
                                              centre[0],
                                              centre[1],
                                              g->fr * k,
                                              g->r * k * (1 + padded.after),
                                              spread_of(g->spread),
                                              std::nullopt};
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

namespace {

using P = vexel_g::Path::P;

P lerp(P a, P b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

// One piece of a contour: a line (the controls unused) or a cubic, from `from`.
struct Piece {
    bool cubic = false;
    P from, c1, c2, to;
    std::vector<float> lengths; // a cubic's length at even steps of its parameter, 0 first

    [[nodiscard]] float length() const {
        return cubic ? lengths.back() : std::hypot(to[0] - from[0], to[1] - from[1]);
    }
    [[nodiscard]] P at(float t) const {
        if (!cubic) return lerp(from, to, t);
        const P a = lerp(from, c1, t), b = lerp(c1, c2, t), c = lerp(c2, to, t);
        return lerp(lerp(a, b, t), lerp(b, c, t), t);
    }
    // The parameter at which the curve has run `d` of its length.
    [[nodiscard]] float parameter(float d) const {
        if (!cubic) return length() > 0 ? d / length() : 0;
        const auto it = std::lower_bound(lengths.begin(), lengths.end(), d);
        if (it == lengths.begin()) return 0;
        if (it == lengths.end()) return 1;
        const auto i = static_cast<float>(it - lengths.begin());
        const float before = *(it - 1), span = *it - before;
        const float steps = static_cast<float>(lengths.size() - 1);
        return (i - 1 + (span > 0 ? (d - before) / span : 0)) / steps;
    }
    // The cubic's part between two parameters, appended to `path` (which stands at its start): the
    // curve cut at t1, and what it keeps cut again at t0.
    void append(vexel_g::Path& path, float t0, float t1) const {
        const P a = lerp(from, c1, t1), b = lerp(c1, c2, t1), c = lerp(c2, to, t1);
        const P ab = lerp(a, b, t1), bc = lerp(b, c, t1), end = lerp(ab, bc, t1);
        const float u = t1 > 0 ? t0 / t1 : 0;
        const P r2 = lerp(a, ab, u), r3 = lerp(ab, end, u);
        path.cubic_to(lerp(r2, r3, u), r3, end);
    }
};

Piece cubic_piece(P from, P c1, P c2, P to) {
    Piece piece{true, from, c1, c2, to, {}};
    const float hull = std::hypot(c1[0] - from[0], c1[1] - from[1]) + std::hypot(c2[0] - c1[0], c2[1] - c1[1]) +
                       std::hypot(to[0] - c2[0], to[1] - c2[1]);
    const int steps = std::clamp(static_cast<int>(std::isfinite(hull) ? hull * 2 : 16), 16, 256);
    piece.lengths.reserve(static_cast<std::size_t>(steps) + 1);
    piece.lengths.push_back(0);
    P last = from;
    for (int i = 1; i <= steps; ++i) {
        const P q = piece.at(static_cast<float>(i) / static_cast<float>(steps));
        piece.lengths.push_back(piece.lengths.back() + std::hypot(q[0] - last[0], q[1] - last[1]));
        last = q;
    }
    return piece;
}

} // namespace

std::optional<vexel_g::Path> dashed(const vexel_g::Path& path, std::span<const float> pattern, float offset,
                                    std::size_t most_pieces) {
    double period = 0;
    for (float d : pattern) period += d;
    if (pattern.empty() || pattern.size() % 2 != 0 || !(period > 0) || !std::isfinite(period)) return std::nullopt;
    // The contours as pieces, a closed one with its closing line.
    std::vector<std::vector<Piece>> contours;
    P start{0, 0}, at{0, 0};
    double total = 0;
    vexel_g::PathIter it(path);
    while (auto item = it.next()) {
        switch (item->verb) {
        case vexel_g::PackedVerb::MoveTo:
            contours.emplace_back();
            start = at = item->points[0];
            break;
        case vexel_g::PackedVerb::LineTo:
            if (contours.empty()) break;
            contours.back().push_back({false, at, {}, {}, item->points[0], {}});
            at = item->points[0];
            break;
        case vexel_g::PackedVerb::CubicTo:
            if (contours.empty()) break;
            contours.back().push_back(cubic_piece(at, item->points[0], item->points[1], item->points[2]));
            at = item->points[2];
            break;
        case vexel_g::PackedVerb::Close:
            if (contours.empty()) break;
            if (at != start) contours.back().push_back({false, at, {}, {}, start, {}});
            at = start;
            break;
        default: break;
        }
    }
    for (const auto& c : contours)
        for (const Piece& piece : c) total += piece.length();
    if (total / period * static_cast<double>(pattern.size()) > static_cast<double>(most_pieces)) return std::nullopt;
    // Where the pattern stands at the start of every contour.
    double phase = std::fmod(static_cast<double>(offset), period);
    if (phase < 0) phase += period;
    std::size_t first = 0;
    while (phase >= pattern[first]) {
        phase -= pattern[first];
        first = (first + 1) % pattern.size();
    }
    vexel_g::Path out;
    std::size_t steps = 0;
    for (const auto& contour : contours) {
        std::size_t index = first;
        float left = pattern[index] - static_cast<float>(phase); // of the current dash or gap
        bool drawing = false;
        for (const Piece& piece : contour) {
            const float length = piece.length();
            float done = 0;
            while (done < length) {
                if (++steps > 4 * most_pieces) return std::nullopt; // lengths too small to move on
                const float step = std::min(left, length - done);
                if (index % 2 == 0 && step > 0) {
                    const float t0 = piece.parameter(done), t1 = piece.parameter(done + step);
                    if (!drawing) {
                        const P s = piece.at(t0);
                        out.move_to(s[0], s[1]);
                        drawing = true;
                    }
                    if (piece.cubic) {
                        piece.append(out, t0, t1);
                    } else {
                        const P e = piece.at(t1);
                        out.line_to(e[0], e[1]);
                    }
                }
                done += step;
                left -= step;
                if (left <= 0) {
                    index = (index + 1) % pattern.size();
                    left = pattern[index];
                    drawing = false;
                }
            }
        }
    }
    return out;
}

float thinnest_part(const vexel_g::Path& path) {
    // Over the control polygons, which are close enough to the curves for this.
    double area = 0, length = 0, contour_area = 0, contour_length = 0;
    float least = INFINITY;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    P start{0, 0}, at{0, 0};
    const auto edge = [&](P to) {
        x0 = std::min(x0, to[0]), y0 = std::min(y0, to[1]), x1 = std::max(x1, to[0]), y1 = std::max(y1, to[1]);
        contour_area += 0.5 * (static_cast<double>(at[0]) * to[1] - static_cast<double>(to[0]) * at[1]);
        contour_length += std::hypot(to[0] - at[0], to[1] - at[1]);
        at = to;
    };
    const auto end_contour = [&] {
        edge(start);
        if (contour_length > 0)
            least = std::min(least, static_cast<float>(2 * std::abs(contour_area) / contour_length));
        area += contour_area;
        length += contour_length;
        contour_area = contour_length = 0;
    };
    bool open = false;
    vexel_g::PathIter it(path);
    while (auto item = it.next()) {
        switch (item->verb) {
        case vexel_g::PackedVerb::MoveTo:
            if (open) end_contour();
            start = at = item->points[0];
            open = true;
            break;
        case vexel_g::PackedVerb::LineTo: edge(item->points[0]); break;
        case vexel_g::PackedVerb::CubicTo:
            for (const P& q : item->points) edge(q);
            break;
        default: break;
        }
    }
    if (open) end_contour();
    if (length > 0) least = std::min(least, static_cast<float>(2 * std::abs(area) / length));
    // A compact shape (a dot, a small blob) is as thin as it is wide: only long thin parts count,
    // which are what a fringe inks solid.
    if (!(std::max(x1 - x0, y1 - y0) > 4 * least)) return INFINITY;
    return least;
}

std::optional<vexel_g::ImageId> SvgLayers::take(vexel_g::Canvas& canvas, std::uint32_t flags) {
    const std::array size{canvas.width(), canvas.height()};
    if (size[0] == 0 || size[1] == 0) return std::nullopt;
    for (Entry& e : entries_)
        if (!e.taken && e.flags == flags && e.size == size) {
            e.taken = true;
            return e.id;
        }
    // Images of another size are from an earlier frame: no recorded draw uses them any more.
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.taken || e.size == size) return false;
        canvas.delete_image(e.id);
        return true;
    });
    const std::vector<std::uint8_t> blank(std::size_t{size[0]} * size[1] * 4, 0);
    const vexel_g::ImageSource source{vexel_g::ImageSource::Kind::Rgba, blank, size[0], size[0], size[1]};
    auto id = canvas.create_image(source, flags);
    if (!id) return std::nullopt;
    entries_.push_back({*id, flags, size, true});
    return *id;
}

void SvgLayers::give_back(vexel_g::ImageId id) {
    for (Entry& e : entries_)
        if (e.id == id) e.taken = false;
}

namespace {

namespace flags = vexel_g::image_flags;
// Layers are copied texel for texel and hold premultiplied colour, bottom row first as the canvas
// keeps the images it renders into.
constexpr std::uint32_t layer_flags = flags::NEAREST | flags::FLIP_Y | flags::PREMULTIPLIED;
// Thinner than this many pixels, a fill's fringe would give it more ink than it covers.
constexpr float by_area_below = 1.0f;
// Each costs seventeen fills: past this many in one drawing (a map of hairlines seen whole) the
// rest take the fringe, so that a frame stays short.
constexpr std::size_t most_by_area = 2000;

class LayerDrawer {
  public:
    LayerDrawer(vexel_g::Canvas& canvas, SvgLayers& layers) : canvas_(canvas), layers_(layers) {}

    void draw(const std::vector<SvgElement>& elements) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const SvgElement& e = elements[i];
            switch (e.kind) {
            case SvgElement::Kind::Shape:
                if (skipping_ == 0) shape(e);
                break;
            case SvgElement::Kind::BeginLayer:
                if (skipping_ > 0 || !begin()) ++skipping_;
                break;
            case SvgElement::Kind::EndLayer:
                if (skipping_ > 0) --skipping_;
                else end(*e.effects);
                break;
            }
        }
    }

  private:
    // A fill by the share of each pixel it covers: drawn without smoothing at 16 places inside the
    // pixel, each adding a sixteenth of its paint, into a layer that then goes on the picture. Only
    // the shape's box of the layer is cleared and put on the picture.
    void fill_by_area(const SvgElement& e) {
        const vexel_g::Transform2D t = canvas_.state().transform;
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const P& q : e.path.points()) {
            const auto [x, y] = t.apply(q[0], q[1]);
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        const auto w = static_cast<float>(canvas_.width()), h = static_cast<float>(canvas_.height());
        x0 = std::max(std::floor(x0) - 1, 0.0f), y0 = std::max(std::floor(y0) - 1, 0.0f);
        x1 = std::min(std::ceil(x1) + 1, w), y1 = std::min(std::ceil(y1) + 1, h);
        if (!(x1 > x0) || !(y1 > y0)) return;
        const auto image = layers_.take(canvas_, layer_flags);
        if (!image) return;
        const vexel_g::RenderTarget parent = canvas_.render_target();
        canvas_.set_render_target(vexel_g::RenderTarget::of_image(*image));
        canvas_.clear_rect({x0, y0}, {x1 - x0, y1 - y0}, {0, 0, 0, 0});
        // The coverage first, a sixteenth of white at each place it is met; then the paint where
        // the coverage is, in proportion to it: summing the paint's sixteenths instead would round
        // every pixel of the shape's inside.
        vexel_g::Paint sample = vexel_g::Paint::color({1, 1, 1, 1.0f / 16});
        sample.shape_anti_alias = false;
        canvas_.save();
        using vexel_g::BlendFactor;
        canvas_.set_composite({BlendFactor::One, BlendFactor::One, BlendFactor::One, BlendFactor::One});
        // Sixteen places, each a different sixteenth across and down, so that a sliver a tenth of a
        // pixel wide in either direction still meets its share of them.
        static constexpr std::array<std::array<int, 2>, 16> places{{{1, 1}, {-1, -3}, {-3, 2}, {4, -1},
                                                                     {-5, -2}, {2, 5}, {5, 3}, {3, -5},
                                                                     {-2, 6}, {0, -7}, {-4, -6}, {-6, 4},
                                                                     {-8, 0}, {7, -4}, {6, 7}, {-7, -8}}};
        for (const auto& [px, py] : places) {
            const float dx = (static_cast<float>(px) + 0.5f) / 16, dy = (static_cast<float>(py) + 0.5f) / 16;
            canvas_.set_transform(vexel_g::Transform2D::translation(dx, dy).after(t));
            canvas_.fill_path(e.path, sample, rule_of(e));
        }
        // The box in the shape's own units, so that a gradient lies where it would.
        const vexel_g::Transform2D back = t.inverse();
        vexel_g::Path box;
        for (const auto& [x, y] : {std::array{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            const auto q = back.apply(x, y);
            if (box.verbs().empty()) box.move_to(q[0], q[1]);
            else box.line_to(q[0], q[1]);
        }
        box.close();
        canvas_.set_transform(t);
        canvas_.set_composite({BlendFactor::DstAlpha, BlendFactor::DstAlpha, BlendFactor::Zero, BlendFactor::Zero});
        vexel_g::Paint paint = *e.fill;
        paint.shape_anti_alias = false;
        canvas_.fill_path(box, paint);
        canvas_.restore();
        canvas_.set_render_target(parent);
        cover(*image, {}, 1, vexel_g::Rect{x0, y0, x1 - x0, y1 - y0});
        layers_.give_back(*image);
    }

    static vexel_g::renderer::FillRule rule_of(const SvgElement& e) {
        return e.even_odd ? vexel_g::renderer::FillRule::EvenOdd : vexel_g::renderer::FillRule::NonZero;
    }

    // Whether the shape's own stroke is opaque, undashed, at least a pixel wide as drawn and put on
    // the picture as it stands, so that it covers the fill's edge.
    bool stroke_hides_edge(const SvgElement& e) const {
        if (!e.stroke || e.stroke->dashes) return false;
        const auto* c = std::get_if<vexel_g::Color>(&e.stroke->paint.flavor);
        const auto& state = canvas_.state();
        return c != nullptr && c->a >= 1 && e.stroke->paint.shape_anti_alias && state.alpha >= 1 &&
               state.composite == vexel_g::CompositeOperation{} &&
               e.stroke->settings.width * state.transform.average_scale() >= 1;
    }

    void shape(const SvgElement& e) {
        if (e.fill && e.thinnest * canvas_.state().transform.average_scale() < by_area_below &&
            by_area_ < most_by_area) {
            ++by_area_;
            fill_by_area(e);
        } else if (e.fill) {
            // A stroke drawn next that covers the outline a pixel wide at least hides all of the
            // fill's fringe but a sixteenth of its colour: the fringe is left out, a third of a
            // stroked shape's vertices.
            vexel_g::Paint paint = *e.fill;
            paint.shape_anti_alias = !stroke_hides_edge(e);
            canvas_.fill_path(e.path, paint, rule_of(e));
        }
        if (e.stroke)
            canvas_.stroke_path(e.stroke->dashes ? *e.stroke->dashes : e.path, e.stroke->paint, e.stroke->settings);
    }

    // Draws into a new layer from here on; false (the layer's content left out) when no image can be had.
    bool begin() {
        const auto image = layers_.take(canvas_, layer_flags);
        if (!image) return false;
        open_.push_back({*image, canvas_.render_target()});
        into(*image);
        return true;
    }

    void into(vexel_g::ImageId image) {
        canvas_.set_render_target(vexel_g::RenderTarget::of_image(image));
        canvas_.clear_rect({0, 0}, {static_cast<float>(canvas_.width()), static_cast<float>(canvas_.height())},
                           {0, 0, 0, 0});
    }

    // The target (or a part of it) covered with an image of its size, under the given blend and opacity.
    void cover(vexel_g::ImageId image, const vexel_g::CompositeOperation& composite, float opacity,
               std::optional<vexel_g::Rect> part = std::nullopt, std::array<float, 2> shift = {0, 0}) {
        const auto w = static_cast<float>(canvas_.width()), h = static_cast<float>(canvas_.height());
        const vexel_g::Rect r = part.value_or(vexel_g::Rect{0, 0, w, h});
        canvas_.save();
        canvas_.reset_transform();
        canvas_.set_composite(composite);
        canvas_.set_global_alpha(opacity);
        vexel_g::Paint paint = vexel_g::Paint::with_flavor(
            vexel_g::paint::ImagePattern{image, shift[0], shift[1], w, h, 0, vexel_g::Color{1, 1, 1, 1}});
        paint.shape_anti_alias = false;
        canvas_.fill_path(vexel_g::Path::rect(r.x, r.y, r.w, r.h), paint);
        canvas_.restore();
    }

    // The layer keeps only as much as the coverage of `elements` drawn into an image of these flags.
    void keep_within(vexel_g::ImageId layer, const std::vector<SvgElement>& elements, std::uint32_t image_flags) {
        const auto image = layers_.take(canvas_, image_flags);
        if (!image) return;
        into(*image);
        draw(elements);
        canvas_.set_render_target(vexel_g::RenderTarget::of_image(layer));
        using vexel_g::BlendFactor;
        cover(*image, {BlendFactor::Zero, BlendFactor::Zero, BlendFactor::SrcAlpha, BlendFactor::SrcAlpha}, 1);
        layers_.give_back(*image);
    }

    // The layer that one filter step makes of `layer`, which is given back.
    vexel_g::ImageId filtered(vexel_g::ImageId layer, const LayerEffects::Step& step) {
        const vexel_g::Transform2D& t = canvas_.state().transform;
        const float dx = t.m[0] * step.offset[0] + t.m[2] * step.offset[1];
        const float dy = t.m[1] * step.offset[0] + t.m[3] * step.offset[1];
        const bool shifts = dx != 0 || dy != 0;
        const vexel_g::RenderTarget parent = canvas_.render_target();
        vexel_g::ImageId result = layer;
        if (step.blur > 0 || step.shadow) {
            const auto blurred = layers_.take(canvas_, layer_flags);
            if (!blurred) return layer;
            canvas_.blur_image(*blurred, layer, step.blur * t.average_scale()); // a copy without blur
            result = *blurred;
        }
        using vexel_g::BlendFactor;
        const auto w = static_cast<float>(canvas_.width()), h = static_cast<float>(canvas_.height());
        if (step.shadow) {
            // The blurred picture's alpha flooded with the colour.
            canvas_.set_render_target(vexel_g::RenderTarget::of_image(result));
            canvas_.save();
            canvas_.reset_transform();
            canvas_.set_composite({BlendFactor::DstAlpha, BlendFactor::DstAlpha, BlendFactor::Zero, BlendFactor::Zero});
            canvas_.fill_path(vexel_g::Path::rect(0, 0, w, h), vexel_g::Paint::color(*step.shadow));
            canvas_.restore();
        }
        if (shifts) {
            if (const auto shifted = layers_.take(canvas_, layer_flags)) {
                into(*shifted);
                // Only where the shifted picture lies: the image's edge is not drawn out past it.
                const vexel_g::Rect part{std::max(dx, 0.0f), std::max(dy, 0.0f), w - std::abs(dx), h - std::abs(dy)};
                if (!part.is_empty()) cover(result, {}, 1, part, {dx, dy});
                if (result != layer) layers_.give_back(result);
                result = *shifted;
            }
        }
        if (step.shadow) {
            canvas_.set_render_target(vexel_g::RenderTarget::of_image(result));
            cover(layer, {}, 1);
        }
        canvas_.set_render_target(parent);
        if (result != layer) layers_.give_back(layer);
        return result;
    }

    void end(const LayerEffects& effects) {
        auto [layer, parent] = open_.back();
        open_.pop_back();
        for (const LayerEffects::Step& step : effects.filter) layer = filtered(layer, step);
        if (effects.clip) keep_within(layer, *effects.clip, layer_flags);
        if (effects.mask) keep_within(layer, *effects.mask, layer_flags | flags::LUMINANCE);
        canvas_.set_render_target(parent);
        cover(layer, {}, effects.opacity);
        layers_.give_back(layer);
    }

    struct Open {
        vexel_g::ImageId image;
        vexel_g::RenderTarget parent;
    };
    vexel_g::Canvas& canvas_;
    SvgLayers& layers_;
    std::vector<Open> open_;
    std::size_t skipping_ = 0; // layers left out, nested
    std::size_t by_area_ = 0;  // fills covered by area in this drawing
};

} // namespace

void draw_svg_elements(vexel_g::Canvas& canvas, const std::vector<SvgElement>& elements, SvgLayers& layers) {
    // Curves within a tenth of a pixel, as librsvg draws them: at an icon's own size the canvas's
    // coarser default takes visible ink off every small circle.
    const float tolerance = canvas.flatness_tolerance();
    canvas.set_flatness_tolerance(tolerance * 0.28f);
    LayerDrawer(canvas, layers).draw(elements);
    canvas.set_flatness_tolerance(tolerance);
}

namespace {

vexel_g::Path canvas_path(const svg::Path& p) {
    const svg::Transform& t = p.abs_transform;
    vexel_g::Path path;
    // Room for every verb and point at once: growing them segment by segment allocated several
    // times a path.
    std::size_t points = 0;
    for (const svg::Segment& s : p.segments)
        points += s.kind == svg::Segment::Kind::Close ? 0 : s.kind <= svg::Segment::Kind::Line ? 1 : 3;
    path.reserve(p.segments.size(), points);
    std::array<float, 2> last{0, 0};
    for (const svg::Segment& s : p.segments) {
        const auto a = t.apply(s.points[0][0], s.points[0][1]);
        switch (s.kind) {
        case svg::Segment::Kind::Move:
            path.move_to(a[0], a[1]);
            last = a;
            break;
        case svg::Segment::Kind::Line:
            path.line_to(a[0], a[1]);
            last = a;
            break;
        case svg::Segment::Kind::Quad: {
            const auto end = t.apply(s.points[1][0], s.points[1][1]);
            const std::array<float, 2> c1{last[0] + 2.0f / 3.0f * (a[0] - last[0]),
                                          last[1] + 2.0f / 3.0f * (a[1] - last[1])};
            const std::array<float, 2> c2{end[0] + 2.0f / 3.0f * (a[0] - end[0]),
                                          end[1] + 2.0f / 3.0f * (a[1] - end[1])};
            path.cubic_to(c1, c2, end);
            last = end;
            break;
        }
        case svg::Segment::Kind::Cubic: {
            const auto c2 = t.apply(s.points[1][0], s.points[1][1]);
            const auto end = t.apply(s.points[2][0], s.points[2][1]);
            path.cubic_to(a, c2, end);
            last = end;
            break;
        }
        case svg::Segment::Kind::Close: path.close(); break;
        }
    }
    return path;
}

SvgElement shape_element(const svg::Path& p, float opacity) {
    const svg::Transform& t = p.abs_transform;
    SvgElement element;
    element.path = canvas_path(p);
    element.thinnest = thinnest_part(element.path);
    element.even_odd = p.fill_rule == svg::FillRule::EvenOdd;
    if (p.fill) element.fill = convert_paint(p.fill->paint, t, p.fill->opacity * opacity);
    if (p.stroke) {
        if (auto paint = convert_paint(p.stroke->paint, t, p.stroke->opacity * opacity)) {
            const float k = root_of_column_product(t);
            vexel_g::StrokeSettings settings;
            settings.width = p.stroke->width * k;
            settings.miter_limit = p.stroke->miter_limit;
            constexpr vexel_g::LineCap caps[] = {vexel_g::LineCap::Butt, vexel_g::LineCap::Round,
                                                 vexel_g::LineCap::Square};
            constexpr vexel_g::LineJoin joins[] = {vexel_g::LineJoin::Miter, vexel_g::LineJoin::Round,
                                                   vexel_g::LineJoin::Bevel};
            settings.start_cap = settings.end_cap = caps[static_cast<std::size_t>(p.stroke->cap)];
            settings.join = joins[static_cast<std::size_t>(p.stroke->join)];
            StrokePaint stroke{std::move(*paint), settings, std::nullopt};
            if (!p.stroke->dashes.empty()) {
                std::vector<float> pattern = p.stroke->dashes;
                for (float& d : pattern) d *= k;
                stroke.dashes = dashed(element.path, pattern, p.stroke->dash_offset * k);
            }
            element.stroke = std::move(stroke);
        }
    }
    return element;
}

// A clip path's shapes as opaque white fills of their clip rule, nested groups flattened.
void collect_clip(const std::vector<svg::Node>& nodes, std::vector<SvgElement>& elements) {
    for (const svg::Node& node : nodes) {
        if (const auto* g = std::get_if<svg::Group>(&node.value)) {
            collect_clip(g->children, elements);
        } else if (const auto* text = std::get_if<svg::Text>(&node.value)) {
            collect_clip(text->outlines.children, elements);
        } else if (const auto* p = std::get_if<svg::Path>(&node.value)) {
            SvgElement element;
            element.path = canvas_path(*p);
            element.even_odd = p->clip_rule == svg::FillRule::EvenOdd;
            element.fill = vexel_g::Paint::color({1, 1, 1, 1});
            elements.push_back(std::move(element));
        }
    }
}

std::vector<LayerEffects::Step> filter_of(const std::vector<svg::FilterStep>& filter) {
    std::vector<LayerEffects::Step> out;
    for (const svg::FilterStep& f : filter) {
        const svg::Transform& t = f.abs_transform;
        // The canvas blurs alike in both directions: the mean of the two deviations.
        const float sx = f.std_dev_x * std::hypot(t.a, t.b), sy = f.std_dev_y * std::hypot(t.c, t.d);
        LayerEffects::Step step{std::sqrt(sx * sy), {t.a * f.dx + t.c * f.dy, t.b * f.dx + t.d * f.dy}, std::nullopt};
        if (f.kind == svg::FilterStep::Kind::Offset) step.blur = 0;
        else if (f.kind == svg::FilterStep::Kind::Blur) step.offset = {0, 0};
        else step.shadow = solid(f.color, f.opacity);
        out.push_back(step);
    }
    return out;
}

} // namespace

void collect_svg_nodes(const std::vector<svg::Node>& nodes, std::vector<SvgElement>& elements, float opacity) {
    for (const svg::Node& node : nodes) {
        if (const auto* g = std::get_if<svg::Group>(&node.value)) {
            if (!g->needs_layer()) {
                collect_svg_nodes(g->children, elements, opacity);
                continue;
            }
            if (g->opacity <= 0 || (g->clip && g->clip->children.empty())) continue;
            std::vector<SvgElement> inner;
            collect_svg_nodes(g->children, inner, opacity);
            if (inner.empty()) continue;
            const bool only_opacity = g->filter.empty() && !g->clip && !g->mask;
            if (only_opacity && inner.size() == 1 && inner[0].kind == SvgElement::Kind::Shape &&
                inner[0].fill.has_value() != inner[0].stroke.has_value()) {
                // One paint over one shape: the same pixels as a layer.
                SvgElement& e = inner[0];
                vexel_g::multiply_opacity(e.fill ? e.fill->flavor : e.stroke->paint.flavor, g->opacity);
                elements.push_back(std::move(e));
                continue;
            }
            auto effects = std::make_shared<LayerEffects>();
            effects->opacity = g->opacity;
            effects->filter = filter_of(g->filter);
            if (g->clip) collect_clip(g->clip->children, effects->clip.emplace());
            if (g->mask) collect_svg_nodes(g->mask->children, effects->mask.emplace(), 1.0f);
            elements.push_back({SvgElement::Kind::BeginLayer, {}, {}, {}, false, nullptr});
            std::move(inner.begin(), inner.end(), std::back_inserter(elements));
            elements.push_back({SvgElement::Kind::EndLayer, {}, {}, {}, false, std::move(effects)});
        } else if (const auto* text = std::get_if<svg::Text>(&node.value)) {
            collect_svg_nodes(text->outlines.children, elements, opacity * text->outlines.opacity);
        } else if (const auto* p = std::get_if<svg::Path>(&node.value)) {
            elements.push_back(shape_element(*p, opacity));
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
