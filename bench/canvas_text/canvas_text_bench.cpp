// Draws 2,000 labels of 14-pixel text covering about 2,000 distinct glyphs of DejaVu Sans: a cold
// frame (empty glyph atlas, every glyph rasterised by eight GPU passes) against FreeType rendering the
// same glyphs with FT_Render_Glyph, and a warm frame (atlas filled) against the cold one, each the
// median of a few runs with its spread. Then lays out a 10,000-word text into lines, cold (empty
// caches) and warm.
//
//   SDL_VIDEODRIVER=offscreen build/bench/canvas_text/canvas_text_bench

#include "canvas2d/canvas.h"
#include "canvas2d/gpu_renderer.h"
#include "base/unicode.h"
#include "platform/fonts/fonts.h"
#include "platform/gpu/testing/offscreen.h"
#include "bench/support/frame_png.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fmt/format.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace {

const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The anchor: the same text broken into lines of `width` pixels by a plain shaper and line breaker
// with no caches: the break opportunities of the whole text once, every piece between two of them
// shaped, and lines filled greedily.
std::size_t shaper_lines(hb_font_t* font, float scale, const std::string& text, float width) {
    const std::vector<std::size_t> breaks = fonts::line_break_opportunities(text);
    hb_buffer_t* buffer = hb_buffer_create();
    std::size_t lines = 1, piece = 0;
    float line = 0;
    for (const std::size_t end : breaks) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data() + piece, static_cast<int>(end - piece), 0, -1);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        float w = 0;
        for (unsigned g = 0; g < count; ++g)
            w += static_cast<float>(pos[g].x_advance) * scale;
        if (line + w >= width && line > 0) {
            ++lines;
            line = 0;
        }
        line += w;
        piece = end;
    }
    hb_buffer_destroy(buffer);
    return lines;
}

// 10,000 words of one to three syllables, and the same words in another order.
std::pair<std::string, std::string> words_texts() {
    std::mt19937 rng(3);
    const char* syllables[] = {"ka", "lo", "mi", "ren", "ta", "vo", "sel", "dun", "pri", "ge", "ho", "wa"};
    std::vector<std::string> words;
    for (int w = 0; w < 10000; ++w) {
        std::string word;
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k)
            word += syllables[rng() % 12];
        words.push_back(word + ' ');
    }
    std::pair<std::string, std::string> texts;
    for (const auto& w : words)
        texts.first += w;
    std::shuffle(words.begin(), words.end(), rng);
    for (const auto& w : words)
        texts.second += w;
    return texts;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

} // namespace

