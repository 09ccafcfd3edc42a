/*
 * Drives a DrawSession as a pane would, with pointer and key input, opening, saving and changes
 * that come from elsewhere. Input becomes edits of the session's document, and a changed text is
 * published to the DocumentStore entry it is bound to, where another session on the same path can
 * adopt it. Changes on disk are taken in by check_disk, which some tests call repeatedly because a
 * file watcher reports with a delay. A large file opens in two steps, open_with_store to start the
 * worker and finish_open to take its result, and input in between is ignored. Tests that need
 * files share a fixture with a temporary directory and a store.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/worker.h"
#include "shapes/draw_tool/session.h"

namespace {

namespace fs = std::filesystem;
using namespace vector_draw::app;
using vector_draw::stroke::Point;

// A drag along a horizontal line.
void drag(DrawSession& s, float y, float x0 = 10, float x1 = 110, int samples = 20) {
    // The samples go in directly, without a press, and are spread evenly with both ends included:
    // 5 samples from 10 to 110 fall at 10, 35, 60, 85 and 110. The divisor is samples - 1, so at
    // least two samples are needed.
    s.start_stroke();
    for (int i = 0; i < samples; ++i) s.add_sample({x0 + (x1 - x0) * static_cast<float>(i) / (samples - 1), y});
    s.finish_stroke();
}

// Turns letters into the flags of one frame. Because these are flags, the order of the letters is
// lost and a repeated letter counts once; two undos need two calls. The digits 1 to 4 set the
// colour entries 0 to 3.
KeyPresses keys(std::string_view pressed) {
    KeyPresses k;
    for (char c : pressed) {
        if (c >= '1' && c <= '4') k.colors[static_cast<std::size_t>(c - '1')] = true;
        if (c == 'C') k.clear = true;
        if (c == 'Z') k.undo = true;
        if (c == 'Y') k.redo = true;
    }
    return k;
}

// Gives a test its own directory and its own store, so that neither files nor unsaved texts pass
// from one test to the next.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "draw-session-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and
        // the path is taken from that buffer afterwards. A fatal failure here keeps the test body
        // from running with an empty dir.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, std::string_view bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes have
        // been handed to the file before the path is returned. An existing file is replaced, which
        // is how tests play an outside change.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    // The substitute text makes a comparison fail with a readable message when the file is absent.
    static std::string read(const fs::path& p) { return base::read_file(p).value_or("<unreadable>"); }

    fs::path dir;
    pellock::store::DocumentStore store;
};

TEST(DrawSession, strokes_are_finished_or_merged_by_colour) {
    DrawSession s;
    s.start_stroke();
    s.add_sample({5, 5});
    s.finish_stroke();
    EXPECT_TRUE(s.strokes().empty());
    EXPECT_FALSE(s.is_modified()) << "a one-sample drag is no undo step";

    drag(s, 50);
    ASSERT_EQ(s.strokes().size(), 1u);
    EXPECT_EQ(s.strokes()[0]->color, PALETTE[0]);
    // The line lies 3 units below the first and has the same colour, so it raises the passes of
    // that stroke to 2 instead of adding one.
    drag(s, 53); // retraced in black: thickened, not added
    ASSERT_EQ(s.strokes().size(), 1u);
    EXPECT_EQ(s.strokes()[0]->passes, 2u);

    // The colour is the only thing that changes before the next drag, which shows that it takes
    // part in the choice between merging and adding.
    s.handle_keys(keys("2"));
    drag(s, 53); // the same drag in red is a stroke of its own
    ASSERT_EQ(s.strokes().size(), 2u);
    EXPECT_EQ(s.strokes()[1]->color, PALETTE[1]);
    EXPECT_EQ(s.strokes()[1]->passes, 1u);

    s.handle_keys(keys("3"));
    drag(s, 120);
    EXPECT_EQ(s.strokes().back()->color, PALETTE[2]);
}

// A stroke keeps the way from the press: the moves before the drag threshold and every move of a
// frame, also when the button is let go before a frame saw the drag.
TEST(DrawSession, a_stroke_starts_at_the_press_and_keeps_every_move) {
    struct Case {
        const char* name;
        bool drag_frame; // a frame saw the drag start before the release
    };
    for (const Case c : {Case{"dragged over frames", true}, Case{"quicker than a frame", false}}) {
        SCOPED_TRACE(c.name);
        DrawSession s;
        s.press({10, 10});
        for (float x = 12; x <= 40; x += 2) s.pointer_moved({x, 10});
        // In the first case the stroke starts after the pointer has already gone from 10 to 40,
        // and in the second it is not started before the release at all. Both must end with the
        // same way kept, so the moves since the press have to be remembered either way.
        if (c.drag_frame) s.start_stroke();
        for (float y = 12; y <= 60; y += 2) s.pointer_moved({40, y});
        for (float x = 42; x <= 80; x += 2) s.pointer_moved({x, 60});
        s.release(6);
        ASSERT_EQ(s.strokes().size(), 1u);
        const auto& points = s.strokes()[0]->points;
        auto near = [&](Point at) {
            // The stroke's points need not be the raw samples, so a distance below 3 is enough.
            // The corner at 40 10 is the telling place: a straight line from the press to the end
            // at 80 60 passes well away from it.
            return std::ranges::any_of(points, [&](Point p) { return std::hypot(p.x - at.x, p.y - at.y) < 3; });
        };
        EXPECT_TRUE(near({10, 10})) << "the stroke does not start at the press";
        EXPECT_TRUE(near({40, 10})) << "the corner is cut";
        EXPECT_TRUE(near({80, 60}));
    }
    // A press and release in place is a click: no stroke.
    DrawSession s;
    s.press({10, 10});
    s.pointer_moved({12, 11});
    // The pointer ends about 2.2 units from the press. With the same argument to release that
    // finished the long drags above, this leaves no stroke, and the pressed state has to be
    // cleared nonetheless.
    s.release(6);
    EXPECT_TRUE(s.strokes().empty());
    EXPECT_FALSE(s.pressed);
}

TEST(DrawSession, the_later_of_two_accepting_strokes_takes_the_merge) {
    DrawSession s;
    drag(s, 50);
    // The pointer is copied and not the stroke, so both entries are one shared object. A merge
    // that changed it in place would show in both.
    s.document.edit(
        [&](Drawing& d) { d.strokes.push_back(d.strokes[0]); }); // a second black stroke on the first
    const SharedStroke first = s.strokes()[0];
    drag(s, 52);
    ASSERT_EQ(s.strokes().size(), 2u);
    // Compares pointers: the first entry must still be the very same object. The second has been
    // replaced by a new stroke with 2 passes, and the old object, still held here, keeps 1.
    EXPECT_EQ(s.strokes()[0], first);
    EXPECT_EQ(s.strokes()[1]->passes, 2u);
    EXPECT_EQ(first->passes, 1u) << "a merge replaces the stroke, never changes it";
    drag(s, 80); // too far from both
    EXPECT_EQ(s.strokes().size(), 3u);
}

TEST(DrawSession, keys_act_in_the_order_of_colours_clear_undo_redo) {
    DrawSession s;
    drag(s, 50);
    drag(s, 90);
    // Both keys arrive in one frame. Clearing first and undoing second leaves the two strokes; the
    // other order would undo the second drag and then clear.
    s.handle_keys(keys("CZ")); // cleared, then the clear undone
    EXPECT_EQ(s.strokes().size(), 2u);
    s.handle_keys(keys("Y"));
    EXPECT_TRUE(s.strokes().empty());
    // The first undo takes back the clear that was just redone, and the second takes back the drag
    // at 90, so one stroke is left.
    s.handle_keys(keys("Z"));
    s.handle_keys(keys("Z"));
    EXPECT_EQ(s.strokes().size(), 1u);
    s.handle_keys(keys("4"));
    EXPECT_EQ(s.current_color(), PALETTE[3]);
    s.handle_keys(keys("42"));
    EXPECT_EQ(s.color_index, 3u) << "the last colour key in table order wins";
}

TEST_F(Folder, another_panes_text_is_adopted_as_one_undo_step) {
    const fs::path file = dir / "d.shapes";
    DrawSession s;
    ASSERT_TRUE(s.open_with_store(file, store));
    // Finishing the stroke also publishes the text to the store, though nothing has been saved.
    // That is why the second session below starts with one stroke while the file does not exist.
    drag(s, 50);
    const std::string mine = s.document.value().store();

    DrawSession other;
    ASSERT_TRUE(other.open_with_store(file, store));
    EXPECT_EQ(other.strokes().size(), 1u) << "the store's unsaved text wins over the missing file";
    drag(other, 90);
    // The other pane's text comes in as an edit of this session, so a single undo leads back to
    // the text it had before.
    EXPECT_TRUE(s.adopt_shared());
    EXPECT_EQ(s.strokes().size(), 2u);
    EXPECT_FALSE(s.adopt_shared()) << "a version is taken once";
    s.handle_keys(keys("Z"));
    EXPECT_EQ(s.document.value().store(), mine);
    EXPECT_EQ(store.open(file, "").read(), mine) << "undo is published";

    // A text that is not a drawing is passed over, and its version counts as seen.
    s.document.handle()->write("# Paths\n## p\nstroke red 1\n");
    // Asking twice matters: the refused version is remembered as seen, so it is not tried again on
    // the next frame, and the session keeps its own drawing.
    EXPECT_FALSE(s.adopt_shared());
    EXPECT_FALSE(s.adopt_shared());
    EXPECT_EQ(s.check_disk(), pellock::session::Polled::Nothing) << "a passed-over text is no question";
    EXPECT_EQ(s.document.value().store(), mine);
}

TEST_F(Folder, publishing_writes_only_a_changed_text) {
    DrawSession s;
    ASSERT_TRUE(s.open_with_store(dir / "p.shapes", store));
    // The version of the store entry rises when a text is written to it, so it can be used to
    // count writes.
    const auto start = s.document.handle()->version();
    s.publish();
    EXPECT_EQ(s.document.handle()->version(), start);
    drag(s, 50);
    EXPECT_EQ(s.document.handle()->version(), start + 1);
    // An empty stroke and a colour change leave the drawing's text as it was. Publishing them
    // would wake other panes for nothing, so the version stays at start + 1.
    s.start_stroke();
    s.finish_stroke(); // no samples: nothing changed, nothing written
    s.handle_keys(keys("3"));
    EXPECT_EQ(s.document.handle()->version(), start + 1);
    EXPECT_EQ(s.document.handle()->read(), s.document.value().store());
}

TEST_F(Folder, only_a_missing_file_opens_as_an_empty_drawing) {
    DrawSession s;
    const fs::path missing = dir / "new.shapes";
    ASSERT_TRUE(s.open_with_store(missing, store));
    EXPECT_TRUE(s.strokes().empty());
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.document.path(), missing);
    ASSERT_TRUE(s.document.handle());

    // This has points and an animation but no strokes. Opening it as an empty drawing and saving
    // would lose its content, so it must be refused.
    const std::string shape_doc = "# Points\n\na 1 2\nb 3 4\n\n# Animations\n\n## idle\n### 0\nduration 1\n";
    fs::create_directory(dir / "folder.shapes");
    const struct {
        const char* what;
        fs::path path;
        // What the file must still hold after the failed open; empty for the folder, which has no
        // content to compare. The binary row gives its length of 16 because the bytes include
        // zeros, at which a plain C string would end.
        std::string bytes;
    } refused[] = {
        {"not a regular file", dir / "folder.shapes", ""},
        {"not UTF-8", write("bad.shapes", "# Notes\n\xff\xfe\n"), "# Notes\n\xff\xfe\n"},
        {"a shape document", write("shape.shapes", shape_doc), shape_doc},
        {"points alone", write("points.shapes", "# Points\na 1 2\n"), "# Points\na 1 2\n"},
        {"a path without stroke data",
         write("path.shapes", "# Points\na 1 2\n# Paths\n## p\nstroke red 1\ndraw M a\n"),
         "# Points\na 1 2\n# Paths\n## p\nstroke red 1\ndraw M a\n"},
        {"a path naming a missing point",
         write("missing.shapes", "# Points\na 1 2\n# Paths\n## p\nstroke red 1\ndraw M a L nowhere\n"),
         "# Points\na 1 2\n# Paths\n## p\nstroke red 1\ndraw M a L nowhere\n"},
        {"binary bytes", write("binary.shapes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& r : refused) {
        // Cleared for each row, so a message left by the row before cannot satisfy the checks
        // below.
        s.open_message.clear();
        EXPECT_FALSE(s.open_with_store(r.path, store)) << r.what;
        // The pane says why, so the old drawing is not taken for the file's content.
        EXPECT_EQ(s.open_message.rfind(fmt::format("Could not open {}: ", r.path.filename().string()), 0), 0u)
            << r.what << ": " << s.open_message;
        EXPECT_GT(s.open_message.size(),
                  fmt::format("Could not open {}: ", r.path.filename().string()).size());
        EXPECT_EQ(s.document.path(), missing) << r.what << ": nothing is bound";
        EXPECT_EQ(s.document.handle()->path(), missing) << r.what;
        // The session has to remain usable after the refusal. The edit and the save go to the file
        // that is still bound, and the refused file must not receive them.
        drag(s, 50);
        ASSERT_TRUE(s.save_with_store(missing, store));
        if (!r.bytes.empty()) {
            EXPECT_EQ(read(r.path), r.bytes) << r.what << ": left untouched";
        }
    }
    EXPECT_EQ(read(missing), s.document.value().store());

    // Empty sections and other tools' sections are a drawing's own.
    const fs::path notes = write("notes.shapes", "# Points\n\n# Notes\nkeep\n");
    // An empty Points section does not make a text a shape document, so this opens with no
    // strokes, and the Notes go into the foreign text.
    ASSERT_TRUE(s.open_with_store(notes, store));
    EXPECT_EQ(s.open_message, "") << "a file that opens clears the message";
    EXPECT_TRUE(s.strokes().empty());
    EXPECT_EQ(s.document.value().foreign, "# Notes\n\nkeep\n");
}

TEST_F(Folder, saving_through_the_store_and_from_the_pane) {
    DrawSession s;
    drag(s, 50);
    EXPECT_FALSE(s.document.path()) << "a new drawing has no path, so the pane shows no save control";
    const fs::path a = dir / "a.shapes";
    ASSERT_TRUE(s.save_with_store(a, store));
    EXPECT_FALSE(s.is_modified());
    const std::string text = read(a);
    EXPECT_NE(text.find("# Strokes\n"), std::string::npos);
    EXPECT_EQ(s.document.path(), a);

    // The pane's save goes through the bound entry for the same file (spelled differently)...
    drag(s, 90);
    EXPECT_TRUE(s.is_modified());
    // The path is spelled with an extra "." and still has to be recognised as the bound file; a
    // comparison of the spelling alone would drop the store entry, which the handle check below
    // would notice.
    ASSERT_TRUE(s.save_from_pane(dir / "." / "a.shapes"));
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(read(a), s.document.value().store());
    ASSERT_TRUE(s.document.handle());

    // ...and to another file alone, unbinding the entry.
    const fs::path b = dir / "b.shapes";
    // The entry belongs to a.shapes. Kept after saving to another file, it would tie this session
    // to the wrong one, so the handle goes and just the path remains.
    ASSERT_TRUE(s.save_from_pane(b));
    EXPECT_FALSE(s.document.handle());
    EXPECT_EQ(s.document.path(), b);
    EXPECT_EQ(read(b), read(a));

    // A failed save is shown until the next save.
    const fs::path nowhere = dir / "missing" / "c.shapes";
    // The parent directory does not exist, so the write cannot succeed.
    EXPECT_FALSE(s.save_from_pane(nowhere));
    EXPECT_EQ(s.save_message, "Could not save " + nowhere.string());
    EXPECT_FALSE(s.save_with_store(nowhere, store));
    EXPECT_EQ(s.document.path(), b) << "a failed save changes nothing";
    ASSERT_TRUE(s.save_from_pane(b));
    EXPECT_EQ(s.save_message, "");
}

// Until the watcher has seen the write: the session checks once per frame.
template <class F> bool within_two_seconds(F&& done) {
    // At most 400 waits of 5 ms make the two seconds, not counting the time spent in done itself.
    // done is called again for the result, so it must bear being repeated after it has answered
    // true.
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST_F(Folder, an_outside_change_reloads_a_clean_drawing_and_waits_for_a_choice_over_edits) {
    DrawSession s;
    drag(s, 50);
    const fs::path a = dir / "a.shapes";
    ASSERT_TRUE(s.save_with_store(a, store));
    const std::string one_stroke = read(a);
    drag(s, 90);
    ASSERT_TRUE(s.save_with_store(a, store));
    const std::string two_strokes = read(a);
    // The watcher may report the two saves above. They must be recognised as this session's own
    // and raise no question.
    s.check_disk(); // its own writes are no outside change
    EXPECT_FALSE(s.conflict());

    // There are no unsaved edits now, so the file's single stroke may replace the drawing without
    // asking.
    write("a.shapes", one_stroke);
    ASSERT_TRUE(within_two_seconds([&] {
        s.check_disk();
        return s.strokes().size() == 1;
    }));
    EXPECT_FALSE(s.is_modified());
    // The reload also goes to the store entry; otherwise other panes would go on showing the text
    // from before.
    EXPECT_EQ(s.document.handle()->read(), one_stroke) << "the other panes see the file's drawing";

    drag(s, 130);
    write("a.shapes", two_strokes);
    ASSERT_TRUE(within_two_seconds([&] {
        s.check_disk();
        return s.conflict();
    }));
    // One stroke came with the reload and one was drawn after it. The file on disk has two strokes
    // as well, but not the same two.
    EXPECT_EQ(s.strokes().size(), 2u) << "the edit stays";
    // Both ways of saving have to refuse while the question is open, since either would destroy
    // the outside change.
    EXPECT_FALSE(s.save_with_store(a, store));
    EXPECT_FALSE(s.save_from_pane(a));
    EXPECT_EQ(read(a), two_strokes) << "no save writes over the change before the choice";

    // Overwrite writes this version; reload takes the file's.
    ASSERT_TRUE(s.overwrite_disk());
    EXPECT_FALSE(s.conflict());
    const std::string mine = read(a);
    // This version has its strokes at 50 and 130 and the outside one at 50 and 90, so the texts
    // differ if the overwrite took place.
    EXPECT_NE(mine, two_strokes);
    drag(s, 170);
    write("a.shapes", one_stroke);
    ASSERT_TRUE(within_two_seconds([&] {
        s.check_disk();
        return s.conflict();
    }));
    ASSERT_TRUE(s.take_disk());
    EXPECT_FALSE(s.conflict());
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(s.strokes().size(), 1u);
}

TEST_F(Folder, a_rename_in_files_is_followed_and_a_trashed_file_waits_for_a_new_place) {
    DrawSession s;
    const fs::path a = dir / "a.shapes", b = dir / "b.shapes";
    drag(s, 50);
    ASSERT_TRUE(s.save_with_store(a, store));
    drag(s, 90);
    fs::rename(a, b);
    // The rename is done on disk first and then told to the store, which passes it on to sessions
    // bound to the entry. The unsaved drag at 90 has to survive this.
    store.moved(a, b);
    EXPECT_EQ(s.check_disk(), pellock::session::Polled::Followed);
    EXPECT_EQ(s.document.save_path(), b);
    EXPECT_EQ(s.document.name(), "b.shapes");
    EXPECT_FALSE(s.conflict()) << "a rename is no outside change";
    ASSERT_TRUE(s.save(*s.document.save_path()));
    EXPECT_EQ(read(b), s.document.value().store());
    EXPECT_FALSE(fs::exists(a)) << "the edits went to the renamed file, not a new one under the old name";

    drag(s, 130);
    fs::remove(b);
    store.removed(b);
    s.check_disk();
    // The drawing now exists in memory alone, so it counts as modified, and with no save path a
    // plain save cannot bring the removed file back.
    EXPECT_TRUE(s.is_modified());
    EXPECT_EQ(s.document.save_path(), std::nullopt) << "the next save asks where";
    EXPECT_FALSE(fs::exists(b)) << "nothing wrote the file back";
    ASSERT_TRUE(s.save_with_store(dir / "kept.shapes", store));
    EXPECT_FALSE(s.is_modified());
    EXPECT_EQ(read(dir / "kept.shapes"), s.document.value().store());
}

TEST_F(Folder, a_file_changed_into_what_the_reader_refuses_asks_with_its_error) {
    DrawSession s;
    const fs::path a = dir / "a.shapes";
    drag(s, 50);
    ASSERT_TRUE(s.save_with_store(a, store));
    // The draw line names a point that is not defined. The session is clean, but unlike a readable
    // change this one cannot simply be reloaded, so it becomes a question and the old drawing
    // stays.
    const std::string garbled = "# Points\na 1 2\n# Paths\n## p\nstroke red 1\ndraw M a L nowhere\n";
    write("a.shapes", garbled);
    ASSERT_TRUE(within_two_seconds([&] {
        s.check_disk();
        return s.conflict();
    }));
    EXPECT_EQ(s.document.question(), pellock::session::Question::Unreadable);
    ASSERT_TRUE(s.document.refusal());
    EXPECT_NE(s.document.refusal()->find("nowhere"), std::string::npos)
        << "the reader's own words: " << *s.document.refusal();
    EXPECT_EQ(s.strokes().size(), 1u);
    EXPECT_FALSE(s.save_from_pane(a));
    EXPECT_FALSE(s.save_with_store(a, store));
    EXPECT_EQ(read(a), garbled) << "no save writes over it before the choice";
    ASSERT_TRUE(s.overwrite_disk());
    EXPECT_EQ(read(a), s.document.value().store());
}

// A drawing text large enough to open on a worker, and its number of strokes.
std::pair<std::string, std::size_t> large_drawing() {
    DrawSession s;
    // Adds short strokes until the text passes the size limit for opening on a worker by 1024
    // bytes. The rows lie 20 apart, and the count is taken from the session at the end instead of
    // being worked out from the loop.
    for (int i = 0; s.document.value().store().size() < worker_open_bytes + 1024; ++i)
        drag(s, 20.0f * static_cast<float>(i), 10, 110, 5);
    return {s.document.value().store(), s.strokes().size()};
}

TEST_F(Folder, a_large_file_opens_on_a_worker_as_it_would_at_once) {
    const auto [text, count] = large_drawing();
    const fs::path path = write("big.shapes", text);
    DrawSession s;
    drag(s, 5);
    ASSERT_TRUE(s.open_with_store(path, store));
    // A true result from open_with_store means here that the work has begun. The new drawing is
    // not there until finish_open has taken it.
    ASSERT_TRUE(s.opening);
    EXPECT_EQ(s.strokes().size(), 1u) << "the shown drawing stays until the open is in";
    ASSERT_TRUE(s.finish_open());
    EXPECT_FALSE(s.opening);
    // Opens the same text directly, without the worker, as the measure for the result: both ways
    // must give the same drawing.
    auto at_once = pellock::session::Session<Drawing>::open(store, path, text);
    ASSERT_TRUE(at_once);
    EXPECT_EQ(s.strokes().size(), count);
    EXPECT_TRUE(s.document.value() == at_once->value());
    EXPECT_EQ(s.document.value().store(), text);
    EXPECT_FALSE(s.is_modified());
    EXPECT_TRUE(s.open_message.empty());
    EXPECT_EQ(store.open(path, "<none>").read(), text);
    // Strokes go on from there, one undo step each.
    drag(s, -100);
    EXPECT_EQ(s.strokes().size(), count + 1);
    s.handle_keys(keys("Z"));
    EXPECT_FALSE(s.is_modified());
}

// However the file is written, the worker's open arrives already compared with it (the frame that
// takes it prints nothing): the drawing is clean, no outside change is seen, and a save writes it in
// the file's own line ending.
TEST_F(Folder, a_worker_open_arrives_compared_with_the_file_however_it_is_written) {
    const std::string printed = large_drawing().first;
    std::string crlf;
    // Each line break becomes CR LF, so this holds the same drawing in bytes that differ from what
    // the session would print.
    for (char c : printed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* what;
        std::string file, saved;
    } cases[] = {{"as printed", printed, printed}, {"CRLF", crlf, crlf}, {"blank lines after", printed + "\n\n", printed}};
    for (const auto& c : cases) {
        const fs::path path = write(fmt::format("{}.shapes", c.what), c.file);
        // Calls the opening function directly to look at the document before a session takes it.
        // It must already know the file's own bytes as its saved state, also where they differ
        // from the printed text.
        auto made = open_drawing(path, std::nullopt, std::nullopt);
        ASSERT_TRUE(made) << c.what;
        EXPECT_TRUE(made->document.saved_bytes_are(c.file)) << c.what;
        DrawSession s;
        ASSERT_TRUE(s.open_with_store(path, store));
        ASSERT_TRUE(s.finish_open()) << c.what;
        EXPECT_FALSE(s.is_modified()) << c.what;
        (void)s.check_disk();
        EXPECT_FALSE(s.document.question()) << c.what;
        // A drag and its undo lead back to the state that was opened, so the drawing has to be
        // clean again even if the file is not written the way the session prints it.
        drag(s, -100);
        s.handle_keys(keys("Z"));
        EXPECT_FALSE(s.is_modified()) << c.what;
        drag(s, -100);
        s.handle_keys(keys("Z"));
        ASSERT_TRUE(s.save_from_pane(path)) << c.what;
        // The line ending of the file is kept, but extra empty lines at its end are not: the third
        // row is saved as printed.
        EXPECT_EQ(read(path), c.saved) << c.what;
    }
}

TEST_F(Folder, a_worker_open_shows_another_panes_unsaved_text) {
    const auto [text, count] = large_drawing();
    const fs::path path = write("big.shapes", text);
    DrawSession other;
    ASSERT_TRUE(other.open_with_store(path, store));
    ASSERT_TRUE(other.finish_open());
    // This stroke is in the store and not in the file, so the count + 1 at the end can come from
    // nowhere but the other pane.
    drag(other, -100);
    other.publish();
    DrawSession s;
    ASSERT_TRUE(s.open_with_store(path, store));
    while (s.opening) s.finish_open();
    EXPECT_TRUE(s.open_message.empty()) << s.open_message;
    EXPECT_EQ(s.strokes().size(), count + 1);
}

TEST_F(Folder, strokes_and_keys_wait_for_an_open_and_a_dropped_session_does_not) {
    const fs::path path = write("big.shapes", large_drawing().first);
    DrawSession s;
    drag(s, 5);
    ASSERT_TRUE(s.open_with_store(path, store));
    drag(s, 50);
    s.handle_keys(keys("CZ"));
    // Just the stroke from before the open is there. An edit accepted now would be lost when the
    // opened drawing takes its place, so the drag adds nothing and leaves no live samples behind.
    EXPECT_EQ(s.strokes().size(), 1u);
    EXPECT_TRUE(s.live.empty());
    {
        // This session ends while its open may still be running on a worker, so that work must not
        // depend on the session being alive.
        DrawSession dropped;
        ASSERT_TRUE(dropped.open_with_store(path, store));
        ASSERT_TRUE(dropped.opening);
    }
    ASSERT_TRUE(s.finish_open());
    EXPECT_FALSE(s.is_modified());
    // Waits for the work of the dropped session too, before the fixture removes the directory it
    // may be reading from.
    base::wait_for_workers();
}

TEST_F(Folder, a_failed_worker_open_says_why_and_keeps_the_drawing) {
    // The size sends the file to a worker, and the last byte is not valid UTF-8. The start
    // therefore succeeds, and the failure comes out in finish_open.
    const fs::path path = write("big.shapes", large_drawing().first + "\xff");
    DrawSession s;
    drag(s, 5);
    ASSERT_TRUE(s.open_with_store(path, store));
    EXPECT_FALSE(s.finish_open());
    EXPECT_EQ(s.open_message, "Could not open big.shapes: the file is not UTF-8 text");
    EXPECT_EQ(s.strokes().size(), 1u);
    // The stroke drawn before the open was unsaved and has to remain so; a failed open must not
    // mark it as saved.
    EXPECT_TRUE(s.is_modified());
}

} // namespace
