/*
 * Builds outlines as a list of verbs beside a list of points, and flattens them into polylines in
 * the space of a transform. Edits append to the lists and drop the kept flattening, which is built
 * again on the next request. A build replays the verbs, transforms their points, adds line ends
 * directly and splits curves until they are flat enough, then trims, orients and measures the
 * contours. Contours are index ranges into one shared point list, and only the last may grow, so
 * the order of verbs decides which contour a point, winding or close belongs to.
 */
#include "canvas2d/path.h"

#include "base/numbers.h"

#include <algorithm>
#include <cmath>

namespace vexel_g {

// The special members are defined here because destroying the kept cache needs PathCache complete,
// which it is not yet where Path is declared.
Path::Path() = default;
// The flattening is owned by one path and is not copied; the copy builds its own when first asked
// for it.
Path::Path(const Path& other) : verbs_(other.verbs_), points_(other.points_), last_(other.last_) {}
Path& Path::operator=(const Path& other) {
    if (this != &other) {
        verbs_ = other.verbs_;
        points_ = other.points_;
        last_ = other.last_;
        cache_.reset();
    }
    return *this;
}
Path::Path(Path&&) noexcept = default;
Path& Path::operator=(Path&&) noexcept = default;
Path::~Path() = default;

// A path drawn, extended and drawn again must show its new shape, so every edit drops the flattening.
void Path::edited() {
    cache_.reset();
}

void Path::move_to(float x, float y) {
    edited();
    verbs_.push_back(PackedVerb::MoveTo);
    points_.push_back({x, y});
    last_ = {x, y};
}

void Path::line_to(float x, float y) {
    edited();
    verbs_.push_back(PackedVerb::LineTo);
    points_.push_back({x, y});
    last_ = {x, y};
}

void Path::cubic_to(P c1, P c2, P p) {
    edited();
    verbs_.push_back(PackedVerb::CubicTo);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(p);
    last_ = p;
}

void Path::quad_to(P c, P p) {
    // Raises the degree exactly, up to rounding: each cubic control lies two thirds of the way
    // from its end to the quadratic's. From (0, 0) with control (3, 3) to (6, 0), the controls
    // become (2, 2) and (4, 2).
    constexpr float k = 0.6666667f;
    const P l = last_;
    cubic_to({l[0] + k * (c[0] - l[0]), l[1] + k * (c[1] - l[1])}, {p[0] + k * (c[0] - p[0]), p[1] + k * (c[1] - p[1])}, p);
}

void Path::close() {
    edited();
    verbs_.push_back(PackedVerb::Close);
}

void Path::solidity(Winding winding) {
    // Unset returns before the edit is noted, so it keeps the flattening. Other values mark the
    // contour begun last before this verb, and do nothing when no contour has begun.
    if (winding == Winding::Unset) return;
    edited();
    verbs_.push_back(winding == Winding::Solid ? PackedVerb::Solid : PackedVerb::Hole);
}

void Path::reserve(std::size_t verbs, std::size_t points) {
    verbs_.reserve(verbs);
    points_.reserve(points);
}

void Path::append_rect(float x, float y, float w, float h) {
    // The counts are totals, so the verbs and points already held are added to the five and four
    // of the rectangle.
    reserve(verbs_.size() + 5, points_.size() + 4);
    move_to(x, y);
    line_to(x, y + h);
    line_to(x + w, y + h);
    line_to(x + w, y);
    close();
}

Path Path::rect(float x, float y, float w, float h) {
    Path p;
    p.append_rect(x, y, w, h);
    return p;
}

Path Path::rounded_rect(P position, P size, float r) {
    const auto [x, y] = position;
    const auto [w, h] = size;
    Path p;
    // Radii under 0.1, negative ones among them, give plain corners. NaN fails this comparison and
    // goes on to the rounding below.
    if (r < 0.1f) {
        p.append_rect(x, y, w, h);
        return p;
    }
    const auto nan_min = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    // Each axis limits the radius to half its side and takes the sign of the size, so corners stay
    // inside a rectangle drawn backwards. A width of -10 with radius 20 gives rx = -5; a NaN
    // radius gives half the side.
    const float rx = std::copysign(1.0f, w) * nan_min(r, std::abs(w) * 0.5f);
    const float ry = std::copysign(1.0f, h) * nan_min(r, std::abs(h) * 0.5f);
    // Measured from the corner rather than from the curve's end, so it is one minus the factor
    // that ellipse uses.
    constexpr float k = 0.44771522f;
    // One move, four lines, four cubics and a close make 10 verbs; their points are 1 + 4 + 12 =
    // 17.
    p.reserve(10, 17);
    p.move_to(x, y + ry);
    p.line_to(x, y + h - ry);
    p.cubic_to({x, y + h - ry * k}, {x + rx * k, y + h}, {x + rx, y + h});
    p.line_to(x + w - rx, y + h);
    p.cubic_to({x + w - rx * k, y + h}, {x + w, y + h - ry * k}, {x + w, y + h - ry});
    p.line_to(x + w, y + ry);
    p.cubic_to({x + w, y + ry * k}, {x + w - rx * k, y}, {x + w - rx, y});
    p.line_to(x + rx, y);
    p.cubic_to({x + rx * k, y}, {x, y + ry * k}, {x, y + ry});
    p.close();
    p.last_ = {x, y + ry};
    return p;
}

// The start at the left and the order of the quarters are what as_ellipse expects; changing either
// means changing its table of weights too.
Path Path::ellipse(P centre, P radii) {
    const auto [cx, cy] = centre;
    const auto [rx, ry] = radii;
    constexpr float k = 0.5522848f;
    Path p;
    p.reserve(6, 13);
    p.move_to(cx - rx, cy);
    p.cubic_to({cx - rx, cy + ry * k}, {cx - rx * k, cy + ry}, {cx, cy + ry});
    p.cubic_to({cx + rx * k, cy + ry}, {cx + rx, cy + ry * k}, {cx + rx, cy});
    p.cubic_to({cx + rx, cy - ry * k}, {cx + rx * k, cy - ry}, {cx, cy - ry});
    p.cubic_to({cx - rx * k, cy - ry}, {cx - rx, cy - ry * k}, {cx - rx, cy});
    p.close();
    return p;
}

std::optional<Path::Ellipse> Path::as_ellipse() const {
    using V = PackedVerb;
    // The verbs must match exactly, so an ellipse with a Solid or Hole mark, or without the close,
    // is not recognised.
    static constexpr std::array shape{V::MoveTo, V::CubicTo, V::CubicTo, V::CubicTo, V::CubicTo, V::Close};
    if (points_.size() != 13 || !std::ranges::equal(verbs_, shape)) return std::nullopt;
    const auto& q = points_;
    // The centre is the midpoint of the start and the point opposite. For radii (2, 1) about the
    // origin, points 0, 6 and 3 are (-2, 0), (2, 0) and (0, 1), which gives a = (2, 0) and b = (0,
    // 1).
    const P c{(q[0][0] + q[6][0]) / 2, (q[0][1] + q[6][1]) / 2};
    const P a{c[0] - q[0][0], c[1] - q[0][1]}, b{q[3][0] - c[0], q[3][1] - c[1]};
    // Each point where the quarter cubics of (c, a, b) put it, to a thousandth of the larger axis.
    constexpr float k = 0.5522848f;
    const std::array<std::array<float, 2>, 13> weights{{{-1, 0}, {-1, k}, {-k, 1}, {0, 1}, {k, 1}, {1, k}, {1, 0},
                                                         {1, -k}, {k, -1}, {0, -1}, {-k, -1}, {-1, -k},
                                                         {-1, 0}}};
    const float size = std::max(std::hypot(a[0], a[1]), std::hypot(b[0], b[1]));
    // An ellipse shrunk to a point has no scale to measure errors against, and is refused along
    // with sizes that are not finite.
    if (!std::isfinite(size) || !(size > 0)) return std::nullopt;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const auto [wa, wb] = weights[i];
        const float x = c[0] + wa * a[0] + wb * b[0], y = c[1] + wa * a[1] + wb * b[1];
        // The negated comparison also refuses a NaN distance, which a plain greater-than test
        // would let through.
        if (!(std::hypot(q[i][0] - x, q[i][1] - y) <= 1e-3f * size)) return std::nullopt;
    }
    return Ellipse{c, a, b};
}

