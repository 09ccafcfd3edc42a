// The load pipeline: root file, imports and instances, the scene by name, mesh references and
// geometry files, hierarchy and morph checks, build-stage baking, subdivision operators and the
// bind-pose evaluation. The first failing step ends the load and nothing of it is kept.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"
#include "mesh/evaluator/matrices.h"
#include "mesh/glb.h"
#include "mesh/instances.h"
#include "mesh/evaluator/matrices.h"
#include "mesh/loading/loader.h"
#include "mesh/ply.h"
#include "mesh/writer.h"
#include "section_format/imports.h"

namespace game_mesh {

std::expected<loader::LoadedScene, loader::LoadError>
Document::load_selected(const std::filesystem::path& root, const std::optional<std::string>& scene_name,
                        EvaluationStage stage, const sections::ImportReader& reader) {
    return loader::load_selected(root, scene_name, stage, reader);
}

} // namespace game_mesh

namespace game_mesh::loader {

namespace {

using Kind = LoadError::Kind;

void copy_mesh_data(Object& object, const MeshData& data) {
    ObjectParts parts = object.parts();
    parts.cage = data.cage;
    const MeshParts& more = data.parts();
    parts.skin = more.skin;
    parts.groups = more.groups;
    parts.uv_layers = more.uv_layers;
    parts.slots = more.slots;
    parts.face_slots = more.face_slots;
    parts.morph_targets = more.morph_targets;
    parts.geometry = data.parts().geometry;
    object.held_parts.set(std::move(parts));
    object.shade = data.shade;
}

// `notes` gains what was read leniently, for the tool to show.
std::expected<void, LoadError> read_geometry(Object& object, const std::optional<std::filesystem::path>& base,
                                             const sections::ImportReader& reader, std::vector<std::string>& notes) {
    const std::string& written = *object.parts().geometry;
    const auto bytes = reader(section_format::imports::resolve_import_path(base, written));
    if (!bytes) return std::unexpected(LoadError::of(Kind::GeometryUnreadable, written));
    if (bytes->size() >= 3 && bytes->compare(0, 3, "ply") == 0) {
        auto cage = CageMesh::from_ply(*bytes);
        if (!cage) {
            auto e = LoadError::of(Kind::GeometryPly, written);
            e.wrapped = cage.error().to_string();
            return std::unexpected(e);
        }
        object.edit_parts().cage.positions = std::move(cage->positions);
        object.edit_parts().cage.faces = std::move(cage->faces);
        if (auto header = ply::parse_header(*bytes))
            for (const std::string& line : header->skipped) {
                notes.push_back(fmt::format("{}: PLY header line `{}` skipped", written, line));
                std::fputs(fmt::format("warning: {}\n", notes.back()).c_str(), stderr);
            }
        return {};
    }
    auto glb = Document::mesh_geometry_from_glb(*bytes);
    if (!glb) {
        auto e = LoadError::of(Kind::GeometryGlb, written);
        e.wrapped = glb.error().to_string();
        return std::unexpected(e);
    }
    object.edit_parts().cage.positions = std::move(glb->cage.positions);
    object.edit_parts().cage.faces = std::move(glb->cage.faces);
    if (!glb->uv_layers.empty()) object.edit_parts().uv_layers = std::move(glb->uv_layers);
    return {};
}

LoadedScene assemble(Document document, std::vector<LoadedObject> objects,
                     std::shared_ptr<const Operators> operators, std::size_t index, EvaluationStage stage,
                     std::vector<std::string> notes) {
    LoadedScene out;
    // A modifier refused over the scene's budget is said with its object, so the tool shows why
    // the object looks as it does.
    for (const auto& object : objects) {
        const auto& deferred = object.parts().deferred;
        if (!deferred || deferred->kind != evaluator::Error::Kind::OverBudget || object.parts().modifiers.empty())
            continue;
        notes.push_back(fmt::format("{}: `{}` not applied: it {}", object.name,
                                    parser::serialize::modifier_text(object.parts().modifiers.front()),
                                    deferred->budget_text()));
        std::fputs(fmt::format("warning: {}\n", notes.back()).c_str(), stderr);
    }
    out.notes = std::move(notes);
    out.objects = std::move(objects);
    out.materials = document.materials;
    out.textures = document.textures;
    out.animations = document.animations;
    out.unread_imports = document.unread_imports;
    out.document = std::move(document);
    out.operators = std::move(operators);
    out.scene_index = index;
    out.stage = stage;
    return out;
}

} // namespace

std::expected<void, LoadError> resolve_mesh_references(const Meshes& meshes, Objects& objects) {
    // Made for the first object that names a mesh: a load again of a few changed objects often
    // has none, and the map is as long as the document's meshes. The last mesh of a name wins.
    // A few names are looked up from the last mesh back rather than through the map.
    std::unordered_map<std::string_view, const MeshData*> by_name;
    bool mapped = false;
    std::size_t named = 0;
    for (const auto& object : std::as_const(objects)) named += object.mesh.has_value();
    auto find = [&](std::string_view name) -> const MeshData* {
        if (named <= 8) {
            for (std::size_t k = meshes.size(); k-- > 0;)
                if (meshes[k].name == name) return &meshes[k].data;
            return nullptr;
        }
        if (!mapped) {
            by_name.reserve(meshes.size());
            for (const auto& m : meshes) by_name[m.name] = &m.data;
            mapped = true;
        }
        const auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : it->second;
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!std::as_const(objects)[i].mesh) continue;
        Object& object = objects.edit(i);
        const std::string name = std::move(*object.mesh);
        object.mesh.reset();
        if (const MeshData* data = find(name)) {
            copy_mesh_data(object, *data);
        } else if (auto standard = standard_mesh(name)) {
            copy_mesh_data(object, *standard);
        } else {
            return std::unexpected(LoadError::of(Kind::UnknownMesh, name));
        }
    }
    return {};
}

