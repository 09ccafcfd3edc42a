/*
 * Pins the accent palette to exact colours and checks the rules that hold between them. One table
 * fixes the accent, tint, fill and text colour for each hue, theme and sampled vividness, so a
 * change in the searches behind them shows as a changed row. The other tests cover what the table
 * does not: vividness outside 0 to 1, the contrast of a whole ImGui style, the contrast formula
 * itself, and what the saturation search returns at its extremes. The tests share no state and can
 * run in any order.
 */
#include "panels/accent.h"

#include <gtest/gtest.h>

#include "platform/tiles/ui.h"

#include <vector>

namespace {

using editor_panels::accent::Base;
using editor_panels::accent::Color;
using editor_panels::accent::Hue;
namespace accent = editor_panels::accent;

// One expected result: three inputs, and the four RGBA colours that the functions of the same
// names have to return for them.
struct Row {
    Hue hue;
    Base base;
    float vividness;
    Color accent, tinted, filled, on_filled;
};

// Every family in both themes at three vividness settings, as the searches find them.
TEST(Accent, ColoursTable) {
    // Six hues, two themes and three vividness steps make 36 rows. Within a theme Neutral repeats
    // the same colours at each vividness, and on_filled stays the same down the whole theme: 18
    // grey for dark, 250 grey for light. A deliberate palette change means new numbers here.
    const std::vector<Row> rows{
        {Hue::Blue, Base::Dark, 0.0f, {161, 190, 224, 255}, {35, 37, 40, 255}, {147, 178, 214, 255}, {18, 18, 18, 255}},
        {Hue::Violet, Base::Dark, 0.0f, {212, 171, 224, 255}, {39, 35, 40, 255}, {199, 147, 214, 255}, {18, 18, 18, 255}},
        {Hue::Green, Base::Dark, 0.0f, {161, 224, 173, 255}, {35, 40, 36, 255}, {147, 214, 160, 255}, {18, 18, 18, 255}},
        {Hue::Amber, Base::Dark, 0.0f, {224, 206, 161, 255}, {40, 38, 35, 255}, {214, 195, 147, 255}, {18, 18, 18, 255}},
        {Hue::Teal, Base::Dark, 0.0f, {161, 224, 215, 255}, {35, 40, 39, 255}, {147, 214, 204, 255}, {18, 18, 18, 255}},
        {Hue::Neutral, Base::Dark, 0.0f, {185, 185, 185, 255}, {40, 39, 39, 255}, {180, 180, 180, 255}, {18, 18, 18, 255}},
        {Hue::Blue, Base::Dark, 0.5f, {123, 173, 224, 255}, {32, 36, 40, 255}, {112, 163, 214, 255}, {18, 18, 18, 255}},
        {Hue::Violet, Base::Dark, 0.5f, {207, 142, 224, 255}, {38, 32, 40, 255}, {194, 112, 214, 255}, {18, 18, 18, 255}},
        {Hue::Green, Base::Dark, 0.5f, {123, 224, 146, 255}, {32, 40, 34, 255}, {112, 214, 135, 255}, {18, 18, 18, 255}},
        {Hue::Amber, Base::Dark, 0.5f, {224, 197, 123, 255}, {40, 38, 32, 255}, {214, 187, 112, 255}, {18, 18, 18, 255}},
        {Hue::Teal, Base::Dark, 0.5f, {123, 224, 211, 255}, {32, 40, 39, 255}, {112, 214, 201, 255}, {18, 18, 18, 255}},
        {Hue::Neutral, Base::Dark, 0.5f, {185, 185, 185, 255}, {40, 39, 39, 255}, {180, 180, 180, 255}, {18, 18, 18, 255}},
        {Hue::Blue, Base::Dark, 1.0f, {54, 154, 224, 255}, {30, 34, 40, 255}, {51, 147, 214, 255}, {18, 18, 18, 255}},
        {Hue::Violet, Base::Dark, 1.0f, {202, 101, 224, 255}, {38, 30, 40, 255}, {202, 56, 230, 255}, {18, 18, 18, 255}},
        {Hue::Green, Base::Dark, 1.0f, {54, 224, 108, 255}, {30, 40, 32, 255}, {51, 214, 103, 255}, {18, 18, 18, 255}},
        {Hue::Amber, Base::Dark, 1.0f, {224, 189, 54, 255}, {40, 37, 30, 255}, {214, 180, 51, 255}, {18, 18, 18, 255}},
        {Hue::Teal, Base::Dark, 1.0f, {54, 224, 206, 255}, {30, 40, 38, 255}, {51, 214, 197, 255}, {18, 18, 18, 255}},
        {Hue::Neutral, Base::Dark, 1.0f, {185, 185, 185, 255}, {40, 39, 39, 255}, {180, 180, 180, 255}, {18, 18, 18, 255}},
        {Hue::Blue, Base::Light, 0.0f, {94, 111, 133, 255}, {236, 239, 243, 255}, {75, 92, 112, 255}, {250, 250, 250, 255}},
        {Hue::Violet, Base::Light, 0.0f, {129, 97, 138, 255}, {241, 236, 243, 255}, {104, 75, 112, 255}, {250, 250, 250, 255}},
        {Hue::Green, Base::Light, 0.0f, {82, 117, 89, 255}, {236, 243, 238, 255}, {75, 112, 82, 255}, {250, 250, 250, 255}},
        {Hue::Amber, Base::Light, 0.0f, {117, 107, 82, 255}, {243, 241, 236, 255}, {112, 101, 75, 255}, {250, 250, 250, 255}},
        {Hue::Teal, Base::Light, 0.0f, {82, 117, 112, 255}, {236, 243, 242, 255}, {75, 112, 107, 255}, {250, 250, 250, 255}},
        {Hue::Neutral, Base::Light, 0.0f, {85, 85, 85, 255}, {243, 241, 240, 255}, {115, 115, 115, 255}, {250, 250, 250, 255}},
        {Hue::Blue, Base::Light, 0.5f, {79, 113, 148, 255}, {234, 237, 243, 255}, {56, 84, 112, 255}, {250, 250, 250, 255}},
        {Hue::Violet, Base::Light, 0.5f, {144, 85, 158, 255}, {241, 234, 243, 255}, {101, 56, 112, 255}, {250, 250, 250, 255}},
        {Hue::Green, Base::Light, 0.5f, {64, 122, 77, 255}, {234, 243, 235, 255}, {56, 112, 69, 255}, {250, 250, 250, 255}},
        {Hue::Amber, Base::Light, 0.5f, {122, 107, 64, 255}, {243, 240, 234, 255}, {112, 97, 56, 255}, {250, 250, 250, 255}},
        {Hue::Teal, Base::Light, 0.5f, {61, 117, 110, 255}, {234, 243, 241, 255}, {56, 112, 105, 255}, {250, 250, 250, 255}},
        {Hue::Neutral, Base::Light, 0.5f, {85, 85, 85, 255}, {243, 241, 240, 255}, {115, 115, 115, 255}, {250, 250, 250, 255}},
        {Hue::Blue, Base::Light, 1.0f, {35, 107, 158, 255}, {231, 236, 243, 255}, {22, 75, 112, 255}, {250, 250, 250, 255}},
        {Hue::Violet, Base::Light, 1.0f, {139, 35, 158, 255}, {240, 231, 243, 255}, {98, 22, 112, 255}, {250, 250, 250, 255}},
        {Hue::Green, Base::Light, 1.0f, {25, 122, 56, 255}, {231, 243, 233, 255}, {22, 112, 51, 255}, {250, 250, 250, 255}},
        {Hue::Amber, Base::Light, 1.0f, {127, 106, 27, 255}, {243, 239, 231, 255}, {112, 93, 22, 255}, {250, 250, 250, 255}},
        {Hue::Teal, Base::Light, 1.0f, {25, 122, 112, 255}, {231, 243, 241, 255}, {22, 112, 103, 255}, {250, 250, 250, 255}},
        {Hue::Neutral, Base::Light, 1.0f, {85, 85, 85, 255}, {243, 241, 240, 255}, {115, 115, 115, 255}, {250, 250, 250, 255}},
    };
    for (const Row& r : rows) {
        // The hue and base are cast to int for printing, so a failure names its row by enumerator
        // value. The checks are EXPECT, not ASSERT, so one run reports each row that has moved.
        SCOPED_TRACE(testing::Message() << int(r.hue) << " base " << int(r.base) << " vividness " << r.vividness);
        EXPECT_EQ(accent::accent(r.hue, r.base, r.vividness), r.accent);
        EXPECT_EQ(accent::tinted(r.hue, r.base, r.vividness), r.tinted);
        EXPECT_EQ(accent::filled(r.hue, r.base, r.vividness), r.filled);
        EXPECT_EQ(accent::on_filled(r.hue, r.base, r.vividness), r.on_filled);
    }
}

// Values past either end must give the colour of that end. Neutral is left out, as its rows in the
// table do not change with vividness and would pass without any clamping.
TEST(Accent, VividnessIsClamped) {
    for (Base base : {Base::Dark, Base::Light})
        for (Hue hue : {Hue::Blue, Hue::Violet, Hue::Green, Hue::Amber, Hue::Teal}) {
            EXPECT_EQ(accent::accent(hue, base, -1.0f), accent::accent(hue, base, 0.0f));
            EXPECT_EQ(accent::accent(hue, base, 2.0f), accent::accent(hue, base, 1.0f));
            // The fill is tested past the upper end and the tint past the lower one; the accent
            // colour above covers both.
            EXPECT_EQ(accent::filled(hue, base, 2.0f), accent::filled(hue, base, 1.0f));
            EXPECT_EQ(accent::tinted(hue, base, -1.0f), accent::tinted(hue, base, 0.0f));
        }
}

// Widgets outside the panes (the top bar and its menus) keep their labels readable in every state.
TEST(Accent, DressedWidgetFillsKeepTheirLabelsReadable) {
    auto colour = [](const ImVec4& v) { return tiles::from_imgui(v); };
    for (Base base : {Base::Dark, Base::Light}) {
        for (float vividness : {0.0f, 1.0f}) {
            // The style is built anew for each theme and vividness, and the two vividness values
            // are the ends of the range.
            const ImGuiStyle style = accent::dressed_style(base, vividness);
            const Color text = colour(style.Colors[ImGuiCol_Text]);
            // Fills can be translucent, so what the user sees depends on the window colour behind
            // them.
            const ImVec4 bg = style.Colors[ImGuiCol_WindowBg];
            for (ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBg,
                                  ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive}) {
                const ImVec4 f = style.Colors[slot];
                // Blends the fill over the window by its alpha before measuring. With a fill
                // channel of 1.0, alpha 0.25 and a background of 0.2, the visible value is 0.25 +
                // 0.15 = 0.4. Measuring the raw fill instead would judge a colour that never
                // reaches the screen.
                const ImVec4 seen{f.x * f.w + bg.x * (1 - f.w), f.y * f.w + bg.y * (1 - f.w), f.z * f.w + bg.z * (1 - f.w), 1};
                // 4.5 is the WCAG AA minimum contrast for text of normal size.
                EXPECT_GE(accent::contrast_ratio(colour(seen), text), 4.5f)
                    << (base == Base::Dark ? "dark" : "light") << " vividness " << vividness << " slot " << slot;
            }
        }
    }
}

