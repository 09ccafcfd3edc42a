// The outline panel: the story as a form. Aspects with their default values and a "new aspect"
// field, then the events as a tree grouped by their group paths, each with its variants and their
// changes. Every commit, pick, click or batch of tree changes is one controller operation (one
// undo step); the panel draws everything from the graph each frame and keeps only the field
// being typed into, the tree's selection and the tree of events, made again for each version of the
// story.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/derived.h"
#include "panels/arborel/change.h"
#include "panels/arborel/hierarchy.h"
#include "panels/arborel/selection.h"
#include "panels/panel.h"
#include "story_graph/braidline_editor_core/editor.h"

namespace braidline_editor::outline {

using braidline_editor_core::outline::OutlineEvent;
using braidline_editor_core::outline::Pick;

enum class Endpoint : std::uint8_t { From, To };

struct Field {
    struct AspectName {
        std::uint64_t aspect;
        bool operator==(const AspectName&) const = default;
    };
    struct DefaultValue {
        std::uint64_t aspect;
        bool operator==(const DefaultValue&) const = default;
    };
    struct NewAspect {
        bool operator==(const NewAspect&) const = default;
    };
    struct ChangeAspect {
        std::uint64_t event, variant, change;
        bool operator==(const ChangeAspect&) const = default;
    };
    struct ChangeValue {
        Endpoint endpoint;
        std::uint64_t event, variant, change;
        bool operator==(const ChangeValue&) const = default;
    };
    struct AddAspect {
        std::uint64_t event, variant;
        bool operator==(const AddAspect&) const = default;
    };
    std::variant<AspectName, DefaultValue, NewAspect, ChangeAspect, ChangeValue, AddAspect> value;
    bool operator==(const Field&) const = default;
    // A stable text for the field's widget id.
    [[nodiscard]] std::string key() const;
};

// The height an event's variants block took when last drawn, with what it depends on: the row
// height and the number of changes of each variant. A block out of view takes that room undrawn.
struct BlockHeight {
    float row = 0;
    std::vector<std::uint64_t> changes;
    float height = 0;
};

enum class NodeKind : std::uint8_t { Event, Group, NewEvent };

struct OutlineNode final : arborel::Node {
    NodeKind kind = NodeKind::Group;
    std::uint64_t event = 0; // for Event
    std::string label;
    std::vector<OutlineNode> children;

    std::string_view name() const override { return label; }
    std::size_t child_count() const override { return children.size(); }
    const Node& child(std::size_t index) const override { return children[index]; }
    bool accepts_children() const override { return true; }
};

struct OutlineState {
    arborel::Selection selection;
    std::optional<std::pair<Field, std::string>> editing;
    std::vector<BlockHeight> blocks; // by event index
    // The tree of the story's events, by the version of the story it was made from.
    base::Derived<std::vector<OutlineNode>, std::uint64_t> tree;
};

using Choice = std::pair<std::uint64_t, std::string>;

// The tree of the graph's events under their group paths.
[[nodiscard]] std::vector<OutlineNode> build_tree(const braidline_editor_core::graph::Graph& graph);
// Applies the widget's changes to the tree, skipping those whose paths do not resolve.
void apply_changes(std::vector<OutlineNode>& roots, const std::vector<arborel::Change>& changes);
void collect_names(const std::vector<OutlineNode>& nodes, std::vector<std::string>& out);
void flatten(const std::vector<OutlineNode>& nodes, std::vector<std::string>& path, std::vector<OutlineEvent>& out);

// The choices whose label contains the query (lower-cased both), then "+ name" for a query that
// matches no label exactly.
[[nodiscard]] std::vector<std::pair<Pick, std::string>> suggestions(const std::vector<Choice>& choices,
                                                                    std::string_view typed);
[[nodiscard]] std::string value_label(const braidline_editor_core::graph::Graph& graph, std::uint64_t aspect,
                                      std::uint64_t value);
[[nodiscard]] std::vector<Choice> aspect_options(const braidline_editor_core::graph::Graph& graph);

// A single-line field that commits its text when it loses the keyboard focus, if it changed.
[[nodiscard]] std::optional<std::string> text_field(gui::Ui& ui, std::optional<std::pair<Field, std::string>>& editing,
                                                    const Field& field, const std::string& current, float width,
                                                    std::string_view hint);
// A search box over `choices` with a popup of suggestions; answers the pick.
[[nodiscard]] std::optional<Pick> picker(gui::Ui& ui, std::optional<std::pair<Field, std::string>>& editing,
                                         const Field& field, std::string_view hint, float width,
                                         const std::vector<Choice>& choices);
bool small_action_button(std::string_view text);
void event_ui(gui::Ui& ui, braidline_editor_core::editor::Editor& editor,
              std::optional<std::pair<Field, std::string>>& editing, std::uint64_t event);

class OutlinePanel final : public editor_panels::Panel {
  public:
    OutlinePanel(braidline_editor_core::editor::Editor& editor, OutlineState& state) : editor_(editor), state_(state) {}
    void ui(gui::Ui& ui) override;

  private:
    braidline_editor_core::editor::Editor& editor_;
    OutlineState& state_;
};

} // namespace braidline_editor::outline
