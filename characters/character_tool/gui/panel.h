// The controls' widget interface drawn with ImGui: a thin mapping of each operation onto one
// widget, rows laid out left to right with wrapping, and the framed sections.
#pragma once

#include "characters/character_tool/controls.h"

namespace gui {
class Ui;
}

namespace character_editor::gui_host::panel {

class ImGuiControls final : public controls::Controls {
  public:
    explicit ImGuiControls(gui::Ui& ui) : ui_(ui) {}

    bool selectable(std::string_view text, bool selected) override;
    controls::Drag dial(std::string_view name, float& value) override;
    bool lock(bool locked, std::string_view tooltip) override;
    void note(std::string_view text) override;
    controls::Drag time(std::string_view label, float& value, float max) override;
    bool color(std::string_view label, recipe::Rgb8& rgb) override;
    void label(std::string_view text) override;
    controls::Drag steps(std::string_view label, std::uint32_t& value, std::uint32_t max,
                         std::string_view tooltip) override;
    bool button(std::string_view text, std::string_view tooltip) override;
    bool checkbox(std::string_view text, bool checked, std::string_view tooltip) override;
    void row(const Body& body) override;
    void scrolled(const Body& body) override;
    void section(std::string_view title, const Body& body) override;

  private:
    // Puts the next widget of `width` points beside the previous one in a row, wrapping.
    void place(float width);

    gui::Ui& ui_;
    bool in_row_ = false;
    bool row_started_ = false;
    int next_id_ = 0;
};

} // namespace character_editor::gui_host::panel
