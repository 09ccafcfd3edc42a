/*
 * Writes small texts to disk and checks what config_lines::parse_config and
 * key_values::file_to_key_value_map make of them. Both readers take a path, so each text passes
 * through the fixture, which owns one temporary directory per test and hands back the path of a
 * fresh file. The first reader is checked through its ordered entries and its error messages, the
 * second through an unordered map and an error kind with a key.
 */
#include "section_format/config_lines.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's directories.
        root_ = fs::temp_directory_path() / ("sect-config-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed run with the same process id may have left; a path that does not
        // exist is no error here.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // Also runs after a failed ASSERT, which leaves only the test body.
    void TearDown() override { fs::remove_all(root_); }
    fs::path write(const std::string& text) {
        const fs::path path = root_ / ("f" + std::to_string(count_++));
        // Binary mode keeps "\r\n" and invalid bytes exactly as given. The unnamed stream closes
        // at the end of the statement, so the text is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path root_;
    int count_ = 0;
};

using Entries = std::vector<config_lines::Config::Entry>;

TEST_F(ConfigFiles, parse_config_prefixes_keys_with_the_open_headers_in_file_order) {
    struct Case {
        std::string text;
        Entries entries;
    };
    const std::vector<Case> cases = {
        {"theme dark\nvividness 0.5\n", {{"theme", "dark"}, {"vividness", "0.5"}}},
        {"key   two  words   \n", {{"key", "two  words"}}},
        {"lonely\n", {{"lonely", ""}}},
        {"\n   \n\t\n", {}},
        {"# Look\ntheme dark\n", {{"Look:theme", "dark"}}},
        {"top 1\n# A\n## B\nk v\n# C\nk w\n", {{"top", "1"}, {"A:B:k", "v"}, {"C:k", "w"}}},
        {"#\nk v\n", {{":k", "v"}}},
        {"# comment here\nrun cargo run\n", {{"comment here:run", "cargo run"}}},
        {"k v\r\nz\u00a0y\r\n", {{"k", "v"}, {"z", "y"}}},
        {"# A\nk 1\n# B\nk 2\n", {{"A:k", "1"}, {"B:k", "2"}}},
        {"k v", {{"k", "v"}}},
    };
    for (const auto& c : cases) {
        auto config = config_lines::parse_config(write(c.text));
        ASSERT_TRUE(config) << c.text << ": " << config.error().message();
        EXPECT_EQ(config->entries(), c.entries) << c.text;
    }
    auto config = config_lines::parse_config(write("# A\n## B\nk v\n"));
    ASSERT_TRUE(config);
    // Lookup needs the whole prefixed key; the bare "k" finds nothing.
    EXPECT_EQ(config->get("A:B:k"), "v");
    EXPECT_FALSE(config->get("k"));
}

TEST_F(ConfigFiles, parse_config_errors) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Keys are compared after prefixing, so reopening "# A" clashes on "A:k", while the same "k"
    // under two different headers is accepted in the test above.
    const std::vector<Case> cases = {
        {"k 1\nk 2\n", "Multiple values found for key: k"},
        {"# A\nk 1\n# A\nk 2\n", "Multiple values found for key: A:k"},
        {"## B\nk v\n", "Subheader found without a corresponding header"},
        {"k v\nbad \xff\n", "Input issues"},
        {"k 1\nk 2\n\xff\n", "Multiple values found for key: k"}, // the first problem wins
    };
    for (const auto& c : cases) {
        auto config = config_lines::parse_config(write(c.text));
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error().message(), c.message) << c.text;
    }
    auto missing = config_lines::parse_config(root_ / "none.cfg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to open the configuration file");
    auto folder = config_lines::parse_config(root_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Input issues");
}

TEST_F(ConfigFiles, key_value_map_reads_flat_lines) {
    using Map = std::unordered_map<std::string, std::string>;
    struct Case {
        std::string text;
        Map map;
    };
    // A line is cut at its first whitespace and the rest is trimmed. "lonely" has no whitespace
    // and gives no entry, "lonely " gives an empty value, and an indented line gives an empty key.
    const std::vector<Case> cases = {
        {"extensions rs toml\nline_comment //\n", {{"extensions", "rs toml"}, {"line_comment", "//"}}},
        {"lonely\n", {}},
        {"lonely \n", {{"lonely", ""}}},
        {"   indented value  \n", {{"", "indented value"}}},
        {"k\tv\n", {{"k", "v"}}},
        {"k\u00a0v w \n", {{"k", "v w"}}},
        {"\n \n\t\n", {}},
        {"a 1\r\nb 2", {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        auto map = key_values::file_to_key_value_map(write(c.text));
        ASSERT_TRUE(map) << c.text;
        EXPECT_EQ(*map, c.map) << c.text;
    }
}

TEST_F(ConfigFiles, key_value_map_errors) {
    // Both lines start with a blank, so both have the empty key and the second is the duplicate.
    auto dup = key_values::file_to_key_value_map(write(" a\n b\n"));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind, key_values::Error::Kind::DuplicateKey);
    EXPECT_EQ(dup.error().key, "");
    auto dup2 = key_values::file_to_key_value_map(write("k 1\nk 2\n"));
    ASSERT_FALSE(dup2);
    EXPECT_EQ(dup2.error().key, "k");
    // 0xC3 starts a two-byte UTF-8 sequence, but "(" cannot continue it.
    auto bad = key_values::file_to_key_value_map(write("k 1\n\xc3(\n"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, key_values::Error::Kind::Read);
    auto missing = key_values::file_to_key_value_map(root_ / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, key_values::Error::Kind::Open);
}

} // namespace
