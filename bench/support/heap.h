// What the heap holds for the program, for benchmarks that weigh what a document keeps.
#pragma once

#include <cstddef>
#include <malloc.h>

namespace bench_support {

// The bytes the heap holds for the program, mapped blocks included.
inline std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace bench_support
