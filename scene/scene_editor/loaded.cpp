#include "scene/scene_editor/loaded.h"
#include "scene/render/srgb.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>
#include <fmt/format.h>
#include <map>
#include <unordered_set>

#include "base/hash.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "mesh/evaluator/matrices.h"
#include "mesh/instances.h"
#include "mesh/loading/loader.h"
#include "mesh/same_bits.h"
#include "mesh/sections.h"
#include "mesh/writer.h"
#include "platform/images/images.h"
#include "scene/scene_editor/animation.h"
#include "scene/scene_editor/document.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_editor/settings.h"

namespace scene_editor {

namespace {

using matrix4::Matrix4;

// Decodes each texture path once per tool; an undecodable or oversized image stays none.
std::shared_ptr<const DecodedTexture> decoded(TextureCache& cache, const fs::path& image) {
    std::string key = image.string();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    images::ReadLimits limits;
    limits.max_pixels = texture_pixel_budget;
    std::shared_ptr<const DecodedTexture> result;
    if (auto read = images::read_image(image, limits)) {
        auto texture = std::make_shared<DecodedTexture>();
        texture->pixels = std::move(read->rgba);
        texture->width = read->width;
        texture->height = read->height;
        result = std::move(texture);
    }
    cache.emplace(std::move(key), result);
    return result;
}

std::optional<Bounds> bounds_of(std::span<const game_mesh::Vec3> positions) {
    if (positions.empty()) return std::nullopt;
    Bounds b{positions[0], positions[0]};
    for (const auto& p : positions) {
        for (int i = 0; i < 3; ++i) {
            b.min[i] = std::min(b.min[i], p[i]);
            b.max[i] = std::max(b.max[i], p[i]);
        }
    }
    return b;
}

// Bit for bit, so a -0 or a NaN never passes for its neighbour.
template <class T> bool same_bits(std::span<const T> a, std::span<const T> b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
template <class T> bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return same_bits(std::span<const T>(a), std::span<const T>(b));
}
// A list shared by the two is the same without a look at it.
template <class T> bool same_bits(const game_mesh::List<T>& a, const game_mesh::List<T>& b) {
    return a.shares(b) || same_bits(a.get(), b.get());
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(const game_mesh::Transform& a, const game_mesh::Transform& b) {
    static_assert(sizeof a == 10 * sizeof(float), "compared without padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_bits(const game_mesh::Rotor& a, const game_mesh::Rotor& b) {
    static_assert(sizeof a == 4 * sizeof(float), "compared without padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first place of each name of a list, and whether a name is held more than once: one flat
// table of places, where a map would make a node for every name of a scene at every rebuild.
class FirstOfName {
  public:
    template <class List, class NameOf> FirstOfName(const List& list, NameOf name_of) {
        names_.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) names_.emplace_back(name_of(list[i]));
        std::size_t size = 16;
        while (size < names_.size() * 2) size *= 2;
        slots_.assign(size, 0);
        repeated_.assign(names_.size(), false);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            std::size_t at = slot(names_[i]);
            if (slots_[at] != 0) repeated_[slots_[at] - 1] = true;
            else slots_[at] = i + 1;
        }
    }
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const {
        const std::size_t at = slot(name);
        if (slots_[at] == 0) return std::nullopt;
        return slots_[at] - 1;
    }
    [[nodiscard]] bool held_twice(std::string_view name) const {
        const auto first = find(name);
        return first && repeated_[*first];
    }
    [[nodiscard]] bool any_held_twice() const {
        return std::find(repeated_.begin(), repeated_.end(), true) != repeated_.end();
    }

  private:
    // The slot that holds the name's first place, or the empty one where it would go.
    [[nodiscard]] std::size_t slot(std::string_view name) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = std::hash<std::string_view>{}(name) & mask;
        while (slots_[at] != 0 && names_[slots_[at] - 1] != name) at = (at + 1) & mask;
        return at;
    }
    std::vector<std::string_view> names_;
    std::vector<std::size_t> slots_; // a place + 1; 0 for an empty slot
    std::vector<bool> repeated_;     // per first place
};

// The place of each name in a list whose names are all different, for names asked in about the
// list's order: an edit shifts places by a few, so each name is looked for where the last one was
// found, and only a name found nowhere near is looked for through the whole list; past a few of
// those a table of every name is made.
template <class NameAt> class ShiftedPlaces {
  public:
    ShiftedPlaces(std::size_t size, NameAt name_at) : size_(size), name_at_(std::move(name_at)) {}
    // Where the name asked for at `i` is looked for first.
    [[nodiscard]] std::size_t guess(std::size_t i) const { return i + shift_; }
    [[nodiscard]] std::optional<std::size_t> find(std::size_t i, std::string_view name) {
        for (const std::size_t j : {i + shift_, i}) {
            if (j < size_ && name_at_(j) == name) {
                shift_ = j - i;
                return j;
            }
        }
        if (!table_ && ++searches_ > 16) {
            std::vector<std::string_view> names(size_);
            for (std::size_t j = 0; j < size_; ++j) names[j] = name_at_(j);
            table_.emplace(names, [](std::string_view n) { return n; });
        }
        std::optional<std::size_t> found;
        if (table_) {
            found = table_->find(name);
        } else {
            for (std::size_t j = 0; j < size_ && !found; ++j)
                if (name_at_(j) == name) found = j;
        }
        if (found) shift_ = *found - i;
        return found;
    }

  private:
    std::size_t size_;
    NameAt name_at_;
    std::size_t shift_ = 0; // wraps below zero: places are compared in range after adding
    std::size_t searches_ = 0;
    std::optional<FirstOfName> table_;
};

// Per object of `objects`, the object of the same name in `before` (the first of that name).
std::vector<std::optional<std::size_t>> namesakes(const std::vector<game_mesh::loader::LoadedObject>& objects,
                                                  const std::vector<game_mesh::loader::LoadedObject>& before) {
    const FirstOfName index(before, [](const auto& o) { return std::string_view(o.name); });
    std::vector<std::optional<std::size_t>> out(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i < before.size() && before[i].name == objects[i].name) {
            out[i] = i;
        } else {
            out[i] = index.find(objects[i].name);
        }
    }
    return out;
}

// The collision shapes of a build: objects of one shape (a mesh placed many times, or meshes
// alike) share one block of positions and corners, and so its one hierarchy. Objects that share
// their lists (those placing one mesh) are told alike by the lists alone, before any copy or hash.
class CollisionShapes {
  public:
    std::shared_ptr<const collision::Shape> of(const game_mesh::List<game_mesh::Vec3>& positions,
                                               const game_mesh::List<game_mesh::Face>& faces) {
        const std::pair<const void*, const void*> lists{positions.get().data(), faces.get().data()};
        if (auto it = by_lists_.find(lists); it != by_lists_.end()) return it->second;
        game_mesh::CageMesh cage{{}, faces};
        auto shape = of(positions, cage.triangle_indices());
        // Its hierarchy is made with the build (on the opening's worker for a large file), not by
        // the first step or click in the view.
        (void)shape->hierarchy();
        by_lists_.emplace(lists, shape);
        return shape;
    }

