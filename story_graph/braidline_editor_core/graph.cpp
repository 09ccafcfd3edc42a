/*
 * Edits a story graph held in lists that run in step: an event, its alternatives and its optional
 * wiring share one index, and within an event each node position pairs with the alternative of the
 * same index. Changes refer to aspects and values by index, so adding appends and leaves old
 * references valid, while remove must renumber whatever stays. Edits to changes end in builds(),
 * which tells whether the alternatives still pass the library's check; connect also uses it to
 * decide on putting the old state back. Canvas lookups and placement read the same positions that
 * the editing methods write.
 */
#include "story_graph/braidline_editor_core/graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "canvas2d/graph/endpoint.h"

namespace braidline_editor_core::graph {

namespace {

// Name cursors are set from this count, so it must be characters and not the byte size of the
// text.
std::uint64_t char_length(const std::string& text) {
    return base::char_count(text);
}

// A line's length in characters.
std::uint64_t char_length(const TextLine& line) { return line.length(); }

// Old index → new index, or none when removed, counting survivors in order.
std::vector<std::optional<std::uint64_t>> surviving_indices(std::size_t count, const std::set<std::uint64_t>& removed) {
    // Entries start as none, and only survivors get a number: with 4 items and 1 removed, the map
    // is 0, none, 1, 2.
    std::vector<std::optional<std::uint64_t>> map(count);
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!removed.contains(i)) map[i] = next++;
    }
    return map;
}

} // namespace

// A path without a block reads as the one static empty list, so the returned reference is valid in
// both cases.
const std::vector<std::string>& GroupPath::names() const {
    static const std::vector<std::string> none;
    return block_ ? block_->names : none;
}

// The names are copied, edited and assigned back as a whole. `at` must point into the current
// names, because its offset from begin() is what places the new name in the copy; the offset is
// taken before the assignment replaces the old names.
void GroupPath::insert(const std::string* at, std::string name) {
    std::vector<std::string> names = this->names();
    names.insert(names.begin() + (at - begin()), std::move(name));
    *this = std::move(names);
}

// Removes the half-open range from `first` up to but not including `last`; equal pointers remove
// nothing. Both must point into the current names.
void GroupPath::erase(const std::string* first, const std::string* last) {
    std::vector<std::string> names = this->names();
    names.erase(names.begin() + (first - begin()), names.begin() + (last - begin()));
    *this = std::move(names);
}

// Starts with one position, so the caller has to add exactly one alternative beside it. The cursor
// stands at the end of the name.
EventVisual EventVisual::make(std::string name, Point position) {
    EventVisual v;
    v.name = TextLine::from_string(std::move(name));
    v.cursor = char_length(v.name);
    v.positions.push_back(position);
    return v;
}

NodeVisual NodeVisual::make(std::string name, Point position) {
    NodeVisual v;
    v.name = TextLine::from_string(std::move(name));
    v.cursor = char_length(v.name);
    v.position = position;
    return v;
}

// An aspect is made with its first value already in place, since index 0 is what new changes start
// from and what references to removed values fall back to.
AspectVisual AspectVisual::make(std::string name, NodeVisual first) {
    AspectVisual v;
    v.name = TextLine::from_string(std::move(name));
    v.cursor = char_length(v.name);
    v.values.push_back(std::move(first));
    return v;
}

// Builds the library's form of the graph, or none as soon as one event's alternatives are refused.
// Empty alternatives are left out, so alternative numbers in the result can differ from the
// graph's: with an empty alternative 0, the graph's alternative 1 is added first. Event numbers
// still match, because an event is added even when it has nothing to list.
std::optional<braidline::BraidlineInfo> Graph::build_info() const {
    braidline::BraidlineInfo info;
    for (std::size_t i = 0; i < aspects.size(); ++i) info.add_aspect();
    // Holds views into `alternatives`, not copies, and is cleared and reused for each event.
    std::vector<std::span<const braidline::Change>> list;
    for (const auto& event : alternatives) {
        auto edit = info.add_event();
        list.clear();
        for (const auto& alternative : event)
            if (!alternative.empty()) list.emplace_back(alternative);
        if (!edit.add_alternatives(list)) return std::nullopt;
    }
    return info;
}

