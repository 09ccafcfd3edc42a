// The sheet's notes as painted, and what the pointer does with them: clicks, curve points, drags,
// the ruler, the rubber band and the volume lane.
#include "song_editor/gui/sheet_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "platform/gui/context.h"

namespace melvarn::ui::sheet {

namespace {

constexpr ImU32 accent = IM_COL32(120, 200, 255, 255);

float snapped(float value, float snap, bool free) {
    if (snap > 0 && !free) return std::round(value / snap) * snap;
    return value;
}

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Writes a moved note's start and pitch where the note lives.
void place_note(App& app, Address address, float start, float pitch) {
    auto [row, index] = address;
    if (row == MOTIF_ROW) {
        if (auto* note = app.motif_note_mut(index)) {
            note->start = start;
            note->pitch = pitch;
        }
    } else if (row == PLACEMENT_ROW) {
        if (auto edit = app.instance_edit(index)) {
            edit->override_->start = std::max(start - edit->start, 0.0f);
            edit->override_->pitch = pitch - edit->transpose;
        }
    } else if (row < app.song().layers.size() && index < app.song().layers[row].notes.size()) {
        auto& note = app.edit_layer({row, index}).notes[index];
        note.start = start;
        note.pitch = pitch;
    }
}

void set_volume(App& app, Address address, float volume) {
    auto [row, index] = address;
    if (row == MOTIF_ROW) {
        if (auto* note = app.motif_note_mut(index)) note->volume = volume;
    } else if (row == PLACEMENT_ROW) {
        if (auto edit = app.instance_edit(index)) edit->override_->volume = volume;
    } else if (row < app.song().layers.size() && index < app.song().layers[row].notes.size()) {
        app.edit_layer({row, index}).notes[index].volume = volume;
    }
}

void ruler_click(App& app, const SheetFrame& f, ImVec2 p, bool shift) {
    float b = std::max(0.0f, snapped(std::max(0.0f, f.beat_at(p.x)), f.snap, shift));
    app.region.reset();
    app.playhead = app.play_from = b;
    if (!app.playing) {
        app.player.stop();
    } else if (app.player.is_paused()) {
        app.player.stop();
        app.playing = false;
    } else {
        app.start_playback();
    }
}

// Where a note's bar lies: the x of its beats, and its lane's offset from its row and height.
struct BarPlace {
    float x0 = 0, x1 = 0, offset = 0, height = 0;
};

BarPlace bar_place(const SheetFrame& f, const SheetNote& note) {
    float d = note.sample_beats.value_or(note.duration);
    float lanes = static_cast<float>(std::max<std::size_t>(note.lanes, 1));
    float h = std::max(0.6f * f.row_height / lanes, 1.5f);
    return {f.x(note.start), f.x(note.start + d), ((lanes - 1) * -0.5f + static_cast<float>(note.lane)) * h, h};
}

float bar_width(const SheetNote& note, float height) { return std::clamp(0.35f + 0.65f * note.volume, 0.35f, 1.0f) * height; }

// A straight note without a lyric is its strokes alone: bars over its beats, the outline opaque.
bool plain_bar(const SheetNote& note) { return note.pitch_curve.empty() && note.lyric.empty(); }

// How far a plain note's strokes reach past its bar, and how far the thickest of them reaches
// from its middle.
float plain_reach(float w) { return std::max(w / 2 + 2, 4.0f) + 1; }
float widest_stroke(float w, bool selected, bool highlighted) { return (selected ? w + 4 : highlighted ? w + 3 : w + 2) / 2; }

// Spans of y, disjoint and ordered by their tops.
using Spans = std::map<float, float>;

void add_span(Spans& spans, float top, float bottom) {
    if (!(top < bottom)) return;
    auto it = spans.upper_bound(top);
    if (it != spans.begin() && std::prev(it)->second >= top) {
        --it;
        top = it->first;
        bottom = std::max(bottom, it->second);
        it = spans.erase(it);
    }
    while (it != spans.end() && it->first <= bottom) {
        bottom = std::max(bottom, it->second);
        it = spans.erase(it);
    }
    spans.emplace(top, bottom);
}

bool within_spans(const Spans& spans, float top, float bottom) {
    auto it = spans.upper_bound(top);
    if (it == spans.begin()) return false;
    --it;
    return it->first <= top && it->second >= bottom;
}

// Which notes, in painting order, are plain bars wholly under the opaque outlines of plain bars
// painted after them over the same beats: painting them would change no pixel. Many layers that
// play together pile their notes deep, and every hidden one would fill the toolkit's lists and
// the driver's copies. The outlines count a sixteenth of a point short at each edge and a buried
// bar a sixteenth long, so no rounding on the way to pixels can bare a pixel of it.
std::vector<bool> buried_bars(const SheetFrame& f, const std::vector<SheetNote>& notes, const std::set<Address>& selected,
                              float band_top, float band_bottom) {
    constexpr float margin = 1.0f / 16;
    std::vector<bool> buried(notes.size(), false);
    std::map<std::pair<float, float>, Spans> outlines; // by the bars' (x0, x1)
    for (std::size_t k = notes.size(); k-- > 0;) {
        const SheetNote& note = notes[k];
        if (!plain_bar(note)) continue;
        const BarPlace bar = bar_place(f, note);
        const float y = f.y(note.pitch) + bar.offset, w = bar_width(note, bar.height);
        if (!std::isfinite(bar.x0) || !std::isfinite(bar.x1) || !std::isfinite(y) || !std::isfinite(w)) continue;
        const float reach = plain_reach(w);
        if (y + bar.height / 2 + reach < band_top || y - bar.height / 2 - reach > band_bottom) continue; // not painted
        const bool is_selected = note.active && selected.contains(note.address());
        auto& spans = outlines[{bar.x0, bar.x1}];
        const float widest = widest_stroke(w, is_selected, note.highlighted);
        if (!is_selected && within_spans(spans, y - widest - margin, y + widest + margin)) {
            buried[k] = true;
            continue;
        }
        add_span(spans, y - (w + 2) / 2 + margin, y + (w + 2) / 2 - margin);
    }
    return buried;
}

} // namespace

PaintedNotes paint_notes(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, std::vector<SheetNote> notes,
                         const std::set<Address>& selected) {
    sort_paint_order(notes, selected);
    PaintedNotes out;
    ImFont* font = ui.context().font(gui::FontRole::Monospace);
    if (!font) font = ImGui::GetFont();
    // Notes show between the ruler and the volume lane, which are painted opaque over them, and
    // within what the painter reaches.
    const gui::Rect reached = f.reached();
    const float band_top = std::max(reached.min.y, f.vis.min.y + ruler_height);
    const float band_bottom = std::min(reached.max.y, f.vis.max.y - f.lane_height);
    const std::vector<bool> buried = buried_bars(f, notes, selected, band_top, band_bottom);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const SheetNote& note = notes[k];
        const auto [x0, x1, o, h] = bar_place(f, note);
        std::vector<ImVec2> path;
        if (!note.pitch_curve.empty()) {
            path.reserve(33);
            for (int i = 0; i <= 32; ++i) {
                float t = static_cast<float>(i) / 32.0f;
                path.push_back({x0 + t * (x1 - x0), f.y(note.pitch + sulvane::sample_envelope(note.pitch_curve, t)) + o});
            }
        } else {
            path = {{x0, f.y(note.pitch) + o}, {x1, f.y(note.pitch) + o}};
        }
        float w = bar_width(note, h);
        bool is_selected = note.active && selected.contains(note.address());
        float top = std::numeric_limits<float>::infinity(), bottom = -top;
        for (auto p : path) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        gui::Rect rect{{x0, top - h / 2}, {x1, bottom + h / 2}};
        // Notes stacked in many lanes reach far above and below the view: only what meets the band
        // where notes show is drawn (with its outline, handles and lyric), though every note still
        // takes the pointer where it lies. A straight note without a lyric reaches past its bar by
        // its widest outline and its end squares alone, so the thousands of a long song's tall
        // stacks that lie just out of view leave the toolkit's lists and the driver's copies of them.
        const bool plain = plain_bar(note);
        const float reach = plain ? plain_reach(w) : w / 2 + 16;
        const bool shown = !buried[k] && rect.max.y + reach >= band_top && rect.min.y - reach <= band_bottom;
        // A straight note's stroke is drawn without the toolkit's soft fringe: one quad where the
        // fringe takes three, so the thousands of notes of a long song's fitted view cost half the
        // vertices (and their memory) and a third of the triangles.
        auto stroke = [&](ImU32 c, float width) {
            const ImDrawListFlags flags = painter->Flags;
            if (path.size() == 2) painter->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex);
            painter->AddPolyline(path.data(), static_cast<int>(path.size()), c, ImDrawFlags_None, width);
            painter->Flags = flags;
        };
        if (shown) {
            if (is_selected) stroke(IM_COL32(255, 255, 255, 255), w + 4);
            else if (note.highlighted) stroke(IM_COL32(255, 255, 255, 160), w + 3);
            stroke(IM_COL32(12, 12, 12, 255), w + 2);
            if ((note.colour & IM_COL32_A_MASK) != 0 && w > 0) stroke(note.colour, w);
        }
        if (shown && f.row_height >= 9 && !note.lyric.empty()) {
            float size = std::clamp(f.row_height - 1, 7.0f, 11.0f);
            std::string shown = gui::display_text(note.lyric);
            ImVec2 extent = font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, shown.c_str());
            painter->AddText(font, size, {path.front().x + 1, path.front().y - (h / 2 + 1) - extent.y}, note.colour, shown.c_str());
        }
        std::vector<ImVec2> handles;
        for (const auto& p : note.pitch_curve) handles.push_back({x0 + p.x * (x1 - x0), f.y(note.pitch + p.y) + o});
        if (shown && is_selected && !note.sample_beats) {
            auto square = [&](ImVec2 c, ImU32 fill) { painter->AddRectFilled({c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}, fill, 1); };
            square(path.front(), accent);
            square(path.back(), IM_COL32(255, 200, 120, 255));
            if (handles.size() >= 3)
                for (std::size_t k = 1; k + 1 < handles.size(); ++k) painter->AddCircleFilled(handles[k], 4, accent);
        }
        if (!note.active) continue;
        out.bars.push_back({note.volume_curve, note.address(), x0, x1, note.volume, note.colour, is_selected});
        out.shapes.push_back({std::move(path), std::move(handles), note.address(), rect, note.pitch, x1, !note.sample_beats});
    }
    return out;
}

