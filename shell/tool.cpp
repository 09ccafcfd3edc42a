#include "shell/tool.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"

#include "characters/character_tool/card.h"
#include "characters/character_tool/gui/app.h"
#include "characters/sprite_layers/main.h"
#include "dialog/dialog_editor/editor.h"
#include "image_tools/dotwright/ui.h"
#include "image_tools/viewer/panel.h"
#include "image_tools/viewer/paths.h"
#include "panels/browser/files_tool.h"
#include "platform/dialogs/dialogs.h"
#include "project_tools/play/viewport.h"
#include "project_tools/terminal/terminal.h"
#include "project_tools/tollard/panel.h"
#include "project_tools/vastrel/gui/app.h"
#include "particles/editor/app.h"
#include "story_graph/braidline_editor/editor.h"
#include "story_graph/braidline_editor_core/files.h"
#include "scene/scene_tool/editor.h"
#include "shapes/draw_tool/app.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/model/shapes.h"
#include "shapes/shape_tool/main.h"
#include "shell/gpu_record.h"
#include "text_tools/header/editor.h"
#include "text_tools/header/panel.h"
#include "text_tools/header/schema.h"
#include "text_tools/gui/workspace.h"
#include "sound_tool/panel.h"
#include "song_editor/gui/main.h"
#include "song_editor/io.h"

#include <algorithm>
#include <chrono>
#include <concepts>
#include <ranges>
#include <type_traits>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quorlin::tool {
std::vector<Unsaved> shown_unsaved(const Editor& editor) {
    if (!editor.is_modified()) return {};
    auto path = editor.save_path();
    // A removed file's document keeps its name, though it has no place to save.
    auto named = path ? path : editor.save_as_start();
    std::string name = "Untitled";
    if (named) {
        if (auto n = base::file_name(*named)) name = base::to_utf8_lossy(*n);
    }
    return {Unsaved{std::move(name), std::move(path)}};
}

SavedFiles Editor::save_unsaved(pellock::store::DocumentStore& store) {
    auto path = save_path();
    if (!is_modified() || !path) return {};
    const bool saved = save(*path, store);
    return {{*path, saved}};
}

namespace {

using Path = std::filesystem::path;
using Store = pellock::store::DocumentStore;
using Opened = std::optional<files::Open>;

// What a kind's editor is made with.
struct Context {
    const std::shared_ptr<Gpu>& gpu;
    gpu::TextureFormat format;
    const std::optional<Path>& project;

    [[nodiscard]] gpu::Device device() const { return gpu ? gpu->device : gpu::Device{}; }
    [[nodiscard]] gpu::Queue queue() const { return gpu ? gpu->queue : gpu::Queue{}; }
};

// One kind's editor held for the workspace. `Base` is `Editor`, or `WithoutDocument` for a tool
// that holds none, either of them under `WithoutStatus` for an editor with no status line. Each
// tool below spells out the other operations of the contract over its editor (those `StoreBound`
// does not give), and says how the editor is made (`make`, none when it cannot be made now).
template <class Base, class T> class Hosted : public Base {
  public:
    using App = T;
    explicit Hosted(std::unique_ptr<T> app) : app_(std::move(app)) {}

  protected:
    std::unique_ptr<T> app_;
};

// An editor bound to the window's store in the common way: it opens and saves through the store,
// and tells its save path, its Save As start and whether it is modified. Its reload is an open of
// the file again, so that it asks before it drops unsaved edits.
template <class Base, class T> class StoreBound : public Hosted<Base, T> {
  public:
    using Hosted<Base, T>::Hosted;
    void open(const Path& path, Store& store) override { (void)this->app_->open_with_store(path, store); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override { return this->app_->save_with_store(path, store); }
    std::optional<Path> save_path() const override { return this->app_->save_path(); }
    std::optional<Path> save_as_start() const override { return this->app_->save_as_start(); }
    bool is_modified() const override { return this->app_->is_modified(); }
};

// A status line kept as an optional text, or as a text that is empty when there is none.
std::optional<std::string> status_of(const std::optional<std::string>& status) { return status; }
std::optional<std::string> status_of(const std::string& status) {
    return status.empty() ? std::nullopt : std::optional<std::string>(status);
}

// A save a tool made on its own, taken once: where it went and whether it was written.
template <class Outcome> std::optional<std::pair<Path, bool>> taken_save(std::optional<Outcome>& slot) {
    auto outcome = std::exchange(slot, std::nullopt);
    if (!outcome) return std::nullopt;
    return std::pair{std::move(outcome->path), outcome->saved};
}

// The project's folder as a tree, opening what the user activates in the tools of its files.
class FilesTool final : public Hosted<WithoutStatus<WithoutDocument>, files::FileManager> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        auto files = std::make_unique<App>();
        if (c.project) files->browser().set_roots({*c.project});
        // Images of the kinds the Image tool edits open there; the Viewer shows them too, with the
        // rest of their folder.
        files->browser().set_other_tools([](const Path& path) {
            std::vector<std::string> other;
            if (viewer::paths::is_image_file(path) && Tool::kind_for_file(path) != Kind::Viewer)
                other.emplace_back(name_of(Kind::Viewer));
            return other;
        });
        // A story's layout and wiring go where the story goes.
        files->browser().set_companions(
            [](const Path& path) { return braidline_editor_core::files::companion_paths(path); });
        return files;
    }
    // A file is never opened in the Files tool itself.
    void open(const Path&, Store&) override {}
    void reload(const Path&, Store&) override {}
    Opened panel_ui(std::size_t, gui::Ui& ui) override { return app_->ui(ui); }
    std::vector<pellock::store::Relocation> take_relocations() override {
        return app_->browser().take_relocations();
    }
    void set_roots(const std::vector<Path>& folders) override { app_->browser().set_roots(folders); }
    void note_written(const std::vector<Path>& paths, bool dropped) override {
        app_->browser().note_written(paths, dropped);
    }
};

