// The Dialog style pane and the Cast list: every edit goes to the default level of the settings
// through their parameter names; every value shown is the one in force at the preview's position.
#include "dialog/dialog_editor/ui_parts.h"

#include "platform/dialogs/dialogs.h"
#include "platform/gui/number_field.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"

#include "base/numbers.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>

namespace dialog_editor::appearance_ui {

namespace {

using novel_settings::Color;

ImVec4 to_float(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
// Adding 0.5 before the cast rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. The clamp
// holds values outside 0 to 1 at 0 or 255.
Color to_bytes(const float v[4]) {
    auto byte = [](float x) { return static_cast<std::uint8_t>(std::clamp(base::saturating_cast<int>(x * 255.0f + 0.5f), 0, 255)); };
    return Color{byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])};
}

struct ColorRow {
    const char* key;
    const char* label;
};
// Each key does double duty: it is the name written after "Color:" in the settings and the ImGui
// ID of its row.
constexpr ColorRow color_rows[] = {{"dialog-text-fill", "Box fill"},
                                   {"dialog-text-line", "Box outline and text"},
                                   {"dialog-name-fill", "Name fill"},
                                   {"dialog-name-line", "Name outline and text"},
                                   {"background", "Background"}};

// The background is kept apart from the dialog colours, so it is picked out first. Any other key
// must be one that ColorParameter::parse accepts, because the result is dereferenced at once.
novel_settings::Override<Color>& color_of(appearance::Appearance& a, std::string_view key) {
    auto& colors = a.settings.player.colors;
    if (key == "background") return colors.background;
    return colors.dialog.field(novel_settings::ColorParameter::parse(key)->part);
}

// A square as tall as a line of text, filled and outlined in the speaker's box colours.
void swatch(Color fill, Color line) {
    const float side = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawing through the draw list does not move the cursor, so the dummy item reserves the
    // square's place in the layout.
    ImGui::Dummy(ImVec2(side, side));
    // A quarter of the side, rounded to a whole number: a side of 18 gives 4.5, which becomes 5.
    const float rounding =
        static_cast<float>(std::clamp(static_cast<int>(std::lround(side * 0.25f)), 0, 255));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 far(at.x + side, at.y + side);
    draw.AddRectFilled(at, far, ImGui::ColorConvertFloat4ToU32(to_float(fill)), rounding);
    draw.AddRect(at, far, ImGui::ColorConvertFloat4ToU32(to_float(line)), rounding, 0, 1.5f);
}

} // namespace

// An empty character edits everyone's colours, a name edits that speaker's own. The value shown is
// the resolved one, so a speaker without a colour of their own starts from what they inherit.
void colors_ui(gui::Ui&, appearance::Appearance& appearance, const std::string& character) {
    for (const ColorRow& row : color_rows) {
        // The background has no per-character value in the stage, so only everyone's is edited.
        if (!character.empty() && std::string_view(row.key) == "background") continue;
        const Color now = color_of(appearance, row.key).get_ref(character);
        ImVec4 value = to_float(now);
        float v[4] = {value.x, value.y, value.z, value.w};
        ImGui::PushID(row.key);
        if (ImGui::ColorEdit4(row.label, v, ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_NoInputs)) {
            // The picker can report a change too small to move any byte. Comparing bytes drops it,
            // so a speaker gets no colour of their own that merely repeats the one in force.
            const Color next = to_bytes(v);
            if (next != now) appearance.set_character_color(character, row.key, next);
        }
        ImGui::PopID();
    }
}

