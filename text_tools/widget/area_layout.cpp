// The text area's layout cache. Laying out and colouring a whole text of megabytes takes far longer
// than a frame, so an edit lays out again only the whole lines between the first and the last byte
// it changed, and colours again from there only until the colouring falls back into step with the
// old one; the rows and spans after it are shifted.
#include "text_tools/widget/widget_area.h"

#include "platform/fonts/line.h"
#include "platform/gui/text.h"

#include "text_tools/core/chars.h"

#include <algorithm>

namespace brennic_core::widget {

namespace {

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Replaces the elements [from, to) of `v` by `by`, moving the rest once at most.
template <class T>
void splice(std::vector<T>& v, std::size_t from, std::size_t to, const std::vector<T>& by) {
    const std::size_t common = std::min(to - from, by.size());
    std::copy_n(by.begin(), common, v.begin() + static_cast<std::ptrdiff_t>(from));
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(from + common);
    if (by.size() > common)
        v.insert(at, by.begin() + static_cast<std::ptrdiff_t>(common), by.end());
    else
        v.erase(at, v.begin() + static_cast<std::ptrdiff_t>(to));
}

// Whether a line of `width` by its characters' advances may need more than one row of `wrap_width`
// once shaped. A shaped line is rarely wider than its characters side by side (joined letters and
// emoji sequences are narrower, an emoji picture at most a third wider), so one under half the row
// is laid out without shaping it.
bool may_wrap(float width, float wrap_width) { return wrap_width > 0 && width > wrap_width * 0.5f; }

// The rows of `chars` (a run of whole lines, `bytes` in UTF-8, that starts at character `char_base`
// and byte `byte_base` of the text), with their byte ranges and widths. A line that draws wrong a
// character at a time wraps by its clusters as shaped; the others by their characters' advances.
void lay_out_lines(Chars chars, std::string_view bytes, std::size_t char_base, std::size_t byte_base, float wrap_width,
                   ImFont* font, const text_area::Advance& advance, std::vector<text_area::Row>& plain,
                   std::vector<AreaRow>& rows) {
    plain.clear();
    rows.clear();
    auto add = [&](AreaRow row) {
        plain.push_back(row.chars);
        rows.push_back(row);
    };
    std::size_t ci = 0, bi = 0; // the line's first character and byte
    for (;;) {
        // The line's extent, its direction (that of its first strong character), whether it needs
        // shaping and its width by its characters.
        std::size_t le = ci, be = bi;
        std::optional<bool> right_to_left;
        bool shaped = false;
        float width = 0;
        for (; le < chars.size() && chars[le] != U'\n'; ++le) {
            const char32_t c = chars[le];
            be += utf8_length(c);
            width += advance(c);
            shaped = shaped || fonts::needs_shaping(c);
            if (!right_to_left) right_to_left = fonts::strong_right_to_left(c);
        }
        const bool from_right = right_to_left.value_or(false);
        std::optional<std::vector<gui::RowBreak>> breaks;
        if ((shaped || from_right) && may_wrap(width, wrap_width)) {
            std::string_view line = bytes.substr(bi, be - bi);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            breaks = gui::wrap_breaks(line, font, wrap_width);
        }
        const auto line_start = static_cast<std::uint32_t>(byte_base + bi);
        if (breaks) {
            // Rows follow each other without a gap: the blanks a break fell on end the row before.
            std::size_t c = ci, b = bi;
            for (std::size_t i = 0; i < breaks->size(); ++i) {
                const gui::RowBreak& at = (*breaks)[i];
                const std::size_t row_end = i + 1 < breaks->size() ? bi + at.next : be;
                AreaRow row{{c + char_base, c + char_base}, static_cast<std::uint32_t>(byte_base + b), 0, line_start,
                            at.width};
                for (; b < row_end; ++c) b += utf8_length(chars[c]);
                row.chars.end = static_cast<std::uint32_t>(c + char_base);
                row.byte_end = static_cast<std::uint32_t>(byte_base + b);
                row.shaped = true;
                row.right_to_left = from_right;
                add(row);
            }
        } else {
            std::size_t c = ci, b = bi;
            for (const text_area::Row& r : text_area::layout_rows(chars.substr(ci, le - ci), wrap_width, advance)) {
                AreaRow row{{ci + r.start + char_base, ci + r.end + char_base}, static_cast<std::uint32_t>(byte_base + b),
                            0, line_start, 0};
                row.right_to_left = row.shaped = from_right;
                for (c = ci + r.start; c < ci + r.end; ++c) {
                    b += utf8_length(chars[c]);
                    row.width += advance(chars[c]);
                    row.shaped = row.shaped || fonts::needs_shaping(chars[c]);
                }
                row.byte_end = static_cast<std::uint32_t>(byte_base + b);
                add(row);
            }
        }
        if (le >= chars.size()) break;
        ci = le + 1;
        bi = be + 1;
    }
}

void full_layout(AreaState& st, const std::string& text, const std::optional<syntax::Syntax>& syntax, float wrap_width,
                 ImFont* font, const text_area::Advance& advance) {
    st.ascii = is_ascii(text);
    st.decoded = st.ascii ? std::u32string() : to_chars(text);
    lay_out_lines(st.ascii ? Chars::ascii(text) : Chars(st.decoded), text, 0, 0, wrap_width, font, advance,
                  st.plain_rows, st.rows);
    st.spans = syntax ? syntax->spans(text) : std::vector<syntax::Span>{};
}

// The first span that ends after `pos`.
std::vector<syntax::Span>::const_iterator span_after(const std::vector<syntax::Span>& spans, std::size_t pos) {
    return std::upper_bound(spans.begin(), spans.end(), pos,
                            [](std::size_t p, const syntax::Span& s) { return p < s.end; });
}

// Whether a scan of the whole text passes through `pos` between tokens: `pos` starts a line and no
// span runs across it.
bool between_tokens(const std::vector<syntax::Span>& spans, std::size_t pos) {
    const auto it = span_after(spans, pos);
    return it == spans.end() || it->start >= pos;
}

// Colours again the new text from `from` (between tokens in both texts) until it meets the old
// colouring again at a line start past `edited_end`, splicing the old spans before and after.
void recolour(AreaState& st, const std::string& text, const syntax::Syntax& syntax, std::size_t from,
              std::size_t edited_end, std::ptrdiff_t delta) {
    const std::vector<syntax::Span>& old = st.spans;
    const std::size_t n = text.size();
    std::size_t until = edited_end < n ? edited_end + 1 : n;
    std::size_t reach = 4096;
    std::vector<syntax::Span> fresh;
    for (;;) {
        fresh = syntax.spans(std::string_view(text).substr(from, until - from));
        for (syntax::Span& s : fresh) {
            s.start += from;
            s.end += from;
        }
        if (until >= n) break;
        // In step again when no new span was cut at `until` and the old scan passed there too.
        const bool cut = !fresh.empty() && fresh.back().end == until;
        if (!cut && between_tokens(old, until - delta)) break;
        const std::size_t next = std::min(n, until + reach);
        reach *= 2;
        const std::size_t lf = text.find('\n', next);
        until = lf == std::string::npos || next >= n ? n : lf + 1;
    }
    std::vector<syntax::Span>& spans = st.spans;
    const auto head_end = static_cast<std::size_t>(span_after(spans, from) - spans.begin());
    const auto tail = until >= n ? spans.size() : static_cast<std::size_t>(span_after(spans, until - delta) - spans.begin());
    for (std::size_t i = tail; i < spans.size(); ++i) {
        spans[i].start += delta;
        spans[i].end += delta;
    }
    splice(spans, head_end, tail, fresh);
}

// False when the edit brought the first character beyond ASCII into a text kept as its bytes: then
// the caller decodes the whole text once it holds the new one.
bool edit_layout(AreaState& st, const std::string& text, const std::optional<syntax::Syntax>& syntax, float wrap_width,
                 ImFont* font, const text_area::Advance& advance, const ChangedLines& changed) {
    const std::string& old = st.text;
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old.size());
    const auto [start, old_end, new_end, same] = changed;

