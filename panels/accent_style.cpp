/*
 * Turns accent colours into ImGui styling by two routes. `apply` tints one pane for as long as it
 * is being drawn: it fills the pane's rectangle, pushes colours and one style variable on ImGui's
 * stacks, and returns a `StyleScope` holding the stack depths from before the pushes, whose
 * destructor unwinds to them. `dress` is the lasting route: it builds a complete style for the
 * dark and the light base and stores both in a context. Both routes work on `Color` values and
 * convert to ImGui's types at the edges.
 */
#include "panels/accent.h"

#include "platform/gui/context.h"
#include "platform/gui/ui.h"
#include "platform/tiles/ui.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>

namespace editor_panels::accent {

namespace {

// Passes through ImGui's packed 32-bit colour, so channels are rounded to 8 bits on the way.
ImVec4 vec(Color c) { return ImGui::ColorConvertU32ToFloat4(tiles::to_imgui(c)); }
Color col(const ImVec4& v) { return tiles::from_imgui(v); }

// Hue 0.08, saturation `s`, value moved by `delta`, alpha kept.
void warm_tone(ImVec4& slot, float delta, float s) {
    const Color c = col(slot);
    const Hsv hsv = to_hsv(c);
    Color out = from_hsv(0.08f, s, std::clamp(hsv.v + delta, 0.0f, 1.0f));
    // `from_hsv` is given no alpha, so the slot's own is put back; ImGui's stock `TableRowBgAlt`
    // is translucent and has to stay so.
    out.a = c.a;
    slot = vec(out);
}

void brighten(ImVec4& slot, float by) {
    const Color c = col(slot);
    const Hsv hsv = to_hsv(c);
    Color out = from_hsv(hsv.h, hsv.s, std::min(1.0f, hsv.v + by));
    out.a = c.a;
    slot = vec(out);
}

} // namespace

StyleScope::~StyleScope() {
    // A negative `colors_` marks a scope with nothing to undo; without a current context there are
    // no stacks to unwind.
    if (colors_ < 0 || !ImGui::GetCurrentContext()) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Pops to the recorded depth, not a fixed count: with 3 recorded and 18 on the stack, 15 go,
    // including colours pushed later and left there.
    if (g.ColorStack.Size > colors_) ImGui::PopStyleColor(g.ColorStack.Size - colors_);
    if (g.StyleVarStack.Size > vars_) ImGui::PopStyleVar(g.StyleVarStack.Size - vars_);
}

StyleScope apply(gui::Ui& ui, Hue hue, Base base, float vividness) {
    const Color a = accent(hue, base, vividness), t = tinted(hue, base, vividness);
    const Color f = filled(hue, base, vividness);
    const gui::Rect r = ui.rect();
    // Pushed background colours reach windows begun later, so this pane's own area is filled by
    // hand, before its contents are drawn over it.
    ui.painter()->AddRectFilled(r.min, r.max, tiles::to_imgui(t));

    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The depths must be read before the first push, or the pushes made earlier would stay on the
    // stack.
    StyleScope scope(g.ColorStack.Size, g.StyleVarStack.Size);
    auto set = [](ImGuiCol slot, Color c) { ImGui::PushStyleColor(slot, vec(c)); };
    for (ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg}) set(slot, t);
    const Color inactive = lerp(t, f, 0.14f), hovered = lerp(t, f, 0.26f), pressed = lerp(t, f, 0.36f);
    set(ImGuiCol_FrameBg, inactive);
    set(ImGuiCol_Button, inactive);
    set(ImGuiCol_FrameBgHovered, hovered);
    set(ImGuiCol_ButtonHovered, hovered);
    // Selected and current rows keep the text colour on their fill: each fill is taken from the
    // pane's tint towards the accent only as far as the text stays readable (4.5:1).
    const Color text = col(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    auto under_text = [&](float share) {
        // A share of 0.26 tries 0.26, 0.21, 0.16 and so on down to 0.01, then settles for the
        // plain tint.
        for (float k = share; k > 0.0f; k -= 0.05f)
            if (const Color c = lerp(t, f, k); contrast_ratio(c, text) >= 4.5f) return c;
        return t;
    };
    set(ImGuiCol_HeaderHovered, under_text(0.26f));
    set(ImGuiCol_FrameBgActive, pressed);
    set(ImGuiCol_ButtonActive, pressed);
    set(ImGuiCol_HeaderActive, under_text(0.36f));
    set(ImGuiCol_Border, a);
    set(ImGuiCol_Header, under_text(1.0f));
    set(ImGuiCol_TextSelectedBg, f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // The caller has to hold the scope while it draws the pane; letting it go pops the colours at
    // once.
    return scope;
}

ImGuiStyle dressed_style(Base base, float vividness) {
    // Written as a comparison with zero so that NaN, like a negative value, becomes 0.
    vividness = vividness > 0.0f ? std::min(vividness, 1.0f) : 0.0f;
    ImGuiStyle style;
    if (base == Base::Dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    // ImGui's stock widget fills are a bright blue; warm-toned they would keep its brightness and turn
    // almost white under white text. The dress starts from neutral widget greys instead.
    const bool dark = base == Base::Dark;
    auto grey = [](int v) { return ImGui::ColorConvertU32ToFloat4(IM_COL32(v, v, v, 255)); };
    style.Colors[ImGuiCol_Button] = style.Colors[ImGuiCol_FrameBg] = grey(dark ? 60 : 230);
    style.Colors[ImGuiCol_ButtonHovered] = style.Colors[ImGuiCol_FrameBgHovered] = grey(dark ? 70 : 220);
    style.Colors[ImGuiCol_ButtonActive] = style.Colors[ImGuiCol_FrameBgActive] = grey(dark ? 55 : 165);
    const float d = base == Base::Dark ? 0.05f : -0.02f;
    // Saturation runs from 0.03 at vividness 0 to 0.08 at 1.
    const float s = 0.03f + 0.05f * vividness;
    for (ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TableRowBgAlt, ImGuiCol_FrameBg,
                          ImGuiCol_MenuBarBg, ImGuiCol_TitleBg, ImGuiCol_Button, ImGuiCol_ButtonHovered,
                          ImGuiCol_FrameBgHovered, ImGuiCol_ButtonActive, ImGuiCol_FrameBgActive,
                          ImGuiCol_TitleBgActive})
        warm_tone(style.Colors[slot], d, s);
    if (base == Base::Dark) {
        // Stock dark text is already white and stays at the cap; disabled text rises from 0.5 to
        // 0.7.
        brighten(style.Colors[ImGuiCol_Text], 0.2f);
        brighten(style.Colors[ImGuiCol_TextDisabled], 0.2f);
    }
    style.FrameRounding = style.GrabRounding = style.TabRounding = style.ChildRounding = 6.0f;
    style.PopupRounding = 6.0f;
    style.WindowRounding = 7.0f;
    style.ItemSpacing = {8.0f, 4.0f};
    style.FramePadding = {7.0f, 3.0f};
    style.WindowPadding = {10.0f, 10.0f};
    style.IndentSpacing = 18.0f;
    return style;
}

void dress(gui::Context& context, float vividness) {
    context.style(gui::Theme::Dark) = dressed_style(Base::Dark, vividness);
    context.style(gui::Theme::Light) = dressed_style(Base::Light, vividness);
}

} // namespace editor_panels::accent