bool volume_lane_input(App& app, gui::Ui& ui, const SheetFrame& f, const std::vector<VolumeBar>& bars) {
    float top = f.vis.max.y - volume_lane_height, bottom = f.vis.max.y;
    auto value_at = [&](float y) { return std::clamp((bottom - y) / volume_lane_height * 2, 0.0f, 2.0f); };
    auto height = [](float v) { return std::clamp(v * 0.5f, 0.0f, 1.0f) * volume_lane_height; };
    const auto& io = ImGui::GetIO();
    bool changed = false;
    for (const auto& b : bars) {
        float x1 = std::max(b.x1, b.x0 + 2);
        if (x1 < f.vis.min.x || b.x0 > f.vis.max.x) continue;
        auto span_x = [&](float px) { return std::clamp((px - b.x0) / std::max(x1 - b.x0, 1.0f), 0.0f, 1.0f); };
        bool curves = b.selected && b.address.first != PLACEMENT_ROW;
        // The points lie over their bar, so they take the pointer first.
        if (curves) {
            for (std::size_t k = 0; k < b.volume_curve.size(); ++k) {
                const auto& p = b.volume_curve[k];
                ImVec2 at{b.x0 + p.x * (x1 - b.x0), bottom - height(p.y * b.volume)};
                ImGuiID id = ui.make_id(fmt::format("volume-point/{}/{}/{}", b.address.first, b.address.second, k));
                auto r = ui.interact({{at.x - 6, at.y - 6}, {at.x + 6, at.y + 6}}, id, gui::Sense::ClickAndDrag);
                if (r.dragged)
                    app.sheet_set_curve_point(b.address.first, b.address.second, k, true, span_x(io.MousePos.x),
                                              value_at(io.MousePos.y) / std::max(b.volume, 0.01f));
                else if (r.secondary_clicked) {
                    app.sheet_delete_curve_point(b.address.first, b.address.second, k, true);
                    break;
                }
            }
        }
        ImGuiID id = ui.make_id(fmt::format("volume-bar/{}/{}", b.address.first, b.address.second));
        auto r = ui.interact({{b.x0, top}, {x1, bottom}}, id, gui::Sense::ClickAndDrag);
        if (r.dragged) {
            set_volume(app, b.address, value_at(io.MousePos.y));
            changed = true;
        }
        if (curves && r.double_clicked)
            (void)app.sheet_insert_curve_point(b.address.first, b.address.second, true, span_x(io.MousePos.x),
                                               value_at(io.MousePos.y) / std::max(b.volume, 0.01f));
    }
    if (changed) app.publish_placed();
    return changed;
}

