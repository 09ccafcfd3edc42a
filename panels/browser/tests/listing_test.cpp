/*
 * Checks how a Browser reads folders: the order and filtering of a listing, how long a kind it has
 * told stands, the search and the tree rows. The tests that need a disk build a real folder with
 * TempFolder and compare its names or labels as plain string lists. The browser keeps what it has
 * read, so some tests change the disk between two calls and expect the old answer until refresh,
 * or for a search until the query text changes.
 */
#include "panels/browser/browser.h"

#include "panels/browser/tests/fixture.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using browser_test::TempFolder;
using editor_panels::browser::Browser;
using editor_panels::browser::Item;
using editor_panels::browser::Subject;

// Keeps the listing's own order, so a comparison checks the sorting as well as the names.
std::vector<std::string> names(const editor_panels::browser::Listing& listing) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < listing.size(); ++i)
        out.push_back(std::string(listing.name(i)));
    return out;
}

// Takes the last part of each path in its native bytes, so a name that is not UTF-8 comes through
// unchanged.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths)
        out.push_back(p.filename().native());
    return out;
}

// Top-level rows only; children have to be compared separately.
std::vector<std::string> labels(const std::vector<Item>& rows) {
    std::vector<std::string> out;
    for (const Item& row : rows)
        out.push_back(row.label);
    return out;
}

TEST(Listing, FoldersFirstThenBytesOrderWithoutHiddenNames) {
    TempFolder t;
    t.file("Zeta");
    t.file("alpha");
    t.folder("beta");
    t.file(".hidden");
    t.folder(".git");
    fs::create_symlink(t.root() / "beta", t.root() / "link");
    Browser browser;
    // In bytes Z (0x5a) comes before a (0x61), so Zeta precedes alpha. beta would come after both
    // by its name and leads only because it is a folder.
    EXPECT_EQ(names(browser.entries(t.root())), (std::vector<std::string>{"beta", "Zeta", "alpha", "link"}))
        << "a link to a folder sorts among the files";
    // A missing folder reads as an empty one, not as an error.
    EXPECT_TRUE(browser.entries(t.root() / "missing").empty());
}

TEST(Listing, KindsComeFromTheListingAndLinksAreLookedThrough) {
    TempFolder t;
    t.file("alpha");
    t.folder("beta");
    fs::create_directory_symlink(t.root() / "beta", t.root() / "to-folder");
    fs::create_symlink(t.root() / "alpha", t.root() / "to-file");
    Browser browser;
    (void)browser.entries(t.root());
    // Changed behind the listing's back: a kind told by the listing stands until a refresh, a
    // link's is looked up through it.
    fs::remove(t.root() / "alpha");
    fs::create_directory(t.root() / "alpha");
    fs::remove(t.root() / "beta");
    t.file("beta");
    fs::create_directory(t.root() / "gamma");
    fs::create_directory_symlink(t.root() / "gamma", t.root() / "to-gamma");
    // to-file led to a file when the listing was read; now it leads to gamma, a folder.
    fs::remove(t.root() / "to-file");
    fs::create_directory_symlink(t.root() / "gamma", t.root() / "to-file");
    EXPECT_FALSE(browser.folder(t.root() / "alpha"));
    EXPECT_TRUE(browser.folder(t.root() / "beta"));
    EXPECT_TRUE(browser.folder(t.root() / "to-file"));
    // The link still points at beta, but beta is a file by now.
    EXPECT_FALSE(browser.folder(t.root() / "to-folder")) << "its folder went";
    // Dropping what was read makes the next question go to the disk, so alpha and beta trade
    // answers.
    browser.refresh();
    EXPECT_TRUE(browser.folder(t.root() / "alpha"));
    EXPECT_FALSE(browser.folder(t.root() / "beta"));
}

