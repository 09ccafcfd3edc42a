/*
 * Draws the inspector pane for the last object of the selection and writes what its fields change
 * straight into the session's document. `inspector_content` takes a finished open first, then runs
 * `inspector`, which draws the sections from the transform down to the morph weights. Transform
 * edits refresh world transforms and commit their own undo step on release. Changes in the other
 * sections are reported back as a request to rebuild, which `inspector_content` runs at once,
 * leaving the undo step open until the widget is let go. An object the document does not hold is
 * drawn disabled.
 */
#include "scene/scene_tool/inspector.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "scene/scene_editor/scene.h"
#include "scene/scene_tool/editor.h"
#include "text_tools/header/schema.h"
#include "text_tools/header/value_widget.h"
#include "platform/gui/text_field.h"
#include "platform/gui/text.h"

namespace scene_editor::inspector {

namespace {

// Converts between radians and the turns shown in the fields: a full circle is 1.0, a right angle
// 0.25.
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr ImU32 note_grey = IM_COL32(160, 160, 160, 255);

// A name combo's options: "(none)" and then the names; the clicked option, if any.
std::optional<std::optional<std::string>> geometry_panel(const char* id, const std::optional<std::string>& current,
                                                         const std::vector<std::string>& names) {
    // The outer optional says whether an option was clicked this frame, the inner one what it was:
    // "(none)" gives a set outer and an empty inner. Callers must test the outer one before
    // reading the choice. Clicking the option already selected also counts as a click.
    std::optional<std::optional<std::string>> choice;
    std::string shown = current.value_or("(none)");
    if (ImGui::BeginCombo(id, gui::display_text(shown).c_str())) {
        if (ImGui::Selectable("(none)", !current.has_value())) choice = std::optional<std::string>{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Scoping by position keeps two equal names, or a name spelled "(none)", from sharing
            // one ImGui id.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(gui::display_text(names[i]).c_str(), current == names[i])) choice = names[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return choice;
}

// Gives a new tag a key no other tag has: "tag" first, then the lowest free number. With "tag" and
// "tag.001" taken the result is "tag.002", and a number freed by a removal is used again.
std::string free_tag_key(std::span<const game_mesh::Tag> tags) {
    auto used = [&](const std::string& key) {
        return std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return t.key == key; });
    };
    if (!used("tag")) return "tag";
    for (unsigned n = 1;; ++n) {
        std::string key = fmt::format("tag.{:03}", n);
        if (!used(key)) return key;
    }
}

// What one frame of the tag rows asks for: a file to open, and whether the list differs from
// before. Both stay empty when the rows are drawn read-only.
struct TagsOutcome {
    std::optional<std::filesystem::path> open_request;
    bool changed = false;
};

TagsOutcome tags_panel(gui::Ui& ui, game_mesh::List<game_mesh::Tag>& tags, const std::optional<std::filesystem::path>& folder,
                       bool editable, const header_editor::schema::Schema& schema) {
    TagsOutcome out;
    if (!editable && tags.empty()) return out;
    ImGui::Separator();
    ImGui::TextUnformatted("Tags");
    ImGui::BeginDisabled(!editable);
    // The row to remove is only noted inside the loop and erased after it, since `tag` refers into
    // the list and the later rows still need their indices.
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        auto& tag = tags.edit(i);
        // The id is the row's position, not its key, so that typing in the key field does not
        // change the field's own id and lose the keyboard.
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(90);
        if (gui::input_text("##key", tag.key)) out.changed = true;
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) removal = i;
        std::string value = tag.value.value_or("");
        if (folder) {
            // A value counts as a path relative to the scene's folder, and the open button shows
            // only when a regular file is there. An empty value joins to the folder itself and
            // gets no button. The error code overload makes a failed lookup read as "no file"
            // instead of throwing.
            std::filesystem::path joined = *folder / value;
            std::error_code ec;
            if (std::filesystem::is_regular_file(joined, ec)) {
                ImGui::SameLine();
                if (ImGui::SmallButton("↗")) out.open_request = joined;
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::display_text(value).c_str());
            }
        }
        ImGui::SameLine();
        // The widget follows the type the schema gives this key, so renaming a key can change how
        // its value is edited. A value cleared to empty text is stored as no value.
        if (header_editor::value::value_widget(ui, value, schema.value_type(tag.key), folder)) {
            tag.value = value.empty() ? std::nullopt : std::optional(value);
            out.changed = true;
        }
        ImGui::PopID();
    }
    if (ImGui::Button("+ Tag")) {
        tags.push_back(game_mesh::Tag{free_tag_key(tags), std::nullopt});
        out.changed = true;
    }
    // Runs after the append, which adds at the end and so leaves the noted index pointing at the
    // same row.
    if (removal) {
        tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(*removal));
        out.changed = true;
    }
    ImGui::EndDisabled();
    if (!editable) out = {};
    return out;
}

} // namespace

