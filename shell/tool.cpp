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

namespace {

using Path = std::filesystem::path;
using Store = pellock::store::DocumentStore;
using Opened = std::optional<files::Open>;

// What a kind's editor is made with.
struct Context {
    const std::shared_ptr<Gpu>& gpu;
    gpu::TextureFormat format;
    const std::optional<Path>& project;
    // The window's store, which every document tool is bound to once, as it is made.
    Store& store;

    [[nodiscard]] gpu::Device device() const { return gpu ? gpu->device : gpu::Device{}; }
    [[nodiscard]] gpu::Queue queue() const { return gpu ? gpu->queue : gpu::Queue{}; }
};

// A document tool over its editor `App`. The editors offer the workspace one surface, read here
// once for all of them: the window's store, bound once as the tool is made (`use_store`), an open
// and a save (through that store, or by path for an editor that keeps no store entry), its save
// path, where Save As starts, whether it is modified and what is unsaved, its status line, its Save
// As request, its own save's outcome, the open request its panes raise (`take_open_request`) and
// its hosted switch. A tool below adds its panes (`draw`), the document it shows
// (`shown`), and whatever of that surface it says in other words.
// An editor with a status line of its own: a text while there is one.
template <class T>
concept Says = requires(T& app) {
    { app.status } -> std::same_as<std::optional<std::string>&>;
};

// An editor that offers none of a spelling answers "none" for it (its tool says it otherwise).
template <class T> class Hosted : public DocumentTool {
  public:
    using App = T;
    Hosted(std::unique_ptr<T> app, Store& store) : app_(std::move(app)) {
        // Inside the workspace: its Save As and New are the workspace's.
        if constexpr (requires { app_->hosted = true; }) app_->hosted = true;
        // Its documents live in the window's store from the start: no open or save binds it later.
        if constexpr (requires { app_->use_store(store); }) app_->use_store(store);
    }

    void open(const Path& path, Store& store) override {
        if constexpr (requires { app_->open_with_store(path, store); })
            (void)app_->open_with_store(path, store);
        else if constexpr (requires { app_->open(path, store); })
            (void)app_->open(path, store);
        else if constexpr (requires { app_->open(path); })
            (void)app_->open(path);
    }
    // A reload is an open of the file again, so that it asks before it drops unsaved edits.
    void reload(const Path& path, Store& store) override { open(path, store); }
    bool save(const Path& path, Store& store) override {
        if constexpr (requires { app_->save_with_store(path, store); })
            return app_->save_with_store(path, store);
        else if constexpr (requires { app_->save(path); })
            return app_->save(path);
        else
            return false;
    }
    std::optional<Path> save_path() const override {
        if constexpr (requires { app_->save_path(); })
            return app_->save_path();
        else
            return std::nullopt;
    }
    std::optional<Path> save_as_start() const override {
        if constexpr (requires { app_->save_as_start(); })
            return app_->save_as_start();
        else
            return std::nullopt;
    }
    bool is_modified() const override {
        if constexpr (requires { app_->is_modified(); })
            return app_->is_modified();
        else
            return false;
    }
    std::vector<Unsaved> unsaved() const override {
        if constexpr (requires { app_->unsaved(); })
            return app_->unsaved();
        else
            return shown_unsaved(*this);
    }
    SavedFiles save_unsaved(Store& store) override {
        if constexpr (requires { app_->save_unsaved(); })
            return app_->save_unsaved();
        else
            return DocumentTool::save_unsaved(store);
    }
    std::optional<std::string> status_line() const override {
        if constexpr (Says<T>)
            return app_->status;
        else
            return std::nullopt;
    }
    void drop_status() override {
        if constexpr (Says<T>) app_->status.reset();
    }
    bool take_save_as_request() override {
        if constexpr (requires { app_->take_save_as_request(); })
            return app_->take_save_as_request();
        else if constexpr (requires { app_->save_as_requested; })
            return std::exchange(app_->save_as_requested, false);
        else
            return false;
    }
    std::optional<std::string> take_save_declined() override {
        if constexpr (requires { app_->take_declined(); })
            return app_->take_declined();
        else
            return std::nullopt;
    }
    void relocated(const pellock::store::Relocation& change) override {
        if constexpr (requires { app_->relocated(change); }) app_->relocated(change);
    }

  protected:
    Opened take_open_request() override {
        if constexpr (requires { app_->take_open_request(); })
            return app_->take_open_request();
        else
            return std::nullopt;
    }
    std::optional<SaveReport> take_own_save() override {
        if constexpr (requires { app_->own_save; })
            return std::exchange(app_->own_save, std::nullopt);
        else
            return std::nullopt;
    }

    std::unique_ptr<T> app_;
};

// A tool that shows or runs things but holds no document, over its editor `App`.
template <class T> class Runs : public ProjectTool {
  public:
    using App = T;
    explicit Runs(std::unique_ptr<T> app) : app_(std::move(app)) {}
    void open(const Path& path, Store&) override {
        if constexpr (requires { app_->open(path); }) (void)app_->open(path);
    }
    void reload(const Path& path, Store& store) override { open(path, store); }
    // Its panes raise no open request.
    Opened panel_ui(std::size_t panel, gui::Ui& ui) override {
        draw(panel, ui);
        return std::nullopt;
    }

  protected:
    virtual void draw(std::size_t /*panel*/, gui::Ui& /*ui*/) {}
    std::unique_ptr<T> app_;
};

// The project's folder as a tree, opening what the user activates in the tools of its files. A
// file is never opened in the Files tool itself.
class FilesTool final : public Runs<files::FileManager> {
  public:
    using Runs::Runs;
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
class PlayTool final : public Runs<play::PlayViewport> {
  public:
    using Runs::Runs;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { app_->viewport_content(ui); }
};

// cargo runs on the project with their output; a Build tab added while a project is open works on
// that project, not the process's folder.
class BuildTool final : public Runs<tollard::app::RustGui> {
  public:
    using Runs::Runs;
    static std::unique_ptr<App> make(const Context& c) { return std::make_unique<App>(c.project); }
    std::optional<Path> project_folder() const override { return app_->project_dir; }
    void play(const std::vector<std::string>& args) override {
        app_->play([](std::chrono::milliseconds) {}, args);
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { tollard::panel::Main(*app_).ui(ui); }
};

// The user's shell in the project folder. No file opens in it.
class TerminalTool final : public Runs<terminal::TerminalPane> {
  public:
    using Runs::Runs;
    static std::unique_ptr<App> make(const Context& c) { return std::make_unique<App>(c.project); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { app_->ui(ui); }
};

// The project's repository, its history, files and hunks. It needs a repository to exist at all:
// none holding the project gives no tool, and no message.
class GitTool final : public Runs<vastrel::app::GitApp> {
  public:
    using Runs::Runs;
    static std::unique_ptr<App> make(const Context& c) {
        if (!c.project) return nullptr;
        auto app = App::make(*c.project);
        if (!app) return nullptr;
        return std::make_unique<App>(std::move(*app));
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { app_->git_ui(ui); }
};

// ".pk" dialog scripts, opened and saved through the window's document store.
class DialogTool final : public Hosted<dialog_editor::DialogEditor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    ShownDocument shown() const override { return shown_of(app_->document); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { app_->dialog_editor_ui(ui); }
};

// "#"-header documents edited through per-extension value schemas, in tabs of its own. Its Reload
// over unsaved edits asks through its open request, about that tab alone.
class HeaderTool final : public Hosted<header_editor::editor::EditorApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    void reload(const Path& path, Store&) override { app_->reload_file(path); }
    bool opens_beside() const override { return true; }
    ShownDocument shown() const override {
        if (app_->active >= app_->tabs.size()) return {};
        return shown_of(app_->tabs[app_->active].doc);
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { header_editor::panel::Main(*app_).ui(ui); }
};

// Track documents with their songs, layers and notes on a score sheet, in tabs of its own. Its own
// socket opens hosted too: the first Song tab takes "melvarn", the second the name with the process
// id, and any further one runs without (both names are held by this process). Its documents are
// bound to the window's store, so a Files rename, move or trash reaches them.
class SongTool final : public Hosted<melvarn::App> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    void open(const Path& path, Store&) override { melvarn::io::load_path(*app_, path); }
    void reload(const Path& path, Store&) override { melvarn::io::reload_path(*app_, path); }
    // None for a removed file: the next save asks where.
    std::optional<Path> save_path() const override { return app_->live.doc.save_path(); }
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
    bool opens_beside() const override { return true; }
    void focus_object(std::string_view kind, std::string_view name) override {
        (void)app_->focus_object(kind, std::string(name));
    }
    ShownDocument shown() const override { return shown_of(app_->live.doc); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { melvarn::panels::Main(*app_).ui(ui); }
};

// A playlist player for audio files, MIDI files and track documents; its document is the open track
// document, when there is one.
class SoundTool final : public Hosted<sondrel::App> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    ShownDocument shown() const override {
        if (app_->document) return shown_of(*app_->document);
        return {app_->save_path(), std::nullopt, 0};
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { sondrel::Main(*app_).ui(ui); }
};

// Freehand strokes in a `.shapes` drawing shared through the window's document store.
class DrawTool final : public Hosted<vector_draw::app::VectorDrawApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }
    std::optional<Path> save_path() const override { return app_->session.document.save_path(); }
    bool take_save_as_request() override { return std::exchange(app_->session.save_as_requested, false); }
    bool is_modified() const override { return app_->session.is_modified(); }
    ShownDocument shown() const override { return shown_of(app_->session.document); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { vector_draw::app::Main(*app_).ui(ui); }
};

// Named points, paths and animations of one shapes document, drawn on the workspace's GPU. Its own
// Save As uses the native dialog; its Open and Reload ask through its open request.
class ShapeTool final : public Hosted<::shape_editor::editor::Editor> {
  public:
    using Hosted::Hosted;
    // The channel's sending end is dropped at once: no command ever reaches the tool.
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>(::shape_editor::command::channel().second);
        editor->dialogs = std::make_unique<::shape_editor::dialog_provider::HostDialogs>();
        if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
        return editor;
    }
    bool save(const Path& path, Store&) override { return app_->save_to(path); }
    ShownDocument shown() const override { return shown_of(app_->document); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { ::shape_editor::editor::Main(*app_).ui(ui); }
};

// A recipe or character card shared through the window's store: its controls (panel 0) and its 3D
// view (panel 1). A library character it asks for opens in it, whatever the file's kind.
class CharacterTool final : public Hosted<character_editor::gui_host::app::CharacterEditorApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) { return std::make_unique<App>(c.device(), c.queue()); }
    // The card a staged recipe came from is its file; the recipe's session knows only its own.
    ShownDocument shown() const override {
        const auto* recipe = app_->recipe();
        if (!recipe) return {};
        ShownDocument shown = shown_of(*recipe);
        if (auto file = app_->shown_file(); file && shown.file && !base::paths_equal(*file, *shown.file)) {
            shown.file = std::move(file);
            shown.removed.reset();
        }
        return shown;
    }
    void panel_hidden(std::size_t panel) override {
        if (panel == 1) app_->view_hidden();
    }

