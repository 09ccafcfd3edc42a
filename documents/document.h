// One open or new file of a FileFormat type: the value, its undo history, the optional path, the
// stored bytes the file is believed to hold (the base of merges and the reference of disk
// checks), an optional watcher on the file, the number of backups each write keeps (1) and the
// pending-edit flag the editor sets after changing the value. Editors read and change `value`
// in place, set `pending_edit`, and `commit` when the change is complete; once per frame `poll`
// absorbs an outside change of a clean document or reports a conflict.
//
// Modified means a pending edit, or a saved index that is absent or differs from the current one.
// Everything runs on the UI thread; only the watcher's flag is shared with the notifier.
//
// The saved bytes of a type whose history is kept in steps and that lends its stored form, or of
// a type that asks for it (`saved_from_history`, file_format.h), are, as long as the saved snapshot
// is in the history, not held a second time: they are the stored form of that snapshot (rebuilt
// when a disk check or a merge needs them), so a large text is not kept once more for them.
//
// A type that stores on demand (file_format.h) and is kept whole in the history has the saved bytes
// of a new or opened document built from the history's first snapshot when they are first needed.
#pragma once

#include "documents/backups.h"
#include "documents/file_format.h"
#include "documents/history.h"
#include "documents/line_ending.h"
#include "documents/stretches.h"
#include "documents/write_atomic.h"
#include "platform/watch/merge_text.h"
#include "platform/watch/watch.h"

#include "base/files.h"
#include "base/hash.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pellock {

namespace detail {

// The bytes a file is believed to hold: a text of their own, or the text an open read shared with
// the store's entry (store::SharedText), which its holders never change.
class SavedBytes {
  public:
    SavedBytes& operator=(std::string bytes) {
        text_ = bytes.empty() ? nullptr : std::make_shared<const std::string>(std::move(bytes));
        return *this;
    }
    SavedBytes& operator=(std::shared_ptr<const std::string> bytes) {
        text_ = std::move(bytes);
        return *this;
    }
    [[nodiscard]] std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    friend bool operator==(const SavedBytes& a, std::string_view b) { return a.view() == b; }

  private:
    std::shared_ptr<const std::string> text_;
};

} // namespace detail

