// A warm job for tests of what waits on one: it runs, under its name, until the test lets it go.
#pragma once

#include "platform/gpu/warm.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace gpu::testing {

class HeldJob {
  public:
    // The job to start; it holds until release(). The HeldJob must outlive it.
    [[nodiscard]] WarmJob job(std::string name) {
        return named_warm_job(std::move(name), [this](const Device&, const Queue&) {
            started_ = true;
            while (!released_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    // Blocks until the job runs.
    void wait_started() const {
        while (!started_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void release() { released_ = true; }

  private:
    std::atomic<bool> started_ = false, released_ = false;
};

} // namespace gpu::testing
