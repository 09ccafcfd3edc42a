/*
 * Drives Document<T> through opening, editing, committing, undoing, saving and polling, with small
 * value types that reject, normalise or count what is asked of them. Tests edit by writing to
 * value and raising pending_edit; commit then compares stored forms and records a step if they
 * differ. Whether a document is modified is judged against its last saved state, which can outlive
 * its snapshot in the history. Outside changes follow a fixed order: put writes the file, settle
 * waits until the event is delivered, and poll says what came of it. The counters in the value
 * types are static, so tests reset them before measuring.
 */
#include "documents/document.h"

#include "documents/tests/fixture.h"
#include "documents/tests/note.h"

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace pellock {
namespace {

using namespace pellock::testing;
using NoteDoc = Document<Note>;

// GoogleTest builds a new fixture for each test, so names such as a.txt can be used again without
// one test seeing another's files.
struct Documents : ::testing::Test, FoldersWithCache {

    NoteDoc open(const std::string& name, const std::string& text) {
        put(dir / name, text);
        auto doc = NoteDoc::open(dir / name);
        EXPECT_TRUE(doc) << name;
        return std::move(*doc);
    }
    // Leaves the edit pending: no step exists until commit, or until undo or save records it
    // first. A template, so that it serves any document whose value has a text.
    template <class Doc> static void edit(Doc& doc, std::string text) {
        doc.value.text = std::move(text);
        doc.pending_edit = true;
    }
    // One finished edit: one undo step.
    template <class Doc> static void edit_to(Doc& doc, std::string text) {
        edit(doc, std::move(text));
        doc.commit();
    }
};

TEST_F(Documents, an_edit_that_restores_the_stored_form_makes_no_step) {
    NoteDoc doc(Note{"same"});
    edit(doc, "same");
    doc.commit();
    EXPECT_FALSE(doc.pending_edit);
    EXPECT_FALSE(doc.is_modified());
    // The one entry is the starting snapshot, which size() counts too.
    EXPECT_EQ(doc.history.size(), 1u);
}

// A type that compares its stored forms without building them; store() counts its calls.
struct Counted {
    using Error = std::string;
    int value = 0;
    static inline int stores = 0;
    // The value travels as the length of the text: 3 is stored as "xxx" and loads as 3 again.
    static std::expected<Counted, std::string> load(std::string_view b, const std::optional<std::filesystem::path>&) {
        return Counted{static_cast<int>(b.size())};
    }
    std::string store() const {
        ++stores;
        return std::string(static_cast<std::size_t>(value), 'x');
    }
    // Must agree with comparing the results of store(). It does, because equal values give strings
    // of equal length made of the same letter.
    bool same_stored(const Counted& other) const { return value == other.value; }
};

TEST_F(Documents, a_type_that_compares_stored_forms_is_not_stored_to_commit) {
    Document<Counted> doc(Counted{1});
    // Reset after construction, so only what the commits store is counted.
    Counted::stores = 0;
    for (int v : {2, 2, 3}) {
        doc.value.value = v;
        doc.pending_edit = true;
        doc.commit();
    }
    EXPECT_EQ(Counted::stores, 0);
    EXPECT_EQ(doc.history.size(), 3u); // 1, 2, 3: the repeated 2 made no step
}

// A note that stores on demand; store() counts its calls.
struct OnDemand {
    using Error = std::string;
    std::string text;
    // Opts in to having the saved bytes built when first asked for, instead of at opening.
    static constexpr bool stores_saved_on_demand = true;
    static inline int stores = 0;
    static std::expected<OnDemand, std::string> load(std::string_view bytes,
                                                     const std::optional<std::filesystem::path>& path) {
        // Parsing and merging are left to Note, so this type differs from it only in when and how
        // often it is stored.
        auto note = Note::load(bytes, path);
        if (!note) return std::unexpected(note.error());
        return OnDemand{note->text};
    }
    std::string store() const {
        ++stores;
        return text;
    }
    static std::optional<OnDemand> merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                         const std::optional<std::filesystem::path>& path) {
        auto merged = Note::merge(base, ours, theirs, path);
        if (!merged) return std::nullopt;
        return OnDemand{merged->text};
    }
};

// Opening stores nothing; the saved bytes are still the opened value's stored form (not the file's
// bytes, nor an edit made since), built once, and disk checks, merges and saves use them as before.
TEST_F(Documents, saved_bytes_stored_on_demand_are_those_of_the_opened_value) {
    // The line endings keep three candidates apart: the file's bytes have \r\n, the opened value's
    // stored form has \n, and the edit below starts with a capital A. Only the second is the right
    // answer for saved_bytes.
    put(dir / "a.txt", "a\r\nb\r\nc\r\nd\r\ne\r\n");
    OnDemand::stores = 0;
    auto opened = Document<OnDemand>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    Document<OnDemand> doc = std::move(*opened);
    EXPECT_EQ(OnDemand::stores, 0);
    EXPECT_FALSE(doc.is_modified());

    doc.value.text = "A\nb\nc\nd\ne\n";
    doc.pending_edit = true;
    doc.commit();
    // This is the first request, and it comes after the edit, when storing the current value would
    // give the text with "A" instead.
    EXPECT_EQ(doc.saved_bytes(), "a\nb\nc\nd\ne\n");
    EXPECT_TRUE(doc.saved_bytes_are("a\nb\nc\nd\ne\n"));
    EXPECT_FALSE(doc.saved_bytes_are("a\r\nb\r\nc\r\nd\r\ne\r\n"));
    // Taken as a baseline because the number of stores so far is not the point; only a second
    // request must add none.
    int after_first = OnDemand::stores;
    (void)doc.saved_bytes();
    EXPECT_EQ(OnDemand::stores, after_first);

    // The disk changes the last line and the edit changed the first, so a merge with the saved
    // bytes as its base can keep both.
    put(dir / "a.txt", "a\nb\nc\nd\nE\n");
    // Without this wait poll could run before the notifier has delivered the event, and would
    // report nothing.
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Conflict);
    ASSERT_TRUE(doc.merge_disk());
    EXPECT_EQ(doc.value.text, "A\nb\nc\nd\nE\n");
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(doc.saved_bytes(), "A\nb\nc\nd\nE\n");
    EXPECT_FALSE(doc.is_modified());
    // The saved state is now the merged text, so stepping back to the edit before the merge makes
    // the document modified.
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.is_modified());

    // A new document's saved bytes are its first value's, whatever it became since.
    Document<OnDemand> fresh(OnDemand{"new"});
    fresh.value.text = "edited";
    fresh.pending_edit = true;
    fresh.commit();
    EXPECT_EQ(fresh.saved_bytes(), "new");
}

