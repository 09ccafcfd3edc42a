// Lines shaped for the interface on the system's DejaVu, Noto and emoji fonts: which lines need
// shaping, grapheme clusters, visual order, emoji sequences as one glyph, and the caret's boxes.
#include "platform/fonts/line.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

constexpr const char* dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

fonts::LineShaper& line_shaper() {
    static fonts::LineShaper s(dejavu_sans, "sans-serif");
    return s;
}

TEST(LineShaping, OnlyLinesThatDrawWrongACharacterAtATimeAreShaped) {
    struct Case {
        const char* text;
        bool shaped;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"theme_crlf.track", false},
             {"Ærø – ελληνικά кириллица ✓ 🎬 🕊", false}, // an interface icon, a pictograph shown as text
             {"😀", true},                                  // an emoji shown in its own colours
             {"🦉 owl", true},
             {"tab\there\r", false},
             {"سلام", true},
             {"שלום", true},
             {"क्षत्रिय", true},
             {"e\u0301", true},
             {"🇫🇷", true},
             {"👍🏽", true},
             {"👨\u200d👩\u200d👧", true},
             {"a\0b", true},
             {"del\x7f", true},
         }) {
        const std::string_view text = std::string_view(c.text) == "a" ? std::string_view("a\0b", 3) : c.text;
        EXPECT_EQ(fonts::needs_shaping(text), c.shaped) << c.text;
    }
}

TEST(LineShaping, ControlsShowAsTheirPicturesAndLayoutCharactersDoNot) {
    EXPECT_EQ(fonts::control_picture(0), U'\u2400');
    EXPECT_EQ(fonts::control_picture(0x1B), U'\u241B');
    EXPECT_EQ(fonts::control_picture(0x7F), U'\u2421');
    for (char32_t c : {U'\t', U'\n', U'\r', U'a', U'\u0085'}) EXPECT_FALSE(fonts::control_picture(c)) << +c;
    const fonts::ShapedLine& line = line_shaper().shape(std::string_view("a\0b", 3));
    ASSERT_EQ(line.glyphs.size(), 3u);
    EXPECT_EQ(line.glyphs[1].code, U'\u2400');
    EXPECT_EQ(line.glyphs[1].start, 1u);
    // Tab and return stay the toolkit's (a tab stop, nothing), not a font's missing glyph.
    const fonts::ShapedLine& tabbed = line_shaper().shape("\t\u0628\r", fonts::BaseDirection::LeftToRight);
    ASSERT_EQ(tabbed.glyphs.size(), 3u);
    EXPECT_EQ(tabbed.glyphs.front().code, U'\t');
    EXPECT_EQ(tabbed.glyphs.back().code, U'\r');
}

TEST(LineShaping, GraphemeClustersHoldMarksJoinersFlagsAndSkinTones) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> starts;
    };
    for (const Case& c : std::vector<Case>{
             {"", {0}},
             {"ab", {0, 1, 2}},
             {"e\u0301x", {0, 3, 4}},
             {"🇫🇷🇩🇪", {0, 8, 16}},
             {"👍🏽!", {0, 8, 9}},
             {"👨\u200d👩\u200d👧", {0, 18}},
             {"\r\n", {0, 2}},
             {"नमस्ते", {0, 3, 6, 18}}, // a conjunct is one cluster
         })
        EXPECT_EQ(fonts::grapheme_starts(c.text), c.starts) << c.text;
}

TEST(LineShaping, EmojiSequencesBecomeOneGlyphOfTheEmojiFont) {
    for (const char* text : {"🇫🇷", "👍🏽", "👨\u200d👩\u200d👧\u200d👦", "😀", "🦉\uFE0F", "🎬\uFE0F", "⭐\uFE0F"}) {
        const fonts::ShapedLine& line = line_shaper().shape(text);
        ASSERT_EQ(line.glyphs.size(), 1u) << text;
        EXPECT_EQ(line.glyphs[0].code, 0u) << text;
        EXPECT_TRUE(line_shaper().face(line.glyphs[0].face).colour) << text;
    }
    // An interface icon, an emoji asked for as text and a pictograph shown as text by default stay
    // the toolkit's, at the slots its icons use.
    for (const char* text : {"🎬\u200f", "😀\uFE0E", "🕊\u200f"}) {
        const fonts::ShapedLine& alone = line_shaper().shape(text, fonts::BaseDirection::LeftToRight);
        ASSERT_FALSE(alone.glyphs.empty()) << text;
        EXPECT_EQ(alone.glyphs[0].code, base::decode_utf8(text).front()) << text;
    }
}

