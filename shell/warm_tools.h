// What the tools that draw on the GPU build and draw once at start, on the warmer's thread (see
// platform/gpu/warm.h), so that the first file a user opens in them finds its pipelines compiled.
#pragma once

#include "platform/gpu/warm.h"

#include "platform/process/process.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorlin {

// The jobs for tools whose panes show textures of `format`: the Scene view's passes and blit, the
// canvas's draws (Shape, Draw, Braidline, Image) and the Particles preview. Independent of each
// other: each may run on a warmer of its own.
[[nodiscard]] std::vector<gpu::WarmJob> tool_warm_jobs(gpu::TextureFormat format);

// The first thing a program that shows a workspace does. Started with "--warm-gpu FORMAT" (by
// ToolWarmers, below), the process runs the tool jobs for that format and ends (where they compiled
// into the driver's cache, once more in a fresh copy of itself, which draws them as the window
// will): the exit status is answered. Otherwise none, and ToolWarmers may start such processes
// from now on.
[[nodiscard]] std::optional<int> run_warm_process(int argc, char** argv);

// The tool jobs run on half the machine's cores. The software GL driver is not safe with contexts
// of one process drawing on several threads at once (the window's present has crashed beside the
// warmers' submits), so where this program can start itself to warm (run_warm_process was called)
// the jobs run in a process of their own, whose contexts share nothing with the window's: what
// they compile reaches the window through the driver's shader cache on disk, and a crash there
// costs a first frame its compile, never the window. Elsewhere (tests) they run on threads here.
class ToolWarmers {
  public:
    // Where the jobs will run in a process of their own, marks them running on `device` from now,
    // before the window's first frame: a view opened with the program (a file given at its start)
    // then waits for its job too, instead of compiling in that frame what the job compiles after it.
    // The next start() takes the marks over, or clears them where it runs the jobs here.
    static void expect(const gpu::Device& device);
    [[nodiscard]] static std::unique_ptr<ToolWarmers> start(const gpu::Device& device, gpu::TextureFormat format);
    // Stops the process (killed: it holds nothing of the user's) or lets the threads' jobs finish.
    ~ToolWarmers();
    ToolWarmers(const ToolWarmers&) = delete;
    ToolWarmers& operator=(const ToolWarmers&) = delete;
    // Every job has run, or the process ended.
    [[nodiscard]] bool done() const;

  private:
    ToolWarmers() = default;
    std::vector<gpu::Warmer> threads_;
    std::optional<process::Child> child_;
    std::thread reader_;
    std::mutex child_mutex_;
    std::atomic<bool> child_done_{false};
};

} // namespace quorlin