// The reference backgrounds are the same colours the table holds as Neutral's tint, so a change to
// one has to be made in both places.
TEST(Accent, ReferencesAndContrast) {
    EXPECT_EQ(accent::reference_background(Base::Dark), (Color{40, 39, 39, 255}));
    EXPECT_EQ(accent::reference_background(Base::Light), (Color{243, 241, 240, 255}));
    // 0.3 is not a vividness the table samples, so this also shows that Neutral's tint does not
    // depend on it.
    EXPECT_EQ(accent::tinted(Hue::Neutral, Base::Light, 0.3f), accent::reference_background(Base::Light));
    // Neutral fills against the two text colours, as the dark/light text choice sees them.
    EXPECT_NEAR(accent::contrast_ratio({180, 180, 180, 255}, {18, 18, 18, 255}), 9.04f, 0.005f);
    // On the 180 grey fill dark text reaches 9.04 and light text 1.99, so dark text is the better
    // choice, which is what the table's dark Neutral rows expect.
    EXPECT_NEAR(accent::contrast_ratio({180, 180, 180, 255}, {250, 250, 250, 255}), 1.99f, 0.005f);
    // On the 115 grey fill the order turns round: light text reaches 4.54 and clears 4.5, while
    // dark text stops at 3.95.
    EXPECT_NEAR(accent::contrast_ratio({115, 115, 115, 255}, {250, 250, 250, 255}), 4.54f, 0.005f);
    EXPECT_NEAR(accent::contrast_ratio({115, 115, 115, 255}, {18, 18, 18, 255}), 3.95f, 0.005f);
}

