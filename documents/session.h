// One open document as a tool holds it and the workspace talks to it: the `Document<T>`, its store
// entry and path, the outside-change poll and its conflict, the question waiting for the user and
// the modified state. The value is reachable for change only through `change`/`edit`, which mark
// the document modified and publish to the entry, so no edit can skip the "*" or the close question.
//
// Once per frame `poll` takes what happened to the file: a clean document takes an outside change
// (or another pane's text) at once; over unsaved edits, for content the reader refuses, or when the
// file was trashed or deleted, the session holds a question until the user answers it, and no save
// writes over the file meanwhile. A rename or move the store learns of is followed: the path, the
// name and the next save go to the new place.
#pragma once

#include "documents/shared_disk.h"
#include "documents/shared_document.h"

#include "base/hash.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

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

template <FileFormat T> class Session {
  public:
    // The file's bytes as they are now are no outside change, also when they are in another form
    // than the format's own (spacing, order).
    explicit Session(Document<T> document) : shared_(std::move(document)) { note_file(); }
    explicit Session(shared::SharedDocument<T> shared) : shared_(std::move(shared)) { note_file(); }

    // Binds to the store's entry for `path`, loading `text` just read from it; a clean session
    // already bound to that entry takes the file's text (see shared::reopen).
    [[nodiscard]] static std::expected<Session, typename T::Error> open(store::DocumentStore& store,
                                                                        const std::filesystem::path& path,
                                                                        std::string text,
                                                                        const Session* previous = nullptr) {
        const std::uint64_t read = base::fnv1a64(text);
        store::DocHandle entry = previous ? shared::reopen(previous->shared_, store, path, std::move(text))
                                          : store.open(path, std::move(text));
        auto opened = shared::SharedDocument<T>::open(std::move(entry));
        if (!opened) return std::unexpected(std::move(opened.error()));
        return Session(std::move(*opened), read);
    }

    [[nodiscard]] const T& value() const { return shared_.doc.value; }
    [[nodiscard]] const Document<T>& document() const { return shared_.doc; }
    [[nodiscard]] const std::optional<store::DocHandle>& handle() const { return shared_.handle; }
    // The document's file, kept for its name after the file was removed.
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return shared_.doc.path; }
    // Where a plain save writes: none for an untitled document or a removed file, so the host asks.
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const {
        if (question_ == Question::Removed) return std::nullopt;
        return shared_.doc.path;
    }
    // The file's name for titles and questions; "Untitled" without a path.
    [[nodiscard]] std::string name() const {
        if (!path()) return "Untitled";
        return base::to_utf8_lossy(path()->filename().native());
    }
    [[nodiscard]] bool is_modified() const { return shared_.doc.is_modified() || removed_; }
    [[nodiscard]] const std::optional<Question>& question() const { return question_; }
    // Whether another pane wrote a text this session has not taken or answered yet.
    [[nodiscard]] bool changed_elsewhere() const { return shared_.changed_elsewhere(); }
    // The reader's error while the file's content is refused.
    [[nodiscard]] const std::optional<std::string>& refusal() const { return shared_.doc.refusal; }

    // A change to the value that is not a finished step yet (a drag, typing): the document is
    // modified from now on; `commit` makes it one undo step.
    template <class F> decltype(auto) change(F&& f) {
        shared_.doc.pending_edit = true;
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
            std::forward<F>(f)(shared_.doc.value);
            shared_.publish_changes();
        } else {
            decltype(auto) result = std::forward<F>(f)(shared_.doc.value);
            shared_.publish_changes();
            return result;
        }
    }
    // A change to what only the companion files carry (`extra_files`), such as positions in a
    // layout: modified, and nothing to publish, since the panes share the main text only.
    template <class F> void change_companions(F&& f) {
        shared_.doc.pending_edit = true;
        std::forward<F>(f)(shared_.doc.value);
    }
    // An edit the tool holds outside the value until it writes it in (dial values kept apart until
    // a save): the document is modified from now on, though nothing changed or was published yet.
    void note_held_edit() { shared_.doc.pending_edit = true; }
    // A change to state the value carries that no file holds (a text caret): neither modified nor
    // published.
    template <class F> void change_unsaved_state(F&& f) { std::forward<F>(f)(shared_.doc.value); }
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
    void commit() {
        shared_.edit([](Document<T>& d) { d.commit(); });
    }
    [[nodiscard]] bool undo() {
        return shared_.edit([](Document<T>& d) { return d.undo(); });
    }
    [[nodiscard]] bool redo() {
        return shared_.edit([](Document<T>& d) { return d.redo(); });
    }
    // Operations on the whole document that keep its state right by themselves (merge, backups).
    template <class F> decltype(auto) with_document(F&& f) {
        // What the tool marked before may no longer be what the file holds.
        ++reads_;
        return shared_.edit(std::forward<F>(f));
    }

    // For a tool that keeps its own undo list: the mark of its present step, and the value put
    // back to a marked step (through `change`), which is saved again exactly when it was saved at
    // the mark and the file was neither read nor written since.
    [[nodiscard]] Mark mark() const { return Mark{reads_, !is_modified()}; }
    void returned_to(const Mark& at) {
        if (at.clean && at.reads == reads_ && !removed_) shared_.doc.mark_clean();
    }

    // Once per frame: a move the store learned of, the file on disk, then other panes' text.
    Polled poll() {
        if (shared::follow_entry(shared_)) return Polled::Followed;
        if (shared_.handle && shared_.handle->gone() && !removed_) return remove();
        const std::optional<DiskChange> disk = shared::poll_disk(shared_);
        if (disk == DiskChange::Reloaded) {
            ++reads_;
            note_file();
            question_.reset();
            return Polled::Reloaded;
        }
        if (disk == DiskChange::Removed) return remove();
        // The file as it was read, only in another form than the value's: nothing changed.
        if (disk == DiskChange::Conflict && file_changed()) return ask(Question::Conflict);
        if (disk == DiskChange::Unreadable) return ask(Question::Unreadable);
        if (shared_.changed_elsewhere()) {
            if (!is_modified() && take_entry()) return Polled::Reloaded;
            return ask(Question::Conflict);
        }
        return Polled::Nothing;
    }

    // The answers. Reload takes the file's (or the other pane's) content, clean; false when it
    // cannot be read or loaded, and then the question stays, with the reader's error in `refusal`
    // when the file's content is what it refuses.
    [[nodiscard]] bool take_outside() {
        const bool from_entry = taking_entry();
        const bool taken = from_entry ? take_entry() : shared::reload_from_disk(shared_);
        if (taken) {
            ++reads_;
            if (!from_entry) note_file();
            question_.reset();
        } else if (!from_entry && path()) {
            if (auto bytes = base::read_file(*path())) {
                if (auto loaded = T::load(*bytes, path()); !loaded)
                    shared_.doc.refusal = load_error_text(loaded.error());
            }
        }
        return taken;
    }
    // Whether an answer of Reload takes another pane's text (rather than the file's).
    [[nodiscard]] bool taking_entry() const { return shared_.changed_elsewhere() && !file_changed(); }
    // Keeps this side: the next save writes over the outside change.
    void keep_mine() {
        ++reads_;
        shared_.overwrite_handle();
        // The file's present bytes are seen: the save's own check lets this side over them.
        if (shared_.doc.path) {
            if (auto bytes = base::read_file(*shared_.doc.path))
                shared_.doc.set_saved_bytes(std::move(*bytes));
        }
        read_.reset();
        if (question_ != Question::Removed) question_.reset();
    }

    // Answers a conflict with the file by the format's three-way merge (base: the bytes last read
    // or written, this side, the file): the merged value is an unsaved edit over the file as it is
    // now, and the question goes. False, and the question stays, when the conflict is with another
    // pane's text, the file cannot be read or the two do not merge.
    [[nodiscard]] bool merge_outside() {
        if (question_ != Question::Conflict || !path() || taking_entry()) return false;
        auto theirs = base::read_file(*path());
        if (!theirs) return false;
        auto merged =
            pellock::merge<T>(shared_.doc.saved_bytes(), shared_.doc.value.store(), *theirs, path());
        if (!merged) return false;
        // Their side in the stored form is the base of the next merge, as the value's own is.
        auto loaded = T::load(*theirs, path());
        if (!loaded) return false;
        change([&](T& value) { value = std::move(*merged); });
        shared_.doc.set_saved_bytes(loaded->store());
        read_ = base::fnv1a64(*theirs);
        ++reads_;
        question_.reset();
        return true;
    }

    // Writes to the document's own file; refused while a question is open (the outside change
    // would be written over unseen) and without a place to save.
    [[nodiscard]] std::expected<void, SaveError> save() {
        if (question_ == Question::Conflict || question_ == Question::Unreadable)
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        if (!save_path()) return std::unexpected(SaveError{SaveError::Kind::NoPath, {}});
        // An outside change the poll has not seen yet is asked about too, never written over.
        if (file_changed()) {
            ask(Question::Conflict);
            return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
        }
        auto written = shared_.edit([](Document<T>& d) { return d.save(); });
        if (written) {
            ++reads_;
            read_.reset();
        }
        return written;
    }
    // Writes to `target` (the user chose it), binds to its entry in `store` when given, and
    // settles any question.
    [[nodiscard]] std::expected<void, SaveError> save_as(const std::filesystem::path& target,
                                                         store::DocumentStore* store = nullptr) {
        // A save to the document's own file is a plain save, with its checks.
        if (save_path() &&
            base::paths_equal(base::normalised_absolute(*save_path()), base::normalised_absolute(target))) {
            if (question_ == Question::Conflict || question_ == Question::Unreadable)
                return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
            if (file_changed()) {
                ask(Question::Conflict);
                return std::unexpected(SaveError{SaveError::Kind::Conflict, {}});
            }
        }
        auto written = shared_.edit([&](Document<T>& d) { return d.save_as(target); });
        if (!written) return written;
        if (store) shared_.attach(store->write(target, shared_.doc.value.store()));
        ++reads_;
        read_.reset();
        removed_ = false;
        question_.reset();
        return {};
    }

  private:
    Session(shared::SharedDocument<T> shared, std::uint64_t read) : shared_(std::move(shared)), read_(read) {}
    // The file was read: its bytes, in whatever form, are what the value came from.
    void note_file() {
        read_.reset();
        if (!shared_.doc.path) return;
        if (auto bytes = base::read_file(*shared_.doc.path)) read_ = base::fnv1a64(*bytes);
    }
    // Whether the file holds other bytes than it held when last read or written.
    [[nodiscard]] bool file_changed() const {
        if (!shared_.doc.disk_differs()) return false;
        if (!read_ || !shared_.doc.path) return true;
        auto bytes = base::read_file(*shared_.doc.path);
        return bytes && base::fnv1a64(*bytes) != *read_;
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
    Polled ask(Question q) {
        question_ = q;
        return Polled::Asked;
    }
    Polled remove() {
        removed_ = true;
        return ask(Question::Removed);
    }

    shared::SharedDocument<T> shared_;
    std::optional<Question> question_;
    // The file is gone: the edits can only live on through a save elsewhere.
    bool removed_ = false;
    // Raised by every read and write of the file (and of another pane's text), see `Mark`.
    std::uint64_t reads_ = 0;
    // The hash of the bytes the file held when last read, kept while they are in another form
    // than the value's stored form.
    std::optional<std::uint64_t> read_;
};

} // namespace pellock::session