template <FileFormat T> class Document {
  public:
    using LoadError = typename T::Error;

    // A new document without a path: one snapshot, clean.
    explicit Document(T initial) : value(std::move(initial)), history(value) {
        if constexpr (derives_saved)
            saved_in_history_ = true;
        else if constexpr (defers_saved)
            saved_deferred_ = true;
        else
            saved_bytes_ = value.store();
    }

    // Reads and loads the file, then watches it.
    [[nodiscard]] static std::expected<Document, OpenError<LoadError>> open(std::filesystem::path file) {
        auto bytes = base::read_file(file);
        if (!bytes) return std::unexpected(OpenError<LoadError>{ReadError{std::move(bytes.error())}});
        auto doc = loaded_from(std::move(*bytes), file);
        if (!doc) return std::unexpected(OpenError<LoadError>{std::move(doc.error())});
        doc->path = std::move(file);
        doc->rewatch();
        return std::move(*doc);
    }

    // The document of `bytes` just read from `file`, without a path or watch yet. A type that
    // rebuilds its first snapshot keeps what the load read instead of a copy of the value.
    [[nodiscard]] static std::expected<Document, LoadError> loaded_from(std::string bytes,
                                                                        const std::filesystem::path& file) {
        const std::optional<LineEnding> ending = KeepsLineEnding<T> ? line_ending_of(bytes) : std::nullopt;
        auto made = [&]() -> std::expected<Document, LoadError> {
            if constexpr (rebuilds_first) {
                auto loaded = T::load_keeping(std::move(bytes), file);
                if (!loaded) return std::unexpected(std::move(loaded.error()));
                return Document(std::move(loaded->first), std::move(loaded->second));
            } else {
                auto loaded = T::load(bytes, file);
                if (!loaded) return std::unexpected(std::move(loaded.error()));
                return Document(std::move(*loaded));
            }
        }();
        if (made && ending) made->line_ending_ = *ending;
        return made;
    }

    // Takes `next` as the file's content: the history restarts from it, clean.
    void adopt(T next) {
        words_unread_ = false;
        set_saved_bytes(next.store());
        history.reset(next);
        value = std::move(next);
        pending_edit = false;
        hint_.reset();
        refusal.reset();
        fold_saved_bytes();
    }

    // Makes a pending edit an undo step, unless it left the stored form as it was. While a step
    // is held open it waits for the hold to end.
    void commit() {
        if (!held_) record();
    }

    // One gesture, one undo step: while `held` (a drag from press to release, a run of typing)
    // commits wait, and the edits they would have recorded one by one become a single step when
    // the hold ends. Saving and undo record the open step at once, held or not.
    void hold_step(bool held) {
        held_ = held;
        if (!held_) record();
    }
    [[nodiscard]] bool step_held() const { return held_; }

    // A change about to be made whose place the editor knows (`Steps<T>::Hint`, history.h): the
    // document is pending from now on, and the next record builds the undo step from that place
    // alone instead of comparing the whole value, so the edit costs what it changes. Every change
    // until that record must come with its hint (a change made by setting `pending_edit` is not
    // seen; `forget_hint` first for one). A hint over a pending edit that had none is dropped.
    template <class Hint> void change_at(const Hint& hint) requires history::HintedSteps<T> {
        if (!pending_edit)
            hint_ = hint;
        else if (hint_ && !history::Steps<T>::widen(*hint_, hint))
            hint_.reset();
        pending_edit = true;
    }
    // The pending edit is compared whole at the next record: for a change the editor cannot place.
    void forget_hint() { hint_.reset(); }

    // For a tool that keeps its own undo list (its steps marked through the session): the history
    // then keeps no snapshots, only whether the value is the saved one, so a save neither copies
    // the value into it nor rebuilds the opened value to compare with.
    // What an opened value's first snapshot would be rebuilt from is then let go, once the saved
    // bytes are held (no file's texts kept for a snapshot no one asks for).
    void keep_no_snapshots() {
        // A history that stops following the value no longer tells what was saved.
        if constexpr (derives_saved && !history::Stepped<T>) {
            if (saved_in_history_) set_saved_bytes(saved_bytes());
        }
        keeps_snapshots_ = false;
        if constexpr (rebuilds_first) {
            if (!saved_deferred_ && history.size() == 1) history.forget_first();
        }
    }

    // Keeps at most `max_len` undo snapshots (0: every one). Saved bytes that live in a snapshot
    // the limit drops are taken out first.
    void limit_history(std::size_t max_len) {
        if (max_len != 0 && saved_in_history_ && history.saved_index() &&
            *history.saved_index() + max_len < history.size())
            set_saved_bytes(saved_bytes());
        history.limit(max_len);
    }

    // Drops every undo step but the present one (a tool that starts its document afresh), the
    // pending edit included: modified exactly when it was, with the same saved bytes.
    void forget_history() {
        const bool modified = is_modified();
        // The saved snapshot goes with the rest unless it is the present value.
        if (modified && saved_in_history_ && history.saved_index()) set_saved_bytes(saved_bytes());
        pending_edit = false;
        hint_.reset();
        history.reset(value);
        if (modified) history.leave_saved();
    }

    // Makes a pending edit an undo step now, held or not.
    void record() {
        if (!pending_edit) {
            hint_.reset();
            return;
        }
        pending_edit = false;
        if (!keeps_snapshots_) {
            hint_.reset();
            // Modified exactly while the value does not store the saved bytes.
            if (saved_bytes_are(written(value.store())))
                history.mark_saved();
            else
                history.leave_saved();
            return;
        }
        // A new step drops the redo tail, and at the history's limit its oldest snapshot: saved
        // bytes that live in one of those are taken out first (for the oldest, only when there is a
        // step to take, since they are printed for it).
        const bool keep_saved =
            saved_in_history_ && (history.saved_index() > history.current_index() ||
                                  (saved_drops_off(history.current_index() + 2) && !same_stored(value, history.current())));
        Stretches beside;
        if (keep_saved) {
            beside = saved_beside_;
            set_saved_bytes(saved_bytes());
        }
        if constexpr (history::HintedSteps<T>) {
            if (hint_) {
                const auto hint = *std::exchange(hint_, std::nullopt);
                (void)history.checkpoint_if_changed(value, hint);
                // A wrong hint would keep an undo step that misses part of the edit.
                assert(history.current().store() == value.store());
            } else {
                (void)history.checkpoint_if_changed(value);
            }
        } else if constexpr (history::StepsTellUnchanged<T>) {
            (void)history.checkpoint_if_changed(value);
        } else if (!same_stored(value, history.current())) {
            history.checkpoint(value);
        }
        if (keep_saved && history.saved_index()) {
            saved_bytes_ = std::string();
            saved_in_history_ = true;
            saved_beside_ = std::move(beside);
        }
    }

    [[nodiscard]] bool undo() {
        record();
        const T* snapshot = history.undo();
        if (!snapshot) return false;
        take(*snapshot);
        return true;
    }

    // Does not commit: the editor commits before it offers redo.
    [[nodiscard]] bool redo() {
        const T* snapshot = history.redo();
        if (!snapshot) return false;
        take(*snapshot);
        hint_.reset();
        return true;
    }

    // Writes the value (and its companions) to `target` after rotating its backups; the
    // document's own path and watcher stay. A failed main write changes nothing; a failed
    // companion leaves the document modified although the main file is new.
    [[nodiscard]] std::expected<void, SaveError> write_to(const std::filesystem::path& target) {
        std::string stored = value.store();
        std::string bytes = written(stored);
        const bool written_as_stored = bytes == stored;
        stored = std::string();
        std::optional<std::string> kept = with_read_text(bytes);
        if (kept) bytes = std::move(*kept);
        if (auto r = write_with_backups(target, bytes); !r) return r;
        if (kept) kept = bytes;
        set_saved_bytes(std::move(bytes));
        for (ExtraFile& extra : extra_files(value, target)) {
            if (auto r = write_with_backups(extra.path, written(std::move(extra.bytes))); !r) return r;
        }
        record_saved();
        refusal.reset();
        gone_ = false;
        words_unread_ = false;
        if (kept) {
            // Held as where it differs from what the value prints, as an opened file is.
            if constexpr (derives_saved) {
                saved_bytes_ = std::string();
                saved_in_history_ = true;
                rest_on(std::move(*kept));
            }
            return {};
        }
        fold_saved_bytes(written_as_stored);
        return {};
    }

    [[nodiscard]] std::expected<void, SaveError> save() {
        if (!path) return std::unexpected(SaveError{SaveError::Kind::NoPath, {}});
        std::filesystem::path target = *path;
        return write_to(target);
    }

    // Writes to `target` and moves the document there; on failure it keeps its path and watch.
    [[nodiscard]] std::expected<void, SaveError> save_as(std::filesystem::path target) {
        if (auto r = write_to(target); !r) return r;
        path = std::move(target);
        rewatch();
        return {};
    }

    // Declares the current value saved without writing (the file was written by other means).
    void mark_clean() {
        record_saved();
        set_saved_bytes(value.store());
        fold_saved_bytes();
    }

    // Takes the file's content, dropping the history; a failure changes nothing.
    [[nodiscard]] std::expected<void, OpenError<LoadError>> reload() {
        if (!path) return {};
        auto bytes = base::read_file(*path);
        if (!bytes) return std::unexpected(OpenError<LoadError>{ReadError{std::move(bytes.error())}});
        auto loaded = T::load(*bytes, path);
        if (!loaded) return std::unexpected(OpenError<LoadError>{std::move(loaded.error())});
        take_line_ending(*bytes);
        adopt(std::move(*loaded));
        return {};
    }

    // A new watch on `path`, or none without a path.
    void rewatch() {
        if (!path) {
            watcher.reset();
            return;
        }
        // The new watch is made before the old one ends, so a shared folder watch stays up.
        auto next = watch::Watcher::create(*path);
        watcher = std::move(next);
    }

    // Once per frame. Read and load failures are tried again next frame (a writer may still be
    // busy); content the reader refuses is reported once as Unreadable, with the reader's error in
    // `refusal`. A modified document reports one conflict per outside change.
    [[nodiscard]] std::optional<DiskChange> poll() {
        if (!watcher || !watcher->take_changed()) return std::nullopt;
        if (!path) {
            watcher->rearm();
            return std::nullopt;
        }
        auto bytes = base::read_file(*path);
        if (!bytes) {
            watcher->rearm();
            std::error_code ec;
            if (gone_ ||
                std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found)
                return std::nullopt;
            gone_ = true;
            return DiskChange::Removed;
        }
        if (gone_) returned_ = true;
        gone_ = false;
        // Also the outcome after the document's own writes, whose rename the watcher sees.
        if (saved_bytes_are(*bytes)) return std::nullopt;
        if (is_modified()) return DiskChange::Conflict;
        auto loaded = T::load(*bytes, path);
        if (!loaded) {
            watcher->rearm();
            const std::uint64_t seen = base::fnv1a64(*bytes);
            if (refused_hash_ == seen && refusal) return std::nullopt;
            refused_hash_ = seen;
            refusal = load_error_text(loaded.error());
            return DiskChange::Unreadable;
        }
        take_line_ending(*bytes);
        adopt(std::move(*loaded));
        return DiskChange::Reloaded;
    }

    // Merges the file's current content into the value (base: saved_bytes). The merged value is
    // a pending edit; the document stays modified until it is saved.
    [[nodiscard]] bool merge_disk() {
        if (!path) return false;
        auto bytes = base::read_file(*path);
        if (!bytes) return false;
        // A file written in another form than the stored one (its line ending, its spacing) would
        // differ from this side on every line: each side is merged in the stored form.
        const std::string before = saved_bytes();
        auto merged = pellock::merge<T>(stored_form(before, path).value_or(before), value.store(),
                                        stored_form(*bytes, path).value_or(*bytes), path);
        if (!merged) return false;
        value = std::move(*merged);
        pending_edit = true;
        hint_.reset();
        return true;
    }

    [[nodiscard]] bool is_modified() const { return pending_edit || history.is_modified(); }
    // Whether the file, as last read or written, holds exactly the stored form of the value, as
    // the disk checks found it: the value then prints the file's bytes.
    [[nodiscard]] bool file_is_stored_value() const { return live_is_saved() && saved_beside_.empty(); }
    // Whether a poll since the last call found the file back after it had reported it removed.
    [[nodiscard]] bool take_returned() { return std::exchange(returned_, false); }

    // The stored form of a file's `bytes`, or none when the reader refuses them.
    [[nodiscard]] static std::optional<std::string> stored_form(std::string_view bytes,
                                                              const std::optional<std::filesystem::path>& file) {
        auto loaded = T::load(bytes, file);
        return loaded ? std::optional<std::string>(loaded->store()) : std::nullopt;
    }

    // Whether the file now holds other bytes than the document believes (an outside change not
    // polled yet, as in a tab that is not drawn): checked right before a save writes over it.
    // A missing file differs in nothing that a save would lose.
    [[nodiscard]] bool disk_differs() const {
        if (!path) return false;
        auto bytes = base::read_file(*path);
        return bytes && !saved_bytes_are(*bytes);
    }

    // The bytes the file is believed to hold: the base of merges and the reference of disk checks.
    [[nodiscard]] std::string saved_bytes() const {
        if constexpr (derives_saved) {
            if (saved_in_history_) {
                std::string bytes = saved_snapshot_view([](std::string_view v) { return std::string(v); });
                saved_beside_.forward(bytes);
                return bytes;
            }
        }
        build_deferred_saved_bytes();
        return std::string(saved_bytes_.view());
    }
    [[nodiscard]] bool saved_bytes_are(std::string_view bytes) const {
        if constexpr (checks_live) {
            if (live_is_saved() && saved_beside_.empty())
                return value.stores(bytes);
        }
        if constexpr (derives_saved) {
            if (saved_in_history_)
                return saved_snapshot_view([&](std::string_view v) { return beside_stored(v, bytes); });
        }
        build_deferred_saved_bytes();
        return saved_bytes_ == bytes;
    }
    // The file holds `bytes`, which the disk checks compare with. Nothing is kept twice when they
    // are the stored form the document keeps anyway; saved bytes still to be built are not built
    // only to be compared, since either way the file's bytes are what the checks then see.
    // A file that differs from the saved snapshot's stored form in short stretches only (a blank
    // line at its end or after every block, say) is held as those stretches beside the snapshot,
    // not whole.
    void rest_on(std::string bytes) { rest_on(std::make_shared<const std::string>(std::move(bytes))); }
    // The same for the text an open shared with the store's entry: held, it is held once.
    void rest_on(std::shared_ptr<const std::string> shared) {
        words_unread_ = false;
        const std::string& bytes = *shared;
        take_line_ending(bytes);
        if constexpr (defers_saved) {
            if (saved_deferred_) {
                set_saved_bytes(std::move(shared));
                return;
            }
        }
        if constexpr (checks_live) {
            // The live value prints for this comparison alone, keeping nothing: a file as the
            // writer prints it holds nothing here, another is held whole.
            if (live_is_saved()) {
                if (value.stores(bytes))
                    saved_beside_ = {};
                else
                    set_saved_bytes(std::move(shared));
                return;
            }
        }
        if constexpr (derives_saved) {
            if (saved_in_history_) {
                const bool held = saved_snapshot_view([&](std::string_view stored) {
                    if (beside_stored(stored, bytes)) return true;
                    auto beside = Stretches::make(stored, bytes, bytes.size() / 4);
                    if (!beside) return false;
                    saved_beside_ = std::move(*beside);
                    return true;
                });
                if (!held) set_saved_bytes(std::move(shared));
                return;
            }
        }
        if (!saved_bytes_are(bytes)) set_saved_bytes(std::move(shared));
    }
    // Takes the line ending of `bytes` just read from the file; a text without a line end keeps
    // the one the document had.
    void take_line_ending(std::string_view bytes) {
        if constexpr (KeepsLineEnding<T>) {
            if (auto ending = line_ending_of(bytes)) line_ending_ = *ending;
        }
    }
    // The stored form `stored` as the file is written: in the file's line ending.
    [[nodiscard]] std::string written(std::string stored) const {
        if constexpr (StoresLineEnds<T>)
            return with_bare_lines_ended(std::move(stored), line_ending_);
        else if constexpr (KeepsLineEnding<T>)
            return with_line_ending(std::move(stored), line_ending_);
        else
            return stored;
    }

    // The saved bytes just set are a file this document saw but did not read (an outside change it
    // is to be written over): a save writes the value as printed, keeping none of that file's words.
    void saved_bytes_unread() { words_unread_ = true; }

    // Saved bytes that the file is known to hold by other means.
    void set_saved_bytes(std::string bytes) {
        saved_bytes_ = std::move(bytes);
        saved_beside_ = {};
        saved_in_history_ = false;
        saved_deferred_ = false;
    }
    void set_saved_bytes(std::shared_ptr<const std::string> bytes) {
        saved_bytes_ = std::move(bytes);
        saved_beside_ = {};
        saved_in_history_ = false;
        saved_deferred_ = false;
    }

    T value;
    std::optional<std::filesystem::path> path;
    history::History<T> history;
    std::optional<watch::Watcher> watcher;
    std::uint64_t backups = 1;
    bool pending_edit = false;
    // The reader's error for the file's current content, while it refuses it (see poll).
    std::optional<std::string> refusal;

  private:
    // For a type that keeps its file's words (KeepsReadText): `printed`, the value as the writer
    // writes it, with the lines no edit changed since the file was read or written as the file has
    // them; none when the file is as the writer prints it or does not read as the saved value, when
    // the merge cannot run, or when what it gives does not read back to what the value prints.
    std::optional<std::string> with_read_text(const std::string& printed) const {
        if constexpr (KeepsReadText<T> && derives_saved) {
            if (!history.saved_index() || words_unread_) return std::nullopt;
            const std::string file = saved_bytes();
            const std::string base = saved_snapshot_view([&](std::string_view v) { return written(std::string(v)); });
            if (file == base) return std::nullopt;
            // Only words the file says the saved value in: after an overwrite of an outside change the
            // file holds another value, none of which may come back.
            auto read = T::load(file, path);
            if (!read || written(read->store()) != base) return std::nullopt;
            std::optional<std::string> merged =
                base == printed ? std::optional<std::string>(file) : merge_text_favouring_ours(base, printed, file);
            if (!merged) return std::nullopt;
            auto back = T::load(*merged, path);
            if (!back || written(back->store()) != printed) return std::nullopt;
            return merged;
        } else {
            (void)printed;
            return std::nullopt;
        }
    }

    // A snapshot of the history becomes the value.
    void take(const T& snapshot) {
        if constexpr (history::KeptLean<T>)
            history::Steps<T>::restore(value, snapshot);
        else
            value = snapshot;
    }

    // The pending edit recorded as what the file now holds.
    void record_saved() {
        if (keeps_snapshots_) {
            record();
        } else {
            pending_edit = false;
            hint_.reset();
        }
        history.mark_saved();
    }

    // Whether a history of `size` snapshots, once at its limit, leaves out the saved one.
    bool saved_drops_off(std::size_t size) const {
        const std::size_t max = history.max_len();
        return max != 0 && size > max && history.saved_index() && *history.saved_index() < size - max;
    }

    bool held_ = false;
    bool keeps_snapshots_ = true;
    // Where the pending edit lies, while every change since the last record came with its place.
    std::optional<history::HintOf<T>> hint_;
    static constexpr bool derives_saved =
        history::Stepped<T> ? LendsStored<T> || SavedFromHistory<T> : SavedFromHistory<T>;
    // A value that checks its stored form without keeping the print answers for the saved snapshot
    // while it is that snapshot.
    static constexpr bool checks_live = derives_saved && ChecksStored<T>;
    bool live_is_saved() const {
        return saved_in_history_ && history.saved_index() == history.current_index() && !pending_edit;
    }
    // The stored form, lent when the type holds it whole, else built.
    static auto stored_of(const T& v) {
        if constexpr (LendsStored<T>)
            return v.stored_view();
        else
            return v.store();
    }
    static constexpr bool rebuilds_first = !history::Stepped<T> && RebuildsOpened<T>;

    // An opened document whose first snapshot is rebuilt from what the load read when first needed.
    template <class Source>
    Document(T loaded, Source source)
        : value(std::move(loaded)),
          history(std::function<T()>([source = std::move(source)] { return T::rebuild(source); }), 0) {
        if constexpr (defers_saved)
            saved_deferred_ = true;
        else
            saved_bytes_ = value.store();
    }
    static constexpr bool defers_saved = !history::Stepped<T> && StoresSavedOnDemand<T> && !derives_saved;

    // The stored form of the first snapshot, which no operation here drops while its bytes are
    // pending (the history has no limit, and adopt sets new saved bytes before it resets), built
    // once on first use.
    void build_deferred_saved_bytes() const {
        if constexpr (defers_saved) {
            if (!saved_deferred_) return;
            saved_bytes_ = history.snapshots().front().store();
            saved_deferred_ = false;
        }
    }

    // Whether `bytes` are `stored` with `saved_beside_` applied.
    bool beside_stored(std::string_view stored, std::string_view bytes) const {
        return saved_beside_.gives(stored, bytes);
    }

    // `f` of the saved snapshot's stored form; a snapshot other than the current one is rebuilt.
    template <class F> auto saved_snapshot_view(F f) const {
        const std::size_t saved = history.saved_index().value();
        // A snapshot kept whole may keep what it prints, and a stepped one of a type that checks its
        // stored form keeps no print: the live value prints for it while it is the saved one, as it
        // does for publishing anyway, and else a passing copy does.
        if constexpr (!history::Stepped<T> || checks_live) {
            if (saved == history.current_index() && !pending_edit) return f(stored_of(value));
        }
        if constexpr (!history::Stepped<T>) {
            const T snapshot = history.snapshots()[saved];
            return f(stored_of(snapshot));
        }
        if (saved == history.current_index()) return f(stored_of(history.current()));
        const T snapshot = history.snapshot(saved);
        return f(stored_of(snapshot));
    }

    // Drops the held saved bytes when they are the stored form of the saved snapshot, which is then
    // the current one.
    // `value_stored`: the saved bytes are the value's stored form, so a type that compares stored forms
    // without printing them is asked whether the current snapshot's is the same.
    void fold_saved_bytes(bool value_stored = false) {
        if constexpr (derives_saved) {
            if (saved_in_history_ || history.saved_index() != history.current_index())
                return;
            bool same = false;
            if constexpr (ComparesStored<T>) {
                if (value_stored && keeps_snapshots_) same = value.same_stored(history.current());
            }
            if (!same && !saved_snapshot_view([&](std::string_view v) { return v == saved_bytes_; })) return;
            saved_bytes_ = std::string();
            saved_beside_ = {};
            saved_in_history_ = true;
        }
    }

    // A large type may answer without building both stored forms (`same_stored`, file_format.h).
    static bool same_stored(const T& a, const T& b) {
        if constexpr (ComparesStored<T>) {
            return a.same_stored(b);
        } else if constexpr (LendsStored<T>) {
            return a.stored_view() == b.stored_view();
        } else {
            return a.store() == b.store();
        }
    }

    std::expected<void, SaveError> write_with_backups(const std::filesystem::path& target,
                                                      std::string_view bytes) {
        rotate_backups(target, backups, bytes);
        if (auto r = write_atomic(target, bytes); !r) {
            return std::unexpected(SaveError{SaveError::Kind::Write, r.error()});
        }
        return {};
    }

    // Held while `saved_in_history_` is false; otherwise the saved snapshot's stored form. While
    // `saved_deferred_` is set they are still to be built (mutable: building them changes nothing
    // a caller can see).
    mutable detail::SavedBytes saved_bytes_;
    // While `saved_in_history_`: where the file's bytes differ from the saved snapshot's stored form
    // (nothing for a file as the type prints it).
    Stretches saved_beside_;
    std::uint64_t refused_hash_ = 0;
    // The line ending every write puts on every line (line_ending.h): the file's, as last read.
    LineEnding line_ending_ = LineEnding::Lf;
    bool gone_ = false; // Removed was reported and the file has not come back
    bool returned_ = false; // the file came back after Removed was reported (see take_returned)
    bool saved_in_history_ = false;
    mutable bool saved_deferred_ = false;
    // The saved bytes are a file this document did not read (seen to be written over): its words
    // are not the value's, and no save keeps them.
    bool words_unread_ = false;
};

} // namespace pellock
