// Faces, outlines and shaping on the system's DejaVu and Noto fonts, bidirectional runs, line-break
// opportunities, and font bytes that are random, truncated or mutated.
#include "platform/fonts/fonts.h"

#include "base/unicode.h"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& dejavu() {
    static const auto bytes = read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return bytes;
}

struct Recorder final : fonts::OutlineSink {
    int moves = 0, lines = 0, quads = 0, cubics = 0, closes = 0;
    void move_to(float, float) override { ++moves; }
    void line_to(float, float) override { ++lines; }
    void quad_to(float, float, float, float) override { ++quads; }
    void curve_to(float, float, float, float, float, float) override { ++cubics; }
    void close() override { ++closes; }
};

TEST(Fonts, face_metrics_classes_and_indices) {
    ASSERT_FALSE(dejavu().empty());
    auto face = fonts::Face::parse(dejavu(), 0);
    ASSERT_TRUE(face) << face.error().message;
    const fonts::FaceInfo& info = face->info();
    EXPECT_EQ(info.units_per_em, 2048);
    EXPECT_GT(info.ascender, 0);
    EXPECT_LT(info.descender, 0);
    EXPECT_EQ(info.weight, 400);
    EXPECT_EQ(info.width_class, 5);
    EXPECT_TRUE(info.style & fonts::style::REGULAR);
    EXPECT_FALSE(info.style & fonts::style::BOLD);
    EXPECT_TRUE(face->axes().empty());
    EXPECT_TRUE(face->normalized_coords().empty());
    EXPECT_FALSE(fonts::Face::parse(dejavu(), 1));
    EXPECT_FALSE(fonts::Face::parse(dejavu(), 0x10000)); // a named-instance index is no face index
    const auto bold = read("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    EXPECT_TRUE(fonts::Face::parse(bold, 0)->info().style & fonts::style::BOLD);
    EXPECT_EQ(fonts::Face::parse(bold, 0)->info().weight, 700);
}

// The window's GPU warmers draw text on threads of their own beside its frames, so faces are made
// and dropped on several threads at once. Left unguarded, the font library's one list of faces lost
// faces (the sanitizer build reports them as leaked) and could keep freed ones.
TEST(Fonts, faces_made_and_dropped_on_several_threads_at_once) {
    ASSERT_FALSE(dejavu().empty());
    constexpr int threads = 8, faces = 1000;
    std::atomic<int> made{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&] {
            for (int i = 0; i < faces; ++i)
                if (auto face = fonts::Face::parse(dejavu(), 0); face && face->info().units_per_em == 2048) ++made;
        });
    for (auto& t : running) t.join();
    EXPECT_EQ(made.load(), threads * faces);
}

TEST(Fonts, outlines_close_every_contour_and_spaces_have_none) {
    auto face = *fonts::Face::parse(dejavu(), 0);
    const auto shaped = face.shape("o ", fonts::Direction::LeftToRight);
    ASSERT_EQ(shaped.size(), 2u);
    Recorder o;
    const auto box = face.outline(static_cast<std::uint16_t>(shaped[0].glyph_id), o);
    ASSERT_TRUE(box);
    EXPECT_EQ(o.moves, 2); // outer and inner ring
    EXPECT_EQ(o.closes, 2);
    EXPECT_GT(o.quads, 0); // TrueType curves are quadratic
    EXPECT_GT(box->x_max, box->x_min);
    EXPECT_GT(box->y_max, 0);
    Recorder space;
    EXPECT_FALSE(face.outline(static_cast<std::uint16_t>(shaped[1].glyph_id), space));
    EXPECT_FALSE(face.outline(60000, space));
}

