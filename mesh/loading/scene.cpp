// A scene in one pose: each object's morphed cage, its bind and posed world matrices with anchors,
// and every object evaluated in scene order.
#include "mesh/evaluator/matrices.h"
#include "mesh/loading/loader.h"

namespace game_mesh::loader {

// Maps each name to its index in scene order. The assignment overwrites, so with a repeated name
// the later object wins: names A, B, A give A = 2 and B = 1.
NameMap name_map(const Scene& scene) {
    NameMap names;
    names.reserve(scene.objects.size());
    for (std::size_t i = 0; i < scene.objects.size(); ++i) names[scene.objects[i].name] = i;
    return names;
}

namespace scene {

// The result has one entry per object and is indexed like `scene.objects`. A parent name missing
// from `names` leaves the entry empty, exactly as for an object with no parent, and raises no
// error here.
anchors::Parents object_hierarchy(const Scene& scene, const NameMap& names) {
    anchors::Parents parents;
    for (const auto& o : scene.objects) {
        std::optional<std::size_t> p;
        if (o.parent)
            if (const auto it = names.find(*o.parent); it != names.end()) p = it->second;
        parents.push_back(p);
    }
    return parents;
}

// The order matters: cages are morphed first, because anchors are resolved against the morphed
// points, and both sets of matrices need the anchors. The first failing object or anchor ends the
// whole call.
std::expected<WorldMatrices, LoadError> scene_world_matrices(const Scene& scene, const anchors::Parents& parents,
                                                             const PoseBase& pose,
                                                             const morph::MorphOverrides& overrides) {
    const Clip* clip = std::get_if<Clip>(&pose);
    std::unordered_map<std::string, std::unordered_map<std::string, float>> sampled;
    // Weights are keyed by object name and then by target name. Outside a clip the map stays
    // empty, so every object below passes a null pointer for its sampled weights.
    if (clip) sampled = clip->animation->sample_morph_weights(clip->time);
    WorldMatrices out;
    for (const auto& o : scene.objects) {
        const auto it = sampled.find(o.name);
        auto positions = morph::morphed_positions(o, overrides, it == sampled.end() ? nullptr : &it->second);
        if (!positions) return std::unexpected(positions.error());
        out.morphed.push_back(std::move(*positions));
    }
    std::vector<Transform> bind_locals;
    for (const auto& o : scene.objects) bind_locals.push_back(o.transform);
    // Resolving anchors itself needs world matrices, so a first pass runs without anchors. The
    // bind matrices that are returned come from the second pass, which has them.
    const auto unanchored = evaluator::world_matrices_anchored(bind_locals, parents, {});
    auto anchor_points = anchors::resolve_anchors(scene.objects, out.morphed, unanchored, parents);
    if (!anchor_points) return std::unexpected(anchor_points.error());
    out.bind = evaluator::world_matrices_anchored(bind_locals, parents, *anchor_points);

    // Stays empty when there is no clip and every pose rotor is exactly the identity; the bind
    // matrices then serve as the posed ones and a pass is saved.
    std::optional<std::vector<Transform>> posed_locals;
    if (!clip) {
        const bool all_identity = std::all_of(scene.objects.begin(), scene.objects.end(), [](const Object& o) {
            return o.pose.s == 1.0f && o.pose.xy == 0.0f && o.pose.xz == 0.0f && o.pose.yz == 0.0f;
        });
        if (!all_identity) {
            posed_locals.emplace();
            for (const auto& o : scene.objects) posed_locals->push_back(o.posed_transform());
        }
    } else {
        const auto samples = clip->animation->sample(clip->time);
        posed_locals.emplace();
        for (const auto& o : scene.objects) {
            // A clip starts from the object's own posed transform, and a channel replaces its part
            // outright. With only a translation sampled, rotation and scale stay as posed.
            Transform t = o.posed_transform();
            if (const auto it = samples.find(o.name); it != samples.end()) {
                if (it->second.translation) t.translation = *it->second.translation;
                if (it->second.rotation) t.rotation = *it->second.rotation;
                if (it->second.scale) t.scale = *it->second.scale;
            }
            posed_locals->push_back(t);
        }
    }
    // The posed pass reuses the anchor points resolved in the bind pose.
    out.posed = posed_locals ? evaluator::world_matrices_anchored(*posed_locals, parents, *anchor_points) : out.bind;
    return out;
}

std::expected<std::vector<LoadedObject>, LoadError> evaluate_objects(const Scene& scene, EvaluationStage stage,
                                                                     const PoseBase& pose,
                                                                     const morph::MorphOverrides& overrides,
                                                                     const Operators& operators) {
    const NameMap names = name_map(scene);
    const auto parents = object_hierarchy(scene, names);
    auto matrices = scene_world_matrices(scene, parents, pose, overrides);
    if (!matrices) return std::unexpected(matrices.error());
    std::vector<LoadedObject> out;
    out.reserve(scene.objects.size());
    // What the objects evaluated so far leave of the scene's budget, for the next one's modifiers.
    std::uint64_t budget = evaluator::scene_budget;
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        // The table may be shorter than the scene, even empty, so the index is checked before use.
        // The pointer borrows from `operators`.
        const evaluator::SubdivisionOperator* op = i < operators.size() && operators[i] ? &*operators[i] : nullptr;
        auto object = evaluate::evaluate_object(scene.objects[i], i, stage, scene.objects, names, matrices->bind,
                                                matrices->posed, matrices->morphed, op, budget);
        if (!object) return std::unexpected(object.error());
        // Objects are charged in scene order, so an early object can leave too little for a later
        // one.
        budget = evaluator::left_after(budget, evaluate::evaluation_elements(scene.objects[i], *object));
        out.push_back(std::move(*object));
    }
    return out;
}

std::expected<std::vector<LoadedObject>, LoadError> evaluate_bind(const Scene& scene, EvaluationStage stage,
                                                                  const Operators& operators) {
    return evaluate_objects(scene, stage, Rest{}, morph::MorphOverrides::none(), operators);
}

} // namespace scene

} // namespace game_mesh::loader
