// The Image tool on large sprites, each part in a child process of its own so that one part's
// memory does not hide another's:
//   frames: the four panes drawn per frame (GUI harness on an offscreen GL context, so textures
//           are really uploaded) for a 256 x 256 sprite of 64 frames with 4 adjusted layers,
//           against a 32 x 32 one-frame sprite; idle and while painting a stroke. Goal <= 16 ms.
//   memory: resident memory added by 50 strokes (each one undo step) over the big sprite, divided
//           by the sprite's raw pixel size. Goal <= 4.
//   fill:   flood fill of a flat 4096 x 4096 layer against a plain loop writing the same pixels,
//           and the fill's peak extra memory against the layer's size. Goal <= 5x, below 1.
//
// Usage: sprite_bench [--only frames|memory|fill]
#include "image_tools/dotwright/ui.h"

#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace dotwright;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t peak_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

sprite::Sprite big_sprite() {
    std::mt19937 rng(256);
    sprite::Sprite s = sprite::Sprite::create(256, 256);
    sprite::Frame& f = s.frames[0];
    for (int i = 1; i < 4; ++i) f.add_layer(256, 256);
    for (sprite::Layer& l : f.layers) {
        for (sprite::Color& c : l.pixels.edit())
            c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                 static_cast<std::uint8_t>(rng() % 2 ? 255 : 0)};
    }
    f.layers[1].adjustments.push_back({sprite::Adjustment::plain(sprite::AdjustmentKind::Grayscale), true});
    f.layers[2].adjustments.push_back({sprite::Adjustment::brightness(30), true});
    f.layers[3].adjustments.push_back({sprite::Adjustment::outline({0, 0, 0, 255}), true});
    f.layers[3].opacity = 200;
    const sprite::Frame first = f; // f does not survive the list growing
    for (int i = 1; i < 64; ++i) {
        s.frames.push_back(first);
        // Each frame its own pixels, as an animation has.
        for (sprite::Layer& l : s.frames.back().layers) l.pixels.edit()[static_cast<std::size_t>(i)] = {1, 2, 3, 255};
    }
    return s;
}

struct FrameTimes {
    double idle_ms = 0;
    double painting_ms = 0;
};

FrameTimes pane_frames(sprite::Sprite s) {
    gui::testing::Harness h;
    h.set_display_size({1280, 800});
    app::App tool;
    tool.save_failed = [](const std::filesystem::path&) {};
    tool.document = app::PictureSession(pellock::Document<app::Picture>(app::Picture{std::move(s)}));
    auto frame = [&] {
        h.frame([&](gui::Ui& root) {
            root.child("canvas", gui::Rect{{0, 0}, {800, 600}}, [&](gui::Ui& ui) { panels::Canvas(tool).ui(ui); });
            root.child("tools", gui::Rect{{800, 0}, {1000, 800}}, [&](gui::Ui& ui) { panels::Tools(tool).ui(ui); });
            root.child("layers", gui::Rect{{1000, 0}, {1280, 800}}, [&](gui::Ui& ui) { panels::Layers(tool).ui(ui); });
            root.child("frames", gui::Rect{{0, 600}, {800, 800}}, [&](gui::Ui& ui) { panels::Filmstrip(tool).ui(ui); });
        });
    };
    for (int i = 0; i < 3; ++i) frame(); // the first frames upload every texture
    constexpr int frames = 60;
    FrameTimes out;
    auto t = Clock::now();
    for (int i = 0; i < frames; ++i) frame();
    out.idle_ms = ms_since(t) / frames;
    // A held stroke moving across the picture: the canvas and one thumbnail change every frame.
    const gui::Rect picture = ui::picture_rect(gui::Rect{{0, 0}, {800, 600}}, tool);
    h.pointer_move({picture.min.x + 2, picture.min.y + 2});
    h.button_down();
    frame();
    t = Clock::now();
    for (int i = 0; i < frames; ++i) {
        h.pointer_move({picture.min.x + 2 + picture.width() * i / frames, picture.min.y + picture.height() * i / frames});
        frame();
    }
    out.painting_ms = ms_since(t) / frames;
    h.button_up();
    frame();
    return out;
}

