/*
 * Lays a text out in rows, moves a selection over them and edits the text under it. Positions
 * count characters while the text itself is UTF-8, so edits turn them into byte offsets before
 * changing the string. Rows hold such positions, so they must be laid out again after an edit
 * before a motion uses them. Erasing without a selection borrows the motions: it selects from the
 * caret to the motion's target and replaces that with nothing.
 */
#include "text_tools/core/text_area.h"

#include "base/unicode.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/completion.h"

#include <algorithm>

namespace brennic_core::text_area {

using completion::char_to_byte;

// Gives at least one row, even for an empty text, and a trailing line feed adds an empty last row:
// "a" and a line feed give {0, 1} and {2, 2}. A line feed belongs to no row. A width of 0 or less
// turns wrapping off.
std::vector<Row> layout_rows(Chars chars, float wrap_width, const Advance& advance) {
    std::vector<Row> rows;
    const std::size_t n = chars.size();
    std::size_t ls = 0;
    for (;;) {
        std::size_t le = ls;
        while (le < n && chars[le] != U'\n') ++le;
        if (wrap_width <= 0) {
            rows.push_back({ls, le});
        } else {
            std::size_t row_start = ls;
            std::size_t last_break = ls; // just after the row's last white space; ls = none
            float x = 0;
            for (std::size_t i = ls; i < le; ++i) {
                const float w = advance(chars[i]);
                // The second condition lets a character wider than the whole width have a row of
                // its own instead of leaving an empty row before it.
                if (x + w > wrap_width && i > row_start) {
                    // Breaks after the last white space if the row has any, else right before the
                    // character that doesn't fit. With width 5 and advances of 1, "ab cdef"
                    // overflows at "e" (5) and breaks at 3, giving {0, 3} and {3, 7}.
                    const std::size_t at = last_break > row_start ? last_break : i;
                    rows.push_back({row_start, at});
                    row_start = at;
                    last_break = row_start;
                    x = 0;
                    // The characters between the break and `i` now stand on the new row, so their
                    // width is measured again: "cd" in the example, 2.
                    for (std::size_t k = row_start; k < i; ++k) x += advance(chars[k]);
                }
                x += w;
                if (chars[i] == U' ' || chars[i] == U'\t') last_break = i + 1;
            }
            rows.push_back({row_start, le});
        }
        if (le >= n) break;
        ls = le + 1;
    }
    return rows;
}

// Finds the last row starting at or before `pos`. At a soft wrap the shared position therefore
// counts as the next row's start, while the position of a line feed belongs to the row it ends.
std::size_t row_of(const std::vector<Row>& rows, std::size_t pos) {
    auto it = std::upper_bound(rows.begin(), rows.end(), pos, [](std::size_t p, const Row& r) { return p < r.start; });
    if (it == rows.begin()) return 0;
    return static_cast<std::size_t>(it - rows.begin()) - 1;
}

float x_of(Chars chars, const Row& row, std::size_t pos, const Advance& advance) {
    float x = 0;
    for (std::size_t i = row.start; i < std::min<std::size_t>(pos, row.end); ++i) x += advance(chars[i]);
    return x;
}

namespace {
// A soft-wrapped row's end is the next row's start; the caret can't stand there on this row. A hard
// row that ends in a carriage return before its line feed ends before the return.
std::size_t last_caret_pos(Chars chars, const Row& row) {
    const bool soft = row.end < chars.size() && chars[row.end] != U'\n';
    if (soft) return row.end > row.start ? row.end - 1 : row.end;
    // With "ab", a carriage return and a line feed, the row is {0, 3} and the caret stops at 2.
    return between_cr_and_lf(chars, row.end) && row.end > row.start ? row.end - 1 : row.end;
}
} // namespace

bool between_cr_and_lf(Chars chars, std::size_t pos) {
    return pos > 0 && pos < chars.size() && chars[pos - 1] == U'\r' && chars[pos] == U'\n';
}

std::size_t off_line_ending(Chars chars, std::size_t pos) {
    return between_cr_and_lf(chars, pos) ? pos - 1 : pos;
}

std::size_t pos_at_x(Chars chars, const Row& row, float x, const Advance& advance) {
    float acc = 0;
    for (std::size_t i = row.start; i < row.end; ++i) {
        const float w = advance(chars[i]);
        // The middle of a character decides: with advances of 10, x = 14 gives position 1 and x =
        // 16 gives 2. The minimum keeps the caret off positions that last_caret_pos rules out.
        if (x < acc + w * 0.5f) return std::min(i, last_caret_pos(chars, row));
        acc += w;
    }
    return last_caret_pos(chars, row);
}

std::size_t motion_target(Chars c, const std::vector<Row>& rows, std::size_t pos, Motion motion) {
    const std::size_t n = c.size();
    pos = std::min(pos, n);
    switch (motion) {
    // A carriage return and line feed are one step.
    case Motion::Left:
        // In "ab", carriage return, line feed, "cd", Left from 4 reaches 3, between the two, and
        // goes on to 2; Right from 2 goes to 4.
        return pos > 0 ? off_line_ending(c, pos - 1) : 0;
    case Motion::Right:
        return pos < n && between_cr_and_lf(c, pos + 1) ? pos + 2 : std::min(pos + 1, n);
    // Passes what lies between words first, then the word itself: in "foo, bar" the caret goes
    // from 8 to 5 and from there to 0. WordRight mirrors this and stops at word ends, from 3 to 8.
    case Motion::WordLeft:
        while (pos > 0 && !is_word_char(c[pos - 1])) --pos;
        while (pos > 0 && is_word_char(c[pos - 1])) --pos;
        return off_line_ending(c, pos);
    case Motion::WordRight:
        while (pos < n && !is_word_char(c[pos])) ++pos;
        while (pos < n && is_word_char(c[pos])) ++pos;
        return off_line_ending(c, pos);
    case Motion::LineStart: return rows.empty() ? 0 : rows[row_of(rows, pos)].start;
    case Motion::LineEnd: return rows.empty() ? n : last_caret_pos(c, rows[row_of(rows, pos)]);
    case Motion::TextStart: return 0;
    case Motion::TextEnd: return n;
    }
    return pos;
}

void move(Chars chars, const std::vector<Row>& rows, Selection& sel, Motion motion, bool extend) {
    // Without extending, Left and Right only collapse a selection to its lower or upper end; the
    // other motions start from the cursor.
    if (!extend && !sel.empty() && (motion == Motion::Left || motion == Motion::Right)) {
        sel.cursor = sel.anchor = motion == Motion::Left ? sel.lo() : sel.hi();
        return;
    }
    sel.cursor = motion_target(chars, rows, sel.cursor, motion);
    if (!extend) sel.anchor = sel.cursor;
}

// Aims at the caller's `x`, not at the caret's own place in its row. Going above the first row
// leads to the start of the text, going below the last one to its end.
void move_rows(Chars chars, const std::vector<Row>& rows, Selection& sel, long delta, float x,
               bool extend, const Advance& advance) {
    if (rows.empty()) return;
    const long row = static_cast<long>(row_of(rows, sel.cursor)) + delta;
    if (row < 0)
        sel.cursor = 0;
    else if (row >= static_cast<long>(rows.size()))
        sel.cursor = chars.size();
    else
        sel.cursor = pos_at_x(chars, rows[static_cast<std::size_t>(row)], x, advance);
    if (!extend) sel.anchor = sel.cursor;
}

std::string selected_text(std::string_view text, const Selection& sel) {
    const std::size_t a = char_to_byte(text, sel.lo());
    const std::size_t b = char_to_byte(text, sel.hi());
    return std::string(text.substr(a, b - a));
}

void replace_selection(std::string& text, Selection& sel, std::string_view inserted, const Decoded* known) {
    const std::size_t lo = sel.lo();
    // Both offsets are taken before the text changes. `known` must be the decoded form of the text
    // as it is on entry, and it no longer fits once this returns.
    const std::size_t a = known ? known->byte_of(lo) : char_to_byte(text, lo);
    const std::size_t b = known ? known->byte_of(sel.hi()) : char_to_byte(text, sel.hi());
    text.replace(a, b - a, inserted);
    std::size_t count = 0;
    // Counts the bytes that start a UTF-8 character, so a two-byte "é" moves the caret by 1.
    // `inserted` is read after the replacement and so must not point into `text`.
    for (std::size_t i = 0; i < inserted.size(); ++i)
        if ((static_cast<unsigned char>(inserted[i]) & 0xC0) != 0x80) ++count;
    sel.cursor = sel.anchor = lo + count;
}

namespace {
bool erase(std::string& text, Selection& sel, bool forward, bool word, const Decoded* known) {
    // An existing selection is erased as it is; direction and `word` matter only when there is
    // none.
    if (sel.empty()) {
        const std::u32string decoded = known ? std::u32string() : to_chars(text);
        const Chars chars = known ? known->chars : Chars(decoded);
        const std::size_t pos = std::min(sel.cursor, chars.size());
        // The four motions used here don't read the rows, so no layout is needed.
        const std::vector<Row> none;
        std::size_t other;
        // A carriage return and its line feed go together.
        if (forward)
            other = motion_target(chars, none, pos, word ? Motion::WordRight : Motion::Right);
        else
            other = motion_target(chars, none, pos, word ? Motion::WordLeft : Motion::Left);
        // The caret is at the text's start or end with nothing to erase; false tells the caller
        // that the text is unchanged.
        if (other == pos) return false;
        sel = {pos, other};
    }
    replace_selection(text, sel, {}, known);
    return true;
}
} // namespace

bool erase_backward(std::string& text, Selection& sel, bool word, const Decoded* known) {
    return erase(text, sel, false, word, known);
}
bool erase_forward(std::string& text, Selection& sel, bool word, const Decoded* known) {
    return erase(text, sel, true, word, known);
}

void select_all(std::string_view text, Selection& sel) {
    sel.anchor = 0;
    sel.cursor = base::char_count(text);
}

// Grows both ways from `pos`, so a position just after a word still picks it: in "ab, cd" position
// 2 gives 0 to 2.
Selection word_at(Chars chars, std::size_t pos) {
    const std::size_t n = chars.size();
    pos = std::min(pos, n);
    std::size_t s = pos, e = pos;
    while (s > 0 && is_word_char(chars[s - 1])) --s;
    while (e < n && is_word_char(chars[e])) ++e;
    // Away from any word the single character after `pos` is taken, and at the end of the text the
    // selection is empty.
    if (s == e) return {std::min(pos + 1, n), pos};
    return {e, s};
}

} // namespace brennic_core::text_area
