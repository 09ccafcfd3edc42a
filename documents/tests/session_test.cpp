#include "documents/session.h"

#include "base/derived.h"

#include "documents/tests/fixture.h"
#include "documents/tests/note.h"

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <functional>
#include <vector>

namespace pellock {
namespace {

using namespace pellock::testing;
using session::Polled;
using session::Question;
using NoteSession = session::Session<Note>;

struct Sessions : ::testing::Test, FoldersWithCache {
    store::DocumentStore store;

    NoteSession open(const std::string& name, const std::string& text) {
        put(dir / name, text);
        auto s = NoteSession::open(store, dir / name, text);
        EXPECT_TRUE(s) << name;
        return std::move(*s);
    }
    static void type(NoteSession& s, const std::string& text) {
        s.edit([&](Note& n) { n.text = text; });
    }
    // `mine` typed over the file's `text`, then `theirs` written by another program and polled.
    NoteSession changed_under_edits(const std::string& name, const std::string& text, const std::string& mine,
                                    const std::string& theirs) {
        NoteSession s = open(name, text);
        type(s, mine);
        put(dir / name, theirs);
        EXPECT_TRUE(settle(dir.path));
        EXPECT_EQ(s.poll(), Polled::Asked);
        return s;
    }
};

TEST_F(Sessions, every_change_marks_the_document_modified_and_reaches_the_entry) {
    NoteSession s = open("a.txt", "one");
    EXPECT_FALSE(s.is_modified());
    s.change([](Note& n) { n.text += " two"; });
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.handle()->read(), "one two");
    s.commit();
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(get(dir / "a.txt"), "one two");
    // A change that changed nothing leaves it clean.
    EXPECT_FALSE(s.change_if([](Note&) { return false; }));
    EXPECT_FALSE(s.is_modified());
    EXPECT_TRUE(s.change_if([](Note& n) {
        n.text = "three";
        return true;
    }));
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.handle()->read(), "three");
}

// What a view derives from the value (its words here) is kept under the session's version: every
// road by which the value changes makes it stale, and reads, saves and quiet polls leave it.
TEST_F(Sessions, a_view_derived_from_the_value_goes_stale_with_every_change_and_nothing_else) {
    NoteSession s = open("a.txt", "one");
    base::Derived<std::size_t, std::uint64_t> words;
    std::size_t made = 0;
    auto count = [&] {
        return words.get(s.version(), [&] {
            ++made;
            std::size_t n = 0;
            for (std::size_t i = 0; i < s.value().text.size(); ++i)
                n += s.value().text[i] != ' ' && (i == 0 || s.value().text[i - 1] == ' ');
            return n;
        });
    };
    EXPECT_EQ(count(), 1u);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool stale;
    };
    const std::vector<Case> cases{
        {"a read", [&] { (void)s.value().text.size(); }, false},
        {"a change that changed nothing", [&] { (void)s.change_if([](Note&) { return false; }); }, false},
        {"an edit", [&] { type(s, "one two"); }, true},
        {"a commit with nothing pending", [&] { s.commit(); }, false},
        {"a save", [&] { ASSERT_TRUE(s.save()); }, false},
        {"a quiet poll", [&] { EXPECT_EQ(s.poll(), Polled::Nothing); }, false},
        {"a held change", [&] { s.change_held([](Note& n) { n.text += " three"; }); }, true},
        {"its commit", [&] { s.commit(); }, false},
        {"an undo", [&] { ASSERT_TRUE(s.undo()); }, true},
        {"a redo", [&] { ASSERT_TRUE(s.redo()); }, true},
        {"a redo with nothing after", [&] { EXPECT_FALSE(s.redo()); }, false},
        {"a change that answers it changed", [&] { (void)s.change_if([](Note& n) { n.text = "a b c d"; return true; }); }, true},
        {"a reload of an outside change", [&] {
             s.commit();
             ASSERT_TRUE(s.save());
             put(dir / "a.txt", "x y z");
             ASSERT_TRUE(settle(dir.path));
             EXPECT_EQ(s.poll(), Polled::Reloaded);
         }, true},
        {"another pane's text taken", [&] {
             NoteSession other = open("a.txt", "x y z");
             type(other, "p q");
             EXPECT_EQ(s.poll(), Polled::Reloaded);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = made;
        const std::uint64_t version = s.version();
        c.act();
        EXPECT_EQ(words.stale(s.version()), c.stale);
        EXPECT_EQ(s.version() != version, c.stale);
        (void)count();
        EXPECT_EQ(made - before, c.stale ? 1u : 0u);
    }
    EXPECT_EQ(count(), 2u);
    // Another document never meets a version this one had.
    NoteSession b = open("b.txt", "one");
    EXPECT_TRUE(words.stale(b.version()));
}

TEST_F(Sessions, a_change_held_in_a_gesture_marks_the_document_and_reaches_the_entry_at_its_commit) {
    NoteSession s = open("a.txt", "one");
    s.change_held([](Note& n) { n.text += " two"; });
    s.change_held([](Note& n) { n.text += " three"; });
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.handle()->read(), "one");
    s.commit();
    EXPECT_EQ(s.handle()->read(), "one two three");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.value().text, "one");
}

