/*
 * Turns UTF-8 into strings ImGui can draw and prepares text ahead of that step. Long lines are cut
 * first, in reading order; display_text then takes each line either as shaped glyphs or through a
 * plain mapping of astral characters to slots. One block table serves both directions of that
 * mapping. as_content looks for icons at their real code points, so it has to run before the
 * mapping moves them.
 */
#include "platform/gui/text.h"

#include "base/unicode.h"
#include "platform/gui/fonts.h"

#include <algorithm>

namespace gui {

namespace {

// The slot ranges must not overlap, or astral_for could not tell which block a slot came from: the
// first ends at U+EAFF, right before the second begins.
struct Block {
    char32_t first;
    char32_t last;
    char32_t slot;
};
// Fixed for the life of the program: glyphs are rasterised at these slots.
constexpr Block blocks[] = {
    {0x1F000, 0x1FAFF, 0xE000},
    {0x1D400, 0x1D7FF, 0xEB00},
};

// Continuation bytes stay below 0xC0, so a byte of 0xF0 or more can't come from a shorter valid
// sequence.
bool has_four_byte_sequences(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0xF0)
            return true;
    return false;
}

} // namespace

// The offset within the block carries over: U+1F3AC is 0x3AC past U+1F000, giving U+E3AC.
std::optional<char32_t> private_use_for(char32_t astral) {
    for (const Block& block : blocks)
        if (astral >= block.first && astral <= block.last)
            return block.slot + (astral - block.first);
    return std::nullopt;
}

std::optional<char32_t> astral_for(char32_t private_use) {
    for (const Block& block : blocks)
        if (private_use >= block.slot && private_use <= block.slot + (block.last - block.first))
            return block.first + (private_use - block.slot);
    return std::nullopt;
}

namespace {

// Characters as ImGui draws them one at a time: astral ones at their slots.
std::string mapped(std::string_view utf8) {
    if (!has_four_byte_sequences(utf8) && base::is_valid_utf8(utf8)) {
        std::size_t pos = 0;
        // The text goes back unchanged, but its glyphs still have to be asked for.
        while (std::optional<char32_t> c = base::next_char(utf8, pos))
            if (*c >= 0x80) detail::want_glyph_in_current_context(*c);
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (std::optional<char32_t> c = base::next_char(utf8, pos)) {
        const char32_t shown = *c > 0xFFFF ? private_use_for(*c).value_or(U'\uFFFD') : *c;
        // The request names the original character, not the slot it is drawn at.
        if (*c >= 0x80) detail::want_glyph_in_current_context(*c);
        base::append_utf8(out, shown);
    }
    return out;
}

} // namespace

std::string character_text(std::string_view utf8) { return mapped(utf8); }

std::string as_content(std::string_view utf8) {
    // Every icon is above U+FFFF: a text without a four-byte sequence holds none.
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size() + 8);
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = base::next_char(utf8, pos);
        out.append(utf8.substr(start, pos - start));
        if (!c || fonts::interface_icons.find(*c) == std::u32string_view::npos) continue;
        // Looks ahead on a copy of the position, so the next character is still handled by its own
        // pass. At the end of the text there is no next one, and the selector is added.
        std::size_t after = pos;
        const std::optional<char32_t> next = pos < utf8.size() ? base::next_char(utf8, after) : std::nullopt;
        if (next != U'\uFE0E' && next != U'\uFE0F') base::append_utf8(out, U'\uFE0F');
    }
    return out;
}

std::string display_text(std::string_view utf8) {
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !fonts::needs_shaping(utf8)) return std::string(utf8);
    if (!fonts::needs_shaping(utf8)) return mapped(utf8);
    std::string out;
    out.reserve(utf8.size() * 3 / 2);
    // The bound includes the size itself, so text ending in a line feed gets one last, empty line.
    for (std::size_t start = 0; start <= utf8.size();) {
        const std::size_t end = std::min(utf8.find('\n', start), utf8.size());
        const std::string_view line = utf8.substr(start, end - start);
        if (std::optional<std::string> shaped = detail::shaped_display_line(line))
            out += *shaped;
        else
            out += mapped(line);
        if (end == utf8.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

std::string bounded_text(std::string_view utf8) {
    if (utf8.size() <= max_line_chars) return display_text(utf8);
    // Cutting comes before shaping, which may reorder glyphs.
    return display_text(bounded_lines(utf8));
}

std::string bounded_lines(std::string_view utf8) {
    // A character takes at least one byte, so no line here can exceed the limit.
    if (utf8.size() <= max_line_chars) return std::string(utf8);
    std::string cut;
    std::size_t line_start = 0;
    while (line_start <= utf8.size()) {
        const std::size_t end = std::min(utf8.find('\n', line_start), utf8.size());
        // Characters counted by their first bytes; broken bytes count as the characters they become.
        std::size_t chars = 0, at = line_start;
        // Stops on the first byte of character 4097, so no sequence is split; a line of exactly
        // 4096 reaches its end and gets no ellipsis.
        for (; at < end; ++at)
            if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && ++chars > max_line_chars) break;
        cut.append(utf8.substr(line_start, at - line_start));
        if (at < end) cut += "\u2026";
        if (end == utf8.size()) break;
        cut.push_back('\n');
        line_start = end + 1;
    }
    return cut;
}

} // namespace gui