// A note that rebuilds an opened value from the bytes it read; copies and rebuilds are counted.
struct Rebuilt {
    using Error = std::string;
    // What load_keeping hands over beside the value: the bytes to parse again, and a token shared
    // by every copy. The token dies with the last Source that holds it, which lets a test see when
    // the document lets go.
    struct Source {
        std::string bytes;
        // Alive while a Source is held.
        std::shared_ptr<const int> held = std::make_shared<const int>(0);
    };
    std::string text;
    static inline int copies = 0, rebuilds = 0;
    // Weak, so that watching the token does not keep it alive.
    static inline std::weak_ptr<const int> last_source;

    explicit Rebuilt(std::string t = {}) : text(std::move(t)) {}
    Rebuilt(const Rebuilt& other) : text(other.text) { ++copies; }
    // Declaring the copy operations suppresses the implicit moves. Without this line and the
    // defaulted move assignment, moves would fall back to copies and be counted.
    Rebuilt(Rebuilt&&) = default;
    Rebuilt& operator=(const Rebuilt& other) {
        text = other.text;
        ++copies;
        return *this;
    }
    Rebuilt& operator=(Rebuilt&&) = default;

    static std::expected<Rebuilt, std::string> load(std::string_view bytes,
                                                    const std::optional<std::filesystem::path>& path) {
        auto note = Note::load(bytes, path);
        if (!note) return std::unexpected(note.error());
        return Rebuilt(note->text);
    }
    static std::expected<std::pair<Rebuilt, Source>, std::string>
    load_keeping(std::string bytes, const std::optional<std::filesystem::path>& path) {
        auto loaded = load(bytes, path);
        if (!loaded) return std::unexpected(loaded.error());
        // The bytes are moved only after load has read them, because load works on a view of this
        // same string.
        Source source{std::move(bytes)};
        // Taken before source moves into the pair; the token moves along with it, so the weak
        // pointer still follows it.
        last_source = source.held;
        return std::pair<Rebuilt, Source>(std::move(*loaded), std::move(source));
    }
    // Parses the kept bytes again without a path and takes the result unchecked, relying on bytes
    // that loaded once to load again.
    static Rebuilt rebuild(const Source& source) {
        ++rebuilds;
        return std::move(*load(source.bytes, std::nullopt));
    }
    [[nodiscard]] std::string store() const { return text; }
};

