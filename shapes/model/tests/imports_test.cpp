/*
 * Checks how shape texts with @import lines merge into one Shapes. FakeFiles stands in for the
 * disk: a test fills it, calls resolve with the root text, then looks at the result and sometimes
 * at the log of reads. Expected values follow a pre-order walk of the imports in which the earlier
 * file wins. The tests of from_str and read_source use real files under the test temp directory
 * instead.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shapes/model/imports.h"

namespace {

using namespace game_shapes;
namespace fs = std::filesystem;

// Files by path, and every read in order.
struct FakeFiles {
    // Keys are full paths: resolve starts in /p, so "@import i.shapes" is looked up as
    // "/p/i.shapes".
    std::map<std::string, std::string> files;
    std::vector<std::string> reads = {};

    // The reader holds a pointer to this object and must not outlive it. A request is logged
    // before the lookup, so missing files show in reads too.
    imports::Reader reader() {
        return [this](const fs::path& path, bool) -> std::optional<std::string> {
            reads.push_back(path.string());
            auto it = files.find(path.string());
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
    std::expected<Shapes, Error> resolve(std::string_view text) {
        return imports::resolve_imports_with(text, fs::path("/p"), reader());
    }
};

std::vector<std::string> point_names(const Shapes& shapes) {
    std::vector<std::string> names;
    for (const auto& [name, position] : shapes.points) names.push_back(name.str());
    return names;
}

// The importing text wins the value of a, and within it the later line, 3 3. The place comes from
// the imported file: c and a stand there, and b, found only in the importer, follows.
TEST(ShapesImports, points_take_the_first_value_and_the_last_place) {
    FakeFiles files{{{"/p/i.shapes", "# Points\nc 5 5\na 9 9\n"}}};
    auto shapes = files.resolve("@import i.shapes\n# Points\na 1 1\nb 2 2\na 3 3\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    EXPECT_EQ(point_names(*shapes), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(*shapes->points.find("a"), (Vector{3, 3}));
}

// Parts merge one by one: P takes the importer's fill and keeps the imported stroke and draw line,
// Q takes the draw line and keeps the red fill. In Q's command, index 1 is b, the second imported
// point.
TEST(ShapesImports, an_importer_overrides_parts_of_an_imported_path) {
    FakeFiles files{{{"/p/i.shapes", "# Points\na 0 0\nb 1 1\n# Paths\n## P\nfill red\nstroke 00f 2\ndraw M a L b\n"
                                  "## Q\nfill red\ndraw M a\n"}}};
    auto shapes = files.resolve("@import i.shapes\n# Paths\n## P\nfill 0f0\n## Q\ndraw M b\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    ASSERT_EQ(shapes->paths.size(), 2u);
    const ShapePath& p = shapes->paths[0];
    EXPECT_EQ(p.fill, (Color{0, 255, 0, 255}));
    ASSERT_TRUE(p.stroke);
    EXPECT_EQ(p.stroke->width, 2.0f);
    EXPECT_EQ(p.commands.size(), 2u);
    EXPECT_EQ(shapes->paths[1].commands, (std::vector<Command>{{Command::Move{1}}}));
    EXPECT_EQ(shapes->paths[1].fill, (Color{255, 0, 0, 255}));
}

// Places are laid from the back of the walk: y gives v and w, common adds z, x adds nothing new,
// and own comes last.
TEST(ShapesImports, earlier_imports_win_and_a_shared_import_counts_once) {
    FakeFiles files{{{"/p/x.shapes", "@import common.shapes\n# Points\nv 1 1\n"},
                  {"/p/y.shapes", "@import common.shapes\n# Points\nv 2 2\nw 2 2\n"},
                  {"/p/common.shapes", "# Points\nv 3 3\nw 3 3\nz 3 3\n"}}};
    auto shapes = files.resolve("@import x.shapes\n@import y.shapes\n# Points\nown 0 0\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    EXPECT_EQ(*shapes->points.find("v"), (Vector{1, 1}));
    EXPECT_EQ(*shapes->points.find("w"), (Vector{3, 3})); // common comes right after x, before y
    // Pre-order: own, x, common, y; names take their place from the last file that defines them.
    EXPECT_EQ(point_names(*shapes), (std::vector<std::string>{"v", "w", "z", "own"}));
    // Each file read once per pass.
    EXPECT_EQ(std::count(files.reads.begin(), files.reads.end(), "/p/common.shapes"), 2);
}

// resolve gets the text of a.shapes but not its path, so the import in b reads that file as if it
// were new. Its walk then clashes with the root's and becomes again::walk, while point a keeps the
// root's 1 1.
TEST(ShapesImports, a_cycle_ends_and_rereads_the_starting_file_once_per_pass) {
    FakeFiles files{{{"/p/a.shapes", "@import b.shapes\n# Points\na 1 1\n"},
                  {"/p/b.shapes", "@import a.shapes as again\n# Points\na 2 2\nb 2 2\n"
                                  "# Animations\n## bwalk\n### 0\nduration 1\n"}}};
    // Appended before resolve, so that the root text and the file read through the cycle are the
    // same.
    files.files["/p/a.shapes"] += "# Animations\n## walk\n### 0\nduration 1\n";
    auto shapes = files.resolve(files.files["/p/a.shapes"]);
    ASSERT_TRUE(shapes) << shapes.error().message();
    EXPECT_EQ(*shapes->points.find("a"), (Vector{1, 1}));
    EXPECT_EQ(files.reads, (std::vector<std::string>{"/p/b.shapes", "/p/a.shapes", "/p/b.shapes", "/p/a.shapes"}));
    std::vector<std::string> names;
    for (const auto& [name, animation] : shapes->animations) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"walk", "bwalk", "again::walk"}));
}

// The durations tell the sources apart: 1 is the importer's walk, 7 the imported one. With the
// alias both stay, the second as x::walk, and run keeps its plain name because nothing clashes.
// Without it the imported walk is dropped, leaving walk and run.
TEST(ShapesImports, aliases_qualify_clashing_animations_and_the_first_wins_without) {
    const std::string walker = "# Points\na 0 0\n# Animations\n## walk\n### 0\nduration 7\n## run\n### 0\nduration 8\n";
    FakeFiles files{{{"/p/w.shapes", walker}}};
    const std::string own = "# Points\na 0 0\n# Animations\n## walk\n### 0\nduration 1\n";
    auto aliased = files.resolve("@import w.shapes as x\n" + own);
    ASSERT_TRUE(aliased) << aliased.error().message();
    EXPECT_EQ(aliased->animations.find("walk")->frames[0].duration, 1.0f);
    EXPECT_EQ(aliased->animations.find("x::walk")->frames[0].duration, 7.0f);
    EXPECT_TRUE(aliased->animations.contains("run"));
    auto plain = files.resolve("@import w.shapes\n" + own);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->animations.size(), 2u);
    EXPECT_EQ(plain->animations.find("walk")->frames[0].duration, 1.0f);
}

TEST(ShapesImports, unreadable_and_url_imports_add_nothing) {
    FakeFiles files;
    auto shapes = files.resolve("@import missing.shapes\n@import https://example.org/a.shapes\n# Points\na 1 2\n");
    ASSERT_TRUE(shapes);
    EXPECT_EQ(point_names(*shapes), (std::vector<std::string>{"a"}));
    // Asked directly, because the fake reader has no entry for the URL and would give nothing for
    // it anyway.
    EXPECT_FALSE(imports::read_source("https://example.org/a.shapes", false));
}

TEST(ShapesImports, from_str_reads_nothing) {
    const fs::path dir = fs::path(::testing::TempDir()) / "shapes_from_str";
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the text is written out before
    // anything reads it.
    std::ofstream(dir / "i.shapes") << "# Points\nz 1 1\n";
    const std::string text = "@import " + (dir / "i.shapes").string() + "\n# Points\na 1 2\n";
    auto shapes = Shapes::from_str(text);
    ASSERT_TRUE(shapes);
    EXPECT_EQ(point_names(*shapes), (std::vector<std::string>{"a"}));
    // The same text through the real reader finds z, which shows that the file was there for
    // from_str to skip.
    auto resolved = imports::resolve_imports_with(text, std::nullopt, imports::read_source);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(point_names(*resolved), (std::vector<std::string>{"z", "a"}));
}

// The message names the file at fault, not outer.shapes on the way to it, and its line number
// counts from the top of that file. A bad frame comes out as a parse error with the path inside
// its text, not as an Import.
TEST(ShapesImports, errors_name_the_file_that_failed) {
    FakeFiles files{{{"/p/outer.shapes", "@import sub/inner.shapes\n# Points\no 0 0\n"},
                  {"/p/sub/inner.shapes", "# Points\ni 0 0\n# Paths\n## P\nfill nope\n"},
                  {"/p/anim.shapes", "@import sub/bad_anim.shapes\n"},
                  {"/p/sub/bad_anim.shapes", "# Animations\n## w\n### 0\nduration x\n"},
                  {"/p/stray.shapes", "words\n"}}};
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"@import outer.shapes\n# Points\na 0 0\n",
         "import '/p/sub/inner.shapes': failed to parse shapes: line 5: invalid fill color 'nope'"},
        {"@import stray.shapes\n# Points\na 0 0\n",
         "import '/p/stray.shapes': failed to parse shapes: line outside any section: words"},
        {"@import anim.shapes\n# Points\na 0 0\n",
         "failed to parse shapes: in import /p/sub/bad_anim.shapes: line 4: invalid duration 'x'"},
    };
    for (const auto& c : cases) {
        auto shapes = files.resolve(c.text);
        ASSERT_FALSE(shapes) << c.text;
        EXPECT_EQ(shapes.error().message(), c.error);
    }
    auto nested = files.resolve(cases[0].text);
    ASSERT_TRUE(nested.error().as<Error::Import>());
}

TEST(ShapesImports, read_source_takes_only_regular_utf8_files) {
    const fs::path dir = fs::path(::testing::TempDir()) / "shapes_read_source";
    // A FIFO left by an earlier run would make mkfifo fail, so the directory starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "ok.shapes") << "# Points\na 1 2\n";
    // In UTF-8 the byte e9 opens a three-byte sequence, and the space after it cannot continue
    // one.
    std::ofstream(dir / "latin1.shapes") << "# Points\n\xe9 1 2\n";
    ASSERT_EQ(::mkfifo((dir / "fifo.shapes").c_str(), 0600), 0);
    EXPECT_EQ(imports::read_source(dir / "ok.shapes", false), "# Points\na 1 2\n");
    EXPECT_FALSE(imports::read_source(dir / "latin1.shapes", false));
    EXPECT_FALSE(imports::read_source(dir / "fifo.shapes", false)); // would block a plain read
    EXPECT_FALSE(imports::read_source(dir, false));
    // This device never reaches an end of file, so reading it whole would not finish.
    EXPECT_FALSE(imports::read_source("/dev/zero", false));
    EXPECT_FALSE(imports::read_source(dir / "missing.shapes", false));
}

} // namespace
