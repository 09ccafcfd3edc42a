#include "shapes/shape_tool/tests/fixture.h"

#include "documents/tests/hinted_edits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace shape_tool_testing;
using shape_editor::document::ShapesDocument;
using shape_editor::editor::FileAction;

// Gives each test an empty folder of its own, so tests running at the same time cannot meet in a
// file name, and removes it with everything in it afterwards.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "shape-doc-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer itself, which is why the pattern is a
        // writable string and is taken as the folder only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to anything that reads it. Binary mode keeps the bytes just as
        // given.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    std::string read(const fs::path& path) {
        // A file that can't be opened reads as an empty string, with no failure here.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

// The document's points are the imported ones and its own together, but only its own may be
// written back. If "head" came out in the text, the file would stop following base.shapes.
TEST_F(Folder, StoreKeepsImportLinesForeignSectionsAndWritesOnlyWhatDiffers) {
    // The import names a file beside face.shapes, so it has to be on disk before the load.
    write("base.shapes", "# Points\nhead 0 5\n");
    const std::string text = "@import base.shapes\n\n# Points\ntip 1 2\n\n# Notes\nkeep this\n";
    const fs::path file = write("face.shapes", text);
    auto loaded = ShapesDocument::load(text, file);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // "head" from the import and "tip" from the file itself.
    EXPECT_EQ(loaded->shapes.points.size(), 2u);
    ASSERT_TRUE(loaded->file);
    loaded->shapes.points.value_at(*loaded->shapes.point_index("tip")) = {3, 4};
    const std::string stored = loaded->store();
    EXPECT_TRUE(stored.starts_with("@import base.shapes\n")) << stored;
    EXPECT_NE(stored.find("tip 3 4"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("head"), std::string::npos) << stored;
    EXPECT_NE(stored.find("# Notes\nkeep this\n"), std::string::npos) << stored;
    // The kept file holds what writing it back needs, not a second copy of the shapes.
    EXPECT_EQ(loaded->file->shapes.points.size(), 0u);
    // The imported shapes are kept, since store() needs them to tell which points still match the
    // import.
    EXPECT_TRUE(loaded->file->shapes.paths.empty());
    EXPECT_EQ(loaded->file->base.points.size(), 1u);
}

// Moves of points, told where they lie, make the undo steps of whole comparisons: a point moved
// onto its imported place leaves the text, one moved off it comes back, and a move below what the
// text shows makes no step.
TEST_F(Folder, MovedPointsInStepsGiveEveryTextBack) {
    write("base.shapes", "# Points\nhead 0 5\n");
    const std::string text = "@import base.shapes\n\n# Points\na 1 2\nb 3 4\nc 5 6\n\n"
                             "# Paths\n\n## body\n\nfill 2080FF\ndraw M a L b L c Z\n";
    auto loaded = ShapesDocument::load(text, write("face.shapes", text));
    ASSERT_TRUE(loaded) << loaded.error().message();
    auto at = [&](const char* name) { return *loaded->shapes.point_index(name); };
    // The edits below move points but never add or remove one, so this count and the indices taken
    // here hold for all of them.
    const std::size_t n = loaded->shapes.points.size();
    // The hint tells how many points lie before and after the moved one. With the four points
    // here, index 2 gives {2, 1}; both sides and the point itself add up to n.
    auto hint = [&](std::size_t i) { return shape_editor::document::ShapesHint{i, n - i - 1}; };
    const std::size_t head = at("head"), b = at("b");
    using Edit = pellock::testing::HintedEdit<ShapesDocument>;
    // The index and the place are copied into the returned function, because it runs long after
    // this call's arguments are gone.
    auto move = [](std::size_t i, game_shapes::Vector to) {
        return [i, to](ShapesDocument& d) { d.shapes.points.value_at(i) = to; };
    };
    pellock::testing::expect_hinted_edits_match_whole(
        *loaded, std::vector<Edit>{
                     {"a point moved", hint(b), move(b, {7, 8})},
                     {"the imported point moved off its place", hint(head), move(head, {1, 1})},
                     {"and back onto it", hint(head), move(head, {0, 5})},
                     {"0 to -0", hint(b), move(b, {-0.0f, 8})},
                     {"moved and put back", hint(b),
                      [&](ShapesDocument& d) {
                          // Moves b away and back within one edit, to the very place the "0 to -0"
                          // edit gave it, so the whole edit comes to nothing.
                          d.shapes.points.value_at(b) = {9, 9};
                          d.shapes.points.value_at(b) = {-0.0f, 8};
                      }},
                 });
}

// Edits of other parts are steps too, undone and redone to every text on the way.
TEST_F(Folder, OtherEditsInStepsGiveEveryTextBack) {
    const std::string text = "# Points\na 1 2\nb 3 4\nc 5 6\n\n"
                             "# Paths\n\n## body\n\nfill 2080FF\ndraw M a L b L c Z\n\n"
                             "## edge\n\nfill 102030\ndraw M a L c Z\n";
    auto loaded = ShapesDocument::load(text, write("plain.shapes", text));
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Works on the document type itself, without an editor, so the test decides when a commit
    // happens.
    pellock::Document<ShapesDocument> doc(*loaded);
    const std::vector<std::function<void(ShapesDocument&)>> edits{
        [](ShapesDocument& d) {
            d.shapes.paths.edit(1).fill = game_shapes::Color{1, 2, 3, 255};
        },
        [](ShapesDocument& d) {
            d.shapes.points.insert_or_assign("d", {0, 0});
        },
        [](ShapesDocument& d) {
            // Changes a point and removes a path in one edit, so a single undo has to bring both
            // back. "edge" moves to index 0 here and must return to 1.
            d.shapes.points.value_at(0) = {4, 4};
            d.shapes.paths.erase(d.shapes.paths.begin());
        },
        [](ShapesDocument& d) { d.shapes.anchors.insert_or_assign("a", game_shapes::PointAnchor{}); },
    };
    // Starts with the unedited text, so texts[i] is the text after i steps.
    std::vector<std::string> texts{doc.value.store()};
    for (const auto& edit : edits) {
        edit(doc.value);
        // The edit went straight into the value, so the mark that something is waiting for a
        // commit is set by hand.
        doc.pending_edit = true;
        doc.commit();
        // An edit that leaves the text as it was adds no text, and the check below then demands
        // that it added no history entry either. The anchor without edges is there to try this.
        if (doc.value.store() != texts.back()) texts.push_back(doc.value.store());
        EXPECT_EQ(doc.history.size(), texts.size());
    }
    // The condition lowers i before the body runs, so with four texts the body sees 2, 1 and 0,
    // and the unsigned index is never used below zero.
    for (std::size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.value.store(), texts[i]) << i;
    }
    for (std::size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.value.store(), texts[i]) << i;
    }
}