    // Rows of those lines: from the row that starts at `start` up to the last row at or before `old_end`.
    auto by_byte_start = [](const AreaRow& r, std::size_t b) { return r.byte_start < b; };
    const auto first = std::lower_bound(st.rows.begin(), st.rows.end(), start, by_byte_start);
    const auto last = std::upper_bound(st.rows.begin(), st.rows.end(), old_end,
                                       [](std::size_t b, const AreaRow& r) { return b < r.byte_start; });
    const std::size_t char_start = first->chars.start;
    const std::size_t old_char_end = (last - 1)->chars.end;

    const std::string_view new_lines = std::string_view(text).substr(start, new_end - start);
    const bool still_ascii = !st.ascii || is_ascii(new_lines);
    const std::u32string lines = to_chars(new_lines);
    std::vector<text_area::Row> plain;
    std::vector<AreaRow> rows;
    lay_out_lines(lines, new_lines, char_start, start, wrap_width, font, advance, plain, rows);
    const std::ptrdiff_t char_delta =
        static_cast<std::ptrdiff_t>(lines.size()) - static_cast<std::ptrdiff_t>(old_char_end - char_start);

    const auto row_first = static_cast<std::size_t>(first - st.rows.begin());
    const auto row_last = static_cast<std::size_t>(last - st.rows.begin());
    // The widest row stays known unless the widest went with the replaced rows.
    float replaced_width = 0, added_width = 0;
    for (std::size_t i = row_first; i < row_last; ++i) replaced_width = std::max(replaced_width, st.rows[i].width);
    for (const AreaRow& r : rows) added_width = std::max(added_width, r.width);
    st.content_width = replaced_width < st.content_width ? std::max(st.content_width, added_width) : -1;
    for (std::size_t i = row_last; i < st.rows.size(); ++i) {
        AreaRow& r = st.rows[i];
        r.chars.start += char_delta;
        r.chars.end += char_delta;
        r.byte_start += delta;
        r.byte_end += delta;
        r.line_start += delta;
        st.plain_rows[i] = r.chars;
    }
    splice(st.rows, row_first, row_last, rows);
    splice(st.plain_rows, row_first, row_last, plain);
    if (!st.ascii) st.decoded.replace(char_start, old_char_end - char_start, lines);

