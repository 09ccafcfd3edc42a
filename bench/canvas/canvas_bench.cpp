// Draws 1,000 rounded nodes with gradient fills and 2,000 stroked cubic edges at 1920 × 1080, building
// the paths every frame as the tools do, with the canvas (record, flush, submit, wait for the GPU) and
// with cairo into an ARGB image surface, and prints the medians, their ratio against the goal, and the
// canvas's recording time alone.
//
//   SDL_VIDEODRIVER=offscreen build/bench/canvas/canvas_bench [frames]

#include "canvas2d/canvas.h"
#include "canvas2d/gpu_renderer.h"
#include "platform/gpu/testing/offscreen.h"
#include "bench/support/frame_png.h"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Draws one random scene with two renderers and compares their median frame times. make_scene
// builds the nodes and edges once; record turns them into canvas calls and draw_cairo into the
// matching cairo calls, with the same order, sizes and colours. A change to one drawing function
// therefore has to be made in the other, or the ratio compares different pictures. The canvas loop
// runs to its end before the cairo loop starts, so the two do not compete.
constexpr int width = 1920, height = 1080;

// x and y are the top left corner; the first colour is at the top edge and the second at the
// bottom.
struct Node {
    float x, y, w, h;
    float r0, g0, b0, r1, g1, b1;
};
// Only the end points are stored; each renderer derives the control points while drawing, so that
// cost is part of the frame.
struct Edge {
    float x0, y0, x1, y1;
};

struct Scene {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
};

Scene make_scene() {
    std::mt19937 rng(7);
    // The margins keep a node of 100 x 36 inside the target: the furthest right edge is about 1800
    // + 100 = 1900, the lowest about 1030 + 36 = 1066.
    std::uniform_real_distribution<float> x(0, width - 120), y(0, height - 50), c(0.2f, 1.0f);
    Scene s;
    for (int i = 0; i < 1000; ++i)
        s.nodes.push_back({x(rng), y(rng), 100, 36, c(rng), c(rng), c(rng), c(rng), c(rng), c(rng)});
    // This distribution includes both ends, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, s.nodes.size() - 1);
    for (int i = 0; i < 2000; ++i) {
        const Node& a = s.nodes[pick(rng)];
        const Node& b = s.nodes[pick(rng)];
        // An edge leaves the middle of a's right side and enters the middle of b's left side: a
        // node at (100, 200) starts it at (200, 218). Both picks may be the same node.
        s.edges.push_back({a.x + a.w, a.y + a.h / 2, b.x, b.y + b.h / 2});
    }
    return s;
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty; 30
// samples give the 16th smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void record(vexel_g::Canvas& canvas, const Scene& s) {
    using namespace vexel_g;
    canvas.set_size(width, height, 1.0f);
    canvas.clear_rect({0, 0}, {width, height}, {0.1f, 0.1f, 0.12f, 1});
    // The 1.5 width, butt caps and miter joins match draw_cairo, which sets the same width and
    // leaves cairo's default caps and joins.
    const StrokeSettings edge_stroke{10, 1.5f, LineCap::Butt, LineCap::Butt, LineJoin::Miter, true};
    for (const Edge& e : s.edges) {
        Path p;
        p.move_to(e.x0, e.y0);
        // The control points lie half the horizontal distance away, but at least 40 pixels: a gap
        // of 300 gives 150, a gap of 20 gives 40. The curve thus leaves to the right even when its
        // target lies to the left.
        const float dx = std::max(40.0f, std::abs(e.x1 - e.x0) * 0.5f);
        p.cubic_to({e.x0 + dx, e.y0}, {e.x1 - dx, e.y1}, {e.x1, e.y1});
        canvas.stroke_path(p, Paint::color({0.8f, 0.8f, 0.8f, 0.8f}), edge_stroke);
    }
    // Nodes come after the edges so that they cover the lines beneath them.
    for (const Node& n : s.nodes) {
        const Path p = Path::rounded_rect({n.x, n.y}, {n.w, n.h}, 8);
        canvas.fill_path(p, Paint::with_flavor(paint::LinearGradient{
                                TwoStop{{n.r0, n.g0, n.b0, 1}, {n.r1, n.g1, n.b1, 1}}, n.x, n.y, n.x, n.y + n.h}));
    }
}

