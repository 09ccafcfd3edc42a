// Private to the widget: taking key presses out of the frame's input by a test on their modifiers.
#pragma once

#include "platform/gui/input.h"

#include <vector>

namespace brennic_core::widget {

// Consumes every press of `key` whose modifiers pass `test`; whether there was one.
template <class Test>
bool take_if(gui::Input& input, gui::Key key, Test test) {
    bool any = false;
    const std::vector<gui::Event> events(input.events().begin(), input.events().end());
    for (const gui::Event& e : events) {
        const auto* k = std::get_if<gui::KeyEvent>(&e);
        if (!k || !k->pressed || k->logical != key || !test(k->modifiers)) continue;
        input.consume(*k);
        any = true;
    }
    return any;
}

} // namespace brennic_core::widget