// The value is reached for change only through the session's changes, which mark and publish:
// nothing hands it out for writing.
template <class S>
concept HandsOutItsValue = requires(S& s) {
    { s.value() } -> std::same_as<Note&>;
} || requires(S& s) { s.in_place(); } || requires(S& s) {
    { s.document() } -> std::same_as<Document<Note>&>;
};
static_assert(!HandsOutItsValue<NoteSession>);

TEST_F(Sessions, fields_bound_for_a_frame_leave_it_clean_unless_they_report_a_change) {
    NoteSession s = open("a.txt", "one");
    // An idle frame: the widgets reach the value and change nothing.
    EXPECT_FALSE(s.change_if([](Note& n) { return n.text.empty(); }));
    EXPECT_FALSE(s.is_modified());
    // The frame in which a widget changed it marks it and hands it on.
    EXPECT_TRUE(s.change_if([](Note& n) {
        n.text = "one two";
        return true;
    }));
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.handle()->read(), "one two");
}

TEST_F(Sessions, an_outside_change_under_edits_is_asked_and_never_saved_over_unseen) {
    NoteSession s = changed_under_edits("a.txt", "one", "mine", "theirs");
    EXPECT_EQ(s.question(), Question::Conflict);
    auto saved = s.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SaveError::Kind::Conflict);
    EXPECT_EQ(get(dir / "a.txt"), "theirs");
    // Keeping this side is the user's choice: then the save writes.
    s.keep_mine();
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "mine");
}

TEST_F(Sessions, a_save_before_the_poll_saw_an_outside_change_asks_instead_of_writing) {
    NoteSession s = open("a.txt", "one");
    type(s, "mine");
    put(dir / "a.txt", "theirs");
    EXPECT_FALSE(s.save());
    EXPECT_EQ(s.question(), Question::Conflict);
    EXPECT_EQ(get(dir / "a.txt"), "theirs");
}

TEST_F(Sessions, reload_takes_the_outside_change_clean) {
    NoteSession s = changed_under_edits("a.txt", "one", "mine", "theirs");
    ASSERT_TRUE(s.take_outside());
    EXPECT_EQ(s.value().text, "theirs");
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.question(), std::nullopt);
}

TEST_F(Sessions, a_file_not_in_the_printed_form_saves_without_being_taken_for_an_outside_change) {
    NoteSession s = open("a.txt", "one\r\ntwo");
    type(s, "one\nthree");
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "one\nthree");
}

TEST_F(Sessions, a_merge_keeps_both_sides_and_the_next_save_writes_it) {
    NoteSession s = changed_under_edits("a.txt", "one\ntwo\nthree\n", "ONE\ntwo\nthree\n", "one\ntwo\nTHREE\n");
    ASSERT_TRUE(s.merge_outside());
    EXPECT_EQ(s.question(), std::nullopt);
    EXPECT_EQ(s.value().text, "ONE\ntwo\nTHREE\n");
    EXPECT_TRUE(s.is_modified());
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "ONE\ntwo\nTHREE\n");
    // Both sides on the same line do not merge: the question stays, nothing is written.
    type(s, "mine\ntwo\nTHREE\n");
    put(dir / "a.txt", "theirs\ntwo\nTHREE\n");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Asked);
    EXPECT_FALSE(s.merge_outside());
    EXPECT_EQ(s.question(), Question::Conflict);
    EXPECT_FALSE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "theirs\ntwo\nTHREE\n");
}

TEST_F(Sessions, a_value_the_tool_cannot_show_is_asked_about_and_not_saved_over) {
    NoteSession s = open("a.txt", "one");
    s.refuse("no such parent");
    EXPECT_EQ(s.question(), Question::Unreadable);
    EXPECT_EQ(s.refusal(), "no such parent");
    EXPECT_FALSE(s.save());
    s.keep_mine();
    EXPECT_TRUE(s.save());
}