// A step that adds, removes or renames points, or changes an animation, keeps the entries it
// replaced, not the whole maps: undone and redone it gives every text back, and a document of many
// points holds one or two of them per step.
TEST(ShapesDocument, StepsOfNamesKeepOnlyTheEntriesTheyReplaced) {
    // Makes 200 points, p0 to p199, so a step holding a whole map would stand out against one or
    // two entries. The path uses p199, whose index shifts when a point before it is removed, so
    // the text also shows whether path references survive the step.
    std::string text = "# Points\n";
    for (int i = 0; i < 200; ++i) text += fmt::format("p{} {} 0\n", i, i);
    text += "\n# Paths\n\n## body\n\ndraw M p0 L p1 L p199 Z\n\n# Animations\n\n## idle\n\n"
            "### 0\nduration 0.5\np1 1 1\n\n## walk\n\n### 0\nduration 0.25\np2 2 2\n";
    auto loaded = ShapesDocument::load(text, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message();
    using Steps = pellock::history::Steps<ShapesDocument>;
    struct Case {
        const char* what;
        std::function<void(ShapesDocument&)> edit;
        std::size_t kept; // entries of the points' step, both sides together
    };
    // An added or removed point counts as one entry, a renamed one as two: the old name taken out
    // and the new one put in. Changing a frame touches no point, hence 0.
    const std::vector<Case> cases{
        {"a point added at the end", [](ShapesDocument& d) { d.shapes.points.insert_or_assign("q", {1, 1}); }, 1},
        {"a point renamed in the middle",
         [](ShapesDocument& d) {
             // A rename is made by building the map anew, which keeps p100's place in the order.
             // The new map shares nothing with the old one, so the step has to find the single
             // difference by comparing entries.
             std::vector entries(d.shapes.points.begin(), d.shapes.points.end());
             entries[100].first = "renamed";
             game_shapes::OrderedMap<game_shapes::Name, game_shapes::Vector> points;
             for (auto& [name, at] : entries) points.insert_or_assign(name, at);
             d.shapes.points = std::move(points);
         },
         2},
        {"a point removed in the middle", [](ShapesDocument& d) { d.shapes.remove_points(std::vector<std::size_t>{50}); }, 1},
        {"an animation's frame changed",
         [](ShapesDocument& d) {
             d.shapes.animations.find(std::string("idle"))->frames[0].duration = 2;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The edit works on a copy; the loaded document stays as the state before it, for making
        // the step and for the comparison after undoing.
        ShapesDocument after = *loaded;
        c.edit(after);
        const auto step = Steps::make(*loaded, after);
        EXPECT_EQ(step.points.removed.size() + step.points.inserted.size(), c.kept);
        // A changed animation is one entry out and one in. Rewriting both idle and walk would come
        // to four.
        EXPECT_LE(step.animations.removed.size() + step.animations.inserted.size(), 2u);
        ShapesDocument value = *loaded;
        Steps::forward(value, step);
        EXPECT_EQ(value.store(), after.store());
        Steps::backward(value, step);
        EXPECT_EQ(value.store(), loaded->store());
        // Looking up a name must work after the round trip too. Removing p50 moves p150 to index
        // 149, and going back has to return it to 150.
        EXPECT_EQ(value.shapes.point_index("p150"), loaded->shapes.point_index("p150"));
    }
}

// The points are held once: the undo history's snapshot shares them with the edited value after a
// commit, an edit makes the value's own copy, and undo and redo give every text back.
TEST(ShapesDocument, TheHistoryAndTheValueShareThePoints) {
    const std::string text = "# Points\na 1 2\nb 3 4\nc 5 6\n\n# Paths\n\n## body\n\nfill 2080FF\ndraw M a L b L c Z\n";
    auto loaded = ShapesDocument::load(text, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message();
    pellock::Document<ShapesDocument> doc(*loaded);
    // Asks anew at each call, because both the value and the history's current snapshot are
    // replaced as the test goes on.
    auto shared = [&] { return doc.value.shapes.points.shares(doc.history.current().shapes.points); };
    EXPECT_TRUE(shared());
    const std::vector<std::function<void(ShapesDocument&)>> edits{
        [](ShapesDocument& d) { d.shapes.points.value_at(1) = {7, 7}; },
        [](ShapesDocument& d) { d.shapes.points.insert_or_assign("d", {0, 0}); },
    };
    std::vector<std::string> texts{doc.value.store()};
    for (const auto& edit : edits) {
        edit(doc.value);
        // Checked before the commit: the edit must already have parted the two, or the history
        // would hold the changed points as its old state.
        EXPECT_FALSE(shared()) << "an edit changed the history's snapshot too";
        doc.pending_edit = true;
        doc.commit();
        EXPECT_TRUE(shared()) << "the snapshot holds a copy of its own";
        texts.push_back(doc.value.store());
    }
    // The last text is the current one, so undoing starts with the one before it and ends at index
    // 0.
    for (std::size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.value.store(), texts[i]);
    }
    for (std::size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.value.store(), texts[i]);
    }
}

// A byte that is not UTF-8 must not make the whole file unreadable, whereas a text with a real
// mistake in it must still fail.
TEST(ShapesDocument, InvalidUtf8LoadsWithReplacementCharactersAndErrorsPassThrough) {
    auto loaded = ShapesDocument::load("# Points\nb\xff 1 2\n", std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // These three bytes are U+FFFD, the replacement character, in UTF-8. It takes the place of the
    // single byte 0xFF in the point's name.
    EXPECT_TRUE(loaded->shapes.points.contains("b\xEF\xBF\xBD"));
    EXPECT_FALSE(ShapesDocument::load("# Paths\n## p\nfill red\ndraw M nowhere\n", std::nullopt));
    // Without a file the whole document is written.
    const ShapesDocument bare{loaded->shapes, std::nullopt};
    EXPECT_EQ(bare.store(), loaded->shapes.to_string());
}

// The starting animation is put in as an edit of its own and then counted as the clean state. That
// is why one undo takes it away, and why the document counts as modified only after that undo.
TEST(EditorState, AFreshToolHoldsACleanIdleAnimationThatOneUndoRemoves) {
    auto editor = make_editor();
    const auto& animations = editor.document.value().shapes.animations;
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations.at(0).first, "idle");
    ASSERT_EQ(animations.at(0).second.frames.size(), 1u);
    EXPECT_EQ(animations.at(0).second.frames[0].duration, 1.0f);
    EXPECT_TRUE(animations.at(0).second.frames[0].offsets.empty());
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.selector.threshold, 16.0f);
    editor.apply_action(shape_editor::gui_panel::action::Undo{});
    EXPECT_TRUE(editor.document.value().shapes.animations.empty());
    EXPECT_TRUE(editor.is_modified());
}

// A document without animations is given one under the editor's current animation name, so the
// pane has something to show. The name is "walk" here to tell that apart from the "idle" a new
// editor starts with.
TEST_F(Folder, OpenSaveNewAndReloadAdoptAnAnimation) {
    auto editor = make_editor();
    editor.animation = "walk";
    editor.perform(FileAction::New);
    ASSERT_EQ(editor.document.value().shapes.animations.size(), 1u);
    EXPECT_EQ(editor.document.value().shapes.animations.at(0).first, "walk");

    const fs::path file = write("plain.shapes", "# Points\na 1 2\n");
    ASSERT_TRUE(editor.open(file));
    EXPECT_TRUE(editor.document.value().shapes.animations.contains("walk"));
    // The added animation is not in the file, yet it must not count as an unsaved edit, or just
    // opening a file would lead to a question on closing it.
    EXPECT_FALSE(editor.is_modified());
    EXPECT_FALSE(editor.open(dir / "missing.shapes"));
    // A failed open leaves the document bound to the file it had.
    EXPECT_EQ(editor.document.path(), file);

    const fs::path copy = dir / "copy.shapes";
    ASSERT_TRUE(editor.save_to(copy));
    EXPECT_EQ(read(copy), editor.document.value().store());
    // Saving under another path moves the document there, so later saves and the reload below use
    // the copy.
    EXPECT_EQ(editor.document.path(), copy);
    // Missing folders are not created; the save fails.
    EXPECT_FALSE(editor.save_to(dir / "no-folder" / "x.shapes"));

    // Reload takes the disk's text and makes the first animation current.
    write("copy.shapes", "# Points\nz 9 9\n\n# Animations\n## blink\n### 0\nduration 1\n");
    // blink has one frame, so an index of 3 left over from before the reload would point past its
    // end. perform() goes ahead at once, without the question that the Reload action may ask.
    editor.frame = 3;
    editor.perform(FileAction::Reload);
    EXPECT_TRUE(editor.document.value().shapes.points.contains("z"));
    EXPECT_EQ(editor.animation, "blink");
    EXPECT_EQ(editor.frame, 0u);
}

TEST_F(Folder, DialogFileOperationsReportFailures) {
    auto editor = make_editor();
    Dialogs& d = give_dialogs(editor);
    // The path names a point in a document that has none, so the dialog gives a file that exists
    // but can't be read as shapes.
    d.open_answer = write("bad.shapes", "# Paths\n## p\ndraw M missing\n");
    editor.perform(FileAction::Open);
    ASSERT_EQ(d.failures.size(), 1u);
    // The second value tells the kind of failure: true for loading, false for saving.
    EXPECT_EQ(d.failures[0], std::pair(*d.open_answer, true));
    EXPECT_FALSE(editor.document.path());

    // Saving without a path goes on as Save As; a failed write is reported and stays modified.
    edit_shapes(editor).points.insert_or_assign("a", {1, 1});
    // The folder does not exist, so the write must fail after the user has picked a place.
    d.save_answer = dir / "nowhere" / "x.shapes";
    editor.apply_action(shape_editor::gui_panel::action::Save{});
    EXPECT_EQ(d.save_name, "untitled.shapes") << "the dialog starts with a name";
    ASSERT_EQ(d.failures.size(), 2u);
    EXPECT_EQ(d.failures[1], std::pair(*d.save_answer, false));
    // After a failed write the edits exist only in the editor, so it must go on saying that they
    // are unsaved.
    EXPECT_TRUE(editor.is_modified());
    // The failed save left no path behind, so this one goes through the dialog again and now
    // succeeds.
    d.save_answer = dir / "x.shapes";
    editor.apply_action(shape_editor::gui_panel::action::Save{});
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(read(dir / "x.shapes"), editor.document.value().store());
    // Save As of an open file starts with its name.
    d.save_answer.reset();
    // With no answer the dialog counts as dismissed; only the name it was offered matters here.
    editor.apply_action(shape_editor::gui_panel::action::SaveAs{});
    EXPECT_EQ(d.save_name, "x.shapes");
}

// Until the watcher has seen a write: the editor checks once per frame.
template <class F> bool within_two_seconds(F&& done) {
    // 400 tries 5 ms apart make the two seconds, plus whatever done() itself takes. The condition
    // is asked once more at the end, so it has to stay true after it first comes true.
    for (int i = 0; i < 400 && !done(); ++i)
        usleep(5000);
    return done();
}

// Animating mode belongs to the document being shown. Opening the same file again is no change of
// document and keeps it, while another file or a new document starts in editing mode.
TEST_F(Folder, AnotherDocumentStartsInEditingModeAndTheSameFileKeepsTheMode) {
    // Declared before the editor, so it is destroyed after it.
    pellock::store::DocumentStore store;
    auto editor = make_editor();
    const fs::path a = write("a.shapes", "# Points\na 1 2\n"), b = write("b.shapes", "# Points\nb 3 4\n");
    ASSERT_TRUE(editor.open_with_store(a, store));
    editor.animating = true;
    ASSERT_TRUE(editor.open_with_store(a, store));
    EXPECT_TRUE(editor.animating);
    ASSERT_TRUE(editor.open_with_store(b, store));
    EXPECT_FALSE(editor.animating);
    editor.animating = true;
    editor.perform(FileAction::New);
    EXPECT_FALSE(editor.animating);
}

// The document stays bound to the store's entry and not to a fixed path. A move reported to the
// store takes the binding along, and a removal ends it but leaves the edits in the editor.
TEST_F(Folder, BoundToTheStoreItFollowsARenameAndOutlivesItsTrashedFile) {
    pellock::store::DocumentStore store;
    auto editor = make_editor();
    Dialogs& d = give_dialogs(editor);
    const fs::path a = write("a.shapes", "# Points\na 1 2\n"), b = dir / "b.shapes";
    ASSERT_TRUE(editor.open_with_store(a, store));
    edit_shapes(editor).points.insert_or_assign("z", {5, 5});
    fs::rename(a, b);
    // The file is renamed on disk first and the store told afterwards; the editor takes up the new
    // path at its next check_disk().
    store.moved(a, b);
    editor.check_disk();
    EXPECT_EQ(editor.save_path(), b);
    // The star shows that the edit made before the rename is still waiting to be saved.
    EXPECT_EQ(editor.panel_view().file_title, "*b.shapes");
    editor.save();
    EXPECT_NE(read(b).find("z 5 5"), std::string::npos) << read(b);
    EXPECT_FALSE(fs::exists(a)) << "the edit went to a new file under the old name";

    edit_shapes(editor).points.insert_or_assign("y", {6, 6});
    fs::remove(b);
    store.removed(b);
    editor.check_disk();
    EXPECT_TRUE(editor.is_modified());
    // With no place to save to, a plain save cannot bring back a file that was deleted on purpose.
    EXPECT_EQ(editor.save_path(), std::nullopt);
    EXPECT_EQ(editor.panel_view().removed_file, "b.shapes");
    // Save asks where; nothing writes the removed file back.
    editor.save();
    EXPECT_EQ(d.save_name, "b.shapes");
    EXPECT_FALSE(fs::exists(b));
    // Until now the dialog had no answer, so the save before this one wrote nothing. With a place
    // given, the document is bound to the new file and the notice about the removed one goes away.
    d.save_answer = dir / "kept.shapes";
    editor.save();
    EXPECT_FALSE(editor.is_modified());
    EXPECT_NE(read(dir / "kept.shapes").find("y 6 6"), std::string::npos);
    EXPECT_FALSE(editor.panel_view().removed_file);
}

// When the file changes on disk to something that can't be read, the document shown stays, the
// conflict carries the reader's error, and saving is held back until the user chooses.
TEST_F(Folder, ContentTheReaderRefusesIsAConflictWithItsError) {
    pellock::store::DocumentStore store;
    auto editor = make_editor();
    editor.use_store(store);
    const fs::path a = write("a.shapes", "# Points\na 1 2\n");
    ASSERT_TRUE(editor.open_with_store(a, store));
    // The text has a path and no points, so the reader's error is about the missing points section
    // and not about the name "nowhere".
    const std::string broken = "# Paths\n## p\nfill red\ndraw M nowhere\n";
    write("a.shapes", broken);
    // The watcher notices the write in its own time, so the check is repeated, as the editor does
    // once per frame.
    ASSERT_TRUE(within_two_seconds([&] {
        editor.check_disk();
        return editor.conflict();
    }));
    ASSERT_TRUE(editor.document.refusal());
    EXPECT_EQ(*editor.document.refusal(), "no points defined (expected a '# Points' section)")
        << "the reader's own words";
    EXPECT_TRUE(editor.document.value().shapes.points.contains("a"));
    // Both ways of saving are tried, the plain save and the save to a named path, and neither may
    // replace the text on disk.
    editor.save();
    EXPECT_FALSE(editor.save_to(a));
    EXPECT_EQ(read(a), broken) << "no save writes over it before the choice";
}

// A shapes text large enough to open on a worker: points in a row, a path through the first three
// and, unless asked not to, the animation the tool starts with.
std::string large_shapes(bool animated = true) {
    // Points are added a thousand at a time because the size is found by writing out the whole
    // text; doing that after each point would be very slow. The 1024 bytes on top put the result
    // clearly over the limit.
    game_shapes::Shapes shapes;
    for (int i = 0; shapes.to_string().size() < shape_editor::editor::worker_open_bytes + 1024; ++i)
        for (int k = 0; k < 1000; ++k)
            shapes.points.insert_or_assign(fmt::format("p{}", i * 1000 + k), {static_cast<float>(i * 1000 + k), 0.5f});
    using game_shapes::Command;
    if (animated) shapes.animations.insert_or_assign("idle", shape_editor::editor::animation::base_animation());
    // The commands name points by index: a closed outline through p0, p1 and p2. It has a fill and
    // no stroke.
    shapes.paths.push_back({"body", game_shapes::Color{1, 2, 3, 255}, std::nullopt,
                            {{Command::Move{0}}, {Command::Line{1}}, {Command::Line{2}}, {Command::Close{}}}});
    return shapes.to_string();
}

// Above a size limit, opening only starts the work, and finish_open() puts the result in place.
// Until then the old document stays, and afterwards everything must match an open done at once:
// text, path, clean state and pose.
TEST_F(Folder, ALargeFileOpensOnAWorkerAsItWouldAtOnce) {
    pellock::store::DocumentStore store;
    const std::string text = large_shapes();
    const fs::path small = write("a.shapes", "# Points\na 1 2\n"), big = write("big.shapes", text);
    auto editor = make_editor();
    ASSERT_TRUE(editor.open_with_store(small, store));
    EXPECT_FALSE(editor.opening) << "a small file opens at once";
    ASSERT_TRUE(editor.open_with_store(big, store));
    ASSERT_TRUE(editor.opening);
    EXPECT_EQ(editor.document.value().shapes.points.size(), 1u) << "the shown document stays until the open is in";
    ASSERT_TRUE(editor.finish_open());
    EXPECT_FALSE(editor.opening);
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both of these very
    // long texts when they differ.
    EXPECT_TRUE(editor.document.value().store() == text);
    EXPECT_EQ(editor.save_path(), big);
    EXPECT_FALSE(editor.is_modified());
    // The pose has one place per point, so it must be rebuilt for the new document; the old one
    // had a single place.
    EXPECT_EQ(editor.pose.size(), editor.document.value().shapes.points.size());
    EXPECT_TRUE(store.open(big, "<none>").read() == text);

    // Another pane's unsaved text of the file is what a second open shows.
    edit_shapes(editor).points.insert_or_assign("extra", {1, 1});
    // The commit comes before the second editor opens the file, so the edit is there for it to
    // find although nothing has been saved to disk.
    editor.document.commit();
    auto other = make_editor();
    ASSERT_TRUE(other.open_with_store(big, store));
    while (other.opening) other.finish_open();
    EXPECT_TRUE(other.document.value().shapes.points.contains("extra"));
    EXPECT_TRUE(other.document.value().store() == editor.document.value().store());

    // Opened again after its edits were discarded, the file's text wins over the entry's.
    ASSERT_TRUE(editor.open_with_store(big, store));
    ASSERT_TRUE(editor.finish_open());
    // The point "extra" is gone from this editor and, by the next check, from the store's entry
    // too; otherwise the discarded edit would come back at the next open.
    EXPECT_TRUE(editor.document.value().store() == text);
    EXPECT_TRUE(store.open(big, "<none>").read() == text);

    // A later open replaces one under way; an unreadable large file opens nothing.
    ASSERT_TRUE(editor.open_with_store(big, store));
    // Opens a small file while the large one is still under way. The small one wins, and the
    // unfinished open must not replace it later.
    ASSERT_TRUE(editor.open_with_store(small, store));
    EXPECT_FALSE(editor.opening);
    EXPECT_EQ(editor.save_path(), small);
    // The spaces only add length, so that the broken text goes to the worker as well. Its error
    // therefore appears in finish_open(), after open_with_store() has reported a good start.
    const fs::path bad = write("bad.shapes", "# Paths\n## p\ndraw M nowhere\n" + std::string(text.size(), ' '));
    ASSERT_TRUE(editor.open_with_store(bad, store));
    EXPECT_FALSE(editor.finish_open());
    EXPECT_EQ(editor.save_path(), small);
}

// A large file without animations is given the current one on the worker, as an open within the
// frame gives it: the document stays clean, its file is still what the disk checks compare with,
// and one undo takes the animation away.
TEST_F(Folder, ALargeFileWithoutAnimationsIsGivenTheCurrentOneOnTheWorker) {
    pellock::store::DocumentStore store;
    const std::string text = large_shapes(false);
    const fs::path big = write("plain.shapes", text);
    auto editor = make_editor();
    // A name other than the usual "idle", so the test can tell that the worker was given the
    // editor's current name.
    editor.animation = "walk";
    ASSERT_TRUE(editor.open_with_store(big, store));
    ASSERT_TRUE(editor.opening);
    ASSERT_TRUE(editor.finish_open());
    const auto& animations = editor.document.value().shapes.animations;
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations.at(0).first, "walk");
    EXPECT_EQ(editor.animation, "walk");
    EXPECT_FALSE(editor.is_modified());
    // The saved text has to stay the file's own, without the added animation. If it had the
    // animation, the next look at the disk would see a difference that nobody made.
    EXPECT_TRUE(editor.document.document().saved_bytes() == text);
    editor.apply_action(shape_editor::gui_panel::action::Undo{});
    EXPECT_TRUE(editor.document.value().shapes.animations.empty());
    EXPECT_TRUE(editor.is_modified());
}

