// Shaped lines for ImGui: the glyph slots, and lines turned into what ImGui draws.
#include "base/lru.h"
#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/fonts.h"
#include "platform/gui/text.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace gui {

namespace {

constexpr char32_t first_shaped_slot = 0xEF00, last_shaped_slot = 0xF8FF;

// Advances and offsets are kept to 1/1024 em, finer than a pixel at any interface size.
using SlotKey = std::tuple<std::string, std::uint32_t, std::uint32_t, int, int, int, bool>;

SlotKey key_of(const ShapedGlyphSlot& g) {
    auto q = [](float v) { return static_cast<int>(std::lround(v * 1024.0f)); };
    return {g.file, g.index, g.glyph, q(g.advance), q(g.x_offset), q(g.y_offset), g.colour};
}

struct Slots {
    std::mutex mutex;
    std::map<SlotKey, char32_t> by_key;
    std::vector<ShapedGlyphSlot> glyphs; // by slot − first_shaped_slot
};

Slots& slots() {
    static Slots s;
    return s;
}

FontSet* current_fonts() {
    ImGuiContext* current = ImGui::GetCurrentContext();
    if (current == nullptr) return nullptr;
    auto* context = static_cast<Context*>(ImGui::GetIO().UserData);
    if (context == nullptr || context->font_set().builtin) return nullptr;
    return &context->font_set();
}

fonts::LineShaper* shaper_for(FontSet& set, ImFont* font) {
    const int which = font == set.fonts[static_cast<int>(FontRole::Monospace)] ? 1 : 0;
    if (set.main_files[which].empty()) return nullptr;
    if (!set.shapers[which])
        set.shapers[which] = std::make_unique<fonts::LineShaper>(set.main_files[which], which == 1 ? "monospace" : "sans-serif");
    return set.shapers[which].get();
}

float em_of(const FontSet& set, const ImFont* font) {
    for (int role = 0; role < 4; ++role)
        if (set.fonts[role] == font) return set.ems[role];
    return font->FontSize;
}

// What ImGui draws for a glyph of a shaped line: its character (astral ones at their slot), or the
// glyph's own slot.
char32_t shown_of(const fonts::LineShaper& shaper, const fonts::LineGlyph& glyph) {
    if (glyph.code != 0) return glyph.code > 0xFFFF ? private_use_for(glyph.code).value_or(U'\uFFFD') : glyph.code;
    const fonts::LineFace& face = shaper.face(glyph.face);
    return slot_for_shaped_glyph({face.file, face.index, glyph.glyph_id, glyph.advance, glyph.x_offset,
                                  glyph.y_offset, face.colour})
        .value_or(U'\uFFFD');
}

} // namespace

std::optional<ShapedGlyphSlot> shaped_glyph_slot(char32_t code) {
    if (code < first_shaped_slot || code > last_shaped_slot) return std::nullopt;
    Slots& s = slots();
    std::lock_guard lock(s.mutex);
    const std::size_t at = code - first_shaped_slot;
    if (at >= s.glyphs.size()) return std::nullopt;
    return s.glyphs[at];
}

std::optional<char32_t> slot_for_shaped_glyph(const ShapedGlyphSlot& glyph) {
    Slots& s = slots();
    std::lock_guard lock(s.mutex);
    SlotKey key = key_of(glyph);
    if (auto found = s.by_key.find(key); found != s.by_key.end()) return found->second;
    if (s.glyphs.size() > last_shaped_slot - first_shaped_slot) return std::nullopt;
    const char32_t slot = first_shaped_slot + static_cast<char32_t>(s.glyphs.size());
    s.glyphs.push_back(glyph);
    s.by_key.emplace(std::move(key), slot);
    return slot;
}

