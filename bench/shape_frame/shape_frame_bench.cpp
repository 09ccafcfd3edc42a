// One frame of the Shape tab's canvas view at 1280 × 720 on the offscreen GPU, as the view draws it
// every frame: the grid, one filled path, a marker and a name per point. Timed twice, median of the
// rounds: as processor time of the UI thread recording the frame, and as wall time of the whole
// frame (recording, the flush and the GPU finishing it).
//   labels:  5,000 labelled points against the same 5,000 markers without names, drawn in the same
//            frame layout (goal at most 3x the whole frame: the glyphs come from the atlas, the
//            names past the view's small shaping caches are shaped again);
//   scale:   5,000 labelled points against 50 (reported; about 100x would mean no per-frame cost
//            besides the points themselves);
// and each frame against 16.7 ms.
//
// Usage: shape_frame_bench [rounds]
#include "platform/gpu/testing/offscreen.h"
#include "shapes/shape_tool/viewport.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using ga2::vector::Vector;
using shape_editor::editor::Editor;

constexpr std::uint32_t W = 1280, H = 720;

double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `count` points on a grid filling the view at zoom 0.4 (about 7 pixels a unit), named "p0" … and
// one filled path through the first three.
Editor make_editor(std::size_t count) {
    Editor editor(shape_editor::command::channel().second);
    auto& shapes = editor.document.change(
        [](shape_editor::document::ShapesDocument& d) -> game_shapes::Shapes& { return d.shapes; });
    const std::size_t columns = 100;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i % columns) * 4.5f - 225.0f;
        const float y = static_cast<float>(i / columns) * 2.5f - 62.0f;
        shapes.points.insert_or_assign(fmt::format("p{}", i), Vector{x, y});
    }
    game_shapes::ShapePath path;
    path.name = "body";
    path.fill = game_shapes::Color{32, 128, 255, 255};
    path.commands = {{game_shapes::Command::Move{0}}, {game_shapes::Command::Line{1}}, {game_shapes::Command::Line{2}},
                     {game_shapes::Command::Close{}}};
    if (count >= 3) shapes.paths.push_back(path);
    editor.zoom = 0.4f;
    editor.center = {0, 0};
    editor.canvas_size = {static_cast<float>(W), static_cast<float>(H)};
    editor.refresh_pose();
    return editor;
}

struct Times {
    double cpu = 0, wall = 0;
};

struct Bench {
    shape_editor::viewport::Viewport& view;
    int rounds;

    // Median of each clock over the rounds; the first frames warm the caches and are not counted.
    Times frame(const std::function<void()>& record) {
        std::vector<double> cpu, wall;
        for (int r = 0; r < rounds + 3; ++r) {
            const double w0 = wall_ms(), c0 = thread_ms();
            vexel_g::Canvas& canvas = view.canvas();
            canvas.set_size(W, H, 1.0f);
            canvas.reset_transform();
            canvas.translate(W / 2.0f, H / 2.0f);
            canvas.scale(1, -1);
            record();
            const double c1 = thread_ms();
            if (auto buffer = canvas.flush_to_output(view.offscreen()->texture))
                (void)gpu::testing::offscreen().queue.submit(std::move(*buffer));
            (void)gpu::testing::offscreen().device.wait_idle();
            const double w1 = wall_ms();
            if (r < 3) continue;
            cpu.push_back(c1 - c0);
            wall.push_back(w1 - w0);
        }
        auto median = [](std::vector<double>& v) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        return {median(cpu), median(wall)};
    }
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const auto& gpu = gpu::testing::offscreen();
    auto view = shape_editor::viewport::Viewport::create(gpu.device, gpu.queue, gpu::TextureFormat::Rgba8Unorm);
    if (!view) {
        fmt::print(stderr, "the canvas could not be made\n");
        return 1;
    }
    Editor many = make_editor(5000), few = make_editor(50), bare = make_editor(0);
    bare.document.change([&](shape_editor::document::ShapesDocument& d) {
        d.shapes.paths = many.document.value().shapes.paths;
    });
    (void)view->render(many, W, H); // makes the offscreen texture
    Bench bench{*view, rounds};

    const Times labelled = bench.frame([&] { many.draw(view->canvas(), view->font()); });
    const Times small = bench.frame([&] { few.draw(view->canvas(), view->font()); });
    // The same frame without names: the grid and path of an editor with no points, then the markers.
    const std::vector<Vector> positions = many.document.value().shapes.base_points();
    const float s = many.scale();
    const Times markers = bench.frame([&] {
        bare.draw(view->canvas(), view->font());
        vexel_g::Canvas& canvas = view->canvas();
        canvas.save();
        canvas.scale(s, s);
        const auto paint = vexel_g::Paint::color(vexel_g::Color::rgba8(255, 80, 80, 255));
        for (const Vector& p : positions) shape_editor::editor::render::render_point(canvas, paint, p, 4.0f / s);
        canvas.restore();
    });

    fmt::print("shape_frame at {} x {}, median of {} rounds (processor ms recording / wall ms whole frame)\n", W, H,
               rounds);
    fmt::print("  5,000 labelled points: {:8.2f} / {:8.2f}\n", labelled.cpu, labelled.wall);
    fmt::print("  5,000 markers only:    {:8.2f} / {:8.2f}\n", markers.cpu, markers.wall);
    fmt::print("  50 labelled points:    {:8.2f} / {:8.2f}\n", small.cpu, small.wall);
    const double ratio_cpu = labelled.cpu / markers.cpu, ratio_wall = labelled.wall / markers.wall;
    fmt::print("labels / markers: {:.2f}x recording, {:.2f}x whole frame (goal at most 3x): {}\n", ratio_cpu,
               ratio_wall, ratio_wall <= 3.0 ? "met" : "missed");
    fmt::print("5,000 / 50 labelled points: {:.1f}x recording, {:.1f}x whole frame\n", labelled.cpu / small.cpu,
               labelled.wall / small.wall);
    fmt::print("5,000 labelled points against the 16.7 ms frame budget: {:.2f}x\n", labelled.wall / 16.7);
    return 0;
}
