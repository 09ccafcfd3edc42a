/*
 * Hosts the character viewport in the window's panes: opens files and cards, answers the host's
 * save questions and draws the controls and the 3D view. A path is staged, read and bound to a
 * shared store entry, then adopt() builds the viewport that the panes work on. Both panes call
 * sync() before drawing, so outside changes are taken or asked about once per frame. Requests to
 * open files, save under a new name or report a save are left in fields for the host to collect.
 */
#include "characters/character_tool/gui/app.h"

#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

#include "base/paths.h"
#include "characters/character_tool/card.h"
#include "characters/character_tool/gui/panel.h"
#include "characters/character_tool/slots.h"
#include "panels/confirm/file_conflict.h"
#include "platform/gui/input.h"
#include "platform/gui/ui.h"
#include "platform/gui/versioned_image.h"

namespace character_editor::gui_host::app {

namespace fs = std::filesystem;

namespace {

// The renderer applies its own gamma, so the view is a plain (not sRGB) target.
constexpr gpu::TextureFormat view_format = gpu::TextureFormat::Rgba8Unorm;
// Only a starting size for the renderer and face canvas, made before a pane is known;
// render_viewport resizes the viewport to the pane on each draw.
constexpr scene_render::renderer::Size initial_size{640, 360};
// The zoom's amount per point of scrolling.
constexpr float zoom_per_point = 0.02f;

} // namespace

CharacterEditorApp::CharacterEditorApp(gpu::Device device, gpu::Queue queue)
    : device_(std::move(device)), queue_(std::move(queue)) {}

// Failures before and during assembly all pass through adopt(), which records the message and
// leaves the current character and card in place.
void CharacterEditorApp::open_with_store(const fs::path& path, pellock::store::DocumentStore& store) {
    auto staged = staged_path(path);
    if (!staged) {
        adopt(std::unexpected(std::move(staged.error())));
        return;
    }
    auto text = read_regular_file(*staged);
    if (!text) {
        adopt(std::unexpected(fmt::format("cannot read {}: {}", base::display(*staged), text.error())));
        return;
    }
    // Every card stages to the same path: the store entry must take this card's recipe, where
    // `open` would keep the text of a card opened before while a pane still refers to it.
    // Opened again over its own edits (the workspace asked first), the file's text is taken too,
    // where the store would keep this pane's unsaved text.
    const auto& shown = loaded && loaded->viewport.recipe ? loaded->viewport.recipe->path() : std::nullopt;
    // Both paths are normalised first, so a different spelling of the same file still counts as
    // opening it again.
    const bool again =
        shown && base::paths_equal(base::normalised_absolute(*shown), base::normalised_absolute(*staged));
    auto handle = source_of(*staged) == Source::Card || again ? store.write(*staged, *text)
                                                              : store.open(*staged, *text);
    auto shared = RecipeSession::open_entry(std::move(handle), *text);
    if (!shared) {
        adopt(std::unexpected(shared.error().debug_string()));
        return;
    }
    adopt(assemble_character(*staged, std::move(*shared)));
    // adopt() clears `message` on success, so a message here means the new character was not taken
    // and `card_` must keep describing the old one.
    if (message || !loaded) return;
    card_.reset();
    if (source_of(*staged) == Source::Card) {
        // The user's own path is kept here, while the recipe's path is that of the staged copy;
        // shown_file and save_as_start translate between the two.
        card_ = path;
        loaded->viewport.card = CardWatch::create(path, *text);
    }
}

// The card's path is held twice, here and in the viewport's watch, so both must follow a rename or
// move. A watch that cannot follow is dropped, and the viewport then no longer treats its recipe
// as staged from a card.
void CharacterEditorApp::relocated(const pellock::store::Relocation& change) {
    if (card_)
        if (auto moved = pellock::store::relocated_path(*card_, change)) card_ = std::move(*moved);
    if (loaded && loaded->viewport.card && !loaded->viewport.card->follow(change)) loaded->viewport.card.reset();
}

// Everything that can fail for good is done before `loaded` is replaced, so an error leaves the
// old character on screen with only the message changed.
void CharacterEditorApp::adopt(std::expected<AssembledCharacter, std::string> result) {
    if (!result) {
        message = std::move(result.error());
        return;
    }
    auto renderer = scene_render::renderer::Renderer::create(device_, queue_, view_format, initial_size);
    if (!renderer) {
        message = fmt::format("renderer: {}", renderer.error().message);
        return;
    }
    auto layer = face_layer::FaceLayer::create(device_, queue_, initial_size.width, initial_size.height);
    // A face set that does not load is not fatal: the reason goes to standard error and the
    // character opens without a face.
    if (const auto text = face_text(std::string(editor::default_face_set)))
        if (auto read = layer.load_shapes(*text); !read) std::fprintf(stderr, "face shapes: %s\n", read.error().c_str());
    // The bounds are taken here because the scene is moved into the viewport on the next
    // statement.
    const auto bounds = slots::bounds_of(result->scene);
    editor::Viewport viewport(editor::gpu_view_renderer(std::move(*renderer)), std::move(result->scene),
                              std::move(result->weights), std::move(layer), std::move(result->recipe));
    loaded.reset();
    loaded.emplace(Loaded{std::move(viewport), editor::Editor::framing(bounds.centre, bounds.radius)});
    message.reset();
}

bool CharacterEditorApp::save_with_store(const fs::path& path, pellock::store::DocumentStore& store) {
    return loaded && loaded->viewport.save_with_store(path, store);
}

std::optional<fs::path> CharacterEditorApp::save_path() const {
    if (!loaded || !loaded->viewport.recipe) return std::nullopt;
    return loaded->viewport.recipe->save_path();
}

std::optional<fs::path> CharacterEditorApp::shown_file() const {
    const auto shown = save_path();
    // The card stands in only while the save path is the staged copy. Once the recipe saves to
    // another file, that file is returned although `card_` is still set.
    if (card_ && shown && base::paths_equal(*shown, staged_card_path())) return card_;
    return shown;
}

std::optional<fs::path> CharacterEditorApp::save_as_start() const {
    if (!loaded || !loaded->viewport.recipe) return std::nullopt;
    // Uses path() rather than save_path(), which is empty once the file is removed, so Save As
    // still has a place to start from.
    const auto& shown = loaded->viewport.recipe->path();
    if (!card_ || !shown || !base::paths_equal(*shown, staged_card_path())) return shown;
    // A card called "hero.png" suggests "hero.mesh" beside it, not the staged copy's location.
    return base::with_extension(*card_, "mesh");
}

bool CharacterEditorApp::take_save_as_request() {
    // Reading the flag also clears it, so one request is reported to the host once.
    return loaded && std::exchange(loaded->viewport.save_as_requested, false);
}

std::optional<pellock::OwnSave> CharacterEditorApp::take_own_save() {
    if (!loaded) return std::nullopt;
    return std::exchange(loaded->viewport.own_save, std::nullopt);
}

void CharacterEditorApp::sync(gui::Ui& ui) {
    // Both panes call this; the first to draw in a frame does the work. A second run could poll
    // again and show the question twice.
    if (!loaded || synced_frame_ == ImGui::GetFrameCount()) return;
    synced_frame_ = ImGui::GetFrameCount();
    editor::Viewport& view = loaded->viewport;
    (void)view.sync_handle();
    view.refresh_folders();
    // A removed file brings up no dialog here, since changed_elsewhere() leaves that case out; the
    // status text and Save As deal with it.
    if (!view.changed_elsewhere() || !view.question_path()) return;
    using editor_panels::confirm::ConflictChoice;
    const std::optional<ConflictChoice> choice =
        view.recipe->question() == pellock::session::Question::Unreadable
            ? editor_panels::confirm::resolve_unreadable_about(ui.context(), *view.question_path(),
                                                               view.recipe->refusal().value_or(""))
            : editor_panels::confirm::resolve_conflict_about(ui.context(), *view.question_path());
    if (!choice) return;
    // Any choice but Reload keeps this pane's version. For Overwrite this must come before the
    // save below, because save() refuses while the conflict is open.
    view.apply_outcome({.conflict = *choice == ConflictChoice::Reload ? controls::ConflictChoice::TakeTheirs
                                                                      : controls::ConflictChoice::KeepMine});
    // "Overwrite the file" writes now, over the other program's version.
    if (*choice == ConflictChoice::Overwrite) view.save();
}

void CharacterEditorApp::placeholder(gui::Ui& ui) const {
    const std::string text = message.value_or("Open a .mesh file or character card");
    const gui::Rect area = ui.rect();
    // Measured with the same wrap width as the text is drawn with, so that a message of several
    // lines is centred too.
    const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, area.width());
    ImGui::SetCursorScreenPos({area.center().x - size.x * 0.5f, area.center().y - size.y * 0.5f});
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + area.width());
    ui.label(text);
    ImGui::PopTextWrapPos();
}