// Opening copies nothing; the first snapshot is rebuilt once, when the first commit compares
// against it, and undo, saved bytes and the modified state are those of the value that was read.
TEST_F(Documents, an_opened_value_that_rebuilds_is_not_copied_and_undo_brings_it_back) {
    put(dir / "a.txt", "one\r\n");
    Rebuilt::copies = Rebuilt::rebuilds = 0;
    auto opened = Document<Rebuilt>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    Document<Rebuilt> doc = std::move(*opened);
    EXPECT_EQ(Rebuilt::copies, 0);
    EXPECT_EQ(Rebuilt::rebuilds, 0);
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), "one\n");

    doc.value.text = "two";
    doc.pending_edit = true;
    doc.commit();
    // One rebuild serves both the saved_bytes call above and this commit. The undo and redo below
    // add none, as the last check of this part confirms.
    EXPECT_EQ(Rebuilt::rebuilds, 1);
    EXPECT_EQ(doc.history.size(), 2u);
    EXPECT_TRUE(doc.is_modified());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.text, "one\n");
    EXPECT_FALSE(doc.is_modified());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.value.text, "two");
    EXPECT_EQ(Rebuilt::rebuilds, 1);

    // An edit that stores as the opened value makes no step.
    Rebuilt::rebuilds = 0;
    put(dir / "b.txt", "same");
    auto same = Document<Rebuilt>::open(dir / "b.txt");
    ASSERT_TRUE(same);
    same->pending_edit = true;
    same->commit();
    EXPECT_EQ(same->history.size(), 1u);
    // The rebuild is needed even though no step results, since the unchanged value can only be
    // recognised by comparing it with the first snapshot.
    EXPECT_EQ(Rebuilt::rebuilds, 1);
}

// A tool keeping its own undo list asks for no snapshot: the texts the first one would be rebuilt
// from are let go, and edits, the saved state and saving go on from the saved bytes alone.
TEST_F(Documents, keeping_no_snapshots_lets_go_of_what_the_first_would_be_rebuilt_from) {
    put(dir / "a.txt", "one");
    Rebuilt::rebuilds = 0;
    auto opened = Document<Rebuilt>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    Document<Rebuilt> doc = std::move(*opened);
    // The source has to be alive at this point, or its expiry below would say nothing about
    // keep_no_snapshots.
    ASSERT_FALSE(Rebuilt::last_source.expired());
    doc.keep_no_snapshots();
    EXPECT_TRUE(Rebuilt::last_source.expired());
    doc.value.text = "two";
    doc.pending_edit = true;
    doc.commit();
    EXPECT_TRUE(doc.is_modified());
    // Back to the text that was read. With no snapshot to compare against, the document turns
    // clean because the stored value equals the saved bytes again.
    doc.value.text = "one";
    doc.pending_edit = true;
    doc.commit();
    EXPECT_FALSE(doc.is_modified());
    // Neither pending_edit nor commit here: save writes the value as it stands.
    doc.value.text = "three";
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(get(dir / "a.txt"), "three");
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(Rebuilt::rebuilds, 0);
}

