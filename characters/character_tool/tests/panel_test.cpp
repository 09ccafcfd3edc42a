// The Character tool's GUI controls in headless frames: sliders keep their whole label in view.
#include "characters/character_tool/gui/panel.h"

#include <gtest/gtest.h>

#include "platform/gui/toolkit.h"

#include "platform/gui/testing.h"

namespace {

TEST(CharacterControls, a_slider_leaves_room_for_its_label_in_a_narrow_panel) {
    gui::testing::Harness harness;
    float right_of_label = 0, room = 0;
    harness.frame([&](gui::Ui& root) {
        root.child("narrow", gui::Rect{{0, 0}, {180, 400}}, [&](gui::Ui& panel) {
            character_editor::gui_host::panel::ImGuiControls controls(panel);
            std::uint32_t level = 1;
            (void)controls.steps("Subdivision", level, 3, "");
            // ImGui's GetItemRectMax reports the item submitted last, so it has to be read right
            // after steps(); another widget in between would be measured instead of the slider.
            right_of_label = ImGui::GetItemRectMax().x;
            // ImGui gives the content region's edge relative to the window, so the window's
            // position is added to compare both edges in screen coordinates.
            room = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        });
    });
    EXPECT_LE(right_of_label, room) << "the caption is cut at the panel's edge";
}

} // namespace
