// Vector outlines and their flattening. A `Path` is a list of verbs with their points; drawn under a
// transform it is flattened into a `PathCache` of contours (polylines in target units with segment
// directions, lengths and bounds), which fill and stroke expansion turn into vertex lists. The cache
// is kept per path for the last transform drawn, and any edit of the path drops it.
#pragma once

#include "canvas2d/geometry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexel_g {

enum class PackedVerb : std::uint8_t { MoveTo = 0, LineTo = 1, CubicTo = 2, Solid = 3, Hole = 4, Close = 5 };
enum class Winding : std::uint8_t { Unset = 0, Solid = 1, Hole = 2 };
enum class Convexity : std::uint8_t { Concave = 0, Convex = 1, Unknown = 2 };
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

namespace point_flags {
inline constexpr std::uint8_t CORNER = 1;
inline constexpr std::uint8_t LEFT = 2;
inline constexpr std::uint8_t BEVEL = 4;
inline constexpr std::uint8_t INNER_BEVEL = 8;
} // namespace point_flags

struct Point {
    float x = 0, y = 0;
    float dx = 0, dy = 0; // unit direction to the next point of the contour
    float length = 0;     // distance to the next point
    float dmx = 0, dmy = 0;
    std::uint8_t flags = 0;
    [[nodiscard]] bool has(std::uint8_t f) const { return (flags & f) != 0; }
};

struct Bounds {
    float min_x = 1e6f, min_y = 1e6f, max_x = -1e6f, max_y = -1e6f;
};

struct Contour {
    std::vector<Vertex> fill;   // triangle list, or strip when fill_strip is set
    std::vector<Vertex> stroke; // triangle strip
    std::size_t start = 0, end = 0;
    std::size_t bevel_count = 0;
    bool closed = false;
    Winding winding = Winding::Unset;
    Convexity convexity = Convexity::Unknown;
    Bounds bounds; // of its points, as flattened
    bool fill_strip = false;
};

class PathCache;

class Path {
  public:
    using P = std::array<float, 2>;
    Path();
    Path(const Path& other);
    Path& operator=(const Path& other);
    Path(Path&&) noexcept;
    Path& operator=(Path&&) noexcept;
    ~Path();

    void move_to(float x, float y);
    void line_to(float x, float y);
    void cubic_to(P c1, P c2, P p);
    // A quadratic from the last point, stored as a cubic.
    void quad_to(P c, P p);
    // The glyph-outline name of cubic_to.
    void curve_to(P c1, P c2, P p) { cubic_to(c1, c2, p); }
    void close();
    void solidity(Winding winding);
    // Room for this many verbs and points in all, so that building a path of known size allocates once.
    void reserve(std::size_t verbs, std::size_t points);
    static Path rect(float x, float y, float w, float h);
    static Path rounded_rect(P position, P size, float radius);
    static Path ellipse(P centre, P radii);
    static Path circle(P centre, float radius) { return ellipse(centre, {radius, radius}); }

    // A lone ellipse as Path::ellipse or an SVG circle writes it (four quarter cubics, any affine
    // image of them): its centre and two conjugate half axes, the points c - a, c + b, c + a, c - b
    // in order; none for any other path.
    struct Ellipse {
        P centre, a, b;
    };
    [[nodiscard]] std::optional<Ellipse> as_ellipse() const;
    // The four corners of a path that is one contour of four straight sides in their order (as
    // Path::rect builds it), closed or not; none for any other path.
    [[nodiscard]] std::optional<std::array<P, 4>> as_quadrilateral() const;

    [[nodiscard]] const std::vector<PackedVerb>& verbs() const { return verbs_; }
    [[nodiscard]] const std::vector<P>& points() const { return points_; }
    [[nodiscard]] P last() const { return last_; }

    // The flattening for this transform: the kept one when its key matches, else a new one of at most
    // `max_points` points.
    PathCache& cache(const Transform2D& transform, float flatness_tolerance, float distance_tolerance,
                     std::size_t max_points = static_cast<std::size_t>(-1)) const;

  private:
    void edited();
    void append_rect(float x, float y, float w, float h);
    std::vector<PackedVerb> verbs_;
    std::vector<P> points_;
    P last_{0, 0};
    mutable std::optional<std::pair<std::uint64_t, std::unique_ptr<PathCache>>> cache_;
};