void paint_volume_lane(const gui::Ui& ui, ImDrawList* painter, const SheetFrame& f, const std::vector<VolumeBar>& bars) {
    float top = f.vis.max.y - volume_lane_height, bottom = f.vis.max.y;
    auto height = [](float v) { return std::clamp(v * 0.5f, 0.0f, 1.0f) * volume_lane_height; };
    painter->AddRectFilled({f.vis.min.x, top}, {f.vis.max.x, bottom}, IM_COL32(20, 20, 20, 255));
    painter->AddLine({f.vis.min.x, top}, {f.vis.max.x, top}, IM_COL32(60, 60, 60, 255), 1);
    ImFont* font = ui.context().font(gui::FontRole::Monospace);
    if (!font) font = ImGui::GetFont();
    painter->AddText(font, 9, {f.vis.min.x + 4, top + 2}, IM_COL32(120, 120, 120, 255), "vol");
    for (const auto& b : bars) {
        float x1 = std::max(b.x1, b.x0 + 2);
        if (x1 < f.vis.min.x || b.x0 > f.vis.max.x) continue;
        if (!b.volume_curve.empty()) {
            ImVec2 prev{};
            for (int i = 0; i <= 32; ++i) {
                float t = static_cast<float>(i) / 32.0f;
                ImVec2 at{b.x0 + t * (x1 - b.x0), bottom - height(b.volume * sulvane::sample_envelope(b.volume_curve, t))};
                if (i > 0) painter->AddQuadFilled(prev, at, {at.x, bottom}, {prev.x, bottom}, b.colour);
                prev = at;
            }
        } else {
            painter->AddRectFilled({b.x0, bottom - height(b.volume)}, {x1, bottom}, b.colour);
        }
        if (b.selected && b.address.first != PLACEMENT_ROW)
            for (const auto& p : b.volume_curve)
                painter->AddCircleFilled({b.x0 + p.x * (x1 - b.x0), bottom - height(p.y * b.volume)}, 4, accent);
    }
}

