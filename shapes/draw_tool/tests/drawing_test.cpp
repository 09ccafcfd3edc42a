/*
 * Checks the text form of drawings with hand-written inputs whose text or error is known, then
 * with randomly built strokes and texts. The writing tests hold StoreCache to the output of
 * to_text, so a text put together from kept pieces has to equal one written from scratch. The
 * reading tests pass texts through from_text or Drawing::load, store what was read and read that
 * again. The sniff tests compare sniff's answer, drawing or shapes, with the answer that full
 * reading gives. The random generators start from constant seeds, so a failing round can be run
 * again.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/tests/hinted_edits.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/draw_tool/tests/same_drawing.h"
#include "shapes/model/shapes.h"

namespace {

using namespace vector_draw::stroke;
using simple_color::Color;

// Builds the stroke that three_point_text spells out, so a change here has to be made there too.
// The average is set to 0.5 although the three pressures have a mean of about 0.583: it travels as
// a value of its own, and a reader that worked it out from the pressures would fail the round
// trip.
FinishedStroke three_point_stroke() {
    FinishedStroke stroke;
    stroke.points = {{0, 0}, {3, 3}, {6, 0}};
    stroke.pressures = {1, 0.5f, 0.25f};
    stroke.segments = catmull_rom_to_bezier(stroke.points);
    stroke.average = 0.5f;
    stroke.color = Color{255, 0, 0, 255};
    stroke.passes = 2;
    return stroke;
}

// Points a0 to a2 lie on the curve, while b and c carry the two control points of a segment,
// numbered by segment. The inner tangent at 3 3 is (6 0 minus 0 0) / 6 = 1 0, which gives c0 = 2 3
// and b1 = 4 3. At the ends the control point lies a third of the way to the neighbour: 1 1 and 5
// 1. The path and the stroke item share one name, which joins geometry and colour to pressures,
// average and passes.
constexpr std::string_view three_point_text =
    "# Points\n\n"
    "stroke64ce9da5a0 0 0\nstroke64ce9da5a1 3 3\nstroke64ce9da5b0 1 1\nstroke64ce9da5c0 2 3\n"
    "stroke64ce9da5a2 6 0\nstroke64ce9da5b1 4 3\nstroke64ce9da5c1 5 1\n\n"
    "# Paths\n\n## stroke64ce9da5\n\nstroke FF0000 5\n"
    "draw M stroke64ce9da5a0 C stroke64ce9da5b0 stroke64ce9da5c0 stroke64ce9da5a1"
    " C stroke64ce9da5b1 stroke64ce9da5c1 stroke64ce9da5a2\n\n"
    "# Strokes\n\n## stroke64ce9da5\npressures 1 0.5 0.25\naverage 0.5\npasses 2\n";

// Both directions are held against a fixed text. A round trip alone would miss a mistake that the
// writer and the reader make in the same way.
TEST(Drawing, a_stroke_is_written_as_a_path_and_reads_back) {
    const std::vector<FinishedStroke> strokes{three_point_stroke()};
    EXPECT_EQ(to_text(strokes), three_point_text);
    EXPECT_EQ(from_text(three_point_text), strokes);
}

// Two strokes of equal content would end up under one name, so the second is written with the
// suffix x1. Without it their items would run together on reading, since items of the same name
// are merged, as the sniff cases further down show.
TEST(Drawing, identical_strokes_get_distinct_names) {
    const std::vector<FinishedStroke> strokes{three_point_stroke(), three_point_stroke()};
    const std::string text = to_text(strokes);
    EXPECT_NE(text.find("## stroke64ce9da5x1\n"), std::string::npos);
    EXPECT_EQ(from_text(text), strokes);
}

// A text without paths reads as a drawing with no strokes, while a path that the tool cannot keep
// makes from_text refuse the whole text instead of dropping the path. An empty result and a
// refusal are therefore different answers, and callers must not treat them alike.
TEST(Drawing, what_is_a_drawing) {
    // Stroke data for a path named p, with one pressure for each of its two points. Appending it
    // through the lambda below makes a refusal come from the shapes part of the text and not from
    // absent stroke data.
    const std::string_view strokes_item = "# Strokes\n## p\npressures 1 1\naverage 1\npasses 1\n";
    auto with = [&](std::string_view shapes) { return std::string(shapes) + std::string(strokes_item); };
    EXPECT_EQ(to_text(std::vector<FinishedStroke>{}), "");
    EXPECT_EQ(from_text(""), std::vector<FinishedStroke>{});
    EXPECT_EQ(from_text("# Notes\nhello\n"), std::vector<FinishedStroke>{});
    EXPECT_EQ(from_text("# Points\na 1 2\n"), std::vector<FinishedStroke>{});
    // The path itself is fine here; it is refused because no stroke item named p follows. The next
    // cases add that item and spoil the draw line instead: a quadratic step, a close step, and a
    // line step before any move.
    EXPECT_FALSE(from_text("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b\n"));
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a Q a b\n")));
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b Z\n")));
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw L b\n")));
    // No point to write it through, or a gap between its points: neither survives a save.
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw\n")));
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a M b L a\n")));
    // The path has neither a stroke nor a fill line, so there is no colour to give the stroke.
    EXPECT_FALSE(from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\ndraw M a L b\n")));
    EXPECT_FALSE(from_text(with("# Points\na x 2\n")));
    // The stroke item has the right name but lacks its pressures and passes lines, and an
    // incomplete item refuses the text just as an absent one does.
    EXPECT_FALSE(from_text("# Points\na 1 2\n# Paths\n## p\nfill red\ndraw M a\n# Strokes\n## p\naverage 1\n"));

    // Straight lines from another tool, and a fill for the colour.
    auto lines = from_text(with("# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill 00f\ndraw M a L b\n"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    // A straight line becomes a curve segment whose control points sit on its own ends, here 1 2
    // twice and then 3 4 twice, so lines and curves share one form in memory. The short colour 00f
    // widens to 0, 0, 255 with alpha 255.
    EXPECT_EQ((*lines)[0].segments, (std::vector<Segment>{{Point{1, 2}, Point{1, 2}, Point{3, 4}, Point{3, 4}}}));
    EXPECT_EQ((*lines)[0].color, (Color{0, 0, 255, 255}));
    EXPECT_EQ((*lines)[0].pressures, (std::vector<float>{1, 1}));
}

std::string item_error(std::string_view body) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : body) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    auto data = StrokeData::parse(lines);
    // Success is turned into a marker text as well, so the table below can hold accepted and
    // refused bodies in one column.
    return data ? "(read)" : data.error().message();
}

TEST(Drawing, stroke_items) {
    // The first three rows fix the order in which absent lines are reported: pressures, average,
    // passes. A bare "pressures" counts as present with no numbers. Passes must fit 32 bits
    // without a sign below zero, so 4294967296, which is 2 to the 32nd, is one too large. A tab
    // after "average" does not separate the key from its value, and an invalid line is quoted in
    // the error without its outer spaces.
    const struct {
        std::string_view body;
        std::string_view error;
    } cases[] = {
        {"", "stroke has no 'pressures' line"},
        {"pressures\n", "stroke has no 'average' line"},
        {"pressures\naverage 1\n", "stroke has no 'passes' line"},
        {"pressures\naverage 1\npasses +3\n", "(read)"},
        {"\npressures 1 x\n", "line 2: invalid stroke line 'pressures 1 x'"},
        {"passes -1\n", "line 1: invalid stroke line 'passes -1'"},
        {"passes 4294967296\n", "line 1: invalid stroke line 'passes 4294967296'"},
        {"average\t1\n", "line 1: invalid stroke line 'average\t1'"},
        {"  width 3  \n", "line 1: invalid stroke line 'width 3'"},
    };
    for (const auto& c : cases) EXPECT_EQ(item_error(c.body), c.error) << c.body;

    // A repeated key is no error: the later average, 0.25, replaces the 1 before it. Between the
    // pressures themselves a tab and extra spaces are accepted, unlike the tab directly after a
    // key in the table above.
    const std::vector<std::string> twice{"pressures  1\t0.5 ", "average 1", "average 0.25", "passes 3"};
    auto data = StrokeData::parse(twice);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pressures, (std::vector<float>{1, 0.5f}));
    EXPECT_EQ(data->average, 0.25f);
    EXPECT_EQ(data->passes, 3u);

    // Item errors reach the document with its line numbers.
    auto shifted = section_format::Document<DrawingSections>::parse_with("# Strokes\n## s\npressures\npasses x\n", false);
    ASSERT_FALSE(shifted);
    EXPECT_EQ(shifted.error().message(), "line 4: invalid stroke line 'passes x'");
    EXPECT_EQ((BadStroke{BadStroke::Kind::Missing, "passes"}.debug()), "Missing(\"passes\")");
}

// The foreign text is what a save carries along for other tools. Of this file only the Notes
// section lands in it; the import line, the Meta section and the Animations section do not. The
// text is also laid out afresh, which is why an empty line appears before "## sub" that the input
// did not have.
TEST(Drawing, other_sections_are_kept_and_animations_dropped) {
    const std::string file = "@import lib.shapes\n# Meta\n## Tags\nx\n" + std::string(three_point_text) +
                             "# Animations\n## a\n### 0\nduration 1\n# Notes\n\nkeep\n## sub\nthis\n";
    auto drawing = Drawing::load(file, std::nullopt);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->foreign, "# Notes\n\nkeep\n\n## sub\nthis\n");
    EXPECT_EQ(drawing->store(), std::string(three_point_text) + "\n# Notes\n\nkeep\n\n## sub\nthis\n");
    // A section the drawing writes itself must not count as foreign, or a save would write it
    // twice.
    EXPECT_EQ(foreign_sections("# Points\n"), "");
    // A path without stroke data makes the load fail. It is not moved into the foreign text, so a
    // shape document cannot slip in as an empty drawing.
    EXPECT_FALSE(Drawing::load("# Points\na 1 2\n# Paths\n## p\nfill red\ndraw M a\n", std::nullopt));
}

// The drawing text written from each stroke's kept share equals the shapes writer's, also after
// strokes change, repeat or collide in name, and for strokes the tool never makes itself.
TEST(Drawing, text_from_kept_shares_equals_the_shapes_writer) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-50, 50);
    // Makes strokes of 0 to 5 points, so empty and one-point strokes turn up too. Alpha is either
    // 255 or 9, which covers opaque and translucent colours, and passes may be 0.
    auto random_stroke = [&] {
        FinishedStroke s;
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) s.points.push_back({coord(rng), coord(rng)});
        s.segments = catmull_rom_to_bezier(s.points);
        if (rng() % 3 == 0 && !s.segments.empty()) s.segments.pop_back(); // a line command
        s.pressures.assign(s.points.size(), 0.5f);
        s.average = coord(rng);
        s.color = Color{static_cast<std::uint8_t>(rng()), 2, 3, static_cast<std::uint8_t>(rng() % 2 ? 255 : 9)};
        s.passes = rng() % 4;
        return s;
    };
    // One cache serves all rounds. A piece of text kept from an earlier list and wrongly used for
    // a later one would then show up as a difference from to_text.
    StoreCache cache;
    std::vector<SharedStroke> strokes;
    EXPECT_EQ(cache.text_of(strokes), "");
    // The empty line before the foreign text is written even when no stroke stands before it.
    EXPECT_EQ(cache.text_of(strokes, "# Notes\n"), "\n# Notes\n");
    // Earlier lists come back as an undo brings them, each text written from the one before.
    std::vector<std::vector<SharedStroke>> earlier;
    for (int round = 0; round < 60; ++round) {
        const auto r = rng() % 5;
        // The choices differ in what a cache could hold on to: a new stroke, a replaced one, the
        // same pointer a second time, an equal stroke at another address, or a whole earlier list.
        // The last two but one both repeat a name, so the suffixes have to be worked out again for
        // the list as it now stands.
        if (r == 0 || strokes.empty()) strokes.push_back(std::make_shared<const FinishedStroke>(random_stroke()));
        else if (r == 1) strokes[rng() % strokes.size()] = std::make_shared<const FinishedStroke>(random_stroke());
        else if (r == 2) strokes.push_back(strokes[rng() % strokes.size()]); // the same stroke again
        else if (r == 3) strokes.push_back(std::make_shared<const FinishedStroke>(*strokes[rng() % strokes.size()]));
        else if (!earlier.empty()) strokes = earlier[rng() % earlier.size()];
        if (round % 7 == 6) strokes.erase(strokes.begin());
        earlier.push_back(strokes);
        std::vector<FinishedStroke> plain;
        for (const auto& s : strokes) plain.push_back(*s);
        const std::string foreign = round % 3 == 0 ? "# Notes\n\nkeep\n" : "";
        // The expected text is built from plain copies of the strokes, so nothing the cache has
        // kept can reach it.
        const std::string expected = to_text(plain) + (foreign.empty() ? "" : "\n" + foreign);
        ASSERT_EQ(cache.text_of(strokes, foreign), expected) << "round " << round;
        // The second call gets unchanged strokes and foreign text, and must give the same answer
        // from whatever the first call left in the cache.
        ASSERT_EQ(cache.text_of(strokes, foreign), expected) << "round " << round << ", asked again";
        // Two values compare by their stored bytes, stroke by stroke.
        const std::vector<SharedStroke>& other = earlier[rng() % earlier.size()];
        std::vector<FinishedStroke> other_plain;
        for (const auto& s : other) other_plain.push_back(*s);
        // b has no foreign text, while expected includes that of a. In a round with Notes the two
        // sides therefore differ even when the strokes are the same.
        const Drawing a{strokes, foreign}, b{other, ""};
        EXPECT_EQ(a.same_stored(b), expected == to_text(other_plain)) << "round " << round;
    }
    // This stroke is changed after its segments were worked out, so its middle point no longer
    // agrees with them, and it holds a NaN and a negative zero. The texts are compared and not the
    // strokes, because a NaN is unequal to itself.
    FinishedStroke odd = three_point_stroke();
    odd.points[1] = {std::numeric_limits<float>::quiet_NaN(), -0.0f};
    const std::vector<FinishedStroke> plain{odd, FinishedStroke{}};
    EXPECT_EQ(to_text(share(plain)), to_text(plain));
}

// Edits of a drawing, committed through a document as whole comparisons and as edits that say
// which strokes they replace: one undo step exactly when the text changed, and undo and redo give
// back every text on the way.
TEST(DrawingSteps, edits_in_steps_give_every_text_back) {
    // Moves the middle point and sets the passes but leaves the segments of the three-point stroke
    // alone. A call with the same arguments gives equal content in a new object, which the second
    // edit below relies on.
    auto stroke = [](float x, std::uint32_t passes) {
        FinishedStroke s = three_point_stroke();
        s.points[1].x = x;
        s.passes = passes;
        return std::make_shared<const FinishedStroke>(std::move(s));
    };
    Drawing start;
    for (int i = 0; i < 6; ++i)
        start.strokes.push_back(stroke(float(i), 1));
    // The two numbers count the strokes an edit leaves alone at the front and at the back.
    // Replacing stroke 2 of 6 keeps 2 and 3; removing stroke 1 of 8 keeps 1 and 6. The edits build
    // on each other, from 6 strokes to 7, 8 and back to 7, so a new entry in the middle shifts the
    // numbers after it. The step from 0 to -0 is there because the two compare equal as floats.
    const std::vector<pellock::testing::HintedEdit<Drawing>> edits{
        {"a stroke recoloured", {2, 3}, [&](Drawing& d) { d.strokes[2] = stroke(2, 4); }},
        {"the same content in a new stroke", {3, 2}, [&](Drawing& d) { d.strokes[3] = stroke(3, 1); }},
        {"0 to -0", {0, 5}, [&](Drawing& d) { d.strokes[0] = stroke(-0.0f, 1); }},
        {"a stroke added", {6, 0}, [&](Drawing& d) { d.strokes.push_back(stroke(9, 1)); }},
        {"a copy of a stroke added", {7, 0}, [&](Drawing& d) { d.strokes.push_back(d.strokes[1]); }},
        {"a stroke removed", {1, 6}, [&](Drawing& d) { d.strokes.erase(d.strokes.begin() + 1); }},
        {"the foreign text", {7, 0}, [&](Drawing& d) { d.foreign = "# Notes\nhello\n"; }},
    };
    pellock::testing::expect_hinted_edits_match_whole(start, edits);
}

// The wide space U+3000 separates numbers like a plain one, and a leading plus sign and infinities
// are accepted. A comma does not separate: "2,5" makes the whole list fail instead of yielding the
// numbers before it.
TEST(Drawing, numbers) {
    EXPECT_EQ(numbers(" 1 +2.5\u3000-inf "), (std::vector<float>{1, 2.5f, -INFINITY}));
    EXPECT_EQ(numbers(""), std::vector<float>{});
    EXPECT_FALSE(numbers("1 2,5"));
}

// What a drawing holds, read from a text, it holds again read from the text it stores.
void expect_reads_back(std::string_view text) {
    auto drawing = Drawing::load(text, std::nullopt);
    // A refused text has nothing to compare, so random input may fail to load without failing the
    // test. The promise covers texts that do load: their stored form must load too.
    if (!drawing) return;
    const std::string stored = drawing->store();
    auto back = Drawing::load(stored, std::nullopt);
    ASSERT_TRUE(back) << text << "\n--- stored as\n" << stored;
    // same_drawing is used instead of == because a drawing may hold NaN, which would make it
    // unequal to itself.
    EXPECT_TRUE(checks::same_drawing(*drawing, *back)) << text << "\n--- stored as\n" << stored;
}

TEST(Drawing, what_a_text_holds_survives_its_store) {
    const std::string_view item = "# Strokes\n## p\npressures 1 1\naverage 1\npasses 1\n";
    // These texts sit at the edge of what can be stored: a path with no point, a path with a
    // single move, and numbers that are NaN, infinite or negative zero. The fifth one also mixes a
    // line with a curve and has an item q that no path names.
    const std::string cases[] = {
        std::string(three_point_text),
        std::string(three_point_text) + "\n# Notes\n\nkeep\n## sub\nthis\n",
        "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw\n" + std::string(item),
        "# Points\na 1 2\n# Paths\n## p\nstroke 00f 3\ndraw M a\n" + std::string(item),
        "# Points\na nan -0\nb inf 1\n# Paths\n## p\nfill red\ndraw M a L b C a b a\n"
        "# Strokes\n## p\npressures nan\naverage -inf\npasses 0\n## q\npressures\naverage 1\npasses 1\n",
        "# Notes\nonly notes\n",
    };
    for (const auto& text : cases) expect_reads_back(text);
}

TEST(DrawingRobustness, random_truncated_and_mutated_texts) {
    const std::string sample = std::string(three_point_text) + "# Notes\nx\n";
    // The pieces are mostly words of the format, so that random texts get past the first header
    // more often than random bytes would. The byte 0xff stands for input that is not UTF-8.
    const std::string_view pieces[] = {"# ", "## ", "\n", " ", "pressures", "average", "passes", "1", "-", "nan",
                                       "draw", "M", "C", "L", "Q", "Z", "stroke", "fill", "Strokes", "Points",
                                       "Paths", "stroke64ce9da5a0", "\xff"};
    std::mt19937 rng(121);
    auto read = [](const std::string& text) { expect_reads_back(text); };
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) text += pieces[rng() % std::size(pieces)];
        read(text);
        // The length runs from 0 up to and including the full size, so both the empty text and the
        // whole sample can be drawn.
        read(sample.substr(0, rng() % (sample.size() + 1)));
        std::string mutated = sample;
        for (int m = 0; m < 3 && !mutated.empty(); ++m) {
            const std::size_t at = rng() % mutated.size();
            // Half of the changes overwrite one byte with an arbitrary value; the others insert a
            // piece of the format and shift what follows.
            if (rng() % 2) mutated[at] = static_cast<char>(rng() % 256);
            else mutated.insert(at, pieces[rng() % std::size(pieces)]);
        }
        read(mutated);
    }
    SUCCEED();
}

// The tool reading the text whole would pick: the Draw tool for strokes, the Shape tool for any
// other text the shapes reader accepts, else the Draw tool again.
Holds read_whole(std::string_view text) {
    // An empty stroke list does not settle the answer. "# Points\na 1 2\n" reads as a drawing with
    // no strokes, yet the shapes reader accepts it, so the answer is Shapes.
    if (auto strokes = from_text(text); strokes && !strokes->empty()) return Holds::Drawing;
    return game_shapes::Shapes::from_str(text) ? Holds::Shapes : Holds::Drawing;
}

// Whether the sniff must answer as reading does: the shapes reader accepts the text, or finds no point.
bool readable(std::string_view text) {
    auto shapes = game_shapes::Shapes::from_str(text);
    // A text refused for having no points still counts: read_whole falls through to Drawing for
    // it, and sniff has to say the same. Other refusals leave sniff free to answer either way.
    return shapes || shapes.error().as<game_shapes::Error::NoPoints>();
}

// A closed triangle with a fill and no stroke data, so it is a shape document on two counts.
constexpr std::string_view emblem_text = "# Points\n\na -4 -4\nb 4 -4\nc 0 4\n\n# Paths\n\n## body\n\nfill 2080FF\n"
                                         "draw M a L b L c Z\n\n# Animations\n\n## idle\n\n### 0\n\nduration 1\n";

// Replaces the first match and leaves later ones alone. When nothing matches it records a test
// failure, so a case whose pattern has gone stale after a change to three_point_text cannot pass
// unnoticed.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

TEST(DrawingSniff, tells_a_drawing_from_shapes_as_reading_does) {
    const std::string_view drawing = three_point_text;
    const std::string path_header = "## stroke64ce9da5\n\n";
    const std::string draw = "draw M stroke64ce9da5a0 C stroke64ce9da5b0 stroke64ce9da5c0 stroke64ce9da5a1"
                             " C stroke64ce9da5b1 stroke64ce9da5c1 stroke64ce9da5a2\n";
    // Items of one name are merged line by line, with the later line winning. A second path item
    // holding just a good draw line mends the first one's bad line and keeps its colour; one
    // ending in Z spoils it. Lines under a deeper "###" header belong to that block and not to the
    // path, and a "draw" line in a foreign section does not count at all.
    const struct {
        const char* what;
        std::string text;
        Holds holds;
    } cases[] = {
        {"a drawing", std::string(drawing), Holds::Drawing},
        {"a path through no point", replaced(drawing, draw, "draw\n"), Holds::Shapes},
        {"a drawing in CRLF lines", replaced(replaced(replaced(drawing, "\n", "\r\n"), "\n\n", "\r\n\r\n"), "passes 2\n", "passes 2\r\n"), Holds::Drawing},
        {"a shape document", std::string(emblem_text), Holds::Shapes},
        {"the empty text", "", Holds::Drawing},
        {"points only", "# Points\n\na 1 2\n", Holds::Shapes},
        {"only a point item, no point", "# Points\n\n## a\nb 1 2\n\n# Notes\nx\n", Holds::Drawing},
        {"a close step", replaced(drawing, " stroke64ce9da5a2\n", " stroke64ce9da5a2 Z\n"), Holds::Shapes},
        {"a quadratic step", replaced(drawing, "C stroke64ce9da5b1 stroke64ce9da5c1", "Q stroke64ce9da5c1"), Holds::Shapes},
        {"a curve before any point", replaced(drawing, "draw M stroke64ce9da5a0 C", "draw C stroke64ce9da5a0 stroke64ce9da5a0 stroke64ce9da5a0 C"), Holds::Shapes},
        {"a second move", replaced(drawing, " C stroke64ce9da5b1", " M stroke64ce9da5a1 C stroke64ce9da5b1"), Holds::Shapes},
        {"no colour", replaced(drawing, "stroke FF0000 5\n", ""), Holds::Shapes},
        {"a fill for a colour", replaced(drawing, "stroke FF0000 5\n", "fill 00FF00\n"), Holds::Drawing},
        {"no stroke data", std::string(drawing.substr(0, drawing.find("# Strokes"))), Holds::Shapes},
        {"stroke data of another name", replaced(drawing, "## stroke64ce9da5\npressures", "## other\npressures"), Holds::Shapes},
        {"unreadable stroke data", replaced(drawing, "passes 2", "passes -1"), Holds::Shapes},
        {"stroke data lacking a line", replaced(drawing, "average 0.5\n", ""), Holds::Shapes},
        {"an item of that name later mends the draw line",
         replaced(replaced(drawing, " stroke64ce9da5a2\n", " stroke64ce9da5a2 Z\n"), "\n# Strokes",
                  "\n" + path_header + draw + "\n# Strokes"), Holds::Drawing},
        {"an item of that name later spoils it",
         replaced(drawing, "\n# Strokes", "\n" + path_header + "draw M stroke64ce9da5a0 Z\n\n# Strokes"), Holds::Shapes},
        {"an item of that name later gives the colour",
         replaced(replaced(drawing, "stroke FF0000 5\n", ""), "\n# Strokes", "\n" + path_header + "fill 00FF00\n\n# Strokes"),
         Holds::Drawing},
        {"a block under the path holds other lines",
         replaced(drawing, "\n# Strokes", "\n### note\ndraw M stroke64ce9da5a0 Z\n\n# Strokes"), Holds::Drawing},
        {"stroke words outside the sections", replaced(drawing, "# Strokes", "# Notes\n\n## stroke64ce9da5\ndraw Z\n\n# Strokes"),
         Holds::Drawing},
        {"the stroke data under another title", replaced(drawing, "# Strokes", "# Strokes2"), Holds::Shapes},
        {"points after the paths", "# Paths\n\n## body\n\nfill 2080FF\ndraw M a L b Z\n\n# Points\n\na 1 2\nb 3 4\n", Holds::Shapes},
        {"a subheader before any header", "## x\n# Points\n\na 1 2\n", Holds::Drawing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff(c.text), c.holds) << c.what;
        // The expected answer is itself checked against full reading, but just where reading
        // settles it. For other texts the table alone says what sniff answers.
        if (readable(c.text)) {
            EXPECT_EQ(read_whole(c.text), c.holds) << c.what << " (reading it whole)";
        }
    }
}

std::string file_text(const std::filesystem::path& path) {
    // Binary mode keeps CR LF pairs as they are in the file. A file that cannot be opened gives an
    // empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The example's and the fuzz corpus' files, then every line cut, dropped, doubled or moved, and
// random pieces: wherever the shapes reader accepts the text, the sniff answers as reading it does.
TEST(DrawingSniff, answers_as_reading_for_the_corpus_and_its_mutations) {
    const std::filesystem::path root = QUORLIN_SOURCE_DIR;
    std::vector<std::string> samples{std::string(three_point_text), std::string(emblem_text)};
    for (const char* folder : {"examples/tiny_game/assets/art", "fuzz/corpus/shapes", "fuzz/corpus/drawing"})
        for (const auto& entry : std::filesystem::directory_iterator(root / folder))
            if (entry.path().extension() == ".shapes") samples.push_back(file_text(entry.path()));
    // Two samples are built in, so this asks for at least three from the folders and fails if they
    // have been emptied.
    ASSERT_GE(samples.size(), 5u);
    std::size_t checked = 0, drawings = 0;
    auto check = [&](const std::string& text) {
        // Texts on which sniff may answer freely are skipped. They are not counted either, so the
        // totals at the end measure real comparisons.
        if (!readable(text)) return;
        ++checked;
        const Holds whole = read_whole(text);
        drawings += whole == Holds::Drawing;
        EXPECT_EQ(sniff(text), whole) << text;
    };
    std::mt19937 rng(86);
    const std::string_view pieces[] = {"# ", "## ", "### ", "\n", "\r\n", " ", "pressures 1", "average 1", "passes 1",
                                       "draw M a", " C a a a", " L a", " Q a a", " Z", "stroke FF0000 5", "fill 2080FF",
                                       "Strokes", "Points", "Paths", "a 1 2", "stroke64ce9da5", "\t"};
    for (const std::string& sample : samples) {
        check(sample);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < sample.size();) {
            // The line keeps its line break, so joining the pieces gives the sample back
            // unchanged. For "a\nb" the pieces are "a\n" and "b"; when no break is left, end is
            // the size and the loop stops after that piece.
            const std::size_t end = std::min(sample.find('\n', at), sample.size());
            lines.emplace_back(sample.substr(at, end + 1 - at));
            at = end + 1;
        }
        auto joined = [&](auto&& keep) {
            std::string text;
            for (std::size_t i = 0; i < lines.size(); ++i) text += keep(i);
            return text;
        };
        for (std::size_t n = 0; n < lines.size(); ++n) {
            // Keeps the lines before n, so n = 0 checks the empty text.
            check(joined([&](std::size_t i) { return i < n ? lines[i] : std::string(); }));
            check(joined([&](std::size_t i) { return i == n ? std::string() : lines[i]; }));
            check(joined([&](std::size_t i) { return i == n ? lines[i] + lines[i] : lines[i]; }));
            // Moves line n behind the last one. When n is itself the last line the first test wins
            // and the line is merely dropped.
            check(joined([&](std::size_t i) { return i == n ? std::string() : i + 1 == lines.size() ? lines[i] + lines[n] : lines[i]; }));
        }
        for (int round = 0; round < 400; ++round) {
            std::string mutated = sample;
            for (int m = 0, count = 1 + static_cast<int>(rng() % 3); m < count; ++m) {
                // The position may equal the size, which is a valid place to insert but not to
                // erase; the next line therefore checks for it and falls back to inserting.
                const std::size_t at = rng() % (mutated.size() + 1);
                if (rng() % 3 == 0 && at < mutated.size()) mutated.erase(at, 1 + rng() % 8);
                else mutated.insert(at, pieces[rng() % std::size(pieces)]);
            }
            check(mutated);
        }
    }
    // Enough of both kinds that the comparison means something.
    EXPECT_GT(checked, 500u);
    EXPECT_GT(drawings, 50u);
    EXPECT_GT(checked - drawings, 50u);
}

} // namespace
