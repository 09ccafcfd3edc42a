// The Waves tab and the wave inspector: a custom wave is one cycle drawn as points, edited on a
// canvas with the pointer or row by row, and heard through a preview tone.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit_internal.h"

#include "audio/track/player/envelopes.h"
#include "base/numbers.h"
#include "song_editor/gui/inspector_widgets.h"
#include "song_editor/gui/library.h"
#include "song_editor/gui/library_kit.h"

namespace melvarn::ui::waves {

namespace {

using sulvane::WavePoint;

// A plain < is not a valid sort order once a NaN is among the values, hence the total order. The
// stable sort leaves points with equal x in their existing sequence.
void sort_by_x(std::vector<WavePoint>& points) {
    std::ranges::stable_sort(points, [](const WavePoint& a, const WavePoint& b) { return base::total_order_less(a.x, b.x); });
}

WavePoint eased(float x, float y) { return {x, y, sulvane::CurveKind::ease()}; }

} // namespace

// Screen y grows downwards, so the amplitude is subtracted from the middle line. On a canvas 200
// by 96 at the origin, x 0.25 and y 0.5 land at (50, 24).
ImVec2 Canvas::to_screen(float x, float y) const {
    const float mid = (rect.min.y + rect.max.y) / 2;
    return {rect.min.x + rect.width() * std::clamp(x, 0.0f, 1.0f), mid - rect.height() / 2 * std::clamp(y, -1.0f, 1.0f)};
}

// The reverse of to_screen. A pointer outside the canvas is held at its edge, so a point dragged
// too far stops at the border. The rectangle must have a width and height above zero.
std::pair<float, float> Canvas::from_screen(ImVec2 p) const {
    const float mid = (rect.min.y + rect.max.y) / 2;
    return {std::clamp((p.x - rect.min.x) / rect.width(), 0.0f, 1.0f),
            std::clamp((mid - p.y) / (rect.height() / 2), -1.0f, 1.0f)};
}

// Finds the point nearest to the pointer within 10 pixels. Distances are measured on screen, so
// the reach is the same in both directions however wide the canvas is. On a tie the earlier point
// wins.
std::optional<std::size_t> hit_point(const Canvas& canvas, std::span<const WavePoint> points, ImVec2 pointer) {
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        ImVec2 at = canvas.to_screen(points[i].x, points[i].y);
        float d = std::hypot(pointer.x - at.x, pointer.y - at.y);
        // The negated test also skips a point whose distance is NaN.
        if (!(d <= 10)) continue;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Builds a 700 ms tone to hear the table by. Attack, decay and release are zero and sustain is 1,
// so the envelope does not colour what is heard.
sulvane::synth::Voice preview_voice(std::vector<float> table) {
    sulvane::Sound sound;
    sound.harmonics = {{"sine", 1.0f, 0.6f, 0.0f}};
    sound.attack = sound.decay = sound.release = {0, sulvane::CurveKind::ease()};
    sound.sustain = 1;
    sound.volume = 1;
    return sulvane::synth::Voice(std::move(sound), std::chrono::milliseconds(700), 220.0f)
        .with_tables({std::move(table)});
}

void waves_section(App& app, gui::Ui&) {
    std::optional<std::string> picked;
    const auto* selected = std::get_if<selection::Wave>(&app.live.selection);
    for (const auto& [name, _] : app.song().waves) {
        kit::IdScope id(name);
        if (ImGui::Selectable(kit::shown(name, "wave").c_str(), selected && selected->name == name)) picked = name;
    }
    // Assigned only after the loop, because the pointer used for the highlight looks into the
    // selection being replaced.
    if (picked) app.live.selection = selection::Wave{*picked};
    ImGui::Separator();
    if (ImGui::Button("+ Wave")) app.add_wave();
}

// Handles the pointer first and draws afterwards, so the curve already shows this frame's edit.
// Points are changed in place; the result is true for a move, an addition or a deletion, but not
// for the sort that ends a drag.
bool wave_editor(gui::Ui& ui, std::vector<WavePoint>& points) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // At least one pixel, since from_screen divides by the width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy({width, 96});
    const Canvas canvas{gui::Rect::from_min_size(origin, {width, 96})};
    const ImGuiID id = ImGui::GetID("wave-canvas");
    // Holds the index of the grabbed point between frames. It is stored on the press, and stored
    // empty when the press hit no point, so such a drag moves nothing.
    const ImGuiID dragged_key = ImHashStr("wave-point", 0, id);
    const gui::Response response = ui.interact(canvas.rect, id, gui::Sense::ClickAndDrag);

    bool changed = false;
    const auto& io = ImGui::GetIO();
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 pointer = io.MousePos;
        const bool primary = response.drag_button == gui::PointerButton::Primary;
        // The press picks the point: by the time the pointer counts as dragging it has moved on.
        if (response.drag_started && primary)
            ui.memory<std::optional<std::size_t>>(dragged_key) =
                hit_point(canvas, points, io.MouseClickedPos[ImGuiMouseButton_Left]);
        if (response.dragged && primary) {
            const auto* held = ui.context().find_memory<std::optional<std::size_t>>(dragged_key);
            // The list belongs to the caller and may have become shorter since the press, so the
            // remembered index is checked before use.
            if (held && *held && **held < points.size()) {
                auto [x, y] = canvas.from_screen(pointer);
                // The list is not sorted during the drag: the held index must go on meaning the
                // same point even when it passes a neighbour.
                points[**held].x = x;
                points[**held].y = y;
                changed = true;
            }
        }
        if (response.drag_stopped && primary) {
            // Sorting may move the point to another index, so the stored one is dropped along with
            // it.
            ui.context().forget(dragged_key);
            sort_by_x(points);
        }
        if (response.double_clicked) {
            auto [x, y] = canvas.from_screen(pointer);
            points.push_back(eased(x, y));
            sort_by_x(points);
            changed = true;
        }
        // Deleting on the canvas needs more than two points, so two are left at the least.
        if (response.secondary_clicked && points.size() > 2) {
            if (auto hit = hit_point(canvas, points, pointer)) {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(*hit));
                changed = true;
            }
        }
    }

    ImDrawList* painter = ui.painter();
    const gui::Rect& r = canvas.rect;
    const float mid = (r.min.y + r.max.y) / 2;
    painter->AddRectFilled(r.min, r.max, IM_COL32(24, 24, 24, 255), 2);
    painter->AddLine({r.min.x, mid}, {r.max.x, mid}, IM_COL32(64, 64, 64, 255), 1);
    const auto samples = sulvane::sample_wave(points, 256);
    if (samples.size() >= 2) {
        std::vector<ImVec2> line;
        line.reserve(samples.size());
        // Dividing by the count less one puts the last sample on the right edge: with 256 samples,
        // k = 255 gives 1. The check for two samples keeps this from being a division by zero.
        const float n = static_cast<float>(samples.size() - 1);
        for (std::size_t k = 0; k < samples.size(); ++k)
            line.push_back({r.min.x + r.width() * static_cast<float>(k) / n,
                            mid - r.height() / 2 * std::clamp(samples[k], -1.0f, 1.0f)});
        painter->AddPolyline(line.data(), static_cast<int>(line.size()), IM_COL32(150, 110, 190, 255), 0, 1.5f);
    }
    for (const auto& p : points) painter->AddCircleFilled(canvas.to_screen(p.x, p.y), 4, IM_COL32(120, 200, 255, 255));
    return changed;
}

