// One Dialog tool tab: a ".pk" script open as a shared document, a dock of five panes (section
// tree, dialogue rows, preview, cast, dialog style), the preview player, the settings the preview
// and the event check use, and the status line after the title. Panes never change the document
// themselves: they return actions, and each action is applied, committed as its own undo step,
// published to the store and followed by a recheck of the event names.
#pragma once

#include "dialog/dialog_editor/actions.h"
#include "dialog/dialog_editor/appearance.h"
#include "dialog/dialog_editor/player.h"

#include "base/worker.h"
#include "documents/session.h"
#include "panels/arborel/selection.h"
#include "panels/dock/dock.h"
#include "panels/shortcuts.h"
#include "text_tools/widget/widget.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace gui {
class Ui;
}

namespace dialog_editor {

namespace panels {
enum class Pane { Sections, Dialogue, Preview, Cast, DialogStyle };
} // namespace panels

enum class Command { New, Open, Reload };

// What the tool's keys do: the rows of its command keys.
enum class Shortcut { New, Open, Reload, SaveAs, Save, Redo, Undo, Sections, Preview };
// The tool's command keys, in the order they are answered: what its panes answer, its menus name
// and the workspace lists.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<Shortcut>> command_keys();

// The row editor key of the draft line and of the draft box's fields.
inline constexpr std::uint64_t draft_key = std::numeric_limits<std::uint64_t>::max();

// Where a draft goes: before row `row` of box `box` (the row may equal the box's row count), or as
// a new box at `index` of the section's box list.
struct DraftPlace {
    struct Line {
        std::size_t box = 0, row = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Block {
        std::size_t index = 0;
        friend bool operator==(const Block&, const Block&) = default;
    };
    std::variant<Line, Block> kind;
    friend bool operator==(const DraftPlace&, const DraftPlace&) = default;
};

// Text typed in the Dialogue pane that is not in the document yet: it becomes rows (or boxes) at
// its first non-blank keystroke. At most one exists.
struct Draft {
    DraftPlace place;
    std::optional<std::uint64_t> event; // the depth of an event line; never set for a box draft
    document::SectionPath path;
    std::string speaker; // a box draft's speaker name
    std::string text;

    [[nodiscard]] static Draft block(document::SectionPath path, std::size_t index, std::string speaker);
    [[nodiscard]] static Draft line(document::SectionPath path, std::size_t box, std::size_t row,
                                    std::optional<std::uint64_t> event = std::nullopt);
    [[nodiscard]] const DraftPlace::Line* as_line() const { return std::get_if<DraftPlace::Line>(&place.kind); }
    [[nodiscard]] const DraftPlace::Block* as_block() const { return std::get_if<DraftPlace::Block>(&place.kind); }
    friend bool operator==(const Draft&, const Draft&) = default;
};

struct Caret {
    struct Start {
        friend bool operator==(const Start&, const Start&) = default;
    };
    struct End {
        friend bool operator==(const End&, const End&) = default;
    };
    struct At {
        std::size_t index = 0;
        friend bool operator==(const At&, const At&) = default;
    };
    std::variant<Start, End, At> kind;
    friend bool operator==(const Caret&, const Caret&) = default;
};

// A request to put the caret into a row editor (or the draft's) before the next draw. A row index
// past the box means its last row.
struct Focus {
    struct Row {
        Caret caret;
        document::SectionPath path;
        std::size_t box = 0, row = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Draft {
        friend bool operator==(const Draft&, const Draft&) = default;
    };
    std::variant<Row, Draft> kind;
    friend bool operator==(const Focus&, const Focus&) = default;
};

// One row of the shown section that the caret can reach.
struct Row {
    std::string text;
    std::size_t block = 0;
    std::size_t row = 0;
    std::uint64_t line = 0;
    std::size_t depth = 0;
    bool event = false;
    friend bool operator==(const Row&, const Row&) = default;
};

// The row being typed in, with its text as typed. A speaker line's row text drops the spaces at
// its ends, so while the caret stays in the row the typed text is what the editor shows.
struct Typed {
    document::SectionPath path;
    std::size_t box = 0;
    std::size_t row = 0;
    std::uint64_t line = 0;
    std::string text;
};

// Every row with text that is not folded away, box by box, row by row.
[[nodiscard]] std::vector<Row> rows(std::span<const document::Block> boxes, const std::set<std::uint64_t>& folded);

// A row editor for `key`, made on first use with an id of its own tool tab.
brennic_core::widget::TextEditor& row_editor(std::map<std::uint64_t, brennic_core::widget::TextEditor>& editors,
                                             std::uint64_t id_base, std::uint64_t key);

class DialogEditor {
  public:
    // The script as the tool holds it: its store entry, the file's outside changes, the question
    // waiting for the user, and whether it is modified.
    using Session = pellock::session::Session<document::Document>;

