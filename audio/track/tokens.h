// The token and number rules every item grammar of a track document reads its lines with:
// white-space tokens, several "@" directives on one line, float/flag/ratio/count readers with
// their fixed messages, and the two number-printing rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/track/parse_error.h"

namespace sulvane {

template <class T> using Parsed = std::expected<T, ParseError>;

// The error of a reader at a line, ready to return from any Parsed<T> function.
[[nodiscard]] inline std::unexpected<ParseError> fail(std::size_t line, std::string message) {
    return std::unexpected(ParseError::at(line, std::move(message)));
}

// Tokens of a line consumed from the front. Each token is found when it is asked for, so a
// stream keeps no list of its own: lines are read by the thousand.
class TokenStream {
public:
    explicit TokenStream(std::string_view text) : text_(text) { skip_white_space(); }
    [[nodiscard]] std::optional<std::string_view> next() {
        if (empty()) return std::nullopt;
        std::size_t end = token_end();
        // Built directly: substr's range check costs a call per token, and pos_ is in range.
        std::string_view token(text_.data() + pos_, end - pos_);
        pos_ = end;
        skip_white_space();
        return token;
    }
    [[nodiscard]] std::optional<std::string_view> peek() const {
        if (empty()) return std::nullopt;
        return std::string_view(text_.data() + pos_, token_end() - pos_);
    }
    [[nodiscard]] bool empty() const { return pos_ >= text_.size(); }
    // The tokens not yet taken.
    [[nodiscard]] std::vector<std::string_view> rest();

private:
    // Printable ASCII is never white space; other bytes go through the Unicode rule.
    static bool is_printable_ascii(char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; }

    // The end of the token that starts at pos_.
    [[nodiscard]] std::size_t token_end() const {
        std::size_t end = pos_;
        while (end < text_.size()) {
            if (is_printable_ascii(text_[end])) {
                ++end;
                continue;
            }
            if (text_[end] == ' ' || white_space_length(end) != 0) break;
            end += char_length(end);
        }
        return end;
    }
    void skip_white_space() {
        while (pos_ < text_.size() && !is_printable_ascii(text_[pos_])) {
            std::size_t n = text_[pos_] == ' ' ? 1 : white_space_length(pos_);
            if (n == 0) return;
            pos_ += n;
        }
    }
    [[nodiscard]] std::size_t white_space_length(std::size_t pos) const;
    [[nodiscard]] std::size_t char_length(std::size_t pos) const;

    std::string_view text_;
    std::size_t pos_ = 0; // at the next token's first byte, or at the end
};

[[nodiscard]] std::vector<std::string_view> split_directives(std::string_view line);

// Powers of ten that a float holds exactly.
inline constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};

// A plain decimal of at most seven digits ("60", "-0.25", "12.") at `p`, up to a space, a tab or
// `end`: its value, and the end of its text; null for any other text. Both its digits and the
// power of ten are exact floats, so their one division rounds to the nearest float as parse_float
// does: track files are mostly such numbers. With `comma_ends` a comma ends the number too, as it
// does between the points of a curve.
template <bool comma_ends = false>
[[nodiscard]] [[gnu::always_inline]] inline const char* scan_short_decimal(const char* p, const char* end, float& value) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint32_t digits = 0;
    // Digits past the seventh may wrap around: such text is refused below.
    auto scan_digits = [&] {
        const char* const first = p;
        for (unsigned digit; p < end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p) {
            digits = digits * 10 + digit;
        }
        return static_cast<int>(p - first);
    };
    int count = scan_digits(), fraction = 0;
    if (p < end && *p == '.') {
        ++p;
        fraction = scan_digits();
        count += fraction;
    }
    if ((p < end && *p != ' ' && *p != '\t' && !(comma_ends && *p == ',')) || count == 0 || count > 7) return nullptr;
    // Dividing by 1 changes nothing; the division is most of the cost of a whole number.
    value = static_cast<float>(digits);
    if (fraction != 0) value /= exact_powers_of_ten[fraction];
    if (negative) value = -value;
    return p;
}

// scan_short_decimal's number, telling besides whether its text is the one write_number prints
// for the value (`printed_form` is cleared when it is not): a minus only before a value other than
// zero, no plus, a whole part that is "0" or begins with another digit, and after a point at least
// one digit, the last not a zero. A float falls at most one step apart from its neighbours where
// such a decimal of seven digits does, so no other decimal as short reads as the same value, and
// its shortest form is the text itself.
[[nodiscard]] [[gnu::always_inline]] inline const char* scan_short_decimal_form(const char* p, const char* end,
                                                                                float& value, bool& printed_form) {
    // A plus sign, read as scan_short_decimal reads it, is never the writer's.
    const bool plus = p != end && *p == '+';
    const bool negative = p != end && *p == '-';
    p += plus || negative;
    const char* const whole_begin = p;
    std::uint32_t digits = 0;
    for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
        digits = digits * 10 + digit;
    const char* const whole_end = p;
    int fraction = 0;
    if (p != end && *p == '.') {
        for (unsigned digit; ++p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10;)
            digits = digits * 10 + digit;
        fraction = static_cast<int>(p - whole_end) - 1;
    }
    const auto whole = whole_end - whole_begin;
    const auto count = whole + fraction;
    if ((p != end && *p != ' ' && *p != '\t') || count == 0 || count > 7) return nullptr;
    value = static_cast<float>(digits);
    if (fraction != 0) value /= exact_powers_of_ten[fraction];
    if (negative) value = -value;
    // A point ends in a digit other than zero; a whole part of more digits begins with another.
    const bool point_form = p == whole_end || (fraction != 0 && p[-1] != '0');
    const bool whole_form = whole == 1 || (whole > 1 && *whole_begin != '0');
    printed_form &= point_form & whole_form & !plus & !(negative & (digits == 0));
    return p;
}

// The whole text as a short decimal, or none.
[[nodiscard]] inline std::optional<float> short_decimal(std::string_view text) {
    const char* end = text.data() + text.size();
    float value = 0;
    const char* stop = scan_short_decimal(text.data(), end, value);
    if (!stop || stop != end) return std::nullopt;
    return value;
}

[[nodiscard]] Parsed<float> parse_float(std::string_view token, std::size_t line, std::string_view name);
[[nodiscard]] Parsed<float> parse_next_float(TokenStream& tokens, std::size_t line, std::string_view name);
[[nodiscard]] Parsed<bool> parse_bool(std::string_view token, std::size_t line, std::string_view name);
[[nodiscard]] Parsed<float> parse_ratio(std::string_view token, std::size_t line);
[[nodiscard]] Parsed<std::uint32_t> parse_positive(std::string_view token, std::size_t line, std::string_view name);
// True when the text reads as a float under the float rule.
[[nodiscard]] bool reads_as_float(std::string_view token);

// Shortest decimal text, never in exponent form.
[[nodiscard]] std::string format_plain(float value);
void append_plain(std::string& out, float value);
// Whole values as 64-bit integers (saturating), others by the plain rule.
[[nodiscard]] std::string format_number(float value);
// format_number appended to the text, for the writers' hot paths.
void append_number(std::string& out, float value);
// The longest format_number text (a subnormal's plain form is under 50 bytes).
inline constexpr std::size_t max_number_chars = 64;
// format_number written at `out`, which has room for max_number_chars; returns the end.
char* write_number(char* out, float value);
// A count in decimal, appended.
void append_count(std::string& out, std::uint64_t value);

// Unsigned 32-bit epsilon used by the writers' "differs from 1" tests.
inline constexpr float f32_epsilon = 1.1920929e-7f;

} // namespace sulvane
