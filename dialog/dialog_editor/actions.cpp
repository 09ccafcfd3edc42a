// The twenty edits of a dialog document. Each works on `lines` and rescans; the positions it
// uses come from the structure of the last rescan.
#include "dialog/dialog_editor/actions.h"

#include "panels/arborel/path.h"

#include "base/unicode.h"

#include <algorithm>

namespace dialog_editor::document {

namespace {

// A line break in a name would split the speaker line, so it becomes a space like a colon.
std::string clean_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == ':' || c == '\n') c = ' ';
    // Trimming comes after the replacement, so "Ann:" becomes "Ann" and a name made of colons and
    // spaces becomes empty, which the callers take as no speaker.
    return std::string(base::trim(out));
}

// Blank text gives a bare "Ann:" with no space after the colon. Otherwise leading space is dropped
// and trailing space kept, so "  hi " becomes "Ann: hi ".
std::string speaker_line(std::string_view name, std::string_view text) {
    std::string_view spoken = base::trim_start(text);
    if (base::trim(spoken).empty()) return std::string(name) + ":";
    return std::string(name) + ": " + std::string(spoken);
}

// Cuts at each line break and yields at least one piece, even for empty text, so callers may read
// the first piece unchecked. "a\n" gives "a" and "". The pieces are views into `text`, which has
// to outlive them.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(begin));
            return out;
        }
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The name part of a speaker line.
std::string name_of_speaker_row(std::string_view line) { return std::string(base::trim(line.substr(0, line.find(':')))); }

// Turns a count of characters into a byte offset by stepping through the text, so a cut never
// lands inside a multi-byte character. A count past the end gives the text's size.
std::size_t byte_of_char(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < chars && pos < text.size(); ++i) (void)base::next_char(text, pos);
    return pos;
}

// The first line of a place's children (or of the top-level section `index`) when it exists,
// else the place's end.
std::optional<std::size_t> child_start_or_end(const Document& doc, std::span<const std::size_t> parent,
                                              std::size_t index) {
    if (parent.empty()) {
        if (index < doc.sections.size()) return doc.sections[index].start;
        return doc.lines.size();
    }
    const Section* p = doc.section_at(parent);
    // An unknown parent is told apart from one without a child at `index`: the first gives
    // nothing, the second the parent's end.
    if (!p) return std::nullopt;
    if (index < p->children.size()) return p->children[index].start;
    return p->end;
}

// The line of row `row` holding `text`, in the row's own form.
std::string row_line(const Block& b, std::size_t row, std::string_view text) {
    // `row` is not checked here; callers make sure it lies inside the box.
    const BlockPart& part = b.parts[row];
    switch (part.kind) {
    case BlockPart::Content: return content_line(text);
    // New text keeps the event's old depth, just as a speaker row below keeps its name, so editing
    // a row's text leaves its place in the structure alone.
    case BlockPart::Event: return event_line(event_depth(part.text), text);
    case BlockPart::Speaker: return speaker_line(name_of_speaker_row(part.text), text);
    }
    return {};
}

} // namespace

// Adds a blank line on a side where the neighbour is not blank, so the new lines stay apart from
// what surrounds them. "X" put between "a" and "b" becomes "", "X", ""; at the very start or end
// of the document that side gets none. An `at` beyond the end appends.
void Document::insert_lines(std::size_t at, std::vector<std::string> new_lines) {
    at = std::min(at, lines.size());
    if (at > 0 && !is_blank(lines[at - 1])) new_lines.insert(new_lines.begin(), std::string{});
    if (at < lines.size() && !is_blank(lines[at])) new_lines.emplace_back();
    replace_lines(at, at, std::move(new_lines));
}

// Turns the event that is to hold deeper rows into a group: its name stays, its value is replaced
// by the colon form, and it is written one level above `depth`. Depth 0 has no parent, so nothing
// happens. It does not rescan; the callers do so once their own line is in place too.
void Document::open_group(const std::optional<std::pair<std::size_t, std::string>>& group, std::size_t depth) {
    if (!group || depth == 0 || group->first >= lines.size()) return;
    auto [name, value] = split_event(group->second);
    lines[group->first] = event_line(depth - 1, join_event(name, EventValue{EventValue::Colon{}}));
}

