// The value readers of `.mesh` lines. Each takes the number of the line being read and returns its
// value or a line error with that number; the labelled messages ("expected {}", "expected {},
// found `{}`", "{} has unexpected extra arguments") take a label chosen by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/parse_error.h"
#include "mesh/stage.h"

namespace game_mesh::parser {

using Args = std::span<const std::string_view>;
template <class T> using Result = std::expected<T, ParseError>;

[[nodiscard]] std::unexpected<ParseError> line_error(std::size_t line, std::string message);
[[nodiscard]] std::unexpected<ParseError> missing(std::size_t line, std::string_view label);
[[nodiscard]] std::unexpected<ParseError> unreadable(std::size_t line, std::string_view label,
                                                     std::string_view token);
[[nodiscard]] std::unexpected<ParseError> surplus(std::size_t line, std::string_view label);
[[nodiscard]] std::unexpected<ParseError> reserved(std::size_t line, std::string_view keyword);

[[nodiscard]] Result<std::vector<float>> floats(std::size_t line, Args tokens);
[[nodiscard]] Result<std::vector<std::uint32_t>> integers(std::size_t line, Args tokens);
// Takes the first token of `rest`; the others are left for the caller.
[[nodiscard]] Result<std::uint32_t> next_u32(std::size_t line, Args& rest, std::string_view label);
[[nodiscard]] Result<float> single_float(std::size_t line, Args tokens, std::string_view label);
[[nodiscard]] Result<float> parse_component(std::size_t line, std::string_view token);
[[nodiscard]] Result<EvaluationStage> parse_stage(std::size_t line, std::string_view token);
[[nodiscard]] Result<std::string> parse_name(std::size_t line, Args tokens, std::string_view label);
[[nodiscard]] Result<Vec3> parse_vector(std::size_t line, Args tokens);
[[nodiscard]] Result<Vec3> parse_position(std::size_t line, Args tokens);

} // namespace game_mesh::parser