  private:
    std::shared_ptr<const collision::Shape> of(const game_mesh::List<game_mesh::Vec3>& positions,
                                               const std::vector<std::uint32_t>& corners) {
        const std::span<const game_mesh::Vec3> p(positions.get());
        const std::uint64_t key = base::fnv1a64(bytes_of(std::span(corners)), base::fnv1a64(bytes_of(p)));
        auto shape = collision::Shape::make(p, corners);
        auto& alike = held_[key];
        for (const auto& held : alike)
            if (held->same(*shape)) return held;
        alike.push_back(shape);
        return shape;
    }
    template <class T> static std::string_view bytes_of(std::span<const T> s) {
        return {reinterpret_cast<const char*>(s.data()), s.size_bytes()};
    }
    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<const collision::Shape>>> held_;
    // The lists stay held by the build's objects while this lives, so their blocks name them.
    std::map<std::pair<const void*, const void*>, std::shared_ptr<const collision::Shape>> by_lists_;
};

bool has_source_tag(const game_mesh::List<game_mesh::Tag>& tags) {
    return std::any_of(tags.begin(), tags.end(), [](const auto& t) { return t.key == "source"; });
}

collision::Placement placement(const Matrix4& m) { return placement_of(m); }

// Whether an object's world matrix is made again: it changed, or its parent's matrix is made again.
enum class WorldState : std::uint8_t { Unknown, Kept, Again };

// Makes again the world matrices of the objects marked `Again` and of their descendants, each its
// parent's times its own as the whole scene's are made, so the bits are those; the others keep
// theirs. The objects made again, in the order made, with the matrices they had.
std::vector<std::pair<std::size_t, Matrix4>> remake_worlds(Loaded& l, std::vector<WorldState>& state) {
    using enum WorldState;
    const std::size_t n = state.size();
    // Each object's state from its parent's, up each chain once; a chain longer than the objects is
    // a cycle, which the load refused.
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] != Unknown) continue;
        if (!l.parents[i]) {
            state[i] = Kept;
            continue;
        }
        chain.assign(1, i);
        while (state[chain.back()] == Unknown && l.parents[chain.back()] && chain.size() <= n)
            chain.push_back(*l.parents[chain.back()]);
        const WorldState top = state[chain.back()] == Again ? Again : Kept;
        for (const std::size_t k : chain)
            if (state[k] == Unknown) state[k] = top;
    }
    // Parents first.
    std::vector<std::pair<std::size_t, Matrix4>> remade;
    std::vector<bool> made(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (state[i] != Again || made[i]) continue;
        chain.assign(1, i);
        while (l.parents[chain.back()] && state[*l.parents[chain.back()]] == Again &&
               !made[*l.parents[chain.back()]] && chain.size() <= n)
            chain.push_back(*l.parents[chain.back()]);
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t o = chain[k];
            game_mesh::Transform rest = l.transform_of(o);
            rest.rotation = rest.rotation * l.pose_of(o);
            const Matrix4 above = l.parents[o] ? l.world[*l.parents[o]] : Matrix4::identity();
            remade.emplace_back(o, l.world[o]);
            l.world[o] = above * game_mesh::evaluator::local_matrix(rest);
            made[o] = true;
        }
    }
    return remade;
}

} // namespace

bool same_geometry(const game_mesh::loader::LoadedObject& a, const game_mesh::loader::LoadedObject& b) {
    return same_bits(a.positions, b.positions) && a.faces == b.faces;
}

bool same_render_meshes(const game_mesh::loader::LoadedObject& a, const game_mesh::loader::LoadedObject& b) {
    if (!same_geometry(a, b) || a.parts().uv_layers.empty() != b.parts().uv_layers.empty()) return false;
    if (!a.parts().uv_layers.empty() && !same_bits(a.parts().uv_layers.front().coords, b.parts().uv_layers.front().coords)) return false;
    if (a.uv_box.has_value() != b.uv_box.has_value() || (a.uv_box && !same_bits(*a.uv_box, *b.uv_box))) return false;
    return a.parts().slots == b.parts().slots && a.parts().face_slots == b.parts().face_slots && a.shade.mode == b.shade.mode &&
           same_bits(a.shade.angle, b.shade.angle);
}

collision::Placement placement_of(const Matrix4& m) {
    collision::Placement out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[std::size_t(r)][std::size_t(c)] = m.at(c, r);
    return out;
}

Loaded Loaded::empty() {
    Loaded l;
    l.root = scene::empty_document();
    l.camera.distance = 5.0f;
    return l;
}

void Loaded::select(std::optional<std::size_t> index, bool additive) {
    if (!index) {
        if (!additive) selection.clear();
        return;
    }
    std::size_t i = *index;
    // Bounded by the object count, so a broken parent chain cannot loop.
    for (std::size_t guard = 0; guard < parents.size(); ++guard) {
        if (i >= in_instance.size() || !in_instance[i] || !parents[i]) break;
        i = *parents[i];
    }
    if (additive) {
        auto it = std::find(selection.begin(), selection.end(), i);
        if (it != selection.end()) {
            selection.erase(it);
        } else {
            selection.push_back(i);
        }
    } else {
        selection = {i};
    }
}

std::optional<std::string> Loaded::structural(std::span<const std::size_t> indices) const {
    for (std::size_t i : indices) {
        if (i >= root_object_index.size() || !root_object_index[i]) return "Not editable — part of an instance or import";
    }
    for (std::size_t i : indices) {
        if (in_linked_file[i]) return "Inside a linked file — its own values can be changed, its structure cannot";
    }
    return std::nullopt;
}

std::vector<std::string> Loaded::selected_names() const {
    std::vector<std::string> out;
    const NameList all = names();
    for (std::size_t i : selection) {
        if (i < all.size()) out.push_back(all[i]);
    }
    return out;
}

// A rebuild reads the matrices of the objects it moved out of the record shown before: a moved
// object keeps its matrix.
static_assert(std::is_trivially_copyable_v<Matrix4>);

std::optional<Bounds> Loaded::bounds_of(std::size_t index) const {
    if (index >= geometry.size()) return std::nullopt;
    return scene_editor::bounds_of(geometry[index].positions);
}

const Matrix4& Loaded::world_of(std::size_t index) const {
    if (!world.empty() || !scene) return world[index];
    if (index < skinned.size() && skinned[index]) {
        const auto at = std::lower_bound(skinned_world.begin(), skinned_world.end(), index,
                                         [](const auto& entry, std::size_t i) { return entry.first < i; });
        if (at != skinned_world.end() && at->first == index) return at->second;
    }
    return scene->objects[index].world;
}

std::size_t Loaded::world_count() const { return !world.empty() || !scene ? world.size() : scene->objects.size(); }

void Loaded::fold_world() {
    if (!scene || scene->objects.size() != world.size() || skinned.size() != world.size()) return;
    skinned_world.clear();
    for (std::size_t i = 0; i < world.size(); ++i) {
        if (skinned[i])
            skinned_world.emplace_back(i, world[i]);
        else
            scene->objects[i].world = world[i];
    }
    std::vector<Matrix4>().swap(world);
}