// Runs the check without building anything, over the same non-empty alternatives that build_info
// passes on. A graph with no events builds.
bool Graph::builds() const {
    std::vector<std::span<const braidline::Change>> list;
    for (const auto& event : alternatives) {
        list.clear();
        for (const auto& alternative : event)
            if (!alternative.empty()) list.emplace_back(alternative);
        if (!braidline::check_alternatives({}, list)) return false;
    }
    return true;
}

// The index is read before the push, so it is the new event's own: the first event is "Intro", the
// next "Event 1". Wiring is not touched here, since event_wiring_mut grows that list when it is
// needed.
SelectionIndex Graph::add_event_at(Point position) {
    std::uint64_t index = events.size();
    std::string name = events.empty() ? "Intro" : fmt::format("Event {}", index);
    // One empty alternative, to pair with the single position that EventVisual::make sets.
    alternatives.push_back(Alternatives{{}});
    events.push_back(EventVisual::make(std::move(name), position));
    return {SelectionKind::Event, index, 0};
}

// Adds one more node to an existing event, with an empty alternative behind it.
std::optional<SelectionIndex> Graph::add_group_at(std::uint64_t event, Point position) {
    if (event >= events.size()) return std::nullopt;
    auto& positions = events[event].positions;
    positions.push_back(position);
    std::uint64_t n = positions.size() - 1;
    // Brings the alternatives to the same length as the positions: an event with 2 positions gets
    // index 2 and ends with 3 of each.
    alternatives[event].resize(n + 1);
    return SelectionIndex{SelectionKind::Event, event, n};
}

// The aspect comes with an unnamed value 0, and the returned index selects that value.
SelectionIndex Graph::add_aspect_at(Point position) {
    std::uint64_t index = aspects.size();
    aspects.push_back(AspectVisual::make(fmt::format("aspect{}", index), NodeVisual::make("", position)));
    return {SelectionKind::Value, index, 0};
}

std::optional<SelectionIndex> Graph::add_value_at(std::uint64_t aspect, Point position) {
    if (aspect >= aspects.size()) return std::nullopt;
    auto& values = aspects[aspect].values;
    std::uint64_t index = values.size();
    // Default names never repeat in an aspect: two values of one name would merge on reading.
    std::string name;
    // Numbering starts at the current count and goes up past names in use: with values "", "2" the
    // count is 2, "2" is taken, and the new value becomes "3". In an aspect with no values the
    // loop does not run, so value 0 stays unnamed.
    for (std::uint64_t n = index; index > 0; ++n) {
        name = std::to_string(n);
        bool taken = std::any_of(values.begin(), values.end(), [&](const NodeVisual& v) { return v.name.text() == name; });
        if (!taken) break;
    }
    values.push_back(NodeVisual::make(std::move(name), position));
    return SelectionIndex{SelectionKind::Value, aspect, index};
}

std::uint64_t Graph::create_aspect(std::string name) {
    aspects.push_back(AspectVisual::make(std::move(name), NodeVisual::make("", spawn_pos())));
    return aspects.size() - 1;
}

// Adds the value under a generated name first, then puts the caller's name in its place. None when
// the aspect does not exist.
std::optional<std::uint64_t> Graph::create_value(std::uint64_t aspect, std::string name) {
    auto node = add_value_at(aspect, spawn_pos());
    if (!node) return std::nullopt;
    rename_value(aspect, node->node, std::move(name));
    return node->node;
}

bool Graph::rename_aspect(std::uint64_t aspect, std::string name) {
    if (aspect >= aspects.size()) return false;
    // The length is taken first because the next line moves the name away.
    aspects[aspect].cursor = char_length(name);
    aspects[aspect].name = TextLine::from_string(std::move(name));
    return true;
}

