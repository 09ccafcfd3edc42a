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
#include "panels/browser/files_tool.h"
#include "project_tools/play/viewport.h"
#include "project_tools/terminal/terminal.h"
#include "project_tools/tollard/panel.h"
#include "project_tools/vastrel/gui/app.h"
#include "particles/editor/app.h"
#include "story_graph/braidline_editor/editor.h"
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

#include <imgui.h>

namespace quorlin::tool {

namespace {

// A kind whose editor is not built yet: it is placed and titled like any tool, never modified, has
// no path, opens and saves nothing, and says so in one line instead of pretending to edit.
class NotBuilt final : public Editor {
  public:
    void open(const std::filesystem::path&, pellock::store::DocumentStore&) override {}
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui&) override {
        ImGui::TextDisabled("This tool is not built yet.");
        return std::nullopt;
    }
};

// The Text tool: plain text and code files in tabs of its own dock.
class TextEditorTool final : public Editor {
  public:
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { tool_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return tool_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return tool_.save_path(); }
    bool opens_beside() const override { return true; }
    bool is_modified() const override { return tool_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        tool_.panel_ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return tool_.take_save_as_request(); }

  private:
    praxel::workspace::TextTool tool_;
};

// The Files tool: the project's folder as a tree, opening what the user activates.
class FilesTool final : public Editor {
  public:
    explicit FilesTool(const std::optional<std::filesystem::path>& project) {
        if (project) files_.browser().set_roots({*project});
    }
    void open(const std::filesystem::path&, pellock::store::DocumentStore&) override {}
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override { return files_.ui(ui); }
    void set_roots(const std::vector<std::filesystem::path>& folders) override { files_.browser().set_roots(folders); }
    void note_written(const std::vector<std::filesystem::path>& paths, bool dropped) override {
        files_.browser().note_written(paths, dropped);
    }

  private:
    files::FileManager files_;
};

// The Header Editor: "#"-header documents edited through per-extension value schemas.
class HeaderEditorTool final : public Editor {
  public:
    HeaderEditorTool() { app_.hosted = true; }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { app_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return app_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return app_.active_path(); }
    bool opens_beside() const override { return true; }
    bool is_modified() const override { return app_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        header_editor::panel::Main(app_).ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(app_.save_as_requested, false); }
    std::optional<std::pair<std::filesystem::path, bool>> take_own_save() override {
        auto outcome = std::exchange(app_.own_save, std::nullopt);
        if (!outcome) return std::nullopt;
        return std::pair{std::move(outcome->path), outcome->saved};
    }

  private:
    header_editor::editor::EditorApp app_;
};

// The Build tool: cargo runs on the project with their output.
class BuildTool final : public Editor {
  public:
    // A Build tab added while a project is open works on that project, not the process's folder.
    explicit BuildTool(const std::optional<std::filesystem::path>& project) : app_(project) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { app_.open(path); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        tollard::panel::Main(app_).ui(ui);
        return std::nullopt;
    }
    std::optional<std::filesystem::path> project_folder() const override { return app_.project_dir; }
    void play(const std::vector<std::string>& args) override {
        app_.play([](std::chrono::milliseconds) {}, args);
    }

  private:
    tollard::app::RustGui app_;
};

// The Image tool: sprites with frames, layers and adjustments, in four panes.
class ImageTool final : public Editor {
  public:
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { (void)app_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return app_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return app_.save_path(); }
    bool is_modified() const override { return app_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) override {
        dotwright::panels::draw_panel(app_, panel, ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(app_.save_as_requested, false); }

  private:
    dotwright::app::App app_;
};

// The Particles tool: one effect with its live preview on the workspace's GPU.
class ParticlesTool final : public Editor {
  public:
    ParticlesTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format)
        : app_(gpu ? gpu->device : gpu::Device{}, gpu ? gpu->queue : gpu::Queue{}, format) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { app_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return app_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return app_.save_path(); }
    bool is_modified() const override { return app_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        simple_particles_editor::Main(app_).ui(ui);
        return std::nullopt;
    }

  private:
    simple_particles_editor::EditorApp app_;
};

// The Viewer: a folder's images one at a time, turned and mirrored, drawn on the workspace's GPU.
class ViewerTool final : public Editor {
  public:
    ViewerTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format) {
        if (gpu) (void)editor_.attach_canvas(gpu->device, gpu->queue, format);
        editor_.dialogs = std::make_unique<viewer::dialog_provider::OpenDialog>();
    }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { editor_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return editor_.save(path); }
    std::optional<std::filesystem::path> save_path() const override {
        if (auto current = editor_.current_path()) return std::filesystem::path(*current);
        return std::nullopt;
    }
    bool is_modified() const override { return editor_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        viewer::panel::Main(editor_).ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(editor_.save_as_requested, false); }