TEST(Fonts, shaping_gives_font_unit_advances_clusters_and_missing_glyphs) {
    auto face = *fonts::Face::parse(dejavu(), 0);
    const auto latin = face.shape("AVé", fonts::Direction::LeftToRight);
    ASSERT_EQ(latin.size(), 3u);
    EXPECT_EQ(latin[0].cluster, 0u);
    EXPECT_EQ(latin[2].cluster, 2u); // byte offsets: é is two bytes
    EXPECT_GT(latin[0].x_advance, 1000);
    EXPECT_LT(latin[0].x_advance, 2048);
    EXPECT_EQ(face.shape("\u0915", fonts::Direction::LeftToRight)[0].glyph_id, 0u); // no Devanagari in DejaVu

    const auto arabic_bytes = read("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf");
    auto arabic = *fonts::Face::parse(arabic_bytes, 0);
    const auto word = arabic.shape("\u0633\u0644\u0627\u0645", fonts::Direction::RightToLeft);
    ASSERT_GE(word.size(), 3u);
    // Right to left: the shaper's output runs from the word's end to its start.
    EXPECT_GT(word.front().cluster, word.back().cluster);
    EXPECT_EQ(word.back().cluster, 0u);
    for (const auto& g : word)
        EXPECT_NE(g.glyph_id, 0u);

    // Devanagari: the vowel sign drawn before its consonant shares the cluster at byte 0.
    const auto deva_bytes = read("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
    auto deva = *fonts::Face::parse(deva_bytes, 0);
    const auto ki = deva.shape("\u0915\u093f", fonts::Direction::LeftToRight);
    ASSERT_FALSE(ki.empty());
    for (const auto& g : ki)
        EXPECT_EQ(g.cluster, 0u);
}

TEST(Fonts, bidi_runs_in_visual_order_and_the_first_paragraph_only) {
    EXPECT_FALSE(fonts::first_paragraph(""));
    const auto plain = *fonts::first_paragraph("ab\ncd");
    EXPECT_EQ(plain.end, 3u);
    ASSERT_EQ(plain.visual_runs.size(), 1u);
    EXPECT_EQ(plain.visual_runs[0].level, 0);

    // Hebrew with a number inside, in a left-to-right paragraph: "אב 12 גד" (Hebrew letters are 2 bytes).
    const std::string text = "\u05d0\u05d1 12 \u05d2\u05d3";
    const auto p = *fonts::first_paragraph(text);
    EXPECT_EQ(p.end, text.size());
    ASSERT_EQ(p.visual_runs.size(), 3u);
    EXPECT_EQ(p.visual_runs[0].start, 7u); // " גד" first on screen
    EXPECT_EQ(p.visual_runs[0].level, 1);
    EXPECT_EQ(p.visual_runs[1].start, 5u); // the digits, level 2
    EXPECT_EQ(p.visual_runs[1].level, 2);
    EXPECT_EQ(p.visual_runs[2].start, 0u);
    EXPECT_EQ(p.levels[0], 1);
    EXPECT_EQ(p.levels[1], 1);
    EXPECT_EQ(p.base_level, 0);
}

// A paragraph runs the way of its first strong character when asked: Hebrew first makes the whole
// line right to left, the Latin word then sits at its left end.
TEST(Fonts, a_paragraph_takes_the_direction_of_its_first_strong_character) {
    struct Case {
        const char* text;
        bool right_to_left;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"abc \u05d0", false},
             {"12 \u05d0\u05d1 abc", true},
             {"\u0633\u0644\u0627\u0645", true},
             {"(\u2067abc\u2069) \u05d0", true}, // an isolate's content does not decide
             {"123 ...", false},
             {"", false},
             {"\u05d0\nabc", true},
             {"abc\n\u05d0", false},
         }) {
        EXPECT_EQ(fonts::starts_right_to_left(c.text), c.right_to_left) << c.text;
        if (const auto p = fonts::first_paragraph(c.text, fonts::BaseDirection::FirstStrong)) {
            EXPECT_EQ(p->base_level, c.right_to_left ? 1 : 0) << c.text;
        }
    }
    const std::string text = "\u05d0\u05d1 abc";
    const auto p = *fonts::first_paragraph(text, fonts::BaseDirection::FirstStrong);
    ASSERT_EQ(p.visual_runs.size(), 2u);
    EXPECT_EQ(p.visual_runs[0].start, 5u); // "abc" leftmost
    EXPECT_EQ(p.visual_runs[0].level, 2);
    EXPECT_EQ(p.visual_runs[1].start, 0u); // the Hebrew and the space after it at the right end
    EXPECT_EQ(p.visual_runs[1].level, 1);
    // Asked for, a paragraph of Latin letters alone is right to left too (a wrapped row of one).
    const auto given = *fonts::first_paragraph("abc", fonts::BaseDirection::RightToLeft);
    EXPECT_EQ(given.base_level, 1);
    ASSERT_EQ(given.visual_runs.size(), 1u);
    EXPECT_EQ(given.visual_runs[0].level, 2);
}

