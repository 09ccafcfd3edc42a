#include "platform/gui/typing.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

namespace {

using gui::Key;
using gui::testing::Harness;

// A field, a button and a widget of our own that takes every key while it holds the active id, in
// one window; each frame the check is read before and after them, as shortcuts and questions do.
struct Fields {
    std::string text;
    ImVec2 field{}, button{}, own{};
    bool own_active = false;
    bool before = false, after = false;

    void frame(Harness& h) {
        h.frame([&](gui::Ui&) {
            // As the text editor does: a press anywhere else lets go of the keyboard.
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const bool on_own = mouse.x >= own.x && mouse.x < own.x + 100 && mouse.y >= own.y && mouse.y < own.y + 20;
            if (own_active && ImGui::IsMouseClicked(0) && !on_own) ImGui::ClearActiveID();
            before = gui::text_field_typing();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 300});
            ImGui::Begin("fields", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
            ImGui::InputText("##field", &text);
            field = ImGui::GetItemRectMin();
            ImGui::Button("button");
            button = ImGui::GetItemRectMin();
            const ImGuiID id = ImGui::GetID("own");
            ImGui::Dummy({100, 20});
            own = ImGui::GetItemRectMin();
            if (ImGui::IsItemClicked()) {
                ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
                own_active = true;
            }
            if (own_active && ImGui::GetActiveID() == id) {
                ImGui::KeepAliveID(id);
                GImGui->ActiveIdUsingKeyInputMask = ~ImU64{0};
                GImGui->WantTextInputNextFrame = 1;
            } else {
                own_active = false;
            }
            ImGui::End();
            after = gui::text_field_typing();
        });
    }
    void frames(Harness& h, int n) {
        for (int i = 0; i < n; ++i) frame(h);
    }
};

TEST(TextFieldTyping, a_field_types_from_its_click_until_enter_and_a_held_button_never_does) {
    Harness h;
    Fields f;
    f.frames(h, 2);
    EXPECT_FALSE(f.after) << "nothing holds the keyboard at first";

    h.click({f.field.x + 5, f.field.y + 5});
    f.frames(h, 3);
    EXPECT_TRUE(f.before);
    EXPECT_TRUE(f.after);
    h.text("ab");
    f.frames(h, 2);
    EXPECT_EQ(f.text, "ab");

    // Confirmed: the keyboard is given back within the frame that took Enter.
    h.key_tap(Key::Enter);
    f.frame(h);
    EXPECT_TRUE(f.before);
    EXPECT_FALSE(f.after);
    f.frame(h);
    EXPECT_FALSE(f.before);

    // A button held down is active but takes no typing.
    h.pointer_move({f.button.x + 5, f.button.y + 5});
    h.button_down();
    f.frames(h, 2);
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    EXPECT_FALSE(f.after);
    h.button_up();
    f.frames(h, 2);

    // A widget of our own that claims every key types; a press elsewhere leaves it.
    h.click({f.own.x + 5, f.own.y + 5});
    f.frames(h, 2);
    EXPECT_TRUE(f.before);
    h.click({f.field.x + 5, f.field.y + 5});
    f.frames(h, 2);
    EXPECT_TRUE(f.after) << "the click moved the typing into the field";
    h.click({200, 250});
    f.frames(h, 4);
    EXPECT_FALSE(f.after) << "a click on nothing left the field";
}

} // namespace
