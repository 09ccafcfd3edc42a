#include "base/allocator.h"

#include <malloc.h>

namespace base {

void tune_allocator() {
    ::mallopt(M_ARENA_MAX, 1);
    // Fixing either threshold stops glibc from raising them as it goes, so both are set: the mmap
    // threshold at the highest it would raise itself to.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // No fast bins: small blocks are freed into the per-thread caches and merged at once. Kept
    // apart, every large block asked for or freed had the heap first merge all the small ones freed
    // since, which took a third of reading a drawing of 20,000 shapes and 25 ms to drop one.
    ::mallopt(M_MXFAST, 0);
}

} // namespace base
