#include "platform/gui/fonts.h"
#include "platform/fonts/line.h"
#include "platform/gui/atlas_build.h"
#include "platform/gui/testing.h"
#include "platform/gui/text_field.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <cstddef>
#include <vector>

namespace {

using gui::FontRole;

// Building the system atlas takes a moment; one context serves the checks that only read it.
class SystemFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness_ = new gui::testing::Harness(gui::FontSource::System); }
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
    }
    static gui::testing::Harness* harness_;
};
gui::testing::Harness* SystemFonts::harness_ = nullptr;

TEST_F(SystemFonts, IconsAboveTheBasicPlaneHaveGlyphsInEveryRole) {
    gui::Context& context = harness_->context();
    for (FontRole role : {FontRole::Body, FontRole::Heading, FontRole::Small, FontRole::Monospace})
        for (char32_t icon :
             {U'🎬',    U'🔨', U'💬',    U'🎵',    U'🔊',    U'📐', U'👤', U'🎭', U'📖',    U'🖼', U'👁',
              U'🖹', U'🌳', U'🗀', U'🗋', U'🗐', U'🎨', U'🌙', U'📂', U'🗁', U'🎤'})
            EXPECT_TRUE(context.has_glyph(role, icon)) << static_cast<std::uint32_t>(icon);
}

TEST_F(SystemFonts, IconGlyphsHaveInkAndWidth) {
    harness_->context().make_current();
    ImFont* body = harness_->context().font(FontRole::Body);
    for (char32_t icon : {U'🎬', U'🔨'}) {
        const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(*gui::private_use_for(icon)));
        ASSERT_NE(glyph, nullptr);
        EXPECT_NE(glyph, body->FallbackGlyph);
        EXPECT_TRUE(glyph->Visible);
        EXPECT_GT(glyph->AdvanceX, 4.0f);
        EXPECT_GT(glyph->X1 - glyph->X0, 2.0f);
        // Sits on the text line, not above or below it.
        EXPECT_GE(glyph->Y0, -2.0f);
        EXPECT_LE(glyph->Y1, body->FontSize + 2.0f);
        // The atlas pixels under the glyph are not blank.
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        int x0 = static_cast<int>(glyph->U0 * width), x1 = static_cast<int>(glyph->U1 * width);
        int y0 = static_cast<int>(glyph->V0 * height), y1 = static_cast<int>(glyph->V1 * height);
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += pixels[y * width + x] > 128;
        EXPECT_GT(ink, 10);
    }
}

TEST_F(SystemFonts, TextAndSymbolsOfTheBasicPlaneComeFromTheMergedFonts) {
    const gui::Context& context = harness_->context();
    for (char32_t c : {U'A', U'ß', U'Ω', U'Ж', U'—', U'✓', U'➕', U'▶', U'⏸', U'\uFFFD'})
        EXPECT_TRUE(context.has_glyph(FontRole::Body, c)) << static_cast<std::uint32_t>(c);
    // Variation selectors take no room.
    harness_->context().make_current();
    const ImFontGlyph* selector = context.font(FontRole::Body)->FindGlyphNoFallback(0xFE0F);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->AdvanceX, 0.0f);
}

TEST_F(SystemFonts, LabelsMeasureTheIconGlyphNotTheFallback) {
    gui::Context& context = harness_->context();
    float icon = 0;
    harness_->frame([&](gui::Ui& ui) {
        icon = ui.text_size("🎬").x;
    });
    const ImFontGlyph* glyph = context.font(FontRole::Body)->FindGlyphNoFallback(static_cast<ImWchar>(*gui::private_use_for(U'🎬')));
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(icon, glyph->AdvanceX);
}

TEST(FontsOnDemand, AnAstralCharacterFirstDrawnGetsItsGlyphByTheNextFrameWithoutARebuild) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    char32_t rare = U'🕊'; // not among the icons loaded up front, and drawn as text
    ASSERT_FALSE(context.has_glyph(FontRole::Body, rare));
    std::uint64_t version = context.atlas_version();
    h.frame([](gui::Ui& ui) { ui.label("🕊 dove"); });
    h.frame({});
    EXPECT_TRUE(context.has_glyph(FontRole::Body, rare));
    EXPECT_EQ(context.atlas_version(), version) << "placed into the built atlas";
    ASSERT_EQ(context.atlas_patches().size(), 4u) << "one patch a role";
    for (const gui::AtlasPatch& patch : context.atlas_patches())
        EXPECT_EQ(patch.coverage.size(), static_cast<std::size_t>(patch.width) * patch.height);
    EXPECT_TRUE(context.has_glyph(FontRole::Heading, U'🎬'));
}