std::optional<std::array<Path::P, 4>> Path::as_quadrilateral() const {
    using V = PackedVerb;
    static constexpr std::array open{V::MoveTo, V::LineTo, V::LineTo, V::LineTo};
    static constexpr std::array closed{V::MoveTo, V::LineTo, V::LineTo, V::LineTo, V::Close};
    // A fourth side drawn as a line back to the start makes five points, so such a path is not
    // matched.
    if (points_.size() != 4 || !(std::ranges::equal(verbs_, open) || std::ranges::equal(verbs_, closed)))
        return std::nullopt;
    return std::array{points_[0], points_[1], points_[2], points_[3]};
}

PathCache& Path::cache(const Transform2D& transform, float flatness_tolerance, float distance_tolerance,
                       std::size_t max_points) const {
    // Only the transform's key decides whether the kept flattening is used again; the tolerances
    // and the point limit take effect when one is built. The reference returned lasts until the
    // next edit, and a call with another key rewrites the same object.
    const std::uint64_t key = transform.cache_key();
    if (!cache_) {
        cache_.emplace(key, std::make_unique<PathCache>(*this, transform, flatness_tolerance, distance_tolerance,
                                                        max_points));
    } else if (cache_->first != key) {
        // Flattened again in the storage of the last flattening: a drawing panned frame after frame
        // allocates nothing for its paths.
        cache_->first = key;
        cache_->second->build(*this, transform, flatness_tolerance, distance_tolerance, max_points);
    }
    return *cache_->second;
}

