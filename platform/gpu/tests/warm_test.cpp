// The warmer: what a job draws on its thread is found compiled by the device's own first draw, and
// a warmer let go skips the jobs not started.
#include "platform/gpu/testing/held_job.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gpu/warm.h"

#include "platform/gpu/tests/embedded_shaders.h"

#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gpu::testing::Rgba;
namespace fs = std::filesystem;

// Initialized at namespace scope, so the folder is set up before a test body first asks for the
// shared device.
const fs::path cache_folder = gpu::testing::private_shader_cache();

std::size_t settled_cache_files() {
    return gpu::testing::settled_cache_files(cache_folder);
}

// Clears an 8 x 6 target to red and covers its top-left quarter with the fragment entry `fs`, the
// green of corner_quad.glsl shaded by `shade`; the texel at (0, 0).
Rgba draw_corner(const gpu::Device& device, const gpu::Queue& queue, const char* fs, double shade) {
    const auto module = device.create_shader_module({.glsl = std::string(gpu_test_shaders::corner_quad_glsl)});
    gpu::RenderPipelineDescriptor d;
    d.layout = *device.create_pipeline_layout({});
    d.vertex = {module, "vs_main", {}};
    // The shade is part of the pipeline's description, so equal `fs` and `shade` describe the same
    // pipeline again, while a new shade describes one not yet compiled.
    d.fragment = gpu::FragmentState{module, fs, {{.format = gpu::TextureFormat::Rgba8Unorm,
                                                  .blend = gpu::BlendState::premultiplied_alpha_blending()}},
                                    {{"WARM_SHADE", shade}}};
    auto pipeline = device.create_render_pipeline(d);
    EXPECT_TRUE(pipeline) << pipeline.error().message;
    auto target = gpu::testing::make_target(device, 8, 6);
    EXPECT_TRUE(target) << target.error().message;
    // ASSERT cannot be used in a function that returns a value, so the failures are recorded above
    // and the function leaves here before using a missing pipeline or target.
    if (!pipeline || !target) return {};
    auto encoder = device.create_command_encoder();
    auto pass = encoder.begin_render_pass(
        {.color_attachments = {{target->create_view(), gpu::LoadClear{{1, 0, 0, 1}}, gpu::StoreOp::Store}}});
    pass.set_pipeline(*pipeline);
    pass.draw(6);
    pass.end();
    EXPECT_TRUE(gpu::testing::submit(queue, encoder));
    // Wraps the caller's device and queue, so that the read-back runs on the same ones as the
    // draw, also when a job calls this on the warmer's thread.
    const gpu::testing::Offscreen g{{}, device, queue};
    auto pixels = gpu::testing::read_back(g, *target);
    EXPECT_TRUE(pixels) << pixels.error().message;
    return pixels ? pixels->rgba(0, 0) : Rgba{};
}

TEST(Warmer, a_pipeline_drawn_by_a_job_is_not_compiled_again_by_the_device) {
    const auto& g = gpu::testing::offscreen();
    // Written by the job through a reference, so it has to outlive the warmer. It is read only
    // after wait() has returned.
    Rgba warmed{};
    {
        auto warmer = gpu::Warmer::start(g.device, {[&](const gpu::Device& device, const gpu::Queue& queue) {
                                             warmed = draw_corner(device, queue, "fs_shaded", 0.5);
                                         }});
        ASSERT_TRUE(warmer) << warmer.error().message;
        warmer->wait();
        EXPECT_TRUE(warmer->done());
    }
    // What the job drew is right, and it came through the shared objects' context.
    EXPECT_EQ(warmed, (Rgba{0, 128, 0, 255}));
    // The baseline is taken once the warmer is gone, so that its own files are already counted.
    // Shade 0.5 gives 127.5, stored as 128, and 0.25 gives 63.75, stored as 64.
    const std::size_t after_warming = settled_cache_files();
    // With no files to count, equal counts would prove nothing. The colour drawn by the job has
    // been checked by then.
    if (after_warming == 0) GTEST_SKIP() << "this driver keeps no shader cache on disk";

    // The same pipeline on the device: drawn as before, nothing compiled.
    EXPECT_EQ(draw_corner(g.device, g.queue, "fs_shaded", 0.5), (Rgba{0, 128, 0, 255}));
    EXPECT_EQ(settled_cache_files(), after_warming);
    // One no job drew is compiled at its first draw, so the count above would have seen a miss.
    EXPECT_EQ(draw_corner(g.device, g.queue, "fs_shaded", 0.25), (Rgba{0, 64, 0, 255}));
    EXPECT_GT(settled_cache_files(), after_warming);
}