// Text in every script gets glyphs from the installed fonts as it is first drawn, typed or edited in a
// toolkit field, and none of them is loaded before.
TEST(FontsOnDemand, EveryScriptGetsItsGlyphsFromTheInstalledFontsWhenFirstShown) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    const std::u32string shown = U"日本語テキストかな한국어עבריתالعربيةदेवनागरीภาษาไทย中文";
    for (char32_t c : shown)
        EXPECT_FALSE(context.has_glyph(FontRole::Body, c))
            << "loaded at start: " << static_cast<std::uint32_t>(c);
    std::string label;
    for (char32_t c : shown)
        label += base::to_utf8(c);
    h.frame([&](gui::Ui& ui) { ui.label(label); });
    h.frame({});
    // Scripts that join or stack are shaped into glyphs of their own; the rest keep one a character.
    for (FontRole role : {FontRole::Body, FontRole::Heading, FontRole::Small, FontRole::Monospace})
        for (char32_t c : shown) {
            if (fonts::needs_shaping(base::to_utf8(c))) continue;
            EXPECT_TRUE(context.has_glyph(role, c)) << static_cast<std::uint32_t>(c);
            context.make_current();
            const ImFont* font = context.font(role);
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr);
            // Vowel signs and other marks take no room but have ink.
            EXPECT_TRUE(glyph->AdvanceX > 0.0f || glyph->Visible) << static_cast<std::uint32_t>(c);
        }
    // An ideograph is as wide as the em of the text around it, within a pixel, and sits on its line.
    context.make_current();
    const ImFont* body = context.font(FontRole::Body);
    const ImFontGlyph* ideograph = body->FindGlyphNoFallback(U'日');
    const ImFontGlyph* m = body->FindGlyphNoFallback(U'M');
    EXPECT_NEAR(ideograph->AdvanceX, body->FontSize / 1.164f, 1.5f);
    EXPECT_GE(ideograph->Y0, -1.0f);
    EXPECT_LE(ideograph->Y1, m->Y1 + body->FontSize * 0.25f);

    // Typed into a toolkit text field, and held by one that is edited.
    const char32_t typed = U'猫', pasted = U'犬';
    ASSERT_FALSE(context.has_glyph(FontRole::Body, typed));
    std::string field = base::to_utf8(pasted);
    h.frame([&](gui::Ui&) {
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", &field);
    });
    h.text(base::to_utf8(typed));
    h.frame([&](gui::Ui&) { ImGui::InputText("##field", &field); });
    h.frame([&](gui::Ui&) { ImGui::InputText("##field", &field); });
    EXPECT_TRUE(context.has_glyph(FontRole::Body, typed));
    EXPECT_TRUE(context.has_glyph(FontRole::Body, pasted));

    // A character no installed font has keeps the fallback and is not searched for again.
    h.frame([&](gui::Ui& ui) { ui.label("\U0010FFFD"); });
    h.frame({});
    EXPECT_FALSE(context.has_glyph(FontRole::Body, U'\U0010FFFD'));
}

// A text that brings many characters at once rebuilds the atlas with room to spare: the characters of
// the next text go into that room without another rebuild.
TEST(FontsOnDemand, ARebuildForManyCharactersLeavesRoomForTheNext) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c)
        many += base::to_utf8(c);
    const std::uint64_t version = context.atlas_version();
    h.frame([&](gui::Ui& ui) { ui.label(many); });
    h.frame({});
    EXPECT_EQ(context.atlas_version(), version + 1);
    EXPECT_TRUE(context.has_glyph(FontRole::Monospace, U'\u4E00' + 599));
    context.clear_atlas_patches();
    h.frame([&](gui::Ui& ui) { ui.label("\uAC00\uAC01\u05D0\u0E01"); });
    h.frame({});
    EXPECT_EQ(context.atlas_version(), version + 1) << "placed into the spare room";
    EXPECT_FALSE(context.atlas_patches().empty());
    EXPECT_TRUE(context.has_glyph(FontRole::Body, U'\uAC01'));
}

// Whether the last shown frame drew the fallback glyph ("�") of any role's font anywhere: its
// quads carry the fallback's texture corner.
bool drew_fallback(gui::Context& context) {
    context.make_current();
    const ImDrawData* data = context.draw_data();
    for (int role = 0; role < 4; ++role) {
        const ImFontGlyph* fallback = context.font(static_cast<FontRole>(role))->FallbackGlyph;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.uv.x == fallback->U0 && v.uv.y == fallback->V0) return true;
    }
    return false;
}