// One scene rendered from an orbit camera.
class PlayTool final : public Hosted<WithoutStatus<WithoutDocument>, play::PlayViewport> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }
    void open(const Path& path, Store&) override { (void)app_->open(path); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        app_->viewport_content(ui);
        return std::nullopt;
    }
};

// cargo runs on the project with their output; a Build tab added while a project is open works on
// that project, not the process's folder.
class BuildTool final : public Hosted<WithoutStatus<WithoutDocument>, tollard::app::RustGui> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) { return std::make_unique<App>(c.project); }
    void open(const Path& path, Store&) override { (void)app_->open(path); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        tollard::panel::Main(*app_).ui(ui);
        return std::nullopt;
    }
    std::optional<Path> project_folder() const override { return app_->project_dir; }
    void play(const std::vector<std::string>& args) override {
        app_->play([](std::chrono::milliseconds) {}, args);
    }
};

// ".pk" dialog scripts, opened and saved through the window's document store.
class DialogTool final : public Hosted<Editor, dialog_editor::DialogEditor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->hosted = true;
        return app;
    }
    void open(const Path& path, Store& store) override { app_->open(path, store); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override { return app_->save_with_store(path, store); }
    std::optional<Path> save_path() const override { return app_->save_path(); }
    std::optional<Path> save_as_start() const override { return app_->save_as_start(); }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    bool is_modified() const override { return app_->is_modified(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    std::optional<std::string> status_line() const override { return status_of(app_->status); }
    void drop_status() override { app_->status.reset(); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        app_->dialog_editor_ui(ui);
        return std::nullopt;
    }
};

// "#"-header documents edited through per-extension value schemas, in tabs of its own.
class HeaderTool final : public StoreBound<WithoutStatus<Editor>, header_editor::editor::EditorApp> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->hosted = true;
        return app;
    }
    void reload(const Path& path, Store& store) override {
        app_->window_store = &store;
        app_->reload_file(path);
    }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    SavedFiles save_unsaved(Store&) override { return app_->save_unsaved(); }
    // Its own "Overwrite the file" saves without the workspace; the status says so.
    std::optional<std::pair<Path, bool>> take_own_save() override {
        return taken_save(app_->own_save);
    }
    bool opens_beside() const override { return true; }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        header_editor::panel::Main(*app_).ui(ui);
        // Its Reload over unsaved edits asks here, about that tab alone.
        return std::exchange(app_->open_request, std::nullopt);
    }
};

