// The Dialog tool's state and the operations that do not draw: opening, saving, undo, the edit
// sequence and the check of event names.
#include "dialog/dialog_editor/editor.h"

#include "base/files.h"
#include "base/unicode.h"
#include "documents/shared_disk.h"
#include "documents/store.h"
#include "platform/dialogs/dialogs.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

namespace dialog_editor {

namespace {

using document::Document;
using Pane = panels::Pane;

pellock::Document<Document> empty_document() { return pellock::Document<Document>(Document::from_source("")); }

// The shares 0.2, 0.5 and 0.3 belong to the children of the row in the order they are listed:
// sections, middle, style. The dialogue pane keeps its own id because the tree has to be told
// below which tab of the middle group is shown first.
editor_panels::dock::Dock<Pane> default_dock() {
    tiles::Tiles<Pane> store;
    const tiles::TileId sections = store.insert_tab_tile({store.insert_pane(Pane::Sections)});
    const tiles::TileId dialogue = store.insert_pane(Pane::Dialogue);
    const tiles::TileId middle =
        store.insert_tab_tile({dialogue, store.insert_pane(Pane::Preview), store.insert_pane(Pane::Cast)});
    const tiles::TileId style = store.insert_tab_tile({store.insert_pane(Pane::DialogStyle)});
    const tiles::TileId row = store.insert_container(
        tiles::Linear{tiles::Direction::Horizontal, {sections, middle, style}, {0.2f, 0.5f, 0.3f}});
    tiles::Tree<Pane> tree("dialog-editor-dock", std::move(store), row);
    tree.activate(dialogue);
    return editor_panels::dock::Dock<Pane>::from_tree(std::move(tree));
}

// Each call takes the next number and shifts it into the upper half of the id: the first tab gets
// 1 << 32, the second 2 << 32. The lower 32 bits stay free for a tab's own row ids, and the atomic
// counter keeps two callers from getting the same base.
std::uint64_t next_id_base() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1) << 32;
}

} // namespace

DialogEditor::DialogEditor() : document(empty_document()), dock(default_dock()), id_base_(next_id_base()) {}

bool DialogEditor::handles(const std::filesystem::path& path) { return path.extension() == ".pk"; }

namespace {

// A conflict gets its own sentence because the user can resolve it; other failures carry the
// error's text, with the system message added when an io error is set.
std::string save_failure(const pellock::SaveError& e) {
    if (e.kind == pellock::SaveError::Kind::Conflict)
        return "File changed on disk \u2014 reload or overwrite it before saving";
    return e.io ? fmt::format("Save failed: {}: {}", e.text(), e.io.message()) : fmt::format("Save failed: {}", e.text());
}

// Files from 1 MiB (1048576 bytes) up are read on a worker; the second limit, 64 MiB, is the one
// handed to both reads.
constexpr std::size_t worker_bytes = std::size_t{1} << 20;
constexpr std::size_t most_bytes = std::size_t{64} << 20;

} // namespace

void DialogEditor::open(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    std::error_code size_error;
    // When the size cannot be found, as for a missing file, control falls through to the direct
    // read below, which tells a missing file from an unreadable one.
    if (const auto size = std::filesystem::file_size(path, size_error); !size_error && size >= worker_bytes) {
        // A second open waits for the first, so the entries are bound in the order they were asked for.
        finish_opening(true);
        // The worker captures a copy of the path and nothing of the editor, so the tab can go on
        // drawing meanwhile. Its outcome travels back in Read: either `failure` is filled or
        // `parsed` is, and finish_opening tells them apart by `failure`.
        opening_.emplace(Opening{base::Worker<Read>::start([path] {
                                     Read read;
                                     auto bytes = base::read_file(path, most_bytes);
                                     if (!bytes)
                                         read.failure = fmt::format("Open failed: {}", bytes.error());
                                     else if (!base::is_valid_utf8(*bytes))
                                         read.failure = "Open failed: the file is not UTF-8 text";
                                     else {
                                         read.parsed.emplace(Document::from_source(*bytes));
                                         read.parsed->take_line_ending(*bytes);
                                     }
                                     // Moved last, since the UTF-8 check, the parse and the line
                                     // ending above still read these bytes.
                                     if (bytes) read.text = std::move(*bytes);
                                     return read;
                                 }),
                                 path, &store, std::nullopt, 0, {}});
        status = opening_note();
        return;
    }
    auto bytes = base::read_file(path, most_bytes);
    std::string text;
    if (!bytes) {
        // lstat looks at a symbolic link itself, so a link whose target is gone counts as present
        // and is reported. With ENOENT, `text` stays empty and the code goes on to open an empty
        // document bound to the path.
        struct stat st {};
        // A file that is there but cannot be read must never be replaced by an empty one.
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
            status = fmt::format("Open failed: {}", bytes.error());
            return;
        }
    } else {
        text = std::move(*bytes);
    }
    if (!base::is_valid_utf8(text)) {
        status = "Open failed: the file is not UTF-8 text";
        return;
    }
    // A second open waits for the first, so the entries are bound in the order they were asked for.
    finish_opening(true);
    // The result is kept apart from `document` until it is known to be good, so a failed open
    // leaves the previous script in place.
    auto opened = Session::open(store, path, std::move(text), &document);
    if (!opened) {
        status = fmt::format("Open failed: {}", opened.error().message);
        return;
    }
    document = std::move(*opened);
    status.reset();
    replace_reset();
}

