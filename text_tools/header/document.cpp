/*
 * Reads header text into a tree of sections, writes the tree back as text, and edits it by index
 * path. While reading, open sections wait on a stack, and each is moved into its parent once a
 * header of the same or a shallower depth, or the end of the text, closes it. The editing methods
 * find their nodes through `section_at` and check their paths before they move anything. Pointers
 * and iterators into the lists are used only up to the next change of that list.
 */
#include "text_tools/header/document.h"

#include "base/unicode.h"
#include "platform/watch/merge_text.h"
#include "section_format/header_lines.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace header_editor::document {

namespace {

// A section whose header was read and which can still gain entries and children. Depths rise
// strictly from the bottom of the stack to the top, since `pop_to` runs before each push.
struct Open {
    Section section;
    std::size_t depth; // zero-based
};

// Closes a section into the one now on top of the stack, or into the document. Its lists hold no
// room to grow: a document of many small sections would hold a third more than its entries.
void attach(std::vector<Open>& stack, Document& doc, Section section) {
    section.entries.shrink_to_fit();
    section.children.shrink_to_fit();
    if (stack.empty()) {
        doc.sections.push_back(std::move(section));
    } else {
        stack.back().section.children.push_back(std::move(section));
    }
}

// Closes every open section at `depth` or deeper, innermost first, so that each finds its parent
// still on the stack. With depths 0, 1 and 2 open, a header of depth 1 closes 2 into 1, then 1
// into 0.
void pop_to(std::vector<Open>& stack, Document& doc, std::size_t depth) {
    while (!stack.empty() && stack.back().depth >= depth) {
        // Moved out before the pop destroys it; the pop must come before `attach`, which takes the
        // top of the stack as the parent.
        Section closed = std::move(stack.back().section);
        stack.pop_back();
        attach(stack, doc, std::move(closed));
    }
}

std::size_t leading_hashes(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    return n;
}

// Splits at the first space only: "a b c" gives key "a" and value "b c". Without a space the whole
// line is the key, as `substr` accepts `npos` as a length.
Entry entry_of(std::string_view line) {
    std::size_t space = line.find(' ');
    std::string_view key = line.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    // A key written alone ends its line, so a CR at its end would be read back as line ending.
    if (value.empty())
        while (!key.empty() && key.back() == '\r') key.remove_suffix(1);
    return Entry(key, value);
}

void write_entries(std::string& out, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        out += e.key();
        // No space is written for an empty value, so an entry read from "key " comes out as "key".
        if (!e.value().empty()) {
            out += ' ';
            out += e.value();
        }
        out += '\n';
    }
}

// Whether `prefix` leads to `path` or is `path` itself.
bool is_prefix(std::span<const std::size_t> prefix, std::span<const std::size_t> path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

} // namespace

Document Document::from_string(std::string_view text) {
    Document doc;
    header_lines::Parser reader;
    std::vector<Open> stack;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line;
        // The last line may lack its line feed. A text that does end in one yields no extra empty
        // line, because the loop stops at the text's size.
        if (end == std::string_view::npos) {
            line = text.substr(start);
            start = text.size();
        } else {
            line = text.substr(start, end - start);
            start = end + 1;
        }
        // Every line is printed with an LF after it, so a CR at a line's end could never be read
        // back: all of them belong to the line ending, the last line's included.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (base::trim(line).empty()) continue;
        // A line of 257 hashes is refused before the reader sees it, so the reader's path stays at
        // the last header it was given; 256 hashes still go through.
        std::expected<header_lines::LineKind, header_lines::LevelSkipped> kind =
            leading_hashes(line) > max_depth ? std::unexpected(header_lines::LevelSkipped{}) : reader.line(line);
        // Only the refused line is dropped. The stack is untouched, so the entries after it join
        // the section that was already open.
        if (!kind) {
            fmt::print(stderr, "Warning: subheader without header in line: {}\n", line);
            continue;
        }
        if (const auto* header = std::get_if<header_lines::Header>(&*kind)) {
            // Siblings and deeper sections must be closed first, or the new section would end up
            // inside the one before it.
            pop_to(stack, doc, header->index);
            stack.push_back(Open{Section{reader.path.back(), {}, {}}, header->index});
            continue;
        }
        Entry entry = entry_of(std::get<header_lines::Content>(*kind).text);
        if (stack.empty()) {
            doc.entries.push_back(std::move(entry));
        } else {
            stack.back().section.entries.push_back(std::move(entry));
        }
    }
    // Depth 0 closes everything still open; without this the last section and its ancestors would
    // be lost.
    pop_to(stack, doc, 0);
    doc.entries.shrink_to_fit();
    doc.sections.shrink_to_fit();
    return doc;
}

// A section's own entries come before its children, because an entry written after a child's
// header would be read back as the child's.
void write_section(std::string& out, const Section& section, std::size_t depth) {
    out.append(depth, '#');
    out += ' ';
    out += section.name;
    out += "\n\n";
    write_entries(out, section.entries);
    for (const Section& child : section.children) write_section(out, child, depth + 1);
}