void appearance_ui(gui::Ui& ui, appearance::Appearance& appearance, std::optional<std::string>& load_error) {
    // Scrolled with the wheel and drawn without a scroll bar, whose grab would lag the pane's size
    // by a frame whenever the dock is rearranged.
    ImGui::SetCursorScreenPos(ui.rect().min);
    ImGui::BeginChild("dialog-style", ImVec2(ui.rect().width(), ui.rect().height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    {
        gui::Ui& area = ui;
        // Unwrapped, so the pane's height never depends on whether its scroll bar shows.
        ImGui::TextUnformatted("These values are the default level");
        ImGui::TextUnformatted("of the settings the game resolves.");
        if (ImGui::Button(gui::display_text("Load a .vng\u2026").c_str())) {
            // Cleared before the dialog opens, so an old message goes away even when no file is
            // chosen.
            load_error.reset();
            if (auto path = dialogs::open_file(std::nullopt, {dialogs::Filter{"Project", {"vng"}}})) {
                if (auto loaded = appearance.settings.load_config(*path); !loaded)
                    load_error = fmt::format("Loading failed: {}", loaded.error().message());
            }
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read a project file's parameters and characters");
        if (load_error) gui::text(*load_error);
        ImGui::Separator();
        ImGui::TextUnformatted("Shape");
        if (ImGui::Button(gui::display_text("\u25a0 Square").c_str())) appearance.set_layout("corner", 0);
        ImGui::SameLine();
        if (ImGui::Button(gui::display_text("\u23f9 Rounded").c_str())) appearance.set_layout("corner", 0.25f);
        ImGui::SameLine();
        if (ImGui::Button(gui::display_text("\u23fa Pill").c_str())) appearance.pill();
        ImGui::Separator();
        ImGui::TextUnformatted("Geometry (world units)");
        auto& main = appearance.settings.player.layout.main;
        // The value pointer is for reading the current number; the key is what an edit is written
        // under.
        struct Row {
            const char* key;
            const char* label;
            float min, max;
            novel_settings::Override<float>* value;
        };
        // Half the shorter side, past which opposite corners would overlap: 10 by 3 gives 1.5. If
        // one side is NaN the other decides, and if both are, the slider's upper end falls to 0.
        const float corner_max = 0.5f * base::min_ignore_nan(main.width.get_ref(""), main.height.get_ref(""));
        const Row rows[] = {{"hor", "Horizontal", -8, 8, &main.hor},           {"ver", "Vertical", -6, 6, &main.ver},
                            {"width", "Width", 2, 20, &main.width},           {"height", "Height", 0.5f, 8, &main.height},
                            {"line", "Outline width", 0, 0.2f, &main.line},  {"text-size", "Text size", 0.1f, 1, &main.text_size},
                            {"name-size", "Name size", 0.05f, 0.8f, &main.name_size},
                            {"corner", "Corner radius", 0, std::isnan(corner_max) ? 0 : corner_max, &main.corner}};
        for (const Row& row : rows) {
            // The slider works on a copy, so that a change reaches the settings through set_layout
            // and not by writing into the override.
            float v = row.value->get_ref("");
            if (gui::slider_float(row.label, &v, row.min, row.max)) appearance.set_layout(row.key, v);
        }
        // Zoom belongs to the preview alone, so the slider writes the field directly and no
        // setting is involved.
        gui::slider_float("Preview zoom", &appearance.zoom, 12, 120);
        ImGui::Separator();
        ImGui::TextUnformatted("Speaker name");
        using P = appearance::NamePlacement;
        const std::pair<const char*, P> places[] = {{"Badge", P::Badge}, {"Inside", P::Inside}, {"Hidden", P::Hidden}};
        for (std::size_t i = 0; i < 3; ++i) {
            if (i > 0) ImGui::SameLine();
            // The explicit text size keeps each choice as wide as its word. With the default size
            // a Selectable fills the rest of the row and leaves no room for the next one.
            if (ImGui::Selectable(places[i].first, appearance.name_placement == places[i].second, 0,
                                  ImGui::CalcTextSize(places[i].first)))
                appearance.name_placement = places[i].second;
        }
        ImGui::Separator();
        colors_ui(area, appearance, "");
    }
    // ImGui wants EndChild whatever BeginChild returned, so neither call depends on a condition.
    ImGui::EndChild();
}

// Draws one entry per speaker, with the colours and shown name in force for them. The name from
// the file stays the key for lookups and edits, while the shown name is only a setting, so editing
// it leaves the script alone.
void character_ui(gui::Ui& ui, appearance::Appearance& appearance,
                  const std::vector<std::pair<std::string, std::size_t>>& cast) {
    if (cast.empty()) {
        ImGui::TextDisabled("Nobody speaks in this file yet.");
        return;
    }
    ImGui::TextUnformatted("Everyone the file gives a name, and how they are drawn.");
    ImGui::Separator();
    auto& player = appearance.settings.player;
    for (const auto& [name, count] : cast) {
        swatch(player.colors.dialog.text_fill.get_ref(name), player.colors.dialog.text_line.get_ref(name));
        ImGui::SameLine();
        gui::text(player.names.get(name));
        ImGui::SameLine();
        ImGui::TextDisabled("%s", lines_text(count).c_str());
        // Every entry repeats the labels "Appearance" and "##shown-as", so the speaker's name is
        // needed to tell their IDs apart. As it is the file's name and not the shown one, a header
        // stays open while the shown name is being typed.
        ImGui::PushID(name.c_str());
        if (ImGui::CollapsingHeader("Appearance")) {
            std::string shown = player.names.get(name);
            // Three fifths of the free width but at least 80: 200 gives 120, while 100 would give
            // 60 and is raised to 80.
            ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x * 0.6f, 80.0f));
            if (gui::input_text("##shown-as", shown)) appearance.set_display_name(name, shown);
            ImGui::SameLine();
            ImGui::TextUnformatted("Shown as");
            colors_ui(ui, appearance, name);
        }
        ImGui::PopID();
        ImGui::Separator();
    }
}

// Only a count of one is singular, so zero reads "0 lines".
std::string lines_text(std::size_t count) {
    return count == 1 ? std::string("1 line") : fmt::format("{} lines", count);
}

} // namespace dialog_editor::appearance_ui