void Document::set_speaker(std::span<const std::size_t> path, std::size_t box, std::string_view name) {
    const Block* b = block_at(path, box);
    if (!b) return;
    std::string n = clean_name(name);
    std::size_t start = b->start;
    // With a speaker row present, a new name keeps the spoken text, while an empty name takes the
    // speaker away and leaves the text as a content line.
    if (b->has_speaker_row()) {
        std::string spoken = b->row_text(0).value_or("");
        if (!n.empty()) {
            replace_lines(start, start + 1, {speaker_line(n, spoken)});
            return;
        }
        std::vector<std::string> with;
        // A speaker line can stand directly under another line. Once it is gone, this blank line
        // keeps the remaining rows from running on from what is above.
        if (start > 0 && !is_blank(lines[start - 1])) with.emplace_back();
        if (!spoken.empty()) with.push_back(content_line(spoken));
        replace_lines(start, start + 1, std::move(with));
        return;
    }
    if (n.empty()) return;
    // A box without a speaker gets a bare name line above its first row; the existing rows are not
    // touched.
    replace_lines(start, start, {speaker_line(n, "")});
}

void Document::set_content(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view text) {
    const Block* b = block_at(path, box);
    if (!b || row >= b->parts.size()) return;
    auto parts = pieces(text);
    // The first piece keeps the row's form and the later ones become content lines below it.
    // Setting "hello\nthere" on the row "Ann: hi" gives "Ann: hello" followed by a content line
    // "there".
    std::vector<std::string> with{row_line(*b, row, parts[0])};
    for (std::size_t i = 1; i < parts.size(); ++i) with.push_back(content_line(parts[i]));
    std::size_t line = b->start + row;
    replace_lines(line, line + 1, std::move(with));
}

void Document::split_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row,
                                  std::size_t position) {
    const Block* b = block_at(path, box);
    // Event rows are not split; a speaker row may be, and its second part then becomes a content
    // line under it.
    if (!b || row >= b->parts.size() || b->is_event(row)) return;
    auto text = b->row_text(row);
    if (!text) return;
    // `position` counts characters while the cut needs bytes.
    std::size_t at = byte_of_char(*text, position);
    std::string rest = text->substr(at);
    // A blank second part would be written as an empty line, which cuts the box in two.
    if (is_blank(rest)) return;
    std::size_t line = b->start + row;
    replace_lines(line, line + 1, {row_line(*b, row, text->substr(0, at)), content_line(rest)});
}

void Document::join_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row) {
    const Block* b = block_at(path, box);
    // Row 0 has nothing above it to join, and an event on either side stops the join, since its
    // text is not spoken text.
    if (!b || row == 0 || row >= b->parts.size() || b->is_event(row) || b->is_event(row - 1)) return;
    auto upper = b->row_text(row - 1);
    auto lower = b->row_text(row);
    if (!upper || !lower) return;
    std::size_t line = b->start + row - 1;
    // The texts are joined with nothing between them, so "Hel" and "lo" give "Hello". The upper
    // row's form wins: joining into a speaker row keeps its name.
    replace_lines(line, line + 2, {row_line(*b, row - 1, *upper + *lower)});
}

void Document::insert_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row,
                                   std::string_view text) {
    const Block* b = block_at(path, box);
    if (!b) return;
    // Keeps the new line below the speaker row and within the box. In a three-row box with a
    // speaker, row 0 becomes 1 and row 9 becomes 3, which appends.
    row = std::min(std::max(row, b->has_speaker_row() ? std::size_t{1} : std::size_t{0}), b->parts.size());
    std::vector<std::string> with;
    for (std::string_view piece : pieces(text)) with.push_back(content_line(piece));
    std::size_t line = b->start + row;
    replace_lines(line, line, std::move(with));
}

