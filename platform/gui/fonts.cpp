#include "platform/gui/fonts.h"

#include "base/unicode.h"
#include "platform/fonts/fonts.h"
#include "platform/gui/atlas_build.h"
#include "platform/gui/text.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <utility>


namespace gui {

namespace {

// Scripts and symbol blocks the interface uses; each merged font fills what the ones before it lack.
constexpr ImWchar text_ranges[] = {
    0x0020, 0x024F, // Latin
    0x0300, 0x036F, // combining marks
    0x0370, 0x03FF, // Greek
    0x0400, 0x052F, // Cyrillic
    0x1E00, 0x1EFF, // Latin additional
    0x2000, 0x206F, // punctuation
    0x2070, 0x20CF, // super- and subscripts, currency
    0x2100, 0x218F, // letterlike, number forms
    0x2190, 0x23FF, // arrows, mathematical operators, technical
    0x2400, 0x24FF, // control pictures, enclosed
    0x2500, 0x27BF, // box drawing, blocks, geometric shapes, symbols, dingbats
    0x27C0, 0x2BFF, // mathematical, arrows, symbols and arrows
    0xFFFD, 0xFFFD,
    0,
};

// Icons the interface shows, rasterised with the atlas before the first frame (off the window's
// thread); any other character the fonts above lack is added when first drawn, into the room the
// atlas keeps or by a rebuild on the window's thread, so every icon a tool's own buttons show
// belongs here.
constexpr std::u32string_view eager_icons = fonts::interface_icons;

constexpr float role_sizes[4] = {14.0f, 18.0f, 11.5f, 13.0f};

std::string find_font(const char* family, const char* debian_path) {
    if (std::filesystem::exists(debian_path))
        return debian_path;
    std::string found;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            FcChar8* matched_family = nullptr;
            // fontconfig always answers something; only the family asked for will do.
            if (FcPatternGetString(match, FC_FAMILY, 0, &matched_family) == FcResultMatch &&
                FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                std::strcmp(reinterpret_cast<const char*>(matched_family), family) == 0)
                found = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    return found;
}

struct FontFiles {
    std::string sans, mono;
    std::vector<std::string> merged; // for both
    std::vector<std::string> icons;
};

FontFiles find_fonts() {
    FontFiles files;
    files.sans = find_font("DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    files.mono = find_font("DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    for (auto [family, path] : {
             std::pair{"Noto Sans", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"},
             std::pair{"Noto Sans Symbols", "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf"},
             std::pair{"Noto Sans Symbols2", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
             std::pair{"Noto Sans Math", "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf"},
             std::pair{"Symbola", "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"},
         }) {
        std::string file = find_font(family, path);
        if (!file.empty())
            files.merged.push_back(file);
    }
    // Pictographs: Symbola covers most of them; Noto's symbol and math fonts fill in.
    for (auto [family, path] : {
             std::pair{"Symbola", "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"},
             std::pair{"Noto Sans Symbols2", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
             std::pair{"Noto Sans Symbols", "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf"},
             std::pair{"Noto Sans Math", "/usr/share/fonts/truetype/noto/NotoSansMath-Regular.ttf"},
         }) {
        std::string file = find_font(family, path);
        if (!file.empty())
            files.icons.push_back(file);
    }
    return files;
}

// Glyphs that must take no room: variation selectors and the zero-width joiner inside emoji text.
constexpr char32_t invisible[] = {0x200D, 0xFE0E, 0xFE0F};

// Rasterises added glyphs: icons from the icon fonts at the atlas's sizing, other characters from the
// installed font that has them at the main font's em.
class Rasteriser {
  public:
    Rasteriser() { ok_ = FT_Init_FreeType(&library_) == 0; }
    ~Rasteriser() {
        for (FT_Face face : icon_faces_)
            FT_Done_Face(face);
        for (auto& [font, face] : installed_)
            if (face != nullptr) FT_Done_Face(face);
        if (ok_)
            FT_Done_FreeType(library_);
    }
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    void open_icons(const std::vector<std::string>& files) {
        if (!ok_)
            return;
        for (const std::string& file : files) {
            FT_Face face = nullptr;
            if (FT_New_Face(library_, file.c_str(), 0, &face) == 0) icon_faces_.push_back(face);
        }
    }

    // At ImGui's FreeType sizing (the pixel height is ascender plus descender), from the first icon
    // font that has `c`.
    bool render_icon(char32_t c, float size, AddedGlyph& glyph) {
        for (FT_Face face : icon_faces_) {
            FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0)
                continue;
            FT_Size_RequestRec request{};
            request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
            request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(size) * 64);
            if (render(face, index, request, glyph)) return true;
        }
        return false;
    }

    // At `em` pixels to the em, from the installed font fontconfig ranks first for `family` among
    // those that have `c`.
    bool render_installed(char32_t c, const char* family, float em, AddedGlyph& glyph) {
        const std::optional<fonts::SystemFont> font = fonts::system_font_for(c, family, false);
        if (!font || !ok_) return false;
        auto [at, fresh] = installed_.try_emplace({font->file, font->index}, nullptr);
        if (fresh &&
            FT_New_Face(library_, font->file.c_str(), static_cast<FT_Long>(font->index), &at->second) != 0)
            at->second = nullptr;
        if (at->second == nullptr) return false;
        const FT_UInt index = FT_Get_Char_Index(at->second, c);
        if (index == 0) return false;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = static_cast<FT_Long>(std::lround(em * 64.0f));
        return render(at->second, index, request, glyph);
    }

    // A shaped glyph at `em` pixels to the em, moved by its offsets and advancing as it was shaped.
    bool render_shaped(const ShapedGlyphSlot& shaped, float em, AddedGlyph& glyph) {
        if (!ok_) return false;
        auto [at, fresh] = installed_.try_emplace({shaped.file, shaped.index}, nullptr);
        if (fresh &&
            FT_New_Face(library_, shaped.file.c_str(), static_cast<FT_Long>(shaped.index), &at->second) != 0)
            at->second = nullptr;
        FT_Face face = at->second;
        if (face == nullptr) return false;
        bool drawn = false;
        if (shaped.colour)
            drawn = render_colour(face, shaped.glyph, em, glyph);
        else {
            FT_Size_RequestRec request{};
            request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
            request.height = static_cast<FT_Long>(std::lround(em * 64.0f));
            drawn = render(face, shaped.glyph, request, glyph);
        }
        if (!drawn) return false;
        glyph.left += static_cast<int>(std::lround(shaped.x_offset * em));
        glyph.top += static_cast<int>(std::lround(shaped.y_offset * em));
        glyph.advance = shaped.advance * em;
        return true;
    }

private:
  // A colour glyph (emoji) at the em: a bitmap strike scaled to it, or colour layers rendered at
  // it. Its pixels keep their own colours; its coverage is their alpha.
  static bool render_colour(FT_Face face, FT_UInt index, float em, AddedGlyph& glyph) {
      const bool strikes = face->num_fixed_sizes > 0;
      if (strikes ? FT_Select_Size(face, 0) != 0
                  : FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1L, std::lround(em)))) != 0)
          return false;
      if (FT_Load_Glyph(face, index, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return false;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return false;
      const float strike = strikes ? static_cast<float>(face->available_sizes[0].y_ppem) / 64.0f : em;
      const float scale = strike > 0 ? em / strike : 1.0f;
      const int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(bitmap.width) * scale)));
      const int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(bitmap.rows) * scale)));
      glyph.width = w;
      glyph.height = h;
      glyph.left = static_cast<int>(std::lround(static_cast<float>(face->glyph->bitmap_left) * scale));
      glyph.top = static_cast<int>(std::lround(static_cast<float>(face->glyph->bitmap_top) * scale));
      glyph.pixels.assign(static_cast<std::size_t>(w) * h, 0);
      glyph.colour.assign(static_cast<std::size_t>(w) * h, 0);
      const int bw = static_cast<int>(bitmap.width), bh = static_cast<int>(bitmap.rows);
      auto byte = [](float v) { return static_cast<unsigned>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
      for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
              // The box of source pixels under this one, averaged premultiplied (as FreeType gives
              // them), then made straight for the toolkit's blending.
              const int sx0 = x * bw / w, sx1 = std::max(sx0 + 1, (x + 1) * bw / w);
              const int sy0 = y * bh / h, sy1 = std::max(sy0 + 1, (y + 1) * bh / h);
              float sum[4] = {};
              for (int sy = sy0; sy < sy1; ++sy)
                  for (int sx = sx0; sx < sx1; ++sx) {
                      const unsigned char* p = bitmap.buffer + static_cast<std::ptrdiff_t>(sy) * bitmap.pitch + sx * 4;
                      for (int c = 0; c < 4; ++c) sum[c] += p[c];
                  }
              const float n = static_cast<float>((sx1 - sx0) * (sy1 - sy0)) * 255.0f;
              const float alpha = sum[3] / n;
              const float straight = alpha > 0 ? 1.0f / (alpha * n) : 0.0f;
              const std::size_t at = static_cast<std::size_t>(y) * w + x;
              glyph.pixels[at] = static_cast<unsigned char>(byte(alpha));
              glyph.colour[at] = IM_COL32(byte(sum[2] * straight), byte(sum[1] * straight), byte(sum[0] * straight),
                                          byte(alpha));
          }
      return true;
  }

  static bool render(FT_Face face, FT_UInt index, FT_Size_RequestRec& request, AddedGlyph& glyph) {
      if (FT_Request_Size(face, &request) != 0) return false;
      if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return false;
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      glyph.width = static_cast<int>(bitmap.width);
      glyph.height = static_cast<int>(bitmap.rows);
      glyph.left = face->glyph->bitmap_left;
      glyph.top = face->glyph->bitmap_top;
      glyph.advance = std::ceil(static_cast<float>(face->glyph->advance.x) / 64.0f);
      glyph.pixels.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
      for (int y = 0; y < glyph.height; ++y)
          std::memcpy(glyph.pixels.data() + static_cast<std::size_t>(y) * glyph.width,
                      bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, glyph.width);
      return true;
  }

    FT_Library library_ = nullptr;
    bool ok_ = false;
    std::vector<FT_Face> icon_faces_;
    std::map<std::pair<std::string, std::uint32_t>, FT_Face> installed_;
};

