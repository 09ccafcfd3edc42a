// The controller's drawing pass: connections in the current view mode, event and value nodes, the
// drag overlay and the search strip, issued through a `Renderer` in canvas coordinates. Items that
// lie wholly outside the viewport are not issued (they would draw nothing), the event view pairs
// each aspect's distinct nodes once instead of every two of its changes, and of the nodes a pair
// list holds on one column or row only neighbours are joined (the longer lines lie under those).
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "story_graph/braidline_editor_core/editor.h"

namespace braidline_editor_core::editor {

namespace {

using renderer::EdgeStyle;
using renderer::Endpoint;
using renderer::Renderer;

const line_editing::TextLine& empty_line() {
    static const line_editing::TextLine line;
    return line;
}

// The half extents a block of wrapped text can reach around its anchor: a line is never wider than
// the wrap width unless one word overflows it, and no glyph is wider than two ems per byte.
std::array<float, 2> text_reach(const line_editing::TextLine& text, float size, float wrap, float line_height) {
    float bytes = static_cast<float>(text.text().size());
    float lines = std::ceil(bytes * size / std::max(wrap, 1e-6f)) + 1;
    return {std::max(wrap / 2, bytes * size), (lines + 1) * line_height};
}

// How far the curve may stray from the chord near an end: its border point lies on the shape, and a
// rectangle's border normal, which the curve leaves along, bows it by up to a third of its length.
float end_reach(const Endpoint& end, float chord) {
    switch (end.shape) {
    case Endpoint::Shape::None:
        return 0;
    case Endpoint::Shape::Circle:
        return end.radius;
    case Endpoint::Shape::Rectangle:
        return std::hypot(end.width, end.height) / 2 + chord / 3;
    }
    return chord;
}

class View {
  public:
    View(const Editor& editor) : editor_(editor), z_(editor.zoom) {}