  private:
    viewer::editor::Editor editor_;
};

// Braidline: a branching story as a graph on the workspace's GPU, with its outline beside it.
class BraidlineTool final : public Editor {
  public:
    BraidlineTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format)
        : editor_(gpu ? gpu->device : gpu::Device{}, gpu ? gpu->queue : gpu::Queue{}, format) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { (void)editor_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return editor_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return editor_.save_path(); }
    bool is_modified() const override { return editor_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 1) braidline_editor::outline::OutlinePanel(editor_.app.editor, editor_.outline).ui(ui);
        else braidline_editor::MainPanel(editor_).ui(ui);
        return std::nullopt;
    }

  private:
    braidline_editor::BraidlineEditor editor_;
};

// The Sound tool: a playlist player for audio files, MIDI files and track documents.
class SoundTool final : public Editor {
  public:
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { app_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return app_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return app_.save_path(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        sondrel::Main(app_).ui(ui);
        return std::nullopt;
    }

  private:
    sondrel::App app_;
};

// The Song tool: track documents with their songs, layers and notes on a score sheet.
class SongTool final : public Editor {
  public:
    // The tool's own socket opens hosted too: the first Song tab takes "melvarn", the second the name
    // with the process id, and any further one runs without (both names are held by this process).
    SongTool() { app_.hosted = true; }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override {
        melvarn::io::load_path(app_, path);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return app_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return app_.live.path(); }
    bool opens_beside() const override { return true; }
    // Every tab counts, so the workspace's one close question covers background tabs too.
    bool is_modified() const override {
        if (app_.live.is_modified()) return true;
        for (std::size_t i = 0; i < app_.documents.size(); ++i) {
            if (i == app_.active_document) continue;
            if (app_.documents[i].is_modified()) return true;
        }
        return false;
    }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        melvarn::panels::Main(app_).ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(app_.save_as_requested, false); }
    void focus_object(std::string_view kind, std::string_view name) override {
        (void)app_.focus_object(kind, std::string(name));
    }

  private:
    melvarn::App app_;
};

// The Dialog tool: ".pk" dialog scripts, opened and saved through the window's document store.
class DialogTool final : public Editor {
  public:
    DialogTool() { editor_.hosted = true; }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        editor_.open(path, store);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        return editor_.save_with_store(path, store);
    }
    std::optional<std::filesystem::path> save_path() const override { return editor_.save_path(); }
    bool is_modified() const override { return editor_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        editor_.dialog_editor_ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(editor_.save_as_requested, false); }

  private:
    dialog_editor::DialogEditor editor_;
};

// The Draw tool: freehand strokes in a `.shapes` drawing shared through the window's document store.
class DrawTool final : public Editor {
  public:
    DrawTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format)
        : app_(gpu ? gpu->device : gpu::Device{}, gpu ? gpu->queue : gpu::Queue{}, format) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        (void)app_.open_with_store(path, store);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        return app_.save_with_store(path, store);
    }
    std::optional<std::filesystem::path> save_path() const override { return app_.session.document.path; }
    bool is_modified() const override { return app_.session.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        vector_draw::app::Main(app_).ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(app_.session.save_as_requested, false); }

  private:
    vector_draw::app::VectorDrawApp app_;
};

// The Scene tool: a `.mesh` scene (or a converted Unity scene or prefab) in three panes: the
// hierarchy, the view with its header bar, and the inspector.
class SceneTool final : public Editor {
  public:
    SceneTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format)
        : editor_(gpu ? std::optional(scene_editor::GpuTarget{gpu->device, gpu->queue, format}) : std::nullopt) {
        editor_.host_save_as = true;
        editor_.offers_preview = true;
    }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { editor_.open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return editor_.save(path); }
    std::optional<std::filesystem::path> save_path() const override { return editor_.save_path(); }
    bool is_modified() const override { return editor_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0) {
            editor_.hierarchy_content(ui);
        } else if (panel == 1) {
            editor_.header(ui);
            editor_.viewport_content(ui);
        } else {
            editor_.inspector_content(ui);
        }
        if (auto request = std::exchange(editor_.open_request, std::nullopt)) return files::Open{*request, {}, false};
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(editor_.save_as_requested, false); }
    std::optional<std::filesystem::path> take_play_request() override {
        return std::exchange(editor_.preview_request, std::nullopt);
    }
    void focus_object(std::string_view, std::string_view name) override { (void)editor_.focus_object(name); }

  private:
    scene_editor::SceneEditor editor_;
};