TEST(Fonts, line_break_opportunities) {
    using V = std::vector<std::size_t>;
    struct Case {
        std::string text;
        V expected;
    };
    const Case cases[] = {
        {"", {}},
        {"hello world", {6, 11}},
        {"a\nb", {2, 3}},
        {"a\r\nb", {3, 4}},
        {"ab c", {3, 4}},
        {"x-y", {2, 3}},
        {"caf\u00e9 ok", {6, 8}},
        {"(a) \"b\", c.", {4, 9, 11}},
        {"3.14 $5 50% 1,000", {5, 8, 12, 17}},
        {"a\u00a0b c", {5, 6}},                       // no break at a no-break space
        {"a\u200bb", {4, 5}},                         // a zero-width space allows one
        {"\u65e5\u672c\u8a9e", {3, 6, 9}},            // ideographs
        {"\u3061\u3087\u3063\u3068", {3, 6, 9, 12}},  // small kana: the normal strictness
        {"\u300c\u3042\u300d\u3002\u3044", {12, 15}}, // no break after an opening or before a closing bracket
        {"\ud55c\uad6d\uc5b4 \ubb38\uc7a5", {3, 6, 10, 13, 16}}, // Hangul syllables break as ideographs
        {"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8", {8, 16}},   // two flags: a break between, none inside
        {"\U0001F1EF\U0001F1F5\U0001F1FA", {8, 12}},             // a lone regional indicator after a flag
        {"\U0001F468\u200d\U0001F469\u200d\U0001F467", {18}},    // a family joined by ZWJ stays one
        {"\U0001F44D\U0001F3FD\U0001F44D", {8, 12}},             // a skin tone stays with its emoji
        {"a\U0001F600b", {1, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fonts::line_break_opportunities(c.text), c.expected) << c.text;
    // Thai has no spaces between words: they are found by dictionary, so a line can end inside a
    // sentence.
    const std::string thai = "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01";
    EXPECT_GT(fonts::line_break_opportunities(thai).size(), 1u);
}

// Every opportunity lies on a character boundary of the bytes as the text layout decodes them, they
// ascend, and the last one is the end.
void expect_well_formed(const std::string& text) {
    const auto breaks = fonts::line_break_opportunities(text);
    if (text.empty()) {
        EXPECT_TRUE(breaks.empty());
        return;
    }
    std::vector<bool> boundary(text.size() + 1, false);
    for (std::size_t pos = 0; pos < text.size();) {
        boundary[pos] = true;
        (void)base::next_char(text, pos);
    }
    boundary[text.size()] = true;
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(breaks.back(), text.size());
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        EXPECT_GT(breaks[i], i == 0 ? 0 : breaks[i - 1]);
        ASSERT_LE(breaks[i], text.size());
        EXPECT_TRUE(boundary[breaks[i]]) << breaks[i];
    }
}

TEST(Fonts, line_breaks_of_every_class_emoji_surrogates_and_invalid_bytes) {
    // One character of every line-break class Unicode has, next to every other and to itself.
    std::vector<std::string> classes;
    std::vector<int> seen;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const int k = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK);
        if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
        seen.push_back(k);
        classes.push_back(base::to_utf8(c));
    }
    EXPECT_GE(classes.size(), 42u); // all but the surrogates' class
    for (const std::string& a : classes)
        for (const std::string& b : classes) {
            expect_well_formed(a + b);
            expect_well_formed("x " + a + b + a + " y");
        }
    const std::string pieces[] = {"\U0001F1EF",
                                  "\U0001F1F5",
                                  "\u200d",
                                  "\U0001F3FD",
                                  "\ufe0f",
                                  "\U000E0067",
                                  "\U000E007F",
                                  "\U0001F3F4",
                                  "\xed\xa0\x80",
                                  "\xed\xbf\xbf",
                                  "\xff",
                                  "\xc3",
                                  "\xe6\x97",
                                  "\xf0\x9f\x98",
                                  "\x80",
                                  "\r",
                                  "\n",
                                  " ",
                                  "a",
                                  "\u0e01",
                                  "\u0627",
                                  "\u0915\u094d",
                                  "\u3042",
                                  "\u2028",
                                  "\u00ad",
                                  "\u0301",
                                  "1",
                                  "-",
                                  "(",
                                  "\u300d"};
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = std::uniform_int_distribution<int>(1, 24)(rng);
        for (int k = 0; k < n; ++k)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
        expect_well_formed(text);
    }
    for (int round = 0; round < 200; ++round) {
        std::string bytes(std::uniform_int_distribution<std::size_t>(1, 300)(rng), '\0');
        for (char& b : bytes)
            b = static_cast<char>(rng());
        expect_well_formed(bytes);
    }
}