// Reads a unit rotor as three angles in turns, the inverse of `turns_to_rotor`. The outer two lie
// within ±0.5 and the middle one within ±0.25, so other input comes back as an equal rotation in
// different numbers: {0, 0.3, 0} reads as 0.2 in the middle with half a turn on each side.
std::array<float, 3> rotor_to_turns(const game_mesh::Rotor& rotor) {
    const float r0 = rotor.s, r1 = rotor.xy, r2 = rotor.xz, r3 = rotor.yz;
    float s = 2 * (r1 * r3 + r0 * r2);
    // Rounding can push the sine slightly past 1, where asin would return NaN; the clamp prevents
    // that.
    float b = std::asin(std::clamp(-s, -1.0f, 1.0f)) / two_pi;
    // With the middle angle near a quarter turn both arguments of each atan2 below approach zero,
    // and the outer angles can no longer be told apart. The other branch therefore fixes the third
    // at 0.
    if (std::fabs(s) < 0.999999f) {
        float a = std::atan2(2 * (r0 * r3 - r1 * r2), 1 - 2 * (r2 * r2 + r3 * r3)) / two_pi;
        float c = std::atan2(2 * (r0 * r1 - r2 * r3), 1 - 2 * (r1 * r1 + r2 * r2)) / two_pi;
        return {a, b, c};
    }
    float a = std::atan2(-2 * (r0 * r1 + r2 * r3), 2 * (r1 * r3 - r0 * r2)) / two_pi;
    return {a, b, 0};
}

// A rotor holds the sine and cosine of half the angle, so each turn is multiplied by pi and not by
// two pi. For {0, 0, 0.25} the half angle is pi/4, giving `s` and `xy` of about 0.707 and zero for
// the rest; `rotor_to_turns` reads that back as atan2(1, 0), a quarter turn.
game_mesh::Rotor turns_to_rotor(const std::array<float, 3>& turns) {
    const float pi = std::numbers::pi_v<float>;
    float al = pi * turns[0], be = pi * turns[1], ga = pi * turns[2];
    float ca = std::cos(al), sa = std::sin(al), cb = std::cos(be), sb = std::sin(be), cg = std::cos(ga),
          sg = std::sin(ga);
    game_mesh::Rotor r;
    r.s = ca * cb * cg + sa * sb * sg;
    r.xy = ca * cb * sg - sa * sb * cg;
    r.xz = -(ca * sb * cg + sa * cb * sg);
    r.yz = sa * cb * cg - ca * sb * sg;
    return r;
}

// Three drag fields side by side, sharing the width left after two gaps but never narrower than
// 30. `finished` may be null; it is only ever set, never cleared, so one flag can gather several
// rows.
bool vector_row(gui::Ui& ui, float& x, float& y, float& z, double speed, bool* finished) {
    (void)ui;
    float width = std::max((ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3, 30.0f);
    bool changed = false;
    float* values[] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i) {
        ImGui::PushID(i);
        if (i > 0) ImGui::SameLine();
        ImGui::SetNextItemWidth(width);
        // A value that shows as zero shows without a sign: an unrotated object reads 0.000, not
        // -0.000 from a rounding of its rotation.
        float shown = std::fabs(*values[i]) < 0.0005f ? 0.0f : *values[i];
        // The value is written back only on an edit, so a 0.0003 that displays as zero keeps its
        // exact value until the user changes it.
        if (gui::drag_float_typed("##v", &shown, static_cast<float>(speed), 0, 0, "%.3f")) {
            *values[i] = shown;
            changed = true;
        }
        // Asks about the item drawn last, so it must stay directly after the drag field.
        if (finished) *finished |= ImGui::IsItemDeactivatedAfterEdit();
        ImGui::PopID();
    }
    return changed;
}