namespace {

// One frame of the pointer on the sheet: what each of its gestures reads and changes.
struct SheetPointer {
    App& app;
    const SheetFrame& f;
    const std::vector<NoteGeometry>& shapes;
    gui::Modifiers held;
    std::set<Address>& selected;
    ImVec2 origin = f.origin();

    [[nodiscard]] const NoteGeometry* shape_of(Address a) const {
        auto it = std::ranges::find(shapes, a, &NoteGeometry::address);
        return it == shapes.end() ? nullptr : &*it;
    }

    // A click: the ruler's, or on notes (select, cycle through stacked ones, toggle with Shift), or
    // Ctrl on empty sheet adds a note, or elsewhere clears the selection. True when the notes changed.
    bool click(ImVec2 p) {
        if (p.x < origin.x) return false; // the gutter
        if (p.y < origin.y) {
            ruler_click(app, f, p, held.shift);
            return false;
        }
        if (auto hits = hit_test(shapes, p, f.row_height); !hits.empty()) {
            if (held.shift) {
                if (!selected.erase(hits.front().address)) selected.insert(hits.front().address);
            } else {
                std::size_t pick = 0;
                if (selected.size() == 1)
                    for (std::size_t i = 0; i < hits.size(); ++i)
                        if (hits[i].address == *selected.begin()) pick = (i + 1) % hits.size();
                selected = {hits[pick].address};
            }
        } else if (held.ctrl) {
            float beat = std::max(0.0f, f.beat_at(p.x));
            if (f.snap > 0 && !held.shift) beat = std::round(beat / f.snap) * f.snap;
            float pitch = std::round(f.pitch_at(p.y));
            (void)app.sheet_add_note(pitch, beat, 1);
            app.audition(app.active_sound_name(), app.next_syllable(), pitch);
        } else {
            selected.clear();
        }
        return true;
    }

