// Morph targets: the weight chosen for each target (override, clip sample, the object's own) and
// its offsets applied to a copy of the cage, or baked into the cage for one stage.
#include <cmath>
#include <span>
#include <utility>

#include "mesh/loading/loader.h"

namespace game_mesh::loader::morph {

namespace {

// The first entry for the target counts, whatever its stage. No entry gives nullopt, which callers
// keep apart from a weight of 0 until the fallbacks are done.
std::optional<float> own_weight(const Object& object, const std::string& target) {
    for (const auto& w : object.parts().morph_weights)
        if (w.target == target) return w.value;
    return std::nullopt;
}

} // namespace

// A name given twice keeps its last value.
MorphOverrides MorphOverrides::global(const Weights& weights) {
    MorphOverrides out;
    for (const auto& [name, value] : weights) out.global_[name] = value;
    return out;
}

MorphOverrides MorphOverrides::per_object(const ObjectWeights& entries) {
    MorphOverrides out;
    out.per_object_ = true;
    for (const auto& [object, target, value] : entries) out.objects_[object][target] = value;
    return out;
}

// With global weights the object name is ignored. Nullopt means no override, so the caller goes on
// to its next source; an override of 0 is a real answer and ends the search.
std::optional<float> MorphOverrides::weight(const std::string& object, const std::string& target) const {
    if (!per_object_) {
        const auto it = global_.find(target);
        return it == global_.end() ? std::nullopt : std::optional<float>(it->second);
    }
    const auto o = objects_.find(object);
    if (o == objects_.end()) return std::nullopt;
    const auto it = o->second.find(target);
    return it == o->second.end() ? std::nullopt : std::optional<float>(it->second);
}

// Adds offset times weight to each listed vertex: a coordinate of 1.0 with offset 0.5 and weight
// 0.5 becomes 1.25. The weight is not clamped, so 2 doubles the offset and a negative one reverses
// it. Deltas before a bad index are already applied when the error returns, so the positions are
// not to be used after a failure.
std::expected<void, LoadError> apply_target(std::span<Vec3> positions, const MorphTarget& target, float weight) {
    for (const auto& delta : target.deltas) {
        if (delta.vertex >= positions.size()) {
            auto e = LoadError::of(LoadError::Kind::MorphVertexOutOfRange, target.name);
            e.number = delta.vertex;
            return std::unexpected(e);
        }
        auto& p = positions[delta.vertex];
        // fma rounds once, not after both the product and the sum, so replacing it with plain
        // arithmetic can change the last bits of the results.
        for (int k = 0; k < 3; ++k) p[k] = std::fma(delta.offset[k], weight, p[k]);
    }
    return {};
}

// The weight comes from the override, then the clip sample, then the object's own value. An
// override of 0 therefore holds a target still even if its own weight is 0.8. Targets add up in
// list order, each on the positions left by the one before.
std::expected<List<Vec3>, LoadError> morphed_positions(const Object& object, const MorphOverrides& overrides,
                                                       const Sampled* sampled) {
    List<Vec3> positions = object.parts().cage.positions;
    for (const auto& target : object.parts().morph_targets) {
        std::optional<float> weight = overrides.weight(object.name, target.name);
        if (!weight && sampled && !sampled->empty()) {
            const auto it = sampled->find(target.name);
            if (it != sampled->end()) weight = it->second;
        }
        if (!weight) weight = own_weight(object, target.name);
        if (!weight || *weight == 0.0f) continue;
        // The first target that moves it copies the shared list (an edit of a shared list copies it).
        if (auto r = apply_target(positions.edit(), target, *weight); !r)
            return std::unexpected(r.error());
    }
    return positions;
}

// Takes no clip sample: weights come from the overrides or the object itself. Baked targets leave
// the object along with their weights, so a later `morphed_positions` does not apply them a second
// time. On an error the scene may already be partly baked.
std::expected<void, LoadError> bake_stage_targets(Scene& scene, EvaluationStage stage,
                                                  const MorphOverrides& overrides) {
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        std::vector<std::string> collected;
        for (const auto& w : std::as_const(scene.objects)[i].parts().morph_weights)
            if (w.stage == stage) collected.push_back(w.target);
        // An object with nothing of the stage is left shared.
        if (collected.empty()) continue;
        // From here on the object is edited, even if each of its weights turns out to be 0,
        // because its lists are trimmed below.
        Object& object = scene.objects.edit(i);
        ObjectParts& parts = object.edit_parts();
        for (const auto& name : collected) {
            std::optional<float> weight = overrides.weight(object.name, name);
            if (!weight) weight = own_weight(object, name);
            if (!weight || *weight == 0.0f) continue;
            for (const auto& target : std::as_const(parts.morph_targets))
                if (target.name == name) {
                    if (auto r = apply_target(parts.cage.positions.edit(), target, *weight); !r)
                        return std::unexpected(r.error());
                    break;
                }
        }
        // Must come after the loop, since `own_weight` still reads these entries there.
        erase_if(parts.morph_weights, [&](const MorphWeight& w) { return w.stage == stage; });
        // Goes by the collected names and not by what was applied, so a target skipped for a
        // weight of 0 is removed as well.
        erase_if(parts.morph_targets, [&](const MorphTarget& t) {
            return std::find(collected.begin(), collected.end(), t.name) != collected.end();
        });
    }
    return {};
}

} // namespace game_mesh::loader::morph
