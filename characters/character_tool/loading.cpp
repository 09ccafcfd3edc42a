/*
 * Turns a recipe or card path into a character ready to show and edit. The recipe is written back
 * to text once, and that text feeds both the search for dials and the scene load, so the two agree
 * even on unsaved edits. The dial search comes first because it yields the scene name to load and
 * the object the dials edit. Each step that fails returns its message at once.
 */
#include "characters/character_tool/loading.h"

#include <fmt/format.h>
#include <unordered_set>

#include "base/paths.h"
#include "characters/character_tool/card.h"
#include "mesh/sections.h"

namespace character_editor {

namespace fs = std::filesystem;

namespace {

// A bare file name gives nullopt instead of an empty path.
std::optional<fs::path> parent_of(const fs::path& path) {
    if (!path.has_parent_path()) return std::nullopt;
    return path.parent_path();
}

// The first entry for the target wins; an object that sets none starts its dial at 0.
float own_weight(const game_mesh::Object& object, const std::string& target) {
    for (const auto& w : object.parts().morph_weights)
        if (w.target == target) return w.value;
    return 0.0f;
}

} // namespace

std::optional<std::string> RootReader::operator()(const fs::path& requested) const {
    if (base::paths_equal(requested, root_)) return text_;
    return load_bytes(requested, source_);
}

std::expected<DialledWeights, std::string> dialled_weights(const std::string& text, const fs::path& path) {
    const Source source = source_of(path);
    // Every import is read with the source derived from the root path, not from its own.
    auto document = game_mesh::sections::resolve_imports(
        text, parent_of(path), [source](const fs::path& p) { return load_bytes(p, source); });
    if (!document) return std::unexpected(document.error().to_string());
    if (document->scenes.empty()) return std::unexpected(std::string("the file describes no scene"));
    if (document->scenes.size() > 1)
        return std::unexpected(fmt::format("a character file describes one scene, this one describes {}",
                                           document->scenes.size()));

    // Targets of all meshes are pooled: an object with a mesh is offered every name here,
    // whichever mesh it uses.
    std::vector<std::string> mesh_targets;
    for (const auto& mesh : document->meshes)
        for (const auto& target : mesh.data.parts().morph_targets)
            mesh_targets.push_back(target.name);

    const game_mesh::Scene& scene = document->scenes.front();
    DialledWeights out;
    out.scene = scene.name;
    std::unordered_set<std::string> seen;
    // The first object to offer a name becomes the target and stays it. If A offers smile, and B
    // smile and frown, the target is A, smile takes A's weight and frown takes B's. With no names
    // at all, the target stays empty.
    auto offer = [&](const game_mesh::Object& object, const std::string& name) {
        if (!out.target) out.target = object.name;
        if (!seen.insert(name).second) return;
        out.weights.push_back({name, own_weight(object, name), game_mesh::EvaluationStage::Runtime});
    };
    for (const auto& object : scene.objects) {
        for (const auto& target : object.parts().morph_targets)
            offer(object, target.name);
        if (object.mesh)
            for (const auto& name : mesh_targets)
                offer(object, name);
    }
    return out;
}

std::expected<game_mesh::loader::LoadedScene, std::string>
load_scene_text(const fs::path& path, const std::string& text, const std::string& scene) {
    auto loaded = game_mesh::Document::load_selected(path, scene, game_mesh::EvaluationStage::Build,
                                                     RootReader(path, text, source_of(path)));
    if (!loaded) return std::unexpected(loaded.error().to_string());
    return std::move(*loaded);
}

std::expected<AssembledCharacter, std::string> assemble_character(const fs::path& path,
                                                                  RecipeSession recipe) {
    // Taken before complete_loaded changes the recipe, so the scene is loaded without the dial
    // target added below.
    const std::string text = recipe.value().store();
    auto dials = dialled_weights(text, path);
    if (!dials) return std::unexpected(std::move(dials.error()));
    auto scene = load_scene_text(path, text, dials->scene);
    if (!scene)
        return std::unexpected(fmt::format("Failed to load {}: {}", base::display(path), scene.error()));
    if (dials->target) recipe.complete_loaded([&](recipe::Recipe& value) {
        // The dials show the weights of the object the walk found; the recipe's own first choice
        // may be another object, whose targets the dials do not name (the saved recipe would
        // then fail to load).
        if (value.dial_target && !value.document.scenes.empty()) {
            const auto& objects = value.document.scenes.front().objects;
            // The range test comes first because the stored index may lie past the end. With
            // objects body and head, index 0 and a walk that found head, the index is dropped.
            if (*value.dial_target >= objects.size() || objects[*value.dial_target].name != *dials->target)
                value.dial_target.reset();
        }
        // A recipe whose scene only its modules define takes that scene's name, so that the
        // dial target joins the module's scene instead of adding a second one.
        if (value.document.scenes.empty())
            value.document.scenes.push_back(game_mesh::Scene{dials->scene, {}});
        // Runs last, once a stale index is gone and a scene exists to hold the target.
        value.ensure_dial_target(*dials->target);
    });
    return AssembledCharacter{std::move(*scene), std::move(dials->weights), std::move(recipe)};
}

std::expected<AssembledCharacter, std::string> load_character(const fs::path& path) {
    auto staged = staged_path(path);
    // From here on the staged path stands in for the given one, as the document's path and as the
    // base for imports.
    if (!staged) return std::unexpected(std::move(staged.error()));
    using OpenError = pellock::OpenError<recipe::RecipeError>;
    auto bytes = read_regular_file(*staged);
    if (!bytes) return std::unexpected(OpenError{pellock::ReadError{std::move(bytes.error())}}.debug());
    auto loaded = recipe::Recipe::load(*bytes, *staged);
    if (!loaded) return std::unexpected(OpenError{std::move(loaded.error())}.debug());
    pellock::Document<recipe::Recipe> document(std::move(*loaded));
    document.path = *staged;
    document.rewatch();
    // The session gets the very bytes the recipe was parsed from, not a second read that could
    // differ.
    return assemble_character(*staged, RecipeSession(std::move(document), std::move(*bytes)));
}

} // namespace character_editor
