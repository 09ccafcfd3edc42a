// The Draw pane at the sizes a long session reaches.
//
// - Frame time at 10, 100 and 1,000 strokes (wavy strokes of about 30 kept points, spread over a
//   1280 x 720 pane), with the per-stroke outline cache and without it, split into the outlines and
//   their fills on the canvas, everything until submitted (the canvas's flush and the driver's GL
//   calls) and the whole frame until the GPU has drawn it: t(1000)/t(10), uncached against cached,
//   and t(1000) against the 16.7 ms budget of a 60 Hz frame (goal: 1,000 strokes within it with the
//   cache), with an empty pane's frame as the anchor; a frame of an unchanged drawing, frames
//   while a stroke is dragged over 1,000 strokes (their layer copied, the live stroke painted), and
//   the frame after such a stroke is finished (only it painted onto the layer, which the pane shows),
//   median of nine.
// - The time to finish stroke 1,000 against stroke 10, the pane bound to a document store (every
//   finish commits an undo step and publishes the drawing's text).
// - Resident memory grown by 1,000 finished strokes (history, store text, caches) against the
//   drawing's own text size (goal <= 20x), and what the pane's kept outlines add after a frame.
#include "bench/support/frame_png.h"
#include "platform/gpu/testing/offscreen.h"
#include "shapes/draw_tool/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using gpu::testing::offscreen;
using namespace vector_draw::app;

constexpr std::array<std::uint32_t, 2> pane{1280, 720};
constexpr double budget_ms = 1000.0 / 60.0;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// This thread's processor time, which other programs on a busy machine do not inflate.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A drag of 60 samples: a wave across part of the pane, never retracing an earlier one by much.
std::vector<StrokePoint> wave(std::mt19937& rng) {
    std::uniform_real_distribution<float> x0(20, 1000), y0(40, 680), phase(0, 6.28f);
    const float x = x0(rng), y = y0(rng), p = phase(rng);
    std::vector<StrokePoint> samples;
    for (int i = 0; i < 60; ++i) {
        const float t = static_cast<float>(i);
        samples.push_back({{x + t * 4.0f, y + 18.0f * std::sin(p + t * 0.25f)}, 1.0f});
    }
    return samples;
}

void drag(DrawSession& s, const std::vector<StrokePoint>& samples) {
    s.start_stroke();
    for (const auto& sample : samples) s.add_sample(sample.position);
    s.finish_stroke();
}

std::vector<SharedStroke> strokes(std::size_t count) {
    std::mt19937 rng(7);
    std::vector<SharedStroke> out;
    while (out.size() < count) {
        if (auto made = vector_draw::stroke::process_stroke(wave(rng), PALETTE[out.size() % 4]))
            out.push_back(std::make_shared<const FinishedStroke>(std::move(*made)));
    }
    return out;
}

struct FrameTimes {
    double outlines_ms = 0; // processor time of the strokes' outlines and their fills on the canvas
    double submitted_ms = 0; // processor time until submitted: also the canvas's flush and the driver's GL calls
    double finished_ms = 0;  // wall time until the GPU (here the software rasteriser) has drawn it
};

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// One frame as the pane renders it when the drawing changed (VectorDrawApp::render without its
// reuse of frames and of the strokes' layer), timed in its parts.
FrameTimes timed_frame(VectorDrawApp& app) {
    FrameTimes t;
    const auto start = clock_type::now();
    const double cpu = thread_ms();
    vexel_g::Canvas& canvas = *app.canvas;
    canvas.set_size(pane[0], pane[1], 1.0f);
    canvas.clear_rect({0, 0}, {static_cast<float>(pane[0]), static_cast<float>(pane[1])}, background);
    for (const SharedStroke& stroke : app.session.strokes()) {
        if (app.cache_outlines) app.outlines.draw(canvas, stroke);
        else render_finished_stroke(canvas, *stroke);
    }
    app.outlines.end_frame();
    t.outlines_ms = thread_ms() - cpu;
    if (auto commands = canvas.flush_to_output(app.offscreen->texture)) (void)app.queue.submit(std::move(*commands));
    t.submitted_ms = thread_ms() - cpu;
    (void)offscreen().device.wait_idle();
    t.finished_ms = ms_since(start);
    return t;
}

