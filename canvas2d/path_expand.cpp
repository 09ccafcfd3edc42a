// Fill and stroke geometry: joins and convexity, the fill's fan and anti-alias fringe, and the
// stroke's strip with its caps and joins.
#include "canvas2d/path.h"

#include "base/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vexel_g {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 6.2831855f;

// The least width of a convex contour's polygon: over its edges, the farthest any point lies from
// the edge's line.
float convex_width(const Point* points, std::size_t start, std::size_t end) {
    float least = std::numeric_limits<float>::infinity();
    for (std::size_t i = start; i < end; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 < end ? i + 1 : start];
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        if (!(len > 0)) continue;
        float farthest = 0;
        for (std::size_t j = start; j < end; ++j)
            farthest = std::max(farthest, std::abs((points[j].x - a.x) * dy - (points[j].y - a.y) * dx) / len);
        least = std::min(least, farthest);
    }
    return least;
}

Vertex vtx(float x, float y, float u, float v = 1.0f) {
    return {x, y, u, v};
}

int sign_of(float v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

struct SignTrack {
    int current = 0, first = 0, flips = 0;
    bool started = false;
    void see(float value) {
        const int s = sign_of(value);
        if (!started) {
            started = true;
            current = first = s;
            return;
        }
        if (s == 0) return;
        if (current == 0) {
            current = first = s;
        } else if (s != current) {
            ++flips;
            current = s;
        }
    }
    int total() const { return flips + (current != 0 && first != 0 && current != first ? 1 : 0); }
};

std::size_t to_count(float v) {
    return base::saturating_cast<std::size_t>(static_cast<double>(v));
}

// Normal of a point's outgoing segment.
float nx(const Point& p) {
    return p.dy;
}
float ny(const Point& p) {
    return -p.dx;
}

// The corner of p1 moved so that its incoming edge lies at distance o0 from where it was and its
// outgoing edge at o1, both along their normals; the miter when both are equal.
std::array<float, 2> offset_corner(const Point& p0, const Point& p1, float o0, float o1) {
    if (o0 == o1) return {p1.x + p1.dmx * o0, p1.y + p1.dmy * o0};
    const float ax = nx(p0), ay = ny(p0), bx = nx(p1), by = ny(p1);
    const float det = ax * by - ay * bx;
    // Nearly straight on: the two lines hardly cross, and each edge keeps its own distance.
    if (std::abs(det) < 1e-3f) return {p1.x + bx * o1, p1.y + by * o1};
    return {p1.x + (o0 * by - o1 * ay) / det, p1.y + (o1 * ax - o0 * bx) / det};
}

// The two points of a corner's inner side at signed distance w: along each segment's normal when the
// corner is too tight for a miter, else both on the miter.
std::array<float, 4> inner_side(const Point& p0, const Point& p1, float w) {
    if (p1.has(point_flags::INNER_BEVEL))
        return {p1.x + nx(p0) * w, p1.y + ny(p0) * w, p1.x + nx(p1) * w, p1.y + ny(p1) * w};
    return {p1.x + p1.dmx * w, p1.y + p1.dmy * w, p1.x + p1.dmx * w, p1.y + p1.dmy * w};
}

void butt_cap_start(std::vector<Vertex>& out, const Point& p, float dx, float dy, float w, float d, float aa,
                    float u0, float u1) {
    const float px = p.x - dx * d, py = p.y - dy * d;
    const float ndx = dy, ndy = -dx;
    out.push_back(vtx(px + ndx * w - dx * aa, py + ndy * w - dy * aa, u0, 0));
    out.push_back(vtx(px - ndx * w - dx * aa, py - ndy * w - dy * aa, u1, 0));
    out.push_back(vtx(px + ndx * w, py + ndy * w, u0));
    out.push_back(vtx(px - ndx * w, py - ndy * w, u1));
}

void butt_cap_end(std::vector<Vertex>& out, const Point& p, float dx, float dy, float w, float d, float aa,
                  float u0, float u1) {
    const float px = p.x + dx * d, py = p.y + dy * d;
    const float ndx = dy, ndy = -dx;
    out.push_back(vtx(px + ndx * w, py + ndy * w, u0));
    out.push_back(vtx(px - ndx * w, py - ndy * w, u1));
    out.push_back(vtx(px + ndx * w + dx * aa, py + ndy * w + dy * aa, u0, 0));
    out.push_back(vtx(px - ndx * w + dx * aa, py - ndy * w + dy * aa, u1, 0));
}

void round_cap_start(std::vector<Vertex>& out, const Point& p, float dx, float dy, float w, std::size_t ncap,
                     float u0, float u1) {
    const float ndx = dy, ndy = -dx;
    for (std::size_t i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * pi;
        const float ax = std::cos(a) * w, ay = std::sin(a) * w;
        out.push_back(vtx(p.x - ndx * ax - dx * ay, p.y - ndy * ax - dy * ay, u0));
        out.push_back(vtx(p.x, p.y, 0.5f));
    }
    out.push_back(vtx(p.x + ndx * w, p.y + ndy * w, u0));
    out.push_back(vtx(p.x - ndx * w, p.y - ndy * w, u1));
}

void round_cap_end(std::vector<Vertex>& out, const Point& p, float dx, float dy, float w, std::size_t ncap,
                   float u0, float u1) {
    const float ndx = dy, ndy = -dx;
    out.push_back(vtx(p.x + ndx * w, p.y + ndy * w, u0));
    out.push_back(vtx(p.x - ndx * w, p.y - ndy * w, u1));
    for (std::size_t i = 0; i < ncap; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(ncap - 1) * pi;
        const float ax = std::cos(a) * w, ay = std::sin(a) * w;
        out.push_back(vtx(p.x, p.y, 0.5f));
        out.push_back(vtx(p.x - ndx * ax + dx * ay, p.y - ndy * ax + dy * ay, u0));
    }
}

// The polygon's vertices as a strip zigzagging across it (0, 1, n-1, 2, n-2, …), whose first
// triangle has the fan's sense; false, with `out` empty, when one of its triangles has no area.
bool zigzag(const std::vector<Vertex>& polygon, std::vector<Vertex>& out) {
    out.clear();
    out.push_back(polygon[0]);
    for (std::size_t lo = 1, hi = polygon.size() - 1; lo <= hi;) {
        out.push_back(polygon[lo++]);
        if (lo <= hi) out.push_back(polygon[hi--]);
    }
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        const Vertex &a = out[i], &b = out[i + 1], &d = out[i + 2];
        if ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) == 0.0f) {
            out.clear();
            return false;
        }
    }
    return true;
}

} // namespace

