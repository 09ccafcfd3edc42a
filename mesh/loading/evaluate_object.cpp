// One scene object to its evaluated form for one pose: skin, the shared subdivision operator for
// its leading subdivisions, the rest of its stack through the evaluator, attributes carried through
// the duplicating modifiers, and its hair.
#include <cstring>
#include <span>
#include <unordered_map>

#include "mesh/evaluator/evaluate.h"
#include "mesh/evaluator/matrices.h"
#include "mesh/evaluator/modifiers.h"
#include "mesh/loading/loader.h"

namespace game_mesh::loader::evaluate {

namespace {

using evaluator::Modifier;

// Returns a reference, so the fallback has to be a static object; a local identity would be gone
// by the time the caller read it.
const matrix4::Matrix4& matrix_or_identity(const std::vector<matrix4::Matrix4>& list, std::size_t i) {
    static const matrix4::Matrix4 identity = matrix4::Matrix4::identity();
    return i < list.size() ? list[i] : identity;
}

// Compares bytes, not float values: 0.0 and -0.0 differ, while two NaNs with the same bits match.
// Sharing the cage's list on a match therefore changes no bit of the output. The empty test keeps
// memcmp from being given a null pointer.
bool same_bits(std::span<const Vec3> a, std::span<const Vec3> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0);
}

// The identity map, in which each element comes from itself: the starting point for composing the
// modifiers' maps.
std::vector<std::uint32_t> iota_u32(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = evaluator::saturate_u32(i);
    return v;
}

// Chains two maps, so that an element of the newest mesh leads straight to the base mesh. With
// accumulated {5, 7} and step {1, 1, 0} the result is {7, 7, 5}. The flag is only ever cleared
// here, so several calls can share one flag that is tested once at the end.
std::vector<std::uint32_t> compose(const std::vector<std::uint32_t>& accumulated,
                                   const std::vector<std::uint32_t>& step, bool& ok) {
    std::vector<std::uint32_t> out(step.size());
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (step[i] >= accumulated.size()) {
            ok = false;
            return {};
        }
        out[i] = accumulated[step[i]];
    }
    return out;
}

// For each vertex, corner and face of the current mesh, the index of the base mesh element it was
// made from. Corners are numbered across the whole mesh, not within a face.
struct Provenance {
    std::vector<std::uint32_t> vertices, corners, faces;
};

// Re-runs the duplicating modifiers of the applied run on the base mesh; nothing when a modifier
// that cannot be traced comes first or none was walked. Only the first `applied` entries: one the
// evaluation refused over the budget is not made here either.
std::optional<Provenance> walk_provenance(const evaluator::Mesh& base, const evaluator::Stack& stack,
                                          EvaluationStage stage, std::size_t applied) {
    std::size_t corners = 0;
    for (const auto& f : base.faces) corners += f.size();
    Provenance prov{iota_u32(base.positions.size()), iota_u32(corners), iota_u32(base.faces.size())};
    evaluator::Mesh working = base;
    bool walked = false;
    for (std::size_t k = 0; k < std::min(applied, stack.size()); ++k) {
        const auto& [modifier, modifier_stage] = stack[k];
        // The walk ends at the first entry meant for a later stage, even if entries after it would
        // belong to this one.
        if (modifier_stage > stage) break;
        std::optional<std::pair<evaluator::Mesh, evaluator::ProvenanceMaps>> step;
        // A subdivision of zero levels changes nothing and is passed over without counting as
        // walked. With one or more levels, new vertices have no single source, so the walk gives
        // up.
        if (const auto* s = std::get_if<Modifier::Subdivision>(&modifier.kind)) {
            if (s->levels == 0) continue;
            return std::nullopt;
        } else if (const auto* m = std::get_if<Modifier::Mirror>(&modifier.kind)) {
            step = evaluator::mirror(working, m->axis);
        } else if (const auto* so = std::get_if<Modifier::Solidify>(&modifier.kind)) {
            step = evaluator::solidify(working, so->thickness);
        } else if (const auto* a = std::get_if<Modifier::Array>(&modifier.kind)) {
            step = evaluator::array(working, a->count, a->offset);
        } else {
            return std::nullopt;
        }
        bool ok = true;
        // The step's maps point into the mesh as it was before this modifier, so each is composed
        // with what has been gathered so far to reach the base again.
        prov.vertices = compose(prov.vertices, step->second.vertices, ok);
        prov.corners = compose(prov.corners, step->second.corners, ok);
        prov.faces = compose(prov.faces, step->second.faces, ok);
        if (!ok) return std::nullopt;
        // The next modifier must see this one's output, or its maps would index the wrong mesh.
        working = std::move(step->first);
        walked = true;
    }
    if (!walked) return std::nullopt;
    return prov;
}

} // namespace

