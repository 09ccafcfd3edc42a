/*
 * Reads a dialog script into lines, builds boxes and sections over them, and keeps that structure
 * in step as lines are edited, undone or restored. The lines are the source; scan rebuilds the
 * rest from them in two passes, one that counts and one that builds. Rows and boxes sit in flat
 * lists, and the preamble and the section tree hold spans into those lists. Edits through
 * replace_lines and the undo steps first note which lines they touch, then try retext, which
 * patches rows in place, and scan again when that is refused. The noted range also lets
 * change_since_published describe an edit in bytes.
 */
#include "dialog/dialog_editor/document.h"

#include "dialog/spokel/spokel.h"
#include "documents/line_ending.h"
#include "platform/watch/merge_text.h"

#include "base/unicode.h"

#include <algorithm>
#include <atomic>
#include <ostream>

namespace dialog_editor::document {

namespace {

std::string_view after_first_colon(std::string_view line) {
    std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
}

bool starts_without_white_space(std::string_view line) { return base::trim_start(line).size() == line.size(); }

// The line must not be blank, since line[0] is read; scan and retext sort out headers and blank
// lines first. "Ann: hi" is a speaker row, but " Ann: hi" is content because of its leading space.
// An event may be indented by spaces only: a tab before the dash makes the line content.
BlockPart::Kind classify(std::string_view line) {
    if (starts_without_white_space(line) && line[0] != '-' && line.find(':') != std::string_view::npos)
        return BlockPart::Speaker;
    std::size_t spaces = line.find_first_not_of(' ');
    if (spaces != std::string_view::npos && line[spaces] == '-') return BlockPart::Event;
    return BlockPart::Content;
}

// A section whose end has not been reached yet. The level is the number of '#' in its header, and
// a later header of the same or a lower level closes it.
struct Open {
    Section section;
    std::size_t level;
    // Its run in `runs` (scan): its boxes are those closed while it is on top, before its first
    // sub-section begins.
    std::size_t run;
    bool run_ended = false;
};

} // namespace

bool is_blank(std::string_view line) { return base::trim(line).empty(); }

// Two spaces make one level and an odd space is dropped: three spaces give depth 1.
std::size_t event_depth(std::string_view line) {
    std::size_t spaces = line.find_first_not_of(' ');
    if (spaces == std::string_view::npos) spaces = line.size();
    return spaces / 2;
}

// Only the first row needs a look, because scan starts a new box at each speaker row. A row such
// as ": hi" gives an empty name, which is not the same as having no speaker.
std::optional<std::string> Block::speaker_name() const {
    if (!has_speaker_row()) return std::nullopt;
    std::string_view line = parts[0].text;
    return std::string(base::trim(line.substr(0, line.find(':'))));
}

// A speaker row with nothing after its colon gives nullopt, while an empty event gives an empty
// string. Only the first colon splits, so "Ann: one: two" gives "one: two". Content keeps its
// trailing spaces; the other kinds are trimmed on both sides.
std::optional<std::string> Block::row_text(std::size_t i) const {
    if (i >= parts.size()) return std::nullopt;
    std::string_view line = parts[i].text;
    switch (parts[i].kind) {
    case BlockPart::Speaker: {
        std::string_view text = base::trim(after_first_colon(line));
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }
    case BlockPart::Content: return std::string(base::trim_start(line));
    case BlockPart::Event: {
        std::string_view rest = base::trim_start(line);
        if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
        return std::string(base::trim(rest));
    }
    }
    return std::nullopt;
}

// Gives the row after the last descendant. With event depths 0, 1, 2, 1, 0, row 0 ends at 4 and
// row 1 at 3. A row that is not an event also ends the subtree, and asked about such a row the
// answer is just the next one.
std::size_t Block::subtree_end(std::size_t i) const {
    if (!is_event(i)) return i + 1;
    std::size_t d = depth(i);
    std::size_t j = i + 1;
    while (j < parts.size() && is_event(j) && depth(j) > d) ++j;
    return j;
}

// Builds the path from the inside out by walking up to ever shallower events. For "- a:", "  - b:"
// and "    - c 1" the last row gives "a:b:c". If the box begins, or a row of another kind comes,
// before depth 0 is reached, there is no path.
std::optional<std::string> Block::event_path(std::size_t i) const {
    if (!is_event(i)) return std::nullopt;
    std::string path = event_head(*row_text(i));
    std::size_t n = depth(i);
    std::size_t j = i;
    while (n > 0) {
        if (j == 0) return std::nullopt;
        --j;
        if (!is_event(j)) return std::nullopt;
        std::size_t d = depth(j);
        // Siblings and deeper rows are not ancestors. The next shallower row is taken even when it
        // is more than one level up.
        if (d >= n) continue;
        path = event_head(*row_text(j)) + ":" + path;
        n = d;
    }
    return path;
}

std::optional<std::pair<std::size_t, std::string>> Block::group_above(std::size_t i, std::size_t depth_wanted) const {
    if (depth_wanted == 0) return std::nullopt;
    std::size_t lowest = has_speaker_row() ? 1 : 0;
    for (std::size_t j = std::min(i, parts.size()); j > lowest;) {
        --j;
        if (!is_event(j) || depth(j) != depth_wanted - 1) continue;
        std::string text = *row_text(j);
        if (std::holds_alternative<EventValue::Colon>(split_event(text).second.kind)) return std::nullopt;
        return std::pair{start + j, std::move(text)};
    }
    return std::nullopt;
}

// The first word without one closing mark: "wave!" gives "wave" and "look left" gives "look".
std::string event_head(std::string_view text) {
    auto words = base::split_white_space(text);
    if (words.empty()) return {};
    std::string_view head = words[0];
    if (head.back() == '!' || head.back() == ':') head.remove_suffix(1);
    return std::string(head);
}

// The inverse of event_depth: depth 1 and "wave" give "  - wave".
std::string event_line(std::size_t depth, std::string_view text) {
    std::string line(depth * 2, ' ');
    line += "- ";
    line += base::trim(text);
    return line;
}

// A closing mark counts only when nothing follows it. "wave!" is the name "wave" with Default and
// "group:" is "group" with Colon, but "wave! x" keeps the name "wave!" with the value "x". A bare
// "wave" has an empty Value.
std::pair<std::string, EventValue> split_event(std::string_view text) {
    auto [name, rest] = base::split_first_white_space(base::trim(text));
    std::string_view value = base::trim(rest);
    if (value.empty() && !name.empty() && name.back() == '!')
        return {std::string(name.substr(0, name.size() - 1)), EventValue{EventValue::Default{}}};
    if (value.empty() && !name.empty() && name.back() == ':')
        return {std::string(name.substr(0, name.size() - 1)), EventValue{EventValue::Colon{}}};
    return {std::string(name), EventValue{EventValue::Value{std::string(value)}}};
}

// Puts back together what split_event took apart. With a mark only the first word of the name is
// kept, because "a b!" would be read back as the name "a" with the value "b!".
std::string join_event(std::string_view name, const EventValue& value) {
    std::string_view trimmed = base::trim(name);
    if (std::holds_alternative<EventValue::Default>(value.kind) || std::holds_alternative<EventValue::Colon>(value.kind)) {
        auto words = base::split_white_space(trimmed);
        std::string out = words.empty() ? std::string{} : std::string(words[0]);
        out += std::holds_alternative<EventValue::Default>(value.kind) ? '!' : ':';
        return out;
    }
    std::string_view v = base::trim(std::get<EventValue::Value>(value.kind).text);
    if (v.empty()) return std::string(trimmed);
    return std::string(trimmed) + " " + std::string(v);
}

// A colon in a line that starts at the margin would make it a speaker row, so "Note: x" becomes "
// Note: x", and row_text trims the space off again. Text starting with '-' or '#' goes out without
// indent and is then read as an event or a header.
std::string content_line(std::string_view text) {
    std::string_view rest = base::trim_start(text);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '#')) return std::string(rest);
    if (rest.find(':') != std::string_view::npos) return " " + std::string(rest);
    return std::string(rest);
}

