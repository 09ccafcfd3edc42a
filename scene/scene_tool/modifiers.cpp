// The inspector's two lowest sections: the object's modifier stack (parameters, stage, order,
// removal, the add menu, and whether the last evaluation applied each entry) and its morph weights.
#include "scene/scene_tool/inspector.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <utility>

#include "mesh/document.h"
#include "platform/gui/text_field.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"

namespace scene_editor::inspector {

namespace {

using game_mesh::EvaluationStage;
using game_mesh::ModifierSpec;

// Indexed by the variant index of ModifierSpec::kind in modifiers_panel and by the menu position
// passed to new_modifier. The variant's alternatives, these labels and the cases of new_modifier
// must therefore keep one order.
constexpr const char* kind_labels[] = {"Subdivision", "Mirror", "Bevel", "Solidify", "Array", "Mask", "Fill Holes"};

// Takes a position in kind_labels. The starting values lie inside the ranges modifier_fields
// offers, for example level 1 of 0 to 6. The last label, and any index beyond it, falls to the
// default case.
ModifierSpec new_modifier(std::size_t kind) {
    switch (kind) {
    case 0: return {ModifierSpec::Subdivide{1}};
    case 1: return {ModifierSpec::Mirror{game_mesh::Axis::X}};
    case 2: return {ModifierSpec::Bevel{0.05f, 1}};
    case 3: return {ModifierSpec::Solidify{0.02f}};
    case 4: return {ModifierSpec::Array{2, {1, 0, 0}}};
    case 5: return {ModifierSpec::Mask{"", false}};
    default: return {ModifierSpec::FillHoles{}};
    }
}

bool drag_count(const char* id, std::uint32_t& value, int lo, int hi) {
    // Capped at 2^30 before the cast, so a huge stored count cannot turn into a negative int.
    int v = static_cast<int>(std::min<std::uint32_t>(value, 1u << 30));
    ImGui::SetNextItemWidth(60);
    if (!gui::drag_int_typed(id, &v, 0.1f, lo, hi)) return false;
    // Clamped here as well, so the stored count stays in range whatever number the field hands
    // back: with a range of 1 to 16, an entry of 40 is stored as 16. A stored value outside the
    // range is left alone until the field is edited.
    v = std::clamp(v, lo, hi);
    // Compared after clamping, so an edit that ends at the old value reports no change: at 16 of
    // 16, typing 20 gives false.
    bool changed = static_cast<std::uint32_t>(v) != value;
    value = static_cast<std::uint32_t>(v);
    return changed;
}

// Draws the fields for whichever alternative the spec holds and writes edits straight into it. The
// widget ids are the same for every entry, so the caller must have pushed an id of its own. An
// Array's offset is drawn by modifiers_panel, not here.
bool modifier_fields(ModifierSpec& spec) {
    bool changed = false;
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            // The branch is chosen at compile time for each alternative, so a member such as
            // levels is only named for the type that has it. An alternative without a branch ends
            // in "no parameters".
            if constexpr (std::is_same_v<T, ModifierSpec::Subdivide>) {
                ImGui::TextUnformatted("levels");
                ImGui::SameLine();
                changed = drag_count("##levels", m.levels, 0, 6);
            } else if constexpr (std::is_same_v<T, ModifierSpec::Mirror>) {
                const char* axes[] = {"X", "Y", "Z"};
                ImGui::SetNextItemWidth(50);
                if (ImGui::BeginCombo("##modifier_axis", axes[static_cast<int>(m.axis)])) {
                    for (int a = 0; a < 3; ++a) {
                        // Selectable also returns true for the axis already chosen; the second
                        // test keeps that click from counting as a change.
                        if (ImGui::Selectable(axes[a], static_cast<int>(m.axis) == a) && static_cast<int>(m.axis) != a) {
                            m.axis = static_cast<game_mesh::Axis>(a);
                            changed = true;
                        }
                    }
                    ImGui::EndCombo();
                }
            } else if constexpr (std::is_same_v<T, ModifierSpec::Bevel>) {
                ImGui::TextUnformatted("width");
                ImGui::SameLine();
                ImGui::SetNextItemWidth(60);
                changed |= gui::drag_float_typed("##width", &m.width, 0.005f, 0.0f, 1.0f);
                ImGui::SameLine();
                ImGui::TextUnformatted("segments");
                ImGui::SameLine();
                changed |= drag_count("##segments", m.segments, 1, 16);
            } else if constexpr (std::is_same_v<T, ModifierSpec::Solidify>) {
                ImGui::TextUnformatted("thickness");
                ImGui::SameLine();
                ImGui::SetNextItemWidth(60);
                changed = gui::drag_float_typed("##thickness", &m.thickness, 0.005f);
            } else if constexpr (std::is_same_v<T, ModifierSpec::Array>) {
                ImGui::TextUnformatted("count");
                ImGui::SameLine();
                changed = drag_count("##count", m.count, 1, 64);
            } else if constexpr (std::is_same_v<T, ModifierSpec::Mask>) {
                ImGui::SetNextItemWidth(100);
                changed |= gui::input_text("##group", m.group);
                ImGui::SameLine();
                changed |= ImGui::Checkbox("invert", &m.invert);
            } else {
                ImGui::TextUnformatted("no parameters");
            }
        },
        spec.kind);
    return changed;
}

} // namespace