// A font's ascender minus descender over its em. ImGui sizes every font by that height, so a symbol
// font with tall extremes would draw its glyphs far smaller than the text they are merged into.
std::optional<float> height_per_em(std::span<const std::byte> data) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return std::nullopt;
    std::optional<float> ratio;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                           &face) == 0) {
        if (face->units_per_EM > 0 && face->ascender - face->descender > 0)
            ratio = static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ratio;
}

void reserve_rect(ImFontAtlas& atlas, FontSet& fonts, AddedGlyph& glyph) {
    ImFont* font = fonts.fonts[glyph.role];
    const char32_t slot = atlas_slot(glyph.code).value_or(glyph.code);
    // An empty bitmap still needs a rectangle; it stays transparent.
    glyph.rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(slot), std::max(glyph.width, 1),
                                              std::max(glyph.height, 1), glyph.advance,
                                              ImVec2(static_cast<float>(glyph.left), 0.0f));
}

void copy_coverage(const AddedGlyph& glyph, unsigned char* pixels, int width, int height, int x, int y) {
    for (int row = 0; row < glyph.height && y + row < height; ++row)
        std::memcpy(pixels + static_cast<std::size_t>(y + row) * width + x,
                    glyph.pixels.data() + static_cast<std::size_t>(row) * glyph.width,
                    std::min<int>(glyph.width, width - x));
}