  protected:
    void draw(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0)
            app_->controls_panel(ui);
        else
            app_->viewport_panel(ui);
    }
    std::optional<SaveReport> take_own_save() override { return app_->take_own_save(); }
};

// A `.mesh` scene (or a converted Unity scene or prefab) in three panes: the hierarchy, the view
// with its header bar, and the inspector.
class SceneTool final : public Hosted<scene_editor::SceneEditor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>(
            c.gpu ? std::optional(scene_editor::GpuTarget{c.gpu->device, c.gpu->queue, c.format})
                  : std::nullopt);
        editor->host.save_as = true;
        editor->host.offers_preview = true;
        return editor;
    }
    bool take_new_request() override { return app_->take_new_request(); }
    void start_new() override { app_->start_new(); }
    std::optional<Path> take_play_request() override { return app_->take_preview_request(); }
    void focus_object(std::string_view, std::string_view name) override { (void)app_->focus_object(name); }
    ShownDocument shown() const override { return shown_of(app_->session); }
    void panel_hidden(std::size_t panel) override {
        if (panel == 1) app_->view_hidden();
    }

  protected:
    void draw(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0) {
            app_->hierarchy_content(ui);
        } else if (panel == 1) {
            app_->header(ui);
            app_->viewport_content(ui);
        } else {
            app_->inspector_content(ui);
        }
    }
};

