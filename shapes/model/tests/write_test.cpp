/*
 * Checks the text that is written for a document and for a file with imports, and that this text
 * reads back to the same content. Documents are compared as exact text or as values after a second
 * read. Files are opened through a small in-memory library, edited, saved and sometimes opened
 * again. A saved file holds its import lines, then what differs from the imports, then the
 * sections that belong to other tools.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "shapes/model/file.h"
#include "shapes/model/sections.h"
#include "shapes/model/tests/read_fixture.h"
#include "shapes/model/write.h"

namespace {

using namespace game_shapes;
namespace fs = std::filesystem;

using shapes_test::read;

// The inputs are already in the writer's own form: a blank line after headings, upper-case hex,
// alpha only when not opaque, and numbers without exponents. Reading and writing must therefore
// reproduce them byte for byte, and changing the writer's layout means changing these texts.
TEST(ShapesWriter, texts_that_print_back_exactly) {
    const std::string_view cases[] = {
        "# Points\n\na 1 2\nb right-3 4\nc right -0\nd left+0.1 bottom+2\ne 0.0000001 100000000000000000000\n",
        "# Points\n\nn right+NaN NaN\ni -inf center+inf\n",
        "# Points\n\na 0 0\n\n# Paths\n\n## red\n\nfill FF0000\ndraw Z\n\n## half\n\nfill FF000080\n"
        "stroke 0000FF 1.5 cap butt join bevel\ndraw M a L a\n\n## ends\n\n"
        "stroke 000000 -2 cap-start square\ndraw\n\n## ends2\n\nstroke 000000 2 cap-end butt\ndraw\n",
        "# Points\n\na 0 0\nb right top\n\n# Animations\n\n## walk\n\n### 0\n\nduration 0.5\nb right-1 top+2\na 3 4\n"
        "\n### 1\n\nduration 0.33333334\n",
    };
    for (std::string_view text : cases) EXPECT_EQ(read(text).to_string(), text);
    // The empty document writes the empty text, which does not read back.
    EXPECT_EQ(Shapes{}.to_string(), "");
    EXPECT_TRUE(Shapes::from_str(Shapes{}.to_string()).error().as<Error::NoPoints>());
}

TEST(ShapesWriter, an_anchored_nan_offset_survives_a_save) {
    Shapes shapes = read("# Points\np right+nan bottom-NAN\n");
    Shapes again = read(shapes.to_string());
    // NaN differs from itself, so the coordinates are tested with isnan instead of being compared
    // with the first document.
    EXPECT_TRUE(std::isnan(again.points.at(0).second.x));
    EXPECT_TRUE(std::isnan(again.points.at(0).second.y));
    EXPECT_EQ(*again.anchors.find("p"), (PointAnchor{AnchorEdge::End, AnchorEdge::End}));
}

TEST(ShapesWriter, coordinate_and_stroke_forms) {
    EXPECT_EQ(write::coordinate(-0.0f, std::nullopt, false), "-0");
    // At an edge a zero offset leaves just the word, and the sign of -0 is lost; without an edge
    // it is kept.
    EXPECT_EQ(write::coordinate(-0.0f, AnchorEdge::End, false), "right");
    // The flag picks the vertical words, so End is written as bottom here and as right above.
    EXPECT_EQ(write::coordinate(2, AnchorEdge::End, true), "bottom+2");
    EXPECT_EQ(write::coordinate(-2.5f, AnchorEdge::Center, true), "center-2.5");
    // Defaults are left out: round caps, a round join and an alpha of 255. Equal caps that are not
    // round share one "cap" word, while a single differing end gets "cap-start" or "cap-end".
    const struct {
        Stroke stroke;
        std::string_view line;
    } cases[] = {
        {{{1, 2, 3, 255}, 2, LineCap::Butt, LineCap::Butt, LineJoin::Round}, "stroke 010203 2 cap butt\n"},
        {{{1, 2, 3, 255}, 2, LineCap::Butt, LineCap::Round, LineJoin::Round}, "stroke 010203 2 cap-start butt\n"},
        {{{1, 2, 3, 0}, 0.1f, LineCap::Round, LineCap::Round, LineJoin::Round}, "stroke 01020300 0.1\n"},
        {{{255, 255, 255, 255}, 1, LineCap::Round, LineCap::Square, LineJoin::Miter},
         "stroke FFFFFF 1 cap-end square join miter\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(sections::write_stroke(c.stroke), c.line);
}

TEST(ShapesWriter, a_written_document_reads_back_equal) {
    const Shapes shapes = read("# Points\na 1 2\nb right-3 4\n# Paths\n## P\nfill red\nstroke 00ff0080 3 join miter\n"
                               "draw M a L b Z\n# Animations\n## walk\n### 0\nduration 0.1\nb right-2.75 1e-3\n"
                               "### 1\nduration 1e7\na 0.3 -0.7\n");
    // The input is not in the writer's form, so values are compared instead of text. Numbers such
    // as 0.1 and 1e-3 must come back as the same floats.
    const Shapes back = read(shapes.to_string());
    EXPECT_EQ(back.points.entries(), shapes.points.entries());
    EXPECT_EQ(back.anchors.entries(), shapes.anchors.entries());
    EXPECT_EQ(back.paths, shapes.paths);
    EXPECT_EQ(back.animations.entries(), shapes.animations.entries());
}

TEST(ShapesWriter, a_point_named_like_a_section_reads_back_as_that_point) {
    // Read from indented lines, as points and as a frame's offset.
    const Shapes shapes = read("# Points\n  #a 1 2\nb 3 4\n# Paths\n## P\ndraw M #a L b\n"
                               "# Animations\n## walk\n### 0\nduration 1\n  #a 5 6\n");
    ASSERT_EQ(shapes.points.at(0).first, "#a");
    const Shapes back = read(shapes.to_string());
    EXPECT_EQ(back.points.entries(), shapes.points.entries());
    EXPECT_EQ(back.paths, shapes.paths);
    EXPECT_EQ(back.animations.entries(), shapes.animations.entries());
    EXPECT_EQ(back.to_string(), shapes.to_string());
    for (std::string_view name : {"a", "#a", "##", "\xc3\xa9"}) EXPECT_TRUE(write::reads_back_as_point_name(name)) << name;
    // A name must be one non-empty word, and the no-break space (C2 A0) separates words as well.
    // The last literal is split because b is a hex digit and would be taken into the escape.
    for (std::string_view name : {"", "a b", "a\tb", "a\xc2\xa0""b"}) EXPECT_FALSE(write::reads_back_as_point_name(name)) << name;
}

// Stands in for a directory of files, keyed by full path. Text is opened as if it lay in /lib, so
// "@import base.shapes" looks up "/lib/base.shapes", and a path that is not in the map counts as
// unreadable.
struct Library {
    std::map<std::string, std::string> files;
    std::expected<file::ShapesFile, Error> open(std::string_view text) {
        return file::ShapesFile::parse(text, fs::path("/lib"), [this](const fs::path& p, bool) {
            auto it = files.find(p.string());
            return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
    }
};

const std::string base_file = "# Points\nx 0 0\ny 1 1\n# Paths\n## body\nfill red\ndraw M x L y\n"
                              "# Animations\n## idle\n### 0\nduration 1\nx 1 1\n";

TEST(ShapesFile, writes_only_what_differs_from_the_imports) {
    Library lib{{{"/lib/base.shapes", base_file}}};
    auto file = lib.open("@import base.shapes\r\n  @tag x\r\n\n# Points\nown 5 5\n\n# Strokes\n\n## s\n\npasses 1\n"
                         "# Meta\n## Tags\nt\n");
    ASSERT_TRUE(file) << file.error().message();
    // The imported x, y, body and idle are unchanged and left out. The CRLF endings become plain
    // newlines, the indented directive keeps its indentation, and the Meta section is not written.
    EXPECT_EQ(file->to_string(), "@import base.shapes\n  @tag x\n\n# Points\n\nown 5 5\n\n# Strokes\n\n## s\n\npasses 1\n");

    file->shapes.points.value_at(*file->shapes.point_index("y")) = Vector{7, 7};
    file->shapes.paths.edit(0).fill = Color{0, 0, 255, 255};
    file->shapes.animations.find("idle")->frames[0].duration = 2;
    // A changed import is written out whole: body repeats its draw line for a new fill, and idle
    // its offset for a new duration. The untouched x stays out, and the imported y comes before
    // the file's own point.
    EXPECT_EQ(file->to_string(), "@import base.shapes\n  @tag x\n\n# Points\n\ny 7 7\nown 5 5\n\n# Paths\n\n"
                                 "## body\n\nfill 0000FF\ndraw M x L y\n\n# Animations\n\n## idle\n\n### 0\n\n"
                                 "duration 2\nx 1 1\n\n# Strokes\n\n## s\n\npasses 1\n");
}

TEST(ShapesFile, unchanged_imports_leave_only_the_directives_and_foreign_sections) {
    Library lib{{{"/lib/base.shapes", base_file}}};
    auto file = lib.open("@import base.shapes\n# Notes\nkeep me  \n\n");
    ASSERT_TRUE(file);
    // Blanks at the end of the foreign text are trimmed down to one newline.
    EXPECT_EQ(file->to_string(), "@import base.shapes\n\n\n# Notes\nkeep me\n");
}

// The imported path draws from a point that only the importing file defines. Alone the import
// cannot be resolved, but together the two files can. With an empty base nothing counts as
// inherited, so the path is written into the saved file as well.
TEST(ShapesFile, imports_that_fail_on_their_own_leave_an_empty_base) {
    Library lib{{{"/lib/paths_only.shapes", "# Paths\n## p\ndraw M own\n"}}};
    auto file = lib.open("@import paths_only.shapes\n# Points\nown 1 1\n");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_TRUE(file->base.points.empty());
    EXPECT_EQ(file->to_string(), "@import paths_only.shapes\n\n# Points\n\nown 1 1\n\n# Paths\n\n## p\n\ndraw M own\n");
}

// Another tool's section is kept as the section reader reads it: a heading without a blank
// after its "#" still opens a section, and an empty heading stays a heading.
TEST(ShapesFile, foreign_sections_survive_an_edit_and_two_saves) {
    const struct {
        std::string_view text;
        void (*edit)(Shapes&);
        std::string_view foreign;
    } cases[] = {
        // The reader reads "#Points" as points: keeping it as foreign text would bring the old
        // value back over the edit.
        {"# Points\na 1 2\n# Strokes\n## s\npasses 1\n#Points\na 5 5\n",
         [](Shapes& s) {
             s.points.value_at(0) = Vector{9, 9};
         },
         "# Strokes\n## s\npasses 1\n"},
        // A path kept as foreign text would name a point the user removed: the file would not open.
        {"# Points\na 1 2\nb 3 4\n# Strokes\n#Paths\n## p\ndraw M b\n",
         [](Shapes& s) {
             s.paths.clear();
             const std::size_t b[] = {1};
             s.remove_points(b);
         },
         "# Strokes\n"},
        {"# Points\na 1 2\n# Notes\nx\n# \n", [](Shapes&) {}, "# Notes\nx\n#\n"},
        {"# Points\na 1 2\n#\n## kept\n", [](Shapes&) {}, "#\n## kept\n"},
        {"# Points\na 1 2\n#Strokes\n## s\npasses 1\n", [](Shapes&) {}, "#Strokes\n## s\npasses 1\n"},
    };
    Library lib;
    for (const auto& c : cases) {
        auto file = lib.open(c.text);
        ASSERT_TRUE(file) << c.text;
        c.edit(file->shapes);
        const std::string saved = file->to_string();
        auto reopened = lib.open(saved);
        ASSERT_TRUE(reopened) << saved << reopened.error().message();
        // Checked on the reopened file: foreign text that still held a known section would show up
        // here, or undo the edit in the comparisons below.
        EXPECT_EQ(reopened->foreign, c.foreign) << c.text;
        EXPECT_EQ(reopened->shapes.points.entries(), file->shapes.points.entries()) << c.text;
        EXPECT_EQ(reopened->shapes.paths, file->shapes.paths) << c.text;
        EXPECT_EQ(reopened->to_string(), saved) << c.text;
    }
}

TEST(ShapesFile, import_lines_and_foreign_sections) {
    // Only lines before the first heading count, so "@import b" is left out. The lines keep their
    // indentation, and ordinary text among them is dropped.
    EXPECT_EQ(file::import_lines("\n @import a\n@x\nnot\n# Points\n@import b\n"), " @import a\n@x\n");
    // Known sections and Meta are cut out and the remaining ones joined, with headings and inner
    // blank lines exactly as written; only the blank lines at the very end go.
    EXPECT_EQ(file::foreign_sections("@import a\n# Points\na 1 2\n# Strokes\n## s\n\n# Other \nx\n# Paths\n## p\n"
                                     "# Meta\n#  Tail\n\n\n"),
              "# Strokes\n## s\n\n# Other \nx\n#  Tail\n");
    EXPECT_EQ(file::foreign_sections("# Points\na 1 2\n"), "");
}

} // namespace