std::optional<PathIter::Item> PathIter::next() {
    const auto& verbs = path_->verbs();
    const auto& points = path_->points();
    if (verb_ >= verbs.size()) return std::nullopt;
    Item item{verbs[verb_++], {}};
    // The comparison relies on MoveTo and LineTo having the lowest enum values. Verbs without
    // points leave the item's points zero, and the point index stays in step because each drawing
    // verb stored exactly this many.
    const std::size_t n = item.verb == PackedVerb::CubicTo ? 3 : item.verb <= PackedVerb::LineTo ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i)
        item.points[i] = points[point_++];
    return item;
}

PathCache::PathCache(const Path& path, const Transform2D& t, float flatness_tolerance,
                     float distance_tolerance, std::size_t max_points) {
    build(path, t, flatness_tolerance, distance_tolerance, max_points);
}

void PathCache::build(const Path& path, const Transform2D& t, float flatness_tolerance, float distance_tolerance,
                      std::size_t max_points) {
    // Clearing keeps the capacity of both lists for the next build, while the flags and bounds
    // return to their starting values.
    contours.clear();
    points.clear();
    bounds = {};
    cut_short = false;
    stroke_covers_once_ = false;
    max_points_ = max_points;
    // A point per stored point is exact for lines and about right for the short curves most paths have.
    points.reserve(std::min(path.points().size(), max_points));
    contours.reserve(static_cast<std::size_t>(std::ranges::count(path.verbs(), PackedVerb::MoveTo)));
    PathIter it(path);
    while (auto item = it.next()) {
        if (cut_short) break;
        // Controls are transformed before the curve is split, so both tolerances apply in target
        // units. The unused points of shorter verbs are transformed too, but nobody reads them.
        std::array<Path::P, 3> p{};
        for (std::size_t i = 0; i < 3; ++i)
            p[i] = t.apply(item->points[i][0], item->points[i][1]);
        switch (item->verb) {
        case PackedVerb::MoveTo: {
            Contour c;
            c.start = c.end = points.size();
            contours.push_back(std::move(c));
            add_point(p[0][0], p[0][1], point_flags::CORNER, distance_tolerance);
            break;
        }
        case PackedVerb::LineTo:
            add_point(p[0][0], p[0][1], point_flags::CORNER, distance_tolerance);
            break;
        case PackedVerb::CubicTo:
            // A cubic needs a point to start from, and is skipped when there is none. It starts at
            // the last point kept, which may lie within the distance tolerance of the end that was
            // asked for.
            if (!points.empty()) {
                const Point& last = points.back();
                tesselate_bezier({last.x, last.y, p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1]}, 0,
                                 point_flags::CORNER, flatness_tolerance, distance_tolerance);
            }
            break;
        case PackedVerb::Solid:
        case PackedVerb::Hole:
            if (!contours.empty())
                contours.back().winding = item->verb == PackedVerb::Solid ? Winding::Solid : Winding::Hole;
            break;
        case PackedVerb::Close:
            if (!contours.empty()) contours.back().closed = true;
            break;
        }
    }
    // This also runs after a cut, so the contours gathered up to the limit still get directions
    // and bounds.
    finish(distance_tolerance);
}