// A layered sprite definition shared through the window's store, with its preview.
class MirrelTool final : public Hosted<mirrel_editor::EditorApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    ShownDocument shown() const override { return shown_of(app_->document); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { mirrel_editor::Main(*app_).ui(ui); }
};

// A branching story as a graph on the workspace's GPU, with its outline beside it, bound to the
// window's store.
class BraidlineTool final : public Hosted<braidline_editor::BraidlineEditor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    }
    ShownDocument shown() const override { return shown_of(app_->app.editor.document); }

  protected:
    void draw(std::size_t panel, gui::Ui& ui) override {
        if (panel == 1)
            braidline_editor::outline::OutlinePanel(app_->app.editor, app_->outline).ui(ui);
        else
            braidline_editor::MainPanel(*app_).ui(ui);
    }
};

// One effect with its live preview on the workspace's GPU. Its Load is an open of the file again
// through the window's store, so that it binds there and asks before it drops unsaved edits.
class ParticlesTool final : public Hosted<simple_particles_editor::EditorApp> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        auto app = std::make_unique<App>(c.device(), c.queue(), c.format);
        app->editor.hosted = true;
        return app;
    }
    // The panel's Load, through the window's store, with its status line.
    void reload(const Path& path, Store&) override {
        app_->editor.path_text = path.string();
        app_->editor.load();
    }
    ShownDocument shown() const override { return shown_of(app_->editor.document); }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { simple_particles_editor::Main(*app_).ui(ui); }
};

