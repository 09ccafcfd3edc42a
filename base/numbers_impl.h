// Template definitions for base/numbers.h.
#pragma once

#include <cmath>
#include <limits>

namespace base {

template <class I> I saturating_cast(double value) {
    static_assert(std::numeric_limits<I>::is_integer);
    if (std::isnan(value)) return 0;
    // Compare against the bounds as doubles: the maximum of a 64-bit type rounds up to 2^63 or 2^64,
    // so anything at or above it saturates.
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

} // namespace base
