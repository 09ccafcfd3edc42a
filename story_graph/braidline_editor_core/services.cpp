// Search, clipboard and automatic layout over the story graph.
#include "story_graph/braidline_editor_core/clipboard.h"
#include "story_graph/braidline_editor_core/layout.h"
#include "story_graph/braidline_editor_core/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "base/numbers.h"
#include "base/unicode.h"
#include "section_format/line_file.h"

namespace braidline_editor_core {

using graph::Graph;
using graph::SelectionIndex;
using graph::SelectionKind;

void search::Search::update_results(const Graph& graph) {
    results.clear();
    std::string needle = base::to_lowercase(query.text());
    if (!needle.empty()) {
        for (auto kind : {SelectionKind::Event, SelectionKind::Value}) {
            for (const auto& node : graph.indices(kind)) {
                const std::string_view name = kind == SelectionKind::Event
                                              ? graph.events[node.index].name.text()
                                              : graph.aspects[node.index].values[node.node].name.text();
                if (base::to_lowercase(name).find(needle) != std::string::npos) results.push_back(node);
            }
        }
    }
    if (current >= results.size()) current = 0;
}

std::optional<std::string> clipboard::serialize(const Graph& graph, const Selection& selection) {
    std::string out;
    bool any = false;
    auto field = [&](std::string_view text) {
        out += '\t';
        out += text;
    };
    auto coordinates = [&](const graph::Point& p) {
        field(base::format_f32(p[0]));
        field(base::format_f32(p[1]));
    };
    for (const auto& s : selection) {
        auto position = graph.position_of(s);
        if (!position) continue;
        if (any) out += '\n';
        any = true;
        if (s.kind == SelectionKind::Event) {
            out += "event";
            field(graph.events[s.index].name.text());
            coordinates(*position);
            if (s.index < graph.wiring.size()) {
                const auto& w = graph.wiring[s.index];
                if (!w.owner.line.text().empty() || !w.dialog.line.text().empty()) {
                    field(w.owner.line.text());
                    field(w.dialog.line.text());
                }
            }
        } else {
            out += "aspect";
            field(graph.aspects[s.index].values[s.node].name.text());
            coordinates(*position);
        }
    }
    if (!any) return std::nullopt;
    return out;
}

std::vector<SelectionIndex> clipboard::paste(Graph& graph, std::string_view text) {
    std::vector<SelectionIndex> made;
    auto set = [](line_editing::TextLine& line, std::uint64_t& cursor, std::string_view value) {
        line = line_editing::TextLine::from_string(std::string(value));
        cursor = line.length();
    };
    section_format::detail::for_each_line(text, [&](std::string_view line) {
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 4 || (fields[0] != "aspect" && fields[0] != "event")) return true;
        graph::Point at{base::parse_f32(fields[2]).value_or(0) + 16, base::parse_f32(fields[3]).value_or(0) + 16};
        if (fields[0] == "aspect") {
            SelectionIndex node = graph.add_aspect_at(at);
            auto& value = graph.aspects[node.index].values[0];
            set(value.name, value.cursor, fields[1]);
            made.push_back(node);
        } else {
            SelectionIndex node = graph.add_event_at(at);
            auto& event = graph.events[node.index];
            set(event.name, event.cursor, fields[1]);
            if (fields.size() >= 6) {
                auto& w = graph.event_wiring_mut(node.index);
                set(w.owner.line, w.owner.cursor, fields[4]);
                set(w.dialog.line, w.dialog.cursor, fields[5]);
            }
            made.push_back(node);
        }
        return true;
    });
    return made;
}

bool layout::Footprint::overlaps(const Footprint& other) const {
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < other.count; ++j)
            if (boxes[i].overlaps(other.boxes[j])) return true;
    return false;
}

namespace {

// Lines a name takes when drawn wrapped at the event box's width. Glyphs are taken a little wider
// than the font's average, and wide scripts a full em, so the room is never short of the drawing.
std::size_t wrapped_lines(std::string_view text, float size) {
    float width = 0;
    for (char32_t c : base::decode_utf8(text)) width += (c >= 0x1100 ? 1.0f : 0.65f) * size;
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(width / graph::event_node_width)));
}

constexpr float name_line_height = 16;