// Sprites with frames, layers and adjustments, in four panes.
class ImageTool final : public Hosted<dotwright::app::App> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) {
        auto app = std::make_unique<App>();
        app->save_failed = dotwright::ui::show_save_failed;
        app->confirm_flat = dialogs::confirm;
        return app;
    }
    ShownDocument shown() const override { return shown_of(app_->document); }

  protected:
    void draw(std::size_t panel, gui::Ui& ui) override { dotwright::panels::draw_panel(*app_, panel, ui); }
};

// A folder's images one at a time, turned and mirrored, drawn on the workspace's GPU. The turns are
// kept per file, so every file with one counts as unsaved, and an open keeps them all. Its document
// is the current image's session, when that file reads.
class ViewerTool final : public Hosted<viewer::editor::Editor> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context& c) {
        auto editor = std::make_unique<App>();
        if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
        editor->dialogs = std::make_unique<viewer::dialog_provider::OpenDialog>();
        return editor;
    }
    // A large picture is encoded on a worker; its outcome is taken up each frame, so a tab behind
    // another still reports it.
    bool start_save(const Path& path) override { return app_->start_save(path); }
    bool is_modified() const override { return app_->any_pending(); }
    bool opens_beside() const override { return true; }
    ShownDocument shown() const override {
        if (app_->session) return shown_of(*app_->session);
        return {app_->save_path(), std::nullopt, 0};
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { viewer::panel::Main(*app_).ui(ui); }
    std::optional<SaveReport> take_own_save() override {
        app_->finish_saving();
        return Hosted::take_own_save();
    }
};

// Plain text and code files in tabs of its own dock.
class TextTool final : public Hosted<praxel::workspace::TextTool> {
  public:
    using Hosted::Hosted;
    static std::unique_ptr<App> make(const Context&) { return std::make_unique<App>(); }
    bool opens_beside() const override { return true; }
    bool shows(const Path& path) const override { return app_->workspace().showing(path).has_value(); }
    // Its pane shows several views of files side by side, so its fields belong to none of them.
    ShownDocument shown() const override {
        const auto& w = app_->workspace();
        if (w.active_index >= w.docs.size()) return {};
        const auto& view = w.docs[w.active_index];
        if (auto refused = view.refused()) return {std::move(refused), std::nullopt, 0};
        ShownDocument shown = shown_of(*view.shared_doc);
        shown.serial = 0;
        return shown;
    }