    DialogEditor();

    [[nodiscard]] static bool handles(const std::filesystem::path& path);
    // Opens through the window's store. Only a missing file gives an empty document bound to its
    // path; a file that cannot be read or is not UTF-8 keeps the previous document. A script of a
    // megabyte or more is read on a worker while the tab shows a note, and the first frame after
    // it is read takes it (`finish_opening`; with `wait`, at once).
    void open(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    void finish_opening(bool wait);
    [[nodiscard]] bool opening() const { return opening_.has_value(); }
    // "Opening {file}…" while a script is read, which the tab shows in its place.
    [[nodiscard]] std::string opening_note() const;
    [[nodiscard]] bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // A removed file keeps the dialog modified, with no place to save: the next save asks where,
    // starting at the file it had.
    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const { return document.save_path(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return document.path(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return document.unsaved(); }
    // A question about the file or another pane's text is open: no save writes over it.
    [[nodiscard]] bool conflict() const;

    void execute(Command command);
    void open_file(const std::filesystem::path& path);
    void save_interactive();
    void save_as();
    bool write();
    [[nodiscard]] std::string saved_status() const;
    [[nodiscard]] std::filesystem::path dialog_directory() const;
    void undo();
    void redo();
    void revalidate();
    // The edit sequence of one pane action.
    void apply(actions::Action action);

    // The frame and the pane bodies (panels.cpp, rows_ui.cpp, player_ui.cpp, appearance_ui.cpp).
    void dialog_editor_ui(gui::Ui& ui);
    void dialog_sections_ui(gui::Ui& ui);
    void dialog_rows_ui(gui::Ui& ui);
    void dialog_player_ui(gui::Ui& ui);
    void dialog_cast_ui(gui::Ui& ui);

    // Row editor ids of this tab start here, so two tabs never share a text area's state.
    [[nodiscard]] std::uint64_t id_base() const { return id_base_; }

    Session document;
    std::optional<std::string> status;
    std::map<std::uint64_t, brennic_core::widget::TextEditor> row_editors;
    std::set<std::uint64_t> folded_lines;
    std::set<std::uint64_t> unknown_event_lines;
    std::optional<Draft> draft;
    std::optional<Focus> focus;
    arborel::Selection section_selection;
    player::Player player;
    std::optional<document::SectionPath> loaded_section;
    appearance::Appearance appearance;
    editor_panels::dock::Dock<panels::Pane> dock;
    bool save_as_requested = false;
    std::optional<panels::Pane> focus_pane;
    bool reload_player = false;
    bool hosted = false;
    std::optional<Command> pending_command;
    // Shown under the style pane's load button after a failed project load.
    std::optional<std::string> load_error;

  private:
    // A script read, checked and parsed on a worker; or why it could not be.
    struct Read {
        std::string text;
        std::optional<pellock::Document<document::Document>> parsed;
        std::string failure;
    };
    // A script being read on a worker: from its file, to be bound to the store's entry once read;
    // or from the entry it is bound to already (`entry`), when that entry keeps a pane's own text.
    struct Opening {
        base::Worker<Read> loaded;
        std::filesystem::path path;
        pellock::store::DocumentStore* store = nullptr;
        std::optional<pellock::store::DocHandle> entry;
        std::uint64_t version = 0;
        // What the file held when it was read, which the disk checks compare with.
        std::string on_disk;
    };
    std::optional<Opening> opening_;

    void replace_reset();
    void adopted_reset();
    void handle_shortcuts(gui::Ui& ui);
    void top_panel(gui::Ui& ui);
    void conflict_dialog(gui::Ui& ui);
    // Takes what the file holds now (or another pane's text), dropping the unsaved edits.
    void take_outside();
    void request(Command command);
    [[nodiscard]] document::SectionPath selected_path() const;
    void take_focus_request(gui::Ui& ui);
    std::uint64_t id_base_;
    std::optional<std::uint64_t> follow_line_;
    std::optional<Typed> typed_row_;
    // Gives the typed speaker line its stored form; `left` also forgets it.
    void settle_typed_row(bool left);
    // Why the last Merge did not merge, said in the question until it is answered.
    std::string merge_failed_;
};

} // namespace dialog_editor
