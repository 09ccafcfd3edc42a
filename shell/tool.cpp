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

#include <chrono>
#include <concepts>
#include <type_traits>

namespace quorlin::tool {

std::vector<Unsaved> Editor::unsaved() const {
    if (!is_modified()) return {};
    auto path = save_path();
    // A removed file's document keeps its name, though it has no place to save.
    auto named = path ? path : save_as_start();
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

// What a kind's editor is made with.
struct Context {
    const std::shared_ptr<Gpu>& gpu;
    gpu::TextureFormat format;
    const std::optional<std::filesystem::path>& project;

    [[nodiscard]] gpu::Device device() const { return gpu ? gpu->device : gpu::Device{}; }
    [[nodiscard]] gpu::Queue queue() const { return gpu ? gpu->queue : gpu::Queue{}; }
};

// What the registry reaches of one kind's editor beyond the operations it finds on the editor by
// their common names. `panel` draws a panel (returning an open request or nothing); the others,
// when set, stand for an editor that names that operation differently or makes no common one.
template <class App> struct Offers {
    std::optional<files::Open> (*panel)(App&, std::size_t, gui::Ui&) = nullptr;
    std::unique_ptr<App> (*make)(const Context&) = nullptr;
    // Set on the editor once it is made, where it carries the flag.
    bool hosted = false;
    // Editors with tabs of their own open another file beside the shown one instead of replacing it.
    bool opens_beside = false;
    void (*open)(App&, const std::filesystem::path&, pellock::store::DocumentStore&) = nullptr;
    // Reading a file again over its tab, for an editor with tabs of its own.
    void (*reload)(App&, const std::filesystem::path&, pellock::store::DocumentStore&) = nullptr;
    bool (*save)(App&, const std::filesystem::path&) = nullptr;
    std::optional<std::filesystem::path> (*save_path)(const App&) = nullptr;
    bool (*is_modified)(const App&) = nullptr;
    bool (*take_save_as_request)(App&) = nullptr;
    void (*panel_hidden)(App&, std::size_t) = nullptr;
    // An editor whose documents with unsaved changes are more than the shown one (tabs of its own).
    std::vector<Unsaved> (*unsaved)(const App&) = nullptr;
    SavedFiles (*save_unsaved)(App&) = nullptr;
};

// The one adapter: every kind's editor behind `Editor`, reached by the names editors share: `open`
// (with the window's store or without), `open_with_store`, `save`, `save_with_store`, `save_path`,
// `save_as_start`, `is_modified`, `take_save_as_request` or the flag `save_as_requested`, `own_save`,
// `preview_request` or `take_preview_request`, `focus_object`, `project_dir` and `play`, and the
// Files tool's `browser()`.
template <class App> class Hosted final : public Editor {
  public:
    Hosted(std::unique_ptr<App> app, const Offers<App>& offers) : app_(std::move(app)), offers_(offers) {}

    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        if (offers_.open)
            offers_.open(*app_, path, store);
        else if constexpr (requires { app_->open_with_store(path, store); })
            (void)app_->open_with_store(path, store);
        else if constexpr (requires { app_->open(path, store); })
            app_->open(path, store);
        else if constexpr (requires { app_->open(path); })
            (void)app_->open(path);
    }
    void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        if (offers_.reload)
            offers_.reload(*app_, path, store);
        else
            open(path, store);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        if (offers_.save) return offers_.save(*app_, path);
        if constexpr (requires { app_->save_with_store(path, store); })
            return app_->save_with_store(path, store);
        else if constexpr (requires {
                               { app_->save(path) } -> std::same_as<bool>;
                           })
            return app_->save(path);
        else
            return false;
    }
    std::optional<std::filesystem::path> save_path() const override {
        if (offers_.save_path) return offers_.save_path(*app_);
        if constexpr (requires { app_->save_path(); })
            return app_->save_path();
        else
            return std::nullopt;
    }
    std::optional<std::filesystem::path> save_as_start() const override {
        if constexpr (requires { app_->save_as_start(); })
            return app_->save_as_start();
        else
            return std::nullopt;
    }
    bool is_modified() const override {
        if (offers_.is_modified) return offers_.is_modified(*app_);
        if constexpr (requires { app_->is_modified(); })
            return app_->is_modified();
        else
            return false;
    }
    std::vector<Unsaved> unsaved() const override {
        if (offers_.unsaved) return offers_.unsaved(*app_);
        if constexpr (requires { app_->unsaved(); })
            return app_->unsaved();
        else
            return Editor::unsaved();
    }
    SavedFiles save_unsaved(pellock::store::DocumentStore& store) override {
        if (offers_.save_unsaved) return offers_.save_unsaved(*app_);
        if constexpr (requires { app_->save_unsaved(); })
            return app_->save_unsaved();
        else
            return Editor::save_unsaved(store);
    }
    void relocated(const pellock::store::Relocation& change) override {
        if constexpr (requires { app_->relocated(change); }) app_->relocated(change);
    }
    std::vector<pellock::store::Relocation> take_relocations() override {
        if constexpr (requires { app_->browser().take_relocations(); })
            return app_->browser().take_relocations();
        else
            return {};
    }
    bool opens_beside() const override { return offers_.opens_beside; }
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) override {
        return offers_.panel(*app_, panel, ui);
    }
    void panel_hidden(std::size_t panel) override {
        if (offers_.panel_hidden) offers_.panel_hidden(*app_, panel);
    }
    bool take_new_request() override {
        if constexpr (requires { app_->take_new_request(); })
            return app_->take_new_request();
        else
            return false;
    }
    void start_new() override {
        if constexpr (requires { app_->start_new(); }) app_->start_new();
    }
    bool take_save_as_request() override {
        if (offers_.take_save_as_request) return offers_.take_save_as_request(*app_);
        if constexpr (requires { app_->take_save_as_request(); })
            return app_->take_save_as_request();
        else if constexpr (requires { app_->save_as_requested; })
            return std::exchange(app_->save_as_requested, false);
        else
            return false;
    }
    bool start_save(const std::filesystem::path& path) override {
        if constexpr (requires { { app_->start_save(path) } -> std::same_as<bool>; })
            return app_->start_save(path);
        else
            return false;
    }
    std::optional<std::pair<std::filesystem::path, bool>> take_own_save() override {
        if constexpr (requires { app_->own_save; }) {
            // A save on a worker is taken up here too, so a tab not drawn still reports it.
            if constexpr (requires { app_->finish_saving(); }) app_->finish_saving();
            auto outcome = std::exchange(app_->own_save, std::nullopt);
            if (!outcome) return std::nullopt;
            return std::pair{std::move(outcome->path), outcome->saved};
        } else {
            return std::nullopt;
        }
    }
    std::optional<std::string> status_line() const override {
        if constexpr (requires { requires std::same_as<decltype(app_->status), std::optional<std::string>>; })
            return app_->status;
        else if constexpr (requires { requires std::same_as<decltype(app_->status), std::string>; })
            return app_->status.empty() ? std::nullopt : std::optional<std::string>(app_->status);
        else
            return std::nullopt;
    }
    void drop_status() override {
        if constexpr (requires { requires std::same_as<decltype(app_->status), std::optional<std::string>>; })
            app_->status.reset();
        else if constexpr (requires { requires std::same_as<decltype(app_->status), std::string>; })
            app_->status.clear();
    }
    std::optional<std::filesystem::path> take_play_request() override {
        if constexpr (requires { app_->preview_request; })
            return std::exchange(app_->preview_request, std::nullopt);
        else if constexpr (requires { app_->take_preview_request(); })
            return app_->take_preview_request();
        else
            return std::nullopt;
    }
    void focus_object(std::string_view kind, std::string_view name) override {
        if constexpr (requires { app_->focus_object(kind, std::string(name)); }) {
            (void)app_->focus_object(kind, std::string(name));
        } else if constexpr (requires { app_->focus_object(name); }) {
            (void)app_->focus_object(name);
        }
    }
    std::optional<std::filesystem::path> project_folder() const override {
        if constexpr (requires { app_->project_dir; })
            return app_->project_dir;
        else
            return std::nullopt;
    }
    void play(const std::vector<std::string>& args) override {
        if constexpr (requires { app_->play([](std::chrono::milliseconds) {}, args); }) {
            app_->play([](std::chrono::milliseconds) {}, args);
        }
    }
    void set_roots(const std::vector<std::filesystem::path>& folders) override {
        if constexpr (requires { app_->browser().set_roots(folders); }) app_->browser().set_roots(folders);
    }
    void note_written(const std::vector<std::filesystem::path>& paths, bool dropped) override {
        if constexpr (requires { app_->browser().note_written(paths, dropped); }) {
            app_->browser().note_written(paths, dropped);
        }
    }

  private:
    std::unique_ptr<App> app_;
    Offers<App> offers_;
};