void copy_colour(const AddedGlyph& glyph, unsigned int* pixels, int width, int height, int x, int y) {
    for (int row = 0; row < glyph.height && y + row < height; ++row)
        std::memcpy(pixels + static_cast<std::size_t>(y + row) * width + x,
                    glyph.colour.data() + static_cast<std::size_t>(row) * glyph.width,
                    sizeof(unsigned int) * static_cast<std::size_t>(std::min<int>(glyph.width, width - x)));
}

// The atlas puts custom glyphs at the line top; FreeType measures from the baseline.
void set_line_position(ImFontGlyph& placed, const ImFont& font, const AddedGlyph& glyph, float lift) {
    const float y0 = std::round(font.Ascent) - static_cast<float>(glyph.top) - lift;
    placed.Y0 = y0;
    placed.Y1 = y0 + static_cast<float>(std::max(glyph.height, 1));
}

// A line is the font's size tall, but the atlas rounds the ascender and the descender outward, so
// descenders (an underscore, "g", "|") reach a pixel below the line, where a label's clip cuts them
// off. The glyphs go up by that overflow as far as the tallest of ASCII leaves room above; the lift
// is returned for the glyphs placed later.
float lift_into_line(ImFont& font) {
    float below = 0, above = font.FontSize;
    for (const ImFontGlyph& glyph : font.Glyphs) {
        if (!glyph.Visible || glyph.Codepoint < 0x20 || glyph.Codepoint > 0x7E) continue;
        below = std::max(below, glyph.Y1 - font.FontSize);
        above = std::min(above, glyph.Y0);
    }
    const float lift = std::max(0.0f, std::min(std::ceil(below), std::floor(above)));
    if (lift > 0)
        for (ImFontGlyph& glyph : font.Glyphs) {
            glyph.Y0 -= lift;
            glyph.Y1 -= lift;
        }
    return lift;
}

