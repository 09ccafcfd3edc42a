/*
 * Keeps a character's evaluated scene, its registered meshes and its recipe in step. A newly
 * loaded scene enters through adopt_scene, which registers fresh meshes and starts a new history.
 * Dial and pose edits go through reevaluate, which deforms the scene kept in `loaded` and
 * overwrites the meshes in place, while a subdivision change goes through the recipe's text and a
 * reload. A load that fails leaves the shown scene as it was. Change counters for the renderer,
 * the scene and the face feed render_key, which identifies what a frame would show.
 */
#include "characters/character_tool/viewport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <type_traits>

#include "base/files.h"
#include "base/paths.h"
#include "characters/character_tool/slots.h"
#include "characters/character_tool/viewport_values.h"
#include "scene/render/hair.h"
#include "scene/render/mesh_format.h"

namespace character_editor::editor {

namespace fs = std::filesystem;
using game_mesh::loader::LoadedScene;

namespace {

std::string first_scene_name(const recipe::Recipe& recipe) {
    return recipe.document.scenes.empty() ? std::string("main") : recipe.document.scenes.front().name;
}

// The material names of the scene's slot meshes, in registration order.
std::vector<std::string> slot_mesh_names(const LoadedScene& scene) {
    std::vector<std::string> names;
    // A slot without a material still adds an empty name, so the list keeps one entry per mesh and
    // can be compared position by position with the registered names.
    for (const auto* object : slots::drawable(scene.objects))
        for (const auto& slot : scene_render::mesh_format::object_meshes(*object))
            names.push_back(slot.material.value_or(""));
    return names;
}

game_mesh::loader::Weights overrides_of(const std::vector<game_mesh::MorphWeight>& weights) {
    game_mesh::loader::Weights out;
    out.reserve(weights.size());
    for (const auto& w : weights) out.emplace_back(w.target, w.value);
    return out;
}

// Forwards to the renderer and counts what changes its meshes, textures or targets.
class CountingRenderer final : public ViewRenderer {
  public:
    CountingRenderer(std::unique_ptr<ViewRenderer> inner, std::shared_ptr<std::uint64_t> changes)
        : inner_(std::move(inner)), changes_(std::move(changes)) {}
    MeshHandle register_mesh(const CpuMesh& mesh, std::optional<gpu::BindGroup> texture) override {
        ++*changes_;
        return inner_->register_mesh(mesh, std::move(texture));
    }
    void update_mesh(MeshHandle handle, const CpuMesh& mesh) override {
        ++*changes_;
        inner_->update_mesh(handle, mesh);
    }
    std::optional<gpu::BindGroup> upload_texture(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height) override {
        // Counted before the call, so an upload that is refused changes the render key too.
        ++*changes_;
        return inner_->upload_texture(pixels, width, height);
    }
    void resize(Size size) override {
        ++*changes_;
        inner_->resize(size);
    }
    void release_targets() override {
        ++*changes_;
        inner_->release_targets();
    }
    // Not counted: a count here would change the render key with every frame drawn, and an
    // unchanged view would never repeat its key.
    void render(gpu::CommandEncoder& encoder, const gpu::TextureView& output, const FrameSettings& settings,
                std::span<const DrawCommand> draws, const ToonSettings* toon) override {
        inner_->render(encoder, output, settings, draws, toon);
    }