// An editor made from the GPU (device, queue and the surface format, or device and queue), else
// from the project folder, else with nothing; none for an editor made in none of these ways.
template <class App> std::unique_ptr<App> made(const Context& c) {
    if constexpr (std::is_constructible_v<App, gpu::Device, gpu::Queue, gpu::TextureFormat>)
        return std::make_unique<App>(c.device(), c.queue(), c.format);
    else if constexpr (std::is_constructible_v<App, gpu::Device, gpu::Queue>)
        return std::make_unique<App>(c.device(), c.queue());
    else if constexpr (std::is_constructible_v<App, const std::optional<std::filesystem::path>&>)
        return std::make_unique<App>(c.project);
    else if constexpr (std::is_default_constructible_v<App>)
        return std::make_unique<App>();
    else
        return nullptr;
}

// A kind's editor behind the adapter, made by `offers.make` or else as `made` makes it; none when
// it cannot be made now.
template <class App> std::unique_ptr<Editor> hosted(const Context& c, const Offers<App>& offers) {
    std::unique_ptr<App> app = offers.make ? offers.make(c) : made<App>(c);
    if (!app) return nullptr;
    if constexpr (requires { app->hosted; }) {
        if (offers.hosted) app->hosted = true;
    }
    return std::make_unique<Hosted<App>>(std::move(app), offers);
}

