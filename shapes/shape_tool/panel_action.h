// What the Shape tool's side panel asks of the editor (`PanelAction`, applied in order after the
// pane is drawn) and what it is shown (`PanelView`, rebuilt every frame). Neither needs a toolkit,
// so the actions are tested on a headless editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "shapes/model/shapes.h"

namespace shape_editor::editor {

// Off, the grid step the canvas shows, or a fixed step of 2^exponent units.
struct Snapping {
    enum class Kind : std::uint8_t { Off, Grid, Fixed };
    Kind kind = Kind::Grid;
    std::int8_t exponent = 0; // Fixed only

    static Snapping off() { return {Kind::Off, 0}; }
    static Snapping grid() { return {Kind::Grid, 0}; }
    static Snapping fixed(std::int8_t exponent) { return {Kind::Fixed, exponent}; }
    friend bool operator==(const Snapping& a, const Snapping& b) {
        return a.kind == b.kind && (a.kind != Kind::Fixed || a.exponent == b.exponent);
    }
};

} // namespace shape_editor::editor

namespace shape_editor::gui_panel {

namespace action {
// Payload-free requests compare equal to themselves.
#define SHAPE_ACTION(Name)                                                                                             \
    struct Name {                                                                                                      \
        friend bool operator==(const Name&, const Name&) = default;                                                    \
    }
SHAPE_ACTION(SwitchMode);
SHAPE_ACTION(PreviousFrame);
SHAPE_ACTION(NextFrame);
SHAPE_ACTION(AddFrame);
SHAPE_ACTION(ReplaceFrame);
SHAPE_ACTION(DeleteFrame);
SHAPE_ACTION(ResetAnimation);
SHAPE_ACTION(DeleteAnimation);
SHAPE_ACTION(DeleteSelection);
SHAPE_ACTION(ResetView);
SHAPE_ACTION(AddPath);
SHAPE_ACTION(New);
SHAPE_ACTION(Save);
SHAPE_ACTION(SaveAs);
SHAPE_ACTION(Open);
SHAPE_ACTION(Reload);
SHAPE_ACTION(Mirror);
SHAPE_ACTION(Undo);
SHAPE_ACTION(Redo);
#undef SHAPE_ACTION

struct SetFrameDuration {
    float duration = 0;
    friend bool operator==(const SetFrameDuration&, const SetFrameDuration&) = default;
};
struct SelectAnimation {
    std::string name;
    friend bool operator==(const SelectAnimation&, const SelectAnimation&) = default;
};
struct AddAnimation {
    std::string name;
    friend bool operator==(const AddAnimation&, const AddAnimation&) = default;
};
struct RenamePoint {
    std::size_t index = 0;
    std::string name;
    friend bool operator==(const RenamePoint&, const RenamePoint&) = default;
};
struct RenamePath {
    std::size_t index = 0;
    std::string name;
    friend bool operator==(const RenamePath&, const RenamePath&) = default;
};
struct SetStep {
    game_shapes::Command command;
    std::size_t path = 0, step = 0;
    friend bool operator==(const SetStep&, const SetStep&) = default;
};
struct MoveStep {
    std::size_t path = 0, step = 0;
    bool later = false;
    friend bool operator==(const MoveStep&, const MoveStep&) = default;
};
struct RemoveStep {
    std::size_t path = 0, step = 0;
    friend bool operator==(const RemoveStep&, const RemoveStep&) = default;
};
struct AddStep {
    std::size_t path = 0;
    friend bool operator==(const AddStep&, const AddStep&) = default;
};
struct DeletePath {
    std::size_t path = 0;
    friend bool operator==(const DeletePath&, const DeletePath&) = default;
};
struct SetFill {
    std::size_t path = 0;
    std::optional<game_shapes::Color> fill;
    friend bool operator==(const SetFill&, const SetFill&) = default;
};
struct SetStroke {
    std::size_t path = 0;
    std::optional<game_shapes::Stroke> stroke;
    friend bool operator==(const SetStroke&, const SetStroke&) = default;
};
struct SetSnapping {
    editor::Snapping snapping;
    friend bool operator==(const SetSnapping&, const SetSnapping&) = default;
};
} // namespace action

// The 32 requests, in their fixed order.
using PanelAction =
    std::variant<action::SwitchMode, action::PreviousFrame, action::NextFrame, action::AddFrame, action::ReplaceFrame,
                 action::DeleteFrame, action::ResetAnimation, action::SetFrameDuration, action::SelectAnimation,
                 action::AddAnimation, action::DeleteAnimation, action::DeleteSelection, action::ResetView,
                 action::RenamePoint, action::RenamePath, action::SetStep, action::MoveStep, action::RemoveStep,
                 action::AddStep, action::AddPath, action::DeletePath, action::SetFill, action::SetStroke, action::New,
                 action::Save, action::SaveAs, action::Open, action::Reload, action::Mirror, action::Undo, action::Redo,
                 action::SetSnapping>;

// The editor as the panel sees it for one frame.
struct PanelView {
    std::optional<std::size_t> single_selected;
    const game_shapes::Shapes& shapes;
    std::string animation;
    std::size_t frame = 0;
    std::size_t selected_count = 0;
    editor::Snapping snapping;
    bool animating = false;
    std::int8_t grid_exponent = 0;
    // The open file's name ("untitled" without a file), with "*" while it has unsaved edits.
    std::string file_title;
    // The file was trashed or deleted under the open document: named here, the edits wait for a new place.
    std::optional<std::string> removed_file;
    // Why the last name typed for the point `point_note.first` was not taken; said under its field.
    std::optional<std::pair<std::size_t, std::string>> point_note;
    // What the last save could not carry over (an import kept as written), under the file's name.
    std::string file_note;
};

} // namespace shape_editor::gui_panel
