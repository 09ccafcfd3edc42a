// Runs the workspace's frame loop in a real window for a few hundred frames and prints the median
// and 99th-percentile time to build, tessellate and render one frame (each frame drawn, as when
// something changes), its 99th percentile against the 16.7 ms of a frame at 60 per second, the
// same for idle frames (drawing skipped where nothing changed), then the process's CPU time per wall
// second while the loop idles at its 60-frame pace. Each figure is printed with its goal.
//
//   SDL_VIDEODRIVER=offscreen build/bench/frame/frame_bench [frames]

#include "bench/support/headless_workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    // The workspace warms its tools in a copy of this program, as the program does.
    if (auto warmed = quorlin::run_warm_process(argc, argv)) return *warmed;
    int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    auto ws = bench_support::HeadlessWorkspace::start();
    if (!ws) return 1;

    constexpr double frame_budget_ms = 1000.0 / 60.0;
    constexpr double p99_goal = 0.25;       // of the frame budget
    constexpr double idle_cpu_goal = 0.15;  // CPU-seconds per wall second
    auto met = [](double value, double goal) { return value <= goal ? "met" : "not met"; };
    // `drawn`: each frame forgets the last one's pixels, so it is rendered and presented.
    auto measure = [&](const char* what, bool drawn) {
        std::vector<double> build_ms, render_ms, total_ms;
        for (int i = 0; i < frames; ++i) {
            ws->take_events(false);
            if (drawn) ws->forget_last();
            auto t0 = std::chrono::steady_clock::now();
            ws->build();
            auto t1 = std::chrono::steady_clock::now();
            ws->present();
            auto t2 = std::chrono::steady_clock::now();
            build_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            render_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            total_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        }
        const double p99 = percentile(total_ms, 0.99);
        std::printf("%s, %d frames\n", what, frames);
        std::printf("  build + tessellate: median %.3f ms, p99 %.3f ms\n", percentile(build_ms, 0.5),
                    percentile(build_ms, 0.99));
        std::printf("  render + present:   median %.3f ms, p99 %.3f ms\n", percentile(render_ms, 0.5),
                    percentile(render_ms, 0.99));
        std::printf("  whole frame:        median %.3f ms, p99 %.3f ms = %.2f of %.1f ms   goal <= %.2f (%s)\n",
                    percentile(total_ms, 0.5), p99, p99 / frame_budget_ms, frame_budget_ms, p99_goal,
                    met(p99 / frame_budget_ms, p99_goal));
    };
    measure("every frame drawn", true);
    measure("idle frames", false);

    // Idle: the host's pacing, one frame per 1/60 s, for two seconds.
    double cpu0 = cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    auto next = wall0;
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(2)) {
        ws->build();
        ws->present(false);
        next += std::chrono::nanoseconds(16'666'666);
        std::this_thread::sleep_until(next);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double idle_cpu = (cpu_seconds() - cpu0) / wall;
    std::printf("idle CPU: %.3f CPU-seconds per wall second   goal <= %.2f (%s)\n", idle_cpu, idle_cpu_goal,
                met(idle_cpu, idle_cpu_goal));
    return 0;
}
