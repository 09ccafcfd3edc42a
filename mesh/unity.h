// Import of Unity scenes (`.unity`) and prefabs (`.prefab`) in Unity's text serialisation.
// The reader is line-based on purpose: Unity's "--- !u!1 &123 stripped" headers and its rule that a
// field is the first line indented by exactly two spaces are not YAML a general parser reads right.
// Records hold document axes (right-handed, Z up) from the moment they are read. Assets are found
// through the GUID lines of the `.meta` files under the project's "Assets" folder.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "mesh/document.h"

namespace game_mesh::unity {

class UnityError {
  public:
    // "reading `{}`: {}"
    struct Read {
        std::string path;
        std::string error;
    };
    // "malformed Unity document header: `{}`"
    struct MalformedHeader {
        std::string header;
    };
    using Kind = std::variant<Read, MalformedHeader>;

    UnityError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    [[nodiscard]] std::string to_string() const;

  private:
    Kind kind_;
};

struct GameObject {
    std::string name;
    std::optional<std::string> tag; // absent for "Untagged"
};

struct TransformRecord {
    std::int64_t father = 0;
    std::int64_t prefab_instance = 0;
    Rotor rotation = identity_rotor();
    Vec3 position{0, 0, 0};
    Vec3 scale{1, 1, 1};
};

struct PrefabInstanceRecord {
    std::string source_guid;
    std::int64_t transform_parent = 0;
    std::optional<std::string> name_override;
    Rotor rotation = identity_rotor();
    Vec3 position{0, 0, 0};
    Vec3 scale{1, 1, 1};
};

// GUID → asset path relative to the Assets folder.
using AssetPaths = std::unordered_map<std::string, std::filesystem::path>;

struct Definitions {
    std::unordered_map<std::string, std::string> scene_of_guid;
    std::vector<Scene> prefab_scenes;
};

struct Names {
    std::unordered_map<std::int64_t, std::string> object_names;
    std::unordered_map<std::int64_t, std::string> transform_names;
};

struct Parsed {
    // GameObject and PrefabInstance fileIDs in file order; a repeated fileID stands twice.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, GameObject> game_objects;
    std::unordered_map<std::int64_t, TransformRecord> transforms;
    std::unordered_map<std::int64_t, std::int64_t> transform_of;
    std::unordered_map<std::int64_t, std::string> material_guids;
    std::unordered_map<std::int64_t, PrefabInstanceRecord> prefab_instances;

    [[nodiscard]] Definitions definitions(const AssetPaths& asset_paths,
                                          const std::optional<std::filesystem::path>& root,
                                          std::unordered_set<std::string>& used_names) const;
    [[nodiscard]] Names assign_names(const Definitions& definitions,
                                     std::unordered_set<std::string>& used_names) const;
    // Scene "Main" with the file's own objects, then one scene per instantiated source. Never fails.
    [[nodiscard]] Document assemble(const AssetPaths& asset_paths,
                                    const std::optional<std::filesystem::path>& root) const;
};

[[nodiscard]] std::expected<Parsed, UnityError> parse(std::string_view text);

[[nodiscard]] std::string scalar(std::string_view text);
[[nodiscard]] std::optional<std::string_view> flow_value(std::string_view text, std::string_view key);
[[nodiscard]] Vec3 vector3(std::string_view text, Vec3 defaults);
[[nodiscard]] std::optional<std::int64_t> reference(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> file_id_in(std::string_view text);
// A Unity quaternion (x, y, z, w) in document axes.
[[nodiscard]] Rotor convert_quaternion(float x, float y, float z, float w);

[[nodiscard]] std::string unique_name(std::string_view base, std::unordered_set<std::string>& used_names);

// The nearest folder named exactly "Assets", from the file's own folder upward.
[[nodiscard]] std::optional<std::filesystem::path> assets_folder_of(const std::filesystem::path& file);
[[nodiscard]] std::unordered_set<std::string> needed_guids(const Parsed& records);
[[nodiscard]] std::expected<AssetPaths, UnityError>
resolve_asset_paths(const std::filesystem::path& file, const std::unordered_set<std::string>& guids);

// Every file is read whole; one larger than this is refused before it is read.
inline constexpr std::size_t read_cap = std::size_t{256} << 20;
[[nodiscard]] std::expected<std::string, UnityError> read_to_string(const std::filesystem::path& path);

} // namespace game_mesh::unity