void PathCache::calculate_joins(float w, LineJoin join, float miter_limit) {
    const float iw = w > 0 ? 1.0f / w : 0.0f;
    for (Contour& c : contours) {
        c.bevel_count = 0;
        SignTrack sx, sy;
        bool all_left = true;
        for (std::size_t i = c.start; i < c.end; ++i) {
            const Point& p0 = points[i == c.start ? c.end - 1 : i - 1];
            Point& p1 = points[i];
            float dmx = (p0.dy + p1.dy) * 0.5f;
            float dmy = (-p0.dx - p1.dx) * 0.5f;
            const float dmr2 = dmx * dmx + dmy * dmy;
            if (dmr2 > 1e-6f) {
                const float scale = std::min(1.0f / dmr2, 600.0f);
                dmx *= scale;
                dmy *= scale;
            }
            p1.dmx = dmx;
            p1.dmy = dmy;
            p1.flags = p1.has(point_flags::CORNER) ? point_flags::CORNER : 0;
            if (p0.dy * p1.dx > p0.dx * p1.dy) p1.flags |= point_flags::LEFT;
            else all_left = false;
            sx.see(p1.dx);
            sy.see(p1.dy);
            const float limit = std::max(std::min(p0.length, p1.length) * iw, 1.01f);
            if (dmr2 * limit * limit < 1.0f) p1.flags |= point_flags::INNER_BEVEL;
            if (p1.has(point_flags::CORNER) && (join != LineJoin::Miter || dmr2 * miter_limit * miter_limit < 1.0f))
                p1.flags |= point_flags::BEVEL;
            if (p1.has(point_flags::BEVEL) && p1.has(point_flags::INNER_BEVEL)) ++c.bevel_count;
        }
        c.convexity = all_left && sx.total() == 2 && sy.total() == 2 ? Convexity::Convex : Convexity::Concave;
    }
}

void bevel_join(std::vector<Vertex>& out, const Point& p0, const Point& p1, float lw, float rw, float lu, float ru) {
    const float n0x = nx(p0), n0y = ny(p0), n1x = nx(p1), n1y = ny(p1);
    if (p1.has(point_flags::LEFT)) {
        const auto [l0x, l0y, l1x, l1y] = inner_side(p0, p1, lw);
        out.push_back(vtx(l0x, l0y, lu));
        out.push_back(vtx(p1.x - n0x * rw, p1.y - n0y * rw, ru));
        if (p1.has(point_flags::BEVEL)) {
            out.push_back(vtx(l0x, l0y, lu));
            out.push_back(vtx(p1.x - n0x * rw, p1.y - n0y * rw, ru));
            out.push_back(vtx(l1x, l1y, lu));
            out.push_back(vtx(p1.x - n1x * rw, p1.y - n1y * rw, ru));
        } else {
            const float rx = p1.x - p1.dmx * rw, ry = p1.y - p1.dmy * rw;
            out.push_back(vtx(p1.x, p1.y, 0.5f));
            out.push_back(vtx(p1.x - n0x * rw, p1.y - n0y * rw, ru));
            out.push_back(vtx(rx, ry, ru));
            out.push_back(vtx(rx, ry, ru));
            out.push_back(vtx(p1.x, p1.y, 0.5f));
            out.push_back(vtx(p1.x - n1x * rw, p1.y - n1y * rw, ru));
        }
        out.push_back(vtx(l1x, l1y, lu));
        out.push_back(vtx(p1.x - n1x * rw, p1.y - n1y * rw, ru));
    } else {
        const auto [r0x, r0y, r1x, r1y] = inner_side(p0, p1, -rw);
        out.push_back(vtx(p1.x + n0x * lw, p1.y + n0y * lw, lu));
        out.push_back(vtx(r0x, r0y, ru));
        if (p1.has(point_flags::BEVEL)) {
            out.push_back(vtx(p1.x + n0x * lw, p1.y + n0y * lw, lu));
            out.push_back(vtx(r0x, r0y, ru));
            out.push_back(vtx(p1.x + n1x * lw, p1.y + n1y * lw, lu));
            out.push_back(vtx(r1x, r1y, ru));
        } else {
            const float lx = p1.x + p1.dmx * lw, ly = p1.y + p1.dmy * lw;
            out.push_back(vtx(p1.x + n0x * lw, p1.y + n0y * lw, lu));
            out.push_back(vtx(p1.x, p1.y, 0.5f));
            out.push_back(vtx(lx, ly, lu));
            out.push_back(vtx(lx, ly, lu));
            out.push_back(vtx(p1.x + n1x * lw, p1.y + n1y * lw, lu));
            out.push_back(vtx(p1.x, p1.y, 0.5f));
        }
        out.push_back(vtx(p1.x + n1x * lw, p1.y + n1y * lw, lu));
        out.push_back(vtx(r1x, r1y, ru));
    }
}