Scene worked_scene(const Scene& scene, const Meshes& meshes) {
    Scene worked = scene;
    // The objects were resolved once by the load that kept them, so every name is known.
    (void)resolve_mesh_references(meshes, worked.objects);
    return worked;
}

void keep_parsed(Objects& worked, const Objects& parsed) {
    for (std::size_t i = 0; i < worked.size(); ++i) {
        const Object& object = parsed[i];
        if (!object.mesh || worked.shares(i, parsed, i) || std::as_const(worked)[i].parts().geometry)
            continue;
        // Baking changed what the mesh gave it, so its worked copy stays.
        if (std::any_of(object.parts().morph_weights.begin(), object.parts().morph_weights.end(),
                        [](const MorphWeight& w) { return w.stage == EvaluationStage::Build; }))
            continue;
        worked.share(i, parsed, i);
    }
}

std::expected<void, LoadError> validate_hierarchy(const Scene& scene) {
    const NameMap names = name_map(scene);
    const std::size_t n = scene.objects.size();
    std::vector<std::optional<std::size_t>> parents(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& o = scene.objects[i];
        if (!o.parent) continue;
        const auto it = names.find(*o.parent);
        if (it == names.end()) return std::unexpected(LoadError::of(Kind::UnknownParent, o.name, *o.parent));
        parents[i] = it->second;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!parents[i]) continue;
        std::size_t at = i, links = 0;
        while (parents[at]) {
            at = *parents[at];
            ++links;
            if (at == i || links > n + 1) return std::unexpected(LoadError::of(Kind::ParentCycle, scene.objects[i].name));
        }
    }
    return {};
}

std::expected<void, LoadError> validate_morph_weights(const Scene& scene) {
    for (const auto& o : scene.objects)
        for (const auto& w : o.parts().morph_weights) {
            const bool known = std::any_of(o.parts().morph_targets.begin(), o.parts().morph_targets.end(),
                                           [&](const MorphTarget& t) { return t.name == w.target; });
            if (!known) return std::unexpected(LoadError::of(Kind::UnknownMorphTarget, o.name, w.target));
        }
    return {};
}

