#include "audio/track/tokens.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "audio/track/text_scan.h"

namespace sulvane {

std::size_t TokenStream::white_space_length(std::size_t pos) const { return white_space_at(text_, pos); }

std::size_t TokenStream::char_length(std::size_t pos) const { return char_length_at(text_, pos); }

std::vector<std::string_view> TokenStream::rest() {
    std::vector<std::string_view> out;
    while (auto token = next()) out.push_back(*token);
    return out;
}

std::vector<std::string_view> split_directives(std::string_view line) {
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '@' && is_letter(line[i + 1])) starts.push_back(i);
    }
    std::vector<std::string_view> out;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t begin = starts[k] + 1;
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : line.size();
        out.push_back(trim_ws(line.substr(begin, end - begin)));
    }
    return out;
}

namespace {

// Nearest integer, ties to even, of a double in [0, 2^52): what std::nearbyint gives in the
// default rounding mode, without its library call.
double round_half_even(double x) { return (x + 0x1p52) - 0x1p52; }

// The shortest decimal of a value with a fraction, when it has at most seven places and its
// digits stay below 10^7, written at `out` (else none, and nothing is written). With the fewest
// places at which a decimal reads back (checked by one exact division, as in short_decimal), the
// nearest such decimal is the general shortest form's digits: the decimals that read back lie in
// one interval around the value, so at any number of places the nearest one below or above the
// value is among them if any is.
constexpr std::uint32_t powers_of_five[] = {1, 5, 25, 125, 625, 3125, 15625, 78125};

constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The `places` digits of a fraction below 10^places, zeros first, at `at`; returns the end.
char* write_fraction_digits(char* at, std::uint32_t fraction, int places) {
    int i = places;
    for (; i >= 2; i -= 2, fraction /= 100)
        std::memcpy(at + i - 2, &digit_pairs[2 * (fraction % 100)], 2);
    if (i == 1) at[0] = static_cast<char>('0' + fraction);
    return at + places;
}

char* write_short_fraction(char* out, float value) {
    float magnitude = std::fabs(value);
    if (!(magnitude < 1e6f)) return nullptr;
    auto reads_back = [&](double digits, int places) {
        return static_cast<float>(digits) / exact_powers_of_ten[places] == magnitude;
    };
    // The digits (below 10^7) with `places` of them after the point.
    auto write = [&](double nearest, int places) {
        char* at = out;
        if (value < 0) *at++ = '-';
        const auto digits = static_cast<std::uint32_t>(nearest);
        const auto unit = static_cast<std::uint32_t>(exact_powers_of_ten[places]);
        at = std::to_chars(at, at + 8, digits / unit).ptr;
        *at++ = '.';
        return write_fraction_digits(at, digits % unit, places);
    };
    // Beats on a grid (halves to 128ths) at once: a value of k binary places is a decimal of k
    // places ending in 5. With those digits below 10^7 the value's spacing (at most 2^-23 of it)
    // is under 10^-(k-1), so no decimal of fewer places comes within half of it: the loop below
    // would end at k places with these digits.
    if (const double fixed = static_cast<double>(magnitude) * 128.0; fixed == round_half_even(fixed)) {
        // Callers pass values with a fraction; a whole one (no places) goes on to the loop.
        const int places = 7 - std::min(std::countr_zero(static_cast<std::uint64_t>(fixed)), 7);
        const double scaled = static_cast<double>(magnitude) * static_cast<double>(exact_powers_of_ten[places]);
        if (places > 0 && scaled < 1e7) {
            // The same digits without dividing: k/128 with its last set bit at 2^-places is
            // (k >> (7 - places)) * 5^places in units of 10^-places.
            const auto units = static_cast<std::uint32_t>(fixed);
            char* at = out;
            if (value < 0) *at++ = '-';
            at = std::to_chars(at, at + 8, units >> 7).ptr;
            *at++ = '.';
            return write_fraction_digits(at, ((units & 127u) >> (7 - places)) * powers_of_five[places],
                                         places);
        }
    }
    for (int places = 1; places <= 7; ++places) {
        // Exact: 24 significant bits times at most 24.
        double scaled = static_cast<double>(magnitude) * static_cast<double>(exact_powers_of_ten[places]);
        // Digits up to 10^7 + 1 stay exact as floats.
        if (scaled >= 1e7) return nullptr;
        double nearest = round_half_even(scaled);
        if (std::fabs(scaled - nearest) == 0.5) {
            // Halfway between two decimals (0.25 at one place). Below 2^23 the value's half ulp,
            // at most scaled / 2^24, is under the half a unit to either: neither reads back.
            // Above, when either does, which one the general form takes is its own rule.
            if (scaled < 8388608.0) continue;
            if (reads_back(nearest, places) || reads_back(2 * scaled - nearest, places)) return nullptr;
            continue;
        }
        // An exact decimal (dyadic values such as beats in quarters) reads back as itself.
        if (scaled != nearest && !reads_back(nearest, places)) {
            nearest = nearest < scaled ? nearest + 1 : nearest - 1;
            if (!reads_back(nearest, places)) continue;
        }
        return write(nearest, places);
    }
    return nullptr;
}

bool append_short_fraction(std::string& out, float value) {
    char text[16];
    char* end = write_short_fraction(text, value);
    if (!end) return false;
    out.append(text, static_cast<std::size_t>(end - text));
    return true;
}

} // namespace

Parsed<float> parse_float(std::string_view token, std::size_t line, std::string_view name) {
    if (auto v = short_decimal(token)) return *v;
    if (auto v = base::parse_f32(token)) return *v;
    return std::unexpected(ParseError::at(line, fmt::format("invalid number for {}: '{}'", name, token)));
}

