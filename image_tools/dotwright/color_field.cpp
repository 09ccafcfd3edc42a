#include "image_tools/dotwright/color_field.h"

#include "base/unicode.h"
#include "platform/gui/ui.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace dotwright::color_field {

namespace {

// The hex text while the field has the keyboard, so typing is not replaced by the colour, and the
// colour it is typed into.
struct HexEdit {
    bool editing = false;
    std::string text;
    simple_color::Color color;
};

constexpr float hex_width = 80.0f;

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

} // namespace

std::optional<simple_color::Color> parse_hex_field(std::string_view text) {
    text = base::trim(text);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    auto parsed = simple_color::Color::from_str(text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

void color_field(gui::Ui& ui, simple_color::Color& color) {
    ImGui::PushID("color-field");
    // The toolkit's picker already works in straight alpha, so picked values are stored as they are.
    float rgba[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
    if (ImGui::ColorEdit4("##color", rgba,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf)) {
        color = {to_byte(rgba[0]), to_byte(rgba[1]), to_byte(rgba[2]), to_byte(rgba[3])};
    }
    ImGui::SameLine();
    const ImGuiID memory_id = ImGui::GetID("hex");
    HexEdit& edit = ui.memory<HexEdit>(memory_id);
    // The edit belongs to the colour it began on: when the colour under it is another (another
    // document opened, reloaded or switched, an undo), the edit ends and the new colour is shown.
    if (edit.editing && edit.color != color) {
        if (ImGui::GetActiveID() == ImGui::GetID("##hex")) ImGui::ClearActiveID();
        edit = HexEdit{};
    }
    char buffer[128] = {};
    const std::string shown = edit.editing ? edit.text : color.to_string();
    std::strncpy(buffer, shown.c_str(), sizeof(buffer) - 1);
    ImGui::SetNextItemWidth(hex_width);
    const bool changed = ImGui::InputText("##hex", buffer, sizeof(buffer));
    if (changed) {
        if (auto parsed = parse_hex_field(buffer)) color = *parsed;
    }
    if (ImGui::IsItemActive()) {
        edit.editing = true;
        edit.text = buffer;
        edit.color = color;
    } else {
        ui.context().forget(memory_id);
    }
    ImGui::PopID();
}

} // namespace dotwright::color_field