// Track documents with their songs, layers and notes on a score sheet, in tabs of its own. Its own
// socket opens hosted too: the first Song tab takes "melvarn", the second the name with the process
// id, and any further one runs without (both names are held by this process).
class SongTool final : public Hosted<Editor, melvarn::App> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->hosted = true;
        return app;
    }
    // Its documents are bound to the window's store, so a Files rename, move or trash reaches them.
    void open(const Path& path, Store& store) override {
        app_->window_store = &store;
        melvarn::io::load_path(*app_, path);
    }
    void reload(const Path& path, Store& store) override {
        app_->window_store = &store;
        melvarn::io::reload_path(*app_, path);
    }
    bool save(const Path& path, Store& store) override { return app_->save_with_store(path, store); }
    // None for a removed file: the next save asks where.
    std::optional<Path> save_path() const override { return app_->live.doc.save_path(); }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::optional<Path> save_as_start() const override { return app_->save_as_start(); }
    // Every tab counts, so the workspace's one close question covers background tabs too.
    bool is_modified() const override {
        if (app_->live.is_modified()) return true;
        for (std::size_t i = 0; i < app_->documents.size(); ++i) {
            if (i != app_->active_document && app_->documents[i].is_modified()) return true;
        }
        return false;
    }
    std::vector<Unsaved> unsaved() const override { return melvarn::io::unsaved(*app_); }
    SavedFiles save_unsaved(Store&) override { return melvarn::io::save_unsaved(*app_); }
    std::optional<std::string> status_line() const override { return status_of(app_->status); }
    void drop_status() override { app_->status.reset(); }
    bool opens_beside() const override { return true; }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    void focus_object(std::string_view kind, std::string_view name) override {
        (void)app_->focus_object(kind, std::string(name));
    }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        melvarn::panels::Main(*app_).ui(ui);
        // Its Open and Reload ask here, a Reload about the live tab alone.
        return std::exchange(app_->open_request, std::nullopt);
    }
};

// A playlist player for audio files, MIDI files and track documents; its document is the open track
// document, when there is one.
class SoundTool final : public Hosted<Editor, sondrel::App> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    // Its track is bound to the window's store, as every tool's document is.
    void open(const Path& path, Store& store) override {
        app_->window_store = &store;
        app_->open(path);
    }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override {
        app_->window_store = &store;
        return app_->save(path);
    }
    std::optional<Path> save_path() const override { return app_->save_path(); }
    bool take_save_as_request() override { return false; }
    std::optional<Path> save_as_start() const override { return std::nullopt; }
    bool is_modified() const override { return app_->is_modified(); }
    std::vector<Unsaved> unsaved() const override { return shown_unsaved(*this); }
    std::optional<std::string> status_line() const override { return status_of(app_->status); }
    void drop_status() override { app_->status.reset(); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        sondrel::Main(*app_).ui(ui);
        return std::nullopt;
    }
};

// Freehand strokes in a `.shapes` drawing shared through the window's document store.
class DrawTool final : public Hosted<WithoutStatus<Editor>, vector_draw::app::VectorDrawApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }
    void open(const Path& path, Store& store) override { (void)app_->open_with_store(path, store); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override { return app_->save_with_store(path, store); }
    std::optional<Path> save_path() const override { return app_->session.document.save_path(); }
    bool take_save_as_request() override { return std::exchange(app_->session.save_as_requested, false); }
    std::optional<Path> save_as_start() const override { return app_->save_as_start(); }
    bool is_modified() const override { return app_->session.is_modified(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        vector_draw::app::Main(*app_).ui(ui);
        return std::nullopt;
    }
};

// Named points, paths and animations of one shapes document, drawn on the workspace's GPU. Its own
// Save As uses the native dialog.
class ShapeTool final : public StoreBound<WithoutStatus<Editor>, ::shape_editor::editor::Editor> {
  public:
    using StoreBound::StoreBound;
    // The channel's sending end is dropped at once: no command ever reaches the tool.
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>(::shape_editor::command::channel().second);
        editor->dialogs = std::make_unique<::shape_editor::dialog_provider::HostDialogs>();
        editor->hosted = true;
        if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
        return editor;
    }
    bool take_save_as_request() override { return false; }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        ::shape_editor::editor::Main(*app_).ui(ui);
        // Its Open and Reload ask here, as every open over unsaved edits does.
        return std::exchange(app_->open_request, std::nullopt);
    }
};