// The Play tool: one scene rendered from an orbit camera; nothing to save.
class PlayTool final : public Editor {
  public:
    PlayTool(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format)
        : viewport_(gpu ? gpu->device : gpu::Device{}, gpu ? gpu->queue : gpu::Queue{}, format) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { viewport_.open(path); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        viewport_.viewport_content(ui);
        return std::nullopt;
    }

  private:
    quorlin::play::PlayViewport viewport_;
};

// The Character tool: a recipe or character card shared through the window's store, its controls
// (panel 0) and its 3D view (panel 1).
class CharacterTool final : public Editor {
  public:
    explicit CharacterTool(const std::shared_ptr<Gpu>& gpu)
        : app_(gpu ? gpu->device : gpu::Device{}, gpu ? gpu->queue : gpu::Queue{}) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        app_.open_with_store(path, store);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        return app_.save_with_store(path, store);
    }
    std::optional<std::filesystem::path> save_path() const override { return app_.save_path(); }
    bool is_modified() const override { return app_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) override {
        if (panel == 0) app_.controls_panel(ui);
        else app_.viewport_panel(ui);
        if (auto chosen = std::exchange(app_.open_request, std::nullopt)) return files::Open{*chosen, {}, false, true};
        return std::nullopt;
    }

  private:
    character_editor::gui_host::app::CharacterEditorApp app_;
};

// The Mirrel tool: a layered sprite definition shared through the window's store, with its preview.
class MirrelTool final : public Editor {
  public:
    MirrelTool() { app_.hosted = true; }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        app_.open_with_store(path, store);
    }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) override {
        return app_.save_with_store(path, store);
    }
    std::optional<std::filesystem::path> save_path() const override { return app_.save_path(); }
    bool is_modified() const override { return app_.is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        mirrel_editor::Main(app_).ui(ui);
        return std::nullopt;
    }
    bool take_save_as_request() override { return std::exchange(app_.save_as_requested, false); }

  private:
    mirrel_editor::EditorApp app_;
};

// The Shape tool: named points, paths and animations of one shapes document, drawn on the
// workspace's GPU. Its own Open and Save As use the native dialogs.
class ShapeTool final : public Editor {
  public:
    explicit ShapeTool(std::unique_ptr<::shape_editor::editor::Editor> editor) : editor_(std::move(editor)) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { (void)editor_->open(path); }
    bool save(const std::filesystem::path& path, pellock::store::DocumentStore&) override { return editor_->save_to(path); }
    std::optional<std::filesystem::path> save_path() const override { return editor_->document.path; }
    bool is_modified() const override { return editor_->is_modified(); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        ::shape_editor::editor::Main(*editor_).ui(ui);
        return std::nullopt;
    }

  private:
    std::unique_ptr<::shape_editor::editor::Editor> editor_;
};

// The channel's sending end is dropped at once: no command ever reaches the tool.
std::unique_ptr<::shape_editor::editor::Editor> shape_editor(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format) {
    auto editor = std::make_unique<::shape_editor::editor::Editor>(::shape_editor::command::channel().second);
    editor->dialogs = std::make_unique<::shape_editor::dialog_provider::HostDialogs>();
    if (gpu) (void)editor->attach_canvas(gpu->device, gpu->queue, format);
    return editor;
}

// The Terminal: the user's shell in the project folder.
class TerminalTool final : public Editor {
  public:
    explicit TerminalTool(std::optional<std::filesystem::path> folder) : pane_(std::move(folder)) {}
    void open(const std::filesystem::path&, pellock::store::DocumentStore&) override {}
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        pane_.ui(ui);
        return std::nullopt;
    }

  private:
    quorlin::terminal::TerminalPane pane_;
};

// The Git tool: the project's repository, its history, files and hunks; nothing to save.
class GitTool final : public Editor {
  public:
    explicit GitTool(vastrel::app::GitApp app) : app_(std::move(app)) {}
    void open(const std::filesystem::path& path, pellock::store::DocumentStore&) override { app_.open(path); }
    std::optional<files::Open> panel_ui(std::size_t, gui::Ui& ui) override {
        app_.git_ui(ui);
        return std::nullopt;
    }

  private:
    vastrel::app::GitApp app_;
};

