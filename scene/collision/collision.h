// Collision of a vertical capsule (a walking character) with triangle meshes: which floor it stands
// on and how far it must be pushed out of walls. A world holds one mesh per scene object under a
// hierarchy of mesh bounds, and every mesh of 17 or more triangles has a hierarchy of its own, so a
// query only tests the triangles whose boxes reach into the capsule's box. Pure computation: no
// threads, no files; a world does not change after it is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scene/collision/vector.h"

namespace collision {

// Axis-aligned box. Overlap is closed on both sides; any comparison with NaN fails, so a box
// holding NaN overlaps nothing.
struct Aabb {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};

    // min at +inf and max at -inf: grows from nothing and overlaps nothing.
    [[nodiscard]] static Aabb empty();
    void grow(const Vec3& p);
    void grow(const Aabb& b);
    [[nodiscard]] bool overlaps(const Aabb& other) const;
};

namespace bvh {

// A branch: its box and its two children, each an item or another branch. Items carry no box of
// their own: their branch's box is tested instead. The branches of a hierarchy are one list, so a
// hierarchy over n items is n - 1 of these and no allocation each.
struct Node {
    Aabb bounds;
    std::array<std::uint32_t, 2> child{}; // an item, or the place of a branch in the list
    std::array<bool, 2> item{};
};

} // namespace bvh

class Bvh {
  public:
    // Split at the median of the longest axis, down to single items.
    [[nodiscard]] static Bvh build(const std::vector<Aabb>& boxes);
    // Built over no items.
    [[nodiscard]] bool empty() const { return !single_ && nodes_.empty(); }
    // Appends every item reached through branches whose box overlaps `query` (a hierarchy of one
    // item gives it always).
    void collect_overlapping(const Aabb& query, std::vector<std::size_t>& out) const {
        collect_where([&](const Aabb& box) { return box.overlaps(query); }, out);
    }
    // The same for any test of a branch's box: a hierarchy made in a shape's own space is walked
    // for a placed copy of the shape by testing its boxes as placed.
    template <class Test> void collect_where(const Test& reaches, std::vector<std::size_t>& out) const {
        if (single_) {
            out.push_back(*single_);
            return;
        }
        if (nodes_.empty()) return;
        // An explicit stack of (item or branch, which): a degenerate hierarchy must not exhaust the
        // call stack. Items come out left side first, depth first.
        std::vector<std::pair<bool, std::uint32_t>> stack{{false, 0}};
        while (!stack.empty()) {
            const auto [item, at] = stack.back();
            stack.pop_back();
            if (item) {
                out.push_back(at);
                continue;
            }
            const bvh::Node& n = nodes_[at];
            if (!reaches(n.bounds)) continue;
            stack.emplace_back(n.item[1], n.child[1]);
            stack.emplace_back(n.item[0], n.child[0]);
        }
    }

  private:
    std::vector<bvh::Node> nodes_; // the root first
    std::optional<std::uint32_t> single_;
};

using Triangle = std::array<Vec3, 3>;

// The query shape: the centres of the lower and upper spheres and their radius.
struct CapsuleShape {
    Vec3 start{0, 0, 0};
    Vec3 end{0, 0, 0};
    float radius = 0;
};

struct GroundHit {
    // Along up from the capsule's lowest point to the ground triangle's plane; positive when the
    // ground lies above that point.
    float distance = 0;
    Vec3 normal{0, 0, 1};
};

struct CapsuleContact {
    std::optional<GroundHit> ground;
    // Moves the capsule out of the walls it penetrates; zero when none.
    Vec3 push{0, 0, 0};
};

namespace triangle {

[[nodiscard]] Vec3 closest_point(const Triangle& t, const Vec3& p);
// The vector that moves the segment a-b to distance `radius` from the triangle, when it is
// nearer than that (and not exactly touching it).
[[nodiscard]] std::optional<Vec3> capsule_push(const Triangle& t, const Vec3& a, const Vec3& b, float radius);
// Signed distance along `direction` from `origin` to where the ray's line crosses the triangle
// (edges and corners included); none when it misses or runs parallel.
[[nodiscard]] std::optional<float> ground_distance_at(const Triangle& t, const Vec3& origin, const Vec3& direction);

} // namespace triangle