// Every way the toolkit draws text shows the glyphs of characters the atlas lacked in the frame that
// first draws them, whether they fit into the built atlas or bring a rebuild: the frame runs again
// with them before it is shown, and only then.
TEST(FontsOnDemand, TheFrameThatFirstDrawsATextShowsItsGlyphs) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    std::string many;
    for (char32_t c = 0x5000; c < 0x5000 + 600; ++c)
        many += base::to_utf8(c);
    std::string field = "草原 \U0001F33F";
    struct Path {
        const char* name;
        std::function<void(gui::Ui&, const std::string&)> draw;
    };
    const Path paths[] = {
        {"label", [](gui::Ui& ui, const std::string& s) { ui.label(s); }},
        {"toolkit text", [](gui::Ui&, const std::string& s) { ImGui::TextUnformatted(gui::display_text(s).c_str()); }},
        {"painted", [](gui::Ui& ui, const std::string& s) { ui.paint_text({10, 10}, 0xffffffff, s); }},
        {"wrapped in a child",
         [](gui::Ui& ui, const std::string& s) {
             ui.child("pane", gui::Rect{{0, 0}, {300, 200}}, [&](gui::Ui&) { ImGui::TextWrapped("%s", gui::display_text(s).c_str()); });
         }},
        {"many at once", [&](gui::Ui& ui, const std::string&) { ui.label(many); }},
        {"field", [&](gui::Ui&, const std::string&) { gui::input_text("##field", field); }},
    };
    const char* texts[] = {"場面 フォルダ \U0001F33F", "日本語 🦉", "一二三 \U0001F344", "漢字かな", "", ""};
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        int runs = 0;
        h.frame([&](gui::Ui& ui) {
            ++runs;
            paths[i].draw(ui, texts[i]);
        });
        EXPECT_FALSE(drew_fallback(context)) << paths[i].name;
        EXPECT_EQ(runs, 2) << paths[i].name;
        runs = 0;
        h.frame([&](gui::Ui& ui) {
            ++runs;
            paths[i].draw(ui, texts[i]);
        });
        EXPECT_EQ(runs, 1) << paths[i].name << ": no glyph added, the frame runs once";
    }
    // A character no installed font has keeps the fallback without running frames again.
    int runs = 0;
    h.frame([&](gui::Ui& ui) {
        ++runs;
        ui.label("\U0010FFFD");
    });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(drew_fallback(context)) << "the check sees the fallback";
}

// Where a glyph's texels are in an atlas, as rows of coverage.
std::vector<unsigned char> texels(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(glyph.U0 * width)), x1 = static_cast<int>(std::lround(glyph.U1 * width));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * height)), y1 = static_cast<int>(std::lround(glyph.V1 * height));
    std::vector<unsigned char> out;
    for (int y = y0; y < y1; ++y) out.insert(out.end(), pixels + y * width + x0, pixels + y * width + x1);
    return out;
}

// A glyph placed into the room the build left gets what a whole rebuild gives it: the same place on
// the line, the same advance and the same pixels; one that finds no room rebuilds the atlas.
TEST(FontsOnDemand, AGlyphPlacedIntoTheBuiltAtlasMatchesOneARebuildPacks) {
    ImFontAtlas placed_atlas, rebuilt_atlas;
    auto placed = gui::load_fonts(placed_atlas, gui::FontSource::System);
    auto rebuilt = gui::load_fonts(rebuilt_atlas, gui::FontSource::System);
    ASSERT_TRUE(placed && rebuilt);
    const char32_t rare[] = {U'🦉', U'🦊'};
    (*placed)->wanted.assign(std::begin(rare), std::end(rare));
    (*rebuilt)->wanted.assign(std::begin(rare), std::end(rare));
    (*rebuilt)->room.y = rebuilt_atlas.TexHeight; // no room left
    ASSERT_EQ(gui::add_wanted_glyphs(**placed, placed_atlas), gui::AtlasChange::Patched);
    ASSERT_EQ(gui::add_wanted_glyphs(**rebuilt, rebuilt_atlas), gui::AtlasChange::Rebuilt);
    EXPECT_TRUE((*rebuilt)->patches.empty());
    for (int role = 0; role < 4; ++role)
        for (char32_t c : rare) {
            const auto slot = static_cast<ImWchar>(*gui::private_use_for(c));
            const ImFontGlyph* a = (*placed)->fonts[role]->FindGlyphNoFallback(slot);
            const ImFontGlyph* b = (*rebuilt)->fonts[role]->FindGlyphNoFallback(slot);
            ASSERT_TRUE(a && b) << role;
            EXPECT_EQ(a->X0, b->X0);
            EXPECT_EQ(a->X1, b->X1);
            EXPECT_EQ(a->Y0, b->Y0);
            EXPECT_EQ(a->Y1, b->Y1);
            EXPECT_EQ(a->AdvanceX, b->AdvanceX);
            EXPECT_EQ(a->Visible, b->Visible);
            const auto ink = texels(placed_atlas, *a);
            EXPECT_EQ(ink, texels(rebuilt_atlas, *b)) << role;
            EXPECT_GT(std::ranges::count_if(ink, [](unsigned char v) { return v > 0; }), 10);
        }
    // The glyphs placed so far are packed with the rest by a later rebuild.
    (*placed)->wanted = {U'🦋'};
    (*placed)->room.y = placed_atlas.TexHeight;
    ASSERT_EQ(gui::add_wanted_glyphs(**placed, placed_atlas), gui::AtlasChange::Rebuilt);
    const auto owl = static_cast<ImWchar>(*gui::private_use_for(U'🦉'));
    EXPECT_EQ(texels(placed_atlas, *(*placed)->fonts[0]->FindGlyphNoFallback(owl)),
              texels(rebuilt_atlas, *(*rebuilt)->fonts[0]->FindGlyphNoFallback(owl)));
}

