#include "panels/dock/tab.h"

#include <gtest/gtest.h>

namespace {

using editor_panels::accent::Base;
using editor_panels::accent::Color;
using editor_panels::accent::Hue;
namespace accent = editor_panels::accent;
namespace dock = editor_panels::dock;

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
        EXPECT_EQ(inactive.text, accent::lerp(accent::accent(Hue::Green, base, 1.0f), s.panel_fill, 0.45f));
    }
    // A tab that shows a group: panel fill and plain text, whatever the family.
    const auto group = dock::tab_colors(style(Base::Dark), false, true, Hue::Violet);
    EXPECT_EQ(group.background, (Color{30, 30, 30, 255}));
    EXPECT_EQ(group.text, (Color{200, 200, 200, 255}));
}

TEST(TabColors, DragPreviewAndWidth) {
    EXPECT_EQ(dock::drag_preview_color(style(Base::Dark)), (Color{0, 28, 38, 77}));
    EXPECT_EQ(dock::drag_preview_stroke(style(Base::Dark)).color, (Color{0, 92, 128, 255}));
    EXPECT_EQ(dock::tab_width(40.0f, false), 56.0f);
    EXPECT_EQ(dock::tab_width(40.0f, true), 72.0f);
}

} // namespace
