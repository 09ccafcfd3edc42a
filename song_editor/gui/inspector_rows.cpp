// The inspector's shared rows: labels with help texts, number rows, the ramp-or-curve control, the
// slide and modulation rows, the waveform chooser, the articulation row and the clearable field.
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/inspector_widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include "audio/track/player/envelopes.h"
#include "platform/gui/text_field.h"

namespace melvarn::ui::inspector {

namespace {

// The tolerance for "equal to the neutral value" in the ramp rows: an amount within it of 0 (or of
// 1 for volume) counts as no ramp, and a last point within it of x = 1 counts as the end.
constexpr float epsilon = FLT_EPSILON;

// Keys are compared with the whole row label, so rewording a label at its call site silently drops
// its tooltip until the key here is changed too.
constexpr std::pair<std::string_view, std::string_view> help_texts[] = {
    {"pitch", "Pitch in semitones relative to A4 (0 = 440 Hz, +12 = one octave up, \u221212 = down)."},
    {"start", "The beat where this note starts."},
    {"duration", "How long the note lasts, in beats."},
    {"volume", "Volume multiplier: 1 = unchanged, 0 = silent, 2 = twice as loud."},
    {"transpose", "Semitones added to every note of this motif placement."},
    {"attack", "Fade-in time at the note's start, in seconds (0 = instant)."},
    {"decay", "Fade time toward the note's end, in seconds."},
    {"sustain", "Level held between the attack and decay phases (1 = full volume)."},
    {"release", "Tail that keeps ringing past the note's end, in seconds (piano/pad-like)."},
    {"noise", "White noise mixed in with the tone (0 = none) \u2014 for percussion or breath."},
    {"distortion", "Waveshaping drive \u2014 higher values add grit and extra harmonics."},
    {"vibrato", "Pitch wobble: depth in semitones, rate in Hz."},
    {"tremolo", "Volume wobble: depth (0..1) and rate in Hz."},
};

// Lists the built-in names first, then the song's own. `changed` is only raised, never cleared,
// and picking the entry that is already chosen raises it as well.
void waveform_list(gui::Ui& ui, std::string& shape, std::span<const std::string> custom_waves, bool& changed) {
    auto entry = [&](std::string_view name) {
        if (selectable(ui, name, shape == name)) {
            shape = std::string(name);
            changed = true;
        }
    };
    for (auto name : builtin_waves) entry(name);
    for (const auto& name : custom_waves) entry(name);
}

bool shape_combo(gui::Ui& ui, std::string& shape, std::span<const std::string> custom_waves) {
    bool changed = false;
    ImGui::SetNextItemWidth(100);
    // An empty shape is shown as "sine" but stays empty in the song until an entry is picked. The
    // list compares the stored text, so "sine" is not marked as selected in that state.
    std::string shown = shape.empty() ? std::string("sine") : shape;
    if (begin_combo(ui, "##shape", shown)) {
        waveform_list(ui, shape, custom_waves, changed);
        ImGui::EndCombo();
    }
    return changed;
}

} // namespace

// Hashed without a window or id-stack seed, so a test gets the same id from outside any ImGui
// window.
ImGuiID control_log_id() { return ImHashStr("melvarn-inspector-controls"); }

// Reads ImGui's last-item rectangle, so it has to run right after the widget it records and before
// another item is submitted. Rectangles are appended: several "×" buttons in one frame leave
// several entries under the same label, in drawing order.
void note_control(gui::Ui& ui, std::string_view label) {
    auto* log = ui.context().find_memory<ControlLog>(control_log_id());
    if (!log) return;
    auto it = log->rects.find(label);
    if (it == log->rects.end()) it = log->rects.emplace(std::string(label), std::vector<gui::Rect>{}).first;
    it->second.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// ---- Widgets that record where they were drawn ----

bool button(gui::Ui& ui, std::string_view label) {
    bool clicked = ui.button(label);
    note_control(ui, label);
    return clicked;
}

bool small_button(gui::Ui& ui, std::string_view label) {
    bool clicked = ui.small_button(label);
    note_control(ui, label);
    return clicked;
}

// Besides the rectangle, an entry drawn as selected adds its label to the log, which lets a test
// read the current choice of an open list.
bool selectable(gui::Ui& ui, std::string_view label, bool selected) {
    bool clicked = ui.selectable(label, selected);
    note_control(ui, label);
    if (auto* log = ui.context().find_memory<ControlLog>(control_log_id()); log && selected)
        log->selected.emplace_back(label);
    return clicked;
}

bool toggle(gui::Ui& ui, std::string_view label, bool& on) {
    // Push and pop both test `on` before the click flips it. Flipping earlier would leave the
    // style stack unbalanced on the frame of the click.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool clicked = ui.small_button(label);
    if (on) ImGui::PopStyleColor();
    note_control(ui, label);
    if (clicked) on = !on;
    return clicked;
}

// A non-zero value counts as on, and the flag is written back as 0 or 1 only on a click, so
// drawing alone never alters it.
bool toggle_flag(gui::Ui& ui, std::string_view label, std::uint8_t& flag) {
    bool on = flag != 0;
    bool clicked = toggle(ui, label, on);
    if (clicked) flag = on ? 1 : 0;
    return clicked;
}

bool begin_combo(gui::Ui& ui, std::string_view id, std::string_view shown, ImGuiComboFlags flags) {
    // The id is copied into a string because ImGui wants zero-terminated text, which a view does
    // not promise. EndCombo may be called only when this returns true.
    bool open = ImGui::BeginCombo(std::string(id).c_str(), gui::display_text(shown).c_str(), flags);
    note_control(ui, id);
    return open;
}

bool drag(gui::Ui& ui, std::string_view id, float& value, float speed, float min, float max, const char* format) {
    // AlwaysClamp also holds typed values inside the range, not just dragged ones. With equal
    // bounds, as in 0 and 0, ImGui treats the drag as unbounded, and the flag is left off to
    // match.
    bool changed = gui::drag_float(std::string(id).c_str(), &value, speed, min, max, format,
                                   min < max ? ImGuiSliderFlags_AlwaysClamp : 0);
    note_control(ui, id);
    return changed;
}

// Wrapped at about 35 ems, so a long explanation stays inside the window.
void hover(std::string_view text) {
    // Refers to the last submitted item, so the call belongs directly after the widget it
    // explains.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    gui::text_wrapped(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void same_line_if_room(float width) {
    // The room is measured after SameLine, at the spot where the next widget would begin. With 60
    // pixels left and a width of 70 the row breaks; with 70 left it continues.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

// The floor of 40 keeps a field usable in a narrow panel. It also keeps the width positive, since
// ImGui reads a negative item width as an alignment to the right edge.
float fill_width() { return std::max(ImGui::GetContentRegionAvail().x, 40.0f); }

bool text_field(gui::Ui& ui, std::string_view id, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    bool edited = gui::input_text(std::string(id).c_str(), text);
    note_control(ui, id);
    return edited;
}

std::optional<std::string> rename_field(gui::Ui& ui, std::string_view key, const std::string& name, float width,
                                        Commit commit) {
    // The id mixes the caller's id scope, the key and the current name. After a successful rename
    // the field therefore gets a new id and starts from the new name, and two items with different
    // names do not share typed text.
    ImGuiID id = ImHashStr(name.data(), name.size(), ImHashStr(key.data(), key.size(), ui.make_id("rename")));
    // Kept for the document it was typed in: under another one (a file opened into the tab that
    // has an item of this name) the field shows the name and Enter renames nothing.
    const std::string* kept = gui::kept_text(id);
    // Text typed in earlier frames takes precedence over the name. It lives in GUI memory because
    // the local string is rebuilt on each call.
    std::string text = kept ? *kept : name;
    ImGui::PushID(static_cast<int>(id));
    bool edited = text_field(ui, fmt::format("##{}", key), text, width);
    ImGui::PopID();
    if (edited) gui::keep_text(id, text);
    bool enter = ui.input().key_pressed(gui::Key::Enter);
    // IsItemDeactivated still refers to the text field here, as no other item has been submitted
    // since. With `Commit::Enter`, leaving the field by a click hands nothing back and does not
    // reach forget_text, so the typed text stays kept.
    if (ImGui::IsItemDeactivated() && (enter || commit == Commit::EnterOrFocusLoss)) {
        // Asked before the text is forgotten. A field that was focused and left without an edit
        // has nothing kept, and so it asks for no rename.
        bool had = gui::kept_text(id) != nullptr;
        gui::forget_text(id);
        if (had) return text;
    }
    return std::nullopt;
}

// ---- Rows ----

std::optional<std::string_view> help_text(std::string_view label) {
    for (auto [key, text] : help_texts)
        if (key == label) return text;
    return std::nullopt;
}

void help_label(gui::Ui& ui, std::string_view text) {
    // The label is submitted first because `hover` looks at the last item; a label without an
    // entry in the table gets no tooltip.
    ui.label(text);
    if (auto help = help_text(text)) hover(*help);
}

bool slider(gui::Ui& ui, std::string_view label, float& value, float min, float max) {
    // The widget below has the fixed id "##slider", so the row label is what tells two rows in the
    // same scope apart. Two rows with one label in one scope would collide.
    ImGui::PushID(gui::display_text(label).c_str());
    help_label(ui, label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(fill_width());
    bool changed = gui::slider_float("##slider", &value, min, max, "%.3f", ImGuiSliderFlags_AlwaysClamp);
    note_control(ui, label);
    ImGui::PopID();
    return changed;
}

bool drag_row(gui::Ui& ui, std::string_view label, float& value, float speed, float min, float max) {
    ImGui::PushID(gui::display_text(label).c_str());
    help_label(ui, label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(fill_width());
    // `drag` notes the control under "##drag", and the next line notes the same rectangle under
    // the row label, the name by which a row can be told from its neighbours.
    bool changed = drag(ui, "##drag", value, speed, min, max, "%.3f");
    note_control(ui, label);
    ImGui::PopID();
    return changed;
}

bool optional_field(gui::Ui& ui, std::string_view label, std::optional<float>& value, float speed) {
    // An unset value draws nothing, so this row can edit or remove an override but not create one.
    if (!value) return false;
    ImGui::PushID(gui::display_text(label).c_str());
    help_label(ui, label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(56);
    // Equal bounds of 0 leave the number unbounded.
    bool changed = gui::drag_float("##value", &*value, speed, 0, 0, "%.3f");
    note_control(ui, label);
    ImGui::SameLine();
    bool removed = small_button(ui, "\u00d7");
    hover("remove override");
    ImGui::PopID();
    // Removal is handled after the id is popped and wins over a drag in the same frame; it reports
    // a change even though no number was edited.
    if (removed) {
        value.reset();
        return true;
    }
    return changed;
}

RampShape ramp_shape(std::span<const sulvane::WavePoint> curve, bool is_volume) {
    // The neutral value: a volume curve multiplies and rests at 1, any other curve adds and rests
    // at 0.
    float base = is_volume ? 1.0f : 0.0f;
    if (curve.empty()) return {true, base, true, true};
    // Simple means one segment from exactly (0, base) to x = 1. For volume, the points (0, 1) and
    // (1, 0.5) give an amount of 0.5, while (0, 0.8) and (1, 0.5) are a free curve, because its
    // start would be lost if it were rebuilt from an amount alone.
    if (curve.size() == 2 && curve[0].x == 0 && curve[0].y == base && std::fabs(curve[1].x - 1) < epsilon)
        return {true, curve[1].y, curve[0].curve.ease_in != 0, curve[0].curve.ease_out != 0};
    return {false, 0, false, false};
}

bool ramp_or_curve_control(gui::Ui& ui, std::string_view label, std::vector<sulvane::WavePoint>& curve,
                           std::pair<float, float> range, bool is_volume, float speed) {
    float base = is_volume ? 1.0f : 0.0f;
    // A working copy read from the curve in each frame. The widgets edit this copy, and the curve
    // is rebuilt from it only on a change.
    RampShape shape = ramp_shape(curve, is_volume);
    ImGui::PushID(gui::display_text(label).c_str());
    bool changed = false;
    if (shape.simple) {
        help_label(ui, label);
        ImGui::SameLine();
        // At the neutral amount the drag fills the row; otherwise it shrinks to 56 to leave room
        // for the two ease toggles.
        ImGui::SetNextItemWidth(std::fabs(shape.amount - base) > epsilon ? 56 : fill_width());
        changed |= drag(ui, "##amount", shape.amount, speed, range.first, range.second, "%.2f");
        note_control(ui, label);
        // Tested again after the drag, so the toggles appear in the very frame in which the amount
        // leaves the neutral value, and vanish when it returns.
        if (std::fabs(shape.amount - base) > epsilon) {
            ImGui::SameLine();
            changed |= toggle(ui, "ease in", shape.ease_in);
            ImGui::SameLine();
            changed |= toggle(ui, "ease out", shape.ease_out);
        }
        // Guarded so that an idle frame leaves the stored points exactly as they were, even if the
        // rebuilt ones would differ slightly.
        if (changed)
            curve = is_volume ? sulvane::volume_ramp(shape.ease_in, shape.ease_out, shape.amount)
                              : sulvane::ramp_curve(shape.ease_in, shape.ease_out, shape.amount);
        ImGui::PopID();
        return changed;
    }
    std::optional<std::size_t> removal;
    // ImGui takes the id from the part after "###", so the header stays open when the point count
    // in its title changes.
    std::string title = fmt::format("{} \u00b7 {} pts###curve-segments", label, curve.size());
    bool open = ImGui::CollapsingHeader(gui::display_text(title).c_str());
    note_control(ui, label);
    if (open) {
        // Writing the bound as i + 1 < size gives n - 1 segments for n points: three points make
        // two rows and a single point makes none. Each segment's ease flags sit on its left point.
        for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            ui.label(fmt::format("seg {}", i + 1));
            hover(fmt::format("Segment from point {} to {}", i + 1, i + 2));
            ImGui::SameLine();
            changed |= toggle_flag(ui, "in", curve[i].curve.ease_in);
            ImGui::SameLine();
            changed |= toggle_flag(ui, "out", curve[i].curve.ease_out);
            // The first point gets no delete button and the last one has no row of its own, so the
            // two ends of the curve cannot be removed here.
            if (i >= 1) {
                ImGui::SameLine();
                if (small_button(ui, "\u00d7")) removal = i;
                hover("Delete this point (merges the neighbouring segments)");
            }
            ImGui::PopID();
        }
    }
    ImGui::PopID();
    // The erase waits until the rows are drawn, since removing a point inside the loop would shift
    // the points still to come. Deleting the middle one of three leaves two, which may read as a
    // simple ramp in the next frame.
    if (removal) {
        curve.erase(curve.begin() + static_cast<std::ptrdiff_t>(*removal));
        return true;
    }
    return changed;
}

bool slide_row(gui::Ui& ui, float& time, float& amount) {
    ImGui::PushID("slide");
    ui.label("slide");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(time > 0 ? 64 : fill_width());
    bool changed = drag(ui, "##time", time, 0.01f, 0, 2, "time %.2f");
    // At time 0 the amount is hidden but not reset, so it comes back when the time is raised
    // again.
    if (time > 0) {
        same_line_if_room(64);
        ImGui::SetNextItemWidth(std::min(fill_width(), 80.0f));
        changed |= drag(ui, "##amount", amount, 0.1f, -24, 24, "amount %.1f");
    }
    ImGui::PopID();
    return changed;
}

bool modulation_row(gui::Ui& ui, std::string_view label, sulvane::Lfo& setting,
                    std::span<const std::string> custom_waves, float max_depth) {
    ImGui::PushID(gui::display_text(label).c_str());
    help_label(ui, label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(setting.depth > 0 ? 72 : fill_width());
    bool changed = drag(ui, "##depth", setting.depth, 0.01f, 0, max_depth, "depth %.2f");
    if (setting.depth > 0) {
        // A rate of 0 lies below the 0.1 minimum of the rate drag, so a modulation with depth gets
        // 5 as its starting rate. This also happens to a loaded setting that is merely drawn, and
        // is reported as a change so that the caller publishes it.
        if (setting.rate == 0) {
            setting.rate = 5;
            changed = true;
        }
        same_line_if_room(72);
        ImGui::SetNextItemWidth(std::min(fill_width(), 72.0f));
        changed |= drag(ui, "##rate", setting.rate, 0.1f, 0.1f, 20, "rate %.1f");
        same_line_if_room(100);
        ImGui::PushID("modulation");
        changed |= shape_combo(ui, setting.wave, custom_waves);
        ImGui::PopID();
    }
    ImGui::PopID();
    return changed;
}

bool waveform_combo(gui::Ui& ui, std::pair<std::string_view, std::size_t> id_salt, std::string& shape,
                    std::span<const std::string> custom_waves) {
    // Both parts of the salt are pushed, so choosers with the same text but different indices keep
    // separate popups.
    ImGui::PushID(gui::display_text(id_salt.first).c_str());
    ImGui::PushID(static_cast<int>(id_salt.second));
    bool changed = shape_combo(ui, shape, custom_waves);
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}

void articulation_row(gui::Ui& ui, std::string_view id, sulvane::Note& note, bool& changed) {
    ImGui::PushID(std::string(id).c_str());
    // Read once before the combo is drawn, so both entries are marked by the same state even after
    // the first one has changed the note.
    const bool legato = note.parts().continues_word;
    auto set = [&](bool to) {
        note.edit_parts().continues_word = to;
        // Must follow the write: "separate" clears the flag, which may have been the only thing
        // the note's parts held.
        note.held_parts.drop_if_empty();
        changed = true;
    };
    ui.label("Articulation");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(fill_width());
    if (begin_combo(ui, "##articulation", legato ? "legato" : "separate")) {
        if (selectable(ui, "separate", !legato)) set(false);
        if (selectable(ui, "legato", legato)) set(true);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

FillResult fill_field(gui::Ui& ui, std::string_view id, std::string& text) {
    FillResult result;
    ImGui::PushID(std::string(id).c_str());
    // The button only reports the click; `text` is left as it is, and emptying or removing it is
    // up to the caller. It is drawn before the field because the field takes all the remaining
    // width.
    result.cleared = small_button(ui, "\u00d7");
    ImGui::SameLine();
    result.edited = text_field(ui, "##text", text, fill_width());
    ImGui::PopID();
    return result;
}

std::optional<std::string> lyric_error(std::string_view text) {
    // The track text quotes a lyric and ends it at the next quote or the line's end.
    if (text.find_first_of("\"\r\n") == std::string_view::npos) return std::nullopt;
    return std::string("A lyric cannot hold a double quote or a line break");
}

void draw_waveform(ImDrawList& painter, const gui::Rect& rect, const CachedAudio& audio) {
    if (audio.samples.empty()) return;
    // One column per pixel, less a margin of 2 on each side: a width of 104 gives 100 columns. The
    // lower bound of 1 keeps a very narrow rectangle from producing a zero or negative count.
    auto count = static_cast<std::size_t>(std::max(std::trunc(rect.width() - 4), 1.0f));
    const auto& columns = audio.columns(count);
    // At 0.45 of the height, samples of ±1 reach 90% of the rectangle: in one 100 high the lines
    // run from 5 to 95.
    float centre = (rect.min.y + rect.max.y) / 2, scale = rect.height() * 0.45f;
    ImU32 colour = IM_COL32(255, 255, 255, 200);
    for (std::size_t k = 0; k < columns.size(); ++k) {
        float x = rect.min.x + 2 + static_cast<float>(k);
        // Louder samples are cut one pixel inside the rectangle's edge instead of being drawn
        // across it.
        float y0 = std::max(centre + columns[k].lo * scale, rect.min.y + 1);
        float y1 = std::min(centre + columns[k].hi * scale, rect.max.y - 1);
        painter.AddLine({x, y0}, {x, y1}, colour, 1.0f);
    }
}

} // namespace melvarn::ui::inspector
