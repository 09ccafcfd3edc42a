// Scene loading and posing: the load pipeline from a root file to a LoadedScene, morph targets,
// anchors, world matrices of a pose, and the evaluation of each object by stage.
#pragma once

#include <filesystem>
#include <span>
#include <unordered_map>

#include "mesh/loading/loaded.h"
#include "mesh/sections.h"

namespace game_mesh::loader {

[[nodiscard]] std::expected<LoadedScene, LoadError> load_selected(const std::filesystem::path& root,
                                                                  const std::optional<std::string>& scene_name,
                                                                  EvaluationStage stage,
                                                                  const sections::ImportReader& reader);

// The first steps of a load: the root's bytes (UTF-8) with their imports resolved and their
// instances expanded.
[[nodiscard]] std::expected<Document, LoadError> expand_root(const std::filesystem::path& root, std::string_view bytes,
                                                             const std::optional<std::filesystem::path>& base,
                                                             const sections::ImportReader& reader);
// The rest of a load, on what `expand_root` gave: the scene, its meshes and geometry files, the
// checks and the evaluation.
[[nodiscard]] std::expected<LoadedScene, LoadError> load_expanded(Document document,
                                                                  const std::optional<std::filesystem::path>& base,
                                                                  const std::optional<std::string>& scene_name,
                                                                  EvaluationStage stage,
                                                                  const sections::ImportReader& reader);

// The load of `document` (as `load_expanded` takes it, without a scene name) made from `previous`,
// a load of the same stage and folder without a scene name: each object of the first scene with a
// `from` entry is, in name, the expanded object at that index of `previous`'s, and the rest of the
// document is as it was then; objects may have been added, removed or moved. Such an object takes
// its worked form (unless that came from a geometry file, read again) and its subdivision operator
// from `previous`, and its evaluation too when its world matrix comes out the same and it reads no
// other object (no skin, no hair). The result is the one `load_expanded` gives. None when a step
// fails or `previous` does not fit: then the caller's own load reports the failure.
[[nodiscard]] std::optional<LoadedScene>
load_again(Document document, const std::optional<std::filesystem::path>& base, EvaluationStage stage,
           const sections::ImportReader& reader, const LoadedScene& previous,
           const std::vector<std::optional<std::size_t>>& from);
// `load_again`, moving the evaluations it keeps out of `previous` (which the result is to replace):
// `kept` tells, per object, whether its evaluation is one of those.
[[nodiscard]] std::optional<LoadedScene>
load_again_taking(Document document, const std::optional<std::filesystem::path>& base, EvaluationStage stage,
                  const sections::ImportReader& reader, LoadedScene& previous,
                  const std::vector<std::optional<std::size_t>>& from, std::vector<bool>& kept);

using NameMap = std::unordered_map<std::string, std::size_t>;
[[nodiscard]] NameMap name_map(const Scene& scene);

[[nodiscard]] std::expected<void, LoadError> resolve_mesh_references(const Meshes& meshes,
                                                                     Objects& objects);
// A loaded scene keeps an object whose worked form is only its mesh's geometry put in place as the
// parsed object itself, shared with the document it was read from, rather than a copy of it for each
// holder: `keep_parsed` puts those back into `worked` (as worked from `parsed`, object for object),
// and `worked_scene` gives the scene with them resolved again, for an evaluation to read.
void keep_parsed(Objects& worked, const Objects& parsed);
[[nodiscard]] Scene worked_scene(const Scene& scene, const Meshes& meshes);
[[nodiscard]] std::expected<void, LoadError> validate_hierarchy(const Scene& scene);
[[nodiscard]] std::expected<void, LoadError> validate_morph_weights(const Scene& scene);
[[nodiscard]] std::vector<evaluator::subdivision::Entry> leading_subdivisions(const Object& object,
                                                                               EvaluationStage stage);
// Operators are built while their meshes fit in what `budget` leaves (a scene's budget, less what the
// operators before them hold); an object past it gets none, and the evaluator refuses its run.
[[nodiscard]] Operators build_operators(const Scene& scene, EvaluationStage stage,
                                        std::uint64_t budget = evaluator::scene_budget);

namespace morph {

class MorphOverrides {
public:
    [[nodiscard]] static MorphOverrides none() { return MorphOverrides{}; }
    [[nodiscard]] static MorphOverrides global(const Weights& weights);
    [[nodiscard]] static MorphOverrides per_object(const ObjectWeights& entries);
    [[nodiscard]] std::optional<float> weight(const std::string& object, const std::string& target) const;

private:
    bool per_object_ = false;
    std::unordered_map<std::string, float> global_;
    std::unordered_map<std::string, std::unordered_map<std::string, float>> objects_;
};

using Sampled = std::unordered_map<std::string, float>;

[[nodiscard]] std::expected<void, LoadError> apply_target(std::span<Vec3> positions, const MorphTarget& target,
                                                          float weight);
// The object's cage positions with its morph targets applied: the cage's own list, shared and not
// copied, when no target moves it (most objects of a scene have none).
[[nodiscard]] std::expected<List<Vec3>, LoadError> morphed_positions(const Object& object,
                                                                     const MorphOverrides& overrides,
                                                                     const Sampled* sampled);
[[nodiscard]] std::expected<void, LoadError> bake_stage_targets(Scene& scene, EvaluationStage stage,
                                                                const MorphOverrides& overrides);

} // namespace morph

// Each object's morphed cage positions, by object index.
using Morphed = std::vector<List<Vec3>>;

namespace anchors {

using Parents = std::vector<std::optional<std::size_t>>;
[[nodiscard]] std::expected<std::optional<Vec3>, LoadError>
resolve_anchor(const Objects& objects, std::size_t joint, const Morphed& morphed,
               const std::vector<matrix4::Matrix4>& world, const Parents& parents);
[[nodiscard]] std::expected<std::vector<std::optional<Vec3>>, LoadError>
resolve_anchors(const Objects& objects, const Morphed& morphed,
                const std::vector<matrix4::Matrix4>& world, const Parents& parents);

} // namespace anchors

namespace scene {

struct Rest {};
struct Clip {
    const Animation* animation = nullptr;
    float time = 0;
};
using PoseBase = std::variant<Rest, Clip>;

struct WorldMatrices {
    Morphed morphed;
    std::vector<matrix4::Matrix4> bind;
    std::vector<matrix4::Matrix4> posed;
};

[[nodiscard]] anchors::Parents object_hierarchy(const Scene& scene, const NameMap& names);
[[nodiscard]] std::expected<WorldMatrices, LoadError> scene_world_matrices(const Scene& scene,
                                                                           const anchors::Parents& parents,
                                                                           const PoseBase& pose,
                                                                           const morph::MorphOverrides& overrides);
[[nodiscard]] std::expected<std::vector<LoadedObject>, LoadError>
evaluate_objects(const Scene& scene, EvaluationStage stage, const PoseBase& pose,
                 const morph::MorphOverrides& overrides, const Operators& operators);
[[nodiscard]] std::expected<std::vector<LoadedObject>, LoadError>
evaluate_bind(const Scene& scene, EvaluationStage stage, const Operators& operators);

} // namespace scene

namespace evaluate {

[[nodiscard]] std::expected<evaluator::Modifier, LoadError> to_eval_modifier(const StagedModifier& line,
                                                                             const Object& object);
[[nodiscard]] std::expected<LoadedObject, LoadError>
evaluate_object(const Object& object, std::size_t index, EvaluationStage stage, const Objects& objects,
                const NameMap& names, const std::vector<matrix4::Matrix4>& bind,
                const std::vector<matrix4::Matrix4>& posed, const Morphed& morphed,
                const evaluator::SubdivisionOperator* op, std::uint64_t budget = evaluator::scene_budget);
// What an evaluated object takes of its scene's budget: the vertices plus corners of its mesh when a
// modifier made it, none when no modifier ran (its mesh is then its cage's, or a deformed copy).
[[nodiscard]] std::uint64_t evaluation_elements(const Object& object, const LoadedObject& loaded);

[[nodiscard]] std::vector<VertexWeights> inherit_weights(const std::vector<VertexWeights>& skin,
                                                         const std::vector<std::uint32_t>& prov);
[[nodiscard]] std::vector<VertexGroup> inherit_groups(const std::vector<VertexGroup>& groups,
                                                      const std::vector<std::uint32_t>& prov);
[[nodiscard]] std::vector<UvLayer> inherit_uvs(const std::vector<UvLayer>& layers,
                                               const std::vector<std::uint32_t>& prov);
[[nodiscard]] std::vector<std::uint32_t> map_face_materials(const std::vector<std::uint32_t>& face_slots,
                                                            const std::vector<std::uint32_t>& prov);
[[nodiscard]] std::vector<VertexGroup> subdivide_groups(const std::vector<VertexGroup>& groups, std::size_t c,
                                                        const evaluator::SubdivisionOperator& op);
[[nodiscard]] std::optional<Vec3> anchor_displacement(std::size_t v, std::size_t s, const Object& scalp,
                                                      std::span<const Vec3> morphed,
                                                      const std::vector<matrix4::Matrix4>* skinning,
                                                      const std::vector<matrix4::Matrix4>& bind,
                                                      const std::vector<matrix4::Matrix4>& posed,
                                                      const matrix4::Matrix4& inverse_bind,
                                                      const matrix4::Matrix4& inverse_posed);
[[nodiscard]] std::expected<std::vector<evaluator::hair::Strand>, LoadError>
expand_object_hair(std::size_t h, const Objects& objects, const NameMap& names,
                   const std::vector<matrix4::Matrix4>& bind, const std::vector<matrix4::Matrix4>& posed,
                   const Morphed& morphed);

} // namespace evaluate

} // namespace game_mesh::loader
