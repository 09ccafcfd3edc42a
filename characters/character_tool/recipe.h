// A character recipe: an ordinary `.mesh` document describing one character as at most one
// scene. The recipe adds no syntax of its own; it fixes where each of the Character tool's
// choices lives in the document: modules are its imports, dial values the morph weights of one
// object of the scene (the dial target), slot colours its materials, the face set a "face:" meta
// tag. The stored text is the mesh writer's; the dial target is chosen again on every load.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mesh/document.h"

namespace character_editor::recipe {

// The load error. It has no message of its own: the tool shows its debug form.
class RecipeError {
  public:
    struct NotUtf8 {};
    struct Parse {
        game_mesh::parser::ParseError error;
    };
    struct SeveralScenes {
        std::size_t count = 0;
    };
    using Kind = std::variant<NotUtf8, Parse, SeveralScenes>;

    RecipeError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] const Kind& kind() const { return kind_; }
    // "NotUtf8", "Parse(<the parser's debug form>)", "SeveralScenes(3)".
    [[nodiscard]] std::string debug_string() const;

  private:
    Kind kind_;
};

using Rgb8 = std::array<std::uint8_t, 3>;
// (slot name, colour) pairs, in the order they are shown or applied.
using SlotColors = std::vector<std::pair<std::string, Rgb8>>;

// The library module an import names: the last component of its path without ".mesh", so
// "../library/hat.mesh" and "hat" are one module (a module missing beside the recipe is read from
// the library by that name).
[[nodiscard]] std::string module_name(std::string_view path);

class Recipe {
  public:
    using Error = RecipeError;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;

    // The position of the dial target in the first scene's object list.
    std::optional<std::size_t> dial_target;
    game_mesh::Document document;

    // Parses without resolving imports; zero or one scene. The path is not used.
    [[nodiscard]] static std::expected<Recipe, RecipeError>
    load(std::string_view bytes, const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const { return document.to_text(); }

    // The path text of every import, in order, duplicates kept.
    [[nodiscard]] std::vector<std::string> modules() const;
    // Appends an import unless one names the same module (`module_name`).
    void add_module(const std::string& name);
    // Removes every import of the same module, whatever its path's folder or its alias.
    void remove_module(const std::string& name);

    // The first scene's objects; a scene "main" is made first when there is none.
    [[nodiscard]] game_mesh::Objects& objects_mut();
    // Replaces the dial target's weights with those of magnitude 0.0001 or more (NaN dropped);
    // nothing without a dial target.
    void set_weights(const std::vector<game_mesh::MorphWeight>& weights);
    // Makes the first object of this name the dial target, appending one when there is none (an
    // override, so that it patches a module's object of that name); nothing when a dial target
    // is already chosen.
    void ensure_dial_target(const std::string& name);
    // Each slot's material takes the colour (alpha 255); a missing material is appended.
    void set_material_colors(const SlotColors& colors);

    // The name after the first "face:" tag, possibly empty; none without such a tag.
    [[nodiscard]] std::optional<std::string> face() const;
    // Drops every "face:" tag and appends "face:" + name.
    void set_face(const std::string& name);
};

} // namespace character_editor::recipe

template <> struct fmt::formatter<character_editor::recipe::RecipeError> : fmt::formatter<std::string_view> {
    template <class Context> auto format(const character_editor::recipe::RecipeError& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.debug_string(), ctx);
    }
};
