// The panel's keys in headless GUI frames: navigation, turns and mirrors, the held arrows, the
// path copy, and no keys while a text field has the keyboard.
#include "image_tools/viewer/panel.h"

#include "image_tools/viewer/dialog_provider.h"
#include "platform/gui/testing.h"
#include "platform/images/codecs.h"
#include "documents/store.h"

#include "platform/gui/toolkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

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

// The pending turn is the image's document: Ctrl+Z and Ctrl+Y step it, the modified state with it;
// another program's change over it shows the question every tool asks, whose Reload drops it.
TEST(PanelSession, undo_steps_the_turn_and_an_outside_change_asks) {
    std::string folder = (std::filesystem::temp_directory_path() / "viewer_panel_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path file = std::filesystem::path(folder) / "a.png";
    const auto write_png = [&](const std::filesystem::path& path, std::uint8_t grey) {
        const auto bytes = images::encode(images::Codec::Png, {2, 1, images::PixelType::Gray8, {grey, grey}});
        ASSERT_TRUE(bytes);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    };
    write_png(file, 10);
    gui::testing::Harness gui;
    gui.pointer_move({400, 300});
    pellock::store::DocumentStore store;
    Editor editor;
    editor.window_store = &store;
    editor.open(file);
    const auto frame = [&] { gui.frame([&](gui::Ui& root) { viewer::panel::Main(editor).ui(root); }); };
    const auto tap = [&](gui::Key key, gui::Modifiers modifiers = {}) {
        gui.key_tap(key, modifiers);
        for (int i = 0; i < 3; ++i)
            frame();
    };
    frame();
    tap(gui::Key::R, {.shift = true});
    EXPECT_TRUE(editor.is_modified());
    tap(gui::Key::Z, {.ctrl = true});
    EXPECT_FALSE(editor.is_modified());
    tap(gui::Key::Y, {.ctrl = true});
    EXPECT_TRUE(editor.is_modified());
    write_png(std::filesystem::path(folder) / "a.png.new", 20);
    std::filesystem::rename(std::filesystem::path(folder) / "a.png.new", file);
    for (int i = 0; i < 300 && !editor.session->question(); ++i) {
        usleep(10000);
        frame();
    }
    ASSERT_EQ(editor.session->question(), pellock::session::Question::Conflict);
    frame();
    tap(gui::Key::R, {.alt = true}); // "Reload from disk"
    EXPECT_FALSE(editor.session->question());
    EXPECT_FALSE(editor.is_modified());
    EXPECT_TRUE(editor.transforms.empty());
    std::filesystem::remove_all(folder);
}

} // namespace
