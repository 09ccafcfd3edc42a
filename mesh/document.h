// The in-memory form of a `.mesh` document (also scene files and character recipes): imports,
// meta block, meshes, textures, materials, scenes of objects and animation clips. Plain values:
// every field is owned and lists keep their order; the meshes and each scene's objects are shared
// between copies of a document until one copy changes them (documents/shared_list.h), so the edited
// value, its undo history and the views made from it hold one set of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "documents/shared_list.h"
#include "documents/shared_optional.h"
#include "mesh/mesh_data.h"
#include "mesh/model_types.h"
#include "mesh/parse_error.h"

namespace game_mesh {

namespace glb {
class GlbError;
}
namespace unity {
class UnityError;
}
namespace loader {
struct LoadedScene;
class LoadError;
}

struct Import {
    std::string path; // as written, not resolved
    std::optional<std::string> alias;
    friend bool operator==(const Import&, const Import&) = default;
};

struct Meta {
    std::optional<std::string> title;
    // Several lines joined by newlines.
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::vector<std::string> tags;
    friend bool operator==(const Meta&, const Meta&) = default;
};

struct Mesh {
    std::string name;
    MeshData data;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

struct Texture {
    std::string name;
    std::string path; // an image file path as written
    friend bool operator==(const Texture&, const Texture&) = default;
};

struct AlphaMode {
    enum class Mode { Opaque = 0, Mask = 1, Blend = 2 };
    Mode mode = Mode::Opaque;
    float cutoff = 0; // Mask only

    [[nodiscard]] static AlphaMode opaque() { return {}; }
    [[nodiscard]] static AlphaMode mask(float cutoff) { return {Mode::Mask, cutoff}; }
    [[nodiscard]] static AlphaMode blend() { return {Mode::Blend, 0}; }
    friend bool operator==(const AlphaMode& a, const AlphaMode& b) {
        return a.mode == b.mode && (a.mode != Mode::Mask || a.cutoff == b.cutoff);
    }
};

struct Material {
    std::string name;
    // Index into the document's textures when the texture word named a declared texture.
    std::optional<std::size_t> texture;
    // The named texture's path, else the texture word as written; empty = no texture.
    std::string path;
    std::optional<Color> colour;
    AlphaMode alpha;

    // Plain materials carry nothing and are not written.
    [[nodiscard]] bool is_plain() const {
        return !texture && path.empty() && !colour && alpha.mode == AlphaMode::Mode::Opaque;
    }
    friend bool operator==(const Material&, const Material&) = default;
};

struct Transform {
    Vec3 translation{0, 0, 0};
    Rotor rotation = identity_rotor();
    Vec3 scale{1, 1, 1};
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct Tag {
    std::string key;
    std::optional<std::string> value;
    friend bool operator==(const Tag&, const Tag&) = default;
};

struct MorphWeight {
    std::string target;
    float value = 0;
    EvaluationStage stage = EvaluationStage::Runtime;
    friend bool operator==(const MorphWeight&, const MorphWeight&) = default;
};

enum class Axis { X, Y, Z };

struct ModifierSpec {
    struct Subdivide {
        std::uint32_t levels = 0;
        friend bool operator==(const Subdivide&, const Subdivide&) = default;
    };
    struct Mirror {
        Axis axis = Axis::X;
        friend bool operator==(const Mirror&, const Mirror&) = default;
    };
    struct Bevel {
        float width = 0;
        std::uint32_t segments = 1;
        friend bool operator==(const Bevel&, const Bevel&) = default;
    };
    struct Solidify {
        float thickness = 0;
        friend bool operator==(const Solidify&, const Solidify&) = default;
    };
    struct Array {
        std::uint32_t count = 0;
        Vec3 offset{0, 0, 0};
        friend bool operator==(const Array&, const Array&) = default;
    };
    struct Mask {
        std::string group;
        bool invert = false;
        friend bool operator==(const Mask&, const Mask&) = default;
    };
    struct FillHoles {
        friend bool operator==(const FillHoles&, const FillHoles&) = default;
    };
    std::variant<Subdivide, Mirror, Bevel, Solidify, Array, Mask, FillHoles> kind;
    friend bool operator==(const ModifierSpec&, const ModifierSpec&) = default;
};

struct StagedModifier {
    ModifierSpec modifier;
    EvaluationStage stage = EvaluationStage::Build;
    friend bool operator==(const StagedModifier&, const StagedModifier&) = default;
};

struct GuideStrand {
    std::optional<std::uint32_t> anchor; // the scalp vertex the strand is rooted at
    std::vector<Vec3> points;            // root first
    friend bool operator==(const GuideStrand&, const GuideStrand&) = default;
};

struct Hair {
    std::optional<std::string> scalp;
    std::vector<GuideStrand> strands;
    std::uint32_t children = 0;
    float clump = 0;
    float length_var = 0;
    std::uint32_t seed = 0;
    friend bool operator==(const Hair&, const Hair&) = default;
};

// What an object carries besides its place, names and tags: its joint links, its own geometry, its
// morph weights, modifiers and hair. Most objects of a scene carry none of it.
struct ObjectParts {
    // Scale of the box-projected texture coordinates the evaluator makes.
    std::optional<float> uv_box;
    Name anchor;   // vertex group a joint follows
    Name instance; // scene placed here
    List<std::string> joints; // what the joint indices of `skin` refer to
    Name geometry;
    CageMesh cage;
    List<VertexWeights> skin;
    List<VertexGroup> groups;
    List<UvLayer> uv_layers;
    List<std::string> slots;
    List<std::uint32_t> face_slots;
    List<MorphTarget> morph_targets;
    List<MorphWeight> morph_weights;
    List<StagedModifier> modifiers;
    pellock::SharedOptional<Hair> hair;
    friend bool operator==(const ObjectParts&, const ObjectParts&) = default;
};

// One `@object` block of a scene. Its optional names and lists are held out of line and shared by
// its copies (mesh/mesh_data.h), and the parts most objects leave empty are one block of their own
// held only by the objects that use them, so an object that uses few of them, as most do, is small,
// and the worked copy a load makes of it shares what the load did not change.
struct Object {
    std::string name;
    // Patches a same-named imported object instead of adding one.
    bool is_override = false;
    bool is_joint = false;
    Transform transform;
    Rotor pose = identity_rotor();
    Shade shade;
    Name parent;
    Name material;
    List<Tag> tags;
    Name mesh;
    Sparse<ObjectParts> held_parts;

