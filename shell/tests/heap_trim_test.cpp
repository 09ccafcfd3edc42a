#include "base/sanitizers.h"
#include "shell/heap_trim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

using quorlin::HeapTrim;

std::size_t resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// 16 MiB in blocks below the mmap threshold, so they come from the heap, touched so they are
// resident, with one more block after them that stays: freed, they lie inside the heap, where the
// allocator never hands pages back by itself.
struct FreedInside {
    static constexpr std::size_t block = 64 << 10, count = 256;
    void* last = nullptr;
    FreedInside() {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < count; ++i) blocks.push_back(std::memset(std::malloc(block), 1, block));
        last = std::memset(std::malloc(block), 1, block);
        for (void* b : blocks) std::free(b);
    }
    ~FreedInside() { std::free(last); }
};

#if defined(QUORLIN_ADDRESS_SANITIZER)
constexpr bool own_allocator = true;
#else
constexpr bool own_allocator = false;
#endif

TEST(HeapTrim, hands_the_pages_freed_inside_the_heap_back_once) {
    if (own_allocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
    HeapTrim trim;
    (void)trim.check_now();
    const std::size_t before = resident_bytes();
    FreedInside freed;
    const std::size_t freed_resident = resident_bytes();
    ASSERT_GT(freed_resident, before + 12 * (1 << 20));
    EXPECT_TRUE(trim.check_now());
    EXPECT_LT(resident_bytes(), freed_resident - 12 * (1 << 20));
    // Nothing freed since: no second trim.
    EXPECT_FALSE(trim.check_now());
}

TEST(HeapTrim, looks_at_most_once_an_interval) {
    if (own_allocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
    HeapTrim trim;
    const auto t0 = HeapTrim::Clock::now();
    (void)trim.check(t0);
    FreedInside freed;
    EXPECT_FALSE(trim.check(t0 + HeapTrim::interval / 2));
    EXPECT_TRUE(trim.check(t0 + HeapTrim::interval));
}

// While frames are drawn one after another, each takes again what the last one freed: the trim
// waits until an interval passes without one.
TEST(HeapTrim, waits_while_the_window_draws) {
    if (own_allocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
    HeapTrim trim;
    const auto t0 = HeapTrim::Clock::now();
    (void)trim.check(t0);
    FreedInside freed;
    trim.drew(t0 + HeapTrim::interval / 2);
    EXPECT_FALSE(trim.check(t0 + HeapTrim::interval));
    EXPECT_TRUE(trim.check(t0 + 2 * HeapTrim::interval));
}

} // namespace