// A recipe or character card shared through the window's store: its controls (panel 0) and its 3D
// view (panel 1). A library character it asks for opens in it, whatever the file's kind.
class CharacterTool final
    : public StoreBound<WithoutStatus<Editor>, character_editor::gui_host::app::CharacterEditorApp> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue());
    }
    bool take_save_as_request() override { return app_->take_save_as_request(); }
    std::optional<Path> shown_file() const override { return app_->shown_file(); }
    std::vector<Unsaved> unsaved() const override { return shown_unsaved(*this); }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    Opened panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0)
            app_->controls_panel(ui);
        else
            app_->viewport_panel(ui);
        return std::exchange(app_->open_request, std::nullopt);
    }
    void panel_hidden(std::size_t panel) override {
        if (panel == 1) app_->view_hidden();
    }
};

// A `.mesh` scene (or a converted Unity scene or prefab) in three panes: the hierarchy, the view
// with its header bar, and the inspector.
class SceneTool final : public StoreBound<Editor, scene_editor::SceneEditor> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>(
            c.gpu ? std::optional(scene_editor::GpuTarget{c.gpu->device, c.gpu->queue, c.format})
                  : std::nullopt);
        editor->host.save_as = true;
        editor->host.offers_preview = true;
        return editor;
    }
    bool take_save_as_request() override { return app_->take_save_as_request(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    std::optional<std::string> status_line() const override { return status_of(app_->status); }
    void drop_status() override { app_->status.reset(); }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    bool take_new_request() override { return app_->take_new_request(); }
    void start_new() override { app_->start_new(); }
    std::optional<Path> take_play_request() override { return app_->take_preview_request(); }
    void focus_object(std::string_view, std::string_view name) override { (void)app_->focus_object(name); }
    Opened panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0) {
            app_->hierarchy_content(ui);
        } else if (panel == 1) {
            app_->header(ui);
            app_->viewport_content(ui);
        } else {
            app_->inspector_content(ui);
        }
        return std::exchange(app_->host.open_request, std::nullopt);
    }
    void panel_hidden(std::size_t panel) override {
        if (panel == 1) app_->view_hidden();
    }
};

// A layered sprite definition shared through the window's store, with its preview.
class MirrelTool final : public StoreBound<Editor, mirrel_editor::EditorApp> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->hosted = true;
        return app;
    }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::vector<Unsaved> unsaved() const override { return shown_unsaved(*this); }
    std::optional<std::string> status_line() const override { return status_of(app_->status); }
    void drop_status() override { app_->status.clear(); }
    std::optional<std::pair<Path, bool>> take_own_save() override { return taken_save(app_->own_save); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        mirrel_editor::Main(*app_).ui(ui);
        return std::nullopt;
    }
};

// A branching story as a graph on the workspace's GPU, with its outline beside it, bound to the
// window's store. Its reload over unsaved edits is an open of the file again, so that it asks.
class BraidlineTool final : public StoreBound<WithoutStatus<Editor>, braidline_editor::BraidlineEditor> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::vector<Unsaved> unsaved() const override { return shown_unsaved(*this); }
    Opened panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 1)
            braidline_editor::outline::OutlinePanel(app_->app.editor, app_->outline).ui(ui);
        else
            braidline_editor::MainPanel(*app_).ui(ui);
        return std::exchange(app_->app.editor.open_request, std::nullopt);
    }
};

// One effect with its live preview on the workspace's GPU. Its Load is an open of the file again
// through the window's store, so that it binds there and asks before it drops unsaved edits.
class ParticlesTool final : public StoreBound<WithoutStatus<Editor>, simple_particles_editor::EditorApp> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context& c) {
        auto app = std::make_unique<App>(c.device(), c.queue(), c.format);
        app->editor.hosted = true;
        return app;
    }
    // The panel's Load, bound to the window's store, with its status line.
    void reload(const Path& path, Store& store) override {
        app_->editor.store = &store;
        app_->editor.path_text = path.string();
        app_->editor.load();
    }
    bool take_save_as_request() override { return app_->take_save_as_request(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        simple_particles_editor::Main(*app_).ui(ui);
        return std::exchange(app_->editor.open_request, std::nullopt);
    }
};

