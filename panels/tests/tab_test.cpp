/*
 * Checks the look of dock tabs in two parts. The color and width tests call pure functions on a
 * hand-made TabStyle and compare exact values. The title test draws real tabs through the gui
 * harness and reads back which letters were drawn, in which order and where, to cover
 * right-to-left text.
 */
#include "panels/dock/tab.h"
#include "platform/gui/testing.h"
#include "platform/tiles/behavior.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using editor_panels::accent::Base;
using editor_panels::accent::Color;
using editor_panels::accent::Hue;
namespace accent = editor_panels::accent;
namespace dock = editor_panels::dock;

// Fixed colors, so that the expected results below can be worked out by hand; the base is what the
// tests vary.
dock::TabStyle style(Base base) {
    dock::TabStyle s;
    s.base = base;
    s.panel_fill = {30, 30, 30, 255};
    s.plain_text = {200, 200, 200, 255};
    s.selection_fill = {0, 92, 128, 255};
    return s;
}

TEST(TabColors, PaneTabsUseTheirFamilyAtFullVividness) {
    for (Base base : {Base::Dark, Base::Light}) {
        const auto s = style(base);
        const auto active = dock::tab_colors(s, true, true, Hue::Green);
        EXPECT_EQ(active.background, accent::tinted(Hue::Green, base, 1.0f));
        EXPECT_EQ(active.text, accent::accent(Hue::Green, base, 1.0f));
        const auto inactive = dock::tab_colors(s, true, false, Hue::Green);
        EXPECT_EQ(inactive.background.a, 0);
        // Inactive text is the family's accent moved 45 % of the way to the panel fill, on a
        // background with zero alpha.
        EXPECT_EQ(inactive.text, accent::lerp(accent::accent(Hue::Green, base, 1.0f), s.panel_fill, 0.45f));
    }
    // A tab that shows a group: panel fill and plain text, whatever the family.
    const auto group = dock::tab_colors(style(Base::Dark), false, true, Hue::Violet);
    EXPECT_EQ(group.background, (Color{30, 30, 30, 255}));
    EXPECT_EQ(group.text, (Color{200, 200, 200, 255}));
}

TEST(TabColors, DragPreviewAndWidth) {
    // Each channel of the selection fill, alpha included, is scaled by 0.3 and rounded: 92 gives
    // 27.6, so 28; 128 gives 38.4, so 38; 255 gives 76.5, so 77.
    EXPECT_EQ(dock::drag_preview_color(style(Base::Dark)), (Color{0, 28, 38, 77}));
    EXPECT_EQ(dock::drag_preview_stroke(style(Base::Dark)).color, (Color{0, 92, 128, 255}));
    // The tab adds 16 to its title's width, and a close button adds 16 more.
    EXPECT_EQ(dock::tab_width(40.0f, false), 56.0f);
    EXPECT_EQ(dock::tab_width(40.0f, true), 72.0f);
}

} // namespace

namespace {

// A tab draws its title as shaped once: a Hebrew one runs from its first letter on the right and
// stands against the right of its room; a Latin one stays on the left.
TEST(TabTitles, ARightToLeftTitleIsOrderedOnceAndAlignedToTheRight) {
    gui::testing::Harness h(gui::FontSource::System);
    // Holds the letters of both titles, so the same set serves to read back either one.
    const std::u32string letters = U"\u05e9\u05dc\u05d5\u05ddab";
    gui::Rect rect;
    for (const std::string title : {"\u05e9\u05dc\u05d5\u05dd", "ab"}) {
        for (int frame = 0; frame < 3; ++frame)
            h.frame([&](gui::Ui& ui) {
                rect = gui::Rect::from_min_size(ImGui::GetCursorScreenPos(), {200, 24});
                bool close = false;
                dock::draw_tab(ui, ui.make_id("tab"), rect, title, dock::tab_style(ui), {{0, 0, 0, 255}, {255, 255, 255, 255}},
                               tiles::TabState{.active = false, .being_dragged = false, .closable = true}, false, close);
            });
        const std::vector<std::u32string> rows = gui::testing::drawn_rows(h.context(), letters, rect.min, rect.max);
        const auto extent = gui::testing::drawn_text_extent(h.context(), rect.min, rect.max);
        ASSERT_TRUE(extent) << title;
        const float left = extent->first;
        // The room is 200 wide: the Latin title must begin within 12 of its left edge, the Hebrew
        // one past its middle.
        if (title == "ab") EXPECT_LT(left, rect.min.x + 12);
        else EXPECT_GT(left, rect.min.x + 100);
        ASSERT_EQ(rows.size(), 1u) << title;
        if (title == "ab") {
            EXPECT_EQ(rows[0], U"ab");
            continue;
        }
        // Rows are read from left to right, so a title ordered once comes back reversed; ordering
        // it twice would give the logical order again.
        EXPECT_EQ(rows[0], U"\u05dd\u05d5\u05dc\u05e9") << "read from the right";
    }
}

} // namespace
