/*
 * Compares two records down to the bits of their numbers in two steps: the record's own `==`, then
 * a second look at its float fields. Each public function puts `a == b` first in its `&&` chain,
 * and the helpers rely on that: they index, dereference and `std::get` the second record by the
 * shape of the first. Lists go down as spans, either to one byte compare or to `all_bits` with a
 * lambda for each pair of elements.
 */
#include "mesh/same_bits.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace game_mesh {

namespace {

// The number fields `==` has already found equal by value, compared again by their bits.
bool bits(float a, float b) {
    // 0.0f and -0.0f pass `==`, but their bits are 0x00000000 and 0x80000000, so this returns
    // false for them.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool bits(const std::optional<float>& a, const std::optional<float>& b) {
    // After `==` both are set or both are empty, so one empty side is enough to know there is
    // nothing to compare.
    return !a || !b || bits(*a, *b);
}

bool bits(const Rotor& a, const Rotor& b) {
    return bits(a.s, b.s) && bits(a.xy, b.xy) && bits(a.xz, b.xz) && bits(a.yz, b.yz);
}

// Lists of plain number records, of equal length after `==`: one compare of their bytes. Records
// with padding would compare it too, so only packed ones are taken.
template <class T> bool bits(std::span<const T> a, std::span<const T> b) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The `empty` test keeps `memcmp` away from the data pointer of an empty span, which may be
    // null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
// The byte compare needs records without padding. A new field that changes one of these sizes
// stops the build here, and its layout has to be checked before the number is raised.
static_assert(sizeof(Vec3) == 12 && sizeof(GroupWeight) == 8 && sizeof(MorphDelta) == 16);
// Each keyframe is 4 bytes larger than its value: 4 + 4, 12 + 4 and 16 + 4.
static_assert(sizeof(std::array<float, 2>) == 8 && sizeof(Keyframe<float>) == 8 &&
              sizeof(Keyframe<Vec3>) == 16 && sizeof(Keyframe<Rotor>) == 20);

template <class T> bool bits(const std::vector<T>& a, const std::vector<T>& b) {
    return bits(std::span<const T>(a), std::span<const T>(b));
}

bool bits(const Transform& a, const Transform& b) {
    // Translation and scale are put in a two-element vector on each side only to reuse the byte
    // compare for lists.
    return bits(std::vector<Vec3>{a.translation, a.scale}, std::vector<Vec3>{b.translation, b.scale}) &&
           bits(a.rotation, b.rotation);
}

// Influences are optional, and the bytes of an empty one mean nothing, so this goes slot by slot
// instead of using `memcmp`. It does not check lengths or whether `b` has the slot filled; `==`
// must have settled both.
bool bits(std::span<const VertexWeights> a, std::span<const VertexWeights> b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t k = 0; k < a[i].influences.size(); ++k)
            if (a[i].influences[k] && !bits(a[i].influences[k]->weight, b[i].influences[k]->weight))
                return false;
    return true;
}

// Runs `same` on pairs at equal positions and stops at the first difference. The length of `a`
// bounds the loop for both, so the lists must already be known to be equally long.
template <class T, class F> bool all_bits(std::span<const T> a, std::span<const T> b, F&& same) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// A list one record shares with the other is the same without a look at it.
template <class T> bool bits(const List<T>& a, const List<T>& b) {
    return a.shares(b) || bits(a.get(), b.get());
}
template <class T, class F> bool all_bits(const List<T>& a, const List<T>& b, F&& same) {
    return a.shares(b) || all_bits(a.get(), b.get(), same);
}
template <class T, class F> bool all_bits(const std::vector<T>& a, const std::vector<T>& b, F&& same) {
    return all_bits(std::span<const T>(a), std::span<const T>(b), same);
}