// The room a build left: its spare rectangle when it reserved one, else the rows below everything
// it packed.
FontSet::Room room_after_build(const FontSet& fonts, const ImFontAtlas& atlas) {
    const int pad = atlas.TexGlyphPadding;
    if (fonts.spare_rect >= 0 && fonts.spare_rect < atlas.CustomRects.Size) {
        const ImFontAtlasCustomRect& spare = atlas.CustomRects[fonts.spare_rect];
        if (spare.IsPacked())
            return {spare.X, spare.Y, 0, spare.X, spare.X + spare.Width, spare.Y + spare.Height};
    }
    int used = 0;
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        if (rect.IsPacked())
            used = std::max(used, rect.Y + rect.Height);
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            used = std::max(used, static_cast<int>(std::lround(glyph.V1 * static_cast<float>(atlas.TexHeight))));
    return {pad, used + pad, 0, pad, atlas.TexWidth, atlas.TexHeight};
}

// Texels the added glyphs may take at most: an atlas of 4096 × 4096 holds every glyph of a long text in
// any script at all four sizes; characters beyond it keep the fallback glyph.
constexpr long added_texel_budget = 4096L * 4096L;

long texels_of(const std::vector<AddedGlyph>& glyphs, int pad) {
    long area = 0;
    for (const AddedGlyph& glyph : glyphs)
        area += static_cast<long>(std::max(glyph.width, 1) + pad) * (std::max(glyph.height, 1) + pad);
    return area;
}

// Before a rebuild that added glyphs force: room for as many again as were added so far, so that
// glyphs asked for later go into it and rebuilds become rarer as a text brings more characters.
void reserve_spare(FontSet& fonts, ImFontAtlas& atlas) {
    const int pad = atlas.TexGlyphPadding;
    const int width = std::max(atlas.TexWidth, 512) - 2 * pad;
    const long area = texels_of(fonts.added, pad);
    const int height = static_cast<int>(std::clamp(area / width + 64, 64L, 2048L));
    if (fonts.spare_rect < 0) fonts.spare_rect = atlas.AddCustomRectRegular(width, height);
    ImFontAtlasCustomRect& spare = atlas.CustomRects[fonts.spare_rect];
    spare.Width = static_cast<unsigned short>(width);
    spare.Height = static_cast<unsigned short>(height);
}