void Loaded::unfold_world() {
    if (!world.empty() || !scene) return;
    const std::size_t n = scene->objects.size();
    std::vector<Matrix4> unfolded;
    unfolded.reserve(n);
    for (std::size_t i = 0; i < n; ++i) unfolded.push_back(world_of(i));
    world = std::move(unfolded);
    skinned_world.clear();
}

void Loaded::pose_world(std::vector<Matrix4> posed_world) {
    world = std::move(posed_world);
    fold_world();
    posed = true;
}

std::size_t Loaded::rest_count() const {
    return rest_in_root ? (root.scenes.empty() ? 0 : root.scenes.front().objects.size()) : transforms.size();
}

const game_mesh::Transform& Loaded::transform_of(std::size_t index) const {
    return rest_in_root ? root.scenes.front().objects[index].transform : transforms[index];
}

const game_mesh::Rotor& Loaded::pose_of(std::size_t index) const {
    return rest_in_root ? root.scenes.front().objects[index].pose : pose_rotors[index];
}

namespace {

// The object of `edited`'s first scene that object `index` of the record is, if any.
game_mesh::Object* authored(const Loaded& l, game_mesh::Document& edited, std::size_t index) {
    if (edited.scenes.empty()) return nullptr;
    auto& objects = edited.scenes.front().objects;
    const std::optional<std::size_t> at =
        l.rest_in_root ? std::optional<std::size_t>(index)
                       : (index < l.root_object_index.size() ? l.root_object_index[index] : std::nullopt);
    if (!at || *at >= std::as_const(objects).size()) return nullptr;
    return &objects.edit(*at);
}

} // namespace

void Loaded::set_transform(game_mesh::Document& edited, std::size_t index, const game_mesh::Transform& transform) {
    if (!rest_in_root && index < transforms.size()) transforms[index] = transform;
    if (auto* object = authored(*this, edited, index)) object->transform = transform;
}

void Loaded::set_pose(game_mesh::Document& edited, std::size_t index, const game_mesh::Rotor& pose) {
    if (!rest_in_root && index < pose_rotors.size()) pose_rotors[index] = pose;
    if (auto* object = authored(*this, edited, index)) object->pose = pose;
}

namespace {

// A field of each object of the record: its own table, else the root's objects' field.
template <class T>
std::vector<T> rest_field(const Loaded& l, const std::vector<T>& table, T game_mesh::Object::*field) {
    if (!l.rest_in_root) return table;
    std::vector<T> out;
    out.reserve(l.rest_count());
    for (const auto& object : l.root.scenes.front().objects) out.push_back(object.*field);
    return out;
}

} // namespace

std::vector<game_mesh::Transform> Loaded::transform_list() const {
    return rest_field(*this, transforms, &game_mesh::Object::transform);
}

std::vector<game_mesh::Rotor> Loaded::pose_list() const { return rest_field(*this, pose_rotors, &game_mesh::Object::pose); }

void Loaded::stand_over(game_mesh::Document value) {
    if (rest_in_root) {
        transforms = transform_list();
        pose_rotors = pose_list();
        rest_in_root = false;
    }
    root = std::move(value);
}

void Loaded::move_selection_with(game_mesh::Document& edited, std::size_t lead, const game_mesh::Transform& before,
                                 const game_mesh::Transform& after) {
    if (!rest_in_root) {
        if (lead < transforms.size()) transforms[lead] = after;
        scene::apply_to_selection(transforms, selection, root_object_index, edited, lead, before);
        return;
    }
    // The root's objects are the record's, each at its own place.
    for (const std::size_t entry : selection) {
        if (entry == lead) continue;
        if (auto* object = authored(*this, edited, entry)) scene::follow(object->transform, before, after);
    }
}

void Loaded::recompute_world() {
    auto rest = animation::resting_transforms(transform_list(), pose_list());
    world = game_mesh::evaluator::world_matrices(rest, parents);
    // While a build makes the record there is no scene yet: its end folds them.
    fold_world();
    posed = false;
    moved_in_place = true;
}

void Loaded::recompute_world_of(std::span<const std::size_t> moved) {
    const std::size_t n = rest_count();
    if (posed || world_count() != n || parents.size() != n) {
        recompute_world();
        return;
    }
    std::vector<WorldState> state(n, WorldState::Unknown);
    for (const std::size_t i : moved)
        if (i < n) state[i] = WorldState::Again;
    unfold_world();
    (void)remake_worlds(*this, state);
    fold_world();
    moved_in_place = true;
}

std::vector<bool> inside(std::span<const std::optional<std::size_t>> parents, const std::vector<bool>& marks) {
    std::vector<bool> out(parents.size(), false);
    for (std::size_t i = 0; i < parents.size(); ++i) {
        auto p = parents[i];
        for (std::size_t guard = 0; p && *p < parents.size() && guard < parents.size(); ++guard) {
            if (*p < marks.size() && marks[*p]) {
                out[i] = true;
                break;
            }
            p = parents[*p];
        }
    }
    return out;
}

std::vector<std::size_t> visible_parts(std::span<const Geometry> geometry,
                                       std::span<const std::optional<std::size_t>> parents,
                                       std::span<const std::size_t> selection) {
    auto has_bounds = [&](std::size_t i) { return i < geometry.size() && !geometry[i].positions.empty(); };
    std::vector<std::size_t> out;
    for (std::size_t s : selection) {
        if (has_bounds(s)) {
            out.push_back(s);
            continue;
        }
        std::vector<bool> mark(parents.size(), false);
        if (s < mark.size()) mark[s] = true;
        auto below = inside(parents, mark);
        std::size_t before = out.size();
        for (std::size_t i = 0; i < below.size(); ++i) {
            if (below[i] && has_bounds(i)) out.push_back(i);
        }
        if (out.size() == before) out.push_back(s);
    }
    return out;
}

Geometry geometry_of(const game_mesh::loader::LoadedObject& object) {
    return {object.positions, object.faces};
}

std::vector<std::array<std::uint32_t, 3>> Geometry::triangles() const {
    std::vector<std::array<std::uint32_t, 3>> out;
    for_each_triangle([&](const std::array<std::uint32_t, 3>& t) { out.push_back(t); });
    return out;
}

std::string import_name(const fs::path& path) {
    if (path.has_stem()) return base::to_utf8_lossy(path.stem().string());
    return path.string();
}

Bounds world_aabb(const Matrix4& m, const Bounds& local) {
    Bounds out{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int corner = 0; corner < 8; ++corner) {
        game_mesh::Vec3 p{(corner & 1) ? local.max[0] : local.min[0], (corner & 2) ? local.max[1] : local.min[1],
                          (corner & 4) ? local.max[2] : local.min[2]};
        auto w = game_mesh::evaluator::transform_point(m, p);
        for (int i = 0; i < 3; ++i) {
            out.min[i] = std::min(out.min[i], w[i]);
            out.max[i] = std::max(out.max[i], w[i]);
        }
    }
    return out;
}

namespace render {
std::array<float, 4> render_material(const game_mesh::Material& material) {
    if (!material.colour) return {1, 1, 1, 1};
    auto linear = [](std::uint8_t byte) { return scene_render::draw::linear_from_srgb(static_cast<float>(byte) / 255.0f); };
    const auto& c = *material.colour;
    return {linear(c.r), linear(c.g), linear(c.b), static_cast<float>(c.a) / 255.0f};
}
} // namespace render