// Baked on a worker thread while no context exists, then taken over by the next context: the atlas
// must be the one a context bakes for itself, and rebuild for a new glyph from the same font data.
TEST(FontsBakedAhead, GiveTheAtlasAContextBakesItselfAndStillRebuild) {
    gui::bake_fonts_ahead(gui::FontSource::System);
    gui::testing::Harness baked(gui::FontSource::System);
    gui::testing::Harness own(gui::FontSource::System);
    auto pixels = [](gui::Context& context, int& width, int& height) {
        context.make_current();
        unsigned char* p = nullptr;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&p, &width, &height);
        return std::vector<unsigned char>(p, p + static_cast<std::ptrdiff_t>(width) * height);
    };
    // The first context took the baked atlas; the second made its own.
    baked.context().make_current();
    EXPECT_FALSE(ImGui::GetCurrentContext()->FontAtlasOwnedByContext);
    own.context().make_current();
    EXPECT_TRUE(ImGui::GetCurrentContext()->FontAtlasOwnedByContext);
    int bw = 0, bh = 0, ow = 0, oh = 0;
    auto baked_pixels = pixels(baked.context(), bw, bh);
    auto own_pixels = pixels(own.context(), ow, oh);
    EXPECT_EQ(bw, ow);
    EXPECT_EQ(bh, oh);
    EXPECT_TRUE(baked_pixels == own_pixels);
    for (FontRole role : {FontRole::Body, FontRole::Heading, FontRole::Small, FontRole::Monospace}) {
        EXPECT_EQ(baked.context().font(role)->Glyphs.Size, own.context().font(role)->Glyphs.Size);
        EXPECT_TRUE(baked.context().has_glyph(role, U'🎬'));
    }

    char32_t rare = U'🕊';
    ASSERT_FALSE(baked.context().has_glyph(FontRole::Body, rare));
    baked.frame([](gui::Ui& ui) { ui.label("🕊 dove \u2603"); });
    baked.frame({});
    EXPECT_TRUE(baked.context().has_glyph(FontRole::Body, rare));
    EXPECT_TRUE(baked.context().has_glyph(FontRole::Body, U'\u2603'));
}

// Every font of the atlas reads its file where it is mapped, shared by the sizes, and the atlas
// leaves the mapping alone when it clears.
TEST(Fonts, TheAtlasReadsTheMappedFilesInPlace) {
    ImFontAtlas atlas;
    auto fonts = gui::load_fonts(atlas, gui::FontSource::System);
    ASSERT_TRUE(fonts) << fonts.error().message;
    ASSERT_FALSE((*fonts)->files.empty());
    ASSERT_GE(atlas.ConfigData.Size, 4);
    for (const ImFontConfig& config : atlas.ConfigData) {
        EXPECT_FALSE(config.FontDataOwnedByAtlas);
        const auto* data = static_cast<const std::byte*>(config.FontData);
        const bool mapped = std::ranges::any_of((*fonts)->files, [&](const auto& file) {
            const auto bytes = file.second.bytes();
            return data == bytes.data() && static_cast<std::size_t>(config.FontDataSize) == bytes.size();
        });
        EXPECT_TRUE(mapped) << config.Name;
    }
    atlas.Clear();
    for (const auto& file : (*fonts)->files) EXPECT_FALSE(file.second.bytes().empty());
}