void frames_part() {
    (void)gpu::testing::offscreen(); // a current GL context, so the panes upload their textures
    {
        const sprite::Sprite s = big_sprite();
        auto t = Clock::now();
        for (int i = 0; i < 20; ++i) (void)s.frames[0].composite(s.width, s.height);
        fmt::print("frames: flattening one 256x256 frame of 4 adjusted layers: {:.2f} ms\n", ms_since(t) / 20);
    }
    const FrameTimes big = pane_frames(big_sprite());
    const FrameTimes small = pane_frames(sprite::Sprite::create(32, 32));
    fmt::print("frames: 256x256x64 frames x4 layers: idle {:.2f} ms, painting {:.2f} ms per frame\n", big.idle_ms,
               big.painting_ms);
    fmt::print("frames: 32x32x1 anchor:               idle {:.2f} ms, painting {:.2f} ms per frame\n", small.idle_ms,
               small.painting_ms);
    fmt::print("frames: ratio idle {:.2f}, painting {:.2f}; goal <= 16 ms per frame: {}\n", big.idle_ms / small.idle_ms,
               big.painting_ms / small.painting_ms, std::max(big.idle_ms, big.painting_ms) <= 16.0 ? "met" : "NOT met");
}

void memory_part() {
    const std::size_t before = resident_bytes();
    app::App tool;
    tool.document = app::PictureSession(pellock::Document<app::Picture>(app::Picture{big_sprite()}));
    const std::size_t raw = 256u * 256u * 4u * 4u * 64u;
    const std::size_t loaded = resident_bytes();
    tool.color = {255, 0, 0, 255};
    double stroke_ms = 0;
    for (int i = 0; i < 50; ++i) {
        tool.current_frame = static_cast<std::size_t>(i) % 64;
        const std::int32_t y = i * 5 % 256;
        auto t = Clock::now();
        tool.apply_tool(tool.canvas_size(), tools::PointerPhase::Press, {0, y});
        for (std::int32_t x = 8; x < 256; x += 8) tool.apply_tool(tool.canvas_size(), tools::PointerPhase::Drag, {x, y});
        tool.apply_tool(tool.canvas_size(), tools::PointerPhase::Release, {255, y});
        stroke_ms += ms_since(t);
    }
    const std::size_t after = resident_bytes();
    fmt::print(
        "memory: raw sprite {:.1f} MiB, resident after loading {:.1f} MiB, after 50 strokes {:.1f} MiB "
        "({} undo steps, {:.2f} ms per stroke with its commit)\n",
        raw / 1048576.0, (loaded - before) / 1048576.0, (after - before) / 1048576.0,
        tool.document.document().history.size() - 1, stroke_ms / 50);
    const double ratio = static_cast<double>(after - before) / static_cast<double>(raw);
    fmt::print("memory: ratio {:.2f} of the raw size; goal <= 4: {}\n", ratio, ratio <= 4 ? "met" : "NOT met");
}

void fill_part() {
    constexpr std::int32_t side = 4096;
    const sprite::Color paper{200, 200, 200, 255}, ink{10, 20, 30, 255};
    std::vector<sprite::Color> layer(std::size_t{side} * side, paper);
    const std::size_t layer_bytes = layer.size() * sizeof(sprite::Color);
    // The anchor: the same pixels written by a plain loop.
    auto t = Clock::now();
    for (sprite::Color& c : layer) c = ink;
    const double loop_ms = ms_since(t);
    std::fill(layer.begin(), layer.end(), paper);
    const std::size_t peak_before = peak_bytes();
    t = Clock::now();
    tools::flood_fill(layer, {side, side}, {side / 2, side / 2}, ink);
    const double fill_ms = ms_since(t);
    const std::size_t extra = peak_bytes() - peak_before;
    const bool all = std::all_of(layer.begin(), layer.end(), [&](const sprite::Color& c) { return c == ink; });
    fmt::print("fill: 4096x4096 flat layer {:.1f} ms, plain loop {:.1f} ms, ratio {:.2f}; goal <= 5x: {}{}\n", fill_ms,
               loop_ms, fill_ms / loop_ms, fill_ms / loop_ms <= 5 ? "met" : "NOT met", all ? "" : " (WRONG PIXELS)");
    fmt::print("fill: peak extra memory {:.2f} MiB, layer {:.0f} MiB; goal below the layer: {}\n", extra / 1048576.0,
               layer_bytes / 1048576.0, extra < layer_bytes ? "met" : "NOT met");
}

void in_child(void (*part)()) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        part();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fmt::print("part failed (status {})\n", status);
}

} // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (only.empty() || only == "frames") in_child(frames_part);
    if (only.empty() || only == "memory") in_child(memory_part);
    if (only.empty() || only == "fill") in_child(fill_part);
    return 0;
}
