// Joint anchors: a joint pinned to the weighted centroid of a vertex group on the one skinned
// object bound to it; and how far a hair guide's scalp vertex moved since the bind pose.
#include <limits>

#include "mesh/evaluator/matrices.h"
#include "mesh/loading/loader.h"

namespace game_mesh::loader {

namespace anchors {

// Gives an empty optional for a joint without an anchor. Otherwise exactly one object must both
// list the joint and own a group of the anchor's name; the group's weighted centroid on that
// object's morphed cage, taken to world space, is the result.
std::expected<std::optional<Vec3>, LoadError> resolve_anchor(const Objects& objects, std::size_t joint,
                                                             const Morphed& morphed,
                                                             const std::vector<matrix4::Matrix4>& world,
                                                             const Parents& parents) {
    const Object& j = objects[joint];
    if (!j.parts().anchor) return std::optional<Vec3>{};
    const std::string& group_name = *j.parts().anchor;
    std::optional<std::size_t> carrier;
    const VertexGroup* group = nullptr;
    // The search goes on after a hit, since a second carrier has to be reported as ambiguous and
    // not settled by object order.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        if (std::find(o.parts().joints.begin(), o.parts().joints.end(), j.name) == o.parts().joints.end())
            continue;
        const VertexGroup* found = nullptr;
        for (const auto& g : o.parts().groups)
            if (g.name == group_name) {
                found = &g;
                break;
            }
        if (!found) continue;
        if (carrier) return std::unexpected(LoadError::of(LoadError::Kind::AnchorGroupAmbiguous, j.name, group_name));
        carrier = i;
        group = found;
    }
    if (!carrier) return std::unexpected(LoadError::of(LoadError::Kind::AnchorGroupUnbound, j.name, group_name));
    const std::size_t c = *carrier;
    if (c < parents.size() && parents[c]) {
        std::size_t a = *parents[c];
        // An anchored ancestor would make the carrier's own place depend on another anchor being
        // resolved, so it is refused as a cycle.
        for (std::size_t steps = 0; a < objects.size(); ++steps) {
            if (objects[a].parts().anchor)
                return std::unexpected(LoadError::of(LoadError::Kind::AnchorCycle, j.name, objects[a].name));
            // The step count ends the walk even when the parents form a loop: with three objects,
            // at most three ancestors are looked at.
            if (a >= parents.size() || steps + 1 >= objects.size() || !parents[a]) break;
            a = *parents[a];
        }
    }
    if (c < morphed.size()) {
        Vec3 sum{0, 0, 0};
        float weights = 0;
        for (const auto& gw : group->weights) {
            // A vertex past the morphed list adds neither position nor weight, so the mean stays
            // correct for the vertices that remain.
            if (gw.vertex >= morphed[c].size()) continue;
            const Vec3& p = morphed[c][gw.vertex];
            for (int k = 0; k < 3; ++k) sum[k] = std::fma(gw.weight, p[k], sum[k]);
            weights += gw.weight;
        }
        // Keeps the division away from a zero or negative total; such a group falls through to the
        // weightless error, as does a carrier with no morphed positions. For weights 1 and 3 at x
        // = 0 and x = 4, the sum is 12, the total 4 and the centroid x = 3.
        if (weights > std::numeric_limits<float>::epsilon()) {
            const Vec3 centroid{sum[0] / weights, sum[1] / weights, sum[2] / weights};
            return std::optional<Vec3>{
                evaluator::transform_point(c < world.size() ? world[c] : matrix4::Matrix4::identity(), centroid)};
        }
    }
    return std::unexpected(LoadError::of(LoadError::Kind::AnchorGroupWeightless, j.name, group_name));
}

// The result is parallel to the object list, with an empty entry for each object that has no
// anchor. The first failure ends it.
std::expected<std::vector<std::optional<Vec3>>, LoadError> resolve_anchors(
    const Objects& objects, const Morphed& morphed,
    const std::vector<matrix4::Matrix4>& world, const Parents& parents) {
    std::vector<std::optional<Vec3>> out;
    out.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        auto a = resolve_anchor(objects, i, morphed, world, parents);
        if (!a) return std::unexpected(a.error());
        out.push_back(*a);
    }
    return out;
}

} // namespace anchors

namespace evaluate {

// Both places of the vertex are measured in the hair object's own space, the current one through
// its posed inverse and the rest one through its bind inverse. If scalp and hair share one rigid
// motion and no morph acts, the two cancel and the displacement is zero.
std::optional<Vec3> anchor_displacement(std::size_t v, std::size_t s, const Object& scalp,
                                        std::span<const Vec3> morphed,
                                        const std::vector<matrix4::Matrix4>* skinning,
                                        const std::vector<matrix4::Matrix4>& bind,
                                        const std::vector<matrix4::Matrix4>& posed,
                                        const matrix4::Matrix4& inverse_bind, const matrix4::Matrix4& inverse_posed) {
    if (v >= scalp.parts().cage.positions.size() || v >= morphed.size() || s >= bind.size())
        return std::nullopt;
    Vec3 current;
    if (skinning) {
        if (v >= scalp.parts().skin.size()) return std::nullopt;
        // The skinned path goes through bind-world space first, then deforms a list of this one
        // vertex with its own skin entry.
        const auto moved = evaluator::deform({evaluator::transform_point(bind[s], morphed[v])},
                                             {scalp.parts().skin[v]}, *skinning);
        if (moved.empty()) return std::nullopt;
        current = moved[0];
    } else {
        if (s >= posed.size()) return std::nullopt;
        current = evaluator::transform_point(posed[s], morphed[v]);
    }
    // The rest place uses the unmorphed cage, so a morph counts as movement too.
    const Vec3 rest = evaluator::transform_point(bind[s], scalp.parts().cage.positions[v]);
    const Vec3 a = evaluator::transform_point(inverse_posed, current), b = evaluator::transform_point(inverse_bind, rest);
    return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

} // namespace evaluate

} // namespace game_mesh::loader
