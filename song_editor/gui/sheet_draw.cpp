// What the sheet paints besides the notes: grid, gutter, ruler with markers, region band, phrase
// ties, the waveform strip and the motif placement chips.
#include "song_editor/gui/sheet_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "platform/gui/context.h"

namespace melvarn::ui::sheet {

namespace {

// Turns the song and view into ImGui draw calls, with SheetFrame mapping beats to x and pitches to
// y, so y falls as pitch rises. The draw functions only paint and skip much of what lies outside
// the visible rectangle. The chips also take the pointer: each frame collects copies of the
// visible placements, paints them and reads their tabs, and only then writes a running drag into
// the song, so no edit happens while chips are being walked. Without a tuning a pitch counts
// semitones from A, so adding 69 gives the usual note number: pitch 0 is A, pitch 1 a black key.
bool is_black_key(int pitch) {
    int pc = ((pitch + 69) % 12 + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Falls back to ImGui's current font when the context has no monospace one, so callers can measure
// and draw without a null check.
ImFont* mono(const gui::Ui& ui) {
    ImFont* font = ui.context().font(gui::FontRole::Monospace);
    return font ? font : ImGui::GetFont();
}

void text_at(ImDrawList* painter, ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view text) {
    std::string shown = gui::display_text(text);
    painter->AddText(font, size, pos, colour, shown.c_str());
}

// Measures the text after display_text, the same conversion text_at applies before drawing, so
// centred and right-aligned labels match what is painted. The unbounded width keeps the text from
// wrapping.
ImVec2 text_extent(ImFont* font, float size, std::string_view text) {
    std::string shown = gui::display_text(text);
    return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, shown.c_str());
}

// The drawn whole beats and pitches; lines outside the visible part are skipped, a long song has
// thousands of beats.
std::pair<int, int> visible_beats(const SheetFrame& f, int last) {
    // Both ends of the returned range are inclusive. A view that lies wholly past `last` gives a
    // first beat greater than the last, so the caller's loop runs zero times.
    int first = std::max(0, static_cast<int>(std::floor(f.beat_at(f.vis.min.x))));
    return {first, std::min(last, static_cast<int>(std::ceil(f.beat_at(f.vis.max.x))))};
}

std::pair<int, int> visible_pitches(const SheetFrame& f) {
    int lo = static_cast<int>(std::ceil(f.lo)), hi = static_cast<int>(std::floor(f.hi));
    // The bottom edge of the view gives the lowest pitch, since y grows downward. The extra row on
    // each side keeps rows whose centre is outside the view but whose half height still reaches
    // into it.
    lo = std::max(lo, static_cast<int>(std::floor(f.pitch_at(f.vis.max.y))) - 1);
    hi = std::min(hi, static_cast<int>(std::ceil(f.pitch_at(f.vis.min.y))) + 1);
    return {lo, hi};
}

} // namespace

namespace draw {

// Paints from back to front: shaded bars, black-key rows, beat lines, then pitch lines. The order
// matters because the fills are opaque and would cover lines drawn before them. Bars and beats run
// eight beats past the song's end.
void draw_grid(ImDrawList* painter, const SheetFrame& f) {
    int bars = static_cast<int>(std::ceil((f.total_beats + 8) / f.beats_per_bar));
    int first_bar = std::max(1, static_cast<int>(std::floor(f.beat_at(f.vis.min.x) / f.beats_per_bar)) - 1);
    // Every second bar is shaded, counted from zero, so the index must stay odd wherever the view
    // starts. The `| 1` ensures that: a first bar of 4 becomes 5 and 5 stays 5. Without it the
    // shading would swap bars while scrolling.
    for (int i = first_bar | 1; i < bars && f.x(i * f.beats_per_bar) <= f.vis.max.x; i += 2)
        painter->AddRectFilled({f.x(i * f.beats_per_bar), f.vis.min.y}, {f.x((i + 1) * f.beats_per_bar), f.vis.max.y},
                               IM_COL32(28, 28, 28, 255));
    auto [plo, phi] = visible_pitches(f);
    for (int p = plo; p <= phi; ++p)
        if (is_black_key(p))
            painter->AddRectFilled({f.vis.min.x, f.y(p) - f.row_height / 2}, {f.vis.max.x, f.y(p) + f.row_height / 2},
                                   IM_COL32(20, 20, 20, 255));
    auto [first, last] = visible_beats(f, static_cast<int>(std::ceil(f.total_beats + 8)));
    int per_bar = static_cast<int>(f.beats_per_bar);
    for (int j = first; j <= last; ++j) {
        bool bar = j % per_bar == 0;
        painter->AddLine({f.x(j), f.vis.min.y}, {f.x(j), f.vis.max.y}, bar ? IM_COL32(60, 60, 60, 255) : IM_COL32(38, 38, 38, 255),
                         bar ? 1.5f : 0.5f);
    }
    for (int p = plo; p <= phi; ++p) {
        // Pitch 0 is an A, so multiples of twelve are the A rows; the remainder is zero for
        // negative multiples too, which needs no wrapping here.
        bool a_row = p % 12 == 0;
        painter->AddLine({f.vis.min.x, f.y(p)}, {f.vis.max.x, f.y(p)}, a_row ? IM_COL32(55, 55, 55, 255) : IM_COL32(34, 34, 34, 255),
                         a_row ? 1.0f : 0.4f);
    }
}

// An empty result means the row has no label. Without a tuning, pitch -9 gives 60 and so "C4", and
// pitch 3 gives 72 and so "C5".
std::string gutter_label(int p, std::optional<std::size_t> degrees, float row_height) {
    if (!degrees) {
        if (((p + 69) % 12 + 12) % 12 != 0) return {};
        return fmt::format("C{}", static_cast<int>(std::floor((p + 69) / 12.0)) - 1);
    }
    int n = static_cast<int>(std::max<std::size_t>(*degrees, 1));
    // Wraps negative pitches into 0 to n - 1. With 19 degrees, pitch -1 is degree 18, while pitch
    // -19 is degree 0 and is labelled "-1", one period below the root; pitch 38 is labelled "+2".
    int d = ((p % n) + n) % n;
    if (p == 0) return "root";
    if (d == 0) return fmt::format("{:+}", static_cast<int>(std::floor(static_cast<double>(p) / n)));
    // Degree numbers are dropped on rows under 7 high, where they would crowd each other; the root
    // and period labels stay at any height.
    return row_height >= 7 ? fmt::format("{}", d) : std::string{};
}

// Long keys are the white keys without a tuning, or the rows that start a period with one. The
// half-point inset at the top and bottom of each key leaves a thin gap between neighbours.
void draw_pitch_gutter(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, std::optional<std::size_t> degrees) {
    painter->AddRectFilled(f.vis.min, {f.vis.min.x + gutter_width, f.vis.max.y}, IM_COL32(18, 18, 18, 255));
    float size = std::clamp(f.row_height - 1, 6.0f, 10.0f);
    ImFont* font = mono(ui);
    auto [plo, phi] = visible_pitches(f);
    for (int p = plo; p <= phi; ++p) {
        bool wide;
        ImU32 fill;
        if (!degrees) {
            wide = !is_black_key(p);
            fill = wide ? IM_COL32(200, 200, 200, 255) : IM_COL32(30, 30, 30, 255);
        } else {
            int n = static_cast<int>(std::max<std::size_t>(*degrees, 1));
            wide = ((p % n) + n) % n == 0;
            fill = wide ? IM_COL32(210, 210, 210, 255) : IM_COL32(150, 150, 150, 255);
        }
        float right = f.vis.min.x + (wide ? 38.0f : 24.8f);
        painter->AddRectFilled({f.vis.min.x, f.y(p) - f.row_height / 2 + 0.5f}, {right, f.y(p) + f.row_height / 2 - 0.5f}, fill, 1);
        std::string label = gutter_label(p, degrees, f.row_height);
        if (label.empty()) continue;
        ImVec2 extent = text_extent(font, size, label);
        text_at(painter, font, size, {right - 3 - extent.x, f.y(p) - extent.y / 2},
                degrees ? IM_COL32(50, 50, 50, 255) : IM_COL32(60, 60, 60, 255), label);
    }
}

void draw_ruler(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, float top) {
    painter->AddRectFilled({f.vis.min.x, top}, {f.vis.max.x, top + ruler_height}, IM_COL32(32, 32, 32, 255));
    int bars = static_cast<int>(std::ceil((f.total_beats + 8) / f.beats_per_bar));
    ImFont* font = mono(ui);
    int first = std::max(0, static_cast<int>(std::floor(f.beat_at(f.vis.min.x) / f.beats_per_bar)) - 1);
    for (int i = first; i < bars; ++i) {
        // The number sits in the middle of its bar: with four beats per bar, bar index 0 is
        // labelled "1" at beat 2. Its centre can lie past the right edge while its left half still
        // shows, hence the allowance of 40 before the loop stops.
        float x = f.x((i + 0.5f) * f.beats_per_bar);
        if (x > f.vis.max.x + 40) break;
        auto label = fmt::format("{}", i + 1);
        ImVec2 extent = text_extent(font, 10, label);
        text_at(painter, font, 10, {x - extent.x / 2, top + 3}, IM_COL32(150, 150, 150, 255), label);
    }
    painter->AddLine({f.vis.min.x, top + ruler_height}, {f.vis.max.x, top + ruler_height}, IM_COL32(70, 70, 70, 255), 1);
}

void draw_markers(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, const std::vector<sulvane::Marker>& markers,
                  float top, float left) {
    ImU32 colour = IM_COL32(90, 180, 230, 255);
    ImFont* font = mono(ui);
    for (const auto& marker : markers) {
        float x = f.x(marker.beat);
        if (x < left - 1 || x > f.rect.max.x) continue;
        // A marker up to one point left of the edge is kept and moved onto it, so one that falls
        // exactly on the edge does not vanish through rounding.
        x = std::max(x, left);
        painter->AddLine({x, top + 11}, {x, top + 27}, colour, 1);
        painter->AddTriangleFilled({x, top + 11}, {x + 6, top + 11}, {x, top + 17}, colour);
        ImVec2 extent = text_extent(font, 10, marker.name);
        text_at(painter, font, 10, {x + 8, top + 26 - extent.y}, colour, marker.name);
    }
}

void draw_region(ImDrawList* painter, const SheetFrame& f, std::pair<float, float> region) {
    float x0 = std::max(f.x(region.first), f.vis.min.x + gutter_width), x1 = f.x(region.second);
    // The left end was moved to the gutter's edge, so a region that ends under the gutter has x1
    // at or below x0 and is skipped. Written as a negation, the test also rejects a NaN.
    if (!(x1 > x0)) return;
    painter->AddRectFilled({x0, f.vis.min.y}, {x1, f.vis.min.y + ruler_height}, IM_COL32(120, 200, 255, 50));
    painter->AddRect({x0, f.vis.min.y}, {x1, f.vis.min.y + ruler_height}, IM_COL32(120, 200, 255, 255), 0, 0, 1);
}

// Scans the whole list, so the notes need not be sorted, but `q` must be a valid index. Gives
// nothing when no other note of the sound has ended by then.
std::optional<std::size_t> tie_predecessor(const std::vector<sulvane::Note>& notes, std::size_t q) {
    std::optional<std::size_t> best;
    float best_end = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i == q || notes[i].sound != notes[q].sound) continue;
        float end = notes[i].start + notes[i].duration();
        // The small tolerance lets a note that touches the next one count despite float rounding:
        // for a note starting at beat 4, an end at 4.0005 qualifies and one at 4.01 does not.
        if (end > notes[q].start + 0.001f) continue;
        // With equal ends the later index wins, because the comparison accepts equality.
        if (!best || end >= best_end) {
            best = i;
            best_end = end;
        }
    }
    return best;
}

void draw_phrase_ties(const App& app, ImDrawList* painter, const SheetFrame& f) {
    const auto& song = app.song();
    // A tie lies between its predecessor's end and its note's start, so one whose note starts left
    // of the view (by more than the stroke) is not seen.
    float from = f.beat_at(f.vis.min.x - 1), to = f.beat_at(f.vis.max.x);
    for (const auto& tie : phrase_ties(app, from, to + 1)) {
        std::size_t w = tie.layer;
        // With no layer selected every tie is drawn strongly; otherwise ties of unselected layers
        // are dimmed.
        std::uint8_t alpha = app.live.selected_layers.empty() || app.live.selected_layers.contains(w) ? 200 : 60;
        const auto& note = song.layers[w].notes[tie.note];
        const auto& prev = song.layers[w].notes[tie.from];
        float end_pitch = prev.pitch;
        auto curve = prev.pitch_curve();
        // Only a straight glide, two points from (0, 0) to x = 1, moves the tie's starting point
        // to the glide's final pitch. Any other curve leaves it at the note's own pitch.
        if (curve.size() == 2 && curve[0].x == 0 && curve[0].y == 0 && std::fabs(curve[1].x - 1) < 1.1920929e-7f)
            end_pitch += curve[1].y;
        ImVec2 a{f.x(prev.start + prev.duration()), f.y(end_pitch)}, b{f.x(note.start), f.y(note.pitch)};
        // The control point lies 8 above the higher end, but a quadratic curve reaches only
        // halfway to it: with both ends at y 100 the control is at 92 and the arc peaks at 96.
        ImVec2 control{(a.x + b.x) / 2, std::min(a.y, b.y) - 8};
        painter->AddBezierQuadratic(a, control, b, layer_sound_colour(note.sound, w, alpha), 1.2f);
    }
}

// Draws one vertical line per column from the lowest to the highest sample in its block. Both
// extremes start at 0, so each line touches the centre even when the block lies on one side of it.
void draw_waveform(ImDrawList* painter, gui::Rect rect, std::span<const float> samples) {
    std::size_t n = samples.size();
    if (n == 0) return;
    auto columns = static_cast<std::size_t>(std::max(rect.width() - 4, 1.0f));
    // At least one sample per column. With fewer samples than columns, the later columns find none
    // and collapse to the centre line.
    std::size_t per = std::max<std::size_t>(n / columns, 1);
    float centre = (rect.min.y + rect.max.y) / 2, scale = rect.height() * 0.45f;
    for (std::size_t k = 0; k < columns; ++k) {
        float lo = 0, hi = 0;
        for (std::size_t i = k * per; i < std::min((k + 1) * per, n); ++i) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
        float x = rect.min.x + 2 + static_cast<float>(k);
        painter->AddLine({x, std::max(centre + lo * scale, rect.min.y + 1)}, {x, std::min(centre + hi * scale, rect.max.y - 1)},
                         IM_COL32(255, 255, 255, 200), 1.0f);
    }
}

} // namespace draw

