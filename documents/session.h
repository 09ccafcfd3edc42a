// One open document as a tool holds it and the workspace talks to it: the `Document<T>`, its store
// entry and path, the outside-change poll and its conflict, the question waiting for the user,
// the modified state, and the file's bytes and line ending as last read or written: "changed on
// disk" compares with those bytes, and every save of a line-based format writes that line ending.
// The value is reachable for change only through `change`/`edit`, which mark the document modified
// and publish to the entry, so no edit can skip the "*" or the close question.
//
// Once per frame `poll` takes what happened to the file: a clean document takes an outside change
// (or another pane's text) at once; over unsaved edits, for content the reader refuses, or when the
// file was trashed or deleted, the session holds a question until the user answers it, and no save
// writes over the file meanwhile. A rename or move the store learns of is followed: the path, the
// name and the next save go to the new place.
#pragma once

#include "documents/shared_disk.h"
#include "documents/shared_document.h"
#include "documents/unsaved.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pellock::session {

// What the session waits for the user to answer.
enum class Question : std::uint8_t {
    Conflict,   // the file or another pane's text changed under unsaved edits
    Unreadable, // the file changed into content the reader refuses (`refusal` says why)
    Removed,    // the file was trashed or deleted; the document waits for a place to be saved
};

// What one poll did, for the tool's status line and its views.
enum class Polled : std::uint8_t { Nothing, Reloaded, Asked, Followed };

// Where a tool with an undo list of its own stood: taken with each of its steps, handed back when
// the step is put back, so that a value returned to is saved exactly when it was saved then.
struct Mark {
    std::uint64_t reads = 0; // the session's reads and writes of the file so far
    bool clean = false;
};

// Numbers the sessions made in this process, see Session::serial.
inline std::atomic<std::uint64_t> sessions_made{0};
// Numbers the values the sessions of this process held, see Session::version.
inline std::atomic<std::uint64_t> versions_made{0};