void Document::remove_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row) {
    const Block* b = block_at(path, box);
    // The speaker row cannot be removed this way; `set_speaker` with an empty name does that and
    // keeps the spoken text.
    if (!b || row >= b->parts.size() || (row == 0 && b->has_speaker_row())) return;
    std::size_t line = b->start + row;
    replace_lines(line, line + 1, {});
}

void Document::insert_event_line(std::span<const std::size_t> path, std::size_t box, std::size_t row,
                                 std::string_view text, std::size_t depth) {
    const Block* b = block_at(path, box);
    if (!b) return;
    row = std::min(std::max(row, b->has_speaker_row() ? std::size_t{1} : std::size_t{0}), b->parts.size());
    // An event can be at most one level deeper than the event right above it, and below a row of
    // another kind it has to be at depth 0. Under an event at depth 1, a request for 4 becomes 2.
    std::size_t allowed = row > 0 && b->is_event(row - 1) ? b->depth(row - 1) + 1 : 0;
    depth = std::min(depth, allowed);
    // The parent is looked up while the block still matches the lines; `b` is out of date once
    // they change.
    auto group = b->group_above(row, depth);
    std::vector<std::string> with;
    // Text with line breaks becomes several events, each at the same depth.
    for (std::string_view piece : pieces(text)) with.push_back(event_line(depth, piece));
    std::size_t line = b->start + row;
    // The group line lies above the insertion point, so its index survives the insertion.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), with.begin(), with.end());
    open_group(group, depth);
    // The lines were changed directly, so the structure is rebuilt here, once both the new rows
    // and the group line are in place.
    rescan();
}

void Document::set_event_depth(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::size_t depth) {
    const Block* b = block_at(path, box);
    if (!b || !b->is_event(row)) return;
    // The same depth limit as in `insert_event_line`: one below the event above, or 0 when the row
    // above is no event or there is none.
    std::size_t next = row > 0 && b->is_event(row - 1) ? std::min(depth, b->depth(row - 1) + 1) : 0;
    // An unchanged depth leaves the lines alone, so `move_unit` can pass each event its own depth
    // and have just the ones that no longer fit rewritten.
    if (next == b->depth(row)) return;
    // The group is sought for the new depth, and the text copied, before a line is written. Rows
    // nested under this one are not shifted along with it.
    auto group = b->group_above(row, next);
    std::string text = *b->row_text(row);
    std::size_t line = b->start + row;
    open_group(group, next);
    lines[line] = event_line(next, text);
    rescan();
}

void Document::break_block(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view name) {
    const Block* b = block_at(path, box);
    if (!b) return;
    // The upper box has to keep at least one row besides its speaker, so with a speaker the first
    // possible break is before row 2, otherwise before row 1.
    std::size_t lowest = b->has_speaker_row() ? 2 : 1;
    if (row < lowest || row >= b->parts.size()) return;
    std::string n = clean_name(name);
    // The blank line is what divides the box; a given name then heads the lower part, and an empty
    // one leaves it without a speaker.
    std::vector<std::string> with{std::string{}};
    if (!n.empty()) with.push_back(speaker_line(n, ""));
    std::size_t line = b->start + row;
    replace_lines(line, line, std::move(with));
}

