// Headless GUI frames around a Shape editor: the panel alone (its actions kept, not applied) or the
// whole pane, with the panel's item log to find controls by label.
#pragma once

#include "platform/gui/testing.h"
#include "shapes/shape_tool/gui_panel.h"
#include "shapes/shape_tool/main.h"
#include "shapes/shape_tool/tests/fixture.h"

#include <gtest/gtest.h>

namespace shape_tool_testing {

struct Gui : ::testing::Test {
    gui::testing::Harness harness;
    shape_editor::editor::Editor editor = make_editor();
    shape_editor::gui_panel::ItemLog& log = shape_editor::gui_panel::ItemLog::attach(harness.context());
    shape_editor::gui_panel::Actions actions; // of the last panel frame
    gui::Rect rest;

    // One frame of the panel on the editor's current view; the actions are kept, not applied.
    void panel_frame() {
        harness.frame([&](gui::Ui& root) {
            actions = shape_editor::gui_panel::panel_ui(root, editor.panel_view(), rest);
        });
    }
    // One frame of the whole pane, applying what the panel asked.
    void pane_frame() {
        harness.frame([&](gui::Ui& root) { shape_editor::editor::Main(editor).ui(root); });
    }
    const shape_editor::gui_panel::ItemLog::Item& item(std::string_view label, std::size_t nth = 0) {
        const auto* found = log.find(label, nth);
        if (!found) ADD_FAILURE() << "no control " << label;
        static const shape_editor::gui_panel::ItemLog::Item none{};
        return found ? *found : none;
    }
    // Clicks a control of the last frame and runs frames until the click is through; the actions of
    // the frame that saw it are kept.
    template <class Frame>
    shape_editor::gui_panel::Actions click_with(std::string_view label, Frame frame, std::size_t nth = 0) {
        harness.click(item(label, nth).rect.center());
        shape_editor::gui_panel::Actions seen;
        for (int i = 0; i < 3; ++i) {
            frame();
            seen.insert(seen.end(), actions.begin(), actions.end());
        }
        return seen;
    }
    shape_editor::gui_panel::Actions click(std::string_view label, std::size_t nth = 0) {
        return click_with(label, [&] { panel_frame(); }, nth);
    }
};

} // namespace shape_tool_testing