TEST(LineShaping, ArabicJoinsAndRunsRightToLeftBesideLatin) {
    const std::string text = "ab سلام";
    const fonts::ShapedLine& line = line_shaper().shape(text);
    // "ab " first on the left as the toolkit's own characters, then the Arabic from its last letter;
    // lam and alef join into one glyph.
    ASSERT_EQ(line.glyphs.size(), 6u);
    EXPECT_EQ(line.glyphs[0].code, U'a');
    EXPECT_EQ(line.glyphs[2].code, U' ');
    std::vector<std::uint32_t> arabic;
    for (std::size_t i = 3; i < line.glyphs.size(); ++i) {
        EXPECT_TRUE(line.glyphs[i].right_to_left);
        arabic.push_back(line.glyphs[i].start);
    }
    // Seen in its initial form, not the letter's own glyph (the final meem stands alone: alef
    // does not join to the left).
    EXPECT_EQ(line.glyphs.back().code, 0u);
    EXPECT_TRUE(std::ranges::is_sorted(arabic, std::greater<>())) << "visual order runs from the end";
    EXPECT_EQ(arabic.back(), 3u);
}

TEST(LineShaping, DevanagariConjunctsTakeFewerGlyphsThanLetters) {
    const std::string text = "क्ष"; // ka, virama, ssa: one conjunct
    const fonts::ShapedLine& line = line_shaper().shape(text);
    ASSERT_EQ(line.glyphs.size(), 1u);
    EXPECT_NE(line_shaper().face(line.glyphs[0].face).file, dejavu_sans);
}

TEST(LineShaping, TheCaretMovesByClusterInVisualOrder) {
    const std::string text = "ab سلام"; // Arabic letters are two bytes each: 3, 5, 7, 9, end 11
    const fonts::ShapedLine& line = line_shaper().shape(text);
    const std::vector<float> widths(line.glyphs.size(), 10.0f);
    const std::vector<fonts::ClusterBox> boxes = fonts::cluster_boxes(line, widths);
    ASSERT_EQ(boxes.size(), 7u);
    const auto end = static_cast<std::uint32_t>(text.size());
    // Start of the Arabic word is at its right edge; the line's end right after the space.
    EXPECT_FLOAT_EQ(fonts::caret_x(boxes, 3), boxes[3].x1);
    EXPECT_FLOAT_EQ(fonts::caret_x(boxes, end), boxes[6].x0);
    EXPECT_LT(fonts::caret_x(boxes, 9), fonts::caret_x(boxes, 7));
    // Rightward from the space's far side walks the Arabic backwards in logical order.
    std::vector<std::uint32_t> walk;
    std::optional<std::uint32_t> at = 0;
    while (at) {
        walk.push_back(*at);
        at = fonts::visual_step(boxes, end, *at, true);
    }
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{0, 1, 2, end, 9, 7, 5, 3}));
    EXPECT_EQ(fonts::visual_step(boxes, end, 3, false), 5u);
    // A click on the right half of the Arabic's first letter puts the caret before it.
    EXPECT_EQ(fonts::position_at(boxes, end, boxes[3].x1 - 1), 3u);
    EXPECT_EQ(fonts::position_at(boxes, end, boxes[3].x0 + 1), 5u);
}

