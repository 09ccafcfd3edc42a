// The base of every tool that holds a document. It owns what all of them have, so that no tool
// spells it in its own words: the tab's name (its file's, kept with "(removed)" once the file is
// gone, as the document's session learnt it), the status line as one type, the report of every save
// of its file for the top bar (the workspace's Save, a question's Overwrite, the tool's own button
// alike), the open requests its panes raise, and the scope of the fields drawn over its document.
// A tool supplies its document (where it saves, whether it is modified, the session it shows), its
// panes (`draw`) and its commands.
#pragma once

#include "documents/session.h"
#include "documents/unsaved.h"
#include "shell/tool_contract.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::tool {

// The document a tool shows, as the base reads it.
struct ShownDocument {
    // Its file, which the main tab names; kept after the file was removed.
    std::optional<std::filesystem::path> file;
    // Whether the file is gone, as the document's session learnt it (from its store entry or its
    // watch); none for a document without a session, whose file the base looks for on disk.
    std::optional<bool> removed;
    // Which document this is, for the fields drawn over it; 0 draws them outside any.
    std::uint64_t serial = 0;
};

// What a session tells of its document: where it is now (a move followed), else the file it had.
template <class T> [[nodiscard]] ShownDocument shown_of(const pellock::session::Session<T>& session) {
    auto file = session.save_path();
    if (!file) file = session.path();
    return ShownDocument{std::move(file), session.removed(), session.serial()};
}

using SaveReport = pellock::OwnSave;

class DocumentTool : public Editor {
  public:
    [[nodiscard]] DocumentTool* document() final { return this; }

    // What each tool supplies about its document.
    // Writes the document to `path` (the workspace saves through `save_document`).
    [[nodiscard]] virtual bool save(const std::filesystem::path& path, pellock::store::DocumentStore& store) = 0;
    // Where a plain save writes; none for an untitled document or a removed file.
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_path() const = 0;
    // The file Save As offers (its folder and name) where that is not the save path: a document
    // staged in the temporary folder starts beside the file it came from. None: the save path.
    [[nodiscard]] virtual std::optional<std::filesystem::path> save_as_start() const = 0;
    [[nodiscard]] virtual bool is_modified() const = 0;
    // Every document with unsaved changes, background tabs included.
    [[nodiscard]] virtual std::vector<Unsaved> unsaved() const = 0;
    [[nodiscard]] virtual ShownDocument shown() const = 0;
    // The tool's own status line, and dropping it (the workspace drops it once the document it
    // described is edited).
    [[nodiscard]] virtual std::optional<std::string> status_line() const = 0;
    virtual void drop_status() = 0;
    // The tool's own Save As raises this instead of a dialog; taking it clears it.
    [[nodiscard]] virtual bool take_save_as_request() = 0;

    // What only some document tools do; the default is "not offered".
    // Saves each unsaved document that has a file of its own, never over an outside change the
    // user has not answered; the files it tried, with whether each was written. By default the
    // shown document, through `save`.
    virtual SavedFiles save_unsaved(pellock::store::DocumentStore& store);
    // Tools with tabs of their own open another file beside the shown one instead of replacing it.
    [[nodiscard]] virtual bool opens_beside() const { return false; }
    // Whether one of its tabs already shows the file: opening it again shows that tab.
    [[nodiscard]] virtual bool shows(const std::filesystem::path& /*path*/) const { return false; }
    // Why its last save wrote nothing at the user's word (a question answered No); taking it clears it.
    [[nodiscard]] virtual std::optional<std::string> take_save_declined() { return std::nullopt; }
    // The tool's own New over unsaved edits raises this; the workspace asks, then `start_new`.
    [[nodiscard]] virtual bool take_new_request() { return false; }
    virtual void start_new() {}
    // Starts a save that writes on a worker: its outcome comes as the tool's own save. False when
    // the tool does not save that way.
    [[nodiscard]] virtual bool start_save(const std::filesystem::path& /*path*/) { return false; }
    // A scene the tool asks the workspace to play.
    [[nodiscard]] virtual std::optional<std::filesystem::path> take_play_request() { return std::nullopt; }

    // What the base owns.
    // Draws the pane over its document's fields and takes the open request the pane raised.
    std::optional<files::Open> panel_ui(std::size_t panel, gui::Ui& ui) final;
    // The workspace's Save: written as `save` writes, and reported as every save is.
    [[nodiscard]] bool save_document(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // The close question's Save: `save_unsaved`, each file it tried reported as a save of the tool's.
    [[nodiscard]] SavedFiles save_all_unsaved(pellock::store::DocumentStore& store);
    // The write record of the last frame: a write of this tool's file is a save of it, whoever made it.
    void note_written(const std::vector<std::filesystem::path>& paths, bool dropped) final;
    // The saves of its file since the last call, in order, each once.
    [[nodiscard]] std::vector<SaveReport> take_save_reports();
    // Once a frame: follows the file the tool shows and whether it is gone (at once after a save).
    // Its session says so while it is polled, that is while a pane of the tool is `drawn`; a file
    // without a session, or one whose panes are all behind others, is looked for on disk a few
    // times a second, so that every tab naming it says so.
    void look_at_file(bool at_once, bool drawn);
    // The file the tool showed, once it is gone: the tabs keep naming it, and a plain save asks
    // where, starting there.
    [[nodiscard]] std::optional<std::filesystem::path> removed_file() const;
    [[nodiscard]] std::optional<std::filesystem::path> shown_file() const { return shown().file; }
    // The name of the tool's file, "(removed)" after it once it is gone; `kind` while it has none.
    [[nodiscard]] std::string shown_name(std::string_view kind) const;

  protected:
    // The tool's panes.
    virtual void draw(std::size_t panel, gui::Ui& ui) = 0;
    // The open request a pane raised while drawn (a file asked for, an open over edits to ask about).
    [[nodiscard]] virtual std::optional<files::Open> take_open_request() = 0;
    // A save the tool made by itself, outside the workspace's Save; taking it clears it.
    [[nodiscard]] virtual std::optional<SaveReport> take_own_save() { return std::nullopt; }

  private:
    void report(SaveReport saved);
    std::vector<SaveReport> reports_;
    // The files reported since the write record was last read: their writes are said already.
    std::vector<std::filesystem::path> said_;
    // The file last shown, whether it was seen on disk, and when it was last looked for (for a
    // document no session tells of now).
    std::optional<std::filesystem::path> shown_;
    bool shown_on_disk_ = false;
    std::optional<std::filesystem::path> removed_;
    std::chrono::steady_clock::time_point looked_{};
};

// The unsaved documents of a tool that shows one: that one, named by its file, while modified.
[[nodiscard]] std::vector<Unsaved> shown_unsaved(const DocumentTool& tool);

} // namespace quorlin::tool