// A bake for another font source is not taken: the context bakes what it was asked for.
TEST(FontsBakedAhead, AreLeftForAContextOfAnotherSource) {
    gui::bake_fonts_ahead(gui::FontSource::System);
    gui::testing::Harness builtin(gui::FontSource::Builtin);
    EXPECT_FALSE(builtin.context().has_glyph(FontRole::Body, U'\u2603'));
}

} // namespace

namespace {

// Everything a build leaves in an atlas that drawing reads: texels, glyphs, font metrics, where the
// custom rectangles went and the white texel.
struct Built {
    int width = 0, height = 0;
    std::vector<unsigned char> texels;
    std::vector<std::vector<ImFontGlyph>> glyphs;
    std::vector<std::vector<float>> advances;
    std::vector<std::array<float, 3>> metrics;
    std::vector<std::array<int, 2>> rects;
    ImVec2 white;
};

Built built(ImFontAtlas& atlas) {
    Built out;
    unsigned char* pixels = nullptr;
    atlas.GetTexDataAsAlpha8(&pixels, &out.width, &out.height);
    out.texels.assign(pixels, pixels + static_cast<std::ptrdiff_t>(out.width) * out.height);
    for (const ImFont* font : atlas.Fonts) {
        out.glyphs.emplace_back(font->Glyphs.begin(), font->Glyphs.end());
        out.advances.emplace_back(font->IndexAdvanceX.begin(), font->IndexAdvanceX.end());
        out.metrics.push_back({font->FontSize, font->Ascent, font->Descent});
    }
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        out.rects.push_back({rect.X, rect.Y});
    out.white = atlas.TexUvWhitePixel;
    return out;
}

bool same_glyphs(const std::vector<ImFontGlyph>& a, const std::vector<ImFontGlyph>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const ImFontGlyph& x, const ImFontGlyph& y) {
               return x.Codepoint == y.Codepoint && x.Visible == y.Visible && x.AdvanceX == y.AdvanceX &&
                      x.X0 == y.X0 && x.Y0 == y.Y0 && x.X1 == y.X1 && x.Y1 == y.Y1 && x.U0 == y.U0 &&
                      x.V0 == y.V0 && x.U1 == y.U1 && x.V1 == y.V1;
           });
}

} // namespace

// The bake ahead rasterises the fonts side by side; the atlas must be the one ImGui's own FreeType
// builder makes in one pass, to the texel and the texture coordinate, icon rectangles included.
TEST(FontsBakedAhead, SideBySideBuildMatchesTheOnePassBuild) {
    ImFontAtlas atlas;
    auto fonts = gui::load_fonts(atlas, gui::FontSource::System);
    ASSERT_TRUE(fonts) << fonts.error().message;
    ASSERT_GT(atlas.ConfigData.Size, 4) << "the test needs fonts merged into the main ones";
    auto build_with = [&](const ImFontBuilderIO* builder) {
        atlas.FontBuilderIO = builder;
        atlas.ClearTexData();
        EXPECT_TRUE(atlas.Build());
        return built(atlas);
    };
    const Built side_by_side = build_with(gui::parallel_freetype_builder());
    const Built one_pass = build_with(ImGuiFreeType::GetBuilderForFreeType());
    EXPECT_EQ(side_by_side.width, one_pass.width);
    EXPECT_EQ(side_by_side.height, one_pass.height);
    ASSERT_EQ(side_by_side.glyphs.size(), one_pass.glyphs.size());
    for (std::size_t f = 0; f < one_pass.glyphs.size(); ++f) {
        EXPECT_GT(one_pass.glyphs[f].size(), 1000u);
        EXPECT_TRUE(same_glyphs(side_by_side.glyphs[f], one_pass.glyphs[f])) << "font " << f;
        EXPECT_EQ(side_by_side.advances[f], one_pass.advances[f]) << "font " << f;
        EXPECT_EQ(side_by_side.metrics[f], one_pass.metrics[f]) << "font " << f;
    }
    EXPECT_EQ(side_by_side.rects, one_pass.rects);
    EXPECT_EQ(side_by_side.white.x, one_pass.white.x);
    EXPECT_EQ(side_by_side.white.y, one_pass.white.y);
    EXPECT_TRUE(side_by_side.texels == one_pass.texels);
}

namespace {

// Labels are clipped to their line: a descender below it (an underscore) would vanish.
TEST_F(SystemFonts, EveryGlyphOfAsciiStaysInsideItsLine) {
    harness_->context().make_current();
    for (FontRole role : {FontRole::Body, FontRole::Heading, FontRole::Small, FontRole::Monospace}) {
        ImFont* font = harness_->context().font(role);
        for (char c = 0x21; c < 0x7F; ++c) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr) << c;
            EXPECT_GE(glyph->Y0, 0.0f) << "role " << static_cast<int>(role) << " " << c;
            EXPECT_LE(glyph->Y1, font->FontSize) << "role " << static_cast<int>(role) << " " << c;
        }
    }
}

