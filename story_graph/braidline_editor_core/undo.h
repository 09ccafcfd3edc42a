// The story controller's undo steps. A step keeps, of each list of the graph the edits after it
// touched, only the span they could reach (what lies between a prefix and a suffix they left
// alone, in place and in number), as it was: an aspect renamed keeps that aspect, not the graph.
// Putting a step back swaps its span for the present one, which becomes the step the other way.
//
// Every change of the graph says where it lies (`Reach`) before it is made, and the newest undo
// and redo steps take in what it will change that they do not hold yet: a step then stands for
// the whole graph as it was, also across changes that record no step of their own.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/session.h"
#include "story_graph/braidline_editor_core/clipboard.h"
#include "story_graph/braidline_editor_core/graph.h"

namespace braidline_editor_core::editor::undo {

using graph::Graph;
using graph::SelectionIndex;
using Selection = clipboard::Selection;

// Where a change lies in one list: it leaves the first `prefix` and the last `suffix` elements.
struct Span {
    std::size_t prefix = 0, suffix = 0;
};

// Where a change lies in the graph: a span of each list it may touch, none for the others.
struct Reach {
    std::optional<Span> alternatives, events, aspects, wiring, idle;

    [[nodiscard]] static Reach whole() { return Reach{Span{}, Span{}, Span{}, Span{}, Span{}}; }
    // Event `e`'s alternatives and visual (appended ones for an index past the end).
    Reach& event(const Graph& g, std::uint64_t e);
    // Aspect `a` with its values.
    Reach& aspect(const Graph& g, std::uint64_t a);
    // Event `e`'s wiring entry, with the entries the list grows by to reach it.
    Reach& wiring_of(const Graph& g, std::uint64_t e);
    // Events added at the end, with their wiring.
    Reach& new_events(const Graph& g);
    Reach& new_aspects(const Graph& g);
    // The event or aspect of each node.
    Reach& nodes(const Graph& g, const std::vector<SelectionIndex>& nodes);
};

// The spans a step keeps, as they were.
template <class E> struct Kept {
    Span span;
    std::vector<E> items;
};

struct Part {
    std::optional<Kept<graph::Alternatives>> alternatives;
    std::optional<Kept<graph::EventVisual>> events;
    std::optional<Kept<graph::AspectVisual>> aspects;
    std::optional<Kept<graph::EventWiring>> wiring;
    std::optional<Kept<std::pair<std::string, std::string>>> idle;
};

// Takes into `part` what `live` holds within `reach` and `part` does not, as it is now. Right for
// a change about to be made: outside its spans `part` stands for `live` as it is.
void widen(Part& part, const Reach& reach, const Graph& live);
// Puts `part` back into `live`; answers what it replaced, over the same spans.
[[nodiscard]] Part swap_in(Graph& live, Part part);

struct UndoKind {
    enum class Tag { Typing, Other } tag = Tag::Other;
    std::vector<SelectionIndex> nodes; // Typing: the sorted nodes that received the text
    std::uint8_t text_field = 0;
};

struct Snapshot {
    Part part;
    UndoKind kind;
    Selection selection;
    // Whether the story was saved at this step: undo counts as clean only back at the last save.
    pellock::session::Mark mark;
    // In checking builds, the whole graph the step stands for, which putting it back must give.
    std::optional<Graph> whole;
};

struct UndoHistory {
    std::deque<Snapshot> undo;
    std::vector<Snapshot> redo;
};

inline constexpr std::size_t max_steps = 100;

#ifdef NDEBUG
inline constexpr bool check_steps = false;
#else
inline constexpr bool check_steps = true;
#endif

} // namespace braidline_editor_core::editor::undo
