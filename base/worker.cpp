/*
 * Counts live worker threads under one mutex, raised by `started` before a thread is launched and
 * lowered by `ended` when its work is freed, and keeps the frame waker apart in an atomic pointer
 * that needs no lock.
 */
#include "base/worker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace base {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

// Never destroyed: a thread may end after the statics of the program are gone.
Running& running() {
    static Running* r = new Running;
    return *r;
}

std::atomic<void (*)()> frame_waker{nullptr};

} // namespace

namespace worker_detail {

void started() {
    std::lock_guard lock(running().mutex);
    ++running().count;
}

void ended() {
    Running& r = running();
    std::lock_guard lock(r.mutex);
    --r.count;
    r.ended.notify_all();
}

} // namespace worker_detail

void wait_for_workers() {
    Running& r = running();
    std::unique_lock lock(r.mutex);
    // The count is tested before sleeping, so with no workers this returns at once, and again
    // after each wakeup.
    r.ended.wait(lock, [&] { return r.count == 0; });
}

std::size_t running_workers() {
    std::lock_guard lock(running().mutex);
    return running().count;
}

void set_frame_waker(void (*wake)()) { frame_waker.store(wake); }

void wake_frames() {
    // Loaded once, so the pointer tested is the one called even if another thread replaces it
    // meanwhile.
    if (auto wake = frame_waker.load()) wake();
}

} // namespace base