Parsed<float> parse_next_float(TokenStream& tokens, std::size_t line, std::string_view name) {
    auto token = tokens.next();
    if (!token) return std::unexpected(ParseError::at(line, fmt::format("{} needs a value", name)));
    return parse_float(*token, line, name);
}

Parsed<bool> parse_bool(std::string_view token, std::size_t line, std::string_view name) {
    if (token == "true" || token == "yes" || token == "on" || token == "1") return true;
    if (token == "false" || token == "no" || token == "off" || token == "0" || token.empty()) return false;
    return std::unexpected(ParseError::at(line, fmt::format("invalid bool for {}: '{}'", name, token)));
}

Parsed<float> parse_ratio(std::string_view token, std::size_t line) {
    auto slash = token.find('/');
    if (slash == std::string_view::npos) return parse_float(token, line, "ratio");
    auto num = parse_float(token.substr(0, slash), line, "ratio numerator");
    if (!num) return num;
    auto den = parse_float(token.substr(slash + 1), line, "ratio denominator");
    if (!den) return den;
    if (*den == 0.0f) return std::unexpected(ParseError::at(line, "ratio has zero denominator"));
    return *num / *den;
}

Parsed<std::uint32_t> parse_positive(std::string_view token, std::size_t line, std::string_view name) {
    auto v = base::parse_u32(token);
    if (!v || *v == 0 || (!token.empty() && token[0] == '-')) {
        return std::unexpected(ParseError::at(line, fmt::format("invalid positive integer for {}: '{}'", name, token)));
    }
    return *v;
}

bool reads_as_float(std::string_view token) { return base::parse_f32(token).has_value(); }

void append_plain(std::string& out, float value) {
    if (value - std::trunc(value) != 0.0f && append_short_fraction(out, value)) return;
    base::append_f32(out, value);
}

std::string format_plain(float value) {
    std::string out;
    append_plain(out, value);
    return out;
}

namespace {
template <class I> void append_integer(std::string& out, I value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// Large, non-finite and long values: apart, so that the common numbers pay for no string.
[[gnu::noinline]] char* write_long_number(char* out, float value) {
    std::string text;
    if (value - std::trunc(value) == 0.0f) {
        append_integer(text, base::saturating_cast<std::int64_t>(static_cast<double>(value)));
    } else if (!append_short_fraction(text, value)) {
        base::append_f32(text, value);
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
} // namespace

namespace {
// The text of k/128 after the whole part, for k from 1 to 127: ".5", ".25", ".375" and so on,
// each padded to eight bytes so that it is copied whole.
struct GridFraction {
    char text[8];
    std::uint8_t size;
    std::uint8_t places;
};
constexpr auto grid_fractions = [] {
    std::array<GridFraction, 128> table{};
    for (std::uint32_t k = 1; k < 128; ++k) {
        const int places = 7 - std::countr_zero(k);
        std::uint32_t digits = (k >> (7 - places)) * powers_of_five[places];
        auto& entry = table[k];
        entry.text[0] = '.';
        for (int i = places; i >= 1; --i, digits /= 10) entry.text[i] = static_cast<char>('0' + digits % 10);
        entry.size = static_cast<std::uint8_t>(places + 1);
        entry.places = static_cast<std::uint8_t>(places);
    }
    return table;
}();

// The whole part from which on a fraction of so many places makes more than seven digits, where
// the shortest form stops being the grid's own digits (and write_short_fraction decides).
constexpr std::uint32_t whole_limits[] = {10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};

// A whole number below 2^17 in decimal at `out`; returns the end.
char* write_small_whole(char* out, std::uint32_t whole) {
    if (whole < 10) {
        *out = static_cast<char>('0' + whole);
        return out + 1;
    }
    if (whole < 100) {
        std::memcpy(out, &digit_pairs[2 * whole], 2);
        return out + 2;
    }
    return std::to_chars(out, out + 8, whole).ptr;
}
} // namespace

char* write_number(char* out, float value) {
    // Beats on a grid of 128ths below 2^17, whole or not, and every whole number there (pitches,
    // counts): the value's 128ths in integers, the fraction's digits from a table.
    const float units = std::fabs(value) * 128.0f;
    if (units < 16777216.0f) {
        const auto u = static_cast<std::uint32_t>(units);
        if (static_cast<float>(u) == units) {
            const std::uint32_t whole = u >> 7;
            const GridFraction& fraction = grid_fractions[u & 127u];
            if (whole < whole_limits[fraction.places]) {
                // -0 has no sign in the whole-number form.
                char* at = out;
                if (value < 0) *at++ = '-';
                at = write_small_whole(at, whole);
                std::memcpy(at, fraction.text, sizeof fraction.text);
                return at + fraction.size;
            }
        }
    }
    // Below 2^31 a whole value is its own 32-bit truncation (NaN fails the test and goes on).
    if (std::fabs(value) < 2147483648.0f) {
        const auto whole = static_cast<std::int32_t>(value);
        if (static_cast<float>(whole) == value) return std::to_chars(out, out + max_number_chars, whole).ptr;
        if (char* end = write_short_fraction(out, value)) return end;
    }
    return write_long_number(out, value);
}

void append_number(std::string& out, float value) {
    char text[max_number_chars];
    out.append(text, static_cast<std::size_t>(write_number(text, value) - text));
}

void append_count(std::string& out, std::uint64_t value) { append_integer(out, value); }

std::string format_number(float value) {
    std::string out;
    append_number(out, value);
    return out;
}

} // namespace sulvane