// Sprites with frames, layers and adjustments, in four panes.
class ImageTool final : public StoreBound<WithoutStatus<Editor>, dotwright::app::App> {
  public:
    using StoreBound::StoreBound;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->save_failed = dotwright::ui::show_save_failed;
        app->confirm_flat = dialogs::confirm;
        return app;
    }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::optional<std::string> take_save_declined() override { return app_->take_declined(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    Opened panel_ui(std::size_t panel, gui::Ui& ui) override {
        dotwright::panels::draw_panel(*app_, panel, ui);
        return std::nullopt;
    }
};

// A folder's images one at a time, turned and mirrored, drawn on the workspace's GPU. The turns are
// kept per file, so every file with one counts as unsaved, and an open keeps them all.
class ViewerTool final : public Hosted<WithoutStatus<Editor>, viewer::editor::Editor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>();
        if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
        editor->dialogs = std::make_unique<viewer::dialog_provider::OpenDialog>();
        return editor;
    }
    // The image shown is a document bound to the window's store, as every tool's is.
    void open(const Path& path, Store& store) override {
        app_->window_store = &store;
        app_->open(path);
    }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override {
        app_->window_store = &store;
        return app_->save(path);
    }
    // A large picture is encoded on a worker; its outcome is taken up here each frame, so a tab
    // behind another still reports it.
    bool start_save(const Path& path) override { return app_->start_save(path); }
    std::optional<std::pair<Path, bool>> take_own_save() override {
        app_->finish_saving();
        return taken_save(app_->own_save);
    }
    std::optional<Path> save_path() const override { return app_->save_path(); }
    bool take_save_as_request() override { return std::exchange(app_->save_as_requested, false); }
    std::optional<Path> save_as_start() const override { return std::nullopt; }
    bool is_modified() const override { return app_->any_pending(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    SavedFiles save_unsaved(Store&) override { return app_->save_unsaved(); }
    bool opens_beside() const override { return true; }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        viewer::panel::Main(*app_).ui(ui);
        return std::nullopt;
    }
};

// Plain text and code files in tabs of its own dock.
class TextTool final : public Hosted<WithoutStatus<Editor>, praxel::workspace::TextTool> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    // Its documents are bound to the window's store, so every tool on a file sees its edits.
    void open(const Path& path, Store& store) override {
        app_->use_store(store);
        app_->open(path);
    }
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override {
        app_->use_store(store);
        return app_->save(path);
    }
    std::optional<Path> save_path() const override { return app_->save_path(); }
    bool take_save_as_request() override { return app_->take_save_as_request(); }
    std::optional<Path> save_as_start() const override { return app_->save_as_start(); }
    bool is_modified() const override { return app_->is_modified(); }
    std::vector<Unsaved> unsaved() const override { return app_->unsaved(); }
    SavedFiles save_unsaved(Store&) override { return app_->save_unsaved(); }
    bool opens_beside() const override { return true; }
    bool shows(const Path& path) const override { return app_->workspace().showing(path).has_value(); }
    void relocated(const pellock::store::Relocation& change) override { app_->relocated(change); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        app_->panel_ui(ui);
        return std::nullopt;
    }
};

// The user's shell in the project folder.
class TerminalTool final : public Hosted<WithoutStatus<WithoutDocument>, terminal::TerminalPane> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) { return std::make_unique<App>(c.project); }
    // No file opens in the Terminal.
    void open(const Path&, Store&) override {}
    void reload(const Path&, Store&) override {}
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        app_->ui(ui);
        return std::nullopt;
    }
};

// The project's repository, its history, files and hunks. It needs a repository to exist at all:
// none holding the project gives no tool, and no message.
class GitTool final : public Hosted<WithoutStatus<WithoutDocument>, vastrel::app::GitApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        if (!c.project) return nullptr;
        auto app = App::make(*c.project);
        if (!app) return nullptr;
        return std::make_unique<App>(std::move(*app));
    }
    void open(const Path& path, Store&) override { (void)app_->open(path); }
    void reload(const Path& path, Store& store) override { open(path, store); }
    Opened panel_ui(std::size_t, gui::Ui& ui) override {
        app_->git_ui(ui);
        return std::nullopt;
    }
};

// A tool of kind `T` with its editor made; none when the editor cannot be made now.
template <Contract T> std::unique_ptr<Editor> hosted(const Context& c) {
    auto app = T::make(c);
    if (!app) return nullptr;
    return std::make_unique<T>(std::move(app));
}

