#include "base/allocator.h"

#include <malloc.h>

namespace base {

void tune_allocator() {
    ::mallopt(M_ARENA_MAX, 1);
    // Fixing either threshold stops glibc from raising them as it goes, so both are set: the mmap
    // threshold at the highest it would raise itself to.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

} // namespace base
