// Pointer gestures of the story graph controller: selection clicks, node moves (with copying),
// panning, box selection, node creation and linking, and simulation clicks.
#include "story_graph/braidline_editor_core/editor.h"

#include <algorithm>
#include <cmath>

#include "canvas2d/graph/endpoint.h"
#include "story_graph/braidline_editor_core/layout.h"

namespace braidline_editor_core::editor {

using graph::SelectionKind;

// Carries one pointer gesture from press to release through the shared drag state. A press settles
// the selection and stores what the drag will do; gesture_step marks it as moved, once, and for
// node moves opens the undo step and makes any copies; update then applies the pointer's movement;
// release takes the state out and finishes the click, box, snap or link. Graph edits run through
// change or change_layout with a reach naming the nodes they add or touch, and undo steps are
// pushed before the first edit they cover.
void Editor::press(Button button, Modifiers m) {
    Point w = world_cursor();
    auto hit = graph().get_at(w);
    // Simulation click: alt without ctrl never selects or starts a gesture.
    if (m.alt && !m.ctrl) {
        auto* running = simulation.running();
        if (hit && hit->kind == SelectionKind::Event && running) {
            auto& state = running->state;
            if (button == Button::Primary && state.callable.contains(hit->index))
                braidline::call(running->info, state, hit->index);
            else if (button == Button::Secondary && state.revertable.contains(hit->index))
                braidline::revert(running->info, state, hit->index);
        }
        return;
    }
    DragState d;
    d.start = d.current = w;
    d.last_screen = cursor;
    if (!hit) {
        if (m.ctrl && !simulation.on()) {
            // With shift the earlier selection stays, so those nodes move along with the new one.
            if (!m.shift) selection.clear();
            push_undo(undo::UndoKind{});
            const Point at = snapped_world_cursor();
            SelectionIndex made;
            change(undo::Reach{}.new_events(graph()).new_aspects(graph()), [&](Graph& g) {
                made = button == Button::Primary ? g.add_event_at(at) : g.add_aspect_at(at);
            });
            selection.insert(made);
            names_fresh();
            d.kind = DragKind::MoveNodes;
            // Already moving: gesture_step returns at once and pushes no second undo step, and
            // update moves the new node from the next call on.
            d.moved = true;
        } else {
            d.kind = button == Button::Primary ? DragKind::Pan : DragKind::BoxSelect;
        }
        drag = d;
        return;
    }
    // Read before the selection changes below, because the toggle needs the state from before the
    // press.
    bool was_selected = selection.contains(*hit);
    if (m.shift) {
        selection.insert(*hit);
    } else if (!(button == Button::Primary && was_selected)) {
        // A primary press on a selected node skips this, so dragging one node of a selection moves
        // them all; if no drag follows, release narrows the selection to the clicked node.
        selection.clear();
        selection.insert(*hit);
    }
    if (button == Button::Primary) {
        d.kind = DragKind::MoveNodes;
        // Holding a value at all means copy; the value says whether changes are copied too. Ctrl
        // gives false, ctrl with alt gives true.
        if (m.ctrl && !simulation.on()) d.duplicate = m.alt;
    } else if (!simulation.on()) {
        d.kind = hit->kind == SelectionKind::Event ? DragKind::LinkFromEvent : DragKind::LinkFromValue;
        d.from = *hit;
    } else {
        d.kind = DragKind::MoveNodes;
    }
    d.toggle = was_selected && (m.shift || selection.size() == 1);
    drag = d;
}

void Editor::gesture_step() {
    if (!drag || drag->moved) return;
    // Set for every kind of drag, not just node moves: release reads it to tell a pan from a click
    // on empty space.
    drag->moved = true;
    if (drag->kind != DragKind::MoveNodes) return;
    push_undo(undo::UndoKind{});
    if (drag->duplicate) {
        std::vector<SelectionIndex> nodes(selection.begin(), selection.end());
        // Copies are made in node order, whatever order the selection yields.
        std::sort(nodes.begin(), nodes.end());
        const bool with_changes = *drag->duplicate;
        std::vector<SelectionIndex> copies;
        // Taken before the change, so that a duplication that makes nothing can hand the document
        // back its earlier mark.
        const pellock::session::Mark before = document.mark();
        // Copies go to the end; a value copied into its own aspect changes that aspect.
        undo::Reach reach = undo::Reach{}.new_events(graph()).new_aspects(graph()).nodes(graph(), nodes);
        change(reach, [&](Graph& g) { copies = g.duplicate(nodes, with_changes); });
        if (copies.empty()) document.returned_to(before);
        if (!copies.empty()) {
            // The copies become the selection, so update moves them and the originals stay where
            // they were.
            selection.clear();
            for (const auto& c : copies)
                selection.insert(c);
        }
    }
}

undo::Reach Editor::selection_reach() const {
    return undo::Reach{}.nodes(graph(), std::vector<SelectionIndex>(selection.begin(), selection.end()));
}

void Editor::update(float dt) {
    if (!drag) return;
    if (drag->kind == DragKind::Pan) {
        // Measured on screen, since panning itself shifts the world point under a still pointer.
        pan_by({cursor[0] - drag->last_screen[0], cursor[1] - drag->last_screen[1]});
        drag->last_screen = cursor;
        return;
    }
    // Until the drag counts as moved, current stays at the press point, so the first step covers
    // the whole distance and the nodes don't lag behind the pointer.
    if (drag->kind != DragKind::MoveNodes || !drag->moved) return;
    Point p = world_cursor();
    Point delta{p[0] - drag->current[0], p[1] - drag->current[1]};
    // Positions are saved with the story: a move is an edit like any other.
    if ((delta[0] != 0 || delta[1] != 0) && !selection.empty()) {
        change_layout(selection_reach(), [&](Graph& g) {
            for (const auto& s : selection) {
                if (Point* at = g.position_mut(s)) *at = {(*at)[0] + delta[0], (*at)[1] + delta[1]};
            }
        });
    }
    // Stored before the scroll below changes the pan: the next update then sees a new world
    // position even under a still pointer, and the nodes keep up with the view.
    drag->current = p;
    // Near an edge the view scrolls toward it, faster the deeper the pointer is in the margin.
    float margin = std::min(viewport[0], viewport[1]) * 0.25f;
    // An empty viewport has no margin to divide by.
    if (margin <= 0) return;
    for (int axis = 0; axis < 2; ++axis) {
        float inner = viewport[static_cast<std::size_t>(axis)] / 2 - margin;
        float c = cursor[static_cast<std::size_t>(axis)];
        float o = c > inner ? inner - c : c < -inner ? -inner - c : 0.0f;
        float n = o / margin;
        // Squared with its sign kept. In an 800 by 600 viewport the margin is 150 and inner is 250
        // across; a cursor at 325 gives o = -75 and n = -0.5, a quarter of the speed at the very
        // edge.
        pan[static_cast<std::size_t>(axis)] += dt * zoom * 1024 * std::abs(n) * n;
    }
}

// Makes a node of the other kind at the point: an event for a value, or for an event a new aspect
// with two values, of which the second sits at the point and is returned. It pushes no undo step,
// so callers do that first.
SelectionIndex Editor::add_counterpart(SelectionIndex node, Point point) {
    SelectionIndex made;
    if (node.kind == SelectionKind::Value) {
        change(undo::Reach{}.new_events(graph()), [&](Graph& g) { made = g.add_event_at(point); });
        return made;
    }
    Point e = graph().position_of(node).value_or(point);
    // Mirrored through the event, moved off any node it would cover (the event itself, when the
    // link ends close to it).
    Point start =
        layout::free_spot(graph(), SelectionKind::Value, snapped({2 * e[0] - point[0], 2 * e[1] - point[1]}));
    change(undo::Reach{}.new_aspects(graph()), [&](Graph& g) {
        SelectionIndex first = g.add_aspect_at(start);
        made = g.add_value_at(first.index, point).value_or(first);
    });
    return made;
}

void Editor::connect_through_new_node(SelectionIndex from, SelectionIndex to, bool keep_selection, bool select_new) {
    auto a = graph().position_of(from);
    auto b = graph().position_of(to);
    if (!a || !b) return;
    Point middle = snapped({((*a)[0] + (*b)[0]) / 2, ((*a)[1] + (*b)[1]) / 2});
    SelectionIndex made = add_counterpart(from, middle);
    // The reach can only be named now, as it includes the node just made.
    change(undo::Reach{}.nodes(graph(), {from, made, to}), [&](Graph& g) {
        g.connect(from, made, false);
        g.connect(made, to, false);
    });
    if (!keep_selection) selection.clear();
    if (select_new) {
        selection.insert(made);
        names_fresh();
    }
}

void Editor::release(Button button, Modifiers m) {
    if (!drag) return;
    DragState d = *drag;
    // Cleared before anything else, so every early exit below still ends the gesture.
    drag.reset();
    Point w = world_cursor();
    switch (d.kind) {
    case DragKind::Pan:
        if (!m.shift && !d.moved) selection.clear();
        break;
    case DragKind::BoxSelect: {
        // Releasing another button drops the box without touching the selection.
        if (button != Button::Secondary) break;
        if (!m.shift) selection.clear();
        auto take = [&](SelectionKind kind) {
            for (const auto& n : graph().indices(kind)) {
                auto at = graph().position_of(n);
                vexel_graph::NodeShape shape =
                    kind == SelectionKind::Event
                        ? vexel_graph::NodeShape{vexel_graph::NodeShape::Rectangle{vexel_graph::Ports::Nearest,
                                                                                   graph::event_node_width,
                                                                                   graph::event_node_height}}
                        : vexel_graph::NodeShape{vexel_graph::NodeShape::Circle{graph::value_node_radius}};
                // Nodes count by their shape, so one that the box only partly covers need not have
                // its centre inside.
                if (at && vexel_graph::Endpoint{shape, *at}.intersects(d.start, w)) selection.insert(n);
            }
        };
        // Mode 0 takes both kinds, 2 only events and 1 only values.
        if (view_mode == 0 || view_mode == 2) take(SelectionKind::Event);
        if (view_mode == 0 || view_mode == 1) take(SelectionKind::Value);
        break;
    }
    case DragKind::MoveNodes:
        if (!d.moved) {
            if (auto target = graph().get_at(w)) {
                if (m.shift) {
                    // Only a node selected before the press is removed; one that this press added
                    // would otherwise vanish again on the same click.
                    if (d.toggle) selection.erase(*target);
                } else {
                    selection.clear();
                    selection.insert(*target);
                }
            }
        } else if (snap) {
            // Nodes follow the pointer freely during the drag and snap here, each on its own, so
            // the distances between them can change slightly.
            change_layout(selection_reach(), [&](Graph& g) {
                for (const auto& s : selection) {
                    if (Point* at = g.position_mut(s)) *at = snapped(*at);
                }
            });
        }
        break;
    case DragKind::LinkFromEvent:
    case DragKind::LinkFromValue: {
        if (button != Button::Secondary) break;
        auto target = graph().get_at(w);
        if (!target) {
            if (!m.ctrl) break;
            // Pushed only once the link is certain, so a link dropped on empty space without ctrl
            // leaves no undo step.
            push_undo(undo::UndoKind{});
            SelectionIndex made = add_counterpart(d.from, snapped_world_cursor());
            change(undo::Reach{}.nodes(graph(), {d.from, made}),
                   [&](Graph& g) { g.connect(d.from, made, false); });
            if (!m.shift) selection.clear();
            if (!m.alt) selection.insert(made);
            if (!m.alt) names_fresh();
        } else if (target->kind == d.from.kind) {
            if (*target == d.from) break;
            push_undo(undo::UndoKind{});
            // Two nodes of one kind are not linked directly: a node of the other kind goes halfway
            // between them.
            connect_through_new_node(d.from, *target, m.shift, !m.alt);
        } else {
            push_undo(undo::UndoKind{});
            change(undo::Reach{}.nodes(graph(), {d.from, *target}),
                   [&](Graph& g) { g.connect(d.from, *target, m.ctrl); });
        }
        break;
    }
    }
}

} // namespace braidline_editor_core::editor
