#include "platform/gui/atlas_build.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

// The rectangle packer the toolkit itself is linked against, so that both pack alike.
#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace gui {

namespace {

// The glyphs one source font gives its destination font, in the order the one-pass build packs them.
struct SourceGlyphs {
    std::vector<ImWchar> codepoints;
    std::vector<stbrp_rect> rects;
};

// One main font and the fonts merged into it, built by ImGui's own FreeType builder in an atlas of
// their own: its glyphs have the texels and metrics the one-pass build gives them.
struct Group {
    int first = 0, count = 0; // into the atlas's ConfigData
    std::unique_ptr<ImFontAtlas> alone;
    std::vector<SourceGlyphs> sources;
};

bool build_alone(const ImFontAtlas& atlas, Group& group) {
    group.alone = std::make_unique<ImFontAtlas>();
    ImFontAtlas& alone = *group.alone;
    alone.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    alone.FontBuilderFlags = atlas.FontBuilderFlags;
    alone.TexGlyphPadding = atlas.TexGlyphPadding;
    alone.Flags = atlas.Flags;
    for (int i = group.first; i < group.first + group.count; ++i) {
        ImFontConfig config = atlas.ConfigData[i];
        config.DstFont = nullptr;
        // Shares the font data instead of copying it, as load_fonts does.
        config.FontDataOwnedByAtlas = true;
        if (alone.AddFont(&config) == nullptr) return false;
        alone.ConfigData.back().FontDataOwnedByAtlas = false;
    }
    return alone.Build();
}

// Which codepoints each source gives, as the one-pass build decides it: those in its ranges that its
// face maps and no earlier source of the same font gave.
bool assign_sources(ImFontAtlas& atlas, Group& group) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    std::vector<bool> taken(IM_UNICODE_CODEPOINT_MAX + 1, false);
    const ImFont& built = *group.alone->Fonts[0];
    const int pad = atlas.TexGlyphPadding;
    bool ok = true;
    for (int i = group.first; i < group.first + group.count && ok; ++i) {
        const ImFontConfig& config = atlas.ConfigData[i];
        SourceGlyphs& source = group.sources.emplace_back();
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(config.FontData), config.FontDataSize,
                               config.FontNo, &face) != 0) {
            ok = false;
            break;
        }
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        std::vector<bool> mine(IM_UNICODE_CODEPOINT_MAX + 1, false);
        const ImWchar* ranges =
            config.GlyphRanges != nullptr ? config.GlyphRanges : atlas.GetGlyphRangesDefault();
        for (const ImWchar* range = ranges; range[0] != 0 && range[1] != 0; range += 2)
            for (unsigned int c = range[0]; c <= range[1] && c <= IM_UNICODE_CODEPOINT_MAX; ++c) {
                if (taken[c] || FT_Get_Char_Index(face, c) == 0) continue;
                taken[c] = true;
                mine[c] = true;
            }
        FT_Done_Face(face);
        for (unsigned int c = 0; c <= IM_UNICODE_CODEPOINT_MAX; ++c) {
            if (!mine[c]) continue;
            source.codepoints.push_back(static_cast<ImWchar>(c));
            stbrp_rect rect{};
            // A glyph FreeType could not load has no rectangle, as in the one-pass build.
            if (const ImFontGlyph* glyph = built.FindGlyphNoFallback(static_cast<ImWchar>(c))) {
                rect.w = static_cast<stbrp_coord>(static_cast<int>(glyph->X1 - glyph->X0) + pad);
                rect.h = static_cast<stbrp_coord>(static_cast<int>(glyph->Y1 - glyph->Y0) + pad);
            }
            source.rects.push_back(rect);
        }
    }
    FT_Done_FreeType(library);
    return ok;
}