namespace {

// What a build has made before the record: the evaluated scene, the resolved first scene's objects
// (none from a rebuild: they are its root's first scene's), the root document and the imports that
// named no file.
struct Evaluated {
    game_mesh::loader::LoadedScene scene;
    game_mesh::Objects objects;
    game_mesh::Document root;
    std::vector<std::string> missing;
    // Made by a rebuild, whose root is known to resolve to itself.
    bool rebuilt = false;
    // A rebuild's: per object, its namesake in the record shown before, and whether its evaluation
    // is that namesake's own, moved out of that record.
    std::vector<std::optional<std::size_t>> namesakes = {};
    std::vector<bool> kept = {};
    // A rebuild's: per object, the object of the record shown before that it is unchanged from.
    std::vector<std::optional<std::size_t>> unchanged = {};
    // A rebuild's: the names of the record shown before, taken before its evaluations were moved
    // out of it (which takes their names too).
    std::vector<std::string> previous_names = {};
};

// Whether a rebuild may start from the record instead of the text: the root imports nothing and
// places no instance, so the resolved document is the root itself.
bool resolves_to_itself(const game_mesh::Document& root) {
    if (!root.imports.empty() || root.scenes.empty()) return false;
    for (const auto& scene : root.scenes)
        for (const auto& object : scene.objects)
            if (object.parts().instance) return false;
    return true;
}

// The per-object tables and the name index of `objects` made anew, with the record shown before
// (if any) only telling whether the tree's tables came out as they were.
void fresh_tables(Loaded& l, const game_mesh::Objects& objects, const game_mesh::Objects& root_objects, bool rebuilt,
                  const Loaded* previous, const NameList& previous_names) {
    const std::size_t n = objects.size();
    // Each table is one entry per object, so none keeps room to grow.
    l.parents.reserve(n);
    l.tags.reserve(n);
    const FirstOfName index_of(objects, [](const auto& o) { return std::string_view(o.name); });
    std::vector<bool> source_marks(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& o = objects[i];
        std::optional<std::size_t> parent;
        if (o.parent) {
            parent = index_of.find(*o.parent);
        }
        l.parents.push_back(parent);
        l.tags.push_back(o.tags);
        l.rotate_rebuild.push_back(o.is_joint);
        l.skinned.push_back(!o.parts().joints.empty());
        source_marks[i] = has_source_tag(o.tags);
    }
    l.in_linked_file = inside(l.parents, source_marks);
    l.names_unique = !index_of.any_held_twice();

    // A rebuild's root places nothing and imports nothing: its first scene's objects are the
    // record's, by the same names, so their table serves.
    std::optional<FirstOfName> root_table;
    if (!rebuilt) root_table.emplace(root_objects, [](const auto& o) { return std::string_view(o.name); });
    const FirstOfName& root_index = root_table ? *root_table : index_of;
    std::vector<bool> instance_marks(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<std::size_t> at = root_index.find(objects[i].name);
        l.root_object_index.push_back(at);
        instance_marks[i] = at && root_objects[*at].parts().instance.has_value();
    }
    l.in_instance = inside(l.parents, instance_marks);
    // The root holds the rest transforms where its first scene's objects are the record's, each at
    // its own place, as they were resolved.
    l.rest_in_root = root_objects.size() == n;
    for (std::size_t i = 0; i < n && l.rest_in_root; ++i)
        l.rest_in_root = l.root_object_index[i] == i && same_bits(root_objects[i].transform, objects[i].transform) &&
                         same_bits(root_objects[i].pose, objects[i].pose);
    if (!l.rest_in_root) {
        l.transforms.reserve(n);
        l.pose_rotors.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            l.transforms.push_back(objects[i].transform);
            l.pose_rotors.push_back(objects[i].pose);
        }
    }
    l.tables = previous && previous->tables != 0 && previous_names == NameList::of_records(objects) && previous->parents == l.parents &&
                       previous->rotate_rebuild == l.rotate_rebuild && previous->in_instance == l.in_instance
                   ? previous->tables
                   : l.build;
}

// Replaces the entries [at, old_end) of a table with `make(i)` for i in [at, new_end), moving the
// entries after them in place.
template <class T, class Make>
void splice(std::vector<T>& table, std::size_t at, std::size_t old_end, std::size_t new_end, Make make) {
    if (new_end < old_end) {
        table.erase(table.begin() + std::ptrdiff_t(new_end), table.begin() + std::ptrdiff_t(old_end));
    } else if (new_end > old_end) {
        table.insert(table.begin() + std::ptrdiff_t(old_end), new_end - old_end, T{});
    }
    for (std::size_t i = at; i < new_end; ++i) table[i] = make(i);
}

// At most this many objects changed, added or removed in one run for the tables to be patched: each
// of them is looked up through every name.
inline constexpr std::size_t patched_objects = 32;

// The run of objects a rebuild's edit changed, added or removed: new objects [first, new_end) in place
// of old ones [first, old_end).
struct Run {
    std::size_t first = 0;
    std::size_t new_end = 0;
    std::size_t old_end = 0;
    // The old object an unchanged one is.
    [[nodiscard]] std::size_t old_of(std::size_t i) const { return i < first ? i : i - new_end + old_end; }
};

// A run patched in: the unchanged objects around it whose world matrix was made again.
struct Patched : Run {
    // By object, with the world matrix it had.
    std::vector<std::pair<std::size_t, Matrix4>> moved;
    // The old run's world matrices.
    std::vector<Matrix4> run_was;
    // The world matrix an unchanged object had, whose matrix now is `now`.
    [[nodiscard]] const Matrix4& world_was(std::size_t i, const Matrix4& now) const {
        auto at = std::lower_bound(moved.begin(), moved.end(), i, [](const auto& m, std::size_t k) { return m.first < k; });
        return at != moved.end() && at->first == i ? at->second : now;
    }
};

// A rebuild's tables made from the record shown before, which the new record replaces: where the
// objects changed, were added or removed in one run between unchanged ones (`unchanged` tells, per
// object, the object of `previous` it is unchanged from), those entries are replaced in place, the
// parents of the unchanged objects follow their places, and only the world matrices of the changed
// objects and of their descendants are made again. The result is what `fresh_tables` and
// `recompute_world` give. `plan_run` finds the run, or none where the edit is of another shape or a
// name is held twice: then the tables are made anew.
std::optional<Run> plan_run(const game_mesh::Objects& objects, std::span<const std::optional<std::size_t>> unchanged,
                            const Loaded& previous, const NameList& previous_names) {
    const std::size_t n = objects.size();
    const std::size_t m = previous_names.size();
    if (!previous.names_unique || unchanged.size() != n || previous.parents.size() != m ||
        previous.in_linked_file.size() != m ||
        previous.rest_count() != m || previous.tags.size() != m ||
        previous.rotate_rebuild.size() != m || previous.skinned.size() != m || previous.world.size() != m)
        return std::nullopt;
    // The changed run: new objects [first, new_end) in place of old ones [first, old_end).
    std::size_t first = 0;
    while (first < n && first < m && unchanged[first] == first) ++first;
    std::size_t tail = 0;
    while (tail < n - first && tail < m - first && unchanged[n - 1 - tail] == m - 1 - tail) ++tail;
    const std::size_t new_end = n - tail, old_end = m - tail;
    if (new_end - first > patched_objects || old_end - first > patched_objects) return std::nullopt;
    auto name_of = [&](std::size_t i) -> const std::string& { return objects[i].name; };
    // The run's names are new ones only: the unchanged objects' names were all different.
    for (std::size_t i = first; i < new_end; ++i) {
        for (std::size_t k = first; k < i; ++k)
            if (name_of(k) == name_of(i)) return std::nullopt;
        for (std::size_t j = 0; j < m; ++j)
            if ((j < first || j >= old_end) && previous_names[j] == name_of(i)) return std::nullopt;
    }
    return Run{first, new_end, old_end};
}