// Adds `p` to `total` except the part `total` already covers along p's direction, so coplanar
// walls push once, not twice.
void combine_push(Vec3& total, const Vec3& p);

// Positions and the corners of their triangles, as a mesh names them before it is placed: one
// block, held once for every mesh of that shape (a scene places the same few shapes many times).
class Shape {
  public:
    // Groups of three indices; trailing indices and groups with an index past the positions are
    // dropped. Degenerate triangles are kept: whether a triangle is one depends on its placement.
    [[nodiscard]] static std::shared_ptr<const Shape> make(std::span<const Vec3> positions,
                                                           std::span<const std::uint32_t> indices);
    [[nodiscard]] std::size_t triangle_count() const { return triangles_; }
    [[nodiscard]] std::array<std::uint32_t, 3> corners(std::size_t i) const {
        const std::byte* at = data_.data() + std::size_t{positions_} * sizeof(Vec3);
        std::array<std::uint32_t, 3> c;
        if (wide_) {
            std::memcpy(c.data(), at + i * 12, 12);
        } else {
            std::array<std::uint16_t, 3> narrow;
            std::memcpy(narrow.data(), at + i * 6, 6);
            c = {narrow[0], narrow[1], narrow[2]};
        }
        return c;
    }
    [[nodiscard]] Vec3 position(std::size_t k) const {
        Vec3 p;
        std::memcpy(p.data(), data_.data() + k * sizeof(Vec3), sizeof(Vec3));
        return p;
    }
    // Over the triangles' boxes in the shape's own space, made by the first call (a query or a
    // pick that reaches the shape): every placement of the shape walks this one. Null for a shape
    // under `hierarchy_threshold` triangles.
    [[nodiscard]] const Bvh* hierarchy() const;
    // The box of the triangles' corners, in the shape's own space.
    [[nodiscard]] const Aabb& bounds() const { return bounds_; }
    // The same positions and corners, bit for bit.
    [[nodiscard]] bool same(const Shape& other) const {
        return positions_ == other.positions_ && triangles_ == other.triangles_ && data_ == other.data_;
    }

  private:
    friend class TriangleMesh;
    // The shape of `positions` and the groups of three of `corners` (each below the position count).
    [[nodiscard]] static std::shared_ptr<Shape> of(std::span<const Vec3> positions,
                                                   std::span<const std::uint32_t> corners);
    // The positions, then three indices for each triangle: 16-bit ones while there are at most
    // 65,536 positions, else 32-bit.
    std::vector<std::byte> data_;
    std::uint32_t positions_ = 0, triangles_ = 0;
    bool wide_ = false;
    Aabb bounds_ = Aabb::empty();
    mutable std::once_flag made_;
    mutable std::optional<Bvh> bvh_;
};

// An affine map as the upper three rows of a column-major 4x4 matrix: row r gives coordinate r of
// a placed point as fma(r0, x, fma(r1, y, fma(r2, z, r3))), as the mesh evaluator places a point.
using Placement = std::array<std::array<float, 4>, 3>;

// A box holding every point of `box` placed by `place` (as a placed point is made, and a little
// wider for the rounding): for choosing what to test, never for an answer.
[[nodiscard]] Aabb placed_box(const Aabb& box, const Placement& place);

