// 100,000 live particles (sphere, long lifetime, fixed seed): nanoseconds of processor time per
// particle for one
// update(1/60), collect (into the previous frame's lists, as the tool does) and the CPU part of
// prepare, against a plain loop over arrays of floats
// doing the same arithmetic (integration, life, two-key size and colour sampling, the 12-float
// instance) in the same run. Goal: at most 2x the plain loop, and at most 4 ms for the three
// together per frame. Then the Particles tool's preview frame at 800 x 600 on the offscreen GPU
// (llvmpipe under LIBGL_ALWAYS_SOFTWARE) with 10,000 particles against none.
//
//   build/bench/particles/particles_bench [frames]

#include "bench/support/timing.h"
#include "particles/editor/app.h"
#include "particles/render.h"
#include "particles/system.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <vector>

namespace {

namespace fx = simple_particles::effect;
using Clock = std::chrono::steady_clock;
constexpr std::size_t count = 100'000;
constexpr float dt = 1.0f / 60.0f;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

fx::ParticleEffect big_effect(std::uint32_t particles) {
    fx::ParticleEffect e;
    e.max_particles = particles;
    e.burst = particles;
    e.shape = fx::Sphere{1};
    e.lifetime = {1000, 1000};
    e.speed = {0.1f, 0.2f};
    e.gravity = {0, -0.01f, 0};
    e.drag = 0.1f;
    e.spin = {-1, 1};
    e.size = fx::Curve::linear(0.05f, 0.02f);
    e.color = fx::Gradient::linear({1, 0.8f, 0.4f, 1}, {1, 0.3f, 0.1f, 0});
    return e;
}

// The same work as update + collect + fill_instances, as one plain loop over separate arrays.
struct PlainArrays {
    std::vector<float> px, py, pz, vx, vy, vz, age, lifetime, rotation, spin;
    std::vector<float> out; // 12 floats per particle

    explicit PlainArrays(const std::vector<fx::Particle>& from) {
        for (const fx::Particle& p : from) {
            px.push_back(p.position[0]), py.push_back(p.position[1]), pz.push_back(p.position[2]);
            vx.push_back(p.velocity[0]), vy.push_back(p.velocity[1]), vz.push_back(p.velocity[2]);
            age.push_back(p.age), lifetime.push_back(p.lifetime), rotation.push_back(p.rotation);
            spin.push_back(p.spin);
        }
        out.resize(from.size() * 12);
    }