// Dispatches on the document's modifier type. Only subdivision and mask need translating; a mask
// fails here when its group is not on the object.
std::expected<Modifier, LoadError> to_eval_modifier(const StagedModifier& line, const Object& object) {
    auto convert = [&](const auto& m) -> std::expected<Modifier, LoadError> {
        using Spec = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<Spec, ModifierSpec::Subdivide>) {
            return Modifier{Modifier::Subdivision{m.levels, evaluator::LimitSurface::Project}};
        } else if constexpr (std::is_same_v<Spec, ModifierSpec::Mask>) {
            const VertexGroup* group = nullptr;
            for (const auto& g : object.parts().groups)
                if (g.name == m.group) {
                    group = &g;
                    break;
                }
            if (!group)
                return std::unexpected(
                    LoadError::of(LoadError::Kind::UnknownMaskGroup, object.name, m.group));
            // A mask takes one weight per cage vertex, while a group is a sparse list. Vertices
            // the group leaves out get 0, entries past the cage are dropped, and the last of two
            // entries for one vertex wins.
            std::vector<float> weights(object.parts().cage.positions.size(), 0.0f);
            for (const auto& w : group->weights)
                if (w.vertex < weights.size()) weights[w.vertex] = w.weight;
            return Modifier{Modifier::Mask{std::move(weights), m.invert}};
        } else {
            // Mirror, bevel, solidify, array and fill holes: the evaluator's records are the document's.
            return Modifier{m};
        }
    };
    return std::visit(convert, line.modifier.kind);
}

// One entry per output vertex, copied from its source. A source past the end of the skin list
// leaves a default entry, so a short list is accepted.
std::vector<VertexWeights> inherit_weights(std::span<const VertexWeights> skin,
                                           const std::vector<std::uint32_t>& prov) {
    std::vector<VertexWeights> out(prov.size());
    for (std::size_t i = 0; i < prov.size(); ++i)
        if (prov[i] < skin.size()) out[i] = skin[prov[i]];
    return out;
}

