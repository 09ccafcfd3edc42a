// Value widgets drawn headless: untouched values stay as written, a drag writes thousandths.
#include "text_tools/header/value_widget.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit.h"

namespace {

using header_editor::schema::ValueKind;
using header_editor::schema::ValueType;

// One harness lives through all the frames of a test, so the pointer position and a held button
// carry over from one frames() call to the next.
struct Drawn {
    gui::testing::Harness harness;
    int changes = 0;

    void frames(std::string& value, const ValueType& type, int count) {
        for (int i = 0; i < count; ++i) {
            harness.frame([&](gui::Ui& ui) {
                // Without a base folder a Path value draws its text field alone, with no preview.
                if (header_editor::value::value_widget(ui, value, type, std::nullopt)) ++changes;
            });
        }
    }
};

TEST(ValueWidget, untouched_values_are_never_rewritten) {
    // Several of these would change if merely drawing wrote them back: 1.23456 would become 1.235,
    // and the slider's text would lose its blanks and two digits.
    const std::pair<std::string, ValueType> cases[] = {
        {"1.23456", ValueType::of(ValueKind::Number)},   {"not a number", ValueType::of(ValueKind::Number)},
        {" 0.33333 ", ValueType::slider(0, 1)},          {"#FF8800", ValueType::of(ValueKind::Color)},
        {"0.1 0.2 0.3", ValueType::of(ValueKind::Color)}, {"11223344", ValueType::of(ValueKind::Color)},
        {"two\nlines", ValueType::of(ValueKind::Multiline)}, {"a.png", ValueType::of(ValueKind::Path)},
    };
    for (const auto& [written, type] : cases) {
        Drawn drawn;
        std::string value = written;
        drawn.harness.pointer_move({400, 300});
        drawn.frames(value, type, 5);
        EXPECT_EQ(value, written);
        EXPECT_EQ(drawn.changes, 0) << written;
    }
}

TEST(ValueWidget, dragging_a_number_writes_thousandths) {
    Drawn drawn;
    std::string value = "1.23456";
    const ValueType number = ValueType::of(ValueKind::Number);
    // ImGui finds the hovered item from a layout it has already drawn, so the widget needs a frame
    // before the press.
    drawn.frames(value, number, 1);
    drawn.harness.pointer_move({100, 15});
    drawn.harness.button_down();
    drawn.frames(value, number, 2);
    // Eight moves of one pixel, each with its own frame, because the widget sees the pointer only
    // while it is drawn.
    for (float x = 101; x <= 108; x += 1) {
        drawn.harness.pointer_move({x, 15});
        drawn.frames(value, number, 1);
    }
    drawn.harness.button_up();
    drawn.frames(value, number, 2);
    EXPECT_GT(drawn.changes, 0);
    EXPECT_NE(value, "1.23456");
    // Counts the characters after the dot: "1.935" has 5 - 1 - 1 = 3. A whole number has no dot
    // and passes too.
    const std::size_t dot = value.find('.');
    EXPECT_TRUE(dot == std::string::npos || value.size() - dot - 1 <= 3) << value;
}

} // namespace
