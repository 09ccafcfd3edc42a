/*
 * Answers capsule queries against triangle meshes in two stages, boxes first and exact triangle
 * tests second. CollisionWorld::collide_capsule picks meshes through a Bvh over their bounds, and
 * TriangleMesh::collide_capsule then picks triangles, through the shape's own Bvh when it is large
 * enough. Steep triangles give pushes, merged by combine_push, while floor triangles give a ground
 * distance of which the highest wins. Geometry sits in Shape blocks that several placed meshes can
 * share, so corners are transformed when a triangle is read. Both kinds of hierarchy are made by
 * the first query that needs them.
 */
#include "scene/collision/collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/numbers.h"

namespace collision {

Aabb Aabb::empty() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

// A NaN coordinate leaves the box as it was: std::min and std::max return their first argument
// when the comparison with the second fails, so the order of the arguments matters here.
void Aabb::grow(const Vec3& p) {
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

void Aabb::grow(const Aabb& b) {
    grow(b.min);
    grow(b.max);
}

bool Aabb::overlaps(const Aabb& o) const {
    for (int i = 0; i < 3; ++i) {
        if (!(min[i] <= o.max[i] && o.min[i] <= max[i])) return false;
    }
    return true;
}

namespace {

// The branch over `items` (indices into `boxes`, two or more) added to `nodes`; answers its place.
std::uint32_t build_branch(const std::vector<Aabb>& boxes, std::span<std::uint32_t> items,
                           std::vector<bvh::Node>& nodes) {
    Aabb bounds = Aabb::empty();
    for (std::uint32_t i : items) bounds.grow(boxes[i]);
    Vec3 extent = bounds.max - bounds.min;
    int axis = 2;
    // Ties go to the earlier axis, so a cube splits along x.
    if (extent[0] >= extent[1] && extent[0] >= extent[2]) {
        axis = 0;
    } else if (extent[1] >= extent[2]) {
        axis = 1;
    }
    // Besides boxes holding NaN, one straight from Aabb::empty() has a NaN midpoint too, since
    // +inf plus -inf is NaN; a plain < would then break the ordering std::sort requires.
    auto mid = [&](std::uint32_t i) { return (boxes[i].min[axis] + boxes[i].max[axis]) * 0.5f; };
    // The total order keeps the sort well defined when a box holds NaN.
    std::sort(items.begin(), items.end(),
              [&](std::uint32_t a, std::uint32_t b) { return base::total_order_less(mid(a), mid(b)); });
    // The branch takes its place before its children are built, which puts the root at 0, where
    // collect_where starts its walk.
    const auto at = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back({bounds, {}, {}});
    // Halving by count, not by position, keeps the depth logarithmic even when all midpoints
    // coincide, and neither side is empty for two or more items. Five items split into 2 and 3,
    // and the 3 into 1 and 2, which makes four branches.
    const std::size_t half = items.size() / 2;
    const std::array<std::span<std::uint32_t>, 2> sides{items.first(half), items.subspan(half)};
    for (std::size_t k = 0; k < 2; ++k) {
        const bool item = sides[k].size() == 1;
        // The recursion appends to `nodes`, so the child is worked out first and the branch is
        // looked up by index afterwards; a reference taken earlier would dangle if the list
        // reallocated.
        const std::uint32_t child = item ? sides[k][0] : build_branch(boxes, sides[k], nodes);
        nodes[at].child[k] = child;
        nodes[at].item[k] = item;
    }
    return at;
}

} // namespace

Bvh Bvh::build(const std::vector<Aabb>& boxes) {
    Bvh tree;
    if (boxes.empty()) return tree;
    if (boxes.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a collision hierarchy of more than 2^32 - 1 items");
    // A branch needs two children, so a lone item has no node and no box to test. Callers get it
    // for whatever query they make and must check its bounds themselves.
    if (boxes.size() == 1) {
        tree.single_ = 0;
        return tree;
    }
    std::vector<std::uint32_t> items(boxes.size());
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = static_cast<std::uint32_t>(i);
    tree.nodes_.reserve(boxes.size() - 1);
    build_branch(boxes, items, tree.nodes_);
    return tree;
}

namespace triangle {

// Finds which corner, edge or face region `p` projects into, by signs of dot products. The order
// matters, as later tests assume the earlier regions were ruled out. For a = (0,0,0), b = (4,0,0),
// c = (0,4,0) and p = (1,1,5), va = 128 and vb = vc = 64, so k = 1/256 and the answer is a + ab/4
// + ac/4 = (1,1,0).
Vec3 closest_point(const Triangle& t, const Vec3& p) {
    const Vec3& a = t[0];
    const Vec3& b = t[1];
    const Vec3& c = t[2];
    Vec3 ab = b - a, ac = c - a;
    Vec3 ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    Vec3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    // The divisor d1 - d3 equals the squared length of ab, so it is positive unless a and b
    // coincide; the divisors for the other two edges are likewise the squared lengths of ac and
    // bc.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    Vec3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float k = 1 / (va + vb + vc);
    return a + ab * (vb * k) + ac * (vc * k);
}

// Makes one round of projections: from `a` to the triangle, from there to the segment, and from
// that point back to the triangle. The push runs from the triangle towards the segment, so it
// works from either side of the face.
std::optional<Vec3> capsule_push(const Triangle& t, const Vec3& a, const Vec3& b, float radius) {
    Vec3 c1 = closest_point(t, a);
    Vec3 d = b - a;
    float dd = dot(d, d);
    Vec3 s = a;
    // A segment of almost no length is treated as the point `a`, which avoids dividing by a
    // vanishing `dd`.
    if (dd >= 1e-10f) s = a + d * std::clamp(dot(c1 - a, d) / dd, 0.0f, 1.0f);
    Vec3 c2 = closest_point(t, s);
    Vec3 v = s - c2;
    float q = dot(v, v);
    // Below 1e-10 the axis practically lies on the triangle and `v` gives no usable direction, so
    // there is no push. Otherwise its length is the missing distance: with radius 0.5 and the axis
    // 0.3 away, 0.2.
    if (q < radius * radius && q >= 1e-10f) {
        float l = std::sqrt(q);
        return v * (radius - l) / l;
    }
    return std::nullopt;
}

// Solves for the crossing point in barycentric coordinates `u` and `v` along the two edges from
// t[0]. The sign of `det` is not tested, so both faces count, and the distance may be negative,
// for a triangle behind `origin`.
std::optional<float> ground_distance_at(const Triangle& t, const Vec3& origin, const Vec3& direction) {
    Vec3 e1 = t[1] - t[0], e2 = t[2] - t[0];
    Vec3 p = cross(direction, e2);
    float det = dot(e1, p);
    // Negated so that a NaN determinant is turned away together with the near-parallel ones.
    if (!(std::fabs(det) >= 1e-10f)) return std::nullopt;
    Vec3 s = origin - t[0];
    float u = dot(s, p) / det;
    // The small tolerance here and below accepts points slightly outside an edge, so a line
    // through the seam of two neighbouring triangles does not slip between them by rounding.
    if (u < -1e-4f) return std::nullopt;
    Vec3 q = cross(s, e1);
    float v = dot(direction, q) / det;
    if (v < -1e-4f || u + v > 1.0001f) return std::nullopt;
    return dot(e2, q) / det;
}

} // namespace triangle

// Afterwards `total` reaches at least as far along p's direction as `p` does. With total (0.2,0,0)
// and p (0.3,0,0) just 0.1 is added, while a perpendicular `p` is added whole. A push against
// `total` takes back some of it, so the result can depend on the order of calls.
void combine_push(Vec3& total, const Vec3& p) {
    float l = length(p);
    // Leaves `total` alone for a zero push, which has no direction, and for a NaN one.
    if (!(l > 0)) return;
    Vec3 d = p / l;
    float a = dot(total, d);
    if (l > a) total += d * (l - a);
}

namespace {

Aabb capsule_box(const Vec3& start, const Vec3& end, float radius) {
    Aabb b;
    for (int i = 0; i < 3; ++i) {
        b.min[i] = std::min(start[i], end[i]) - radius;
        b.max[i] = std::max(start[i], end[i]) + radius;
    }
    return b;
}

bool nonzero(const Vec3& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; }

} // namespace

std::shared_ptr<Shape> Shape::of(std::span<const Vec3> positions, std::span<const std::uint32_t> corners) {
    auto shape = std::make_shared<Shape>();
    // Without triangles the positions are not stored either, and the bounds stay those of
    // Aabb::empty().
    if (corners.empty()) return shape;
    if (positions.size() > std::numeric_limits<std::uint32_t>::max() ||
        corners.size() / 3 > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a collision mesh of more than 2^32 - 1 positions or triangles");
    shape->positions_ = static_cast<std::uint32_t>(positions.size());
    shape->triangles_ = static_cast<std::uint32_t>(corners.size() / 3);
    // With 65,536 positions the largest index is 65,535, which still fits in 16 bits; corners()
    // relies on this same flag to read the indices back.
    shape->wide_ = positions.size() > 65536;
    const std::size_t position_bytes = positions.size() * sizeof(Vec3);
    shape->data_.resize(position_bytes + corners.size() * (shape->wide_ ? 4 : 2));
    if (position_bytes != 0) std::memcpy(shape->data_.data(), positions.data(), position_bytes);
    std::byte* at = shape->data_.data() + position_bytes;
    for (const std::uint32_t k : corners) {
        // The bounds grow from corners, not from the whole position list, so positions no triangle
        // uses do not widen them. The caller must have checked `k` against the position count.
        shape->bounds_.grow(positions[k]);
        if (shape->wide_) {
            std::memcpy(at, &k, 4);
            at += 4;
        } else {
            const auto narrow = static_cast<std::uint16_t>(k);
            std::memcpy(at, &narrow, 2);
            at += 2;
        }
    }
    return shape;
}

namespace {

// Written so that NaN corners (whose cross product is NaN) count as degenerate as well.
bool degenerate(const Triangle& t) {
    // The cross product's length is twice the triangle's area, so triangles of area up to about
    // 5e-7 are rejected. This also keeps normal() from dividing by zero.
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    return !(dot(n, n) > 1e-12f);
}

} // namespace

std::shared_ptr<const Shape> Shape::make(std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
    std::vector<std::uint32_t> kept;
    kept.reserve(indices.size() / 3 * 3);
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3) {
        const std::array<std::uint32_t, 3> c{indices[i], indices[i + 1], indices[i + 2]};
        // Shape::of indexes the positions unchecked, so bad groups have to go here.
        if (c[0] >= positions.size() || c[1] >= positions.size() || c[2] >= positions.size()) continue;
        kept.insert(kept.end(), c.begin(), c.end());
    }
    return Shape::of(positions, kept);
}

TriangleMesh TriangleMesh::from_vertices(std::vector<Vec3> positions, const std::vector<std::uint32_t>& indices) {
    TriangleMesh mesh;
    std::vector<std::uint32_t> kept;
    kept.reserve(indices.size() / 3 * 3);
    for (std::size_t i = 0; i + 3 <= indices.size(); i += 3) {
        const std::array<std::uint32_t, 3> c{indices[i], indices[i + 1], indices[i + 2]};
        if (c[0] >= positions.size() || c[1] >= positions.size() || c[2] >= positions.size()) continue;
        const Triangle t{positions[c[0]], positions[c[1]], positions[c[2]]};
        // The positions are final here, unlike in Shape::make, so degeneracy can be settled once
        // and queries on this mesh need no check of their own.
        if (degenerate(t)) continue;
        kept.insert(kept.end(), c.begin(), c.end());
        for (const Vec3& p : t) mesh.bounds_.grow(p);
    }
    // With no triangle left the mesh has no shape, reports a triangle count of 0 and keeps bounds
    // that overlap nothing.
    if (kept.empty()) return mesh;
    mesh.shape_ = Shape::of(positions, kept);
    return mesh;
}

const Bvh* Shape::hierarchy() const {
    if (triangles_ < hierarchy_threshold) return nullptr;
    // Meshes sharing this shape may ask at the same time; std::call_once lets one of them build
    // and makes the others wait until `bvh_` is complete. Item numbers in the tree are triangle
    // numbers.
    std::call_once(made_, [this] {
        std::vector<Aabb> boxes;
        boxes.reserve(triangles_);
        for (std::size_t i = 0; i < triangles_; ++i) {
            Aabb b = Aabb::empty();
            for (const std::uint32_t k : corners(i)) b.grow(position(k));
            boxes.push_back(b);
        }
        bvh_ = Bvh::build(boxes);
    });
    return &*bvh_;
}

// Works from centre and half-size: the half-sizes are weighted by the absolute matrix entries,
// which bounds the placed corners without visiting the eight of them. `size` sums the magnitudes
// of the terms, because rounding follows those even where the terms cancel in `centre`. For an
// identity placement moved by 10 along x and a box from -1 to 1, centre is 10, extent 1, size 11
// and slack about 0.00011.
Aabb placed_box(const Aabb& box, const Placement& place) {
    Aabb out;
    for (std::size_t r = 0; r < 3; ++r) {
        float centre = place[r][3], extent = 0, size = std::fabs(place[r][3]);
        for (std::size_t j = 0; j < 3; ++j) {
            const float mid = (box.min[j] + box.max[j]) * 0.5f, half = (box.max[j] - box.min[j]) * 0.5f;
            centre = std::fma(place[r][j], mid, centre);
            extent = std::fma(std::fabs(place[r][j]), half, extent);
            size = std::fma(std::fabs(place[r][j]), std::max(std::fabs(box.min[j]), std::fabs(box.max[j])), size);
        }
        // Far wider than the rounding of a placed corner, which is within a few units in the last
        // place of the largest term that made it.
        const float slack = size * 1e-5f + std::numeric_limits<float>::min();
        out.min[r] = centre - extent - slack;
        out.max[r] = centre + extent + slack;
    }
    return out;
}

TriangleMesh TriangleMesh::placed(const std::shared_ptr<const Shape>& shape, const Placement& place) {
    TriangleMesh mesh;
    // The placement must be set before triangle() is called below, since that places the corners
    // through it.
    mesh.place_ = place;
    mesh.placed_ = true;
    if (shape && shape->triangles_ >= hierarchy_threshold) {
        mesh.shape_ = shape;
        // Checking the triangles here would cost a pass over the whole shape for each placement,
        // so the queries do it for the candidates they reach.
        mesh.unchecked_ = true;
        mesh.bounds_ = placed_box(shape->bounds_, place);
        return mesh;
    }
    // A small shape is checked at once, which also yields exact bounds. The first degenerate
    // triangle ends the loop, and the partly grown bounds are dropped with this mesh.
    bool whole = shape && shape->triangles_ > 0 && shape->triangles_ < hierarchy_threshold;
    if (whole) {
        mesh.shape_ = shape;
        for (std::size_t i = 0; i < shape->triangles_ && whole; ++i) {
            const Triangle t = mesh.triangle(i);
            whole = !degenerate(t);
            for (const Vec3& p : t) mesh.bounds_.grow(p);
        }
        if (whole) return mesh;
    }
    if (!shape) return TriangleMesh{};
    std::vector<Vec3> positions(shape->positions_);
    // Positions are placed here once and for all, so the mesh that from_vertices returns carries
    // no placement and would not apply it twice.
    for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = mesh.at(shape->position(k));
    std::vector<std::uint32_t> corners;
    corners.reserve(std::size_t{shape->triangles_} * 3);
    for (std::size_t i = 0; i < shape->triangles_; ++i) {
        const auto c = shape->corners(i);
        corners.insert(corners.end(), c.begin(), c.end());
    }
    return from_vertices(std::move(positions), corners);
}

// The triangle must not be degenerate, or the division is by zero or nearly so; collide_capsule
// skips such triangles before asking.
Vec3 TriangleMesh::normal(std::size_t i) const {
    const Triangle t = triangle(i);
    const Vec3 c = cross(t[1] - t[0], t[2] - t[0]);
    return c / std::sqrt(dot(c, c));
}

std::optional<CapsuleContact> TriangleMesh::collide_capsule(const Vec3& start, const Vec3& end, const Vec3& up,
                                                            bool rising, float radius) const {
    Aabb box = capsule_box(start, end, radius);
    if (!box.overlaps(bounds_)) return std::nullopt;
    std::vector<std::size_t> candidates;
    if (const Bvh* bvh = hierarchy(); bvh && !bvh->empty()) {
        // The boxes of the tree are in the shape's own space, while the capsule is in the world's,
        // so a placed mesh moves each box it visits before comparing.
        if (placed_)
            bvh->collect_where([&](const Aabb& b) { return placed_box(b, place_).overlaps(box); }, candidates);
        else
            bvh->collect_overlapping(box, candidates);
    } else {
        candidates.resize(triangle_count());
        for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
    }
    // `foot` is the capsule's lowest point and `limit` is 60% of its height along `up`: with
    // radius 0.5 and centres 1 apart, 0.6 * (1 + 1) = 1.2. Floors higher than that above the foot
    // are not stood on.
    Vec3 foot = start - up * radius;
    float limit = 0.6f * (2 * radius + dot(end - start, up));
    CapsuleContact contact;
    const std::size_t triangles = triangle_count();
    for (std::size_t i : candidates) {
        if (i >= triangles) continue;
        const Triangle t = triangle(i);
        if (unchecked_ && degenerate(t)) continue;
        const Vec3 n = normal(i);
        // Normals within 60 degrees of `up` make a floor; the rest, ceilings included, are walls.
        // A floor triangle gives no push, even when the ground test turns it down.
        if (dot(n, up) > 0.5f) {
            auto hit = triangle::ground_distance_at(t, foot, up);
            if (!hit) continue;
            float t = *hit;
            // Ground may lie up to 0.2 below the foot, so a capsule slightly above a floor still
            // finds it. A rising capsule is held to 0.05 above the foot instead of `limit`, so it
            // is not lifted onto a ledge it is passing.
            if (t < -0.2f || t > limit) continue;
            if (rising || t <= 0) {
                if (!(t <= 0.05f)) continue;
            }
            if (!contact.ground || t > contact.ground->distance) contact.ground = GroundHit{t, n};
        } else if (auto p = triangle::capsule_push(t, start, end, radius)) {
            combine_push(contact.push, *p);
        }
    }
    if (contact.ground || nonzero(contact.push)) return contact;
    return std::nullopt;
}

CollisionWorld CollisionWorld::create(std::vector<TriangleMesh> meshes) {
    CollisionWorld world;
    world.meshes_ = std::move(meshes);
    return world;
}

CapsuleContact CollisionWorld::collide_capsule(const CapsuleShape& capsule, const Vec3& up, const Vec3& motion) const {
    CapsuleContact result;
    bool rising = dot(up, motion) > 0;
    // Mesh bounds are the items here, so candidate numbers index `meshes_`. take_meshes() drops
    // this tree together with the meshes it numbers.
    if (!bvh_) {
        std::vector<Aabb> boxes;
        boxes.reserve(meshes_.size());
        for (const TriangleMesh& m : meshes_) boxes.push_back(m.bounds());
        bvh_ = Bvh::build(boxes);
    }
    if (bvh_->empty()) return result;
    std::vector<std::size_t> candidates;
    bvh_->collect_overlapping(capsule_box(capsule.start, capsule.end, capsule.radius), candidates);
    for (std::size_t i : candidates) {
        if (i >= meshes_.size()) continue;
        // A candidate may still be far away, since the tree tests the boxes of branches and not of
        // single meshes; the mesh checks its own bounds first.
        auto r = meshes_[i].collide_capsule(capsule.start, capsule.end, up, rising, capsule.radius);
        if (!r) continue;
        // The same rule as within a mesh: the highest ground wins, and on a tie the one found
        // first stays.
        if (r->ground && (!result.ground || r->ground->distance > result.ground->distance)) result.ground = r->ground;
        combine_push(result.push, r->push);
    }
    return result;
}

} // namespace collision