void PathCache::add_point(float x, float y, std::uint8_t flags, float distance_tolerance) {
    // Points that come before the first MoveTo belong to no contour and are dropped.
    if (contours.empty()) return;
    Contour& c = contours.back();
    // Only points of the same contour are compared, so a new contour keeps its first point even
    // where the previous one ended.
    if (c.end > c.start) {
        Point& last = points[c.end - 1];
        const float dx = x - last.x, dy = y - last.y;
        if (dx * dx + dy * dy < distance_tolerance * distance_tolerance) {
            // The point is dropped but its flags are merged, so a corner that falls on a smooth
            // curve point is still marked as a corner.
            last.flags |= flags;
            return;
        }
    }
    // Tested after the merge, so a point that would add nothing does not mark the flattening as
    // cut short.
    if (points.size() >= max_points_) {
        cut_short = true;
        return;
    }
    Point p;
    p.x = x;
    p.y = y;
    p.flags = flags;
    // Contours own consecutive ranges; only the last contour grows, so its end is the list's end.
    points.push_back(p);
    c.end = points.size();
}

// Splits the curve at its middle, first half before second, so the points come out in drawing
// order. Only end points are added; the start is taken to be in the list already.
void PathCache::tesselate_bezier(std::array<float, 8> p, int depth, std::uint8_t flags, float tolerance,
                                 float distance_tolerance) {
    if (cut_short) return;
    const auto [x1, y1, x2, y2, x3, y3, x4, y4] = p;
    // Past ten halvings the piece is taken as its chord: dropping it would leave a curve drawn
    // under a large enough scale (a drawing zoomed far in) without its points, a circle as nothing.
    if (depth > 10) {
        add_point(x4, y4, flags, distance_tolerance);
        return;
    }
    const float dx = x4 - x1, dy = y4 - y1;
    // These are the controls' distances from the chord times its length, which saves a square
    // root. With a chord of 10 and both controls 0.2 away, the sum is 4; at a tolerance of 0.25
    // the test reads 25 > 16 and the chord is taken. A curve that ends where it starts has a zero
    // chord, fails the strict test and is split.
    const float d2 = std::abs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::abs((x3 - x4) * dy - (y3 - y4) * dx);
    if (tolerance * (dx * dx + dy * dy) > (d2 + d3) * (d2 + d3)) {
        add_point(x4, y4, flags, distance_tolerance);
        return;
    }
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // The first half ends inside the smooth curve and so gets no flags; the caller's flags go to
    // the second half, which ends where the whole curve does.
    tesselate_bezier({x1, y1, x12, y12, x123, y123, x1234, y1234}, depth + 1, 0, tolerance, distance_tolerance);
    tesselate_bezier({x1234, y1234, x234, y234, x34, y34, x4, y4}, depth + 1, flags, tolerance, distance_tolerance);
}

