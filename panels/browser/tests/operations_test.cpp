/*
 * Checks the changes a Browser makes on disk: creating, renaming and moving entries, with their
 * companions, and the requests it hands back for what it leaves to its caller. Three tests call
 * relocate, create_entry and checked_name directly. The others use Project, whose apply passes a
 * tree edit to Browser::apply and then rebuilds the rows. An edit names its rows by index path,
 * counted in the rows given to apply, so the order of the rows matters in each step.
 */
#include "panels/browser/browser.h"
#include "panels/browser/operations.h"

#include "panels/browser/tests/fixture.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using arborel::IndexPath;
using browser_test::TempFolder;
using editor_panels::browser::Browser;
using editor_panels::browser::Item;
using editor_panels::browser::Kind;
using editor_panels::browser::Request;
namespace request = editor_panels::browser::request;
namespace change = arborel::change;

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file is there.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Relocate, NeverReplacesAnEntry) {
    TempFolder t;
    const fs::path a = t.file("a.txt", "a");
    const fs::path b = t.file("b.txt", "b");
    fs::create_symlink(t.root() / "nowhere", t.root() / "dangling");
    using editor_panels::browser::relocate;
    EXPECT_FALSE(relocate(a, b));
    // fs::exists follows links and answers false for this one, so a check by exists alone would
    // let the link be replaced.
    EXPECT_FALSE(relocate(a, t.root() / "dangling")) << "a dangling link is an entry too";
    // The same entry under another spelling counts as taken, so a file is not moved onto itself.
    EXPECT_FALSE(relocate(a, t.root() / "." / "a.txt"));
    // A source that has gone is refused as well, and nothing appears under the new name.
    EXPECT_FALSE(relocate(t.root() / "vanished.txt", t.root() / "c.txt"));
    EXPECT_TRUE(fs::is_symlink(t.root() / "dangling"));
    EXPECT_TRUE(relocate(a, t.root() / "c.txt"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(t.root() / "c.txt"));
}

TEST(Create, TakesTheFirstFreeDefaultNameAndNeverFollowsALink) {
    TempFolder t;
    t.file("New file");
    t.file("New file 2");
    // The third name is held by a link whose target does not exist. It still counts as taken, and
    // opening it for writing would create the file elsewhere.
    fs::create_symlink(t.root() / "elsewhere", t.root() / "New file 3");
    const auto made = editor_panels::browser::create_entry(t.root(), Kind::File);
    ASSERT_TRUE(made);
    // The count starts at the bare name and goes on with 2, so with three names taken the next is
    // 4.
    EXPECT_EQ(made->filename(), "New file 4");
    EXPECT_FALSE(fs::exists(t.root() / "elsewhere")) << "the link's target was not created";
    EXPECT_EQ(fs::file_size(*made), 0u);

    const auto folder = editor_panels::browser::create_entry(t.root(), Kind::Folder);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->filename(), "New folder");
    EXPECT_TRUE(fs::is_directory(*folder));

    // The bare "New folder" made above and the numbers 2 to 99 together fill the 99 names that are
    // tried.
    for (int n = 2; n <= 99; ++n)
        t.folder("New folder " + std::to_string(n));
    EXPECT_FALSE(editor_panels::browser::create_entry(t.root(), Kind::Folder)) << "all 99 names are taken";
    // A missing parent makes the call fail; it is not created on the way.
    EXPECT_FALSE(editor_panels::browser::create_entry(t.root() / "missing", Kind::File));
}

