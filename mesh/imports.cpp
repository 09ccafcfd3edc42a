// Patching an imported object with an `@override` object: the override's set fields are taken
// over; geometry always stays with the file it came from.
#include "mesh/sections.h"

namespace game_mesh::imports {

namespace {
// Exact comparison, with no tolerance. The test is written as a negated equality so that a NaN
// component counts as different from the default, while -0.0 still equals 0.0.
bool not_all(const Vec3& v, float value) {
    for (float c : v) {
        if (!(c == value)) return true;
    }
    return false;
}

bool is_identity(const Rotor& r) {
    return r == identity_rotor();
}
} // namespace

// A field that holds its default counts as unset. An override with translation (0, 0, 0) or flat
// shading therefore leaves the target's value alone and cannot reset it.
void apply_overrides(Object& target, const Object& o) {
    if (not_all(o.transform.translation, 0.0f)) target.transform.translation = o.transform.translation;
    if (!is_identity(o.transform.rotation)) target.transform.rotation = o.transform.rotation;
    if (not_all(o.transform.scale, 1.0f)) target.transform.scale = o.transform.scale;
    if (!is_identity(o.pose)) target.pose = o.pose;
    if (o.parent) target.parent = o.parent;
    if (o.material) target.material = o.material;
    if (o.parts().instance) target.edit_parts().instance = o.parts().instance;
    if (o.parts().anchor) target.edit_parts().anchor = o.parts().anchor;
    if (o.parts().uv_box) target.edit_parts().uv_box = o.parts().uv_box;
    if (o.shade.mode != Shade::Mode::Flat) target.shade = o.shade;
    // Tags are appended without comparing keys, so a key present on both sides ends up twice, the
    // target's entry first.
    target.tags.insert(target.tags.end(), o.tags.begin(), o.tags.end());
    if (!o.parts().joints.empty()) target.edit_parts().joints = o.parts().joints;
    if (!o.parts().skin.empty()) target.edit_parts().skin = o.parts().skin;
    // Merged by target name: the first match is replaced and a new name is appended. If the
    // override names a target twice, its later weight wins.
    for (const auto& weight : o.parts().morph_weights) {
        bool replaced = false;
        for (auto& existing : target.edit_parts().morph_weights.edit()) {
            if (existing.target == weight.target) {
                existing = weight;
                replaced = true;
                break;
            }
        }
        if (!replaced) target.edit_parts().morph_weights.push_back(weight);
    }
}

} // namespace game_mesh::imports
