// The Mirrel pane through the GUI harness (no window, no GPU): the layer panel's buttons, fields
// and choices, the conflict row and the save control, pressed as a user would.
#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

#include <unistd.h>

#include "base/files.h"
#include "characters/sprite_layers/main.h"
#include "documents/write_atomic.h"
#include "platform/gui/testing.h"

namespace {

using namespace mirrel_editor;

const std::string two_layers = "body\n- plain: body.png\n- tall: tall.png\n\nhat: Hat\n- none\n- cap: cap.png\n";

ImGuiID id_in(ImGuiID seed, int index) { return ImHashData(&index, sizeof index, seed); }
ImGuiID id_in(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }

struct MirrelPane : ::testing::Test {
    fs::path dir;
    pellock::store::DocumentStore store;
    gui::testing::Harness h;
    EditorApp app;
    ImGuiID list = 0;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("mirrel_pane_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_TRUE(pellock::write_atomic(dir / "hero.mirrel", two_layers));
        app.hosted = true;
        app.open_with_store(dir / "hero.mirrel", store);
        frame();
    }
    void TearDown() override { fs::remove_all(dir); }
    void frame() {
        h.frame([&](gui::Ui& root) {
            list = layer_list_id(root.id());
            Main(app).ui(root);
        });
    }
    // Presses the widget (or enters the text field) as keyboard activation would, then lets the
    // press land.
    void press(ImGuiID id) {
        ImGui::SetCurrentContext(h.context().imgui());
        ImGui::ActivateItem(id);
        GImGui->NavInputSource = ImGuiInputSource_Keyboard;
        frame();
        frame();
    }
    ImGuiID layer(int i, const char* label) { return id_in(id_in(list, i), label); }
    ImGuiID variant(int i, int j, const char* label) { return id_in(id_in(id_in(list, i), j), label); }
    std::string text() const { return app.document.value().store(); }
    const std::vector<mirrel::LayerGroup>& layers() const { return app.document.value().character.layers; }
};

TEST_F(MirrelPane, layer_buttons_edit_the_list_and_carry_the_choices) {
    app.choices = {1, 0};
    press(layer(1, "\u2b06"));
    EXPECT_EQ(layers()[0].name, "hat");
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(app.is_modified());
    EXPECT_EQ(app.document.handle()->read(), text()); // published to the other panes
    press(layer(0, "\u2b06")); // the top layer has nowhere to go
    EXPECT_EQ(layers()[0].name, "hat");

    press(id_in(list, "+ layer"));
    press(id_in(list, "+ layer"));
    ASSERT_EQ(layers().size(), 4u);
    EXPECT_EQ(layers()[2].name, "layer");
    EXPECT_EQ(layers()[3].name, "layer 2");
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0, 1, 0, 0}));
    press(layer(2, "+ variant"));
    EXPECT_EQ(layers()[2].variants, (std::vector<mirrel::LayerEntry>{{"New", ""}, {"New", ""}}));
    press(layer(3, "\u00d7"));
    EXPECT_EQ(layers().size(), 3u);
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_EQ(app.document.document().history.size(), 6u); // one undo step per edit
}

TEST_F(MirrelPane, choices_are_view_state_and_variant_edits_keep_the_index) {
    press(variant(0, 1, "##choice"));
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{1, 0}));
    EXPECT_FALSE(app.is_modified());
    EXPECT_FALSE(app.preview_stale()); // composited in the frame after the click
    press(variant(0, 1, "\u2b06"));
    EXPECT_EQ(layers()[0].variants[0].name, "tall");
    EXPECT_EQ(app.choices[0], 1u); // now names "plain"
    // The variant names an image: it stays until the question is answered, Escape keeps it.
    press(variant(0, 1, "\u00d7"));
    EXPECT_EQ(layers()[0].variants.size(), 2u);
    ASSERT_TRUE(app.removal);
    h.key_tap(gui::Key::Escape);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(app.removal);
    EXPECT_EQ(layers()[0].variants.size(), 2u);
    press(variant(0, 1, "\u00d7"));
    h.key_tap(gui::Key::R, gui::Modifiers{.alt = true});
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(app.removal);
    EXPECT_EQ(layers()[0].variants.size(), 1u);
    EXPECT_EQ(app.choices[0], 0u);
}

TEST_F(MirrelPane, typing_renames_and_an_emptied_display_name_is_absent) {
    press(layer(0, "##name"));
    h.key_tap(gui::Key::A, gui::Modifiers{.ctrl = true});
    h.key_tap(gui::Key::Backspace); // also lets go of Ctrl, under which typed text is dropped
    h.text("torso");
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(layers()[0].name, "torso");
    press(layer(1, "##display"));
    h.key_tap(gui::Key::A, gui::Modifiers{.ctrl = true});
    h.key_tap(gui::Key::Backspace);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(layers()[1].display_name, std::nullopt);
    EXPECT_EQ(text(), "torso\n- plain: body.png\n- tall: tall.png\n\nhat\n- none\n- cap: cap.png\n");
}

TEST_F(MirrelPane, the_save_control_refuses_what_would_not_read_back_and_asks_the_host_for_save_as) {
    // A new layer saves as it is; with its one variant removed it would not read back.
    press(id_in(list, "+ layer"));
    press(variant(2, 0, "\u00d7"));
    press(id_in(list, "Save \u2022"));
    EXPECT_EQ(app.status, "save error: line 9: layer has no variants");
    EXPECT_EQ(base::read_file(dir / "hero.mirrel").value_or(""), two_layers);
    // Mended, the error goes at once.
    press(layer(2, "+ variant"));
    EXPECT_FALSE(app.status) << *app.status;
    press(layer(2, "\u00d7"));
    press(id_in(list, "Save \u2022"));
    EXPECT_EQ(app.status, "Saved " + (dir / "hero.mirrel").string());
    EXPECT_FALSE(app.is_modified());
    press(id_in(list, "\u2026"));
    EXPECT_TRUE(app.save_as_requested);
}

// Another pane's text under this pane's edit: the session's question, and Reload takes it.
TEST_F(MirrelPane, the_question_takes_the_other_panes_text) {
    EditorApp other;
    other.open_with_store(dir / "hero.mirrel", store);
    press(layer(1, "\u00d7")); // an edit of this pane, once the question is answered
    h.key_tap(gui::Key::R, gui::Modifiers{.alt = true});
    for (int i = 0; i < 3; ++i)
        frame();
    auto theirs = other.document.value().character.layers;
    theirs[0].name = "torso";
    other.document.keep_mine(); // it has seen this pane's text
    other.commit_layers(theirs);
    frame();
    EXPECT_TRUE(app.conflict());
    h.key_tap(gui::Key::R, gui::Modifiers{.alt = true});
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(app.conflict());
    EXPECT_EQ(text(), other.document.value().store());
    EXPECT_EQ(app.choices.size(), 2u);
}

} // namespace
