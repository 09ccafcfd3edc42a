// The Motifs tab: one card per motif with a miniature of its notes, opening a motif for note
// editing, adding one, placing the selected one on the current layer, and firing stingers.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include "base/numbers.h"
#include "song_editor/gui/library.h"
#include "song_editor/gui/library_kit.h"
#include "song_editor/ops.h"

namespace melvarn::ui::motifs {

// Hashes the name's bytes with 32-bit FNV-1a, where unsigned overflow is part of the method, and
// uses the hash to pick a hue. The colour depends on the name alone, so it is the same in each
// session and changes when the motif is renamed.
ImU32 motif_colour(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    // The hue counts sixths of the colour circle, from 0 up to but not including 6, so its whole
    // part selects the case below. At 90 degrees it is 1.5: `x` is 0.23, giving red 0.23, green
    // 0.46 and blue 0.
    const float hue = static_cast<float>(h % 360) / 60.0f;
    const float c = 0.46f;
    const float x = c * (1 - std::fabs(std::fmod(hue, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    // Lifts each channel by 0.46 so that no motif is too dark for the card behind it: 0, 0.23 and
    // 0.46 become 117, 175 and 234.
    auto channel = [](float v) { return static_cast<int>(std::clamp((v + 0.46f) * 255.0f, 0.0f, 255.0f)); };
    return IM_COL32(channel(r), channel(g), channel(b), 255);
}

std::vector<Segment> miniature(std::span<const sulvane::Note> notes, const gui::Rect& area) {
    std::vector<Segment> out;
    // With no notes the lowest and highest pitch would stay infinite and the scale below would
    // mean nothing.
    if (notes.empty()) return out;
    std::vector<float> glides;
    glides.reserve(notes.size());
    float lowest = INFINITY, highest = -INFINITY, end = 0;
    for (const auto& note : notes) {
        const float glide = curves::glide(note.pitch_curve());
        glides.push_back(glide);
        // Both the start pitch and the pitch after the glide widen the range, so a sloping segment
        // stays inside the area at either end.
        lowest = base::min_ignore_nan(lowest, base::min_ignore_nan(note.pitch, note.pitch + glide));
        highest = base::max_ignore_nan(highest, base::max_ignore_nan(note.pitch, note.pitch + glide));
        end = base::max_ignore_nan(end, note.start + note.duration());
    }
    // A motif on a single pitch would divide by zero; with a span of at least 1 it lies flat on
    // the bottom edge instead.
    const float span = base::max_ignore_nan(highest - lowest, 1.0f);
    // Time is measured from beat 0, not from the first note, so a rest at the beginning shows as a
    // gap on the left.
    const float length = base::max_ignore_nan(end, 0.001f);
    const float left = area.min.x, bottom = area.max.y, width = area.width(), height = area.height();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& note = notes[i];
        const float x0 = left + width * note.start / length;
        // Keeps even the shortest note one pixel wide, so it does not vanish.
        const float x1 = std::max(left + width * (note.start + note.duration()) / length, x0 + 1);
        // Screen y grows downwards, hence the subtraction from the bottom. With pitches 60 to 64
        // in an area 23 pixels high, pitch 62 lies 11.5 pixels above the bottom edge.
        out.push_back({{x0, bottom - height * (note.pitch - lowest) / span},
                       {x1, bottom - height * (note.pitch + glides[i] - lowest) / span}});
    }
    return out;
}

void motifs_section(App& app, gui::Ui& ui) {
    std::optional<std::string> clicked, stinger;
    // Points into the live selection, so it may be used only while the list is drawn: a click
    // handled further down replaces that selection.
    const auto* selected = std::get_if<selection::Motif>(&app.live.selection);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImFont* mono = ui.context().font(gui::FontRole::Monospace);
    {
        // The stinger button lies over its card, yet is drawn first so that it takes the pointer;
        // the card is painted into a slot kept below it.
        gui::PainterSlots slots(ui.painter());
        for (const auto& [name, notes] : app.song().motifs) {
            kit::IdScope id(name);
            const bool highlighted = (app.live.open_motif && *app.live.open_motif == name) ||
                                     (selected && selected->name == name);
            // The stinger button moves the cursor into the card's corner; this position brings it
            // back, so that the `Dummy` below reserves the whole card and the next card starts
            // beneath it.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const gui::Rect card = gui::Rect::from_min_size(at, {width, 42});
            const auto slot = slots.reserve();
            ImGui::SetCursorScreenPos({card.max.x - 24, card.min.y + 2});
            if (ImGui::Button(gui::display_text("\u26a1").c_str(), {20, 16})) stinger = name;
            kit::hover_text("Stinger: play this motif once on top of the running music, quantized to the next bar");
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(card.size());
            const gui::Response response = ui.interact(card, ImGui::GetID("card"), gui::Sense::Click);
            const ImU32 colour = motif_colour(name);
            // Painted after the interaction because the border depends on whether the card is
            // hovered in this frame.
            slots.paint(slot, [&](ImDrawList& painter) {
                painter.AddRectFilled(card.min, card.max, highlighted ? IM_COL32(64, 64, 64, 255) : IM_COL32(28, 28, 28, 255), 3);
                if (highlighted || response.hovered)
                    painter.AddRect({card.min.x + 1, card.min.y + 1}, {card.max.x - 1, card.max.y - 1},
                                    highlighted ? colour : IM_COL32(200, 200, 200, 255), 3, 0, 2);
                const std::string shown = gui::display_text(name);
                painter.AddText(mono, 11, {card.min.x + 4, card.min.y + 2}, IM_COL32(220, 220, 220, 255), shown.c_str());
                // Leaves the top 16 pixels to the name and 3 at the bottom, so the miniature gets
                // 23 of the card's 42 pixels.
                const gui::Rect area{{card.min.x + 4, card.min.y + 16}, {card.max.x - 4, card.max.y - 3}};
                for (const auto& segment : miniature(notes, area)) painter.AddLine(segment.from, segment.to, colour, 1.5f);
            });
            if (response.hovered) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(gui::display_text(fmt::format(
                    "Motif \u00ab{}\u00bb \u00b7 {} notes \u2014 click to edit; Place on layer adds an instance; \u26a1 "
                    "fires it as a stinger",
                    name, notes.size())).c_str());
                ImGui::EndTooltip();
                // The frame tick clears this before anything is drawn, so it holds a name only
                // while the pointer stays on a card.
                app.hovered_motif = name;
            }
            if (response.clicked) clicked = name;
        }
    }
    if (stinger) app.trigger_stinger(*stinger);
    if (clicked) {
        // Opening a motif also drops the selected notes and the edited placement, so neither
        // carries over from what was being edited before.
        app.live.selected_notes.clear();
        app.live.selection = selection::Motif{*clicked};
        app.live.edited_placement.reset();
        app.live.open_motif = *clicked;
    }
    ImGui::Separator();
    if (ImGui::Button("+ Motif")) {
        app.add_motif();
        app.live.selected_notes.clear();
    }
    // Reads the selection after the click was handled, so the button is already enabled in the
    // frame in which a card is clicked.
    ImGui::BeginDisabled(!std::holds_alternative<selection::Motif>(app.live.selection));
    if (ImGui::Button("Place on layer")) app.add_motif_instance(app.live.active_layer, app.playhead);
    ImGui::EndDisabled();
}

} // namespace melvarn::ui::motifs