TEST(Listing, NamesThatAreNotUtf8StayWithTheirBytes) {
    TempFolder t;
    // The byte ff cannot occur in UTF-8, which makes the whole name invalid while "hero" in front
    // of it stays readable.
    const fs::path odd = t.file("hero\xff.png");
    t.file(".\xfe");
    Browser browser;
    const std::vector<fs::path> entries = browser.entries(t.root()).paths();
    ASSERT_EQ(entries.size(), 2u) << "a dot name that is not UTF-8 is not hidden";
    EXPECT_TRUE(std::ranges::count(entries, odd));
    // The label swaps the bad byte for U+FFFD, which is ef bf bd in UTF-8. The path keeps the real
    // byte, so the file can still be reached.
    EXPECT_EQ(editor_panels::browser::label_of(odd), "hero\xef\xbf\xbd.png");
    // The search never matches it, even on the valid part of its name.
    browser.set_roots({t.root()});
    browser.query = "hero";
    EXPECT_TRUE(browser.found().empty());
}

TEST(Listing, IgnoreRuleAndLabels) {
    using editor_panels::browser::is_ignored;
    // The rule looks at the whole last component: target matches, targets does not, and "/" has no
    // last component to match.
    EXPECT_TRUE(is_ignored("/p/target"));
    EXPECT_TRUE(is_ignored("/p/.cache"));
    EXPECT_FALSE(is_ignored("/p/targets"));
    EXPECT_FALSE(is_ignored("/"));
    EXPECT_FALSE(is_ignored("/p/.\xff"));

    // A trailing slash leaves filename() empty, so the root's name has to be found some other way
    // for the label to begin with tools.
    const std::vector<fs::path> two{"/p/game", "/q/tools/"};
    const std::vector<fs::path> one{"/p/game/"};
    using editor_panels::browser::search_label;
    // With several roots the label starts with the root's folder name, which tells equal inner
    // paths apart; with a single root that part is dropped.
    EXPECT_EQ(search_label(two, "/p/game/assets/hero.png"), "game/assets/hero.png");
    EXPECT_EQ(search_label(two, "/q/tools/a.txt"), "tools/a.txt");
    EXPECT_EQ(search_label(one, "/p/game/assets/hero.png"), "assets/hero.png");
    // A path under none of the roots falls back to its file name alone, with the bad byte
    // replaced.
    EXPECT_EQ(search_label(one, "/elsewhere/x\xff"), "x\xef\xbf\xbd");
}

TEST(Search, MatchesFileNamesOnlyAndFollowsTheQuery) {
    TempFolder t;
    t.file("art/hero.png");
    t.file("music/SuperHero.track");
    t.file("hero/inside.txt");
    t.file("target/hero_build.txt");
    t.file("src/target/hero_deep.txt");
    t.file(".hidden/hero.txt");
    Browser browser;
    browser.set_roots({t.root()});
    browser.query = " Hero ";
    // S (0x53) sorts before h (0x68), so SuperHero.track comes first even though the label
    // art/hero.png is the smaller string.
    EXPECT_EQ(labels(browser.found()), (std::vector<std::string>{"music/SuperHero.track", "art/hero.png"}))
        << "sorted by file name in bytes; folders named hero and everything under target stay out";

    // A new file shows only once the text changes, whitespace included.
    t.file("zz/hero2.txt");
    EXPECT_EQ(browser.found().size(), 2u);
    // The word searched for is hero both times once trimmed, so it is the raw text that decides
    // whether the disk is walked again.
    browser.query = " Hero  ";
    EXPECT_EQ(browser.found().size(), 3u);
}

TEST(Search, LinkCyclesEndAndLinkedFoldersAreWalked) {
    TempFolder outside;
    outside.file("shared/hero_shared.png");
    TempFolder t;
    t.file("a/b/hero.png");
    // A relative target is resolved from the folder that holds the link, so up leads from a/b back
    // to a.
    fs::create_directory_symlink("..", t.root() / "a" / "b" / "up");
    // A second, wider cycle through the root itself. A walk that did not remember where it had
    // been would meet hero.png again by either link.
    fs::create_directory_symlink(t.root(), t.root() / "a" / "loop");
    fs::create_directory_symlink(outside.root() / "shared", t.root() / "library");
    std::vector<fs::path> walked;
    editor_panels::browser::walk_files(t.root(), walked);
    // The total of two, with one of each name below, shows that no file was added twice and that
    // the linked folder was entered.
    EXPECT_EQ(names(walked).size(), 2u);
    EXPECT_EQ(std::ranges::count(names(walked), "hero.png"), 1);
    EXPECT_EQ(std::ranges::count(names(walked), "hero_shared.png"), 1);
}