// A file the tool cannot read, small or opened on a worker, leaves the document shown and says
// why over the canvas until a file opens.
TEST_F(Folder, ARefusedOpenSaysWhyUntilAFileOpens) {
    pellock::store::DocumentStore store;
    const std::string broken = "# Points\na 1 2\n# Paths\n## p\ndraw M a L q\n";
    // A section the tool does not know, filled to the size limit, makes the text large without
    // changing its mistake, so both files must give the same message.
    const std::string notes = "\n# Notes\n\n" + std::string(shape_editor::editor::worker_open_bytes, 'x') + "\n";
    const fs::path good = write("a.shapes", "# Points\na 1 2\n");
    auto editor = make_editor();
    for (const auto& [name, text] : {std::pair{"small.shapes", broken}, std::pair{"big.shapes", broken + notes}}) {
        ASSERT_TRUE(editor.open_with_store(good, store));
        // Opening a good file clears the message, which in the second round is still there from
        // the small broken file.
        EXPECT_EQ(editor.open_message, "");
        const fs::path file = write(name, text);
        // The small file is refused right here and the call answers false. For the large one the
        // call only reports that the open has begun, and the refusal comes from finish_open().
        if (editor.open_with_store(file, store)) {
            EXPECT_FALSE(editor.finish_open()) << name;
        }
        EXPECT_EQ(editor.open_message, fmt::format("Could not open {}: unknown point 'q' referenced in 'p'", name));
        EXPECT_EQ(editor.save_path(), good);
    }
}