TEST_F(Documents, undo_commits_a_pending_edit_first_and_redo_brings_it_back) {
    NoteDoc doc(Note{"one"});
    // A single snapshot leaves nowhere to step, so both calls answer false.
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.redo());
    edit(doc, "two");
    EXPECT_TRUE(doc.is_modified());
    // The pending "two" is first recorded as a step and only then stepped back from. Without that,
    // "two" would be lost and the redo below would have nothing to return to.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.text, "one");
    EXPECT_FALSE(doc.is_modified());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.value.text, "two");
    EXPECT_FALSE(doc.redo());
}

TEST_F(Documents, a_held_step_gathers_every_commit_of_a_gesture_into_one) {
    NoteDoc doc = open("drag.txt", "x0");
    // A drag: an edit and a commit every frame from press to release.
    doc.hold_step(true);
    for (int frame = 1; frame <= 20; ++frame) {
        edit(doc, "x" + std::to_string(frame));
        doc.commit();
    }
    EXPECT_EQ(doc.history.size(), 1u) << "nothing is recorded while the drag goes on";
    // Release records the last committed text, "x20", as the only step of the drag; the nineteen
    // before it leave no trace.
    doc.hold_step(false);
    EXPECT_EQ(doc.history.size(), 2u);
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.text, "x0") << "one undo takes the whole drag back";
    EXPECT_FALSE(doc.is_modified());

    // Saving in the middle of a gesture records what it saved, so the file and history agree.
    ASSERT_TRUE(doc.redo());
    doc.hold_step(true);
    edit(doc, "saved mid-drag");
    // The save records a step although the hold is still on. The snapshots end up as "x0", "x20",
    // "saved mid-drag" and "after", so one undo from the last lands exactly on what the file
    // holds.
    ASSERT_TRUE(doc.save());
    EXPECT_FALSE(doc.is_modified());
    edit(doc, "after");
    doc.commit();
    doc.hold_step(false);
    EXPECT_TRUE(doc.is_modified());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.text, "saved mid-drag");
    EXPECT_FALSE(doc.is_modified());
}

// The same undo gives opposite answers: in the first document it returns to the saved "base", in
// the second it moves away from the saved "edited".
TEST_F(Documents, undo_after_save_is_modified_and_undo_without_save_is_clean) {
    NoteDoc a = open("a.txt", "base");
    edit(a, "edited");
    a.commit();
    ASSERT_TRUE(a.undo());
    EXPECT_FALSE(a.is_modified());

    NoteDoc b = open("b.txt", "base");
    edit(b, "edited");
    b.commit();
    ASSERT_TRUE(b.save());
    EXPECT_FALSE(b.is_modified());
    EXPECT_EQ(get(dir / "b.txt"), "edited");
    ASSERT_TRUE(b.undo());
    EXPECT_TRUE(b.is_modified());
}

