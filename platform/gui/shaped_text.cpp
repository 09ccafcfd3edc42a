// Shaped lines for ImGui: the glyph slots, and lines turned into what ImGui draws.
#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/fonts.h"
#include "platform/gui/text.h"

#include <imgui.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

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

namespace detail {

// The line as display_text gives it when it needs shaping and the current context can shape it.
std::optional<std::string> shaped_display_line(std::string_view line) {
    FontSet* set = current_fonts();
    if (set == nullptr || !fonts::needs_shaping(line)) return std::nullopt;
    fonts::LineShaper* shaper = shaper_for(*set, ImGui::GetFont());
    if (shaper == nullptr) return std::nullopt;
    std::string out;
    out.reserve(line.size() * 3 / 2);
    for (const fonts::LineGlyph& glyph : shaper->shape(line).glyphs) {
        const char32_t shown = shown_of(*shaper, glyph);
        want_glyph_in_current_context(shown);
        base::append_utf8(out, shown);
    }
    return out;
}

} // namespace detail

std::optional<ShownLine> shape_line(std::string_view line, ImFont* font) {
    FontSet* set = current_fonts();
    if (set == nullptr || font == nullptr || !fonts::needs_shaping(line)) return std::nullopt;
    fonts::LineShaper* shaper = shaper_for(*set, font);
    if (shaper == nullptr) return std::nullopt;
    const fonts::ShapedLine& shaped = shaper->shape(line);
    const float em = em_of(*set, font);
    ShownLine out;
    out.end = static_cast<std::uint32_t>(line.size());
    out.glyphs.reserve(shaped.glyphs.size());
    std::vector<float> widths;
    widths.reserve(shaped.glyphs.size());
    float x = 0;
    for (const fonts::LineGlyph& glyph : shaped.glyphs) {
        const char32_t shown = shown_of(*shaper, glyph);
        detail::want_glyph_in_current_context(shown);
        // The toolkit's own characters advance as it draws them; shaped glyphs by their shaping.
        const float width = glyph.code != 0 ? font->GetCharAdvance(static_cast<ImWchar>(shown)) : glyph.advance * em;
        out.glyphs.push_back({shown, glyph.start, glyph.end, x});
        widths.push_back(width);
        x += width;
    }
    out.width = x;
    out.boxes = fonts::cluster_boxes(shaped, widths);
    return out;
}

} // namespace gui