TEST(Accent, SearchesAndTheirFallbacks) {
    // Contrast ratios end at 21, black on white, so a target of 100 can't be met and the light
    // theme's fallback of 0.95 comes back.
    EXPECT_EQ(accent::saturation_for(Base::Light, 0.3f, 0.1f, 100.0f), 0.95f);
    // The dark theme falls back to the low value, 0.2, where the light one gives 0.95.
    EXPECT_EQ(accent::saturation_for(Base::Dark, 0.6f, 0.1f, 21.0f), 0.2f); // no candidate reaches 21
    // Any two colours have a contrast of at least 1, so the search ends at its first candidate.
    // Since that is 0.95 and the dark fallback is 0.2, the two outcomes can be told apart.
    EXPECT_EQ(accent::saturation_for(Base::Dark, 0.6f, 1.0f, 1.0f), 0.95f); // the first one does
    // The drag preview's scaling of a selection fill.
    EXPECT_EQ(accent::scaled({0, 92, 128, 255}, 0.3f), (Color{0, 28, 38, 77}));
    // Alpha is interpolated like the colour channels and results are rounded to the nearest byte:
    // 255 * 0.45 = 114.75 gives 115, and 10 * 0.45 = 4.5 gives 5.
    EXPECT_EQ(accent::lerp({0, 0, 0, 0}, {255, 100, 10, 255}, 0.45f), (Color{115, 45, 5, 115}));
}

} // namespace
