// The Text tool: views of text files as tabs of a dock of its own, a menu bar (File, Search,
// Options), keys that act on tabs, a list of closed tabs that can be reopened, and the editor
// options shared by every view. `Editors` answers the dock's questions and `Files` is the panel the
// workspace's tool registry draws; `TextTool` is the surface the registry wraps.
#pragma once

#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/dock/dock.h"
#include "panels/dock/panes.h"
#include "panels/panel.h"
#include "text_tools/core/options.h"
#include "text_tools/gui/document.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace praxel::workspace {

// View ids, unique across every Text tool of the process.
inline std::atomic<std::uint64_t> NEXT_ID{0};
[[nodiscard]] std::uint64_t next_id();

using ViewDock = editor_panels::dock::Dock<std::uint64_t>;

class Workspace {
public:
    std::vector<document::Document> docs;
    std::vector<document::Document> closed_docs;
    ViewDock tab_dock;
    std::size_t active_index = 0;
    brennic_core::options::Options editor_options;
    bool new_window_requested = false;
    bool hosted = false;
    // The view whose tab was pressed, until a frame without a press hands its body the keys.
    std::optional<std::uint64_t> handing;
    // The window's store, which the documents of files it opens from now on are bound to; none
    // outside the workspace.
    pellock::store::DocumentStore* window_store = nullptr;

    [[nodiscard]] static Workspace create(const std::optional<std::filesystem::path>& path);
    // Marks the workspace hosted and every view it holds in the hosted save state.
    void set_hosted();
    // Binds the documents of files opened from now on to `store`, and every view's next save under
    // a new name (an untitled one's first save too) to that file's entry there.
    void use_store(pellock::store::DocumentStore& store);

    // A file an open view shows already is not read again: that view's tab is shown.
    std::size_t open(const std::optional<std::filesystem::path>& path);
    void remove(std::size_t index);
    void reopen();
    void move_tab(bool forward);
    void split_view();
    void apply_options();
    // Close tab and Ctrl+W on the active view: a prompt when it is the last open view of a modified file.
    void close_active();
    void next_tab(bool forward);

    [[nodiscard]] std::optional<std::filesystem::path> active_path() const;
    // The active document's file, also after it was removed.
    [[nodiscard]] std::optional<std::filesystem::path> active_file() const;
    [[nodiscard]] bool is_modified() const;
    bool save_active(const std::filesystem::path& path);
    // Every file with unsaved changes, each once however many views show it.
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const;
    // Saves each of them that has a file; one whose file changed on disk unseen asks instead.
    pellock::SavedFiles save_unsaved();
    // A file or folder renamed or moved by another tool: the views of files at or under it follow,
    // so their names and next saves go to the new place.
    void relocated(const pellock::store::Relocation& change);
    // Whether another view in `docs` holds the same document as `docs[index]`; closed tabs never count.
    [[nodiscard]] bool shares_document(std::size_t index) const;
    // The first open view of `path` (its file, or the file it refused), if any.
    [[nodiscard]] std::optional<std::size_t> showing(const std::filesystem::path& path) const;

    void document_ui(gui::Ui& ui);

private:
    explicit Workspace(ViewDock dock) : tab_dock(std::move(dock)) {}
    struct MenuResult {
        std::optional<int> command;
        bool options_changed = false;
        gui::Rect rest;
    };
    MenuResult draw_menu(gui::Ui& ui);
    void run_command(int command);
    void handle_tab_keys(gui::Ui& ui);
    [[nodiscard]] std::optional<std::size_t> index_of(std::uint64_t id) const;
};

// Appends the view ids under `tile` in tab order.
void gather(const tiles::Tiles<std::uint64_t>& tiles, tiles::TileId tile, std::vector<std::uint64_t>& list);

class Editors final : public editor_panels::dock::Panes<std::uint64_t> {
public:
    explicit Editors(std::vector<document::Document>& docs) : docs_(docs) {}

    std::string title(const std::uint64_t& pane) override;
    editor_panels::accent::Hue hue(const std::uint64_t&) override { return editor_panels::accent::Hue::Amber; }
    void ui(const std::uint64_t& pane, gui::Ui& ui) override;
    void closed(const std::uint64_t& pane) override { closed_ids.push_back(pane); }
    void tab_drawn(const std::uint64_t& pane, const gui::Rect& rect) override {
        tabs.push_back({pane, rect});
    }
    int max_rows() override { return 1; }

    std::optional<std::uint64_t> focused;
    std::vector<std::uint64_t> closed_ids;
    // Where each tab was drawn this frame.
    std::vector<std::pair<std::uint64_t, gui::Rect>> tabs;
    // The view to hand the keys to when its body is drawn; cleared once handed.
    std::optional<std::uint64_t> handing;

private:
    std::vector<document::Document>& docs_;
};

class Files final : public editor_panels::Panel {
public:
    explicit Files(Workspace& workspace) : workspace_(workspace) {}
    void ui(gui::Ui& ui) override { workspace_.document_ui(ui); }

private:
    Workspace& workspace_;
};

// The Text tool as the workspace's tool registry holds it: hosted, so saving under a new name is
// the host's; "New window" does nothing inside the host.
class TextTool {
public:
    TextTool();
    // The window's store the tool's documents are bound to (see Workspace::window_store).
    void use_store(pellock::store::DocumentStore& store) { workspace_.use_store(store); }
    void open(const std::filesystem::path& path) { workspace_.open(path); }
    bool save(const std::filesystem::path& path) { return workspace_.save_active(path); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const { return workspace_.active_path(); }
    // Where Save As starts: the active document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return workspace_.active_file(); }
    [[nodiscard]] bool is_modified() const { return workspace_.is_modified(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return workspace_.unsaved(); }
    pellock::SavedFiles save_unsaved() { return workspace_.save_unsaved(); }
    void relocated(const pellock::store::Relocation& change) { workspace_.relocated(change); }
    void panel_ui(gui::Ui& ui);
    // Whether a view asked for a save under a new name since the last call (its own Save as, or
    // Save without a path); taking the request clears it. The host answers with `save`.
    [[nodiscard]] bool take_save_as_request();
    [[nodiscard]] static std::string title() { return "Text"; }
    [[nodiscard]] Workspace& workspace() { return workspace_; }
    [[nodiscard]] const Workspace& workspace() const { return workspace_; }

  private:
    Workspace workspace_;
};

} // namespace praxel::workspace