TEST_F(Sessions, content_the_reader_refuses_is_a_question_with_the_readers_error) {
    NoteSession s = open("a.txt", "one");
    put(dir / "a.txt", "!ambiguous");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(s.poll(), Polled::Asked);
    EXPECT_EQ(s.question(), Question::Unreadable);
    EXPECT_EQ(s.refusal(), "rejected");
    EXPECT_EQ(s.value().text, "one");
    EXPECT_FALSE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "!ambiguous");
}

TEST_F(Sessions, content_the_reader_refuses_under_edits_is_asked_with_the_readers_error) {
    NoteSession s = changed_under_edits("a.txt", "one", "mine", "!ambiguous");
    EXPECT_EQ(s.question(), Question::Unreadable);
    EXPECT_EQ(s.refusal(), "rejected");
    EXPECT_FALSE(s.take_outside());
    EXPECT_FALSE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "!ambiguous");
    s.keep_mine();
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "mine");
}

TEST_F(Sessions, a_clean_document_takes_another_panes_text) {
    NoteSession a = open("a.txt", "one");
    NoteSession b = open("a.txt", "one");
    type(a, "from a");
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    EXPECT_EQ(b.value().text, "from a");
    EXPECT_FALSE(b.is_modified());
    EXPECT_TRUE(b.follows_other_pane());
    EXPECT_FALSE(b.reloaded_from_outside());
}

// A pane that showed another pane's unsaved text goes back to the file when that pane is dropped
// without saving: the discarded edit is neither shown as saved nor written by the follower's save.
TEST_F(Sessions, a_follower_goes_back_to_the_file_when_the_edits_it_showed_are_discarded) {
    NoteSession b = open("a.txt", "one");
    {
        NoteSession a = open("a.txt", "one");
        type(a, "oneW");
        EXPECT_EQ(b.poll(), Polled::Reloaded);
        EXPECT_EQ(b.value().text, "oneW");
    }
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    EXPECT_EQ(b.value().text, "one");
    EXPECT_FALSE(b.follows_other_pane());
    EXPECT_FALSE(b.is_modified());
    EXPECT_EQ(b.handle()->read(), "one");
    ASSERT_TRUE(b.save());
    EXPECT_EQ(get(dir / "a.txt"), "one");
    // Saved by its author instead, the text is the file's and stays.
    NoteSession c = open("a.txt", "one");
    {
        NoteSession a = open("a.txt", "one");
        type(a, "two");
        EXPECT_EQ(c.poll(), Polled::Reloaded);
        ASSERT_TRUE(a.save());
        ASSERT_TRUE(settle(dir.path));
        EXPECT_EQ(c.poll(), Polled::Reloaded);
        EXPECT_TRUE(c.reloaded_from_outside());
    }
    EXPECT_EQ(c.poll(), Polled::Nothing);
    EXPECT_EQ(c.value().text, "two");
}

// A document loaded away from the entry (on a worker) from the text the entry held at a version:
// a text written after that version is another pane's change, which a clean document takes.
TEST_F(Sessions, a_document_loaded_elsewhere_takes_the_texts_written_since_its_version) {
    put(dir / "a.txt", "one");
    store::DocHandle entry = store.open(dir / "a.txt", "one");
    const std::uint64_t version = entry.version();
    auto loaded = Note::load(entry.read(), entry.path());
    ASSERT_TRUE(loaded);
    entry.write("two");
    NoteSession s = NoteSession::opened(entry, version, Document<Note>(std::move(*loaded)), "one");
    EXPECT_EQ(s.value().text, "one");
    EXPECT_EQ(s.path(), entry.path());
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.poll(), Polled::Reloaded);
    EXPECT_EQ(s.value().text, "two");
    // The file still holds what it was read with: no outside change of it is seen.
    EXPECT_FALSE(s.document().disk_differs());
}

TEST_F(Sessions, another_panes_text_under_edits_asks_until_undo_makes_the_document_clean) {
    NoteSession a = open("a.txt", "one");
    NoteSession b = open("a.txt", "one");
    type(b, "from b");
    EXPECT_EQ(a.poll(), Polled::Reloaded);
    type(a, "from a");
    EXPECT_EQ(b.poll(), Polled::Asked);
    EXPECT_EQ(b.question(), Question::Conflict);
    EXPECT_TRUE(b.taking_entry());
    // Undone to the file's text, nothing of b's is at stake: the other pane's text is taken.
    ASSERT_TRUE(b.undo());
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    EXPECT_EQ(b.question(), std::nullopt);
    EXPECT_EQ(b.value().text, "from a");
}

