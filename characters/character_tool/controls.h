// The Character tool's control pane, written against a small widget interface so that its
// content is tested with a fake and drawn by a thin ImGui implementation. The pane edits some
// viewport fields in place through `ControlsView` and reports the rest of the frame's requests in
// one `PanelOutcome`, which the viewport applies after the pane is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "characters/character_tool/face_layer.h"
#include "characters/character_tool/recipe.h"
#include "characters/character_tool/viewport_values.h"
#include "mesh/document.h"

namespace character_editor {

namespace editor {
enum class RenderMode : std::uint8_t { Realistic = 0, Toon = 1 };

// The selected clip (none: the bind pose) and the time in it.
struct Pose {
    std::optional<std::string> clip;
    float time = 0;
};
} // namespace editor

namespace controls {

enum class Section : std::uint8_t { Face = 0, Body = 1, Look = 2, Library = 3, Pose = 4 };

struct ModuleChange {
    enum class Kind : std::uint8_t { Add, Remove };
    Kind kind = Kind::Add;
    std::string path;
    friend bool operator==(const ModuleChange&, const ModuleChange&) = default;
};
// The answer to the session's question about another version (the file's, the card's or another
// pane's), given to the viewport with the frame's other requests.
enum class ConflictChoice : std::uint8_t { TakeTheirs, KeepMine };
// What follow-up a frame's edits need; one per frame, the strongest wins.
enum class Refresh : std::uint8_t { None, Weights, Pose, Subdivision, Randomize };

struct PanelOutcome {
    std::optional<ModuleChange> module{};
    std::vector<std::string> recolored{};
    std::optional<std::string> library_character{};
    std::optional<std::string> face_set{};
    bool save_requested = false;
    // Save under a new name: offered where Save is while the recipe's file is removed.
    bool save_as_requested = false;
    bool commit_requested = false;
    std::optional<ConflictChoice> conflict{};
    Refresh refresh = Refresh::None;
};

// A slider's report for one frame: the value moved, the drag ended.
struct Drag {
    bool changed = false;
    bool finished = false;
};

class Controls {
  public:
    using Body = std::function<void(Controls&)>;
    virtual ~Controls() = default;
    virtual bool selectable(std::string_view text, bool selected) = 0;
    virtual Drag dial(std::string_view name, float& value) = 0;
    virtual bool lock(bool locked, std::string_view tooltip) = 0;
    virtual void note(std::string_view text) = 0;
    virtual Drag time(std::string_view label, float& value, float max) = 0;
    virtual bool color(std::string_view label, recipe::Rgb8& rgb) = 0;
    virtual void label(std::string_view text) = 0;
    virtual Drag steps(std::string_view label, std::uint32_t& value, std::uint32_t max, std::string_view tooltip) = 0;
    virtual bool button(std::string_view text, std::string_view tooltip) = 0;
    virtual bool checkbox(std::string_view text, bool checked, std::string_view tooltip) = 0;
    virtual void row(const Body& body) = 0;
    virtual void scrolled(const Body& body) = 0;
    virtual void section(std::string_view title, const Body& body) = 0;
};

// The viewport as the pane sees it for one frame.
struct ControlsView {
    Section& tab;
    std::vector<game_mesh::MorphWeight>& weights;
    std::set<std::string>& locks;
    std::optional<std::uint32_t>& subdivision;
    const std::vector<editor::ClipInfo>& clips;
    editor::Pose& pose;
    editor::RenderMode& render_mode;
    std::vector<face_layer::Expression>& expressions;
    const std::vector<std::string>& library;
    recipe::SlotColors& colors;
    const std::vector<std::string>& modules;
    const std::vector<std::string>& face_sets;
    const std::string& face;
    const std::optional<std::string>& status;
    // The recipe's file was trashed or deleted: Save As stands where Save does.
    bool removed = false;
};

[[nodiscard]] PanelOutcome controls_content(Controls& ui, ControlsView view);
void tabs(Controls& ui, Section& tab, const std::vector<std::pair<Section, std::string_view>>& list);
// The Pose tab's body; true when the pose changed.
[[nodiscard]] bool pose_controls(Controls& ui, const std::vector<editor::ClipInfo>& clips, editor::Pose& pose);

} // namespace controls
} // namespace character_editor