// A line whose first strong letter is Arabic is a right-to-left paragraph: the Latin word after it
// sits at the left end, the line starts at the right, and Left walks it from its start.
TEST(LineShaping, ALineStartingRightToLeftRunsFromTheRight) {
    const std::string text = "سلام ab"; // Arabic letters at 0, 2, 4, 6; space 8, a 9, b 10, end 11
    const fonts::ShapedLine& line = line_shaper().shape(text);
    EXPECT_TRUE(line.right_to_left);
    ASSERT_FALSE(line.glyphs.empty());
    EXPECT_EQ(line.glyphs[0].code, U'a');
    EXPECT_EQ(line.glyphs[2].code, U' ');
    const std::vector<float> widths(line.glyphs.size(), 10.0f);
    const std::vector<fonts::ClusterBox> boxes = fonts::cluster_boxes(line, widths);
    const auto end = static_cast<std::uint32_t>(text.size());
    float right = 0;
    for (const fonts::ClusterBox& box : boxes) right = std::max(right, box.x1);
    EXPECT_FLOAT_EQ(fonts::caret_x(boxes, 0), right);
    std::vector<std::uint32_t> walk;
    for (std::optional<std::uint32_t> at = 0; at; at = fonts::visual_step(boxes, end, *at, false)) walk.push_back(*at);
    EXPECT_EQ(walk, (std::vector<std::uint32_t>{0, 2, 4, 6, 8, end, 10, 9}));
    // The same text asked for left to right keeps the Arabic on the left.
    const fonts::ShapedLine& ltr = line_shaper().shape(text, fonts::BaseDirection::LeftToRight);
    EXPECT_FALSE(ltr.right_to_left);
    EXPECT_EQ(ltr.glyphs.back().code, U'b');
}

TEST(LineShaping, ALigatureSharesItsWidthBetweenItsClusters) {
    fonts::ShapedLine line;
    line.clusters = {0, 1, 2};
    line.glyphs = {{0, 0, 7, 0, 2, 0.5f, 0, 0, false}};
    const std::vector<float> widths{20};
    const auto boxes = fonts::cluster_boxes(line, widths);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FLOAT_EQ(boxes[0].x1, 10);
    EXPECT_FLOAT_EQ(boxes[1].x0, 10);
    EXPECT_FLOAT_EQ(boxes[1].x1, 20);
}

} // namespace

namespace {

// File names and file contents are outside bytes: broken UTF-8 beside shaped text still gives
// glyphs inside the line and clusters that cover it.
TEST(LineShaping, BrokenBytesBesideShapedTextStayInsideTheLine) {
    std::mt19937 random(7);
    const std::string pieces[] = {"\u0633\u0644", "\xff", "\xe0\xa4", "\U0001F1EB", "\u200d", "a", "\xf0\x9f\x91",
                                  "\u0915\u094d", std::string(1, '\0'), "\u05e9", "\xcc\x81", " "};
    for (int round = 0; round < 300; ++round) {
        std::string line;
        for (int i = 0; i < 12; ++i) line += pieces[random() % std::size(pieces)];
        const fonts::ShapedLine& shaped = line_shaper().shape(line);
        ASSERT_EQ(shaped.clusters.front(), 0u);
        ASSERT_EQ(shaped.clusters.back(), line.size());
        ASSERT_TRUE(std::ranges::is_sorted(shaped.clusters));
        for (const fonts::LineGlyph& glyph : shaped.glyphs) {
            EXPECT_LT(glyph.start, line.size());
            EXPECT_LE(glyph.end, line.size());
        }
        const std::vector<float> widths(shaped.glyphs.size(), 5.0f);
        const auto boxes = fonts::cluster_boxes(shaped, widths);
        ASSERT_EQ(boxes.size(), shaped.clusters.size() - 1);
        for (const fonts::ClusterBox& box : boxes) EXPECT_LE(box.x0, box.x1);
        const auto end = static_cast<std::uint32_t>(line.size());
        std::optional<std::uint32_t> at = 0;
        for (std::size_t steps = 0; at && steps <= boxes.size() + 1; ++steps) at = fonts::visual_step(boxes, end, *at, true);
        EXPECT_FALSE(at) << "a walk to the right ends";
    }
}

} // namespace

namespace {

// Boxes of `line`'s grapheme clusters, each `width` wide, in reading order.
std::vector<fonts::ClusterBox> even_boxes(std::string_view line, float width) {
    const std::vector<std::uint32_t> starts = fonts::grapheme_starts(line);
    std::vector<fonts::ClusterBox> boxes;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        boxes.push_back({starts[i], starts[i + 1], width * static_cast<float>(i), width * static_cast<float>(i + 1), false});
    return boxes;
}

std::vector<std::string> row_texts(std::string_view line, float width) {
    std::vector<std::string> out;
    for (const fonts::WrappedRow& row : fonts::wrap_rows(line, even_boxes(line, 10.0f), width))
        out.emplace_back(line.substr(row.start, row.end - row.start));
    return out;
}

} // namespace

