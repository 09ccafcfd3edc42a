// The Song tool's score sheet: a piano roll with beats to the right and semitone rows upward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::ui::sheet {

using Address = std::pair<std::size_t, std::size_t>;

inline constexpr float gutter_width = 40, ruler_height = 27, row_margin = 4, volume_lane_height = 56;

// The geometry of one frame of the sheet, shared by its drawing and its pointer handling.
struct SheetFrame {
    gui::Rect rect; // the whole content, scrolled
    gui::Rect vis;  // its visible part
    // What the painter reaches: the panes around the sheet can cut its visible part short, and
    // nothing beyond this shows or takes the pointer. Unset, the visible part.
    std::optional<gui::Rect> clip;
    float lo = -12, hi = 12;
    float beat_width = 60, row_height = 8;
    float total_beats = 16;
    float beats_per_bar = 4;
    float snap = 0.25f;
    float lane_height = 0;
    float playhead_beat = 0;
    bool song_view = true;

    [[nodiscard]] float x(float beat) const { return rect.min.x + gutter_width + beat * beat_width; }
    [[nodiscard]] float y(float pitch) const { return rect.min.y + ruler_height + row_margin + (hi - pitch) * row_height; }
    [[nodiscard]] float beat_at(float px) const { return (px - rect.min.x - gutter_width) / beat_width; }
    [[nodiscard]] float pitch_at(float py) const { return hi - (py - rect.min.y - ruler_height - row_margin) / row_height; }
    [[nodiscard]] gui::Rect reached() const { return clip ? vis.intersect(*clip) : vis; }
    // The grid's visible top-left corner (right of the gutter, below the ruler).
    [[nodiscard]] ImVec2 origin() const { return {vis.min.x + gutter_width, vis.min.y + ruler_height}; }
};

// One note as the sheet shows it. `layer` is a layer index, MOTIF_ROW for a note of no layer
// (motif notes, context notes, ghosts) or PLACEMENT_ROW for a note of the edited placement;
// `index` is MOTIF_ROW for notes that cannot be picked.
struct SheetNote {
    std::vector<sulvane::WavePoint> pitch_curve;
    std::vector<sulvane::WavePoint> volume_curve;
    std::string lyric;
    std::optional<float> sample_beats;
    std::size_t layer = MOTIF_ROW;
    std::size_t index = MOTIF_ROW;
    std::size_t lane = 0;
    std::size_t lanes = 1;
    float pitch = 0, start = 0, duration = 0;
    ImU32 colour = 0;
    float volume = 1;
    bool active = false;
    bool highlighted = false;
    // Where the note stands in the whole list of its view (lanes are kept by it); `no_slot` for a
    // note made outside a collection.
    std::size_t slot = no_slot;

    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);
    [[nodiscard]] Address address() const { return {layer, index}; }
};

// A painted editable note: its path and extent, for hits and drags.
struct NoteGeometry {
    std::vector<ImVec2> path;
    std::vector<ImVec2> handles;
    Address address;
    gui::Rect rect;
    float pitch = 0;
    float end_x = 0;
    bool end_editable = true;
};

// A painted editable note's bar in the volume lane.
struct VolumeBar {
    std::vector<sulvane::WavePoint> volume_curve;
    Address address;
    float x0 = 0, x1 = 0;
    float volume = 1;
    ImU32 colour = 0;
    bool selected = false;
};

struct Hit {
    Address address;
    float end_x = 0;
    float distance = 0;
};

enum class SheetDragKind { Move, EndZone, CurvePoint, NewNote, StartHandle, EndHandle };

// The drag of one note, from its start to its end.
struct SheetDrag {
    SheetDragKind kind = SheetDragKind::Move;
    std::size_t point_index = 0;
    Address address;
    std::pair<float, float> point{0, 0};
    ImVec2 press{0, 0};
    NoteFields fields;
    bool moved = false;
};

// A placement's chip drag: where the pointer was and the placement's start and transpose then.
struct ChipDrag {
    std::size_t layer = 0, placement = 0;
    ImVec2 press{0, 0};
    float start = 0, transpose = 0;
};

// The zoom keys of this frame.
struct ZoomKeys {
    bool in = false, out = false, fit = false;
};

