#include "text_tools/gui/document.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/question.h"
#include "panels/confirm/session_question.h"
#include "panels/panel.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/text_field.h"
#include "text_tools/core/edits.h"
#include "text_tools/core/lineops.h"
#include "text_tools/core/options.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <cstdio>
#include <system_error>

namespace praxel::document {

namespace {

using gui::Key;
using gui::Modifiers;

// Only keys that act: quitting is the workspace's, which has no Ctrl+Q. Keys and what they do
// are two columns, the second starting at one place whatever the glyphs of the first.
namespace keys = editor_panels::shortcuts;

// The tool's command keys, in the order its help lists them: a view's, then its tabs'. The Shift
// forms of a key are separate rows, so Ctrl+Shift+Y is undo and not taken by Ctrl+Y.
constexpr std::size_t view_key_count = 10;
constexpr keys::Binding<KeyCommand> command_keys_table[] = {
    {keys::ctrl(Key::S), KeyCommand::Save, "Save"},
    {keys::ctrl_shift(Key::S), KeyCommand::SaveAs, "Save As"},
    {keys::ctrl(Key::O), KeyCommand::Open, "Open"},
    {keys::ctrl_shift(Key::O), KeyCommand::Reload, "Reload"},
    {keys::ctrl(Key::I), KeyCommand::GoToLine, "Go to line..."},
    {keys::ctrl(Key::Z), KeyCommand::Undo, "Undo"},
    {keys::ctrl_shift(Key::Y), KeyCommand::Undo, "Undo"},
    {keys::ctrl(Key::Y), KeyCommand::Redo, "Redo"},
    {keys::ctrl_shift(Key::Z), KeyCommand::Redo, "Redo"},
    {keys::ctrl(Key::H), KeyCommand::Help, "Show and hide this help"},
    {keys::ctrl_shift(Key::PageDown), KeyCommand::MoveTabRight, "Move tab right"},
    {keys::ctrl_shift(Key::PageUp), KeyCommand::MoveTabLeft, "Move tab left"},
    {keys::ctrl(Key::PageDown), KeyCommand::NextTab, "Next tab"},
    {keys::ctrl(Key::PageUp), KeyCommand::PreviousTab, "Previous tab"},
    {keys::ctrl_shift(Key::T), KeyCommand::Reopen, "Reopen the tab closed last"},
    {keys::ctrl(Key::T), KeyCommand::NewTab, "New tab"},
    {keys::ctrl(Key::N), KeyCommand::NewWindow, "New window"},
    {keys::ctrl(Key::W), KeyCommand::CloseTab, "Close tab"},
    {keys::alt(Key::Z), KeyCommand::Wrap, "Wrap lines on and off"},
};
static_assert(command_keys_table[view_key_count].command == KeyCommand::MoveTabRight);

// The key the shortcut bar names for a command: its first row's.
std::string first_key(KeyCommand command) {
    for (const auto& row : command_keys_table)
        if (row.command == command) return keys::text_of(row.chord);
    return {};
}

void report(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

bool take_without_ctrl(gui::Input& input, Key key) {
    bool any = false;
    const std::vector<gui::Event> events(input.events().begin(), input.events().end());
    for (const gui::Event& e : events)
        if (const auto* k = std::get_if<gui::KeyEvent>(&e); k && k->pressed && k->logical == key && !k->modifiers.ctrl) {
            input.consume(*k);
            any = true;
        }
    return any;
}

void center_next_window(float y_pivot, std::optional<float> top_offset = std::nullopt) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    if (top_offset)
        ImGui::SetNextWindowPos({screen->Pos.x + screen->Size.x * 0.5f, screen->Pos.y + *top_offset}, ImGuiCond_Always,
                                {0.5f, 0.0f});
    else
        ImGui::SetNextWindowPos({screen->Pos.x + screen->Size.x * 0.5f, screen->Pos.y + screen->Size.y * 0.5f},
                                ImGuiCond_Always, {0.5f, y_pivot});
}

constexpr ImGuiWindowFlags fixed_window = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings;

} // namespace

namespace {

// The session of `path`, bound to its entry in `store` when there is one; why not, for a file that
// cannot be read or is not text (said on standard error too).
std::expected<std::shared_ptr<TextSession>, std::string> open_session(const std::filesystem::path& path,
                                                                      pellock::store::DocumentStore* store) {
    std::error_code ec;
    const bool missing =
        std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
    if (missing) {
        if (store) {
            if (auto bound = TextSession::open(*store, path, std::string()))
                return std::make_shared<TextSession>(std::move(*bound));
        }
        TextDocument empty(PlainText{});
        empty.path = path;
        empty.rewatch();
        return std::make_shared<TextSession>(std::move(empty));
    }
    auto bytes = base::read_regular_file(path);
    if (!bytes) {
        report(fmt::format("failed to open {}: could not read file", base::display(path)));
        return std::unexpected(fmt::format("Could not read {}: {}", base::display(path), bytes.error()));
    }
    if (store) {
        if (auto bound = TextSession::open(*store, path, std::move(*bytes)))
            return std::make_shared<TextSession>(std::move(*bound));
        // The entry made for bytes that are no text is no one's.
        store->release(path);
    } else {
        std::string on_disk = *bytes;
        if (auto loaded = TextDocument::loaded_from(std::move(*bytes), path)) {
            loaded->path = path;
            loaded->rewatch();
            return std::make_shared<TextSession>(std::move(*loaded), std::move(on_disk));
        }
    }
    report(fmt::format("failed to open {}: could not parse file", base::display(path)));
    return std::unexpected(fmt::format("Not a text file: {}", base::display(path)));
}

} // namespace

Document Document::create(const std::optional<std::filesystem::path>& path, std::uint64_t id,
                          pellock::store::DocumentStore* store) {
    Document view;
    view.view_id = id;
    view.store = store;
    if (!path) {
        view.shared_doc = std::make_shared<TextSession>(TextDocument(PlainText{}));
    } else if (auto opened = open_session(*path, store)) {
        view.shared_doc = std::move(*opened);
    } else {
        // Bound to no entry, so its empty text reaches no other pane; watched, so a file that reads
        // later is taken.
        TextDocument empty(PlainText{});
        empty.path = *path;
        empty.rewatch();
        view.shared_doc = std::make_shared<TextSession>(std::move(empty));
        view.shared_doc->refuse(std::move(opened.error()));
    }
    view.configure_widget();
    return view;
}

std::optional<std::filesystem::path> Document::refused() const {
    // What the session refused at open holds nothing of the file: no text, none read.
    if (shared_doc->question() != pellock::session::Question::Unreadable) return std::nullopt;
    if (!shared_doc->value().text.empty() || !shared_doc->document().saved_bytes_are("")) return std::nullopt;
    return path();
}

Document Document::split(std::uint64_t id) const {
    Document view;
    view.shared_doc = shared_doc;
    view.view_id = id;
    view.store = store;
    view.host_save_as = host_save_as;
    view.configure_widget();
    return view;
}

void Document::configure_widget() {
    const auto options = brennic_core::options::Options::load();
    text_widget = brennic_core::widget::TextEditor{};
    text_widget.tab_width = options.tab_width;
    text_widget.wrap = options.wrap;
    text_widget.auto_focus = true;
    text_widget.id = view_id;
    text_widget.refresh_words(shown());
    text_widget.set_syntax(path() ? brennic_core::syntax::for_path(*path()) : std::nullopt);
}

std::string& Document::shown() {
    // Compared with the text it was made from, which shares its pieces while nothing changed: a
    // look at the pieces' addresses, not at every byte of the document, in every frame.
    if (!(text() == shown_from_)) {
        shown_ = text().str();
        shown_from_ = text();
    }
    return shown_;
}

const std::optional<std::filesystem::path>& Document::path() const { return shared_doc->path(); }

bool Document::is_modified() const { return shared_doc->is_modified(); }

bool Document::asking() const {
    const auto& question = shared_doc->question();
    return question && *question != pellock::session::Question::Removed;
}

void Document::open_dialog() {
    auto chosen = dialogs::open_file(brennic_core::files::detail::start_folder(path()), {});
    if (!chosen) return;
    // Said on standard error; the view keeps its document.
    auto opened = open_session(*chosen, store);
    if (!opened) return;
    // The views of this document show the other file from now on (a split view too).
    *shared_doc = std::move(**opened);
    text_widget.set_syntax(path() ? brennic_core::syntax::for_path(*path()) : std::nullopt);
    reload_into_editor();
}

void Document::reload() {
    if (shared_doc->take_outside()) reload_into_editor();
}

void Document::reload_into_editor() {
    text_widget.refresh_words(shown());
    text_widget.clamp_cursor(shown());
}

void Document::select_restored(const std::string& old_text) {
    if (shown() == old_text) return;
    const auto [start, end] = brennic_core::edits::changed_range(old_text, shown());
    text_widget.pending_selection = std::pair{end, start};
}

bool Document::save(const std::filesystem::path& target) {
    if (refused()) {
        report(fmt::format("{}; nothing saved to {}", refusal(), base::display(target)));
        return false;
    }
    // Until the user answers the question, the file on disk is theirs as much as these edits: the
    // session refuses to write over it. Saved elsewhere, the document is bound to that file's entry.
    if (auto r = shared_doc->save_as(target, store); !r) {
        report(fmt::format("failed to save {}: {}", base::display(target), r.error().text()));
        return false;
    }
    return true;
}

void Document::save_as() {
    if (refused()) return;
    if (host_save_as) {
        host_save_as = true;
        return;
    }
    if (auto r = shared_doc->with_document([](TextDocument& d) { return brennic_core::files::save_as(d); }); !r)
        report(r.error());
    text_widget.set_syntax(path() ? brennic_core::syntax::for_path(*path()) : std::nullopt);
}

void Document::save_current() {
    if (asking()) return;
    // Untitled, or its file was removed: saving asks where.
    if (!shared_doc->save_path()) {
        if (host_save_as) {
            host_save_as = true;
            return;
        }
        save_as();
        return;
    }
    if (auto r = shared_doc->save(); !r) report(fmt::format("failed to save: {}", r.error().text()));
}

void Document::undo() {
    const std::string old = shown();
    if (shared_doc->undo()) {
        reload_into_editor();
        select_restored(old);
    }
}

void Document::redo() {
    const std::string old = shown();
    if (shared_doc->redo()) {
        reload_into_editor();
        select_restored(old);
    }
}

void Document::go_to_line() {
    show_goto = false;
    const std::string_view entry = base::trim(goto_text);
    if (entry.empty() || entry == "+" || entry == "-") return;
    const auto n = base::parse_u64(entry);
    if (!n) return;
    const auto lines = brennic_core::lineops::split_lines(shown());
    std::size_t index = *n == 0 ? 0 : static_cast<std::size_t>(*n - 1);
    index = std::min(index, lines.size() - 1);
    const std::size_t pos = brennic_core::lineops::cursor_at(lines, index, 0);
    text_widget.pending_selection = std::pair{pos, pos};
}

void Document::draw_conflict_warning(gui::Ui& ui) {
    // The session's one question: its keys, place and words are every tool's.
    using editor_panels::confirm::ConflictChoice;
    const std::optional<ConflictChoice> answer =
        editor_panels::confirm::session_choice(ui.context(), *shared_doc, true, merge_failed_.value_or(""));
    if (!answer) return;
    enum class Choice { Reload, Merge, Overwrite };
    const std::optional<Choice> choice = *answer == ConflictChoice::Reload ? Choice::Reload
                                         : *answer == ConflictChoice::Merge ? Choice::Merge
                                                                            : Choice::Overwrite;
    // The answering letter, held still, goes no further than the question.
    std::optional<Key> by_key;
    for (const Key key : {Key::R, Key::M, Key::O})
        if (ui.input().key_down(key)) by_key = key;
    if (!choice) return;
    answer_key_ = by_key;
    switch (*choice) {
    case Choice::Reload:
        merge_failed_.reset();
        reload();
        break;
    case Choice::Merge:
        // A merged text is an unsaved edit over the file's new content, which is seen from now on;
        // a merge that conflicts keeps the question, so no save writes over the change unseen.
        if (shared_doc->with_document([](TextDocument& d) { return d.merge_disk(); })) {
            merge_failed_.reset();
            shared_doc->keep_mine();
            reload_into_editor();
        } else {
            merge_failed_ = path() && !base::read_file(*path())
                                ? "Could not merge: the file on disk cannot be read. Reload or overwrite it."
                                : std::string(editor_panels::confirm::merge_failed_note());
        }
        break;
    case Choice::Overwrite:
        merge_failed_.reset();
        shared_doc->keep_mine();
        save_current();
        break;
    }
}

void Document::request_reload() {
    if (is_modified())
        prompt = Prompt::ConfirmReload;
    else
        reload();
}

void Document::request_open() {
    if (is_modified())
        prompt = Prompt::ConfirmOpen;
    else
        open_dialog();
}

void Document::draw_confirm_close(gui::Ui& ui) {
    const Prompt asked = prompt.value_or(Prompt::ConfirmClose);
    const char* message = asked == Prompt::ConfirmReload ? "Discard changes and reload from disk?"
                          : asked == Prompt::ConfirmOpen ? "Discard changes and open another file?"
                                                         : "Save changes before closing?";
    const auto answer = editor_panels::confirm::confirm_unsaved(ui.context(), message);
    if (!answer) return;
    using editor_panels::confirm::UnsavedChoice;
    if (*answer == UnsavedChoice::Cancel) {
        prompt.reset();
        return;
    }
    if (*answer == UnsavedChoice::Save) {
        save_current();
        // The write failed, or the host was asked where: the question stays.
        if (is_modified()) return;
    }
    prompt.reset();
    switch (asked) {
    case Prompt::ConfirmClose: ready_to_close = true; break;
    case Prompt::ConfirmReload: reload(); break;
    case Prompt::ConfirmOpen: open_dialog(); break;
    }
}

void Document::draw_help_window(gui::Ui& ui) {
    if (take_without_ctrl(ui.input(), Key::Escape)) {
        show_help = false;
        return;
    }
    center_next_window(0.5f);
    bool open = true;
    const std::string title = fmt::format("Shortcuts###praxel-help{}", view_id);
    if (ImGui::Begin(title.c_str(), &open, fixed_window)) {
        ImFont* mono = ui.context().font(gui::FontRole::Monospace);
        if (mono) ImGui::PushFont(mono);
        const std::vector<keys::Line> lines = help_lines();
        float widest = 0.0f;
        for (const auto& [key, _] : lines)
            widest = std::max(widest, ImGui::CalcTextSize(gui::display_text(key).c_str()).x);
        const float column = ImGui::GetCursorPosX() + widest + 2.0f * ImGui::GetStyle().ItemSpacing.x;
        for (const auto& [key, what] : lines) {
            // Inside the workspace Ctrl+N opens no window: said, not listed as if it did.
            const bool dead = hosted && std::string_view(what) == "New window";
            if (dead) ImGui::BeginDisabled();
            ui.label(key);
            ImGui::SameLine(column);
            ui.label(dead ? "New window (not inside the workspace)" : what);
            if (dead) ImGui::EndDisabled();
        }
        if (mono) ImGui::PopFont();
    }
    ImGui::End();
    if (!open) show_help = false;
}

void Document::draw_goto_line_window(gui::Ui& ui, bool may_focus) {
    if (take_without_ctrl(ui.input(), Key::Escape)) {
        show_goto = false;
        return;
    }
    const bool enter = take_without_ctrl(ui.input(), Key::Enter);
    center_next_window(0.0f, 40.0f);
    const std::string title = fmt::format("Go to line###praxel-goto{}", view_id);
    if (ImGui::Begin(title.c_str(), nullptr, fixed_window)) {
        ImGui::SetNextItemWidth(120);
        gui::input_text("##line", goto_text);
        if (may_focus && !ImGui::IsItemActive() && !ImGui::IsItemDeactivated()) ImGui::SetKeyboardFocusHere(-1);
    }
    ImGui::End();
    if (enter) go_to_line();
}

void Document::handle_keys(gui::Ui& ui) {
    bool save = false, save_as_pressed = false, open = false, reload = false, undo_pressed = false, redo_pressed = false;
    for (KeyCommand command : keys::taken(ui.input(), view_keys())) {
        switch (command) {
        case KeyCommand::Save: save = true; break;
        case KeyCommand::SaveAs: save_as_pressed = true; break;
        case KeyCommand::Open: open = true; break;
        case KeyCommand::Reload: reload = true; break;
        case KeyCommand::Undo: undo_pressed = true; break;
        case KeyCommand::Redo: redo_pressed = true; break;
        case KeyCommand::GoToLine:
            goto_text.clear();
            show_goto = true;
            break;
        case KeyCommand::Help: show_help = !show_help; break;
        default: break;
        }
    }
    // Of two pressed at once the wider one: Save As over Save, Reload over Open, redo over undo.
    if (save_as_pressed)
        save_as();
    else if (save)
        save_current();
    if (reload)
        request_reload();
    else if (open)
        request_open();
    if (redo_pressed)
        redo();
    else if (undo_pressed)
        undo();
}

std::vector<keys::Line> help_lines() {
    std::vector<keys::Line> lines = keys::listing(keys::entries(command_keys()));
    for (keys::Line& line : keys::listing(brennic_core::widget::editing_keys()))
        lines.push_back(std::move(line));
    // The help window's own key (draw_help_window), which no table answers.
    lines.push_back({"Esc", "Close this help"});
    return lines;
}

std::span<const keys::Binding<KeyCommand>> command_keys() { return command_keys_table; }
std::span<const keys::Binding<KeyCommand>> view_keys() { return std::span(command_keys_table).first(view_key_count); }
std::span<const keys::Binding<KeyCommand>> tab_keys() { return std::span(command_keys_table).subspan(view_key_count); }

void Document::draw_shortcut_bar(gui::Ui& ui, gui::Rect& rest) {
    // Below what is already drawn at the top (the "removed" banner), never over it.
    static const std::string shown =
        fmt::format("{} Save  Ctrl+F Find  {} Undo  {} Open  {} Help", first_key(KeyCommand::Save),
                    first_key(KeyCommand::Undo), first_key(KeyCommand::Open), first_key(KeyCommand::Help));
    rest = editor_panels::bottom(ui, "shortcuts").within(rest).show([](gui::Ui& bar) { bar.label_disabled(shown); });
}

void Document::document_ui(gui::Ui& ui) {
    const bool active = editor_panels::is_active(ui);
    switch (shared_doc->poll()) {
    case pellock::session::Polled::Reloaded: reload_into_editor(); break;
    // The outside change's question replaces a close prompt; the user asks to close again.
    case pellock::session::Polled::Asked:
        if (asking()) prompt.reset();
        break;
    case pellock::session::Polled::Followed:
    case pellock::session::Polled::Nothing: break;
    }
    if (refused()) {
        ui.label_wrapped(refusal());
        return;
    }
    if (asking())
        draw_conflict_warning(ui);
    else if (prompt)
        draw_confirm_close(ui);
    if (show_help) draw_help_window(ui);
    if (show_goto) draw_goto_line_window(ui, active);
    if (answer_key_ && !ui.input().key_down(*answer_key_)) answer_key_.reset();
    const bool question = prompt || asking();
    if (active && !question && !show_goto) handle_keys(ui);
    const bool enabled = !question && !show_goto && !answer_key_;

    gui::Rect rest = ui.rect();
    if (shared_doc->question() == pellock::session::Question::Removed) {
        rest = editor_panels::top(ui, "removed").show([&](gui::Ui& bar) {
            bar.label(fmt::format("{} was removed \u2014 save it under a new name to keep it", shared_doc->name()));
        });
    }
    draw_shortcut_bar(ui, rest);
    ui.child("editor", rest, [&](gui::Ui& inner) {
        if (!enabled) ImGui::BeginDisabled();
        // Only the pane the user works in may take the keyboard, and only while its host gives it
        // the keys: a visible view elsewhere in the workspace's dock, or one under an open
        // question, must not take the focus back.
        text_widget.focus_allowed = active && ui.input().has_keyboard();
        const auto out = text_widget.show(inner, shown());
        if (!enabled) ImGui::EndDisabled();
        // A frame with a change is one undo step, made from the span the widget changed.
        if (out.changed) {
            const auto span = pellock::PieceText::common_ends(text(), shown_);
            const std::size_t removed = text().size() - span.prefix - span.suffix;
            const std::size_t inserted = shown_.size() - span.prefix - span.suffix;
            shared_doc->edit_at(span, [&](PlainText& value) {
                value.text.replace(span.prefix, removed, std::string_view(shown_).substr(span.prefix, inserted));
            });
            shown_from_ = text();
        }
    });
}

} // namespace praxel::document