TEST(Search, MatchesNamesInAnyCaseAndOnlyTheirNames) {
    TempFolder t;
    t.file("Hero/a.png");
    t.file("x/HERO_b.png");
    t.file("x/Ἥρως hero.txt");
    t.file("x/ΗΡΩΣ.txt");
    Browser browser;
    browser.set_roots({t.root()});
    browser.query = " hERo ";
    std::vector<std::string> found;
    // entry holds the bare file name, unlike label, which would carry the folder in front.
    for (const Item& row : browser.found())
        found.push_back(row.entry);
    EXPECT_EQ(found, (std::vector<std::string>{"HERO_b.png", "Ἥρως hero.txt"})) << "a folder's name does not match";
    browser.refresh();
    // Lowercase letters find uppercase ones beyond ASCII too. Accents are not stripped: Ἥρως
    // begins with a different letter from η, so one row is left.
    browser.query = "ηρω";
    ASSERT_EQ(browser.found().size(), 1u);
    EXPECT_EQ(browser.found()[0].entry, "ΗΡΩΣ.txt");
}

TEST(Tree, OneRootHidesTheTopLevelTargetFolder) {
    gui::testing::Harness h;
    TempFolder t;
    t.folder("target");
    t.file("src/target/x.rs");
    t.file("Cargo.toml");
    fs::create_directory_symlink(t.root() / "src", t.root() / "src-link");
    Browser browser;
    browser.set_roots({t.root()});
    const std::vector<Item> rows = browser.tree_rows(h.context(), 1);
    // Only the top-level target is hidden here; the one inside src still gets a row below,
    // although the search skips both.
    ASSERT_EQ(labels(rows), (std::vector<std::string>{"src", "Cargo.toml", "src-link"}));
    EXPECT_EQ(rows[2].subject, Subject::Folder) << "a link to a folder expands like a folder";
    ASSERT_EQ(rows[0].children.size(), 1u) << "a closed folder gets placeholder children";
    EXPECT_EQ(rows[0].children[0].label, "target");
    // The placeholders go one level down and stop, so x.rs is not listed under the nested target.
    EXPECT_TRUE(rows[0].children[0].children.empty());

    // Two roots: one row per root, in order.
    TempFolder other;
    browser.set_roots({t.root(), other.root()});
    EXPECT_EQ(browser.tree_rows(h.context(), 1).size(), 2u);
}

TEST(Tree, FileRowsCarryTheirGroupsOncePerRefresh) {
    gui::testing::Harness h;
    TempFolder t;
    t.file("level.mesh");
    int calls = 0;
    // The callback supplies the groups inside a file; counting its calls shows whether the rows
    // reuse an earlier answer.
    Browser browser([&](const fs::path&) {
        ++calls;
        return std::vector<editor_panels::browser::Group>{{"Objects", {"hero", "door"}}};
    });
    browser.set_roots({t.root()});
    (void)browser.tree_rows(h.context(), 1);
    const std::vector<Item> rows = browser.tree_rows(h.context(), 1);
    // The rows were built twice, but the callback ran for the first build only.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].children.size(), 1u);
    const Item& group = rows[0].children[0];
    EXPECT_EQ(group.subject, Subject::Group);
    ASSERT_EQ(group.children.size(), 2u);
    // An object row opens its file together with the group and object names, so whoever opens it
    // can go straight to door.
    EXPECT_EQ(group.children[1].opens(),
              (editor_panels::browser::Opened{t.root() / "level.mesh",
                                              editor_panels::browser::Object{"Objects", "door"}}));
    // A group is only a heading and has nothing to open.
    EXPECT_FALSE(group.opens());
    browser.refresh();
    (void)browser.tree_rows(h.context(), 1);
    EXPECT_EQ(calls, 2);
}

} // namespace
