// The font store, font search, cache keys, shaping and layout, line breaking and measuring, on the
// system's DejaVu and Noto fonts.
#include "canvas2d/canvas.h"
#include "canvas2d/text.h"

#include "canvas2d/tests/fake_renderer.h"

#include "base/files.h"
#include "base/hash.h"
#include "platform/fonts/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

using namespace vexel_g;
using namespace vexel_g::text;

std::vector<std::uint8_t> read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
const std::vector<std::uint8_t>& dejavu() {
    static const auto b = read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return b;
}
const std::vector<std::uint8_t>& hebrew() {
    static const auto b = read("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
    return b;
}

const std::string hello = "hello world";

float width_of(TextContextImpl& c, const TextSettings& s, std::string_view t) {
    return textlayout::shape(0, 0, c, s, t, std::nullopt)->width;
}

TEST(FontStore, adding_fonts_settings_and_variation_hashes) {
    TextContextImpl c;
    const std::vector<std::uint8_t> junk(100, 7);
    EXPECT_EQ(c.add_font_mem(junk).error().kind(), ErrorKind::Kind::FontParseError);
    EXPECT_EQ(c.add_font_mem_with_index(dejavu(), 1).error().kind(), ErrorKind::Kind::FontParseError);
    EXPECT_EQ(c.font_count(), 0u);
    const FontId id = *c.add_font_mem(dejavu());
    const Font* f = c.font_mut(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->units_per_em, 2048);
    EXPECT_EQ(f->height, f->ascender - f->descender);
    EXPECT_EQ(c.font_mut({id.index, id.version + 1}), nullptr);

    std::vector<FontId> ten(10, id);
    const TextSettings s = TextSettings::make(ten, 14);
    EXPECT_TRUE(s.font_ids[7].has_value());
    EXPECT_EQ(s.text_baseline, Baseline::Alphabetic);

    FontVariations a, b;
    a.pairs = {{{0x77676874, 700}, {0x77647468, 80}, {}, {}}};
    a.count = 2;
    b.pairs = {{{0x77647468, 80}, {0x77676874, 700}, {}, {}}};
    b.count = 2;
    EXPECT_EQ(a.hash(), b.hash());
    b.pairs[1].second = std::nextafter(700.0f, 800.0f);
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_EQ(FontVariations{}.hash(), base::siphash13(0, 0, ""));
}

TEST(FontStore, font_search_falls_back_in_order) {
    TextContextImpl c;
    EXPECT_EQ(c.find_font_and_shape({}, "a", false).error().kind(), ErrorKind::Kind::NoFontFound);
    const FontId latin = *c.add_font_mem(dejavu());
    const FontId deva = *c.add_font_mem(read("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"));
    const TextSettings only_latin = TextSettings::make(std::array{latin}, 16);
    // A character the listed font lacks, another stored font has.
    const auto ka = c.find_font_and_shape(only_latin, "\u0915", false);
    ASSERT_TRUE(ka);
    EXPECT_EQ(ka->glyphs[0].font_id, deva);
    // A character no font has: the first stored font, glyph 0 included.
    const auto none = c.find_font_and_shape(only_latin, "\u0e01", false);
    EXPECT_EQ(none->glyphs[0].font_id, latin);
    EXPECT_EQ(none->glyphs[0].glyph_id, 0);
    // A stale first id is skipped; an empty first slot ends the list.
    TextSettings stale;
    stale.font_ids[0] = FontId{latin.index, latin.version + 1};
    stale.font_ids[1] = deva;
    EXPECT_EQ(c.find_font_and_shape(stale, "\u0915", false)->glyphs[0].font_id, deva);
    EXPECT_EQ(c.find_font_metrics(stale)->ascender, c.font_mut(deva)->metrics(16).ascender);
    TextSettings gap;
    gap.font_ids[1] = deva;
    EXPECT_EQ(c.find_font_metrics(gap)->ascender, c.font_mut(latin)->metrics(16).ascender);
}

TEST(TextLayout, glyphs_keep_their_cluster_characters) {
    TextContextImpl c;
    const FontId tamil = *c.add_font_mem(read("/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf"));
    const TextSettings s = TextSettings::make(std::array{tamil}, 20);
    // கொ: the vowel sign splits around its consonant, three glyphs for two characters.
    const auto word = c.find_font_and_shape(s, "\u0b95\u0bca", false);
    ASSERT_TRUE(word);
    ASSERT_EQ(word->glyphs.size(), 3u);
    for (const ShapedGlyph& g : word->glyphs) {
        EXPECT_EQ(g.byte_index, 0u);
        EXPECT_EQ(g.c, U'\u0b95');
        EXPECT_NE(g.glyph_id, 0);
    }
    // After a ligature the next glyph still names its own character.
    const FontId latin = *c.add_font_mem(dejavu());
    const auto fi = c.find_font_and_shape(TextSettings::make(std::array{latin}, 20), "fi x", false);
    ASSERT_TRUE(fi);
    EXPECT_EQ(fi->glyphs.back().c, U'x');
    EXPECT_EQ(fi->glyphs[fi->glyphs.size() - 2].c, U' ');
}

TEST(TextLayout, alignment_baseline_empty_text_and_letter_spacing) {
    TextContextImpl c;
    EXPECT_EQ(textlayout::shape(0, 0, c, {}, "", std::nullopt).error().kind(), ErrorKind::Kind::NoFontFound);
    const FontId id = *c.add_font_mem(dejavu());
    TextSettings s = TextSettings::make(std::array{id}, 20);
    const auto empty = textlayout::shape(5, 5, c, s, "", std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 0);
    EXPECT_TRUE(empty->glyphs.empty());
    EXPECT_EQ(empty->final_byte_index, 0u);

    const auto left = *textlayout::shape(100, 50, c, s, hello, std::nullopt);
    EXPECT_EQ(left.final_byte_index, hello.size());
    EXPECT_EQ(left.glyphs.size(), hello.size());
    EXPECT_EQ(left.glyphs[0].x, 100 + left.glyphs[0].offset_x);
    s.text_align = Align::Center;
    s.text_baseline = Baseline::Top;
    const auto centred = *textlayout::shape(100, 50, c, s, hello, std::nullopt);
    EXPECT_FLOAT_EQ(centred.x, 100 - left.width / 2);
    const float ascender = c.font_mut(id)->ascender * 20 / 2048;
    EXPECT_EQ(centred.glyphs[0].y, std::round(50 + ascender));

    // Another letter spacing is another cache entry, with the spacing in its width.
    s.text_align = Align::Left;
    s.letter_spacing = 3;
    const auto spaced = *textlayout::shape(0, 0, c, s, hello, std::nullopt);
    EXPECT_NEAR(spaced.width, left.width + 3 * static_cast<float>(hello.size()), 1e-3);
}

TEST(TextLayout, right_to_left_runs_reverse_their_words) {
    TextContextImpl c;
    const FontId heb = *c.add_font_mem(hebrew());
    const std::string text = "\u05d0\u05d1 \u05d2\u05d3"; // two Hebrew words
    const auto m = *textlayout::shape(0, 0, c, TextSettings::make(std::array{heb}, 20), text, std::nullopt);
    ASSERT_EQ(m.glyphs.size(), 5u);
    EXPECT_GE(m.glyphs.front().byte_index, 5u); // the second word comes first on screen
    EXPECT_LT(m.glyphs.back().byte_index, 4u);
}

TEST(LineBreaking, ranges_by_width) {
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 20);
    const float hello_space = width_of(c, s, "hello "), world = width_of(c, s, "world");
    using R = std::vector<ByteRange>;
    struct Case {
        const char* name;
        std::string text;
        float width;
        R expected;
    };
    const Case cases[] = {
        {"space stays on the first line", hello, hello_space + world / 2, R{{0, 6}, {6, 11}}},
        {"paragraph separator ends a line", "a\nb", 1000, R{{0, 2}, {2, 3}}},
        {"width 0 takes one glyph, then stops", "ab c", 0, R{{0, 1}}},
        {"empty text", "", 100, R{}},
        {"all on one line", hello, 1000, R{{0, 11}}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.break_text_vec(k.text, s, k.width), k.expected) << k.name;
    // A word wider than the line is cut inside, keeping at least its first glyph.
    const auto cut = c.break_text_vec("abcdefghij", s, width_of(c, s, "abcd") + 1);
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[0].first, 0u);
    EXPECT_GT(cut[0].second, 1u);
    EXPECT_LT(cut[0].second, 10u);
    EXPECT_EQ(cut[1].first, cut[0].second);
}

