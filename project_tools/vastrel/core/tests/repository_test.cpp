/*
 * Checks the repository reader against real repositories and hand-made values. The path, lane and
 * tree-change tests call their functions directly with invented ids. The fixture's tests build a
 * repository by running git, open it through `Repository::discover` and compare what the loaders
 * return with what was written. Commit times are fixed where the order of the history matters, so
 * the expected rows do not depend on the clock. One test writes a pack and its index byte by byte,
 * to reach sizes git would not produce.
 */
#include "project_tools/vastrel/core/branches.h"
#include "project_tools/vastrel/core/diff.h"
#include "project_tools/vastrel/core/history.h"
#include "project_tools/vastrel/core/packs.h"
#include "project_tools/vastrel/core/paths.h"
#include "project_tools/vastrel/core/tests/scripted_repo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vastrel_core;
using diff::ChangeKind;
using diff::LineKind;
using history::Row;

namespace {

// Reads two digits per byte and stops after 20 bytes or at the last whole pair, so a shorter text
// leaves the remaining bytes zero. `std::stoi` throws when a pair does not start with a
// hexadecimal digit.
Oid oid(std::string_view hex) {
    Oid id;
    for (std::size_t i = 0; i < 20 && 2 * i + 1 < hex.size(); ++i)
        id.bytes[i] = static_cast<unsigned char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return id;
}
// An id with the same value in all 20 bytes. It serves where ids need only differ from one
// another, and also as an id that no object in a test repository has.
Oid named(char c) {
    Oid id;
    id.bytes.fill(static_cast<unsigned char>(c));
    return id;
}

class ReaderRepo : public ::testing::Test, public vastrel_test::ScriptedRepo {
  protected:
    // Each call discovers the repository anew, so a test can open it again after git has changed
    // it and read with a fresh handle.
    Repository open() {
        auto r = Repository::discover(dir);
        EXPECT_TRUE(r) << r.error();
        return std::move(*r);
    }
    std::vector<diff::FileChange> changes_of(const Repository& repo, const std::string& rev,
                                             const paths::Paths& filter = {}) {
        // The revision name is resolved by git itself, so names such as `HEAD~1` work; `this->` is
        // needed because the parameter hides the function.
        auto c = diff::changes(repo, oid(this->rev(rev)), filter);
        EXPECT_TRUE(c) << c.error();
        return c.value_or(std::vector<diff::FileChange>{});
    }
};

TEST(Paths, prefixes_inside_the_working_folder_and_matching_labels) {
    const fs::path root = vastrel_test::temp_folder("vastrel-paths");
    fs::create_directories(root / "src");
    const paths::Paths p({root / "src", root, "/usr", root / "gone.txt", root / "src/../docs"}, root);
    // The root itself and a folder outside it give no prefix. A path that does not exist is kept,
    // so files that are gone can still be filtered on, and `src/../docs` is reduced to `docs`.
    EXPECT_EQ(p.prefixes, (std::vector<std::string>{"src", "gone.txt", "docs"}));
    // Without a working folder there is nothing to make a path relative to, so no prefix is left.
    EXPECT_TRUE(paths::Paths({root / "src"}, std::nullopt).prefixes.empty());

    const paths::Paths src({root / "src"}, root);
    struct Case {
        const char* label;
        bool match;
    };
    // A prefix covers whole path components: `src` takes `src/main.rs` but neither `srcs/x` nor
    // `docs/src`. A rename's label matches when either side of the arrow does.
    for (auto [label, match] : {Case{"src", true}, Case{"src/main.rs", true}, Case{"docs/a \u2192 src/a", true},
                                Case{"src/a \u2192 docs/a", true}, Case{"srcs/x", false}, Case{"sr", false},
                                Case{"docs/src", false}}) {
        EXPECT_EQ(src.matches(label), match) << label;
    }
    // No prefixes means no filter, so every label matches.
    EXPECT_TRUE(paths::Paths{}.matches("anything"));
    fs::remove_all(root);
}

TEST(Layout, lanes_for_linear_merged_and_branching_histories) {
    const Oid a = named('a'), b = named('b'), c = named('c'), m = named('m'), p = named('p'), x = named('x');
    struct Case {
        const char* what;
        std::vector<std::pair<Oid, std::vector<Oid>>> pairs;
        std::vector<Row> rows; // joins, through, parents, column, width
    };
    // In the merge case m sits in lane 0 and sends its parents a and b to lanes 0 and 1, so the
    // width is 2. Row a joins lane 0 while lane 1 passes through. Row b joins lane 1, but its
    // parent c is already awaited in lane 0, so its line goes there and lane 1 is freed. Row c is
    // then one lane wide. In the last case x is not in the list, so its lane stays taken through
    // the final row.
    const Case cases[] = {
        {"linear", {{a, {b}}, {b, {c}}, {c, {}}}, {{{}, {}, {0}, 0, 1}, {{0}, {}, {0}, 0, 1}, {{0}, {}, {}, 0, 1}}},
        {"merge of two children of one parent",
         {{m, {a, b}}, {a, {c}}, {b, {c}}, {c, {}}},
         {{{}, {}, {0, 1}, 0, 2}, {{0}, {1}, {0}, 0, 2}, {{1}, {0}, {0}, 1, 2}, {{0}, {}, {}, 0, 1}}},
        {"two tips with one parent",
         {{a, {p}}, {b, {p}}, {p, {}}},
         {{{}, {}, {0}, 0, 1}, {{}, {0}, {0}, 1, 2}, {{0}, {}, {}, 0, 1}}},
        {"a freed lane is the next new branch's",
         {{a, {p}}, {b, {p}}, {p, {}}, {x, {}}},
         {{{}, {}, {0}, 0, 1}, {{}, {0}, {0}, 1, 2}, {{0}, {}, {}, 0, 1}, {{}, {}, {}, 0, 1}}},
        {"a parent past the end keeps its lane",
         {{m, {a, x}}, {a, {b}}, {b, {}}},
         {{{}, {}, {0, 1}, 0, 2}, {{0}, {1}, {0}, 0, 2}, {{0}, {1}, {}, 0, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(history::layout(c.pairs), c.rows) << c.what;
}

TEST(Describe, tree_changes_become_file_changes) {
    using K = diff::TreeChange::Kind;
    const Oid one = named(1), two = named(2);
    // Git's tree entry modes for a regular file, an executable file, a symbolic link and a
    // submodule.
    constexpr std::uint32_t file = 0100644, exe = 0100755, link = 0120000, module = 0160000;
    struct Case {
        diff::TreeChange change;
        diff::FileChange want;
    };
    // Ids are kept for regular and executable files alone: where a link became a file the old id
    // is missing, and a submodule has neither. The rename shows that a path byte which is not
    // valid UTF-8 becomes U+FFFD in the label.
    const Case cases[] = {
        {{K::Addition, "a", exe, two, "a", 0, std::nullopt}, {"a", std::nullopt, two, ChangeKind::Added}},
        {{K::Deletion, "d", file, one, "d", file, one}, {"d", one, std::nullopt, ChangeKind::Deleted}},
        {{K::Modification, "m", file, two, "m", link, one}, {"m", std::nullopt, two, ChangeKind::Modified}},
        {{K::Modification, "sub", module, two, "sub", module, one}, {"sub", std::nullopt, std::nullopt, ChangeKind::Modified}},
        {{K::Rewrite, "new\xff", file, two, "old", file, one}, {"old \u2192 new\uFFFD", one, two, ChangeKind::Renamed}},
    };
    for (const auto& c : cases) EXPECT_EQ(diff::describe(c.change), c.want) << c.want.path;
}

TEST_F(ReaderRepo, commit_files_and_their_diffs) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "line " + std::to_string(i) + "\n";
    write("old.txt", "moved unchanged\nsecond line\nthird line\n");
    write("twenty.txt", twenty);
    write("blob.bin", "text\n");
    fs::create_symlink("old.txt", dir / "link");
    commit("first");
    auto repo = open();
    // The first commit has no parent, so its whole tree counts as added. The four entries come
    // back in path order: blob.bin, link, old.txt, twenty.txt.
    auto first = changes_of(repo, "HEAD");
    ASSERT_EQ(first.size(), 4u);
    for (const auto& f : first) {
        EXPECT_EQ(f.kind, ChangeKind::Added) << f.path;
        EXPECT_FALSE(f.old_id) << f.path;
    }
    EXPECT_EQ(first[0].path, "blob.bin");
    EXPECT_FALSE(first[1].new_id) << "a link has no file id";

    git({"mv", "old.txt", "new.txt"});
    std::string changed = twenty;
    changed.replace(changed.find("line 10\n"), 8, "ten\n");
    write("twenty.txt", changed);
    write("dir/one", "1\n");
    write("dir/two", "2\n");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // That byte makes the file binary.
    write("blob.bin", std::string("bin\0ary", 7));
    fs::remove(dir / "link");
    fs::create_symlink("twenty.txt", dir / "link");
    commit("second");

    // diff.renames is not set in this repository: the move is still a rename.
    auto second = changes_of(repo, "HEAD");
    std::vector<std::pair<std::string, ChangeKind>> got;
    for (const auto& f : second) got.emplace_back(f.path, f.kind);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, ChangeKind>>{{"blob.bin", ChangeKind::Modified},
                                                                     {"dir/one", ChangeKind::Added},
                                                                     {"dir/two", ChangeKind::Added},
                                                                     {"link", ChangeKind::Modified},
                                                                     {"old.txt \u2192 new.txt", ChangeKind::Renamed},
                                                                     {"twenty.txt", ChangeKind::Modified}}));
    // Loads the patch of one entry of `second`, so the numbers passed below are positions in the
    // list just compared.
    auto hunks = [&](std::size_t i) {
        auto h = diff::patch(repo, second[i]);
        EXPECT_TRUE(h) << h.error();
        return h.value_or(std::vector<diff::Hunk>{});
    };
    EXPECT_EQ(hunks(0), (std::vector<diff::Hunk>{{"binary file", {}, std::nullopt}}));
    EXPECT_EQ(hunks(1), (std::vector<diff::Hunk>{{"@@ -0,0 +1,1 @@", {{"1", LineKind::Added}}, std::nullopt}}));
    EXPECT_TRUE(hunks(3).empty()) << "a link has no line diff";
    EXPECT_TRUE(hunks(4).empty()) << "an unchanged move has no hunks";
    const auto one_line = hunks(5);
    ASSERT_EQ(one_line.size(), 1u);
    EXPECT_EQ(one_line[0].header, "@@ -7,7 +7,7 @@");
    ASSERT_EQ(one_line[0].lines.size(), 8u);
    EXPECT_EQ(one_line[0].lines[3], (diff::Line{"line 10", LineKind::Removed}));
    EXPECT_EQ(one_line[0].lines[4], (diff::Line{"ten", LineKind::Added}));
    EXPECT_FALSE(one_line[0].patch);

    // Near the file's start there is less context; a deleted file is one removal hunk.
    write("twenty.txt", "line 1 changed\n" + changed.substr(changed.find('\n') + 1));
    fs::remove(dir / "dir/two");
    commit("third");
    auto third = changes_of(repo, "HEAD");
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(diff::patch(repo, third[0])->at(0).header, "@@ -1,1 +0,0 @@");
    EXPECT_EQ(diff::patch(repo, third[1])->at(0).header, "@@ -1,4 +1,4 @@");

    const paths::Paths filter({dir / "dir"}, dir);
    // The second commit changed six entries, of which dir/one and dir/two lie under the filter.
    EXPECT_EQ(changes_of(repo, "HEAD~1", filter).size(), 2u);
    // An id that names no object is an error, not an empty list.
    EXPECT_FALSE(diff::changes(repo, named(7), {}));
}

TEST_F(ReaderRepo, branches_tags_and_remotes) {
    {
        // Before the first commit HEAD names a branch that does not exist yet; its name is still
        // reported as the current one.
        auto repo = open();
        auto unborn = branches::load(repo);
        ASSERT_TRUE(unborn) << unborn.error();
        EXPECT_EQ(unborn->current, "main");
    }
    commit("one");
    git({"branch", "feature"});
    git({"tag", "release-2"});
    // An annotated tag is an object of its own, unlike the plain tag before it, yet both must be
    // listed by name.
    git({"tag", "-a", "-m", "annotated", "release-10"});
    const fs::path clone = vastrel_test::temp_folder("vastrel-clone");
    // Cloning gives a repository with remote branches without any network. The reader lists
    // `origin/HEAD` beside the branches themselves.
    git({"clone", "-q", dir.string(), clone.string()});
    auto repo = Repository::discover(clone);
    ASSERT_TRUE(repo);
    auto cloned = branches::load(*repo);
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->remote, (std::vector<std::string>{"origin/HEAD", "origin/feature", "origin/main"}));
    fs::remove_all(clone);

    git({"switch", "-q", "--detach", "HEAD"});
    auto here = branches::load(open());
    ASSERT_TRUE(here);
    // On a detached HEAD no branch is current, though both local branches are still listed. Tags
    // are sorted as text, which puts release-10 before release-2.
    EXPECT_EQ(*here, (branches::Branches{std::nullopt, {"feature", "main"}, {}, {"release-10", "release-2"}}));
}

TEST_F(ReaderRepo, history_walks_every_reference_with_its_graph_and_dates) {
    {
        // A repository without commits gives an empty history, not an error.
        auto empty = history::load(open(), 100, {});
        ASSERT_TRUE(empty) << empty.error();
        EXPECT_TRUE(empty->empty());
    }
    write("a", "1\n");
    const std::string root = commit("root", "2024-01-01T10:00:00+0000");
    git({"switch", "-q", "-c", "side"});
    write("b", "1\n");
    // This time is 05:00 UTC on 3 January, while the commit on main below is 23:30 UTC on 2
    // January. The side commit is therefore the newer one although its own calendar date is the
    // earlier.
    const std::string side = commit("side\nwork\n\nbody", "2024-01-02T23:30:00-0530");
    git({"switch", "-q", "main"});
    write("a", "2\n");
    const std::string mainline = commit("main work", "2024-01-03T00:30:00+0100");
    ::setenv("GIT_AUTHOR_DATE", "2024-01-04T12:00:00+0000", 1);
    ::setenv("GIT_COMMITTER_DATE", "2024-01-04T12:00:00+0000", 1);
    // The dates set above reach git through the environment, which places the merge after both of
    // its parents.
    git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    ::unsetenv("GIT_AUTHOR_DATE");
    ::unsetenv("GIT_COMMITTER_DATE");
    const std::string merge = rev("HEAD");
    // A tag on a tree names no history and must not empty it.
    git({"tag", "on-tree", rev("HEAD^{tree}")});
    git({"tag", "v1", root});

    auto repo = open();
    auto list = history::load(repo, 100, {});
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 4u);
    const auto& l = *list;
    EXPECT_EQ(l[0].id.hex(), merge);
    EXPECT_EQ(l[0].refs, (std::vector<std::string>{"main"}));
    EXPECT_EQ(l[0].row, (Row{{}, {}, {0, 1}, 0, 2}));
    EXPECT_EQ(l[1].id.hex(), side) << "newest committer time first";
    // The summary joins the lines before the first blank one, so the two title lines become one
    // and the body is left out.
    EXPECT_EQ(l[1].summary, "side work");
    EXPECT_EQ(l[1].date, "2024-01-02") << "in the commit's own offset, not UTC's";
    EXPECT_EQ(l[1].row.column, 1u);
    EXPECT_EQ(l[2].id.hex(), mainline);
    EXPECT_EQ(l[2].date, "2024-01-03");
    EXPECT_EQ(l[3].refs, (std::vector<std::string>{"v1"}));
    EXPECT_EQ(l[3].author, "T");
    // The limit cuts the list even though four commits can be reached.
    EXPECT_EQ(history::load(repo, 2, {})->size(), 2u);