Patched patch_tables(Loaded& l, const game_mesh::Objects& objects, Loaded& previous, const NameList& previous_names,
                     const Run& planned) {
    const std::size_t n = objects.size();
    const std::size_t m = previous_names.size();
    const auto [first, new_end, old_end] = planned;
    auto name_of = [&](std::size_t i) -> const std::string& { return objects[i].name; };
    // Where each old object of the run went: only the run's new objects can hold its name.
    std::vector<std::optional<std::size_t>> went(old_end - first);
    for (std::size_t j = first; j < old_end; ++j)
        for (std::size_t i = first; i < new_end && !went[j - first]; ++i)
            if (name_of(i) == previous_names[j]) went[j - first] = i;
    const auto old_parents = std::vector<std::optional<std::size_t>>(
        previous.parents.begin() + std::ptrdiff_t(first), previous.parents.begin() + std::ptrdiff_t(old_end));
    bool same_tree = n == m;
    for (std::size_t i = first; i < new_end && same_tree; ++i)
        same_tree = name_of(i) == previous_names[i] && objects[i].is_joint == previous.rotate_rebuild[i];

    // The record's objects are its root's: the root holds their rest transforms.
    l.rest_in_root = true;
    l.tags = std::move(previous.tags);
    splice(l.tags, first, old_end, new_end, [&](std::size_t i) { return objects[i].tags; });
    l.rotate_rebuild = std::move(previous.rotate_rebuild);
    splice(l.rotate_rebuild, first, old_end, new_end, [&](std::size_t i) { return objects[i].is_joint; });
    // The record shown before still serves the collision meshes its objects keep: copied.
    l.skinned = previous.skinned;
    splice(l.skinned, first, old_end, new_end, [&](std::size_t i) { return !objects[i].parts().joints.empty(); });

    // An unchanged object's parent is the object of its parent's name: unchanged too, at its new
    // place, or one of the run, or gone.
    auto moved = [&](std::size_t j) -> std::optional<std::size_t> {
        if (j < first) return j;
        if (j >= old_end) return j - old_end + new_end;
        return went[j - first];
    };
    // The world matrix of an object is made again when it changed or its parent's was.
    std::vector<WorldState> world_state(n, WorldState::Unknown);
    l.parents = std::move(previous.parents);
    splice(l.parents, first, old_end, new_end, [&](std::size_t i) -> std::optional<std::size_t> {
        world_state[i] = WorldState::Again;
        const auto& parent = objects[i].parent;
        if (!parent) return std::nullopt;
        const NameList names = NameList::of_records(objects);
        const auto at = std::find(names.begin(), names.end(), *parent);
        if (at == names.end()) return std::nullopt;
        return std::size_t(at - names.begin());
    });
    for (std::size_t i = first; i < new_end && same_tree; ++i) same_tree = l.parents[i] == old_parents[i - first];
    for (std::size_t i = 0; i < n; ++i) {
        if (i == first) i = new_end;
        if (i >= n) break;
        // The inspector and the gizmo move objects of the shown record in place, and their undo
        // brings back objects the record was built from: the tables follow the objects.
        if (previous.moved_in_place) {
            const auto& o = objects[i];
            const std::size_t j = i < first ? i : i - new_end + old_end;
            if (!same_bits(previous.transform_of(j), o.transform) || !same_bits(previous.pose_of(j), o.pose))
                world_state[i] = WorldState::Again;
        }
        auto& parent = l.parents[i];
        if (!parent) continue;
        const std::size_t j = *parent;
        parent = moved(j);
        if (j >= first && j < old_end) world_state[i] = WorldState::Again;
        same_tree = same_tree && parent == j;
    }
    l.names_unique = true;
    // The root is the record's objects, in order, with no instance placed.
    l.root_object_index.assign_own(n);
    l.in_instance.assign(n, false);
    l.tables = previous.tables != 0 && same_tree ? previous.tables : l.build;

    Patched run{planned, {}, {}};
    run.run_was.assign(previous.world.begin() + std::ptrdiff_t(first), previous.world.begin() + std::ptrdiff_t(old_end));
    // A clip's pose is no rest: all of them are made again.
    if (previous.posed) {
        for (std::size_t i = 0; i < n; ++i)
            if (i < first || i >= new_end) run.moved.emplace_back(i, previous.world[run.old_of(i)]);
        std::vector<bool> source_marks(n);
        for (std::size_t i = 0; i < n; ++i) source_marks[i] = has_source_tag(l.tags[i]);
        l.in_linked_file = inside(l.parents, source_marks);
        l.recompute_world();
        return run;
    }
    l.world = std::move(previous.world);
    splice(l.world, first, old_end, new_end, [](std::size_t) { return Matrix4::identity(); });
    for (const auto& [o, was] : remake_worlds(l, world_state))
        if (o < first || o >= new_end) run.moved.emplace_back(o, was);
    std::sort(run.moved.begin(), run.moved.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Whether an object is inside a linked file changes only where its matrix is made again: below
    // the others, every ancestor and its tags are as they were.
    l.in_linked_file = std::move(previous.in_linked_file);
    splice(l.in_linked_file, first, old_end, new_end, [](std::size_t) { return false; });
    for (std::size_t i = 0; i < n; ++i) {
        if (world_state[i] != WorldState::Again) continue;
        bool linked = false;
        auto p = l.parents[i];
        for (std::size_t guard = 0; p && *p < n && guard < n && !linked; ++guard) {
            linked = has_source_tag(l.tags[*p]);
            p = l.parents[*p];
        }
        l.in_linked_file[i] = linked;
    }
    return run;
}

// What a new record takes over of the record shown before (`previous`, when `carry`), object by
// object: the collision mesh, bounds and picking geometry of an object whose shape is its
// namesake's (`before`), and whether its render meshes are the same. `kept_evaluations` tells the
// objects whose evaluation was moved out of that record.
void carry_each(Loaded& l, const std::vector<game_mesh::loader::LoadedObject>& objects, Loaded* previous, bool carry,
                const std::vector<std::optional<std::size_t>>& before, const std::vector<bool>* kept_evaluations) {
    const std::size_t n = objects.size();
    // A kept evaluation is its namesake's, which is not there to look at any more.
    auto kept = [&](std::size_t i) { return kept_evaluations && (*kept_evaluations)[i]; };
    auto same_shape = [&](std::size_t i) {
        if (!before[i]) return false;
        return kept(i) || same_geometry(previous->scene->objects[*before[i]], objects[i]);
    };
    // An old object that only one new object takes over gives up its parts instead of copying them.
    std::vector<std::size_t> takers(carry ? previous->scene->objects.size() : 0);
    for (std::size_t i = 0; i < n; ++i)
        if (same_shape(i)) ++takers[*before[i]];
    auto take = [&](auto& part, std::size_t j) { return takers[j] == 1 ? std::move(part) : part; };
    std::vector<collision::TriangleMesh> meshes;
    meshes.reserve(n);
    CollisionShapes shapes;
    std::vector<collision::TriangleMesh> old_meshes;
    // Per old object, its collision mesh; none for an object without faces.
    std::vector<std::optional<std::size_t>> old_mesh_of;
    if (carry) {
        old_meshes = previous->collision.take_meshes();
        old_mesh_of.resize(previous->scene->objects.size());
        // By the picking geometry, which holds the object's faces: a kept evaluation was moved out.
        for (std::size_t j = 0, k = 0; j < previous->scene->objects.size(); ++j)
            if (!previous->geometry[j].faces.empty()) old_mesh_of[j] = k++;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& object = objects[i];
        if (object.faces.empty()) continue;
        const Matrix4 m = l.skinned[i] ? Matrix4::identity() : l.world[i];
        if (same_shape(i)) {
            const std::size_t j = *before[i];
            const Matrix4 old_m = previous->skinned[j] ? Matrix4::identity() : previous->world[j];
            const std::optional<std::size_t> old = j < old_mesh_of.size() ? old_mesh_of[j] : std::nullopt;
            if (same_bits(m, old_m) && old && *old < old_meshes.size()) {
                meshes.push_back(take(old_meshes[*old], j));
                continue;
            }
        }
        meshes.push_back(collision::TriangleMesh::placed(shapes.of(object.positions, object.faces), placement(m)));
    }
    l.collision = collision::CollisionWorld::create(std::move(meshes));

    for (std::size_t i = 0; i < n; ++i) {
        const auto& object = objects[i];
        if (same_shape(i))
            l.geometry.push_back(take(previous->geometry[*before[i]], *before[i]));
        else
            l.geometry.push_back(geometry_of(object));
    }
    if (carry) {
        l.previous_build = previous->build;
        l.same_meshes_as.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            if (before[i] && (kept(i) || same_render_meshes(previous->scene->objects[*before[i]], objects[i])))
                l.same_meshes_as[i] = before[i];
    }
}

// Replaces the entries [at, old_end) of a table with `with`.
template <class T> void replace_run(std::vector<T>& table, std::size_t at, std::size_t old_end, std::vector<T>& with) {
    table.erase(table.begin() + std::ptrdiff_t(at), table.begin() + std::ptrdiff_t(old_end));
    table.insert(table.begin() + std::ptrdiff_t(at), std::make_move_iterator(with.begin()),
                 std::make_move_iterator(with.end()));
}

// Whether a run's record can keep the collision meshes of the record shown before in place: no
// unchanged object evaluated again gained or lost its faces (the others' faces are their old ones).
bool carries_in_place(const std::vector<game_mesh::loader::LoadedObject>& objects, const Loaded& previous,
                      const Run& run, const std::vector<bool>& kept) {
    std::size_t faced = 0;
    for (const auto& geometry : previous.geometry) faced += !geometry.faces.empty();
    if (previous.collision.meshes().size() != faced) return false;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if ((i < run.first || i >= run.new_end) && !kept[i] &&
            objects[i].faces.empty() != previous.geometry[run.old_of(i)].faces.empty())
            return false;
    return true;
}

// `carry_each` for a record whose tables were patched: the unchanged objects around the run keep
// their collision meshes, bounds and picking geometry where they are, and only the run's objects and
// the unchanged ones moved or evaluated again are looked at (`carries_in_place` said they may).
void carry_patched(Loaded& l, const std::vector<game_mesh::loader::LoadedObject>& objects, Loaded& previous,
                   const Patched& run, const std::vector<std::optional<std::size_t>>& before,
                   const std::vector<bool>& kept) {
    const std::size_t n = objects.size();
    const auto& old_objects = previous.scene->objects;
    const std::size_t m = old_objects.size();
    // Per old object, the collision meshes of the objects before it (one per object with faces):
    // the picking geometry holds the faces, since a kept evaluation was moved out.
    std::vector<std::size_t> mesh_before(m + 1, 0);
    for (std::size_t j = 0; j < m; ++j) mesh_before[j + 1] = mesh_before[j] + !previous.geometry[j].faces.empty();
    std::vector<std::size_t> again;
    for (const auto& moved : run.moved) again.push_back(moved.first);
    for (std::size_t i = 0; i < n; ++i)
        if ((i < run.first || i >= run.new_end) && !kept[i]) again.push_back(i);
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());

    auto new_placement = [&](std::size_t i) { return l.skinned[i] ? Matrix4::identity() : l.world[i]; };
    // The record shown before gave up its world matrices: the old run's and the moved objects' are
    // kept aside, and the others are the new ones.
    auto run_placement = [&](std::size_t j) {
        return previous.skinned[j] ? Matrix4::identity() : run.run_was[j - run.first];
    };
    auto kept_placement = [&](std::size_t i) {
        return previous.skinned[run.old_of(i)] ? Matrix4::identity() : run.world_was(i, l.world[i]);
    };
    CollisionShapes shapes;
    auto placed_mesh = [&](std::size_t i) {
        return collision::TriangleMesh::placed(shapes.of(objects[i].positions, objects[i].faces),
                                               placement(new_placement(i)));
    };
    auto same_shape = [&](std::size_t i, std::size_t j) { return kept[i] || same_geometry(old_objects[j], objects[i]); };
    auto same_meshes = [&](std::size_t i, std::size_t j) { return kept[i] || same_render_meshes(old_objects[j], objects[i]); };

    std::vector<collision::TriangleMesh> meshes = previous.collision.take_meshes();
    l.same_meshes_as.assign(n, std::nullopt);
    // The run's parts, made or taken before the old run's entries go: an object of the run has its
    // namesake, if any, in the old run.
    std::vector<collision::TriangleMesh> run_meshes;
    std::vector<Geometry> run_geometry;
    for (std::size_t i = run.first; i < run.new_end; ++i) {
        const auto& object = objects[i];
        const std::optional<std::size_t> j = before[i];
        const bool shape = j && same_shape(i, *j);
        if (!object.faces.empty()) {
            if (shape && !previous.geometry[*j].faces.empty() && same_bits(new_placement(i), run_placement(*j)))
                run_meshes.push_back(std::move(meshes[mesh_before[*j]]));
            else
                run_meshes.push_back(placed_mesh(i));
        }
        if (shape)
            run_geometry.push_back(std::move(previous.geometry[*j]));
        else
            run_geometry.push_back(geometry_of(object));
        if (j && same_meshes(i, *j)) l.same_meshes_as[i] = j;
    }
    const std::size_t k_first = mesh_before[run.first];
    const std::size_t k_new_end = k_first + run_meshes.size();
    replace_run(meshes, k_first, mesh_before[run.old_end], run_meshes);
    l.geometry = std::move(previous.geometry);
    replace_run(l.geometry, run.first, run.old_end, run_geometry);

    for (std::size_t i = 0; i < n; ++i)
        if (i < run.first || i >= run.new_end) l.same_meshes_as[i] = run.old_of(i);
    for (const std::size_t i : again) {
        const std::size_t j = run.old_of(i);
        const auto& object = objects[i];
        const bool shape = same_shape(i, j);
        const std::size_t k = i < run.first ? mesh_before[i] : mesh_before[j] - mesh_before[run.old_end] + k_new_end;
        if (!object.faces.empty() && !(shape && same_bits(new_placement(i), kept_placement(i)))) meshes[k] = placed_mesh(i);
        if (!shape) l.geometry[i] = geometry_of(object);
        if (!same_meshes(i, j)) l.same_meshes_as[i].reset();
    }
    l.collision = collision::CollisionWorld::create(std::move(meshes));
}