TEST_F(Documents, open_errors_carry_their_cause) {
    auto missing = NoteDoc::open(dir / "missing.txt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_read());
    EXPECT_EQ(fmt::format("{}", missing.error()), "could not read file");
    // format gives the short message, while debug() adds the kind and the cause. For a failed read
    // the cause is the system's own wording, so this text depends on the platform.
    EXPECT_EQ(missing.error().debug(), "Read(No such file or directory)");

    // A leading "!" is what these tests rely on to make Note refuse a text, with "rejected" as the
    // reason.
    put(dir / "bad.txt", "!nope");
    auto bad = NoteDoc::open(dir / "bad.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "could not parse file");
    EXPECT_EQ(bad.error().debug(), "Parse(rejected)");
}

TEST_F(Documents, save_errors) {
    NoteDoc doc(Note{"text"});
    auto no_path = doc.save();
    ASSERT_FALSE(no_path);
    EXPECT_EQ(fmt::format("{}", no_path.error()), "document has no path");

    edit(doc, "changed");
    // The parent folder does not exist and saving does not create it.
    auto r = doc.save_as(dir / "missing" / "x.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "could not write file");
    EXPECT_EQ(r.error().io, std::errc::no_such_file_or_directory);
    // A failed save_as must not adopt the new path or count as a save; otherwise a later save
    // would go to a place that was never written.
    EXPECT_FALSE(doc.path);
    EXPECT_TRUE(doc.is_modified());

    ASSERT_TRUE(doc.save_as(dir / "x.txt"));
    EXPECT_EQ(doc.path, dir / "x.txt");
    // Success does the reverse: the path is adopted, and watching starts for a document that had
    // no file before.
    EXPECT_TRUE(doc.watcher);
    EXPECT_FALSE(doc.is_modified());
}

TEST_F(Documents, write_to_another_path_leaves_the_document_clean_on_its_own_path) {
    NoteDoc doc = open("a.txt", "first");
    edit(doc, "second");
    ASSERT_TRUE(doc.write_to(dir / "copy.txt"));
    EXPECT_EQ(get(dir / "copy.txt"), "second");
    EXPECT_EQ(get(dir / "a.txt"), "first");
    EXPECT_EQ(doc.path, dir / "a.txt");
    // Clean here means that the current text has been written somewhere. The document's own a.txt
    // still holds "first", and saved_bytes no longer match it.
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), "second");
}

TEST_F(Documents, saving_keeps_the_previous_version_as_backup_even_when_saved_twice) {
    NoteDoc doc = open("a.txt", "original");
    edit(doc, "new");
    ASSERT_TRUE(doc.save());
    // Nothing changed since the first save. Were this one to make a backup too, the newest slot
    // could hold "new" and push "original" out of it.
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(get(backup_path(dir / "a.txt", 1)), "original");
}

TEST_F(Documents, own_save_is_not_reported) {
    NoteDoc doc = open("a.txt", "one");
    // An independent watcher on the same file proves that the event of the save really arrived.
    // Without it, an empty poll could just mean that the event was still on its way.
    auto probe = watch::Watcher::create(dir / "a.txt");
    edit(doc, "two");
    ASSERT_TRUE(doc.save());
    ASSERT_TRUE(eventually([&] { return probe->take_changed(); }));
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), std::nullopt);
    EXPECT_EQ(doc.value.text, "two");
}

TEST_F(Documents, a_clean_document_takes_outside_changes_once) {
    NoteDoc doc = open("a.txt", "one");
    put(dir / "a.txt", "two");
    // Two writes before one poll give one report, and the value is the content found last.
    put(dir / "a.txt", "three");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Reloaded);
    EXPECT_EQ(doc.value.text, "three");
    EXPECT_FALSE(doc.is_modified());
    // The reloaded text is the only snapshot, so undo does not lead back to "one".
    EXPECT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.poll(), std::nullopt);
}

TEST_F(Documents, content_that_does_not_load_is_reported_once_and_retried_until_it_does) {
    NoteDoc doc = open("a.txt", "good");
    put(dir / "a.txt", "!half written");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Unreadable);
    EXPECT_EQ(doc.refusal, "rejected");
    // The file is still bad, but the refusal has been reported, so the caller is not told again
    // every frame.
    EXPECT_EQ(doc.poll(), std::nullopt);
    EXPECT_EQ(doc.value.text, "good");
    // Re-armed: the next frame reads the file again without a new event.
    EXPECT_TRUE(doc.watcher->take_changed());
    put(dir / "a.txt", "finished");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Reloaded);
    EXPECT_EQ(doc.value.text, "finished");
    // A successful load clears the reason kept from the refused one.
    EXPECT_EQ(doc.refusal, std::nullopt);
}