    auto d = history::details(repo, oid(side));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->author, "T <t@example.com>  Tue Jan 2 23:30:00 2024 -0530");
    EXPECT_FALSE(d->committer);
    EXPECT_EQ(d->message, "side\nwork\n\nbody\n");
    EXPECT_EQ(d->parents, (std::vector<std::string>{root.substr(0, 8)}));
    EXPECT_TRUE(history::details(repo, oid(root))->parents.empty());
    EXPECT_FALSE(history::details(repo, named(9)));
    // The offset is in minutes: 90 moves second 0 of the epoch to 01:30 and is written as +0130.
    EXPECT_EQ(history::format_time(0, 90, "%H:%M %z"), "01:30 +0130");
    // A time too large for a calendar date gives an empty text.
    EXPECT_EQ(history::format_time(INT64_MAX, 0, "%Y"), "");
}

// Commits of every odd shape, chained one on the next and each under a branch, give the same
// history read loose (through the reader) as read from a pack.
TEST_F(ReaderRepo, history_reads_the_same_from_loose_objects_and_from_a_pack) {
    // Hashing an empty input as a tree stores the empty tree, which all the commits below can
    // share. The first 40 characters are the id, without the line break git prints.
    const std::string tree = git({"hash-object", "-t", "tree", "-w", "/dev/null"}).substr(0, 40);
    const std::string who = "T <t@example.com> 1700000000 +0100\n";
    struct Odd {
        std::string name, headers, message;
    };
    using namespace std::string_literals;
    // The shapes cover blank and indented title lines, a zero byte, further headers, invalid
    // UTF-8, odd zones and missing parts. The `s` suffix on the text with the zero byte keeps what
    // follows it. The "west" entry has a committer time 100 seconds later than the others, which
    // the last check relies on.
    const std::vector<Odd> odd = {
        {"plain", "author " + who + "committer " + who, "Title\n\nBody\n"},
        {"leading-lines", "author " + who + "committer " + who, "\n\n  Indented  title\t\tand tabs  \nwrapped\n"},
        {"blank-ish-line", "author " + who + "committer " + who, "one\n   \nnot in the summary\n"},
        {"crlf", "author " + who + "committer " + who, "crlf title\r\nnext\r\n"},
        {"nul", "author " + who + "committer " + who, "before\0after\n"s},
        {"extra-headers",
         "author " + who + "committer " + who +
             "encoding ISO-8859-1\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n abc\n -----END PGP SIGNATURE-----\n",
         "signed\n"},
        {"spaced-name", "author   Spaced   Name   <s@example.com> 1600000000 -0530\ncommitter " + who, "x\n"},
        {"far-zone", "author T <t@example.com> 1600000000 +9999\ncommitter " + who, "x\n"},
        {"west", "author T <t@example.com> 1600000000 -1200\ncommitter T <t@example.com> 1700000100 +1400\n", "w\n"},
        {"bytes", "author \xff\xfe Name <t@example.com> 1600000000 +0000\ncommitter " + who, "\xc3\x28 bad\n"},
        {"two-authors", "author A <a@example.com> 1600000000 +0000\nauthor B <b@example.com> 1 +0000\ncommitter " + who,
         "two\n"},
        {"odd-mail", "author N <a<b@example.com> 1600000000 +0000\ncommitter " + who, "m\n"},
        {"no-zone", "author N <n@example.com> 1600000000\ncommitter " + who, "z\n"},
        {"no-message", "author " + who + "committer " + who, ""},
        {"only-newlines", "author " + who + "committer " + who, "\n\n\n"},
    };
    std::string parent;
    for (std::size_t i = 0; i < odd.size(); ++i) {
        std::string text = "tree " + tree + "\n";
        if (!parent.empty()) text += "parent " + parent + "\n";
        if (i % 5 == 4) text += "parent " + parent + "\n"; // a second parent, the same commit
        // The blank line that ends the headers is added together with the message, so the entry
        // without a message ends right after its headers.
        text += odd[i].headers + (odd[i].message.empty() ? "" : "\n" + odd[i].message);
        write("commit.txt", text);
        // `--literally` makes git store the object without checking its form, which the malformed
        // entries need.
        parent = git({"hash-object", "-t", "commit", "-w", "--literally", "commit.txt"}).substr(0, 40);
        // A branch on each commit makes it a starting point of the history and gives it a name to
        // show when a comparison fails.
        git({"update-ref", "refs/heads/" + odd[i].name, parent});
    }
    fs::remove(dir / "commit.txt");
    auto loose = history::load(open(), 100, {});
    ASSERT_TRUE(loose) << loose.error();
    ASSERT_EQ(loose->size(), odd.size());
    // With a window of 0 git looks for no deltas.
    git({"repack", "-a", "-d", "-q", "--window=0"}); // commits stored whole
    git({"prune-packed"});
    // If the last commit were still loose, the second load could read the same files as the first
    // and the comparison would prove nothing.
    ASSERT_FALSE(fs::exists(dir / ".git/objects" / parent.substr(0, 2) / parent.substr(2))) << "still loose";
    auto packed = history::load(open(), 100, {});
    ASSERT_TRUE(packed) << packed.error();
    ASSERT_EQ(packed->size(), loose->size());
    for (std::size_t i = 0; i < loose->size(); ++i) {
        const auto &a = (*loose)[i], &b = (*packed)[i];
        EXPECT_EQ(a.id, b.id) << i;
        EXPECT_EQ(a.summary, b.summary) << a.refs.front();
        EXPECT_EQ(a.author, b.author) << a.refs.front();
        EXPECT_EQ(a.date, b.date) << a.refs.front();
        EXPECT_EQ(a.refs, b.refs) << a.refs.front();
        EXPECT_EQ(a.row, b.row) << a.refs.front();
    }
    // The walk starts from every branch, so the newest time wins even over commits that descend
    // from it.
    EXPECT_EQ(loose->front().refs.front(), "west") << "newest committer time first";
}

