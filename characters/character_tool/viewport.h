// The Character tool's model of the one character it shows: the evaluated scene and its meshes in
// the renderer, the dials with their locks, the slot colours, the face set, the subdivision level,
// the pose, the status line, the edit history, the randomiser and the link to the recipe document
// the window's other panes share. It reaches the GPU only through `ViewRenderer`, so everything
// but drawing runs headless.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "characters/character_tool/asset_files.h"
#include "characters/character_tool/camera.h"
#include "characters/character_tool/card.h"
#include "characters/character_tool/controls.h"
#include "characters/character_tool/face_layer.h"
#include "characters/character_tool/history.h"
#include "characters/character_tool/loading.h"
#include "characters/character_tool/randomize.h"
#include "characters/character_tool/slot_meshes.h"
#include "characters/character_tool/view_renderer.h"
#include "documents/store.h"
#include "documents/unsaved.h"

namespace character_editor::editor {

// The fixed light and clear colour of the 3D view, seen from the editor's camera.
[[nodiscard]] FrameSettings frame_settings(const Editor& editor);

class Viewport {
  public:
    Viewport(std::unique_ptr<ViewRenderer> renderer, game_mesh::loader::LoadedScene loaded,
             std::vector<game_mesh::MorphWeight> weights, std::optional<face_layer::FaceLayer> face_layer,
             std::optional<RecipeSession> recipe);

    // Takes over a newly loaded scene: new registrations, colours, clips, history and face set.
    void adopt_scene(game_mesh::loader::LoadedScene loaded, std::vector<game_mesh::MorphWeight> weights,
                     std::optional<std::uint32_t> subdivision);
    // Reloads the character from the shared recipe's current text.
    void rebuild_from_document();
    // Loads another character file, dropping the store binding.
    void reload(const std::filesystem::path& path);
    // Writes the new subdivision level into the recipe and rebuilds the scene at it.
    void apply_subdivision();
    // Applies the dials and the pose to the bind-state scene and uploads the result.
    void reevaluate();
    // Overwrites the registered meshes in place with the posed scene's geometry.
    void upload(const game_mesh::loader::LoadedScene& posed);
    // Turns the hair ribbons towards the camera's eye when it moved.
    void face_hair_to(const std::array<float, 3>& eye);
    void load_face();
    // The renderer's and the face canvas's size; nothing when it is unchanged.
    void resize(Size size);
    // The bytes of everything a render of the view reads (the camera, the draws, the meshes' and
    // the face's state): a render under the same key draws the same pixels. Call face_hair_to first.
    [[nodiscard]] std::string render_key(const Editor& editor) const;
    // While the view is hidden: the renderer's targets go until the next frame.
    void release_targets() { renderer_->release_targets(); }

    // The edits of one frame, applied after the controls were drawn.
    void apply_outcome(controls::PanelOutcome outcome);
    // The file of a library character.
    [[nodiscard]] static std::filesystem::path library_file(std::string_view stem);
    // Once per frame: what happened to the recipe's file and its entry. 0 nothing new, 1 adopted
    // another pane's or the file's version, 2 a question waits (changed elsewhere under edits, a
    // file that does not read, a removed file).
    [[nodiscard]] std::uint8_t sync_handle();
    void sync_document();
    void save();
    [[nodiscard]] bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    [[nodiscard]] bool is_modified() const { return recipe && recipe->is_modified(); }
    // Another version waits for the session's question to be answered.
    [[nodiscard]] bool changed_elsewhere() const;
    // The file that question names: the card a staged recipe came from, else the recipe's file.
    [[nodiscard]] std::optional<std::filesystem::path> question_path() const;

    // Draws the controls pane and applies what it asked for, except a library character, whose file
    // it returns for the host to open: loading it would replace this character and its edits.
    [[nodiscard]] std::optional<std::filesystem::path> controls_ui(controls::Controls& ui);
    [[nodiscard]] controls::ControlsView controls_view();

    // The frame's draws: every slot mesh with its colour, then the hair in its slot's colour.
    [[nodiscard]] std::vector<DrawCommand> draw_list() const;
    // Records the 3D scene into the encoder.
    void draw(const Editor& editor, gpu::CommandEncoder& encoder, const gpu::TextureView& target);
    // The scene's command buffer, then the face layer's, to submit in this order.
    [[nodiscard]] std::vector<gpu::CommandBuffer> render(const Editor& editor, const gpu::Device& device,
                                                         const gpu::TextureView& view, const gpu::Texture& texture);

    [[nodiscard]] ViewRenderer& renderer() { return *renderer_; }

    slots::Registration slots;
    std::vector<std::pair<MeshHandle, std::string>> hair;
    game_mesh::loader::LoadedScene loaded;
    std::vector<game_mesh::MorphWeight> weights;
    std::vector<std::string> library;
    recipe::SlotColors colors;
    std::vector<std::string> modules;
    std::vector<std::string> face_sets;
    std::string face;
    std::optional<face_layer::FaceLayer> face_layer;
    std::optional<RecipeSession> recipe;
    // The card the recipe was staged from, while the recipe is still the staged file.
    std::optional<CardWatch> card;
    // The recipe's file was removed and a save was asked for: the host asks where.
    bool save_as_requested = false;
    // The outcome of the tool's own Save (its button, a question's Overwrite), for the host's top bar;
    // the host takes it.
    std::optional<pellock::OwnSave> own_save;
    std::vector<ClipInfo> clips;
    std::optional<std::string> status;
    Pose pose;
    std::optional<std::uint32_t> subdivision;
    std::set<std::string> locks;
    std::set<std::string> recolored;
    history::History history;
    randomize::Randomizer randomizer;
    std::array<float, 3> hair_eye = initial_hair_eye;
    RenderMode render_mode = RenderMode::Toon;
    controls::Section tab = controls::Section::Face;

    // Once a frame: the library and face folders listed again when they changed.
    void refresh_folders();

  private:
    void register_scene(const game_mesh::loader::LoadedScene& scene);
    void rebuild_hair(const game_mesh::loader::LoadedScene& scene);
    // Records the dials as one step; a step that differs is an edit the next save writes.
    void commit_dials();
    void saved(const std::filesystem::path& path);
    [[nodiscard]] bool refuses_save();
    [[nodiscard]] bool staged_from_card() const;
    // Right before a save: a card whose recipe changed has it staged, for the save's own check.
    void check_card();
    [[nodiscard]] history::Snapshot snapshot() const { return {weights, subdivision}; }
    [[nodiscard]] Source source() const;

    StemListing library_listing_{"library", "mesh"};
    StemListing face_listing_{"faces", "shape"};
    // Count what was handed to the renderer (meshes, textures, sizes; on the heap, where the
    // renderer's wrapper finds it after the viewport moved) and to the face layer and the scene.
    std::shared_ptr<std::uint64_t> renderer_changes_ = std::make_shared<std::uint64_t>(0);
    std::uint64_t changes_ = 0;
    std::uint64_t serial_; // tells one viewport's keys from another's
    std::unique_ptr<ViewRenderer> renderer_;
    std::optional<Size> size_;
    std::vector<face_layer::Expression> no_expressions_; // what the controls see without a face layer
};

} // namespace character_editor::editor