    void frame(const fx::ParticleEffect& e) {
        const float damp = std::max(std::fma(-e.drag, dt, 1.0f), 0.0f);
        const float gx = e.gravity[0] * dt, gy = e.gravity[1] * dt, gz = e.gravity[2] * dt;
        const auto& k = e.size.keys;
        const auto& s = e.color.stops;
        const std::size_t n = px.size();
        for (std::size_t i = 0; i < n; ++i) {
            age[i] += dt;
            vx[i] = (vx[i] + gx) * damp, vy[i] = (vy[i] + gy) * damp, vz[i] = (vz[i] + gz) * damp;
            px[i] += vx[i] * dt, py[i] += vy[i] * dt, pz[i] += vz[i] * dt;
            rotation[i] = std::fma(spin[i], dt, rotation[i]);
            float life = std::clamp(age[i] / lifetime[i], 0.0f, 1.0f);
            float f = (life - k[0].first) / (k[1].first - k[0].first);
            float* o = &out[i * 12];
            o[0] = px[i], o[1] = py[i], o[2] = pz[i];
            o[3] = std::fma(k[1].second - k[0].second, f, k[0].second);
            for (int c = 0; c < 4; ++c) o[4 + c] = std::fma(s[1].second[c] - s[0].second[c], f, s[0].second[c]);
            o[8] = rotation[i], o[9] = life, o[10] = 1, o[11] = 1;
        }
    }
};

void simulation(int frames) {
    fx::ParticleSystem system;
    const fx::ParticleEffect effect = big_effect(count);
    system.register_effect("big", effect);
    system.spawn("big", {0, 0, 0});
    system.update(dt);
    const std::size_t live = system.emitters().at(0).emitter.particles.size();
    PlainArrays plain(system.emitters()[0].emitter.particles);
    std::vector<simple_particles::render::InstanceRaw> instances;
    std::vector<simple_particles::render::Batch> batches;
    std::vector<fx::EffectDraw> draws;

    // Processor time of this thread, so that other programs on a loaded machine do not count.
    double update = 0, collect = 0, prepare = 0, anchor = 0;
    auto timed = [](double& total, auto&& work) {
        const double t0 = bench_support::thread_cpu_ms();
        work();
        total += (bench_support::thread_cpu_ms() - t0) / 1e3;
    };
    for (int f = 0; f < frames; ++f) {
        timed(update, [&] { system.update(dt); });
        timed(collect, [&] { system.collect_into(draws); });
        timed(prepare, [&] { simple_particles::render::fill_instances(draws, instances, batches); });
        timed(anchor, [&] { plain.frame(effect); });
    }
    auto ns = [&](double total) { return total / frames / static_cast<double>(live) * 1e9; };
    const double ours = update + collect + prepare;
    fmt::print("{} live particles, {} frames\n", live, frames);
    fmt::print("  update      {:6.2f} ns/particle\n", ns(update));
    fmt::print("  collect     {:6.2f} ns/particle\n", ns(collect));
    fmt::print("  prepare cpu {:6.2f} ns/particle\n", ns(prepare));
    const double per_frame = ours / frames * 1e3;
    fmt::print("  together    {:6.2f} ns/particle, {:.2f} ms/frame (goal <= 4 ms: {})\n", ns(ours), per_frame,
               per_frame <= 4 ? "met" : "not met");
    fmt::print("  plain loop  {:6.2f} ns/particle (the anchor, same run)\n", ns(anchor));
    fmt::print("  ratio       {:.2f}x the plain loop (goal <= 2x: {})\n", ours / anchor,
               ours / anchor <= 2 ? "met" : "not met");
}

// Mean time of the tool's frame (GUI, simulation, preview render, waiting for the GPU).
double preview_frame(std::uint32_t particles, int frames, std::optional<fx::ParticleEffect> given = std::nullopt) {
    const auto& g = gpu::testing::offscreen();
    gui::testing::Harness harness;
    harness.set_display_size({1080, 600}); // the 280-point side panel leaves 800 x 600
    Clock::time_point now = Clock::now();
    simple_particles_editor::EditorApp app(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, [&] { return now; });
    fx::ParticleEffect effect = big_effect(particles);
    effect.texture = "circle";
    effect.blend = fx::BlendMode::Additive;
    effect.size = fx::Curve::linear(0.1f, 0.05f);
    if (given) effect = *given;
    app.editor.document.change([&](simple_particles::effect::ParticleEffect& e) { e = effect; });
    app.editor.effect_changed = true;
    auto frame = [&] {
        now += std::chrono::milliseconds(16);
        harness.frame([&](gui::Ui& ui) { simple_particles_editor::Main(app).ui(ui); });
        (void)g.device.wait_idle();
    };
    for (int i = 0; i < 5; ++i) frame();
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) frame();
    return seconds_since(start) / frames;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    simulation(frames);
    const double none = preview_frame(0, 30), many = preview_frame(10'000, 30);
    fmt::print("preview frame at 800 x 600: {:.2f} ms with none, {:.2f} ms with 10,000 particles ({:.2f}x)\n",
               none * 1e3, many * 1e3, many / none);
    // The default effect emitting 400 a second at size 8: quads far larger than the preview,
    // hundreds deep. Goal: the frame within 33 ms (30 frames a second).
    fx::ParticleEffect large;
    large.rate = 400;
    large.size = fx::Curve::linear(8, 8);
    const double big = preview_frame(0, 30, large);
    fmt::print("preview frame at rate 400, size 8: {:.2f} ms, {:.1f} frames a second (goal >= 30: {})\n", big * 1e3,
               1 / big, big <= 1.0 / 30 ? "met" : "not met");
}