// Each kana is a word of its own between break opportunities, but the font kerns some pairs: the
// layout keeps what shaping the whole text gives.
TEST(TextLayout, kerning_across_break_opportunities_is_kept) {
    TextContextImpl c;
    auto cjk = base::MappedFile::open("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    ASSERT_TRUE(cjk);
    const FontId id = *c.add_font_file(std::move(*cjk), 0);
    const TextSettings s = TextSettings::make(std::array{id}, 100);
    const std::string text = "\u30c6\u30ad\u30b9\u30c8"; // テキスト: the font kerns テ before キ
    const auto whole =
        c.font_mut(id)->face_ref_with_variations({}).shape(text, fonts::Direction::LeftToRight);
    float shaped = 0;
    for (const auto& g : whole)
        shaped += static_cast<float>(g.x_advance) * 100.0f / 1000.0f;
    ASSERT_LT(shaped, 400.0f) << "the font kerns this text";
    const auto m = textlayout::shape(0, 0, c, s, text, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->width, shaped);
    ASSERT_EQ(m->glyphs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(m->glyphs[i].advance_x, static_cast<float>(whole[i].x_advance) * 0.1f) << i;
    // Lines break by the kerned widths, and a broken text still covers every byte.
    const auto lines = c.break_text_vec(text, s, shaped - 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back().second, text.size());
}

// Each flag is a word of its own; the last regional indicator of one and the first of the next make
// no pair to kern, so every flag keeps the advance shaping the whole run gives it.
TEST(TextLayout, neighbouring_flags_keep_their_advances) {
    TextContextImpl c;
    auto emoji = base::MappedFile::open("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
    ASSERT_TRUE(emoji);
    const FontId id = *c.add_font_file(std::move(*emoji), 0);
    const TextSettings s = TextSettings::make(std::array{id}, 40);
    const std::string text = "\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8\U0001F1EB\U0001F1F7"; // JP US FR
    const Font& font = *c.font_mut(id);
    const auto whole = c.font_mut(id)->face_ref_with_variations({}).shape(text, fonts::Direction::LeftToRight);
    const float scale = 40.0f / static_cast<float>(font.units_per_em);
    ASSERT_EQ(whole.size(), 3u) << "one glyph a flag";
    const auto m = textlayout::shape(0, 0, c, s, text, std::nullopt);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->glyphs.size(), 3u);
    float shaped = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GT(m->glyphs[i].advance_x, 0.0f) << i;
        EXPECT_FLOAT_EQ(m->glyphs[i].advance_x, static_cast<float>(whole[i].x_advance) * scale) << i;
        shaped += static_cast<float>(whole[i].x_advance) * scale;
    }
    EXPECT_FLOAT_EQ(m->width, shaped);
}

// Text in scripts that the stored fonts lack takes an installed font that has them, when the store
// is asked to look; flags, emoji sequences and invalid bytes lay out and break without a stop.
TEST(TextLayout, installed_fonts_fill_in_for_characters_no_stored_font_has) {
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 20);
    const std::string scripts[] = {"\u0928\u092e\u0938\u094d\u0924\u0947",
                                   "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", "\u0645\u0631\u062d\u0628\u0627",
                                   "\ud55c\uad6d\uc5b4", "\u65e5\u672c\u8a9e"};
    auto missing = [&](const std::string& text) {
        const auto m = textlayout::shape(0, 0, c, s, text, std::nullopt);
        return !m || std::ranges::any_of(m->glyphs, [](const ShapedGlyph& g) { return g.glyph_id == 0; });
    };
    for (const std::string& text : scripts) {
        if (text.starts_with("\u0645")) continue; // the stored font has Arabic
        EXPECT_TRUE(missing(text)) << "without the installed fonts";
    }
    c.installed_fallback = true;
    c.clear_caches();
    c.text_metrics_cache.clear();
    for (const std::string& text : scripts)
        EXPECT_FALSE(missing(text)) << text;
    const std::size_t stored = c.font_count();
    EXPECT_GT(stored, 1u);
    c.text_metrics_cache.clear();
    for (const std::string& text : scripts)
        (void)missing(text);
    EXPECT_EQ(c.font_count(), stored) << "each font is added once";

    const std::string hostile[] = {"\U0001F1EF\U0001F1F5\U0001F1FA\U0001F1F8 flags",
                                   "\U0001F468\u200d\U0001F469\u200d\U0001F467 \U0001F44D\U0001F3FD",
                                   "a\xed\xa0\x80"
                                   "b \xff\xfe c",
                                   "\u0301\u200d\ufe0f", std::string("nul\0byte", 8)};
    for (const std::string& text : hostile) {
        const auto lines = c.break_text_vec(text, s, 200);
        ASSERT_FALSE(lines.empty()) << text;
        EXPECT_EQ(lines.front().first, 0u);
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].first, lines[i - 1].second);
        EXPECT_EQ(lines.back().second, text.size()) << text;
    }
}