// Moves one unit up or down inside its box and returns whether it moved and its new row. An event
// takes its nested events along and trades with a neighbour; any other row trades with the nearest
// non-event row, passing over the events between. The speaker row stays first. A refused move
// leaves the lines unchanged.
std::pair<bool, std::size_t> Document::move_unit(std::span<const std::size_t> path, std::size_t box, std::size_t r,
                                                 bool down) {
    const Block* b = block_at(path, box);
    if (!b || r >= b->parts.size()) return {false, 0};
    const std::size_t n = b->parts.size();
    const std::size_t first_movable = b->has_speaker_row() ? 1 : 0;
    if (r < first_movable) return {false, 0};
    // The new order of the box's rows as indices into the old ones.
    std::vector<std::size_t> order(n);
    // The move is worked out on indices first and the texts are put in that order at the end, so
    // each refusal can return before a line has changed.
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    auto exchange = [&](std::size_t a_begin, std::size_t a_end, std::size_t b_begin, std::size_t b_end) {
        // Two adjacent runs [a_begin, a_end) [b_begin, b_end) with a_end == b_begin trade places.
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(a_begin), order.begin() + static_cast<std::ptrdiff_t>(b_begin),
                    order.begin() + static_cast<std::ptrdiff_t>(b_end));
        (void)a_end;
    };
    std::size_t new_index = 0;
    if (b->is_event(r)) {
        std::size_t d = b->depth(r);
        // The unit is the rows from `r` up to but not including `u`.
        std::size_t u = b->subtree_end(r);
        if (down) {
            if (u < n && b->is_event(u) && b->depth(u) == d) {
                std::size_t sibling_end = b->subtree_end(u);
                exchange(r, u, u, sibling_end);
                // The unit lands behind its sibling's whole subtree. With r = 1, u = 3 and the
                // sibling ending at 4, the order 1 2 3 becomes 3 1 2 and the new row is 2.
                new_index = r + (sibling_end - u);
            } else if (d == 0 && u < n) {
                // A top-level event with no sibling right below steps over a single row. A nested
                // one is refused instead, as it would leave its parent.
                exchange(r, u, u, u + 1);
                new_index = r + 1;
            } else {
                return {false, 0};
            }
        } else {
            // Walks up past deeper events, which belong to an earlier sibling, to the row that
            // heads it. For depths 0, 1, 0 and r = 2, row 1 is skipped and k stops at 0.
            std::size_t k = r;
            for (;;) {
                if (k <= first_movable) return {false, 0};
                --k;
                if (b->is_event(k) && b->depth(k) > d) continue;
                break;
            }
            if (b->is_event(k)) {
                // A shallower event is the parent, so this unit is already its first child and
                // cannot go higher.
                if (b->depth(k) < d) return {false, 0};
            } else if (d != 0) {
                return {false, 0};
            }
            // Everything from `k` to the unit moves below it, so the sibling keeps its nested
            // events.
            exchange(k, r, r, u);
            new_index = k;
        }
    } else {
        std::optional<std::size_t> partner;
        if (down) {
            for (std::size_t j = r + 1; j < n; ++j)
                if (!b->is_event(j)) {
                    partner = j;
                    break;
                }
        } else {
            // `j` is lowered before it is used, so the search starts right above `r` and still
            // looks at the first movable row.
            for (std::size_t j = r; j > first_movable;) {
                --j;
                if (!b->is_event(j)) {
                    partner = j;
                    break;
                }
            }
        }
        if (!partner) return {false, 0};
        // Just these two rows trade places. With content, event, content and r = 0 moving down,
        // the order is 2 1 0 and the event stays where it was.
        std::swap(order[r], order[*partner]);
        new_index = *partner;
    }
    std::vector<std::string> with;
    with.reserve(n);
    // The texts are copied in full before the box's lines are replaced.
    for (std::size_t i : order) with.emplace_back(b->parts[i].text);
    std::size_t start = b->start;
    replace_lines(start, start + n, std::move(with));
    // Depths that no longer fit under the row above are lowered, and new parents become groups.
    std::vector<std::size_t> place(path.begin(), path.end());
    // Works from the top down, so each event is measured against a row above that is already
    // corrected. The block is fetched anew on each pass because `set_event_depth` may rescan.
    for (std::size_t row = 0;; ++row) {
        const Block* now = block_at(place, box);
        if (!now || row >= now->parts.size()) break;
        if (now->is_event(row)) set_event_depth(place, box, row, now->depth(row));
    }
    return {true, new_index};
}