    if (syntax) {
        // Start where the old scan was between tokens: the line start, or the span running across it
        // (at the end of the old text, a string or comment left open ran up to it).
        std::size_t from = start;
        if (const auto it = span_after(st.spans, start); it != st.spans.end() && it->start < start)
            from = it->start;
        else if (start == old.size() && !st.spans.empty() && st.spans.back().end == start)
            from = std::min(from, st.spans.back().start);
        recolour(st, text, *syntax, from, new_end, delta);
    }
    return still_ascii;
}

} // namespace

void relayout(AreaState& st, const std::string& text, const std::optional<syntax::Syntax>& syntax,
              const AreaView& view, const text_area::Advance& advance) {
    const float wrap_width = view.wrap_width;
    ImFont* font = view.font;
    if (!st.stale(view)) {
        // One pass over both texts finds whether and where they differ; only the changed lines
        // are laid out and copied.
        const ChangedLines changed = changed_lines(st.text, text);
        if (changed.same) return;
        const bool still_ascii = edit_layout(st, text, syntax, wrap_width, font, advance, changed);
        st.text.replace(changed.start, changed.old_end - changed.start,
                        std::string_view(text).substr(changed.start, changed.new_end - changed.start));
        if (!still_ascii) {
            st.decoded = to_chars(st.text);
            st.ascii = false;
        }
    } else {
        full_layout(st, text, syntax, wrap_width, font, advance);
        st.text = text;
        st.content_width = -1;
        st.laid_out = view;
        ++st.whole_layouts;
    }
    if (st.content_width < 0) {
        st.content_width = 0;
        for (const AreaRow& r : st.rows) st.content_width = std::max(st.content_width, r.width);
    }
    const std::size_t length = st.chars().size();
    st.sel.cursor = std::min(st.sel.cursor, length);
    st.sel.anchor = std::min(st.sel.anchor, length);
}

} // namespace brennic_core::widget