TEST_F(Sessions, another_panes_text_adopted_as_one_undo_step_over_edits) {
    NoteSession a = open("a.txt", "one");
    NoteSession b = open("a.txt", "one");
    type(a, "mine");
    // b saw a's text; its own edit is then newer than what a has seen.
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    type(b, "from b");
    EXPECT_TRUE(a.adopt_entry());
    EXPECT_EQ(a.value().text, "from b");
    EXPECT_TRUE(a.is_modified());
    EXPECT_EQ(a.poll(), Polled::Nothing) << "an adopted text is no question";
    ASSERT_TRUE(a.undo());
    EXPECT_EQ(a.value().text, "mine");
    EXPECT_EQ(a.handle()->read(), "mine") << "the undo is published";
    // A text the reader refuses is passed over and counted as seen.
    a.handle()->write("!bad");
    EXPECT_FALSE(a.adopt_entry());
    EXPECT_EQ(a.value().text, "mine");
    EXPECT_FALSE(a.adopt_entry());
}

TEST_F(Sessions, a_save_elsewhere_without_the_store_leaves_the_entry) {
    NoteSession s = open("a.txt", "one");
    type(s, "copy");
    ASSERT_TRUE(s.save_as(dir / "b.txt"));
    EXPECT_FALSE(s.handle()) << "the entry stays the old file's";
    EXPECT_EQ(s.poll(), Polled::Nothing);
    EXPECT_EQ(s.path(), dir / "b.txt");
    EXPECT_EQ(get(dir / "b.txt"), "copy");
    EXPECT_EQ(get(dir / "a.txt"), "one");
}

TEST_F(Sessions, a_file_not_in_the_stored_form_is_no_outside_change) {
    // The reader drops the CRs, so the stored form differs from the file's bytes.
    NoteSession s = open("a.txt", "one\r\n");
    type(s, "mine\n");
    EXPECT_EQ(s.poll(), Polled::Nothing);
    ASSERT_TRUE(s.save()) << "its own unchanged file counted as changed on disk";
    EXPECT_EQ(get(dir / "a.txt"), "mine\n");
    // Nor after taking an outside change.
    put(dir / "a.txt", "theirs\r\n");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Reloaded);
    type(s, "again\n");
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "again\n");
    // Opened without a store.
    put(dir / "b.txt", "two\r\n");
    auto unbound = NoteSession::open_file(dir / "b.txt");
    ASSERT_TRUE(unbound);
    type(*unbound, "mine\n");
    ASSERT_TRUE(unbound->save());
    EXPECT_EQ(get(dir / "b.txt"), "mine\n");
    EXPECT_FALSE(NoteSession::open_file(dir / "missing.txt"));
}

// A line-based format keeps its file's line ending on every line a save writes, the edited and new
// ones too, and its own file is never taken for an outside change.
TEST_F(Sessions, a_save_keeps_the_files_line_ending_on_every_line) {
    using LineSession = session::Session<LineNote>;
    struct Case {
        const char* name;
        std::string file, edited, written;
    };
    const Case cases[] = {
        {"crlf, a line changed", "one\r\ntwo\r\n", "one\nTWO\n", "one\r\nTWO\r\n"},
        {"crlf, a line added", "one\r\ntwo\r\n", "one\nnew\ntwo\n", "one\r\nnew\r\ntwo\r\n"},
        {"crlf without a final line end", "one\r\ntwo", "one\nTWO", "one\r\nTWO"},
        {"lf stays lf", "one\ntwo\n", "one\nTWO\n", "one\nTWO\n"},
        {"mixed is written as printed", "one\r\ntwo\n", "one\nTWO\n", "one\nTWO\n"},
        {"no line end yet: as printed", "one", "one\ntwo", "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool bound : {true, false}) {
            const fs::path file = dir / (bound ? "bound.txt" : "unbound.txt");
            put(file, c.file);
            std::optional<LineSession> opened;
            if (bound) {
                if (auto o = LineSession::open(store, file, c.file)) opened.emplace(std::move(*o));
            } else if (auto o = LineSession::open_file(file)) {
                opened.emplace(std::move(*o));
            }
            ASSERT_TRUE(opened);
            LineSession& s = *opened;
            s.edit([&](LineNote& n) { n.text = c.edited; });
            EXPECT_EQ(s.poll(), Polled::Nothing);
            ASSERT_TRUE(s.save()) << "its own file counted as changed on disk";
            EXPECT_EQ(get(file), c.written);
            EXPECT_EQ(s.question(), std::nullopt);
            EXPECT_FALSE(s.is_modified());
            // Its own write is no outside change either, and the next save goes through.
            ASSERT_TRUE(settle(dir.path));
            EXPECT_EQ(s.poll(), Polled::Nothing);
            s.edit([&](LineNote& n) { n.text += "\nmore"; });
            ASSERT_TRUE(s.save());
            EXPECT_EQ(get(file), c.written + (c.written.find("\r\n") != std::string::npos ? "\r\nmore" : "\nmore"));
        }
    }
}