// Cairo joins the four corner arcs with straight lines, which form the sides. The new sub-path
// stops it from also drawing a line from an earlier point to the first arc. The radius must not
// exceed half the shorter side; here it is 8 against 18.
void cairo_rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void draw_cairo(cairo_t* cr, cairo_surface_t* surface, const Scene& s) {
    // Set again in each frame because the node loop leaves its last gradient as the source. Being
    // opaque, the colour wipes the previous frame.
    cairo_set_source_rgba(cr, 0.1, 0.1, 0.12, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 0.8);
    for (const Edge& e : s.edges) {
        const double dx = std::max(40.0, std::abs(e.x1 - e.x0) * 0.5);
        cairo_move_to(cr, e.x0, e.y0);
        cairo_curve_to(cr, e.x0 + dx, e.y0, e.x1 - dx, e.y1, e.x1, e.y1);
        // Stroking clears the current path, so the next edge starts afresh while width and colour
        // stay set.
        cairo_stroke(cr);
    }
    for (const Node& n : s.nodes) {
        cairo_pattern_t* g = cairo_pattern_create_linear(n.x, n.y, n.x, n.y + n.h);
        cairo_pattern_add_color_stop_rgba(g, 0, n.r0, n.g0, n.b0, 1);
        cairo_pattern_add_color_stop_rgba(g, 1, n.r1, n.g1, n.b1, 1);
        cairo_rounded(cr, n.x, n.y, n.w, n.h, 8);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        // The context holds its own reference to its source, so this gives up only the one from
        // the creation above.
        cairo_pattern_destroy(g);
    }
    cairo_surface_flush(surface);
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which the lower limit turns into 3 frames.
    const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    auto gpu = gpu::testing::make_offscreen();
    if (!gpu) {
        fmt::print(stderr, "no GPU device: {}\n", gpu.error().message);
        return 1;
    }
    const Scene scene = make_scene();
    auto canvas = *vexel_g::Canvas::create(std::make_unique<vexel_g::renderer::GpuRenderer>(gpu->device, gpu->queue));
    auto output = *gpu::testing::make_target(gpu->device, width, height);

    std::vector<double> record_ms, canvas_ms, cairo_ms;
    for (int i = 0; i < frames + 2; ++i) { // two warm-up frames
        const auto start = std::chrono::steady_clock::now();
        record(canvas, scene);
        const double recorded = ms_since(start);
        auto buffer = canvas.flush_to_output(output);
        if (buffer) (void)gpu->queue.submit(*buffer);
        (void)gpu->device.wait_idle();
        if (i >= 2) {
            record_ms.push_back(recorded);
            // Read after wait_idle, so it covers the GPU's work and not just handing it over.
            canvas_ms.push_back(ms_since(start));
        }
    }
    // Written after the timed loop, so saving the picture adds nothing to the samples.
    bench_support::write_frame_png(*gpu, output, "canvas");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    for (int i = 0; i < frames + 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Cairo draws an image surface on the CPU, so there is no device to wait for before
        // reading the clock.
        draw_cairo(cr, surface, scene);
        if (i >= 2) cairo_ms.push_back(ms_since(start));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    const double c = median(canvas_ms), k = median(cairo_ms);
    fmt::print("adapter: {}\n", gpu->adapter.info().name);
    fmt::print("1,000 gradient nodes + 2,000 stroked cubic edges at {} x {}, median of {} frames\n", width, height,
               frames);
    fmt::print("canvas (record, flush, submit, wait): {:.2f} ms\n", c);
    fmt::print("  of which recording:                 {:.2f} ms\n", median(record_ms));
    fmt::print("cairo image surface:                  {:.2f} ms\n", k);
    // The verdict uses the unrounded medians: 5.01 ms against 10 ms prints as 0.50x and is still
    // NOT MET.
    fmt::print("ratio canvas / cairo: {:.2f}x (goal <= 0.5x: {})\n", c / k, c <= 0.5 * k ? "met" : "NOT MET");
    return 0;
}