// Labels are shaped: a flag, a skin tone and a family are one glyph each, Arabic joins and runs
// right to left, a conjunct is one glyph; each glyph has ink by the next frame.
TEST(ShapedLabels, SequencesAndJoiningScriptsShowAsTheirShapedGlyphs) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    struct Case {
        const char* text;
        std::size_t glyphs;
    };
    const Case cases[] = {{"🇫🇷", 1}, {"👍🏽", 1}, {"👨\u200d👩\u200d👧\u200d👦", 1}, {"क्ष", 1}, {"سلام", 3}};
    std::vector<std::u32string> shown(std::size(cases));
    h.frame([&](gui::Ui&) {
        for (std::size_t i = 0; i < std::size(cases); ++i) shown[i] = base::decode_utf8(gui::display_text(cases[i].text));
    });
    h.frame({});
    context.make_current();
    for (FontRole role : {FontRole::Body, FontRole::Monospace}) {
        ImFont* font = context.font(role);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            ASSERT_EQ(shown[i].size(), cases[i].glyphs) << cases[i].text;
            for (char32_t c : shown[i]) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(glyph, nullptr) << cases[i].text;
                EXPECT_TRUE(glyph->Visible) << cases[i].text;
                EXPECT_GT(glyph->AdvanceX, 2.0f) << cases[i].text;
            }
        }
    }
    // Arabic from its end on the left: the final meem first.
    EXPECT_EQ(shown[4].front(), U'\u0645');
    EXPECT_TRUE(gui::shaped_glyph_slot(shown[4].back()));
    EXPECT_TRUE(gui::shaped_glyph_slot(shown[0].front())->colour);
}

// Emoji go into the atlas in their own colours and draw untinted; letters and the interface's icons
// stay white coverage that takes the text's colour.
TEST(ShapedLabels, EmojiKeepTheirColoursAndTextItsTint) {
    gui::testing::Harness h(gui::FontSource::System);
    gui::Context& context = h.context();
    std::vector<std::u32string> shown;
    const char* texts[] = {"😀", "🇫🇷", "A", "🎬"};
    h.frame([&](gui::Ui&) {
        for (const char* text : texts) shown.push_back(base::decode_utf8(gui::display_text(text)));
    });
    h.frame({});
    ASSERT_TRUE(context.font_set().colour);
    context.restore_atlas_pixels();
    context.make_current();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* bytes = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&bytes, &width, &height);
    ASSERT_NE(bytes, nullptr);
    // Inked texels of a glyph, and how many of them are far from grey.
    auto texels = [&](const ImFontGlyph& glyph) {
        int inked = 0, coloured = 0;
        for (int y = static_cast<int>(glyph.V0 * height); y < static_cast<int>(glyph.V1 * height); ++y)
            for (int x = static_cast<int>(glyph.U0 * width); x < static_cast<int>(glyph.U1 * width); ++x) {
                const unsigned char* p = bytes + (static_cast<std::size_t>(y) * width + x) * 4;
                if (p[3] < 128) continue;
                ++inked;
                coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
            }
        return std::pair{inked, coloured};
    };
    for (FontRole role : {FontRole::Body, FontRole::Monospace}) {
        const ImFont* font = context.font(role);
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            ASSERT_EQ(shown[i].size(), 1u) << texts[i];
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(shown[i][0]));
            ASSERT_NE(glyph, nullptr) << texts[i];
            const bool emoji = i < 2;
            EXPECT_EQ(glyph->Colored != 0, emoji) << texts[i];
            const auto [inked, coloured] = texels(*glyph);
            EXPECT_GT(inked, 10) << texts[i];
            if (emoji)
                EXPECT_GT(coloured, inked / 4) << texts[i];
            else
                EXPECT_EQ(coloured, 0) << texts[i];
        }
    }
}

// A text area's line: glyph x positions add up to its width, and the caret's boxes follow them.
TEST(ShapedLabels, ALineForACaretHasItsClustersBoxes) {
    gui::testing::Harness h(gui::FontSource::System);
    h.frame({});
    h.context().make_current();
    ImFont* mono = h.context().font(FontRole::Monospace);
    EXPECT_FALSE(gui::shape_line("plain text", mono));
    const std::optional<gui::ShownLine> line = gui::shape_line(std::string_view("a\0🇫🇷", 10), mono);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->glyphs.size(), 3u);
    EXPECT_EQ(line->glyphs[1].shown, U'\u2400');
    ASSERT_EQ(line->boxes.size(), 3u);
    EXPECT_FLOAT_EQ(line->boxes[0].x1, line->glyphs[1].x);
    EXPECT_FLOAT_EQ(line->boxes[2].x0, line->glyphs[2].x);
    EXPECT_GT(line->width, line->glyphs[2].x);
}

} // namespace

