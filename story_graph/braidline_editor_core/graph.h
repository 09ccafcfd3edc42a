// The editable story graph, the Story graph tool's document content: per event its alternatives
// as plain lists of changes, plus what the story model does not hold (names, groups, one node
// position per alternative and per value, and the per-event wiring texts). Every alternative is an
// event node (a 96 × 32 rectangle), every value a value node (a circle of radius 16). Edits that
// could make the story ambiguous answer whether the graph still builds a story model.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/file_format.h"
#include "story_graph/braidline/braidline.h"
#include "base/inline_list.h"
#include "story_graph/braidline_editor_core/outline.h"
#include "story_graph/line_editing/line_editing.h"

namespace braidline_editor_core::graph {

using Point = std::array<float, 2>;
// An event's node positions: almost every event has one node.
using Positions = base::InlineList<Point, 1>;
using line_editing::TextLine;

inline constexpr float event_node_width = 96;
inline constexpr float event_node_height = 32;
inline constexpr float value_node_radius = 16;

// An event's group path, outermost group first. Most events lie in no group: an empty path is a
// null pointer. A path is never changed in place but replaced, so copies share one block of names
// (the events of a group, and every undo step that keeps an event).
class GroupPath {
  public:
    using value_type = std::string;
    using const_iterator = const std::string*;
    using iterator = const_iterator;