// `previous`, the record shown before, gives up what the new record keeps of it: it is replaced
// by the new record.
Loaded record(const fs::path& path, Evaluated evaluated, TextureCache& textures, Loaded* previous) {
    auto& scene = evaluated.scene;
    // Opens build on workers too.
    static std::atomic<std::uint64_t> builds = 0;
    Loaded l;
    l.build = ++builds;
    l.root = std::move(evaluated.root);
    const auto& root_objects = std::as_const(scene::edited_scene_mut(l.root).objects);
    const auto& objects = evaluated.rebuilt ? root_objects : evaluated.objects;
    if (evaluated.rebuilt || resolves_to_itself(l.root)) l.built_from = root_objects;
    const std::size_t n = objects.size();
    if (previous) previous->unfold_world();
    // A rebuild took the names of the record shown before while its evaluations were still there.
    const NameList previous_names = evaluated.rebuilt ? NameList(evaluated.previous_names)
                                    : previous        ? previous->names()
                                                      : NameList();
    // What the record shown before has of each object, when it came from a scene.
    const bool carry = previous != nullptr && previous->scene &&
                       previous->geometry.size() == previous->scene->objects.size() &&
                       previous->world.size() == previous->scene->objects.size() &&
                       previous->skinned.size() == previous->scene->objects.size() &&
                       previous->geometry.size() == previous->scene->objects.size();
    std::vector<std::optional<std::size_t>> before(n);
    const bool told = evaluated.namesakes.size() == n && evaluated.kept.size() == n;
    if (carry) before = told ? std::move(evaluated.namesakes) : namesakes(scene.objects, previous->scene->objects);
    // A rebuild's tables and parts are patched in place where the edit is one run; they then come
    // out of the record shown before, so everything it is asked for is decided first.
    std::optional<Patched> patched;
    if (evaluated.rebuilt && carry && told) {
        const auto run = plan_run(objects, evaluated.unchanged, *previous, previous_names);
        if (run && carries_in_place(scene.objects, *previous, *run, evaluated.kept))
            patched = patch_tables(l, objects, *previous, previous_names, *run);
    }
    if (!patched) {
        fresh_tables(l, objects, root_objects, evaluated.rebuilt, previous, previous_names);
        l.recompute_world();
    }
    l.moved_in_place = false;
    l.geometry.reserve(n);

    fs::path base = path.has_parent_path() ? path.parent_path() : fs::path();
    for (const auto& texture : scene.textures) {
        if (texture.path.empty()) continue;
        fs::path image = base.empty() ? fs::path(texture.path) : base / texture.path;
        if (auto d = decoded(textures, image)) l.textures.emplace(texture.name, std::move(d));
    }

    if (patched) {
        carry_patched(l, scene.objects, *previous, *patched, before, evaluated.kept);
        l.previous_build = previous->build;
    } else {
        carry_each(l, scene.objects, previous, carry, before, told ? &evaluated.kept : nullptr);
    }

    // A rebuild's record takes the camera shown (the tool keeps it over any new framing), and its
    // hair faces the eye the shown hair faced: framing walks every position of the scene.
    if (evaluated.rebuilt && previous) {
        l.camera = previous->camera;
        l.hair_eye = previous->hair_eye;
    } else {
        l.camera = camera::Camera::framing(scene);
        l.hair_eye = l.camera.eye();
    }
    l.missing_imports = std::move(evaluated.missing);
    l.scene = std::move(scene);
    l.fold_world();
    return l;
}

} // namespace