class TriangleMesh {
  public:
    // Groups of three indices; trailing indices, groups with an index past the positions and
    // degenerate triangles are dropped. The triangles name their corners in the positions kept, so
    // a corner that several triangles share is held once.
    [[nodiscard]] static TriangleMesh from_vertices(std::vector<Vec3> positions,
                                                    const std::vector<std::uint32_t>& indices);
    // Answers as `from_vertices` of the shape's positions placed by `place` and its corners does,
    // triangle for triangle and bit for bit. The shape is shared, not copied, and the mesh keeps the
    // placement and places a triangle when a query reaches it: a shape of `hierarchy_threshold`
    // triangles or more is walked through its own hierarchy, made once for all its placements, its
    // triangles that the placement makes degenerate are passed over by the queries, and its bounds
    // are its shape's box placed (a little wider than the triangles'). A smaller shape is copied
    // and made whole as before when the placement makes any of its triangles degenerate.
    [[nodiscard]] static TriangleMesh placed(const std::shared_ptr<const Shape>& shape, const Placement& place);

    [[nodiscard]] std::optional<CapsuleContact> collide_capsule(const Vec3& start, const Vec3& end, const Vec3& up,
                                                                bool rising, float radius) const;

    // Null for a mesh under `hierarchy_threshold` triangles.
    [[nodiscard]] const Bvh* hierarchy() const { return shape_ ? shape_->hierarchy() : nullptr; }
    [[nodiscard]] std::size_t triangle_count() const { return shape_ ? shape_->triangle_count() : 0; }
    [[nodiscard]] Triangle triangle(std::size_t i) const {
        const std::array<std::uint32_t, 3> c = shape_->corners(i);
        Triangle t;
        for (std::size_t k = 0; k < 3; ++k) t[k] = at(shape_->position(c[k]));
        return t;
    }
    // The unit normal of triangle `i`, made from its corners when asked: a scene's collision holds
    // its triangles only.
    [[nodiscard]] Vec3 normal(std::size_t i) const;
    [[nodiscard]] const Aabb& bounds() const { return bounds_; }
    // Whether the mesh shares the block of its shape's positions and corners with `other`.
    [[nodiscard]] bool shares_shape(const TriangleMesh& other) const { return shape_ && shape_ == other.shape_; }
    // The shape in its own space, for a mesh that places it rather than holding a placed copy.
    [[nodiscard]] const Shape* placed_shape() const { return placed_ ? shape_.get() : nullptr; }

  private:
    [[nodiscard]] Vec3 at(const Vec3& p) const {
        if (!placed_) return p;
        Vec3 out;
        for (std::size_t r = 0; r < 3; ++r)
            out[r] = std::fma(place_[r][0], p[0], std::fma(place_[r][1], p[1], std::fma(place_[r][2], p[2], place_[r][3])));
        return out;
    }
    // Shared by the copies a rebuild's record takes over, and by every placement of one shape.
    std::shared_ptr<const Shape> shape_;
    Placement place_{};
    bool placed_ = false; // else the shape's positions are where the mesh lies
    bool unchecked_ = false; // placed triangles may be degenerate: queries pass such ones over
    Aabb bounds_ = Aabb::empty();
};

// Meshes with fewer triangles are tested one by one after the bounds check.
inline constexpr std::size_t hierarchy_threshold = 17;

class CollisionWorld {
  public:
    CollisionWorld() = default;
    [[nodiscard]] static CollisionWorld create(std::vector<TriangleMesh> meshes);

    // `up` is a unit direction; `motion` only decides whether the capsule is rising along it.
    [[nodiscard]] CapsuleContact collide_capsule(const CapsuleShape& capsule, const Vec3& up,
                                                 const Vec3& motion) const;
    [[nodiscard]] const std::vector<TriangleMesh>& meshes() const { return meshes_; }
    // Gives the meshes up, leaving an empty world: a world made again keeps them without copying
    // their hierarchies.
    [[nodiscard]] std::vector<TriangleMesh> take_meshes() {
        bvh_.reset();
        return std::exchange(meshes_, {});
    }

  private:
    std::vector<TriangleMesh> meshes_;
    // Made by the first capsule query: the world is made again for every edit of a scene, which
    // is walked in far less often than edited.
    mutable std::optional<Bvh> bvh_;
};

} // namespace collision