    // A secondary click on a selected note's curve point deletes it.
    void delete_curve_point(ImVec2 p) {
        for (const auto& g : shapes) {
            if (!selected.contains(g.address)) continue;
            for (std::size_t k = 1; k < g.handles.size(); ++k)
                if (distance(g.handles[k], p) <= 7) {
                    app.sheet_delete_curve_point(g.address.first, g.address.second, k, false);
                    return;
                }
        }
    }

    // A double click on a selected note's path inserts a curve point there.
    void insert_curve_point(ImVec2 p) {
        if (p.x < origin.x || p.y < origin.y) return;
        float tolerance = 0.3f * f.row_height + 5;
        for (const auto& g : shapes) {
            if (!selected.contains(g.address) || g.path.size() < 2 || path_distance(g.path, p) > tolerance)
                continue;
            float x0 = g.path.front().x;
            float x = std::clamp((p.x - x0) / std::max(g.end_x - x0, 1.0f), 0.0f, 1.0f);
            (void)app.sheet_insert_curve_point(g.address.first, g.address.second, false, x,
                                               f.pitch_at(p.y) - g.pitch);
            return;
        }
    }

    // The ruler: a drag from a marker moves the playhead there, from elsewhere draws the region.
    void ruler_drag(const gui::Response& response, ImVec2 press, bool starts, ImVec2 now) {
        if (starts) {
            auto marker = std::ranges::find_if(
                app.song().markers, [&](const auto& m) { return std::fabs(f.x(m.beat) - press.x) <= 6; });
            if (marker != app.song().markers.end())
                app.playhead = marker->beat;
            else
                app.region_anchor = std::max(0.0f, f.beat_at(press.x));
        }
        if (response.dragged && app.region_anchor) {
            float b = std::max(0.0f, f.beat_at(now.x));
            float lo = snapped(std::min(*app.region_anchor, b), f.snap, held.shift);
            float hi = snapped(std::max(*app.region_anchor, b), f.snap, held.shift);
            if (hi - lo > 0.01f) app.region = std::pair{lo, hi};
        }
        if (response.drag_stopped && app.region_anchor) {
            app.region_anchor.reset();
            if (app.region && app.region->second - app.region->first <= 0.01f) app.region.reset();
        }
    }

    // What a drag pressed on a note takes hold of: the note, one of its ends or a curve point.
    [[nodiscard]] SheetDragKind grip(const NoteGeometry* g, bool was_selected, ImVec2 press,
                                     std::size_t& point_index) const {
        if (g && was_selected && g->end_editable) {
            if (distance(press, g->path.front()) <= 7) return SheetDragKind::StartHandle;
            if (distance(press, g->path.back()) <= 7) return SheetDragKind::EndHandle;
            if (g->handles.size() >= 3)
                for (std::size_t k = 1; k < g->handles.size(); ++k)
                    if (distance(press, g->handles[k]) <= 7) {
                        point_index = k;
                        return SheetDragKind::CurvePoint;
                    }
            return press.x >= g->end_x - 4 ? SheetDragKind::EndZone : SheetDragKind::Move;
        }
        if (g && g->end_editable && press.x >= g->end_x - 4) return SheetDragKind::EndZone;
        return SheetDragKind::Move;
    }