void shift_headers(std::span<std::string> lines, std::int64_t delta) {
    if (delta == 0) return;
    for (std::string& line : lines) {
        if (line.empty() || line[0] != '#') continue;
        std::size_t old = line.find_first_not_of('#');
        if (old == std::string::npos) old = line.size();
        // At least one '#' stays, or the header would turn into an ordinary row: "## A" moved by
        // -3 becomes "# A".
        std::size_t now = delta > 0 ? old + static_cast<std::size_t>(delta)
                                    : std::max<std::int64_t>(static_cast<std::int64_t>(old) + delta, 1);
        line.replace(0, old, now, '#');
    }
}

Document Document::from_source(std::string_view text) {
    Document doc;
    if (!text.empty()) {
        // A script whose every line ends in "\r\n" is held in lines without the "\r", as typed
        // lines are, and its saves write "\r\n" again on every line (documents/line_ending.h); a
        // script of mixed line ends, or with a line ending in "\r" before its "\r\n", keeps each
        // line's own.
        const std::size_t cr = pellock::line_ends_come_off(text) ? 1 : 0;
        doc.final_newline = text.back() == '\n';
        // The last break comes off here and is remembered in final_newline, so that no empty line
        // follows it: "a\nb\n" gives two lines, and a lone "\n" gives one empty line.
        if (doc.final_newline) text.remove_suffix(1 + cr);
        auto each_line = [&](auto&& take) {
            for (std::size_t begin = 0;;) {
                const std::size_t end = text.find('\n', begin);
                if (end == std::string_view::npos) return take(text.substr(begin));
                take(text.substr(begin, end - cr - begin));
                begin = end + 1;
            }
        };
        // Counted first, so that the list is made to size and the lines are packed into blocks
        // of the size they take.
        std::size_t count = 0, bytes = 0;
        each_line([&](std::string_view line) {
            ++count;
            bytes += Line::Packer::cost(line);
        });
        doc.lines.reserve(count);
        Line::Packer packer(bytes);
        each_line([&](std::string_view line) { doc.lines.push_back(packer.make(line)); });
    }
    doc.rescan();
    return doc;
}