// Every kind's tool, in the order of `Kind`.
using Maker = std::unique_ptr<Editor> (*)(const Context&);
constexpr std::pair<Kind, Maker> tools[] = {
    {Kind::Files, hosted<FilesTool>},         {Kind::Play, hosted<PlayTool>},
    {Kind::Build, hosted<BuildTool>},         {Kind::Dialog, hosted<DialogTool>},
    {Kind::HeaderEditor, hosted<HeaderTool>}, {Kind::Song, hosted<SongTool>},
    {Kind::Sound, hosted<SoundTool>},         {Kind::Draw, hosted<DrawTool>},
    {Kind::Shape, hosted<ShapeTool>},         {Kind::Character, hosted<CharacterTool>},
    {Kind::Scene, hosted<SceneTool>},         {Kind::Mirrel, hosted<MirrelTool>},
    {Kind::Braidline, hosted<BraidlineTool>}, {Kind::Particles, hosted<ParticlesTool>},
    {Kind::Image, hosted<ImageTool>},         {Kind::Viewer, hosted<ViewerTool>},
    {Kind::Text, hosted<TextTool>},           {Kind::Terminal, hosted<TerminalTool>},
    {Kind::Git, hosted<GitTool>},
};
static_assert([] {
    for (std::size_t i = 0; i < std::size(tools); ++i)
        if (static_cast<std::size_t>(tools[i].first) != i) return false;
    return std::size(tools) == static_cast<std::size_t>(Kind::Git) + 1;
}());

std::unique_ptr<Editor> make_editor(Kind kind, const Context& c) {
    return tools[static_cast<std::size_t>(kind)].second(c);
}

} // namespace

std::optional<Tool> Tool::spawn(Kind kind, const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format,
                                const std::optional<std::filesystem::path>& project) {
    auto editor = make_editor(kind, Context{gpu, format, project});
    if (!editor) return std::nullopt;
    return Tool(kind, std::move(editor));
}

std::optional<Tool> Tool::spawn(std::string_view name, const std::shared_ptr<Gpu>& gpu,
                                gpu::TextureFormat format,
                                const std::optional<std::filesystem::path>& project) {
    auto kind = kind_named(name);
    if (!kind) return std::nullopt;
    return spawn(*kind, gpu, format, project);
}

std::optional<Kind> Tool::kind_for_path(const std::filesystem::path& path) {
    return tool::kind_for_path(path, [](const std::filesystem::path& p) { return header_editor::schema::handles(p); });
}

std::optional<Kind> Tool::kind_for_file(const std::filesystem::path& path) {
    auto kind = kind_for_path(path);
    if (!kind) return kind;
    constexpr std::size_t cap = std::size_t{256} << 20;
    if (*kind == Kind::Draw) {
        // A shapes file holds either a drawing or a shape document; the Draw tool would open the
        // latter as an empty drawing and write its points and animations away on the next save.
        // Told from the text's lines: reading a large file whole here would hold the window. A
        // small one is read whole too, so a broken one goes to the Draw tool, which says why it
        // cannot read it (the Shape tool shows no such message).
        auto text = base::read_regular_file(path, cap);
        if (!text || !base::is_valid_utf8(*text)) return kind;
        constexpr std::size_t read_whole_below = std::size_t{64} << 10;
        if (vector_draw::stroke::sniff(*text) == vector_draw::stroke::Holds::Shapes &&
            (text->size() >= read_whole_below || game_shapes::Shapes::from_str(*text)))
            return Kind::Shape;
        return kind;
    }
    // A character card is a png carrying a recipe; the card reader takes only the lower-case name.
    if (*kind == Kind::Image && base::extension(path) == std::string_view("png")) {
        auto bytes = base::read_regular_file(path, cap);
        if (bytes && character_editor::recipe_chunk(*bytes)) return Kind::Character;
    }
    return kind;
}

void Tool::note_drawn(std::size_t panel, bool drawn) {
    if (drawn_.size() <= panel) drawn_.resize(panel + 1);
    if (drawn_[panel] && !drawn && editor_) editor_->panel_hidden(panel);
    drawn_[panel] = drawn;
}

bool Tool::open_drops_edits(const std::filesystem::path& path) const {
    return is_modified() && !editor().opens_beside() && !holds_edits_of(path);
}

std::vector<Unsaved> Tool::reload_drops(const std::filesystem::path& path) const {
    std::vector<Unsaved> drops = unsaved();
    if (drops.empty() || !editor().opens_beside()) return drops;
    const std::filesystem::path file = base::normalised_absolute(path);
    std::erase_if(drops, [&](const Unsaved& u) {
        return !u.path || !base::paths_equal(base::normalised_absolute(*u.path), file);
    });
    return drops;
}

