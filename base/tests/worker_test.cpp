/*
 * Takes workers through a result, a drop and an exception, holding the work back with an atomic
 * flag where a test must see it still running, and waits for the threads before each test returns
 * because the running count is process-wide.
 */
#include "base/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

TEST(Worker, gives_the_work_s_result_once_ready) {
    std::atomic<bool> go = false;
    auto worker = base::Worker<std::string>::start([&go] {
        while (!go) std::this_thread::yield();
        return std::string("made");
    });
    EXPECT_FALSE(worker.ready());
    go = true;
    EXPECT_EQ(worker.take(), "made");
    // The result can be taken before the thread has ended, so the count is sure to be zero only
    // after this wait.
    base::wait_for_workers();
    EXPECT_EQ(base::running_workers(), 0u);
}

TEST(Worker, a_dropped_worker_is_not_waited_for_and_frees_what_it_held) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    std::atomic<bool> go = false;
    {
        // Moving the pointer in leaves the work as its sole owner, so `watch` expires only when
        // the work is freed.
        auto worker = base::Worker<int>::start([&go, held = std::move(held)] {
            while (!go) std::this_thread::yield();
            return *held;
        });
    }
    // Dropped while its work still runs: the drop returned without it.
    EXPECT_EQ(base::running_workers(), 1u);
    EXPECT_FALSE(watch.expired());
    go = true;
    base::wait_for_workers();
    EXPECT_TRUE(watch.expired());
}

TEST(Worker, an_exception_of_the_work_reaches_the_taker) {
    auto worker = base::Worker<int>::start([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW((void)worker.take(), std::runtime_error);
    base::wait_for_workers();
}

} // namespace
