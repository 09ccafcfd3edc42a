#include "mesh/fresh_memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace game_mesh {

void advise_huge_pages(const void* start, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    // Only blocks past glibc's largest mmap threshold (32 MB): malloc always maps those on their
    // own, so the advice ends with the block and never reaches memory the heap hands out later.
    if (bytes < 16 * huge) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace game_mesh