bool Graph::rename_value(std::uint64_t aspect, std::uint64_t value, std::string name) {
    if (aspect >= aspects.size() || value >= aspects[aspect].values.size()) return false;
    auto& node = aspects[aspect].values[value];
    node.cursor = char_length(name);
    node.name = TextLine::from_string(std::move(name));
    return true;
}

// An index out of range still gives a readable name, such as "aspect7", so callers need no check
// of their own.
std::string Graph::aspect_name_at(std::uint64_t aspect) const {
    if (aspect >= aspects.size()) return fmt::format("aspect{}", aspect);
    return std::string(aspects[aspect].name.text());
}

// An unnamed or unknown value is shown by its number, so value 3 reads "3"; value 0 gives an empty
// string instead.
std::string Graph::value_name_at(std::uint64_t aspect, std::uint64_t value) const {
    if (aspect < aspects.size() && value < aspects[aspect].values.size() &&
        !aspects[aspect].values[value].name.text().empty())
        return std::string(aspects[aspect].values[value].name.text());
    return value == 0 ? std::string() : std::to_string(value);
}

// Counts alternatives, not positions, and gives 0 for an unknown event.
std::uint64_t Graph::group_count(std::uint64_t event) const {
    return event < alternatives.size() ? alternatives[event].size() : 0;
}

std::uint64_t Graph::value_count(std::uint64_t aspect) const {
    return aspect < aspects.size() ? aspects[aspect].values.size() : 0;
}

// Returns a copy, so the caller may edit the graph while holding it. An index out of range looks
// the same as an alternative with no changes.
std::vector<braidline::Change> Graph::changes_at(std::uint64_t event, std::uint64_t alternative) const {
    if (event >= alternatives.size() || alternative >= alternatives[event].size()) return {};
    const Changes& changes = alternatives[event][alternative];
    return {changes.begin(), changes.end()};
}

// Turns a pick into an aspect index. A new aspect is created at once, so calling this already
// changes the graph; an existing pick out of range gives none.
std::optional<std::uint64_t> Graph::resolve_aspect(const outline::Pick& aspect) {
    if (auto* existing = std::get_if<outline::Pick::Existing>(&aspect.value)) {
        if (existing->index >= aspects.size()) return std::nullopt;
        return existing->index;
    }
    return create_aspect(std::get<outline::Pick::New>(aspect.value).name);
}

bool Graph::add_change(std::uint64_t event, std::uint64_t alternative, const outline::Pick& aspect) {
    auto a = resolve_aspect(aspect);
    if (!a || event >= alternatives.size() || alternative >= alternatives[event].size()) return false;
    // Both sides start at value 0, the value an aspect is created with.
    alternatives[event][alternative].push_back(braidline::Change{*a, {0, 0}});
    // The change stays in the graph whatever this returns; the result reports whether the graph
    // builds with it.
    return builds();
}

bool Graph::set_change_aspect(std::uint64_t event, std::uint64_t alternative, std::uint64_t change,
                              const outline::Pick& aspect) {
    auto a = resolve_aspect(aspect);
    if (!a || event >= alternatives.size() || alternative >= alternatives[event].size()) return false;
    auto& changes = alternatives[event][alternative];
    // The old value numbers belonged to the previous aspect and mean nothing in the new one, so
    // both sides go back to 0.
    braidline::Change c{*a, {0, 0}};
    // A change index past the end appends a change instead of failing.
    if (change < changes.size()) changes[change] = c; else changes.push_back(c);
    return builds();
}

