// One view of one open text file in the Text tool: a text editing widget over a shared document
// session (split views of a file hold the same one, so text, undo history, path, the question about
// an outside change and the modified state are common), plus the view's own close prompt and small
// windows: the go-to-line window, the shortcuts window and the shortcut bar.
#pragma once

#include "text_tools/core/files.h"
#include "text_tools/widget/widget.h"
#include "text_tools/gui/plain_text.h"

#include "documents/session.h"
#include "panels/shortcuts.h"
#include "platform/gui/input.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gui {
class Ui;
}

namespace praxel::document {

// What the Text tool's command keys do: a view's commands, then its tabs'.
enum class KeyCommand : std::uint8_t {
    Save, SaveAs, Open, Reload, GoToLine, Undo, Redo, Help,
    MoveTabRight, MoveTabLeft, NextTab, PreviousTab, Reopen, NewTab, NewWindow, CloseTab, Wrap,
};
// The tool's command keys: what it answers, its help lists and the workspace reads; the view's
// rows (`view_keys`) then the tabs' (`tab_keys`).
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> command_keys();
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> view_keys();
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<KeyCommand>> tab_keys();
// The help's lines: the command keys, then the text field's own keys.
[[nodiscard]] std::vector<editor_panels::shortcuts::Line> help_lines();

using TextDocument = pellock::Document<PlainText>;
using TextSession = pellock::session::Session<PlainText>;

// A question about the view's unsaved edits: before closing it, before reading its file again, and
// before opening another file into it.
enum class Prompt : std::uint8_t { ConfirmClose, ConfirmReload, ConfirmOpen };

class Document {
public:
    std::shared_ptr<TextSession> shared_doc;
    brennic_core::widget::TextEditor text_widget;
    std::string goto_text;
    std::uint64_t view_id = 0;
    bool ready_to_close = false;
    bool show_help = false;
    // Inside the workspace, where Ctrl+N opens no window.
    bool hosted = false;
    bool show_goto = false;
    std::optional<Prompt> prompt;
    // Absent: the view saves under a new name through its own dialog. Present: a host owns that,
    // and the flag records that a save under a new name was asked for.
    std::optional<bool> host_save_as;
    // The window's store: a file's document is bound to its entry there, so every tool showing
    // the file sees this view's edits and this view sees theirs. None outside the workspace.
    pellock::store::DocumentStore* store = nullptr;

    // A missing file opens as an empty document bound to its path; a file that exists but cannot be
    // read, or is not UTF-8, opens refused. With a store, the document is bound to the file's entry.
    [[nodiscard]] static Document create(const std::optional<std::filesystem::path>& path, std::uint64_t id,
                                         pellock::store::DocumentStore* store = nullptr);
    // A file that exists but is not text, or cannot be read: the session holds the reader's
    // refusal, the view names the file and says why instead of showing an editor, and nothing is
    // saved, so the file is never replaced by an empty text. Once the file reads, it is shown.
    [[nodiscard]] std::optional<std::filesystem::path> refused() const;
    [[nodiscard]] std::string refusal() const { return shared_doc->refusal().value_or(""); }
    // A second view of the same file.
    [[nodiscard]] Document split(std::uint64_t id) const;

    void open_dialog();
    void reload();
    // Reload and Open from the menu and the keys: over unsaved edits they ask first.
    void request_reload();
    void request_open();
    void reload_into_editor();
    void select_restored(const std::string& old_text);
    // The host's save to a path of its choosing.
    bool save(const std::filesystem::path& path);
    void save_as();
    void save_current();
    void go_to_line();
    void undo();
    void redo();

    [[nodiscard]] bool is_modified() const;
    // The file changed on disk under unsaved edits, or into content that does not read: the
    // "File changed on disk" question is up and no save writes over the file.
    [[nodiscard]] bool asking() const;
    // Why the last Merge answered to the outside-change question failed, while it is up.
    [[nodiscard]] const std::optional<std::string>& merge_failed() const { return merge_failed_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const;
    [[nodiscard]] const pellock::PieceText& text() const { return shared_doc->value().text; }
    // The document's text as one string, which the widget edits: made again whenever the document
    // changed by other means (undo, another view, a reload).
    [[nodiscard]] std::string& shown();

    void document_ui(gui::Ui& ui);

private:
    void draw_conflict_warning(gui::Ui& ui);
    void draw_confirm_close(gui::Ui& ui);
    void draw_help_window(gui::Ui& ui);
    void draw_goto_line_window(gui::Ui& ui, bool may_focus);
    void draw_shortcut_bar(gui::Ui& ui, gui::Rect& rest);
    void handle_keys(gui::Ui& ui);
    void configure_widget();

    // The letter that answered the outside-change question, while it is still held: its typed
    // character arrives in a later frame and belongs to the answer, not to the text.
    std::optional<gui::Key> answer_key_;
    // Why the last Merge failed, said in the question, which stays up for another choice.
    std::optional<std::string> merge_failed_;
    std::string shown_;
    pellock::PieceText shown_from_;
};

} // namespace praxel::document