namespace {

// The build's reader of the document's imports and geometry files: the text for the document's own
// path, else the file, else the library folders.
auto build_reader(const fs::path& path, std::string_view text, const settings::Settings& settings) {
    return [path, text, folders = settings.folders](const fs::path& p) {
        return document::read_import(p, path, text, folders);
    };
}

// The rest of a build once the text is expanded; `root` is the text's own document, read here when
// the caller has not read it yet.
std::expected<Loaded, std::string> finish_build(const fs::path& path, std::string_view text,
                                                game_mesh::Document expanded,
                                                std::optional<game_mesh::Document> root,
                                                std::vector<std::string> missing, const settings::Settings& settings,
                                                TextureCache& textures, Loaded* previous) {
    std::optional<fs::path> folder;
    if (path.has_parent_path()) folder = path.parent_path();
    std::optional<game_mesh::Scene> first;
    if (!expanded.scenes.empty()) first = expanded.scenes.front();
    auto scene = game_mesh::loader::load_expanded(std::move(expanded), folder, std::nullopt,
                                                  game_mesh::EvaluationStage::Build,
                                                  build_reader(path, text, settings));
    if (!scene) return std::unexpected(scene.error().to_string());
    if (!first) return std::unexpected(std::string("the document has no scenes"));
    if (first->objects.size() != scene->objects.size()) {
        return std::unexpected(fmt::format("object count mismatch: {} resolved vs {} rendered",
                                           first->objects.size(), scene->objects.size()));
    }
    if (!root) {
        auto parsed = game_mesh::Document::parse(text);
        if (!parsed) return std::unexpected(parsed.error().to_string());
        root = std::move(*parsed);
    }
    return record(path,
                  {std::move(*scene), std::move(first->objects), std::move(*root), std::move(missing), false},
                  textures, previous);
}

// Whether the text, which reads as `root`, expands to `root` with its instances placed: it imports
// nothing, and the merge of imports would drop no material line (it keeps the first of a name).
bool expands_in_place(std::string_view text, const game_mesh::Document& root) {
    if (!root.imports.empty() || text.find("@import") != std::string_view::npos) return false;
    std::unordered_set<std::string_view> names;
    for (const auto& material : root.materials)
        if (!names.insert(material.name).second) return false;
    return true;
}

} // namespace