  protected:
    void draw(std::size_t, gui::Ui& ui) override { app_->panel_ui(ui); }
};

// A tool of kind `T` with its editor made; none when the editor cannot be made now.
template <Contract T> std::unique_ptr<Editor> hosted(const Context& c) {
    auto app = T::make(c);
    if (!app) return nullptr;
    if constexpr (std::derived_from<T, DocumentTool>)
        return std::make_unique<T>(std::move(app), c.store);
    else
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
                                const std::optional<std::filesystem::path>& project, Store& store) {
    auto editor = make_editor(kind, Context{gpu, format, project, store});
    if (!editor) return std::nullopt;
    return Tool(kind, std::move(editor));
}

std::optional<Tool> Tool::spawn(std::string_view name, const std::shared_ptr<Gpu>& gpu,
                                gpu::TextureFormat format,
                                const std::optional<std::filesystem::path>& project, Store& store) {
    auto kind = kind_named(name);
    if (!kind) return std::nullopt;
    return spawn(*kind, gpu, format, project, store);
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

bool Tool::save(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    DocumentTool* doc = document();
    return doc && doc->save_document(path, store);
}

// Asked around a save, these make the editor (a save of a tool not used yet writes its document).
std::optional<std::filesystem::path> Tool::save_path() const {
    const DocumentTool* doc = editor().document();
    return doc ? doc->save_path() : std::nullopt;
}

std::optional<std::filesystem::path> Tool::save_as_start() const {
    const DocumentTool* doc = editor().document();
    return doc ? doc->save_as_start() : std::nullopt;
}

bool Tool::is_modified() const {
    const DocumentTool* doc = document();
    return doc && doc->is_modified();
}

std::vector<Unsaved> Tool::unsaved() const {
    if (!is_modified()) return {};
    return document()->unsaved();
}

bool Tool::shows(const std::filesystem::path& path) const {
    const DocumentTool* doc = document();
    return doc && doc->shows(path);
}

bool Tool::opens_beside() const {
    const DocumentTool* doc = document();
    return doc && doc->opens_beside();
}

bool Tool::open_drops_edits(const std::filesystem::path& path) const {
    return is_modified() && !opens_beside() && !holds_edits_of(path);
}

std::vector<Unsaved> Tool::reload_drops(const std::filesystem::path& path) const {
    std::vector<Unsaved> drops = unsaved();
    if (drops.empty() || !opens_beside()) return drops;
    const std::filesystem::path file = base::normalised_absolute(path);
    std::erase_if(drops, [&](const Unsaved& u) {
        return !u.path || !base::paths_equal(base::normalised_absolute(*u.path), file);
    });
    return drops;
}

bool Tool::holds_edits_of(const std::filesystem::path& path) const {
    if (!is_modified() || opens_beside()) return false;
    auto shown = save_path();
    return shown && base::paths_equal(base::normalised_absolute(*shown), base::normalised_absolute(path));
}

void Tool::look_at_file(bool at_once) {
    if (!editor_) return; // an editor not made yet shows no file
    if (DocumentTool* doc = editor_->document()) doc->look_at_file(at_once, std::ranges::find(drawn_, true) != drawn_.end());
}

std::optional<std::filesystem::path> Tool::removed_file() const {
    const DocumentTool* doc = document();
    return doc ? doc->removed_file() : std::nullopt;
}

// A tool's panes show no file name of their own: its main tab names the file, so two tabs of one
// kind tell apart.
std::string Tool::shown_name() const {
    const DocumentTool* doc = document();
    return doc ? doc->shown_name(kind_name()) : std::string(kind_name());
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

std::vector<Tool> default_tools(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format, Store& store) {
    std::vector<Tool> tools;
    for (auto kind :
         {Kind::Files, Kind::Scene, Kind::Character, Kind::Mirrel, Kind::Draw, Kind::Dialog, Kind::Braidline,
          Kind::Particles, Kind::Song, Kind::Sound, Kind::Image, Kind::HeaderEditor, Kind::Text}) {
        tools.emplace_back(kind, [kind, gpu, format, &store] {
            return make_editor(kind, Context{gpu, format, std::nullopt, store});
        });
    }
    return tools;
}

} // namespace quorlin::tool