// Rows break in reading order, whatever the direction: the first row holds the first words read,
// blanks a break falls on belong to no row, a number stays whole, and a word wider than the row is
// cut between clusters.
TEST(WrappedRows, BreakInReadingOrderBeforeTheyAreOrdered) {
    struct Case {
        std::string line;
        float width;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"שלום עולם יפה", 50, {"שלום", "עולם", "יפה"}},
        {"سلام عليكم 123 abc", 70, {"سلام", "عليكم", "123 abc"}},
        {"abc שלום 42", 80, {"abc שלום", "42"}},
        {"مرحبا  بالعالم", 70, {"مرحبا", "بالعالم"}},
        {"אבגדהוזחטי", 40, {"אבגד", "הוזח", "טי"}},
        {"a", 0, {"a"}},
        {"", 10, {""}},
        {"fits whole", 1000, {"fits whole"}},
    };
    for (const Case& c : cases) EXPECT_EQ(row_texts(c.line, c.width), c.rows) << c.line;
    // Each row starts where the one before it left off, past the blanks.
    const std::string line = "سلام  عليكم";
    const std::vector<fonts::WrappedRow> rows = fonts::wrap_rows(line, even_boxes(line, 10.0f), 50);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].next, rows[1].start);
    EXPECT_EQ(rows[1].start, line.find("ع"));
}

// A wrapped right-to-left paragraph ordered row by row: its first row shows its first word at the
// right, and a Latin word and a number inside a row keep their own order.
TEST(WrappedRows, EachRowIsOrderedByItselfAtTheParagraphsDirection) {
    const std::string line = "שלום 123 abc עולם";
    const std::vector<fonts::WrappedRow> rows = fonts::wrap_rows(line, even_boxes(line, 10.0f), 120);
    ASSERT_EQ(rows.size(), 2u);
    const std::string first = line.substr(rows[0].start, rows[0].end - rows[0].start);
    EXPECT_EQ(first, "שלום 123 abc");
    const fonts::ShapedLine& shaped = line_shaper().shape(first, fonts::BaseDirection::RightToLeft);
    std::u32string visual;
    for (const fonts::LineGlyph& glyph : shaped.glyphs) visual += glyph.code;
    EXPECT_EQ(visual, U"abc 123 םולש");
    const std::string second = line.substr(rows[1].start, rows[1].end - rows[1].start);
    EXPECT_EQ(second, "עולם");
}

// A row of a wrapped line is ordered by the levels of the whole line, not as a line of its own: a
// neutral at the row's start keeps the direction the letters before it on the row above gave it,
// and blanks that end a row stay at the paragraph's end of it.
TEST(WrappedRows, ARowIsOrderedByTheLevelsOfItsWholeLine) {
    struct Case {
        std::string line, row;
        std::u32string visual;
    };
    const Case cases[] = {
        // "**" between two Hebrew words is right to left; alone at a row's start it would not be.
        {"abc שלום ** עולם def", "** עולם def", U"םלוע ** def"},
        // "**" between two Latin words of a right-to-left line runs with them.
        {"שלום abc ** def עולם", "** def עולם", U"םלוע ** def"},
        {"שלום abc def", "שלום abc ", U" abc םולש"},
        {"abc שלום ** עולם def", "abc שלום ", U"abc םולש "},
        {"שלום abc def", "שלום abc def", U"abc def םולש"},
    };
    for (const Case& c : cases) {
        const auto start = static_cast<std::uint32_t>(c.line.find(c.row));
        const fonts::ShapedLine row =
            line_shaper().shape_row(c.line, start, start + static_cast<std::uint32_t>(c.row.size()));
        std::u32string visual;
        for (const fonts::LineGlyph& glyph : row.glyphs) {
            visual += glyph.code;
            EXPECT_LE(glyph.end, c.row.size()) << c.row;
        }
        EXPECT_EQ(visual, c.visual) << c.row;
        EXPECT_EQ(row.clusters, fonts::grapheme_starts(c.row)) << c.row;
        EXPECT_EQ(row.right_to_left, fonts::starts_right_to_left(c.line)) << c.row;
    }
}