bool build(ImFontAtlas* atlas) {
    std::vector<Group> groups;
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        if (!atlas->ConfigData[i].MergeMode || groups.empty()) groups.push_back(Group{i, 0, nullptr, {}});
        ++groups.back().count;
    }
    std::vector<std::future<bool>> running;
    // Where no thread can be started, a group is built when its result is asked for.
    for (Group& group : groups)
        running.push_back(std::async(std::launch::async | std::launch::deferred, [atlas, &group] {
            return build_alone(*atlas, group) && assign_sources(*atlas, group);
        }));
    bool ok = true;
    for (std::future<bool>& done : running)
        ok = done.get() && ok;
    if (!ok) return false;

    // From here on, the one-pass build's layout: custom rectangles first, then each source's glyphs.
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = ImTextureID{};
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();
    const int pad = atlas->TexGlyphPadding;
    int surface = 0;
    for (const Group& group : groups)
        for (const SourceGlyphs& source : group.sources)
            for (const stbrp_rect& rect : source.rects)
                surface += static_cast<int>(rect.w) * static_cast<int>(rect.h);
    const int surface_sqrt = static_cast<int>(std::sqrt(static_cast<float>(surface))) + 1;
    if (atlas->TexDesiredWidth > 0)
        atlas->TexWidth = atlas->TexDesiredWidth;
    else
        atlas->TexWidth = surface_sqrt >= 4096 * 0.7f   ? 4096
                          : surface_sqrt >= 2048 * 0.7f ? 2048
                          : surface_sqrt >= 1024 * 0.7f ? 1024
                                                        : 512;
    constexpr int tex_height_max = 1024 * 32;
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(atlas->TexWidth - pad));
    stbrp_context pack{};
    stbrp_init_target(&pack, atlas->TexWidth, tex_height_max, nodes.data(), static_cast<int>(nodes.size()));
    ImFontAtlasBuildPackCustomRects(atlas, &pack);
    for (Group& group : groups)
        for (SourceGlyphs& source : group.sources) {
            if (source.rects.empty()) continue;
            stbrp_pack_rects(&pack, source.rects.data(), static_cast<int>(source.rects.size()));
            for (const stbrp_rect& rect : source.rects)
                if (rect.was_packed)
                    atlas->TexHeight = std::max(atlas->TexHeight, static_cast<int>(rect.y + rect.h));
        }
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) != 0
                           ? atlas->TexHeight + 1
                           : ImUpperPowerOfTwo(atlas->TexHeight);
    atlas->TexUvScale =
        ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(atlas->TexHeight));
    const std::size_t texels = static_cast<std::size_t>(atlas->TexWidth) * atlas->TexHeight;
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texels));
    std::memset(atlas->TexPixelsAlpha8, 0, texels);

    for (Group& group : groups) {
        const ImFontAtlas& alone = *group.alone;
        const ImFont& built = *alone.Fonts[0];
        for (int s = 0; s < group.count; ++s) {
            ImFontConfig& config = atlas->ConfigData[group.first + s];
            ImFont* font = config.DstFont;
            // The font's own ascent and descent, which the one-pass build sets from its first source.
            ImFontAtlasBuildSetupFont(atlas, font, &config, built.Ascent, built.Descent);
            const SourceGlyphs& source = group.sources[static_cast<std::size_t>(s)];
            for (std::size_t g = 0; g < source.codepoints.size(); ++g) {
                const stbrp_rect& rect = source.rects[g];
                if (rect.w == 0 && rect.h == 0) continue;
                IM_ASSERT(rect.was_packed);
                const ImFontGlyph& glyph = *built.FindGlyphNoFallback(source.codepoints[g]);
                const int width = static_cast<int>(glyph.X1 - glyph.X0),
                          height = static_cast<int>(glyph.Y1 - glyph.Y0);
                const int from_x =
                    static_cast<int>(std::lround(glyph.U0 * static_cast<float>(alone.TexWidth)));
                const int from_y =
                    static_cast<int>(std::lround(glyph.V0 * static_cast<float>(alone.TexHeight)));
                const int tx = rect.x + pad, ty = rect.y + pad;
                for (int row = 0; row < height; ++row)
                    std::memcpy(atlas->TexPixelsAlpha8 +
                                    static_cast<std::size_t>(ty + row) * atlas->TexWidth + tx,
                                alone.TexPixelsAlpha8 +
                                    static_cast<std::size_t>(from_y + row) * alone.TexWidth + from_x,
                                static_cast<std::size_t>(width));
                const auto w = static_cast<float>(atlas->TexWidth), h = static_cast<float>(atlas->TexHeight);
                const float u0 = static_cast<float>(tx) / w, v0 = static_cast<float>(ty) / h;
                const float u1 = static_cast<float>(tx + width) / w, v1 = static_cast<float>(ty + height) / h;
                // The glyph's metrics as its font's build left them: no source adjustments again.
                font->AddGlyph(nullptr, glyph.Codepoint, glyph.X0, glyph.Y0, glyph.X1, glyph.Y1, u0, v0, u1,
                               v1, glyph.AdvanceX);
            }
        }
    }
    ImFontAtlasBuildFinish(atlas);
    return true;
}

} // namespace

const ImFontBuilderIO* parallel_freetype_builder() {
    static const ImFontBuilderIO io{build};
    return &io;
}

} // namespace gui