bool Tool::holds_edits_of(const std::filesystem::path& path) const {
    if (!is_modified() || editor().opens_beside()) return false;
    auto shown = save_path();
    return shown && base::paths_equal(base::normalised_absolute(*shown), base::normalised_absolute(path));
}

void Tool::look_at_file(bool at_once) {
    if (!editor_) return; // an editor not made yet shows no file
    const Editor& e = *editor_;
    std::optional<std::filesystem::path> now = e.shown_file();
    // A document whose file went may drop its save path and keep the file only as where Save As
    // starts: that is still the file it showed.
    if (!now && shown_)
        if (auto start = e.save_as_start(); start && base::paths_equal(*start, *shown_)) now = std::move(start);
    if (!now) {
        shown_.reset();
        removed_.reset();
        shown_on_disk_ = false;
        return;
    }
    const auto clock = std::chrono::steady_clock::now();
    const bool same = shown_ && base::paths_equal(*now, *shown_);
    if (same && !at_once && clock - looked_ < std::chrono::milliseconds(250)) return;
    looked_ = clock;
    if (!same) {
        shown_ = std::move(now);
        removed_.reset();
        shown_on_disk_ = false;
    }
    std::error_code ec;
    // Only a file seen on disk can be removed: one named but not written yet (a new document's
    // chosen name) is not.
    if (std::filesystem::symlink_status(*shown_, ec).type() != std::filesystem::file_type::not_found) {
        shown_on_disk_ = true;
        removed_.reset();
    } else if (shown_on_disk_) {
        removed_ = shown_;
    }
}

std::string Tool::shown_name() const {
    if (removed_) {
        const auto file = base::file_name(*removed_);
        return fmt::format("{} (removed)", file ? base::to_utf8_lossy(*file) : base::display(*removed_));
    }
    // A tool's panes show no file name of their own: its main tab names the file, so two tabs of
    // one kind tell apart.
    if (built()) {
        if (const auto path = editor().shown_file())
            if (auto file = base::file_name(*path)) return base::to_utf8_lossy(*file);
    }
    return std::string(kind_name());
}

std::string Tool::panel_title(std::size_t panel) const {
    std::string title = is_modified() ? "* " : "";
    title += icon_for(kind_);
    title += ' ';
    if (panel == main_panel(kind_)) title += shown_name();
    else title += panel_name(kind_, panel);
    return title;
}

std::string Tool::steady_title(std::size_t panel) const {
    return fmt::format("{} {}", icon_for(kind_), panel == main_panel(kind_) ? kind_name() : panel_name(kind_, panel));
}

std::vector<std::string_view> also_modified_in(std::span<const Tool> tools, std::size_t index) {
    std::vector<std::string_view> kinds;
    if (index >= tools.size() || !tools[index].built()) return kinds;
    // Asked for every tab in every frame: nothing is resolved while no other tool holds edits.
    const auto modified = [&](std::size_t i) { return i != index && tools[i].is_modified(); };
    if (std::ranges::none_of(std::views::iota(std::size_t{0}, tools.size()), modified)) return kinds;
    const std::optional<std::filesystem::path> shown = tools[index].save_path();
    if (!shown) return kinds;
    const std::filesystem::path file = base::normalised_absolute(*shown);
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (!modified(i) || std::ranges::find(kinds, tools[i].kind_name()) != kinds.end()) continue;
        const auto unsaved = tools[i].unsaved();
        if (std::ranges::any_of(unsaved, [&](const Unsaved& u) {
                return u.path && base::paths_equal(base::normalised_absolute(*u.path), file);
            }))
            kinds.push_back(tools[i].kind_name());
    }
    return kinds;
}

std::string marked_title(std::string title, std::span<const Tool> tools, std::size_t index) {
    const auto kinds = also_modified_in(tools, index);
    if (kinds.empty()) return title;
    return fmt::format("{} (also modified in {})", title, fmt::join(kinds, ", "));
}

std::vector<Tool> default_tools(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format) {
    std::vector<Tool> tools;
    for (auto kind :
         {Kind::Files, Kind::Scene, Kind::Character, Kind::Mirrel, Kind::Draw, Kind::Dialog, Kind::Braidline,
          Kind::Particles, Kind::Song, Kind::Sound, Kind::Image, Kind::HeaderEditor, Kind::Text}) {
        tools.emplace_back(kind, [kind, gpu, format] {
            return make_editor(kind, Context{gpu, format, std::nullopt});
        });
    }
    return tools;
}

} // namespace quorlin::tool