namespace {

// Lines as a font draws them, each with what display_text gives for it, so that a line drawn every
// frame costs one lookup. Advances come from the atlas, so adding glyphs to it empties the cache.
struct CachedLine {
    ShownLine line;
    std::string display;
};
struct ShownLines {
    std::uint64_t glyph_version = 0;
    base::Lru<CachedLine> lines;
    base::Lru<WrappedLine> wrapped; // by font, width and line
};
constexpr std::size_t max_shown_lines = 2000, max_wrapped_lines = 500;

CachedLine make_line(FontSet& set, fonts::LineShaper& shaper, const fonts::ShapedLine& shaped, std::size_t size,
                     ImFont* font) {
    const float em = em_of(set, font);
    CachedLine out;
    out.line.end = static_cast<std::uint32_t>(size);
    out.line.right_to_left = shaped.right_to_left;
    out.line.glyphs.reserve(shaped.glyphs.size());
    std::vector<float> widths;
    widths.reserve(shaped.glyphs.size());
    float x = 0;
    for (const fonts::LineGlyph& glyph : shaped.glyphs) {
        const char32_t shown = shown_of(shaper, glyph);
        detail::want_glyph_in_current_context(shown);
        // The toolkit's own characters advance as it draws them; shaped glyphs by their shaping.
        const float width = glyph.code != 0 ? font->GetCharAdvance(static_cast<ImWchar>(shown)) : glyph.advance * em;
        out.line.glyphs.push_back({shown, glyph.start, glyph.end, x});
        base::append_utf8(out.display, shown);
        widths.push_back(width);
        x += width;
    }
    out.line.width = x;
    out.line.boxes = fonts::cluster_boxes(shaped, widths);
    return out;
}

// The cache of lines shaped in the current context, emptied when its atlas gained glyphs.
ShownLines* shown_lines(FontSet& set) {
    if (!set.shown_lines) set.shown_lines = std::make_shared<ShownLines>();
    auto& cache = *static_cast<ShownLines*>(set.shown_lines.get());
    const std::uint64_t version = static_cast<Context*>(ImGui::GetIO().UserData)->glyph_version();
    if (cache.glyph_version != version) {
        cache.lines.clear();
        cache.wrapped.clear();
        cache.glyph_version = version;
    }
    return &cache;
}

std::string key_of(ImFont* font, char kind, std::string_view line) {
    std::string key(sizeof font + 1, '\0');
    std::memcpy(key.data(), &font, sizeof font);
    key[sizeof font] = kind;
    key.append(line);
    return key;
}

// The line shaped for `font`, from the cache; none when it needs no shaping or cannot be shaped.
const CachedLine* cached_line(std::string_view line, ImFont* font, fonts::BaseDirection base) {
    FontSet* set = current_fonts();
    if (set == nullptr || font == nullptr) return nullptr;
    if (base != fonts::BaseDirection::RightToLeft && !fonts::needs_shaping(line)) return nullptr;
    fonts::LineShaper* shaper = shaper_for(*set, font);
    if (shaper == nullptr) return nullptr;
    ShownLines& cache = *shown_lines(*set);
    std::string key = key_of(font, static_cast<char>(base), line);
    if (const CachedLine* found = cache.lines.find(key)) return found;
    return &cache.lines.add(std::move(key), make_line(*set, *shaper, shaper->shape(line, base), line.size(), font),
                            max_shown_lines);
}

// Bytes [start, end) of `line` as a row of it, ordered by the line's paragraph; from the cache.
const CachedLine* cached_row(std::string_view line, std::uint32_t start, std::uint32_t end, ImFont* font) {
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(line.size()));
    start = std::min(start, end);
    if (start == 0 && end == line.size()) return cached_line(line, font, fonts::BaseDirection::FirstStrong);
    FontSet* set = current_fonts();
    if (set == nullptr || font == nullptr) return nullptr;
    fonts::LineShaper* shaper = shaper_for(*set, font);
    if (shaper == nullptr) return nullptr;
    ShownLines& cache = *shown_lines(*set);
    const std::string levels_and_text = shaper->row_key(line, start, end);
    // A row all at level 0 (of a left-to-right line) draws right a character at a time unless its
    // own characters need shaping.
    const std::string_view text = line.substr(start, end - start);
    if (std::all_of(levels_and_text.begin(), levels_and_text.begin() + 1 + text.size(), [](char c) { return c == 0; }) &&
        !fonts::needs_shaping(text))
        return nullptr;
    std::string key = key_of(font, 'R', levels_and_text);
    if (const CachedLine* found = cache.lines.find(key)) return found;
    return &cache.lines.add(std::move(key), make_line(*set, *shaper, shaper->shape_row(line, start, end), end - start, font),
                            max_shown_lines);
}

