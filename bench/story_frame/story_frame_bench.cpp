// One frame of the story graph tab, timed as processor time of the UI thread spent in the drawing
// pass and the canvas recording (the GPU flush after it is not counted), median of the rounds:
//   fit:        the generated 1,000-event story zoomed to fit, against the same number of plain
//               rectangle fills and straight lines without text (goal at most 4x);
//   zoomed in:  on about a tenth of the nodes, against fit (goal at most 0.3x);
//   event view: 1,000 alternatives that change one aspect, in the event view against the default
//               view of the same story (goal at most 3x);
//   taken:      a story of 10,000 events read on a worker, as the tool reads one that large: the
//               frame that takes it, its update and its first drawing (goal at most 100 ms);
// and each frame against 16.7 ms.
//
// Usage: story_frame_bench [rounds]
#include "bench/story_frame/story_views.h"
#include "bench/support/generated_story.h"
#include "platform/gpu/testing/offscreen.h"
#include "story_graph/braidline_editor/renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace story_frame;
using braidline_editor::renderer::GraphRenderer;

double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Bench {
    GraphRenderer renderer;
    gpu::Texture target;
    int rounds;

    // Median processor time of `record`, each round flushed afterwards so the next starts empty.
    double frame_ms(const std::function<void()>& record) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            double t0 = thread_ms();
            record();
            times.push_back(thread_ms() - t0);
            if (auto commands = renderer.canvas.flush_to_output(target))
                (void)gpu::testing::offscreen().queue.submit(std::move(*commands));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
    double story_ms(const Editor& editor) {
        return frame_ms([&] { editor.render(renderer); });
    }
    // The frame that finds the worker's story read: the take, one update and the drawing.
    double taken_ms(const std::filesystem::path& file) {
        pellock::store::DocumentStore store;
        Editor editor = Editor::create(std::make_unique<braidline_editor::HostDialogs>(), W, H);
        if (!editor.open_path(file, &store) || !editor.opening()) std::exit(1);
        for (;;) {
            double t0 = thread_ms();
            editor.finish_opening(false);
            if (!editor.opening()) {
                editor.update(1.0f / 60);
                editor.render(renderer);
                double took = thread_ms() - t0;
                if (auto commands = renderer.canvas.flush_to_output(target))
                    (void)gpu::testing::offscreen().queue.submit(std::move(*commands));
                if (editor.graph().events.size() != 10000) std::exit(1);
                return took;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    double plain_ms(std::size_t nodes, std::size_t edges) {
        return frame_ms([&] {
            renderer.canvas.clear_rect({0, 0}, {W, H}, vexel_g::Color::rgba8(64, 64, 64, 255));
            auto paint = vexel_g::Paint::color(vexel_g::Color::rgba8(0, 0, 0, 255));
            vexel_g::StrokeSettings stroke;
            stroke.width = 4;
            for (std::size_t i = 0; i < nodes; ++i) {
                float x = static_cast<float>(i % 40) * 30 - 600, y = static_cast<float>(i / 40 % 24) * 30 - 350;
                renderer.canvas.fill_path(vexel_g::Path::rect(x, y, 24, 12), paint);
            }
            for (std::size_t i = 0; i < edges; ++i) {
                vexel_g::Path line;
                float x = static_cast<float>(i % 40) * 30 - 600, y = static_cast<float>(i / 40 % 24) * 30 - 350;
                line.move_to(x, y);
                line.line_to(x + 200, y + 90);
                renderer.canvas.stroke_path(line, paint, stroke);
            }
        });
    }
};

void report(std::string_view what, double ms, double anchor_ms, std::string_view anchor, double goal) {
    double ratio = ms / anchor_ms;
    fmt::print("{:<11} {:8.3f} ms  {:8.3f} ms {:<14} ratio {:6.3f} (goal {} {})  {:5.2f} of 16.7 ms\n", what, ms,
               anchor_ms, anchor, ratio, ratio <= goal ? "met," : "MISSED,", goal, ms / 16.7);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const auto& gpu = gpu::testing::offscreen();
    auto renderer = braidline_editor::renderer::create_graph_renderer(gpu.device, gpu.queue, {W, H});
    auto target = gpu::testing::make_target(gpu.device, W, H);
    if (!renderer || !target) return 1;
    Bench bench{std::move(*renderer), *target, rounds};

    Editor story = editor_for(bench_support::generated_story());
    Counter fit = count(story);
    bench.story_ms(story); // warm the text caches
    double fit_ms = bench.story_ms(story);
    double plain = bench.plain_ms(fit.nodes, fit.edges);
    fmt::print("fit: {} nodes and {} edges issued at zoom {:.3f}\n", fit.nodes, fit.edges, story.zoom);
    report("fit", fit_ms, plain, "plain shapes", 4);
    // Where the time goes: the controller's pass alone, issuing into a counter.
    double pass_ms = bench.frame_ms([&] { (void)count(story); });
    fmt::print("  of which the controller's pass: {:.3f} ms; the rest is canvas recording (paths, gradients, text)\n",
               pass_ms);

    // The laid-out story is far taller than wide, so zooming by the square root of ten would still
    // show a third of it: zoom on until about a tenth of the nodes is issued.
    Counter near = count(story);
    while (near.nodes * 10 > fit.nodes) {
        story.zoom_by(1.05f);
        near = count(story);
    }
    bench.story_ms(story);
    double near_ms = bench.story_ms(story);
    fmt::print("zoomed in: {} nodes and {} edges issued at zoom {:.3f}\n", near.nodes, near.edges,
               story.zoom);
    report("zoomed in", near_ms, fit_ms, "fit", 0.3);

    Editor one = editor_for(one_aspect_story());
    bench.story_ms(one);
    double default_ms = bench.story_ms(one);
    one.view_mode = 2;
    Counter pairs = count(one);
    double event_ms = bench.story_ms(one);
    fmt::print("event view: {} lines issued\n", pairs.edges);
    report("event view", event_ms, default_ms, "default view", 3);

    std::string dir = (std::filesystem::temp_directory_path() / "story-frame-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) return 1;
    const std::filesystem::path large = std::filesystem::path(dir) / "large.brdx";
    if (!pellock::Document<Graph>(bench_support::generated_story(10000)).save_as(large)) return 1;
    std::vector<double> takes;
    for (int r = 0; r < std::max(3, rounds / 3); ++r) takes.push_back(bench.taken_ms(large));
    std::sort(takes.begin(), takes.end());
    const double taken = takes[takes.size() / 2];
    fmt::print("{:<11} {:8.3f} ms  (goal <= 100 ms: {})  {:5.2f} of 16.7 ms\n", "taken", taken,
               taken <= 100 ? "met" : "MISSED", taken / 16.7);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
