#include "image_tools/dotwright/color_field.h"

#include "base/unicode.h"
#include "platform/gui/text_field.h"
#include "platform/gui/ui.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <cmath>
#include <string>

namespace dotwright::color_field {

namespace {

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

void color_field(gui::Ui&, simple_color::Color& color) {
    ImGui::PushID("color-field");
    // The toolkit's picker already works in straight alpha, so picked values are stored as they are.
    float rgba[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
    if (ImGui::ColorEdit4("##color", rgba,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf)) {
        color = {to_byte(rgba[0]), to_byte(rgba[1]), to_byte(rgba[2]), to_byte(rgba[3])};
    }
    ImGui::SameLine();
    // The typing belongs to the colour it began on (the field's rule): under another colour
    // (another document opened, reloaded or switched, an undo) the edit ends and the new colour shows.
    ImGui::SetNextItemWidth(hex_width);
    const gui::Draft hex = gui::draft_text("##hex", color.to_string());
    if (hex.changed) {
        if (auto parsed = parse_hex_field(hex.text)) {
            color = *parsed;
            gui::draft_applied("##hex", color.to_string());
        }
    }
    ImGui::PopID();
}

} // namespace dotwright::color_field