TEST_F(Sessions, the_line_ending_follows_the_file_through_undo_reloads_merges_and_companions) {
    using LineSession = session::Session<LineNote>;
    put(dir / "a.txt", "one\r\ntwo\r\nthree\r\n");
    auto opened = LineSession::open(store, dir / "a.txt", get(dir / "a.txt"));
    ASSERT_TRUE(opened);
    LineSession& s = *opened;
    // A tool with its own undo list: back at the file's value is clean again.
    s.keep_no_snapshots();
    s.edit([](LineNote& n) { n.text = "ONE\ntwo\nthree\n"; });
    s.edit([](LineNote& n) { n.text = "one\ntwo\nthree\n"; });
    EXPECT_FALSE(s.is_modified());

    // Merged with another program's change in the same line ending.
    s.edit([](LineNote& n) { n.text = "ONE\ntwo\nthree\n"; });
    put(dir / "a.txt", "one\r\ntwo\r\nTHREE\r\n");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Asked);
    ASSERT_TRUE(s.merge_outside());
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "ONE\r\ntwo\r\nTHREE\r\n");

    // Another program wrote it in LF: the document takes it, and writes LF from then on.
    put(dir / "a.txt", "lf\nnow\n");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Reloaded);
    s.edit([](LineNote& n) { n.text = "lf\nstill\n"; });
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "lf\nstill\n");

    // Companion files are written in the main file's line ending; a plain document keeps it too.
    put(dir / "b.txt", "b\r\n");
    auto paired = Document<LineNote>::open(dir / "b.txt");
    ASSERT_TRUE(paired);
    paired->value.text = "b\nc\n";
    paired->value.side = true;
    paired->pending_edit = true;
    ASSERT_TRUE(paired->save());
    EXPECT_EQ(get(dir / "b.txt"), "b\r\nc\r\n");
    EXPECT_EQ(get(dir / "b.txt.side"), "side\r\nof\r\nb\r\nc\r\n");
}

// A format whose file is not its stored form: read in capitals, kept in small letters.
struct Shouted {
    using Error = std::string;
    static constexpr bool entry_holds_file = true;
    std::string text;
    static std::expected<Shouted, std::string> load(std::string_view bytes, const std::optional<fs::path>&) {
        std::string text(bytes);
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return Shouted{text};
    }
    [[nodiscard]] std::string store() const { return text; }
};

TEST_F(Sessions, a_format_written_by_other_means_keeps_the_files_bytes_in_its_entry) {
    put(dir / "a.txt", "ONE");
    auto opened = session::Session<Shouted>::open(store, dir / "a.txt", "ONE");
    ASSERT_TRUE(opened);
    session::Session<Shouted> s = std::move(*opened);
    s.edit([](Shouted& v) { v.text = "two"; });
    EXPECT_EQ(s.handle()->read(), "ONE") << "the stored form is never offered to the entry";
    auto shout = [&](const fs::path& target) -> std::expected<std::string, SaveError> {
        std::string bytes = "TWO";
        put(target, bytes);
        return bytes;
    };
    ASSERT_TRUE(s.save_written(dir / "a.txt", &store, shout));
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.handle()->read(), "TWO");
    EXPECT_EQ(s.poll(), Polled::Nothing) << "its own write is no outside change";
    s.edit([](Shouted& v) { v.text = "three"; });
    ASSERT_TRUE(s.save_written(dir / "a.txt", &store, shout)) << "the file holds what was written";
    // Elsewhere, bound to that file's entry.
    ASSERT_TRUE(s.save_written(dir / "b.txt", &store, shout));
    EXPECT_EQ(s.path(), dir / "b.txt");
    EXPECT_TRUE(store.open(dir / "b.txt", "").same_entry(*s.handle()));
    // Checked like any save: an outside change is asked about, never written over.
    put(dir / "b.txt", "THEIRS");
    EXPECT_FALSE(s.save_written(dir / "b.txt", &store, shout));
    EXPECT_EQ(s.question(), Question::Conflict);
    EXPECT_EQ(get(dir / "b.txt"), "THEIRS");
}

TEST_F(Sessions, a_rename_in_the_store_moves_the_next_save) {
    NoteSession s = open("a.txt", "one");
    type(s, "edited");
    fs::rename(dir / "a.txt", dir / "b.txt");
    store.moved(dir / "a.txt", dir / "b.txt");
    EXPECT_EQ(s.poll(), Polled::Followed);
    EXPECT_EQ(s.name(), "b.txt");
    EXPECT_TRUE(s.is_modified());
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "b.txt"), "edited");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