TEST(Names, RenameRule) {
    using editor_panels::browser::checked_name;
    EXPECT_EQ(checked_name("  notes.md \t"), "notes.md");
    // The length 3 keeps the null byte inside the view; built from the bare literal, it would end
    // after a and be a valid name.
    const std::string_view bad_names[] = {"", "   ", ".", "..", "a/b", "x/", std::string_view("a\0b", 3)};
    for (std::string_view bad : bad_names) {
        const auto checked = checked_name(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_FALSE(checked.error().empty()) << "a refused name says why: " << bad;
    }
    // The reason has to show the character that was refused, a slash in curly quotes.
    EXPECT_NE(checked_name("a/b").error().find("\u201c/\u201d"), std::string::npos) << checked_name("a/b").error();
}

// A browser over a temporary root with the rows it would draw (folders open as asked).
struct Project {
    gui::testing::Harness h;
    // Declared before browser, so the folder is removed only after the browser is gone: members
    // are destroyed in reverse order.
    TempFolder t;
    Browser browser;
    std::vector<Item> rows;

    Project() {
        t.file("assets/hero.png");
        t.file("notes.txt");
        t.file("story.track");
        browser.set_roots({t.root()});
        load();
    }
    // The 1 is the tree's id in the gui context. The set_open calls below pass the same one, or
    // the folders they open would not be open here.
    void load() { rows = browser.tree_rows(h.context(), 1); }
    // Reloads whether or not the change went through, so the next index path counts in the new
    // order. An empty result means only that nothing is left for the caller to do; it comes back
    // for a rename that worked and for one that was refused, so the tests look at the disk as
    // well.
    std::optional<Request> apply(const arborel::Change& c) {
        auto r = browser.apply(rows, c);
        load();
        return r;
    }
};

TEST(Apply, RenameTrimsRefusesAndKeepsNames) {
    Project p;
    // rows: assets, notes.txt, story.track
    EXPECT_FALSE(p.apply(change::Rename{{1}, "  todo.md  "}));
    EXPECT_TRUE(fs::exists(p.t.root() / "todo.md"));
    // rows: assets, story.track, todo.md
    EXPECT_FALSE(p.apply(change::Rename{{2}, "story.track"}));
    EXPECT_TRUE(fs::exists(p.t.root() / "story.track"));
    EXPECT_TRUE(fs::exists(p.t.root() / "todo.md")) << "an existing sibling is never replaced";
    // A name that is merely taken leaves no message, unlike the malformed one tried next.
    EXPECT_FALSE(p.browser.refusal());
    EXPECT_FALSE(p.apply(change::Rename{{1}, "../escape"}));
    ASSERT_TRUE(p.browser.refusal()) << "a refused name is shown, not dropped";
    EXPECT_EQ(*p.browser.refusal(), editor_panels::browser::checked_name("../escape").error());
    // Row 9 does not exist; an index path that no longer fits the rows is ignored.
    EXPECT_FALSE(p.apply(change::Rename{{9}, "stale"}));
    // The file vanished between listing and renaming: nothing happens.
    fs::remove(p.t.root() / "story.track");
    // Calls the browser directly, so the rows still list story.track at 1 although the file has
    // gone.
    EXPECT_FALSE(p.browser.apply(p.rows, change::Rename{{1}, "song.track"}));
    EXPECT_FALSE(fs::exists(p.t.root() / "song.track"));
}

TEST(Apply, ARenameInTheSearchResultsEditsTheNameAndKeepsTheFolder) {
    Project p;
    p.browser.query = "hero";
    const std::vector<Item> found = p.browser.found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "assets/hero.png");
    // The label shows the folder, but only the file name is offered for editing; otherwise the
    // slash would make the name invalid.
    EXPECT_EQ(found[0].rename_text(), "hero.png");
    // The index counts in the search results passed along, not in the tree, and the new name lands
    // in assets beside the old one.
    EXPECT_FALSE(p.browser.apply(found, change::Rename{{0}, "villain.png"}));
    EXPECT_TRUE(fs::exists(p.t.root() / "assets" / "villain.png"));
    EXPECT_FALSE(fs::exists(p.t.root() / "assets" / "hero.png"));
}