// Pitch range and length of what the sheet shows; both are kept per version of the song.
[[nodiscard]] std::pair<float, float> pitch_range(const App& app);
// The pitch range the sheet lays out in a pane of this height: `pitch_range` with whole rows added
// below and above where the pane has room for more at the current row height.
[[nodiscard]] std::pair<float, float> shown_pitch_range(const App& app, float height);
[[nodiscard]] float song_length(const App& app);
// How many times the sheet made each value it keeps for this tool state: its index of the song by
// time, its lanes, its pitch range and its length.
struct Made {
    std::uint64_t index = 0, lanes = 0, range = 0, length = 0;
    friend bool operator==(const Made&, const Made&) = default;
};
[[nodiscard]] Made derived_made(const App& app);
[[nodiscard]] std::string note_name(float frequency);
// The colour of one sound's notes on one layer, and of a motif's notes and chips.
[[nodiscard]] ImU32 layer_sound_colour(std::string_view sound, std::size_t layer, std::uint8_t alpha = 255);
[[nodiscard]] ImU32 motif_colour(std::string_view motif, std::uint8_t alpha = 255);

// The notes the sheet shows. With a beat span, layer notes and ghosts that do not meet it are
// left out: a long song paints only what is in view, and an index of the layers by time (kept
// per version of the song) finds them without walking the rest.
[[nodiscard]] std::vector<SheetNote> collect_sheet_notes(const App& app,
                                                         std::optional<std::pair<float, float>> beats = std::nullopt);
// The notes a frame shows: those of `collect_sheet_notes` for its visible beats, each in the lane
// it has in the whole list. The lanes are laid out once per version of the song (and sheet mode), so
// scrolling keeps them and only an edit lays them out again. With `cull_rows`, notes without a
// pitch curve whose bar lies wholly above or below the visible rows are left out as well.
[[nodiscard]] std::vector<SheetNote> sheet_notes_in_view(const App& app, const SheetFrame& f, bool cull_rows);
// A sung phrase's tie: note `note` of a layer continues the word of note `from` (the note of its
// sound ending last by its start, as `draw::tie_predecessor` finds it).
struct PhraseTie {
    std::size_t layer = 0, from = 0, note = 0;
    bool operator==(const PhraseTie&) const = default;
};
// The ties of the phrase notes that start within [from, to], layers in order and each layer's
// notes in order, found through that index.
[[nodiscard]] std::vector<PhraseTie> phrase_ties(const App& app, float from, float to);
// The beats a placement's chip spans: all its motif's notes, or one beat for a motif without notes.
[[nodiscard]] std::pair<float, float> chip_span(const sulvane::MotifInstance& placement,
                                                const std::vector<sulvane::Note>& notes);
// Positions of a layer's placements whose chip span meets [from, to], ascending, from that index.
[[nodiscard]] std::vector<std::size_t> placements_reaching(const App& app, std::size_t layer, float from, float to);
// Whether the song view shows any note, in view or not, placements' notes included.
[[nodiscard]] bool song_view_has_notes(const App& app);
void push_instance_ghosts(std::vector<SheetNote>& list, const sulvane::MotifInstance& placement,
                          const std::vector<sulvane::Note>& notes, std::uint8_t alpha, bool highlighted);
struct ResolvedNote {
    std::vector<sulvane::WavePoint> pitch_curve;
    float pitch = 0, start = 0, duration = 0;
    std::string lyric;
};
[[nodiscard]] ResolvedNote resolve_instance_note(const sulvane::MotifInstance& placement, const sulvane::Note& note,
                                                 std::size_t index);
// Stacks notes that overlap in time on one pitch row into lanes.
void assign_stack_lanes(std::vector<SheetNote>& notes);
// Ghosts first, then editable notes, the selected ones on top.
void sort_paint_order(std::vector<SheetNote>& notes, const std::set<Address>& selected);

// Editable notes within reach of `p`, nearest first; equal distances keep painting order.
[[nodiscard]] std::vector<Hit> hit_test(const std::vector<NoteGeometry>& notes, ImVec2 p, float row_height);
[[nodiscard]] float path_distance(const std::vector<ImVec2>& path, ImVec2 p);

// Ctrl with Plus/Equals, Minus or 0 this frame (no Shift, no Alt), read without consuming.
[[nodiscard]] ZoomKeys zoom_keys(const gui::Input& input);
// The zoom keys and a pending zoom, applied to the App around the centre of `avail`; returns the
// scroll target a zoom step asks for.
std::optional<ImVec2> handle_sheet_zoom(App& app, gui::Ui& ui, gui::Rect avail);

namespace draw {
// The waveform of `samples` as one min-max line per column.
void draw_waveform(ImDrawList* painter, gui::Rect rect, std::span<const float> samples);
} // namespace draw

namespace chips {
void motif_instance_chips(App& app, gui::Ui& ui, ImDrawList* painter, const SheetFrame& f);
} // namespace chips

void sheet_panel(App& app, gui::Ui& ui);

} // namespace melvarn::ui::sheet