    [[nodiscard]] const ObjectParts& parts() const { return held_parts.get(); }
    [[nodiscard]] ObjectParts& edit_parts() { return held_parts.edit(); }

    // The transform with its rotation replaced by rotation × pose.
    [[nodiscard]] Transform posed_transform() const {
        Transform posed = transform;
        posed.rotation = transform.rotation * pose;
        return posed;
    }

    friend bool operator==(const Object&, const Object&) = default;
};

// A scene's objects and a document's meshes; a copy shares them (see the top of this file).
using Objects = pellock::SharedList<Object>;
using Meshes = pellock::SharedList<Mesh>;

struct Scene {
    std::string name;
    Objects objects;
    friend bool operator==(const Scene&, const Scene&) = default;
};

template <class T> struct Keyframe {
    float time = 0; // in frames
    T value{};
    friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

struct Curve {
    struct Translation {
        std::vector<Keyframe<Vec3>> keys;
        friend bool operator==(const Translation&, const Translation&) = default;
    };
    struct Rotation {
        std::vector<Keyframe<Rotor>> keys;
        friend bool operator==(const Rotation&, const Rotation&) = default;
    };
    struct Scale {
        std::vector<Keyframe<Vec3>> keys;
        friend bool operator==(const Scale&, const Scale&) = default;
    };
    struct Morph {
        std::string target;
        std::vector<Keyframe<float>> keys;
        friend bool operator==(const Morph&, const Morph&) = default;
    };
    std::variant<Translation, Rotation, Scale, Morph> kind;
    friend bool operator==(const Curve&, const Curve&) = default;
};

enum class Interpolation { Step = 0, Linear = 1 };

struct Channel {
    std::string target; // object name
    Curve curve;
    Interpolation interpolation = Interpolation::Step;
    friend bool operator==(const Channel&, const Channel&) = default;
};

namespace animation {
struct SampledTransform {
    std::optional<Vec3> translation;
    std::optional<Rotor> rotation;
    std::optional<Vec3> scale;
    friend bool operator==(const SampledTransform&, const SampledTransform&) = default;
};
} // namespace animation

struct Animation {
    std::string name;
    float fps = 1.0f;
    std::vector<Channel> channels;

    [[nodiscard]] float duration_seconds() const;
    [[nodiscard]] std::unordered_map<std::string, animation::SampledTransform> sample(float seconds) const;
    [[nodiscard]] std::unordered_map<std::string, std::unordered_map<std::string, float>>
    sample_morph_weights(float seconds) const;

    friend bool operator==(const Animation&, const Animation&) = default;
};

// The geometry of a binary glTF file: the cage and no UV layer, or one named "UVMap".
struct GlbGeometry {
    CageMesh cage;
    std::vector<UvLayer> uv_layers;
};

struct Document {
    std::vector<Import> imports;
    // Imports that could not be read or were not UTF-8; filled only by import resolution, never written.
    std::vector<std::string> unread_imports;
    Meta meta;
    Meshes meshes;
    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::vector<Scene> scenes;
    std::vector<Animation> animations;

    // One `.mesh` text, without reading imported files.
    [[nodiscard]] static std::expected<Document, parser::ParseError> parse(std::string_view text);
    // The whole document as `.mesh` text, trailing white space trimmed, one final newline.
    [[nodiscard]] std::string to_text() const;
    // A whole binary glTF file in memory; see mesh/glb.h.
    [[nodiscard]] static std::expected<GlbGeometry, glb::GlbError>
    mesh_geometry_from_glb(std::string_view bytes);
    // A Unity `.unity` scene or `.prefab`, with the assets it names; see mesh/unity.h.
    [[nodiscard]] static std::expected<Document, unity::UnityError>
    from_unity_file(const std::filesystem::path& path);
    // The scene of that name (else the first) evaluated and ready to pose; defined by the loader
    // library (mesh/loading/loader.h).
    [[nodiscard]] static std::expected<loader::LoadedScene, loader::LoadError>
    load_selected(const std::filesystem::path& root, const std::optional<std::string>& scene_name,
                  EvaluationStage stage,
                  const std::function<std::optional<std::string>(const std::filesystem::path&)>& reader);

    friend bool operator==(const Document&, const Document&) = default;
};

} // namespace game_mesh