void round_join(std::vector<Vertex>& out, const Point& p0, const Point& p1, float lw, float rw, float lu, float ru,
                std::size_t ncap) {
    const float n0x = nx(p0), n0y = ny(p0), n1x = nx(p1), n1y = ny(p1);
    if (p1.has(point_flags::LEFT)) {
        const auto [l0x, l0y, l1x, l1y] = inner_side(p0, p1, lw);
        const float a0 = std::atan2(p0.dx, -p0.dy);
        float a1 = std::atan2(p1.dx, -p1.dy);
        if (a1 > a0) a1 -= two_pi;
        out.push_back(vtx(l0x, l0y, lu));
        out.push_back(vtx(p1.x - n0x * rw, p1.y - n0y * rw, ru));
        const std::size_t k = std::clamp<std::size_t>(to_count(std::ceil((a0 - a1) / pi * static_cast<float>(ncap))), 2, std::max<std::size_t>(ncap, 2));
        for (std::size_t i = 0; i < k; ++i) {
            const float a = a0 + static_cast<float>(i) / static_cast<float>(k - 1) * (a1 - a0);
            out.push_back(vtx(p1.x, p1.y, 0.5f));
            out.push_back(vtx(p1.x + std::cos(a) * rw, p1.y + std::sin(a) * rw, ru));
        }
        out.push_back(vtx(l1x, l1y, lu));
        out.push_back(vtx(p1.x - n1x * rw, p1.y - n1y * rw, ru));
    } else {
        const auto [r0x, r0y, r1x, r1y] = inner_side(p0, p1, -rw);
        const float a0 = std::atan2(-p0.dx, p0.dy);
        float a1 = std::atan2(-p1.dx, p1.dy);
        if (a1 < a0) a1 += two_pi;
        out.push_back(vtx(p1.x + n0x * lw, p1.y + n0y * lw, lu));
        out.push_back(vtx(r0x, r0y, ru));
        const std::size_t k = std::clamp<std::size_t>(to_count(std::ceil((a1 - a0) / pi * static_cast<float>(ncap))), 2, std::max<std::size_t>(ncap, 2));
        for (std::size_t i = 0; i < k; ++i) {
            const float a = a0 + static_cast<float>(i) / static_cast<float>(k - 1) * (a1 - a0);
            out.push_back(vtx(p1.x + std::cos(a) * lw, p1.y + std::sin(a) * lw, lu));
            out.push_back(vtx(p1.x, p1.y, 0.5f));
        }
        out.push_back(vtx(p1.x + n1x * lw, p1.y + n1y * lw, lu));
        out.push_back(vtx(r1x, r1y, ru));
    }
}

void PathCache::clear_expansion() {
    // Assigning {} would only clear them, keeping their storage.
    for (Contour& c : contours) {
        std::vector<Vertex>().swap(c.fill);
        std::vector<Vertex>().swap(c.stroke);
    }
}

int PathCache::winding_at(const Contour& c, float x, float y) const {
    int w = 0;
    for (std::size_t i = c.start; i < c.end; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 < c.end ? i + 1 : c.start];
        const float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (a.y <= y) {
            if (b.y > y && side > 0) ++w;
        } else if (b.y <= y && side < 0) {
            --w;
        }
    }
    return w;
}