TEST_F(Sessions, a_document_in_no_store_takes_the_new_path_of_its_file) {
    put(dir / "a.txt", "one");
    auto opened = Document<Note>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    NoteSession s{std::move(*opened)};
    fs::rename(dir / "a.txt", dir / "b.txt");
    s.relocate(dir / "b.txt");
    EXPECT_EQ(s.name(), "b.txt");
    type(s, "edited");
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "b.txt"), "edited");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

TEST_F(Sessions, a_rename_or_trash_counts_before_the_next_poll) {
    // A tab that is not drawn is not polled; the close question saves it all the same.
    NoteSession s = open("a.txt", "one");
    type(s, "edited");
    fs::rename(dir / "a.txt", dir / "b.txt");
    store.moved(dir / "a.txt", dir / "b.txt");
    EXPECT_EQ(s.save_path(), dir / "b.txt");
    EXPECT_EQ(s.name(), "b.txt");
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "b.txt"), "edited");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    type(s, "again");
    fs::remove(dir / "b.txt");
    store.removed(dir / "b.txt");
    EXPECT_EQ(s.save_path(), std::nullopt);
    EXPECT_TRUE(s.is_modified());
    EXPECT_FALSE(s.save());
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    EXPECT_EQ(s.question(), Question::Removed);
}

TEST_F(Sessions, a_move_of_the_folder_moves_the_documents_in_it) {
    fs::create_directory(dir / "old");
    NoteSession s = open("old/a.txt", "one");
    fs::rename(dir / "old", dir / "new");
    store.moved(dir / "old", dir / "new");
    EXPECT_EQ(s.poll(), Polled::Followed);
    EXPECT_EQ(s.path(), dir / "new" / "a.txt");
    // The entry is found again under its new path.
    EXPECT_TRUE(store.open(dir / "new" / "a.txt", "other").same_entry(*s.handle()));
}

TEST_F(Sessions, a_trashed_file_stays_open_modified_and_asks_where_to_save) {
    NoteSession s = open("a.txt", "one");
    fs::remove(dir / "a.txt");
    store.removed(dir / "a.txt");
    EXPECT_EQ(s.poll(), Polled::Asked);
    EXPECT_EQ(s.question(), Question::Removed);
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.save_path(), std::nullopt);
    // The close question names it by its file's name, with no file to save to.
    ASSERT_EQ(s.unsaved().size(), 1u);
    EXPECT_EQ(s.unsaved()[0].name, "a.txt");
    EXPECT_EQ(s.unsaved()[0].path, std::nullopt);
    EXPECT_FALSE(s.save());
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    ASSERT_TRUE(s.save_as(dir / "kept.txt", &store));
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(get(dir / "kept.txt"), "one");
}

TEST_F(Sessions, a_file_deleted_by_another_program_is_removed_too) {
    NoteSession s = open("a.txt", "one");
    fs::remove(dir / "a.txt");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(s.poll(), Polled::Asked);
    EXPECT_EQ(s.question(), Question::Removed);
    EXPECT_TRUE(s.is_modified());
}

// Restored from the trash or written again with the same bytes, the file is the document's again:
// not removed, and modified only by edits of its own. Trashed in the workspace (the store lets
// the entry go) or deleted by another program, with and without edits.
TEST_F(Sessions, a_file_that_comes_back_with_its_bytes_is_no_longer_removed) {
    for (const bool in_workspace : {true, false}) {
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "workspace " << in_workspace << " edited " << edited);
            NoteSession s = open("a.txt", "one");
            if (edited) type(s, "mine");
            fs::remove(dir / "a.txt");
            if (in_workspace) store.removed(dir / "a.txt");
            ASSERT_TRUE(settle(dir.path));
            (void)s.poll();
            (void)s.poll();
            ASSERT_TRUE(s.removed());
            put(dir / "a.txt", "one");
            ASSERT_TRUE(settle(dir.path));
            (void)s.poll();
            EXPECT_FALSE(s.removed());
            EXPECT_EQ(s.question(), std::nullopt);
            EXPECT_EQ(s.is_modified(), edited);
            EXPECT_EQ(s.unsaved().size(), edited ? 1u : 0u);
            EXPECT_EQ(s.save_path(), dir / "a.txt");
            ASSERT_TRUE(s.save());
            EXPECT_EQ(get(dir / "a.txt"), edited ? "mine" : "one");
            fs::remove(dir / "a.txt");
            ASSERT_TRUE(settle(dir.path));
        }
    }
}