// With 5 entries and a tail of 2 the result is 3, so entries 3 and 4 are marked. A tail of 0 gives
// 5, which no index reaches. The comparison comes first because the unsigned subtraction would
// wrap for a tail of 7.
std::size_t first_unbaked(std::size_t count, std::size_t unbaked_tail) {
    return unbaked_tail > count ? 0 : count - unbaked_tail;
}

void set_morph_weight(game_mesh::List<game_mesh::MorphWeight>& weights, const std::string& name, float value,
                      EvaluationStage stage) {
    auto it = std::find_if(weights.begin(), weights.end(), [&](const auto& w) { return w.target == name; });
    if (it != weights.end()) {
        // Elements are written through edit, which takes a position, hence the iterator's distance
        // from the start. Later weights of the same name keep their values.
        auto& found = weights.edit(static_cast<std::size_t>(it - weights.begin()));
        found.value = value;
        found.stage = stage;
    } else {
        weights.push_back(game_mesh::MorphWeight{name, value, stage});
    }
}

std::vector<std::string> unknown_weights(std::span<const game_mesh::MorphWeight> weights,
                                         const std::vector<std::string>& targets) {
    std::vector<std::string> unknown;
    for (const auto& w : weights) {
        // The second search drops repeats: weights a, b, a against the target b give just a. The
        // names are copied out, so the result stays valid when the weights change afterwards.
        if (std::find(targets.begin(), targets.end(), w.target) == targets.end() &&
            std::find(unknown.begin(), unknown.end(), w.target) == unknown.end())
            unknown.push_back(w.target);
    }
    return unknown;
}

bool stage_combo(EvaluationStage& stage) {
    // Indexed by the stage's numeric value, so the order must follow EvaluationStage, whose values
    // must stay within 0 to 2.
    const char* names[] = {"Import", "Build", "Runtime"};
    EvaluationStage before = stage;
    ImGui::SetNextItemWidth(60);
    if (ImGui::BeginCombo("##modifier_stage", names[static_cast<int>(stage)])) {
        for (int s = 0; s < 3; ++s) {
            if (ImGui::Selectable(names[s], static_cast<int>(stage) == s)) stage = static_cast<EvaluationStage>(s);
        }
        ImGui::EndCombo();
    }
    // Comparing with the stage on entry makes picking the current one again count as no change.
    return stage != before;
}