// Walks a path's verbs with their 0, 1 or 3 points.
class PathIter {
  public:
    struct Item {
        PackedVerb verb;
        std::array<Path::P, 3> points;
    };
    explicit PathIter(const Path& path) : path_(&path) {}
    std::optional<Item> next();

  private:
    const Path* path_;
    std::size_t verb_ = 0, point_ = 0;
};

class PathCache {
  public:
    // Flattening stops at `max_points`, leaving the cache marked as cut short.
    PathCache(const Path& path, const Transform2D& transform, float flatness_tolerance,
              float distance_tolerance, std::size_t max_points = static_cast<std::size_t>(-1));
    // Flattens the path anew in place, keeping the lists' storage.
    void build(const Path& path, const Transform2D& transform, float flatness_tolerance, float distance_tolerance,
               std::size_t max_points = static_cast<std::size_t>(-1));

    std::vector<Contour> contours;
    std::vector<Point> points;
    Bounds bounds;
    bool cut_short = false;

    // The contour's signed area (positive for the sense of Path::rect), its points' directions and
    // lengths, and the contour turned round with its directions set again.
    [[nodiscard]] float area(const Contour& c) const;
    void set_directions(const Contour& c);
    void reverse(const Contour& c);

    void calculate_joins(float w, LineJoin join, float miter_limit);
    // Both answer false, with nothing expanded, when the vertices would pass `max_vertices`; the count
    // is taken before anything is allocated.
    bool expand_fill(float fringe_width, LineJoin join, float miter_limit,
                     std::size_t max_vertices = static_cast<std::size_t>(-1), bool even_odd = false);
    bool expand_stroke(float half_width, float fringe_width, LineCap start_cap, LineCap end_cap,
                       LineJoin join, float miter_limit, float flatness_tolerance,
                       std::size_t max_vertices = static_cast<std::size_t>(-1));
    // Whether the last expand_stroke's strips cover no pixel twice (see strips_cover_once).
    [[nodiscard]] bool stroke_covers_once() const { return stroke_covers_once_; }
    [[nodiscard]] std::optional<Rect> path_fill_is_rect() const;
    // Frees the expanded vertices once a draw has copied them: a drawing of thousands of paths would
    // otherwise hold each one's vertices twice, and a fresh heap page costs more than a reused one.
    void clear_expansion();

  private:
    void add_point(float x, float y, std::uint8_t flags, float distance_tolerance);
    void tesselate_bezier(std::array<float, 8> p, int depth, std::uint8_t flags, float flatness_tolerance,
                          float distance_tolerance);
    void finish(float distance_tolerance);
    // Whether each contour's own inside is the side the fill leaves empty, as the other contours
    // and the fill rule make it: a shape inside a hole, running the hole's way.
    [[nodiscard]] std::vector<bool> contours_inside_out(bool even_odd) const;
    [[nodiscard]] int winding_at(const Contour& c, float x, float y) const;
    // Per point, whether its edge to the next lies on another contour's edge running the other way
    // as drawn (`turned_round` names the contours reversed for the fill); empty when none does.
    [[nodiscard]] std::vector<bool> edges_on_others(const std::vector<bool>& turned_round) const;
    // `fan_only` names the contours whose fill triangles are turned round afterwards (a list, since
    // turning a strip's triangles changes which they are).
    bool expand_fill_as_wound(float fringe_width, LineJoin join, float miter_limit, std::size_t max_vertices,
                              const std::vector<bool>& fan_only);
    // True only where it is plain that the strips of half width `width` cover no pixel twice: every
    // join a plain miter, both sides of every quad running forward along its segment, an open contour
    // turning by at most nine tenths of a half turn in all and a closed one a convex loop, and the
    // contours apart.
    // The shifts move an open contour's end sections outward along it (a cap's offset).
    [[nodiscard]] bool strips_cover_once(float width, float start_shift, float end_shift) const;
    template <typename Section>
    [[nodiscard]] bool arms_apart(const Contour& c, std::size_t segments, const Section& section) const;
    bool stroke_covers_once_ = false;
    std::size_t max_points_ = static_cast<std::size_t>(-1);
};

// One corner's vertices at p1 (p0 the point before it).
void bevel_join(std::vector<Vertex>& out, const Point& p0, const Point& p1, float lw, float rw, float lu, float ru);
void round_join(std::vector<Vertex>& out, const Point& p0, const Point& p1, float lw, float rw, float lu, float ru,
                std::size_t ncap);

} // namespace vexel_g