TEST_F(Sessions, a_step_put_back_is_saved_only_when_it_was_saved_then_and_nothing_was_read_since) {
    NoteSession s = open("a.txt", "one");
    const session::Mark opened = s.mark();
    s.change([](Note& n) { n.text = "two"; });
    const session::Mark edited = s.mark();
    s.change([](Note& n) { n.text = "one"; });
    s.returned_to(opened);
    EXPECT_FALSE(s.is_modified());
    s.change([](Note& n) { n.text = "two"; });
    s.returned_to(edited); // taken modified: stays modified
    EXPECT_TRUE(s.is_modified());
    // After another program's text was taken, the step of the old file is no longer saved.
    s.change([](Note& n) { n.text = "one"; });
    s.returned_to(opened);
    put(dir / "a.txt", "theirs");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Reloaded);
    s.change([](Note& n) { n.text = "one"; });
    s.returned_to(opened);
    EXPECT_TRUE(s.is_modified());
}

TEST_F(Sessions, a_conflict_with_the_file_merges_into_an_edit_over_the_file_as_it_is) {
    NoteSession s = changed_under_edits("a.txt", "one\ntwo\nthree\n", "ONE\ntwo\nthree\n", "one\ntwo\nTHREE\n");
    ASSERT_TRUE(s.merge_outside());
    EXPECT_EQ(s.question(), std::nullopt);
    EXPECT_EQ(s.value().text, "ONE\ntwo\nTHREE\n");
    EXPECT_TRUE(s.is_modified());
    // The file as it is now is the base: the save writes without asking again.
    ASSERT_TRUE(s.save());
    EXPECT_EQ(get(dir / "a.txt"), "ONE\ntwo\nTHREE\n");
    // Both sides on one line: no merge, the question stays and nothing is written.
    NoteSession apart = changed_under_edits("b.txt", "one\n", "mine\n", "theirs\n");
    EXPECT_FALSE(apart.merge_outside());
    EXPECT_EQ(apart.question(), Question::Conflict);
    EXPECT_FALSE(apart.save());
    EXPECT_EQ(get(dir / "b.txt"), "theirs\n");
}

TEST_F(Sessions,
       changes_of_the_companions_or_held_apart_mark_modified_without_publishing_and_a_caret_neither) {
    NoteSession s = open("a.txt", "one");
    const std::uint64_t version = s.handle()->version();
    s.change_unsaved_state([](Note&) {});
    EXPECT_FALSE(s.is_modified());
    s.change_companions([](Note&) {});
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.handle()->version(), version);
    // An edit the tool holds apart: modified at once, saved clean.
    NoteSession held = open("b.txt", "one");
    held.note_held_edit();
    EXPECT_TRUE(held.is_modified());
    ASSERT_TRUE(held.save());
    EXPECT_FALSE(held.is_modified());
}

// A document bound to no store hears of the Files tool's changes from the workspace.
TEST_F(Sessions, an_unbound_document_follows_a_move_and_outlives_a_removal) {
    put(dir / "a.txt", "one");
    auto opened = Document<Note>::open(dir / "a.txt");
    ASSERT_TRUE(opened);
    NoteSession s(std::move(*opened));
    fs::create_directory(dir / "sub");
    fs::rename(dir / "a.txt", dir / "sub" / "b.txt");
    s.relocated({dir / "a.txt", dir / "sub" / "b.txt"});
    EXPECT_EQ(s.save_path(), dir / "sub" / "b.txt");
    s.relocated({dir / "elsewhere", std::nullopt});
    EXPECT_EQ(s.question(), std::nullopt);
    fs::remove_all(dir / "sub");
    s.relocated({dir / "sub", std::nullopt}); // the folder holding it
    EXPECT_EQ(s.question(), Question::Removed);
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.save_path(), std::nullopt);
}

// An edit that says where it lies is undone as one; a change that gives no place, made while the
// step is held open, is not lost to the first one's place.
TEST_F(Sessions, edits_that_say_where_they_lie_undo_whole_with_changes_that_do_not) {
    put(dir / "s.txt", "abcdef");
    auto opened = session::Session<SteppedNote>::open(store, dir / "s.txt", "abcdef");
    ASSERT_TRUE(opened);
    auto& s = *opened;
    s.edit_at(history::TextStep::Span{3, 3}, [](SteppedNote& n) { n.text.insert(3, "X"); });
    EXPECT_EQ(s.handle()->read(), "abcXdef");
    EXPECT_TRUE(s.is_modified());
    s.with_document([](auto& d) { d.hold_step(true); });
    s.edit_at(history::TextStep::Span{6, 0}, [](SteppedNote& n) { n.text += "Y"; });
    s.change([](SteppedNote& n) { n.text.insert(0, "Z"); });
    s.with_document([](auto& d) { d.hold_step(false); });
    EXPECT_EQ(s.value().text, "ZabcXdefY");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.value().text, "abcXdef");
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.value().text, "abcdef");
    EXPECT_FALSE(s.is_modified());
    ASSERT_TRUE(s.redo());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.value().text, "ZabcXdefY");
    EXPECT_EQ(s.handle()->read(), "ZabcXdefY");
}