    // A drag starting on the sheet: on a note it grips it (Ctrl duplicates the selection first),
    // with Ctrl on empty sheet it draws a new note, elsewhere a rubber band. True when notes changed.
    bool start_drag(std::optional<SheetDrag>& drag, ImVec2 press) {
        drag.reset();
        auto hits = hit_test(shapes, press, f.row_height);
        if (!hits.empty()) {
            auto target = std::ranges::find_if(hits, [&](const Hit& h) { return selected.contains(h.address); });
            bool was_selected = target != hits.end();
            Address address = was_selected ? target->address : hits.front().address;
            if (!was_selected) selected = {address};
            std::size_t point_index = 0;
            const SheetDragKind kind = grip(shape_of(address), was_selected, press, point_index);
            if (held.ctrl && kind == SheetDragKind::Move) address = app.sheet_duplicate_selection(address.first, address.second);
            if (auto fields = app.sheet_note_fields(address.first, address.second)) {
                std::pair<float, float> point{0, 0};
                if (kind == SheetDragKind::CurvePoint)
                    point = app.sheet_curve_point(address.first, address.second, point_index, false).value_or(point);
                drag = SheetDrag{kind, point_index, address, point, press, *fields, false};
            }
            app.drag_origins.clear();
            for (auto a : selected)
                if (auto fields = app.sheet_note_fields(a.first, a.second))
                    app.drag_origins.emplace_back(a.first, a.second, fields->pitch, fields->start);
            return true;
        }
        if (held.ctrl) {
            float b = snapped(std::max(0.0f, f.beat_at(press.x)), f.snap, held.shift);
            float pitch = std::round(f.pitch_at(press.y));
            float length = f.snap > 0 ? f.snap : 0.25f;
            if (auto address = app.sheet_add_note(pitch, b, length)) {
                if (auto fields = app.sheet_note_fields(address->first, address->second)) {
                    app.piano_play(pitch);
                    drag = SheetDrag{SheetDragKind::NewNote, 0, *address, {1, 0}, press, *fields, false};
                    app.drag_origins = {{address->first, address->second, fields->pitch, fields->start}};
                    return true;
                }
            }
            return false;
        }
        app.rubber_band = std::pair{std::pair{press.x, press.y}, std::pair{press.x, press.y}};
        return false;
    }

    // A drag in progress: past its dead zone it applies to what it grips, and near the view's
    // edges it scrolls the sheet.
    void follow_drag(SheetDrag& drag, ImVec2 l) {
        if (!drag.moved && distance(l, drag.press) <= 6) return; // inside the dead zone
        drag.moved = true;
        float db = (l.x - drag.press.x) / f.beat_width;
        float dp = -(l.y - drag.press.y) / f.row_height;
        auto pitch_step = [&](float v) { return held.shift ? v : std::round(v); };
        const auto& fields = drag.fields;
        auto [row, index] = drag.address;
        switch (drag.kind) {
        case SheetDragKind::Move: {
            float step = snapped(db, f.snap, held.shift), rows = pitch_step(dp);
            for (const auto& [r, i, pitch0, start0] : app.drag_origins)
                place_note(app, {r, i}, std::max(start0 + step, 0.0f), pitch0 + rows);
            break;
        }
        case SheetDragKind::EndZone:
            app.sheet_set_duration(row, index,
                                   std::max(snapped(fields.duration + db, f.snap, held.shift), 0.01f));
            break;
        case SheetDragKind::CurvePoint:
            app.sheet_set_curve_point(row, index, drag.point_index, false,
                                      drag.point.first + db / std::max(fields.duration, 0.01f),
                                      pitch_step(drag.point.second + dp));
            break;
        case SheetDragKind::NewNote: {
            float glide =
                held.shift ? fields.glide + dp : std::round(fields.glide + fields.pitch + dp) - fields.pitch;
            app.sheet_set_glide(row, index, glide);
            app.sheet_set_duration(row, index,
                                   std::max(snapped(fields.duration + db, f.snap, held.shift), 0.01f));
            break;
        }
        case SheetDragKind::StartHandle:
            app.sheet_move_note_start(row, index, pitch_step(fields.pitch + dp),
                                      snapped(std::max(fields.start + db, 0.0f), f.snap, held.shift));
            break;
        case SheetDragKind::EndHandle:
            app.sheet_move_note_end(row, index, pitch_step(f.pitch_at(l.y)),
                                    std::max(snapped(fields.duration + db, f.snap, held.shift), 0.01f));
            break;
        }
        float scroll = 0;
        if (l.x > f.vis.max.x - 24)
            scroll = -12;
        else if (l.x < f.vis.min.x + gutter_width + 24)
            scroll = 12;
        if (scroll != 0) {
            ImGui::SetScrollX(ImGui::GetScrollX() - scroll);
            drag.press.x += scroll;
        }
        // Every move above went through the accessors that count where it changed the song.
        app.publish_placed();
    }

