// The Scene tool's evaluated scene: everything the tool shows and edits, derived from one `.mesh`
// text. `build` turns the text into a `Loaded` record (the evaluated scene, per-object tables for
// the tree, the inspector and picking, decoded textures, a collision world for walking and a framed
// camera); the record is replaced whole by every successful build and never changed by a failed one.
// Per-object lists hold one entry per object of the resolved document's first scene, in scene order.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mesh/document.h"
#include "mesh/loading/loaded.h"
#include "scene/collision/collision.h"
#include "scene/scene_editor/camera.h"
#include "scene/scene_editor/name_list.h"
#include "scene/scene_editor/scene.h"
#include "section_format/matrix4.h"

namespace scene_editor {

namespace fs = std::filesystem;

namespace settings {
struct Settings;
}

// RGBA8 pixels, 4 bytes per pixel, rows top to bottom.
struct DecodedTexture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decoded images by path, kept across builds; an image that could not be decoded is remembered as
// none so it is not read again every build.
using TextureCache = std::unordered_map<std::string, std::shared_ptr<const DecodedTexture>>;

// Images larger than this (read from the file's header) are skipped like undecodable ones.
inline constexpr std::uint64_t texture_pixel_budget = std::uint64_t{1} << 26;

// An object's evaluated positions (object space) and faces, for picking, both shared with its
// evaluated object; its triangles are made from them when asked (a click, the selection's outline),
// so a large scene holds them once.
struct Geometry {
    game_mesh::List<std::array<float, 3>> positions;
    game_mesh::List<game_mesh::Face> faces;

    // Each fan triangle of the faces in order, leaving out those that name a vertex past the
    // positions, so picking never reads out of bounds.
    template <class F> void for_each_triangle(F&& take) const {
        const std::size_t n = positions.size();
        for (const game_mesh::Face& face : faces) {
            for (std::size_t i = 1; i + 1 < face.size(); ++i) {
                const std::array<std::uint32_t, 3> t{face[0], face[i], face[i + 1]};
                if (t[0] < n && t[1] < n && t[2] < n) take(t);
            }
        }
    }
    [[nodiscard]] std::vector<std::array<std::uint32_t, 3>> triangles() const;
};

struct Bounds {
    std::array<float, 3> min;
    std::array<float, 3> max;
};

struct Loaded {
    // Each object's name, read from its evaluated object, which holds it anyway; none without a scene.
    [[nodiscard]] NameList names() const {
        return scene ? NameList::of_records(scene->objects) : NameList();
    }
    std::vector<std::optional<std::size_t>> parents;
    // Each object's rest transform and pose rotor, which its world matrix is made from. A record
    // whose objects are its root's first scene's, in order (the root imports nothing and places no
    // instance: `rest_in_root`), reads them there, where the edits in place write them anyway; any
    // other holds them here, one entry per object. Read them through `transform_of` and `pose_of`,
    // and change them through `set_transform` and `set_pose`.
    std::vector<game_mesh::Transform> transforms;
    std::vector<game_mesh::Rotor> pose_rotors;
    bool rest_in_root = false;
    std::vector<game_mesh::List<game_mesh::Tag>> tags; // shared with the objects
    std::vector<bool> rotate_rebuild;        // the object's joint flag
    std::vector<bool> skinned;               // geometry already in world space
    std::vector<bool> in_linked_file;        // a strict ancestor carries a `source` tag
    std::vector<bool> in_instance;           // a strict ancestor places an instance in the root
    std::optional<game_mesh::loader::LoadedScene> scene;
    // Each object's world matrix while a build makes the record. A built record holds them in its
    // scene's objects instead (`fold_world`), where the view, picking and collision read them
    // anyway, and a skinned object's, whose evaluated matrix is the identity (its geometry is
    // already placed), by its index in `skinned_world`: a large scene holds each matrix once.
    // `world_of` reads either way.
    std::vector<matrix4::Matrix4> world;
    std::vector<std::pair<std::size_t, matrix4::Matrix4>> skinned_world;
    // The world matrices hold a clip's pose rather than what the rest transforms give.
    bool posed = false;
    // Rest transforms or pose rotors were changed in place (`recompute_world` followed) since the
    // build: a rebuild's tables then look at every object's own.
    bool moved_in_place = false;
    std::vector<Geometry> geometry;
    // The document the record shows: as its build read it, then, in the Scene tool, the tool's
    // document (its session's value) again after each edit made there in place. Edits are made on
    // that document, never here.
    game_mesh::Document root;
    scene::Places root_object_index;
    std::vector<std::size_t> selection;      // last = primary
    collision::CollisionWorld collision;
    std::vector<std::string> missing_imports;
    // The decoded image of each texture name of the loaded scene that has one, for the renderer.
    std::unordered_map<std::string, std::shared_ptr<const DecodedTexture>> textures;
    camera::Camera camera;
    std::array<float, 3> hair_eye{0, 0, 0};
    // Tells builds apart, so the view registers each one's meshes once; 0 for the empty record.
    std::uint64_t build = 0;
    // The build whose names, parents, joint flags and instance flags this record has (its own, or
    // the record's it was rebuilt from when an edit left them as they were): the object tree is
    // kept by it.
    std::uint64_t tables = 0;
    // A build made while `previous_build` was shown: per object, the object of that build whose
    // render meshes this one's equal, so the view keeps them instead of registering them again.
    std::uint64_t previous_build = 0;
    std::vector<std::optional<std::size_t>> same_meshes_as;
    // The first scene's objects of `root` as this record was built from them, kept when the root
    // imports nothing and places no instance: what an edit of `root` in place is told apart from.
    // They are shared with `root` until an edit copies one (an edit in place too), so they cost
    // pointers, and an object still shared with its namesake here is unchanged without a look.
    std::optional<game_mesh::Objects> built_from;
    // No two objects share a name: a rebuild then finds each object's namesake by its name alone.
    bool names_unique = false;

