#include "audio/track/tokens.h"

#include <cmath>
#include <iterator>
#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "audio/track/text_scan.h"

namespace sulvane {

TokenStream::TokenStream(std::string_view text) : tokens_(split_ws(text)) {}

std::optional<std::string_view> TokenStream::next() {
    if (pos_ >= tokens_.size()) return std::nullopt;
    return tokens_[pos_++];
}

std::optional<std::string_view> TokenStream::peek() const {
    if (pos_ >= tokens_.size()) return std::nullopt;
    return tokens_[pos_];
}

std::vector<std::string_view> TokenStream::rest() {
    std::vector<std::string_view> out(tokens_.begin() + static_cast<std::ptrdiff_t>(pos_), tokens_.end());
    pos_ = tokens_.size();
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

Parsed<float> parse_float(std::string_view token, std::size_t line, std::string_view name) {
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

std::string format_plain(float value) { return base::format_f32(value); }

void append_number(std::string& out, float value) {
    if (value - std::trunc(value) == 0.0f) {
        fmt::format_to(std::back_inserter(out), "{}", base::saturating_cast<std::int64_t>(static_cast<double>(value)));
        return;
    }
    base::append_f32(out, value);
}

std::string format_number(float value) {
    std::string out;
    append_number(out, value);
    return out;
}

} // namespace sulvane
