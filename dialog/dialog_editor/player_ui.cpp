// The Preview pane's body: the playback strip and the 16:9 stage with the main dialogue box, the
// speaker's name and the typed lines, sized and coloured by the settings in force at the current
// position. Text is painted at the stage's own sizes through the draw list.
#include "dialog/dialog_editor/ui_parts.h"

#include "panels/panel.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

#include "base/numbers.h"

#include <imgui.h>
#include <imgui_stdlib.h>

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

namespace {

bool contains(const ImVec2& min, const ImVec2& max, ImVec2 p) { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }

struct Spot {
    ImVec2 min, max;
};

// The in-place field over what it replaces, at that text's size: a region of its own whose font
// is scaled to the size (the baked font stays as it is).
std::optional<player::PlayerEdit> edit_field(gui::Ui& ui, player::Player& p, const Spot& spot, float size, ImU32 color) {
    std::string* text = nullptr;
    auto& box = p.blocks[p.block];
    if (p.edit.kind == player::EditSelection::Kind::Speaker) {
        if (box.speaker) text = &*box.speaker;
    } else if (p.edit.step < box.steps.size()) {
        if (auto* t = std::get_if<player::Step::Text>(&box.steps[p.edit.step].kind)) text = &t->text;
    }
    if (!text) return std::nullopt;
    const bool enter = ui.input().key_pressed(Key::Enter);
    bool changed = false, lost = false;
    const gui::Rect area{spot.min, ImVec2(spot.max.x, std::max(spot.max.y, spot.min.y + size))};
    ui.child("dialog-stage-edit", area, [&](gui::Ui&) {
        // The region keeps its scale between frames: measure the unscaled size first.
        ImGui::SetWindowFontScale(1.0f);
        ImGui::SetWindowFontScale(size / std::max(ImGui::GetFontSize(), 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::SetNextItemWidth(area.width());
        // Taking the keyboard would select the whole line; the caret goes to its end instead.
        bool& to_end = ui.memory<bool>(ui.make_id("dialog-stage-edit-caret"));
        if (p.focus_editor) {
            p.focus_editor = false;
            to_end = true;
            ImGui::SetKeyboardFocusHere();
        }
        auto place = [](ImGuiInputTextCallbackData* data) {
            bool& flag = *static_cast<bool*>(data->UserData);
            if (flag) {
                data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
                flag = false;
            }
            return 0;
        };
        changed = ImGui::InputText("##stage-edit", text, ImGuiInputTextFlags_CallbackAlways, place, &to_end);
        lost = ImGui::IsItemDeactivated();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
    });
    if (lost) {
        if (enter && p.edit.kind == player::EditSelection::Kind::Step) {
            p.begin_draft();
        } else {
            p.edit = {};
            p.discard_draft();
        }
        return std::nullopt;
    }
    if (!changed) return std::nullopt;
    p.reveal_line();
    return p.edit_target();
}

} // namespace

std::optional<player::PlayerEdit> stage_ui(gui::Ui& ui, player::Player& p, appearance::Appearance& a) {
    using Kind = player::EditSelection::Kind;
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
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = origin.x + W / 2;
    dl->AddRectFilled(ImVec2(cx - 8 * u, origin.y), ImVec2(cx + 8 * u, origin.y + height),
                      to_imgui(s.colors.background.get_ref(speaker)), 4.0f);
    if (p.hidden) {
        if (p.edit.kind != Kind::None) {
            p.edit = {};
            p.discard_draft();
        }
        return std::nullopt;
    }
    const float bx = cx + main.hor.get_ref(speaker) * u - box_w / 2;
    const float by = origin.y + 4.5f * u + ver - box_h / 2;
    const float corner = radius(std::min(main.corner.get_ref(speaker) * u, std::min(box_w, box_h) / 2));
    const float line = std::max(main.line.get_ref(speaker) * u, 1.0f);
    const Color text_line = s.colors.dialog.text_line.get_ref(speaker);
    const ImU32 name_color = to_imgui(s.colors.dialog.name_line.get_ref(speaker));
    dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + box_w, by + box_h), to_imgui(s.colors.dialog.text_fill.get_ref(speaker)),
                      corner);
    dl->AddRect(ImVec2(bx, by), ImVec2(bx + box_w, by + box_h), to_imgui(text_line), corner, 0, line);
    float text_top = by + pad;
    std::optional<Spot> name_spot;
    if (!speaker.empty() && a.name_placement != appearance::NamePlacement::Hidden) {
        const std::string shown = gui::display_text(s.names.get(speaker));
        const ImVec2 ns = font->CalcTextSizeA(name_size, 1e30f, 0, shown.c_str(), shown.c_str() + shown.size());
        const bool editing = p.edit.kind == Kind::Speaker;
        ImVec2 at;
        if (a.name_placement == appearance::NamePlacement::Badge) {
            const ImVec2 size(ns.x + 1.4f * pad, ns.y + 0.6f * pad);
            const ImVec2 min(bx + pad, by - size.y / 2);
            const ImVec2 max(min.x + size.x, min.y + size.y);
            const float pill = radius(size.y / 2);
            dl->AddRectFilled(min, max, to_imgui(s.colors.dialog.name_fill.get_ref(speaker)), pill);
            dl->AddRect(min, max, name_color, pill, 0, line);
            at = ImVec2(min.x + (size.x - ns.x) / 2, min.y + (size.y - ns.y) / 2);
        } else {
            at = ImVec2(bx + pad, text_top);
            text_top += 1.4f * name_size;
        }
        if (!editing) dl->AddText(font, name_size, at, name_color, shown.c_str(), shown.c_str() + shown.size());
        name_spot = Spot{at, ImVec2(at.x + ns.x + 2 * name_size, at.y + ns.y)};
    }
    float y = text_top;
    std::vector<std::pair<std::size_t, Spot>> row_spots;
    for (const auto& [index, text] : p.visible_rows()) {
        const std::string shown = gui::display_text(text);
        const float wrap = std::max(inner_w, 1.0f);
        const ImVec2 ts = font->CalcTextSizeA(text_size, 1e30f, wrap, shown.c_str(), shown.c_str() + shown.size());
        const float h = std::max(ts.y, text_size);
        if (!(p.edit.kind == Kind::Step && p.edit.step == index))
            dl->AddText(font, text_size, ImVec2(bx + pad, y), to_imgui(text_line), shown.c_str(), shown.c_str() + shown.size(),
                        wrap);
        row_spots.emplace_back(index, Spot{ImVec2(bx + pad, y), ImVec2(bx + pad + wrap, y + h)});
        y += h;
    }
    // The box waits for a step on: nothing more to type in it.
    if (!p.finished && p.block < p.blocks.size()) {
        const auto& steps = p.blocks[p.block].steps;
        bool more = false;
        for (std::size_t i = p.step + 1; i < steps.size() && !more; ++i)
            more = std::holds_alternative<player::Step::Text>(steps[i].kind);
        const auto* current = p.current_text();
        if (!more && (!current || p.shown >= current->text.size())) {
            const std::string mark = gui::display_text("\u23f7");
            const float size = text_size * 0.8f;
            const ImVec2 ms = font->CalcTextSizeA(size, 1e30f, 0, mark.c_str(), mark.c_str() + mark.size());
            dl->AddText(font, size, ImVec2(bx + box_w - pad - ms.x, by + box_h - pad - ms.y), to_imgui(text_line),
                        mark.c_str(), mark.c_str() + mark.size());
        }
    }
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (clicked && ImGui::IsMousePosValid(&pointer) && !p.finished && p.block < p.blocks.size()) {
        bool chosen = false;
        if (name_spot && contains(name_spot->min, name_spot->max, pointer) && p.edit.kind != Kind::Speaker &&
            p.blocks[p.block].speaker) {
            p.discard_draft();
            p.edit = player::EditSelection{Kind::Speaker, 0};
            chosen = true;
        } else {
            for (const auto& [index, spot] : row_spots) {
                if (!contains(spot.min, spot.max, pointer) || (p.edit.kind == Kind::Step && p.edit.step == index)) continue;
                std::size_t at = index;
                if (p.draft && *p.draft != index) {
                    if (at > *p.draft) --at;
                    p.discard_draft();
                }
                p.edit = player::EditSelection{Kind::Step, at};
                chosen = true;
                break;
            }
        }
        if (chosen) {
            p.focus_editor = true;
            p.paused = true;
            const auto* current = p.current_text();
            p.shown = current ? current->text.size() : 0;
            p.timer = 0;
        }
    }
    if (p.edit.kind == Kind::None) return std::nullopt;
    std::optional<Spot> spot;
    float size = text_size;
    ImU32 color = to_imgui(text_line);
    if (p.edit.kind == Kind::Speaker) {
        spot = name_spot;
        size = name_size;
        color = name_color;
    } else {
        for (const auto& [index, r] : row_spots)
            if (index == p.edit.step) spot = r;
    }
    if (!spot || p.block >= p.blocks.size()) {
        p.edit = {};
        p.discard_draft();
        return std::nullopt;
    }
    return edit_field(ui, p, *spot, size, color);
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