void Document::move_block(std::span<const std::size_t> path, std::size_t box, bool down) {
    const Blocks* list = blocks_at(path);
    if (!list || box >= list->size()) return;
    // The first box cannot go up, nor the last one down.
    if (down ? box + 1 >= list->size() : box == 0) return;
    const Block& upper = (*list)[down ? box : box - 1];
    const Block& lower = (*list)[down ? box + 1 : box];
    // The lower box, the lines between and the upper box are written back in that order as one
    // replacement. The gap stays in the middle, so "A", "", "B" becomes "B", "", "A".
    std::vector<std::string> with = span(lower.start, lower.end());
    for (std::string& line : span(upper.end(), lower.start)) with.push_back(std::move(line));
    for (std::string& line : span(upper.start, upper.end())) with.push_back(std::move(line));
    replace_lines(upper.start, lower.end(), std::move(with));
}

void Document::remove_block(std::span<const std::size_t> path, std::size_t box) {
    const Block* b = block_at(path, box);
    if (!b) return;
    std::size_t start = b->start;
    std::size_t end = b->end();
    // One blank line goes with the box, the one below if there is one, else the one above.
    // Removing B from "A", "", "B", "", "C" leaves "A", "", "C" with a single separator.
    if (end < lines.size() && is_blank(lines[end])) {
        ++end;
    } else if (start > 0 && is_blank(lines[start - 1])) {
        --start;
    }
    replace_lines(start, end, {});
}

// Joins a box to the one above it; false means there was no such pair and nothing changed. The
// lines between the two are dropped, as just the rows of both are written back.
bool Document::merge_block(std::span<const std::size_t> path, std::size_t box) {
    const Blocks* list = blocks_at(path);
    if (!list || box == 0 || box >= list->size()) return false;
    const Block& upper = (*list)[box - 1];
    const Block& lower = (*list)[box];
    std::vector<std::string> with;
    // The upper speaker wins. The lower name is taken over only when the upper box has no speaker
    // row, and then heads the merged box.
    if (!upper.has_speaker_row()) {
        std::string n = lower.speaker_name().value_or("");
        if (!n.empty()) with.push_back(speaker_line(n, ""));
    }
    for (const BlockPart& p : upper.parts) with.emplace_back(p.text);
    for (std::size_t i = 0; i < lower.parts.size(); ++i) {
        if (i == 0 && lower.has_speaker_row()) {
            // The lower speaker row gives up its name and its text goes on as content: "Ann: hi"
            // above "Bob: yo" becomes "Ann: hi" with the content line "yo".
            if (auto text = lower.row_text(0)) with.push_back(content_line(*text));
            continue;
        }
        with.emplace_back(lower.parts[i].text);
    }
    replace_lines(upper.start, lower.end(), std::move(with));
    return true;
}

std::optional<std::size_t> Document::insert_block(std::span<const std::size_t> path, std::size_t index,
                                                  std::string_view name, std::string_view text) {
    const Blocks* list = blocks_at(path);
    if (!list) return std::nullopt;
    std::size_t at;
    if (index < list->size()) {
        // The new box goes before the one at `index`, or after the last one when `index` is past
        // the end. A place without boxes takes it at the document's start or right below the
        // section's header.
        at = (*list)[index].start;
    } else if (!list->empty()) {
        at = list->back().end();
    } else if (path.empty()) {
        at = 0;
    } else {
        at = section_at(path)->line + 1;
    }
    auto parts = pieces(text);
    std::string n = clean_name(name);
    std::vector<std::string> with;
    with.push_back(n.empty() ? content_line(parts[0]) : speaker_line(n, parts[0]));
    for (std::size_t i = 1; i < parts.size(); ++i) with.push_back(content_line(parts[i]));
    // `insert_lines` puts a blank line first when the line above is not blank, which moves the box
    // down by one. This has to be worked out before the insertion changes the lines.
    std::size_t first = at > 0 && at <= lines.size() && !is_blank(lines[at - 1]) ? at + 1 : at;
    insert_lines(at, std::move(with));
    // The result is a line number in the document, not a box index. Nothing is returned when that
    // line came out blank or begins with '#', the header mark, since no box starts there.
    if (first < lines.size() && !is_blank(lines[first]) && lines[first][0] != '#') return first;
    return std::nullopt;
}