void CharacterEditorApp::controls_panel(gui::Ui& ui) {
    if (!loaded) {
        placeholder(ui);
        library_buttons(ui);
        return;
    }
    // Comes before the controls are drawn, so they show and edit the reloaded state rather than
    // the one it replaced.
    sync(ui);
    ImGui::SetCursorScreenPos({ui.rect().min.x + 8, ui.rect().min.y + 8});
    ImGui::BeginGroup();
    // ImGui reads a negative item width as an offset from the right edge and zero as its default,
    // so a pane 10 wide must give 1 here, not -6.
    ImGui::PushItemWidth(std::max(ui.rect().width() - 16, 1.0f));
    panel::ImGuiControls controls(ui);
    // The choice is only recorded as a request; the host opens the file, and the current character
    // stays loaded for the rest of the frame.
    if (auto chosen = loaded->viewport.controls_ui(controls))
        open_request = quorlin::files::open_here(std::move(*chosen));
    ImGui::PopItemWidth();
    ImGui::EndGroup();
}

void CharacterEditorApp::library_buttons(gui::Ui& ui) {
    // The workspace hands `.mesh` files to the Scene tool, so with nothing loaded yet the library
    // is the way in; the buttons are the Library tab's "Characters" section.
    library_.refresh();
    const auto& stems = library_.stems();
    if (stems.empty()) return;
    ImGui::SetCursorScreenPos({ui.rect().min.x + 8, ui.rect().min.y + 8});
    ImGui::BeginGroup();
    panel::ImGuiControls controls(ui);
    std::optional<std::string> chosen;
    controls.section("Characters", [&](controls::Controls& c) {
        for (const auto& stem : stems)
            if (c.button(stem, "Load this character")) chosen = stem;
    });
    ImGui::EndGroup();
    // Opened by the workspace like any file, so the character is bound to the window's store and
    // follows its file renamed, moved or trashed in Files.
    if (chosen) {
        const fs::path file = asset_folder("library") / fs::path(*chosen).replace_extension("mesh");
        open_request = quorlin::files::open_here(file);
    }
}

