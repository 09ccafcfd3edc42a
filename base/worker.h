// A value made on a thread of its own while the frame loop goes on: an open too long for one frame
// runs here and the tool polls for it. Only values cross: the work gets copies of what it reads,
// and its result is taken whole on the polling thread.
//
// Dropping a worker does not wait for it (closing a tab during an open must not hold the window):
// the thread finishes on its own and frees its result. `wait_for_workers` waits until every worker
// thread has ended; the program calls it before it returns, so no thread outlives its statics.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>
#include <utility>

namespace base {

// Files at least this large are read and parsed on a worker by the tools that can, so the window
// keeps drawing meanwhile; smaller ones open within the frame that asks.
inline constexpr std::uintmax_t worker_open_bytes = 64 * 1024;

namespace worker_detail {
// The count of worker threads still running, for wait_for_workers.
void started();
void ended();
} // namespace worker_detail

void wait_for_workers();

// The frame loop waits on events while nothing it shows changes, so a thread that made something
// a frame takes (a worker's result, a file change, a child's output) wakes it. The loop installs
// how; before that, and in programs without one, waking does nothing. Callable from any thread.
void set_frame_waker(void (*wake)());
void wake_frames();
// The number of worker threads still running.
[[nodiscard]] std::size_t running_workers();

template <class R> class Worker {
  public:
    template <class F> static Worker start(F&& work) {
        std::promise<R> promise;
        Worker worker(promise.get_future());
        worker_detail::started();
        try {
            std::thread([promise = std::move(promise), work = std::forward<F>(work)]() mutable {
                {
                    try {
                        promise.set_value(work());
                    } catch (...) {
                        promise.set_exception(std::current_exception());
                    }
                    // What the work held is freed before the thread counts as ended.
                    [[maybe_unused]] auto done = std::move(work);
                    [[maybe_unused]] auto kept = std::move(promise);
                }
                wake_frames();
                worker_detail::ended();
            }).detach();
        } catch (...) {
            worker_detail::ended();
            throw;
        }
        return worker;
    }

    // The result is there: `take` will not wait.
    [[nodiscard]] bool ready() const { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // The result, waiting for it when it is not there yet. Once only.
    [[nodiscard]] R take() { return result_.get(); }

  private:
    explicit Worker(std::future<R> result) : result_(std::move(result)) {}
    std::future<R> result_;
};

} // namespace base