TEST(Apply, ANewFileOpensOnceNamedAFolderDoesNot) {
    Project p;
    p.t.file("New file");
    p.t.file("New file 2");
    // The entry is on the disk at once under a default name, and created() remembers it until it
    // has been named.
    p.browser.create(p.t.root(), Kind::File);
    ASSERT_TRUE(p.browser.created());
    EXPECT_EQ(p.browser.created()->filename(), "New file 3");
    p.load();
    // Finds the index path of the new entry in the rows, which have to be loaded after create for
    // it to be there.
    const auto at = editor_panels::browser::locate(p.rows, *p.browser.created());
    ASSERT_TRUE(at);
    auto opened = p.apply(change::Rename{*at, "hero.track"});
    ASSERT_TRUE(opened);
    // Naming the new file hands back a request to open it under its final name; the browser does
    // not open it itself.
    const auto* open = std::get_if<request::Open>(&*opened);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->opened.path, p.t.root() / "hero.track");
    // Forgotten after the first naming, so a later rename of the same file is an ordinary one.
    EXPECT_FALSE(p.browser.created());

    p.browser.create(p.t.root(), Kind::Folder);
    p.load();
    const auto folder = editor_panels::browser::locate(p.rows, *p.browser.created());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(p.apply(change::Rename{*folder, "levels"}));
    EXPECT_TRUE(fs::is_directory(p.t.root() / "levels"));
}

TEST(Apply, MovesGoIntoFoldersOnly) {
    Project p;
    // Onto a file row: nothing.
    EXPECT_FALSE(p.apply(change::Move{{1}, {2}, 0}));
    // Row 2 is story.track, a file, so it cannot take notes.txt in.
    EXPECT_TRUE(fs::exists(p.t.root() / "notes.txt"));
    // Into the folder.
    EXPECT_FALSE(p.apply(change::Move{{1}, {0}, 1}));
    EXPECT_TRUE(fs::exists(p.t.root() / "assets" / "notes.txt"));
    // A same-named entry in the destination stops the move.
    p.t.file("hero.png", "other");
    p.load();
    // rows: assets, hero.png, story.track
    EXPECT_FALSE(p.apply(change::Move{{1}, {0}, 0}));
    EXPECT_TRUE(fs::exists(p.t.root() / "hero.png"));
    // Back to the top level of the single root.
    arborel::set_open(p.h.context(), 1, IndexPath{0}, true);
    p.load();
    // assets: hero.png, notes.txt
    EXPECT_FALSE(p.apply(change::Move{{0, 1}, {}, 0}));
    // An empty parent path means the top level, which stands for the folder of the one root.
    EXPECT_TRUE(fs::exists(p.t.root() / "notes.txt"));

    // With two roots the top level is no destination.
    TempFolder other;
    p.browser.set_roots({p.t.root(), other.root()});
    p.load();
    // The top level now holds one row per root, so an empty parent path no longer names a single
    // folder.
    EXPECT_FALSE(p.apply(change::Move{{0, 0}, {}, 1}));
}

// A file's companions go where it goes, renamed or moved, and each move is told; one that would
// replace an entry stays where it is.
TEST(Apply, CompanionsFollowTheirFile) {
    Project p;
    // Names two companions for a .track file and none for others. The wires file is never made,
    // which covers a companion that does not exist.
    p.browser.set_companions([](const fs::path& path) {
        if (path.extension() != ".track") return std::vector<fs::path>{};
        return std::vector<fs::path>{fs::path(path).replace_extension("layout"), fs::path(path).replace_extension("wires")};
    });
    p.t.file("story.layout", "L");
    // story.layout was written after the rows were read; without the refresh row 3 would not be
    // story.track.
    p.browser.refresh();
    p.load();
    // rows: assets, notes.txt, story.layout, story.track
    EXPECT_FALSE(p.apply(change::Rename{{3}, "tale.track"}));
    EXPECT_EQ(read(p.t.root() / "tale.layout"), "L");
    EXPECT_FALSE(fs::exists(p.t.root() / "story.layout"));
    EXPECT_FALSE(fs::exists(p.t.root() / "tale.wires")) << "a missing companion is no move";
    const auto told = p.browser.take_relocations();
    // One entry for the file and one for its layout; the absent wires file adds none.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].from, p.t.root() / "story.layout");
    EXPECT_EQ(told[1].to, p.t.root() / "tale.layout");
    // The rule names tale.wires too, but only companions that exist are returned.
    EXPECT_EQ(p.browser.companions_of(p.t.root() / "tale.track"), std::vector<fs::path>{p.t.root() / "tale.layout"});

    p.t.file("assets/tale.layout", "theirs");
    p.browser.refresh();
    p.load();
    // rows: assets, notes.txt, tale.layout, tale.track
    EXPECT_FALSE(p.apply(change::Move{{3}, {0}, 0}));
    // The file itself moves although its companion cannot.
    EXPECT_TRUE(fs::exists(p.t.root() / "assets" / "tale.track"));
    // Reading both layouts shows that neither was lost: the one in assets kept its text and the
    // project's stayed behind.
    EXPECT_EQ(read(p.t.root() / "assets" / "tale.layout"), "theirs");
    EXPECT_EQ(read(p.t.root() / "tale.layout"), "L");
}