    [[nodiscard]] float z() const { return z_; }
    [[nodiscard]] Point at(Point world) const {
        return {world[0] * z_ + editor_.pan[0], world[1] * z_ + editor_.pan[1]};
    }
    // Whether the box of centre `c` and half extents `reach` meets the viewport.
    [[nodiscard]] bool shows(Point c, std::array<float, 2> reach) const {
        float hw = editor_.viewport[0] / 2, hh = editor_.viewport[1] / 2;
        return c[0] + reach[0] >= -hw && c[0] - reach[0] <= hw && c[1] + reach[1] >= -hh && c[1] - reach[1] <= hh;
    }
    [[nodiscard]] bool shows_edge(Point a, Point b, float margin) const {
        Point c{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
        return shows(c, {std::fabs(a[0] - b[0]) / 2 + margin, std::fabs(a[1] - b[1]) / 2 + margin});
    }
    [[nodiscard]] EdgeStyle arrow(float bend) const { return {true, 16 * z_, {0, 0, 0, 255}, 4 * z_, bend}; }
    [[nodiscard]] EdgeStyle line() const { return {false, 0, {0, 0, 0, 255}, 4 * z_, 0}; }
    [[nodiscard]] Endpoint event_shape(Point world) const {
        return Endpoint::rectangle(graph::event_node_width * z_, graph::event_node_height * z_, at(world));
    }
    [[nodiscard]] Endpoint value_shape(Point world) const {
        return Endpoint::circle(graph::value_node_radius * z_, at(world));
    }
    void edge(Renderer& out, const Endpoint& a, const Endpoint& b, const EdgeStyle& style) const {
        // The bend, the arrow head, the stroke and each end's shape stay within this margin of the
        // chord's box; the drawing side drops what is still out of view more exactly.
        const float chord = std::hypot(b.center[0] - a.center[0], b.center[1] - a.center[1]);
        const float margin = std::fabs(style.bend) + style.arrow_size + style.width + end_reach(a, chord) +
                             end_reach(b, chord);
        if (shows_edge(a.center, b.center, margin)) out.draw_edge(a, b, style);
    }

  private:
    const Editor& editor_;
    float z_;
};

std::optional<Point> node_position(const Graph& g, SelectionIndex node) {
    return g.position_of(node);
}

// For each point, its place among the distinct points that share its coordinate `axis` (a column for
// axis 0, a row for 1), counted along the other coordinate; 0 for a missing point.
std::vector<std::uint32_t> places_along(const std::vector<std::optional<Point>>& at, int axis) {
    std::vector<std::uint32_t> order, place(at.size(), 0);
    for (std::uint32_t i = 0; i < at.size(); ++i)
        if (at[i]) order.push_back(i);
    const int other = 1 - axis;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Point &p = *at[a], &q = *at[b];
        return p[axis] != q[axis] ? p[axis] < q[axis] : p[other] < q[other];
    });
    for (std::size_t n = 1; n < order.size(); ++n) {
        const Point &p = *at[order[n - 1]], &q = *at[order[n]];
        place[order[n]] = p[axis] != q[axis] ? 0 : place[order[n - 1]] + (p[other] != q[other]);
    }
    return place;
}

// The full view's connections: each alternative of an event joins the values its changes leave
// and reach (a change that keeps its value draws a bent arrow both ways).
void draw_changes(const Editor& editor, const View& view, Renderer& out) {
    const Graph& g = editor.graph();
    const float z = view.z();
    auto value_exists = [&](std::uint64_t a, std::uint64_t v) { return a < g.aspects.size() && v < g.aspects[a].values.size(); };
    auto alternatives_of = [&](std::uint64_t e) -> const graph::Alternatives& {
        static const graph::Alternatives none{};
        return e < g.alternatives.size() ? g.alternatives[e] : none;
    };
    for (std::uint64_t e = 0; e < g.events.size(); ++e) {
        const auto& alts = alternatives_of(e);
        for (std::uint64_t k = 0; k < g.events[e].positions.size() && k < alts.size(); ++k) {
            Endpoint event = view.event_shape(g.events[e].positions[k]);
            for (const auto& change : alts[k]) {
                std::uint64_t a = change.aspect, from = change.values[0], to = change.values[1];
                if (a >= g.aspects.size()) continue;
                if (from == to) {
                    if (!value_exists(a, from)) continue;
                    Endpoint value = view.value_shape(g.aspects[a].values[from].position);
                    view.edge(out, value, event, view.arrow(16 * z));
                    view.edge(out, event, value, view.arrow(16 * z));
                    continue;
                }
                if (value_exists(a, from))
                    view.edge(out, view.value_shape(g.aspects[a].values[from].position), event,
                              view.arrow(0));
                if (value_exists(a, to))
                    view.edge(out, event, view.value_shape(g.aspects[a].values[to].position), view.arrow(0));
            }
        }
    }
}

// The value view's connections: the values one alternative touches are joined, every two once.
void draw_value_pairs(const Editor& editor, Renderer& out) {
    const Graph& g = editor.graph();
    Editor::DrawnPairs drawn;
    std::vector<SelectionIndex> nodes;
    for (std::uint64_t e = 0; e < g.alternatives.size(); ++e) {
        for (const auto& alternative : g.alternatives[e]) {
            nodes.clear();
            for (const auto& change : alternative) {
                nodes.push_back({graph::SelectionKind::Value, change.aspect, change.values[0]});
                if (change.values[1] != change.values[0])
                    nodes.push_back({graph::SelectionKind::Value, change.aspect, change.values[1]});
            }
            editor.draw_pairs(out, nodes, drawn);
        }
    }
}

// The event view's connections: every two entries of one aspect are joined, so each aspect's
// distinct nodes are paired once, in the order they first occur.
void draw_event_pairs(const Editor& editor, Renderer& out) {
    const Graph& g = editor.graph();
    std::vector<std::uint64_t> aspect_order;
    std::unordered_map<std::uint64_t, std::vector<SelectionIndex>> by_aspect;
    std::unordered_map<std::uint64_t, std::unordered_set<SelectionIndex, graph::SelectionIndexHash>> seen;
    for (std::uint64_t e = 0; e < g.alternatives.size(); ++e) {
        for (std::uint64_t k = 0; k < g.alternatives[e].size(); ++k) {
            for (const auto& change : g.alternatives[e][k]) {
                SelectionIndex node{graph::SelectionKind::Event, e, k};
                auto [it, fresh] = by_aspect.try_emplace(change.aspect);
                if (fresh) aspect_order.push_back(change.aspect);
                if (seen[change.aspect].insert(node).second) it->second.push_back(node);
            }
        }
    }
    Editor::DrawnPairs drawn;
    for (std::uint64_t a : aspect_order)
        editor.draw_pairs(out, by_aspect[a], drawn);
}

// Every placement of every event in view, with its name, owner and dialog lines (and the cursor
// of the line being typed in a selected one).
void draw_events(const Editor& editor, const View& view, Renderer& out) {
    const Graph& g = editor.graph();
    const float z = view.z();
    const bool typing = editor.typing_here;
    const std::uint8_t field = editor.text_field;
    for (std::uint64_t e = 0; e < g.events.size(); ++e) {
        auto status = static_cast<std::uint8_t>(editor.event_sim(e));
        const graph::EventWiring* wires = e < g.wiring.size() ? &g.wiring[e] : nullptr;
        const auto& name = g.events[e].name;
        const auto& owner = wires ? wires->owner.line : empty_line();
        const auto& dialog = wires ? wires->dialog.line : empty_line();
        auto name_reach = text_reach(name, 12 * z, 96 * z, 16 * z);
        auto owner_reach = text_reach(owner, 8 * z, 192 * z, 7 * z);
        auto dialog_reach = text_reach(dialog, 8 * z, 192 * z, 7 * z);
        std::array<float, 2> reach{
            std::max({48 * z, name_reach[0], owner_reach[0], dialog_reach[0]}),
            std::max({16 * z, name_reach[1], 32 * z + std::max(owner_reach[1], dialog_reach[1])})};
        for (std::uint64_t k = 0; k < g.events[e].positions.size(); ++k) {
            Point at = view.at(g.events[e].positions[k]);
            bool selected =
                !editor.selection.empty() && editor.selection.contains({graph::SelectionKind::Event, e, k});
            renderer::EventDrawInfo info{255, 0, &name, &owner, &dialog};
            if (selected && typing) {
                info.edit = field;
                info.cursor = field == 0   ? g.events[e].cursor
                              : !wires     ? 0
                              : field == 1 ? wires->owner.cursor
                                           : wires->dialog.cursor;
            }
            // A selected node may show an empty owner or dialog line with its cursor.
            if (!view.shows(at, {reach[0], reach[1] + (selected ? 40 * z : 0)})) continue;
            out.draw_event(at, info, selected, status, z);
        }
    }
}

// Every value in view under its aspect's name, marked with the running simulation's state.
void draw_values(const Editor& editor, const View& view, Renderer& out) {
    const Graph& g = editor.graph();
    const float z = view.z();
    const auto* running = editor.simulation.running();
    for (std::uint64_t a = 0; a < g.aspects.size(); ++a) {
        const auto& aspect = g.aspects[a];
        auto aspect_reach = text_reach(aspect.name, 10 * z, 96 * z, 16 * z);
        for (std::uint64_t v = 0; v < aspect.values.size(); ++v) {
            const auto& value = aspect.values[v];
            Point at = view.at(value.position);
            auto value_reach = text_reach(value.name, 12 * z, 96 * z, 16 * z);
            std::array<float, 2> reach{std::max({16 * z, aspect_reach[0], value_reach[0]}),
                                       std::max(24 * z + aspect_reach[1], 32 * z + value_reach[1])};
            if (!view.shows(at, reach)) continue;
            bool selected =
                !editor.selection.empty() && editor.selection.contains({graph::SelectionKind::Value, a, v});
            renderer::ValueDrawInfo info;
            info.aspect = &aspect.name;
            info.value = &value.name;
            info.colored = v != 0;
            if (running && a < running->state.values.size())
                info.state = running->state.values[a] == v ? 1 : 2;
            if (selected && editor.typing_here) info.cursor = value.cursor;
            out.draw_value(at, info, selected, z);
        }
    }
}

// What a drag shows under the pointer: the selection box, or the link being drawn from a node.
void draw_drag(const Editor& editor, const DragState& drag, const View& view, Renderer& out) {
    switch (drag.kind) {
    case DragKind::BoxSelect:
        out.draw_selection_box(view.at(drag.start), editor.cursor);
        break;
    case DragKind::LinkFromEvent:
    case DragKind::LinkFromValue: {
        auto from = node_position(editor.graph(), drag.from);
        if (!from) break;
        Endpoint start =
            drag.kind == DragKind::LinkFromEvent ? view.event_shape(*from) : view.value_shape(*from);
        view.edge(out, start, Endpoint::point(editor.cursor), view.arrow(0));
        break;
    }
    case DragKind::MoveNodes:
    case DragKind::Pan:
        break;
    }
}

} // namespace

