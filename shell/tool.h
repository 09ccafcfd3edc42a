// The tool registry: the only place where the workspace knows the concrete editors. A `Tool` is one
// of the 19 kinds, owning one editor behind the small `Editor` interface; routing, the dock panes,
// the Add menus, Save As and the control socket handle tools only through these operations. Every
// kind's editor sits behind one adapter, so a further kind is a value of `Kind`, a row of its facts
// (shell/tool_kinds.h) and one line saying how its editor is made and drawn (shell/tool.cpp).
#pragma once

#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/browser/open_request.h"
#include "platform/gpu/types.h"
#include "shell/tool_kinds.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}
namespace pellock::store {
class DocumentStore;
}

namespace quorlin {
struct Gpu;
}


namespace quorlin::tool {

using pellock::SavedFiles;
using pellock::Unsaved;

// What a hosted editor offers the registry. Kinds without documents keep the defaults.
class Editor {
  public:
    virtual ~Editor() = default;
    virtual void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    // Reads the file again over the document showing it, its edits dropped (the workspace asked
    // first): an open of it by default; editors with tabs of their own reload that file's tab.
    virtual void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) { open(path, store); }
    [[nodiscard]] virtual bool save(const std::filesystem::path&, pellock::store::DocumentStore&) { return false; }
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_path() const { return std::nullopt; }
    // The file Save As offers (its folder and name) where that is not the save path: a document
    // staged in the temporary folder starts beside the file it came from.
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_as_start() const { return std::nullopt; }
    [[nodiscard]] virtual bool is_modified() const { return false; }
    // Every document with unsaved changes, background tabs included; by default the shown one.
    [[nodiscard]] virtual std::vector<Unsaved> unsaved() const;
    // Saves each of `unsaved` that has a file of its own, never over an outside change the user has
    // not answered (the document asks instead); the files it tried, with whether each was written.
    virtual SavedFiles save_unsaved(pellock::store::DocumentStore& store);
    // Editors with tabs of their own open another file beside the shown one instead of replacing it.
    [[nodiscard]] virtual bool opens_beside() const { return false; }
    // Draws one panel; returns the open request it raised this frame.
    virtual std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) = 0;
    // A panel drawn in the last frame was not drawn in this one (its tab is behind another): what
    // only its view needs, such as GPU targets, may go; drawing it again makes them anew.
    virtual void panel_hidden(std::size_t /*panel*/) {}
    // A hosted editor's own New over unsaved edits raises this instead of a question of its own;
    // taking it clears it. The workspace asks, then `start_new` drops the document for a new one.
    [[nodiscard]] virtual bool take_new_request() { return false; }
    virtual void start_new() {}
    // A hosted editor's own Save As raises this instead of a dialog; taking it clears it.
    [[nodiscard]] virtual bool take_save_as_request() { return false; }
    // The file and outcome of a save the editor made by itself (not through the workspace's Save),
    // for the status text; taking it clears it.
    [[nodiscard]] virtual std::optional<std::pair<std::filesystem::path, bool>> take_own_save() { return std::nullopt; }
    // Starts a save that writes on a worker, for the workspace's Save: its outcome comes as an own
    // save. False when the editor does not save that way (then `save` does, in the frame).
    [[nodiscard]] virtual bool start_save(const std::filesystem::path& /*path*/) { return false; }
    // The editor's own status line, and dropping it (the workspace drops it once the document it
    // described is edited).
    [[nodiscard]] virtual std::optional<std::string> status_line() const { return std::nullopt; }
    virtual void drop_status() {}
    // A scene the editor asks the workspace to play.
    [[nodiscard]] virtual std::optional<std::filesystem::path> take_play_request() { return std::nullopt; }
    virtual void focus_object(std::string_view /*kind*/, std::string_view /*name*/) {}
    // The folder a project-bound editor (Build) shows; none for the others.
    [[nodiscard]] virtual std::optional<std::filesystem::path> project_folder() const { return std::nullopt; }
    // Runs the project through a project-bound editor (Build) with extra program arguments.
    virtual void play(const std::vector<std::string>& /*args*/) {}
    virtual void set_roots(const std::vector<std::filesystem::path>& /*folders*/) {}
    // The renames, moves and trash the editor made on disk (the Files tool) since the last call;
    // taking them clears them. The workspace hands them to the window's store.
    [[nodiscard]] virtual std::vector<pellock::store::Relocation> take_relocations() { return {}; }
    // A rename, move or trash another tool made: an editor whose documents are not bound to the
    // window's store (which follows for the others) takes the new paths itself.
    virtual void relocated(const pellock::store::Relocation& /*change*/) {}
    // Files the workspace's tools wrote since the last frame (`dropped`: more than were kept).
    virtual void note_written(const std::vector<std::filesystem::path>& /*paths*/, bool /*dropped*/) {}
};