// The fields an object shares with a mesh, after `==`.
bool geometry_bits(const CageMesh& cage_a, const CageMesh& cage_b, const List<VertexWeights>& skin_a,
                   const List<VertexWeights>& skin_b, const List<VertexGroup>& groups_a,
                   const List<VertexGroup>& groups_b, const List<UvLayer>& uvs_a,
                   const List<UvLayer>& uvs_b, const List<MorphTarget>& targets_a,
                   const List<MorphTarget>& targets_b, const Shade& shade_a, const Shade& shade_b) {
    // Only the numbers are looked at again here. The angle is compared whatever the mode is, since
    // `==` may have passed over it.
    return bits(cage_a.positions, cage_b.positions) && bits(skin_a, skin_b) &&
           all_bits(groups_a, groups_b,
                    [](const auto& x, const auto& y) { return bits(x.weights, y.weights); }) &&
           all_bits(uvs_a, uvs_b, [](const auto& x, const auto& y) { return bits(x.coords, y.coords); }) &&
           all_bits(targets_a, targets_b,
                    [](const auto& x, const auto& y) { return bits(x.deltas, y.deltas); }) &&
           shade_a.mode == shade_b.mode && bits(shade_a.angle, shade_b.angle);
}

bool bits(const ModifierSpec& a, const ModifierSpec& b) {
    // `std::get` throws if `b` holds another kind, so this may run only after `==` has found the
    // kinds equal. Kinds without a branch here rest on `==` alone.
    if (const auto* x = std::get_if<ModifierSpec::Bevel>(&a.kind))
        return bits(x->width, std::get<ModifierSpec::Bevel>(b.kind).width);
    if (const auto* x = std::get_if<ModifierSpec::Solidify>(&a.kind))
        return bits(x->thickness, std::get<ModifierSpec::Solidify>(b.kind).thickness);
    if (const auto* x = std::get_if<ModifierSpec::Array>(&a.kind))
        return bits(std::vector<Vec3>{x->offset},
                    std::vector<Vec3>{std::get<ModifierSpec::Array>(b.kind).offset});
    return true;
}

bool bits(const Hair& a, const Hair& b) {
    return bits(a.clump, b.clump) && bits(a.length_var, b.length_var) &&
           all_bits(a.strands, b.strands,
                    [](const auto& x, const auto& y) { return bits(x.points, y.points); });
}

// `C` is the curve type found in the first channel, and the second must hold the same one or
// `std::get` throws. The keys go to the byte compare, so a new key type needs its size asserted
// above.
template <class C> bool curve_bits(const C& a, const Curve& b) {
    return bits(a.keys, std::get<C>(b.kind).keys);
}

} // namespace

bool same_bits(const Object& a, const Object& b) {
    // `a == b` has to stay first: the hair of `b` is dereferenced at the end after a test of `a`
    // alone.
    return a == b && bits(a.transform, b.transform) && bits(a.pose, b.pose) && bits(a.parts().uv_box, b.parts().uv_box) &&
           geometry_bits(a.parts().cage, b.parts().cage, a.parts().skin, b.parts().skin, a.parts().groups,
                         b.parts().groups, a.parts().uv_layers, b.parts().uv_layers, a.parts().morph_targets,
                         b.parts().morph_targets, a.shade, b.shade) &&
           all_bits(a.parts().morph_weights, b.parts().morph_weights,
                    [](const auto& x, const auto& y) { return bits(x.value, y.value); }) &&
           all_bits(a.parts().modifiers, b.parts().modifiers,
                    [](const auto& x, const auto& y) { return bits(x.modifier, y.modifier); }) &&
           (!a.parts().hair || bits(*a.parts().hair, *b.parts().hair));
}

bool same_bits(const Mesh& a, const Mesh& b) {
    const MeshData &x = a.data, &y = b.data;
    const MeshParts &p = x.parts(), &q = y.parts();
    return a == b && geometry_bits(x.cage, y.cage, p.skin, q.skin, p.groups, q.groups, p.uv_layers,
                                   q.uv_layers, p.morph_targets, q.morph_targets, x.shade, y.shade);
}

bool same_bits(const Material& a, const Material& b) {
    return a == b && a.alpha.mode == b.alpha.mode && bits(a.alpha.cutoff, b.alpha.cutoff);
}

bool same_bits(const Animation& a, const Animation& b) {
    return a == b && bits(a.fps, b.fps) &&
           all_bits(a.channels, b.channels, [](const Channel& x, const Channel& y) {
               // The visit picks the curve type of `x`; `curve_bits` then takes that same type out
               // of `y`.
               return std::visit([&](const auto& curve) { return curve_bits(curve, y.curve); }, x.curve.kind);
           });
}

} // namespace game_mesh
