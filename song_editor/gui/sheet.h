// The Song tool's score sheet: a piano roll with beats to the right and semitone rows upward.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui::sheet {

// The geometry of one frame of the sheet, shared by its drawing and its pointer handling.
struct SheetFrame {
    gui::Rect rect; // the whole content, scrolled
    gui::Rect vis;  // its visible part
    float lo = -12, hi = 12;
    float beat_width = 60, row_height = 8;
    float total_beats = 16;
    float beats_per_bar = 4;
    float snap = 0.25f;
    float playhead_beat = 0;

    [[nodiscard]] float x(float beat) const { return rect.min.x + 40 + beat * beat_width; }
    [[nodiscard]] float y(float pitch) const { return rect.min.y + 27 + 4 + (hi - pitch) * row_height; }
    [[nodiscard]] float beat_at(float px) const { return (px - rect.min.x - 40) / beat_width; }
    [[nodiscard]] float pitch_at(float py) const { return hi - (py - rect.min.y - 27 - 4) / row_height; }
    // The grid's visible top-left corner (right of the gutter, below the ruler).
    [[nodiscard]] ImVec2 origin() const { return {vis.min.x + 40, vis.min.y + 27}; }
};

// One note as the sheet paints it.
struct SheetNote {
    std::pair<std::size_t, std::size_t> address;
    float pitch = 0, start = 0, duration = 0;
    std::vector<sulvane::WavePoint> pitch_curve;
    std::optional<float> sample_beats;
    float volume = 1;
    ImU32 colour = 0;
    bool editable = false;
};

// A painted editable note: its path and extent, for hits and drags.
struct NoteGeometry {
    std::vector<ImVec2> path;
    std::pair<std::size_t, std::size_t> address;
    float end_x = 0;
    bool end_editable = true;
};

struct Hit {
    std::pair<std::size_t, std::size_t> address;
    float end_x = 0;
    float distance = 0;
};

[[nodiscard]] std::pair<float, float> pitch_range(const App& app);
[[nodiscard]] float song_length(const App& app);
[[nodiscard]] std::string note_name(float frequency);
// The colour of one sound's notes on one layer.
[[nodiscard]] ImU32 layer_sound_colour(std::string_view sound, std::size_t layer);
// The notes of the live song's layers whose span meets the beats [from, to].
[[nodiscard]] std::vector<SheetNote> collect_sheet_notes(const App& app, float from, float to);
// Editable notes within reach of `p`, nearest first; equal distances keep painting order.
[[nodiscard]] std::vector<Hit> hit_test(const std::vector<NoteGeometry>& notes, ImVec2 p, float row_height);

void sheet_panel(App& app, gui::Ui& ui);

} // namespace melvarn::ui::sheet
