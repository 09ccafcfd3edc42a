// One frame of the Dialog tool: the outside-change check, the shortcuts, the top bar, the dock with
// its five panes, the unsaved-changes question and the conflict window; and the Sections and Cast
// pane bodies.
#include "dialog/dialog_editor/editor.h"
#include "dialog/dialog_editor/ui_parts.h"

#include "panels/arborel/hierarchy.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/session_question.h"
#include "panels/confirm/save.h"
#include "panels/dock/adapter.h"
#include "panels/panel.h"
#include "platform/gui/text.h"

#include "base/unicode.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

namespace dialog_editor {

namespace {

using Pane = panels::Pane;
using gui::Key;

std::string pane_title(Pane pane) {
    switch (pane) {
    case Pane::Sections: return "Sections";
    case Pane::Dialogue: return "Dialogue";
    case Pane::Preview: return "Preview";
    case Pane::Cast: return "Cast";
    case Pane::DialogStyle: return "Dialog style";
    }
    // Reached only if the value is none of the five panes; the tab then has an empty title.
    return {};
}

// Joins the dock to the editor: the dock asks for a title and a body by `Pane` value, and each
// body is drawn by the editor this refers to. One is made for a single frame's draw and holds no
// state of its own, so what a pane must remember belongs in `DialogEditor`.
class Tabs final : public editor_panels::dock::Panes<Pane> {
  public:
    explicit Tabs(DialogEditor& editor) : editor_(editor) {}
    std::string title(const Pane& pane) override { return pane_title(pane); }
    void ui(const Pane& pane, gui::Ui& ui) override {
        switch (pane) {
        case Pane::Sections: editor_.dialog_sections_ui(ui); break;
        case Pane::Dialogue: editor_.dialog_rows_ui(ui); break;
        case Pane::Preview: editor_.dialog_player_ui(ui); break;
        case Pane::Cast: editor_.dialog_cast_ui(ui); break;
        case Pane::DialogStyle: appearance_ui::appearance_ui(ui, editor_.appearance, editor_.load_error); break;
        }
    }
    int max_rows() override { return 1; }

  private:
    DialogEditor& editor_;
};

// The section tree's nodes over the document's sections, rebuilt each frame.
class SectionNode final : public arborel::Node {
  public:
    // Builds the whole subtree by recursion, as `emplace_back(c)` runs this constructor for each
    // child section. The nodes keep pointers into the document rather than copies, so the sections
    // must not be changed or moved while any node is in use.
    explicit SectionNode(const document::Section& s) : section_(&s) {
        children_.reserve(s.children.size());
        for (const auto& c : s.children) children_.emplace_back(c);
    }
    std::string_view name() const override { return section_->name; }
    std::size_t child_count() const override { return children_.size(); }
    const Node& child(std::size_t index) const override { return children_[index]; }
    bool accepts_children() const override { return true; }

