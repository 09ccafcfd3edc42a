/*
 * Draws the tool's side panel for one frame and reports what the user asked for. Dials, locks, the
 * render mode and the pose are edited directly through the view, while loading, saving, face sets,
 * module changes and recolouring are only requested in the outcome. The row of buttons and the
 * tabs come first, then the body of the chosen tab. The bodies collect drag and pose results in
 * shared flags, which are reduced at the end to one commit request and one kind of refresh.
 */
#include "characters/character_tool/controls.h"

#include <algorithm>

#include "characters/character_tool/recipe.h"

namespace character_editor::controls {

namespace {

// What the bodies report besides the outcome's own fields.
struct Flags {
    // The dials of all targets merged into one result, so a single commit or refresh covers them.
    Drag dials;
    bool subdivision = false;
    bool pose = false;
};

void face_section(Controls& ui, ControlsView& view, PanelOutcome& out) {
    if (!view.face_sets.empty())
        ui.section("Face set", [&](Controls& ui) {
            // The view keeps its current face set; the choice is only passed on in the outcome.
            for (const auto& name : view.face_sets)
                if (ui.selectable(name, name == view.face)) out.face_set = name;
        });
    if (!view.expressions.empty()) {
        ui.section("Expressions", [&](Controls& ui) {
            // Expression weights change in place only; they are never committed or saved.
            for (auto& expression : view.expressions) (void)ui.dial(expression.name, expression.weight);
        });
    } else {
        ui.note("This face set carries no expressions.");
    }
}

void body_section(Controls& ui, ControlsView& view, Flags& flags) {
    ui.section("Shape", [&](Controls& ui) {
        if (view.weights.empty()) {
            ui.note("This character carries no morph targets.");
            // Leaves only this section's lambda, so the smoothing control below is still drawn.
            return;
        }
        for (auto& weight : view.weights) {
            ui.row([&](Controls& ui) {
                if (ui.lock(view.locks.contains(weight.target), "Keep this target when randomizing")) {
                    // A toggle: erase returns 0 when the target was not locked, and only then is
                    // it inserted.
                    if (!view.locks.erase(weight.target)) view.locks.insert(weight.target);
                }
                ui.label(weight.target);
            });
            const Drag drag = ui.dial(weight.target, weight.value);
            // Accumulated with |= because later dials that were not touched would otherwise clear
            // the result of an earlier one.
            flags.dials.changed |= drag.changed;
            flags.dials.finished |= drag.finished;
        }
    });
    if (view.subdivision)
        ui.section("Smoothing", [&](Controls& ui) {
            // A level moved by dragging takes effect when the drag ends.
            flags.subdivision =
                ui.steps("Subdivision", *view.subdivision, 3, "Re-evaluates the whole stack; level 2 is slow").finished;
        });
}

void look_section(Controls& ui, ControlsView& view, PanelOutcome& out) {
    ui.section("Render", [&](Controls& ui) {
        ui.row([&](Controls& ui) {
            if (ui.selectable("Toon", view.render_mode == editor::RenderMode::Toon))
                view.render_mode = editor::RenderMode::Toon;
            // Every mode other than Toon shows as Realistic. The test runs after the Toon choice
            // above, so it already sees a mode picked in this frame.
            if (ui.selectable("Realistic", view.render_mode != editor::RenderMode::Toon))
                view.render_mode = editor::RenderMode::Realistic;
        });
    });
    if (!view.colors.empty())
        ui.section("Colors", [&](Controls& ui) {
            // `rgb` is bound by reference, so the widget edits the view's colour itself; the
            // outcome carries only the names of those that changed.
            for (auto& [name, rgb] : view.colors)
                if (ui.color(name, rgb)) out.recolored.push_back(name);
        });
}

void library_section(Controls& ui, ControlsView& view, PanelOutcome& out) {
    ui.section("Characters", [&](Controls& ui) {
        for (const auto& stem : view.library)
            if (ui.button(stem, "Load this character")) out.library_character = stem;
    });
    ui.section("Modules", [&](Controls& ui) {
        ui.note("Composed onto this character's rig");
        for (const auto& stem : view.library) {
            // Compared by module name, since the entries of `view.modules` need not be spelled
            // like the library's stems.
            const bool ticked = std::ranges::any_of(
                view.modules, [&](const std::string& m) { return recipe::module_name(m) == stem; });
            // `ticked` is the state before the click, so a click on a ticked box asks for removal
            // and one on an empty box for an addition. The view's module list is left as it is.
            if (ui.checkbox(stem, ticked, "Adds an @import line and reloads"))
                out.module = ModuleChange{ticked ? ModuleChange::Kind::Remove : ModuleChange::Kind::Add, stem};
        }
    });
}

} // namespace

// A tab can vanish between frames, for instance Library once the library is empty; the choice then
// falls back to Face, so `list` should contain Face.
void tabs(Controls& ui, Section& tab, const std::vector<std::pair<Section, std::string_view>>& list) {
    if (std::ranges::none_of(list, [&](const auto& entry) { return entry.first == tab; })) tab = Section::Face;
    ui.row([&](Controls& ui) {
        for (const auto& [section, label] : list)
            if (ui.selectable(label, section == tab)) tab = section;
    });
}

// Returns true only when the pose really changes: choosing the bind pose or the current clip again
// reports nothing and leaves the time alone.
bool pose_controls(Controls& ui, const std::vector<editor::ClipInfo>& clips, editor::Pose& pose) {
    bool changed = false;
    if (ui.selectable("Bind pose", !pose.clip) && pose.clip) {
        pose.clip.reset();
        changed = true;
    }
    for (const auto& clip : clips)
        if (ui.selectable(clip.name, pose.clip == clip.name) && pose.clip != clip.name) {
            pose.clip = clip.name;
            // A new clip starts at its beginning, as the old time may lie beyond its end.
            pose.time = 0;
            changed = true;
        }
    if (pose.clip) {
        const auto found = std::ranges::find(clips, *pose.clip, &editor::ClipInfo::name);
        // The slider needs a range above zero: a clip of duration 0 gets 0.001, and a chosen clip
        // that is not in the list gets 1.
        const float max = found == clips.end() ? 1.0f : std::max(found->duration, 0.001f);
        changed |= ui.time("Time", pose.time, max).changed;
    }
    return changed;
}

PanelOutcome controls_content(Controls& ui, ControlsView view) {
    PanelOutcome out;
    bool randomize = false;
    ui.row([&](Controls& ui) {
        randomize = ui.button("Randomize", "Rerolls every unlocked target");
        // Just one of the two save buttons is shown, so a frame never requests both.
        if (view.removed)
            out.save_as_requested =
                ui.button("Save As\u2026", "The recipe's file was removed: save it under a new name");
        else
            out.save_requested = ui.button("Save", "Write the recipe back to its file");
    });
    if (view.status) ui.note(*view.status);

    std::vector<std::pair<Section, std::string_view>> list{
        {Section::Face, "Face"}, {Section::Body, "Body"}, {Section::Look, "Look"}};
    if (!view.library.empty()) list.emplace_back(Section::Library, "Library");
    if (!view.clips.empty()) list.emplace_back(Section::Pose, "Pose");
    // Runs before the switch below, so a newly picked tab shows its body in the same frame.
    tabs(ui, view.tab, list);

    Flags flags;
    ui.scrolled([&](Controls& ui) {
        switch (view.tab) {
        case Section::Face: face_section(ui, view, out); break;
        case Section::Body: body_section(ui, view, flags); break;
        case Section::Look: look_section(ui, view, out); break;
        case Section::Library: library_section(ui, view, out); break;
        case Section::Pose:
            ui.section("Pose", [&](Controls& ui) { flags.pose = pose_controls(ui, view.clips, view.pose); });
            break;
        }
    });

    // A drag in progress only sets `changed`, which refreshes the weights without a commit; the
    // frame that ends it sets `finished` and commits once.
    out.commit_requested = flags.dials.finished || flags.subdivision;
    // Only one refresh is reported, so the order decides: Randomize wins over whatever the tab's
    // body reported, and a finished subdivision step wins over a moved dial. Face set, module and
    // colour requests do not set it; the caller reads them from their own fields.
    if (randomize) out.refresh = Refresh::Randomize;
    else if (flags.subdivision) out.refresh = Refresh::Subdivision;
    else if (flags.pose) out.refresh = Refresh::Pose;
    else if (flags.dials.changed) out.refresh = Refresh::Weights;
    return out;
}

} // namespace character_editor::controls
