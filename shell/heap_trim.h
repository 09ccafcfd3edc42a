// Hands the heap's free pages back to the system once enough of them lie idle. glibc keeps freed
// memory resident: after the first large block it frees its mmap threshold rises, so later large
// blocks (the driver's shader compiles, file reads, screenshot pixels) come from the heap and,
// once freed, stay resident until the heap is trimmed. The program's memory otherwise stays at its
// highest point, long after the burst that needed it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace quorlin {

class HeapTrim {
  public:
    using Clock = std::chrono::steady_clock;
    // Freed bytes that make a trim worth the page faults of using them again.
    static constexpr std::size_t worth_trimming = std::size_t{1} << 20;
    // How often `check` looks: a look walks the free lists.
    static constexpr std::chrono::milliseconds interval{250};

    // Looks when `interval` has passed since the last look; whether it trimmed.
    bool check(Clock::time_point now);
    // Looks at once (after work known to free much, such as a screenshot); whether it trimmed.
    bool check_now();

  private:
    std::optional<Clock::time_point> last_look_;
    // The free bytes after the last trim, or fewer once the heap took some of them again: only
    // what is freed beyond them is new (trimmed pages still count as free to the allocator).
    std::size_t free_after_trim_ = 0;
};

} // namespace quorlin
