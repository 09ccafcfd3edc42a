// Small edits of the caret's line: insert, indent and dedent by spaces, a line break that keeps
// the indentation, and the changed span between two texts. Positions are characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace brennic_core::edits {

using Edit = std::pair<std::string, std::size_t>; // (new text, new cursor)

[[nodiscard]] std::size_t line_start(std::string_view text, std::size_t cursor);
[[nodiscard]] Edit insert(std::string_view text, std::size_t cursor, std::string_view inserted);
[[nodiscard]] Edit indent_line(std::string_view text, std::size_t cursor, std::size_t width);
[[nodiscard]] Edit dedent_line(std::string_view text, std::size_t cursor, std::size_t width);
// The text's own line ending: a carriage return and line feed when its first line ends so, else a
// line feed. New lines take it, so that a file keeps the line endings it has.
[[nodiscard]] std::string_view line_ending(std::string_view text);
// `inserted` with each of its line ends (a line feed, or a carriage return and line feed) as `ending`.
[[nodiscard]] std::string with_line_ending(std::string_view inserted, std::string_view ending);
// A line break in the text's own line ending, followed by the caret line's indentation.
[[nodiscard]] Edit newline_indent(std::string_view text, std::size_t cursor);
// The range of `new_text` that differs from `old_text`.
[[nodiscard]] std::pair<std::size_t, std::size_t> changed_range(std::string_view old_text, std::string_view new_text);

} // namespace brennic_core::edits
