// Hands the heap's free pages back to the system once enough of them lie idle. The allocator keeps
// freed memory resident (base/allocator.h): large blocks (the driver's shader compiles and triangle
// bins, file reads, screenshot pixels) come from the heap and, once freed, stay resident until the
// heap is trimmed. The program's memory otherwise stays at its highest point, long after the burst
// that needed it. While the window draws frames one after another, what a frame frees the next one
// takes again, so a trim then waits until the window is still, unless much more lies free.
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
    // The same while frames are drawn: past what a software-drawn frame of a large scene frees.
    static constexpr std::size_t worth_trimming_while_drawing = std::size_t{256} << 20;
    // How often `check` looks: a look walks the free lists.
    static constexpr std::chrono::milliseconds interval{250};

    // Looks when `interval` has passed since the last look; whether it trimmed.
    bool check(Clock::time_point now);
    // The window drew a frame: for an `interval` after it, `check` trims only past
    // `worth_trimming_while_drawing`.
    void drew(Clock::time_point now) { last_drawn_ = now; }
    // When the look is due that a window at rest still owes after its last frame drawn (once
    // `interval` has passed, when it trims past `worth_trimming`); none once it was taken.
    [[nodiscard]] std::optional<Clock::time_point> owed_look() const;
    // Looks at once (after work known to free much, such as a screenshot); whether it trimmed.
    bool check_now();

  private:
    // Trims when more than `worth` bytes were freed since the last trim.
    bool trim_past(std::size_t worth);

    std::optional<Clock::time_point> last_look_, last_drawn_;
    // The free bytes after the last trim, or fewer once the heap took some of them again: only
    // what is freed beyond them is new (trimmed pages still count as free to the allocator).
    std::size_t free_after_trim_ = 0;
};

} // namespace quorlin