std::string Document::to_string() const {
    std::string out;
    write_entries(out, entries);
    for (const Section& section : sections) write_section(out, section, 1);
    return out;
}

std::expected<Document, Utf8Error> Document::load(std::string_view bytes, const std::optional<std::filesystem::path>&) {
    // `from_string` does not check the encoding, so it is checked here before parsing.
    if (!base::is_valid_utf8(bytes)) return std::unexpected(Utf8Error{});
    return from_string(bytes);
}

std::optional<Document> Document::merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                        const std::optional<std::filesystem::path>&) {
    // The three versions are merged as text and the tree is built from the result. No merged text,
    // or one that is not valid UTF-8, gives no document.
    std::optional<std::string> merged = pellock::merge_text(base, ours, theirs);
    if (!merged || !base::is_valid_utf8(*merged)) return std::nullopt;
    return from_string(*merged);
}

// Follows the path one list at a time: [1, 0] is the first child of the second top-level section.
// The empty path gives null, since the document itself is no section.
Section* Document::section_at(std::span<const std::size_t> path) {
    if (path.empty()) return nullptr;
    pellock::SharedList<Section>* level = &sections;
    Section* found = nullptr;
    for (std::size_t index : path) {
        if (index >= level->size()) return nullptr;
        // `edit` rather than plain access, so that copies of the document sharing this section do
        // not see the change.
        found = &level->edit(index);
        level = &found->children;
    }
    return found;
}

std::vector<Entry>* Document::entries_at(std::span<const std::size_t> path) {
    if (path.empty()) return &entries;
    Section* section = section_at(path);
    return section ? &section->entries : nullptr;
}

pellock::SharedList<Section>* Document::children_at(std::span<const std::size_t> path) {
    if (path.empty()) return &sections;
    Section* section = section_at(path);
    return section ? &section->children : nullptr;
}

void Document::move_section(std::span<const std::size_t> from, std::span<const std::size_t> target,
                            std::size_t index) {
    // A section cannot move into itself or its own subtree: with `from` [1], the target [1, 0]
    // would leave the tree along with it.
    if (from.empty() || is_prefix(from, target)) return;
    if (!section_at(from) || !children_at(target)) return;
    const std::span<const std::size_t> parent = from.first(from.size() - 1);
    const std::size_t position = from.back();
    // The target as it will be addressed once the section is out: a target that lies after the
    // section among its siblings (or below such a sibling) moves up by one.
    IndexPath after(target.begin(), target.end());
    if (after.size() >= from.size() && is_prefix(parent, after) && after[parent.size()] > position) {
        // Moving [0] into [2, 1] makes the target [1, 1]. The size test before this ensures that
        // the element exists.
        --after[parent.size()];
    }
    pellock::SharedList<Section>& siblings = *children_at(parent);
    Section moved = std::move(siblings[position]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(position));
    const bool same_parent = std::equal(parent.begin(), parent.end(), target.begin(), target.end());
    // Among A, B, C, moving A to index 2 inserts at 1 after the removal and gives B, A, C.
    if (same_parent && index > position) --index;
    // Looked up only after the removal, which can shift the sections a pointer found earlier would
    // lead to.
    pellock::SharedList<Section>& into = *children_at(after);
    into.insert(into.begin() + static_cast<std::ptrdiff_t>(std::min(index, into.size())), std::move(moved));
}

void Document::swap_sections(std::span<const std::size_t> a, std::span<const std::size_t> b) {
    // Two sections where one contains the other cannot be exchanged, and neither can one with
    // itself. An empty `b` is refused here too, as it is a prefix of every path.
    if (a.empty() || is_prefix(a, b) || is_prefix(b, a)) return;
    Section* first = section_at(a);
    Section* second = section_at(b);
    if (!first || !second) return;
    std::swap(*first, *second);
}

void Document::dissolve_section(std::span<const std::size_t> path) {
    if (path.empty() || !section_at(path)) return;
    const std::span<const std::size_t> parent = path.first(path.size() - 1);
    pellock::SharedList<Section>& siblings = *children_at(parent);
    const auto at = siblings.begin() + static_cast<std::ptrdiff_t>(path.back());
    // Taken out whole before the erase, as its children and entries are still needed.
    Section gone = std::move(*at);
    auto next = siblings.erase(at);
    // The children keep their order at the old position: dissolving B, with children x and y, in
    // A, B, C gives A, x, y, C.
    siblings.insert_shared(next, gone.children, 0, gone.children.size());
    // For a top-level section the parent path is empty, so the entries go to the end of the
    // document's own.
    std::vector<Entry>& into = *entries_at(parent);
    into.insert(into.end(), std::make_move_iterator(gone.entries.begin()), std::make_move_iterator(gone.entries.end()));
}

bool Document::remove_section(std::span<const std::size_t> path) {
    if (path.empty() || !section_at(path)) return false;
    pellock::SharedList<Section>& siblings = *children_at(path.first(path.size() - 1));
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(path.back()));
    return true;
}

} // namespace header_editor::document
