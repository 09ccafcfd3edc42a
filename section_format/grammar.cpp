#include "section_format/grammar.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"
#include "section_format/header_lines.h"
#include "section_format/line_file.h"

namespace section_format {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    detail::for_each_line(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

bool is_blank(std::string_view line) {
    // Fast path for the common ASCII cases before the Unicode trim.
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
        if (static_cast<unsigned char>(c) < 0x80) return false;
        return base::trim(line).empty();
    }
    return true;
}

namespace {

constexpr std::size_t huge_page = std::size_t{1} << 21;

// Large texts are read into memory touched once, front to back: huge pages spare most of the page
// faults of that first touch, which cost far more than the copy on some machines.
struct TextBuffer {
    char* data = nullptr;
    bool huge = false;

    explicit TextBuffer(std::size_t bytes) {
        if (bytes >= 2 * huge_page) {
            const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
            data = static_cast<char*>(std::aligned_alloc(huge_page, rounded));
            if (!data) throw std::bad_alloc();
            madvise(data, rounded, MADV_HUGEPAGE);
            huge = true;
        } else {
            data = static_cast<char*>(::operator new(std::max<std::size_t>(bytes, 1)));
        }
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() {
        if (huge) std::free(data);
        else ::operator delete(data);
    }
};

// The text a parse (or a set of owned lines) keeps and one view per line into it, in one block:
// the views first, then the text.
struct LineStore {
    LineStore(std::size_t line_count, std::size_t text_bytes)
        : memory(line_count * sizeof(std::string_view) + text_bytes),
          lines(reinterpret_cast<std::string_view*>(memory.data)),
          text(memory.data + line_count * sizeof(std::string_view)) {}
    TextBuffer memory;
    std::string_view* lines;
    char* text;
};

template <class Strings> BlockLines owned_lines(const Strings& lines) {
    if (lines.empty()) return {};
    std::size_t bytes = 0;
    for (const auto& line : lines) bytes += std::string_view(line).size();
    auto store = std::make_shared<LineStore>(lines.size(), bytes);
    char* at = store->text;
    std::string_view* view = store->lines;
    for (const auto& line : lines) {
        const std::string_view from(line);
        if (!from.empty()) std::memcpy(at, from.data(), from.size());
        std::construct_at(view++, at, from.size());
        at += from.size();
    }
    const std::string_view* first = store->lines;
    return BlockLines(std::move(store), first, lines.size());
}

// Calls `at(i)` for the position of every LF in order, looking at 16 bytes at a time.
template <class F> void for_each_lf(std::string_view text, F&& at) {
    const char* const base = text.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        while (mask != 0) {
            at(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < text.size(); ++i)
        if (base[i] == '\n') at(i);
}

std::size_t count_lf(std::string_view text) {
    std::size_t count = 0;
    for_each_lf(text, [&](std::size_t) { ++count; });
    return count;
}

// Blank lines are dropped from both ends; returns how many were dropped from the start.
std::size_t trim_blanks(BlockLines& lines) {
    std::size_t start = 0;
    while (start < lines.size() && is_blank(lines[start])) ++start;
    lines.remove_prefix(start);
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
    return start;
}

} // namespace

BlockLines::BlockLines(std::span<const std::string_view> lines) : BlockLines(owned_lines(lines)) {}
BlockLines::BlockLines(std::span<const std::string> lines) : BlockLines(owned_lines(lines)) {}

std::expected<SplitDocument, ParseError> split_document(std::string_view text) {
    // One copy of the text and one view per line, found first so that the blocks can point into
    // the finished table.
    const std::size_t line_count = count_lf(text) + 1;
    auto store = std::make_shared<LineStore>(line_count, text.size());
    if (!text.empty()) std::memcpy(store->text, text.data(), text.size());
    // The cut of detail::LineCursor: at each LF, the CRs before it dropped with it; a last piece
    // without LF is a line, but for its trailing CRs.
    const char* const copy = store->text;
    std::size_t count = 0;
    std::size_t begin = 0;
    auto add = [&](std::size_t end) {
        while (end > begin && copy[end - 1] == '\r') --end;
        std::construct_at(store->lines + count++, copy + begin, end - begin);
    };
    for_each_lf(std::string_view(copy, text.size()), [&](std::size_t lf) {
        add(lf);
        begin = lf + 1;
    });
    if (begin < text.size()) add(text.size());
    const std::shared_ptr<const void> keep = store;
    const std::span<const std::string_view> table(store->lines, count);

    SplitDocument doc;
    header_lines::Parser parser;
    // Positions of the open nested blocks within the last top-level block, outermost first.
    std::vector<std::size_t> chain;
    auto innermost = [&]() -> Instance* {
        if (chain.empty()) return nullptr;
        Instance* node = &doc.blocks.back().children[chain[0]];
        for (std::size_t i = 1; i < chain.size(); ++i) node = &node->children[chain[i]];
        return node;
    };
    // The innermost open block, cached: walking the chain for every header would be slow.
    Instance* open = nullptr;

    // A block's lines are exactly the content lines between its header and the next one.
    std::size_t content_start = 0;
    auto close = [&](std::size_t end) {
        if (doc.blocks.empty()) {
            doc.preamble.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(end));
            return;
        }
        BlockLines lines(keep, table.data() + content_start, end - content_start);
        const std::size_t dropped = trim_blanks(lines);
        if (open) {
            open->first_line += dropped;
            open->lines = std::move(lines);
        } else {
            doc.blocks.back().lines = std::move(lines);
        }
    };

    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string_view line = table[i];
        if (line.empty() || line.front() != '#') continue;
        auto kind = parser.line(line);
        if (!kind) return std::unexpected(ParseError::subheader_without_header());
        const auto* header = std::get_if<header_lines::Header>(&*kind);
        if (!header) continue;
        close(i);
        content_start = i + 1;
        // The path's names are never read again here (only its length is), so the new block
        // takes its name from it instead of copying it.
        std::string name = std::move(parser.path.back());
        const std::size_t k = header->index;
        if (k == 0) {
            doc.blocks.push_back(TopLevelBlock{std::move(name), {}, {}});
            chain.clear();
            open = nullptr;
            continue;
        }
        chain.resize(k - 1);
        Instance* parent = innermost();
        auto& siblings = parent ? parent->children : doc.blocks.back().children;
        siblings.push_back(Instance{std::move(name), {}, {}, i + 2});
        chain.push_back(siblings.size() - 1);
        open = &siblings.back();
    }
    close(table.size());
    return doc;
}

void trim_blank_edges(Instance& instance) {
    instance.first_line += trim_blanks(instance.lines);
    for (auto& child : instance.children) trim_blank_edges(child);
}

std::expected<void, ParseError> reject_stray_meta(std::span<const std::string> preamble) {
    for (const auto& line : preamble) {
        std::string_view trimmed = base::trim(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() != '@') return std::unexpected(ParseError::outside_section(std::string(trimmed)));
    }
    return {};
}

void reserve_print(std::string& out, std::size_t bytes) {
    if (bytes <= out.capacity()) return;
    out.reserve(bytes);
    const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + out.capacity()) & ~(huge_page - 1);
    if (last > first + huge_page) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void separate(std::string& out) {
    if (out.empty()) return;
    if (out.size() == 1) {
        out += '\n';
        return;
    }
    if (!out.ends_with("\n\n")) out += '\n';
}

void serialize_instance(std::string& out, const Instance& instance, std::size_t depth) {
    separate(out);
    out.append(depth + 2, '#');
    out += ' ';
    out += instance.name;
    out += '\n';
    for (const auto& line : instance.lines) {
        out += line;
        out += '\n';
    }
    for (const auto& child : instance.children) serialize_instance(out, child, depth + 1);
}

} // namespace section_format