layout::Footprint footprint_of(SelectionKind kind, graph::Point at, std::size_t above, std::size_t below) {
    using layout::Box;
    const float x = at[0], y = at[1];
    const float half_event_w = graph::event_node_width / 2;
    if (kind == SelectionKind::Event) {
        const float half_h = std::max(graph::event_node_height, static_cast<float>(below) * name_line_height) / 2;
        return {{Box{x - half_event_w, y - half_h, x + half_event_w, y + half_h}}, 1};
    }
    // The names wrap at the event box's width; the aspect's line is centred 24 above, the value's 32 below.
    const float r = graph::value_node_radius, half_text = graph::event_node_width / 2;
    const float extra_above = static_cast<float>(above - 1) * name_line_height;
    const float extra_below = static_cast<float>(below - 1) * name_line_height;
    return {{Box{x - r, y - r, x + r, y + r}, Box{x - half_text, y - 32 - extra_above, x + half_text, y - 16},
             Box{x - half_text, y + 24, x + half_text, y + 40 + extra_below}},
            3};
}

} // namespace

layout::Footprint layout::footprint(SelectionKind kind, graph::Point at) { return footprint_of(kind, at, 1, 1); }

layout::Footprint layout::footprint(const Graph& graph, SelectionIndex node, graph::Point at) {
    if (node.kind == SelectionKind::Event) {
        const std::size_t lines = node.index < graph.events.size() ? wrapped_lines(graph.events[node.index].name.text(), 12) : 1;
        return footprint_of(node.kind, at, 1, lines);
    }
    if (node.index >= graph.aspects.size() || node.node >= graph.aspects[node.index].values.size())
        return footprint_of(node.kind, at, 1, 1);
    const auto& aspect = graph.aspects[node.index];
    return footprint_of(node.kind, at, wrapped_lines(aspect.name.text(), 10),
                        wrapped_lines(aspect.values[node.node].name.text(), 12));
}

namespace {

constexpr float spot_cell = 128;
// A box over more cells than this each way is checked against every candidate instead.
constexpr std::int64_t spot_cells_across = 64;

float pitch_of(SelectionKind kind) { return kind == SelectionKind::Event ? layout::row_pitch : layout::value_row_pitch; }

layout::Footprint moved_to(layout::Footprint print, graph::Point p) {
    for (std::size_t b = 0; b < print.count; ++b) {
        print.boxes[b].left += p[0], print.boxes[b].right += p[0];
        print.boxes[b].top += p[1], print.boxes[b].bottom += p[1];
    }
    return print;
}

} // namespace

layout::Spots::Spots(const Graph& graph) {
    for (auto k : {SelectionKind::Event, SelectionKind::Value})
        for (const auto& node : graph.indices(k))
            if (auto at = graph.position_of(node)) moved(graph, node, *at);
}

template <class F> bool layout::Spots::for_cells(const Box& box, F&& f) const {
    const float x0 = std::floor(box.left / spot_cell), x1 = std::floor(box.right / spot_cell);
    const float y0 = std::floor(box.top / spot_cell), y1 = std::floor(box.bottom / spot_cell);
    constexpr float far = 1e15f;
    if (!(std::abs(x0) < far && std::abs(x1) < far && std::abs(y0) < far && std::abs(y1) < far) ||
        x1 - x0 >= spot_cells_across || y1 - y0 >= spot_cells_across)
        return false;
    for (auto x = static_cast<std::int64_t>(x0); x <= static_cast<std::int64_t>(x1); ++x)
        for (auto y = static_cast<std::int64_t>(y0); y <= static_cast<std::int64_t>(y1); ++y)
            if (f(Cell{x, y})) return true;
    return true;
}

void layout::Spots::add(std::uint32_t entry) {
    const Footprint& print = prints_[entry];
    for (std::size_t b = 0; b < print.count; ++b) {
        const Box& box = print.boxes[b];
        if (std::isfinite(box.bottom)) {
            lowest_ = any_ ? std::max(lowest_, box.bottom) : box.bottom;
            any_ = true;
        }
        if (!for_cells(box, [&](Cell c) { cells_[c].push_back(entry); return false; })) outside_.push_back(entry);
    }
}

void layout::Spots::moved(const Graph& graph, SelectionIndex node, graph::Point at) {
    if (auto old = of_node_.find(node); old != of_node_.end()) live_[old->second] = false;
    const auto entry = static_cast<std::uint32_t>(prints_.size());
    prints_.push_back(footprint(graph, node, at));
    live_.push_back(true);
    of_node_[node] = entry;
    add(entry);
}