namespace {

// Translation, rotation and scale: a preview on the loaded scene, written into the edited scene as it
// changes; then the pose, shown where the object has one. True when the pose changed, which the
// transform's own edit path does not cover.
bool transform_section(gui::Ui& ui, SceneEditor& editor, std::size_t index, std::optional<std::size_t> author) {
    Loaded& loaded = editor.loaded;
    bool pose_changed = false;
    ImGui::BeginDisabled(!author);
    const game_mesh::Transform before = loaded.transform_of(index);
    // Edited on a copy and written into the document only when it changed.
    game_mesh::Transform t = before;
    // `moved` marks a change in this frame, `released` the end of an edit, which can fall in a
    // frame where nothing moves.
    bool moved = false, released = false;
    ImGui::PushID("transform");
    ImGui::TextUnformatted("Translation");
    // Each row numbers its fields 0 to 2, so the rows need scopes of their own to keep their ids
    // apart.
    ImGui::PushID(0);
    moved |= vector_row(ui, t.translation[0], t.translation[1], t.translation[2], 0.01, &released);
    ImGui::PopID();
    ImGui::TextUnformatted("Rotation (turns)");
    auto turns = rotor_to_turns(t.rotation);
    ImGui::PushID(1);
    // The angles are recomputed from the rotor every frame, but the rotor is replaced only when a
    // field changed; an untouched rotation does not drift through the conversion.
    if (vector_row(ui, turns[0], turns[1], turns[2], 0.002, &released)) {
        t.rotation = turns_to_rotor(turns);
        moved = true;
    }
    ImGui::PopID();
    ImGui::TextUnformatted("Scale");
    ImGui::PushID(2);
    moved |= vector_row(ui, t.scale[0], t.scale[1], t.scale[2], 0.01, &released);
    ImGui::PopID();
    ImGui::PopID();
    if (moved) {
        (void)editor.edit_in_place([&](game_mesh::Document& edited) {
            // The lead object is set first; the rest of the selection then follows from its
            // transform before and after, which is why `before` is kept.
            loaded.set_transform(edited, index, t);
            loaded.move_selection_with(edited, index, before, t);
            return true;
        });
        // The lead moved, and the selection with it.
        std::vector<std::size_t> moved_objects = loaded.selection;
        moved_objects.push_back(index);
        // Moving objects needs no rebuild: recomputing the world transforms of those that moved is
        // enough for the view.
        loaded.recompute_world_of(moved_objects);
    }
    // A drag edits the document in many frames; committing only on release makes them one undo
    // step.
    if (released) editor.session.commit();

    const game_mesh::Rotor pose = loaded.pose_of(index);
    // No rotation has a scalar part of 1 or -1, hence the absolute value. The limit hides poses
    // under about 0.0005 turns, unless the object's `rotate_rebuild` entry is set.
    if (loaded.rotate_rebuild[index] || std::fabs(pose.s) < 0.999999f) {
        ImGui::TextUnformatted("Pose (turns)");
        auto angles = rotor_to_turns(pose);
        ImGui::PushID("pose");
        // No `finished` flag is passed here: the returned change leads to a rebuild, and
        // `inspector_content` closes the undo step.
        if (vector_row(ui, angles[0], angles[1], angles[2], 0.002)) {
            (void)editor.edit_in_place([&](game_mesh::Document& edited) {
                loaded.set_pose(edited, index, turns_to_rotor(angles));
                return true;
            });
            loaded.recompute_world_of(std::span(&index, 1));
            pose_changed = true;
        }
        ImGui::PopID();
    }
    ImGui::EndDisabled();
    return pose_changed;
}

// The mesh the object shows; choosing another drops the object's own geometry. True on a change.
bool geometry_section(game_mesh::Object& object, const game_mesh::Document& root) {
    std::vector<std::string> mesh_names;
    for (const auto& mesh : root.meshes)
        mesh_names.push_back(mesh.name);
    // "Cube" is offered even when the document declares no mesh of that name, and listed once when
    // it does.
    if (std::find(mesh_names.begin(), mesh_names.end(), "Cube") == mesh_names.end())
        mesh_names.push_back("Cube");
    ImGui::Separator();
    ImGui::TextUnformatted("Geometry");
    if (object.is_override) {
        ImGui::PushStyleColor(ImGuiCol_Text, note_grey);
        ImGui::TextWrapped("An @override tunes the imported object — geometry stays with the file it came from");
        ImGui::PopStyleColor();
        return false;
    }
    auto choice = geometry_panel("##object_mesh", object.mesh, mesh_names);
    if (!choice) return false;
    object.mesh = *choice;
    // The inline geometry goes together with the data that belongs to it, such as skin, groups and
    // UV layers. Modifiers and morph weights are kept. This also runs for "(none)" and when the
    // current mesh is picked again.
    game_mesh::ObjectParts parts = object.parts();
    parts.geometry.reset();
    parts.cage = {};
    parts.skin.clear();
    parts.groups.clear();
    parts.uv_layers.clear();
    parts.slots.clear();
    parts.face_slots.clear();
    parts.morph_targets.clear();
    object.held_parts.set(std::move(parts));
    return true;
}

// The material, with a warning when the document declares none of that name. True on a change.
bool material_section(game_mesh::Object& object, const game_mesh::Document& root) {
    std::vector<std::string> material_names;
    for (const auto& material : root.materials)
        material_names.push_back(material.name);
    ImGui::Separator();
    ImGui::TextUnformatted("Material");
    if (object.material &&
        std::find(material_names.begin(), material_names.end(), *object.material) == material_names.end()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        gui::text(*object.material + " — no entry in this file");
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("The object names a material the document's # Materials section does not declare, so it "
                              "renders with the white default. A name without an entry is legal — a game may resolve "
                              "it itself — but a colour authored elsewhere is lost.");
        }
    }
    auto choice = geometry_panel("##object_material", object.material, material_names);
    // Unlike the mesh choice, picking the current material again is no change, so it causes no
    // rebuild.
    if (!choice || *choice == object.material) return false;
    object.material = *choice;
    return true;
}