std::vector<bool> PathCache::contours_inside_out(bool even_odd) const {
    // Each contour is tested at one point on each side of its longest edge against every other
    // contour: a path of very many contours (text) is left as wound.
    // Nothing to test, nothing allocated: most fills are of one contour, on every flush.
    if (contours.size() < 2 || contours.size() > 256) return {};
    std::vector<bool> out(contours.size(), false);
    // A point outside a contour's box has no winding from it: most contours lie far from the point
    // tested, and only those whose box holds it are walked.
    const auto winding = [&](std::size_t k, float x, float y) {
        const Bounds& b = contours[k].bounds;
        return x < b.min_x || x > b.max_x || y < b.min_y || y > b.max_y ? 0 : winding_at(contours[k], x, y);
    };
    const auto filled = [&](int w) { return even_odd ? (w & 1) != 0 : w != 0; };
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const Contour& c = contours[k];
        if (c.winding != Winding::Unset || c.end - c.start < 3) continue;
        std::size_t longest = c.start;
        for (std::size_t i = c.start; i < c.end; ++i)
            if (points[i].length > points[longest].length) longest = i;
        const Point& p = points[longest];
        if (!(p.length > 0)) continue;
        const float e = std::min(0.01f, 0.25f * p.length);
        const float mx = p.x + p.dx * p.length / 2, my = p.y + p.dy * p.length / 2;
        const float lx = mx - p.dy * e, ly = my + p.dx * e, rx = mx + p.dy * e, ry = my - p.dx * e;
        int left = 0, right = 0;
        for (std::size_t other = 0; other < contours.size(); ++other) {
            left += winding(other, lx, ly);
            right += winding(other, rx, ry);
        }
        const int own_left = winding(k, lx, ly), own_right = winding(k, rx, ry);
        if (own_left == own_right) continue; // the edge folds back on the contour itself
        const bool inside_is_left = own_left != 0;
        const bool inside = filled(inside_is_left ? left : right), outside = filled(inside_is_left ? right : left);
        if (inside == outside) continue; // not an edge of the fill here
        // The fringe takes a contour in the sense of Path::rect as filled inside.
        out[k] = inside != (area(c) > 0);
    }
    return out;
}

std::vector<bool> PathCache::edges_on_others(const std::vector<bool>& turned_round) const {
    // An edge of one contour lying on an edge of another, the two running opposite ways as drawn
    // (a hole whose side lies on the outline's, two shapes side by side): the fill is alike on both
    // sides of that line, both empty or both filled. Insetting each contour there pushes the hole's
    // grown edge past the outline's shrunk one, a band counted once and so filled solid, and puts
    // the outline's fringe inside the hole; between two shapes it opens a gap. Such an edge is kept
    // where it lies. Marked per point for the edge to the next point; none for a path of one
    // contour, or of so many edges that comparing them would cost more than the drawing.
    constexpr std::size_t most_edges = 4096;
    std::size_t edges = 0;
    for (const Contour& c : contours)
        edges += c.end - c.start;
    if (contours.size() < 2 || edges > most_edges) return {};
    struct Edge {
        float x0, y0, x1, y1, lo, hi; // hi and lo: the box along x, widened by the tolerance
        std::uint32_t contour, point;
        bool reversed; // turned round for the fill, so that its sense as drawn is the other one
    };
    constexpr float near = 1e-2f; // how far apart two edges on one line may lie
    thread_local std::vector<Edge> list;
    list.clear();
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const Contour& c = contours[k];
        const bool reversed = k < turned_round.size() && turned_round[k];
        for (std::size_t i = c.start; i < c.end; ++i) {
            const Point& a = points[i];
            const Point& b = points[i + 1 < c.end ? i + 1 : c.start];
            if (!(a.length > near)) continue;
            list.push_back({a.x, a.y, b.x, b.y, std::min(a.x, b.x) - near, std::max(a.x, b.x) + near,
                            static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(i), reversed});
        }
    }
    std::ranges::sort(list, [](const Edge& a, const Edge& b) { return a.lo < b.lo; });
    std::vector<float> covered(points.size(), 0.0f); // of each edge, the length lying on others
    const auto overlap = [](const Edge& a, const Edge& b) {
        // b along a: both its ends near a's line, running the other way as drawn, then the length
        // of a that b's span covers.
        const float dx = a.x1 - a.x0, dy = a.y1 - a.y0, len = std::hypot(dx, dy);
        const float ux = dx / len, uy = dy / len;
        const float d0 = (b.x0 - a.x0) * uy - (b.y0 - a.y0) * ux, d1 = (b.x1 - a.x0) * uy - (b.y1 - a.y0) * ux;
        if (!(std::abs(d0) <= near && std::abs(d1) <= near)) return 0.0f;
        const float t0 = (b.x0 - a.x0) * ux + (b.y0 - a.y0) * uy, t1 = (b.x1 - a.x0) * ux + (b.y1 - a.y0) * uy;
        const bool opposite = (t1 < t0) != (a.reversed != b.reversed);
        if (!opposite) return 0.0f;
        return std::max(0.0f, std::min(len, std::max(t0, t1)) - std::max(0.0f, std::min(t0, t1)));
    };
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Edge& a = list[k];
        const float a_lo_y = std::min(a.y0, a.y1) - near, a_hi_y = std::max(a.y0, a.y1) + near;
        for (std::size_t m = k + 1; m < list.size() && list[m].lo <= a.hi; ++m) {
            const Edge& b = list[m];
            if (b.contour == a.contour || std::max(b.y0, b.y1) < a_lo_y || std::min(b.y0, b.y1) > a_hi_y) continue;
            covered[a.point] += overlap(a, b);
            covered[b.point] += overlap(b, a);
        }
    }
    // Most of the edge on the others: a hole's side along a longer side of the outline keeps that
    // side in place, while a long side that a small hole only touches is inset as usual.
    std::vector<bool> out(points.size(), false);
    bool any = false;
    for (const Edge& e : list)
        if (covered[e.point] >= 0.5f * points[e.point].length) any = out[e.point] = true;
    if (!any) out.clear();
    return out;
}