TEST_F(Documents, a_deleted_file_is_reported_once) {
    NoteDoc doc = open("a.txt", "one");
    fs::remove(dir / "a.txt");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Removed);
    EXPECT_EQ(doc.poll(), std::nullopt);
    // The value stays in memory, so the text is not lost with the file.
    EXPECT_EQ(doc.value.text, "one");
}

TEST_F(Documents, a_modified_document_reports_each_outside_change_as_a_conflict) {
    NoteDoc doc = open("a.txt", "one");
    // The edit is left uncommitted on purpose: a pending edit is enough to turn an outside change
    // into a conflict instead of a reload.
    edit(doc, "mine");
    put(dir / "a.txt", "theirs");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Conflict);
    EXPECT_EQ(doc.poll(), std::nullopt);
    EXPECT_EQ(doc.value.text, "mine");
    put(dir / "a.txt", "theirs again");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Conflict);
}

TEST_F(Documents, a_normalising_type_reloads_on_any_event) {
    NoteDoc doc = open("a.txt", "a\r\nb\r\n");
    EXPECT_EQ(doc.saved_bytes(), "a\nb\n");
    // The same bytes are written again, yet this counts as a change: the file has \r\n and the
    // saved bytes have \n, so the two never compare equal.
    put(dir / "a.txt", "a\r\nb\r\n");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Reloaded);
}

TEST_F(Documents, merge_disk_takes_far_apart_changes_and_refuses_a_conflict) {
    NoteDoc doc = open("a.txt", "a\nb\nc\nd\ne\n");
    edit(doc, "A\nb\nc\nd\ne\n");
    put(dir / "a.txt", "a\nb\nc\nd\nE\n");
    // merge_disk reads the file itself, so it needs neither settle nor poll before it.
    ASSERT_TRUE(doc.merge_disk());
    EXPECT_EQ(doc.value.text, "A\nb\nc\nd\nE\n");
    EXPECT_TRUE(doc.is_modified());
    // A merge changes the value only. The saved bytes stay the text that was opened until a save
    // replaces them.
    EXPECT_EQ(doc.saved_bytes(), "a\nb\nc\nd\ne\n");

    NoteDoc other = open("b.txt", "a\nb\nc\nd\ne\n");
    // Both sides change the third line, one to X and the other to Y. The merge is refused and the
    // value stays as it was edited.
    edit(other, "a\nb\nX\nd\ne\n");
    put(dir / "b.txt", "a\nb\nY\nd\ne\n");
    EXPECT_FALSE(other.merge_disk());
    EXPECT_EQ(other.value.text, "a\nb\nX\nd\ne\n");
}

TEST_F(Documents, a_reported_conflict_merged_and_saved_keeps_both_edits_and_goes_quiet) {
    NoteDoc doc = open("a.txt", "a\nb\nc\nd\ne\n");
    edit(doc, "A\nb\nc\nd\ne\n");
    doc.commit();
    put(dir / "a.txt", "a\nb\nc\nd\nE\n");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(doc.poll(), DiskChange::Conflict);
    ASSERT_TRUE(doc.merge_disk());
    // The save makes the merged text the saved bytes, so the event it causes finds a file equal to
    // them and the last poll stays quiet.
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(get(dir / "a.txt"), "A\nb\nc\nd\nE\n");
    EXPECT_FALSE(doc.is_modified());
    // Undo goes back past the merge to the edit alone.
    EXPECT_EQ(doc.history.size(), 3u);
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), std::nullopt);
}