    GroupPath() = default;
    GroupPath(std::vector<std::string> names) { *this = std::move(names); }
    GroupPath(std::initializer_list<std::string> names) : GroupPath(std::vector<std::string>(names)) {}
    GroupPath(const GroupPath& other) : block_(other.block_) {
        if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    GroupPath(GroupPath&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    GroupPath& operator=(const GroupPath& other) {
        GroupPath copy(other);
        std::swap(block_, copy.block_);
        return *this;
    }
    GroupPath& operator=(GroupPath&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    GroupPath& operator=(std::vector<std::string> names) {
        GroupPath made;
        if (!names.empty()) made.block_ = new Block(std::move(names));
        std::swap(block_, made.block_);
        return *this;
    }
    GroupPath& operator=(std::initializer_list<std::string> names) {
        return *this = std::vector<std::string>(names);
    }
    ~GroupPath() {
        if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    }

    [[nodiscard]] const std::vector<std::string>& names() const;
    operator const std::vector<std::string>&() const { return names(); }
    [[nodiscard]] const std::string* begin() const { return names().data(); }
    [[nodiscard]] const std::string* end() const { return names().data() + size(); }
    [[nodiscard]] std::size_t size() const { return block_ ? block_->names.size() : 0; }
    [[nodiscard]] bool empty() const { return block_ == nullptr; }
    [[nodiscard]] std::size_t capacity() const { return block_ ? block_->names.capacity() : 0; }
    [[nodiscard]] const std::string& operator[](std::size_t i) const { return block_->names[i]; }
    void insert(const std::string* at, std::string name);
    void erase(const std::string* first, const std::string* last);
    void erase(const std::string* at) { erase(at, at + 1); }

    friend bool operator==(const GroupPath& a, const GroupPath& b) {
        return a.block_ == b.block_ || a.names() == b.names();
    }
    friend bool operator==(const GroupPath& a, const std::vector<std::string>& b) { return a.names() == b; }

  private:
    struct Block {
        explicit Block(std::vector<std::string> names) : names(std::move(names)) {}
        std::atomic<std::uint32_t> refs{1};
        std::vector<std::string> names;
    };
    Block* block_ = nullptr;
};

struct EventVisual {
    TextLine name;
    GroupPath group;
    Positions positions;
    std::uint64_t cursor = 0;

    [[nodiscard]] static EventVisual make(std::string name, Point position);
    friend bool operator==(const EventVisual&, const EventVisual&) = default;
};

struct NodeVisual {
    TextLine name;
    Point position{0, 0};
    std::uint64_t cursor = 0;

    [[nodiscard]] static NodeVisual make(std::string name, Point position);
    friend bool operator==(const NodeVisual&, const NodeVisual&) = default;
};

// An aspect's value nodes: most aspects have two values.
using ValueNodes = base::InlineList<NodeVisual, 2>;

struct AspectVisual {
    TextLine name;
    ValueNodes values;
    std::uint64_t cursor = 0;

    [[nodiscard]] static AspectVisual make(std::string name, NodeVisual first);
    friend bool operator==(const AspectVisual&, const AspectVisual&) = default;
};

struct TextField {
    TextLine line;
    std::uint64_t cursor = 0;
    friend bool operator==(const TextField&, const TextField&) = default;
};

struct EventWiring {
    TextField owner;
    TextField dialog;
    friend bool operator==(const EventWiring&, const EventWiring&) = default;
};

enum class SelectionKind { Event = 0, Value = 1 };

struct SelectionIndex {
    SelectionKind kind = SelectionKind::Event;
    std::uint64_t index = 0;
    std::uint64_t node = 0;
    friend auto operator<=>(const SelectionIndex&, const SelectionIndex&) = default;
};

struct SelectionIndexHash {
    std::size_t operator()(const SelectionIndex& s) const {
        return (s.index * 0x9E3779B97F4A7C15ull) ^ (s.node << 1) ^ static_cast<std::uint64_t>(s.kind);
    }
};

using Changes = braidline::ChangeList;
// An event's alternatives: almost every event has one.
using Alternatives = base::InlineList<Changes, 1>;

// A story text that does not read: the reader's "Line {}: {}" text.
struct LoadError {
    std::string message;
    [[nodiscard]] const std::string& to_string() const { return message; }
};

class Graph {
  public:
    using Error = LoadError;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    std::vector<Alternatives> alternatives;
    std::vector<EventVisual> events;
    std::vector<AspectVisual> aspects;
    std::vector<EventWiring> wiring;
    std::vector<std::pair<std::string, std::string>> idle;
    // Field by field, carets included.
    friend bool operator==(const Graph&, const Graph&) = default;

    [[nodiscard]] std::optional<braidline::BraidlineInfo> build_info() const;
    // Whether build_info would succeed, without building the model.
    [[nodiscard]] bool builds() const;

    SelectionIndex add_event_at(Point position);
    std::optional<SelectionIndex> add_group_at(std::uint64_t event, Point position);
    SelectionIndex add_aspect_at(Point position);
    std::optional<SelectionIndex> add_value_at(std::uint64_t aspect, Point position);
    std::uint64_t create_aspect(std::string name);
    std::optional<std::uint64_t> create_value(std::uint64_t aspect, std::string name);
    bool rename_aspect(std::uint64_t aspect, std::string name);
    bool rename_value(std::uint64_t aspect, std::uint64_t value, std::string name);

    [[nodiscard]] std::string aspect_name_at(std::uint64_t aspect) const;
    [[nodiscard]] std::string value_name_at(std::uint64_t aspect, std::uint64_t value) const;
    [[nodiscard]] std::uint64_t group_count(std::uint64_t event) const;
    [[nodiscard]] std::uint64_t value_count(std::uint64_t aspect) const;
    [[nodiscard]] std::vector<braidline::Change> changes_at(std::uint64_t event, std::uint64_t alternative) const;

    bool add_change(std::uint64_t event, std::uint64_t alternative, const outline::Pick& aspect);
    bool set_change_aspect(std::uint64_t event, std::uint64_t alternative, std::uint64_t change,
                           const outline::Pick& aspect);
    bool set_change_value(std::uint64_t event, std::uint64_t alternative, std::uint64_t change, bool to,
                          const outline::Pick& value);
    bool connect(SelectionIndex first, SelectionIndex second, bool toggle);
    bool remove(const std::vector<SelectionIndex>& selection);
    std::vector<SelectionIndex> duplicate(const std::vector<SelectionIndex>& selection, bool detached);
    void apply_outline(const std::vector<outline::OutlineEvent>& rows);
    EventWiring& event_wiring_mut(std::uint64_t event);
    [[nodiscard]] std::string unique_event_name(const std::string& name) const;
    [[nodiscard]] std::optional<SelectionIndex> get_at(Point point) const;
    [[nodiscard]] std::vector<SelectionIndex> indices(SelectionKind kind) const;
    [[nodiscard]] Point spawn_pos() const;

    // The document hooks: the story text with its layout (.brlx) and wiring (.brwx) companions.
    [[nodiscard]] static std::expected<Graph, LoadError> load(std::string_view bytes,
                                                              const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
    // The story text of an opened file is only needed by a disk check or a merge.
    static constexpr bool stores_saved_on_demand = true;
    // What an opened story was read from: its story text and the companion texts that read. The
    // document rebuilds its first undo snapshot from them (without the warnings) when it needs it.
    struct Source {
        std::string story;
        std::optional<std::string> layout, wiring;
    };
    [[nodiscard]] static std::expected<std::pair<Graph, Source>, LoadError>
    load_keeping(std::string bytes, const std::optional<std::filesystem::path>& path);
    [[nodiscard]] static Graph rebuild(const Source& source);
    [[nodiscard]] static std::optional<Graph> merge(std::string_view base, std::string_view ours,
                                                    std::string_view theirs,
                                                    const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::vector<pellock::ExtraFile> extra_files(const std::filesystem::path& path) const;

    // Lookups the controller uses.
    [[nodiscard]] std::optional<Point> position_of(SelectionIndex node) const;
    Point* position_mut(SelectionIndex node);
    // The name field of a node and its cursor; for an event node, the event's name.
    std::pair<TextLine*, std::uint64_t*> name_field(SelectionIndex node);
    [[nodiscard]] std::vector<std::string> group_names() const;

  private:
    std::optional<std::uint64_t> resolve_aspect(const outline::Pick& aspect);
};

} // namespace braidline_editor_core::graph
