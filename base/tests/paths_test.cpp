/*
 * Checks the path helpers on literal paths; none of these files need exist, as the functions
 * called here work on the text alone, apart from asking for the working folder.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, compare_by_components) {
    EXPECT_TRUE(base::paths_equal("a/b/", "a/b"));
    EXPECT_TRUE(base::paths_equal("a//b", "a/b"));
    EXPECT_TRUE(base::paths_equal("a/./b", "a/b"));
    EXPECT_TRUE(base::paths_equal("/x/y", "/x/y/"));
    EXPECT_FALSE(base::paths_equal("/a", "a"));
    // ".." is kept in comparisons, since "a" could be a link that leads elsewhere.
    EXPECT_FALSE(base::paths_equal("a/../b", "b"));
    EXPECT_FALSE(base::paths_equal("./a", "a"));
    EXPECT_TRUE(base::path_starts_with("/p/q/r", "/p/q/"));
    // Names are compared whole: as plain text "/p/qr" does start with "/p/q".
    EXPECT_FALSE(base::path_starts_with("/p/qr", "/p/q"));
}

TEST(Paths, normalise_lexically_to_absolute) {
    // "b" is dropped by the ".." after it, leaving a, c, d.
    EXPECT_EQ(base::normalised_absolute("/a/./b/../c//d/"), "/a/c/d");
    EXPECT_EQ(base::normalised_absolute("/.."), "/");
    EXPECT_EQ(base::normalised_absolute("/a/b/../../.."), "/");
    // The front depends on where the test runs, so only the last name is checked.
    auto rel = base::normalised_absolute("x/y");
    EXPECT_TRUE(rel.is_absolute());
    EXPECT_EQ(rel.filename(), "y");
}

TEST(Paths, extension_follows_the_last_dot_rule) {
    struct Case {
        const char* path;
        std::optional<std::string> ext, stem;
    };
    const Case cases[] = {
        {"a.tar.gz", "gz", "a.tar"},     {"dir/song.track", "track", "song"},
        {".bashrc", std::nullopt, ".bashrc"}, {"noext", std::nullopt, "noext"},
        {"a.", "", "a"},                 {"dir.d/file", std::nullopt, "file"},
        {"x/..", std::nullopt, std::nullopt}, {"/", std::nullopt, std::nullopt},
        {"a.b/", "b", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::extension(c.path), c.ext) << c.path;
        EXPECT_EQ(base::file_stem(c.path), c.stem) << c.path;
    }
    EXPECT_EQ(base::with_extension("d/a.txt", "md"), "d/a.md");
    EXPECT_EQ(base::with_extension("d/a", "track"), "d/a.track");
}

TEST(Paths, display_replaces_invalid_bytes) { EXPECT_EQ(base::display("a\xFF.txt"), "a\uFFFD.txt"); }

} // namespace