TEST(TextCaches, adding_a_font_empties_the_word_cache_only) {
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    (void)textlayout::shape(0, 0, c, TextSettings::make(std::array{id}, 20), hello, std::nullopt);
    EXPECT_GT(c.shaped_words_cache.size(), 0u);
    EXPECT_EQ(c.text_metrics_cache.size(), 1u);
    (void)c.add_font_mem(hebrew());
    EXPECT_EQ(c.shaped_words_cache.size(), 0u);
    EXPECT_EQ(c.text_metrics_cache.size(), 1u);
    // The LRU drops its oldest entry beyond its capacity.
    LruCache<int, int, std::hash<int>> lru(2);
    lru.put(1, 1);
    lru.put(2, 2);
    (void)lru.get(1);
    lru.put(3, 3);
    EXPECT_NE(lru.get(1), nullptr);
    EXPECT_EQ(lru.get(2), nullptr);
}

TEST(TextCaches, a_text_of_one_word_is_held_once_and_lays_out_as_before) {
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 12);
    const auto first = textlayout::shape(0, 0, c, s, "t417b", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(c.shaped_words_cache.size(), 0u);
    EXPECT_EQ(c.text_metrics_cache.size(), 1u);
    // The same word inside a longer text is shaped once more, as a word of it, and lies as alone.
    const auto longer = textlayout::shape(0, 0, c, s, "t417b t417b", std::nullopt);
    ASSERT_TRUE(longer);
    EXPECT_GT(c.shaped_words_cache.size(), 0u);
    ASSERT_EQ(first->glyphs.size(), 5u);
    ASSERT_GE(longer->glyphs.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(longer->glyphs[i].glyph_id, first->glyphs[i].glyph_id);
        EXPECT_FLOAT_EQ(longer->glyphs[i].x, first->glyphs[i].x);
    }
    EXPECT_FLOAT_EQ(textlayout::shape(0, 0, c, s, "t417b", std::nullopt)->width, first->width);
}

