// The Character tool as the workspace sees it: opening recipes and character cards through the
// window's document store, saving through it, and its two panes, the controls and the 3D view,
// each showing a placeholder until a character is loaded. The view renders into an offscreen
// texture made again only when its pixel size changes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/derived.h"
#include "characters/character_tool/camera.h"
#include "panels/browser/open_request.h"
#include "characters/character_tool/loading.h"
#include "characters/character_tool/viewport.h"
#include "documents/unsaved.h"
#include "platform/gpu/device.h"

namespace gui {
class Ui;
}

namespace character_editor::gui_host::app {

struct Offscreen {
    std::array<std::uint32_t, 2> size{};
    gpu::Texture texture;
    gpu::TextureView view;
};

struct Loaded {
    editor::Viewport viewport;
    editor::Editor editor;
};

class CharacterEditorApp {
  public:
    CharacterEditorApp(gpu::Device device, gpu::Queue queue);

    void open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    [[nodiscard]] bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // An error becomes the placeholder's text; a character replaces the shown one.
    void adopt(std::expected<AssembledCharacter, std::string> result);

    [[nodiscard]] bool is_modified() const { return loaded && loaded->viewport.is_modified(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const;
    // What the tab names: the card a staged recipe came from, else the recipe's file.
    [[nodiscard]] std::optional<std::filesystem::path> shown_file() const;
    // A card's recipe is staged in the temporary folder: Save As starts beside the card, under its
    // name as a recipe. A recipe of its own starts at its file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const;
    // The Controls pane's Save As (offered for a removed file), for the workspace's Save As.
    [[nodiscard]] bool take_save_as_request();
    // The outcome of the tool's own Save (its button, a question's Overwrite); taking it clears it.
    [[nodiscard]] std::optional<pellock::OwnSave> take_own_save();
    // The recipe's session, while a character is loaded.
    [[nodiscard]] const RecipeSession* recipe() const {
        return loaded && loaded->viewport.recipe ? &*loaded->viewport.recipe : nullptr;
    }

    // A rename, move or trash in the Files tool: the card the recipe came from is followed (the
    // staged recipe is the store's to follow).
    void relocated(const pellock::store::Relocation& change);

    void controls_panel(gui::Ui& ui);
    void viewport_panel(gui::Ui& ui);
    // The view's tab went behind another: its targets go until it is drawn again.
    void view_hidden();

    // A library character the controls asked for, for the workspace to open in this tool, whatever
    // the file's kind; the host takes it.
    std::optional<quorlin::files::Open> open_request;
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(open_request, std::nullopt);
    }
    std::optional<Loaded> loaded;
    std::optional<std::string> message;
    std::optional<Offscreen> offscreen;
    // Offscreen textures made so far.
    std::uint64_t offscreen_builds = 0;
    // What the offscreen texture shows (Viewport::render_key, under the texture it was drawn into:
    // a new one holds nothing), kept with the version naming its pixels.
    base::Derived<std::uint64_t, base::DerivedKey<std::string>> shown;

  private:
    void placeholder(gui::Ui& ui) const;
    // Once per frame, from whichever pane is drawn first: what happened to the recipe, and the
    // session's question about another version while one waits.
    void sync(gui::Ui& ui);
    void library_buttons(gui::Ui& ui);
    void render_viewport(gui::Ui& ui);

    gpu::Device device_;
    gpu::Queue queue_;
    // The card the shown recipe was staged from.
    std::optional<std::filesystem::path> card_;
    int synced_frame_ = -1;
    StemListing library_{"library", "mesh"}; // shown while nothing is loaded
};

} // namespace character_editor::gui_host::app
