/*
 * Draws each control as an immediate ImGui call that also reports this frame's input; values and
 * selection stay with the caller. Widget ids come from a counter that only goes up, so a control's
 * identity follows from the order of calls on one object. Inside row, the button and text widgets
 * ask place for a spot before they are drawn, while sliders, checkboxes and colours start on a
 * line of their own.
 */
#include "characters/character_tool/gui/panel.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

namespace character_editor::gui_host::panel {

namespace {

// Asks about the last submitted item, so it has to follow its widget directly.
void hover_tip(gui::Ui& ui, std::string_view tooltip) {
    if (!tooltip.empty() && ImGui::IsItemHovered()) ui.tooltip(tooltip);
}

// A string_view need not end in a zero, so the end pointer is passed too.
float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

float framed_width(std::string_view text) { return text_width(text) + ImGui::GetStyle().FramePadding.x * 2; }

// A slider with its label on the right is made narrow enough for the whole label to show.
void leave_room_for(std::string_view label) {
    // In 300 points, a label of 80 with spacing 4 leaves 216 for the slider; in 120 it would leave
    // 36, so the slider takes 60 and the label runs past the edge.
    const float room = ImGui::GetContentRegionAvail().x - text_width(label) - ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(room, 60.0f));
}

// Keeps widget ids apart however often a name repeats.
struct Scoped {
    // The destructor pops the id on every way out; within a section or scrolled body it stays
    // pushed, so inner ids nest under it.
    explicit Scoped(int id) { ImGui::PushID(id); }
    ~Scoped() { ImGui::PopID(); }
};

// Lays `body` out inside a frame of the pane's full width: the frame is painted behind the body once
// its height is known.
void framed(ImVec4 fill, ImVec4 stroke, float rounding, ImVec2 padding, const std::function<void()>& body) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // Channel 1 takes the body and channel 0 the frame; Merge puts channel 0 first, so the fill
    // lands behind content that was drawn earlier.
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Keeps the inner width at 1 or more: with padding 12 the frame is never narrower than 25.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * padding.x + 1);
    ImGui::SetCursorScreenPos({start.x + padding.x, start.y + padding.y});
    // The group starts each new line of the body at the padded left edge, and EndGroup makes the
    // whole body one item, whose bottom gives the frame's height.
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * padding.x);
    ImGui::PushItemWidth(width - 2 * padding.x);
    body();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 end{start.x + width, ImGui::GetItemRectMax().y + padding.y};
    splitter.SetCurrentChannel(list, 0);
    list->AddRectFilled(start, end, ImGui::GetColorU32(fill), rounding);
    list->AddRect(start, end, ImGui::GetColorU32(stroke), rounding, 0, 1.0f);
    splitter.Merge(list);
    // Moving the cursor alone does not grow the window's content; the Dummy after it does, and
    // leaves a gap below the frame.
    ImGui::SetCursorScreenPos({start.x, end.y});
    ImGui::Dummy({0, ImGui::GetStyle().ItemSpacing.y * 0.5f});
}

} // namespace

// Must run just before the widget is submitted. The first widget of a row stays where it is,
// however wide. Later ones try the same line: with the right edge at 300, the cursor at 250 and a
// width of 60, 310 is too far and the line breaks.
void ImGuiControls::place(float width) {
    if (!in_row_) return;
    if (row_started_) {
        ImGui::SameLine();
        if (ImGui::GetCursorPosX() + width > ImGui::GetContentRegionMax().x) ImGui::NewLine();
    }
    row_started_ = true;
}

bool ImGuiControls::selectable(std::string_view text, bool selected) {
    Scoped id(next_id_++);
    const std::string shown = gui::display_text(text);
    place(framed_width(shown));
    if (selected) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
    }
    const bool clicked = ImGui::Button(shown.c_str());
    if (selected) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    return clicked;
}

// The first result is true on each frame the value moves, the second once, on release after an
// edit.
controls::Drag ImGuiControls::dial(std::string_view name, float& value) {
    Scoped id(next_id_++);
    ui_.label(name);
    const bool changed = gui::slider_float("##dial", &value, 0.0f, 1.0f, "%.3f");
    return {changed, ImGui::IsItemDeactivatedAfterEdit()};
}