// Sets one side of a change: `to` picks values[1], otherwise values[0]. The value is looked up, or
// created, in the aspect the change already names, so that aspect has to be set first.
bool Graph::set_change_value(std::uint64_t event, std::uint64_t alternative, std::uint64_t change, bool to,
                             const outline::Pick& value) {
    if (event >= alternatives.size() || alternative >= alternatives[event].size()) return false;
    auto& changes = alternatives[event][alternative];
    if (change >= changes.size()) return false;
    std::uint64_t aspect = changes[change].aspect;
    std::uint64_t v = 0;
    if (auto* existing = std::get_if<outline::Pick::Existing>(&value.value)) {
        // This also catches a change whose aspect is out of range, as its value count is then 0.
        if (existing->index >= value_count(aspect)) return false;
        v = existing->index;
    } else {
        auto made = create_value(aspect, std::get<outline::Pick::New>(value.value).name);
        if (!made) return false;
        v = *made;
    }
    alternatives[event][alternative][change].values[to ? 1 : 0] = v;
    return builds();
}

// Links an event node and a value node, in the order they were joined. Event to value sets side 1
// of the change, value to event sets side 0. An alternative has its change for the aspect updated
// if there is one, otherwise a new one is added. Returns true only if the graph was changed and
// still builds.
bool Graph::connect(SelectionIndex first, SelectionIndex second, bool toggle) {
    if (first.kind == second.kind) return false;
    bool event_first = first.kind == SelectionKind::Event;
    SelectionIndex event = event_first ? first : second;
    SelectionIndex value = event_first ? second : first;
    if (event.index >= events.size() || event.node >= events[event.index].positions.size()) return false;
    if (value.index >= aspects.size() || value.node >= aspects[value.index].values.size()) return false;
    std::size_t side = event_first ? 1 : 0;
    // Positions and alternatives are checked separately because they are separate lists, and the
    // code below indexes into the alternatives.
    if (event.index >= alternatives.size() || event.node >= alternatives[event.index].size()) return false;
    // Only this event's alternatives change: they alone are kept to put back.
    Alternatives saved = alternatives[event.index];
    auto& changes = alternatives[event.index][event.node];
    auto found = std::find_if(changes.begin(), changes.end(),
                              [&](const braidline::Change& c) { return c.aspect == value.index; });
    if (found != changes.end()) {
        // Joining the same pair again with `toggle` removes the whole change, including its other
        // side; without it nothing happens.
        if (found->values[side] == value.node) {
            if (!toggle) return false;
            changes.erase(found);
        } else {
            found->values[side] = value.node;
        }
    } else if (event_first) {
        // A new link from an event to value 2 gives {0, 2}: side 0 starts at value 0.
        changes.push_back(braidline::Change{value.index, {0, value.node}});
    } else {
        // A new link from value 2 to an event gives {2, 2}, so the value stays the same until side
        // 1 is linked.
        changes.push_back(braidline::Change{value.index, {value.node, value.node}});
    }
    if (builds()) return true;
    // Puts the event back as it was. `changes` and `found` pointed into the replaced list and must
    // not be used after this.
    alternatives[event.index] = std::move(saved);
    return false;
}

