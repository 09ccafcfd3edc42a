/*
 * Draws the output view in a GUI test harness and compares its scroll position with the end of the
 * content as lines are appended, first at the bottom and then after scrolling up.
 */
#include "project_tools/tollard/panel.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

namespace {

// Finds the view by its effect: a child window whose content is taller than itself. Null while
// everything fits.
ImGuiWindow* output_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ScrollMax.y > 0) return w;
    }
    return nullptr;
}

// The view follows new output while it is at the bottom, and stays put once the user scrolled up.
TEST(OutputView, sticks_to_the_bottom_only_while_scrolled_there) {
    gui::testing::Harness h;
    tollard::app::OutputText text;
    for (int i = 0; i < 1000; ++i) text.append("line " + std::to_string(i) + "\n");
    const gui::Rect area{{0, 0}, {400, 300}};
    auto draw = [&] { h.frame([&](gui::Ui& ui) { tollard::panel::output_view(ui, text, area); }); };
    // A scroll request takes effect in the next frame, so the view needs several to settle at the
    // end.
    for (int i = 0; i < 3; ++i) draw();
    ImGuiWindow* w = output_window();
    ASSERT_TRUE(w);
    EXPECT_GT(w->ScrollMax.y, 0.0f);
    EXPECT_EQ(w->Scroll.y, w->ScrollMax.y);

    for (int i = 0; i < 100; ++i) text.append("more\n");
    draw();
    draw();
    EXPECT_EQ(w->Scroll.y, w->ScrollMax.y);

    h.pointer_move({200, 150});
    h.scroll(0, 5);
    draw();
    draw();
    const float scrolled = w->Scroll.y;
    EXPECT_LT(scrolled, w->ScrollMax.y);
    for (int i = 0; i < 100; ++i) text.append("more\n");
    draw();
    draw();
    EXPECT_EQ(w->Scroll.y, scrolled);
}

} // namespace