    // A moved note that changed pitch sounds at its new pitch.
    void audition_moved(const SheetDrag& ended) {
        auto [row, index] = ended.address;
        auto now = app.sheet_note_fields(row, index);
        if (!now || std::fabs(now->pitch - ended.fields.pitch) < 0.5f) return;
        const auto& layers = app.song().layers;
        if (row < layers.size() && index < layers[row].notes.size()) {
            const auto& note = layers[row].notes[index];
            app.audition(note.sound, note.parts().text, now->pitch);
        } else {
            app.audition(app.active_sound_name(), app.next_syllable(), now->pitch);
        }
    }

    // A rubber band let go selects the notes it meets (added to the selection with Shift).
    void select_in_band(std::pair<std::pair<float, float>, std::pair<float, float>> band) {
        if (!held.shift) selected.clear();
        ImVec2 a{std::min(band.first.first, band.second.first),
                 std::min(band.first.second, band.second.second)};
        ImVec2 b{std::max(band.first.first, band.second.first),
                 std::max(band.first.second, band.second.second)};
        for (const auto& g : shapes)
            if (g.rect.min.x <= b.x && g.rect.max.x >= a.x && g.rect.min.y <= b.y && g.rect.max.y >= a.y)
                selected.insert(g.address);
    }
};

void paint_rubber_band(gui::Ui& ui, const App& app) {
    if (!app.rubber_band) return;
    ImVec2 a{app.rubber_band->first.first, app.rubber_band->first.second};
    ImVec2 b{app.rubber_band->second.first, app.rubber_band->second.second};
    ImVec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)}, hi{std::max(a.x, b.x), std::max(a.y, b.y)};
    ui.painter()->AddRectFilled(lo, hi, IM_COL32(120, 200, 255, 40));
    ui.painter()->AddRect(lo, hi, accent, 0, 0, 1);
}

} // namespace

bool sheet_pointer(App& app, gui::Ui& ui, const gui::Response& response, const SheetFrame& f,
                   const PaintedNotes& painted) {
    auto& drag = ui.memory<std::optional<SheetDrag>>(ui.make_id("note-drag"));
    const auto& io = ImGui::GetIO();
    SheetPointer pointer{app, f, painted.shapes, ui.input().modifiers(), app.live.selected_notes};
    const ImVec2 origin = pointer.origin;
    bool changed = false;

    if (response.clicked) changed |= pointer.click(io.MousePos);
    if (response.secondary_clicked && io.MousePos.y >= origin.y) pointer.delete_curve_point(io.MousePos);
    if (response.double_clicked && !pointer.selected.empty()) pointer.insert_curve_point(io.MousePos);

    const bool primary = response.drag_button == gui::PointerButton::Primary;
    const ImVec2 press = io.MouseClickedPos[0];
    const bool in_ruler = press.x >= origin.x && press.y < origin.y;
    pointer.ruler_drag(response, press, response.drag_started && primary && in_ruler, io.MousePos);

    if (response.drag_started && primary && press.x >= origin.x && press.y >= origin.y)
        changed |= pointer.start_drag(drag, press);
    if (response.dragged && drag) pointer.follow_drag(*drag, io.MousePos);
    if (response.dragged && app.rubber_band) app.rubber_band->second = {io.MousePos.x, io.MousePos.y};
    if (response.drag_stopped) {
        if (auto ended = std::exchange(drag, std::nullopt); ended && ended->kind == SheetDragKind::Move)
            pointer.audition_moved(*ended);
        if (auto band = std::exchange(app.rubber_band, std::nullopt)) {
            pointer.select_in_band(*band);
            changed = true;
        }
    }
    paint_rubber_band(ui, app);
    return changed;
}

} // namespace melvarn::ui::sheet
