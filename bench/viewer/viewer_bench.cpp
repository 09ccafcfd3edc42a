// Idle frame time of the Viewer showing a 20,000-path SVG against a PNG of the same size (both
// 1024 × 1024 in a 1024 × 1024 view); a frame that draws the SVG again (the view moved) and its first
// showing against librsvg parsing and rendering it into a cairo image of the same size; and decoding
// plus first showing a 4096 × 4096 PNG against decoding it alone. Frames are timed until the GPU has
// finished them (a read-back ends each run). The SVG's figures are medians of several runs, ours and
// librsvg's taken in turn, so that a busy moment of a shared machine moves neither much; each is
// printed with the range of its runs.
#include "base/allocator.h"
#include "bench/support/frame_png.h"
#include "image_tools/viewer/viewport.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/images/codecs.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using gpu::testing::offscreen;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

images::Decoded noise_picture(std::uint32_t side) {
    images::Decoded image{side, side, images::PixelType::Rgb8, {}};
    image.bytes.resize(std::size_t{side} * side * 3);
    std::uint32_t x = 12345;
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return image;
}

struct FrameTimes {
    double submitted_ms = 0; // recording, tessellation and the GL calls, until the submit returns
    double finished_ms = 0;  // until the GPU has drawn it
};

// Milliseconds per idle frame of the current file, after the frame that loads it.
FrameTimes idle_frame_ms(viewer::editor::Editor& editor, const fs::path& file, int frames) {
    editor.open(file);
    editor.view_size = {1024, 1024};
    editor.viewport->render(editor, 1024, 1024);
    (void)gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    FrameTimes times;
    for (int i = 0; i < frames; ++i) {
        const auto start = clock_type::now();
        editor.viewport->render(editor, 1024, 1024);
        times.submitted_ms += seconds_since(start) * 1000.0 / frames;
        (void)gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
        times.finished_ms += seconds_since(start) * 1000.0 / frames;
    }
    return times;
}

// Milliseconds per frame that draws the current file again, the view moved by a pixel each time.
double moved_frame_ms(viewer::editor::Editor& editor, int frames) {
    const auto start = clock_type::now();
    for (int i = 0; i < frames; ++i) {
        editor.pan[0] += i % 2 == 0 ? 1.0f : -1.0f;
        editor.viewport->render(editor, 1024, 1024);
        (void)gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    }
    return seconds_since(start) * 1000.0 / frames;
}

// librsvg's parse and render of the drawing into a 1024 × 1024 image, and its render alone.
std::pair<double, double> librsvg_ms(const std::string& drawing) {
    const auto start = clock_type::now();
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(drawing.data()), drawing.size(), nullptr);
    if (handle == nullptr) return {0, 0};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, 1024, 1024};
    const auto render_start = clock_type::now();
    (void)rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_surface_flush(surface);
    const double render = seconds_since(render_start) * 1000.0, total = seconds_since(start) * 1000.0;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return {total, render};
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

struct Spread {
    double median = 0, least = 0, most = 0;
};

Spread spread_of(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2], runs.front(), runs.back()};
}

// Milliseconds from opening the file until its first frame is drawn, what was shown before it gone.
double first_showing_ms(viewer::editor::Editor& editor, const fs::path& file) {
    editor.viewport->drop_content(editor);
    const auto start = clock_type::now();
    editor.open(file);
    editor.view_size = {1024, 1024};
    editor.viewport->render(editor, 1024, 1024);
    (void)gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    return seconds_since(start) * 1000.0;
}

} // namespace