TEST(TextCaches, a_view_of_fifteen_hundred_labels_is_laid_out_once) {
    // A large story draws this many distinct labels a frame, in the same order each time: a cache
    // smaller than that evicts each label just before it comes round again.
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 12);
    std::vector<std::string> labels;
    for (int i = 0; i < 1500; ++i) labels.push_back("Event " + std::to_string(i));
    for (int frame = 0; frame < 2; ++frame) {
        for (const std::string& label : labels) {
            (void)c.break_text_vec(label, s, 96);
            (void)textlayout::shape(0, 0, c, s, label, std::nullopt);
        }
    }
    EXPECT_EQ(c.text_metrics_cache.size(), labels.size());
    EXPECT_EQ(c.line_breaks_cache.size(), labels.size());
}

TEST(CanvasText, measuring_snaps_the_scale_and_fonts_from_files_are_bounded) {
    fakes::RendererLog log;
    Canvas canvas = *Canvas::create(std::make_unique<fakes::FakeRenderer>(log));
    canvas.set_size(100, 100, 1);
    const auto missing = canvas.add_font("/nonexistent/font.ttf");
    EXPECT_EQ(missing.error().kind(), ErrorKind::Kind::IoError);
    const FontId id = *canvas.add_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const TextSettings s = TextSettings::make(std::array{id}, 20);
    const float plain = canvas.measure_text(0, 0, hello, s)->width;
    // Mapped from its file or copied from memory, the same font measures the same.
    const FontId copied = *canvas.add_font_mem(read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_EQ(canvas.measure_text(0, 0, hello, TextSettings::make(std::array{copied}, 20))->width, plain);
    canvas.scale(2.04f, 2.04f); // snapped to 2: measured in canvas units, about the same width
    EXPECT_NEAR(canvas.measure_text(0, 0, hello, s)->width, plain, plain * 0.02f);
    canvas.reset();
    canvas.scale(0.01f, 0.01f); // snaps to 0: nothing, rather than a division by zero
    const auto tiny = canvas.measure_text(3, 4, hello, s);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 0);
    EXPECT_TRUE(tiny->glyphs.empty());
    EXPECT_TRUE(canvas.break_text_vec(50, hello, s).empty());

    // A file above the size cap is refused before it is read (a sparse file costs no disk).
    const auto big = std::filesystem::temp_directory_path() / ("vexel_g_big_font_" + std::to_string(::getpid()));
    { std::ofstream(big).put('x'); }
    std::filesystem::resize_file(big, (std::uintmax_t{128} << 20) + 1);
    EXPECT_EQ(canvas.add_font(big).error().kind(), ErrorKind::Kind::IoError);
    std::filesystem::remove(big);
}

} // namespace