bool modifiers_panel(game_mesh::List<game_mesh::StagedModifier>& list, std::size_t unbaked_tail,
                     const std::optional<std::string>& deferral) {
    ImGui::Separator();
    ImGui::TextUnformatted("Modifiers");
    const std::size_t unbaked = first_unbaked(list.size(), unbaked_tail);
    bool changed = false;
    // Removal and move are only noted inside the loop and carried out after it, since changing the
    // list there would shift the indices and could invalidate the entry still being drawn.
    std::optional<std::size_t> removal;
    std::optional<std::pair<std::size_t, std::size_t>> move;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& entry = list.edit(i);
        // The id is the position, which keeps the identical widget ids of the entries apart. It
        // follows the place in the list, not the entry, when entries are reordered.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(kind_labels[entry.modifier.kind.index()]);
        if (i >= unbaked) {
            ImGui::SameLine();
            // An unapplied entry of the Runtime stage gets the deferred mark wherever it stands in
            // the tail; the other stages get the warning. With 4 entries and a tail of 2, entry 2
            // explains itself with the deferral and entry 3 says it stands behind it. If entry 2
            // is a Runtime one, its deferral is not displayed.
            if (entry.stage == EvaluationStage::Runtime) {
                ImGui::TextDisabled("⏵");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Deferred to runtime, so the viewport shows the geometry as it is before this "
                                      "entry — the same thing a build consumer gets.");
            } else {
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
                ImGui::TextUnformatted("⚠");
                ImGui::PopStyleColor();
                if (ImGui::IsItemHovered()) {
                    if (i == unbaked) {
                        // The evaluator's own reason, when it kept one, follows the general text.
                        std::string text = "The evaluator does not implement this modifier, so it was skipped at "
                                           "Build stage. The viewport shows the geometry before it and the game will not.";
                        if (deferral) text += "\n" + *deferral;
                        // Passed through "%s" so that a percent sign in the evaluator's reason is
                        // not read as a format.
                        ImGui::SetTooltip("%s", text.c_str());
                    } else {
                        ImGui::SetTooltip("Behind an entry that did not bake, so this one did not run either.");
                    }
                }
            }
        }
        ImGui::SameLine();
        changed |= stage_combo(entry.stage);
        ImGui::SameLine();
        // Disabled on the first entry, where i - 1 would wrap; the down button is likewise
        // disabled on the last, so a noted move always names two existing entries.
        ImGui::BeginDisabled(i == 0);
        if (ImGui::SmallButton("⏶")) move = std::pair{i, i - 1};
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 >= list.size());
        if (ImGui::SmallButton("⏷")) move = std::pair{i, i + 1};
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) removal = i;
        changed |= modifier_fields(entry.modifier);
        // The offset gets a row of its own below the other fields. Its three drags share one id,
        // so each component pushes its index.
        if (auto* array = std::get_if<ModifierSpec::Array>(&entry.modifier.kind)) {
            ImGui::TextUnformatted("offset");
            ImGui::SameLine();
            for (int k = 0; k < 3; ++k) {
                ImGui::PushID(k);
                if (k > 0) ImGui::SameLine();
                ImGui::SetNextItemWidth(50);
                changed |= gui::drag_float_typed("##offset", &array->offset[k], 0.05f);
                ImGui::PopID();
            }
        }
        ImGui::PopID();
    }
    // A removal takes precedence over a move, whose positions would no longer fit the shortened
    // list.
    if (removal) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*removal));
        changed = true;
    } else if (move) {
        std::swap(list.edit(move->first), list.edit(move->second));
        changed = true;
    }
    if (ImGui::BeginCombo("##add_modifier", "Add Modifier")) {
        for (std::size_t k = 0; k < std::size(kind_labels); ++k) {
            if (ImGui::Button(kind_labels[k])) {
                // Appended at the end at the Build stage. The loop above has already run, so its
                // row first appears in the next frame.
                list.push_back(game_mesh::StagedModifier{new_modifier(k), EvaluationStage::Build});
                changed = true;
                // A plain Button, unlike a Selectable, does not close the popup it sits in.
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Works on local copies of value and stage and writes them back only after an edit, so merely
// showing a target never adds a weight. A target without one shows 0 and Runtime; sliding it to
// 0.3 appends a weight of 0.3 at Runtime, and changing only its stage appends one of 0.
bool morph_row(game_mesh::List<game_mesh::MorphWeight>& weights, const std::string& name, bool known) {
    auto it = std::find_if(weights.begin(), weights.end(), [&](const auto& w) { return w.target == name; });
    float value = it != weights.end() ? it->value : 0.0f;
    EvaluationStage stage = it != weights.end() ? it->stage : EvaluationStage::Runtime;
    ImGui::PushID(name.c_str());
    if (known) {
        gui::text(name);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
        gui::text(name);
        ImGui::PopStyleColor();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("The object dials a target no mesh of its own declares, so the weight has no effect. "
                              "Setting it to zero and removing the line is the way out.");
    }
    ImGui::SetNextItemWidth(80);
    bool changed = gui::slider_float("##weight", &value, 0.0f, 1.0f);
    ImGui::SameLine();
    changed |= stage_combo(stage);
    ImGui::PopID();
    if (!changed) return false;
    set_morph_weight(weights, name, value, stage);
    return true;
}

bool morph_panel(game_mesh::List<game_mesh::MorphWeight>& weights, const std::vector<std::string>& targets) {
    // With nothing to list, the heading and separator are left out too.
    if (targets.empty() && weights.empty()) return false;
    ImGui::Separator();
    ImGui::TextUnformatted("Morph targets");
    bool changed = false;
    // The |= evaluates its right side even when changed is already true, so every row is drawn
    // after an edit.
    for (const auto& t : targets) changed |= morph_row(weights, t, true);
    // Runs over a list of copied names, so a row may edit the weights meanwhile. The rows above
    // can only have appended names that are targets, which never show up here.
    for (const auto& name : unknown_weights(weights, targets)) changed |= morph_row(weights, name, false);
    return changed;
}

} // namespace scene_editor::inspector