// A panel drawn by an editor panel over the app.
template <class Panel, class App> std::optional<files::Open> drawn(App& app, std::size_t, gui::Ui& ui) {
    Panel(app).ui(ui);
    return std::nullopt;
}

// A panel drawn by one of the app's own functions.
template <auto draw, class App> std::optional<files::Open> drawn_by(App& app, std::size_t, gui::Ui& ui) {
    (app.*draw)(ui);
    return std::nullopt;
}

// The channel's sending end is dropped at once: no command ever reaches the tool.
std::unique_ptr<::shape_editor::editor::Editor> shape_editor(const Context& c) {
    auto editor = std::make_unique<::shape_editor::editor::Editor>(::shape_editor::command::channel().second);
    editor->dialogs = std::make_unique<::shape_editor::dialog_provider::HostDialogs>();
    editor->hosted = true;
    if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
    return editor;
}

// Every tool's editor: one line per kind, saying how its panels are drawn and what its editor
// names differently.
std::unique_ptr<Editor> make_editor(Kind kind, const Context& c) {
    using Store = pellock::store::DocumentStore;
    using Path = std::filesystem::path;
    switch (kind) {
    // The project's folder as a tree, opening what the user activates.
    case Kind::Files:
        return hosted<files::FileManager>(
            c, {.panel = [](auto& f, std::size_t, gui::Ui& ui) { return f.ui(ui); },
                .make =
                    [](const Context& c) {
                        auto files = std::make_unique<files::FileManager>();
                        if (c.project) files->browser().set_roots({*c.project});
                        // Images of the kinds the Image tool edits open there; the Viewer shows
                        // them too, with the rest of their folder.
                        files->browser().set_other_tools([](const std::filesystem::path& path) {
                            std::vector<std::string> other;
                            if (viewer::paths::is_image_file(path) &&
                                Tool::kind_for_file(path) != Kind::Viewer)
                                other.emplace_back(name_of(Kind::Viewer));
                            return other;
                        });
                        // A story's layout and wiring go where the story goes.
                        files->browser().set_companions(
                            [](const std::filesystem::path& path) { return braidline_editor_core::files::companion_paths(path); });
                        return files;
                    }});
    // One scene rendered from an orbit camera; nothing to save.
    case Kind::Play:
        return hosted<play::PlayViewport>(c, {.panel = drawn_by<&play::PlayViewport::viewport_content>});
    // cargo runs on the project with their output; a Build tab added while a project is open works
    // on that project, not the process's folder.
    case Kind::Build:
        return hosted<tollard::app::RustGui>(c, {.panel = drawn<tollard::panel::Main>});
    // ".pk" dialog scripts, opened and saved through the window's document store.
    case Kind::Dialog:
        return hosted<dialog_editor::DialogEditor>(
            c, {.panel = drawn_by<&dialog_editor::DialogEditor::dialog_editor_ui>, .hosted = true});
    // "#"-header documents edited through per-extension value schemas.
    case Kind::HeaderEditor:
        return hosted<header_editor::editor::EditorApp>(
            c, {.panel = [](auto& a, std::size_t, gui::Ui& ui) -> std::optional<files::Open> {
                    header_editor::panel::Main(a).ui(ui);
                    // Its Reload over unsaved edits asks here, about that tab alone.
                    if (auto path = std::exchange(a.reload_request, std::nullopt))
                        return files::Open{*path, {}, false, true, true};
                    return std::nullopt;
                },
                .hosted = true,
                .opens_beside = true,
                .reload = [](auto& a, const Path& path, Store& store) {
                    a.window_store = &store;
                    a.reload_file(path);
                }});
    // Track documents with their songs, layers and notes on a score sheet. Its own socket opens
    // hosted too: the first Song tab takes "melvarn", the second the name with the process id, and
    // any further one runs without (both names are held by this process).
    case Kind::Song:
        return hosted<melvarn::App>(
            c, {.panel = [](auto& a, std::size_t, gui::Ui& ui) -> std::optional<files::Open> {
                    melvarn::panels::Main(a).ui(ui);
                    // Its Open and Reload ask here, a Reload about the live tab alone.
                    if (auto request = std::exchange(a.host_open, std::nullopt))
                        return files::Open{request->path, {}, false, true, request->reload};
                    return std::nullopt;
                },
                .hosted = true,
                .opens_beside = true,
                // Its documents are bound to the window's store, so a Files rename, move or trash
                // reaches them.
                .open =
                    [](auto& a, const Path& path, Store& store) {
                        a.window_store = &store;
                        melvarn::io::load_path(a, path);
                    },
                .reload =
                    [](auto& a, const Path& path, Store& store) {
                        a.window_store = &store;
                        melvarn::io::reload_path(a, path);
                    },
                // None for a removed file: the next save asks where.
                .save_path = [](const auto& a) { return a.live.doc.save_path(); },
                // Every tab counts, so the workspace's one close question covers background tabs too.
                .is_modified =
                    [](const auto& a) {
                        if (a.live.is_modified()) return true;
                        for (std::size_t i = 0; i < a.documents.size(); ++i) {
                            if (i != a.active_document && a.documents[i].is_modified()) return true;
                        }
                        return false;
                    },
                .unsaved = [](const auto& a) { return melvarn::io::unsaved(a); },
                .save_unsaved = [](auto& a) { return melvarn::io::save_unsaved(a); }});
    // A playlist player for audio files, MIDI files and track documents.
    case Kind::Sound:
        return hosted<sondrel::App>(c, {.panel = drawn<sondrel::Main>});
    // Freehand strokes in a `.shapes` drawing shared through the window's document store.
    case Kind::Draw:
        return hosted<vector_draw::app::VectorDrawApp>(
            c, {.panel = drawn<vector_draw::app::Main>,
                .save_path = [](const auto& a) { return a.session.document.save_path(); },
                .is_modified = [](const auto& a) { return a.session.is_modified(); },
                .take_save_as_request =
                    [](auto& a) { return std::exchange(a.session.save_as_requested, false); }});
    // Named points, paths and animations of one shapes document, drawn on the workspace's GPU. Its
    // own Open and Save As use the native dialogs.
    case Kind::Shape:
        return hosted<::shape_editor::editor::Editor>(
            c, {.panel = [](auto& e, std::size_t, gui::Ui& ui) -> std::optional<files::Open> {
                    ::shape_editor::editor::Main(e).ui(ui);
                    // Its Open and Reload ask here, as every open over unsaved edits does.
                    if (auto request = std::exchange(e.open_request, std::nullopt))
                        return files::Open{request->path, {}, false, true, request->reload};
                    return std::nullopt;
                },
                .make = shape_editor});
    // A recipe or character card shared through the window's store: its controls (panel 0) and its
    // 3D view (panel 1). A library character it asks for opens in it, whatever the file's kind.
    case Kind::Character:
        return hosted<character_editor::gui_host::app::CharacterEditorApp>(
            c, {.panel = [](auto& a, std::size_t panel, gui::Ui& ui) -> std::optional<files::Open> {
                if (panel == 0)
                    a.controls_panel(ui);
                else
                    a.viewport_panel(ui);
                if (auto chosen = std::exchange(a.open_request, std::nullopt))
                    return files::Open{*chosen, {}, false, true};
                return std::nullopt;
            },
                .panel_hidden = [](auto& a, std::size_t panel) {
                    if (panel == 1) a.view_hidden();
                }});
    // A `.mesh` scene (or a converted Unity scene or prefab) in three panes: the hierarchy, the view
    // with its header bar, and the inspector.
    case Kind::Scene:
        return hosted<scene_editor::SceneEditor>(
            c,
            {.panel = [](auto& e, std::size_t panel, gui::Ui& ui) -> std::optional<files::Open> {
                 if (panel == 0) {
                     e.hierarchy_content(ui);
                 } else if (panel == 1) {
                     e.header(ui);
                     e.viewport_content(ui);
                 } else {
                     e.inspector_content(ui);
                 }
                 if (auto request = std::exchange(e.host.open_request, std::nullopt))
                     return files::Open{request->path, {}, false, request->here, request->reload};
                 return std::nullopt;
             },
             .make =
                 [](const Context& c) {
                     auto editor = std::make_unique<scene_editor::SceneEditor>(
                         c.gpu ? std::optional(scene_editor::GpuTarget{c.gpu->device, c.gpu->queue, c.format})
                               : std::nullopt);
                     editor->host.save_as = true;
                     editor->host.offers_preview = true;
                     return editor;
                 },
             .panel_hidden = [](auto& e, std::size_t panel) {
                 if (panel == 1) e.view_hidden();
             }});
    // A layered sprite definition shared through the window's store, with its preview.
    case Kind::Mirrel:
        return hosted<mirrel_editor::EditorApp>(c, {.panel = drawn<mirrel_editor::Main>, .hosted = true});
    // A branching story as a graph on the workspace's GPU, with its outline beside it, bound to the
    // window's store. Its reload over unsaved edits is an open of the file again, so that it asks.
    case Kind::Braidline:
        return hosted<braidline_editor::BraidlineEditor>(
            c, {.panel = [](auto& e, std::size_t panel, gui::Ui& ui) -> std::optional<files::Open> {
                if (panel == 1)
                    braidline_editor::outline::OutlinePanel(e.app.editor, e.outline).ui(ui);
                else
                    braidline_editor::MainPanel(e).ui(ui);
                if (!std::exchange(e.app.editor.reload_requested, false)) return std::nullopt;
                if (auto path = e.app.editor.document.path())
                    return files::Open{*path, {}, false, true, true};
                return std::nullopt;
            }});
    // One effect with its live preview on the workspace's GPU. Its Load is an open of the file
    // again through the window's store, so that it binds there and asks before it drops unsaved
    // edits.
    case Kind::Particles:
        return hosted<simple_particles_editor::EditorApp>(
            c, {.panel = [](auto& a, std::size_t, gui::Ui& ui) -> std::optional<files::Open> {
                    simple_particles_editor::Main(a).ui(ui);
                    if (auto path = a.take_load_request()) return files::Open{*path, {}, false, true, true};
                    return std::nullopt;
                },
                .make =
                    [](const Context& c) {
                        auto app = made<simple_particles_editor::EditorApp>(c);
                        app->editor.hosted = true;
                        return app;
                    },
                // The panel's Load, bound to the window's store, with its status line.
                .reload =
                    [](auto& a, const Path& path, Store& store) {
                        a.editor.store = &store;
                        a.editor.path_text = path.string();
                        a.editor.load();
                    }});
    // Sprites with frames, layers and adjustments, in four panes.
    case Kind::Image:
        return hosted<dotwright::app::App>(c, {.panel =
                                                   [](auto& a, std::size_t panel, gui::Ui& ui) {
                                                       dotwright::panels::draw_panel(a, panel, ui);
                                                       return std::optional<files::Open>{};
                                                   },
                                               .make =
                                                   [](const Context&) {
                                                       auto app = std::make_unique<dotwright::app::App>();
                                                       app->save_failed = dotwright::ui::show_save_failed;
                                                       app->confirm_flat = dialogs::confirm;
                                                       return app;
                                                   }});
    // A folder's images one at a time, turned and mirrored, drawn on the workspace's GPU. The turns
    // are kept per file, so every file with one counts as unsaved, and an open keeps them all.
    case Kind::Viewer:
        return hosted<viewer::editor::Editor>(
            c, {.panel = drawn<viewer::panel::Main>,
                .make =
                    [](const Context& c) {
                        auto editor = std::make_unique<viewer::editor::Editor>();
                        if (c.gpu) (void)editor->attach_canvas(c.gpu->device, c.gpu->queue, c.format);
                        editor->dialogs = std::make_unique<viewer::dialog_provider::OpenDialog>();
                        return editor;
                    },
                .opens_beside = true,
                .save_path = [](const auto& e) { return e.save_path(); },
                .is_modified = [](const auto& e) { return e.any_pending(); }});
    // Plain text and code files in tabs of its own dock.
    case Kind::Text:
        return hosted<praxel::workspace::TextTool>(
            c, {.panel = drawn_by<&praxel::workspace::TextTool::panel_ui>, .opens_beside = true});
    // The user's shell in the project folder.
    case Kind::Terminal:
        return hosted<terminal::TerminalPane>(c, {.panel = drawn_by<&terminal::TerminalPane::ui>});
    // The project's repository, its history, files and hunks; nothing to save. It needs a
    // repository to exist at all: none holding the project gives no tool, and no message.
    case Kind::Git:
        return hosted<vastrel::app::GitApp>(
            c, {.panel = drawn_by<&vastrel::app::GitApp::git_ui>,
                .make = [](const Context& c) -> std::unique_ptr<vastrel::app::GitApp> {
                    if (!c.project) return nullptr;
                    auto app = vastrel::app::GitApp::make(*c.project);
                    if (!app) return nullptr;
                    return std::make_unique<vastrel::app::GitApp>(std::move(*app));
                }});
    }
    return nullptr;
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
        // Every path of a drawing needs its stroke data, so a text that never names that section
        // holds no strokes, and only the shape reading decides.
        auto text = base::read_regular_file(path, cap);
        if (!text || !base::is_valid_utf8(*text)) return kind;
        if (text->find(vector_draw::stroke::StrokeData::TITLE) != std::string::npos)
            if (auto strokes = vector_draw::stroke::from_text(*text); strokes && !strokes->empty())
                return kind;
        if (game_shapes::Shapes::from_str(*text)) return Kind::Shape;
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

std::string Tool::shown_name() const {
    // The Scene's panes show no file name: its tab names the file, so two Scene tabs tell apart.
    if (kind_ == Kind::Scene && built()) {
        if (const auto path = save_path())
            if (auto file = base::file_name(*path)) return base::to_utf8_lossy(*file);
    }
    return std::string(kind_name());
}

std::string Tool::panel_title(std::size_t panel) const {
    std::string title = is_modified() ? "* " : "";
    title += icon_for(kind_);
    title += ' ';
    if (kind_ == Kind::Scene && panel == main_panel(kind_)) title += shown_name();
    else title += panel_name(kind_, panel);
    return title;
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