// Flat, smooth or smooth by angle, with the angle. True on a change.
bool shading_row(game_mesh::Object& object) {
    using Mode = game_mesh::Shade::Mode;
    bool changed = false;
    ImGui::TextUnformatted("Shading");
    ImGui::SameLine();
    const char* modes[] = {"Flat", "Smooth", "By angle"};
    auto current = object.shade.mode;
    ImGui::SetNextItemWidth(110);
    // The mode's numeric value indexes the labels, so `modes` must keep the order of the enum.
    if (ImGui::BeginCombo("##object_shading", modes[static_cast<int>(current)])) {
        if (ImGui::Selectable("Flat", current == Mode::Flat) && current != Mode::Flat) {
            object.shade = game_mesh::Shade::flat();
            changed = true;
        }
        if (ImGui::Selectable("Smooth", current == Mode::Smooth) && current != Mode::Smooth) {
            object.shade = game_mesh::Shade::smooth();
            changed = true;
        }
        // The test against the current mode keeps a second click on "By angle" from resetting a
        // tuned angle to 30.
        if (ImGui::Selectable("By angle", current == Mode::SmoothAngle) && current != Mode::SmoothAngle) {
            object.shade = game_mesh::Shade{Mode::SmoothAngle, 30.0f};
            changed = true;
        }
        ImGui::EndCombo();
    }
    // Reads the object and not `current`, so the angle field appears in the same frame the mode is
    // chosen.
    if (object.shade.mode == Mode::SmoothAngle) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        if (gui::drag_float_typed("##shade_angle", &object.shade.angle, 0.5f, 0.0f, 180.0f, "%.1f°"))
            changed = true;
    }
    return changed;
}

// Morph target names: the object's own inline geometry's, else its mesh's.
std::vector<std::string> morph_target_names(const game_mesh::Object& object,
                                            const game_mesh::Document& root) {
    const game_mesh::List<game_mesh::MorphTarget>* declared = nullptr;
    // Cage positions decide whether the object has geometry of its own. If it does, its target
    // list is used even when empty, with no fallback to the mesh. Otherwise the first mesh of the
    // matching name counts, and an undeclared name yields no targets.
    if (!object.parts().cage.positions.empty()) {
        declared = &object.parts().morph_targets;
    } else if (object.mesh) {
        for (const auto& mesh : root.meshes) {
            if (mesh.name == *object.mesh) {
                declared = &mesh.data.parts().morph_targets;
                break;
            }
        }
    }
    std::vector<std::string> targets;
    if (declared) {
        for (const auto& t : *declared) targets.push_back(t.name);
    }
    return targets;
}

} // namespace