std::expected<void, GuiError> build(FontSet& fonts, ImFontAtlas& atlas) {
    atlas.ClearTexData();
    // Rasterising is most of a start's wait for its first frame: the fonts go side by side while no
    // context counts the toolkit's allocations (the bake ahead); a rebuild later goes in one pass.
    atlas.FontBuilderIO = ImGui::GetCurrentContext() == nullptr ? parallel_freetype_builder()
                                                                : ImGuiFreeType::GetBuilderForFreeType();
    if (!atlas.Build())
        return std::unexpected(GuiError{"failed to build the font atlas"});
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (int role = 0; role < 4; ++role)
        fonts.lifts[role] = lift_into_line(*fonts.fonts[role]);
    for (const AddedGlyph& glyph : fonts.added) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
        if (rect == nullptr || !rect->IsPacked())
            continue;
        copy_coverage(glyph, pixels, width, height, rect->X, rect->Y);
        ImFont* font = fonts.fonts[glyph.role];
        const auto slot = static_cast<ImWchar>(atlas_slot(glyph.code).value_or(glyph.code));
        for (ImFontGlyph& placed : font->Glyphs) {
            if (placed.Codepoint != slot)
                continue;
            set_line_position(placed, *font, glyph, fonts.lifts[glyph.role]);
            placed.Colored = glyph.colour.empty() ? 0 : 1;
        }
    }
    // With colour glyphs the atlas is RGBA: the coverage of the rest as white, theirs as they are.
    if (fonts.colour) {
        unsigned char* unused = nullptr;
        atlas.GetTexDataAsRGBA32(&unused, &width, &height);
        for (const AddedGlyph& glyph : fonts.added) {
            const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect);
            if (rect != nullptr && rect->IsPacked() && !glyph.colour.empty())
                copy_colour(glyph, atlas.TexPixelsRGBA32, width, height, rect->X, rect->Y);
        }
    }
    fonts.room = room_after_build(fonts, atlas);
    fonts.patches.clear();
    // The atlas holds the glyphs now: the font files are read again only by the next build.
    for (const auto& file : fonts.files)
        file.second.release_pages();
    return {};
}

// A place for a w × h glyph in the room the build left, or none when it is full.
std::optional<std::pair<int, int>> take_room(FontSet::Room& room, const ImFontAtlas& atlas, int w, int h) {
    const int pad = atlas.TexGlyphPadding;
    if (room.x + w + pad > room.right) {
        room.y += room.shelf + pad;
        room.x = room.left;
        room.shelf = 0;
    }
    if (room.x + w + pad > room.right || room.y + h + pad > room.bottom) return std::nullopt;
    std::pair<int, int> at{room.x, room.y};
    room.x += w + pad;
    room.shelf = std::max(room.shelf, h);
    return at;
}

// Places glyphs into the built atlas as its build would have: the same glyph metrics and texture
// coordinates, their pixels written into whatever the atlas still holds of its own and kept as
// patches for the GPU copy. False, with nothing changed, when they do not all fit.
bool place_into_room(FontSet& fonts, ImFontAtlas& atlas, std::vector<AddedGlyph>& glyphs) {
    FontSet::Room room = fonts.room;
    std::vector<std::pair<int, int>> places;
    for (const AddedGlyph& glyph : glyphs) {
        auto at = take_room(room, atlas, std::max(glyph.width, 1), std::max(glyph.height, 1));
        if (!at)
            return false;
        places.push_back(*at);
    }
    fonts.room = room;
    unsigned char* alpha = atlas.TexPixelsAlpha8;
    unsigned int* rgba = atlas.TexPixelsRGBA32;
    const float u = 1.0f / static_cast<float>(atlas.TexWidth), v = 1.0f / static_cast<float>(atlas.TexHeight);
    bool touched[4] = {};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        AddedGlyph& glyph = glyphs[i];
        auto [x, y] = places[i];
        const int w = std::max(glyph.width, 1), h = std::max(glyph.height, 1);
        AtlasPatch patch{x, y, w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h, 0), {}};
        if (!glyph.colour.empty()) patch.colour.assign(patch.coverage.size(), 0);
        for (int row = 0; row < glyph.height; ++row) {
            std::memcpy(patch.coverage.data() + static_cast<std::size_t>(row) * w,
                        glyph.pixels.data() + static_cast<std::size_t>(row) * glyph.width, glyph.width);
            if (!glyph.colour.empty())
                std::memcpy(patch.colour.data() + static_cast<std::size_t>(row) * w,
                            glyph.colour.data() + static_cast<std::size_t>(row) * glyph.width,
                            sizeof(std::uint32_t) * static_cast<std::size_t>(glyph.width));
        }
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const std::size_t at = static_cast<std::size_t>(y + row) * atlas.TexWidth + x + col;
                const std::size_t in = static_cast<std::size_t>(row) * w + col;
                const unsigned char c = patch.coverage[in];
                if (alpha != nullptr)
                    alpha[at] = c;
                if (rgba != nullptr)
                    rgba[at] = patch.colour.empty() ? IM_COL32(255, 255, 255, c) : patch.colour[in];
            }
        fonts.patches.push_back(std::move(patch));
        ImFont* font = fonts.fonts[glyph.role];
        const auto slot = static_cast<ImWchar>(atlas_slot(glyph.code).value_or(glyph.code));
        const float left = static_cast<float>(glyph.left);
        font->AddGlyph(nullptr, slot, left, 0.0f, left + static_cast<float>(w), static_cast<float>(h),
                       static_cast<float>(x) * u, static_cast<float>(y) * v, static_cast<float>(x + w) * u,
                       static_cast<float>(y + h) * v, glyph.advance);
        set_line_position(font->Glyphs.back(), *font, glyph, fonts.lifts[glyph.role]);
        font->Glyphs.back().Colored = glyph.colour.empty() ? 0 : 1;
        touched[glyph.role] = true;
        // A later rebuild packs it with the rest.
        reserve_rect(atlas, fonts, glyph);
        fonts.added.push_back(std::move(glyph));
    }
    for (int role = 0; role < 4; ++role)
        if (touched[role])
            fonts.fonts[role]->BuildLookupTable();
    return true;
}

} // namespace

