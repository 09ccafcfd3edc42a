// Structural moves over lines: the caret's line, paragraph (run of filled lines) or heading
// section (a line of "#"s and a space, down to the next heading of its level or less) trades
// places with its neighbour. Pure functions over the whole text; positions are characters.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brennic_core::lineops {

enum class Segment : int { Line = 0, Paragraph = 1, Section = 2 };

// The text split at every line feed (a trailing line feed gives a last, empty line).
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);
[[nodiscard]] bool is_blank(std::string_view line);
[[nodiscard]] std::optional<std::size_t> heading_level(std::string_view line);
// First line after `start` that is a heading of `level` or less; the line count when none.
[[nodiscard]] std::size_t section_end(std::span<const std::string> lines, std::size_t start, std::size_t level);
// Character position of (line, column) in the lines joined by line feeds; the column is added as is.
[[nodiscard]] std::size_t cursor_at(std::span<const std::string> lines, std::size_t line, std::size_t column);

// The number of filled lines at the front of [first, last).
template <class It>
[[nodiscard]] std::size_t filled_run(It first, It last) {
    std::size_t n = 0;
    for (; first != last && !is_blank(*first); ++first) ++n;
    return n;
}

[[nodiscard]] std::optional<std::pair<std::string, std::size_t>> move_segment(std::string_view text, std::size_t cursor,
                                                                              int kind, bool down);

} // namespace brennic_core::lineops