bool layout::Spots::blocked(const Footprint& print, std::optional<std::uint32_t> skip) const {
    auto meets = [&](std::uint32_t e) { return live_[e] && e != skip && prints_[e].overlaps(print); };
    if (std::any_of(outside_.begin(), outside_.end(), meets)) return true;
    for (std::size_t b = 0; b < print.count; ++b) {
        bool hit = false;
        const bool in_grid = for_cells(print.boxes[b], [&](Cell c) {
            auto found = cells_.find(c);
            hit = found != cells_.end() && std::any_of(found->second.begin(), found->second.end(), meets);
            return hit;
        });
        // A candidate too large for the grid is checked against every footprint.
        if (!in_grid) {
            for (std::uint32_t e = 0; e < prints_.size(); ++e)
                if (meets(e)) return true;
            return false;
        }
        if (hit) return true;
    }
    return false;
}

std::optional<graph::Point> layout::Spots::find(const Footprint& at_origin, SelectionKind kind, graph::Point wanted,
                                                std::size_t reach, std::optional<SelectionIndex> self) const {
    const float pitch = pitch_of(kind);
    std::optional<std::uint32_t> skip;
    if (self)
        if (auto own = of_node_.find(*self); own != of_node_.end()) skip = own->second;
    for (std::size_t j = 0; j <= reach; ++j) {
        for (float sign : {1.0f, -1.0f}) {
            graph::Point p{wanted[0], wanted[1] + sign * static_cast<float>(j) * pitch};
            if (!blocked(moved_to(at_origin, p), skip)) return p;
            if (j == 0) break;
        }
    }
    return std::nullopt;
}

graph::Point layout::Spots::below_all(const Footprint& at_origin, SelectionKind kind, graph::Point wanted) const {
    if (!any_ || at_origin.count == 0) return wanted;
    float top = at_origin.boxes[0].top;
    for (std::size_t b = 1; b < at_origin.count; ++b) top = std::min(top, at_origin.boxes[b].top);
    const double pitch = pitch_of(kind);
    const double steps = std::max(0.0, std::ceil((static_cast<double>(lowest_) - wanted[1] - top) / pitch));
    if (!std::isfinite(steps) || steps > 1e9) return wanted;
    return {wanted[0], static_cast<float>(wanted[1] + steps * pitch)};
}

graph::Point layout::free_spot(const Graph& graph, SelectionKind kind, graph::Point wanted,
                               std::optional<SelectionIndex> self) {
    const Spots spots(graph);
    std::size_t others = 0;
    for (auto k : {SelectionKind::Event, SelectionKind::Value})
        for (const auto& node : graph.indices(k))
            if ((!self || node != *self) && graph.position_of(node)) ++others;
    // The node's own footprint is measured once (its names wrapped) and moved to each candidate.
    const Footprint at_origin = self ? footprint(graph, *self, {0, 0}) : footprint(kind, {0, 0});
    // Every other node blocks at most a few rows, so a free row lies within that many steps.
    return spots.find(at_origin, kind, wanted, 2 * others + 2, self).value_or(wanted);
}

namespace {

// The laid out column folded into `pairs` side by side (see auto_layout).
void fold(Graph& graph, float aspect) {
    float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
    auto reach = [&](const graph::Point& p) {
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    };
    for (const auto& e : graph.events)
        for (const auto& p : e.positions) reach(p);
    for (const auto& a : graph.aspects)
        for (const auto& v : a.values) reach(v.position);
    if (!(aspect > 0) || !(bottom > top)) return;
    const double tall = static_cast<double>(bottom - top) + layout::value_row_pitch;
    const double pairs = std::round(std::sqrt(static_cast<double>(aspect) * tall / layout::column_pair_pitch));
    if (!(pairs > 1)) return;
    // Each pair as tall as its share, in whole event rows, so a fold falls between rows.
    const double band = std::ceil(tall / pairs / layout::row_pitch) * layout::row_pitch;
    const auto last = static_cast<std::int64_t>(pairs) - 1;
    auto place = [&](graph::Point& p) {
        const auto j = std::clamp<std::int64_t>(static_cast<std::int64_t>((p[1] - top) / band), 0, last);
        p = {p[0] + static_cast<float>(j) * layout::column_pair_pitch, p[1] - static_cast<float>(j * band)};
    };
    for (auto& e : graph.events)
        for (auto& p : e.positions) place(p);
    for (auto& a : graph.aspects)
        for (auto& v : a.values) place(v.position);
}

} // namespace

void layout::auto_layout(Graph& graph, float aspect) {
    column_layout(graph);
    fold(graph, aspect);
}

