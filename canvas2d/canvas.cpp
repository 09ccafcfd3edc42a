/*
 * Records drawing calls as commands over one shared vertex list and hands both to the renderer at
 * a flush. A shape is first tried as an ellipse or rectangle that a single quad can cover;
 * otherwise its path is flattened, expanded to triangles and recorded, where possible as part of
 * the command before it. Transform, scissor, opacity and blend come from the top of a state stack,
 * while the render target is tracked apart from it. Commands, vertices and points are charged to a
 * budget, and a drawing over it marks the frame as refused, which the flush reports. Text is
 * shaped at a snapped scale that drawing, measuring and line breaking share.
 */
#include "canvas2d/canvas.h"

#include "base/files.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vexel_g {

using renderer::Command;
using renderer::Params;

Canvas::Canvas(std::unique_ptr<renderer::Renderer> renderer, FlushBudget budget)
    : renderer_(std::move(renderer)), budget_(budget) {
    states_.reserve(8);
    // The stack starts with one state and restore never removes the last one, so there is always a
    // current state.
    states_.emplace_back();
    commands_.reserve(64);
    vertices_.reserve(256);
}

std::expected<Canvas, ErrorKind> Canvas::create(std::unique_ptr<renderer::Renderer> renderer,
                                                FlushBudget budget) {
    return Canvas(std::move(renderer), budget);
}

Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

// Images are released through the renderer, so this has to happen while it still exists. A canvas
// that was moved from has no renderer and nothing to release.
Canvas::~Canvas() {
    if (renderer_) images_.clear(*renderer_);
}

// Sets the lengths that later drawing works with: at a ratio of 2 the fringe is 0.5, one device
// pixel, and curves may stray by 0.125. The ratio is a divisor and must be above 0. The screen
// target is recorded even if it is already current, unlike in set_render_target.
void Canvas::set_size(std::uint32_t width, std::uint32_t height, float ratio) {
    width_ = width;
    height_ = height;
    pixel_ratio_ = ratio;
    fringe_ = 1.0f / ratio;
    flatness_tolerance_ = 0.25f / ratio;
    distance_tolerance_ = 0.01f / ratio;
    commands_.emplace_back(renderer::command::SetRenderTarget{RenderTarget::screen()});
    render_target_ = RenderTarget::screen();
}

// Culling relies on this size, so it follows the target current at the time of recording. An image
// that is no longer in the store counts as 0 by 0.
std::array<float, 2> Canvas::target_size() const {
    if (!render_target_.image) return {static_cast<float>(width_), static_cast<float>(height_)};
    const ImageStore::Entry* e = images_.get(*render_target_.image);
    if (e == nullptr) return {0, 0};
    return {static_cast<float>(e->info.width), static_cast<float>(e->info.height)};
}

std::uint32_t Canvas::width() const {
    return static_cast<std::uint32_t>(target_size()[0]);
}

std::uint32_t Canvas::height() const {
    return static_cast<std::uint32_t>(target_size()[1]);
}

void Canvas::save() {
    states_.push_back(states_.back());
}

// On the last state this resets to the defaults instead of popping, so an unmatched restore cannot
// empty the stack.
void Canvas::restore() {
    if (states_.size() > 1)
        states_.pop_back();
    else
        states_.back() = State{};
}

// Resets the top state alone; the saved ones below it come back unchanged with restore.
void Canvas::reset() {
    current() = State{};
}

void Canvas::reset_transform() {
    current().transform = Transform2D::identity();
}

// The offset passes through the matrix's linear part, so it counts in current user units: after a
// scale of 2, a shift by 5 moves the drawing by 10.
void Canvas::translate(float tx, float ty) {
    auto& m = current().transform.m;
    m[4] += m[0] * tx + m[2] * ty;
    m[5] += m[1] * tx + m[3] * ty;
}

void Canvas::scale(float sx, float sy) {
    auto& m = current().transform.m;
    m[0] *= sx;
    m[1] *= sx;
    m[2] *= sy;
    m[3] *= sy;
}

void Canvas::rotate(float theta) {
    auto& m = current().transform.m;
    const float c = std::cos(theta), s = std::sin(theta);
    // Each new entry mixes two old ones, so the old values are copied before any is overwritten.
    // From the identity, a quarter turn gives the entries 0, 1, −1, 0 and takes (1, 0) to (0, 1).
    // The origin in the last two entries stays.
    const float a = m[0], b = m[1], cc = m[2], d = m[3];
    m[0] = a * c + cc * s;
    m[1] = b * c + d * s;
    m[2] = cc * c - a * s;
    m[3] = d * c - b * s;
}