// The editor of a kind that is no Git (which needs a repository to exist at all).
std::unique_ptr<Editor> make_editor(std::string_view k, const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format,
                                    const std::optional<std::filesystem::path>& project) {
    if (k == "Text") return std::make_unique<TextEditorTool>();
    if (k == "Files") return std::make_unique<FilesTool>(project);
    if (k == "Header Editor") return std::make_unique<HeaderEditorTool>();
    if (k == "Build") return std::make_unique<BuildTool>(project);
    if (k == "Terminal") return std::make_unique<TerminalTool>(project);
    if (k == "Image") return std::make_unique<ImageTool>();
    if (k == "Sound") return std::make_unique<SoundTool>();
    if (k == "Particles") return std::make_unique<ParticlesTool>(gpu, format);
    if (k == "Viewer") return std::make_unique<ViewerTool>(gpu, format);
    if (k == "Dialog") return std::make_unique<DialogTool>();
    if (k == "Song") return std::make_unique<SongTool>();
    if (k == "Braidline") return std::make_unique<BraidlineTool>(gpu, format);
    if (k == "Scene") return std::make_unique<SceneTool>(gpu, format);
    if (k == "Play") return std::make_unique<PlayTool>(gpu, format);
    if (k == "Character") return std::make_unique<CharacterTool>(gpu);
    if (k == "Draw") return std::make_unique<DrawTool>(gpu, format);
    if (k == "Mirrel") return std::make_unique<MirrelTool>();
    if (k == "Shape") return std::make_unique<ShapeTool>(shape_editor(gpu, format));
    return std::make_unique<NotBuilt>();
}

std::string_view canonical_kind(std::string_view kind) {
    for (auto k : kind_names) {
        if (k == kind) return k;
    }
    return {};
}

} // namespace

std::optional<Tool> Tool::spawn(std::string_view kind, const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format,
                                std::optional<std::filesystem::path> project) {
    std::string_view k = canonical_kind(kind);
    if (k.empty()) return std::nullopt;
    if (k == "Git") {
        if (!project) return std::nullopt;
        auto app = vastrel::app::GitApp::make(*project);
        if (!app) return std::nullopt; // no repository holds the project: no tool, no message
        return Tool(k, std::make_unique<GitTool>(std::move(*app)));
    }
    return Tool(k, make_editor(k, gpu, format, project));
}

std::optional<std::string_view> Tool::kind_for_path(const std::filesystem::path& path) {
    return tool::kind_for_path(path, [](const std::filesystem::path& p) { return header_editor::schema::handles(p); });
}

std::optional<std::string_view> Tool::kind_for_file(const std::filesystem::path& path) {
    auto kind = kind_for_path(path);
    if (!kind) return kind;
    constexpr std::size_t cap = std::size_t{256} << 20;
    if (*kind == "Draw") {
        // A shapes file holds either a drawing or a shape document; the Draw tool would open the
        // latter as an empty drawing and write its points and animations away on the next save.
        auto text = base::read_regular_file(path, cap);
        if (!text || !base::is_valid_utf8(*text)) return kind;
        if (auto strokes = vector_draw::stroke::from_text(*text); strokes && !strokes->empty()) return kind;
        if (game_shapes::Shapes::from_str(*text)) return "Shape";
        return kind;
    }
    // A character card is a png carrying a recipe; the card reader takes only the lower-case name.
    if (*kind == "Image" && base::extension(path) == std::string_view("png")) {
        auto bytes = base::read_regular_file(path, cap);
        if (bytes && character_editor::recipe_chunk(*bytes)) return "Character";
    }
    return kind;
}

bool Tool::open_drops_edits(const std::filesystem::path& path) const {
    return is_modified() && !editor().opens_beside() && !holds_edits_of(path);
}

bool Tool::holds_edits_of(const std::filesystem::path& path) const {
    if (!is_modified() || editor().opens_beside()) return false;
    auto shown = save_path();
    return shown && base::paths_equal(base::normalised_absolute(*shown), base::normalised_absolute(path));
}

std::string Tool::panel_title(std::size_t panel) const {
    std::string title = is_modified() ? "* " : "";
    std::string_view icon = kind_ == "Character" ? "\U0001F464" : kind_ == "Braidline" ? "\U0001F4D6" : icon_for(kind_);
    title += icon;
    title += ' ';
    title += panel_name(kind_, panel);
    return title;
}

bool made_ahead(std::string_view kind) { return kind == "Song" || kind == "Sound"; }

std::vector<Tool> default_tools(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format) {
    std::vector<Tool> tools;
    for (auto kind : {"Files", "Scene", "Character", "Mirrel", "Draw", "Dialog", "Braidline", "Particles", "Song",
                      "Sound", "Image", "Header Editor", "Text"}) {
        tools.emplace_back(canonical_kind(kind), [kind, gpu, format] { return make_editor(kind, gpu, format, std::nullopt); });
    }
    return tools;
}

} // namespace quorlin::tool
