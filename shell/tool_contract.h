// The contract between the workspace and every tool. `Editor` names what the workspace asks of each
// tool (open, reload, save, save path, Save As and where it starts, modified, unsaved, status,
// panes); each of these is pure, so a tool that leaves one out, or misspells it, does not compile.
// A tool that holds no document says so in its own declaration by deriving from `WithoutDocument`,
// whose answers are the explicit "no document" ones. What only a few tools offer (a project folder,
// a play request, the Files tool's renames) follows as overridable operations whose default is "not
// offered".
#pragma once

#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/browser/open_request.h"

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}

namespace quorlin::tool {

using pellock::SavedFiles;
using pellock::Unsaved;

class Editor {
  public:
    virtual ~Editor() = default;

    // The contract.
    virtual void open(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    // Reads the file again over the document showing it, its edits dropped (the workspace asked
    // first); editors with tabs of their own reload that file's tab.
    virtual void reload(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    [[nodiscard]] virtual bool save(const std::filesystem::path& path,
                                    pellock::store::DocumentStore& store) = 0;
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_path() const = 0;
    // A hosted editor's own Save As raises this instead of a dialog; taking it clears it.
    [[nodiscard]] virtual bool take_save_as_request() = 0;
    // The file Save As offers (its folder and name) where that is not the save path: a document
    // staged in the temporary folder starts beside the file it came from. None: the save path.
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_as_start() const = 0;
    // The file the tool's main tab names: the one it saves to, unless what it shows came from
    // another (a character card whose recipe it staged).
    [[nodiscard]] virtual std::optional<std::filesystem::path> shown_file() const { return save_path(); }
    [[nodiscard]] virtual bool is_modified() const = 0;
    // Every document with unsaved changes, background tabs included (`shown_unsaved` for an editor
    // of one document).
    [[nodiscard]] virtual std::vector<Unsaved> unsaved() const = 0;
    // The editor's own status line, and dropping it (the workspace drops it once the document it
    // described is edited).
    [[nodiscard]] virtual std::optional<std::string> status_line() const = 0;
    virtual void drop_status() = 0;
    // Draws one pane; returns the open request it raised this frame.
    virtual std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) = 0;

    // Saves each of `unsaved` that has a file of its own, never over an outside change the user has
    // not answered (the document asks instead); the files it tried, with whether each was written.
    // By default the shown document, through `save`.
    virtual SavedFiles save_unsaved(pellock::store::DocumentStore& store);
    // Editors with tabs of their own open another file beside the shown one instead of replacing it.
    [[nodiscard]] virtual bool opens_beside() const { return false; }
    // Whether one of its tabs already shows the file: opening it again shows that tab, for a second,
    // independent copy would have either save put the other's lines in question.
    [[nodiscard]] virtual bool shows(const std::filesystem::path& /*path*/) const { return false; }
    // Why its last save wrote nothing at the user's word (a question answered No), said in place of
    // a failure; taking it clears it.
    [[nodiscard]] virtual std::optional<std::string> take_save_declined() { return std::nullopt; }
    // A panel drawn in the last frame was not drawn in this one (its tab is behind another): what
    // only its view needs, such as GPU targets, may go; drawing it again makes them anew.
    virtual void panel_hidden(std::size_t /*panel*/) {}
    // A hosted editor's own New over unsaved edits raises this instead of a question of its own;
    // taking it clears it. The workspace asks, then `start_new` drops the document for a new one.
    [[nodiscard]] virtual bool take_new_request() { return false; }
    virtual void start_new() {}
    // The file and outcome of a save the editor made by itself (not through the workspace's Save),
    // for the status text; taking it clears it.
    [[nodiscard]] virtual std::optional<std::pair<std::filesystem::path, bool>> take_own_save() {
        return std::nullopt;
    }
    // Starts a save that writes on a worker, for the workspace's Save: its outcome comes as an own
    // save. False when the editor does not save that way (then `save` does, in the frame).
    [[nodiscard]] virtual bool start_save(const std::filesystem::path& /*path*/) { return false; }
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

// The unsaved documents of an editor that shows one: that one, named by its file, while modified.
[[nodiscard]] std::vector<Unsaved> shown_unsaved(const Editor& editor);

// A tool that shows or runs things but holds no document: nothing to save, never modified.
class WithoutDocument : public Editor {
  public:
    bool save(const std::filesystem::path&, pellock::store::DocumentStore&) final { return false; }
    std::optional<std::filesystem::path> save_path() const final { return std::nullopt; }
    bool take_save_as_request() final { return false; }
    std::optional<std::filesystem::path> save_as_start() const final { return std::nullopt; }
    bool is_modified() const final { return false; }
    std::vector<Unsaved> unsaved() const final { return {}; }
    SavedFiles save_unsaved(pellock::store::DocumentStore&) final { return {}; }
};

// A tool whose editor keeps no status line of its own: `WithoutStatus<Editor>`, or over
// `WithoutDocument`.
template <class Base> class WithoutStatus : public Base {
  public:
    std::optional<std::string> status_line() const final { return std::nullopt; }
    void drop_status() final {}
};

// A type the registry can hold as a tool: an editor with every operation of the contract.
template <class T>
concept Contract = std::derived_from<T, Editor> && !std::is_abstract_v<T>;

} // namespace quorlin::tool