TEST(Apply, RemovalBecomesADeleteRequest) {
    Project p;
    auto removed = p.apply(change::Remove{{2}});
    ASSERT_TRUE(removed);
    // apply deletes nothing; it names the path and leaves the deletion to its caller.
    ASSERT_TRUE(std::holds_alternative<request::Delete>(*removed));
    EXPECT_EQ(std::get<request::Delete>(*removed).path, p.t.root() / "story.track");
    // Keeping a folder's contents and swapping two rows are edits the browser does not carry out,
    // so they give no request and change nothing.
    EXPECT_FALSE(p.apply(change::RemoveKeepContents{{2}}));
    EXPECT_FALSE(p.apply(change::Swap{{1}, {2}}));
    EXPECT_TRUE(fs::exists(p.t.root() / "story.track"));
}

// A link in the project to a folder outside it: the project's own entries change as before, the
// link itself can be renamed, but nothing is written through it.
TEST(Apply, NothingIsWrittenThroughALinkToAFolderOutsideTheProject) {
    Project p;
    TempFolder outside;
    outside.file("theirs.txt", "keep");
    fs::create_symlink(outside.root(), p.t.root() / "linked");
    p.browser.refresh();
    p.load();
    // rows: assets, linked, notes.txt, story.track
    ASSERT_EQ(p.rows.at(1).label, "linked");
    arborel::set_open(p.h.context(), 1, IndexPath{1}, true);
    p.load();
    // Once opened, the link lists what lies behind it, so {1, 0} below is theirs.txt in the
    // outside folder.
    ASSERT_EQ(p.rows.at(1).children.size(), 1u);

    p.browser.create(p.t.root() / "linked", Kind::File);
    EXPECT_FALSE(fs::exists(outside.root() / "New file"));
    ASSERT_TRUE(p.browser.refusal());
    EXPECT_NE(p.browser.refusal()->find("outside the project folder"), std::string::npos) << *p.browser.refusal();
    // The destination row is a folder to the tree, but its real place is outside the root.
    EXPECT_FALSE(p.apply(change::Move{{2}, {1}, 0}));
    EXPECT_TRUE(fs::exists(p.t.root() / "notes.txt"));
    EXPECT_FALSE(fs::exists(outside.root() / "notes.txt"));
    EXPECT_FALSE(p.apply(change::Rename{{1, 0}, "renamed.txt"}));
    // Moving an entry out is refused as well, since it would take the file away from the outside
    // folder.
    EXPECT_FALSE(p.apply(change::Move{{1, 0}, {}, 0}));
    // No delete request may come back, because a caller acting on it would delete the outside
    // file.
    EXPECT_FALSE(p.apply(change::Remove{{1, 0}}));
    EXPECT_EQ(fs::directory_iterator(outside.root())->path().filename(), "theirs.txt");
    // One entry, still called theirs.txt, shows that nothing was added, renamed or removed there.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.root()), fs::directory_iterator()), 1);

    // The link itself is the project's entry.
    EXPECT_FALSE(p.apply(change::Rename{{1}, "elsewhere"}));
    EXPECT_TRUE(fs::is_symlink(p.t.root() / "elsewhere"));
    EXPECT_FALSE(p.browser.refusal()) << "a change that went through clears the message";
    p.load();
    // The link is still row 1 under its new name, since elsewhere sorts before notes.txt. The
    // request is for the link itself.
    auto removed = p.apply(change::Remove{{1}});
    ASSERT_TRUE(removed && std::holds_alternative<request::Delete>(*removed));
}

} // namespace