bool PathCache::expand_fill(float f, LineJoin join, float miter_limit, std::size_t max_vertices, bool even_odd) {
    // The fringe fades out on the side where a contour in the sense of Path::rect has no fill. Contours
    // without a set winding keep their sense among one another, so that a hole stays a hole, but a path
    // whose largest such contour runs the other way is turned for the fill: else its fringe lies
    // inside, and the fill grows by a pixel with a hard edge. The largest contour, not the sum of
    // areas: holes and the shapes inside them can outweigh the outline around them, and turning then
    // puts every edge's fringe on its filled side, closing the thin gaps between them. Strokes keep
    // the order as built.
    float largest_area = 0;
    for (const Contour& c : contours)
        if (c.winding == Winding::Unset) {
            const float a = area(c);
            if (std::abs(a) > std::abs(largest_area)) largest_area = a;
        }
    const bool turned = largest_area < 0;
    const auto turn = [&] {
        if (turned)
            for (const Contour& c : contours)
                if (c.winding == Winding::Unset) reverse(c);
    };
    turn();
    // A contour whose inside is the empty side (a shape inside a hole, wound as the hole is) is
    // expanded the other way round, so that its fill is inset and its fringe fades on the empty side;
    // its triangles are then turned back so that it counts in the winding as drawn. Else the fill
    // would grow by half a pixel there, closing the gaps between such shapes and their holes.
    const std::vector<bool> inside_out = f > 0 ? contours_inside_out(even_odd) : std::vector<bool>{};
    const auto flip = [&] {
        for (std::size_t k = 0; k < inside_out.size(); ++k)
            if (inside_out[k]) reverse(contours[k]);
    };
    flip();
    const bool filled = expand_fill_as_wound(f, join, miter_limit, max_vertices, inside_out);
    flip();
    if (filled)
        for (std::size_t k = 0; k < inside_out.size(); ++k)
            if (inside_out[k])
                for (std::size_t i = 0; i + 2 < contours[k].fill.size(); i += 3)
                    std::swap(contours[k].fill[i + 1], contours[k].fill[i + 2]);
    turn();
    return filled;
}

