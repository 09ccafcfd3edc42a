// The 3D renderer on the offscreen GPU (llvmpipe under LIBGL_ALWAYS_SOFTWARE): 512 cuboids (a floor
// and 511 boxes) at 1280 x 720, the median and p99 time of a lit frame against the same frame without
// its shadow pass (goal: at most 1.5x), and the p99 against a 60 Hz frame (16.7 ms). Then creating a
// renderer while another lives (its programs cached) against creating one with none cached (Mesa's own
// shader cache is off, so cold means linked anew). Then 10,000 small cuboids of one tint over the same
// floor, instances of one draw, against the 512 draws (goal: within a 100 ms frame).
//
//   build/bench/render/render_bench [frames] [png path of the last lit frame]

#include "scene/render/renderer.h"

#include "platform/gpu/testing/offscreen.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using scene_render::draw::DrawCommand;
using scene_render::draw::DrawMesh;
using scene_render::renderer::Renderer;
constexpr std::uint32_t width = 1280, height = 720;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

matrix4::Matrix4 place(float x, float y, float z, float sx, float sy, float sz) {
    return matrix4::Matrix4::from_columns({{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {x, y, z, 1}}});
}

std::vector<DrawCommand> scene() {
    std::vector<DrawCommand> draws;
    draws.push_back({DrawMesh::cuboid(), place(0, 0, -0.1f, 60, 60, 0.2f), {{0.55f, 0.5f, 0.45f, 1}}});
    for (int i = 0; draws.size() < 512; ++i) {
        const int gx = i % 32, gy = i / 32;
        const float h = 0.5f + static_cast<float>((gx * 7 + gy * 13) % 5) * 0.4f;
        const float r = 0.3f + 0.7f * static_cast<float>(gx) / 31,
                    b = 0.3f + 0.7f * static_cast<float>(gy) / 15;
        draws.push_back({DrawMesh::cuboid(),
                         place(static_cast<float>(gx - 16) * 1.5f + 0.75f,
                               static_cast<float>(gy - 8) * 1.5f + 0.75f, h / 2, 0.8f, 0.8f, h),
                         {{r, 0.45f, b, 1}}});
    }
    return draws;
}

// The floor and 10,000 small cuboids of one tint in rows: a mesh placed by many objects.
std::vector<DrawCommand> placements() {
    std::vector<DrawCommand> draws{scene().front()};
    for (int i = 0; i < 10'000; ++i) {
        const int gx = i % 100, gy = i / 100;
        draws.push_back({DrawMesh::cuboid(),
                         place(static_cast<float>(gx - 50) * 0.5f, static_cast<float>(gy - 30) * 0.5f, 0.15f, 0.3f, 0.3f,
                               0.3f),
                         {{0.6f, 0.45f, 0.4f, 1}}});
    }
    return draws;
}

scene_render::draw::FrameSettings settings() {
    scene_render::draw::FrameSettings s;
    const std::array<float, 3> eye{-14, -26, 16};
    s.view_projection =
        matrix4::Matrix4::perspective(0.9f, static_cast<float>(width) / height, 0.1f, 200.0f) *
        matrix4::Matrix4::look_at(eye, {2, 2, 0}, {0, 0, 1});
    s.clear_color = {0.35f, 0.5f, 0.75f, 1};
    s.camera_position = eye;
    s.light_direction = {0.5f, 0.8f, -1.2f};
    s.light_color = {1.1f, 1.0f, 0.9f};
    s.ambient_strength = 0.25f;
    s.fog_density = 0.012f;
    s.fog_color = {0.35f, 0.5f, 0.75f};
    return s;
}