// A wrapped right-to-left paragraph breaks in reading order, then each row runs right to left: its
// first words are on its top row, read from the right, and that row ends at the right edge.
TEST(ShapedLabels, AWrappedRightToLeftParagraphShowsItsFirstWordsOnTop) {
    gui::testing::Harness h(gui::FontSource::System);
    const std::string text = "אחת שתיים שלוש ארבע חמש שש";
    const std::u32string alphabet = U"אבגדהוזחטיכלמנסעפצקרשתםןץךף";
    gui::Rect area;
    for (int frame = 0; frame < 3; ++frame)
        h.frame([&](gui::Ui& ui) {
            area = gui::Rect::from_min_size(ImGui::GetCursorScreenPos(), {110, 200});
            ui.child("narrow", area, [&](gui::Ui& inner) { inner.label_wrapped(text); });
        });
    const std::vector<std::u32string> rows = gui::testing::drawn_rows(h.context(), alphabet, area.min, area.max);
    ASSERT_GE(rows.size(), 2u);
    // Each row read from its right, top to bottom, is the text in order: "one two three" on top.
    std::u32string read;
    for (const std::u32string& row : rows) read.append(row.rbegin(), row.rend());
    std::u32string letters = base::decode_utf8(text);
    std::erase(letters, U' ');
    EXPECT_EQ(read, letters);
    // The top row ends at the right edge of the room.
    const auto top = gui::testing::drawn_text_extent(h.context(), area.min, {area.max.x, area.min.y + 10});
    ASSERT_TRUE(top);
    const float right = top->second;
    EXPECT_NEAR(right, area.max.x, 4.0f);
}

// Lines wrap between their clusters as drawn: rows follow each other without a gap or an overlap,
// each starts at a cluster, and none, shaped as it shows, is wider than the width (unless it holds
// one cluster only), also where a joined word longer than a row is cut.
TEST(ShapedLabels, RowsBreakBetweenClustersAndNoneIsWiderThanTheWidth) {
    gui::testing::Harness h(gui::FontSource::System);
    const std::string family = "\U0001F468\u200d\U0001F469\u200d\U0001F467";
    std::string flags, joined;
    for (int i = 0; i < 12; ++i) flags += "\U0001F1EB\U0001F1F7" + family;
    for (int i = 0; i < 6; ++i) joined += "\u0633\u0628\u062a\u062b\u062c\u062d\u062e\u0635\u0636\u0637\u0638\u0639";
    struct Case {
        std::string line;
        float width;
    };
    const Case cases[] = {
        {flags, 60},
        {flags, 101},
        {joined, 50},
        {joined, 77},
        {joined + " \u0644\u0627 \u0647\u0648 " + joined, 120},
        {"\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f \u0926\u0941\u0928\u093f\u092f\u093e "
         "\u0928\u092e\u0938\u094d\u0924\u0947\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f\u0926\u0941\u0928\u093f\u092f\u093e",
         40},
        {"\u05e9\u05dc\u05d5\u05dd abc 123 ** \u05e2\u05d5\u05dc\u05dd " + flags, 90},
    };
    for (int frame = 0; frame < 3; ++frame)
        h.frame([&](gui::Ui&) {
            for (const Case& c : cases) (void)gui::wrap_breaks(c.line, ImGui::GetFont(), c.width);
        });
    h.context().make_current();
    ImFont* font = h.context().font(FontRole::Body);
    for (const Case& c : cases) {
        const auto rows = gui::wrap_breaks(c.line, font, c.width);
        ASSERT_TRUE(rows) << c.line;
        ASSERT_GT(rows->size(), 1u) << c.line;
        const std::vector<std::uint32_t> clusters = fonts::grapheme_starts(c.line);
        std::uint32_t next = 0;
        for (const gui::RowBreak& row : *rows) {
            EXPECT_EQ(row.start, next) << c.line;
            EXPECT_TRUE(std::binary_search(clusters.begin(), clusters.end(), row.start)) << c.line << " at " << row.start;
            EXPECT_LE(row.start, row.end);
            EXPECT_LE(row.end, row.next);
            next = row.next;
            const std::optional<gui::ShownLine> shown = gui::shape_row(c.line, row.start, row.end, font);
            ASSERT_TRUE(shown);
            if (shown->boxes.size() > 1) {
                EXPECT_LE(shown->width, c.width + 0.01f) << c.line << " at " << row.start;
            }
        }
        EXPECT_EQ(next, c.line.size());
    }
}