std::vector<evaluator::subdivision::Entry> leading_subdivisions(const Object& object, EvaluationStage stage) {
    std::vector<evaluator::subdivision::Entry> run;
    for (const auto& line : object.parts().modifiers) {
        if (line.stage > stage) break;
        const auto* s = std::get_if<ModifierSpec::Subdivide>(&line.modifier.kind);
        if (!s) break;
        run.push_back({s->levels, evaluator::LimitSurface::Project});
    }
    return run;
}

namespace {

// No entries at all when no object has an operator.
std::shared_ptr<const Operators> held_operators(Operators operators) {
    // A fresh list: clearing this one would keep its room for an entry per object.
    if (std::ranges::none_of(operators, [](const auto& op) { return op != nullptr; })) operators = Operators();
    return std::make_shared<const Operators>(std::move(operators));
}

} // namespace

Operators build_operators(const Scene& scene, EvaluationStage stage, std::uint64_t budget) {
    Operators out;
    for (const auto& object : scene.objects) {
        const auto run = leading_subdivisions(object, stage);
        if (run.empty()) {
            out.emplace_back();
            continue;
        }
        const evaluator::Mesh cage{object.parts().cage.positions.to_vector(), object.parts().cage.faces.to_vector()};
        // A cage the operator cannot be built for is subdivided by the evaluator instead.
        auto op = evaluator::SubdivisionOperator::build(cage, run, static_cast<unsigned>(run.size()), budget);
        if (op) {
            budget = evaluator::left_after(budget, evaluator::element_count(op->rows.size(), op->faces));
            out.push_back(std::make_shared<const evaluator::SubdivisionOperator>(std::move(*op)));
        } else {
            out.emplace_back();
        }
    }
    return out;
}

std::expected<Document, LoadError> expand_root(const std::filesystem::path& root, std::string_view bytes,
                                               const std::optional<std::filesystem::path>& base,
                                               const sections::ImportReader& reader) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(LoadError::of(Kind::RootNotUtf8, root.string()));
    auto parsed = sections::resolve_imports(bytes, base, reader);
    if (!parsed) {
        auto e = LoadError::of(Kind::Parse);
        e.wrapped = parsed.error().to_string();
        return std::unexpected(e);
    }
    auto expanded = instances::resolve_instances(*parsed);
    if (!expanded) {
        auto e = LoadError::of(Kind::Instance);
        e.wrapped = expanded.error().to_string();
        return std::unexpected(e);
    }
    return std::move(*expanded);
}

std::expected<LoadedScene, LoadError> load_selected(const std::filesystem::path& root,
                                                    const std::optional<std::string>& scene_name,
                                                    EvaluationStage stage, const sections::ImportReader& reader) {
    const auto bytes = reader(root);
    if (!bytes) return std::unexpected(LoadError::of(Kind::RootUnreadable, root.string()));
    std::optional<std::filesystem::path> base;
    if (root.has_parent_path()) base = root.parent_path();
    auto expanded = expand_root(root, *bytes, base, reader);
    if (!expanded) return std::unexpected(expanded.error());
    return load_expanded(std::move(*expanded), base, scene_name, stage, reader);
}

namespace {

// Whether an object's evaluation reads other objects than its parents: a skin reads its joints, hair
// its scalp, an anchor its carrier's group.
bool reads_others(const Object& object) {
    return !object.parts().skin.empty() || object.parts().hair || object.parts().anchor;
}

// The parents as `name_map` and `object_hierarchy` give them (the last object of a name), with the
// checks of `validate_hierarchy`, through one flat table of views instead of a map that copies
// every name.
std::optional<anchors::Parents> checked_parents(const Scene& scene) {
    const std::size_t n = scene.objects.size();
    std::size_t size = 16;
    while (size < n * 2) size *= 2;
    std::vector<std::size_t> slots(size, 0); // a place + 1; 0 for an empty slot
    const std::size_t mask = size - 1;
    auto slot = [&](std::string_view name) {
        std::size_t at = std::hash<std::string_view>{}(name) & mask;
        while (slots[at] != 0 && scene.objects[slots[at] - 1].name != name) at = (at + 1) & mask;
        return at;
    };
    for (std::size_t i = 0; i < n; ++i) slots[slot(scene.objects[i].name)] = i + 1;
    anchors::Parents parents(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& parent = scene.objects[i].parent;
        if (!parent) continue;
        const std::size_t at = slots[slot(*parent)];
        if (at == 0) return std::nullopt;
        parents[i] = at - 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = i, links = 0;
        while (parents[at]) {
            at = *parents[at];
            if (at == i || ++links > n + 1) return std::nullopt;
        }
    }
    return parents;
}

} // namespace

