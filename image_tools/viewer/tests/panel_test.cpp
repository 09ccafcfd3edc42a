// The panel's keys in headless GUI frames: navigation, turns and mirrors, the held arrows, the
// path copy, and no keys while a text field has the keyboard.
#include "image_tools/viewer/panel.h"

#include "image_tools/viewer/dialog_provider.h"
#include "platform/gui/testing.h"

#include "platform/gui/toolkit.h"

#include <gtest/gtest.h>

namespace {

using viewer::editor::Editor;

struct PanelTest : ::testing::Test {
    gui::testing::Harness gui;
    Editor editor{{"a.png", "b.png", "c.png"}};
    bool with_text_field = false;
    char text[16] = "";

    void SetUp() override { gui.pointer_move({400, 300}); }
    void frame() {
        gui.frame([&](gui::Ui& root) {
            if (with_text_field) {
                ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##field", text, sizeof text);
            }
            viewer::panel::Main(editor).ui(root);
        });
    }
    void tap(gui::Key key, gui::Modifiers modifiers = {}) {
        gui.key_tap(key, modifiers);
        for (int i = 0; i < 3; ++i) frame();
    }
};

TEST_F(PanelTest, keys_step_turn_mirror_and_copy) {
    frame();
    tap(gui::Key::PageDown);
    EXPECT_EQ(editor.index, 1u);
    tap(gui::Key::End);
    EXPECT_EQ(editor.index, 2u);
    tap(gui::Key::PageDown);
    EXPECT_EQ(editor.index, 0u);
    tap(gui::Key::PageUp);
    EXPECT_EQ(editor.index, 2u);
    tap(gui::Key::Home);
    EXPECT_EQ(editor.index, 0u);
    tap(gui::Key::R); // without Shift: nothing
    EXPECT_FALSE(editor.is_modified());
    tap(gui::Key::R, {.shift = true});
    tap(gui::Key::H);
    EXPECT_EQ(editor.current_transform(), (viewer::editor::Transform{true, 1}));
    tap(gui::Key::C, {.ctrl = true});
    ASSERT_TRUE(editor.status.has_value());
    EXPECT_EQ(editor.status->text, "Path copied");
    EXPECT_STREQ(ImGui::GetClipboardText(), "a.png"); // no canonical form: the stored text
}

// Picks one given path, as the system's dialog would after the user chose it.
struct PickOne final : viewer::dialog_provider::NoDialogs {
    std::filesystem::path path;
    int asked = 0;
    std::optional<std::filesystem::path> pick_open() override {
        ++asked;
        return path;
    }
};

TEST(EmptyViewer, its_view_offers_to_open_an_image) {
    gui::testing::Harness gui;
    Editor editor;
    auto picker = std::make_unique<PickOne>();
    PickOne& pick = *picker;
    pick.path = "/nowhere/picture.png";
    editor.dialogs = std::move(picker);
    auto frame = [&] { gui.frame([&](gui::Ui& root) { viewer::panel::Main(editor).ui(root); }); };
    frame();
    // The prompt's button stands in the middle of the view, below its hint.
    for (float y = 280; y < 380 && pick.asked == 0; y += 6) {
        gui.click({400, y});
        for (int i = 0; i < 3; ++i) frame();
    }
    EXPECT_EQ(pick.asked, 1);
    ASSERT_TRUE(editor.current_path());
    EXPECT_EQ(*editor.current_path(), "/nowhere/picture.png");
}

TEST_F(PanelTest, held_arrows_pan_at_1024_pixels_a_second) {
    frame();
    gui.key_down(gui::Key::ArrowLeft);
    frame();
    const float before = editor.pan[0];
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_NEAR(editor.pan[0] - before, 6 * 1024.0f / 60.0f, 0.5f); // the left arrow moves the picture right
    gui.key_up(gui::Key::ArrowLeft);
    frame();
}

TEST_F(PanelTest, a_focused_text_field_keeps_the_keys) {
    with_text_field = true;
    for (int i = 0; i < 3; ++i) frame();
    tap(gui::Key::PageDown);
    EXPECT_EQ(editor.index, 0u);
    with_text_field = false;
    for (int i = 0; i < 3; ++i) frame();
    tap(gui::Key::PageDown);
    EXPECT_EQ(editor.index, 1u);
}

} // namespace