namespace chips {

namespace {

// Copies of what a chip needs for painting and for starting a drag. Layer and placement are
// indices into the song, valid for the frame they were collected in; the rectangle is in screen
// points, the start in beats.
struct Chip {
    std::size_t layer, placement;
    gui::Rect rect;
    std::string name;
    float start, transpose;
};

// The chips that reach into the visible part; the index finds the placements whose time span can
// reach it (with a beat to spare for rounding), so a long song measures only the chips in view.
std::vector<Chip> collect_chips(const App& app, const SheetFrame& f, float bar_height) {
    std::vector<Chip> out;
    const auto& song = app.song();
    // The 3 matches the outline, which is drawn that far outside the chip's rectangle, so a chip
    // whose border alone is visible is still collected.
    auto off_view = [&](float x0, float x1) { return x1 + 3 < f.vis.min.x || x0 - 3 > f.vis.max.x; };
    float from = f.beat_at(f.vis.min.x - 3) - 1, to = f.beat_at(f.vis.max.x + 3) + 1;
    for (std::size_t l = 0; l < song.layers.size(); ++l) {
        const auto& placements = song.layers[l].motif_instances;
        for (std::size_t p : placements_reaching(app, l, from, to)) {
            const auto& placement = placements[p];
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            gui::Rect rect;
            // An empty motif has no notes to measure, so it gets a box one beat wide and one row
            // high, which keeps it visible and draggable.
            if (motif->second.empty()) {
                rect = gui::Rect::from_min_size({f.x(placement.start), f.y(placement.transpose)}, {f.beat_width, f.row_height});
                if (off_view(rect.min.x, rect.max.x)) continue;
            } else {
                auto [s0, e0] = chip_span(placement, motif->second);
                if (off_view(f.x(s0), f.x(e0))) continue;
                float high = -std::numeric_limits<float>::infinity(), low = -high;
                for (const auto& note : motif->second) {
                    float p0 = note.pitch + placement.transpose, g = 0;
                    auto curve = note.pitch_curve();
                    if (curve.size() == 2 && curve[0].x == 0 && curve[0].y == 0 && std::fabs(curve[1].x - 1) <= 1.1920929e-7f)
                        g = curve[1].y;
                    // Both ends of a straight glide count, since it may rise or fall. A note at
                    // pitch 5, transposed by 2 and gliding by -4, runs from 7 to 3 and so sets
                    // both the high and the low.
                    high = std::max({high, p0, p0 + g});
                    low = std::min({low, p0, p0 + g});
                }
                rect = {{f.x(s0), f.y(high) - bar_height}, {f.x(e0), f.y(low) + bar_height}};
            }
            out.push_back({l, p, rect, placement.name, placement.start, placement.transpose});
        }
    }
    return out;
}

} // namespace

void motif_instance_chips(App& app, gui::Ui& ui, ImDrawList* painter, const SheetFrame& f) {
    // Kept in the interface's memory because a drag spans many frames, while the chips are
    // collected anew in each one.
    auto& drag = ui.memory<std::optional<ChipDrag>>(ui.make_id("chip-drag"));
    const auto& io = ImGui::GetIO();
    ImFont* font = mono(ui);
    for (const auto& chip : collect_chips(app, f, 0.6f * f.row_height)) {
        auto [x0, y0] = chip.rect.min;
        auto [x1, y1] = chip.rect.max;
        ImU32 c = motif_colour(chip.name);
        const auto* clips = std::get_if<selection::Clips>(&app.live.selection);
        bool selected = clips && clips->clips.contains({chip.layer, ClipRef::instance(chip.placement)});
        // Only this strip along the top takes the pointer; the rest of the outline is paint,
        // leaving the notes inside it to the sheet's own pointer handling.
        gui::Rect tab{{x0 - 3, y0 - 3}, {x1 + 3, y0 + 2}};
        ImGuiID id = ui.make_id(fmt::format("motif-chip/{}/{}", chip.layer, chip.placement));
        auto response = ui.interact(tab, id, gui::Sense::ClickAndDrag);
        if (response.hovered) {
            app.hovered_motif = chip.name;
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        bool strong = response.hovered || selected;
        painter->AddRect({x0 - 3, y0 - 3}, {x1 + 3, y1 + 3}, c, 3, 0, strong ? 1.5f : 0.8f);
        painter->AddRectFilled(tab.min, tab.max, c, 2);
        if (selected) painter->AddRect(tab.min, tab.max, IM_COL32(255, 255, 255, 255), 2, 0, 1.0f);
        if (strong) {
            std::string label = fmt::format("\u266a {}", chip.name);
            ImVec2 extent = text_extent(font, 10, label);
            ImVec2 box_min{tab.min.x, tab.min.y - extent.y - 4};
            painter->AddRectFilled(box_min, {box_min.x + extent.x + 8, tab.min.y}, c, 3);
            text_at(painter, font, 10, {box_min.x + 4, box_min.y + 2}, IM_COL32(20, 20, 20, 255), label);
        }
        selection::Clips only{{{chip.layer, ClipRef::instance(chip.placement)}}};
        if (response.double_clicked) {
            app.live.edited_placement = std::pair{chip.layer, chip.placement};
            app.live.open_motif.reset();
            app.live.selected_notes.clear();
            app.live.selection = only;
        } else if (response.clicked) {
            app.live.selection = only;
        }
        if (response.drag_started) {
            app.live.selection = only;
            // Keeps the press position and the placement's original values. Later frames work from
            // these rather than adding small steps, so snapping cannot swallow or pile up
            // movement.
            drag = ChipDrag{chip.layer, chip.placement, io.MouseClickedPos[static_cast<int>(response.drag_button)], chip.start,
                            chip.transpose};
        }
    }
    // Handled outside the loop, so a drag goes on even when its chip has left the view and is no
    // longer collected.
    if (!drag) return;
    float start = std::max(drag->start + (io.MousePos.x - drag->press.x) / f.beat_width, 0.0f);
    // Shift turns snapping off. From start 2, a move of 50 at a beat width of 40 gives 3.25, which
    // a snap of 0.5 rounds to 3.5.
    if (f.snap > 0 && !ui.input().modifiers().shift) start = std::round(start / f.snap) * f.snap;
    // Moving up lowers y, so the difference is subtracted. The resulting transpose itself is
    // rounded, so a drag leaves it on a whole row.
    float transpose = std::round(drag->transpose - (io.MousePos.y - drag->press.y) / f.row_height);
    const auto& layers = app.song().layers;
    // The song can change between frames of a drag, so the stored indices are checked again before
    // use; if the placement is gone, nothing is written.
    if (drag->layer < layers.size() && drag->placement < layers[drag->layer].motif_instances.size()) {
        const auto& placement = layers[drag->layer].motif_instances[drag->placement];
        // Holding the pointer still, or moving it less than a snap step, changes nothing, so the
        // song is neither opened for editing nor serialized again on such frames.
        if (std::fabs(placement.start - start) > 1.1920929e-7f || std::fabs(placement.transpose - transpose) > 1.1920929e-7f) {
            auto& target = app.edit_song().layers[drag->layer].motif_instances[drag->placement];
            target.start = start;
            target.transpose = transpose;
            app.reserialize();
        }
    }
    // Comes after the write, so the position at release is still applied. The release of any mouse
    // button ends the drag.
    if (std::ranges::any_of(io.MouseReleased, [](bool released) { return released; })) drag.reset();
}

} // namespace chips

} // namespace melvarn::ui::sheet