TEST(Fonts, random_and_truncated_bytes_are_refused_and_mutated_fonts_read_sanely) {
    std::mt19937 rng(11);
    std::vector<std::vector<std::uint8_t>> refused;
    for (int i = 0; i < 20; ++i) {
        std::vector<std::uint8_t> random(std::uniform_int_distribution<std::size_t>(1, 4096)(rng));
        for (auto& b : random)
            b = static_cast<std::uint8_t>(rng());
        refused.push_back(std::move(random));
    }
    // Cut inside the table directory and inside the first tables.
    for (std::size_t cut : {std::size_t{12}, std::size_t{300}})
        refused.emplace_back(dejavu().begin(), dejavu().begin() + static_cast<std::ptrdiff_t>(cut));
    for (const auto& bytes : refused) {
        auto face = fonts::Face::parse(bytes, 0);
        ASSERT_FALSE(face) << bytes.size() << " bytes";
        EXPECT_FALSE(face.error().message.empty());
    }

    std::vector<std::vector<std::uint8_t>> damaged;
    for (std::size_t cut : {dejavu().size() / 3, dejavu().size() - 1})
        damaged.emplace_back(dejavu().begin(), dejavu().begin() + static_cast<std::ptrdiff_t>(cut));
    for (int i = 0; i < 40; ++i) {
        auto mutated = dejavu();
        for (int k = 0; k < 20; ++k)
            mutated[std::uniform_int_distribution<std::size_t>(0, 4096)(rng)] = static_cast<std::uint8_t>(rng());
        damaged.push_back(std::move(mutated));
    }
    const std::string text = "Hello, world";
    int read = 0;
    for (const auto& bytes : damaged) {
        auto face = fonts::Face::parse(bytes, 0);
        if (!face) {
            EXPECT_FALSE(face.error().message.empty());
            continue;
        }
        ++read;
        // What a damaged font gives is still well formed: closed contours inside their bounds, and
        // clusters inside the shaped text.
        for (std::uint16_t g = 0; g < 64; ++g) {
            Recorder r;
            if (auto box = face->outline(g, r)) {
                EXPECT_EQ(r.moves, r.closes) << "glyph " << g;
                EXPECT_LE(box->x_min, box->x_max) << "glyph " << g;
                EXPECT_LE(box->y_min, box->y_max) << "glyph " << g;
            }
        }
        for (const auto& glyph : face->shape(text, fonts::Direction::LeftToRight))
            EXPECT_LT(glyph.cluster, text.size());
    }
    EXPECT_GT(read, 0) << "a few damaged bytes in a font's tables leave most fonts readable";
}

} // namespace

namespace {

TEST(Fonts, colour_strikes_of_a_bitmap_only_font) {
    const auto bytes = read("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    auto face = fonts::Face::parse(bytes, 0);
    ASSERT_TRUE(face) << face.error().message;
    EXPECT_EQ(face->info().units_per_em, 2048); // from the head table: FreeType reports 0 for bitmap fonts
    EXPECT_GT(face->info().ascender, 0);
    const auto grin = face->shape("\U0001F600", fonts::Direction::LeftToRight);
    ASSERT_EQ(grin.size(), 1u);
    const auto strike = face->strike(static_cast<std::uint16_t>(grin[0].glyph_id), 65535);
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->pixels_per_em, 109);
    EXPECT_EQ(strike->rgba.size(), std::size_t{strike->width} * strike->height * 4);
    EXPECT_GT(strike->y + static_cast<std::int32_t>(strike->height), 0);
    Recorder none;
    EXPECT_FALSE(face->outline(static_cast<std::uint16_t>(grin[0].glyph_id), none));
    // An outline font has no strikes.
    EXPECT_FALSE(fonts::Face::parse(dejavu(), 0)->strike(36, 20));
}

} // namespace