void layout::column_layout(Graph& graph) {
    auto values = graph.indices(SelectionKind::Value);
    // Each value takes a value row, and a row more for every line its names wrap onto, so a long
    // name never runs under the next value's aspect name; the column stays centred on y = 0.
    std::vector<float> column(values.size());
    float run = 0;
    Footprint before;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const Footprint mine = footprint(graph, values[k], {0, 0});
        // What the previous value's name reaches below one line, and this aspect's name above.
        if (k > 0) run += value_row_pitch + (before.boxes[2].bottom - 40) + (-32 - mine.boxes[1].top);
        column[k] = run;
        before = mine;
    }
    const float span = values.empty() ? 0 : run + value_row_pitch;
    // Slot of each value node in the column, for the events' mean.
    std::vector<std::vector<float>> slot(graph.aspects.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto& v = values[k];
        const float y = column[k] - span / 2;
        slot[v.index].push_back(y);
        graph.aspects[v.index].values[v.node].position = {value_column_x, y};
    }
    const float first = values.empty() ? 0 : column.front() - span / 2;
    // Spans of the event column already taken, top to bottom; an event that would cover one goes to
    // the nearest free row, so no two events are drawn on one spot. The spans never meet, so their
    // bottoms are in order too: the last one starting above a span's end is the only one to look at.
    std::map<float, float> taken;
    const float gap = 4;
    auto covering = [&](float y, float half) -> const std::pair<const float, float>* {
        auto after = taken.lower_bound(y + half + gap);
        if (after == taken.begin() || std::prev(after)->second <= y - half - gap) return nullptr;
        return &*std::prev(after);
    };
    // Runs of taken spans with no room for an event between them (the shortest event needs
    // event_node_height + 2 * gap): a row that meets a run is taken past the whole run at once, so
    // events piled on one mean do not step through every row of the pile.
    std::map<float, float> runs;
    const float no_room = graph::event_node_height + 2 * gap - 1;
    auto add_span = [&](float top, float bottom) {
        taken.emplace(top, bottom);
        auto next = runs.lower_bound(top);
        if (next != runs.begin() && top - std::prev(next)->second < no_room) {
            --next;
            top = next->first;
            bottom = std::max(bottom, next->second);
            next = runs.erase(next);
        }
        while (next != runs.end() && next->first - bottom < no_room) {
            bottom = std::max(bottom, next->second);
            next = runs.erase(next);
        }
        runs.emplace(top, bottom);
    };
    auto run_of = [&](float top) { return *std::prev(runs.upper_bound(top)); };
    // The least k >= 1 for which the row k pitches from y (down the column for +1, up for -1) is
    // free. Rows short of the far end of a run met are covered, less one for rounding.
    auto first_free = [&](float y, float half, float sign) {
        for (std::uint64_t k = 1;;) {
            const float at = sign > 0 ? y + static_cast<float>(k) * row_pitch : y - static_cast<float>(k) * row_pitch;
            const auto* span = covering(at, half);
            if (!span) return k;
            const auto [top, bottom] = run_of(span->first);
            const float beyond = sign > 0 ? bottom + half + gap - y : y - (top - half - gap);
            const double rows = std::floor(static_cast<double>(beyond) / row_pitch) - 1;
            k = std::max<std::uint64_t>(k + 1, rows > 0 ? static_cast<std::uint64_t>(rows) : 0);
        }
    };
    const float h = static_cast<float>(values.size()) * 0.5f;
    std::uint64_t c = 0;
    for (std::uint64_t e = 0; e < graph.alternatives.size(); ++e) {
        for (std::uint64_t a = 0; a < graph.alternatives[e].size(); ++a, ++c) {
            const auto& changes = graph.alternatives[e][a];
            float y = 0;
            if (changes.empty()) {
                y = (static_cast<float>(c) - h) * row_pitch;
            } else {
                float sum = 0;
                for (const auto& change : changes) {
                    sum += change.aspect < slot.size() && change.values[0] < slot[change.aspect].size()
                               ? slot[change.aspect][change.values[0]]
                               : first;
                }
                y = sum / static_cast<float>(changes.size());
            }
            if (!(e < graph.events.size() && a < graph.events[e].positions.size())) continue;
            const Box box = footprint(graph, {SelectionKind::Event, e, a}, {0, 0}).boxes[0];
            const float half = box.bottom;
            // The nearest free row, one pitch down first, then one up, two down and so on.
            float placed = y;
            if (covering(y, half)) {
                const std::uint64_t down = first_free(y, half, 1), up = first_free(y, half, -1);
                placed = down <= up ? y + static_cast<float>(down) * row_pitch : y - static_cast<float>(up) * row_pitch;
            }
            add_span(placed - half, placed + half);
            graph.events[e].positions[a] = {event_column_x, placed};
        }
    }
}

} // namespace braidline_editor_core