// The saved bytes follow the saved snapshot through edits, undo and redo, and outlive it when a new
// edit after an undo drops it from the history; disk checks compare against them throughout.
TEST_F(Documents, saved_bytes_kept_in_the_history_survive_undo_redo_and_a_dropped_redo_tail) {
    put(dir / "a.txt", "one\r\n");
    auto opened = Document<SteppedNote>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    Document<SteppedNote>& doc = *opened;
    EXPECT_EQ(doc.saved_bytes(), "one\n");
    edit_to(doc, "two");
    EXPECT_EQ(doc.saved_bytes(), "one\n");
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(doc.saved_bytes(), "two");
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.saved_bytes(), "two");
    ASSERT_TRUE(doc.redo());
    ASSERT_TRUE(doc.undo());
    edit_to(doc, "three"); // drops "two" from the history
    EXPECT_EQ(doc.history.saved_index(), std::nullopt);
    EXPECT_EQ(doc.saved_bytes(), "two");
    // Uses up the event of the document's own save, so that the checks below concern only the
    // writes after it.
    ASSERT_TRUE(settle(dir.path));
    (void)doc.poll();
    // The document is modified and an event arrives, but the file holds exactly the saved bytes,
    // so there is nothing to report.
    put(dir / "a.txt", "two");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), std::nullopt);
    put(dir / "a.txt", "four");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Conflict);
    EXPECT_EQ(doc.value.text, "three");

    // A clean document takes the outside change and keeps it as its saved bytes.
    ASSERT_TRUE(doc.save());
    put(dir / "a.txt", "five");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Reloaded);
    EXPECT_EQ(doc.saved_bytes(), "five");
    EXPECT_TRUE(doc.saved_bytes_are("five"));
    EXPECT_FALSE(doc.saved_bytes_are("three"));
}

// A limited history that drops the saved snapshot, whether by a new step or by the limit itself,
// keeps the saved bytes for the disk checks; a fresh start keeps a modified document modified.
TEST_F(Documents, saved_bytes_outlive_the_snapshot_a_history_limit_drops) {
    put(dir / "a.txt", "one\n");
    // Both orders end with "two", "three" and "four". With the limit set first, adding "four"
    // drops the opened text; with it set last, trimming does. Nothing in the loop saves, so each
    // round opens the same "one\n".
    for (const bool by_limit : {false, true}) {
        auto opened = Document<SteppedNote>::open(dir / "a.txt");
        ASSERT_TRUE(opened);
        Document<SteppedNote>& doc = *opened;
        if (!by_limit) doc.limit_history(3);
        for (const char* text : {"two", "three", "four"}) edit_to(doc, text);
        if (by_limit) doc.limit_history(3);
        EXPECT_EQ(doc.history.size(), 3u) << by_limit;
        EXPECT_EQ(doc.history.saved_index(), std::nullopt);
        EXPECT_EQ(doc.saved_bytes(), "one\n");
        // The file is compared with the saved bytes and not with the current value, so it does not
        // differ although the document is modified.
        EXPECT_FALSE(doc.disk_differs());
        EXPECT_TRUE(doc.is_modified());
        // Only "four" remains as a snapshot. It must not pass for the saved one, or unsaved work
        // would look saved.
        doc.forget_history();
        EXPECT_EQ(doc.history.size(), 1u);
        EXPECT_TRUE(doc.is_modified());
        EXPECT_FALSE(doc.undo());
        EXPECT_EQ(doc.saved_bytes(), "one\n");
    }
}

TEST_F(Documents, reload_without_a_path_succeeds_and_a_failed_reload_changes_nothing) {
    NoteDoc fresh(Note{"x"});
    // With no file to read, reload succeeds and does nothing, while merge_disk answers false
    // because it has nothing to merge.
    EXPECT_TRUE(fresh.reload());
    EXPECT_FALSE(fresh.merge_disk());
    EXPECT_EQ(fresh.poll(), std::nullopt);

    NoteDoc doc = open("a.txt", "one");
    edit(doc, "mine");
    put(dir / "a.txt", "!bad");
    auto r = doc.reload();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is_read());
    EXPECT_EQ(doc.value.text, "mine");
    put(dir / "a.txt", "disk");
    // An explicit reload discards the edit "mine", where poll would have reported a conflict and
    // kept it.
    ASSERT_TRUE(doc.reload());
    EXPECT_EQ(doc.value.text, "disk");
    EXPECT_FALSE(doc.is_modified());
}