// An edit that finds its own place (it tracks what it touched) is one undo step of that place,
// marked and handed to the other panes; one that cannot tell is compared whole.
TEST_F(Sessions, an_edit_that_finds_its_place_itself_is_one_marked_and_published_step) {
    put(dir / "s.txt", "abcdef");
    auto opened = session::Session<SteppedNote>::open(store, dir / "s.txt", "abcdef");
    ASSERT_TRUE(opened);
    auto& s = *opened;
    struct Row {
        std::optional<history::TextStep::Span> found;
        const char* after;
    };
    for (const Row& row : {Row{history::TextStep::Span{3, 3}, "abcXdef"}, Row{std::nullopt, "abcXXdef"}}) {
        const std::string before = s.value().text;
        const std::size_t made = s.edit_placed([](SteppedNote& n) { n.text.insert(3, "X"); return n.text.size(); },
                                               [&](const SteppedNote&) { return row.found; });
        EXPECT_EQ(made, std::string(row.after).size());
        EXPECT_TRUE(s.is_modified());
        EXPECT_EQ(s.handle()->read(), row.after);
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(s.value().text, before);
        ASSERT_TRUE(s.redo());
        EXPECT_EQ(s.value().text, row.after);
    }
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    EXPECT_FALSE(s.is_modified());
}

// A note that counts how often it is printed.
struct CountedNote : Note {
    static inline int prints = 0;
    static std::expected<CountedNote, std::string> load(std::string_view bytes,
                                                        const std::optional<std::filesystem::path>& path) {
        auto note = Note::load(bytes, path);
        if (!note) return std::unexpected(note.error());
        return CountedNote{*note};
    }
    [[nodiscard]] std::string store() const {
        ++prints;
        return text;
    }
};

TEST_F(Sessions, changes_reach_the_entry_printed_once_when_someone_needs_the_text) {
    using CountedSession = session::Session<CountedNote>;
    put(dir / "a.txt", "one");
    auto opened = [&] { return std::move(*CountedSession::open(store, dir / "a.txt", "one")); };
    CountedSession a = opened(), b = opened();
    CountedNote::prints = 0;
    for (int i = 0; i < 100; ++i)
        a.change([](CountedNote& n) { n.text += "x"; });
    EXPECT_EQ(CountedNote::prints, 0) << "a drag prints its value per change";
    EXPECT_EQ(a.poll(), Polled::Nothing);
    EXPECT_EQ(CountedNote::prints, 0) << "its own poll needs no text";
    // The other pane still takes the change in its next poll.
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    EXPECT_EQ(b.value().text, "one" + std::string(100, 'x'));
    EXPECT_FALSE(b.is_modified());
    EXPECT_TRUE(a.is_modified());
    a.commit();
    EXPECT_EQ(b.poll(), Polled::Nothing) << "an unchanged text is no new version";

    // Unsaved edits on both sides: the first change owns the entry, the later one is a conflict.
    b.change([](CountedNote& n) { n.text = "from b"; });
    a.change([](CountedNote& n) { n.text = "from a"; });
    EXPECT_EQ(a.handle()->read(), "from b");
    EXPECT_EQ(a.poll(), Polled::Asked);
    EXPECT_EQ(b.poll(), Polled::Nothing);
    a.keep_mine();
    EXPECT_EQ(b.handle()->read(), "from a");
    ASSERT_TRUE(b.take_outside());

    // What a pane owes follows it when it moves, and reaches the entry when it closes.
    std::vector<CountedSession> panes;
    panes.push_back(std::move(b));
    panes.front().change([](CountedNote& n) { n.text = "moved"; });
    panes.reserve(panes.capacity() + 8);
    EXPECT_EQ(a.poll(), Polled::Asked);
    EXPECT_EQ(a.handle()->read(), "moved");
    a.keep_mine();
    a.change([](CountedNote& n) { n.text = "closed"; });
    { CountedSession gone = std::move(a); }
    EXPECT_EQ(panes.front().handle()->read(), "closed");
}

} // namespace
} // namespace pellock