float PathCache::area(const Contour& c) const {
    float a = 0;
    for (std::size_t i = c.start; i < c.end; ++i) {
        const Point& p = points[i];
        // The last point pairs with the first, so the area is that of the closed outline even for
        // an open contour. The rectangle (0, 0), (0, 1), (2, 1), (2, 0) sums to 4 and gives 2.
        const Point& q = points[i + 1 < c.end ? i + 1 : c.start];
        a += (p.y + q.y) * (q.x - p.x);
    }
    return a * 0.5f;
}

void PathCache::set_directions(const Contour& c) {
    for (std::size_t i = c.start; i < c.end; ++i) {
        Point& p = points[i];
        const Point& q = points[i + 1 < c.end ? i + 1 : c.start];
        p.dx = q.x - p.x;
        p.dy = q.y - p.y;
        p.length = std::sqrt(p.dx * p.dx + p.dy * p.dy);
        // Points that nearly coincide keep their tiny raw difference, since dividing by a length
        // of zero would give NaN.
        if (p.length > 1e-6f) {
            p.dx /= p.length;
            p.dy /= p.length;
        }
    }
}

void PathCache::reverse(const Contour& c) {
    std::reverse(points.begin() + static_cast<std::ptrdiff_t>(c.start),
                 points.begin() + static_cast<std::ptrdiff_t>(c.end));
    // Directions and lengths describe the edge to the next point, and reversing gives each point a
    // new next one. The contour's range and bounds stay valid.
    set_directions(c);
}

void PathCache::finish(float distance_tolerance) {
    // Contours too short to draw are dropped in place, the others keeping their order.
    std::size_t kept = 0;
    for (std::size_t index = 0; index < contours.size(); ++index) {
        Contour& c = contours[index];
        if (c.end > c.start) {
            const Point& first = points[c.start];
            const Point& last = points[c.end - 1];
            const float dx = last.x - first.x, dy = last.y - first.y;
            // An end that meets the start would make an edge of almost no length, so it leaves the
            // range and the contour counts as closed, even without a Close verb. A lone point
            // meets itself, which leaves its contour empty at any tolerance above zero.
            if (dx * dx + dy * dy < distance_tolerance * distance_tolerance) {
                --c.end;
                c.closed = true;
            }
        }
        if (c.end - c.start < 2) continue;
        if (c.winding != Winding::Unset) {
            const float a = area(c);
            // Solid contours end up with a positive area and holes with a negative one; Unset
            // keeps the direction drawn. A hole built by append_rect with positive sides has a
            // positive area, so it is turned round.
            if ((c.winding == Winding::Solid && a < 0) || (c.winding == Winding::Hole && a > 0))
                std::reverse(points.begin() + static_cast<std::ptrdiff_t>(c.start),
                             points.begin() + static_cast<std::ptrdiff_t>(c.end));
        }
        // Must follow the trimming and any reversal, as both change which point comes next.
        set_directions(c);
        Bounds& b = c.bounds;
        for (std::size_t i = c.start; i < c.end; ++i) {
            const Point& p = points[i];
            b.min_x = base::min_ignore_nan(b.min_x, p.x);
            b.min_y = base::min_ignore_nan(b.min_y, p.y);
            b.max_x = base::max_ignore_nan(b.max_x, p.x);
            b.max_y = base::max_ignore_nan(b.max_y, p.y);
        }
        // Reached only by contours that are kept, so dropped ones do not widen the path's bounds.
        bounds.min_x = base::min_ignore_nan(bounds.min_x, b.min_x);
        bounds.min_y = base::min_ignore_nan(bounds.min_y, b.min_y);
        bounds.max_x = base::max_ignore_nan(bounds.max_x, b.max_x);
        bounds.max_y = base::max_ignore_nan(bounds.max_y, b.max_y);
        // Skipped while nothing has been dropped, which avoids moving a contour onto itself.
        if (kept != index) contours[kept] = std::move(c);
        ++kept;
    }
    // Only contours are removed; points of dropped ones stay in the list, so the kept index ranges
    // need no shifting.
    contours.resize(kept);
}

} // namespace vexel_g
