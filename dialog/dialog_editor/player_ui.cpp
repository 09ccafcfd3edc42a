// The Preview pane's body: the playback strip and the 16:9 stage with the main dialogue box, the
// speaker's name and the typed lines, sized and coloured by the settings in force at the current
// position. Text is painted at the stage's own sizes through the draw list.
#include "dialog/dialog_editor/ui_parts.h"

#include "panels/panel.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

#include "base/numbers.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace dialog_editor::player_ui {

namespace {

using gui::Key;
using novel_settings::Color;

ImU32 to_imgui(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// A radius for the draw list: rounded, NaN as 0, within 0..255.
float radius(float value) { return static_cast<float>(std::clamp(base::saturating_cast<int>(std::round(value)), 0, 255)); }

bool hover_button(const char* label, const char* hover) {
    const bool clicked = ImGui::Button(gui::display_text(label).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

// Wrapped height of the visible rows at `size`.
float overflow_height(const player::Player& p, ImFont* font, float size, float wrap) {
    float total = 0;
    for (const auto& [index, text] : p.visible_rows()) {
        const ImVec2 s = font->CalcTextSizeA(size, 1e30f, std::max(wrap, 1.0f), text.c_str(), text.c_str() + text.size());
        total += std::max(s.y, size);
    }
    return total;
}

} // namespace

void controls_ui(gui::Ui&, player::Player& p) {
    if (hover_button("\u23ee", "Restart")) {
        p.edit = {};
        p.block = p.step = p.shown = 0;
        p.timer = 0;
        p.jump_block(false);
    }
    ImGui::SameLine();
    if (hover_button("\u25c0", "One line back (Alt+Left), a block back with Ctrl")) (void)p.back();
    ImGui::SameLine();
    if (hover_button(p.paused ? "\u25b6" : "\u23f8", "Pause / resume the reveal (Alt+Space)")) p.paused = !p.paused;
    ImGui::SameLine();
    if (hover_button("\u23ed", "Advance (Alt+Right), a block on with Ctrl")) (void)p.advance();
    ImGui::SameLine();
    const std::string all = gui::display_text("\u23e9");
    if (ImGui::Selectable(all.c_str(), p.show_all, 0, ImGui::CalcTextSize(all.c_str()))) p.show_all = !p.show_all;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show every line at once instead of typing it out");
    ImGui::SameLine();
    if (hover_button(p.hidden ? "\u23fa" : "\u23f9", "Hide / show the box (Alt+Up, Alt+Down)")) p.hidden = !p.hidden;
    if (p.finished) {
        ImGui::SameLine();
        ImGui::TextUnformatted("finished");
    }
}

std::optional<player::PlayerEdit> stage_ui(gui::Ui& ui, player::Player& p, appearance::Appearance& a) {
    const auto& s = a.settings.player;
    std::string speaker;
    if (!p.finished && p.block < p.blocks.size() && p.blocks[p.block].speaker) {
        speaker = *p.blocks[p.block].speaker;
        if (speaker == "I") speaker = p.you_name;
    }
    const auto& main = s.layout.main;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float W = std::max(avail.x, 1.0f);
    const float H = std::max(avail.y, 1.0f);
    const float u = std::max(base::min_ignore_nan(base::min_ignore_nan(W / 16.0f, H / 9.0f), a.zoom), 1.0f);
    const float pad = std::max(main.corner.get_ref(speaker), 0.2f) * u;
    ImFont* font = ImGui::GetFont();
    const float text_size = std::max(main.text_size.get_ref(speaker) * u, 1.0f);
    const float name_size = std::max(main.name_size.get_ref(speaker) * u, 1.0f);
    const float box_w = std::max(main.width.get_ref(speaker) * u, 1.0f);
    const float box_h = std::max(main.height.get_ref(speaker) * u, 1.0f);
    const float inner_w = box_w - 2 * pad;
    const float T = overflow_height(p, font, text_size, inner_w);
    const float ver = main.ver.get_ref(speaker) * u;
    const float box_top = ver + 4.5f * u - box_h / 2;
    const float height = std::max(9 * u, box_top + T + 2 * pad);
    ImGui::InvisibleButton("##dialog-stage", ImVec2(W, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = origin.x + W / 2;
    dl->AddRectFilled(ImVec2(cx - 8 * u, origin.y), ImVec2(cx + 8 * u, origin.y + height),
                      to_imgui(s.colors.background.get_ref(speaker)), 4.0f);
    if (p.hidden) return std::nullopt;
    const float bx = cx + main.hor.get_ref(speaker) * u - box_w / 2;
    const float by = origin.y + 4.5f * u + ver - box_h / 2;
    const float corner = radius(std::min(main.corner.get_ref(speaker) * u, std::min(box_w, box_h) / 2));
    const float line = std::max(main.line.get_ref(speaker) * u, 1.0f);
    const Color text_line = s.colors.dialog.text_line.get_ref(speaker);
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + box_w, by + box_h), to_imgui(s.colors.dialog.text_fill.get_ref(speaker)),
                      corner);
    dl->AddRect(ImVec2(bx, by), ImVec2(bx + box_w, by + box_h), to_imgui(text_line), corner, 0, line);
    float text_top = by + pad;
    if (!speaker.empty() && a.name_placement != appearance::NamePlacement::Hidden) {
        const std::string shown = gui::display_text(s.names.get(speaker));
        const ImVec2 ns = font->CalcTextSizeA(name_size, 1e30f, 0, shown.c_str(), shown.c_str() + shown.size());
        const ImU32 name_line = to_imgui(s.colors.dialog.name_line.get_ref(speaker));
        if (a.name_placement == appearance::NamePlacement::Badge) {
            const ImVec2 size(ns.x + 1.4f * pad, ns.y + 0.6f * pad);
            const ImVec2 min(bx + pad, by - size.y / 2);
            const ImVec2 max(min.x + size.x, min.y + size.y);
            const float pill = radius(size.y / 2);
            dl->AddRectFilled(min, max, to_imgui(s.colors.dialog.name_fill.get_ref(speaker)), pill);
            dl->AddRect(min, max, name_line, pill, 0, line);
            dl->AddText(font, name_size, ImVec2(min.x + (size.x - ns.x) / 2, min.y + (size.y - ns.y) / 2), name_line,
                        shown.c_str(), shown.c_str() + shown.size());
        } else {
            dl->AddText(font, name_size, ImVec2(bx + pad, text_top), name_line, shown.c_str(), shown.c_str() + shown.size());
            text_top += 1.4f * name_size;
        }
    }
    float y = text_top;
    for (const auto& [index, text] : p.visible_rows()) {
        const std::string shown = gui::display_text(text);
        dl->AddText(font, text_size, ImVec2(bx + pad, y), to_imgui(text_line), shown.c_str(), shown.c_str() + shown.size(),
                    std::max(inner_w, 1.0f));
        const ImVec2 ts =
            font->CalcTextSizeA(text_size, 1e30f, std::max(inner_w, 1.0f), shown.c_str(), shown.c_str() + shown.size());
        y += std::max(ts.y, text_size);
    }
    (void)ui;
    return std::nullopt;
}

std::optional<player::PlayerEdit> player_ui(gui::Ui& ui, player::Player& p, appearance::Appearance& a) {
    p.update(std::min(ImGui::GetIO().DeltaTime, 0.1f));
    if (p.changed) {
        p.changed = false;
        a.settings.replay(p.steps_so_far());
    }
    std::string speaker;
    if (!p.finished && p.block < p.blocks.size() && p.blocks[p.block].speaker) speaker = *p.blocks[p.block].speaker;
    p.seconds_per_letter = a.settings.player.timing.letter.get_ref(speaker);
    controls_ui(ui, p);
    if (editor_panels::is_active(ui)) {
        gui::Input& input = ui.input();
        constexpr gui::Modifiers alt{.alt = true};
        constexpr gui::Modifiers ctrl_alt{.ctrl = true, .alt = true};
        if (input.consume_key(Key::ArrowUp, alt, gui::Match::Exact)) p.hidden = true;
        if (input.consume_key(Key::ArrowDown, alt, gui::Match::Exact)) p.hidden = false;
        if (input.consume_key(Key::Space, alt, gui::Match::Exact)) p.paused = !p.paused;
        if (input.consume_key(Key::ArrowLeft, ctrl_alt, gui::Match::Exact)) p.jump_block(false);
        if (input.consume_key(Key::ArrowLeft, alt, gui::Match::Exact)) (void)p.back();
        if (input.consume_key(Key::ArrowRight, ctrl_alt, gui::Match::Exact)) p.jump_block(true);
        if (input.consume_key(Key::ArrowRight, alt, gui::Match::Exact)) (void)p.advance();
    }
    ImGui::Separator();
    return stage_ui(ui, p, a);
}

} // namespace dialog_editor::player_ui