namespace {

// The text with its imports resolved and its instances placed, and the imports that named no file.
std::expected<game_mesh::Document, std::string> expand_text(const fs::path& path, std::string_view text,
                                                            const settings::Settings& settings,
                                                            std::vector<std::string>& missing) {
    auto reader = build_reader(path, text, settings);
    auto import_reader = [&](const fs::path& p) -> std::optional<std::string> {
        auto bytes = reader(p);
        if (!bytes) missing.push_back(import_name(p));
        return bytes;
    };
    std::optional<fs::path> folder;
    if (path.has_parent_path()) folder = path.parent_path();
    auto root_bytes = reader(path);
    if (!root_bytes)
        return std::unexpected(game_mesh::loader::LoadError::of(
                                   game_mesh::loader::LoadError::Kind::RootUnreadable, path.string())
                                   .to_string());
    auto expanded = game_mesh::loader::expand_root(path, *root_bytes, folder, import_reader);
    if (!expanded) return std::unexpected(expanded.error().to_string());
    return std::move(*expanded);
}

} // namespace

std::expected<Loaded, std::string> build(const fs::path& path, std::string_view text,
                                         const settings::Settings& settings, TextureCache& textures,
                                         Loaded* previous) {
    // The text is expanded once: the load and the tables below share its imports resolved and its
    // instances expanded, which the load's own reading would make again from the same text.
    std::vector<std::string> missing;
    auto expanded = expand_text(path, text, settings, missing);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    return finish_build(path, text, std::move(*expanded), std::nullopt, std::move(missing), settings, textures,
                        previous);
}

std::expected<Loaded, std::string> build_read(const fs::path& path, std::string_view text, game_mesh::Document root,
                                              const settings::Settings& settings, TextureCache& textures) {
    std::vector<std::string> missing;
    std::expected<game_mesh::Document, std::string> expanded;
    if (expands_in_place(text, root)) {
        auto placed = game_mesh::instances::resolve_instances(root);
        if (!placed) {
            auto e = game_mesh::loader::LoadError::of(game_mesh::loader::LoadError::Kind::Instance);
            e.wrapped = placed.error().to_string();
            return std::unexpected(e.to_string());
        }
        expanded = std::move(*placed);
    } else {
        expanded = expand_text(path, text, settings, missing);
        if (!expanded) return std::unexpected(std::move(expanded.error()));
    }
    return finish_build(path, text, std::move(*expanded), std::move(root), std::move(missing), settings, textures,
                        nullptr);
}

std::optional<Loaded> rebuild(const fs::path& path, const game_mesh::Document& edited,
                              const settings::Settings& settings, TextureCache& textures, Loaded& previous) {
    if (!previous.scene || !previous.built_from || !resolves_to_itself(edited)) return std::nullopt;
    // Everything but the first scene's objects must be as the record was built from: the worked
    // document keeps those parts of the resolved root unchanged.
    const auto& worked = previous.scene->document;
    if (worked.scenes.size() != edited.scenes.size() || !(edited.meta == worked.meta) ||
        !(edited.textures == worked.textures) || !game_mesh::same_bits(edited.meshes, worked.meshes) ||
        !game_mesh::same_bits(edited.materials, worked.materials) ||
        !game_mesh::same_bits(edited.animations, worked.animations))
        return std::nullopt;
    for (std::size_t s = 0; s < edited.scenes.size(); ++s) {
        if (edited.scenes[s].name != worked.scenes[s].name) return std::nullopt;
        if (s > 0 && !game_mesh::same_bits(edited.scenes[s].objects, worked.scenes[s].objects))
            return std::nullopt;
    }
    const game_mesh::Objects& built = *previous.built_from;
    // The names are the record's own: with nothing imported or placed, its objects are the root's.
    std::vector<std::string> before = previous.names().to_vector();
    if (built.size() != before.size()) return std::nullopt;
    std::string printed, printed_then;
    auto prints_as_built = [&](const game_mesh::Object& object, std::size_t j) {
        printed.clear();
        printed_then.clear();
        game_mesh::parser::serialize::object_block(printed, object);
        game_mesh::parser::serialize::object_block(printed_then, built[j]);
        return printed == printed_then;
    };
    game_mesh::Document root = edited;
    auto& objects = root.scenes.front().objects;
    // Read through `seen`: reaching an object of `objects` for change would copy it.
    const game_mesh::Objects& seen = objects;
    // An object still shared with the one the record was built from prints as it did then.
    auto unchanged_since_built = [&](std::size_t i, std::size_t j) { return seen.shares(i, built, j); };
    // Each object's namesake among the objects the record was built from: at the same place, else
    // the one of that name. An object without one is new; so is a second taker of the same one, and
    // with a name the record held twice only places can tell objects apart.
    std::optional<FirstOfName> place_of;
    if (!previous.names_unique)
        place_of.emplace(before, [](const std::string& name) { return std::string_view(name); });
    ShiftedPlaces places(before.size(), [&](std::size_t j) { return std::string_view(before[j]); });
    std::vector<std::optional<std::size_t>> from(objects.size());
    std::vector<bool> taken(before.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::optional<std::size_t> j;
        if (!place_of) {
            // An object still shared with the one the record was built from there has its name,
            // without a look at either.
            const std::size_t guess = places.guess(i);
            j = guess < before.size() && unchanged_since_built(i, guess) ? guess : places.find(i, seen[i].name);
        } else if (i < before.size() && before[i] == seen[i].name) {
            j = i;
        } else if (!place_of->held_twice(seen[i].name)) {
            j = place_of->find(seen[i].name);
        }
        if (j && !taken[*j]) {
            taken[*j] = true;
            from[i] = j;
        }
    }
    // The namesakes before the changed ones are told apart: the record's parts of an object that
    // changed may still serve it (its collision mesh when only its material changed).
    std::vector<std::optional<std::size_t>> named = from;
    // Each changed object as reading the printed text gives it back; the last object too when it
    // was not the last, since the document's final trim reaches into the last block.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const bool last_now = i + 1 == objects.size() && (!from[i] || *from[i] + 1 != before.size());
        if (from[i] && !last_now && (unchanged_since_built(i, *from[i]) || prints_as_built(seen[i], *from[i])))
            continue;
        auto back = game_mesh::sections::read_back(seen[i]);
        if (!back || back->name != seen[i].name) return std::nullopt;
        objects.replace(i, std::move(*back));
        if (from[i] && !prints_as_built(seen[i], *from[i])) from[i].reset();
    }

    std::optional<fs::path> folder;
    if (path.has_parent_path()) folder = path.parent_path();
    // Geometry files only: the document's own path would need its text, which the caller's build
    // from the text serves.
    const std::vector<fs::path> folders = settings.folders;
    auto reader = [&](const fs::path& p) -> std::optional<std::string> {
        if (base::paths_equal(p, path)) return std::nullopt;
        return settings::read_candidate(p, folders);
    };
    game_mesh::Document expanded = root;
    std::vector<bool> kept;
    auto scene = game_mesh::loader::load_again_taking(std::move(expanded), folder, game_mesh::EvaluationStage::Build,
                                                      reader, *previous.scene, from, kept);
    if (!scene) return std::nullopt;
    return record(path,
                  {std::move(*scene), {}, std::move(root), {}, true, std::move(named), std::move(kept), std::move(from),
                   std::move(before)},
                  textures, &previous);
}

} // namespace scene_editor
