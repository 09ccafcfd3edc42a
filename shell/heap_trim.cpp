#include "shell/heap_trim.h"

#include <malloc.h>

namespace quorlin {

bool HeapTrim::check(Clock::time_point now) {
    if (last_look_ && now - *last_look_ < interval) return false;
    last_look_ = now;
    return check_now();
}

bool HeapTrim::check_now() {
    const std::size_t free = mallinfo2().fordblks;
    if (free < free_after_trim_) free_after_trim_ = free;
    if (free - free_after_trim_ < worth_trimming) return false;
    ::malloc_trim(0);
    free_after_trim_ = mallinfo2().fordblks;
    return true;
}

} // namespace quorlin
