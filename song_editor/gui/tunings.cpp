// The Tunings tab, the tuning inspector and the "Change tuning" window. A tuning is a list of
// degree ratios within one period; a layer without one plays twelve-tone equal temperament.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit_internal.h"

#include "song_editor/gui/library.h"
#include "song_editor/gui/library_kit.h"

namespace melvarn::ui::tunings {

namespace {

bool octave_period(float period) { return std::fabs(period - 2.0f) <= FLT_EPSILON; }

} // namespace

// Returns the number of steps when degree k sits at 2^(k/n) for the whole list, and nothing for a
// non-octave period or fewer than two degrees. In a list of twelve, degree 7 must be near 1.4983;
// a pure fifth of 1.5 is off by about 0.1 percent and makes the tuning unequal.
std::optional<std::size_t> equal_steps(const sulvane::Tuning& tuning) {
    const std::size_t n = tuning.ratios.size();
    if (!octave_period(tuning.period) || n < 2) return std::nullopt;
    for (std::size_t k = 0; k < n; ++k) {
        const double exact = std::exp2(static_cast<double>(k) / static_cast<double>(n));
        // The tolerance is relative to the expected ratio. Written as a negated "within" test, it
        // also turns down a NaN ratio, for which each comparison is false.
        if (!(std::fabs(tuning.ratios[k] - exact) <= exact * 1e-5)) return std::nullopt;
    }
    return n;
}

// Suggests the ratio for a new degree, midway between the last one and the period: after 1.5 with
// period 2 comes 1.75, then 1.875. An empty list counts from the root and gives 1.5.
float next_degree(const sulvane::Tuning& tuning) {
    const float last = tuning.ratios.empty() ? 1.0f : tuning.ratios.back();
    const float halfway = (last + tuning.period) / 2;
    // Only a file can bring a period below the root (or none at all): the range is then empty,
    // and the root's ratio is the one value that still makes sense.
    if (!(tuning.period >= 1.0f) || std::isnan(halfway)) return 1.0f;
    // std::clamp needs its lower bound not to exceed the upper, which the check above ensures. A
    // last ratio beyond the period, say 2.5 with period 2, gives 2.25 and is held at 2.
    return std::clamp(halfway, 1.0f, tuning.period);
}

// No name, or a name the song does not know, counts as the default twelve steps. A tuning with an
// empty list counts as one step, so the result is at least 1.
std::size_t steps_of(const App& app, const std::optional<std::string>& name) {
    if (!name) return 12;
    auto found = app.song().tunings.find(*name);
    if (found == app.song().tunings.end()) return 12;
    return std::max<std::size_t>(found->second.ratios.size(), 1);
}

// Clicks are noted by copying the name and acted on after the loop, so the map is not changed
// while it is being walked.
void tunings_section(App& app, gui::Ui&) {
    std::optional<std::string> apply, picked;
    const auto* selected = std::get_if<selection::Tuning>(&app.live.selection);
    for (const auto& [name, _] : app.song().tunings) {
        kit::IdScope id(name);
        if (ImGui::SmallButton("\u00bb")) apply = name;
        kit::hover_text("Apply to the current layer");
        ImGui::SameLine();
        if (ImGui::Selectable(kit::shown(name, "tuning").c_str(), selected && selected->name == name)) picked = name;
    }
    // Replaces the selection that the pointer above looks into, so that pointer must not be used
    // from here on.
    if (picked) app.live.selection = selection::Tuning{*picked};
    if (apply) app.request_layer_tuning(app.live.active_layer, *apply);
    ImGui::Separator();
    if (ImGui::Button("+ Tuning")) app.add_tuning();
}

// An equal tuning gets a step count that takes effect while it is dragged. For any other, the
// count is only a draft until the button is pressed, since applying it throws the listed ratios
// away. Returns whether the tuning was replaced.
bool equal_division(gui::Ui& ui, sulvane::Tuning& tuning) {
    bool replaced = false;
    if (auto n = equal_steps(tuning)) {
        ImGui::TextUnformatted("Equal division");
        kit::hover_text("Every step the same size \u2014 12 is the usual scale, 19 and 31 are historical, 24 gives "
                        "quarter tones");
        ImGui::SameLine();
        int count = static_cast<int>(*n);
        ImGui::SetNextItemWidth(60);
        if (gui::drag_int("##equal", &count, 0.2f, 1, 96, "%d", ImGuiSliderFlags_AlwaysClamp) &&
            count != static_cast<int>(*n)) {
            tuning = sulvane::Tuning::equal(static_cast<std::size_t>(count));
            replaced = true;
        }
        kit::hover_text("Steps per octave");
        return replaced;
    }
    // The draft count has to survive from frame to frame, so it lives in the ui's memory. The key
    // builds on ImGui's id stack, where tuning_inspector has opened a scope for the tuning's name.
    const ImGuiID key = ImHashStr("equal-steps", 0, ImGui::GetID("equal-division"));
    const int* kept = ui.context().find_memory<int>(key);
    // Until the user changes the field, it offers the present number of degrees, but at least 2.
    int count = kept ? *kept : static_cast<int>(std::max<std::size_t>(tuning.ratios.size(), 2));
    ImGui::TextUnformatted("Equal division");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    if (gui::drag_int("##steps", &count, 0.2f, 1, 96, "%d", ImGuiSliderFlags_AlwaysClamp))
        ui.memory<int>(key) = count;
    ImGui::SameLine();
    if (ImGui::Button("Replace degrees")) {
        tuning = sulvane::Tuning::equal(static_cast<std::size_t>(std::max(count, 1)));
        replaced = true;
    }
    kit::hover_text("Discard the ratios below and divide the octave into this many equal steps");
    if (!octave_period(tuning.period))
        kit::small_label(ui, "a non-octave period is written out as ratios, not as equal N", IM_COL32(120, 120, 120, 255));
    return replaced;
}

// The name is taken by value, so it stays valid while renaming or deleting changes the app's data.
// Edits go to a local copy of the tuning, which is written back at the end.
void tuning_inspector(App& app, gui::Ui& ui, std::string name) {
    kit::IdScope scope(name);
    if (auto text = kit::name_row(ui, "tuning_rename", name)) {
        app.rename_tuning(name, *text);
        // Stops for this frame, because the lookup below would still use the old name.
        return;
    }
    ImGui::Separator();
    auto found = app.song().tunings.find(name);
    if (found == app.song().tunings.end()) return;
    sulvane::Tuning tuning = found->second;
    bool changed = equal_division(ui, tuning);

    ImGui::Separator();
    ImGui::TextUnformatted("period");
    kit::hover_text("The frequency ratio at which the scale repeats: 2.0 = an octave (pitches recur, doubled in "
                    "frequency). Change it for non-octave scales like Bohlen-Pierce (3.0).");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    changed |=
        gui::drag_float("##period", &tuning.period, 0.01f, 1.1f, 4.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp);

    ImGui::Separator();
    ImGui::TextUnformatted("Degrees (ratios)");
    kit::hover_text("The notes within one period, as frequency ratios from the root (1.0) \u2014 e.g. 1.5 is a perfect "
                    "fifth. Add as many as your scale has steps.");
    // Guarantees that index 0 exists for the line that pins the root to 1.
    if (tuning.ratios.empty()) {
        tuning.ratios.push_back(1.0f);
        changed = true;
    }
    tuning.ratios[0] = 1.0f;
    ImGui::TextUnformatted("1.0 (root)");
    std::optional<std::size_t> remove;
    // Starts at 1 so that the root has neither a field nor a delete button. The upper limit of
    // each ratio is the period as edited just above.
    for (std::size_t k = 1; k < tuning.ratios.size(); ++k) {
        kit::IdScope row(static_cast<int>(k));
        ImGui::SetNextItemWidth(90);
        changed |= gui::drag_float("##ratio", &tuning.ratios[k], 0.001f, 1.0f, tuning.period, "%.4f",
                                   ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        if (ImGui::SmallButton("\u00d7")) remove = k;
    }
    // Erasing waits until the rows are drawn, as it would shift the indexes the loop is using.
    if (remove) {
        tuning.ratios.erase(tuning.ratios.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    if (ImGui::Button("+ Degree")) {
        tuning.ratios.push_back(next_degree(tuning));
        changed = true;
    }
    ImGui::Separator();
    if (ImGui::Button("Delete tuning")) {
        app.delete_tuning(name);
        // Without this return, the write below would put the deleted tuning back, because
        // operator[] creates a missing entry.
        return;
    }
    // The root fix alone reaches the model without being published; the next change carries it.
    if (changed || tuning != found->second) app.edit_song().tunings[name] = std::move(tuning);
    if (changed) app.reserialize();
}

// Shown in each frame while a tuning change is pending, and decided by one of three buttons. Notes
// are touched only for the remap choice, which is the last argument of apply_tuning_change.
void tuning_dialog(App& app, gui::Ui&) {
    if (!app.pending_tuning) return;
    // A copy, because the pending change is cleared before its layer and tuning are used.
    const PendingTuning pending = *app.pending_tuning;
    const std::size_t old_steps = steps_of(app, pending.old_tuning), new_steps = steps_of(app, pending.new_tuning);
    const std::string shown = pending.new_tuning.value_or("12-TET");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    enum class Choice { None, Keep, Remap, Cancel } choice = Choice::None;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Change tuning", nullptr, flags)) {
        ImGui::TextUnformatted(
            gui::display_text(fmt::format("{} has {} steps per octave instead of {}.", shown, new_steps, old_steps)).c_str());
        ImGui::TextUnformatted("Notes keep their pitch numbers, so they will reflow across a different number of octaves.");
        ImGui::Separator();
        if (ImGui::Button("Keep pitch numbers")) choice = Choice::Keep;
        kit::hover_text("Switch the tuning, leave note numbers as they are");
        ImGui::SameLine();
        if (ImGui::Button("Remap to nearest pitch")) choice = Choice::Remap;
        kit::hover_text("Move each note to the new scale degree closest in frequency");
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) choice = Choice::Cancel;
    }
    ImGui::End();
    // With no button pressed the request stays pending, and the window is drawn again next frame.
    if (choice == Choice::None) return;
    app.pending_tuning.reset();
    if (choice != Choice::Cancel) app.apply_tuning_change(pending.layer, pending.new_tuning, choice == Choice::Remap);
}

} // namespace melvarn::ui::tunings
