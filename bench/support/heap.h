// What the heap holds for the program, for benchmarks that weigh what a document keeps.
#pragma once

#include <cstddef>
#include <malloc.h>

#include <fmt/format.h>

namespace bench_support {

// The bytes the heap holds for the program, mapped blocks included.
inline std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Weighs holders one after another against a file's bytes: each line is what the heap grew by (or,
// for a holder let go of, gave back) since the line before.
class HeapScale {
  public:
    explicit HeapScale(double bytes) : bytes_(bytes), at_(heap_in_use()) {}
    void grown(const char* what) { print(what, double(heap_in_use()) - double(at_)); }
    void given_back(const char* what) { print(what, double(at_) - double(heap_in_use())); }
    // The next line counts from here (what was made meanwhile is left out).
    void restart() { at_ = heap_in_use(); }
    void total() const { line("all of it", total_); }

  private:
    void print(const char* what, double delta) {
        total_ += delta;
        line(what, delta);
        at_ = heap_in_use();
    }
    void line(const char* what, double delta) const {
        fmt::print("  {:<40} {:>11.0f} bytes  {:>5.2f}x\n", what, delta, delta / bytes_);
    }

    double bytes_;
    std::size_t at_;
    double total_ = 0;
};

} // namespace bench_support