// Only invalid UTF-8 is refused. Whether the script parses is a separate question, which validate
// answers.
std::expected<Document, LoadError> Document::load(std::string_view bytes, const std::optional<std::filesystem::path>&) {
    if (!base::is_valid_utf8(bytes)) return std::unexpected(LoadError{"stream did not contain valid UTF-8"});
    return from_source(bytes);
}

std::optional<Document> Document::merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                       const std::optional<std::filesystem::path>& path) {
    return pellock::merge_text_and_load<Document>(base, ours, theirs, path);
}

std::string Document::store() const {
    // One break is counted for each line though the last may have none, so the reserve can be a
    // byte too large but the string does not grow while it is filled.
    std::size_t size = final_newline ? 1 : 0;
    for (const Line& line : lines) size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    if (final_newline) out += '\n';
    return out;
}

namespace {
// Stamps are unique across documents, so a stamp seen before names one state of the event rows.
std::uint64_t next_events_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

// For changes whose place is not known: the line tracking is given up before the structure is
// rebuilt.
void Document::rescan() {
    lines_changed();
    scan();
}

// A span counts the untouched lines at the front and at the back, so it still fits after the
// number of lines changes. Two ranges are kept side by side, touched_ and the one in published_,
// and each is widened on its own.
void Document::lines_changed_within(LineSpan here) {
    if (!touched_) touched_ = here;
    else (void)pellock::history::Steps<Document>::widen(*touched_, here);
    if (!published_.changed) published_.changed = here;
    else (void)pellock::history::Steps<Document>::widen(*published_.changed, here);
}

// With the place unknown no range can be given, so change_since_published answers nullopt from
// here on while `known` stays false.
void Document::lines_changed() {
    untracked_ = true;
    published_.known = false;
}

// Turns the range of changed lines into a change in bytes against the published text. If
// "a\nb\nc\n", 6 bytes, has its "b" replaced by "xx", one line is left on each side: before is 2,
// after is 2, so 2 bytes at offset 2 give way to "xx\n". A nullopt means that no such change can
// be told.
std::optional<pellock::store::StoredChange> Document::change_since_published() const {
    if (!published_.known) return std::nullopt;
    // Nothing was edited, so the change is an empty one at the very end of the text.
    if (!published_.changed) return pellock::store::StoredChange{published_.size, 0, published_.size, {}};
    const auto [prefix, suffix] = *published_.changed;
    // With no untouched line at the end, the changed lines run up to the end of the text, where a
    // line may have no break, so the count below would not hold.
    if (suffix == 0 || prefix + suffix > lines.size()) return std::nullopt;
    // With a line after them, every line up to the suffix ends in its own "\n".
    std::size_t before = 0, after = 0;
    for (std::size_t i = 0; i < prefix; ++i) before += lines[i].size() + 1;
    for (std::size_t i = lines.size() - suffix; i < lines.size(); ++i) after += lines[i].size() + 1;
    if (!final_newline) --after; // the last line has no break of its own
    // Guards the unsigned subtraction below, which would wrap round.
    if (before + after > published_.size) return std::nullopt;
    pellock::store::StoredChange change{before, published_.size - before - after, published_.size, {}};
    for (std::size_t i = prefix; i < lines.size() - suffix; ++i) {
        change.inserted += lines[i];
        change.inserted += '\n';
    }
    return change;
}

// Boxes and sections hold spans into the document's own lists, so a plain copy would go on looking
// into the other document. Each span is moved to the same offset in this document's lists: a box
// whose rows began at the other's row 7 begins at row 7 here. Empty spans point at nothing and are
// left alone.
Document::Document(const Document& other)
    : lines(other.lines), blocks(other.blocks), sections(other.sections), final_newline(other.final_newline),
      rows_(other.rows_), boxes_(other.boxes_), scanned_lines_(other.scanned_lines_), lines_only_(other.lines_only_),
      events_stamp_(other.events_stamp_), touched_(other.touched_), untracked_(other.untracked_),
      published_(other.published_) {
    for (Block& b : boxes_)
        if (!b.parts.empty())
            b.parts = std::span<BlockPart>(rows_.data() + (b.parts.data() - other.rows_.data()), b.parts.size());
    auto rebase = [&](Blocks& list) {
        if (!list.empty())
            list.all_ = std::span<Block>(boxes_.data() + (list.all_.data() - other.boxes_.data()), list.size());
    };
    auto walk = [&](auto& self, std::vector<Section>& list) -> void {
        for (Section& s : list) {
            rebase(s.blocks);
            self(self, s.children);
        }
    };
    rebase(blocks);
    walk(walk, sections);
}

void Document::scan() {
    // A lean snapshot has no structure on purpose, and it stays that way until restore clears the
    // flag.
    if (lines_only_) return;
    // Each line read once, and what it makes counted first: the rows never move while boxes are
    // made over them, and the lists are made at the size they keep.
    constexpr std::uint8_t header = 3, blank = 4;
    std::vector<std::uint8_t> kinds(lines.size());
    std::size_t row_count = 0, box_count = 0, section_count = 0, top_count = 0;
    bool in_box = false;
    std::size_t top_level = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && line[0] == '#') {
            std::size_t level = line.find_first_not_of('#');
            if (level == std::string_view::npos) level = line.size();
            // A header is top-level when it closes every open section: the first, and any whose
            // level is at most that of the top-level section open.
            if (section_count++ == 0 || level <= top_level) {
                // With "## A", "### B" and "# C" the count is 2: A is the first header, B is
                // deeper and nests, and C, at level 1, closes A.
                ++top_count;
                top_level = level;
            }
            kinds[i] = header;
            in_box = false;
        } else if (is_blank(line)) {
            kinds[i] = blank;
            in_box = false;
        } else {
            kinds[i] = classify(line);
            ++row_count;
            // This must open boxes by the same rule as the second pass, at the first row after a
            // break and at each speaker row, or the reserved sizes will not fit what is built.
            if (!in_box || kinds[i] == BlockPart::Speaker) ++box_count;
            in_box = true;
        }
    }
    std::vector<BlockPart> rows;
    // More than a saving: close_box takes pointers into this list, and a reallocation would leave
    // the finished boxes pointing at freed memory.
    rows.reserve(row_count);
    // The boxes of all places, and each section's run of them as (first, count) in the order the
    // sections begin, which is the order a walk of the finished tree meets them in.
    std::vector<Block> boxes;
    boxes.reserve(box_count);
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    runs.reserve(section_count);
    std::size_t preamble = 0;
    std::vector<Section> top;
    top.reserve(top_count);
    std::vector<Open> stack;
    std::optional<Block> box;
    std::size_t box_first = 0;
    // A box ends where its rows do.
    auto close_box = [&] {
        if (!box) return;
        box->parts = std::span<BlockPart>(rows.data() + box_first, rows.size() - box_first);
        boxes.push_back(std::move(*box));
        // A box closed with no section open stands before the first header, so these boxes are the
        // first ones in the list.
        if (stack.empty()) ++preamble;
        box.reset();
    };
    auto end_run = [&](Open& open) {
        // Called when the first sub-section begins and again when the section closes; only the
        // first call counts. Boxes that follow a sub-section's header belong to that sub-section,
        // so the parent's run must not grow any more.
        if (std::exchange(open.run_ended, true)) return;
        runs[open.run].second = boxes.size() - runs[open.run].first;
    };
    auto pop = [&](std::size_t at) {
        end_run(stack.back());
        Open done = std::move(stack.back());
        stack.pop_back();
        // The end is the line of the header that closes the section, or the line count at the end
        // of the file, so it is one past the last line inside.
        done.section.end = at;
        // Grown by doubling: what is held for as long as the structure lives is what it uses.
        done.section.children.shrink_to_fit();
        (stack.empty() ? top : stack.back().section.children).push_back(std::move(done.section));
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (kinds[i] == header) {
            std::size_t level = line.find_first_not_of('#');
            if (level == std::string_view::npos) level = line.size();
            // The order matters: the open box is added first so that it counts for the section it
            // stands in. Only then is the run ended, the sections of the same or a deeper level
            // closed, and the new section's run started at the current box count.
            close_box();
            if (!stack.empty()) end_run(stack.back());
            while (!stack.empty() && stack.back().level >= level) pop(i);
            Section s;
            s.name = SectionName(lines[i], base::trim(line.substr(level)));
            s.line = s.start = s.end = i;
            runs.emplace_back(boxes.size(), 0);
            stack.push_back(Open{std::move(s), level, runs.size() - 1});
            continue;
        }
        if (kinds[i] == blank) {
            close_box();
            continue;
        }
        const auto kind = static_cast<BlockPart::Kind>(kinds[i]);
        // A speaker row needs no blank line before it: "Ann: hi" followed directly by "Bob: yo"
        // gives two boxes.
        if (kind == BlockPart::Speaker && box && rows.size() > box_first) close_box();
        if (!box) {
            box.emplace();
            box->start = i;
            box_first = rows.size();
        }
        rows.push_back(BlockPart{kind, lines[i]});
    }
    close_box();
    while (!stack.empty()) pop(lines.size());
    // Spans over the boxes are made only now, when the list is complete.
    auto run_of = [&](std::size_t first, std::size_t count) {
        return Blocks(count == 0 ? std::span<Block>() : std::span<Block>(boxes.data() + first, count));
    };
    // The walk visits a parent before its children, which is the order of their headers, so one
    // running index pairs each section with its run.
    std::size_t next_run = 0;
    auto walk = [&](auto& self, std::vector<Section>& list) -> void {
        for (Section& section : list) {
            const auto [first, count] = runs[next_run++];
            section.blocks = run_of(first, count);
            self(self, section.children);
        }
    };
    walk(walk, top);
    blocks = run_of(0, preamble);
    sections = std::move(top);
    // Moving a vector hands over its buffer, so the spans taken into rows and boxes above still
    // hold. Copying here would leave them looking into locals about to be destroyed.
    rows_ = std::move(rows);
    boxes_ = std::move(boxes);
    // Lets retext notice that lines were added or removed without a scan.
    scanned_lines_ = lines.size();
    events_stamp_ = next_events_stamp();
}