    // No objects, no scene; the root is one empty scene "main".
    [[nodiscard]] static Loaded empty();

    // Picking a part of an instance selects the object that places it; additive toggles.
    void select(std::optional<std::size_t> index, bool additive);
    // None when every object may be restructured, else the refusal text.
    [[nodiscard]] std::optional<std::string> structural(std::span<const std::size_t> indices) const;
    [[nodiscard]] std::vector<std::string> selected_names() const;
    // The box of an object's positions in its own space, made from its picking geometry when asked
    // (a click, a framing): none for an object without positions.
    [[nodiscard]] std::optional<Bounds> bounds_of(std::size_t index) const;
    [[nodiscard]] bool has_bounds(std::size_t index) const {
        return index < geometry.size() && !geometry[index].positions.empty();
    }
    // The world matrix of object `index` (of `world_count()`).
    [[nodiscard]] const matrix4::Matrix4& world_of(std::size_t index) const;
    [[nodiscard]] std::size_t world_count() const;
    // `world` into the scene's objects, when there is a scene of as many objects; else it stays.
    void fold_world();
    // The scene's objects' matrices back into `world`, for a build or a change of several.
    void unfold_world();
    // A clip's pose.
    void pose_world(std::vector<matrix4::Matrix4> posed_world);
    [[nodiscard]] std::size_t rest_count() const;
    [[nodiscard]] const game_mesh::Transform& transform_of(std::size_t index) const;
    [[nodiscard]] const game_mesh::Rotor& pose_of(std::size_t index) const;
    // Object `index`'s rest transform or pose rotor set in `edited`, the document this record shows
    // as it is being changed (the editor's document, which `root` is made again from afterwards),
    // and in the record's own tables where it holds them.
    void set_transform(game_mesh::Document& edited, std::size_t index, const game_mesh::Transform& transform);
    void set_pose(game_mesh::Document& edited, std::size_t index, const game_mesh::Rotor& pose);
    // The record stays shown over `value`, a document it was not built from (an undo whose build
    // failed): its rest transforms and pose rotors go into its own tables first, since `value`'s
    // objects may not be its own, and the edits that follow start from `value`.
    void stand_over(game_mesh::Document value);
    // Every object's rest transform and pose rotor, in object order.
    [[nodiscard]] std::vector<game_mesh::Transform> transform_list() const;
    [[nodiscard]] std::vector<game_mesh::Rotor> pose_list() const;
    // The lead object's transform was set (`set_transform`) from `before` to `after`: the other
    // selected objects of `edited` move, turn and scale with it.
    void move_selection_with(game_mesh::Document& edited, std::size_t lead, const game_mesh::Transform& before,
                             const game_mesh::Transform& after);
    // World matrices from the current rest transforms, after edits that need no rebuild (which
    // marks the record moved in place).
    void recompute_world();
    // The same after an edit that moved only `moved`: their matrices and their descendants' are
    // made again, the others kept.
    void recompute_world_of(std::span<const std::size_t> moved);
};

// The scene of `text` (whose file is `path`), its imports served by the open text for its own
// path, else the file, else the library folders. The error is the text shown after a prefix.
// With the record shown before, what an object shares with its namesake there (its collision
// triangles, its picking geometry and bounds) is taken over instead of made again, and the objects
// whose render meshes are unchanged are marked; the record is the same either way. A successful
// build takes those parts out of `previous`, which the new record is to replace; a failed one
// leaves it as it was.
[[nodiscard]] std::expected<Loaded, std::string> build(const fs::path& path, std::string_view text,
                                                       const settings::Settings& settings,
                                                       TextureCache& textures, Loaded* previous = nullptr);
// `build` of a text already read as `root` (it must be what `game_mesh::Document::parse` gives for
// it), without reading it again where the text imports nothing, and with no record shown before.
[[nodiscard]] std::expected<Loaded, std::string> build_read(const fs::path& path, std::string_view text,
                                                            game_mesh::Document root,
                                                            const settings::Settings& settings,
                                                            TextureCache& textures);
// The record `build` makes from the text `edited` prints, made from `previous` (the record of the
// same path and settings that `edited` was changed from) without printing or reading that text:
// the changed and added objects of the first scene are read back from their own printed blocks and
// evaluated again, the others (found by place, else by name) keep what `previous` has of them, so
// adding, removing, moving or renaming objects costs what those objects cost. None when the edit is
// of another kind (the root imports or places instances, something besides the first scene's objects
// changed, a changed block cannot be read back alone) or any step fails: then the caller builds from
// the text, which also gives the failure's message. As `build`, a record made takes parts out of
// `previous`.
[[nodiscard]] std::optional<Loaded> rebuild(const fs::path& path, const game_mesh::Document& edited,
                                            const settings::Settings& settings, TextureCache& textures,
                                            Loaded& previous);
// Whether two evaluated objects give the same render meshes (bit for bit what the slot meshes are
// made from; their material names, which choose tints and textures, aside), and the same collision
// and picking geometry.
[[nodiscard]] bool same_render_meshes(const game_mesh::loader::LoadedObject& a, const game_mesh::loader::LoadedObject& b);
[[nodiscard]] bool same_geometry(const game_mesh::loader::LoadedObject& a, const game_mesh::loader::LoadedObject& b);

// For each selected object: itself when it has bounds, else its descendants with bounds (in index
// order), else itself.
[[nodiscard]] std::vector<std::size_t> visible_parts(std::span<const Geometry> geometry,
                                                     std::span<const std::optional<std::size_t>> parents,
                                                     std::span<const std::size_t> selection);
[[nodiscard]] Geometry geometry_of(const game_mesh::loader::LoadedObject& object);
// The file stem (lossy UTF-8), or the whole path when it has none.
[[nodiscard]] std::string import_name(const fs::path& path);
// For each object, whether a strict ancestor is marked.
[[nodiscard]] std::vector<bool> inside(std::span<const std::optional<std::size_t>> parents,
                                       const std::vector<bool>& marks);
// A world matrix as the collision meshes place their shapes.
[[nodiscard]] collision::Placement placement_of(const matrix4::Matrix4& m);
// The world box of a local box.
[[nodiscard]] Bounds world_aabb(const matrix4::Matrix4& world, const Bounds& local);

namespace render {
// A material's colour as linear RGBA; white without a colour.
[[nodiscard]] std::array<float, 4> render_material(const game_mesh::Material& material);
} // namespace render

} // namespace scene_editor