namespace {

TEST(GlyphAtlasPacker, skyline_placements) {
    text::atlas::Atlas a(512, 512);
    using N = text::atlas::Node;
    EXPECT_EQ(a.add_rect(10, 10), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(a.add_rect(10, 20), (std::pair<std::size_t, std::size_t>{10, 0}));
    EXPECT_EQ(a.add_rect(5, 5), (std::pair<std::size_t, std::size_t>{20, 0}));
    EXPECT_EQ(a.nodes(), (std::vector<N>{{0, 10, 10}, {10, 20, 10}, {20, 5, 5}, {25, 0, 487}}));
    text::atlas::Atlas b(512, 512);
    EXPECT_TRUE(b.add_rect(512, 10));
    EXPECT_EQ(b.nodes(), (std::vector<N>{{0, 10, 512}}));
    text::atlas::Atlas c(512, 512);
    EXPECT_FALSE(c.add_rect(10, 512)); // its top would equal the height on a full-width span
    EXPECT_FALSE(c.add_rect(513, 1));
    EXPECT_EQ(c.nodes(), (std::vector<N>{{0, 0, 512}}));
    for (auto [x, tenth] : {std::pair{10.26f, 3}, std::pair{10.96f, 10}, std::pair{-0.5f, 0}, std::pair{3.0f, 0}})
        EXPECT_EQ(text::subpixel_tenth(x), tenth) << x;
}

TEST(TextDrawing, atlas_up_to_92_paths_above_and_control_characters_draw_nothing) {
    fakes::RendererLog log;
    Canvas canvas = *Canvas::create(std::make_unique<fakes::FakeRenderer>(log));
    canvas.set_size(400, 200, 1);
    const FontId id = *canvas.add_font_mem(dejavu());
    TextSettings s = TextSettings::make(std::array{id}, 20);
    const Paint white = Paint::color({1, 1, 1, 1});
    const auto m = canvas.fill_text(10, 50, "Hi", white, s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->glyphs.size(), 2u);
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 2u);
    EXPECT_EQ(canvas.glyph_atlas().texture_count(), 1u);
    const auto& commands = canvas.commands();
    ASSERT_TRUE(std::holds_alternative<renderer::command::Triangles>(commands.back().cmd_type));
    EXPECT_EQ(commands.back().glyph_texture.kind, GlyphTexture::Kind::AlphaMask);
    EXPECT_EQ(commands.back().triangles_verts->second, 12u); // two quads
    EXPECT_EQ(canvas.state().transform, Transform2D{});  // the drawing state is back
    // The same text again adds no cells.
    (void)canvas.fill_text(10, 50, "Hi", white, s);
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 2u);
    // Tabs and line feeds draw nothing but stay in the metrics.
    const std::size_t before = canvas.commands().size();
    const auto controls = canvas.fill_text(10, 50, "\t\t", white, s);
    EXPECT_EQ(controls->glyphs.size(), 2u);
    EXPECT_EQ(canvas.commands().size(), before);
    // 92 goes into the atlas, above it the outlines are filled directly.
    s.font_size = 92;
    (void)canvas.fill_text(10, 150, "H", white, s);
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 3u);
    s.font_size = 92.01f;
    const std::size_t direct_before = canvas.commands().size();
    (void)canvas.fill_text(10, 150, "H", white, s);
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 3u);
    ASSERT_GT(canvas.commands().size(), direct_before);
    EXPECT_FALSE(std::holds_alternative<renderer::command::Triangles>(canvas.commands().back().cmd_type));
}