// `line` broken into rows as fonts::wrap_rows breaks it over the whole line's clusters. A row cut
// inside a word that draws wider once shaped by itself (the halves of a joined word take their end
// forms) gives its last cluster to the row after it, so that no row is wider than `width`.
std::vector<RowBreak> break_rows(std::string_view line, const std::vector<fonts::ClusterBox>& boxes, ImFont* font,
                                 float width) {
    std::vector<RowBreak> out;
    std::uint32_t from = 0;
    std::size_t first_box = 0;
    for (;;) {
        std::vector<fonts::ClusterBox> rest(boxes.begin() + static_cast<std::ptrdiff_t>(first_box), boxes.end());
        for (fonts::ClusterBox& b : rest) {
            b.start -= from;
            b.end -= from;
        }
        const std::vector<fonts::WrappedRow> rows = fonts::wrap_rows(line.substr(from), rest, width);
        bool again = false;
        std::size_t box = first_box;
        for (std::size_t i = 0; i < rows.size() && !again; ++i) {
            RowBreak at{rows[i].start + from, rows[i].end + from, rows[i].next + from, 0};
            const std::size_t row_first = box;
            for (; box < boxes.size() && boxes[box].start < at.next; ++box)
                if (boxes[box].start < at.end) at.width += boxes[box].x1 - boxes[box].x0;
            // Only a row that ends or starts inside a word can draw wider than its clusters measured.
            const bool inside_word = (i + 1 < rows.size() && at.end == at.next) || (!out.empty() && out.back().end == out.back().next);
            if (inside_word) {
                // Clusters go back one at a time until the rest fits, one staying at least.
                for (const CachedLine* alone; box - row_first > 1 &&
                                              (alone = cached_row(line, at.start, at.end, font)) != nullptr &&
                                              alone->line.width > width;) {
                    --box;
                    at.width -= boxes[box].x1 - boxes[box].x0;
                    at.end = at.next = boxes[box].start;
                    from = at.next;
                    first_box = box;
                    again = true;
                }
            }
            out.push_back(at);
        }
        if (!again) return out;
    }
}

WrappedLine make_wrapped(std::string_view line, ImFont* font, float width, const CachedLine& whole) {
    WrappedLine out;
    out.right_to_left = whole.line.right_to_left;
    if (whole.line.width <= width) {
        out.rows.push_back({whole.display, whole.line.width, 0, whole.line.end});
        return out;
    }
    // Broken in reading order, then each row ordered by the line's levels.
    for (const RowBreak& row : break_rows(line, whole.line.boxes, font, width)) {
        const std::string_view text = line.substr(row.start, row.end - row.start);
        ShownRow shown;
        shown.start = row.start;
        shown.end = row.end;
        if (const CachedLine* cached = cached_row(line, row.start, row.end, font)) {
            shown.shown = cached->display;
            shown.width = cached->line.width;
        } else {
            shown.shown = character_text(text);
            shown.width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, shown.shown.c_str(),
                                              shown.shown.c_str() + shown.shown.size()).x;
        }
        out.rows.push_back(std::move(shown));
    }
    return out;
}

} // namespace

namespace detail {

// The line as display_text gives it when it needs shaping and the current context can shape it.
std::optional<std::string> shaped_display_line(std::string_view line) {
    const CachedLine* cached =
        cached_line(line, ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr, fonts::BaseDirection::FirstStrong);
    if (cached == nullptr) return std::nullopt;
    return cached->display;
}

} // namespace detail

bool shapes_lines() { return current_fonts() != nullptr; }

std::optional<ShownLine> shape_line(std::string_view line, ImFont* font, fonts::BaseDirection base) {
    const CachedLine* cached = cached_line(line, font, base);
    if (cached == nullptr) return std::nullopt;
    return cached->line;
}

std::string display_line(std::string_view line, fonts::BaseDirection base) {
    const CachedLine* cached = cached_line(line, ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr, base);
    return cached != nullptr ? cached->display : character_text(line);
}

std::optional<ShownLine> shape_row(std::string_view line, std::uint32_t start, std::uint32_t end, ImFont* font) {
    const CachedLine* cached = cached_row(line.substr(0, line.find('\n')), start, end, font);
    if (cached == nullptr) return std::nullopt;
    return cached->line;
}

std::optional<std::vector<RowBreak>> wrap_breaks(std::string_view line, ImFont* font, float width) {
    line = line.substr(0, line.find('\n'));
    const CachedLine* whole = cached_line(line, font, fonts::BaseDirection::FirstStrong);
    if (whole == nullptr) return std::nullopt;
    // Copied: shaping the rows may push the line out of the cache.
    const std::vector<fonts::ClusterBox> boxes = whole->line.boxes;
    return break_rows(line, boxes, font, width);
}

std::optional<WrappedLine> wrap_line(std::string_view line, ImFont* font, float width) {
    line = line.substr(0, line.find('\n'));
    const CachedLine* whole = cached_line(line, font, fonts::BaseDirection::FirstStrong);
    if (whole == nullptr) return std::nullopt;
    ShownLines& cache = *shown_lines(*current_fonts());
    std::string key = key_of(font, 'W', line);
    key.append(reinterpret_cast<const char*>(&width), sizeof width);
    if (const WrappedLine* found = cache.wrapped.find(key)) return *found;
    // The whole line is copied before its rows are shaped, which may push it out of the cache.
    const CachedLine copy = *whole;
    return cache.wrapped.add(std::move(key), make_wrapped(line, font, width, copy), max_wrapped_lines);
}

} // namespace gui