bool PathCache::expand_fill_as_wound(float f, LineJoin join, float miter_limit, std::size_t max_vertices,
                                     const std::vector<bool>& fan_only) {
    calculate_joins(f, join, miter_limit);
    // At most: a fan of three per polygon point, ten per bevel for the fringe, and the fringe's close.
    const auto fill_size = [](const Contour& c) { return 3 * (c.end - c.start) + 11 * c.bevel_count + 3; };
    std::size_t total = 0;
    for (const Contour& c : contours)
        total += fill_size(c) * (f > 0 ? 2 : 1);
    if (total > max_vertices) {
        clear_expansion();
        return false;
    }
    const bool convex = contours.size() == 1 && contours[0].convexity == Convexity::Convex;
    const std::vector<bool> on_others = f > 0 ? edges_on_others(fan_only) : std::vector<bool>{};
    // The distances of a corner's edges from where they lie: w, or none for an edge kept in place.
    const auto held = [&](std::size_t before, std::size_t at, const Point& p1,
                          float w) -> std::optional<std::array<float, 2>> {
        if (on_others.empty() || (!on_others[before] && !on_others[at]) || p1.has(point_flags::BEVEL))
            return std::nullopt;
        return std::array{on_others[before] ? 0.0f : w, on_others[at] ? 0.0f : w};
    };
    // Reused from fill to fill, so that expanding a drawing's thousands of paths allocates it once.
    thread_local std::vector<Vertex> polygon;
    for (std::size_t k = 0; k < contours.size(); ++k) {
        Contour& c = contours[k];
        c.fill.clear();
        c.stroke.clear();
        c.fill_strip = false;
        c.fill.reserve(fill_size(c));
        if (f > 0) c.stroke.reserve(fill_size(c));
        // A convex contour thinner than the fringe would turn inside out when inset by half of it,
        // and that inverted polygon would be filled at full strength: a sliver of a tenth of a pixel
        // painted most of a pixel wide. It is drawn by its fringe alone instead, from its middle,
        // as strong there as keeps the ink it covers.
        float thin = f;
        if (convex && f > 0 && c.end - c.start >= 3) {
            float x0 = points[c.start].x, x1 = x0, y0 = points[c.start].y, y1 = y0;
            for (std::size_t i = c.start; i < c.end; ++i) {
                x0 = std::min(x0, points[i].x), x1 = std::max(x1, points[i].x);
                y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
            }
            // Width is at least the area over the diameter: only contours that may be thin are measured.
            if (std::abs(area(c)) < f * std::hypot(x1 - x0, y1 - y0))
                thin = std::min(f, convex_width(points.data(), c.start, c.end));
        }
        const float woff = 0.5f * thin;
        polygon.clear();
        for (std::size_t i = c.start; i < c.end; ++i) {
            const std::size_t before = i == c.start ? c.end - 1 : i - 1;
            const Point& p0 = points[before];
            const Point& p1 = points[i];
            if (!(f > 0)) {
                polygon.push_back(vtx(p1.x, p1.y, 0.5f));
            } else if (const auto o = held(before, i, p1, woff)) {
                const auto [x, y] = offset_corner(p0, p1, (*o)[0], (*o)[1]);
                polygon.push_back(vtx(x, y, 0.5f));
            } else if (p1.has(point_flags::BEVEL) && !p1.has(point_flags::LEFT)) {
                polygon.push_back(vtx(p1.x + nx(p0) * woff, p1.y + ny(p0) * woff, 0.5f));
                polygon.push_back(vtx(p1.x + nx(p1) * woff, p1.y + ny(p1) * woff, 0.5f));
            } else {
                polygon.push_back(vtx(p1.x + p1.dmx * woff, p1.y + p1.dmy * woff, 0.5f));
            }
        }
        // Past four points a strip zigzagging across the polygon (0, 1, n-1, 2, n-2, …) takes n vertices
        // where a fan's list takes 3(n-2); its triangles tile the polygon as the fan's do, so they
        // count the same windings. A strip with a triangle of no area goes as a list (see below).
        if (polygon.size() > 4 && thin == f && (k >= fan_only.size() || !fan_only[k]) && zigzag(polygon, c.fill)) {
            c.fill_strip = true;
        } else if (polygon.size() > 2 && thin == f) {
            for (std::size_t j = 1; j + 1 < polygon.size(); ++j) {
                // A triangle without area covers no pixel, yet llvmpipe loses the whole draw of a list
                // that holds one lying flat along a row (a contour ending on its own closing edge
                // gives one), so such triangles are left out.
                const Vertex &a = polygon[0], &b = polygon[j], &d = polygon[j + 1];
                if ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) == 0.0f) continue;
                c.fill.push_back(polygon[0]);
                c.fill.push_back(polygon[j]);
                c.fill.push_back(polygon[j + 1]);
            }
        }
        if (f > 0) {
            // The fringe runs from the fill's inset edge, at full strength there, to half a fringe
            // outside. A concave fill's fringe reaches only a twentieth of a fringe further in (so
            // that a pixel on that edge is inked alike whichever side of it it falls to): each pixel
            // outside the fill takes one fringe only, and a tail fading out inside would leave a thin
            // part's far edge blank.
            float lw = woff + 0.05f * f, lu = 0.475f;
            const float rw = f - 0.5f * f, ru = 1.0f;
            if (convex) {
                lw = woff;
                // Full strength at half a fringe inside; a thin contour's middle gets 2w / (w + f).
                lu = 1.0f - (thin / (thin + f));
            }
            for (std::size_t i = c.start; i < c.end; ++i) {
                const std::size_t before = i == c.start ? c.end - 1 : i - 1;
                const Point& p0 = points[before];
                const Point& p1 = points[i];
                if (p1.has(point_flags::BEVEL) && p1.has(point_flags::INNER_BEVEL)) {
                    bevel_join(c.stroke, p0, p1, lw, rw, lu, ru);
                } else if (const auto o = held(before, i, p1, lw)) {
                    // Inside, the fringe starts on an edge kept in place, reaching no further in.
                    const auto [x, y] = offset_corner(p0, p1, (*o)[0], (*o)[1]);
                    c.stroke.push_back(vtx(x, y, lu));
                    c.stroke.push_back(vtx(p1.x - p1.dmx * rw, p1.y - p1.dmy * rw, ru));
                } else {
                    c.stroke.push_back(vtx(p1.x + p1.dmx * lw, p1.y + p1.dmy * lw, lu));
                    c.stroke.push_back(vtx(p1.x - p1.dmx * rw, p1.y - p1.dmy * rw, ru));
                }
            }
            if (c.stroke.size() >= 2) {
                const Vertex a = c.stroke[0], b = c.stroke[1];
                c.stroke.push_back(vtx(a.x, a.y, lu));
                c.stroke.push_back(vtx(b.x, b.y, ru));
            }
        }
    }
    return true;
}

