/*
 * Converts numbers to and from text, the same under every locale. A parser takes the whole text or
 * answers none: spaces, trailing characters and integers out of range are refused, not clipped.
 * Floats are written without an exponent, in the fewest digits that read back to the same value.
 * The public functions pick a width for the shared templates, and the comparisons at the end
 * settle how NaN and signed zeros are ordered.
 */
#include "base/numbers.h"

#include "base/unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace base {
namespace {

// The float grammar: sign? (digits ('.' digits?)? | '.' digits) (('e'|'E') sign? digits)? | sign? word.
template <class F> std::optional<F> parse_float(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off here because from_chars refuses a plus; negating at the end also lets
    // "-0" keep its sign.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    // The words start with a letter; most texts are digits and skip them.
    const char lead = static_cast<char>(body[0] | 0x20);
    if (lead == 'i' && (equals_ascii_ignore_case(body, "inf") || equals_ascii_ignore_case(body, "infinity"))) {
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    }
    if (lead == 'n' && equals_ascii_ignore_case(body, "nan")) {
        F nan = std::numeric_limits<F>::quiet_NaN();
        return negative ? -nan : nan;
    }
    // Validate the shape ourselves: from_chars would also take "inf" spellings and hex forms.
    std::size_t i = 0;
    // Counted so that "5." and ".5" pass while "." and "e5", which have no digit before the
    // exponent, are refused.
    std::size_t int_digits = 0, frac_digits = 0;
    // Wraps past ten digits; read only for seven or fewer.
    std::uint32_t whole = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
        whole = whole * 10 + static_cast<std::uint32_t>(body[i] - '0');
        ++i, ++int_digits;
    }
    // Short whole numbers (most coordinates) are exact in either type: no conversion needed.
    if (i == body.size() && int_digits <= 7) {
        // Seven digits reach at most 9,999,999, below the 16,777,216 up to which a float holds
        // every whole number.
        F value = static_cast<F>(whole);
        return negative ? -value : value;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    F value{};
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Even for a number out of range from_chars reports the end of the text it matched, so this
    // test can come before the one for range.
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as the nearest subnormal or zero, as a correctly
        // rounded reader gives; glibc's strtod does that in the C locale.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // strtod needs a terminating zero, which a view does not promise. As doubles, "1e400"
        // becomes infinity and "1e-400" zero.
        std::string copy(body);
        if constexpr (sizeof(F) == 8) {
            value = strtod_l(copy.c_str(), nullptr, c_locale);
        } else {
            value = strtof_l(copy.c_str(), nullptr, c_locale);
        }
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Leading zeros are fine ("007" is 7), while "256" as an 8-bit value is none.
template <class I> std::optional<I> parse_integer(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    bool negative = false;
    if (body[0] == '+') {
        body.remove_prefix(1);
    } else if (body[0] == '-') {
        // Unsigned types refuse any minus, "-0" included.
        if constexpr (!std::numeric_limits<I>::is_signed) return std::nullopt;
        // The minus stays in `body` for from_chars, since the lowest signed value has no positive
        // counterpart to negate.
        negative = true;
    }
    if (body.empty() || (negative && body.size() == 1)) return std::nullopt;
    // After a plus the check starts at the first character, so "+-5" is refused here although
    // from_chars would read the "-5" left over.
    for (std::size_t i = negative ? 1 : 0; i < body.size(); ++i) {
        if (body[i] < '0' || body[i] > '9') return std::nullopt;
    }
    I value{};
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, 10);
    if (ec != std::errc{} || ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

// Splits the scientific form into digits and exponent, then places the point. 1234.5 comes as
// 1.2345e+03: digits 12345, point after 4 of them.
template <class F> void append_float(std::string& out, F value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The shortest round-trip digits, then laid out in positional form.
    std::array<char, 64> sci{};
    // 64 characters are ample: a double in this form takes at most 24.
    auto [end, ec] = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
    (void)ec;
    std::string_view s(sci.data(), static_cast<std::size_t>(end - sci.data()));
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    auto epos = s.find('e');
    std::string_view mantissa = s.substr(0, epos);
    int exponent = 0;
    // from_chars reads a minus but not a plus, so the plus is stepped over.
    std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (negative) out += '-';
    // Negative zero is written "-0", which `parse_float` reads back with its sign.
    if (digits == "0") {
        out += '0';
        return;
    }
    // Value = 0.d1d2d3... * 10^(exponent+1)
    int point = exponent + 1; // digits before the decimal point
    // 0.00012 is 1.2e-04, so `point` is -3: "0.", three zeros, then 12.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // Whole numbers get zeros up to the point and no fraction: 1e+21 is a 1 and 21 zeros.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
}

// Orders by bit pattern, so NaNs have a place too: negative NaN, -inf, negative numbers, -0, +0,
// positive numbers, inf, positive NaN. Unlike the plain less-than, this can order a sort that may
// meet NaN.
template <class F> bool total_less(F a, F b) {
    using U = std::conditional_t<sizeof(F) == 8, std::int64_t, std::int32_t>;
    U x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // Flip the magnitude bits of negatives so that signed integer order is the total order.
    constexpr int shift = sizeof(F) * 8 - 1;
    using UU = std::make_unsigned_t<U>;
    // The shift gives all ones for a negative and zero otherwise; the unsigned shift by one then
    // spares the sign bit. The floats -1 and -2, 0xBF800000 and 0xC0000000, become 0xC07FFFFF and
    // 0xBFFFFFFF, so -2 comes first.
    x ^= static_cast<U>(static_cast<UU>(x >> shift) >> 1);
    y ^= static_cast<U>(static_cast<UU>(y >> shift) >> 1);
    return x < y;
}

} // namespace

std::optional<double> parse_f64(std::string_view text) { return parse_float<double>(text); }
// Read straight as a float: going through double would round twice and could end one step off.
std::optional<float> parse_f32(std::string_view text) { return parse_float<float>(text); }
std::optional<std::int64_t> parse_i64(std::string_view text) { return parse_integer<std::int64_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_integer<std::uint64_t>(text); }
std::optional<std::int32_t> parse_i32(std::string_view text) { return parse_integer<std::int32_t>(text); }
std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_integer<std::uint32_t>(text); }
std::optional<std::uint8_t> parse_u8(std::string_view text) { return parse_integer<std::uint8_t>(text); }
std::optional<std::uint16_t> parse_u16(std::string_view text) { return parse_integer<std::uint16_t>(text); }
std::optional<std::size_t> parse_usize(std::string_view text) { return parse_integer<std::size_t>(text); }

void append_f64(std::string& out, double value) { append_float(out, value); }
void append_f32(std::string& out, float value) { append_float(out, value); }
std::string format_f64(double value) {
    std::string out;
    append_float(out, value);
    return out;
}
// Not the same as widening to double first: 0.1f gives "0.1" here, but 0.10000000149011612 as a
// double.
std::string format_f32(float value) {
    std::string out;
    append_float(out, value);
    return out;
}

// With one NaN the other operand is answered; only two NaNs give NaN.
double min_ignore_nan(double a, double b) { return std::fmin(a, b); }
double max_ignore_nan(double a, double b) { return std::fmax(a, b); }
float min_ignore_nan(float a, float b) { return std::fmin(a, b); }
float max_ignore_nan(float a, float b) { return std::fmax(a, b); }
// False for equal bits, true for -0 against +0, which the plain less-than calls equal.
bool total_order_less(double a, double b) { return total_less(a, b); }
bool total_order_less(float a, float b) { return total_less(a, b); }

} // namespace base
