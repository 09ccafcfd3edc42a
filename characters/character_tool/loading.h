// From a file to a character the tool can show and edit: the dial weights a recipe offers, the
// evaluated scene loaded with the recipe's own (possibly unsaved) text as its root, and the two
// assemblers that combine them with the shared recipe document. Failures are message strings.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "characters/character_tool/asset_files.h"
#include "characters/character_tool/recipe.h"
#include "documents/session.h"
#include "mesh/loading/loaded.h"

namespace character_editor {

// The recipe as the tool holds it: its store entry, the file's outside changes and its questions,
// and whether it is modified.
using RecipeSession = pellock::session::Session<recipe::Recipe>;

struct DialledWeights {
    // One per distinct morph-target name, in first-seen order, stage runtime.
    std::vector<game_mesh::MorphWeight> weights;
    // The object whose weights the dials edit.
    std::optional<std::string> target;
    std::string scene;
};

struct AssembledCharacter {
    game_mesh::loader::LoadedScene scene;
    std::vector<game_mesh::MorphWeight> weights;
    RecipeSession recipe;
};

// The import reader of a recipe load: the root path (compared component by component) yields
// the given text, so unsaved edits reach the loader; every other path goes to `load_bytes`.
class RootReader {
  public:
    RootReader(std::filesystem::path root, std::string text, Source source)
        : root_(std::move(root)), text_(std::move(text)), source_(source) {}
    [[nodiscard]] std::optional<std::string> operator()(const std::filesystem::path& requested) const;

  private:
    std::filesystem::path root_;
    std::string text_;
    Source source_;
};

// The dials of a recipe text with its imports resolved beside `path` (through `load_bytes`).
[[nodiscard]] std::expected<DialledWeights, std::string> dialled_weights(const std::string& text,
                                                                         const std::filesystem::path& path);

// The named scene of the text, loaded at the build stage with `path` as its root.
[[nodiscard]] std::expected<game_mesh::loader::LoadedScene, std::string>
load_scene_text(const std::filesystem::path& path, const std::string& text, const std::string& scene);

// Loads the recipe's scene and dials; makes the dial target exist in the recipe and publishes it.
[[nodiscard]] std::expected<AssembledCharacter, std::string>
assemble_character(const std::filesystem::path& path, RecipeSession recipe);

// A recipe or card file (a card opens as its staged recipe), bound to no store entry.
[[nodiscard]] std::expected<AssembledCharacter, std::string>
load_character(const std::filesystem::path& path);

} // namespace character_editor