  private:
    const document::Section* section_;
    std::vector<SectionNode> children_;
};

const char* question(Command c) {
    switch (c) {
    case Command::New: return "Discard changes and start a new document?";
    case Command::Open: return "Discard changes and open another file?";
    case Command::Reload: return "Discard changes and reload from disk?";
    }
    return "";
}

// A button with a tooltip that also shows while the button is greyed out, so a disabled Undo still
// tells its keys. The hover text goes through "%s", so a percent sign in it is printed and not
// read as a format. Begin and End of the disabled state hang on the same flag and must stay
// paired.
bool hover_button(const char* label, const char* hover, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(gui::display_text(label).c_str());
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

} // namespace

// With unsaved changes the command is only noted here; `dialog_editor_ui` asks the question at the
// end of the frame and runs or drops the command once it is answered. With none it runs at once,
// so callers can't count on the document being the same afterwards.
void DialogEditor::request(Command command) {
    if (is_modified()) {
        pending_command = command;
    } else {
        execute(command);
    }
}

namespace {

namespace shortcut_keys = editor_panels::shortcuts;
// The more specific combination comes first, and every answered press is taken, so that a row
// editor under the shortcut never sees it too. Hosted, New and Open are the workspace's.
constexpr shortcut_keys::Binding<Shortcut> command_keys_table[] = {
    {shortcut_keys::ctrl(Key::N), Shortcut::New, "New", true},
    {shortcut_keys::ctrl_shift(Key::O), Shortcut::Reload, "Reload"},
    {shortcut_keys::ctrl(Key::O), Shortcut::Open, "Open", true},
    {shortcut_keys::ctrl_shift(Key::S), Shortcut::SaveAs, "Save As"},
    {shortcut_keys::ctrl(Key::S), Shortcut::Save, "Save"},
    {shortcut_keys::ctrl_shift(Key::Z), Shortcut::Redo, "Redo"},
    {shortcut_keys::ctrl(Key::Z), Shortcut::Undo, "Undo"},
    {shortcut_keys::ctrl(Key::H), Shortcut::Sections, "The section tree"},
    {shortcut_keys::ctrl(Key::B), Shortcut::Preview, "Play the section"},
};

// Read from the same table that answers the presses, so the hints in the menus follow any change
// to a binding.
std::string keys_of(Shortcut s) { return shortcut_keys::keys_for(std::span<const shortcut_keys::Binding<Shortcut>>(command_keys_table), s); }

} // namespace

std::span<const shortcut_keys::Binding<Shortcut>> command_keys() { return command_keys_table; }

// Several presses can be answered in one frame, in the order `taken` gives them. The pane
// shortcuts only set `focus_pane`, which is acted on later in the same frame; if two of them come
// together, the last one wins.
void DialogEditor::handle_shortcuts(gui::Ui& ui) {
    for (Shortcut s : shortcut_keys::taken(ui.input(), command_keys(), hosted)) {
        switch (s) {
        case Shortcut::New: request(Command::New); break;
        case Shortcut::Reload: request(Command::Reload); break;
        case Shortcut::Open: request(Command::Open); break;
        case Shortcut::SaveAs: save_as(); break;
        case Shortcut::Save: save_interactive(); break;
        case Shortcut::Redo: redo(); break;
        case Shortcut::Undo: undo(); break;
        case Shortcut::Sections: focus_pane = Pane::Sections; break;
        case Shortcut::Preview: focus_pane = Pane::Preview; break;
        }
    }
}

void DialogEditor::top_panel(gui::Ui& ui) {
    if (auto action = editor_panels::save::save_indicator(ui, is_modified(), document.removed())) {
        if (*action == editor_panels::save::SaveAction::Save) {
            save_interactive();
        } else {
            save_as();
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Document")) ImGui::OpenPopup("##dialog-document-menu");
    if (ImGui::BeginPopup("##dialog-document-menu")) {
        // The menu closes whether the command ran at once or now waits for an answer, so the popup
        // isn't left open along with the question.
        auto entry = [&](const char* label, Shortcut key, Command c) {
            if (hover_button(label, keys_of(key).c_str())) {
                request(c);
                ImGui::CloseCurrentPopup();
            }
        };
        if (!hosted) entry("New", Shortcut::New, Command::New);
        if (!hosted) entry("Open", Shortcut::Open, Command::Open);
        entry("Reload", Shortcut::Reload, Command::Reload);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    const auto& history = document.document().history;
    // A pending edit counts as something to undo even at index 0, where the history itself has no
    // earlier step.
    if (hover_button("Undo", keys_of(Shortcut::Undo).c_str(), history.current_index() > 0 || document.document().pending_edit)) undo();
    ImGui::SameLine();
    // Adding to the index, rather than taking 1 from an unsigned size, keeps this right for an
    // empty history: 0 + 1 < 0 is false. With three steps, index 1 allows a redo (2 < 3) and index
    // 2 does not (3 < 3).
    if (hover_button("Redo", keys_of(Shortcut::Redo).c_str(), history.current_index() + 1 < history.size())) redo();
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (ImGui::Button("View")) ImGui::OpenPopup("##dialog-view-menu");
    if (ImGui::BeginPopup("##dialog-view-menu")) {
        struct Item {
            const char* label;
            const char* hover;
            Pane pane;
        };
        // These two strings must live as long as `items`, which holds only their character
        // pointers.
        const std::string sections = fmt::format("The section tree ({})", keys_of(Shortcut::Sections));
        const std::string preview = fmt::format("Play the section ({})", keys_of(Shortcut::Preview));
        const Item items[] = {{"Sections", sections.c_str(), Pane::Sections},
                              {"Dialogue", "The lines of the selected section", Pane::Dialogue},
                              {"Preview", preview.c_str(), Pane::Preview},
                              {"Cast", "Everyone the file names", Pane::Cast},
                              {"Dialog style", "The box the game draws", Pane::DialogStyle}};
        for (const Item& item : items) {
            if (hover_button(item.label, item.hover)) {
                focus_pane = item.pane;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    // Also what shows when the path's file name is not valid UTF-8, as such bytes are not passed
    // on to be drawn.
    std::string name = "untitled";
    if (document.path()) {
        std::string file = document.path()->filename().string();
        if (base::is_valid_utf8(file)) name = file;
    }
    gui::text(fmt::format("{}{}", is_modified() ? "*" : "", name));
    if (status) {
        // The rest of the toolbar row: a status longer than that ends in "…" and shows whole on hover.
        ImGui::SameLine();
        gui::fitted_line(*status);
    }
}

void DialogEditor::conflict_dialog(gui::Ui& ui) {
    // The session's one question, with the keys, place and words every tool's question has.
    using editor_panels::confirm::ConflictChoice;
    const auto choice = editor_panels::confirm::session_choice(ui.context(), document, true, merge_failed_);
    // Any answer clears the note of an earlier failed merge; only another failure below sets it
    // again. Without an answer the note stays and is passed to the question each frame.
    if (choice) merge_failed_.clear();
    if (choice == ConflictChoice::Reload) {
        take_outside();
    } else if (choice == ConflictChoice::Merge) {
        // The typed row is settled before the session is asked to change anything, as in the other
        // two answers. Only the overwrite passes false.
        settle_typed_row(true);
        // Both sets of changes, as one undo step and unsaved; a conflict keeps the question.
        if (!document.merge_outside()) {
            // Leaves before `commit` and `adopted_reset`, so a failed merge adds no undo step and
            // the editor's state is not reset.
            merge_failed_ = editor_panels::confirm::merge_failed_note();
            return;
        }
        document.commit();
        adopted_reset();
        status = "Merged the change on disk";
    } else if (choice == ConflictChoice::Overwrite) {
        settle_typed_row(false);
        // The conflict is answered in the session first, then the document goes out by the same
        // path as an ordinary save.
        document.keep_mine();
        save_interactive();
    }
}

// Takes the version on disk in place of the document. On failure it returns before
// `adopted_reset`, and the status changes only if the session gives a reason.
void DialogEditor::take_outside() {
    settle_typed_row(true);
    if (!document.take_outside()) {
        if (document.refusal()) status = fmt::format("Reload failed: {}", *document.refusal());
        return;
    }
    adopted_reset();
    status = "Reloaded";
}

// The order within the frame matters. The poll comes first, so what is drawn is already the
// adopted document; shortcuts and the top bar come before the dock, so a pane they ask for is
// brought forward in this frame; the questions come last, after any request made above.
void DialogEditor::dialog_editor_ui(gui::Ui& ui) {
    finish_opening(false);
    // Until the opening is finished nothing below runs: no poll, no shortcuts, no panes.
    if (opening_) {
        // A save meanwhile has its own status; the tab still says what it is opening.
        ui.label(opening_note());
        return;
    }
    // The session takes a move, the file on disk and then the text other panes wrote to the store.
    using pellock::session::Polled;
    using pellock::session::Question;
    switch (document.poll()) {
    case Polled::Reloaded:
        // Adopted content needs the reset whatever its source; the three branches after it differ
        // only in the words shown.
        adopted_reset();
        if (document.reloaded_from_outside())
            status = "Reloaded from external change";
        else if (document.follows_other_pane())
            status = "Shows the unsaved edits of another tab";
        else
            status = "Shows the file as saved";
        break;
    case Polled::Asked:
        // Only the status is set here. The window with the choices is drawn at the end of the
        // frame, for as long as `conflict()` holds.
        if (document.question() == Question::Removed)
            status = fmt::format("{} was removed \u2014 save it under a new name to keep this dialog",
                                 document.name());
        else if (document.question() == Question::Unreadable)
            status = fmt::format("{} changed on disk and no longer reads: {}", document.name(),
                                 document.refusal().value_or(""));
        else
            status = "File changed externally while you have unsaved changes \u2014 resolve it";
        break;
    case Polled::Followed:
    case Polled::Nothing: break;
    }
    // Shortcuts rest while either question is open, so an undo can't change the document beneath
    // it and a second command can't replace the one being asked about.
    if (!pending_command && !conflict() && editor_panels::is_active(ui)) handle_shortcuts(ui);
    const gui::Rect rest = editor_panels::top(ui, "dialog-editor-top").show([&](gui::Ui& bar) { top_panel(bar); });
    // A one-time request: cleared once the dock has taken it, or the pane would be brought forward
    // again every frame. A pane missing from the dock is added.
    if (focus_pane) {
        dock.focus_or_add(*focus_pane);
        focus_pane.reset();
    }
    // The dock is held apart while it draws, so pane bodies may change the rest of the state.
    auto held = std::move(dock);
    Tabs tabs(*this);
    ui.child("dialog-editor-dock", rest, [&](gui::Ui& inner) { editor_panels::dock::draw(held, tabs, inner); });
    // Overwrites whatever a pane body wrote to `dock` during the draw. A body that wants another
    // pane in front should set `focus_pane`, which is read in the next frame.
    dock = std::move(held);
    if (pending_command) {
        if (auto answer = editor_panels::confirm::confirm_unsaved(ui.context(), question(*pending_command))) {
            // Copied before the reset empties it. An answer other than Discard or Save ends here,
            // with the command dropped and the document kept.
            const Command command = *pending_command;
            pending_command.reset();
            if (*answer == editor_panels::confirm::UnsavedChoice::Discard) {
                execute(command);
            } else if (*answer == editor_panels::confirm::UnsavedChoice::Save) {
                save_interactive();
                // A save can fail or be given up. If the document is still modified after it, the
                // command is dropped, so unsaved work is never replaced on the strength of a save
                // that didn't happen.
                if (!is_modified()) execute(command);
            }
        }
    }
    if (conflict()) conflict_dialog(ui);
}

// The tree only reports what the user did. Its changes are collected while it draws and applied
// after the nodes are gone, since those point into the very sections that `apply` may move or
// delete.
void DialogEditor::dialog_sections_ui(gui::Ui& ui) {
    static constexpr ImU32 palette[] = {IM_COL32(0x6c, 0xb6, 0xff, 255), IM_COL32(0x8d, 0xdb, 0x8c, 255),
                                        IM_COL32(0xf0, 0xb7, 0x2f, 255), IM_COL32(0xd2, 0xa8, 0xff, 255),
                                        IM_COL32(0x76, 0xe3, 0xea, 255)};
    std::vector<arborel::Change> changes;
    ui.child("dialog-sections", ui.rect(), [&](gui::Ui& area) {
        // An empty primary selection stands for the root, so clicking this row clears the
        // selection rather than setting a path.
        if (ImGui::Selectable("Root", !section_selection.primary)) section_selection.clear();
        std::vector<SectionNode> nodes;
        nodes.reserve(document.value().sections.size());
        for (const auto& s : document.value().sections) nodes.emplace_back(s);
        arborel::Hierarchy tree;
        tree.palette = palette;
        tree.selection = &section_selection;
        tree.insert_buttons = true;
        tree.renamable = true;
        tree.default_open = true;
        tree.version = document.version();
        changes = tree.show_with_header(area, std::span<const SectionNode>(nodes), {}, {}, {});
    }, {gui::Scroll::Vertical});
    using A = actions::Action;
    // Applied one after another, so each change meets the document as the one before it left it.
    for (auto& change : changes) {
        // A kind of change not named in this chain compiles and does nothing; a new one needs its
        // own branch here.
        std::visit(
            [&](auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, arborel::change::Insert>) apply({A::InsertSection{c.parent, c.index}});
                else if constexpr (std::is_same_v<C, arborel::change::Move>) apply({A::MoveSection{c.from, c.parent, c.index}});
                else if constexpr (std::is_same_v<C, arborel::change::Swap>) apply({A::SwapSections{c.from, c.to}});
                else if constexpr (std::is_same_v<C, arborel::change::Remove>) apply({A::DeleteSection{c.path}});
                else if constexpr (std::is_same_v<C, arborel::change::RemoveKeepContents>) apply({A::DissolveSection{c.path}});
                else if constexpr (std::is_same_v<C, arborel::change::Rename>) apply({A::RenameSection{c.path, c.name}});
            },
            change);
    }
}

void DialogEditor::dialog_player_ui(gui::Ui& ui) {
    const document::SectionPath path = selected_path();
    // True on the first draw too, when no section has been loaded yet.
    const bool other = !loaded_section || *loaded_section != path;
    if (other || reload_player) {
        const auto* boxes = document.value().blocks_at(path);
        // If the path leads to no section, the document's own top-level blocks are played.
        player.load(boxes ? *boxes : document.value().blocks);
        // A reload of the same section skips this reset, so an edit to a line doesn't send the
        // preview back to the start.
        if (other) {
            // Another section starts from its first line.
            player.edit = {};
            player.step = player.shown = 0;
            player.timer = 0;
            player.jump_block(false);
        }
        loaded_section = path;
        reload_player = false;
    }
    std::optional<player::PlayerEdit> edit;
    ui.child("dialog-preview", ui.rect(), [&](gui::Ui& area) { edit = player_ui::player_ui(area, player, appearance); });
    // The edit is applied only after the player has drawn, and with the `path` taken at the top,
    // so it goes to the section that was on screen.
    if (!edit) return;
    using A = actions::Action;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            // The last branch takes whatever is neither a line nor a new line, so it relies on
            // that kind having `box` and `name`; one without them would not compile.
            if constexpr (std::is_same_v<E, player::PlayerEdit::Line>) apply({A::SetContent{path, e.box, e.row, e.text}});
            else if constexpr (std::is_same_v<E, player::PlayerEdit::NewLine>) apply({A::InsertContentLine{path, e.box, e.row, e.text}});
            else apply({A::SetSpeaker{path, e.box, e.name}});
        },
        edit->kind);
}

void DialogEditor::dialog_cast_ui(gui::Ui& ui) {
    // Gathered from the document each frame, so a speaker renamed in the rows shows here without
    // any notice being sent.
    const auto cast = document.value().cast();
    ui.child("dialog-cast", ui.rect(), [&](gui::Ui& area) { appearance_ui::character_ui(area, appearance, cast); },
             {gui::Scroll::Vertical});
}

} // namespace dialog_editor