// Stores the rectangle as a transform to its centre and half its size, so it can be turned along
// with the drawing. A call with (10, 20, 100, 40) gives the centre (60, 40) and the extent (50,
// 20). The transform is copied, so later changes to it do not move the scissor. The new rectangle
// replaces the old one and is not intersected with it.
void Canvas::scissor(float x, float y, float w, float h) {
    w = std::max(w, 0.0f);
    h = std::max(h, 0.0f);
    const float cx = x + w / 2, cy = y + h / 2;
    Scissor& s = current().scissor;
    s.transform = current().transform;
    auto& m = s.transform.m;
    m[4] = m[0] * cx + m[2] * cy + m[4];
    m[5] = m[1] * cx + m[3] * cy + m[5];
    s.extent = std::array{w / 2, h / 2};
}

// The comparisons are strict, so a path that just touches the target's edge is kept. The scissor
// plays no part here.
bool Canvas::culled(const PathCache& cache) const {
    const auto [w, h] = target_size();
    const Bounds& b = cache.bounds;
    return b.max_x < 0 || b.min_x > w || b.max_y < 0 || b.min_y > h;
}

// Finds the texture a paint needs: the pattern's own image, or the colour ramp of a gradient with
// many stops, which is made on first use. Other paints need none, and a ramp that cannot be made
// leaves the paint without an image.
std::optional<ImageId> Canvas::bound_image(const PaintFlavor& flavor) {
    if (const auto* image = std::get_if<paint::ImagePattern>(&flavor)) return image->id;
    if (const GradientColors* colors = gradient_colors(flavor)) {
        if (const auto* multi = std::get_if<MultiStopGradient>(colors)) {
            auto id = gradients_.lookup_or_add(*multi, images_, *renderer_);
            if (id) return *id;
        }
    }
    return std::nullopt;
}

// Answers a position and a count instead of a pointer, since the list may move as it grows.
renderer::VertexRange Canvas::append(std::span<const Vertex> v) {
    const renderer::VertexRange range{vertices_.size(), v.size()};
    vertices_.insert(vertices_.end(), v.begin(), v.end());
    return range;
}

// Looks at the last command alone, which keeps the drawing order. A change of target or a concave
// fill in between ends a run by itself, as neither is joinable.
void Canvas::record(Command cmd) {
    // Thousands of small shapes of one paint (a document's point markers, a grid's lines) would
    // otherwise cost a command each, hundreds of bytes apiece. The renderer draws the drawables of a
    // convex fill or plain stroke one after another as it would separate commands, so joining them
    // keeps every pixel.
    const auto joinable = [](const Command& c) -> const Params* {
        if (c.triangles_verts) return nullptr;
        if (const auto* k = std::get_if<renderer::command::ConvexFill>(&c.cmd_type)) return &k->params;
        if (const auto* k = std::get_if<renderer::command::Stroke>(&c.cmd_type)) return &k->params;
        return nullptr;
    };
    // Solid colours that differ in nothing else join too, each drawable keeping its colour.
    const auto solid = [](const Params& p) {
        return p.shader_type == renderer::ShaderType::FillColor && p.inner_col == p.outer_col;
    };
    if (!commands_.empty() && !cmd.drawables.empty()) {
        Command& last = commands_.back();
        const Params* a = joinable(last);
        const Params* b = joinable(cmd);
        // Everything that holds for a whole command has to match, since the joined drawables will
        // be drawn under the first one's settings.
        if (a != nullptr && b != nullptr && last.cmd_type.index() == cmd.cmd_type.index() &&
            last.image == cmd.image && last.glyph_texture == cmd.glyph_texture && last.fill_rule == cmd.fill_rule &&
            last.composite == cmd.composite) {
            std::optional<std::array<float, 4>> colour;
            bool same = *a == *b;
            if (!same && solid(*a) && solid(*b)) {
                // The new parameters are given the old colour and compared again, so any other
                // difference, such as the scissor, still prevents joining. A blue square after a
                // red one passes this way and carries its blue in its drawables.
                Params recoloured = *b;
                recoloured.inner_col = recoloured.outer_col = a->inner_col;
                same = recoloured == *a;
                colour = b->inner_col;
            }
            if (same) {
                for (renderer::Drawable d : cmd.drawables) {
                    // Empty when the parameters are equal, in which case the drawable takes the
                    // command's own colour.
                    d.colour = colour;
                    last.drawables.push_back(d);
                }
                ++joined_; // still a draw against the budget
                return;
            }
        }
    }
    commands_.push_back(std::move(cmd));
}

void Canvas::fill_path(const Path& path, const Paint& paint) {
    fill_path_internal(path, paint.flavor, paint.shape_anti_alias, renderer::FillRule::NonZero);
}

void Canvas::fill_path(const Path& path, const Paint& paint, renderer::FillRule rule) {
    fill_path_internal(path, paint.flavor, paint.shape_anti_alias, rule);
}