void Editor::draw_pairs(Renderer& out, const std::vector<SelectionIndex>& nodes, DrawnPairs& drawn) const {
    View view(*this);
    // A pair that is gone, or whose two nodes are drawn at one point, gets a line of no length,
    // which draws nothing: it is neither drawn nor remembered. So the many nodes a layout stacks
    // on one spot (and a node listed twice) cost a comparison per pair, not a set lookup.
    std::vector<std::optional<Point>> at(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (auto p = node_position(graph(), nodes[i])) at[i] = view.at(*p);
    // The lines are all of one colour and width with flat ends, so on one column (or row) the line
    // from a node to the one after its neighbour covers nothing the two neighbour lines do not, and
    // where they meet a node is drawn over it. Joining neighbours only draws the same picture, and
    // the nodes the layout stacks in one column cost a line each instead of one per two of them.
    const auto column = places_along(at, 0), row = places_along(at, 1);
    auto apart = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!at[i]) continue;
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            if (!at[j] || *at[j] == *at[i]) continue;
            if ((*at[j])[0] == (*at[i])[0] ? apart(column[i], column[j]) > 1
                                           : (*at[j])[1] == (*at[i])[1] && apart(row[i], row[j]) > 1)
                continue;
            const bool forward = nodes[i] < nodes[j];
            if (!drawn.insert(forward ? NodePair{nodes[i], nodes[j]} : NodePair{nodes[j], nodes[i]}).second)
                continue;
            const Point& from = forward ? *at[i] : *at[j];
            const Point& to = forward ? *at[j] : *at[i];
            view.edge(out, Endpoint::point(from), Endpoint::point(to), view.line());
        }
    }
}

void Editor::render(Renderer& out) const {
    const View view(*this);
    out.clear();
    // The connections first, under the nodes: what they join depends on the view mode.
    if (view_mode == 0)
        draw_changes(*this, view, out);
    else if (view_mode == 1)
        draw_value_pairs(*this, out);
    else if (view_mode == 2)
        draw_event_pairs(*this, out);
    if (view_mode == 0 || view_mode == 2) draw_events(*this, view, out);
    if (view_mode == 0 || view_mode == 1) draw_values(*this, view, out);
    if (drag) draw_drag(*this, *drag, view, out);
    if (search_open) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> results;
        if (!search.results.empty()) results = std::pair{search.current, std::uint64_t{search.results.size()}};
        out.draw_search_bar(viewport, search.query.text(), results);
    }
}

} // namespace braidline_editor_core::editor
