// The document level of `.mesh` text on top of the shared section format: the known sections
// (Meshes, Textures, Materials, Animations, Scenes and the legacy Objects), their item types, the
// mesh document's own checks, assembly into a `Document`, and reading a document together with
// its imports (first definition of a name winning, `@override` objects patching imported ones,
// colliding names qualified by an import's alias).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/document.h"
#include "section_format/document.h"

namespace game_mesh::sections {

using parser::ParseError;
using SfError = section_format::ParseError;

struct MeshSection {
    Mesh mesh;
    [[nodiscard]] static std::expected<MeshSection, SfError> parse(std::span<const std::string> lines);
};

struct SceneSection {
    std::vector<Object> objects;
    [[nodiscard]] static std::expected<SceneSection, SfError> parse(std::span<const std::string> lines);
    // Points `@instance` references at renamed scenes.
    void rename_references(const section_format::Renames& renames);
    // This (imported) scene takes in the objects of the importing scene of the same name.
    void merge_onto(SceneSection& existing) const;
};

struct AnimationSection {
    Animation clip;
    [[nodiscard]] static std::expected<AnimationSection, SfError> parse(std::span<const std::string> lines);
};

struct ObjectSection {
    Object object;
    [[nodiscard]] static std::expected<ObjectSection, SfError> parse(std::span<const std::string> lines);
    // An importing `@override` object is replaced by this imported object patched with it.
    void merge_onto(ObjectSection& existing) const;
};

// Texture and material entries are lines of their section; `##` items there are names only.
struct TextureSection {
    [[nodiscard]] static std::expected<TextureSection, SfError> from_block(const section_format::Instance&) {
        return TextureSection{};
    }
};
struct MaterialSection {
    [[nodiscard]] static std::expected<MaterialSection, SfError> from_block(const section_format::Instance&) {
        return MaterialSection{};
    }
};

struct MeshSections {
    section_format::SectionList<MeshSection> meshes;
    section_format::SectionList<TextureSection> textures;
    section_format::SectionList<MaterialSection> materials;
    section_format::SectionList<AnimationSection> animations;
    section_format::SectionList<SceneSection> scenes;
    section_format::SectionList<ObjectSection> objects;

    [[nodiscard]] std::expected<bool, SfError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines,
                   std::vector<section_format::Instance>& children);
    void set_origin(const std::filesystem::path& path);
    void qualify_collisions(MeshSections& imported, std::string_view alias) const;
    void merge_first_wins(MeshSections&& imported);
};

using ParsedDocument = section_format::Document<MeshSections>;

// One `.mesh` text, without reading imported files.
[[nodiscard]] std::expected<Document, ParseError> parse_document(std::string_view text);

// Reads a resolved import path; nothing when the file cannot be read. Called at most once per file.
using ImportReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The text with its imports merged in; relative import paths are resolved against `base`.
[[nodiscard]] std::expected<Document, ParseError>
resolve_imports(std::string_view text, const std::optional<std::filesystem::path>& base,
                const ImportReader& reader);

// Unknown sections and preamble lines other than `@import` lines are refused (line 0).
[[nodiscard]] std::expected<void, ParseError> reject_stray_meta(const ParsedDocument& parsed);
[[nodiscard]] std::expected<Document, ParseError> document_from_parsed(ParsedDocument&& parsed);

[[nodiscard]] ParseError from_document(const SfError& error);
[[nodiscard]] SfError positioned(const ParseError& error);

[[nodiscard]] std::expected<std::vector<Texture>, SfError> textures_from(std::span<const std::string> lines);
[[nodiscard]] std::expected<std::vector<Material>, SfError>
materials_from(std::span<const std::string> lines, const std::vector<Texture>& textures);

// What reading the whole printed document gives for this object of a scene, found from its block
// alone: none when the block cannot tell on its own (text that is not UTF-8; a line beginning with
// "#", which the section format reads as a heading; white space ending its last line, which the
// document's final trim may cut; a block read as no object or as several; a parse error).
[[nodiscard]] std::optional<Object> read_back(const Object& object);

// Keeps the first line of every name (first token); blank lines are kept.
void keep_first_per_name(std::vector<std::string>& lines);

} // namespace game_mesh::sections

namespace game_mesh::imports {

// Patches an imported object with the fields that an `@override` object sets.
void apply_overrides(Object& target, const Object& override_object);

} // namespace game_mesh::imports