// Joined Arabic is narrower than its letters side by side: a button centres it, and a label, a
// list row and a wrapped line that start the row end at its right, by the width it is drawn at.
TEST(ShapedLabels, CentredAndRightAlignedTextIsPlacedByItsShapedWidth) {
    gui::testing::Harness h(gui::FontSource::System);
    const std::string arabic = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u064a\u0627 "
                               "\u0623\u0635\u062f\u0642\u0627\u0626\u064a";
    gui::Rect button, label, row, wrapped;
    float room = 0;
    for (int frame = 0; frame < 4; ++frame)
        h.frame([&](gui::Ui& ui) {
            room = ImGui::GetContentRegionAvail().x;
            ImGui::Button(gui::widget_label(arabic + "##b").c_str(), {300, 30});
            button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            gui::text(arabic);
            label = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ui.selectable(arabic + "##s", false);
            row = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            ui.label_wrapped(arabic);
            wrapped = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        });
    ImFont* font = h.context().font(FontRole::Body);
    h.context().make_current();
    const std::optional<gui::ShownLine> shaped = gui::shape_line(arabic, font);
    ASSERT_TRUE(shaped);
    const float scale = ImGui::GetFontSize() / font->FontSize;
    // Its letters side by side are far wider: the case tells the two widths apart.
    const std::string letters = gui::character_text(arabic);
    EXPECT_GT(ImGui::CalcTextSize(letters.c_str()).x - shaped->width * scale, 10.0f);
    // Each item's rectangle holds its ink.
    auto ink = [&](const gui::Rect& r) {
        const auto extent = gui::testing::drawn_text_extent(h.context(), {r.min.x - 50, r.min.y - 2}, {r.max.x + 50, r.max.y + 2});
        EXPECT_TRUE(extent);
        return extent.value_or(std::pair{0.0f, 0.0f});
    };
    const auto [b0, b1] = ink(button);
    EXPECT_NEAR(b0 - button.min.x, button.max.x - b1, 2.0f);
    EXPECT_NEAR(b1 - b0, shaped->width * scale, 3.0f);
    const float right = label.min.x + room;
    for (const gui::Rect* r : {&label, &row, &wrapped}) {
        const auto [x0, x1] = ink(*r);
        EXPECT_NEAR(x1, right, 2.0f);
        EXPECT_NEAR(x1 - x0, shaped->width * scale, 3.0f);
    }
}

// A title too wide for its tab is cut in reading order: a right-to-left one keeps its first letters,
// on the right, and the ellipsis goes on its left.
TEST(ShapedLabels, ATitleCutToItsRoomKeepsItsStart) {
    gui::testing::Harness h(gui::FontSource::System);
    const std::string title = "שלום-עולם-ארוך-מאוד.txt";
    std::u32string shown, latin;
    for (int frame = 0; frame < 2; ++frame)
        h.frame([&](gui::Ui&) {
            shown = base::decode_utf8(gui::fit_width(title, 60.0f));
            latin = base::decode_utf8(gui::fit_width("a-long-latin-name-here.txt", 60.0f));
        });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), U'ש');
    EXPECT_EQ(shown.front(), U'\u2026');
    EXPECT_EQ(latin.back(), U'\u2026');
    EXPECT_EQ(latin.front(), U'a');
    std::string utf8;
    for (char32_t c : shown) base::append_utf8(utf8, c);
    h.frame([&](gui::Ui&) { EXPECT_LE(ImGui::CalcTextSize(utf8.c_str()).x, 60.0f); });
}

// A widget's id after "##" never shows, however the label before it is reordered.
TEST(ShapedLabels, AnIdAfterARightToLeftLabelStaysOutOfSight) {
    gui::testing::Harness h(gui::FontSource::System);
    int with_path = 0, with_word = 0;
    auto drawn = [](const std::function<void()>& draw) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        draw();
        return list->VtxBuffer.Size - before;
    };
    for (int frame = 0; frame < 3; ++frame)
        h.frame([&](gui::Ui& ui) {
            with_path = drawn([&] { ui.selectable("\u05de\u05e9\u05d7\u05e7##/tmp/game/\u05de\u05e9\u05d7\u05e7", false); });
            with_word = drawn([&] { ui.selectable("\u05de\u05e9\u05d7\u05e7##x", false); });
        });
    EXPECT_GT(with_word, 0);
    EXPECT_EQ(with_path, with_word);
}