// Median milliseconds per frame part, after one frame that makes the target and fills the cache.
FrameTimes frame_ms(VectorDrawApp& app, int frames) {
    app.render(pane, 1.0f);
    (void)offscreen().device.wait_idle();
    std::vector<double> outlines, submitted, finished;
    for (int i = 0; i < frames; ++i) {
        const FrameTimes t = timed_frame(app);
        outlines.push_back(t.outlines_ms);
        submitted.push_back(t.submitted_ms);
        finished.push_back(t.finished_ms);
    }
    return {median(outlines), median(submitted), median(finished)};
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

const char* met(bool ok) { return ok ? "met" : "MISSED"; }

} // namespace

int main() {
    VectorDrawApp app(offscreen().device, offscreen().queue, gpu::TextureFormat::Rgba8Unorm);
    if (!app.canvas) {
        std::fputs("no canvas\n", stderr);
        return 1;
    }

    std::printf("Frame time of a %u x %u pane (median ms: outlines and fills / until submitted / GPU work included)\n",
                pane[0], pane[1]);
    app.session.document.change([](Drawing& d) { d.strokes.clear(); });
    const FrameTimes empty = frame_ms(app, 31);
    std::printf("  anchor, no strokes: %7.2f / %7.2f / %8.2f\n", empty.outlines_ms, empty.submitted_ms,
                empty.finished_ms);
    FrameTimes cached[3], uncached[3];
    const std::size_t sizes[3] = {10, 100, 1000};
    for (int i = 0; i < 3; ++i) {
        app.session.document.change([&](Drawing& d) { d.strokes = strokes(sizes[i]); });
        const int frames = sizes[i] == 1000 ? 9 : 31;
        app.cache_outlines = true;
        cached[i] = frame_ms(app, frames);
        app.cache_outlines = false;
        uncached[i] = frame_ms(app, frames);
        std::printf("  %5zu strokes, cached:   %7.2f / %7.2f / %8.2f\n", sizes[i], cached[i].outlines_ms,
                    cached[i].submitted_ms, cached[i].finished_ms);
        std::printf("  %5zu strokes, uncached: %7.2f / %7.2f / %8.2f   uncached/cached outlines %.2f, whole %.2f\n",
                    sizes[i], uncached[i].outlines_ms, uncached[i].submitted_ms, uncached[i].finished_ms,
                    uncached[i].outlines_ms / cached[i].outlines_ms, uncached[i].finished_ms / cached[i].finished_ms);
    }
    app.cache_outlines = true;
    app.render(pane, 1.0f);
    (void)offscreen().device.wait_idle();
    std::vector<double> idle;
    for (int i = 0; i < 31; ++i) {
        const auto start = clock_type::now();
        app.render(pane, 1.0f);
        (void)offscreen().device.wait_idle();
        idle.push_back(ms_since(start));
    }
    std::printf("   1000 strokes, unchanged since the last frame (nothing painted): %.3f ms\n", median(idle));
    // Dragging over them: the strokes' layer is copied and the live stroke grows by a sample a frame.
    app.session.color_index = 1;
    app.session.start_stroke();
    std::vector<double> dragging_cpu, dragging;
    for (int i = 0; i < 31; ++i) {
        app.session.add_sample({100.0f + static_cast<float>(i) * 12.0f, 360.0f + 40.0f * std::sin(i * 0.3f)});
        const auto start = clock_type::now();
        const double cpu = thread_ms();
        app.render(pane, 1.0f);
        dragging_cpu.push_back(thread_ms() - cpu);
        (void)offscreen().device.wait_idle();
        dragging.push_back(ms_since(start));
    }
    // Finishing it and eight more, each dragged over frames as the pane draws them: only the new
    // stroke is painted onto the layer.
    app.session.finish_stroke();
    std::vector<double> after_finish;
    std::mt19937 more(13);
    for (int stroke = 0;; ++stroke) {
        const auto start = clock_type::now();
        app.render(pane, 1.0f);
        (void)offscreen().device.wait_idle();
        after_finish.push_back(ms_since(start));
        if (stroke == 8) break;
        app.session.color_index = static_cast<std::size_t>(stroke) % 4;
        app.session.start_stroke();
        const auto samples = wave(more);
        for (std::size_t i = 0; i < samples.size(); i += 6) {
            app.session.add_sample(samples[i].position);
            app.render(pane, 1.0f);
            (void)offscreen().device.wait_idle(); // as a shown frame has been drawn
        }
        app.session.finish_stroke();
    }
    (void)offscreen().device.wait_idle();
    if (const VectorDrawApp::PaneImage shown = app.pane_image(); shown.texture != nullptr)
        bench_support::write_frame_png(offscreen(), *shown.texture, "draw_1001_strokes", shown.bottom_row_first);
    const double finished_ms = median(after_finish);
    std::printf("   1000 strokes, the frame after one more is finished (median of 9): %.2f ms with the software GPU; "
                "against the budget %.2f (%s), against the empty-pane anchor %.1f\n",
                finished_ms, finished_ms / budget_ms, met(finished_ms <= budget_ms), finished_ms / empty.finished_ms);
    app.session.live.clear();
    app.session.drawing = false;
    const double drag_ms = median(dragging);
    std::printf("   1000 strokes, dragging a stroke over them (their layer copied): %.2f ms until submitted, %.2f ms "
                "with the software GPU; against the budget %.2f (%s), against the empty-pane anchor %.1f\n",
                median(dragging_cpu), drag_ms, drag_ms / budget_ms, met(drag_ms <= budget_ms), drag_ms / empty.finished_ms);
    std::printf("  t(1000)/t(10), whole frame: cached %.1f, uncached %.1f\n", cached[2].finished_ms / cached[0].finished_ms,
                uncached[2].finished_ms / uncached[0].finished_ms);
    std::printf("  t(1000) cached against the %.1f ms budget: outlines and fills %.2f (%s), until submitted %.2f (%s), "
                "with the software GPU %.2f (%s); whole frame against the empty-pane anchor %.1f\n",
                budget_ms, cached[2].outlines_ms / budget_ms, met(cached[2].outlines_ms <= budget_ms),
                cached[2].submitted_ms / budget_ms, met(cached[2].submitted_ms <= budget_ms),
                cached[2].finished_ms / budget_ms, met(cached[2].finished_ms <= budget_ms),
                cached[2].finished_ms / empty.finished_ms);

    // Finishing strokes through a store-bound session, from an empty drawing.
    const fs::path dir = fs::temp_directory_path() / fmt::format("draw-bench-{}", getpid());
    fs::create_directories(dir);
    const double before_mb = resident_mb();
    pellock::store::DocumentStore store;
    DrawSession session;
    session.open_with_store(dir / "bench.shapes", store);
    std::mt19937 rng(11);
    std::vector<double> early, late;
    for (std::size_t n = 1; n <= 1000; ++n) {
        session.color_index = n % 4;
        const auto samples = wave(rng);
        const auto start = clock_type::now();
        drag(session, samples);
        const double ms = ms_since(start);
        if (n >= 6 && n <= 14) early.push_back(ms);
        if (n >= 992) late.push_back(ms);
    }
    const double t10 = median(early), t1000 = median(late);
    std::printf("\nFinishing a stroke (commit and publish; median of 9 around each)\n");
    std::printf("  stroke 10: %.3f ms, stroke 1,000: %.3f ms, ratio %.1f (%zu strokes, %zu undo steps)\n",
                t10, t1000, t1000 / t10, session.strokes().size(),
                session.document.document().history.size());
    const auto whole = clock_type::now();
    const std::string full = to_text(session.strokes());
    std::printf("  anchor: writing the whole %.2f MB text afresh takes %.3f ms; stroke 1,000 against it %.2f\n",
                static_cast<double>(full.size()) / (1024.0 * 1024.0), ms_since(whole), t1000 / ms_since(whole));

    const double grown_mb = resident_mb() - before_mb;
    const double text_mb = static_cast<double>(session.document.value().store().size()) / (1024.0 * 1024.0);
    std::printf("\nResident memory after 1,000 strokes\n");
    std::printf("  grown by %.1f MB for a %.2f MB drawing text: %.1fx (goal <= 20x: %s)\n", grown_mb, text_mb,
                grown_mb / text_mb, met(grown_mb / text_mb <= 20.0));
    const double pane_before = resident_mb();
    app.session.document.change([&](Drawing& d) { d.strokes = session.strokes(); });
    app.cache_outlines = true;
    app.render(pane, 1.0f);
    (void)offscreen().device.wait_idle();
    std::printf("  the pane's kept outlines after one frame add %.1f MB (%.1fx the text)\n",
                resident_mb() - pane_before, (resident_mb() - pane_before) / text_mb);
    fs::remove_all(dir);
    return 0;
}
