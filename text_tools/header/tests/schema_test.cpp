/*
 * Checks how schema text becomes value types and how a file's extension leads to its schema. The
 * parsing tests work on strings alone: one description gives one type, and a whole schema gives a
 * type for each key. The lookup tests go through real files and the environment, which must be set
 * before any path is asked for and is put back afterwards. Malformed or missing input is expected
 * to give a fallback type or an empty schema.
 */
#include "text_tools/header/schema.h"

#include "text_tools/header/tests/env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace header_editor::schema;

struct TypeCase {
    std::string_view description;
    ValueType type;
};

TEST(ParseType, first_word_decides) {
    // Leading and repeated spaces are skipped and surplus words ignored. A slider without two
    // readable bounds falls back to a number, while an unknown word gives text; matching is
    // case-sensitive, so "Color" is unknown.
    const TypeCase cases[] = {
        {"path", ValueType::of(ValueKind::Path)},
        {"color", ValueType::of(ValueKind::Color)},
        {"number", ValueType::of(ValueKind::Number)},
        {"multiline extra words", ValueType::of(ValueKind::Multiline)},
        {"slider 0 1", ValueType::slider(0, 1)},
        {"  slider   -2.5   10  ignored", ValueType::slider(-2.5f, 10)},
        {"slider 1", ValueType::of(ValueKind::Number)},
        {"slider a b", ValueType::of(ValueKind::Number)},
        {"slider 0 b", ValueType::of(ValueKind::Number)},
        {"Color", ValueType::text()},
        {"colour", ValueType::text()},
        {"", ValueType::text()},
    };
    for (const TypeCase& c : cases) EXPECT_EQ(parse_type(c.description), c.type) << c.description;
}

TEST(ParseSchema, uses_entries_before_the_first_heading_later_lines_win) {
    Schema schema = parse("fill color\nwidth slider 0 10\nfill path\n# Ignored\nsize number\n");
    // "fill" is given twice and counts once, with path replacing color; "width" is the second.
    // "size" stands below a heading, so it is left out and reads as text.
    EXPECT_EQ(schema.types.size(), 2u);
    EXPECT_EQ(schema.value_type("fill"), ValueType::of(ValueKind::Path));
    EXPECT_EQ(schema.value_type("width"), ValueType::slider(0, 10));
    EXPECT_EQ(schema.value_type("size"), ValueType::text());
    EXPECT_EQ(schema.value_type("Fill"), ValueType::text());
    EXPECT_TRUE(parse("# Only\nfill color\n").types.empty());
    EXPECT_EQ(Schema{}.value_type("anything"), ValueType::text());
}

TEST(SchemaFiles, lookup_by_extension) {
    header_editor::testing::TempConfig config;
    config.schema("draw", "fill color\nwidth slider 0 10\n");
    // The byte 0xff never occurs in UTF-8. One such byte empties the whole schema, not just its
    // line.
    config.schema("bad", "fill color \xff\n");
    // A folder where a schema file would be, for the "a.dir" case below: the name existing is not
    // enough.
    std::filesystem::create_directories(schema_path("dir"));

    EXPECT_EQ(schema_path("draw").filename(), "draw.schema");
    EXPECT_EQ(schema_path("draw").parent_path().filename(), "header-editor");
    // The file itself need not exist, as only its extension is used.
    EXPECT_EQ(Schema::for_file(std::filesystem::path("a/b.draw")).value_type("fill"), ValueType::of(ValueKind::Color));
    EXPECT_TRUE(Schema::for_file(std::nullopt).types.empty());
    EXPECT_TRUE(Schema::for_file(std::filesystem::path("noext")).types.empty());
    EXPECT_TRUE(Schema::for_extension("bad").types.empty());
    EXPECT_TRUE(Schema::for_extension("missing").types.empty());

    EXPECT_TRUE(handles("x/picture.draw"));
    EXPECT_FALSE(handles("x/picture.DRAW"));
    EXPECT_FALSE(handles("x/draw"));
    EXPECT_FALSE(handles("x/a.missing"));
    EXPECT_FALSE(handles("x/a.dir"));
    // An extension that is not valid UTF-8 must give a plain no.
    EXPECT_FALSE(handles(std::filesystem::path("x/a.\xff")));
}

// Restores an environment variable when the test ends.
class KeptEnv {
  public:
    // Keeps the pointer, not a copy, so the name must outlive the object, as a string literal
    // does.
    explicit KeptEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~KeptEnv() {
        if (value_) {
            ::setenv(name_, value_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(SchemaFiles, configuration_base_falls_back_to_home) {
    // Both guards come before the first change, so they record the values from outside the test,
    // and restore them even if it ends early.
    KeptEnv xdg("XDG_CONFIG_HOME");
    KeptEnv home("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(config_base(), std::filesystem::path("/home/someone/.config"));
    ::unsetenv("HOME");
    // With neither variable set, the base is relative to the working directory.
    EXPECT_EQ(config_base(), std::filesystem::path(".config"));
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // XDG_CONFIG_HOME is taken as it stands, even when relative, and HOME is not needed.
    EXPECT_EQ(config_base(), std::filesystem::path("relative/cfg"));
}

} // namespace
