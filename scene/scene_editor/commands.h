// The Scene tool's keyboard commands and the key reader that takes at most one of them from this
// frame's input. Keys that give a command are consumed, except F (frame the selection), which
// stays visible to the widgets drawn after the asking pane.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace editor_panels::shortcuts {
template <class Command> struct Binding;
}

namespace gui {
class Input;
}

namespace scene_editor {

enum class Command : std::uint8_t {
    New,
    Open,
    Reload,
    Save,
    SaveAs,
    Undo,
    Redo,
    Duplicate,
    FrameSelection,
    AddObject,
    Delete,
    Dissolve,
    ClearSelection,
    FocusFilter,
};

// The object tree's filter field, which FocusFilter gives the keyboard focus.
inline constexpr const char* filter_field_id = "scene_editor_filter";

// The tool's command keys, in priority order: what `shortcuts` answers and the workspace lists.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<Command>> command_keys();
[[nodiscard]] std::optional<Command> shortcuts(gui::Input& input);

} // namespace scene_editor