int main() {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, font_path, 0, &face) != 0) {
        fmt::print(stderr, "cannot open {}\n", font_path);
        return 1;
    }
    // About 2,000 characters the font has, leaving out combining marks and controls.
    std::vector<char32_t> chars;
    for (char32_t c = 0x21; c < 0x3000 && chars.size() < 2000; ++c) {
        if ((c >= 0x7f && c < 0xa0) || (c >= 0x300 && c < 0x370) || (c >= 0x483 && c < 0x48a)) continue;
        if (FT_Get_Char_Index(face, c) != 0) chars.push_back(c);
    }
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < 2000; ++i) {
        std::string label;
        for (std::size_t k = 0; k < 8; ++k)
            base::append_utf8(label, chars[(i * 8 + k) % chars.size()]);
        labels.push_back(std::move(label));
    }

    auto gpu = gpu::testing::make_offscreen();
    if (!gpu) {
        fmt::print(stderr, "no GPU device: {}\n", gpu.error().message);
        return 1;
    }
    auto output = *gpu::testing::make_target(gpu->device, 1920, 1080);
    // A new canvas (empty atlas) per cold frame; warm frames follow on the same canvas. Each figure
    // is the median of a few runs, with their spread, so that a loaded machine shows as spread.
    constexpr int canvas_runs = 3;
    std::vector<double> colds, warms;
    std::size_t keys = 0, pages = 0;
    for (int run = 0; run < canvas_runs; ++run) {
        auto canvas = *vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(gpu->device, gpu->queue));
        const auto id = canvas.add_font(font_path);
        if (!id) return 1;
        const auto settings = vexel_g::text::TextSettings::make(std::array{*id}, 14);
        const auto frame = [&] {
            const auto start = std::chrono::steady_clock::now();
            canvas.set_size(1920, 1080, 1);
            canvas.clear_rect({0, 0}, {1920, 1080}, {0, 0, 0, 1});
            for (std::size_t i = 0; i < labels.size(); ++i)
                (void)canvas.fill_text(static_cast<float>(20 + (i % 16) * 118), static_cast<float>(20 + (i / 16) * 8.5),
                                       labels[i], vexel_g::Paint::color({1, 1, 1, 1}), settings);
            if (auto buffer = canvas.flush_to_output(output)) (void)gpu->queue.submit(*buffer);
            (void)gpu->device.wait_idle();
            return ms_since(start);
        };
        colds.push_back(frame());
        if (run == 0) bench_support::write_frame_png(*gpu, output, "canvas_text_cold");
        keys = canvas.glyph_atlas().glyph_count();
        pages = canvas.glyph_atlas().texture_count();
        for (int k = 0; k < 3; ++k)
            warms.push_back(frame());
        if (run == 0) bench_support::write_frame_png(*gpu, output, "canvas_text_warm");
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double cold = median(colds), warm = median(warms);

    FT_Set_Pixel_Sizes(face, 0, 14);
    const auto ft_start = std::chrono::steady_clock::now();
    for (char32_t c : chars) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    }
    const double freetype = ms_since(ft_start);

    fmt::print("adapter: {}\n", gpu->adapter.info().name);
    fmt::print("2,000 labels, {} distinct characters, 14 px: {} atlas keys on {} pages\n", chars.size(), keys, pages);
    fmt::print("cold frame (empty atlas):  {:9.2f} ms   median of {}, {:.2f} to {:.2f}\n", cold, colds.size(),
               *std::min_element(colds.begin(), colds.end()), *std::max_element(colds.begin(), colds.end()));
    fmt::print("warm frame:                {:9.2f} ms   median of {}, {:.2f} to {:.2f}\n", warm, warms.size(),
               *std::min_element(warms.begin(), warms.end()), *std::max_element(warms.begin(), warms.end()));
    fmt::print("warm / cold = {:.3f} (goal <= 0.1: {}); the slowest warm over the fastest cold = {:.3f}\n", warm / cold,
               verdict(warm <= 0.1 * cold), *std::max_element(warms.begin(), warms.end()) /
                                               *std::min_element(colds.begin(), colds.end()));
    fmt::print("FreeType FT_Render_Glyph:  {:9.2f} ms   cold / FreeType = {:.1f}x\n", freetype, cold / freetype);

    // A 10,000-word text (about 1,900 distinct words) broken into lines of 600 pixels, beside a plain
    // shaper and line breaker doing the same.
    const auto [text, other] = words_texts();
    std::ifstream in(font_path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Each figure is the best of a few runs: only a quiet run tells the work apart from the load.
    constexpr int runs = 5;
    double layout_cold = 1e30, layout_warm = 1e30, layout_words = 1e30;
    std::size_t lines = 0;
    for (int k = 0; k < runs; ++k) {
        vexel_g::text::TextContextImpl layout;
        const auto lid = *layout.add_font_mem(bytes);
        const auto ls = vexel_g::text::TextSettings::make(std::array{lid}, 14);
        auto start = std::chrono::steady_clock::now();
        lines = layout.break_text_vec(text, ls, 600).size();
        layout_cold = std::min(layout_cold, ms_since(start));
        start = std::chrono::steady_clock::now();
        (void)layout.break_text_vec(text, ls, 600);
        layout_warm = std::min(layout_warm, ms_since(start));
        // The same words in another order: every word is shaped already, the text itself is new.
        start = std::chrono::steady_clock::now();
        (void)layout.break_text_vec(other, ls, 600);
        layout_words = std::min(layout_words, ms_since(start));
    }

    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(face->units_per_EM) * 64, 0, 0);
    hb_font_t* hb = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(hb, FT_LOAD_NO_HINTING);
    const float hb_scale = 14.0f / static_cast<float>(face->units_per_EM) / 64.0f;
    double anchor = 1e30;
    std::size_t anchor_lines = 0;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        anchor_lines = shaper_lines(hb, hb_scale, text, 600);
        anchor = std::min(anchor, ms_since(start));
    }
    hb_font_destroy(hb);
    fmt::print("10,000 words into {} lines (the plain shaper: {} lines), best of {} runs\n", lines, anchor_lines, runs);
    fmt::print("  HarfBuzz + ICU breaks, no caches:   {:9.2f} ms\n", anchor);
    fmt::print("  first call (empty caches):          {:9.2f} ms   {:.2f}x the shaper (goal <= 5x: {})\n", layout_cold,
               layout_cold / anchor, verdict(layout_cold <= 5 * anchor));
    fmt::print("  the same words in another order:   {:9.2f} ms   {:.2f}x the shaper (goal <= 1.5x: {})\n",
               layout_words, layout_words / anchor, verdict(layout_words <= 1.5 * anchor));
    fmt::print("  the same text again:                {:9.2f} ms   {:.3f}x the shaper (goal <= 1.5x: {})\n",
               layout_warm, layout_warm / anchor, verdict(layout_warm <= 1.5 * anchor));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