bool ImGuiControls::lock(bool locked, std::string_view tooltip) {
    const bool clicked = selectable("\U0001F512", locked);
    // The button inside selectable is still the last item here, so the tooltip belongs to it.
    hover_tip(ui_, tooltip);
    return clicked;
}

void ImGuiControls::note(std::string_view text) {
    place(text_width(text));
    ImGui::PushFont(ui_.context().font(gui::FontRole::Small));
    // Position 0 wraps at the right edge of the content region, so a long note takes several
    // lines.
    ImGui::PushTextWrapPos(0.0f);
    ui_.label_disabled(text);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
}

controls::Drag ImGuiControls::time(std::string_view label, float& value, float max) {
    Scoped id(next_id_++);
    leave_room_for(label);
    const bool changed = gui::slider_float(std::string(label).c_str(), &value, 0.0f, max, "%.3f");
    return {changed, ImGui::IsItemDeactivatedAfterEdit()};
}

bool ImGuiControls::color(std::string_view label, recipe::Rgb8& rgb) {
    Scoped id(next_id_++);
    float values[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    const bool changed =
        ImGui::ColorEdit3("##color", values, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    ImGui::SameLine();
    ui_.label(label);
    // Bytes are written back only on a change. Adding 0.5 rounds to nearest, so 128 becomes
    // 0.50196 and returns as 128; the clamp keeps the cast within a byte's range.
    if (changed)
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<std::uint8_t>(std::clamp(values[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    return changed;
}

void ImGuiControls::label(std::string_view text) {
    place(text_width(text));
    ui_.label(text);
}

controls::Drag ImGuiControls::steps(std::string_view label, std::uint32_t& value, std::uint32_t max,
                                    std::string_view tooltip) {
    Scoped id(next_id_++);
    const std::uint32_t low = 0;
    leave_room_for(label);
    const bool changed =
        gui::slider_scalar(std::string(label).c_str(), ImGuiDataType_U32, &value, &low, &max);
    // Read before the tooltip, while the slider is surely the last item.
    const bool finished = ImGui::IsItemDeactivatedAfterEdit();
    hover_tip(ui_, tooltip);
    return {changed, finished};
}

bool ImGuiControls::button(std::string_view text, std::string_view tooltip) {
    Scoped id(next_id_++);
    const std::string shown = gui::display_text(text);
    place(framed_width(shown));
    const bool clicked = ImGui::Button(shown.c_str());
    hover_tip(ui_, tooltip);
    return clicked;
}

bool ImGuiControls::checkbox(std::string_view text, bool checked, std::string_view tooltip) {
    Scoped id(next_id_++);
    // ImGui flips this copy; the caller must apply the toggle itself, or the box shows the old
    // state on the next frame.
    bool value = checked;
    const bool toggled = ImGui::Checkbox(gui::display_text(text).c_str(), &value);
    hover_tip(ui_, tooltip);
    return toggled;
}

void ImGuiControls::row(const Body& body) {
    // Saved so that a row within a row starts on a new line and the outer one then carries on.
    const bool outer = in_row_, outer_started = row_started_;
    in_row_ = true;
    row_started_ = false;
    body(*this);
    in_row_ = outer;
    row_started_ = outer_started;
}

void ImGuiControls::scrolled(const Body& body) {
    Scoped id(next_id_++);
    const ImVec2 available = ImGui::GetContentRegionAvail();
    // ImGui reads a child size of 0 or less as relative to the space left, which the floor of 64
    // avoids. EndChild is due even when BeginChild returns false.
    if (ImGui::BeginChild("scrolled", {std::max(available.x, 64.0f), std::max(available.y, 64.0f)}))
        body(*this);
    ImGui::EndChild();
}

void ImGuiControls::section(std::string_view title, const Body& body) {
    Scoped id(next_id_++);
    const ImGuiStyle& style = ImGui::GetStyle();
    framed(style.Colors[ImGuiCol_WindowBg], style.Colors[ImGuiCol_Border], style.WindowRounding, {12, 10}, [&] {
        ImGui::PushFont(ui_.context().font(gui::FontRole::Heading));
        // The pane's accent (its frame colour), which is chosen to read on the pane's background.
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_Border]);
        ui_.label(title);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::Dummy({0, 2});
        body(*this);
    });
}

} // namespace character_editor::gui_host::panel
