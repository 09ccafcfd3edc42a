// The Song tool's library: the left side panel with one tab per kind of object of the document
// (sounds, layers, motifs, subtitles, tunings, waves, imports), and the wave and tuning inspectors
// that the right panel shows while a wave or a tuning is selected. Lists record their clicks while
// they are drawn and act once the whole list is drawn, so nothing changes under a list in flight.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/song/curve.h"
#include "audio/song/note.h"
#include "audio/song/tuning.h"
#include "audio/synth.h"
#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui {

namespace sounds {
// The left panel "library" inside `area`; returns the part of `area` left beside it.
gui::Rect library_panel(App& app, gui::Ui& ui, const gui::Rect& area);
void library_content(App& app, gui::Ui& ui);
void sounds_section(App& app, gui::Ui& ui);
} // namespace sounds

namespace layers {
void layers_section(App& app, gui::Ui& ui);
// The rename field of one layer; a committed rename fills `request` with (old, trimmed new).
void layer_rename_field(gui::Ui& ui, const std::string& name,
                        std::optional<std::pair<std::string, std::string>>& request);
} // namespace layers

namespace imports {
// "sound bell, motif hook", or "nothing".
[[nodiscard]] std::string describe(std::span<const melvarn::imports::Name> names);
void imports_section(App& app, gui::Ui& ui);
} // namespace imports

namespace subtitles {
// The cue shown as playing at `beat`: the greatest start not after it, the last of equal starts.
[[nodiscard]] std::optional<std::size_t> active_cue(std::span<const sulvane::Subtitle> cues, float beat);
void subtitles_section(App& app, gui::Ui& ui);
} // namespace subtitles

namespace waves {
// The point canvas's mapping between wave points and the screen.
struct Canvas {
    gui::Rect rect;
    [[nodiscard]] ImVec2 to_screen(float x, float y) const;
    [[nodiscard]] std::pair<float, float> from_screen(ImVec2 p) const;
};
// The point within 10 pixels of `pointer`, the nearest, the earlier on equal distance.
[[nodiscard]] std::optional<std::size_t> hit_point(const Canvas& canvas, std::span<const sulvane::WavePoint> points,
                                                   ImVec2 pointer);
// The preview tone of a wave table: one sine harmonic replaced by the table, at 220 Hz for 0.7 s.
[[nodiscard]] sulvane::synth::Voice preview_voice(std::vector<float> table);

void waves_section(App& app, gui::Ui& ui);
void wave_inspector(App& app, gui::Ui& ui, std::string name);
// The point canvas; edits the points in place and answers whether it changed them.
bool wave_editor(gui::Ui& ui, std::vector<sulvane::WavePoint>& points);
} // namespace waves

namespace tunings {
// The step count when the tuning is n ≥ 2 equal steps of an octave.
[[nodiscard]] std::optional<std::size_t> equal_steps(const sulvane::Tuning& tuning);
// The ratio "+ Degree" appends: halfway from the last ratio to the period, within 1 .. period.
[[nodiscard]] float next_degree(const sulvane::Tuning& tuning);
// Steps per period of a tuning name: its ratio count (at least 1), 12 for none or an unknown name.
[[nodiscard]] std::size_t steps_of(const App& app, const std::optional<std::string>& name);

void tunings_section(App& app, gui::Ui& ui);
void tuning_inspector(App& app, gui::Ui& ui, std::string name);
// The equal-division row; answers whether it replaced the tuning.
bool equal_division(gui::Ui& ui, sulvane::Tuning& tuning);
// The "Change tuning" window while a layer's tuning change waits; drawn by the frame tick.
void tuning_dialog(App& app, gui::Ui& ui);
} // namespace tunings

namespace motifs {
// The colour of a motif's name everywhere in the tool.
[[nodiscard]] ImU32 motif_colour(std::string_view name);
struct Segment {
    ImVec2 from, to;
};
// The miniature of a motif's notes inside `area`, one segment per note.
[[nodiscard]] std::vector<Segment> miniature(std::span<const sulvane::Note> notes, const gui::Rect& area);
void motifs_section(App& app, gui::Ui& ui);
} // namespace motifs

} // namespace melvarn::ui