// Parses the file at the path, not the lines held in memory, so unsaved edits are not seen. A
// nullopt means it parsed.
std::optional<std::string> Document::validate(const std::filesystem::path& path) {
    EmptyContext context;
    auto result = spokel::DialogSequence<EmptyDialogParameter, EmptyDialogChange>::map_from_path(path, context);
    if (!result) return result.error().text();
    return std::nullopt;
}

// The end is exclusive, and a range that is reversed or runs past the last line gives an empty
// list.
std::vector<std::string> Document::span(std::size_t start, std::size_t end) const {
    if (end < start || end > lines.size()) return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(start),
                                    lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// Lists each named speaker with the number of their rows that have text, sorted by name. "Ann:
// hi", "there" and "- wave" in one box count 2 for Ann, since events are left out. Boxes of the
// same name are added up wherever they stand, and a speaker whose boxes have no text is still
// listed with 0.
std::vector<std::pair<std::string, std::size_t>> Document::cast() const {
    std::vector<std::pair<std::string, std::size_t>> entries;
    auto visit_blocks = [&](std::span<const Block> list) {
        for (const Block& b : list) {
            auto name = b.speaker_name();
            if (!name) continue;
            std::string key(base::trim(*name));
            if (key.empty()) continue;
            std::size_t count = 0;
            for (std::size_t i = 0; i < b.parts.size(); ++i) {
                if (b.is_event(i)) continue;
                auto text = b.row_text(i);
                if (text && !text->empty()) ++count;
            }
            auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
            if (it == entries.end()) {
                entries.emplace_back(std::move(key), count);
            } else {
                it->second += count;
            }
        }
    };
    auto visit_sections = [&](auto& self, const std::vector<Section>& list) -> void {
        for (const Section& s : list) {
            visit_blocks(s.blocks);
            self(self, s.children);
        }
    };
    visit_blocks(blocks);
    visit_sections(visit_sections, sections);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The path holds one child index per level: {1, 0} is the first child of the second top-level
// section. An empty path names no section and gives nullptr.
const Section* Document::section_at(std::span<const std::size_t> path) const {
    if (path.empty()) return nullptr;
    const std::vector<Section>* level = &sections;
    const Section* found = nullptr;
    for (std::size_t index : path) {
        if (index >= level->size()) return nullptr;
        found = &(*level)[index];
        level = &found->children;
    }
    return found;
}

// Here an empty path does have a meaning: the boxes before the first header.
const Blocks* Document::blocks_at(std::span<const std::size_t> path) const {
    if (path.empty()) return &blocks;
    const Section* s = section_at(path);
    return s ? &s->blocks : nullptr;
}

const Block* Document::block_at(std::span<const std::size_t> path, std::size_t box) const {
    const Blocks* list = blocks_at(path);
    if (!list || box >= list->size()) return nullptr;
    return &(*list)[box];
}

BlockPart* Document::part_at(std::size_t line) {
    // Every box of every place is in `boxes_`, in line order.
    auto after = std::upper_bound(boxes_.begin(), boxes_.end(), line,
                                  [](std::size_t l, const Block& b) { return l < b.start; });
    if (after == boxes_.begin()) return nullptr;
    Block& b = *std::prev(after);
    return line < b.end() ? &b.parts[line - b.start] : nullptr;
}

// Overwrites rows in place without a scan, all of them or none: every check comes before the first
// write, so false means that nothing was changed and the caller must do the full replacement.
bool Document::retext(std::size_t start, std::span<const Line> with) {
    // A line keeps the structure when it stays a row of the same kind: headers and blank lines
    // open and close boxes and sections, and a speaker row opens a box.
    auto row_kind = [](std::string_view line) -> std::optional<BlockPart::Kind> {
        if ((!line.empty() && line[0] == '#') || is_blank(line)) return std::nullopt;
        return classify(line);
    };
    if (lines_only_ || with.empty() || start + with.size() > lines.size()) return false;
    // Lines changed without a rescan leave nothing to patch: the caller rescans.
    if (scanned_lines_ != lines.size()) return false;
    for (std::size_t k = 0; k < with.size(); ++k) {
        auto kind = row_kind(lines[start + k]);
        if (!kind || kind != row_kind(with[k])) return false;
    }
    bool events = false;
    for (std::size_t k = 0; k < with.size(); ++k) {
        BlockPart* part = part_at(start + k);
        if (!part) return false; // unreachable while the structure matches the lines
        events = events || part->kind == BlockPart::Event;
    }
    for (std::size_t k = 0; k < with.size(); ++k) {
        // Both the line and its row in the box are written, or the structure would go on showing
        // the old text.
        lines[start + k] = with[k];
        part_at(start + k)->text = with[k];
    }
    // The stamp moves only if one of the rows is an event, so retyping speech leaves the stamp of
    // the event rows as it was.
    if (events) events_stamp_ = next_events_stamp();
    return true;
}

// Replaces the lines from start up to but not including end; equal values insert, and an empty
// list deletes. It needs start <= end <= lines.size(). The range is noted before anything changes,
// because its suffix is counted from the old number of lines.
void Document::replace_lines(std::size_t start, std::size_t end, std::vector<std::string> with) {
    lines_changed_within({start, lines.size() - end});
    std::vector<Line> made(std::make_move_iterator(with.begin()), std::make_move_iterator(with.end()));
    // Retyping rows leaves the structure as it was, so the rescan of the whole file is skipped.
    if (end - start == made.size() && retext(start, made)) return;
    auto first = lines.begin() + static_cast<std::ptrdiff_t>(start);
    lines.erase(first, lines.begin() + static_cast<std::ptrdiff_t>(end));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(start), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
    scan();
}

std::ostream& operator<<(std::ostream& out, const Line& line) { return out << line.view(); }

} // namespace dialog_editor::document

namespace pellock::history {

using dialog_editor::document::Document;
using dialog_editor::document::Line;
using dialog_editor::document::LineSpan;
using dialog_editor::document::LineStep;

// The prefix does not matter here: equal runs and an equal final newline mean that applying the
// step changes nothing.
bool Steps<Document>::unchanged(const LineStep& step) {
    return step.removed == step.inserted && step.newline_before == step.newline_after;
}

namespace {
// The run of lines between the common ends, searched from `prefix` and `suffix` lines known alike.
LineStep line_step(const Document& from, const Document& to, std::size_t prefix, std::size_t suffix) {
    // Lines covered by the given prefix and suffix are never compared, so a hint must not include
    // a changed line. The search then narrows the run from both sides.
    const auto& a = from.lines;
    const auto& b = to.lines;
    const std::size_t shorter = std::min(a.size(), b.size());
    // The two ends may not overlap in the shorter list, and a hint that would make them do so is
    // dropped. The loops keep to the same bound: from "a", "a" to "a", "a", "a" the prefix takes
    // both lines, the suffix none, and one "a" is inserted.
    if (prefix + suffix > shorter) prefix = suffix = 0;
    while (prefix < shorter - suffix && a[prefix] == b[prefix]) ++prefix;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    LineStep step;
    step.prefix = prefix;
    step.removed.assign(a.begin() + static_cast<std::ptrdiff_t>(prefix), a.end() - static_cast<std::ptrdiff_t>(suffix));
    step.inserted.assign(b.begin() + static_cast<std::ptrdiff_t>(prefix), b.end() - static_cast<std::ptrdiff_t>(suffix));
    step.newline_before = from.final_newline;
    step.newline_after = to.final_newline;
    return step;
}
} // namespace

LineStep Steps<Document>::make(const Document& from, const Document& to) { return line_step(from, to, 0, 0); }

LineStep Steps<Document>::make(const Document& from, const Document& to, const LineSpan& hint) {
    return line_step(from, to, hint.prefix, hint.suffix);
}

// Keeping the smaller count at each end covers both changes: {3, 5} and {1, 8} become {1, 5}.
bool Steps<Document>::widen(LineSpan& into, const LineSpan& more) {
    into.prefix = std::min(into.prefix, more.prefix);
    into.suffix = std::min(into.suffix, more.suffix);
    return true;
}

// Swaps old_count lines at prefix for the given ones and sets the final newline; it serves both
// directions of a step. The count comes from the step, so the document must be in the state that
// the step starts from.
void Steps<Document>::swap_run(Document& value, std::size_t prefix, std::size_t old_count,
                               const std::vector<Line>& with, bool newline) {
    value.lines_changed_within({prefix, value.lines.size() - prefix - old_count});
    // retext knows nothing of the final newline, so the short way is open only when that stays the
    // same.
    if (old_count == with.size() && newline == value.final_newline && value.retext(prefix, with)) return;
    auto first = value.lines.begin() + static_cast<std::ptrdiff_t>(prefix);
    // In a lean snapshot there is no structure to patch, so an equal number of lines is simply
    // copied over, without shifting the lines behind them.
    if (value.lines_only_ && old_count == with.size()) {
        std::copy(with.begin(), with.end(), first);
    } else {
        value.lines.erase(first, first + static_cast<std::ptrdiff_t>(old_count));
        value.lines.insert(value.lines.begin() + static_cast<std::ptrdiff_t>(prefix), with.begin(), with.end());
    }
    value.final_newline = newline;
    // Unlike the scan in replace_lines, this also gives up the line tracking, so
    // change_since_published then answers nullopt.
    value.rescan();
}

// Strips a snapshot down to its lines and final newline, which are all that restore reads from it.
// The flag keeps scan from building the structure again and makes retext refuse.
void Steps<Document>::keep_lean(Document& snapshot) {
    // Assigned empty lists, not `{}`: that empties a list in place and keeps its room.
    snapshot.blocks = decltype(snapshot.blocks)();
    snapshot.sections = decltype(snapshot.sections)();
    snapshot.rows_ = decltype(snapshot.rows_)();
    snapshot.boxes_ = decltype(snapshot.boxes_)();
    snapshot.lines_only_ = true;
}

void Steps<Document>::restore(Document& value, const Document& snapshot) {
    value.lines = snapshot.lines;
    value.final_newline = snapshot.final_newline;
    // Must be cleared before the rescan, which otherwise returns without building anything.
    value.lines_only_ = false;
    value.rescan();
}

void Steps<Document>::forward(Document& value, const LineStep& step) {
    swap_run(value, step.prefix, step.removed.size(), step.inserted, step.newline_after);
}

// Expects the document as forward left it. If a step replaced 1 line with 3, forward swaps 1 for
// 3, and this takes those 3 out at the same prefix and puts the 1 back.
void Steps<Document>::backward(Document& value, const LineStep& step) {
    swap_run(value, step.prefix, step.inserted.size(), step.removed, step.newline_before);
}

} // namespace pellock::history