bool PathCache::expand_stroke(float w, float a, LineCap start_cap, LineCap end_cap, LineJoin join,
                              float miter_limit, float t, std::size_t max_vertices) {
    // A width far above the tolerance would ask for unbounded round pieces (infinitely many once
    // w / (w + t) rounds to 1); a few hundred already look round at any size on screen.
    const std::size_t ncap =
        std::clamp<std::size_t>(to_count(std::ceil(pi / (2.0f * std::acos(w / (w + t))))), 2, 512);
    const float width = w + 0.5f * a;
    float u0 = 0.0f, u1 = 1.0f;
    if (a == 0.0f) u0 = u1 = 0.5f;
    calculate_joins(width, join, miter_limit);
    // Only round joins take more than a bevel's ten vertices per point, only round caps more than six.
    const std::size_t per_join = join == LineJoin::Round ? (ncap + 2) * 2 + 4 : 10;
    const std::size_t per_cap = start_cap == LineCap::Round || end_cap == LineCap::Round ? ncap * 2 + 2 : 6;
    const auto stroke_size = [&](const Contour& c) {
        return (c.end - c.start + c.bevel_count) * per_join + (c.closed ? 2 : 2 * per_cap);
    };
    std::size_t total = 0;
    for (const Contour& c : contours)
        total += stroke_size(c);
    if (total > max_vertices) {
        clear_expansion();
        return false;
    }
    const auto emit_join = [&](std::vector<Vertex>& out, const Point& p0, const Point& p1) {
        if (p1.has(point_flags::BEVEL) || p1.has(point_flags::INNER_BEVEL)) {
            if (join == LineJoin::Round)
                round_join(out, p0, p1, width, width, u0, u1, ncap);
            else
                bevel_join(out, p0, p1, width, width, u0, u1);
        } else {
            out.push_back(vtx(p1.x + p1.dmx * width, p1.y + p1.dmy * width, u0));
            out.push_back(vtx(p1.x - p1.dmx * width, p1.y - p1.dmy * width, u1));
        }
    };
    const auto emit_cap = [&](std::vector<Vertex>& out, const Point& p, float dx, float dy, LineCap cap, bool start) {
        if (cap == LineCap::Round) {
            if (start)
                round_cap_start(out, p, dx, dy, width, ncap, u0, u1);
            else
                round_cap_end(out, p, dx, dy, width, ncap, u0, u1);
            return;
        }
        const float s = cap == LineCap::Butt ? -0.5f * a : width - a;
        if (start)
            butt_cap_start(out, p, dx, dy, width, s, a, u0, u1);
        else
            butt_cap_end(out, p, dx, dy, width, s, a, u0, u1);
    };
    const auto shift = [&](LineCap cap) { return cap == LineCap::Butt ? -0.5f * a : width - a; };
    stroke_covers_once_ = start_cap != LineCap::Round && end_cap != LineCap::Round &&
                          strips_cover_once(width, shift(start_cap), shift(end_cap));
    for (Contour& c : contours) {
        c.stroke.clear();
        if (c.closed) {
            c.stroke.reserve(stroke_size(c));
            for (std::size_t i = c.start; i < c.end; ++i)
                emit_join(c.stroke, points[i == c.start ? c.end - 1 : i - 1], points[i]);
            if (c.stroke.size() >= 2) {
                const Vertex v0 = c.stroke[0], v1 = c.stroke[1];
                c.stroke.push_back(vtx(v0.x, v0.y, u0));
                c.stroke.push_back(vtx(v1.x, v1.y, u1));
            }
        } else {
            c.stroke.reserve(stroke_size(c));
            const Point& first = points[c.start];
            emit_cap(c.stroke, first, first.dx, first.dy, start_cap, true);
            for (std::size_t i = c.start + 1; i + 1 < c.end; ++i)
                emit_join(c.stroke, points[i - 1], points[i]);
            const Point& before = points[c.end - 2];
            emit_cap(c.stroke, points[c.end - 1], before.dx, before.dy, end_cap, false);
        }
    }
    return true;
}