struct Stats {
    double median = 0, p99 = 0;
};

Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    return {at(0.5), at(0.99)};
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::optional<std::string> png = argc > 2 ? std::optional<std::string>(argv[2]) : std::nullopt;
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const auto& g = gpu::testing::offscreen();
    fmt::print("adapter: {}\n", g.adapter.info().name);

    auto start = Clock::now();
    auto made = Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, {width, height});
    const double cold_ms = ms_since(start);
    if (!made) {
        fmt::print(stderr, "renderer: {}\n", made.error().message);
        return 1;
    }
    Renderer& renderer = *made;
    auto output = gpu::testing::make_target(g.device, width, height);
    if (!output) return 1;
    const auto view = output->create_view();
    const auto draws = scene();
    const auto s = settings();

    const auto frame = [&](bool shadow) {
        const auto t0 = Clock::now();
        auto encoder = g.device.create_command_encoder();
        renderer.prepare(s, draws);
        if (shadow) renderer.shadow_pass(encoder, draws);
        renderer.scene_pass(encoder, s, draws);
        renderer.transparent_pass(encoder, draws);
        renderer.post_pass(encoder, view);
        if (!gpu::testing::submit(g.queue, encoder) || !g.device.wait_idle()) std::abort();
        return ms_since(t0);
    };
    frame(true); // warm-up
    frame(false);
    std::vector<double> lit, unshadowed;
    for (int i = 0; i < frames; ++i) {
        lit.push_back(frame(true));
        unshadowed.push_back(frame(false));
    }
    const Stats with = stats(lit), without = stats(unshadowed);
    // The shadow map is drawn again each frame, as when the camera moves.
    const auto moving = [&](std::span<const DrawCommand> list, int i) {
        auto moved = s;
        moved.camera_position[0] += 1e-3f * static_cast<float>(i + 1);
        const auto t0 = Clock::now();
        auto encoder = g.device.create_command_encoder();
        renderer.render(encoder, view, moved, list);
        if (!gpu::testing::submit(g.queue, encoder) || !g.device.wait_idle()) std::abort();
        return ms_since(t0);
    };
    const auto placed = placements();
    moving(placed, -1); // warm-up
    std::vector<double> separate, instanced;
    for (int i = 0; i < frames; ++i) {
        separate.push_back(moving(draws, i));
        instanced.push_back(moving(placed, i));
    }
    const Stats apart = stats(separate), together = stats(instanced);
    fmt::print("lit frame, 512 cuboids at {} x {}: median {:.2f} ms, p99 {:.2f} ms ({} frames)\n", width,
               height, with.median, with.p99, frames);
    fmt::print("same frame without the shadow pass: median {:.2f} ms, p99 {:.2f} ms\n", without.median,
               without.p99);
    fmt::print("ratio (median): {:.2f}x, goal <= 1.5x: {}\n", with.median / without.median,
               with.median / without.median <= 1.5 ? "met" : "missed");
    fmt::print("p99 {:.2f} ms against 16.7 ms: {}\n", with.p99, with.p99 <= 16.7 ? "within" : "over");
    fmt::print("10,000 cuboids of one tint ({} GPU draws, {} instances seen): median {:.2f} ms, p99 {:.2f} ms; "
               "512 cuboids, each a draw: median {:.2f} ms; ratio {:.2f}x; p99 against 100 ms: {}\n",
               renderer.frame_counts().draws, renderer.frame_counts().seen, together.median, together.p99,
               apart.median, together.median / apart.median, together.p99 <= 100 ? "within" : "over");

    // Where the time goes: each pass on its own (records written once, as above).
    const auto pass_ms = [&](int which) {
        std::vector<double> ms;
        for (int i = 0; i < std::max(3, frames / 4); ++i) {
            const auto t0 = Clock::now();
            auto encoder = g.device.create_command_encoder();
            if (which == 0) renderer.shadow_pass(encoder, draws);
            if (which == 1) renderer.scene_pass(encoder, s, draws);
            if (which == 2) renderer.transparent_pass(encoder, draws);
            if (which == 3) renderer.post_pass(encoder, view);
            if (which == 4) renderer.prepare(s, draws);
            if (!gpu::testing::submit(g.queue, encoder) || !g.device.wait_idle()) std::abort();
            ms.push_back(ms_since(t0));
        }
        return stats(ms).median;
    };
    renderer.prepare(s, draws);
    fmt::print("median per pass: shadow {:.2f} ms, scene {:.2f} ms, transparent {:.2f} ms, post {:.2f} ms, "
               "records {:.2f} ms\n",
               pass_ms(0), pass_ms(1), pass_ms(2), pass_ms(3), pass_ms(4));

    if (png) {
        frame(true);
        auto pixels = gpu::testing::read_back(g, *output);
        if (!pixels || !pixels->write_png(*png)) {
            fmt::print(stderr, "could not write {}\n", *png);
            return 1;
        }
        fmt::print("wrote {}\n", *png);
    }

    // Warm: the first renderer lives, so every program is found by its text.
    std::vector<double> warm;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        auto another = Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, {width, height});
        warm.push_back(ms_since(start));
        if (!another) return 1;
    }
    const double warm_ms = stats(warm).median;
    fmt::print(
        "Renderer::create: cold {:.1f} ms (first in the process), warm {:.1f} ms (median of 5): {:.1f}x\n",
        cold_ms, warm_ms, cold_ms / warm_ms);
    return 0;
}