// Records a pass that draws the source, blurred, into the target over a quad of the source's size.
// An unknown source, or a frame without room, records nothing. The blend factors replace what was
// in the target instead of mixing with it.
void Canvas::blur_image(ImageId target, ImageId source, float sigma) {
    const auto info = image_info(source);
    if (!info || !room_for(6)) return;
    const auto w = static_cast<float>(info->width), h = static_cast<float>(info->height);
    Command cmd(renderer::command::RenderFilteredImage{target, renderer::GaussianBlur{sigma}});
    cmd.image = source;
    cmd.composite = {BlendFactor::One, BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero};
    const Vertex v[6] = {{0, 0, 0, 0}, {w, h, 0, 0}, {w, 0, 0, 0}, {0, 0, 0, 0}, {0, h, 0, 0}, {w, h, 0, 0}};
    cmd.triangles_verts = append(v);
    commands_.push_back(std::move(cmd));
}

void Canvas::stroke_path(const Path& path, const Paint& paint, const StrokeSettings& settings) {
    stroke_path_internal(path, paint.flavor, paint.shape_anti_alias, settings);
}

// Marks the frame; the flag lasts until the next flush turns it into an error. What was already
// recorded is still rendered.
void Canvas::refuse() {
    refused_ = true;
}

// The order of the tests matters: the list's size is checked against the budget before it is
// subtracted, or the unsigned difference could wrap to a huge number. A caller that passes 0
// checks the command count and makes that subtraction valid for itself.
bool Canvas::room_for(std::size_t vertices) {
    if (commands_.size() + joined_ < budget_.commands && vertices_.size() <= budget_.vertices &&
        vertices <= budget_.vertices - vertices_.size())
        return true;
    refuse();
    return false;
}

PathCache* Canvas::flattened(const Path& path) {
    // The lower of the two is subtracted, so the room ends at 0 and does not wrap. It is handed to
    // the flattening too, which can then stop early on a path with far too many points.
    const std::size_t room = budget_.points - std::min(points_, budget_.points);
    PathCache& cache = path.cache(current().transform, flatness_tolerance_, distance_tolerance_, room);
    if (cache.cut_short || cache.points.size() > room) {
        refuse();
        return nullptr;
    }
    // Charged at every drawing of the path, so drawing one path many times counts many times.
    points_ += cache.points.size();
    return &cache;
}

// Draws an ellipse, or a ring round a circle, as one quad whose corners carry (u, v) with the
// outline at distance 1 from the centre. True means that the shape is dealt with, also when it
// lies off the target or was refused; false means that nothing was recorded and the caller must go
// on with the path itself.
bool Canvas::draw_ellipse(const Path& path, const PaintFlavor& flavor, bool anti_alias,
                          std::optional<float> stroke_width) {
    // The quad is larger than the shape, and under other blends even its clear pixels could change
    // the target.
    if (current().composite != CompositeOperation{} || (stroke_width && !anti_alias)) return false;
    const auto shape = path.as_ellipse();
    if (!shape) return false;
    const auto& m = current().transform.m;
    const auto linear = [&](const std::array<float, 2>& v) {
        return std::array{m[0] * v[0] + m[2] * v[1], m[1] * v[0] + m[3] * v[1]};
    };
    const auto a = linear(shape->a), b = linear(shape->b);
    // The ellipse's half axes on the target, from the two conjugate ones.
    const float e = a[0] * a[0] + a[1] * a[1], g = b[0] * b[0] + b[1] * b[1], f = a[0] * b[0] + a[1] * b[1];
    // The two squared half axes are the eigenvalues of the matrix with e and g on its diagonal and
    // f beside it, and this is the root of the smaller. For a = (3, 0) and b = (0, 2): e = 9, g =
    // 4, f = 0, so 6.5 − 2.5 = 4 and the half axis is 2. Rounding can push a very flat ellipse
    // just below zero, hence the max.
    const float least = std::sqrt(std::max(0.5f * (e + g) - std::hypot(0.5f * (e - g), f), 0.0f));
    const float det = a[0] * b[1] - a[1] * b[0];
    // On a circle the distance is exact, and covers a pixel by its share down to a circle two fringes
    // across (or a ring whose hole is as wide); an ellipse's, from its gradient, wants more room.
    const bool circle = std::abs(e - g) <= 1e-3f * (e + g) && std::abs(f) <= 1e-3f * (e + g);
    const float least_room = (circle ? 1.0f : 1.5f) * fringe_;
    // Written as a negated comparison so that a NaN is turned away as well.
    if (!std::isfinite(least) || !std::isfinite(det) || !(least >= least_room)) return false;
    float reach = fringe_; // past the edge, in target units
    if (stroke_width) {
        // A ring is only a stroke where the ellipse is a circle on the target.
        if (!circle) return false;
        const float half = *stroke_width / 2;
        // The hole must keep its own room. With a fringe of 1, a radius of 10 and a width of 4,
        // the hole's radius is 8, the quad reaches 3 past the circle, and q becomes 1.3.
        if (!(least - half >= least_room)) return false;
        reach += half;
    }
    // Measured on the shorter half axis, so the longer one gets more than it needs: half axes of
    // 10 and 5 with a fringe of 1 give q = 1.2, and the quad ends at 12 and 6.
    const float q = 1 + reach / least;
    const auto corner = [&](float u, float v) {
        const float x = shape->centre[0] + u * shape->a[0] + v * shape->b[0];
        const float y = shape->centre[1] + u * shape->a[1] + v * shape->b[1];
        return Vertex{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5], u, v};
    };
    // A strip whose first triangle turns as a rectangle's fill does, so that culling keeps it.
    Vertex quad[4] = {corner(-q, -q), corner(-q, q), corner(q, -q), corner(q, q)};
    // A mirroring transform reverses the corners' turn; exchanging the middle two turns both
    // triangles of the strip back.
    if (det < 0) std::swap(quad[1], quad[2]);
    const auto [tw, th] = target_size();
    float x0 = quad[0].x, x1 = x0, y0 = quad[0].y, y1 = y0;
    for (const Vertex& v : quad) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    // One infinity or NaN among the four makes the sum non-finite too, so a single test covers
    // them.
    if (!std::isfinite(x0 + x1 + y0 + y1)) return false;
    if (x1 < 0 || x0 > tw || y1 < 0 || y0 > th) return true;
    if (!room_for(4)) return true;
    // Opacity is applied to a copy, as the caller's paint has to stay untouched for the case where
    // this function answers false.
    PaintFlavor paint = flavor;
    multiply_opacity(paint, current().alpha);
    const Transform2D& t = current().transform;
    Params params =
        Params::make(images_, t, paint, {}, current().scissor, stroke_width.value_or(fringe_), fringe_, -1.0f);
    renderer::Drawable d;
    if (stroke_width) {
        params.coverage = renderer::Coverage::CircleRing;
        d.stroke_verts = append(quad);
    } else {
        params.coverage = renderer::Coverage::EllipseFill;
        // Unsmoothed, the edge goes from covered to clear within a ten-thousandth of a pixel: the
        // pixels whose centre is inside, as a polygon's, from the same pipeline as a smoothed fill.
        if (!anti_alias) params.stroke_mult = 1e4f;
        d.fill_verts = append(quad);
        d.fill_strip = true;
    }
    // Both kinds are ones that record can join, so a run of circular markers in one paint ends up
    // as a single command.
    Command cmd = stroke_width ? Command(renderer::command::Stroke{params})
                               : Command(renderer::command::ConvexFill{params});
    cmd.composite = current().composite;
    cmd.image = bound_image(paint);
    cmd.drawables.push_back(d);
    record(std::move(cmd));
    return true;
}

