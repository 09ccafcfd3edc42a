// Collision of a vertical capsule (a walking character) with triangle meshes: which floor it stands
// on and how far it must be pushed out of walls. A world holds one mesh per scene object under a
// hierarchy of mesh bounds, and every mesh of 17 or more triangles has a hierarchy of its own, so a
// query only tests the triangles whose boxes reach into the capsule's box. Pure computation: no
// threads, no files; a world does not change after it is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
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
    void collect_overlapping(const Aabb& query, std::vector<std::size_t>& out) const;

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

class TriangleMesh {
  public:
    // Groups of three indices; trailing indices, groups with an index past the positions and
    // degenerate triangles are dropped. The triangles name their corners in the positions kept, so
    // a corner that several triangles share is held once.
    [[nodiscard]] static TriangleMesh from_vertices(std::vector<Vec3> positions,
                                                    const std::vector<std::uint32_t>& indices);

    [[nodiscard]] std::optional<CapsuleContact> collide_capsule(const Vec3& start, const Vec3& end, const Vec3& up,
                                                                bool rising, float radius) const;

    // Null for a mesh under `hierarchy_threshold` triangles.
    [[nodiscard]] const Bvh* hierarchy() const { return bvh_.get(); }
    [[nodiscard]] std::size_t triangle_count() const { return triangles_; }
    [[nodiscard]] Triangle triangle(std::size_t i) const {
        const std::byte* corners = data_.data() + std::size_t{positions_} * sizeof(Vec3);
        std::array<std::uint32_t, 3> c;
        if (wide_) {
            std::memcpy(c.data(), corners + i * 12, 12);
        } else {
            std::array<std::uint16_t, 3> narrow;
            std::memcpy(narrow.data(), corners + i * 6, 6);
            c = {narrow[0], narrow[1], narrow[2]};
        }
        Triangle t;
        for (std::size_t k = 0; k < 3; ++k) std::memcpy(t[k].data(), data_.data() + c[k] * sizeof(Vec3), sizeof(Vec3));
        return t;
    }
    // The unit normal of triangle `i`, made from its corners when asked: a scene's collision holds
    // its triangles only.
    [[nodiscard]] Vec3 normal(std::size_t i) const;
    [[nodiscard]] const Aabb& bounds() const { return bounds_; }

  private:
    // Shared by the copies a rebuild's record takes over.
    std::shared_ptr<const Bvh> bvh_;
    // The positions the triangles name, then three indices for each triangle: 16-bit ones while
    // there are at most 65,536 positions, else 32-bit. One block, so a small mesh is one allocation.
    std::vector<std::byte> data_;
    std::uint32_t positions_ = 0, triangles_ = 0;
    bool wide_ = false;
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
