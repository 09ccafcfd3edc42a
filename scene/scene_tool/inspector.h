// The Scene tool's property pane for the last selected object: transform (rotation in turns), pose,
// geometry, material and shading. It edits the loaded scene in place for the transform preview and
// the root document's first scene for everything that is saved, and reports whether the scene must
// be rebuilt.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mesh/document.h"

namespace gui {
class Ui;
}
namespace header_editor::schema {
struct Schema;
}

namespace scene_editor {
class SceneEditor;
}

namespace scene_editor::inspector {

struct InspectorResult {
    std::optional<std::filesystem::path> open_request;
    bool rebuild = false;
};

// The rotation fields' own conversion between a rotor and three angles in turns.
[[nodiscard]] std::array<float, 3> rotor_to_turns(const game_mesh::Rotor& r);
[[nodiscard]] game_mesh::Rotor turns_to_rotor(const std::array<float, 3>& turns);

// Three drag fields side by side; true when any changed. `finished` is set when any of them was
// let go after an edit in this frame.
bool vector_row(gui::Ui& ui, float& x, float& y, float& z, double speed, bool* finished = nullptr);

// The index of the first entry the last evaluation did not apply; 0 when the tail is longer than
// the list, so every entry is marked.
[[nodiscard]] std::size_t first_unbaked(std::size_t count, std::size_t unbaked_tail);
// The first weight of that name takes the value and stage; without one, a weight is appended.
void set_morph_weight(game_mesh::List<game_mesh::MorphWeight>& weights, const std::string& name, float value,
                      game_mesh::EvaluationStage stage);
// The names of the weights that name none of the targets, each once, in weight order.
[[nodiscard]] std::vector<std::string> unknown_weights(std::span<const game_mesh::MorphWeight> weights,
                                                       const std::vector<std::string>& targets);

// The modifier stack of an authored object; `unbaked_tail` entries at its end were not applied by
// the last evaluation, the first of them for `deferral` when the evaluator kept a reason.
bool modifiers_panel(game_mesh::List<game_mesh::StagedModifier>& list, std::size_t unbaked_tail,
                     const std::optional<std::string>& deferral);
// A combo over the three stages; true when the stage changed.
bool stage_combo(game_mesh::EvaluationStage& stage);
// One weight row; a weight is appended when the target had none.
bool morph_row(game_mesh::List<game_mesh::MorphWeight>& weights, const std::string& name, bool known);
// The target rows, then the weights that name no target, with a warning.
bool morph_panel(game_mesh::List<game_mesh::MorphWeight>& weights, const std::vector<std::string>& targets);

[[nodiscard]] InspectorResult inspector(gui::Ui& ui, SceneEditor& editor,
                                        const std::optional<std::filesystem::path>& folder,
                                        const header_editor::schema::Schema& schema);

} // namespace scene_editor::inspector
