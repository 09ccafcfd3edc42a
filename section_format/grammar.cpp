#include "section_format/grammar.h"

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

template <class Lines> void trim_end_blanks(Lines& lines) {
    while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
}

template <class Lines> std::size_t trim_start_blanks(Lines& lines) {
    std::size_t i = 0;
    while (i < lines.size() && is_blank(lines[i])) ++i;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
    return i;
}

} // namespace

std::expected<SplitDocument, ParseError> split_document(std::string_view text) {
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
    // The innermost open block, cached: walking the chain for every content line would be slow.
    Instance* open = nullptr;

    // A block's lines are exactly the content lines between its header and the next one, so they
    // are gathered as views and copied once when the block ends: blank edges left out, the vector
    // allocated at its final size.
    std::vector<std::string_view> pending;
    auto flush = [&] {
        if (doc.blocks.empty()) {
            doc.preamble.reserve(doc.preamble.size() + pending.size());
            doc.preamble.insert(doc.preamble.end(), pending.begin(), pending.end());
        } else {
            auto first = pending.begin();
            auto last = pending.end();
            while (first != last && is_blank(*first)) ++first;
            while (last != first && is_blank(*(last - 1))) --last;
            std::vector<std::string>& lines = open ? open->lines : doc.blocks.back().lines;
            if (open) open->first_line += static_cast<std::size_t>(first - pending.begin());
            lines.assign(first, last);
        }
        pending.clear();
    };

    std::size_t number = 0;
    detail::LineCursor cursor(text);
    while (auto next = cursor.next()) {
        const std::string_view line = *next;
        ++number;

        auto kind = parser.line(line);
        if (!kind) return std::unexpected(ParseError::subheader_without_header());
        if (auto* header = std::get_if<header_lines::Header>(&*kind)) {
            flush();
            // The path's names are never read again here (only its length is), so the new
            // block takes its name from it instead of copying it.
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
            siblings.push_back(Instance{std::move(name), {}, {}, number + 1});
            chain.push_back(siblings.size() - 1);
            open = &siblings.back();
            continue;
        }
        pending.push_back(std::get<header_lines::Content>(*kind).text);
    }
    flush();
    return doc;
}

void trim_blank_edges(Instance& instance) {
    instance.first_line += trim_start_blanks(instance.lines);
    trim_end_blanks(instance.lines);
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
