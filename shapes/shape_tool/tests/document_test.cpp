#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace shape_tool_testing;
using shape_editor::document::ShapesDocument;
using shape_editor::editor::FileAction;

class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "shape-doc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(Folder, StoreKeepsImportLinesForeignSectionsAndWritesOnlyWhatDiffers) {
    write("base.shapes", "# Points\nhead 0 5\n");
    const std::string text = "@import base.shapes\n\n# Points\ntip 1 2\n\n# Notes\nkeep this\n";
    const fs::path file = write("face.shapes", text);
    auto loaded = ShapesDocument::load(text, file);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->shapes.points.size(), 2u);
    ASSERT_TRUE(loaded->file);
    loaded->shapes.points.value_at(*loaded->shapes.point_index("tip")) = {3, 4};
    const std::string stored = loaded->store();
    EXPECT_TRUE(stored.starts_with("@import base.shapes\n")) << stored;
    EXPECT_NE(stored.find("tip 3 4"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("head"), std::string::npos) << stored;
    EXPECT_NE(stored.find("# Notes\nkeep this\n"), std::string::npos) << stored;
    // The kept file is not the working copy.
    EXPECT_EQ(loaded->file->shapes.points.find("tip")->x, 1.0f);
}

TEST(ShapesDocument, InvalidUtf8LoadsWithReplacementCharactersAndErrorsPassThrough) {
    auto loaded = ShapesDocument::load("# Points\nb\xff 1 2\n", std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(loaded->shapes.points.contains("b\xEF\xBF\xBD"));
    EXPECT_FALSE(ShapesDocument::load("# Paths\n## p\nfill red\ndraw M nowhere\n", std::nullopt));
    // Without a file the whole document is written.
    const ShapesDocument bare{loaded->shapes, std::nullopt};
    EXPECT_EQ(bare.store(), loaded->shapes.to_string());
}

TEST(EditorState, AFreshToolHoldsACleanIdleAnimationThatOneUndoRemoves) {
    auto editor = make_editor();
    const auto& animations = editor.document.value.shapes.animations;
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations.at(0).first, "idle");
    ASSERT_EQ(animations.at(0).second.frames.size(), 1u);
    EXPECT_EQ(animations.at(0).second.frames[0].duration, 1.0f);
    EXPECT_TRUE(animations.at(0).second.frames[0].offsets.empty());
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.selector.threshold, 16.0f);
    editor.apply_action(shape_editor::gui_panel::action::Undo{});
    EXPECT_TRUE(editor.document.value.shapes.animations.empty());
    EXPECT_TRUE(editor.is_modified());
}

TEST_F(Folder, OpenSaveNewAndReloadAdoptAnAnimation) {
    auto editor = make_editor();
    editor.animation = "walk";
    editor.perform(FileAction::New);
    ASSERT_EQ(editor.document.value.shapes.animations.size(), 1u);
    EXPECT_EQ(editor.document.value.shapes.animations.at(0).first, "walk");

    const fs::path file = write("plain.shapes", "# Points\na 1 2\n");
    ASSERT_TRUE(editor.open(file));
    EXPECT_TRUE(editor.document.value.shapes.animations.contains("walk"));
    EXPECT_FALSE(editor.is_modified());
    EXPECT_FALSE(editor.open(dir / "missing.shapes"));
    EXPECT_EQ(editor.document.path, file);

    const fs::path copy = dir / "copy.shapes";
    ASSERT_TRUE(editor.save_to(copy));
    EXPECT_EQ(read(copy), editor.document.value.store());
    EXPECT_EQ(editor.document.path, copy);
    EXPECT_FALSE(editor.save_to(dir / "no-folder" / "x.shapes"));

    // Reload takes the disk's text and makes the first animation current.
    write("copy.shapes", "# Points\nz 9 9\n\n# Animations\n## blink\n### 0\nduration 1\n");
    editor.frame = 3;
    editor.perform(FileAction::Reload);
    EXPECT_TRUE(editor.document.value.shapes.points.contains("z"));
    EXPECT_EQ(editor.animation, "blink");
    EXPECT_EQ(editor.frame, 0u);
}

TEST_F(Folder, DialogFileOperationsReportFailures) {
    auto editor = make_editor();
    auto dialogs = std::make_unique<Dialogs>();
    Dialogs& d = *dialogs;
    editor.dialogs = std::move(dialogs);
    d.open_answer = write("bad.shapes", "# Paths\n## p\ndraw M missing\n");
    editor.perform(FileAction::Open);
    ASSERT_EQ(d.failures.size(), 1u);
    EXPECT_EQ(d.failures[0], std::pair(*d.open_answer, true));
    EXPECT_FALSE(editor.document.path);

    // Saving without a path goes on as Save As; a failed write is reported and stays modified.
    editor.document.value.shapes.points.insert_or_assign("a", {1, 1});
    editor.document.pending_edit = true;
    d.save_answer = dir / "nowhere" / "x.shapes";
    editor.apply_action(shape_editor::gui_panel::action::Save{});
    EXPECT_EQ(d.save_name, "untitled.shapes") << "the dialog starts with a name";
    ASSERT_EQ(d.failures.size(), 2u);
    EXPECT_EQ(d.failures[1], std::pair(*d.save_answer, false));
    EXPECT_TRUE(editor.is_modified());
    d.save_answer = dir / "x.shapes";
    editor.apply_action(shape_editor::gui_panel::action::Save{});
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(read(dir / "x.shapes"), editor.document.value.store());
    // Save As of an open file starts with its name.
    d.save_answer.reset();
    editor.apply_action(shape_editor::gui_panel::action::SaveAs{});
    EXPECT_EQ(d.save_name, "x.shapes");
}

TEST(NoDialogs, FailureLine) {
    EXPECT_EQ(shape_editor::dialog_provider::failure_line("/tmp/a b.shapes", false),
              "The file \"/tmp/a b.shapes\" could not be saved\n");
    EXPECT_EQ(shape_editor::dialog_provider::failure_line("x", true), "The file \"x\" could not be loaded\n");
}

} // namespace
