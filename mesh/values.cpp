/*
 * Turns the split tokens of one line into numbers, vectors, stages and names, and reports the
 * first problem as an error that carries the line number. The small builders at the top give the
 * errors their common wording, and the readers below return either a value or one of those errors.
 * Vectors go through floats and then a count check. Most readers take the whole token list, while
 * next_u32 shortens the caller's list so that reading can go on from there.
 */
#include "mesh/values.h"

#include <fmt/format.h>

#include "base/numbers.h"

namespace game_mesh::parser {

std::unexpected<ParseError> line_error(std::size_t line, std::string message) {
    return std::unexpected(ParseError::at_line(line, std::move(message)));
}

std::unexpected<ParseError> missing(std::size_t line, std::string_view label) {
    return line_error(line, fmt::format("expected {}", label));
}

std::unexpected<ParseError> unreadable(std::size_t line, std::string_view label, std::string_view token) {
    return line_error(line, fmt::format("expected {}, found `{}`", label, token));
}

std::unexpected<ParseError> surplus(std::size_t line, std::string_view label) {
    return line_error(line, fmt::format("{} has unexpected extra arguments", label));
}

std::unexpected<ParseError> reserved(std::size_t line, std::string_view keyword) {
    return line_error(line, fmt::format("`{}` is reserved and has no resolver yet", keyword));
}

// Stops at the first token that is not a number. No tokens at all gives an empty vector rather
// than an error, so checking the count is left to the caller.
Result<std::vector<float>> floats(std::size_t line, Args tokens) {
    std::vector<float> out;
    out.reserve(tokens.size());
    for (auto token : tokens) {
        auto value = parse_component(line, token);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(*value);
    }
    return out;
}

Result<std::vector<std::uint32_t>> integers(std::size_t line, Args tokens) {
    std::vector<std::uint32_t> out;
    out.reserve(tokens.size());
    for (auto token : tokens) {
        auto value = base::parse_u32(token);
        if (!value) return line_error(line, fmt::format("expected an integer, found `{}`", token));
        out.push_back(*value);
    }
    return out;
}

Result<std::uint32_t> next_u32(std::size_t line, Args& rest, std::string_view label) {
    if (rest.empty()) return missing(line, label);
    auto token = rest.front();
    // The token is removed from the caller's list before it is parsed, so it is used up even when
    // the read fails.
    rest = rest.subspan(1);
    auto value = base::parse_u32(token);
    if (!value) return unreadable(line, label, token);
    return *value;
}

Result<float> single_float(std::size_t line, Args tokens, std::string_view label) {
    if (tokens.empty()) return missing(line, label);
    auto value = base::parse_f32(tokens.front());
    if (!value) return unreadable(line, label, tokens.front());
    // Checked last, so with "x 2" the unreadable "x" is reported rather than the extra token.
    if (tokens.size() > 1) return surplus(line, label);
    return *value;
}

Result<float> parse_component(std::size_t line, std::string_view token) {
    auto value = base::parse_f32(token);
    if (!value) return line_error(line, fmt::format("expected a number, found `{}`", token));
    return *value;
}

// Stage names must match exactly, including their lower case.
Result<EvaluationStage> parse_stage(std::size_t line, std::string_view token) {
    if (token == "import") return EvaluationStage::Import;
    if (token == "build") return EvaluationStage::Build;
    if (token == "runtime") return EvaluationStage::Runtime;
    return line_error(line, fmt::format("expected a stage (import/build/runtime), found `{}`", token));
}

Result<std::string> parse_name(std::size_t line, Args tokens, std::string_view label) {
    if (tokens.empty()) return line_error(line, fmt::format("{} expects a name", label));
    if (tokens.size() > 1) return line_error(line, fmt::format("{} expects a single name", label));
    return std::string(tokens.front());
}

namespace {
// The numbers are read before they are counted, so "1 x" complains about "x" and not about the
// count; "1 2" gives the count message supplied by the caller.
Result<Vec3> three(std::size_t line, Args tokens, std::string_view count_message) {
    auto values = floats(line, tokens);
    if (!values) return std::unexpected(std::move(values.error()));
    if (values->size() != 3) return line_error(line, std::string(count_message));
    return Vec3{(*values)[0], (*values)[1], (*values)[2]};
}
} // namespace

Result<Vec3> parse_vector(std::size_t line, Args tokens) {
    return three(line, tokens, "expected 3 numbers");
}

Result<Vec3> parse_position(std::size_t line, Args tokens) {
    return three(line, tokens, "vertex `v` expects 3 numbers");
}

} // namespace game_mesh::parser
