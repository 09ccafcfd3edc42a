#include "song_editor/gui/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "platform/gui/context.h"

namespace melvarn::ui::sheet {

namespace {

constexpr float gutter = 40, ruler = 27;

void widen(float& lo, float& hi, float v) {
    if (std::isnan(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

void widen_note(float& lo, float& hi, const sulvane::Note& note, float transpose) {
    float p = note.pitch + transpose;
    widen(lo, hi, p);
    for (const auto& point : note.pitch_curve()) widen(lo, hi, p + point.y);
}

const std::vector<sulvane::Note>* open_motif_notes(const App& app) {
    if (!app.live.open_motif) return nullptr;
    auto it = app.song().motifs.find(*app.live.open_motif);
    return it == app.song().motifs.end() ? nullptr : &it->second;
}

float distance_to_segment(ImVec2 p, ImVec2 a, ImVec2 b) {
    ImVec2 ab{b.x - a.x, b.y - a.y};
    float len2 = ab.x * ab.x + ab.y * ab.y;
    float t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
    float dx = p.x - (a.x + t * ab.x), dy = p.y - (a.y + t * ab.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool is_black_key(int pitch) {
    int pc = ((pitch + 69) % 12 + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// What a primary-button drag on the sheet does, chosen when it starts.
struct DragState {
    enum class Kind { None, Move, Stretch, Band, Ruler } kind = Kind::None;
    ImVec2 from{0, 0};
    // Per dragged note: address, pitch, start, duration at the start.
    std::vector<std::tuple<std::pair<std::size_t, std::size_t>, float, float, float>> origins;
    // The move applied so far (rows, beats), so each frame adds only what changed.
    float moved_rows = 0, moved_beats = 0;
};

float snapped(float beat, float snap, bool free) {
    if (snap > 0 && !free) return std::round(beat / snap) * snap;
    return beat;
}

} // namespace

std::pair<float, float> pitch_range(const App& app) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    const auto& song = app.song();
    for (const auto& layer : song.layers) {
        for (const auto& note : layer.notes) widen_note(lo, hi, note, 0);
        for (const auto& placement : layer.motif_instances) {
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            for (const auto& note : motif->second) widen_note(lo, hi, note, placement.transpose);
        }
    }
    if (const auto* notes = open_motif_notes(app))
        for (const auto& note : *notes) widen_note(lo, hi, note, 0);
    if (std::isinf(lo)) return {-12, 12};
    return {lo - 3, hi + 3};
}

float song_length(const App& app) {
    float length = 4;
    auto take = [&](float end) {
        if (!std::isnan(end)) length = std::max(length, end);
    };
    const auto& song = app.song();
    for (const auto& layer : song.layers) {
        for (const auto& note : layer.notes)
            take(note.start + app.sample_note_beats(note.sound, note.pitch).value_or(note.duration()));
        for (const auto& placement : layer.motif_instances) {
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            for (const auto& note : motif->second) take(placement.start + note.start + note.duration());
        }
    }
    if (const auto* notes = open_motif_notes(app))
        for (const auto& note : *notes) take(note.start + note.duration());
    return length;
}

std::string note_name(float frequency) {
    if (!(frequency > 0)) return "-";
    static constexpr const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    double v = std::round(12.0 * std::log2(frequency / 440.0) + 69.0);
    std::int32_t n = std::isnan(v) ? 0
                                   : static_cast<std::int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    std::int64_t index = ((std::int64_t(n) % 12) + 12) % 12;
    std::int64_t octave = (n >= 0 ? n / 12 : (std::int64_t(n) - 11) / 12) - 1;
    return fmt::format("{}{}", names[index], octave);
}

ImU32 layer_sound_colour(std::string_view sound, std::size_t layer) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : sound) h = (h ^ c) * 16777619u;
    h = (h ^ static_cast<std::uint32_t>(layer)) * 16777619u;
    float hue = static_cast<float>(h % 360) / 60.0f;
    float c = 0.51f * (1 - std::fabs(std::fmod(hue, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
    case 0: r = 0.51f, g = c; break;
    case 1: r = c, g = 0.51f; break;
    case 2: g = 0.51f, b = c; break;
    case 3: g = c, b = 0.51f; break;
    case 4: r = c, b = 0.51f; break;
    default: r = 0.51f, b = c; break;
    }
    auto byte = [](float v) { return static_cast<int>(std::clamp((v + 0.34f) * 255.0f, 0.0f, 255.0f)); };
    return IM_COL32(byte(r), byte(g), byte(b), 255);
}

std::vector<SheetNote> collect_sheet_notes(const App& app, float from, float to) {
    std::vector<SheetNote> out;
    const auto& song = app.song();
    const auto& selected_layers = app.live.selected_layers;
    if (const auto* notes = open_motif_notes(app)) {
        for (std::size_t i = 0; i < notes->size(); ++i) {
            const auto& note = (*notes)[i];
            out.push_back({{MOTIF_ROW, i}, note.pitch, note.start, note.duration(), note.pitch_curve(), std::nullopt,
                           note.volume, layer_sound_colour(note.sound, 0), true});
        }
        return out;
    }
    for (std::size_t l = 0; l < song.layers.size(); ++l) {
        bool editable = selected_layers.empty() || selected_layers.contains(l);
        const auto& notes = song.layers[l].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto& note = notes[i];
            auto sample = app.sample_note_beats(note.sound, note.pitch);
            float d = sample.value_or(note.duration());
            // Only what meets the visible beats is painted and hit.
            if (note.start > to || note.start + d < from) continue;
            out.push_back({{l, i}, note.pitch, note.start, note.duration(), note.pitch_curve(), sample, note.volume,
                           layer_sound_colour(note.sound, l), editable});
        }
    }
    return out;
}

std::vector<Hit> hit_test(const std::vector<NoteGeometry>& notes, ImVec2 p, float row_height) {
    float tolerance = 0.3f * row_height + 5;
    std::vector<Hit> hits;
    for (const auto& g : notes) {
        if (g.path.size() < 2) continue;
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t i = 1; i < g.path.size(); ++i) best = std::min(best, distance_to_segment(p, g.path[i - 1], g.path[i]));
        if (best <= tolerance) hits.push_back({g.address, g.end_x, best});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
    return hits;
}

namespace {

void draw_grid(ImDrawList* painter, const SheetFrame& f) {
    int bars = static_cast<int>(std::ceil((f.total_beats + 8) / f.beats_per_bar));
    for (int i = 1; i < bars; i += 2)
        painter->AddRectFilled({f.x(i * f.beats_per_bar), f.rect.min.y}, {f.x((i + 1) * f.beats_per_bar), f.rect.max.y},
                               IM_COL32(28, 28, 28, 255));
    for (int p = static_cast<int>(std::ceil(f.lo)); p <= static_cast<int>(std::floor(f.hi)); ++p)
        if (is_black_key(p))
            painter->AddRectFilled({f.rect.min.x, f.y(p) - f.row_height / 2}, {f.rect.max.x, f.y(p) + f.row_height / 2},
                                   IM_COL32(20, 20, 20, 255));
    int last = static_cast<int>(std::ceil(f.total_beats + 8));
    // Lines outside the visible part are skipped: a long song has thousands of beats.
    int first_visible = std::max(0, static_cast<int>(std::floor(f.beat_at(f.vis.min.x))));
    int last_visible = std::min(last, static_cast<int>(std::ceil(f.beat_at(f.vis.max.x))));
    for (int j = first_visible; j <= last_visible; ++j) {
        bool bar = j % static_cast<int>(f.beats_per_bar) == 0;
        painter->AddLine({f.x(j), f.rect.min.y}, {f.x(j), f.rect.max.y},
                         bar ? IM_COL32(60, 60, 60, 255) : IM_COL32(38, 38, 38, 255), bar ? 1.5f : 0.5f);
    }
    for (int p = static_cast<int>(std::ceil(f.lo)); p <= static_cast<int>(std::floor(f.hi)); ++p) {
        bool a_row = p % 12 == 0;
        painter->AddLine({f.vis.min.x, f.y(p)}, {f.vis.max.x, f.y(p)},
                         a_row ? IM_COL32(55, 55, 55, 255) : IM_COL32(34, 34, 34, 255), a_row ? 1.0f : 0.4f);
    }
}

void draw_gutter(ImDrawList* painter, const SheetFrame& f) {
    painter->AddRectFilled(f.vis.min, {f.vis.min.x + gutter, f.vis.max.y}, IM_COL32(18, 18, 18, 255));
    for (int p = static_cast<int>(std::ceil(f.lo)); p <= static_cast<int>(std::floor(f.hi)); ++p) {
        bool black = is_black_key(p);
        float right = f.vis.min.x + (black ? 24.8f : 38.0f);
        painter->AddRectFilled({f.vis.min.x, f.y(p) - f.row_height / 2 + 0.5f}, {right, f.y(p) + f.row_height / 2 - 0.5f},
                               black ? IM_COL32(30, 30, 30, 255) : IM_COL32(200, 200, 200, 255), 1);
        if (((p + 69) % 12 + 12) % 12 == 0) {
            int octave = static_cast<int>(std::floor((p + 69) / 12.0f)) - 1;
            auto label = fmt::format("C{}", octave);
            float size = std::clamp(f.row_height - 1, 6.0f, 10.0f);
            ImFont* font = ImGui::GetFont();
            ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0, label.c_str());
            painter->AddText(font, size, {right - 3 - extent.x, f.y(p) - extent.y / 2}, IM_COL32(60, 60, 60, 255),
                             label.c_str());
        }
    }
}

void draw_ruler(ImDrawList* painter, const SheetFrame& f, const App& app) {
    float top = f.vis.min.y;
    painter->AddRectFilled({f.vis.min.x, top}, {f.vis.max.x, top + ruler}, IM_COL32(32, 32, 32, 255));
    int bars = static_cast<int>(std::ceil(f.total_beats / f.beats_per_bar));
    for (int b = 0; b <= bars; ++b) {
        float x = f.x(b * f.beats_per_bar);
        if (x < f.vis.min.x + gutter - 1 || x > f.vis.max.x) continue;
        painter->AddLine({x, top}, {x, top + ruler}, IM_COL32(90, 90, 90, 255), 1);
        auto label = fmt::format("{}", b + 1);
        painter->AddText({x + 3, top + 6}, IM_COL32(170, 170, 170, 255), label.c_str());
    }
    for (const auto& marker : app.song().markers) {
        float x = f.x(marker.beat);
        if (x < f.vis.min.x + gutter - 1) continue;
        x = std::max(x, f.vis.min.x + gutter);
        painter->AddTriangleFilled({x - 5, top + 17}, {x + 5, top + 17}, {x, top + 26}, IM_COL32(255, 200, 80, 255));
        painter->AddText({x + 6, top + 14}, IM_COL32(255, 200, 80, 255), marker.name.c_str());
    }
    if (app.region) {
        float x0 = std::max(f.x(app.region->first), f.vis.min.x + gutter), x1 = f.x(app.region->second);
        if (x1 > x0) painter->AddRectFilled({x0, top + 20}, {x1, top + ruler}, IM_COL32(80, 140, 255, 120));
    }
}

// Paints the notes in order (ghosts, editable, selected) and returns the editable ones' shapes.
std::vector<NoteGeometry> paint_notes(ImDrawList* painter, const SheetFrame& f, std::vector<SheetNote> notes,
                                      const std::set<std::pair<std::size_t, std::size_t>>& selected) {
    auto rank = [&](const SheetNote& n) { return int(n.editable) + int(n.editable && selected.contains(n.address)); };
    std::stable_sort(notes.begin(), notes.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    std::vector<NoteGeometry> shapes;
    for (const auto& note : notes) {
        float d = note.sample_beats.value_or(note.duration);
        float x0 = f.x(note.start), x1 = f.x(note.start + d);
        float h = std::max(0.6f * f.row_height, 1.5f);
        std::vector<ImVec2> path;
        if (!note.pitch_curve.empty()) {
            for (int i = 0; i <= 32; ++i) {
                float t = i / 32.0f;
                path.push_back({x0 + t * (x1 - x0), f.y(note.pitch + sulvane::sample_envelope(note.pitch_curve, t))});
            }
        } else {
            path = {{x0, f.y(note.pitch)}, {x1, f.y(note.pitch)}};
        }
        float w = std::clamp(0.35f + 0.65f * note.volume, 0.35f, 1.0f) * h;
        ImU32 colour = note.editable ? note.colour : (note.colour & 0x00FFFFFFu) | (90u << 24);
        bool is_selected = note.editable && selected.contains(note.address);
        auto stroke = [&](ImU32 c, float width) {
            painter->AddPolyline(path.data(), static_cast<int>(path.size()), c, ImDrawFlags_None, width);
        };
        if (is_selected) stroke(IM_COL32(255, 255, 255, 255), w + 4);
        stroke(IM_COL32(12, 12, 12, 255), w + 2);
        if (w > 0) stroke(colour, w);
        if (is_selected && !note.sample_beats) {
            auto square = [&](ImVec2 c, ImU32 fill) { painter->AddRectFilled({c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}, fill, 1); };
            square(path.front(), IM_COL32(120, 200, 255, 255));
            square(path.back(), IM_COL32(255, 200, 120, 255));
        }
        if (note.editable) shapes.push_back({std::move(path), note.address, x1, !note.sample_beats});
    }
    return shapes;
}

void handle_pointer(App& app, gui::Ui& ui, const gui::Response& response, const SheetFrame& f,
                    const std::vector<NoteGeometry>& shapes) {
    auto& drag = ui.memory<DragState>(ui.make_id("drag"));
    const auto& io = ImGui::GetIO();
    gui::Modifiers held = ui.input().modifiers();
    auto& selected = app.live.selected_notes;
    bool changed = false;
    ImVec2 origin = f.origin();

    if (response.clicked) {
        ImVec2 p = io.MousePos;
        if (p.x < origin.x) return;
        if (p.y < origin.y) {
            app.playhead = std::max(0.0f, snapped(f.beat_at(p.x), f.snap, held.shift));
            app.playhead_home = app.playhead;
            app.play_from = app.playhead;
            return;
        }
        auto hits = hit_test(shapes, p, f.row_height);
        if (!hits.empty()) {
            if (held.shift) {
                if (!selected.erase(hits.front().address)) selected.insert(hits.front().address);
            } else {
                std::size_t pick = 0;
                if (selected.size() == 1) {
                    for (std::size_t i = 0; i < hits.size(); ++i)
                        if (hits[i].address == *selected.begin()) pick = (i + 1) % hits.size();
                }
                selected = {hits[pick].address};
            }
        } else if (held.ctrl) {
            float beat = std::max(0.0f, snapped(f.beat_at(p.x), f.snap, held.shift));
            float pitch = std::round(f.pitch_at(p.y));
            (void)app.sheet_add_note(pitch, beat, 1);
            app.audition(app.active_sound_name(), app.next_syllable(), pitch);
        } else {
            selected.clear();
        }
        changed = true;
    }

    if (response.drag_started && response.drag_button == gui::PointerButton::Primary) {
        drag = {};
        drag.from = io.MouseClickedPos[0];
        ImVec2 p = drag.from;
        if (p.y < origin.y && p.x >= origin.x) {
            drag.kind = DragState::Kind::Ruler;
        } else if (p.x >= origin.x) {
            auto hits = hit_test(shapes, p, f.row_height);
            if (hits.empty()) {
                drag.kind = DragState::Kind::Band;
            } else {
                const auto& hit = hits.front();
                if (!selected.contains(hit.address)) {
                    selected = {hit.address};
                    changed = true;
                }
                const auto* shape = std::ranges::find_if(shapes, [&](const auto& s) { return s.address == hit.address; }).base();
                drag.kind = shape->end_editable && std::fabs(p.x - hit.end_x) < 6 ? DragState::Kind::Stretch
                                                                                   : DragState::Kind::Move;
                for (auto address : selected)
                    if (auto fields = app.sheet_note_fields(address.first, address.second))
                        drag.origins.emplace_back(address, fields->pitch, fields->start, fields->duration);
            }
        }
    }
    if (response.dragged && drag.kind != DragState::Kind::None) {
        ImVec2 p = io.MousePos;
        float db = (p.x - drag.from.x) / f.beat_width;
        switch (drag.kind) {
        case DragState::Kind::Move: {
            // The whole selection moves together, lengths kept; none goes before beat 0.
            float step = snapped(db, f.snap, held.shift);
            for (const auto& origin : drag.origins) step = std::max(step, -std::get<2>(origin));
            float dp = std::round(-(p.y - drag.from.y) / f.row_height);
            if (dp != drag.moved_rows || step != drag.moved_beats) {
                app.sheet_nudge_selection(dp - drag.moved_rows, step - drag.moved_beats);
                drag.moved_rows = dp;
                drag.moved_beats = step;
            }
            break;
        }
        case DragState::Kind::Stretch:
            for (const auto& [address, pitch, start, duration] : drag.origins) {
                float end = snapped(start + duration + db, f.snap, held.shift);
                app.sheet_set_duration(address.first, address.second, std::max(end - start, f.snap > 0 ? f.snap : 0.05f));
            }
            app.reserialize();
            break;
        case DragState::Kind::Ruler:
            app.playhead = std::max(0.0f, snapped(f.beat_at(p.x), f.snap, held.shift));
            app.playhead_home = app.play_from = app.playhead;
            break;
        case DragState::Kind::Band: {
            ImVec2 a{std::min(drag.from.x, p.x), std::min(drag.from.y, p.y)};
            ImVec2 b{std::max(drag.from.x, p.x), std::max(drag.from.y, p.y)};
            ui.painter()->AddRectFilled(a, b, IM_COL32(120, 170, 255, 40));
            ui.painter()->AddRect(a, b, IM_COL32(120, 170, 255, 200));
            if (!held.shift) selected.clear();
            for (const auto& s : shapes) {
                bool inside = std::ranges::any_of(s.path, [&](ImVec2 q) { return q.x >= a.x && q.x <= b.x && q.y >= a.y && q.y <= b.y; });
                if (inside) selected.insert(s.address);
            }
            changed = true;
            break;
        }
        case DragState::Kind::None: break;
        }
    }
    if (response.drag_stopped) drag = {};
    if (changed) app.mirror_sheet_selection();
}

} // namespace

void sheet_panel(App& app, gui::Ui& ui) {
    gui::Rect avail = ui.rect();
    auto [lo, hi] = pitch_range(app);
    float length = song_length(app);
    if (app.fit_view) {
        float w = avail.width() - 56, h = avail.height() - 43;
        if (w > 0 && h > 0) {
            app.beat_width = std::clamp(w / (length + 2), 10.0f, 120.0f);
            app.row_height = std::clamp(h / (hi - lo), 4.0f, 32.0f);
            app.fit_view = false;
        }
    }
    if (!ImGui::GetIO().WantTextInput) {
        const auto& input = ui.input();
        gui::Modifiers ctrl{.ctrl = true};
        float factor = 1;
        if (input.key_pressed(gui::Key::Plus, ctrl, gui::Match::Exact) ||
            input.key_pressed(gui::Key::Equals, ctrl, gui::Match::Exact))
            factor = 1.25f;
        if (input.key_pressed(gui::Key::Minus, ctrl, gui::Match::Exact)) factor = 0.8f;
        if (factor != 1) app.zoom_request = {app.zoom_request ? app.zoom_request->first * factor : factor, std::nullopt};
        if (input.key_pressed(gui::Key::Num0, ctrl, gui::Match::Exact)) {
            app.row_height = 8;
            app.fit_view = true;
        }
    }
    std::optional<ImVec2> target;
    if (auto request = std::exchange(app.zoom_request, std::nullopt)) {
        float bw = std::clamp(app.beat_width * request->first, 4.0f, 400.0f);
        float rh = std::clamp(app.row_height * request->first, 2.0f, 40.0f);
        ImVec2 ratio{bw / app.beat_width, rh / app.row_height};
        ImVec2 anchor = avail.center();
        if (request->second) {
            ImVec2 a{request->second->first, request->second->second};
            if (a.x >= avail.min.x && a.x <= avail.max.x && a.y >= avail.min.y && a.y <= avail.max.y) anchor = a;
        }
        ImVec2 a{anchor.x - avail.min.x, anchor.y - avail.min.y};
        target = ImVec2{std::max(0.0f, ratio.x * (app.sheet_scroll.first + a.x - 40) + 40 - a.x),
                        std::max(0.0f, ratio.y * (app.sheet_scroll.second + a.y - 31) + 31 - a.y)};
        app.beat_width = bw;
        app.row_height = rh;
    }

    SheetFrame f;
    f.lo = lo;
    f.hi = hi;
    f.beat_width = app.beat_width;
    f.row_height = app.row_height;
    f.beats_per_bar = static_cast<float>(std::max<std::uint32_t>(app.song().signature.beats_per_bar, 1));
    f.snap = app.snap;
    f.playhead_beat = app.playing ? app.current_beat() : app.playhead;
    f.total_beats = std::max({length, f.playhead_beat, 16.0f}) + std::max(avail.width() / f.beat_width, 8.0f);
    ImVec2 content{f.total_beats * f.beat_width + 40, (hi - lo) * f.row_height + 8 + 27};
    std::optional<float> follow;
    if ((app.playing && !app.player.is_paused()) || app.scroll_to_playhead) {
        follow = std::max(0.0f, f.playhead_beat * f.beat_width - (avail.width() - 40) / 2);
        app.scroll_to_playhead = false;
    }

    ui.child("sheet", avail, [&](gui::Ui& area) {
        if (target) {
            ImGui::SetScrollX(target->x);
            ImGui::SetScrollY(target->y);
        }
        if (follow) ImGui::SetScrollX(*follow);
        ImVec2 scroll{ImGui::GetScrollX(), ImGui::GetScrollY()};
        ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::Dummy(content);
        f.rect = gui::Rect::from_min_size(start, content);
        f.vis = area.rect().intersect(f.rect);
        auto response = area.interact(f.vis, area.make_id("grid"), gui::Sense::ClickAndDrag);
        ImDrawList* painter = area.painter();
        painter->AddRectFilled(f.vis.min, f.vis.max, IM_COL32(24, 24, 24, 255));
        draw_grid(painter, f);
        float from = f.beat_at(f.vis.min.x + 40), to = f.beat_at(f.vis.max.x);
        auto shapes = paint_notes(painter, f, collect_sheet_notes(app, from, to), app.live.selected_notes);
        if (response.hovered && !hit_test(shapes, ImGui::GetIO().MousePos, f.row_height).empty())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        handle_pointer(app, area, response, f, shapes);
        draw_gutter(painter, f);
        draw_ruler(painter, f, app);
        if (shapes.empty() && !app.live.open_motif && !app.live.edited_placement) {
            const auto& s = app.song();
            std::string text = "Ctrl-click the grid to place a note   \u00b7   Space plays   \u00b7   Ctrl-scroll zooms";
            bool no_song = s.layers.empty() && s.other_layers.empty() && s.other_songs.empty();
            if (no_song) {
                std::vector<std::string> parts;
                auto count = [&](std::size_t n, const char* what) {
                    if (n) parts.push_back(fmt::format("{} {}{}", n, what, n == 1 ? "" : "s"));
                };
                count(s.motifs.size(), "motif");
                count(s.sounds.size(), "sound");
                if (!parts.empty()) text = fmt::format("This file defines {} and no song", fmt::join(parts, " and "));
            }
            std::string shown = gui::display_text(text);
            ImVec2 size = ImGui::CalcTextSize(shown.c_str());
            ImVec2 centre{f.vis.center().x, f.vis.min.y + 0.42f * f.vis.height()};
            painter->AddText({centre.x - size.x / 2, centre.y - size.y / 2}, IM_COL32(110, 110, 110, 255), shown.c_str());
            if (no_song) {
                ImGui::SetCursorScreenPos({centre.x - 45, centre.y + 28 - 12});
                if (ImGui::Button("+ Song", {90, 24})) app.add_track();
            }
        }
        float px = f.x(f.playhead_beat);
        if (px >= f.vis.min.x + 40) painter->AddLine({px, f.vis.min.y}, {px, f.vis.max.y}, IM_COL32(255, 255, 255, 255), 2);
        app.sheet_scroll = {scroll.x, scroll.y};
    }, {.scroll = gui::Scroll::Both});
}

} // namespace melvarn::ui::sheet