// Draws a rectangle along the target's axes as one quad, with the same meaning of true and false
// as draw_ellipse. A slanted or skewed one is left to the path route.
bool Canvas::draw_rect(const Path& path, const PaintFlavor& flavor) {
    if (current().composite != CompositeOperation{}) return false;
    const auto corners = path.as_quadrilateral();
    if (!corners) return false;
    const Transform2D& t = current().transform;
    std::array<std::array<float, 2>, 4> q;
    for (std::size_t i = 0; i < 4; ++i) q[i] = t.apply((*corners)[i][0], (*corners)[i][1]);
    float x0 = q[0][0], x1 = x0, y0 = q[0][1], y1 = y0;
    for (const auto& [x, y] : q) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // A box without width or height is turned away here because its halves are divisors further
    // down.
    if (!std::isfinite(x0 + x1 + y0 + y1) || !(x1 > x0) || !(y1 > y0)) return false;
    // Every corner on a corner of the box, the sides running round it (a quarter turn of the view
    // leaves rounding far below a pixel): a rectangle along the axes, which covers exactly its box.
    constexpr float near = 1e-3f;
    const auto at = [&](const std::array<float, 2>& p, float x, float y) {
        return std::abs(p[0] - x) <= near && std::abs(p[1] - y) <= near;
    };
    const auto corner_of = [&](const std::array<float, 2>& p) {
        return at(p, x0, y0) ? 0 : at(p, x1, y0) ? 1 : at(p, x1, y1) ? 2 : at(p, x0, y1) ? 3 : -1;
    };
    const int first = corner_of(q[0]);
    if (first < 0) return false;
    const int second = corner_of(q[1]);
    // The corners may run either way round: a turn of 1 steps forward through the numbering, 3
    // steps back. For the order 1, 0, 3, 2 the first is 1 and the second is (1 + 3) % 4 = 0, so
    // the turn is 3 and the others must be (1 + 6) % 4 = 3 and (1 + 9) % 4 = 2.
    const int turn = second == (first + 1) % 4 ? 1 : second == (first + 3) % 4 ? 3 : 0;
    if (turn == 0 || corner_of(q[2]) != (first + 2 * turn) % 4 || corner_of(q[3]) != (first + 3 * turn) % 4)
        return false;
    const auto [tw, th] = target_size();
    if (x1 < 0 || x0 > tw || y1 < 0 || y0 > th) return true;
    if (!room_for(4)) return true;
    // The quad reaches a fringe past the box; (u, v) runs over [-1, 1] across the box itself.
    const float hw = (x1 - x0) / 2, hh = (y1 - y0) / 2, cx = x0 + hw, cy = y0 + hh;
    // For a 20 × 10 box and a fringe of 1, the halves are 10 and 5, so qu is 1.1 and qv is 1.2,
    // which puts each side one unit out.
    const float qu = 1 + fringe_ / hw, qv = 1 + fringe_ / hh;
    const auto vertex = [&](float u, float v) { return Vertex{cx + u * hw, cy + v * hh, u, v}; };
    // A strip whose first triangle turns as a rectangle's fill does, so that culling keeps it.
    const Vertex quad[4] = {vertex(-qu, -qv), vertex(-qu, qv), vertex(qu, -qv), vertex(qu, qv)};
    PaintFlavor paint = flavor;
    multiply_opacity(paint, current().alpha);
    Params params = Params::make(images_, t, paint, {}, current().scissor, fringe_, fringe_, -1.0f);
    params.coverage = renderer::Coverage::RectFill;
    renderer::Drawable d;
    d.fill_verts = append(quad);
    d.fill_strip = true;
    Command cmd(renderer::command::ConvexFill{params});
    cmd.composite = current().composite;
    cmd.image = bound_image(paint);
    cmd.drawables.push_back(d);
    record(std::move(cmd));
    return true;
}

