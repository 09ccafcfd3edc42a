/*
 * Moves the line, paragraph or heading section at the caret past its neighbour of the same kind,
 * and carries the caret with it. move_segment splits the text into lines, asks segment_of for the
 * caret's range and neighbour_of for the range to swap with, then rebuilds the text with the two
 * exchanged. When either range is missing there is no result, and the caller keeps its text.
 * Ranges count lines, while the caret counts characters.
 */
#include "text_tools/core/lineops.h"

#include "base/unicode.h"

#include <algorithm>

namespace brennic_core::lineops {

// Gives at least one line, and a final line feed gives an empty last one, so joining with line
// feeds restores the text. A carriage return stays at the end of its line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

bool is_blank(std::string_view line) { return base::trim(line).empty(); }

std::optional<std::size_t> heading_level(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    // A space must follow the marks: "## x" is level 2, while "#x" and a bare "##" are no
    // headings.
    if (n == 0 || n >= line.size() || line[n] != ' ') return std::nullopt;
    return n;
}

std::size_t section_end(std::span<const std::string> lines, std::size_t start, std::size_t level) {
    // Deeper headings stay inside the section; one of the same or a shallower level ends it.
    for (std::size_t i = start + 1; i < lines.size(); ++i)
        if (auto l = heading_level(lines[i]); l && *l <= level) return i;
    return lines.size();
}

std::size_t cursor_at(std::span<const std::string> lines, std::size_t line, std::size_t column) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < line && i < lines.size(); ++i) pos += base::char_count(lines[i]) + 1;
    return pos + column;
}

namespace {

struct Range {
    std::size_t start, end; // lines [start, end)
};

// `w` must index a line. `level` is written only for a section, and neighbour_of needs it to tell
// siblings from parents.
std::optional<Range> segment_of(std::span<const std::string> lines, std::size_t w, Segment kind, std::size_t& level) {
    switch (kind) {
    case Segment::Line: return Range{w, w + 1};
    case Segment::Paragraph: {
        if (is_blank(lines[w])) return std::nullopt;
        // The reversed iterator starts at the line above `w`, so the run is counted upwards from
        // there.
        const std::size_t above = filled_run(std::make_reverse_iterator(lines.begin() + w), lines.rend());
        const std::size_t below = filled_run(lines.begin() + w + 1, lines.end());
        return Range{w - above, w + 1 + below};
    }
    case Segment::Section:
        for (std::size_t h = w + 1; h-- > 0;) {
            if (auto l = heading_level(lines[h])) {
                level = *l;
                return Range{h, section_end(lines, h, *l)};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Range> neighbour_of(std::span<const std::string> lines, Range seg, Segment kind, std::size_t level,
                                  bool down) {
    const std::size_t n = lines.size();
    switch (kind) {
    case Segment::Line:
        if (down) return seg.end < n ? std::optional<Range>(Range{seg.end, seg.end + 1}) : std::nullopt;
        return seg.start > 0 ? std::optional<Range>(Range{seg.start - 1, seg.start}) : std::nullopt;
    case Segment::Paragraph:
        if (down) {
            // Blank lines between paragraphs are stepped over and belong to neither range; if
            // nothing else follows, there is no neighbour.
            std::size_t i = seg.end;
            while (i < n && is_blank(lines[i])) ++i;
            if (i >= n) return std::nullopt;
            return Range{i, i + filled_run(lines.begin() + i, lines.end())};
        } else {
            std::size_t i = seg.start;
            while (i > 0 && is_blank(lines[i - 1])) --i;
            if (i == 0) return std::nullopt;
            const std::size_t run = filled_run(std::make_reverse_iterator(lines.begin() + i), lines.rend());
            return Range{i - run, i};
        }
    case Segment::Section:
        if (down) {
            if (seg.end >= n) return std::nullopt;
            auto l = heading_level(lines[seg.end]);
            // section_end stopped here at a heading of the same or a shallower level. A shallower
            // one begins another parent's part, so the section does not move past it.
            if (!l || *l != level) return std::nullopt;
            return Range{seg.end, section_end(lines, seg.end, level)};
        } else {
            for (std::size_t i = seg.start; i-- > 0;) {
                auto l = heading_level(lines[i]);
                // Deeper headings belong to the sibling above and are skipped; a shallower one is
                // the parent, which the section may not leave.
                if (!l || *l > level) continue;
                if (*l != level) return std::nullopt;
                return Range{i, seg.start};
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<std::string, std::size_t>> move_segment(std::string_view text, std::size_t cursor, int kind_number,
                                                                bool down) {
    if (kind_number < 0 || kind_number > 2) return std::nullopt;
    const Segment kind = static_cast<Segment>(kind_number);
    const std::vector<std::string> lines = split_lines(text);

    // Finds the caret's line and column by characters. Each line feed passed has its line in
    // `lines`, so `w` stays in range even for a cursor past the end.
    std::size_t w = 0, column = 0, pos = 0, walked = 0;
    while (walked < cursor && pos < text.size()) {
        const auto c = base::next_char(text, pos);
        ++walked;
        if (c == U'\n') {
            ++w;
            column = 0;
        } else {
            ++column;
        }
    }

    std::size_t level = 0;
    const auto seg = segment_of(lines, w, kind, level);
    if (!seg) return std::nullopt;
    const auto nb = neighbour_of(lines, *seg, kind, level, down);
    if (!nb) return std::nullopt;

    // Putting the two ranges in text order lets one rebuild serve both directions.
    const Range first = down ? *seg : *nb;
    const Range second = down ? *nb : *seg;
    std::vector<std::string> out;
    out.reserve(lines.size());
    out.insert(out.end(), lines.begin(), lines.begin() + first.start);
    out.insert(out.end(), lines.begin() + second.start, lines.begin() + second.end);
    // The lines between the two stay in the middle. Moving paragraph A down in A, blank, B, C
    // gives B, C, blank, A.
    out.insert(out.end(), lines.begin() + first.end, lines.begin() + second.start);
    out.insert(out.end(), lines.begin() + first.start, lines.begin() + first.end);
    out.insert(out.end(), lines.begin() + second.end, lines.end());

    const std::size_t gap = second.start - first.end;
    // Going down, the segment starts after the neighbour and the gap: in that example 0 + 2 + 1 =
    // 3. Going up, it takes the neighbour's place.
    const std::size_t new_start = down ? seg->start + (nb->end - nb->start) + gap : nb->start;
    const std::size_t new_line = w - seg->start + new_start;
    const std::size_t new_column = std::min(column, base::char_count(out[new_line]));

    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Line feeds go between lines, so their number is unchanged, but the text may end
        // differently: moving "b" down in "a\nb\n" gives "a\n\nb".
        if (i) joined += '\n';
        joined += out[i];
    }
    return std::pair{std::move(joined), cursor_at(out, new_line, new_column)};
}

} // namespace brennic_core::lineops
