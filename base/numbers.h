// Number reading and printing with the semantics every file format of the system shares:
// an optional leading '+', decimal and exponent forms, the words inf/infinity/nan in any case,
// and printing as the shortest text that reads back to the same value, never in exponent form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Floats: "1", "+1.5", "-2e3", ".5", "5.", "inf", "-Infinity", "NaN". No white space, no hex.
[[nodiscard]] std::optional<double> parse_f64(std::string_view text);
[[nodiscard]] std::optional<float> parse_f32(std::string_view text);

// Integers: optional '+' (and '-' for signed types), decimal digits only; overflow fails.
[[nodiscard]] std::optional<std::int64_t> parse_i64(std::string_view text);
[[nodiscard]] std::optional<std::uint64_t> parse_u64(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> parse_i32(std::string_view text);
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> parse_u8(std::string_view text);
[[nodiscard]] std::optional<std::uint16_t> parse_u16(std::string_view text);
[[nodiscard]] std::optional<std::size_t> parse_usize(std::string_view text);

// Shortest round-trip text without exponent: 1, 0.1, 100000000000000000000, -0, NaN, inf, -inf.
[[nodiscard]] std::string format_f64(double value);
// The same for single precision: the shortest text that reads back to the same f32.
[[nodiscard]] std::string format_f32(float value);
void append_f64(std::string& out, double value);
void append_f32(std::string& out, float value);

// Saturating conversion: NaN gives 0, values beyond the range give the nearest bound,
// everything else is truncated toward zero.
template <class I> [[nodiscard]] I saturating_cast(double value);

// min and max that ignore a NaN operand (NaN only when both are NaN).
[[nodiscard]] double min_ignore_nan(double a, double b);
[[nodiscard]] double max_ignore_nan(double a, double b);
[[nodiscard]] float min_ignore_nan(float a, float b);
[[nodiscard]] float max_ignore_nan(float a, float b);

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < inf < NaN. A strict weak order for sorting.
[[nodiscard]] bool total_order_less(double a, double b);
[[nodiscard]] bool total_order_less(float a, float b);

} // namespace base

#include "base/numbers_impl.h"
