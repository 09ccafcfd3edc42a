/*
 * Checks the group parser and its file filter directly, then drives the whole panel with simulated
 * clicks and keys. `Panel` sets up a temporary root with known entries, and its helpers turn a
 * row's index path into a screen position, send the input and draw more frames so that the effects
 * arrive. Tests then compare the collected `Open` values, the panel's pending state and the disk.
 * The trash folder is redirected once for the process, which has to happen before anything is
 * trashed.
 */
#include "panels/browser/files_tool.h"

#include "panels/browser/tests/fixture.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using browser_test::TempFolder;
using editor_panels::browser::Group;
using quorlin::files::groups_in;
using quorlin::files::groups_of;

// In the first case "B" gets no objects and is dropped, while "# A\r" loses its carriage return
// and so matches the first "A", which ends up with both "x" and "y".
TEST(Groups, HeadingsAndItems) {
    struct Case {
        const char* name;
        std::string_view text;
        std::vector<Group> groups;
    };
    const Case cases[] = {
        {"a repeated heading continues its group", "# A\n## x\n# B\n# A\r\n## y\n", {{"A", {"x", "y"}}}},
        {"items before a heading are ignored", "## lost\n# A\n## x", {{"A", {"x"}}}},
        {"no space after the hash", "#Heroes\n##hero\n", {{"Heroes", {"hero"}}}},
        {"indented and deeper lines", "# A\n  ## no\n### deep\n## x\n", {{"A", {"x"}}}},
        {"a level-0 line does not end the group", "# A\ntext\n## x   \n", {{"A", {"x"}}}},
        {"empty names are skipped", "#   \n## x\n# B\n##\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groups_in(c.text), c.groups) << c.name;
}

TEST(Groups, WhichFilesAreRead) {
    TempFolder t;
    const std::string text = "# Songs\n## intro\n";
    EXPECT_TRUE(groups_of(t.file("notes.md", text)).empty());
    EXPECT_EQ(groups_of(t.file("notes.txt", text)).size(), 1u);
    // The byte 0xff cannot occur in UTF-8, and one bad byte costs the file all its groups, the
    // readable heading "A" included.
    EXPECT_TRUE(groups_of(t.file("bad.txt", "# A\n## \xff\n")).empty());
    // The valid heading stands at the front, so an empty result shows that the size alone rules
    // the file out.
    std::string big = text + std::string(2 * 1024 * 1024, 'x');
    EXPECT_TRUE(groups_of(t.file("big.txt", big)).empty());
    std::string exact = text;
    // Padding with newlines reaches the limit to the byte without adding groups, since blank lines
    // are skipped.
    exact.resize(1'048'576, '\n');
    EXPECT_EQ(groups_of(t.file("exact.txt", exact)).size(), 1u) << "exactly 1 MiB is still read";
    EXPECT_TRUE(groups_of(t.root() / "missing.txt").empty());
}

// The trash is a private one beside the test files; gio reads the variable once per process.
struct DataHome {
    // The process id keeps test processes that run side by side out of each other's trash.
    fs::path path = fs::temp_directory_path() / ("files-tool-test-data-" + std::to_string(::getpid()));
    DataHome() {
        fs::create_directories(path);
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& data_home() {
    // Built on the first call and kept until the process exits, so all panels share one trash and
    // the variable is set once.
    static const DataHome home;
    return home.path;
}

// The Files panel drawn over the whole display, frame after frame.
struct Panel {
    gui::testing::Harness h;
    TempFolder t;
    quorlin::files::FileManager files;
    std::vector<quorlin::files::Open> opened;
    // The tree's id, taken anew in each frame from the `Ui`; row lookups and `set_open` need it,
    // so at least one frame must have run.
    ImGuiID tree = 0;

    // Folders come first and names are in byte order, so the rows are assets {0}, hero.track {1}
    // and notes.txt {2}; the tests below address them by these positions.
    Panel() {
        (void)data_home();
        t.folder("assets");
        t.file("hero.track", "# Songs\n## intro\n## chorus\n");
        t.file("notes.txt", "plain");
        files.browser().set_roots({t.root()});
        frames(2);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            h.frame([&](gui::Ui& ui) {
                tree = ui.make_id("files");
                if (std::optional<quorlin::files::Open> open = files.ui(ui))
                    opened.push_back(std::move(*open));
            });
    }
    // A missing row fails the test but yields an empty rectangle, so the test goes on instead of
    // reading an absent value. The point lies 22 pixels in from the row's left edge.
    ImVec2 name_of(const arborel::IndexPath& path) {
        auto rect = arborel::row_rect(h.context(), tree, path);
        EXPECT_TRUE(rect);
        gui::Rect r = rect.value_or(gui::Rect{});
        return {r.min.x + 16.0f + 6.0f, r.center().y};
    }
    // Beside the name: a click there selects without starting a rename.
    ImVec2 row_of(const arborel::IndexPath& path) {
        return {arborel::row_rect(h.context(), tree, path).value_or(gui::Rect{}).center().x, name_of(path).y};
    }
    // The extra frames give the panel time to act on the click, so callers can check results right
    // after it.
    void click(ImVec2 at, gui::PointerButton button = gui::PointerButton::Primary) {
        h.click(at, button);
        frames(4);
    }
    void tap(gui::Key key) {
        h.key_tap(key);
        frames(3);
    }
    void click_trash_button() {
        // The window lookup and the style below read ImGui's current context, which has to be the
        // harness's own.
        h.context().make_current();
        ImGuiWindow* question = ImGui::FindWindowByName("quorlin-discard");
        ASSERT_NE(question, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Aims at the first button in the dialog's bottom row, measured up from the lower edge.
        // With a top of 100, a height of 120, padding of 8 and a frame height of 20, y is 100 +
        // 120 - 8 - 10 = 202.
        click({question->Pos.x + style.WindowPadding.x + 8.0f,
               question->Pos.y + question->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() * 0.5f});
    }
};

TEST(FilesPanel, ClicksAndMiddleClicksOpen) {
    Panel p;
    p.click(p.name_of({1}));
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(p.opened[0].path, p.t.root() / "hero.track");
    EXPECT_FALSE(p.opened[0].object);
    EXPECT_FALSE(p.opened[0].new_tab);

    p.click(p.name_of({2}), gui::PointerButton::Middle);
    ASSERT_EQ(p.opened.size(), 2u);
    EXPECT_EQ(p.opened[1].path, p.t.root() / "notes.txt");
    EXPECT_TRUE(p.opened[1].new_tab);
    p.click(p.name_of({0}), gui::PointerButton::Middle);
    EXPECT_EQ(p.opened.size(), 2u) << "a folder row opens nothing";

    // The objects inside the track, once its row and group row are open.
    arborel::set_open(p.h.context(), p.tree, arborel::IndexPath{1}, true);
    // Path {1, 0} is the group "Songs" under hero.track, so {1, 0, 1} below is its second object,
    // "chorus".
    arborel::set_open(p.h.context(), p.tree, arborel::IndexPath{1, 0}, true);
    p.frames(2);
    p.click(p.name_of({1, 0, 1}), gui::PointerButton::Middle);
    ASSERT_EQ(p.opened.size(), 3u);
    EXPECT_EQ(p.opened[2].object, (std::pair<std::string, std::string>{"Songs", "chorus"}));
    EXPECT_TRUE(p.opened[2].new_tab);
}

TEST(FilesPanel, ANameThatIsNotUtf8OpensWithItsBytes) {
    Panel p;
    // The name sorts after notes.txt and so becomes row {3}. The check compares native bytes,
    // because the label shown for it has the bad byte replaced.
    const fs::path odd = p.t.file("zz\xff.txt");
    p.files.browser().refresh();
    p.frames(2);
    p.click(p.name_of({3}));
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(p.opened[0].path.native(), odd.native());
}

// The whole row takes the menu: its name as well as the rest of it.
TEST(FilesPanel, TheRowMenuMakesEntriesBesideAFile) {
    // Each round builds its own panel and folder; in a shared one the second round would find "New
    // file" taken and make "New file 2".
    for (bool on_name : {false, true}) {
        SCOPED_TRACE(on_name ? "on the name" : "right of the name");
        Panel p;
        p.click(on_name ? p.name_of({2}) : p.row_of({2}), gui::PointerButton::Secondary);
        p.h.context().make_current();
        ImGuiWindow* menu = nullptr;
        // The menu is found by its flags: an active popup that is not modal, which leaves out a
        // dialog such as the trash question.
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->Active && (window->Flags & ImGuiWindowFlags_Popup) &&
                !(window->Flags & ImGuiWindowFlags_Modal))
                menu = window;
        ASSERT_NE(menu, nullptr) << "the menu opened";
        // "New file" is its first item.
        p.click({menu->Pos.x + ImGui::GetStyle().WindowPadding.x + 10.0f,
                 menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f});
        EXPECT_TRUE(fs::exists(p.t.root() / "New file"));
        EXPECT_EQ(p.files.browser().created(), p.t.root() / "New file");
    }
}

TEST(FilesPanel, DeletingAsksFirstAndMovesToTheTrash) {
    Panel p;
    p.click(p.name_of({2}));
    p.tap(gui::Key::Delete);
    ASSERT_EQ(p.files.discard(), p.t.root() / "notes.txt");
    // Escape counts as Cancel, so the pending path is cleared and the file stays.
    p.tap(gui::Key::Escape);
    EXPECT_FALSE(p.files.discard());
    EXPECT_TRUE(fs::exists(p.t.root() / "notes.txt"));

    // Clicks beside the name this time, since the row was clicked before and a click on the name
    // could start a rename.
    p.click(p.row_of({2}));
    p.tap(gui::Key::Delete);
    ASSERT_TRUE(p.files.discard());
    // The dialog sizes itself to its content, so it gets frames to settle before the button's
    // position is worked out from its size.
    p.frames(2);
    p.click_trash_button();
    EXPECT_FALSE(p.files.discard());
    EXPECT_FALSE(fs::exists(p.t.root() / "notes.txt"));
    EXPECT_TRUE(fs::exists(data_home() / "Trash" / "files" / "notes.txt"));
    EXPECT_FALSE(p.files.trash_failure());
}

// A file's companions go to the trash with it, and every removal is told.
TEST(FilesPanel, TrashingAFileTrashesItsCompanions) {
    Panel p;
    // Only a .track file has a companion here, the same name with the extension .layout, so
    // hero.track brings hero.layout along.
    p.files.browser().set_companions([](const fs::path& path) {
        if (path.extension() != ".track") return std::vector<fs::path>{};
        return std::vector<fs::path>{fs::path(path).replace_extension("layout")};
    });
    p.t.file("hero.layout", "L");
    p.files.browser().refresh();
    p.frames(2);
    // rows: assets, hero.layout, hero.track, notes.txt
    p.click(p.row_of({2}));
    p.tap(gui::Key::Delete);
    ASSERT_EQ(p.files.discard(), p.t.root() / "hero.track");
    p.frames(2);
    p.click_trash_button();
    EXPECT_FALSE(fs::exists(p.t.root() / "hero.track"));
    EXPECT_FALSE(fs::exists(p.t.root() / "hero.layout"));
    EXPECT_TRUE(fs::exists(data_home() / "Trash" / "files" / "hero.layout"));
    // The file is noted before its companions, so entry 1 is hero.layout; an empty `to` marks an
    // entry that went away rather than moved to a new path.
    const auto told = p.files.browser().take_relocations();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].from, p.t.root() / "hero.layout");
    EXPECT_FALSE(told[1].to);
}

// A selection made among search results names rows that are gone once the search is cleared;
// Delete must not then ask about whatever entry now sits at the same position.
TEST(FilesPanel, ClearingTheSearchDropsASelectionMadeInItsResults) {
    Panel p;
    p.files.browser().query = "notes";
    p.frames(2);
    p.click(p.row_of({0}));
    // With the search on, {0} is notes.txt; once it is cleared, {0} is the folder assets, so a
    // selection kept by position would offer the wrong entry for deletion.
    ASSERT_EQ(p.files.browser().selection.primary, arborel::IndexPath{0});
    p.files.browser().query.clear();
    p.frames(2);
    // rows now: assets, hero.track, notes.txt
    EXPECT_FALSE(p.files.browser().selection.primary);
    p.tap(gui::Key::Delete);
    EXPECT_FALSE(p.files.discard()) << "asked about " << p.files.discard().value_or("").string();

    p.click(p.row_of({2}));
    p.tap(gui::Key::Delete);
    EXPECT_EQ(p.files.discard(), p.t.root() / "notes.txt");
}

TEST(FilesPanel, FilesThisProgramWroteAppearKeepingOpenFoldersAndTheSelection) {
    Panel p;
    auto& b = p.files.browser();
    arborel::set_open(p.h.context(), p.tree, arborel::IndexPath{0}, true); // assets
    p.frames(2);
    p.click(p.row_of({2})); // notes.txt
    ASSERT_EQ(b.selection.primary, arborel::IndexPath{2});
    const fs::path song = p.t.file("assets/beat.wav");
    // As a file it sorts after the folder and before hero.track, which pushes notes.txt from {2}
    // to {3}. The selection therefore has to follow the entry, and the last check compares its
    // path instead of its position.
    const fs::path script = p.t.file("a_scene.pk");
    b.note_written({song, script}, false);
    p.frames(2);
    const auto rows = b.tree_rows(p.h.context(), p.tree);
    const auto assets = editor_panels::browser::locate(rows, p.t.root() / "assets");
    ASSERT_TRUE(assets);
    EXPECT_TRUE(editor_panels::browser::is_open(p.h.context(), p.tree, *assets));
    EXPECT_TRUE(editor_panels::browser::locate(rows, song));
    EXPECT_TRUE(editor_panels::browser::locate(rows, script));
    ASSERT_TRUE(b.selection.primary);
    const auto* selected = editor_panels::browser::row_at(rows, *b.selection.primary);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->path, p.t.root() / "notes.txt");
}

TEST(FilesPanel, AFileThatVanishedBeforeTheTrashIsReported) {
    Panel p;
    p.click(p.name_of({1}));
    p.tap(gui::Key::Delete);
    ASSERT_TRUE(p.files.discard());
    // Removed while the question is already up, so the failure comes from the move itself and not
    // from the request.
    fs::remove(p.t.root() / "hero.track");
    p.frames(2);
    ::testing::internal::CaptureStderr();
    p.click_trash_button();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string expected = "Failed to trash " + (p.t.root() / "hero.track").string() + ": ";
    // `rfind` from position 0 tests for a prefix; the reason after the colon comes from the trash
    // code and is left open.
    EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
    ASSERT_TRUE(p.files.trash_failure());
    EXPECT_EQ(p.files.trash_failure()->rfind(expected, 0), 0u);
    EXPECT_FALSE(p.files.discard());
}

TEST(FilesPanel, AnEmptyRootOffersTheCreationRow) {
    gui::testing::Harness h;
    TempFolder t;
    quorlin::files::FileManager files;
    h.frame([&](gui::Ui& ui) { EXPECT_FALSE(files.ui(ui)); }); // no roots
    files.browser().set_roots({t.root()});
    for (int i = 0; i < 2; ++i)
        h.frame([&](gui::Ui& ui) { (void)files.ui(ui); });
    // "New file" is the first button below the search field.
    h.context().make_current();
    // Adds up the search field, the gaps and half a button. With a frame height of 20 and a
    // spacing of 4 this is 20 + 2 + 4 + 10 + 2 = 38.
    const float y = ImGui::GetFrameHeight() + 2.0f + ImGui::GetStyle().ItemSpacing.y +
                    ImGui::GetFrameHeight() * 0.5f + 2.0f;
    h.click({12.0f, y});
    for (int i = 0; i < 4; ++i)
        h.frame([&](gui::Ui& ui) { (void)files.ui(ui); });
    EXPECT_TRUE(fs::exists(t.root() / "New file"));
    EXPECT_EQ(files.browser().created(), t.root() / "New file");
    EXPECT_EQ(files.browser().selection.primary, arborel::IndexPath{0})
        << "the new row is selected for its rename";

    // Its rename field has the keyboard: the typed name replaces "New file" and opens the file.
    std::vector<quorlin::files::Open> opened;
    // Unlike the frames above, which drop what `ui` returns, these collect it, because finishing
    // the rename is expected to raise an open request.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
            h.frame([&](gui::Ui& ui) {
                if (auto open = files.ui(ui)) opened.push_back(*open);
            });
    };
    h.text("hero.track");
    frames(2);
    h.key_tap(gui::Key::Enter);
    frames(3);
    EXPECT_TRUE(fs::exists(t.root() / "hero.track"));
    EXPECT_FALSE(fs::exists(t.root() / "New file"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, t.root() / "hero.track");
    // The finished rename also ends the browser's hold on the new entry, which `created` reported
    // until then.
    EXPECT_FALSE(files.browser().created());
}

} // namespace