// Tries the single-quad shapes first, then flattens the path and builds its triangles. The paint
// is taken by value because the opacity is multiplied into it.
void Canvas::fill_path_internal(const Path& path, PaintFlavor flavor, bool anti_alias, renderer::FillRule rule) {
    if (draw_ellipse(path, flavor, anti_alias, std::nullopt)) return;
    if (anti_alias && draw_rect(path, flavor)) return;
    const Transform2D t = current().transform;
    PathCache* flat = flattened(path);
    if (!flat) return;
    PathCache& cache = *flat;
    if (culled(cache)) return;
    // This has to come after the single-quad attempts, which apply the opacity to their own
    // copies; done earlier, it would count twice.
    multiply_opacity(flavor, current().alpha);
    const float f = anti_alias ? fringe_ : 0.0f;
    // Four more for the cover quad of a concave fill.
    if (!room_for(4) || !cache.expand_fill(f, LineJoin::Miter, 2.4f, budget_.vertices - vertices_.size() - 4,
                                                     rule == renderer::FillRule::EvenOdd))
        return refuse();
    const std::optional<Rect> r = cache.path_fill_is_rect();
    const auto [tw, th] = target_size();
    const std::optional<Rect> s = current().scissor.as_rect(tw, th);
    // An unrotated image on a plain rectangle with hard edges is a straight copy, so the scissor
    // can be applied here by cutting the rectangle. A rectangle from 0 to 100 under a scissor from
    // 40 to 200 is copied from x = 40 with a width of 60. If the two do not meet, the width or
    // height is not positive and nothing is recorded.
    if (const auto* image = std::get_if<paint::ImagePattern>(&flavor);
        image != nullptr && image->angle == 0 && r && !anti_alias && s) {
        if (r->is_empty() ||
            (s->x <= r->x && r->x + r->w <= s->x + s->w && s->y <= r->y && r->y + r->h <= s->y + s->h)) {
            render_unclipped_image_blit(*r, t, flavor);
        } else {
            const float x = std::max(r->x, s->x), y = std::max(r->y, s->y);
            const float w = std::min(r->x + r->w, s->x + s->w) - x;
            const float h = std::min(r->y + r->h, s->y + s->h) - y;
            if (w > 0 && h > 0) render_unclipped_image_blit({x, y, w, h}, t, flavor);
        }
        return;
    }
    const std::optional<ImageId> image = bound_image(flavor);
    const Params params =
        Params::make(images_, t, flavor, {}, current().scissor, fringe_, fringe_, -1.0f);
    // One convex contour can be filled directly. Several contours, or a concave one, may overlap
    // or leave holes, so they are marked in the stencil first and then coloured by a covering
    // quad.
    const bool convex = cache.contours.size() == 1 && cache.contours[0].convexity == Convexity::Convex;
    Command cmd = convex ? Command(renderer::command::ConvexFill{params})
                         : Command(renderer::command::ConcaveFill{Params::stencil(), params});
    cmd.fill_rule = rule;
    cmd.composite = current().composite;
    cmd.image = image;
    // All contours go into one command, so that the fill rule sees an outer contour and its holes
    // together.
    for (const Contour& c : cache.contours) {
        renderer::Drawable d;
        if (!c.fill.empty()) d.fill_verts = append(c.fill);
        d.fill_strip = c.fill_strip;
        if (!c.stroke.empty()) d.stroke_verts = append(c.stroke);
        cmd.drawables.push_back(d);
    }
    if (!convex) {
        // Past the fringe's miters as well, so that the cover pass clears every pixel it marked.
        const Bounds& b = cache.bounds;
        const float m = 2 * f;
        const Vertex quad[4] = {{b.max_x + m, b.max_y + m, 0.5f, 1.0f},
                                {b.max_x + m, b.min_y - m, 0.5f, 1.0f},
                                {b.min_x - m, b.max_y + m, 0.5f, 1.0f},
                                {b.min_x - m, b.min_y - m, 0.5f, 1.0f}};
        cmd.triangles_verts = append(quad);
    }
    record(std::move(cmd));
    // The triangles have been copied into the canvas's list by now, so the path need not keep
    // them.
    cache.clear_expansion();
}