TEST_F(Documents, a_failed_companion_leaves_the_main_file_new_and_the_document_modified) {
    Document<Paired> doc(Paired{"text", {}});
    ASSERT_TRUE(doc.save_as(dir / "g.story"));
    EXPECT_EQ(get(dir / "g.story.side"), "side of text");

    // The path of a folder that does not exist makes the companion's write fail after the main
    // file has been written.
    doc.value = Paired{"next", (dir / "no-such-folder").string()};
    doc.pending_edit = true;
    auto r = doc.save();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SaveError::Kind::Write);
    EXPECT_EQ(get(dir / "g.story"), "next");
    EXPECT_EQ(doc.saved_bytes(), "next");
    // The saved bytes already match the main file, but the document stays modified because the
    // save as a whole did not finish.
    EXPECT_TRUE(doc.is_modified());
}

TEST_F(Documents, a_document_written_by_other_means_is_declared_clean_and_watched) {
    NoteDoc doc(Note{"built in memory"});
    edit(doc, "exported");
    put(dir / "export.txt", "exported");
    // Setting the path does not start a watcher, so rewatch has to follow it for outside changes
    // to be seen.
    doc.path = dir / "export.txt";
    doc.rewatch();
    doc.mark_clean();
    EXPECT_FALSE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), "exported");
    // The pending edit has become a step by now: the snapshots are "built in memory" and
    // "exported".
    EXPECT_EQ(doc.history.size(), 2u);
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.is_modified());
    // Returns to the clean state first; a modified document would answer the outside change below
    // with Conflict.
    ASSERT_TRUE(doc.redo());

    put(dir / "export.txt", "changed outside");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(doc.poll(), DiskChange::Reloaded);
    EXPECT_EQ(doc.value.text, "changed outside");
}

// Linux lists one entry per thread in this folder, so counting the entries counts the threads.
std::size_t threads_of_this_process() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

std::size_t inotify_instances() {
    std::size_t n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that disappears during the walk gives an empty path and
        // is not counted, instead of throwing.
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec).string() == "anon_inode:inotify") ++n;
    }
    return n;
}

TEST_F(Documents, three_hundred_documents_share_one_notifier_and_all_see_their_change) {
    // Counted before the first document is opened. The check below allows one thread more, not
    // exactly one, because an earlier test may have left the shared reader running.
    std::size_t threads_before = threads_of_this_process();
    std::vector<NoteDoc> docs;
    for (int i = 0; i < 300; ++i) {
        // Spreads the files over f0 to f3, 75 in each, so that one notifier has to serve several
        // folders: n5.txt goes to f1.
        fs::path folder = dir / fmt::format("f{}", i % 4);
        fs::create_directories(folder);
        put(folder / fmt::format("n{}.txt", i), "before");
        auto doc = NoteDoc::open(folder / fmt::format("n{}.txt", i));
        ASSERT_TRUE(doc && doc->watcher) << i;
        docs.push_back(std::move(*doc));
    }
    EXPECT_LE(threads_of_this_process(), threads_before + 1);
    EXPECT_EQ(watch::running_readers(), 1u);
    EXPECT_EQ(inotify_instances(), 1u);

    for (int i = 0; i < 300; ++i)
        put(dir / fmt::format("f{}", i % 4) / fmt::format("n{}.txt", i), fmt::format("after {}", i));
    // settle only vouches for the folder it is given, so each of the four needs its own wait.
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(settle(dir / fmt::format("f{}", f)));
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(docs[i].poll(), DiskChange::Reloaded) << i;
        // Every file got a text of its own, so a change delivered to the wrong document would show
        // here.
        EXPECT_EQ(docs[i].value.text, fmt::format("after {}", i));
    }
}

} // namespace
} // namespace pellock