class Tool {
  public:
    using Make = std::function<std::unique_ptr<Editor>()>;

    Tool(Kind kind, std::unique_ptr<Editor> editor) : kind_(kind), editor_(std::move(editor)) {}
    // A tool whose editor is made on its first use (or by `build`): a fresh workspace shows its first
    // frame without waiting for the editors that frame does not draw.
    Tool(Kind kind, Make make) : kind_(kind), make_(std::move(make)) {}

    // A tool of a kind; nothing for a kind that cannot be made now (Git without a repository).
    [[nodiscard]] static std::optional<Tool> spawn(Kind kind, const std::shared_ptr<Gpu>& gpu,
                                                   gpu::TextureFormat format,
                                                   const std::optional<std::filesystem::path>& project);
    // By the kind's name, as the control socket gives it; nothing for a name that is no kind.
    [[nodiscard]] static std::optional<Tool> spawn(std::string_view name, const std::shared_ptr<Gpu>& gpu,
                                                   gpu::TextureFormat format,
                                                   const std::optional<std::filesystem::path>& project);
    // By extension, with the Header Editor's value schemas taking part.
    [[nodiscard]] static std::optional<Kind> kind_for_path(const std::filesystem::path& path);
    // By name, then by content where one name holds two kinds: a shapes file holding a shape
    // document opens in the Shape tool, a png that is a character card in the Character tool.
    [[nodiscard]] static std::optional<Kind> kind_for_file(const std::filesystem::path& path);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string_view kind_name() const { return name_of(kind_); }
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) { editor().open(path, store); }
    void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) { editor().reload(path, store); }
    [[nodiscard]] bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
        return editor().save(path, store);
    }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const { return editor().save_path(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const {
        return editor().save_as_start();
    }
    // An editor not made yet holds no edits; asking (every frame, for the titles) does not make it.
    [[nodiscard]] bool is_modified() const { return editor_ && editor_->is_modified(); }
    [[nodiscard]] std::vector<Unsaved> unsaved() const {
        if (!is_modified()) return {};
        return editor_->unsaved();
    }
    // Opening another file would replace the document shown while it holds unsaved edits.
    [[nodiscard]] bool open_drops_edits(const std::filesystem::path& path) const;
    // What reading this file again would drop: every unsaved document of the tool, or, in a tool
    // with tabs of its own, that file's tab alone.
    [[nodiscard]] std::vector<Unsaved> reload_drops(const std::filesystem::path& path) const;
    // The shown document is this file with unsaved edits: opening it again shows it as it is.
    [[nodiscard]] bool holds_edits_of(const std::filesystem::path& path) const;
    [[nodiscard]] std::string panel_title(std::size_t panel) const;
    // The kind's name, or for a Scene the name of its file.
    [[nodiscard]] std::string shown_name() const;
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) { return editor().panel_ui(panel, ui); }
    // After each frame, per panel: whether the frame drew it. A panel no longer drawn is hidden.
    void note_drawn(std::size_t panel, bool drawn);
    [[nodiscard]] bool built() const { return editor_ != nullptr; }
    void build() const {
        if (!editor_) editor_ = std::exchange(make_, nullptr)();
    }
    [[nodiscard]] Editor& editor() {
        build();
        return *editor_;
    }
    [[nodiscard]] const Editor& editor() const {
        build();
        return *editor_;
    }

    // When the user last worked in one of the tool's panes, on the workspace's count (0: never):
    // a file opened without a tab named goes to the tool of its kind used last.
    std::uint64_t used = 0;

  private:
    Kind kind_;
    // Making the editor on first use changes no observable state of the tool, so const access may.
    mutable Make make_;
    mutable std::unique_ptr<Editor> editor_;
    // The panels the last frame drew.
    std::vector<bool> drawn_;
};

// The 13 tools of a fresh workspace: Files, Scene, Character, Mirrel, Draw, Dialog, Braidline,
// Particles, Song, Sound, Image, Header Editor, Text. Their editors are made on first use.
[[nodiscard]] std::vector<Tool> default_tools(const std::shared_ptr<Gpu>& gpu, gpu::TextureFormat format);

} // namespace quorlin::tool