// Takes a rectangle already in target coordinates and already cut to the scissor by the caller.
// The texture coordinates are worked out here: the paint matrix takes a point into the pattern,
// and division by the pattern's extent gives its share. A point 50 units into a pattern 200 wide
// gets 0.25.
void Canvas::render_unclipped_image_blit(const Rect& r, const Transform2D& t, const PaintFlavor& flavor) {
    Params params = Params::make(images_, t, flavor, {}, current().scissor, 0, 0, -1.0f);
    params.shader_type = renderer::ShaderType::TextureCopyUnclipped;
    Command cmd(renderer::command::Triangles{params});
    cmd.composite = current().composite;
    if (const auto* image = std::get_if<paint::ImagePattern>(&flavor)) cmd.image = image->id;
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    const auto& m = params.paint_mat;
    const auto vertex = [&](float x, float y) {
        return Vertex{x, y, (m[0] * x + m[4] * y + m[8]) / params.extent[0],
                      (m[1] * x + m[5] * y + m[9]) / params.extent[1]};
    };
    const Vertex v[6] = {vertex(x0, y0), vertex(x1, y1), vertex(x1, y0),
                         vertex(x0, y0), vertex(x0, y1), vertex(x1, y1)};
    cmd.triangles_verts = append(v);
    commands_.push_back(std::move(cmd));
}

void Canvas::stroke_path_internal(const Path& path, PaintFlavor flavor, bool anti_alias,
                                  const StrokeSettings& settings) {
    const Transform2D t = current().transform;
    // From here on the width is in target units, as draw_ellipse and the expansion need it.
    float width = settings.width * t.average_scale();
    if (!(width > 0)) width = 0; // NaN and negative widths draw nothing wider than a fringe
    if (fringe_ > width) {
        // A stroke thinner than the fringe is drawn one fringe wide and faded by the square of the
        // ratio: at half a fringe its opacity is a quarter. At full opacity, strokes below about
        // 0.044 of a fringe are dropped by the test that follows.
        const float k = std::clamp(width / fringe_, 0.0f, 1.0f);
        // Blended over, a stroke faded below half a step of an 8-bit channel leaves every pixel as it
        // was; recording it anyway cost a zoomed-out graph a draw per edge and outline.
        if (k * k * current().alpha < 0.5f / 255 && current().composite == CompositeOperation{}) return;
        multiply_opacity(flavor, k * k);
        width = fringe_;
    }
    if (draw_ellipse(path, flavor, anti_alias, width)) return;
    PathCache* flat = flattened(path);
    if (!flat) return;
    PathCache& cache = *flat;
    if (culled(cache)) return;
    // The fading above is already in the paint when draw_ellipse sees it, but the state's opacity
    // is not, as that function multiplies it in itself.
    multiply_opacity(flavor, current().alpha);
    // room_for(0) has confirmed that the list is within the budget, so the difference passed to
    // the expansion cannot wrap.
    if (!room_for(0) || !cache.expand_stroke(width * 0.5f, anti_alias ? fringe_ : 0.0f, settings.start_cap,
                                             settings.end_cap, settings.join, settings.miter_limit,
                                             flatness_tolerance_, budget_.vertices - vertices_.size()))
        return refuse();
    const std::optional<ImageId> image = bound_image(flavor);
    const Params p1 = Params::make(images_, t, flavor, {}, current().scissor, width, fringe_, -1.0f);
    // The parts of a plain stroke are blended one over another, so a translucent line could come
    // out darker where it crosses itself; the stencil form is for strokes that ask to avoid that.
    // Its two parameter sets differ just in the last argument. record joins plain strokes but not
    // these.
    Command cmd = [&] {
        if (!settings.overlap_free) return Command(renderer::command::Stroke{p1});
        const Params p2 = Params::make(images_, t, flavor, {}, current().scissor, width, fringe_, 1.0f - 0.5f / 255.0f);
        return Command(renderer::command::StencilStroke{p1, p2, cache.stroke_covers_once()});
    }();
    cmd.composite = current().composite;
    cmd.image = image;
    for (const Contour& c : cache.contours) {
        renderer::Drawable d;
        if (!c.stroke.empty()) d.stroke_verts = append(c.stroke);
        cmd.drawables.push_back(d);
    }
    record(std::move(cmd));
    cache.clear_expansion();
}

