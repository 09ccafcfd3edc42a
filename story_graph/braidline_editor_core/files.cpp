#include "story_graph/braidline_editor_core/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/watch/merge_text.h"
#include "section_format/header_lines.h"
#include "section_format/line_file.h"
#include "section_format/section.h"

namespace braidline_editor_core::files {

using graph::Graph;
using line_editing::TextLine;

namespace {

// Companion files are small text files; anything larger is not ours.
constexpr std::size_t companion_cap = std::size_t{64} << 20;

// Control characters in keys would let a file forge lines of our warnings.
std::string escaped(std::string_view key) {
    std::string out;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
    return out;
}

// Maps by name that are looked up with the views a text holds, without a copy per line.
template <class V>
using NameMap = std::unordered_map<std::string, V, section_format::NameHash, std::equal_to<>>;

// Events by key, in index order: keys are not unique (pasted events share names, and joined paths
// can collide), so the k-th header of a key belongs to the k-th event with that key.
NameMap<std::vector<std::uint64_t>> event_keys(const Graph& graph) {
    NameMap<std::vector<std::uint64_t>> keys;
    keys.reserve(graph.events.size());
    for (std::uint64_t e = 0; e < graph.events.size(); ++e) keys[event_layout_key(graph.events, e)].push_back(e);
    return keys;
}

std::optional<std::uint64_t> event_for(const NameMap<std::vector<std::uint64_t>>& keys, std::string_view key,
                                       std::size_t occurrence) {
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    // More headers than events of the key: the extra ones go to the last event, as before.
    return it->second[std::min(occurrence, it->second.size() - 1)];
}

// Content lines whose open header path has exactly two names: (section, key, occurrence of that
// section's key header so far, line).
template <class F> void for_each_entry(std::string_view text, F&& f) {
    header_lines::Parser parser;
    NameMap<std::size_t> seen;
    std::string joined;
    std::size_t occurrence = 0;
    section_format::detail::LineCursor lines(text);
    while (auto line = lines.next()) {
        auto kind = parser.line(*line);
        if (!kind) continue; // a header that skips a level leaves the path as it was
        if (std::holds_alternative<header_lines::Header>(*kind)) {
            if (parser.path.size() != 2) continue;
            joined.assign(parser.path[0]).append(1, '\n').append(parser.path[1]);
            auto it = seen.find(std::string_view(joined));
            if (it == seen.end()) it = seen.emplace(joined, 0).first;
            occurrence = it->second++;
            continue;
        }
        if (parser.path.size() != 2) continue;
        f(std::string_view(parser.path[0]), std::string_view(parser.path[1]), occurrence,
          std::get<header_lines::Content>(*kind).text);
    }
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto bytes = base::read_file(path, companion_cap);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", base::display(path), bytes.error()));
    if (!base::is_valid_utf8(*bytes))
        return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", base::display(path)));
    return std::move(*bytes);
}

// "x y" in the shortest form that reads back.
void point(std::string& out, const graph::Point& p) {
    base::append_f32(out, p[0]);
    out += ' ';
    base::append_f32(out, p[1]);
}

} // namespace

std::vector<std::string> event_namespace(const std::vector<graph::EventVisual>& events, std::uint64_t event) {
    if (event >= events.size()) return {event == 0 ? std::string("Intro") : fmt::format("Event {}", event)};
    std::vector<std::string> path = events[event].group;
    path.push_back(events[event].name.text());
    return path;
}

std::string event_layout_key(const std::vector<graph::EventVisual>& events, std::uint64_t event) {
    std::string key;
    for (const auto& name : event_namespace(events, event)) {
        if (!key.empty()) key += ' ';
        key += name;
    }
    return key;
}

namespace {

// The names store_braidline writes, appended in place: Graph::aspect_name_at and value_name_at
// without a string each.
void append_aspect_name(std::string& out, const Graph& graph, std::uint64_t aspect) {
    if (aspect < graph.aspects.size())
        out += graph.aspects[aspect].name.text();
    else
        out += graph.aspect_name_at(aspect);
}

void append_value_name(std::string& out, const Graph& graph, std::uint64_t aspect, std::uint64_t value) {
    if (aspect < graph.aspects.size() && value < graph.aspects[aspect].values.size() &&
        !graph.aspects[aspect].values[value].name.text().empty())
        out += graph.aspects[aspect].values[value].name.text();
    else
        out += graph.value_name_at(aspect, value);
}

void append_header(std::string& out, std::size_t level, const std::string& name) {
    out.append(level, '#');
    out += ' ';
    out += name;
    out += "\n\n";
}

} // namespace

std::string store_braidline(const Graph& graph) {
    std::string out;
    if (!graph.aspects.empty()) {
        for (std::uint64_t a = 0; a < graph.aspects.size(); ++a) {
            append_aspect_name(out, graph, a);
            out += ": ";
            append_value_name(out, graph, a, 0);
            out += '\n';
        }
        out += '\n';
    }
    std::vector<std::string> previous;
    for (std::uint64_t e = 0; e < graph.alternatives.size(); ++e) {
        std::vector<std::string> path = event_namespace(graph.events, e);
        std::size_t g = path.size() - 1;
        std::size_t m = std::min(g, previous.size());
        std::size_t i = 0;
        while (i < m && path[i] == previous[i]) ++i;
        for (std::size_t j = i; j < g; ++j)
            append_header(out, j + 1, path[j]);
        append_header(out, path.size(), path.back());
        bool first = true;
        for (const auto& alternative : graph.alternatives[e]) {
            if (alternative.empty()) continue;
            if (!first) out += '\n';
            first = false;
            for (const auto& c : alternative) {
                append_aspect_name(out, graph, c.aspect);
                out += ": ";
                append_value_name(out, graph, c.aspect, c.values[0]);
                if (c.values[0] != c.values[1]) {
                    out += " > ";
                    append_value_name(out, graph, c.aspect, c.values[1]);
                }
                out += '\n';
            }
        }
        out += '\n';
        previous = std::move(path);
    }
    return out;
}

Graph graph_from_info(const braidline_parser::NamedBraidlineInfo& named) {
    Graph graph;
    for (std::size_t e = 0; e < named.info.events.size(); ++e) {
        graph::Alternatives alternatives;
        for (const auto& alternative : named.info.events[e].alternatives) {
            std::vector<braidline::Change> changes;
            changes.reserve(std::max<std::size_t>(alternative.size(), 4));
            for (const auto& [aspect, t] : alternative) changes.push_back(braidline::Change{aspect, {t.from, t.to}});
            alternatives.push_back(std::move(changes));
        }
        if (alternatives.empty()) alternatives.emplace_back();
        std::vector<std::string> path = e < named.event_paths.size() ? named.event_paths[e] : std::vector<std::string>{};
        std::string name = path.empty() ? std::string() : path.back();
        if (!path.empty()) path.pop_back();
        auto visual = graph::EventVisual::make(std::move(name), {0, 0});
        visual.group = std::move(path);
        visual.positions.resize(alternatives.size(), graph::Point{0, 0});
        graph.alternatives.push_back(std::move(alternatives));
        graph.events.push_back(std::move(visual));
    }
    for (const auto& aspect : named.aspect_names) {
        graph::AspectVisual visual;
        visual.cursor = base::char_count(aspect.name);
        visual.name = TextLine::from_string(aspect.name);
        for (const auto& value : aspect.values) visual.values.push_back(graph::NodeVisual::make(value, {0, 0}));
        if (visual.values.empty()) visual.values.push_back(graph::NodeVisual::make("", {0, 0}));
        graph.aspects.push_back(std::move(visual));
    }
    return graph;
}

std::string store_layout(const Graph& graph) {
    std::string out = "# events\n\n";
    for (std::uint64_t e = 0; e < graph.events.size(); ++e) {
        out += fmt::format("## {}\n", event_layout_key(graph.events, e));
        for (const auto& p : graph.events[e].positions) {
            out += "pos ";
            point(out, p);
            out += '\n';
        }
        out += '\n';
    }
    out += "# aspects\n\n";
    for (const auto& aspect : graph.aspects) {
        out += fmt::format("## {}\n", aspect.name.text());
        for (const auto& v : aspect.values) {
            out += "value ";
            point(out, v.position);
            out += ' ';
            out += v.name.text();
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

void apply_layout(Graph& graph, std::string_view text) {
    auto events = event_keys(graph);
    NameMap<std::uint64_t> aspects;
    for (std::uint64_t a = 0; a < graph.aspects.size(); ++a) aspects.try_emplace(graph.aspects[a].name.text(), a);
    std::vector<std::uint64_t> event_count(graph.events.size()), aspect_count(graph.aspects.size());
    // One list of words for every line, so a line costs no allocation.
    std::vector<std::string_view> words;
    for_each_entry(text, [&](std::string_view section, std::string_view key, std::size_t occurrence,
                             std::string_view line) {
        base::split_white_space(line, words);
        if (words.size() < 3) return;
        auto x = base::parse_f32(words[1]);
        auto y = base::parse_f32(words[2]);
        // A non-finite position would put a node nowhere for good.
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return;
        if (section == "events" && words[0] == "pos") {
            auto found = event_for(events, key, occurrence);
            if (!found) return;
            std::uint64_t e = *found;
            std::uint64_t n = event_count[e]++;
            auto& positions = graph.events[e].positions;
            if (n < positions.size()) {
                positions[n] = {*x, *y};
            } else {
                positions.push_back({*x, *y});
                graph.alternatives[e].resize(n + 1);
            }
        } else if (section == "aspects" && words[0] == "value") {
            auto it = aspects.find(key);
            if (it == aspects.end()) return;
            std::uint64_t a = it->second;
            std::uint64_t n = aspect_count[a]++;
            auto& values = graph.aspects[a].values;
            if (n < values.size()) {
                values[n].position = {*x, *y};
            } else {
                std::string name;
                for (std::size_t w = 3; w < words.size(); ++w) {
                    if (w > 3) name += ' ';
                    name += words[w];
                }
                values.push_back(graph::NodeVisual::make(std::move(name), {*x, *y}));
            }
        }
    });
}

std::expected<void, std::string> load_layout(Graph& graph, const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    apply_layout(graph, *text);
    return {};
}

std::optional<std::string> store_wiring(const Graph& graph) {
    auto has_text = [](const graph::EventWiring& w) {
        return !w.owner.line.text().empty() || !w.dialog.line.text().empty();
    };
    bool any = std::any_of(graph.wiring.begin(), graph.wiring.end(), has_text);
    if (!any && graph.idle.empty()) return std::nullopt;
    std::string out = "# events\n\n";
    for (std::uint64_t e = 0; e < graph.events.size() && e < graph.wiring.size(); ++e) {
        const auto& w = graph.wiring[e];
        if (!has_text(w)) continue;
        out += fmt::format("## {}\n", event_layout_key(graph.events, e));
        if (!w.owner.line.text().empty()) out += fmt::format("owner {}\n", w.owner.line.text());
        if (!w.dialog.line.text().empty()) out += fmt::format("dialog {}\n", w.dialog.line.text());
        out += '\n';
    }
    if (!graph.idle.empty()) {
        out += "# idle\n\n";
        for (const auto& [name, dialog] : graph.idle) out += fmt::format("## {}\ndialog {}\n\n", name, dialog);
    }
    for (std::uint64_t e = 0; e < graph.events.size(); ++e) {
        if (e < graph.wiring.size() && has_text(graph.wiring[e])) continue;
        fmt::print(stderr, "warning: event has no wiring (never surfaced): {}\n",
                   escaped(event_layout_key(graph.events, e)));
    }
    return out;
}

void apply_wiring(Graph& graph, std::string_view text) {
    auto events = event_keys(graph);
    // Sized once rather than grown entry by entry.
    if (graph.wiring.size() < graph.events.size()) graph.wiring.resize(graph.events.size());
    for_each_entry(text, [&](std::string_view section, std::string_view key, std::size_t occurrence,
                             std::string_view raw) {
        std::string_view line = base::trim(raw);
        if (line.empty()) return;
        auto split = base::split_first_white_space(line);
        std::string_view keyword = split.head;
        std::string value(base::trim(split.rest));
        if (section == "events") {
            auto found = event_for(events, key, occurrence);
            if (!found) {
                fmt::print(stderr, "warning: wiring references unknown event: {}\n", escaped(key));
                return;
            }
            graph::TextField* field = nullptr;
            if (keyword == "owner") field = &graph.event_wiring_mut(*found).owner;
            else if (keyword == "dialog") field = &graph.event_wiring_mut(*found).dialog;
            if (!field) return;
            field->cursor = base::char_count(value);
            field->line = TextLine::from_string(std::move(value));
        } else if (section == "idle" && keyword == "dialog") {
            graph.idle.emplace_back(std::string(key), std::move(value));
        }
    });
}

std::expected<void, std::string> load_wiring(Graph& graph, const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    apply_wiring(graph, *text);
    return {};
}

} // namespace braidline_editor_core::files

namespace braidline_editor_core::graph {

std::expected<Graph, LoadError> Graph::load(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    auto named = braidline_parser::parse_braidline(bytes);
    if (!named) return std::unexpected(LoadError{named.error().to_string()});
    Graph graph = files::graph_from_info(*named);
    if (!path) return graph;
    auto exists = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto status = std::filesystem::status(p, ec);
        return !ec && status.type() != std::filesystem::file_type::not_found;
    };
    if (auto layout = base::with_extension(*path, "brlx"); exists(layout)) {
        if (auto r = files::load_layout(graph, layout); !r) fmt::print(stderr, "Ignoring layout file: {}\n", r.error());
    }
    if (auto wires = base::with_extension(*path, "brwx"); exists(wires)) {
        if (auto r = files::load_wiring(graph, wires); !r) fmt::print(stderr, "Ignoring wiring file: {}\n", r.error());
    }
    return graph;
}

std::string Graph::store() const {
    return files::store_braidline(*this);
}

std::optional<Graph> Graph::merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                  const std::optional<std::filesystem::path>& path) {
    auto merged = pellock::merge_text(base, ours, theirs);
    if (!merged) return std::nullopt;
    auto graph = load(*merged, path);
    if (!graph) return std::nullopt;
    return std::move(*graph);
}

std::vector<pellock::ExtraFile> Graph::extra_files(const std::filesystem::path& path) const {
    std::vector<pellock::ExtraFile> out;
    out.push_back({base::with_extension(path, "brlx"), files::store_layout(*this)});
    auto wires = base::with_extension(path, "brwx");
    if (auto wiring_text = files::store_wiring(*this)) {
        out.push_back({wires, *wiring_text});
    } else {
        // An earlier wiring file would bring cleared wiring back at the next open.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(wires, ec))) out.push_back({wires, "# events\n\n"});
    }
    return out;
}

} // namespace braidline_editor_core::graph