  private:
    std::unique_ptr<ViewRenderer> inner_;
    std::shared_ptr<std::uint64_t> changes_;
};

std::uint64_t next_serial() {
    // The first viewport gets 1, and the atomic increment gives viewports made on different
    // threads different numbers.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Appends the value's raw bytes. A std::string fails the assertion, as its bytes may hold a
// pointer instead of the text, so render_key adds a name's size and characters separately.
template <class T> void append_bytes(std::string& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

// Members are initialised in the order the header declares them, so `renderer_changes_` must stay
// above `renderer_`: the wrapper built here copies that pointer.
Viewport::Viewport(std::unique_ptr<ViewRenderer> renderer, LoadedScene loaded_scene,
                   std::vector<game_mesh::MorphWeight> dial_weights,
                   std::optional<face_layer::FaceLayer> layer, std::optional<RecipeSession> shared)
    : loaded(std::move(loaded_scene)), weights(std::move(dial_weights)), face_layer(std::move(layer)),
      recipe(std::move(shared)),
      history(history::Snapshot{}),
      randomizer(randomize::Randomizer::seeded(std::chrono::system_clock::now())),
      serial_(next_serial()), renderer_(std::make_unique<CountingRenderer>(std::move(renderer), renderer_changes_)) {
    register_scene(loaded);
    colors = slots::initial_material_colors(loaded, slots::material_slot_names(loaded.objects));
    clips = clip_list(loaded);
    if (recipe) {
        subdivision = subdivision_level(recipe->value());
        modules = recipe->value().modules();
    }
    face = (recipe ? recipe->value().face() : std::nullopt).value_or(std::string(default_face_set));
    status = dropped_imports_status(loaded.unread_imports);
    // Replaces the placeholder from the initialiser list, now that the subdivision level is known;
    // a snapshot holds the weights and that level.
    history = history::History(snapshot());
    library = library_listing_.stems();
    face_sets = face_listing_.stems();
    load_face();
}

void Viewport::refresh_folders() {
    if (library_listing_.refresh()) library = library_listing_.stems();
    if (face_listing_.refresh()) face_sets = face_listing_.stems();
}

Source Viewport::source() const {
    return recipe && recipe->path() ? source_of(*recipe->path()) : Source::Files;
}

void Viewport::register_scene(const LoadedScene& scene) {
    slots = slots::register_slots(*renderer_, scene, colors, source());
    hair = slots::register_hair(*renderer_, scene);
}

void Viewport::adopt_scene(LoadedScene next, std::vector<game_mesh::MorphWeight> next_weights,
                           std::optional<std::uint32_t> next_subdivision) {
    status = dropped_imports_status(next.unread_imports);
    // Set before register_scene, which passes `colors` on to the slot registration.
    colors = slots::initial_material_colors(next, slots::material_slot_names(next.objects));
    recolored.clear();
    register_scene(next);
    clips = clip_list(next);
    loaded = std::move(next);
    ++changes_;
    weights = std::move(next_weights);
    subdivision = next_subdivision;
    // A clip chosen for the old scene need not exist in the new one.
    pose.clip.reset();
    locks.clear();
    // Must follow the new weights and subdivision, since snapshot() reads both members; earlier,
    // it would record the former character's values as the starting point.
    history = history::History(snapshot());
    modules = recipe ? recipe->value().modules() : std::vector<std::string>{};
    face = (recipe ? recipe->value().face() : std::nullopt).value_or(std::string(default_face_set));
    load_face();
}

void Viewport::rebuild_from_document() {
    if (!recipe || !recipe->path()) return;
    const fs::path path = *recipe->path();
    // The scene and the dials are both read from this one text, so they describe the same state of
    // the recipe.
    const std::string text = recipe->value().store();
    const std::string scene = first_scene_name(recipe->value());
    const auto level = subdivision_level(recipe->value());
    auto next = load_scene_text(path, text, scene);
    if (!next) {
        status = fmt::format("Shared reload failed: {}", next.error());
        return;
    }
    // Read before anything is adopted, so a failure here leaves the shown scene and its dials
    // untouched.
    auto dials = dialled_weights(text, path);
    if (!dials) {
        status = fmt::format("Shared reload failed: {}", dials.error());
        return;
    }
    adopt_scene(std::move(*next), std::move(dials->weights), level);
}

void Viewport::reload(const fs::path& path) {
    auto character = load_character(path);
    if (!character) {
        status = character.error();
        return;
    }
    // The level and the dropped imports are taken before the recipe and the scene are moved out of
    // `character`.
    const auto level = subdivision_level(character->recipe.value());
    const auto dropped = dropped_imports_status(character->scene.unread_imports);
    // Must precede adopt_scene, which reads the modules, the face set and the colour source from
    // the member `recipe`.
    recipe = std::move(character->recipe);
    adopt_scene(std::move(character->scene), std::move(character->weights), level);
    // Written after adopt_scene, because that call sets the status itself.
    status = dropped ? fmt::format("Loaded {} \u2014 {}", base::display(path), *dropped)
                     : fmt::format("Loaded {}", base::display(path));
}

void Viewport::apply_subdivision() {
    // Without a chosen level the modifiers keep their own, and the code below only stores the
    // dials and rebuilds.
    if (recipe && subdivision) {
        const std::uint32_t level = *subdivision;
        recipe->change([&](recipe::Recipe& value) {
            game_mesh::Objects& objects = value.objects_mut();
            for (std::size_t i = 0; i < objects.size(); ++i) {
                // Only an object with modifiers is taken for change; the others stay shared.
                if (objects[i].parts().modifiers.empty()) continue;
                for (auto& staged : objects.edit(i).edit_parts().modifiers.edit())
                    if (auto* subdivide = std::get_if<game_mesh::ModifierSpec::Subdivide>(&staged.modifier.kind))
                        subdivide->levels = level;
            }
        });
    }
    if (!recipe) return;
    // The dials go into the recipe before its text is taken, so the rebuilt scene is loaded from a
    // document that carries them.
    const auto [text, scene] = recipe->change([&](recipe::Recipe& value) {
        value.set_weights(weights);
        return std::pair{value.store(), first_scene_name(value)};
    });
    // The recipe's own path is the root, as on every other load, so that its relative imports
    // resolve beside it wherever it lives.
    const fs::path root = recipe->path().value_or(fs::path("character.mesh"));
    auto next = load_scene_text(root, text, scene);
    if (!next) {
        std::fprintf(stderr, "rebuild failed: %s\n", next.error().c_str());
        return;
    }
    if (auto dropped = dropped_imports_status(next->unread_imports)) status = std::move(dropped);
    // A rebuilt scene with other slots would draw its meshes in the wrong slots' colours.
    if (slot_mesh_names(*next) != slots.names || slots::hair_strands(*next).size() != hair.size())
        register_scene(*next);
    // Posing works on a separate copy, so that `next` can become `loaded` without the pose in it.
    // If posing fails, the unposed copy is uploaded.
    LoadedScene posed = next->clone();
    if (pose.clip) {
        if (auto p = next->pose_and_morph(*pose.clip, pose.time, {})) posed = std::move(*p);
        else std::fprintf(stderr, "pose failed: %s\n", p.error().to_string().c_str());
    }
    upload(posed);
    loaded = std::move(*next);
    ++changes_; // the face follows the objects' frames
}

// Starts from `loaded` each time and does not store the result there, so edits don't pile up: a
// dial set to 0.2 and then to 0.5 ends at 0.5, not 0.7. On failure the meshes keep their last
// geometry.
void Viewport::reevaluate() {
    const auto overrides = overrides_of(weights);
    auto posed = pose.clip ? loaded.pose_and_morph(*pose.clip, pose.time, overrides) : loaded.morph(overrides);
    if (!posed) {
        std::fprintf(stderr, "morph failed: %s\n", posed.error().to_string().c_str());
        return;
    }
    upload(*posed);
}

void Viewport::upload(const LoadedScene& posed) {
    std::size_t i = 0;
    for (const auto* object : slots::drawable(posed.objects))
        for (const auto& slot : scene_render::mesh_format::object_meshes(*object)) {
            // Meshes are matched by position alone, so the walk must follow the registration
            // order. With three registered meshes and two objects of two slots each, the fourth
            // mesh is skipped; the break leaves only the inner loop, but `i` stays at the limit
            // and later objects stop at once.
            if (i >= slots.meshes.size()) break;
            renderer_->update_mesh(slots.meshes[i++].first, slot.mesh);
        }
    rebuild_hair(posed);
}

void Viewport::rebuild_hair(const LoadedScene& scene) {
    // The ribbon width follows the radius of the scene passed in, so hair keeps its proportion on
    // large and small characters.
    const float width = slots::bounds_of(scene).radius * hair_width_per_radius;
    const auto strands = slots::hair_strands(scene);
    for (std::size_t i = 0; i < std::min(strands.size(), hair.size()); ++i)
        renderer_->update_mesh(hair[i].first, scene_render::hair::hair_mesh(*strands[i], hair_eye, width));
}

void Viewport::face_hair_to(const std::array<float, 3>& eye) {
    constexpr float epsilon = 1.0f / 8388608.0f; // 2^-23
    bool moved = false;
    // The negated comparison makes a NaN coordinate count as movement, because any comparison with
    // NaN is false.
    for (int i = 0; i < 3; ++i) moved |= !(std::fabs(eye[i] - hair_eye[i]) <= epsilon);
    // Without hair the eye isn't stored either, so strands registered later are still turned if
    // the camera has moved since the last stored position.
    if (!moved || hair.empty()) return;
    hair_eye = eye;
    rebuild_hair(loaded);
}

void Viewport::load_face() {
    if (!face_layer) return;
    const auto text = face_text(face);
    if (!text) {
        // The shapes loaded earlier stay in the layer when the named set can't be found.
        status = fmt::format("No face set named {}", face);
        return;
    }
    // Counted before the load, so the render key changes even if the shapes fail to read.
    ++changes_;
    if (auto loaded_face = face_layer->load_shapes(*text); !loaded_face)
        status = fmt::format("Face set {}: {}", face, loaded_face.error());
}

std::string Viewport::render_key(const Editor& editor) const {
    std::string key;
    append_bytes(key, serial_);
    append_bytes(key, changes_);
    // Covers the view's size as well, since resize goes through the counting wrapper.
    append_bytes(key, *renderer_changes_);
    append_bytes(key, frame_settings(editor));
    append_bytes(key, render_mode);
    for (const DrawCommand& draw : draw_list()) append_bytes(key, draw);
    // Tells a viewport without a face layer from one whose layer has no expressions.
    append_bytes(key, face_layer.has_value());
    if (face_layer) {
        for (const auto& expression : face_layer->expressions) {
            append_bytes(key, expression.weight);
            // The length marks where the name ends; without it, the next expression's weight bytes
            // could be taken for more of the name.
            append_bytes(key, expression.name.size());
            key += expression.name;
        }
    }
    return key;
}

void Viewport::resize(Size size) {
    // Called every frame: remaking the renderer's targets each time would cost a frame's worth.
    if (size_ == size) return;
    // `size_` starts empty and an empty optional equals no size, so the first call always gets
    // here.
    size_ = size;
    renderer_->resize(size);
    if (face_layer) face_layer->set_size(size.width, size.height);
}

} // namespace character_editor::editor