// Canvas, buttons and rows all edit one local copy of the points, which is written to the song
// once at the end. Renaming or deleting returns early, as the name then no longer stands for this
// wave.
void wave_inspector(App& app, gui::Ui& ui, std::string name) {
    kit::IdScope scope(name);
    if (auto text = kit::name_row(ui, "wave_rename", name)) {
        app.rename_wave(name, *text);
        return;
    }
    ImGui::Separator();
    auto found = app.song().waves.find(name);
    if (found == app.song().waves.end()) return;
    std::vector<WavePoint> points = found->second;
    bool changed = wave_editor(ui, points);
    ImGui::TextWrapped("Drag a point; double-click to add one, right-click a point to delete it. The wave wraps "
                       "(last point to first).");
    std::optional<std::vector<float>> preview;
    // The table is sampled here, before the rows below are handled, and played near the end of the
    // function.
    if (ImGui::Button(gui::display_text("\u25b6 Preview").c_str())) preview = sulvane::sample_wave(points, 256);
    kit::hover_text("Play a tone using this wave");
    ImGui::SameLine();
    if (ImGui::Button("+ Point")) {
        points.push_back(eased(0.5f, 0.0f));
        sort_by_x(points);
        changed = true;
    }
    ImGui::Separator();
    ImGui::TextWrapped("%s", gui::display_text("Points \u2014 x = phase 0..1, y = amplitude -1..1, curve = shape to next point").c_str());
    // The last remaining point has no delete button, so the rows cannot empty the list.
    const bool removable = points.size() > 1;
    std::optional<std::size_t> remove;
    // The two fields share what the toggles and "×" leave of the row, so a row fits the panel.
    const auto& style = ImGui::GetStyle();
    auto button_width = [&](const char* label) {
        return ImGui::CalcTextSize(gui::display_text(label).c_str()).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
    };
    const float fixed = button_width("in") + button_width("out") + (removable ? button_width("\u00d7") : 0) +
                        style.ItemSpacing.x * 2;
    // With 300 pixels available and 100 taken by the buttons and gaps, each field gets 100. The
    // floor of 36 keeps the fields usable in a very narrow panel, where the row may then run over.
    const float field = std::max((ImGui::GetContentRegionAvail().x - fixed) / 2, 36.0f);
    for (std::size_t i = 0; i < points.size(); ++i) {
        kit::IdScope row(static_cast<int>(i));
        auto& p = points[i];
        ImGui::SetNextItemWidth(field);
        changed |= gui::drag_float("##x", &p.x, 0.01f, 0.0f, 1.0f, "x %.2f", ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        changed |= gui::drag_float("##y", &p.y, 0.01f, -1.0f, 1.0f, "y %.2f", ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        changed |= inspector::toggle_flag(ui, "in", p.curve.ease_in);
        ImGui::SameLine();
        changed |= inspector::toggle_flag(ui, "out", p.curve.ease_out);
        if (removable) {
            ImGui::SameLine();
            if (ImGui::SmallButton("\u00d7")) remove = i;
        }
    }
    if (remove && *remove < points.size()) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    // Done after the rows and the removal, because sorting earlier would change which point an
    // index refers to.
    if (changed) sort_by_x(points);
    ImGui::Separator();
    const bool remove_wave = ImGui::Button("Delete wave");
    if (preview) app.play_voice(preview_voice(std::move(*preview)));
    if (remove_wave) {
        app.delete_wave(name);
        // Leaves before the write below, which would create the deleted wave again under its name.
        return;
    }
    // A drag's last sort reaches the model without counting as an edit of its own.
    if (changed || points != found->second) app.edit_song().waves[name] = std::move(points);
    if (changed) app.reserialize();
}

} // namespace melvarn::ui::waves
