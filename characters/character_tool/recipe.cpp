/*
 * Loads a character recipe from text and edits the parsed document in place. Loading checks the
 * encoding, parses, limits the scene count and picks the dial target; the editing calls then
 * change that one document's imports, objects, materials and tags. The dial target is a bare index
 * into the first scene's objects, so weights can be set only after loading or ensure_dial_target
 * has filled it, and it stays right only while the objects before it keep their places.
 */
#include "characters/character_tool/recipe.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"

namespace character_editor::recipe {

namespace {

constexpr std::string_view face_prefix = "face:";

// The first object with morph targets of its own, else the first that names a mesh.
std::optional<std::size_t> choose_dial_target(const game_mesh::Document& document) {
    if (document.scenes.empty()) return std::nullopt;
    const auto& objects = document.scenes.front().objects;
    // Two passes make any object with morph targets win over an earlier one that only names a
    // mesh: for a mesh object at 0 and one with targets at 1, the result is 1.
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!objects[i].parts().morph_targets.empty()) return i;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].mesh) return i;
    return std::nullopt;
}

} // namespace

std::string RecipeError::debug_string() const {
    struct Visit {
        std::string operator()(const NotUtf8&) const { return "NotUtf8"; }
        std::string operator()(const Parse& p) const {
            return fmt::format("Parse({})", p.error.debug_string());
        }
        std::string operator()(const SeveralScenes& s) const {
            return fmt::format("SeveralScenes({})", s.count);
        }
    };
    return std::visit(Visit{}, kind_);
}

std::expected<Recipe, RecipeError> Recipe::load(std::string_view bytes,
                                                const std::optional<std::filesystem::path>&) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(RecipeError{RecipeError::NotUtf8{}});
    auto document = game_mesh::Document::parse(bytes);
    if (!document) return std::unexpected(RecipeError{RecipeError::Parse{std::move(document.error())}});
    // Refusing two or more scenes here lets the other methods treat scenes.front() as the whole
    // character. Zero scenes pass; objects_mut makes one when it is first needed.
    if (document->scenes.size() >= 2)
        return std::unexpected(RecipeError{RecipeError::SeveralScenes{document->scenes.size()}});
    Recipe recipe;
    // Must come before the move below, which empties the parsed document. The result is a position
    // and not a pointer, so it still holds for the moved document.
    recipe.dial_target = choose_dial_target(*document);
    recipe.document = std::move(*document);
    return recipe;
}

std::vector<std::string> Recipe::modules() const {
    std::vector<std::string> names;
    names.reserve(document.imports.size());
    for (const auto& import : document.imports)
        names.push_back(import.path);
    return names;
}

std::string module_name(std::string_view path) {
    if (auto slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // The size test leaves a bare ".mesh" whole, as five characters are not more than five, so
    // stripping the suffix never yields an empty name.
    if (path.size() > 5 && path.ends_with(".mesh")) path.remove_suffix(5);
    return std::string(path);
}

void Recipe::add_module(const std::string& name) {
    auto& imports = document.imports;
    const std::string module = module_name(name);
    // Both sides are reduced by module_name, so adding "hat" when "../library/hat.mesh" is
    // imported changes nothing. When an import is added, it stores the name exactly as given, not
    // the reduced form.
    if (std::any_of(imports.begin(), imports.end(),
                    [&](const auto& i) { return module_name(i.path) == module; }))
        return;
    imports.push_back({name, std::nullopt});
}

void Recipe::remove_module(const std::string& name) {
    const std::string module = module_name(name);
    std::erase_if(document.imports, [&](const auto& i) { return module_name(i.path) == module; });
}

game_mesh::Objects& Recipe::objects_mut() {
    if (document.scenes.empty()) document.scenes.push_back(game_mesh::Scene{"main", {}});
    return document.scenes.front().objects;
}

void Recipe::set_weights(const std::vector<game_mesh::MorphWeight>& weights) {
    if (!dial_target) return;
    std::vector<game_mesh::MorphWeight> kept;
    // Comparisons with NaN are false, which is how NaN drops out. The magnitude is tested, so -0.5
    // stays while 0.00005 goes.
    for (const auto& w : weights)
        if (std::fabs(w.value) >= 0.0001f) kept.push_back(w);
    auto& objects = objects_mut();
    // An index past the end leaves the document's weights untouched. An empty kept list clears the
    // old weights.
    if (*dial_target < objects.size()) objects.edit(*dial_target).edit_parts().morph_weights = std::move(kept);
}

void Recipe::ensure_dial_target(const std::string& name) {
    if (dial_target) return;
    if (!document.scenes.empty()) {
        const auto& objects = document.scenes.front().objects;
        auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.name == name; });
        if (it != objects.end()) {
            // An existing object is taken as it is, without being turned into an override.
            dial_target = static_cast<std::size_t>(it - objects.begin());
            return;
        }
    }
    auto& objects = objects_mut();
    game_mesh::Object object;
    object.name = name;
    // The name comes from a module's object: a plain object of that name would replace it
    // whole (its geometry and targets lost at the next load), an override only patches its weights.
    object.is_override = true;
    objects.push_back(std::move(object));
    dial_target = objects.size() - 1;
}

void Recipe::set_material_colors(const SlotColors& colors) {
    auto& materials = document.materials;
    for (const auto& [name, rgb] : colors) {
        const game_mesh::Color colour{rgb[0], rgb[1], rgb[2], 255};
        // The search runs again for each pair, so a name listed twice finds the material appended
        // the first time and ends with the later colour.
        auto it =
            std::find_if(materials.begin(), materials.end(), [&](const auto& m) { return m.name == name; });
        if (it != materials.end()) {
            it->colour = colour;
        } else {
            game_mesh::Material material;
            material.name = name;
            material.colour = colour;
            materials.push_back(std::move(material));
        }
    }
}

std::optional<std::string> Recipe::face() const {
    for (const auto& tag : document.meta.tags)
        if (tag.starts_with(face_prefix)) return tag.substr(face_prefix.size());
    return std::nullopt;
}

void Recipe::set_face(const std::string& name) {
    auto& tags = document.meta.tags;
    // Removing the old tags first matters because face() returns the first match, which would
    // otherwise be the old one. An empty name still leaves a bare "face:" tag, so face() then
    // gives an empty string and not nullopt.
    std::erase_if(tags, [](const std::string& tag) { return tag.starts_with(face_prefix); });
    tags.push_back(std::string(face_prefix) + name);
}

} // namespace character_editor::recipe