std::expected<std::unique_ptr<FontSet>, GuiError> load_fonts(ImFontAtlas& atlas, FontSource source) {
    auto fonts = std::make_unique<FontSet>();
    atlas.Clear();
    if (source == FontSource::Builtin) {
        ImFont* font = atlas.AddFontDefault();
        for (int role = 0; role < 4; ++role) {
            fonts->fonts[role] = font;
            fonts->sizes[role] = 13.0f;
        }
        if (!atlas.Build())
            return std::unexpected(GuiError{"failed to build the font atlas"});
        return fonts;
    }

    FontFiles files = find_fonts();
    if (files.sans.empty())
        return std::unexpected(GuiError{"font not found: DejaVu Sans"});
    if (files.mono.empty())
        files.mono = files.sans;
    fonts->builtin = false;
    fonts->icon_files = files.icons;
    fonts->main_files[0] = files.sans;
    fonts->main_files[1] = files.mono;
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    // Each file is mapped once and shared by every size that uses it, instead of read into fresh
    // memory once per size.
    auto font_data = [&](const std::string& file) -> std::span<const std::byte> {
        for (auto& [name, data] : fonts->files)
            if (name == file)
                return data.bytes();
        auto mapped = base::MappedFile::open(file);
        if (!mapped)
            return {};
        return fonts->files.emplace_back(file, std::move(*mapped)).second.bytes();
    };
    auto add = [&](const std::string& file, float size, bool merge) -> ImFont* {
        std::span<const std::byte> data = font_data(file);
        if (data.empty())
            return nullptr;
        ImFontConfig config;
        config.MergeMode = merge;
        config.OversampleH = 1;
        config.OversampleV = 1;
        // The atlas copies data it does not own into fresh memory, once per font and size: it is told
        // it owns the mapping, so it takes the pointer as it is, and then that it does not, so it never
        // frees it. It only reads font data; the mapping stays read-only.
        config.FontDataOwnedByAtlas = true;
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::byte*>(data.data()), static_cast<int>(data.size()),
                                                  size, &config, text_ranges);
        if (font != nullptr) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        return font;
    };
    for (int role = 0; role < 4; ++role) {
        float size = role_sizes[role];
        fonts->sizes[role] = size;
        const std::string& main = role == static_cast<int>(FontRole::Monospace) ? files.mono : files.sans;
        ImFont* font = add(main, size, false);
        if (font == nullptr)
            return std::unexpected(GuiError{fmt::format("failed to load font {}", main)});
        // Merged glyphs get the main font's em, whatever the heights their own fonts declare.
        const std::optional<float> main_ratio = height_per_em(font_data(main));
        fonts->ems[role] = main_ratio ? size / *main_ratio : size;
        for (const std::string& file : files.merged) {
            const std::optional<float> ratio = height_per_em(font_data(file));
            add(file, main_ratio && ratio ? std::round(size * *ratio / *main_ratio) : size, true);
        }
        fonts->fonts[role] = font;
    }
    for (int role = 0; role < 4; ++role)
        for (char32_t c : invisible) {
            AddedGlyph glyph;
            glyph.role = role;
            glyph.code = c;
            fonts->added.push_back(std::move(glyph));
        }
    for (AddedGlyph& glyph : fonts->added)
        reserve_rect(atlas, *fonts, glyph);
    fonts->wanted.assign(eager_icons.begin(), eager_icons.end());
    // Build once even without icons so that the atlas is complete.
    std::expected<AtlasChange, GuiError> added = add_wanted_glyphs(*fonts, atlas);
    if (!added)
        return std::unexpected(added.error());
    if (*added == AtlasChange::None)
        if (auto built = build(*fonts, atlas); !built)
            return std::unexpected(built.error());
    return fonts;
}