// Position and size are in target coordinates: the current transform is not applied, and neither
// is the vertex budget.
void Canvas::clear_rect(std::array<float, 2> position, std::array<float, 2> size, Color color) {
    Command cmd(renderer::command::ClearRect{color});
    cmd.composite = current().composite;
    const auto [x, y] = position;
    const auto [w, h] = size;
    const Vertex v[6] = {{x, y, 0, 0},     {x + w, y + h, 0, 0}, {x + w, y, 0, 0},
                         {x, y, 0, 0},     {x, y + h, 0, 0},     {x + w, y + h, 0, 0}};
    cmd.triangles_verts = append(v);
    commands_.push_back(std::move(cmd));
}

// render_target_ has to match the last target recorded, because target_size and the test for an
// unchanged target depend on it.
void Canvas::set_render_target(RenderTarget target) {
    if (target == render_target_) return;
    commands_.emplace_back(renderer::command::SetRenderTarget{target});
    render_target_ = target;
}

// The vertices must already be in target coordinates; the transform passed along is for the paint.
void Canvas::render_triangles(std::span<const Vertex> vertices, const Transform2D& transform,
                              const PaintFlavor& flavor, GlyphTexture glyph_texture) {
    if (!room_for(vertices.size())) return;
    const Params params = Params::make(images_, transform, flavor, glyph_texture, current().scissor, 1.0f, 1.0f, -1.0f);
    const std::optional<ImageId> image = bound_image(flavor);
    // Texts drawn one after another with one paint, glyph page and blend become one draw: a draw
    // rasterises its triangles in order, so the pixels are those of separate draws.
    if (!commands_.empty()) {
        Command& last = commands_.back();
        const auto* triangles = std::get_if<renderer::command::Triangles>(&last.cmd_type);
        // Joining works by lengthening the last range, so that range has to end exactly where the
        // list ends. A range of 12 from 600 in a list of 612 becomes 18 from 600 when six vertices
        // are added.
        if (triangles != nullptr && triangles->params == params && last.composite == current().composite &&
            last.glyph_texture == glyph_texture && last.image == image && last.drawables.empty() &&
            last.triangles_verts &&
            last.triangles_verts->first + last.triangles_verts->second == vertices_.size()) {
            last.triangles_verts->second += vertices.size();
            vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
            return;
        }
    }
    Command cmd(renderer::command::Triangles{params});
    cmd.composite = current().composite;
    cmd.glyph_texture = glyph_texture;
    cmd.image = image;
    cmd.triangles_verts = renderer::VertexRange{vertices_.size(), vertices.size()};
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    commands_.push_back(std::move(cmd));
}

// Renders what was recorded, then starts the next frame: lists, counters and the refused flag go
// back to empty. The error left behind describes this flush alone, and a refused drawing takes
// precedence over a missing buffer. A flush with nothing recorded and no buffer is not an error.
std::optional<gpu::CommandBuffer> Canvas::flush_to_output(const gpu::Texture& output) {
    const bool recorded = !commands_.empty();
    const std::size_t used_commands = commands_.size(), used_vertices = vertices_.size();
    auto buffer = renderer_->render(output, images_, vertices_, commands_);
    // Cleared, not released: the next frame records about as many commands again, and growing the
    // list anew would move every command several times.
    commands_.clear();
    joined_ = 0;
    flush_error_.reset();
    if (refused_)
        flush_error_ = ErrorKind(ErrorKind::Kind::GeneralError, "the drawing is too large to draw");
    else if (recorded && !buffer)
        flush_error_ = ErrorKind(ErrorKind::Kind::GeneralError, "the GPU refused the drawing");
    refused_ = false;
    points_ = 0;
    glyphs_rasterised_ = 0;
    // Cleared here, so whoever wants to know whether glyphs were held back has to ask before the
    // flush.
    glyphs_deferred_ = false;
    vertices_.clear();
    // One large frame (a document zoomed out once) would otherwise keep its lists for good: after a
    // run of flushes needing a quarter of them, they go back to what a flush needs.
    const std::size_t held = commands_.capacity() * sizeof(Command) + vertices_.capacity() * sizeof(Vertex);
    const std::size_t used = used_commands * sizeof(Command) + used_vertices * sizeof(Vertex);
    // Counts flushes in a row: with 8 MB held and shrink_floor below that, a flush using 1 MB adds
    // one, while a flush using 2 MB or more starts again from 0.
    small_flushes_ = held > shrink_floor && used < held / 4 ? small_flushes_ + 1 : 0;
    if (small_flushes_ >= shrink_after) {
        small_flushes_ = 0;
        // Swapping with an empty vector gives the memory back, which clear would not do.
        std::vector<Command>().swap(commands_);
        std::vector<Vertex>().swap(vertices_);
        commands_.reserve(std::max<std::size_t>(used_commands, 64));
        vertices_.reserve(std::max<std::size_t>(used_vertices, 256));
    }
    // Ramps and the frame's glyph images are released after the render call above, since the
    // commands just rendered refer to them.
    gradients_.release_old_gradients(images_, *renderer_);
    // The move leaves the member empty, so the next large bitmap glyph starts a new atlas.
    if (auto frame = std::move(frame_glyph_atlas_)) frame->clear(*this);
    return buffer;
}

