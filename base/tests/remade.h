// A table of steps for the tests of a value derived from a document: after each step, whether the
// value was made again. Each step is checked under its own name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>

namespace base_testing {

struct Remade {
    const char* what;
    std::function<void()> step;
    bool again;
};

// Runs each step, then `use` (a frame, a read of the value), and expects `made()` to have risen by
// one exactly for the steps that make the value again.
inline void expect_remade(std::span<const Remade> steps, const std::function<void()>& use,
                          const std::function<std::uint64_t()>& made) {
    for (const Remade& s : steps) {
        SCOPED_TRACE(s.what);
        const std::uint64_t before = made();
        s.step();
        use();
        use();
        EXPECT_EQ(made() - before, s.again ? 1u : 0u);
    }
}

} // namespace base_testing