// Groups are sparse, so each is first indexed by base vertex. With weight 0.5 on vertex 4 and
// sources {4, 1, 4}, output vertices 0 and 2 get 0.5 and vertex 1 gets no entry. A group that ends
// up empty is still kept, so the number and order of groups hold.
std::vector<VertexGroup> inherit_groups(std::span<const VertexGroup> groups, const std::vector<std::uint32_t>& prov) {
    std::vector<VertexGroup> out;
    for (const auto& g : groups) {
        std::unordered_map<std::uint32_t, float> by_vertex;
        for (const auto& w : g.weights) by_vertex[w.vertex] = w.weight;
        VertexGroup n{g.name, {}};
        for (std::size_t i = 0; i < prov.size(); ++i) {
            const auto it = by_vertex.find(prov[i]);
            if (it != by_vertex.end()) n.weights.push_back({evaluator::saturate_u32(i), it->second});
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Works per face corner, so it needs the corner map and not the vertex map. A corner without a
// source coordinate gets (0, 0).
std::vector<UvLayer> inherit_uvs(std::span<const UvLayer> layers, const std::vector<std::uint32_t>& prov) {
    std::vector<UvLayer> out;
    for (const auto& layer : layers) {
        UvLayer n{layer.name, std::vector<std::array<float, 2>>(prov.size(), {0, 0})};
        for (std::size_t i = 0; i < prov.size(); ++i)
            if (prov[i] < layer.coords.size()) n.coords[i] = layer.coords[prov[i]];
        out.push_back(std::move(n));
    }
    return out;
}

// A face whose source has no slot entry falls back to slot 0.
std::vector<std::uint32_t> map_face_materials(std::span<const std::uint32_t> face_slots,
                                              const std::vector<std::uint32_t>& prov) {
    std::vector<std::uint32_t> out(prov.size(), 0);
    for (std::size_t i = 0; i < prov.size(); ++i)
        if (prov[i] < face_slots.size()) out[i] = face_slots[prov[i]];
    return out;
}

// Spreads each group to a dense list over the c cage vertices, then blends it through the
// operator's linear rows, one row per subdivided vertex. A row taking half of a vertex with weight
// 1 and half of one with weight 0 gives 0.5.
std::vector<VertexGroup> subdivide_groups(std::span<const VertexGroup> groups, std::size_t c,
                                          const evaluator::SubdivisionOperator& op) {
    std::vector<VertexGroup> out;
    for (const auto& g : groups) {
        std::vector<float> dense(c, 0.0f);
        for (const auto& w : g.weights)
            if (w.vertex < c) dense[w.vertex] = w.weight;
        VertexGroup n{g.name, {}};
        for (std::size_t r = 0; r < op.linear_rows.size(); ++r) {
            // Negative zero is the true neutral start of a float sum: adding -0.0 to it keeps the
            // sign, which a start of 0.0 would lose.
            float sum = -0.0f;
            for (const auto& [column, weight] : op.linear_rows[r]) sum += column < c ? weight * dense[column] : 0.0f;
            // Drops exact zeros of either sign to keep the group sparse; a NaN sum is kept,
            // because it does not compare equal to zero.
            if (!(sum == 0.0f)) n.weights.push_back({evaluator::saturate_u32(r), sum});
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Moves each guide along with its scalp vertex, then grows the strands from the moved guides. The
// hair is dereferenced at once, so h must be the index of an object that has hair.
std::expected<std::vector<evaluator::hair::Strand>, LoadError>
expand_object_hair(std::size_t h, const Objects& objects, const NameMap& names,
                   const std::vector<matrix4::Matrix4>& bind, const std::vector<matrix4::Matrix4>& posed,
                   const Morphed& morphed) {
    const Hair& hair = *objects[h].parts().hair;
    const std::string hair_name = h < objects.size() ? objects[h].name : std::string{};
    std::optional<std::size_t> s;
    // A scalp name that matches no object is not an error: the guides then stay where they were
    // drawn.
    if (hair.scalp) {
        const auto it = names.find(*hair.scalp);
        if (it != names.end() && it->second < objects.size()) s = it->second;
    }
    // Anchors are checked against the cage before use. A scalp with no cage positions skips the
    // check, and its guides later get no displacement.
    if (s && !objects[*s].parts().cage.positions.empty()) {
        const std::size_t count = objects[*s].parts().cage.positions.size();
        for (const auto& guide : hair.strands)
            if (guide.anchor && *guide.anchor >= count) {
                auto e = LoadError::of(LoadError::Kind::HairScalpVertexOutOfRange, hair_name, objects[*s].name);
                e.number = *guide.anchor;
                e.count = count;
                return std::unexpected(e);
            }
    }
    // Bounded before any strand is made: one `@children` line could ask for billions.
    std::uint64_t longest = 2;
    for (const auto& guide : hair.strands) longest = std::max<std::uint64_t>(longest, guide.points.size());
    // An upper bound that treats every strand as being as long as the longest guide; zero children
    // counts as one. With 100 guides, 50 children and a longest guide of 8 points it is 40,000.
    const std::uint64_t points = static_cast<std::uint64_t>(hair.strands.size()) * std::max<std::uint32_t>(hair.children, 1) * longest;
    if (points > hair_point_budget) {
        auto e = LoadError::of(LoadError::Kind::HairTooLarge, hair_name);
        e.number = points;
        return std::unexpected(e);
    }
    const auto inverse_bind = evaluator::invert_affine(matrix_or_identity(bind, h));
    const auto inverse_posed = evaluator::invert_affine(matrix_or_identity(posed, h));
    std::optional<std::vector<matrix4::Matrix4>> skinning;
    // A joint that cannot be resolved only turns skinning off here, and the scalp vertex then
    // follows the scalp's posed matrix. In evaluate_object the same joint on the object's own skin
    // is an error.
    if (s && !objects[*s].parts().skin.empty()) {
        std::vector<matrix4::Matrix4> b, p;
        bool ok = true;
        for (const auto& joint : objects[*s].parts().joints) {
            const auto it = names.find(joint);
            if (it == names.end() || it->second >= bind.size() || it->second >= posed.size()) {
                ok = false;
                break;
            }
            b.push_back(bind[it->second]);
            p.push_back(posed[it->second]);
        }
        if (ok) skinning = evaluator::skinning_matrices(b, p);
    }
    std::vector<std::vector<Vec3>> guides;
    for (const auto& guide : hair.strands) {
        std::vector<Vec3> points_of = guide.points;
        if (s && guide.anchor && *s < morphed.size()) {
            // One offset is added to all points of a guide, so it is shifted without changing
            // shape. A guide with no displacement is passed on as drawn.
            if (auto d = anchor_displacement(*guide.anchor, *s, objects[*s], morphed[*s], skinning ? &*skinning : nullptr,
                                             bind, posed, inverse_bind, inverse_posed))
                for (auto& p : points_of)
                    for (int k = 0; k < 3; ++k) p[k] += (*d)[k];
        }
        guides.push_back(std::move(points_of));
    }
    return evaluator::hair::expand_hair(guides, {hair.children, hair.clump, hair.length_var, hair.seed});
}

// Builds the base mesh (the cage, skinned if there is a skin), runs it through the subdivision
// operator and the evaluator or the evaluator alone, then carries skin, groups, texture
// coordinates and face slots to the result. Hair comes last and is worked out from the matrices
// and morphed cages, not from the evaluated mesh. The operator may be null, and budget limits the
// elements the evaluation may make.
std::expected<LoadedObject, LoadError> evaluate_object(const Object& object, std::size_t index, EvaluationStage stage,
                                                       const Objects& objects, const NameMap& names,
                                                       const std::vector<matrix4::Matrix4>& bind,
                                                       const std::vector<matrix4::Matrix4>& posed,
                                                       const Morphed& morphed,
                                                       const evaluator::SubdivisionOperator* op,
                                                       std::uint64_t budget) {
    if (index >= morphed.size()) return std::unexpected(LoadError::of(LoadError::Kind::UnknownObject, object.name));
    const List<Vec3>& cage_positions = morphed[index];
    evaluator::Mesh base;
    LoadedObject out;
    out.world = matrix_or_identity(posed, index);
    // An object with no skin and no modifiers is its morphed cage as it stands: its lists are
    // shared, not copied and evaluated, so a mesh placed by thousands of objects is held once.
    const bool plain = object.parts().skin.empty() && object.parts().modifiers.empty() && op == nullptr;
    // A working copy that may grow below; the object's own list is still what the result inherits
    // from.
    std::vector<VertexWeights> skin = object.parts().skin.to_vector();
    if (!plain && object.parts().skin.empty()) {
        base.positions = cage_positions.to_vector();
    } else if (!plain) {
        if (object.parts().joints.empty())
            return std::unexpected(LoadError::of(LoadError::Kind::SkinWithoutJoints, object.name));
        // The matrices are gathered in the order of the joints list because skin influences refer
        // to joints by their position in it.
        std::vector<matrix4::Matrix4> b, p;
        for (const auto& joint : object.parts().joints) {
            const auto it = names.find(joint);
            if (it == names.end() || it->second >= bind.size() || it->second >= posed.size())
                return std::unexpected(LoadError::of(LoadError::Kind::UnknownJoint, joint));
            b.push_back(bind[it->second]);
            p.push_back(posed[it->second]);
        }
        const auto skinning = evaluator::skinning_matrices(b, p);
        // Checked before deforming, since an influence past the joints list would have no matrix
        // to pick.
        for (const auto& weights : object.parts().skin)
            for (const auto& slot : weights.influences)
                if (slot && slot->joint >= object.parts().joints.size()) {
                    auto e = LoadError::of(LoadError::Kind::JointIndexOutOfRange);
                    e.number = slot->joint;
                    return std::unexpected(e);
                }
        // Vertices past the skin list are unweighted: they keep their bind-world place, so the
        // cage keeps all its vertices and its faces stay valid.
        skin.resize(std::max(skin.size(), cage_positions.size()));
        std::vector<Vec3> world_positions;
        world_positions.reserve(cage_positions.size());
        const auto& own = matrix_or_identity(bind, index);
        // Deforming works on bind-world positions, so the object's own bind matrix is applied
        // first.
        for (const auto& q : cage_positions) world_positions.push_back(evaluator::transform_point(own, q));
        base.positions = evaluator::deform(world_positions, skin, skinning);
        // The skinned positions are already in world space; keeping the posed matrix as well would
        // apply the object's transform twice.
        out.world = matrix4::Matrix4::identity();
    }
    if (!plain) base.faces = object.parts().cage.faces.to_vector();

    evaluator::Stack stack;
    for (const auto& line : object.parts().modifiers) {
        auto m = to_eval_modifier(line, object);
        if (!m) return std::unexpected(m.error());
        stack.emplace_back(std::move(*m), line.stage);
    }
    const std::size_t n = stack.size();
    evaluator::EvaluationOutput result;
    // Set when the operator's mesh is the final mesh, with no later modifier applied to it. Only
    // then do the operator's face sources and linear rows describe the result.
    bool operator_only = false;
    // An operator whose mesh would pass what the scene has left is not applied: the evaluator then
    // refuses its subdivision and says why.
    if (op && op->cage_vertex_count == base.positions.size() &&
        evaluator::fits(evaluator::element_count(op->rows.size(), op->faces), budget)) {
        // The operator stands for the first m modifiers, and only the rest are evaluated. The
        // minimum keeps the slice inside the stack.
        const std::size_t m = std::min<std::size_t>(op->modifier_count, n);
        evaluator::Mesh mesh{op->apply(base.positions), op->faces};
        if (n > m) {
            const evaluator::Stack rest(stack.begin() + static_cast<std::ptrdiff_t>(m), stack.end());
            auto evaluated = evaluator::evaluate(mesh, rest, stage, budget);
            if (!evaluated) return std::unexpected(LoadError::evaluation(evaluated.error()));
            result = std::move(*evaluated);
        } else {
            result.mesh = std::move(mesh);
        }
        // True when everything after the operator is still pending. With three modifiers and one
        // covered by the operator, two pending gives true and one pending gives false.
        operator_only = result.pending.size() == n - m;
    } else if (!plain) {
        auto evaluated = evaluator::evaluate(base, stack, stage, budget);
        if (!evaluated) return std::unexpected(LoadError::evaluation(evaluated.error()));
        result = std::move(*evaluated);
    }
    LoadedParts parts;
    if (operator_only && op)
        parts.face_slots = object.parts().face_slots.empty()
                               ? std::vector<std::uint32_t>{}
                               : map_face_materials(object.parts().face_slots, op->face_sources);
    else
        parts.face_slots = object.parts().face_slots;
    // The walk makes the duplicating modifiers' meshes again: not for an object with nothing to carry.
    const auto& own = object.parts();
    const bool carries = !own.skin.empty() || !own.groups.empty() || !own.uv_layers.empty() || !own.face_slots.empty();
    // Pending entries are the tail of the stack, so the applied ones come first: five modifiers
    // with two pending means walking three. The inner minimum keeps the unsigned subtraction from
    // wrapping. The walk starts from the base mesh, so its maps index the object's own attribute
    // lists.
    if (auto prov = !plain && carries ? walk_provenance(base, stack, stage, n - std::min(n, result.pending.size()))
                            : std::nullopt) {
        // An object without a skin stays without one, instead of getting a list of unweighted
        // entries. Face slots below follow the same rule and replace the value set above.
        parts.skin = object.parts().skin.empty() ? std::vector<VertexWeights>{}
                                                 : inherit_weights(object.parts().skin, prov->vertices);
        parts.groups = inherit_groups(object.parts().groups, prov->vertices);
        parts.uv_layers = inherit_uvs(object.parts().uv_layers, prov->corners);
        parts.face_slots = object.parts().face_slots.empty()
                               ? std::vector<std::uint32_t>{}
                               : map_face_materials(object.parts().face_slots, prov->faces);
    } else {
        // Without a traced origin, groups are blended when the operator alone made the mesh.
        // Otherwise they are taken as they stand, as skin and texture coordinates are in both
        // cases.
        if (operator_only && op)
            parts.groups = subdivide_groups(object.parts().groups, base.positions.size(), *op);
        else
            parts.groups = object.parts().groups;
        parts.skin = object.parts().skin;
        parts.uv_layers = object.parts().uv_layers;
    }
    out.name = object.name;
    // Geometry the evaluation left as the cage had it (no modifier, skin or morph moved it) is the
    // cage's own, shared with the document rather than held twice.
    if (plain)
        out.positions = cage_positions;
    else if (same_bits(result.mesh.positions, object.parts().cage.positions))
        out.positions = object.parts().cage.positions;
    else
        out.positions = std::move(result.mesh.positions);
    // The plain case has to be tested first: nothing was evaluated for it, so the result's face
    // list is empty and must not be used.
    if (plain || object.parts().cage.faces == result.mesh.faces)
        out.faces = object.parts().cage.faces;
    else
        out.faces = std::move(result.mesh.faces);
    out.tags = object.tags;
    parts.slots = object.parts().slots;
    parts.joints = object.parts().joints;
    out.uv_box = object.parts().uv_box;
    out.shade = object.shade;
    out.material = object.material;
    parts.deferred = std::move(result.deferred);
    // Modifiers not applied at this stage stay on the loaded object, in the document's form. They
    // are the last entries of the list: with four modifiers and one pending, only the fourth is
    // kept. When all are pending, the object's list is assigned whole.
    const std::size_t pending = result.pending.size();
    if (pending == object.parts().modifiers.size())
        parts.modifiers = object.parts().modifiers;
    else if (pending < object.parts().modifiers.size())
        parts.modifiers.assign(object.parts().modifiers.end() - static_cast<std::ptrdiff_t>(pending),
                               object.parts().modifiers.end());
    if (object.parts().hair) {
        auto strands = expand_object_hair(index, objects, names, bind, posed, morphed);
        if (!strands) return std::unexpected(strands.error());
        parts.hair = std::move(*strands);
    }
    // Set only once hair and modifiers are filled in, because the parts are moved away here.
    out.held_parts.set(std::move(parts));
    return out;
}

// Vertices plus face corners of the evaluated mesh, or 0 when the loaded object still holds all
// its modifiers, meaning none was applied. A result of 8 vertices and 6 quads counts 8 + 24 = 32.
std::uint64_t evaluation_elements(const Object& object, const LoadedObject& loaded) {
    if (loaded.parts().modifiers.size() >= object.parts().modifiers.size()) return 0;
    std::uint64_t n = loaded.positions.size();
    for (const auto& face : loaded.faces) n += face.size();
    return n;
}

} // namespace game_mesh::loader::evaluate
