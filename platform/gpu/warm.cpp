// The warmer's thread and its GL context in the device's share group.
#include "platform/gpu/warm.h"

#include "platform/gpu/detail.h"

#include "base/worker.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace gpu {

// Shared by the starting thread and the warmer's thread. `stop` is atomic because the job loop
// reads it without the mutex, while `done` is read and written only under the mutex, so that
// `finished` cannot miss its change.
struct Warmer::State {
    std::shared_ptr<detail::Context> context;
    std::atomic<bool> stop = false;
    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

namespace {

// A context sharing `main`'s objects, on a hidden window of its own; `main` is current again after.
std::expected<std::shared_ptr<detail::Context>, Error> shared_context(const detail::Context& main) {
    // The share attribute set below makes SDL share with whichever context is current on this
    // thread, so `main` has to be current before the new context is created.
    if (!main.ensure_current()) return detail::fail("the GL context is gone");
    SDL_Window* const window = SDL_GL_GetCurrentWindow();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return detail::fail(fmt::format("no video: {}", SDL_GetError()));
    auto context = std::make_shared<detail::Context>();
    // What the device already found out about the driver is copied from `main` instead of being
    // queried again on the new context.
    context->warmer = true;
    context->info = main.info;
    context->adapter_limits = main.adapter_limits;
    context->has_polygon_offset_clamp = main.has_polygon_offset_clamp;
    context->one_pass_at_a_time = main.one_pass_at_a_time;
    context->texture_units = main.texture_units;
    context->uniform_bindings = main.uniform_bindings;
    // SDL reads the GL attributes when it creates the window and the context, so they are set
    // before both.
    detail::set_context_attributes();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    context->hidden = SDL_CreateWindow("quorlin gpu warmer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (context->hidden != nullptr) context->gl = SDL_GL_CreateContext(context->hidden);
    // The text is copied now because the SDL calls below may replace what SDL_GetError() returns.
    const std::string error = context->gl == nullptr ? SDL_GetError() : "";
    // SDL's GL attributes are global; left at 1, the share flag would also apply to contexts
    // created later.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating the context made it current here; the device's context goes back where it was.
    SDL_GL_MakeCurrent(window != nullptr ? window : main.hidden, main.gl);
    if (context->gl == nullptr) return detail::fail(fmt::format("no shared GL context: {}", error));
    SDL_GL_MakeCurrent(context->hidden, nullptr);
    return context;
}

} // namespace

namespace {

// Atomic because warmer threads load it while another thread may set it.
std::atomic<WarmReport> reporter = nullptr;

// The list may hold a name more than once. Each end removes one entry, so a name started twice and
// ended once still counts as running; ending a name that is not listed removes nothing but still
// wakes the frame loop.
void mark_board(detail::WarmBoard& board, std::string_view name, bool running) {
    {
        std::lock_guard lock(board.mutex);
        if (running) {
            board.running.emplace_back(name);
        } else if (auto at = std::find(board.running.begin(), board.running.end(), name); at != board.running.end()) {
            board.running.erase(at);
        }
    }
    // Woken after the lock is released, so a frame that asks warming() at once finds the name gone
    // and does not have to wait for this thread.
    if (!running) base::wake_frames();
}

} // namespace

void report_warm_jobs(WarmReport report) { reporter = report; }

// A device without state gives a null board, on which mark() does nothing.
WarmBoard::WarmBoard(const Device& device) : board_(device.state() ? device.state()->warming : nullptr) {}

void WarmBoard::mark(std::string_view name, bool running) const {
    if (board_) mark_board(*board_, name, running);
}

WarmJob named_warm_job(std::string name, WarmJob job) {
    return [name = std::move(name), job = std::move(job)](const Device& device, const Queue& queue) {
        // Loaded once per run, so the start and the end go to the same reporter even if it is
        // replaced while the job runs.
        const WarmReport report = reporter.load();
        mark_board(*device.state()->warming, name, true);
        if (report) report(name, true);
        job(device, queue);
        // The compiled code reaches the driver's cache with the job's own draws, before it ends.
        glFinish();
        mark_board(*device.state()->warming, name, false);
        if (report) report(name, false);
    };
}

// Takes the board's mutex for the search, since warmer threads change the list meanwhile.
bool warming(const Device& device, std::string_view name) {
    if (!device.state()) return false;
    detail::WarmBoard& board = *device.state()->warming;
    std::lock_guard lock(board.mutex);
    return std::find(board.running.begin(), board.running.end(), name) != board.running.end();
}

// A one-way latch: the first call that returns false sets over_, and a job started later is not
// waited for. With the longest at 3000 ms and a first waiting call at time 0, a call at 2999 ms
// still returns true and one at 3000 ms gives up.
bool WarmWait::waits(const Device& device, std::initializer_list<std::string_view> names,
                     std::chrono::steady_clock::time_point now) {
    if (over_) return false;
    const bool running = std::ranges::any_of(names, [&](std::string_view name) { return warming(device, name); });
    // Once the view has drawn with the jobs done (or waited its longest), it never waits again.
    if (!running) {
        over_ = true;
        return false;
    }
    if (!began_) began_ = now;
    if (now - *began_ < longest_) return true;
    over_ = true;
    return false;
}

// Reads device.state() without a check, so the device must have one.
std::expected<Warmer, Error> Warmer::start(const Device& device, std::vector<WarmJob> jobs) {
    auto context = shared_context(*device.state()->context);
    if (!context) return std::unexpected(context.error());
    auto state = std::make_unique<State>();
    state->context = *context;
    const Limits limits = device.limits();
    // The thread keeps a plain pointer. It stays valid when the Warmer is moved, because only the
    // unique_ptr moves, and release() joins the thread before it frees the State.
    State* const s = state.get();
    // The board is the caller's own, so names that jobs mark through the warmer's device are seen
    // by warming() on the original device.
    state->thread = std::thread([s, limits, board = device.state()->warming, jobs = std::move(jobs)] {
        if (SDL_GL_MakeCurrent(s->context->hidden, s->context->gl) == 0) {
            Device warm;
            warm.state_ = std::make_shared<detail::DeviceState>(detail::DeviceState{s->context, limits, board});
            for (const WarmJob& job : jobs) {
                // Checked between jobs only; a job that has begun runs to its end.
                if (s->stop) break;
                job(warm, warm.queue());
            }
            glFinish();
            // The device state is dropped while its context is still current. The context itself
            // survives this, as State holds another reference.
            warm = {};
            // Released here, so that the starting thread may delete it.
            SDL_GL_MakeCurrent(nullptr, nullptr);
        }
        // Reached also when the context could not be made current, so wait() returns then too,
        // with no job run.
        std::lock_guard lock(s->mutex);
        s->done = true;
        s->finished.notify_all();
    });
    return Warmer(std::move(state));
}

Warmer::Warmer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Warmer::Warmer(Warmer&&) noexcept = default;

Warmer& Warmer::operator=(Warmer&& other) noexcept {
    if (this != &other) {
        // Replacing state_ without this would destroy a joinable std::thread, which ends the
        // program.
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

Warmer::~Warmer() {
    release();
}

// The order matters: the stop flag shortens the join, and the join must come before the State
// goes, since the thread uses it to its last line. A null state makes this a no-op, so it is fine
// after a move.
void Warmer::release() {
    if (!state_) return;
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
    state_.reset();
}

bool Warmer::done() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void Warmer::wait() const {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    // The predicate covers both a finish before this call and spurious wake-ups.
    state_->finished.wait(lock, [&] { return state_->done; });
}

} // namespace gpu