// A pack too short for its header and checksum is not read, whatever its index says: a commit at
// its first offset would be read past the file's end.
TEST(Packs, a_pack_shorter_than_its_header_and_checksum_is_left_to_the_reader) {
    char pattern[] = "/tmp/packs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path objects = pattern;
    fs::create_directories(objects / "pack");
    const Oid id = oid("8000000000000000000000000000000000000001");
    std::string index = "\377tOc";
    index += std::string("\0\0\0\2", 4);
    // Entry b counts the ids whose first byte is at most b. The one id begins with 0x80, so the
    // count is 0 up to 0x7f and 1 from there on.
    for (int b = 0; b < 256; ++b) index += b < 0x80 ? std::string(4, '\0') : std::string("\0\0\0\1", 4);
    index.append(reinterpret_cast<const char*>(id.bytes.data()), 20);
    index += std::string(4, '\0');          // the checksum of its data
    // The escape is octal: 14 is 12, the first byte after the pack's 12-byte header.
    index += std::string("\0\0\0\14", 4); // at offset 12
    index += std::string(40, '\0');         // the pack's and the index's checksums
    // A 12-byte header and a 20-byte checksum make 32 bytes the smallest size. At 16 the pack is
    // not taken in at all. At 32 it is, but no room is left for an object at offset 12, so the
    // commit is still not found.
    for (std::size_t size : {std::size_t{16}, std::size_t{32}}) {
        // The stream is a temporary that closes at the end of its statement, so both files are
        // complete before `Packs` opens them.
        std::ofstream(objects / "pack/p.idx", std::ios::binary) << index;
        std::ofstream(objects / "pack/p.pack", std::ios::binary)
            << "PACK" << std::string("\0\0\0\2\0\0\0\1", 8) << std::string(size - 12, '\x91');
        packs::Packs packs(objects);
        EXPECT_EQ(packs.size(), size == 16 ? 0u : 1u) << size;
        EXPECT_FALSE(packs.commit(id)) << size;
    }
    fs::remove_all(objects);
}