void Document::insert_section(std::span<const std::size_t> parent, std::size_t index) {
    auto at = child_start_or_end(*this, parent, index);
    if (!at) return;
    // The number of marks is the section's depth: a top-level section gets "#", one inside a
    // parent with a path of two gets "###".
    std::string header(parent.size() + 1, '#');
    header += " New section";
    insert_lines(*at, {std::move(header), std::string{}});
}

void Document::delete_section(std::span<const std::size_t> path) {
    const Section* s = section_at(path);
    if (!s) return;
    replace_lines(s->start, s->end, {});
}

void Document::dissolve_section(std::span<const std::size_t> path) {
    const Section* s = section_at(path);
    if (!s) return;
    // Starts after the header line, so just the header goes and the section's content stays in
    // place.
    std::vector<std::string> with = span(s->line + 1, s->end);
    // Nested sections move up a level to fill the gap: dissolving "## A" turns its "### B" into
    // "## B".
    shift_headers(with, -1);
    replace_lines(s->line, s->end, std::move(with));
}

void Document::move_section(std::span<const std::size_t> path, std::span<const std::size_t> parent, std::size_t index) {
    const Section* s = section_at(path);
    if (!s || !arborel::can_move_into(path, parent)) return;
    if (!parent.empty() && !section_at(parent)) return;
    // The lookup cannot come back empty here, because a missing parent was ruled out just above.
    std::size_t target = *child_start_or_end(*this, parent, index);
    std::size_t start = s->start;
    std::size_t end = s->end;
    std::size_t count = end - start;
    std::vector<std::string> taken = span(start, end);
    // Headers are shifted by the change in depth. A top-level section moved into another top-level
    // one goes from 1 to 2, so "#" becomes "##" and its nested headers follow.
    shift_headers(taken, static_cast<std::int64_t>(parent.size() + 1) - static_cast<std::int64_t>(path.size()));
    if (target >= end) {
        target -= count;
    } else if (target > start) {
        target = start;
    }
    // From here on the sections found above describe the old lines, so just the copied numbers and
    // texts are used.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end));
    lines_changed();
    replace_lines(target, target, std::move(taken));
}

void Document::swap_sections(std::span<const std::size_t> a, std::span<const std::size_t> b) {
    const Section* sa = section_at(a);
    const Section* sb = section_at(b);
    if (!sa || !sb || !arborel::can_swap(a, b)) return;
    // Swapping a section with itself changes nothing.
    if (sa->start == sb->start && sa->end == sb->end) return;
    bool a_first = sa->start < sb->start;
    const Section& earlier = a_first ? *sa : *sb;
    const Section& later = a_first ? *sb : *sa;
    // The length of a path is the depth of its section, so the difference of the two lengths tells
    // how far each one's headers have to shift.
    std::int64_t earlier_len = static_cast<std::int64_t>((a_first ? a : b).size());
    std::int64_t later_len = static_cast<std::int64_t>((a_first ? b : a).size());
    if (later.start < earlier.end) return; // overlapping spans cannot trade places
    std::vector<std::string> later_lines = span(later.start, later.end);
    // Each section takes on the depth of the place it moves to. With the earlier at depth 2 and
    // the later at 1, the later gains one mark and the earlier loses one.
    shift_headers(later_lines, earlier_len - later_len);
    std::vector<std::string> earlier_lines = span(earlier.start, earlier.end);
    shift_headers(earlier_lines, later_len - earlier_len);
    std::vector<std::string> with = std::move(later_lines);
    // What lies between the two sections keeps its order and its depth.
    for (std::string& line : span(earlier.end, later.start)) with.push_back(std::move(line));
    for (std::string& line : earlier_lines) with.push_back(std::move(line));
    replace_lines(earlier.start, later.end, std::move(with));
}

