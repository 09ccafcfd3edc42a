#include "documents/session.h"

#include "documents/tests/fixture.h"
#include "documents/tests/note.h"

#include <gtest/gtest.h>

namespace pellock {
namespace {

using namespace pellock::testing;
using session::Polled;
using session::Question;
using NoteSession = session::Session<Note>;

struct Sessions : ::testing::Test {
    TempDir dir;
    TempDir cache;
    ScopedEnv xdg{"XDG_CACHE_HOME", cache.path.string()};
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
}

TEST_F(Sessions, an_outside_change_under_edits_is_asked_and_never_saved_over_unseen) {
    NoteSession s = open("a.txt", "one");
    type(s, "mine");
    put(dir / "a.txt", "theirs");
    ASSERT_TRUE(settle(dir.path));
    EXPECT_EQ(s.poll(), Polled::Asked);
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

TEST_F(Sessions, a_file_in_another_form_than_the_formats_own_saves_without_a_question) {
    // The reader takes CRLF as LF, so the stored form differs from the file's bytes.
    put(dir / "crlf.txt", "one\r\ntwo\r\n");
    auto opened = Document<Note>::open(dir / "crlf.txt");
    ASSERT_TRUE(opened);
    NoteSession unbound{std::move(*opened)};
    NoteSession bound = open("bound.txt", "one\r\ntwo\r\n");
    // The file written again as it was (a rename, a touch) is no outside change either.
    put(dir / "bound.txt", "one\r\ntwo\r\n");
    ASSERT_TRUE(settle(dir.path));
    bound.edit([](Note& n) { n.text += "three\n"; });
    EXPECT_EQ(bound.poll(), Polled::Nothing);
    unbound.edit([](Note& n) { n.text += "three\n"; });
    for (NoteSession* s : {&unbound, &bound}) {
        ASSERT_TRUE(s->save());
        EXPECT_EQ(s->question(), std::nullopt);
    }
    EXPECT_EQ(get(dir / "crlf.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(get(dir / "bound.txt"), "one\ntwo\nthree\n");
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
    NoteSession s = open("a.txt", "one");
    type(s, "mine");
    put(dir / "a.txt", "theirs");
    ASSERT_TRUE(settle(dir.path));
    ASSERT_EQ(s.poll(), Polled::Asked);
    ASSERT_TRUE(s.take_outside());
    EXPECT_EQ(s.value().text, "theirs");
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.question(), std::nullopt);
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
    // Under unsaved edits the change is a conflict; taking it fails with the reader's words.
    NoteSession edited = changed_under_edits("b.txt", "one", "mine", "!refused");
    EXPECT_FALSE(edited.take_outside());
    EXPECT_EQ(edited.question(), Question::Conflict);
    EXPECT_EQ(edited.refusal(), "rejected");
}

TEST_F(Sessions, a_clean_document_takes_another_panes_text) {
    NoteSession a = open("a.txt", "one");
    NoteSession b = open("a.txt", "one");
    type(a, "from a");
    EXPECT_EQ(b.poll(), Polled::Reloaded);
    EXPECT_EQ(b.value().text, "from a");
    EXPECT_FALSE(b.is_modified());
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

} // namespace
} // namespace pellock