TEST_F(ReaderRepo, path_filter_keeps_touching_commits_with_rewritten_parents) {
    write("src/a", "1\n");
    const std::string root = commit("root", "2024-01-01T00:00:00+0000");
    // Touches nothing under src, so the filter has to pass through this commit to link the side
    // commit to the root.
    write("docs/x", "1\n");
    commit("docs only", "2024-01-02T00:00:00+0000");
    git({"switch", "-q", "-c", "side"});
    write("src/b", "1\n");
    const std::string side = commit("side src", "2024-01-03T00:00:00+0000");
    git({"switch", "-q", "main"});
    write("docs/y", "1\n");
    commit("more docs", "2024-01-04T00:00:00+0000");
    ::setenv("GIT_COMMITTER_DATE", "2024-01-05T00:00:00+0000", 1);
    git({"merge", "-q", "--no-ff", "-m", "merge", "side"}); // takes src from side unchanged
    ::unsetenv("GIT_COMMITTER_DATE");
    write("src/a", "2\n");
    const std::string tip = commit("tip src", "2024-01-06T00:00:00+0000");

    auto repo = open();
    const paths::Paths filter({dir / "src"}, dir);
    auto list = history::load(repo, 100, filter);
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> ids;
    for (const auto& c : *list) ids.push_back(c.id.hex());
    EXPECT_EQ(ids, (std::vector<std::string>{tip, side, root}));
    // tip's parent is the merge, which touches nothing: its parents' nearest touching commits (root
    // through the docs commits, and side) become tip's, each once.
    EXPECT_EQ((*list)[0].row, (Row{{}, {}, {0, 1}, 0, 2}));
    // The side commit's real parent is the first docs commit, replaced by the root. Lane 0 already
    // awaits the root, so the line goes there and lane 1 ends, leaving the last row one lane wide.
    EXPECT_EQ((*list)[1].row, (Row{{1}, {0}, {0}, 1, 2}));
    EXPECT_EQ((*list)[2].row, (Row{{0}, {}, {}, 0, 1}));
}

} // namespace
