// A fixed-capacity queue between exactly one producer thread and one consumer thread, without
// locks or allocation after construction: the way values cross into and out of the audio
// callback, which must never wait or allocate.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace audio_io {

template <class T, std::size_t N> class SpscQueue {
  public:
    // False when full; the value is left with the caller.
    [[nodiscard]] bool push(T& value) {
        std::size_t t = tail_.load(std::memory_order_relaxed);
        std::size_t next = (t + 1) % N;
        if (next == head_.load(std::memory_order_acquire)) return false;
        slots_[t] = std::move(value);
        tail_.store(next, std::memory_order_release);
        return true;
    }
    [[nodiscard]] std::optional<T> pop() {
        std::size_t h = head_.load(std::memory_order_relaxed);
        if (h == tail_.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<T> out(std::move(slots_[h]));
        head_.store((h + 1) % N, std::memory_order_release);
        return out;
    }
    [[nodiscard]] bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

  private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace audio_io
