/*
 * Measures the allocator's free bytes against a baseline and trims once the growth reaches a
 * threshold, higher while frames are drawn.
 */
#include "shell/heap_trim.h"

#include <algorithm>
#include <malloc.h>

namespace quorlin {

bool HeapTrim::check(Clock::time_point now) {
    if (last_look_ && now - *last_look_ < interval) return false;
    last_look_ = now;
    const bool drawing = last_drawn_ && now - *last_drawn_ < interval;
    return trim_past(drawing ? worth_trimming_while_drawing : worth_trimming);
}

std::optional<HeapTrim::Clock::time_point> HeapTrim::owed_look() const {
    if (!last_drawn_) return std::nullopt;
    const Clock::time_point still = *last_drawn_ + interval;
    if (!last_look_) return still;
    if (*last_look_ >= still) return std::nullopt;
    // Drawn at 0 ms and looked at 100: still at 250, but `check` refuses until 350.
    return std::max(still, *last_look_ + interval);
}

bool HeapTrim::check_now() { return trim_past(worth_trimming); }

bool HeapTrim::trim_past(std::size_t worth) {
    const std::size_t free = mallinfo2().fordblks;
    // Lowering the baseline first also keeps the unsigned subtraction from wrapping.
    if (free < free_after_trim_) free_after_trim_ = free;
    if (free - free_after_trim_ < worth) return false;
    ::malloc_trim(0);
    free_after_trim_ = mallinfo2().fordblks;
    return true;
}

} // namespace quorlin
