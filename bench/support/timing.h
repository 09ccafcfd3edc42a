// The best wall time of several runs, for benchmarks that time short operations, and the best
// processor time of this thread, for runs long enough that a loaded machine preempts them.
#pragma once

#include <algorithm>
#include <chrono>
#include <time.h>

namespace bench_support {

template <class F> double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F> double best_cpu_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = thread_cpu_ms();
        f();
        best = std::min(best, thread_cpu_ms() - t0);
    }
    return best;
}

} // namespace bench_support
