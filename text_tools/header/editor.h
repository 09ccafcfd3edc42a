// The Header Editor tool: header documents in tabs, each bound to a shared-text store (the window's
// once the workspace hands it over, else the editor's own) so that two tabs of one file see each
// other's unsaved edits and a Files rename, move or trash reaches them, each watching its file and
// offering reload, overwrite or a three-way merge when the file changes under unsaved edits. The
// workspace creates it, opens files in it, asks whether anything is unsaved, saves through it and
// draws its one panel, `header_editor::panel::Main`.
#pragma once

#include "text_tools/header/tab.h"

#include "base/worker.h"

#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/browser/open_request.h"
#include "panels/shortcuts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}

namespace header_editor::editor {

enum class EditorAction : std::uint8_t { NewTab, OpenFile, SaveTab, SaveTabAs, ReloadTab, CloseTab, QuitEditor };

// What the tool's command keys do: a document action (the values of `EditorAction`, in its order),
// or a step in the active tab's history.
enum class KeyCommand : std::uint8_t { NewTab, OpenFile, SaveTab, SaveTabAs, ReloadTab, CloseTab, QuitEditor, Undo, Redo };
// The tool's command keys: what its panel answers, its Document menu names and the workspace lists.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> command_keys();
enum class DiskChoice : std::uint8_t { Reload, Overwrite, Merge };

// A question waiting for the user's answer.
struct Pending {
    enum class Kind : std::uint8_t { ConfirmQuit, ConfirmClose, ConfirmReload };
    Kind kind = Kind::ConfirmQuit;
    std::size_t tab = 0; // Close and Reload
    bool operator==(const Pending&) const = default;
};

class EditorApp {
  public:
    // One tab per path that opens, in order; an untitled tab when there is none.
    explicit EditorApp(const std::vector<std::filesystem::path>& paths = {});

    // Switches to the tab showing `path`, else opens it in a new tab. A file that exists but
    // cannot be read opens no tab: it is reported on standard error and in `open_refusal`.
    void open(const std::filesystem::path& path);
    // The window's store the tabs are bound to, which the host binds once before it opens or saves
    // anything.
    void use_store(pellock::store::DocumentStore& window) { window_store = &window; }
    // Saves the active tab to `path`: the host's Save and Save As. Refused (false, nothing written)
    // while the active tab has a disk conflict and `path` is its own file.
    [[nodiscard]] bool save(const std::filesystem::path& path);
    [[nodiscard]] bool is_modified() const;
    // The active tab's document path.
    [[nodiscard]] std::optional<std::filesystem::path> active_path() const;
    // Where the active tab's plain save writes: none while untitled or after its file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const;
    // Where Save As starts: the active tab's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const {
        if (active >= tabs.size()) return std::nullopt;
        return tabs[active].path();
    }
    // Every modified tab, for the workspace's close question, and saving each that has a file.
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const;
    pellock::SavedFiles save_unsaved();
    // A file or folder renamed, moved or trashed in the Files tool: tabs bound to the editor's own
    // store follow it as those bound to the window's do.
    void relocated(const pellock::store::Relocation& change) { own_store.relocated(change); }
    [[nodiscard]] pellock::store::DocumentStore& store() { return window_store ? *window_store : own_store; }

    // One frame of the editor.
    void editor_ui(gui::Ui& ui);

    // Reads the file again over its tab, dropping the tab's edits (the workspace asked first).
    void reload_file(const std::filesystem::path& path);

    void perform(EditorAction action);
    void save_tab(std::size_t index);
    void ask_save_path();
    void answer_disk(std::size_t index, DiskChoice choice);

    std::vector<Tab> tabs;
    std::size_t active = 0;
    pellock::store::DocumentStore own_store;
    pellock::store::DocumentStore* window_store = nullptr;
    std::optional<Pending> pending;
    bool quit_requested = false;
    // Set by the workspace: Save As raises `save_as_requested` instead of opening a dialog.
    bool hosted = false;
    bool save_as_requested = false;
    // Hosted, a Reload over unsaved edits asks through the workspace: the file to read again once
    // it has; the host takes it.
    std::optional<quorlin::files::Open> open_request;
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(open_request, std::nullopt);
    }
    // The last save the editor made on its own (its Save, the Overwrite banner), for the host's
    // status text; the host takes it.
    std::optional<pellock::OwnSave> own_save;
    // Why the last file asked for did not open, shown under the menu row until a file opens.
    std::optional<std::string> open_refusal;
    // Large files being read on workers, in the order asked: each becomes a tab when read.
    struct Opening {
        std::filesystem::path path;
        pellock::store::DocumentStore* store = nullptr;
        base::Worker<std::expected<ReadHeader, std::string>> worker;
    };
    std::vector<Opening> openings;
    // Makes tabs of the files read so far, in the order they were asked for; whether one opened.
    bool finish_openings();

  private:
    // The reader's error for a file that did not open: on standard error and in the panel.
    void refused(const std::string& error);
    // The widget whose run of typing or drag the last frame held open as one undo step (0: none).
    std::uint32_t held_by = 0;

    std::optional<EditorAction> menu_ui(gui::Ui& ui);
    void tab_bar_ui();
    void active_tab_ui(gui::Ui& ui, bool undo, bool redo);
    void disk_conflict_ui(gui::Ui& ui, std::size_t index);
    void changed_elsewhere_ui(gui::Ui& ui, Tab& tab);
    void confirm_close_ui(gui::Ui& ui);
    void carry_out(const Pending& question);
    void remove_tab(std::size_t index);
    void clamp_active();
};

} // namespace header_editor::editor

