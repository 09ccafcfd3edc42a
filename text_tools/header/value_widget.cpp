/*
 * Draws the ImGui widget that suits a value's schema type and writes the text back only when the
 * user changed it. The text is the only state kept here between frames: it is parsed anew on each
 * call, the widget edits a temporary number or colour, and the result is formatted and compared
 * with what was there. Values that cannot be parsed, or that are written in more detail than the
 * widget prints, therefore survive being drawn.
 */
#include "text_tools/header/value_widget.h"

#include "text_tools/header/preview_cache.h"
#include "text_tools/header/value_text.h"

#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/number_field.h"
#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace header_editor::value {

namespace {

using schema::ValueKind;

// An upper limit: lower images keep their own height.
constexpr float preview_height = 48.0f;

bool text_area(std::string& value, const char* hint, float rows) {
    // FramePadding.y applies above and below the text, hence twice.
    const float height = ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2.0f;
    return gui::input_text_multiline("##value", value, ImVec2(ImGui::CalcItemWidth(), height), 0, hint);
}

// Adding 0.5 makes the cast round to nearest. The clamp keeps the result within 0.5 to 255.5, so
// it always fits a byte.
std::uint8_t to_byte(float f) { return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); }

bool color_widget(std::string& value) {
    bool changed = false;
    // Text that holds no colour gets no button, only the text field, where it can be corrected.
    if (std::optional<ParsedColor> parsed = parse_color(value)) {
        const simple_color::Color c = parsed->color;
        float rgba[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        const ImGuiColorEditFlags flags = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel;
        const bool picked = parsed->edits_alpha()
                                ? ImGui::ColorEdit4("##color", rgba, flags | ImGuiColorEditFlags_AlphaBar)
                                : ImGui::ColorEdit3("##color", rgba, flags);
        if (picked) {
            // Without an alpha control the old alpha is carried over, so the comparison with c
            // sees colour changes only.
            simple_color::Color next{to_byte(rgba[0]), to_byte(rgba[1]), to_byte(rgba[2]),
                                     parsed->edits_alpha() ? to_byte(rgba[3]) : c.a};
            // Compared in bytes, so an untouched picker never rewrites the value.
            if (next != c) {
                value = rewrite_color(*parsed, next);
                changed = true;
            }
        }
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(160.0f);
    // The field comes after the picker and so shows a newly picked colour in the same frame. With
    // |= it is drawn even when changed is already true; a short-circuiting || would skip it for
    // that frame.
    changed |= gui::input_text("##value", value, 0, "#rrggbb");
    return changed;
}

bool path_widget(gui::Ui& ui, std::string& value, const std::optional<std::filesystem::path>& base) {
    ImGui::SetNextItemWidth(260.0f);
    const bool changed = gui::input_text("##value", value, 0, "path");
    if (!base) return changed;
    // The value untrimmed, as written; an absolute value stands for itself.
    const std::filesystem::path file = *base / std::filesystem::path(value);
    std::error_code ec;
    // An empty value would resolve to the base folder itself. The error_code overload keeps a path
    // that cannot be examined from throwing while the user is still typing.
    if (value.empty() || !std::filesystem::is_regular_file(file, ec)) return changed;
    const Preview* preview = PreviewCache::of(ui.context()).get(file);
    if (!preview || preview->texture == 0) return changed;
    // The width follows the height to keep the proportions: an image of 200 by 96 is shown at 100
    // by 48, one of 32 by 20 at its own size.
    const float height = std::min(preview_height, static_cast<float>(preview->height));
    const ImVec2 size(static_cast<float>(preview->width) * height / static_cast<float>(preview->height), height);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui.image(preview->texture, gui::Rect::from_min_size(at, size));
    // Reserves the image's area in the ImGui layout, so that the next item does not land on top of
    // it.
    ImGui::Dummy(size);
    return changed;
}

} // namespace

bool value_widget(gui::Ui& ui, std::string& value, const schema::ValueType& type,
                  const std::optional<std::filesystem::path>& base) {
    switch (type.kind) {
    case ValueKind::Text:
        return gui::input_text("##value", value, 0, "value");
    case ValueKind::Multiline:
        return text_area(value, "value", 4.0f);
    case ValueKind::Number: {
        // Text that is no number shows as 0 but stays in value until the user drags.
        double number = base::parse_f64(base::trim(value)).value_or(0.0);
        if (!gui::drag_scalar("##value", ImGuiDataType_Double, &number, 0.1f, nullptr, nullptr, "%.3f"))
            return false;
        std::string next = number_text(number);
        // A drag can end on a number that prints as the same text, which is not reported as a
        // change.
        if (next == value) return false;
        value = std::move(next);
        return true;
    }
    case ValueKind::Slider: {
        // The slider works in float. number_text then rounds to thousandths, which hides float
        // noise such as 0.1 read as 0.100000001.
        float number = base::parse_f32(base::trim(value)).value_or(0.0f);
        if (!gui::slider_float("##value", &number, type.min, type.max, "%.3f")) return false;
        std::string next = number_text(number);
        if (next == value) return false;
        value = std::move(next);
        return true;
    }
    case ValueKind::Color:
        return color_widget(value);
    case ValueKind::Path:
        return path_widget(ui, value, base);
    }
    return false;
}

} // namespace header_editor::value