std::string DialogEditor::opening_note() const {
    if (!opening_) return {};
    return fmt::format("Opening {}\u2026", base::to_utf8_lossy(opening_->path.filename().native()));
}

// Takes a finished read in one or two stages. Without an entry, the text comes from the file and
// is bound to the store here; if a pane's own text wins, a second worker parses that text and the
// next call finds `entry` set. Without `wait`, a read that is not ready yet is left for a later
// call.
void DialogEditor::finish_opening(bool wait) {
    if (!opening_ || (!wait && !opening_->loaded.ready())) return;
    // Moved out and reset first, because the second stage below puts a new Opening into the same
    // member.
    Opening opening = std::move(*opening_);
    opening_.reset();
    Read read = opening.loaded.take();
    if (!opening.entry) {
        if (!read.failure.empty()) {
            status = std::move(read.failure);
            return;
        }
        // The entry takes the text just read, unless a pane's own text there wins over it: that
        // one is then read from the entry on a worker of its own.
        const bool own_text = opening.store->keeps_own_text(opening.path);
        // A copy, because `read.text` is moved away on the next line while the later disk checks
        // still need what the file held.
        std::string on_disk = read.text;
        pellock::store::DocHandle entry = document.entry_for(*opening.store, opening.path, std::move(read.text));
        const std::uint64_t version = entry.version();
        if (own_text) {
            // The entry's text is read here on the calling thread and only parsed on the worker.
            // Braced initialisation runs left to right, so entry.read() is done before the entry
            // is moved into the same Opening.
            opening_.emplace(Opening{base::Worker<Read>::start([text = entry.read()] {
                                         return Read{{}, pellock::Document<Document>(Document::from_source(text)), {}};
                                     }),
                                     opening.path, opening.store, std::move(entry), version, std::move(on_disk)});
            // This goes one level deep at most: the new Opening has an entry, so the nested call
            // skips this whole block.
            if (wait) finish_opening(true);
            return;
        }
        opening.entry = std::move(entry);
        opening.version = version;
        opening.on_disk = std::move(on_disk);
    }
    // `parsed` is set on both ways here: the first stage has returned on a failure, and the second
    // stage always fills it. The version is the one noted when the entry was bound.
    document = Session::opened(std::move(*opening.entry), opening.version, std::move(*read.parsed),
                               std::move(opening.on_disk));
    status.reset();
    replace_reset();
}

bool DialogEditor::save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    // The workspace saves the script it names, the one shown before a script still being read:
    // that one is taken after the save, and never written under the other's name.
    settle_typed_row(false);
    // The session checks the disk at the moment of the save: an outside change not polled yet asks.
    auto result = document.save_as(path, &store);
    // On failure the reason goes to the status line and the false result tells the caller that
    // nothing was saved.
    if (!result) {
        status = save_failure(result.error());
        return false;
    }
    status = saved_status();
    return true;
}

bool DialogEditor::conflict() const {
    using pellock::session::Question;
    return document.question() == Question::Conflict || document.question() == Question::Unreadable;
}

// No command here looks at is_modified(), so a caller that wants to keep unsaved edits has to ask
// the user before calling.
void DialogEditor::execute(Command command) {
    switch (command) {
    case Command::New:
        document = Session(empty_document());
        replace_reset();
        status = "New document";
        return;
    case Command::Open: {
        auto picked = dialogs::open_file(dialog_directory(), {dialogs::Filter{"Dialog", {"pk"}}});
        // A cancelled dialog leaves the document and the status as they were.
        if (picked) open_file(*picked);
        return;
    }
    case Command::Reload: {
        if (!document.path()) {
            status = "No file to reload";
            return;
        }
        // Tested before any reset, so a failed reload keeps the row editors, the draft and the
        // selection.
        if (!document.take_outside()) {
            status = fmt::format("Reload failed: {}", document.refusal().value_or("the file cannot be read"));
            return;
        }
        row_editors.clear();
        replace_reset();
        status = "Reloaded";
        return;
    }
    }
}