// Frees the view's GPU targets while it is not shown. The next render_viewport finds no texture,
// builds one and raises `offscreen_builds`, which forces a fresh render.
void CharacterEditorApp::view_hidden() {
    offscreen.reset();
    if (loaded) loaded->viewport.release_targets();
}

void CharacterEditorApp::viewport_panel(gui::Ui& ui) {
    if (!loaded) {
        placeholder(ui);
        return;
    }
    sync(ui);
    render_viewport(ui);
}

void CharacterEditorApp::render_viewport(gui::Ui& ui) {
    const gui::Rect area = ui.rect();
    if (area.width() < 1 || area.height() < 1) return;
    editor::Editor& editor = loaded->editor;
    const gui::Response response = ui.interact(area, ui.make_id("character_view"), gui::Sense::ClickAndDrag);
    const ImGuiIO& io = ImGui::GetIO();
    // Converts points to pixels, falling back to 1 if no scale is reported. A pane 400.4 points
    // wide at scale 1.5 becomes 601 pixels.
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const auto w = static_cast<std::uint32_t>(std::max(std::round(area.width() * ppp), 1.0f));
    const auto h = static_cast<std::uint32_t>(std::max(std::round(area.height() * ppp), 1.0f));
    editor.pointer = {0, 0};
    if (response.hovered && ImGui::IsMousePosValid())
        editor.pointer = {(io.MousePos.x - area.min.x) * ppp, (io.MousePos.y - area.min.y) * ppp};
    std::array<float, 2> drag{0, 0};
    if (response.dragged && response.drag_button == gui::PointerButton::Primary)
        drag = {io.MouseDelta.x * ppp, io.MouseDelta.y * ppp};
    // ImGui reports wheel notches; the zoom rule counts points.
    const float scroll = response.hovered ? io.MouseWheel * gui::points_per_wheel_step * zoom_per_point : 0.0f;
    editor.view_size = {static_cast<float>(w), static_cast<float>(h)};
    // Input is applied before the render key is taken, so a drag or scroll shows in this same
    // frame.
    if (drag[0] != 0 || drag[1] != 0) editor.orbit(drag[0], drag[1]);
    if (scroll != 0) editor.zoom(scroll);

    if (!offscreen || offscreen->size != std::array{w, h}) {
        offscreen.reset();
        auto texture = device_.create_texture(
            {.size = {w, h, 1},
             .format = view_format,
             // CopySrc: what the pane shows can be read back (screenshots, tests).
             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                      gpu::TextureUsage::CopySrc});
        // `offscreen` stays empty on failure, so nothing is shown this frame and the next one
        // tries again.
        if (!texture) return;
        offscreen = Offscreen{{w, h}, *texture, texture->create_view()};
        // Part of the key below: a new texture holds no picture yet, so an unchanged scene must
        // still be rendered into it.
        ++offscreen_builds;
    }
    loaded->viewport.resize({w, h});
    // Turning the hair changes what is drawn, so it has to happen before render_key is read.
    loaded->viewport.face_hair_to(editor.camera.eye());
    // A view that would render the same pixels again shows the last ones, so an untouched window
    // draws nothing.
    const std::uint64_t shown_version =
        shown.get({offscreen_builds, loaded->viewport.render_key(editor)}, [&] {
            // Runs only when the key differs from the last one. The new version number then marks
            // the image as changed, since the texture's name alone stays the same between renders.
            auto buffers = loaded->viewport.render(editor, device_, offscreen->view, offscreen->texture);
            if (!buffers.empty()) (void)queue_.submit(buffers);
            return gui::new_paint_version();
        });
    gui::versioned_image(ui, offscreen->texture.gl_name(), area, shown_version);
}

} // namespace character_editor::gui_host::app