TEST(Warmer, letting_it_go_finishes_the_running_job_and_skips_the_rest) {
    const auto& g = gpu::testing::offscreen();
    // Shared between the test, the job and the releaser thread, hence atomic, and declared outside
    // the block because the jobs hold references to them.
    std::atomic<bool> started = false, release = false, second = false;
    std::thread releaser;
    {
        // The first job spins until it is released, which keeps the second one queued behind it.
        auto warmer = gpu::Warmer::start(g.device, {[&](const gpu::Device&, const gpu::Queue&) {
                                                        started = true;
                                                        while (!release)
                                                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                    },
                                                    [&](const gpu::Device&, const gpu::Queue&) { second = true; }});
        ASSERT_TRUE(warmer) << warmer.error().message;
        // The warmer may be let go only once the first job runs. Before that, the first job could
        // be skipped as well.
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(warmer->done());
        // The block ends while the job still spins, and this thread is then busy letting the
        // warmer go, so another thread has to release the job. The 50 ms delay gives the warmer
        // time to be told to stop before the job ends; otherwise the second job could start.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
    }
    releaser.join();
    EXPECT_FALSE(second);
    // The device's own context is current and usable after the warmer's went.
    EXPECT_EQ(draw_corner(g.device, g.queue, "fs_shaded", 1.0), (Rgba{0, 255, 0, 255}));
}

// Atomic because the wake may come from the warmer's thread, and at namespace scope so that the
// waker needs no capture.
std::atomic<int> wakes = 0;

TEST(Warmer, a_named_job_is_known_while_it_runs_and_wakes_the_frames_when_it_ends) {
    const auto& g = gpu::testing::offscreen();
    // Installed before the warmer starts, so that no wake goes uncounted.
    base::set_frame_waker([] { ++wakes; });
    // Declared before the warmer and therefore destroyed after it, as the warmer runs a job made
    // from it.
    gpu::testing::HeldJob held;
    auto warmer = gpu::Warmer::start(g.device, {held.job("graph")});
    ASSERT_TRUE(warmer) << warmer.error().message;
    held.wait_started();
    // The answer depends on both the name and the device: another name, or an empty device, finds
    // nothing while the job runs.
    EXPECT_TRUE(gpu::warming(g.device, "graph"));
    EXPECT_FALSE(gpu::warming(g.device, "image"));
    EXPECT_FALSE(gpu::warming(gpu::Device{}, "graph"));
    EXPECT_EQ(wakes, 0);
    held.release();
    warmer->wait();
    EXPECT_FALSE(gpu::warming(g.device, "graph"));
    // Exactly one wake, and it belongs to the end of the job, since the count was still 0 while
    // the job was held.
    EXPECT_EQ(wakes, 1);
    base::set_frame_waker(nullptr);
}

TEST(WarmWait, a_view_waits_while_its_jobs_run_up_to_the_longest_and_never_after_it_drew) {
    const auto& g = gpu::testing::offscreen();
    // Marks names as running by hand, so the cases need no real jobs.
    const gpu::WarmBoard board(g.device);
    using namespace std::chrono_literals;
    // Each call passes its own time counted from here, so three seconds of waiting are tested
    // without sleeping.
    const auto t0 = std::chrono::steady_clock::now();
    struct Case {
        const char* what;
        std::vector<std::pair<std::chrono::milliseconds, bool>> calls; // (time, whether "scene" runs)
        // The expected answers, matched to `calls` by index, so both lists need the same length.
        std::vector<bool> waits;
    } cases[] = {
        {"no job of its own runs: it draws at once", {{0ms, false}}, {false}},
        {"its job runs, then ends", {{0ms, true}, {500ms, true}, {600ms, false}}, {true, true, false}},
        {"a job that runs past the longest", {{0ms, true}, {2900ms, true}, {3000ms, true}}, {true, true, false}},
        {"drawn once, it does not wait for a later job", {{0ms, false}, {10ms, true}}, {false, false}},
    };
    for (const Case& c : cases) {
        // A new one for each case, because it remembers its wait and whether it has drawn. The
        // limit itself no longer waits: at 2900 ms the answer is true, at 3000 ms it is false.
        gpu::WarmWait wait(3000ms);
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            board.mark("scene", c.calls[i].second);
            // "image" is never marked, so one running name out of the list is enough to wait.
            EXPECT_EQ(wait.waits(g.device, {"image", "scene"}, t0 + c.calls[i].first), bool(c.waits[i]))
                << c.what << ", call " << i;
            // The board is shared by all the cases, so the mark is taken back before the next call
            // sets its own.
            board.mark("scene", false);
        }
    }
    gpu::WarmWait without_device;
    EXPECT_FALSE(without_device.waits(gpu::Device{}, {"scene"}));
}

} // namespace