namespace {

// `load_again`; given `give` (which is `previous`), the kept evaluations are moved out of it once
// the load can no longer fail, and `kept` tells which they are.
std::optional<LoadedScene> again(Document document, const std::optional<std::filesystem::path>& base,
                                 EvaluationStage stage, const sections::ImportReader& reader,
                                 const LoadedScene& previous, const std::vector<std::optional<std::size_t>>& from,
                                 LoadedScene* give, std::vector<bool>* kept) {
    if (document.scenes.empty() || previous.scene_index != 0 || previous.stage != stage ||
        !previous.operators || previous.document.scenes.empty())
        return std::nullopt;
    Scene& scene = document.scenes[0];
    const Objects parsed = scene.objects;
    const Scene& before = previous.document.scenes[0];
    const std::size_t n = scene.objects.size();
    const std::size_t m = before.objects.size();
    if (from.size() != n || previous.objects.size() != m ||
        (previous.operators->size() != m && !previous.operators->empty()))
        return std::nullopt;
    for (const auto& j : from)
        if (j && *j >= m) return std::nullopt;
    // A worked object is its expanded object after mesh resolution, its geometry file and baking,
    // and a file may have changed since: those objects are worked again.
    // So is one refused over the scene's budget: what the others leave may now let it through.
    std::vector<bool> reuse(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto refused = [&](const LoadedObject& o) {
            return o.parts().deferred && o.parts().deferred->kind == evaluator::Error::Kind::OverBudget;
        };
        reuse[i] = from[i] && !before.objects[*from[i]].parts().geometry && !refused(previous.objects[*from[i]]);
    }
    Objects fresh;
    for (std::size_t i = 0; i < n; ++i)
        if (!reuse[i]) fresh.push_back_shared(scene.objects, i);
    if (!resolve_mesh_references(document.meshes, fresh)) return std::nullopt;
    std::vector<std::string> notes;
    for (std::size_t k = 0; k < fresh.size(); ++k)
        if (std::as_const(fresh)[k].parts().geometry && !read_geometry(fresh.edit(k), base, reader, notes))
            return std::nullopt;
    // Where no object reads another beyond its parents, a kept object is what it was: it passed the
    // checks and baking before with the same meshes, and only the objects evaluated again need
    // their mesh put in place. Else every object is worked as the first load did.
    const bool linked = std::any_of(std::as_const(scene.objects).begin(), std::as_const(scene.objects).end(),
                                    [](const Object& o) { return reads_others(o); });
    if (!linked) {
        Scene worked{scene.name, fresh};
        if (!validate_morph_weights(worked)) return std::nullopt;
        if (stage != EvaluationStage::Import &&
            !morph::bake_stage_targets(worked, EvaluationStage::Build, morph::MorphOverrides::none()))
            return std::nullopt;
        fresh = std::move(worked.objects);
    }
    for (std::size_t i = 0, k = 0; i < n; ++i) {
        if (reuse[i])
            scene.objects.share(i, before.objects, *from[i]);
        else
            scene.objects.share(i, fresh, k++);
    }
    std::optional<anchors::Parents> parents;
    if (linked) {
        // A kept object may be the parsed object that names its mesh.
        if (!resolve_mesh_references(document.meshes, scene.objects)) return std::nullopt;
        if (!validate_hierarchy(scene) || !validate_morph_weights(scene)) return std::nullopt;
        // Baking leaves no build-stage weight behind, so the reused objects bake to themselves.
        if (stage != EvaluationStage::Import &&
            !morph::bake_stage_targets(scene, EvaluationStage::Build, morph::MorphOverrides::none()))
            return std::nullopt;
    } else {
        parents = checked_parents(scene);
        if (!parents) return std::nullopt;
    }

    // The operators before each one hold their share of the scene's budget, as `build_operators` counts.
    Operators operators;
    std::uint64_t operator_budget = evaluator::scene_budget;
    for (std::size_t i = 0; i < n; ++i) {
        if (reuse[i]) {
            operators.push_back(previous.operators->empty() ? nullptr : (*previous.operators)[*from[i]]);
        } else {
            Scene one{scene.name, {std::as_const(scene.objects)[i]}};
            operators.push_back(std::move(build_operators(one, stage, operator_budget).front()));
        }
        if (const auto& op = operators.back())
            operator_budget = evaluator::left_after(operator_budget, evaluator::element_count(op->rows.size(), op->faces));
    }
    auto shared = held_operators(std::move(operators));

    NameMap names;
    std::optional<scene::WorldMatrices> matrices;
    if (linked) {
        names = name_map(scene);
        auto made = scene::scene_world_matrices(scene, scene::object_hierarchy(scene, names), scene::Rest{},
                                                morph::MorphOverrides::none());
        if (!made) return std::nullopt;
        matrices = std::move(*made);
    } else {
        // Without anchors the matrices are the rest transforms' alone; the morphed cages are made
        // below for the objects evaluated again, the only ones that read them.
        matrices.emplace();
        std::vector<Transform> locals;
        locals.reserve(n);
        for (const auto& o : std::as_const(scene.objects)) locals.push_back(o.transform);
        matrices->bind = evaluator::world_matrices_anchored(locals, *parents, {});
        const bool all_identity =
            std::all_of(scene.objects.cbegin(), scene.objects.cend(), [](const Object& o) {
                return o.pose.s == 1.0f && o.pose.xy == 0.0f && o.pose.xz == 0.0f && o.pose.yz == 0.0f;
            });
        if (all_identity) {
            matrices->posed = matrices->bind;
        } else {
            locals.clear();
            for (const auto& o : std::as_const(scene.objects)) locals.push_back(o.posed_transform());
            matrices->posed = evaluator::world_matrices_anchored(locals, *parents, {});
        }
        matrices->morphed.resize(n);
    }
    // An object is evaluated again unless it was reused, reads no other object and keeps its world
    // matrix.
    std::vector<bool> evaluate(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Object& object = std::as_const(scene.objects)[i];
        const bool alone = object.parts().skin.empty() && !object.parts().hair;
        evaluate[i] = !reuse[i] || !alone ||
                   std::memcmp(&matrices->posed[i], &previous.objects[*from[i]].world, sizeof(matrix4::Matrix4)) != 0;
    }
    if (!linked) {
        // The kept objects evaluated again take their meshes, all in one pass.
        Objects named;
        for (std::size_t i = 0; i < n; ++i)
            if (evaluate[i] && std::as_const(scene.objects)[i].mesh) named.push_back_shared(scene.objects, i);
        if (!resolve_mesh_references(document.meshes, named)) return std::nullopt;
        for (std::size_t i = 0, k = 0; i < n && k < named.size(); ++i)
            if (evaluate[i] && std::as_const(scene.objects)[i].mesh) scene.objects.share(i, named, k++);
    }
    // The evaluations made again, in object order; the kept ones join them once nothing can fail.
    std::vector<LoadedObject> made;
    // What the objects before each one leave of the scene's budget, kept ones included.
    std::uint64_t budget = evaluator::scene_budget;
    for (std::size_t i = 0; i < n; ++i) {
        const Object& object = std::as_const(scene.objects)[i];
        if (!evaluate[i]) {
            budget = evaluator::left_after(budget, evaluate::evaluation_elements(object, previous.objects[*from[i]]));
            continue;
        }
        if (!linked) {
            auto cage = morph::morphed_positions(object, morph::MorphOverrides::none(), nullptr);
            if (!cage) return std::nullopt;
            matrices->morphed[i] = std::move(*cage);
        }
        const evaluator::SubdivisionOperator* op = i < shared->size() && (*shared)[i] ? &*(*shared)[i] : nullptr;
        auto evaluated = evaluate::evaluate_object(object, i, stage, scene.objects, names, matrices->bind,
                                                   matrices->posed, matrices->morphed, op, budget);
        if (!evaluated) return std::nullopt;
        budget = evaluator::left_after(budget, evaluate::evaluation_elements(object, *evaluated));
        made.push_back(std::move(*evaluated));
        if (!linked) matrices->morphed[i] = List<Vec3>();
    }
    // An evaluation kept by one object alone is moved when it may be.
    std::vector<std::uint8_t> takers(give ? m : 0);
    if (give)
        for (std::size_t i = 0; i < n; ++i)
            if (!evaluate[i] && takers[*from[i]] < 2) ++takers[*from[i]];
    std::vector<LoadedObject> objects;
    objects.reserve(n);
    for (std::size_t i = 0, k = 0; i < n; ++i) {
        if (evaluate[i]) {
            objects.push_back(std::move(made[k++]));
            continue;
        }
        const std::size_t j = *from[i];
        if (give && takers[j] == 1) objects.push_back(std::move(give->objects[j]));
        else objects.push_back(previous.objects[j]);
    }
    if (kept) {
        kept->assign(n, false);
        for (std::size_t i = 0; i < n; ++i) (*kept)[i] = !evaluate[i];
    }
    keep_parsed(scene.objects, parsed);
    return assemble(std::move(document), std::move(objects), std::move(shared), 0, stage, std::move(notes));
}

} // namespace

