#include "platform/gui/number_field.h"
#include "platform/gui/modifiers.h"
#include "platform/gui/testing.h"
#include "platform/gui/toolkit_internal.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using gui::Key;

// One document's numbers, one for each kind of storage the widgets bind.
struct Document {
    float f = 0;
    int i = 0;
    std::uint32_t u = 0;
    double d = 0;
};

ImVec2 middle() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

struct Kind {
    const char* name;
    bool ctrl_click; // a slider or drag takes typing after Ctrl+click; a number field after a click
    std::function<void(Document&)> draw;
    std::function<double(const Document&)> value;
};

// A number's edit belongs to the value it was typed into: when another document is opened under a
// widget being typed into, the typing stays with the old document and the new one is untouched,
// before and after Enter.
TEST(NumberField, AnEditInProgressEndsWhenTheValueUnderTheWidgetIsAnother) {
    const std::uint32_t ulo = 0, uhi = 100;
    const Kind kinds[] = {
        {"slider_float", true, [](Document& d) { gui::slider_float("##n", &d.f, 0, 100); },
         [](const Document& d) { return d.f; }},
        {"slider_int", true, [](Document& d) { gui::slider_int("##n", &d.i, 0, 100); },
         [](const Document& d) { return d.i; }},
        {"slider_scalar", true,
         [&](Document& d) { gui::slider_scalar("##n", ImGuiDataType_U32, &d.u, &ulo, &uhi); },
         [](const Document& d) { return d.u; }},
        {"drag_float", true, [](Document& d) { gui::drag_float("##n", &d.f, 0.1f, 0, 100, "%.2f"); },
         [](const Document& d) { return d.f; }},
        {"drag_int", true, [](Document& d) { gui::drag_int("##n", &d.i); },
         [](const Document& d) { return d.i; }},
        {"drag_scalar", true, [](Document& d) { gui::drag_scalar("##n", ImGuiDataType_Double, &d.d, 0.1f); },
         [](const Document& d) { return d.d; }},
        {"drag_float_typed", false, [](Document& d) { gui::drag_float_typed("##n", &d.f, 0.1f, 0, 100, "%.2f"); },
         [](const Document& d) { return d.f; }},
        {"drag_int_typed", false, [](Document& d) { gui::drag_int_typed("##n", &d.i); },
         [](const Document& d) { return d.i; }},
        {"input_scalar", false, [](Document& d) { gui::input_scalar("##n", ImGuiDataType_Double, &d.d); },
         [](const Document& d) { return d.d; }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        gui::testing::Harness h;
        Document old_document{25, 25, 25, 25}, new_document{75, 75, 75, 75};
        Document* bound = &old_document;
        ImVec2 centre{};
        auto draw = [&](int n) {
            for (int k = 0; k < n; ++k)
                h.frame([&](gui::Ui&) {
                    ImGui::SetNextItemWidth(200);
                    kind.draw(*bound);
                    centre = middle();
                });
        };
        draw(1);
        if (kind.ctrl_click) h.key_down(Key::LeftCtrl, gui::mods::ctrl);
        h.click(centre);
        draw(3);
        if (kind.ctrl_click) h.key_up(Key::LeftCtrl);
        h.text("42");
        draw(3);
        ASSERT_NE(ImGui::GetActiveID(), 0u) << "the widget took no typing";
        ASSERT_EQ(kind.value(old_document), 42) << "the typing did not reach the value";

        bound = &new_document; // another file opened into the tool
        draw(2);
        EXPECT_EQ(kind.value(new_document), 75) << "the old document's edit went into the new one";
        EXPECT_EQ(ImGui::GetActiveID(), 0u) << "the edit did not end";
        h.text("9");
        h.key_tap(Key::Enter);
        draw(3);
        EXPECT_EQ(kind.value(new_document), 75);
        EXPECT_EQ(kind.value(old_document), 42);
    }
}

// A tool that refuses an edit puts the value back: the widget goes on taking the typing.
TEST(NumberField, AValuePutBackByTheToolKeepsTheEdit) {
    gui::testing::Harness h;
    float value = 25;
    ImVec2 centre{};
    auto draw = [&](int n) {
        for (int k = 0; k < n; ++k)
            h.frame([&](gui::Ui&) {
                ImGui::SetNextItemWidth(200);
                const float kept = value;
                if (gui::slider_float("##n", &value, 0, 100) && value > 50) value = kept;
                centre = middle();
            });
    };
    draw(1);
    h.key_down(Key::LeftCtrl, gui::mods::ctrl);
    h.click(centre);
    draw(3);
    h.key_up(Key::LeftCtrl);
    h.text("60");
    draw(3);
    EXPECT_EQ(value, 25);
    EXPECT_NE(ImGui::GetActiveID(), 0u) << "a refused edit ended the widget's edit";
    h.key_tap(Key::Backspace);
    h.key_tap(Key::Backspace);
    draw(2);
    h.text("30");
    draw(2);
    h.key_tap(Key::Enter);
    draw(3);
    EXPECT_EQ(value, 30);
}

} // namespace