// A hosted editor neither asks nor opens by itself. It leaves a request with the path and a reload
// mark, and the workspace decides; the test plays the workspace's part by calling
// open_with_store().
TEST_F(Folder, HostedOpenAndReloadAreRequestsForTheWorkspace) {
    pellock::store::DocumentStore store;
    auto editor = make_editor();
    Dialogs& d = give_dialogs(editor);
    editor.hosted = true;
    const fs::path a = write("a.shapes", "# Points\na 1 2\n");
    ASSERT_TRUE(editor.open_with_store(a, store));
    edit_shapes(editor).points.insert_or_assign("z", {5, 5});
    editor.apply_action(shape_editor::gui_panel::action::Reload{});
    EXPECT_FALSE(editor.confirm) << "the workspace asks, not the tool";
    ASSERT_TRUE(editor.open_request);
    EXPECT_TRUE(editor.open_request->reload);
    EXPECT_TRUE(editor.document.value().shapes.points.contains("z")) << "nothing dropped before the answer";
    // Discard answered: the workspace opens the file again, and its text wins over the edits.
    ASSERT_TRUE(editor.open_with_store(a, store));
    EXPECT_FALSE(editor.document.value().shapes.points.contains("z"));
    EXPECT_FALSE(editor.is_modified());
    d.open_answer = write("b.shapes", "# Points\nb 1 2\n");
    // The request stays until it is taken, so it is cleared here; otherwise the next check might
    // be looking at the reload's request.
    editor.open_request.reset();
    editor.apply_action(shape_editor::gui_panel::action::Open{});
    ASSERT_TRUE(editor.open_request);
    EXPECT_EQ(editor.open_request->path, *d.open_answer);
    EXPECT_FALSE(editor.open_request->reload);
}

// The flag chooses the verb: false is a failed save, true a failed load. The path stands in
// quotes, so a name with a space can be read as one, and the line ends with its own newline.
TEST(NoDialogs, FailureLine) {
    EXPECT_EQ(shape_editor::dialog_provider::failure_line("/tmp/a b.shapes", false),
              "The file \"/tmp/a b.shapes\" could not be saved\n");
    EXPECT_EQ(shape_editor::dialog_provider::failure_line("x", true), "The file \"x\" could not be loaded\n");
}

} // namespace
