// The editing model of the widget's own text area: a selection of character positions, rows laid
// out with soft wrapping, caret moves by character, word, row, line and page, and the edits that
// typing, deleting and the clipboard make. The widget maps the frame's input onto these; they are
// pure functions, so every move and edit is tested without a GUI.
#pragma once

#include "text_tools/core/chars.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brennic_core::text_area {

struct Selection {
    std::size_t cursor = 0;
    std::size_t anchor = 0;
    [[nodiscard]] std::size_t lo() const { return cursor < anchor ? cursor : anchor; }
    [[nodiscard]] std::size_t hi() const { return cursor < anchor ? anchor : cursor; }
    [[nodiscard]] bool empty() const { return cursor == anchor; }
    bool operator==(const Selection&) const = default;
};

// One laid-out row: characters [start, end); a hard row ends before its line feed. A text has a
// row per line at least, so the positions are kept in 32 bits: texts up to 4 GiB.
struct Row {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Row() = default;
    Row(std::size_t from, std::size_t to) : start(static_cast<std::uint32_t>(from)), end(static_cast<std::uint32_t>(to)) {}
    bool operator==(const Row&) const = default;
};

using Advance = std::function<float(char32_t)>;

// Rows of the text; with `wrap_width` > 0 a line longer than it breaks after its last white space
// that fits, or inside a word when a word alone is too long. Always at least one row.
[[nodiscard]] std::vector<Row> layout_rows(Chars chars, float wrap_width, const Advance& advance);
// The row showing the caret at `pos`: a position where a soft-wrapped row ends belongs to the next row.
[[nodiscard]] std::size_t row_of(const std::vector<Row>& rows, std::size_t pos);
// Horizontal offset of `pos` within its row, and the position in `row` nearest to offset `x`.
[[nodiscard]] float x_of(Chars chars, const Row& row, std::size_t pos, const Advance& advance);
[[nodiscard]] std::size_t pos_at_x(Chars chars, const Row& row, float x, const Advance& advance);

// The caret never stands between a carriage return and its line feed: `pos` is there, and the
// position before the return.
[[nodiscard]] bool between_cr_and_lf(Chars chars, std::size_t pos);
[[nodiscard]] std::size_t off_line_ending(Chars chars, std::size_t pos);

enum class Motion { Left, Right, WordLeft, WordRight, LineStart, LineEnd, TextStart, TextEnd };

// Position a motion reaches from `pos`; row-based motions use the rows (LineStart/LineEnd are the
// row's ends, so wrapped rows behave as lines on screen).
[[nodiscard]] std::size_t motion_target(Chars chars, const std::vector<Row>& rows, std::size_t pos,
                                        Motion motion);
// Applies a motion: with `extend` the anchor stays; without it, Left and Right first collapse a
// selection to its near end.
void move(Chars chars, const std::vector<Row>& rows, Selection& sel, Motion motion, bool extend);
// Moves `delta` rows up (negative) or down keeping the horizontal offset `x`.
void move_rows(Chars chars, const std::vector<Row>& rows, Selection& sel, long delta, float x,
               bool extend, const Advance& advance);

// What a caller already knows of the text it edits: its characters and the byte where each
// character position starts. With it an edit costs what it changes, without decoding the text
// from its start.
struct Decoded {
    Chars chars;
    std::function<std::size_t(std::size_t)> byte_of;
};

[[nodiscard]] std::string selected_text(std::string_view text, const Selection& sel);
// Replaces the selection with `inserted` and puts the caret after it.
void replace_selection(std::string& text, Selection& sel, std::string_view inserted, const Decoded* known = nullptr);
// Deletes the selection, or the character (or word) before or after the caret. False when nothing changed.
bool erase_backward(std::string& text, Selection& sel, bool word, const Decoded* known = nullptr);
bool erase_forward(std::string& text, Selection& sel, bool word, const Decoded* known = nullptr);
void select_all(std::string_view text, Selection& sel);
// The word around `pos` (a double click); the single character when `pos` is on no word.
[[nodiscard]] Selection word_at(Chars chars, std::size_t pos);

} // namespace brennic_core::text_area