// Works in a fixed order: sort the selection into sets, compute old-to-new index maps, erase the
// nodes, then renumber the remaining changes. The maps must come before the erasing because they
// are based on the old sizes. Returns false only for an empty selection.
bool Graph::remove(const std::vector<SelectionIndex>& selection) {
    std::set<std::pair<std::uint64_t, std::uint64_t>> event_nodes, value_nodes;
    std::set<std::uint64_t> removed_aspects;
    for (const auto& s : selection) {
        if (s.kind == SelectionKind::Event) event_nodes.insert({s.index, s.node});
        else if (s.node > 0) value_nodes.insert({s.index, s.node});
        else removed_aspects.insert(s.index);
    }
    if (event_nodes.empty() && value_nodes.empty() && removed_aspects.empty()) return false;

    std::set<std::uint64_t> removed_events;
    for (std::uint64_t e = 0; e < events.size(); ++e) {
        std::size_t n = events[e].positions.size();
        // Without this an event with no positions would count as fully selected and be removed.
        if (n == 0) continue;
        bool all = true;
        for (std::size_t a = 0; a < n && all; ++a) all = event_nodes.contains({e, a});
        // An event goes only when all its nodes are selected; otherwise it just loses the selected
        // alternatives.
        if (all) removed_events.insert(e);
    }
    auto aspect_map = surviving_indices(aspects.size(), removed_aspects);
    std::vector<std::vector<std::optional<std::uint64_t>>> value_maps(aspects.size());
    for (std::uint64_t a = 0; a < aspects.size(); ++a) {
        std::set<std::uint64_t> removed;
        for (const auto& [aspect, v] : value_nodes)
            if (aspect == a) removed.insert(v);
        value_maps[a] = surviving_indices(aspects[a].values.size(), removed);
    }

    // The sets are sorted, so walking them backwards erases the highest index first and leaves the
    // lower ones still to come valid. The loops below depend on this too.
    for (auto it = event_nodes.rbegin(); it != event_nodes.rend(); ++it) {
        auto [e, a] = *it;
        if (removed_events.contains(e) || e >= events.size()) continue;
        if (a < alternatives[e].size()) alternatives[e].erase(alternatives[e].begin() + static_cast<std::ptrdiff_t>(a));
        auto& positions = events[e].positions;
        if (a < positions.size()) positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(a));
    }
    for (auto it = removed_events.rbegin(); it != removed_events.rend(); ++it) {
        auto e = static_cast<std::ptrdiff_t>(*it);
        alternatives.erase(alternatives.begin() + e);
        events.erase(events.begin() + e);
        // Wiring can be shorter than the events, so an event beyond its end has nothing to erase.
        if (*it < wiring.size()) wiring.erase(wiring.begin() + e);
    }
    for (auto it = value_nodes.rbegin(); it != value_nodes.rend(); ++it) {
        auto [a, v] = *it;
        if (removed_aspects.contains(a) || a >= aspects.size()) continue;
        auto& values = aspects[a].values;
        if (v < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(v));
    }
    for (auto it = removed_aspects.rbegin(); it != removed_aspects.rend(); ++it) {
        if (*it < aspects.size()) aspects.erase(aspects.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    for (auto& event : alternatives) {
        for (auto& alternative : event) {
            Changes kept;
            for (auto c : alternative) {
                // A change to a removed aspect is dropped entirely.
                if (c.aspect >= aspect_map.size() || !aspect_map[c.aspect]) continue;
                const auto& values = value_maps[c.aspect];
                // Values that survive are renumbered and removed ones become 0: after removing
                // value 1 of 4, the pair {1, 3} becomes {0, 2}.
                for (auto& v : c.values) v = v < values.size() && values[v] ? *values[v] : 0;
                // Must come after the value lookup above, since value_maps is indexed by the old
                // aspect number.
                c.aspect = *aspect_map[c.aspect];
                kept.push_back(c);
            }
            alternative = std::move(kept);
        }
    }
    return true;
}

// Copies go to the ends of the lists, so indices later in the selection stay valid. An event node
// becomes a new event with that one alternative, and a value node becomes a new value. `detached`
// leaves out an event's changes and puts a value into an aspect of its own. Nodes out of range are
// skipped, so the result can be shorter than the selection.
std::vector<SelectionIndex> Graph::duplicate(const std::vector<SelectionIndex>& selection, bool detached) {
    std::vector<SelectionIndex> out;
    for (const auto& s : selection) {
        if (s.kind == SelectionKind::Event) {
            if (s.index >= events.size() || s.node >= events[s.index].positions.size() ||
                s.node >= alternatives[s.index].size())
                continue;
            EventVisual copy = EventVisual::make(unique_event_name(std::string(events[s.index].name.text())),
                                                 events[s.index].positions[s.node]);
            copy.group = events[s.index].group;
            Changes changes = detached ? Changes{} : alternatives[s.index][s.node];
            // Copied out first, because growing the wiring for the new event can move the entries.
            // It stays empty when the source has no entry, so the list is not grown for nothing.
            std::optional<EventWiring> wires;
            if (s.index < wiring.size()) wires = wiring[s.index];
            alternatives.push_back(Alternatives{std::move(changes)});
            events.push_back(std::move(copy));
            std::uint64_t index = events.size() - 1;
            if (wires) event_wiring_mut(index) = std::move(*wires);
            out.push_back({SelectionKind::Event, index, 0});
        } else {
            if (s.index >= aspects.size() || s.node >= aspects[s.index].values.size()) continue;
            // A copy and not a reference, since adding an aspect or value can move the originals.
            NodeVisual source = aspects[s.index].values[s.node];
            SelectionIndex made;
            if (detached) {
                made = add_aspect_at(source.position);
            } else {
                // The range check above ensures that a value is returned here.
                made = *add_value_at(s.index, source.position);
            }
            rename_value(made.index, made.node, std::string(source.name.text()));
            out.push_back(made);
        }
    }
    return out;
}

// Rebuilds the event lists in row order. A row with a known index keeps that event's positions,
// alternatives and wiring, and takes the row's name and path; events that no row names are
// dropped. Aspects are untouched, so the changes need no renumbering.
void Graph::apply_outline(const std::vector<outline::OutlineEvent>& rows) {
    std::vector<Alternatives> new_alternatives;
    std::vector<EventVisual> new_events;
    std::vector<EventWiring> new_wiring;
    // Taken once before the loop, so new rows all start at the same point.
    Point spawn = spawn_pos();
    for (const auto& row : rows) {
        if (row.index && *row.index < events.size()) {
            std::uint64_t m = *row.index;
            // Copied and not moved out, so the old lists stay whole while later rows read from
            // them.
            EventVisual visual = events[m];
            visual.cursor = char_length(row.name);
            visual.name = TextLine::from_string(row.name);
            visual.group = row.path;
            new_events.push_back(std::move(visual));
            new_alternatives.push_back(alternatives[m]);
            new_wiring.push_back(m < wiring.size() ? wiring[m] : EventWiring{});
        } else {
            EventVisual visual = EventVisual::make(row.name, spawn);
            visual.group = row.path;
            new_events.push_back(std::move(visual));
            new_alternatives.push_back(Alternatives{{}});
            // Known and new rows alike add an entry, so the wiring ends up exactly as long as the
            // events.
            new_wiring.emplace_back();
        }
    }
    alternatives = std::move(new_alternatives);
    events = std::move(new_events);
    wiring = std::move(new_wiring);
}

// Grows the list with default entries up to `event`; asking for event 3 with one entry present
// makes it 4 long. The reference holds only until the wiring is next resized.
EventWiring& Graph::event_wiring_mut(std::uint64_t event) {
    if (wiring.size() <= event) wiring.resize(static_cast<std::size_t>(event) + 1);
    return wiring[event];
}

std::string Graph::unique_event_name(const std::string& name) const {
    auto taken = [&](const std::string& candidate) {
        return std::any_of(events.begin(), events.end(), [&](const EventVisual& e) { return e.name.text() == candidate; });
    };
    if (!taken(name)) return name;
    // With "Intro" and "Intro 2" present, "Intro" gives "Intro 3". The range offers as many
    // candidates as there are events, and one event already holds the plain name, so at least one
    // candidate is free and the return after the loop is not reached.
    for (std::uint64_t n = 2; n <= events.size() + 1; ++n) {
        std::string candidate = fmt::format("{} {}", name, n);
        if (!taken(candidate)) return candidate;
    }
    return name;
}

// The first hit wins, events before values and lower indices first. A copy lying exactly on its
// source is therefore not the one found. Event positions are tested as rectangles, value positions
// as circles.
std::optional<SelectionIndex> Graph::get_at(Point point) const {
    using vexel_graph::Endpoint;
    using vexel_graph::NodeShape;
    for (std::uint64_t e = 0; e < events.size(); ++e) {
        for (std::uint64_t a = 0; a < events[e].positions.size(); ++a) {
            Endpoint shape{NodeShape{NodeShape::Rectangle{vexel_graph::Ports::Nearest, event_node_width,
                                                          event_node_height}},
                           events[e].positions[a]};
            if (shape.contains(point)) return SelectionIndex{SelectionKind::Event, e, a};
        }
    }
    for (std::uint64_t s = 0; s < aspects.size(); ++s) {
        for (std::uint64_t v = 0; v < aspects[s].values.size(); ++v) {
            Endpoint shape{NodeShape{NodeShape::Circle{value_node_radius}}, aspects[s].values[v].position};
            if (shape.contains(point)) return SelectionIndex{SelectionKind::Value, s, v};
        }
    }
    return std::nullopt;
}

// Lists events by their alternatives, not their positions, and values including value 0, in index
// order.
std::vector<SelectionIndex> Graph::indices(SelectionKind kind) const {
    std::vector<SelectionIndex> out;
    if (kind == SelectionKind::Event) {
        for (std::uint64_t e = 0; e < alternatives.size(); ++e)
            for (std::uint64_t a = 0; a < alternatives[e].size(); ++a) out.push_back({kind, e, a});
    } else {
        for (std::uint64_t s = 0; s < aspects.size(); ++s)
            for (std::uint64_t v = 0; v < aspects[s].values.size(); ++v) out.push_back({kind, s, v});
    }
    return out;
}

// Picks a point 64 beyond the largest y of all nodes, at x 0: nodes at y 10 and 200 give {0, 264}.
Point Graph::spawn_pos() const {
    const float lowest = std::numeric_limits<float>::lowest();
    float top = lowest;
    for (const auto& e : events)
        for (const auto& p : e.positions) top = base::max_ignore_nan(top, p[1]);
    for (const auto& a : aspects)
        for (const auto& v : a.values) top = base::max_ignore_nan(top, v.position[1]);
    // `top` still at its starting value means no node raised it, as in an empty graph, and the
    // origin is used.
    if (top > lowest) return {0, top + 64};
    return {0, 0};
}

std::optional<Point> Graph::position_of(SelectionIndex node) const {
    if (node.kind == SelectionKind::Event) {
        if (node.index < events.size() && node.node < events[node.index].positions.size())
            return events[node.index].positions[node.node];
        return std::nullopt;
    }
    if (node.index < aspects.size() && node.node < aspects[node.index].values.size())
        return aspects[node.index].values[node.node].position;
    return std::nullopt;
}

// The pointer leads into the graph's own lists, so adding or removing nodes can make it dangle.
// Null when there is no such node.
Point* Graph::position_mut(SelectionIndex node) {
    if (node.kind == SelectionKind::Event) {
        if (node.index < events.size() && node.node < events[node.index].positions.size())
            return &events[node.index].positions[node.node];
        return nullptr;
    }
    if (node.index < aspects.size() && node.node < aspects[node.index].values.size())
        return &aspects[node.index].values[node.node].position;
    return nullptr;
}

// Gives the name and its cursor together so that an edit can keep both in step. For an event the
// node number is ignored, as its alternatives share one name; for a value it is the value's own
// name, not the aspect's. Both pointers are null when nothing matches.
std::pair<TextLine*, std::uint64_t*> Graph::name_field(SelectionIndex node) {
    if (node.kind == SelectionKind::Event) {
        if (node.index >= events.size()) return {nullptr, nullptr};
        return {&events[node.index].name, &events[node.index].cursor};
    }
    if (node.index >= aspects.size() || node.node >= aspects[node.index].values.size()) return {nullptr, nullptr};
    auto& v = aspects[node.index].values[node.node];
    return {&v.name, &v.cursor};
}

// Names come in event order and repeat when several events share a group.
std::vector<std::string> Graph::group_names() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        for (const auto& g : e.group) out.push_back(g);
    return out;
}

} // namespace braidline_editor_core::graph