InspectorResult inspector(gui::Ui& ui, SceneEditor& editor,
                          const std::optional<std::filesystem::path>& folder,
                          const header_editor::schema::Schema& schema) {
    InspectorResult result;
    Loaded& loaded = editor.loaded;
    ImGui::TextUnformatted("Inspector");
    ImGui::Separator();
    // The last selected object is the one inspected; an index beyond the current names is treated
    // as no selection.
    if (loaded.selection.empty() || loaded.selection.back() >= loaded.names().size()) {
        ImGui::TextUnformatted("No selection");
        return result;
    }
    const std::size_t index = loaded.selection.back();
    gui::text(loaded.names()[index]);
    std::optional<std::size_t> author = loaded.root_object_index[index];
    const game_mesh::Document& shown = editor.session.value().document;
    // The evaluated record can differ from the session's document, for instance after a value that
    // did not build. An index the first scene does not have makes the object read-only, and this
    // check is what allows `scenes.front()` and `edit(*author)` further down.
    if (author && (shown.scenes.empty() || *author >= shown.scenes.front().objects.size())) author.reset();
    if (!author) {
        ImGui::PushStyleColor(ImGuiCol_Text, note_grey);
        ImGui::TextWrapped("Part of an instance or import — instance overrides are a later feature.");
        ImGui::PopStyleColor();
    }
    result.rebuild |= transform_section(ui, editor, index, author);

    // Tags: on a throw-away copy drawn disabled, for an object the document does not hold.
    if (!author) {
        game_mesh::List<game_mesh::Tag> copy = loaded.tags[index];
        (void)tags_panel(ui, copy, folder, false, schema);
        return result;
    }
    std::optional<std::string> deferral;
    if (loaded.scene && index < loaded.scene->objects.size() && loaded.scene->objects[index].parts().deferred)
        deferral = loaded.scene->objects[index].parts().deferred->text();
    // The modifiers the build left for run time are the evaluated object's own.
    const std::size_t tail =
        loaded.scene && index < loaded.scene->objects.size() ? loaded.scene->objects[index].parts().modifiers.size() : 0;
    // The fields are bound to the document's object for this frame: a change of any is the
    // document's, and the record shows it once it is rebuilt.
    result.rebuild |= editor.edit_in_place([&](game_mesh::Document& edited) {
        game_mesh::Object& object = edited.scenes.front().objects.edit(*author);
        bool changed = false;
        auto tags = tags_panel(ui, object.tags, folder, true, schema);
        changed |= tags.changed;
        result.open_request = tags.open_request;
        changed |= geometry_section(object, edited);
        changed |= material_section(object, edited);
        changed |= shading_row(object);
        changed |= modifiers_panel(object.edit_parts().modifiers, tail, deferral);
        // Comes after the geometry section, so a mesh chosen in this frame already supplies the
        // target names.
        changed |= morph_panel(object.edit_parts().morph_weights, morph_target_names(object, edited));
        return changed;
    });
    return result;
}

} // namespace scene_editor::inspector

namespace scene_editor {

void SceneEditor::inspector_content(gui::Ui& ui) {
    // Must come before anything is drawn: a finished open replaces the document and the selection
    // that the fields would be bound to.
    poll_open();
    if (opening) {
        opening_note(ui);
        return;
    }
    // Stays empty for a scene without a file or a path without a parent; tag values are then not
    // looked up as files.
    std::optional<fs::path> folder;
    if (file() && file()->has_parent_path()) folder = file()->parent_path();
    // The sections outgrow a small pane: they scroll.
    ImGui::BeginChild("scene_inspector", ImVec2(0, 0));
    auto result = inspector::inspector(ui, *this, folder, schema);
    if (inspector_pane.note) gui::text_disabled(*inspector_pane.note);
    ImGui::EndChild();
    if (result.open_request) host.open_request = quorlin::files::Open{std::move(*result.open_request), {}};
    // A drag or a typed value that is still going on is one undo step, made when it is let go.
    const bool held = ImGui::IsAnyItemActive();
    if (result.rebuild) {
        // Dragging the shade angle over ten frames gives ten unfinished rebuilds, and the step is
        // made in the first frame with no item active. A change that arrives with nothing held is
        // finished at once.
        rebuild_from_root_scene(!held);
        inspector_pane.edit_open = held;
    } else if (inspector_pane.edit_open && !held) {
        // The release itself changes nothing and so triggers no rebuild; `edit_open` remembers
        // that an undo step is still owed.
        session.commit();
        inspector_pane.edit_open = false;
    }
}

} // namespace scene_editor