void DialogEditor::open_file(const std::filesystem::path& path) {
    auto opened = Session::open_file(path);
    if (opened) {
        document = std::move(*opened);
    } else {
        std::error_code ec;
        // symlink_status does not follow a link, so a dangling link counts as an existing file and
        // is reported instead of being opened as an empty script. This matches the lstat test in
        // open().
        if (opened.error().is_read() && !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            auto fresh = empty_document();
            fresh.path = path;
            fresh.rewatch();
            document = Session(std::move(fresh));
        } else {
            // Unreadable or not UTF-8: the file stays as it is and so does the open document.
            const auto* parse = opened.error().parse_error();
            status = fmt::format("Open failed: {}",
                                 parse ? parse->message : std::get<0>(opened.error().cause).message);
            return;
        }
    }
    status.reset();
    replace_reset();
}

// The conflict is tested first, so an open question blocks even the way through save_as(). With no
// save path, as after the file was removed, the user is asked where to save.
void DialogEditor::save_interactive() {
    if (conflict()) {
        status = "File changed on disk \u2014 reload or overwrite it before saving";
        return;
    }
    if (!save_path()) {
        save_as();
        return;
    }
    (void)write();
}

void DialogEditor::save_as() {
    // A hosted tab shows no dialog of its own; it raises the flag and leaves the document
    // untouched.
    if (hosted) {
        save_as_requested = true;
        return;
    }
    // A removed file's name and folder are proposed, so it is kept where it was with one click.
    std::string name = "untitled.pk";
    if (document.path()) {
        std::string file = document.path()->filename().string();
        // A name that is not UTF-8 is not proposed; "untitled.pk" stays.
        if (base::is_valid_utf8(file)) name = file;
    }
    auto picked = dialogs::save_file(dialogs::SaveOptions{dialog_directory(), name, dialogs::Filter{"Dialog", {"pk"}}});
    if (!picked) return;
    // Only a missing extension is filled in: "scene" becomes "scene.pk", while "scene.txt" is kept
    // as typed.
    if (!picked->has_extension()) picked->replace_extension(".pk");
    settle_typed_row(false);
    auto result = document.save_as(*picked);
    if (!result) {
        status = save_failure(result.error());
        return;
    }
    status = saved_status();
}

// The typed row is settled before the save, so the file gets the line in its stored form.
bool DialogEditor::write() {
    settle_typed_row(false);
    auto result = document.save();
    if (!result) {
        status = save_failure(result.error());
        return false;
    }
    status = saved_status();
    return true;
}

// Checks the file at the document's path, so it has to be called after the save. A reported error
// does not undo the save or change its result.
std::string DialogEditor::saved_status() const {
    if (document.path()) {
        if (auto error = Document::validate(*document.path())) return fmt::format("Saved, but spokel reports: {}", *error);
    }
    return "Saved.";
}

// A bare name such as "a.pk" has no parent folder, so the current directory is used, and "." if
// even that cannot be found.
std::filesystem::path DialogEditor::dialog_directory() const {
    if (document.path() && document.path()->has_parent_path()) return document.path()->parent_path();
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : here;
}

// Row editors and the draft refer to lines, boxes and rows of the text before the step, so both
// are dropped. With nothing to undo, the method returns early and they survive.
void DialogEditor::undo() {
    if (!document.undo()) return;
    row_editors.clear();
    draft.reset();
    reload_player = true;
    revalidate();
    status = "Undo";
}

void DialogEditor::redo() {
    if (!document.redo()) return;
    row_editors.clear();
    draft.reset();
    reload_player = true;
    revalidate();
    status = "Redo";
}

void DialogEditor::revalidate() {
    // Copied only when it changed: a keystroke in a spoken line leaves the marks as they were.
    const auto& fresh = appearance.settings.unknown_event_lines(document.value());
    if (fresh != unknown_event_lines) unknown_event_lines = fresh;
}

// Order matters: the action is applied first, then the focus is corrected, then the player and the
// event marks follow the new text.
void DialogEditor::apply(actions::Action action) {
    auto [moved, row] = actions::apply_as_step(document, std::move(action));
    if (moved && focus) {
        // keys.cpp asks for the focus at the row a line had before its move. The row returned by
        // the step replaces it, so the caret goes with the line: a line moved from row 2 to row 1
        // gets its focus on row 1.
        if (auto* wanted = std::get_if<Focus::Row>(&focus->kind)) wanted->row = row;
    }
    reload_player = true;
    revalidate();
}

void DialogEditor::replace_reset() { adopted_reset(); }

// Clears what points into the replaced script by line, box, row or section. The status is left
// alone, so callers set it themselves.
void DialogEditor::adopted_reset() {
    row_editors.clear();
    typed_row_.reset();
    draft.reset();
    section_selection.clear();
    reload_player = true;
    revalidate();
}

document::SectionPath DialogEditor::selected_path() const {
    // An empty path stands for no selection.
    return section_selection.primary.value_or(document::SectionPath{});
}

} // namespace dialog_editor
