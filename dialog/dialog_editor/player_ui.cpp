// The Preview pane's body: the playback strip and the 16:9 stage with the main dialogue box, the
// speaker's name and the typed lines, sized and coloured by the settings in force at the current
// position. Text is painted at the stage's own sizes through the draw list.
#include "dialog/dialog_editor/ui_parts.h"

#include "panels/panel.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"

#include "base/numbers.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>

namespace dialog_editor::player_ui {

namespace {

using gui::Key;
using novel_settings::Color;

ImU32 to_imgui(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// A radius for the draw list: rounded, NaN as 0, within 0..255.
float radius(float value) { return static_cast<float>(std::clamp(base::saturating_cast<int>(std::round(value)), 0, 255)); }

// The hover text goes through a "%s" format, so a percent sign in it is not read as a format
// directive. The hover test refers to the last item submitted and must come right after the
// button.
bool hover_button(const char* label, const char* hover) {
    const bool clicked = ImGui::Button(gui::display_text(label).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

// Wrapped height of the visible rows at `size`.
float overflow_height(const player::Player& p, ImFont* font, float size, float wrap) {
    float total = 0;
    for (const auto& [index, text] : p.visible_rows()) {
        // ImGui treats a wrap width of zero as no wrapping, and a narrow box with wide padding can
        // bring the inner width to zero or below, hence the floor of 1. A row also counts as at
        // least one line high, so an empty one still takes space.
        const ImVec2 s = font->CalcTextSizeA(size, 1e30f, std::max(wrap, 1.0f), text.c_str(), text.c_str() + text.size());
        total += std::max(s.y, size);
    }
    return total;
}

} // namespace

// Draws the playback strip and applies its clicks straight to the player. The results of back and
// advance are dropped because the player's own finished flag drives the text shown at the end.
void controls_ui(gui::Ui&, player::Player& p) {
    if (hover_button("\u23ee", "Restart")) {
        p.edit = {};
        // With block set to 0, jump_block(false) takes its first-box branch, which types the
        // section again from the first letter and settles past leading event rows. From a later
        // block it would go back by one box only.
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
    // The explicit size keeps the Selectable as wide as its symbol; by default it would stretch
    // over the rest of the row.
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

// The lower edges belong to the rectangle and the upper ones do not, so stacked rows never both
// claim a point. With rows at 100 to 120 and 120 to 140, a pointer at 120 hits the second.
bool contains(const ImVec2& min, const ImVec2& max, ImVec2 p) { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }

struct Spot {
    ImVec2 min, max;
};

// The in-place field over what it replaces, at that text's size: a region of its own whose font
// is scaled to the size (the baked font stays as it is).
std::optional<player::PlayerEdit> edit_field(gui::Ui& ui, player::Player& p, const Spot& spot, float size, ImU32 color) {
    // Points into the player's own blocks, so typing changes the preview's copy at once. The
    // document learns of it only through the PlayerEdit returned at the end.
    std::string* text = nullptr;
    auto& box = p.blocks[p.block];
    if (p.edit.kind == player::EditSelection::Kind::Speaker) {
        if (box.speaker) text = &*box.speaker;
    } else if (p.edit.step < box.steps.size()) {
        if (auto* t = std::get_if<player::Step::Text>(&box.steps[p.edit.step].kind)) text = &t->text;
    }
    if (!text) return std::nullopt;
    // Enter by itself does nothing here; it only decides, once the field has lost the keyboard,
    // whether a new row is opened.
    const bool enter = ui.input().key_pressed(Key::Enter);
    bool changed = false, lost = false;
    const gui::Rect area{spot.min, ImVec2(spot.max.x, std::max(spot.max.y, spot.min.y + size))};
    ui.child("dialog-stage-edit", area, [&](gui::Ui&) {
        // The region keeps its scale between frames: measure the unscaled size first.
        ImGui::SetWindowFontScale(1.0f);
        // The scale is the wanted size over the unscaled one: a text size of 36 over a font of 18
        // gives 2. The floor of 1 avoids a division by zero.
        ImGui::SetWindowFontScale(size / std::max(ImGui::GetFontSize(), 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        // A clear frame and zero padding let the stage's box show through and put the letters
        // where the painted text would stand.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        ImGui::SetNextItemWidth(area.width());
        // Taking the keyboard would select the whole line; the caret goes to its end instead.
        bool& to_end = ui.memory<bool>(ui.make_id("dialog-stage-edit-caret"));
        // The request is used up once, or the field would grab the keyboard again each frame.
        // SetKeyboardFocusHere applies to the next item, so it has to come before the input. The
        // caret flag lives in the ui's memory because the callback may first run in a later frame.
        if (p.focus_editor) {
            p.focus_editor = false;
            to_end = true;
            ImGui::SetKeyboardFocusHere();
        }
        // Runs while the field is active, but moves the caret only while the flag is set and then
        // clears it; otherwise the user could not move the caret away from the end.
        auto place = [](ImGuiInputTextCallbackData* data) {
            bool& flag = *static_cast<bool*>(data->UserData);
            if (flag) {
                data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
                flag = false;
            }
            return 0;
        };
        changed = gui::input_text("##stage-edit", *text, ImGuiInputTextFlags_CallbackAlways, nullptr, place, &to_end);
        lost = ImGui::IsItemDeactivated();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
    });
    // Handled after the region is closed, since begin_draft and discard_draft insert or erase
    // steps and could leave the text pointer dangling while the field still uses it. Enter in a
    // line opens a draft below it, while Enter in the speaker field just ends the edit.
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
    // The line has just changed length, so shown is set to its new end before the edit is
    // reported. The edit is built from the text already changed in the player, and is empty for a
    // blank draft.
    p.reveal_line();
    return p.edit_target();
}

} // namespace

namespace {

using Kind = player::EditSelection::Kind;

// The dialog box of the current speaker on the stage, in screen units: its place, its sizes and its
// colours, scaled from the layout's 16 x 9 units.
struct StageBox {
    std::string speaker;
    ImFont* font = nullptr;
    float u = 1, pad = 0, text_size = 1, name_size = 1, box_w = 1, box_h = 1, inner_w = 0;
    float width = 1, stage_height = 0, cx = 0;
    float bx = 0, by = 0, corner = 0, line = 1;
    Color text_line{};
    ImU32 name_color = 0;

    // Works out the geometry once per frame so that the drawing functions and the click areas
    // agree. The speaker is settled first because the sizes and colours below are looked up by
    // that name; it stays empty when playback is finished or the box has no speaker.
    StageBox(const player::Player& p, const appearance::Appearance& a, ImVec2 origin, ImVec2 avail) {
        const auto& main = a.settings.player.layout.main;
        if (!p.finished && p.block < p.blocks.size() && p.blocks[p.block].speaker) {
            speaker = *p.blocks[p.block].speaker;
            if (speaker == "I") speaker = p.you_name;
        }
        const float W = std::max(avail.x, 1.0f);
        const float H = std::max(avail.y, 1.0f);
        width = W;
        // One unit is the largest that fits 16 by 9 into the space, capped by the zoom and never
        // below one pixel. A space of 800 by 600 gives min(50, 66.7) = 50 if the zoom is not
        // smaller.
        u = std::max(base::min_ignore_nan(base::min_ignore_nan(W / 16.0f, H / 9.0f), a.zoom), 1.0f);
        // At least 0.2 units, so that text keeps off the border even when the corners are square.
        // With u = 50 that is 10 pixels.
        pad = std::max(main.corner.get_ref(speaker), 0.2f) * u;
        font = ImGui::GetFont();
        text_size = std::max(main.text_size.get_ref(speaker) * u, 1.0f);
        name_size = std::max(main.name_size.get_ref(speaker) * u, 1.0f);
        box_w = std::max(main.width.get_ref(speaker) * u, 1.0f);
        box_h = std::max(main.height.get_ref(speaker) * u, 1.0f);
        inner_w = box_w - 2 * pad;
        const float T = overflow_height(p, font, text_size, inner_w);
        const float ver = main.ver.get_ref(speaker) * u;
        const float box_top = ver + 4.5f * u - box_h / 2;
        // The stage grows past its 9 units when the rows run below it. With u = 50, a box top at
        // 175, rows 400 high and a pad of 10, it becomes max(450, 595) = 595.
        stage_height = std::max(9 * u, box_top + T + 2 * pad);
        cx = origin.x + W / 2;
        bx = cx + main.hor.get_ref(speaker) * u - box_w / 2;
        by = origin.y + 4.5f * u + ver - box_h / 2;
        // Limited to half the shorter side, beyond which the arcs would overlap: a corner of 40
        // pixels on a 200 by 60 box becomes 30.
        corner = radius(std::min(main.corner.get_ref(speaker) * u, std::min(box_w, box_h) / 2));
        line = std::max(main.line.get_ref(speaker) * u, 1.0f);
        text_line = a.settings.player.colors.dialog.text_line.get_ref(speaker);
        name_color = to_imgui(a.settings.player.colors.dialog.name_line.get_ref(speaker));
    }
};

// The speaker's name, as a badge on the box's edge or as a line above the text (moving the text
// down); where it is, for clicks. None when there is no name to show.
std::optional<Spot> draw_name(ImDrawList* dl, const player::Player& p, const appearance::Appearance& a,
                              const StageBox& box, float& text_top) {
    if (box.speaker.empty() || a.name_placement == appearance::NamePlacement::Hidden) return std::nullopt;
    const auto& s = a.settings.player;
    // The displayed name can differ from the speaker, which remains the key for the colour lookups
    // below.
    const std::string shown = gui::display_text(s.names.get(box.speaker));
    const ImVec2 ns =
        box.font->CalcTextSizeA(box.name_size, 1e30f, 0, shown.c_str(), shown.c_str() + shown.size());
    ImVec2 at;
    if (a.name_placement == appearance::NamePlacement::Badge) {
        // The badge is centred on the box's top edge. With a pad of 10 and a name of 60 by 20, it
        // measures 74 by 26 and starts 13 pixels above the box.
        const ImVec2 size(ns.x + 1.4f * box.pad, ns.y + 0.6f * box.pad);
        const ImVec2 min(box.bx + box.pad, box.by - size.y / 2);
        const ImVec2 max(min.x + size.x, min.y + size.y);
        const float pill = radius(size.y / 2);
        dl->AddRectFilled(min, max, to_imgui(s.colors.dialog.name_fill.get_ref(box.speaker)), pill);
        dl->AddRect(min, max, box.name_color, pill, 0, box.line);
        at = ImVec2(min.x + (size.x - ns.x) / 2, min.y + (size.y - ns.y) / 2);
    } else {
        at = ImVec2(box.bx + box.pad, text_top);
        // Changes the caller's value, which then places the first text row below the name.
        text_top += 1.4f * box.name_size;
    }
    // While the speaker is edited, the field paints the name; drawing it here too would show it
    // twice.
    if (p.edit.kind != Kind::Speaker)
        dl->AddText(box.font, box.name_size, at, box.name_color, shown.c_str(), shown.c_str() + shown.size());
    // The area runs two name sizes past the text and later becomes the field's area, which leaves
    // room to type a longer name.
    return Spot{at, ImVec2(at.x + ns.x + 2 * box.name_size, at.y + ns.y)};
}

// The visible rows of text, wrapped in the box (the one being edited is left to its field); where
// each row is, for clicks.
std::vector<std::pair<std::size_t, Spot>> draw_rows(ImDrawList* dl, const player::Player& p,
                                                    const StageBox& box, float top) {
    float y = top;
    std::vector<std::pair<std::size_t, Spot>> row_spots;
    for (const auto& [index, text] : p.visible_rows()) {
        const std::string shown = gui::display_text(text);
        const float wrap = std::max(box.inner_w, 1.0f);
        const ImVec2 ts =
            box.font->CalcTextSizeA(box.text_size, 1e30f, wrap, shown.c_str(), shown.c_str() + shown.size());
        const float h = std::max(ts.y, box.text_size);
        // The edited row is skipped in painting only. It is still measured and recorded, so that
        // the rows below keep their place and the field gets its area.
        if (!(p.edit.kind == Kind::Step && p.edit.step == index))
            dl->AddText(box.font, box.text_size, ImVec2(box.bx + box.pad, y), to_imgui(box.text_line),
                        shown.c_str(), shown.c_str() + shown.size(), wrap);
        // The index is the step's position in its block, not its document row, and is what
        // EditSelection::step expects. The area spans the full wrap width, so a click to the right
        // of a short line still hits it.
        row_spots.emplace_back(index,
                               Spot{ImVec2(box.bx + box.pad, y), ImVec2(box.bx + box.pad + wrap, y + h)});
        y += h;
    }
    return row_spots;
}

// The box waits for a step on, with nothing more to type in it: a mark in its corner says so.
void draw_continue_mark(ImDrawList* dl, const player::Player& p, const StageBox& box) {
    // Follows the waiting rule of Player::update: event rows after the current line do not count
    // as more to type. With steps text, event and a fully shown line at 0, the mark appears; a
    // text step at 2 would suppress it.
    if (p.finished || p.block >= p.blocks.size()) return;
    const auto& steps = p.blocks[p.block].steps;
    bool more = false;
    for (std::size_t i = p.step + 1; i < steps.size() && !more; ++i)
        more = std::holds_alternative<player::Step::Text>(steps[i].kind);
    const auto* current = p.current_text();
    if (more || (current && p.shown < current->text.size())) return;
    const std::string mark = gui::display_text("\u23f7");
    const float size = box.text_size * 0.8f;
    const ImVec2 ms = box.font->CalcTextSizeA(size, 1e30f, 0, mark.c_str(), mark.c_str() + mark.size());
    dl->AddText(box.font, size,
                ImVec2(box.bx + box.box_w - box.pad - ms.x, box.by + box.box_h - box.pad - ms.y),
                to_imgui(box.text_line), mark.c_str(), mark.c_str() + mark.size());
}

// A click on the name or on a row starts editing it (a draft row elsewhere is dropped first), and
// pauses the player with the current text shown whole.
void choose_edit(player::Player& p, ImVec2 pointer, const std::optional<Spot>& name_spot,
                 const std::vector<std::pair<std::size_t, Spot>>& row_spots) {
    bool chosen = false;
    // The block index is used unchecked here, so the caller must have tested it. A click on the
    // name already being edited is left to its field, as choosing it again would pull the caret to
    // the end.
    if (name_spot && contains(name_spot->min, name_spot->max, pointer) && p.edit.kind != Kind::Speaker &&
        p.blocks[p.block].speaker) {
        p.discard_draft();
        p.edit = player::EditSelection{Kind::Speaker, 0};
        chosen = true;
    } else {
        for (const auto& [index, spot] : row_spots) {
            if (!contains(spot.min, spot.max, pointer) || (p.edit.kind == Kind::Step && p.edit.step == index))
                continue;
            // Dropping the draft moves later steps down by one, so the clicked index follows: with
            // the draft at 2, a click on 4 selects 3. This has to be worked out before
            // discard_draft clears the draft's index.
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
    if (!chosen) return;
    p.focus_editor = true;
    p.paused = true;
    // Looked up only now, because dropping a draft may have moved the current step.
    const auto* current = p.current_text();
    p.shown = current ? current->text.size() : 0;
    p.timer = 0;
}

} // namespace

// Draws the stage from back to front, takes the click and then lays the edit field on top. The
// cursor position and free space are read before the invisible button, which reserves the area and
// moves the cursor on.
std::optional<player::PlayerEdit> stage_ui(gui::Ui& ui, player::Player& p, appearance::Appearance& a) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const StageBox box(p, a, origin, ImGui::GetContentRegionAvail());
    const auto& colors = a.settings.player.colors;
    ImGui::InvisibleButton("##dialog-stage", ImVec2(box.width, box.stage_height));
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The background is 16 units wide around the centre: with u = 50 it reaches 400 pixels to
    // either side and leaves the rest of a wider pane bare.
    dl->AddRectFilled(ImVec2(box.cx - 8 * box.u, origin.y),
                      ImVec2(box.cx + 8 * box.u, origin.y + box.stage_height),
                      to_imgui(colors.background.get_ref(box.speaker)), 4.0f);
    // With the box hidden there is nowhere to put a field, so a running edit ends and its draft
    // goes with it.
    if (p.hidden) {
        if (p.edit.kind != Kind::None) {
            p.edit = {};
            p.discard_draft();
        }
        return std::nullopt;
    }
    dl->AddRectFilled(ImVec2(box.bx, box.by), ImVec2(box.bx + box.box_w, box.by + box.box_h),
                      to_imgui(colors.dialog.text_fill.get_ref(box.speaker)), box.corner);
    dl->AddRect(ImVec2(box.bx, box.by), ImVec2(box.bx + box.box_w, box.by + box.box_h),
                to_imgui(box.text_line), box.corner, 0, box.line);
    float text_top = box.by + box.pad;
    // Has to run before draw_rows, as it may move text_top down to make room for the name.
    const std::optional<Spot> name_spot = draw_name(dl, p, a, box, text_top);
    const auto row_spots = draw_rows(dl, p, box, text_top);
    draw_continue_mark(dl, p, box);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (clicked && ImGui::IsMousePosValid(&pointer) && !p.finished && p.block < p.blocks.size())
        choose_edit(p, pointer, name_spot, row_spots);

    // The field of what is being edited, over where it was drawn.
    if (p.edit.kind == Kind::None) return std::nullopt;
    std::optional<Spot> spot;
    float size = box.text_size;
    ImU32 color = to_imgui(box.text_line);
    if (p.edit.kind == Kind::Speaker) {
        spot = name_spot;
        size = box.name_size;
        color = box.name_color;
    } else {
        for (const auto& [index, r] : row_spots)
            if (index == p.edit.step) spot = r;
    }
    // The edited item may no longer be drawn, for instance when the name placement is switched to
    // hidden or the player has moved to before that row. The edit then ends instead of leaving a
    // selection without a field.
    if (!spot || p.block >= p.blocks.size()) {
        p.edit = {};
        p.discard_draft();
        return std::nullopt;
    }
    return edit_field(ui, p, *spot, size, color);
}

// Runs one frame: time first, then the settings for the position reached, then buttons and keys,
// and the stage last so that it draws the position they leave. The returned edit is for the caller
// to apply to the document.
std::optional<player::PlayerEdit> player_ui(gui::Ui& ui, player::Player& p, appearance::Appearance& a) {
    // The cap keeps a long stall from typing out a burst of text: at 0.03 seconds a letter, one
    // frame adds time for about three letters.
    p.update(std::min(ImGui::GetIO().DeltaTime, 0.1f));
    // Letters still to show come with time alone: the window stays awake for them.
    if (p.typing()) ui.context().wake_soon();
    // The flag is cleared before the replay and set again by later moves, so a button or key press
    // below leads to a replay in the next frame. The full list of steps is passed, not just the
    // newest one.
    if (p.changed) {
        p.changed = false;
        a.settings.replay(p.steps_so_far());
    }
    std::string speaker;
    if (!p.finished && p.block < p.blocks.size() && p.blocks[p.block].speaker) speaker = *p.blocks[p.block].speaker;
    // Set after update, so a change of speaker affects the typing speed from the next frame on.
    p.seconds_per_letter = a.settings.player.timing.letter.get_ref(speaker);
    controls_ui(ui, p);
    if (editor_panels::is_active(ui)) {
        gui::Input& input = ui.input();
        constexpr gui::Modifiers alt{.alt = true};
        constexpr gui::Modifiers ctrl_alt{.ctrl = true, .alt = true};
        if (input.consume_key(Key::ArrowUp, alt, gui::Match::Exact)) p.hidden = true;
        if (input.consume_key(Key::ArrowDown, alt, gui::Match::Exact)) p.hidden = false;
        if (input.consume_key(Key::Space, alt, gui::Match::Exact)) p.paused = !p.paused;
        // Each shortcut asks for its exact modifiers, so Ctrl+Alt+Left jumps a block without also
        // counting as the Alt+Left line step.
        if (input.consume_key(Key::ArrowLeft, ctrl_alt, gui::Match::Exact)) p.jump_block(false);
        if (input.consume_key(Key::ArrowLeft, alt, gui::Match::Exact)) (void)p.back();
        if (input.consume_key(Key::ArrowRight, ctrl_alt, gui::Match::Exact)) p.jump_block(true);
        if (input.consume_key(Key::ArrowRight, alt, gui::Match::Exact)) (void)p.advance();
    }
    ImGui::Separator();
    return stage_ui(ui, p, a);
}

} // namespace dialog_editor::player_ui