std::expected<void, GuiError> restore_pixels(FontSet& fonts, ImFontAtlas& atlas) {
    if (atlas.TexPixelsAlpha8 != nullptr || atlas.TexPixelsRGBA32 != nullptr)
        return {};
    return build(fonts, atlas);
}

std::optional<char32_t> atlas_slot(char32_t c) {
    if (c > 0xFFFF) return private_use_for(c);
    // Controls draw nothing, surrogates are no characters, and the slots of the astral glyphs are
    // theirs.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF) || astral_for(c) || c >= 0xFFFE)
        return std::nullopt;
    return c;
}

std::expected<AtlasChange, GuiError> add_wanted_glyphs(FontSet& fonts, ImFontAtlas& atlas) {
    if (fonts.builtin || fonts.wanted.empty())
        return AtlasChange::None;
    Rasteriser rasteriser;
    rasteriser.open_icons(fonts.icon_files);
    std::vector<AddedGlyph> added;
    for (char32_t c : fonts.wanted) {
        const std::optional<char32_t> slot = atlas_slot(c);
        if (!slot || fonts.unavailable.contains(c)) continue;
        bool lacking = false, found = false;
        for (int role = 0; role < 4; ++role) {
            const auto same = [&](const AddedGlyph& g) { return g.code == c && g.role == role; };
            if (fonts.fonts[role]->FindGlyphNoFallback(static_cast<ImWchar>(*slot)) != nullptr ||
                std::ranges::any_of(added, same))
                continue;
            lacking = true;
            AddedGlyph glyph;
            glyph.role = role;
            glyph.code = c;
            const char* family = role == static_cast<int>(FontRole::Monospace) ? "monospace" : "sans-serif";
            const std::optional<ShapedGlyphSlot> shaped = shaped_glyph_slot(c);
            if (shaped ? rasteriser.render_shaped(*shaped, fonts.ems[role], glyph)
                       : (c > 0xFFFF && rasteriser.render_icon(c, fonts.sizes[role], glyph)) ||
                             rasteriser.render_installed(c, family, fonts.ems[role], glyph)) {
                added.push_back(std::move(glyph));
                found = true;
            }
        }
        if (lacking && !found) fonts.unavailable.insert(c);
    }
    fonts.wanted.clear();
    if (added.empty())
        return AtlasChange::None;
    // The first colour glyph turns the atlas into RGBA, which only a rebuild uploads whole.
    const bool first_colour =
        !fonts.colour && std::ranges::any_of(added, [](const AddedGlyph& g) { return !g.colour.empty(); });
    if (!first_colour && atlas.IsBuilt() && place_into_room(fonts, atlas, added))
        return AtlasChange::Patched;
    const int pad = atlas.TexGlyphPadding;
    if (texels_of(fonts.added, pad) + texels_of(added, pad) > added_texel_budget) {
        for (const AddedGlyph& glyph : added)
            fonts.unavailable.insert(glyph.code);
        return AtlasChange::None;
    }
    for (AddedGlyph& glyph : added) {
        reserve_rect(atlas, fonts, glyph);
        fonts.added.push_back(std::move(glyph));
    }
    fonts.colour = fonts.colour || first_colour;
    reserve_spare(fonts, atlas);
    if (auto built = build(fonts, atlas); !built)
        return std::unexpected(built.error());
    return AtlasChange::Rebuilt;
}

} // namespace gui