namespace {

struct Arm {
    float x0, y0, x1, y1;
    float reach; // how far the strip reaches from the segment
    float turned; // the turning of the contour from its start to this segment
    float lo, hi; // bounds along the sweep axis, the reach included
};

float point_segment_distance(float px, float py, const Arm& s) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

float segment_distance(const Arm& a, const Arm& b) {
    const auto side = [](float ax, float ay, float bx, float by, float px, float py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const float d1 = side(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), d2 = side(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
    const float d3 = side(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), d4 = side(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0;
    return std::min({point_segment_distance(a.x0, a.y0, b), point_segment_distance(a.x1, a.y1, b),
                     point_segment_distance(b.x0, b.y0, a), point_segment_distance(b.x1, b.y1, a)});
}

} // namespace

// Whether an open contour that turns by a half turn or more keeps its strips apart anyway: every two
// of its segments lie farther apart than their strips reach, unless the stretch between them turns by
// less than that (which, as above, cannot bring it back onto itself). Swept along the contour's longer
// side, so that only segments whose bounds meet are measured.
template <typename Section>
bool PathCache::arms_apart(const Contour& c, std::size_t segments, const Section& section) const {
    constexpr std::size_t most = 1024;
    if (segments > most) return false;
    const Bounds& b = c.bounds;
    const bool along_x = b.max_x - b.min_x >= b.max_y - b.min_y;
    thread_local std::vector<Arm> arms;
    thread_local std::vector<std::uint32_t> order;
    arms.clear();
    order.clear();
    const Point* p = points.data() + c.start;
    float turned = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        if (i > 0) {
            const Point &before = p[i - 1], &q = p[i];
            turned += std::abs(std::atan2(before.dx * q.dy - before.dy * q.dx, before.dx * q.dx + before.dy * q.dy));
        }
        const auto s0 = section(i), s1 = section(i + 1);
        const float reach = std::max(std::hypot(s0.ox, s0.oy), std::hypot(s1.ox, s1.oy));
        const float lo = along_x ? std::min(s0.x, s1.x) : std::min(s0.y, s1.y);
        const float hi = along_x ? std::max(s0.x, s1.x) : std::max(s0.y, s1.y);
        arms.push_back({s0.x, s0.y, s1.x, s1.y, reach, turned, lo - reach, hi + reach});
        order.push_back(static_cast<std::uint32_t>(i));
    }
    std::ranges::sort(order, [&](std::uint32_t x, std::uint32_t y) { return arms[x].lo < arms[y].lo; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Arm& a = arms[order[k]];
        for (std::size_t m = k + 1; m < order.size() && arms[order[m]].lo <= a.hi; ++m) {
            const Arm& o = arms[order[m]];
            if (std::abs(o.turned - a.turned) <= 0.9f * pi) continue;
            if (!(segment_distance(a, o) > a.reach + o.reach + 1e-3f)) return false;
        }
    }
    return true;
}

bool PathCache::strips_cover_once(float w, float start_shift, float end_shift) const {
    if (contours.empty() || contours.size() > 8 || !(w > 0)) return false;
    const float margin = 2 * w + std::max(std::abs(start_shift), std::abs(end_shift));
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const Contour& c = contours[k];
        const std::size_t n = c.end - c.start;
        if (n < (c.closed ? 3u : 2u)) return false;
        for (std::size_t other = 0; other < k; ++other) {
            const Bounds &a = c.bounds, &b = contours[other].bounds;
            if (a.min_x - margin <= b.max_x && b.min_x - margin <= a.max_x && a.min_y - margin <= b.max_y &&
                b.min_y - margin <= a.max_y)
                return false;
        }
        const Point* p = points.data() + c.start;
        // A cross-section of the strip: its centre and the offset to its left side.
        struct Section {
            float x, y, ox, oy;
        };
        const auto section = [&](std::size_t i) -> Section {
            if (!c.closed && i == 0)
                return {p[0].x - p[0].dx * start_shift, p[0].y - p[0].dy * start_shift, nx(p[0]) * w, ny(p[0]) * w};
            if (!c.closed && i == n - 1) {
                const Point& q = p[n - 2];
                return {p[i].x + q.dx * end_shift, p[i].y + q.dy * end_shift, nx(q) * w, ny(q) * w};
            }
            return {p[i].x, p[i].y, p[i].dmx * w, p[i].dmy * w};
        };
        const std::size_t segments = c.closed ? n : n - 1;
        float turned = 0, signed_turn = 0;
        int turns_left = 0, turns_right = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            const Point& q = p[i];
            if (!(q.length > 1e-6f)) return false;
            if (c.closed || i > 0) {
                if (q.has(point_flags::BEVEL) || q.has(point_flags::INNER_BEVEL)) return false;
                const Point& before = p[i == 0 ? n - 1 : i - 1];
                const float cross = before.dx * q.dy - before.dy * q.dx, dot = before.dx * q.dx + before.dy * q.dy;
                const float angle = std::atan2(cross, dot);
                turned += std::abs(angle);
                signed_turn += angle;
                turns_left += angle > 1e-6f ? 1 : 0;
                turns_right += angle < -1e-6f ? 1 : 0;
            }
            // Both sides of the quad run forward along the segment, so that the quad does not fold.
            const Section s0 = section(i), s1 = section(i + 1 == n ? 0 : i + 1);
            const float ahead = (s1.x - s0.x) * q.dx + (s1.y - s0.y) * q.dy;
            const float spread = (s1.ox - s0.ox) * q.dx + (s1.oy - s0.oy) * q.dy;
            if (!(ahead - std::abs(spread) > 1e-3f)) return false;
        }
        // A convex loop turns once round one way. An open contour turning by less than a half turn
        // runs one way along some direction and never comes back; with its quads unfolded (no bend
        // tighter than the stroke is wide) its arms stay a stroke's width apart. A tenth is kept spare.
        if (c.closed ? (turns_left > 0 && turns_right > 0) || !(std::abs(std::abs(signed_turn) - two_pi) < 0.01f)
                     : !(turned <= 0.9f * pi) && !arms_apart(c, segments, section))
            return false;
    }
    return true;
}

std::optional<Rect> PathCache::path_fill_is_rect() const {
    if (contours.size() != 1) return std::nullopt;
    const auto& q = contours[0].fill;
    if (q.size() != 6) return std::nullopt;
    if (!(q[3] == q[0]) || !(q[4] == q[2])) return std::nullopt;
    if (q[1].x != q[0].x || q[5].y != q[0].y || q[2].x != q[5].x || q[4].y != q[1].y) return std::nullopt;
    return Rect{q[0].x, q[0].y, q[5].x - q[0].x, q[1].y - q[0].y};
}

} // namespace vexel_g
