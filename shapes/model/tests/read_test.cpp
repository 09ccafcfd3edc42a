/*
 * Checks how text becomes a Shapes value and which message a faulty text produces. Accepted texts
 * are compared field by field with the points, anchors, paths and frames they should give.
 * Rejected ones go through a helper that turns the result into a string, so one table can hold
 * text beside message. The later tests fix the lenient side of the reader: repeated lines, extra
 * words, Unicode blanks and content that is skipped.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "shapes/model/parse.h"
#include "shapes/model/shapes.h"

namespace {

using namespace game_shapes;

// A text that reads yields "(read)", so a case that should fail but does not shows up as a plain
// mismatch. It also avoids calling error() on a result that holds a value, which is undefined.
std::string error_of(std::string_view text) {
    auto shapes = Shapes::from_str(text);
    return shapes ? std::string("(read)") : shapes.error().message();
}

// A coordinate is a number, an edge word, or an edge word followed by a signed number. The
// position stores only the number: "right-2.5 top+4" gives {-2.5, 4}, with End and Start as its
// edges. Each axis is anchored on its own, so "left 5" leaves y without an edge, and a third word
// as in "1 2 3" is ignored.
TEST(ShapesText, point_values) {
    using E = AnchorEdge;
    const struct {
        std::string_view value;
        Vector position;
        PointAnchor anchor;
    } cases[] = {
        {"10 20", {10, 20}, {}},
        {"right-2.5 top+4", {-2.5f, 4}, {E::End, E::Start}},
        {"center center", {0, 0}, {E::Center, E::Center}},
        {"left 5", {0, 5}, {E::Start, std::nullopt}},
        {"1e3 -0.5", {1000, -0.5f}, {}},
        {"1 2 3", {1, 2}, {}},
        {"+.5 bottom-1e1", {0.5f, -10}, {std::nullopt, E::End}},
    };
    for (const auto& c : cases) {
        auto shapes = Shapes::from_str(std::string("# Points\np ") + std::string(c.value) + "\n");
        ASSERT_TRUE(shapes) << c.value << ": " << shapes.error().message();
        EXPECT_EQ(shapes->points.at(0).second, c.position) << c.value;
        const PointAnchor* anchor = shapes->anchors.find("p");
        EXPECT_EQ(anchor ? *anchor : PointAnchor{}, c.anchor) << c.value;
        // A point gets an anchor entry only when at least one axis names an edge; plain numbers
        // leave no entry, not an empty one.
        EXPECT_EQ(anchor != nullptr, c.anchor.x || c.anchor.y) << c.value;
    }
    // Infinity and NaN are accepted as coordinates. They are tested apart from the table because
    // NaN would fail the equality check there.
    auto odd = Shapes::from_str("# Points\np inf nan\n");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(std::isinf(odd->points.at(0).second.x));
    EXPECT_TRUE(std::isnan(odd->points.at(0).second.y));
}

// The second argument selects the vertical axis: top is refused when it is false and left when it
// is true. An edge word comes first, in lower case, and a sign after it must be followed by a
// number.
TEST(ShapesText, coordinate_words) {
    EXPECT_FALSE(parse::coordinate("top", false));
    EXPECT_FALSE(parse::coordinate("left", true));
    EXPECT_FALSE(parse::coordinate("right+", false));
    EXPECT_FALSE(parse::coordinate("-right", false));
    EXPECT_FALSE(parse::coordinate("RIGHT", false));
    // Some standard number parsers accept the "nan(1)" spelling; a coordinate does not.
    EXPECT_FALSE(parse::coordinate("nan(1)", false));
    // Case matters for the edge word but not for NaN.
    auto nan = parse::coordinate("right+NaN", false);
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->edge, AnchorEdge::End);
    EXPECT_TRUE(std::isnan(nan->value));
}

// Every fault of a text, with the document line it names.
TEST(ShapesText, error_texts_and_lines) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"", "no points defined (expected a '# Points' section)"},
        {"# points\na 1 2\n", "no points defined (expected a '# Points' section)"},
        {"stray\n# Points\na 1 2\n", "failed to parse shapes: line outside any section: stray"},
        {"# Points\na top 0\n", "failed to parse shapes: invalid point coordinates 'top 0'"},
        {"# Points\na right+ 0\n", "failed to parse shapes: invalid point coordinates 'right+ 0'"},
        {"# Points\na 1\n", "failed to parse shapes: invalid point coordinates '1'"},
        {"# Points\na\n", "failed to parse shapes: invalid point coordinates ''"},
        {"# Points\na 1 2\n# Paths\n## P\n\nfill\n", "failed to parse shapes: line 6: invalid fill color ''"},
        {"# Points\na 1 2\n# Paths\n## P\nFill red\n", "failed to parse shapes: line 5: unknown path line 'Fill red'"},
        {"# Points\na 1 2\n# Paths\n## P\ndraw M a\nstroke ff0000\n",
         "failed to parse shapes: line 6: invalid stroke 'ff0000'"},
        {"# Points\na 1 2\n# Paths\n## P\nstroke ff0000 2 cap\n",
         "failed to parse shapes: line 5: invalid stroke 'ff0000 2 cap'"},
        {"# Points\na 1 2\n# Paths\n## P\nstroke ff0000 2 dash 3\n",
         "failed to parse shapes: line 5: invalid stroke 'ff0000 2 dash 3'"},
        {"# Points\na 1 2\n# Paths\n## P\nstroke ff0000 2 join butt\n",
         "failed to parse shapes: line 5: invalid stroke 'ff0000 2 join butt'"},
        {"# Points\na 1 2\n# Paths\n## P\ndraw M a L\n", "failed to parse shapes: line 5: invalid draw spec 'M a L'"},
        {"# Points\na 1 2\n# Paths\n## P\ndraw m a\n", "failed to parse shapes: line 5: invalid draw spec 'm a'"},
        {"# Points\na 1 2\n# Paths\n## P\nfill red\nstroke 000 1\n", "path 'P' has no draw commands"},
        {"# Points\na 1 2\n# Paths\n## P\ndraw M a L q\n", "unknown point 'q' referenced in 'P'"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\n\na 1\nduration 1\n",
         "failed to parse shapes: line 7: invalid frame line 'a 1'"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\nduration 1\n\na right-1\n",
         "failed to parse shapes: line 6: invalid frame line 'a right-1'"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\nduration\n",
         "failed to parse shapes: line 6: invalid duration 'duration'"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\nduration soon\n",
         "failed to parse shapes: line 6: invalid duration 'soon'"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\na 1 2\n",
         "failed to parse shapes: line 6: frame has no 'duration' line"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\nduration 1\n### 2\nduration 1\n",
         "animation 'walk' frame '2' is out of sequence (frames must be 0,1,2,\u2026)"},
        {"# Points\na 1 2\n# Animations\n## walk\n### -0\nduration 1\n",
         "animation 'walk' frame '-0' is out of sequence (frames must be 0,1,2,\u2026)"},
        {"# Points\na 1 2\n# Animations\n## walk\n### 0\nduration 1\nq 1 2\n", "unknown point 'q' referenced in 'walk'"},
        {"# Points\nb right-2 top+4\n# Animations\n## walk\n### 0\nduration 1\nb 3 4\n",
         "override of 'b' in 'walk' anchors to a different edge than the point does"},
        // Points are checked before paths, paths before animations.
        {"# Animations\n## w\n### 1\nduration 1\n# Paths\n## P\nfill red\n# Points\na x y\n",
         "failed to parse shapes: invalid point coordinates 'x y'"},
    };
    // The last text has three faults: a frame numbered 1 where 0 is due, a path with no draw line,
    // and bad coordinates. Only the coordinates are reported, although they stand last in the
    // text, so reading does not follow the order of the sections.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ShapesText, path_items) {
    // The line directly under "# Paths" belongs to no path and is skipped. The second fill and the
    // second draw replace the first ones, so neither blue nor the lone Z survives.
    auto shapes = Shapes::from_str("# Points\na 0 0\nb 1 0\nc 1 1\nd 0 1\ne 2 2\nf 3 3\ng 4 4\n"
                                   "# Paths\nignored line\n"
                                   "## full\nfill 00f\nfill red\nstroke ff0000 1.5 cap butt cap-end square\n"
                                   "draw Z\ndraw M a L b Q c d C e f g Z\n"
                                   "## black\nstroke 000000 2\ndraw\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    ASSERT_EQ(shapes->paths.size(), 2u);
    const ShapePath& full = shapes->paths[0];
    EXPECT_EQ(full.fill, (Color{255, 0, 0, 255}));
    // "cap butt" sets both ends and the later "cap-end square" overrides the end alone. The join
    // was not given and falls back to Round.
    EXPECT_EQ(full.stroke, (Stroke{{255, 0, 0, 255}, 1.5f, LineCap::Butt, LineCap::Square, LineJoin::Round}));
    // Operands are stored as point indexes, a to g being 0 to 6. Each letter takes a fixed number
    // of names: one for M and L, two for Q, three for C and none for Z.
    EXPECT_EQ(full.commands, (std::vector<Command>{{Command::Move{0}},
                                                   {Command::Line{1}},
                                                   {Command::Quad{2, 3}},
                                                   {Command::Cubic{4, 5, 6}},
                                                   {Command::Close{}}}));
    const ShapePath& black = shapes->paths[1];
    EXPECT_EQ(black.stroke, (Stroke{{0, 0, 0, 255}, 2, LineCap::Round, LineCap::Round, LineJoin::Round}));
    // A bare "draw" gives an empty command list and still counts as a draw line; a path without
    // such a line is an error.
    EXPECT_TRUE(black.commands.empty());
    EXPECT_FALSE(black.fill);
}

TEST(ShapesText, frames) {
    // The third word after b's coordinates, the "####" heading and the text beneath it are all
    // passed over without an error.
    auto shapes = Shapes::from_str("# Points\na 0 0\nb right-2 top+4\n"
                                   "# Animations\n## walk\nstray line\n"
                                   "### 0\nduration 0.5\nb right-3 top+4 extra\n#### deeper\nwhatever\n"
                                   "### +1\nduration 1\nduration 2\na 1 1\na 2 2\nb right top\n"
                                   "### 02\nduration 0\n"
                                   "## walk\n### 0\nduration 9\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    ASSERT_EQ(shapes->animations.size(), 1u);
    const Animation& walk = *shapes->animations.find("walk");
    // Replacement is whole: the three frames of the earlier animation are dropped, not merged with
    // the single later one.
    ASSERT_EQ(walk.frames.size(), 1u); // the later "walk" replaced the first
    EXPECT_EQ(walk.frames[0].duration, 9.0f);

    // Without the second "walk" the first one can be inspected. Frame headings are read as
    // numbers, so "+1" and "02" satisfy the sequence 0, 1, 2.
    auto first = Shapes::from_str("# Points\na 0 0\nb right-2 top+4\n"
                                  "# Animations\n## walk\n"
                                  "### 0\nduration 0.5\nb right-3 top+4\n"
                                  "### +1\nduration 1\nduration 2\na 1 1\nb right top\na 2 2\n"
                                  "### 02\nduration 0\n");
    ASSERT_TRUE(first) << first.error().message();
    const Animation& w = *first->animations.find("walk");
    ASSERT_EQ(w.frames.size(), 3u);
    EXPECT_EQ(w.frames[0].offsets.at(0).first, 1u);
    // A frame stores the override as written, {-3, 4}, not its difference from the point's own
    // {-2, 4}.
    EXPECT_EQ(w.frames[0].offsets.at(0).second, (Vector{-3, 4}));
    EXPECT_EQ(w.frames[1].duration, 2.0f);
    ASSERT_EQ(w.frames[1].offsets.size(), 2u);
    EXPECT_EQ(w.frames[1].offsets.at(0).first, 0u);
    EXPECT_EQ(w.frames[1].offsets.at(0).second, (Vector{2, 2})); // a keeps its first place, later value
    // A frame needs only a duration, and zero is accepted.
    EXPECT_TRUE(w.frames[2].offsets.empty());
}

TEST(ShapesText, unicode_white_space_separates_words) {
    auto shapes = Shapes::from_str("# Points\n\u00a0a\u20031\u3000\u30002\u2028\nb 0 0\n"
                                   "# Paths\n## P\ndraw\u00a0M a\u2003L\u3000b\n");
    ASSERT_TRUE(shapes) << shapes.error().message();
    EXPECT_EQ(shapes->points.at(0), (std::pair<game_shapes::Name, Vector>{"a", {1, 2}}));
    EXPECT_EQ(shapes->paths[0].commands, (std::vector<Command>{{Command::Move{0}}, {Command::Line{1}}}));
}

TEST(ShapesText, blocks_under_points_and_stray_lines_change_nothing) {
    auto plain = Shapes::from_str("# Points\na 1 2\n# Paths\n## P\ndraw M a\n");
    // A line starting with "@" may stand before the first section, where other text is an error.
    // Lines in a block under "# Points" are not read as points, and a section the reader does not
    // know is skipped.
    auto noisy = Shapes::from_str("@title whatever\n\n# Points\na 1 2\n## block\nnot a point\n"
                                  "# Paths\nloose\n## P\ndraw M a\n# Strokes\n## s\nanything\n");
    // The message asks for error() only when the noisy text failed, since a successful result has
    // none.
    ASSERT_TRUE(plain && noisy) << (noisy ? "" : noisy.error().message());
    EXPECT_EQ(noisy->to_string(), plain->to_string());
}

} // namespace