std::optional<LoadedScene> load_again(Document document, const std::optional<std::filesystem::path>& base,
                                      EvaluationStage stage, const sections::ImportReader& reader,
                                      const LoadedScene& previous, const std::vector<std::optional<std::size_t>>& from) {
    return again(std::move(document), base, stage, reader, previous, from, nullptr, nullptr);
}

std::optional<LoadedScene> load_again_taking(Document document, const std::optional<std::filesystem::path>& base,
                                             EvaluationStage stage, const sections::ImportReader& reader,
                                             LoadedScene& previous, const std::vector<std::optional<std::size_t>>& from,
                                             std::vector<bool>& kept) {
    return again(std::move(document), base, stage, reader, previous, from, &previous, &kept);
}

std::expected<LoadedScene, LoadError> load_expanded(Document document, const std::optional<std::filesystem::path>& base,
                                                    const std::optional<std::string>& scene_name,
                                                    EvaluationStage stage, const sections::ImportReader& reader) {
    std::size_t index = 0;
    if (scene_name) {
        const auto it = std::find_if(document.scenes.begin(), document.scenes.end(),
                                     [&](const Scene& s) { return s.name == *scene_name; });
        if (it == document.scenes.end()) return std::unexpected(LoadError::of(Kind::UnknownScene, *scene_name));
        index = static_cast<std::size_t>(it - document.scenes.begin());
    } else if (document.scenes.empty()) {
        return std::unexpected(LoadError::of(Kind::NoScenes));
    }
    Scene& scene = document.scenes[index];
    const Objects parsed = scene.objects;
    if (auto r = resolve_mesh_references(document.meshes, scene.objects); !r) return std::unexpected(r.error());
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < scene.objects.size(); ++i)
        if (std::as_const(scene.objects)[i].parts().geometry)
            if (auto r = read_geometry(scene.objects.edit(i), base, reader, notes); !r) return std::unexpected(r.error());
    if (auto r = validate_hierarchy(scene); !r) return std::unexpected(r.error());
    if (auto r = validate_morph_weights(scene); !r) return std::unexpected(r.error());
    if (stage != EvaluationStage::Import)
        if (auto r = morph::bake_stage_targets(scene, EvaluationStage::Build, morph::MorphOverrides::none()); !r)
            return std::unexpected(r.error());
    auto operators = held_operators(build_operators(scene, stage));
    auto objects = scene::evaluate_bind(scene, stage, *operators);
    if (!objects) return std::unexpected(objects.error());
    keep_parsed(scene.objects, parsed);
    return assemble(std::move(document), std::move(*objects), std::move(operators), index, stage, std::move(notes));
}

} // namespace game_mesh::loader
