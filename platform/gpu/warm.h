// Pipelines made and drawn with ahead of the frame that needs them.
//
// A software GL driver compiles a pipeline's machine code at its first draw, for the state it is
// drawn with (targets, blend, depth, the textures' formats), and keeps what it compiled in its
// shader cache on disk. A warmer runs jobs on a thread of its own over a second GL context that
// shares the device's objects; each job builds the pipelines a renderer will need and draws with
// them once, as the renderer draws, so the frame that first draws them finds their code compiled.
// Where the driver keeps no such cache (or its folder cannot be written), the jobs only cost the
// worker's time and the frames are as without them.
#pragma once

#include "platform/gpu/device.h"

#include <chrono>
#include <expected>
#include <initializer_list>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gpu {

namespace detail {
struct WarmBoard;
}

// A job builds on `device` (which lives on the warmer's thread only) and draws once; its objects
// are released when it returns.
using WarmJob = std::function<void(const Device& device, const Queue& queue)>;

// `job` under a name: while it runs, warming() answers true for that name on the device its warmer
// was started on, and when it ends the frame loop is woken (base::wake_frames), so that a view
// which showed something else meanwhile draws its own picture without further input.
[[nodiscard]] WarmJob named_warm_job(std::string name, WarmJob job);
// Whether a warmer started on `device` runs the job of that name now. A view whose first draw
// would compile what that job is compiling waits for it: the driver keeps no compile of one context
// for another, so drawing meanwhile compiles it all again, beside the job, within one frame.
[[nodiscard]] bool warming(const Device& device, std::string_view name);

// A view's wait for the warm jobs its first draw needs: while one of them runs, the view draws
// what it can without them and asks again at a later frame (the job's end wakes the frame loop), so
// the window never holds a frame on a compile. Where the jobs take longer than `longest` (a
// crowded machine), the view stops waiting and compiles for itself, as without warmers.
class WarmWait {
  public:
    explicit WarmWait(std::chrono::milliseconds longest = std::chrono::milliseconds(3000)) : longest_(longest) {}
    // True while the view should not draw yet: a job of `names` runs on `device`'s warmers and the
    // wait, begun at the first call that waited, is shorter than the longest.
    [[nodiscard]] bool waits(const Device& device, std::initializer_list<std::string_view> names,
                             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  private:
    std::chrono::milliseconds longest_;
    std::optional<std::chrono::steady_clock::time_point> began_;
    bool over_ = false;
};

// The names a device's warmers run now, marked from outside its warmers: for warm jobs that run in
// a process of their own and report as they start and end. Marking one ended wakes the frame loop.
class WarmBoard {
  public:
    WarmBoard() = default;
    explicit WarmBoard(const Device& device);
    void mark(std::string_view name, bool running) const;

  private:
    std::shared_ptr<detail::WarmBoard> board_;
};
// Called on a warmer's thread as each named job starts (true) and ends (false), besides marking the
// board: a warming process tells its parent by it. One reporter for the process; none by default.
using WarmReport = void (*)(std::string_view name, bool running);
void report_warm_jobs(WarmReport report);

class Warmer {
  public:
    // Creates the shared context on the calling thread (the one the device's context lives on) and
    // starts the jobs in order on a thread of their own. Fails, running nothing, when no shared
    // context can be made.
    [[nodiscard]] static std::expected<Warmer, Error> start(const Device& device, std::vector<WarmJob> jobs);
    Warmer(Warmer&&) noexcept;
    // Lets this warmer go first, as the destructor does.
    Warmer& operator=(Warmer&&) noexcept;
    // Lets the running job finish, skips the rest and releases the context; call it on the thread
    // that started the warmer.
    ~Warmer();

    // Every job has run (or the warmer stopped, or was moved from).
    [[nodiscard]] bool done() const;
    // Blocks until done().
    void wait() const;

  private:
    struct State;
    explicit Warmer(std::unique_ptr<State> state);
    void release();
    std::unique_ptr<State> state_;
};

} // namespace gpu