int main() {
    base::tune_allocator(); // as the program does
    std::string pattern = (fs::temp_directory_path() / "viewer_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;

    std::mt19937 random(20000);
    std::uniform_real_distribution<float> at(0, 1024), size(2, 24);
    std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024">)";
    for (int i = 0; i < 20000; ++i) {
        const float x = at(random), y = at(random), s = size(random);
        const unsigned colour = random() & 0xffffff;
        if (i % 3 == 0)
            drawing += fmt::format(R"(<path d="M{} {}l{} {}q{} {} {} {}z" fill="#{:06x}"/>)", x, y, s, 0, s, s, 0, s,
                                   colour);
        else if (i % 3 == 1)
            drawing += fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="#{:06x}" stroke="black"/>)", x, y, s / 2,
                                   colour);
        else
            drawing += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="#{:06x}"/>)", x, y, s, s, colour);
    }
    drawing += "</svg>";
    std::ofstream(dir / "paths.svg") << drawing;
    write_bytes(dir / "same.png", *images::encode(images::Codec::Png, noise_picture(1024)));
    const auto big = *images::encode(images::Codec::Png, noise_picture(4096));
    write_bytes(dir / "big.png", big);

    viewer::editor::Editor editor;
    if (!editor.attach_canvas(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm)) {
        fmt::print(stderr, "no canvas\n");
        return 1;
    }
    const int frames = 10, runs = 7;
    const FrameTimes png = idle_frame_ms(editor, dir / "same.png", frames);
    const FrameTimes svg = idle_frame_ms(editor, dir / "paths.svg", frames);
    bench_support::write_frame_png(offscreen(), editor.viewport->offscreen()->texture, "viewer_svg");
    std::vector<double> first_runs, moved_runs, rsvg_first_runs, rsvg_render_runs;
    for (int k = 0; k < runs; ++k) {
        first_runs.push_back(first_showing_ms(editor, dir / "paths.svg"));
        moved_runs.push_back(moved_frame_ms(editor, 3));
        const auto [first, render] = librsvg_ms(drawing);
        rsvg_first_runs.push_back(first);
        rsvg_render_runs.push_back(render);
    }
    const Spread first = spread_of(first_runs), moved = spread_of(moved_runs);
    const Spread rsvg_first = spread_of(rsvg_first_runs), rsvg_render = spread_of(rsvg_render_runs);
    std::vector<double> ratios;
    for (int k = 0; k < runs; ++k) ratios.push_back(first_runs[k] / rsvg_first_runs[k]);
    const Spread ratio = spread_of(ratios);
    fmt::print("idle frame, 1024 x 1024 view: PNG {:.3f} ms, 20,000-path SVG {:.3f} ms, ratio {:.2f} (goal <= 2: {})\n",
               png.finished_ms, svg.finished_ms, svg.finished_ms / png.finished_ms,
               verdict(svg.finished_ms <= 2 * png.finished_ms));
    fmt::print("  of which recorded and submitted: PNG {:.3f} ms, SVG {:.3f} ms\n", png.submitted_ms,
               svg.submitted_ms);
    const double first_ratio = first.median / rsvg_first.median;
    fmt::print("SVG first showing (open, parse, draw, GPU done), median of {}: {:.1f} ms ({:.1f} to {:.1f}); librsvg "
               "parse and render {:.1f} ms ({:.1f} to {:.1f}); ratio {:.2f} (goal <= 0.7: {}; run by run {:.2f} to "
               "{:.2f})\n",
               runs, first.median, first.least, first.most, rsvg_first.median, rsvg_first.least, rsvg_first.most,
               first_ratio, verdict(first_ratio <= 0.7), ratio.least, ratio.most);
    fmt::print("SVG drawn again (view moved), median: {:.1f} ms ({:.1f} to {:.1f}); librsvg render alone {:.1f} ms "
               "({:.1f} to {:.1f}); ratio {:.2f}\n",
               moved.median, moved.least, moved.most, rsvg_render.median, rsvg_render.least, rsvg_render.most,
               moved.median / rsvg_render.median);

    auto start = clock_type::now();
    auto decoded = images::decode(big);
    const double decode_ms = seconds_since(start) * 1000.0;
    if (!decoded) return 1;
    start = clock_type::now();
    editor.open(dir / "big.png");
    editor.view_size = {1024, 1024};
    editor.viewport->render(editor, 1024, 1024);
    (void)gpu::testing::read_back(offscreen(), editor.viewport->offscreen()->texture);
    const double first_ms = seconds_since(start) * 1000.0;
    fmt::print("4096 x 4096 PNG: decoding {:.1f} ms, decoding and first showing {:.1f} ms, ratio {:.2f}\n", decode_ms,
               first_ms, first_ms / decode_ms);
    fs::remove_all(dir);
    return 0;
}