// A text of five new glyphs under a budget of two per flush: two are placed and drawn, the rest
// wait (and say so) until later flushes, and the text is whole after the third; glyphs already
// placed cost nothing. Without a budget every glyph is placed at once.
TEST(TextDrawing, a_glyph_budget_spreads_new_glyphs_over_flushes) {
    fakes::RendererLog log;
    Canvas canvas = *Canvas::create(std::make_unique<fakes::FakeRenderer>(log));
    canvas.set_size(400, 200, 1);
    const FontId id = *canvas.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 20);
    const Paint white = Paint::color({1, 1, 1, 1});
    canvas.set_glyph_budget(2);
    const std::vector<std::pair<std::size_t, bool>> per_flush{{2, true}, {4, true}, {5, false}, {5, false}};
    for (const auto& [placed, deferred] : per_flush) {
        ASSERT_TRUE(canvas.fill_text(10, 50, "abcde", white, s));
        EXPECT_EQ(canvas.glyph_atlas().glyph_count(), placed);
        EXPECT_EQ(canvas.glyphs_deferred(), deferred);
        const auto& quads = canvas.commands().back();
        EXPECT_EQ(quads.triangles_verts->second, 6 * placed);
        (void)canvas.flush_to_output({});
        EXPECT_FALSE(canvas.glyphs_deferred());
    }
    canvas.set_glyph_budget(std::nullopt);
    ASSERT_TRUE(canvas.fill_text(10, 50, "fghijklmnop", white, s));
    EXPECT_EQ(canvas.glyph_atlas().glyph_count(), 16u);
    EXPECT_FALSE(canvas.glyphs_deferred());
}

} // namespace

namespace {

TEST(LineBreaking, long_texts_break_as_their_beginnings_do) {
    TextContextImpl c;
    const FontId id = *c.add_font_mem(dejavu());
    const TextSettings s = TextSettings::make(std::array{id}, 14);
    std::string text;
    for (int w = 0; w < 3000; ++w)
        text += std::string(1 + w % 7, static_cast<char>('a' + w % 26)) + ' ';
    const auto full = c.break_text_vec(text, s, 300);
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.front().first, 0u);
    EXPECT_EQ(full.back().second, text.size());
    for (std::size_t i = 1; i < full.size(); ++i)
        EXPECT_EQ(full[i].first, full[i - 1].second);
    // Lines wholly inside a short prefix come out the same as when the whole text is broken.
    const auto prefix = c.break_text_vec(std::string_view(text).substr(0, 2000), s, 300);
    ASSERT_GT(prefix.size(), 3u);
    for (std::size_t i = 0; i + 1 < prefix.size(); ++i)
        EXPECT_EQ(prefix[i], full[i]) << i;
}

} // namespace

namespace {

// Breaking a text gives the lines that shaping the rest of the text again and again would give, for
// paragraphs of either direction, separators, overlong words and a word cache too small to hold them.
TEST(LineBreaking, lines_are_those_of_shaping_the_rest_each_time) {
    const std::string hebrew_words = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d ";
    std::string long_text;
    for (int w = 0; w < 400; ++w)
        long_text += std::string(1 + w % 9, static_cast<char>('a' + w % 26)) + (w % 50 == 49 ? "\n" : " ");
    const struct {
        const char* name;
        std::string text;
        float width;
    } cases[] = {
        {"paragraphs and CR LF", "one two three\r\nfour five six seven\n\nnine ten", 60},
        {"right-to-left paragraph between", "left words here\n" + hebrew_words + hebrew_words + "\nmore left text", 50},
        {"mixed in one paragraph", "abc " + hebrew_words + "def ghi " + hebrew_words, 45},
        {"overlong word", "abcdefghijklmnopqrstuvwxyz and more", 40},
        {"long text", long_text, 200},
    };
    for (const std::size_t capacity : {std::size_t{8192}, std::size_t{3}}) {
        for (const auto& k : cases) {
            TextContextImpl c;
            c.shaped_words_cache = decltype(c.shaped_words_cache)(capacity);
            const FontId id = *c.add_font_mem(dejavu());
            (void)c.add_font_mem(hebrew());
            const TextSettings s = TextSettings::make(std::array{id}, 14);
            std::vector<ByteRange> expected;
            for (std::size_t start = 0; start < k.text.size();) {
                TextContextImpl fresh;
                const FontId fid = *fresh.add_font_mem(dejavu());
                (void)fresh.add_font_mem(hebrew());
                const auto m = textlayout::shape(0, 0, fresh, TextSettings::make(std::array{fid}, 14),
                                                 std::string_view(k.text).substr(start), k.width);
                if (!m || m->final_byte_index == 0) break;
                expected.emplace_back(start, start + m->final_byte_index);
                start += m->final_byte_index;
            }
            ASSERT_GT(expected.size(), 1u) << k.name;
            EXPECT_EQ(c.break_text_vec(k.text, s, k.width), expected) << k.name << ", capacity " << capacity;
            EXPECT_EQ(c.break_text_vec(k.text, s, k.width), expected) << k.name << " again";
        }
    }
}

} // namespace