// Whatever was recorded since the last flush is lost with the lists, so this belongs after a
// flush. No space is reserved again; the lists grow anew when drawing resumes.
void Canvas::release_frame_storage() {
    std::vector<Command>().swap(commands_);
    std::vector<Vertex>().swap(vertices_);
    std::vector<Vertex>().swap(glyph_vertices_);
    text_scratch_ = {};
    small_flushes_ = 0;
    renderer_->release_frame_storage();
}

// Without a budget every glyph is allowed and merely counted. With a budget of 2, the third call
// within a frame answers false and notes that glyphs are waiting.
bool Canvas::spend_glyph() {
    if (glyph_budget_ && glyphs_rasterised_ >= *glyph_budget_) {
        glyphs_deferred_ = true;
        return false;
    }
    ++glyphs_rasterised_;
    return true;
}

std::expected<ImageId, ErrorKind> Canvas::create_image(const ImageSource& source, std::uint32_t flags) {
    const ImageInfo info{source.width, source.height, flags, source.format()};
    auto image = renderer_->alloc_image(info);
    if (!image) return std::unexpected(image.error());
    const ImageId id = images_.add(info, std::move(*image));
    // The image has its id before the upload, so a failed upload has to delete it again, or the
    // store would keep an image nobody knows of.
    if (auto written = images_.update(*renderer_, id, source, 0, 0); !written) {
        delete_image(id);
        return std::unexpected(written.error());
    }
    return id;
}

// The entry leaves the store before its image goes back to the renderer. An id that is not in the
// store, such as one already deleted, does nothing.
void Canvas::delete_image(ImageId id) {
    if (auto removed = images_.remove(id)) renderer_->delete_image(std::move(removed->image));
}

std::expected<ImageInfo, ErrorKind> Canvas::image_info(ImageId id) const {
    const ImageStore::Entry* e = images_.get(id);
    if (e == nullptr) return std::unexpected(ErrorKind(ErrorKind::Kind::ImageIdNotFound));
    return e->info;
}

std::expected<void, ErrorKind> Canvas::update_image(ImageId id, const ImageSource& source, std::size_t x,
                                                    std::size_t y) {
    return images_.update(*renderer_, id, source, x, y);
}

std::expected<text::FontId, ErrorKind> Canvas::add_font(const std::filesystem::path& path) {
    // The cap is 128 MiB; the shift is done in std::size_t.
    constexpr std::size_t cap = std::size_t{128} << 20;
    // Mapped, not read: a collection of tens of megabytes costs only the pages its lookups touch.
    auto file = base::MappedFile::open(path, cap);
    if (!file) {
        const std::string& why = file.error();
        return std::unexpected(ErrorKind(ErrorKind::Kind::IoError,
                                         why == "file too large" ? "the font file is too large" : why));
    }
    return fonts_->add_font_file(std::move(*file));
}

std::expected<text::FontId, ErrorKind> Canvas::add_font_mem(std::span<const std::uint8_t> bytes) {
    return fonts_->add_font_mem(bytes);
}

float Canvas::text_scale() const {
    const float snapped = std::trunc(state().transform.average_scale() / 0.1f + 0.5f) * 0.1f;
    return std::min(snapped, 7.0f) * pixel_ratio_;
}

// Shapes with the same scale and scaled settings as draw_text, so that the measured text matches
// the drawn one, but records nothing.
std::expected<text::TextMetrics, ErrorKind> Canvas::measure_text(float x, float y, std::string_view text,
                                                                 const text::TextSettings& settings) {
    const float s = text_scale();
    // A scale that snaps to 0 (tiny zoom) measures nothing rather than dividing by zero.
    if (!(s > 0)) return text::TextMetrics{x, y, 0, 0, {}, 0};
    text::TextSettings scaled = settings;
    scaled.font_size *= s;
    scaled.letter_spacing *= s;
    auto m = text::textlayout::shape(x * s, y * s, *fonts_, scaled, text, std::nullopt);
    if (!m) return m;
    m->x /= s;
    m->y /= s;
    m->width /= s;
    m->height /= s;
    for (text::ShapedGlyph& g : m->glyphs) {
        g.x /= s;
        g.y /= s;
        g.width /= s;
        g.height /= s;
    }
    return m;
}

// The width limit is scaled together with the font size, so lines break where the text would be
// drawn: at a scale of 2, a limit of 100 is tested as 200. The answers are byte ranges and need no
// scaling back. A scale of 0 gives no lines.
std::vector<text::ByteRange> Canvas::break_text_vec(float max_width, std::string_view text,
                                                    const text::TextSettings& settings) {
    const float s = text_scale();
    if (!(s > 0)) return {};
    text::TextSettings scaled = settings;
    scaled.font_size *= s;
    scaled.letter_spacing *= s;
    return fonts_->break_text_vec(text, scaled, max_width * s);
}

} // namespace vexel_g