template <FileFormat T> class Session {
  public:
    explicit Session(Document<T> document) : shared_(std::move(document)) {}
    explicit Session(shared::SharedDocument<T> shared) : shared_(std::move(shared)) {}
    // A document bound to its entry whose file holds `bytes` (just read), which the disk checks
    // compare with.
    Session(shared::SharedDocument<T> shared, std::string bytes) : shared_(std::move(shared)) {
        rest_on(std::move(bytes));
    }
    // A document of a file that holds `bytes` (just read), bound to no store entry.
    Session(Document<T> document, std::string bytes) : shared_(std::move(document)) { rest_on(std::move(bytes)); }

    // Bound to `entry`, loading the text it holds; with `bytes` just read from its file, the disk
    // checks compare with those.
    [[nodiscard]] static std::expected<Session, typename T::Error>
    open_entry(store::DocHandle entry, std::optional<std::string> bytes = std::nullopt) {
        auto opened = shared::SharedDocument<T>::open(std::move(entry));
        if (!opened) return std::unexpected(std::move(opened.error()));
        Session session(std::move(*opened));
        if (bytes) session.rest_on(std::move(*bytes));
        return session;
    }

    // Binds to the store's entry for `path`, loading `text` just read from it; a clean session
    // already bound to that entry takes the file's text (see shared::reopen).
    [[nodiscard]] static std::expected<Session, typename T::Error> open(store::DocumentStore& store,
                                                                        const std::filesystem::path& path,
                                                                        std::string text,
                                                                        const Session* previous = nullptr) {
        // The entry that takes the text and the disk checks share it.
        auto on_disk = std::make_shared<std::string>(std::move(text));
        store::DocHandle entry = previous ? shared::reopen(previous->shared_, store, path, on_disk)
                                          : store.open(path, on_disk);
        auto opened = shared::SharedDocument<T>::open(std::move(entry));
        if (!opened) return std::unexpected(std::move(opened.error()));
        Session session(std::move(*opened));
        session.rest_on(std::move(on_disk));
        return session;
    }

    // As `open`, for a document loaded elsewhere (on a worker) from the text `entry` held at
    // `version`, while its file held `bytes`.
    [[nodiscard]] static Session opened(store::DocHandle entry, std::uint64_t version, Document<T> document,
                                        std::string bytes) {
        Session session(shared::SharedDocument<T>::bound(std::move(entry), version, std::move(document)));
        session.rest_on(std::move(bytes));
        return session;
    }
    // The same with the file's bytes shared with `entry` (see entry_for), held once.
    [[nodiscard]] static Session opened(store::DocHandle entry, std::uint64_t version, Document<T> document,
                                        store::SharedText bytes) {
        Session session(shared::SharedDocument<T>::bound(std::move(entry), version, std::move(document)));
        session.rest_on(std::move(bytes));
        return session;
    }

    // As `opened`, for a document that already rests on its file's bytes (Document::rest_on, done on
    // the worker too: for a large document that comparison is the dear part of binding it).
    [[nodiscard]] static Session opened_resting(store::DocHandle entry, std::uint64_t version, Document<T> document) {
        return Session(shared::SharedDocument<T>::bound(std::move(entry), version, std::move(document)));
    }

    // The entry `open` with this session as `previous` binds to for `text` just read from `path`.
    [[nodiscard]] store::DocHandle entry_for(store::DocumentStore& store, const std::filesystem::path& path,
                                             std::string text) const {
        return shared::reopen(shared_, store, path, std::make_shared<std::string>(std::move(text)));
    }
    // An entry that takes `text` shares it with the caller.
    [[nodiscard]] store::DocHandle entry_for(store::DocumentStore& store, const std::filesystem::path& path,
                                             const store::SharedText& text) const {
        return shared::reopen(shared_, store, path, text);
    }

    // Reads and loads the file without a store (a tool used outside the workspace); its bytes are
    // what the disk checks compare with.
    [[nodiscard]] static std::expected<Session, OpenError<typename T::Error>>
    open_file(const std::filesystem::path& path) {
        auto bytes = base::read_file(path);
        if (!bytes) return std::unexpected(OpenError<typename T::Error>{ReadError{std::move(bytes.error())}});
        std::string on_disk = *bytes;
        auto document = Document<T>::loaded_from(std::move(*bytes), path);
        if (!document) return std::unexpected(OpenError<typename T::Error>{std::move(document.error())});
        document->path = path;
        document->rewatch();
        Session session(std::move(*document));
        session.rest_on(std::move(on_disk));
        return session;
    }

    [[nodiscard]] const T& value() const { return shared_.doc.value; }
    [[nodiscard]] const Document<T>& document() const { return shared_.doc; }
    [[nodiscard]] const std::optional<store::DocHandle>& handle() const { return shared_.handle; }
    // The document's file, kept for its name after the file was removed.
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return shared_.doc.path; }
    // Where a plain save writes: none for an untitled document or a removed file, so the host asks.
    // A move or removal the store learned of counts before the next poll (a tab that is not drawn
    // is saved by the close question where its file is now, never under the old name).
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const {
        if (question_ == Question::Removed || entry_gone()) return std::nullopt;
        if (shared_.handle && shared_.doc.path) return shared_.handle->path();
        return shared_.doc.path;
    }
    // The file's name for titles and questions; "Untitled" without a path.
    [[nodiscard]] std::string name() const {
        if (!path()) return "Untitled";
        const std::filesystem::path& now = shared_.handle ? shared_.handle->path() : *path();
        return base::to_utf8_lossy(now.filename().native());
    }
    [[nodiscard]] bool is_modified() const { return shared_.doc.is_modified() || removed_ || entry_gone(); }
    // What a close question names and saves: this document while modified, by its file's name
    // (kept after the file was removed, when only a save under a new name keeps the edits).
    [[nodiscard]] std::vector<Unsaved> unsaved() const {
        if (!is_modified()) return {};
        return {Unsaved{name(), save_path()}};
    }
    [[nodiscard]] const std::optional<Question>& question() const { return question_; }
    // Which document this is, for what belongs to it alone (a field's edit): another number for
    // every session made (a file opened, a new document), the same through its edits, reloads and
    // saves, and kept by a move.
    [[nodiscard]] std::uint64_t serial() const { return serial_; }
    // Which value this is, for what is derived from it (rows, lanes, layouts): another number
    // whenever the value may have changed (every change, undo, redo, reload, another pane's text
    // taken), never one another value of any session had; reads, saves and quiet polls keep it.
    [[nodiscard]] std::uint64_t version() const { return version_; }
    // The file was trashed or deleted, also while another question is open: only a save under a
    // new name keeps the document.
    [[nodiscard]] bool removed() const { return removed_ || entry_gone(); }
    // Whether the value shown is another pane's unsaved text, taken by the last poll: that pane
    // carries the modified mark, and this one goes back to the file if the text is discarded.
    [[nodiscard]] bool follows_other_pane() const { return following_; }
    // Whether the last poll's reload took a change of the file itself (another program's or
    // another window's), rather than a text of a pane of this window.
    [[nodiscard]] bool reloaded_from_outside() const { return from_outside_; }
    // Whether another pane wrote a text this session has not taken or answered yet.
    [[nodiscard]] bool changed_elsewhere() const { return shared_.changed_elsewhere(); }
    // The reader's error while the file's content is refused.
    [[nodiscard]] const std::optional<std::string>& refusal() const { return shared_.doc.refusal; }

    // A change to the value that is not a finished step yet (a drag, typing): the document is
    // modified from now on; `commit` makes it one undo step.
    template <class F> decltype(auto) change(F&& f) {
        // A change without a place: the pending step is compared whole (see edit_at).
        shared_.doc.forget_hint();
        shared_.doc.pending_edit = true;
        return changed(std::forward<F>(f));
    }
    // A change that may turn out to change nothing (a pointer event a tool ignored, widgets bound
    // to the value's fields for one frame): `f` answers whether it changed the value, and only then
    // is the document modified, so an idle frame stays clean.
    template <class F> bool change_if(F&& f) {
        const bool changed = std::forward<F>(f)(shared_.doc.value);
        if (!changed) return false;
        new_version();
        shared_.doc.forget_hint();
        shared_.doc.pending_edit = true;
        shared_.owe_publish();
        return true;
    }
    // A change to what only the companion files carry (`extra_files`), such as positions in a
    // layout: modified, and nothing to publish, since the panes share the main text only.
    template <class F> void change_companions(F&& f) {
        shared_.doc.forget_hint();
        shared_.doc.pending_edit = true;
        new_version();
        std::forward<F>(f)(shared_.doc.value);
    }
    // An edit the tool holds outside the value until it writes it in (dial values kept apart until
    // a save): the document is modified from now on, though nothing changed or was published yet.
    void note_held_edit() {
        shared_.doc.forget_hint();
        shared_.doc.pending_edit = true;
    }
    // What the reader's own rules complete in a value just loaded (a default it names filled in):
    // no edit and not modified, but offered to the other panes, which then load the same.
    template <class F> void complete_loaded(F&& f) {
        new_version();
        std::forward<F>(f)(shared_.doc.value);
        shared_.publish_changes();
    }
    // A change to state the value carries that no file holds (a text caret): neither modified nor
    // published.
    template <class F> void change_unsaved_state(F&& f) {
        new_version();
        std::forward<F>(f)(shared_.doc.value);
    }
    // A change within a gesture still going on (a drag, a field being typed): the document is
    // modified from now on, but the other panes are offered its text only by the `commit` that ends
    // the gesture, so a large document is not printed again for every frame of it.
    template <class F> decltype(auto) change_held(F&& f) {
        shared_.doc.pending_edit = true;
        new_version();
        return std::forward<F>(f)(shared_.doc.value);
    }
    // A change within a gesture that may turn out to change nothing (a field bound for a frame, a
    // drag that did not move): `f` answers whether it changed the value, and only then is the
    // document modified; as for change_held, the other panes are offered it by the commit.
    template <class F> bool change_held_if(F&& f) {
        if (!std::forward<F>(f)(shared_.doc.value)) return false;
        shared_.doc.pending_edit = true;
        return true;
    }
    // One complete edit: one undo step when it changed the stored form.
    template <class F> decltype(auto) edit(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            change(std::forward<F>(f));
            commit();
        } else {
            decltype(auto) result = change(std::forward<F>(f));
            commit();
            return result;
        }
    }
    // One complete edit whose place the editor knows (`Steps<T>::Hint`, documents/history.h): its
    // undo step is made from that place alone, without comparing the whole value.
    template <class Hint, class F> decltype(auto) edit_at(const Hint& hint, F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            change_at(hint, std::forward<F>(f));
            commit();
        } else {
            decltype(auto) result = change_at(hint, std::forward<F>(f));
            commit();
            return result;
        }
    }
    // One complete edit whose place only the edit itself finds out (an operation that tracks the
    // lines it touched): `place` answers it from the value afterwards, or none when it cannot tell,
    // and then the undo step compares the whole value.
    template <class F, class Place> decltype(auto) edit_placed(F&& f, Place&& place) {
        auto mark = [&] {
            if (auto hint = std::forward<Place>(place)(std::as_const(shared_.doc.value))) {
                shared_.doc.change_at(*hint);
            } else {
                shared_.doc.forget_hint();
                shared_.doc.pending_edit = true;
            }
            shared_.owe_publish();
            commit();
        };
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            std::forward<F>(f)(shared_.doc.value);
            mark();
        } else {
            decltype(auto) result = std::forward<F>(f)(shared_.doc.value);
            mark();
            return result;
        }
    }
    // A change whose place the editor knows, not a finished step yet (one move of a drag): the
    // places of a drag's changes together make its undo step.
    template <class Hint, class F> decltype(auto) change_at(const Hint& hint, F&& f) {
        shared_.doc.change_at(hint);
        shared_.doc.pending_edit = true;
        return changed(std::forward<F>(f));
    }
    // The undo step; the entry is offered the value when someone needs it, as after each change.
    void commit() {
        shared_.doc.commit();
        shared_.owe_publish();
    }
    // The entry is offered the value when someone needs it, as after a commit: a run of undos of a
    // large document prints it once.
    [[nodiscard]] bool undo() {
        const bool moved = shared_.doc.undo();
        if (moved) new_version();
        shared_.owe_publish();
        return moved;
    }
    [[nodiscard]] bool redo() {
        const bool moved = shared_.doc.redo();
        if (moved) new_version();
        shared_.owe_publish();
        return moved;
    }
    // Holds the undo step open while a gesture goes on, and records it when the gesture ends
    // (Document::hold_step). The value stays as it is, so its version stays and nothing is
    // published: a tool may call it every frame without printing a large document each time.
    void hold_step(bool held) { shared_.doc.hold_step(held); }
    // Operations on the whole document that keep its state right by themselves (merge, backups).
    template <class F> decltype(auto) with_document(F&& f) {
        // What the tool marked before may no longer be what the file holds.
        ++reads_;
        new_version();
        return shared_.edit(std::forward<F>(f));
    }

    // For a tool that keeps its own undo list: the mark of its present step, and the value put
    // back to a marked step (through `change`), which is saved again exactly when it was saved at
    // the mark and the file was neither read nor written since.
    [[nodiscard]] Mark mark() const { return Mark{reads_, !is_modified()}; }
    // Such a tool's document keeps no undo snapshots of its own (Document::keep_no_snapshots).
    void keep_no_snapshots() { shared_.doc.keep_no_snapshots(); }

    // The undo list keeps at most `max_len` steps (Document::limit_history).
    void limit_history(std::size_t max_len) { shared_.doc.limit_history(max_len); }
    // Undo starts afresh from the present value, which stays as modified as it was
    // (Document::forget_history).
    void forget_history() { shared_.doc.forget_history(); }
    void returned_to(const Mark& at) {
        if (!at.clean || at.reads != reads_ || removed_) return;
        // The file still holds what it held then, in whatever form.
        std::string on_disk = shared_.doc.saved_bytes();
        shared_.doc.mark_clean();
        shared_.doc.set_saved_bytes(std::move(on_disk));
    }

    // Once per frame: a move the store learned of, the file on disk, then other panes' text.
    Polled poll() {
        const Polled polled = poll_once();
        if (polled == Polled::Reloaded) new_version();
        return polled;
    }
  private:
    Polled poll_once() {
        from_outside_ = false;
        if (shared::follow_entry(shared_)) return Polled::Followed;
        if (shared_.handle && shared_.handle->gone() && !removed_) return remove();
        const std::optional<DiskChange> disk = shared::poll_disk(shared_);
        // The file is back (restored from the trash, written again): no longer removed, and with the
        // bytes last read or written, nothing else changed either.
        const bool returned = shared_.doc.take_returned() && removed_;
        if (returned) came_back();
        if (returned && !disk) return shared_.doc.is_modified() ? Polled::Followed : Polled::Reloaded;
        if (disk == DiskChange::Reloaded) {
            ++reads_;
            rest_on_file();
            question_.reset();
            following_ = false;
            from_outside_ = true;
            return Polled::Reloaded;
        }
        // The pane whose unsaved text this one showed is gone without saving it (its edits were
        // discarded): back to what the file holds, never keeping the dropped text as if saved.
        if (following_ && !shared_.doc.is_modified() && !question_ && !shared_.text_of_a_live_pane()) {
            following_ = false;
            if (shared::reload_from_disk(shared_)) {
                ++reads_;
                rest_on_file();
                return Polled::Reloaded;
            }
        }
        if (disk == DiskChange::Removed) return remove();
        if (disk == DiskChange::Conflict) return ask_about_outside();
        if (disk == DiskChange::Unreadable) return ask(Question::Unreadable);
        if (shared_.changed_elsewhere()) {
            if (!is_modified() && take_entry()) {
                // Clean again (undone): the other pane's text is taken and nothing is asked.
                question_.reset();
                following_ = shared_.text_of_other_pane();
                return Polled::Reloaded;
            }
            return ask(Question::Conflict);
        }
        return Polled::Nothing;
    }

  public:
    // For a document bound to no store, told by the workspace of a file or folder renamed, moved,
    // trashed or deleted in the Files tool: a move takes the path and the next save along; a
    // removal of the file (or a folder holding it) leaves it open, modified, waiting for a place.
    void relocated(const store::Relocation& change) {
        if (!path() || shared_.handle) return;
        if (auto moved = store::relocated_path(*path(), change)) {
            shared_.doc.path = std::move(*moved);
            shared_.doc.rewatch();
            return;
        }
        // At or under what was removed: "moved to where it was" names exactly those paths.
        if (!change.to && store::relocated_path(*path(), {change.from, change.from}) && !removed_) remove();
    }

    // The answers. Reload takes the file's (or the other pane's) content, clean; false when it
    // cannot be read or loaded, and then the question stays, with the reader's error in `refusal`
    // when the file's content is what it refuses.
    [[nodiscard]] bool take_outside() {
        const bool from_entry = taking_entry();
        const bool taken = from_entry ? take_entry() : shared::reload_from_disk(shared_);
        if (!taken) {
            if (!from_entry && path()) {
                if (auto bytes = base::read_file(*path())) {
                    if (auto loaded = T::load(*bytes, path()); !loaded)
                        shared_.doc.refusal = load_error_text(loaded.error());
                }
            }
            return false;
        }
        ++reads_;
        new_version();
        if (!from_entry) rest_on_file();
        question_.reset();
        following_ = from_entry && shared_.text_of_other_pane();
        return true;
    }
    // Another pane's newer text of the entry taken as one undo step, whatever this side holds (a
    // tool whose rule is to follow the shared text; undo brings its own version back). The document
    // is modified unless the text is the saved one. A text the reader refuses is passed over, its
    // version counted as seen. True when the value changed.
    bool adopt_entry() {
        if (!shared_.changed_elsewhere()) return false;
        shared_.seen_version = shared_.handle->version();
        auto loaded = T::load(shared_.handle->read(), shared_.handle->path());
        if (!loaded) return false;
        shared_.doc.forget_hint();
        shared_.doc.value = std::move(*loaded);
        shared_.doc.pending_edit = true;
        shared_.doc.commit();
        new_version();
        return true;
    }
    // Whether an answer of Reload takes another pane's text (rather than the file's).
    [[nodiscard]] bool taking_entry() const {
        return shared_.changed_elsewhere() && !shared_.doc.disk_differs();
    }
    // The tool cannot show the value it holds, which the reader took (what the tool builds from it
    // fails, for `reason`): asked as content the reader refuses, so no save writes over the file
    // until the user chooses.
    void refuse(std::string reason) {
        shared_.doc.refusal = std::move(reason);
        ask(Question::Unreadable);
    }

    // The file of a document bound to no store entry was renamed or moved (the store's entries
    // follow by themselves): its path, its name and its next save go to `to`.
    void relocate(std::filesystem::path to) {
        if (shared_.handle) return;
        shared_.doc.path = std::move(to);
        if (shared_.doc.watcher) shared_.doc.rewatch();
    }

    // Keeps this side: the next save writes over the outside change.
    void keep_mine() {
        ++reads_;
        shared_.overwrite_handle();
        // The file's present bytes are seen: the save's own check lets this side over them.
        if (shared_.doc.path) {
            if (auto bytes = base::read_file(*shared_.doc.path)) {
                shared_.doc.set_saved_bytes(std::move(*bytes));
                shared_.doc.saved_bytes_unread();
            }
        }
        if (question_ != Question::Removed) question_.reset();
    }

    // Keeps this side over another pane's text alone: an outside change of the file, or its
    // removal, is still asked about.
    void keep_mine_over_panes() {
        shared_.overwrite_handle();
        if (question_ != Question::Conflict) return;
        if (removed_)
            question_ = Question::Removed;
        else if (!shared_.doc.disk_differs())
            question_.reset();
    }

    // Merges the file's content into this side's edits (three-way, from what the file held before,
    // each side in the stored form): the value holds both and stays modified, and the file's
    // present bytes count as seen, so the next save writes the merge over them. False when they
    // conflict, the file cannot be read or the conflict is with another pane's text, and then the
    // question stays.
    [[nodiscard]] bool merge_outside() {
        if (!path() || taking_entry()) return false;
        // Read before the merge reads it: a change after this one is still seen by the save's check.
        auto theirs = base::read_file(*path());
        if (!theirs) return false;
        // A file written in another form than the stored one would differ from this side on every line.
        const std::string before = shared_.doc.saved_bytes();
        const std::optional<std::string> base = Document<T>::stored_form(before, path());
        const std::optional<std::string> their_side = Document<T>::stored_form(*theirs, path());
        auto merged = pellock::merge<T>(base.value_or(before), shared_.doc.value.store(),
                                        their_side.value_or(*theirs), path());
        if (!merged) return false;
        change([&](T& value) { value = std::move(*merged); });
        shared_.doc.take_line_ending(*theirs);
        shared_.doc.set_saved_bytes(std::move(*theirs));
        shared_.doc.saved_bytes_unread();
        ++reads_;
        if (question_ != Question::Removed) question_.reset();
        return true;
    }

    // Writes to the document's own file; refused while a question is open (the outside change
    // would be written over unseen) and without a place to save.
    [[nodiscard]] std::expected<void, SaveError> save() {
        // Where the file is now, or no place at all.
        (void)shared::follow_entry(shared_);
        if (entry_gone() && !removed_) remove();
        if (question_ == Question::Conflict || question_ == Question::Unreadable)
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        if (!save_path()) return std::unexpected(SaveError{SaveError::Kind::NoPath, {}});
        // An outside change the poll has not seen yet is asked about too, never written over.
        if (shared_.doc.disk_differs()) {
            ask_about_outside();
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        }
        auto written = shared_.edit([](Document<T>& d) { return d.save(); });
        if (written) {
            ++reads_;
            following_ = false;
        }
        return written;
    }
    // Writes to `target` (the user chose it), binds to its entry in `store` when given (without a
    // store a save elsewhere leaves the entry, which stays the old file's), and settles any question.
    [[nodiscard]] std::expected<void, SaveError> save_as(const std::filesystem::path& target,
                                                         store::DocumentStore* store = nullptr) {
        // A save to the document's own file is a plain save, with its checks.
        if (save_path() &&
            base::paths_equal(base::normalised_absolute(*save_path()), base::normalised_absolute(target))) {
            if (question_ == Question::Conflict || question_ == Question::Unreadable)
                return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
            if (shared_.doc.disk_differs()) {
                ask_about_outside();
                return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
            }
        }
        const bool elsewhere = !save_path() || !base::paths_equal(base::normalised_absolute(*save_path()),
                                                                  base::normalised_absolute(target));
        auto written = shared_.edit([&](Document<T>& d) { return d.save_as(target); });
        if (!written) return written;
        settle_at(target, store, elsewhere);
        return {};
    }
    // A save by other means, for a format whose file is not its stored form (an image export): with
    // the checks of save_as, `write(target)` writes the file and answers the bytes it wrote (or the
    // error). The document then counts as saved at `target`, and the disk checks compare with those
    // bytes.
    template <class W>
    [[nodiscard]] std::expected<void, SaveError> save_written(const std::filesystem::path& target,
                                                              store::DocumentStore* store, W&& write) {
        if (auto checked = check_write(target); !checked) return checked;
        std::expected<std::string, SaveError> bytes = std::forward<W>(write)(target);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        wrote(target, store, std::move(*bytes));
        return {};
    }
    // The checks of such a save, for one written apart (on a worker): refused, asking, while a
    // question is open or the file changed unseen, when `target` is the document's own file.
    [[nodiscard]] std::expected<void, SaveError> check_write(const std::filesystem::path& target) {
        if (writes_elsewhere(target)) return {};
        if (question_ == Question::Conflict || question_ == Question::Unreadable)
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        if (shared_.doc.disk_differs()) {
            ask(Question::Conflict);
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        }
        return {};
    }
    // Such a save wrote `bytes` to `target` (checked by check_write first): the document counts as
    // saved there, and the disk checks compare with those bytes.
    void wrote(const std::filesystem::path& target, store::DocumentStore* store, std::string bytes) {
        const bool elsewhere = writes_elsewhere(target);
        shared_.doc.path = target;
        shared_.doc.rewatch();
        shared_.doc.mark_clean();
        shared_.doc.set_saved_bytes(std::move(bytes));
        settle_at(target, store, elsewhere);
    }

    // The file just written holds less than the value (a flat picture of a layered sprite): the
    // document stays modified, whatever is committed after, until it is saved whole.
    void keep_modified() { shared_.doc.history.leave_saved(); }

  private:
    [[nodiscard]] bool writes_elsewhere(const std::filesystem::path& target) const {
        return !save_path() ||
               !base::paths_equal(base::normalised_absolute(*save_path()), base::normalised_absolute(target));
    }
    // Runs `f` on the value; the entry is offered its text when someone needs it, not per change.
    template <class F> decltype(auto) changed(F&& f) {
        new_version();
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            std::forward<F>(f)(shared_.doc.value);
            shared_.owe_publish();
        } else {
            decltype(auto) result = std::forward<F>(f)(shared_.doc.value);
            shared_.owe_publish();
            return result;
        }
    }
    [[nodiscard]] bool entry_gone() const { return shared_.handle && shared_.handle->gone(); }
    // Saved at `target`: bound to its entry in `store` when given (without a store a save elsewhere
    // leaves the entry, which stays the old file's), and no question is left.
    void settle_at(const std::filesystem::path& target, store::DocumentStore* store, bool elsewhere) {
        if (store) {
            if constexpr (shared::EntryHoldsFile<T>)
                shared_.attach(store->write(target, shared_.doc.saved_bytes()));
            else
                shared_.attach(store->write(target, shared_.doc.value.store()));
        } else if (elsewhere) {
            shared_.handle.reset();
        }
        ++reads_;
        removed_ = false;
        following_ = false;
        question_.reset();
    }
    // The file holds `bytes`, which the disk checks compare with; a format whose stored form
    // differs from what it read (line endings, spacing) would otherwise see a change in its own
    // file at the first check. Nothing is kept twice when the two agree.
    void rest_on(std::string bytes) { shared_.doc.rest_on(std::move(bytes)); }
    void rest_on(std::shared_ptr<const std::string> bytes) { shared_.doc.rest_on(std::move(bytes)); }
    void rest_on_file() {
        if (!shared_.doc.path) return;
        if (auto bytes = base::read_file(*shared_.doc.path)) rest_on(std::move(*bytes));
    }
    // Another pane's text, clean; the file is still believed to hold what it held, so the disk
    // checks keep comparing with the file.
    bool take_entry() {
        std::string on_disk = shared_.doc.saved_bytes();
        if (!shared_.take_handle_version()) return false;
        shared_.doc.set_saved_bytes(std::move(on_disk));
        ++reads_;
        return true;
    }
    // An outside change of the file under unsaved edits: a conflict, or, when the reader refuses
    // the file's new content, that question with the reader's error (reloading cannot answer it).
    Polled ask_about_outside() {
        if (shared_.doc.path) {
            if (auto bytes = base::read_file(*shared_.doc.path)) {
                auto loaded = T::load(*bytes, shared_.doc.path);
                if (!loaded) {
                    shared_.doc.refusal = load_error_text(loaded.error());
                    return ask(Question::Unreadable);
                }
            }
        }
        return ask(Question::Conflict);
    }
    Polled ask(Question q) {
        question_ = q;
        return Polled::Asked;
    }
    // The removed file is there again. An entry the store let go (trashed in the workspace) is
    // left: the document goes on with the file alone.
    void came_back() {
        removed_ = false;
        if (entry_gone()) shared_.handle.reset();
        if (question_ == Question::Removed) question_.reset();
    }
    Polled remove() {
        removed_ = true;
        return ask(Question::Removed);
    }

    shared::SharedDocument<T> shared_;
    std::optional<Question> question_;
    // The file is gone: the edits can only live on through a save elsewhere.
    bool removed_ = false;
    // The value is another pane's unsaved text (see follows_other_pane).
    bool following_ = false;
    bool from_outside_ = false;
    // Raised by every read and write of the file (and of another pane's text), see `Mark`.
    std::uint64_t reads_ = 0;
    std::uint64_t serial_ = ++sessions_made;
    std::uint64_t version_ = ++versions_made;
    void new_version() { version_ = ++versions_made; }
};

} // namespace pellock::session