void Document::rename_section(std::span<const std::size_t> path, std::string_view name) {
    const Section* s = section_at(path);
    if (!s) return;
    std::string clean(name);
    // A line break would cut the header in two. Colons may stay, unlike in a speaker's name.
    std::replace(clean.begin(), clean.end(), '\n', ' ');
    // The marks are rebuilt from the path's length, so a rename cannot change the section's depth.
    lines[s->line] = std::string(path.size(), '#') + " " + clean;
    rescan();
}

} // namespace dialog_editor::document

namespace dialog_editor::actions {

// Hands each kind of action to its `Document` method. `MoveUnit` alone passes on a real result;
// the rest give false and 0 even when they changed the document, so false does not mean that
// nothing happened. A new kind needs its own branch, for without one it does nothing.
std::pair<bool, std::size_t> apply_to(Document& d, Action action) {
    using A = Action;
    return std::visit(
        [&](auto& a) -> std::pair<bool, std::size_t> {
            using K = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<K, A::SetSpeaker>) d.set_speaker(a.path, a.box, a.name);
            else if constexpr (std::is_same_v<K, A::SetContent>) d.set_content(a.path, a.box, a.row, a.text);
            else if constexpr (std::is_same_v<K, A::SplitContentLine>) d.split_content_line(a.path, a.box, a.row, a.position);
            else if constexpr (std::is_same_v<K, A::JoinContentLine>) d.join_content_line(a.path, a.box, a.row);
            else if constexpr (std::is_same_v<K, A::InsertContentLine>) d.insert_content_line(a.path, a.box, a.row, a.text);
            else if constexpr (std::is_same_v<K, A::RemoveContentLine>) d.remove_content_line(a.path, a.box, a.row);
            else if constexpr (std::is_same_v<K, A::InsertEventLine>) d.insert_event_line(a.path, a.box, a.row, a.text, a.depth);
            else if constexpr (std::is_same_v<K, A::SetEventDepth>) d.set_event_depth(a.path, a.box, a.row, a.depth);
            else if constexpr (std::is_same_v<K, A::BreakBlock>) d.break_block(a.path, a.box, a.row, a.name);
            else if constexpr (std::is_same_v<K, A::MoveUnit>) return d.move_unit(a.path, a.box, a.row, a.down);
            else if constexpr (std::is_same_v<K, A::MoveBlock>) d.move_block(a.path, a.box, a.down);
            else if constexpr (std::is_same_v<K, A::RemoveBlock>) d.remove_block(a.path, a.box);
            else if constexpr (std::is_same_v<K, A::MergeBlock>) (void)d.merge_block(a.path, a.box);
            else if constexpr (std::is_same_v<K, A::InsertBlock>) (void)d.insert_block(a.path, a.index, a.name, a.text);
            else if constexpr (std::is_same_v<K, A::InsertSection>) d.insert_section(a.parent, a.index);
            else if constexpr (std::is_same_v<K, A::DeleteSection>) d.delete_section(a.path);
            else if constexpr (std::is_same_v<K, A::DissolveSection>) d.dissolve_section(a.path);
            else if constexpr (std::is_same_v<K, A::MoveSection>) d.move_section(a.path, a.parent, a.index);
            else if constexpr (std::is_same_v<K, A::SwapSections>) d.swap_sections(a.a, a.b);
            else if constexpr (std::is_same_v<K, A::RenameSection>) d.rename_section(a.path, a.name);
            return {false, 0};
        },
        action.kind);
}

std::pair<bool, std::size_t> apply_as_step(pellock::session::Session<Document>& document, Action action) {
    // The lines an action touches are known once it ran, so its undo step is made from them.
    return document.edit_placed(
        [&](Document& value) {
            // Tracking has to start before the action runs, so that the second function finds the
            // touched lines when it asks for them.
            value.track_edits();
            return apply_to(value, std::move(action));
        },
        [](const Document& value) { return value.tracked(); });
}

} // namespace dialog_editor::actions
