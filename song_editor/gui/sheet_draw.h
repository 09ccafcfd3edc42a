// The sheet's own drawing and pointer steps, shared by its files.
#pragma once

#include <optional>
#include <string>

#include "song_editor/gui/sheet.h"

namespace melvarn::ui::sheet {

namespace draw {
void draw_grid(ImDrawList* painter, const SheetFrame& f);
// The label of row `p`: twelve-tone C rows without a tuning, else root, periods and degrees.
[[nodiscard]] std::string gutter_label(int p, std::optional<std::size_t> degrees, float row_height);
void draw_pitch_gutter(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, std::optional<std::size_t> degrees);
void draw_ruler(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, float top);
void draw_markers(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, const std::vector<sulvane::Marker>& markers,
                  float top, float left);
void draw_region(ImDrawList* painter, const SheetFrame& f, std::pair<float, float> region);
// The note of the same sound that ends last at or before note `q` starts.
[[nodiscard]] std::optional<std::size_t> tie_predecessor(const std::vector<sulvane::Note>& notes, std::size_t q);
void draw_phrase_ties(const App& app, ImDrawList* painter, const SheetFrame& f);
} // namespace draw

// Painted notes of one frame, for the hit test, the drags and the volume lane.
struct PaintedNotes {
    std::vector<NoteGeometry> shapes;
    std::vector<VolumeBar> bars;
};
PaintedNotes paint_notes(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, std::vector<SheetNote> notes,
                         const std::set<Address>& selected);

// The volume lane's pointer step (before the grid takes the pointer) and its painting.
bool volume_lane_input(App& app, gui::Ui& ui, const SheetFrame& f, const std::vector<VolumeBar>& bars);
void paint_volume_lane(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, const std::vector<VolumeBar>& bars);

// Clicks and drags on the grid and ruler; true when the note selection changed.
bool sheet_pointer(App& app, gui::Ui& ui, const gui::Response& response, const SheetFrame& f, const PaintedNotes& painted);

} // namespace melvarn::ui::sheet
