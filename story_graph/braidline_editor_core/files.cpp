#include "story_graph/braidline_editor_core/files.h"
#include "story_graph/braidline_editor_core/layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "base/files.h"
#include "base/hash.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/watch/merge_text.h"
#include "story_graph/braidline_parser/bytes.h"
#include "section_format/section.h"

namespace braidline_editor_core::files {

namespace bytes = braidline_parser::bytes;
using graph::Graph;
using graph::SelectionKind;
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

// Aspects by name, the first of equal names: a table of indices into the graph's aspects, looked
// up with the views a text holds, with no copy of a name.
class AspectKeys {
  public:
    explicit AspectKeys(const Graph& graph) : graph_(graph) {
        const std::size_t n = graph.aspects.size();
        slots_.assign(std::max<std::size_t>(64, std::bit_ceil(n * 2 + 1)), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t a = 0; a < n; ++a) {
            const std::string_view name = graph.aspects[a].name.text();
            std::size_t i = bytes::hash(name) & mask;
            while (slots_[i] != 0 && !bytes::same(this->name(slots_[i] - 1), name)) i = (i + 1) & mask;
            if (slots_[i] == 0) slots_[i] = a + 1;
        }
    }
    [[nodiscard]] std::optional<std::uint64_t> find(std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = bytes::hash(key) & mask; slots_[i] != 0; i = (i + 1) & mask)
            if (bytes::same(name(slots_[i] - 1), key)) return slots_[i] - 1;
        return std::nullopt;
    }

  private:
    [[nodiscard]] std::string_view name(std::size_t a) const { return graph_.aspects[a].name.text(); }

    const Graph& graph_;
    std::vector<std::size_t> slots_;
};

// A key as its header reads back: an empty last name leaves a space at the end, which the reader
// trims (names are trimmed when read, so nothing else is lost).
std::string_view readable_key(std::string_view key) {
    return conditions::trim(key);
}

// The key of event `e` as event_layout_key has it, built in `buffer`: as it joins them, a space
// only after something was written.
std::string_view event_key(const Graph& graph, std::size_t e, std::string& buffer) {
    buffer.clear();
    auto add = [&](std::string_view name) {
        if (!buffer.empty()) buffer += ' ';
        buffer += name;
    };
    for (const auto& group : graph.events[e].group) add(group);
    add(graph.events[e].name.text());
    return readable_key(buffer);
}

// Whether `key` is the key of event `e`, compared name by name where the joined key would have
// nothing to trim (every name non-empty, no white space or other character at its two ends); else
// through the joined key.
bool is_event_key(const Graph& graph, std::size_t e, std::string_view key, std::string& buffer) {
    const auto& visual = graph.events[e];
    const std::string_view name = visual.name.text();
    const std::size_t groups = visual.group.size();
    auto plain_end = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
    const std::string_view first = groups > 0 ? std::string_view(visual.group[0]) : name;
    bool plain = !name.empty() && plain_end(first.front()) && plain_end(name.back());
    std::size_t size = name.size() + groups;
    for (std::size_t g = 0; g < groups && plain; ++g) {
        plain = !visual.group[g].empty();
        size += visual.group[g].size();
    }
    if (!plain) return bytes::same(event_key(graph, e, buffer), key);
    if (size != key.size()) return false;
    // The sizes add up to the key's: every piece below lies inside it.
    const char* const k = key.data();
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view group = visual.group[g];
        if (!bytes::same(std::string_view(k + at, group.size()), group) || k[at + group.size()] != ' ') return false;
        at += group.size() + 1;
    }
    return bytes::same(std::string_view(k + at, key.size() - at), name);
}

// Events grouped by key, in index order: keys are not unique (pasted events share names, and
// joined paths can collide), so the k-th header of a key belongs to the k-th event with that key.
// The keys lie end to end in one text and a table of hashes finds them, with no allocation per event.
class EventKeys {
  public:
    explicit EventKeys(const Graph& graph) {
        std::size_t n = graph.events.size();
        group_of_.resize(n);
        slots_.assign(std::max<std::size_t>(64, std::bit_ceil(n * 2 + 1)), 0);
        bounds_.reserve(n + 1);
        bounds_.push_back(0);
        std::string buffer;
        for (std::size_t e = 0; e < n; ++e) {
            const std::string_view key = event_key(graph, e, buffer);
            std::size_t hash = bytes::hash(key);
            std::size_t mask = slots_.size() - 1, i = hash & mask;
            while (slots_[i] != 0 && !bytes::same(this->key(slots_[i] - 1), key)) i = (i + 1) & mask;
            if (slots_[i] == 0) {
                text_ += key;
                bounds_.push_back(text_.size());
                slots_[i] = bounds_.size() - 1;
            }
            group_of_[e] = slots_[i] - 1;
        }
        std::size_t groups = bounds_.size() - 1;
        start_.assign(groups + 1, 0);
        for (auto g : group_of_) ++start_[g + 1];
        for (std::size_t g = 0; g < groups; ++g) start_[g + 1] += start_[g];
        members_.resize(n);
        std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t e = 0; e < n; ++e) members_[fill[group_of_[e]]++] = e;
    }
    [[nodiscard]] std::size_t groups() const { return bounds_.size() - 1; }
    [[nodiscard]] std::size_t group_of(std::size_t event) const { return group_of_[event]; }
    [[nodiscard]] std::optional<std::size_t> group(std::string_view key) const {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = bytes::hash(key) & mask; slots_[i] != 0; i = (i + 1) & mask)
            if (bytes::same(this->key(slots_[i] - 1), key)) return slots_[i] - 1;
        return std::nullopt;
    }
    // More headers than events of the key: the extra ones go to the last event, as before.
    [[nodiscard]] std::uint64_t event(std::size_t group, std::size_t occurrence) const {
        std::size_t count = start_[group + 1] - start_[group];
        return members_[start_[group] + std::min(occurrence, count - 1)];
    }

  private:
    [[nodiscard]] std::string_view key(std::size_t group) const {
        return std::string_view(text_).substr(bounds_[group], bounds_[group + 1] - bounds_[group]);
    }

    std::string text_;
    std::vector<std::size_t> bounds_, slots_, start_, members_, group_of_;
};

// The table of event keys, made when a companion first needs it: one the tool wrote names the
// events in index order, which a reader follows without it.
class KeyTable {
  public:
    explicit KeyTable(const Graph& graph) : graph_(graph) {}
    const EventKeys& get() {
        if (!table_) table_.emplace(graph_);
        return *table_;
    }

  private:
    const Graph& graph_;
    std::optional<EventKeys> table_;
};

// The event each header of one companion names: the k-th header of a key is the k-th event with
// that key. While the headers name the events one after the other, each is the next event; at the
// first that does not, the table takes over, counting the events met so far as their keys' first.
class EventHeaders {
  public:
    EventHeaders(const Graph& graph, KeyTable& keys) : graph_(graph), keys_(keys) {}
    std::optional<std::uint64_t> find(std::string_view key) {
        if (!table_) {
            if (next_ < graph_.events.size() && is_event_key(graph_, next_, key, buffer_)) return next_++;
            table_ = &keys_.get();
            occurrences_.assign(table_->groups(), 0);
            for (std::size_t e = 0; e < next_; ++e) ++occurrences_[table_->group_of(e)];
        }
        auto g = table_->group(key);
        if (!g) return std::nullopt;
        return table_->event(*g, occurrences_[*g]++);
    }

  private:
    const Graph& graph_;
    KeyTable& keys_;
    const EventKeys* table_ = nullptr;
    std::size_t next_ = 0;
    std::string buffer_;
    std::vector<std::size_t> occurrences_;
};

// base::split_white_space, for a line of ASCII without decoding characters; any other line
// goes the long way. Bytes are classed by a table: word, ASCII white space, or not ASCII.
void split_words(std::string_view line, std::vector<std::string_view>& words) {
    enum : unsigned char { word = 0, space = 1, high = 2 };
    static constexpr auto classes = [] {
        std::array<unsigned char, 256> table{};
        for (int c = 0x80; c < 0x100; ++c) table[c] = high;
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[static_cast<unsigned char>(c)] = space;
        return table;
    }();
    auto of = [](char c) { return classes[static_cast<unsigned char>(c)]; };
    words.clear();
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && of(line[i]) == space) ++i;
        if (i == n) break;
        const std::size_t start = i;
        while (i < n && of(line[i]) == word) ++i;
        if (i < n && of(line[i]) == high) return base::split_white_space(line, words);
        words.push_back(line.substr(start, i - start));
    }
}

// A layout line's keyword and point in one pass, in the form the tool writes: a keyword of ASCII
// letters, then two whole numbers of at most seven digits, each after one space and ended by a
// space or the line's end. False for any other line, which split_words and parse_coordinate read
// instead; the first three words, and so the keyword and point, come out the same either way.
bool read_point_line(std::string_view line, std::string_view& keyword, float& x, float& y) {
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end && static_cast<unsigned char>((*p | 0x20) - 'a') < 26) ++p;
    if (p == line.data() || p == end || *p != ' ') return false;
    keyword = std::string_view(line.data(), static_cast<std::size_t>(p - line.data()));
    auto number = [&](float& out) {
        if (p == end || *p != ' ') return false;
        ++p;
        const bool negative = p < end && *p == '-';
        p += negative;
        const char* const digits = p;
        std::uint32_t whole = 0;
        for (unsigned d; p < end && (d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'}) <= 9; ++p)
            // Past seven digits the number is refused below: what wraps here is never used.
            whole = whole * 10 + d;
        if (p == digits || p - digits > 7 || (p < end && *p != ' ')) return false;
        out = negative ? -static_cast<float>(whole) : static_cast<float>(whole);
        return true;
    };
    return number(x) && number(y);
}

// The lines under an open header path of exactly two names: `header(section, key)` for each
// header that opens such a path, `content(line)` for each other line under it. A header that
// skips a level leaves the path as it was. The names are views of the text.
template <class H, class C> void for_each_entry(std::string_view text, H&& header, C&& content) {
    std::vector<std::string_view> path;
    bytes::Lines lines(text);
    while (auto next = lines.next()) {
        std::string_view line = *next;
        std::size_t level = 0;
        while (level < line.size() && line[level] == '#') ++level;
        if (level == 0) {
            if (path.size() == 2) content(line);
            continue;
        }
        if (level - 1 > path.size()) continue;
        path.resize(level - 1);
        path.push_back(conditions::trim(line.substr(level)));
        if (path.size() == 2) header(path[0], path[1]);
    }
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto bytes = base::read_file(path, companion_cap);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", base::display(path), bytes.error()));
    if (!base::is_valid_utf8(*bytes))
        return std::unexpected(fmt::format("{}: stream did not contain valid UTF-8", base::display(path)));
    return std::move(*bytes);
}

// A line's length in characters.
std::uint64_t char_count(const TextLine& line) { return line.length(); }

// base::parse_f32 into `out`, with the common case inline: a whole number of at most seven
// digits, which a float holds exactly. (A flag, not an optional: reading an optional's flag back
// stalls the processor at every number.)
bool parse_coordinate(std::string_view text, float& out) {
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > sign && text.size() - sign <= 7) {
        std::uint32_t whole = 0;
        std::size_t i = sign;
        for (; i < text.size(); ++i) {
            const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
            if (digit > 9) break;
            whole = whole * 10 + digit;
        }
        if (i == text.size()) {
            const auto value = static_cast<float>(whole);
            out = sign ? -value : value;
            return true;
        }
    }
    const auto parsed = base::parse_f32(text);
    if (parsed) out = *parsed;
    return parsed.has_value();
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
    path.emplace_back(events[event].name.text());
    return path;
}

std::string event_layout_key(const std::vector<graph::EventVisual>& events, std::uint64_t event) {
    std::string key;
    for (const auto& name : event_namespace(events, event)) {
        if (!key.empty()) key += ' ';
        key += name;
    }
    return std::string(readable_key(key));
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

// A value with an empty name is written empty, as "door:" reads; only a value the aspect does not
// list falls back to its index.
void append_value_name(std::string& out, const Graph& graph, std::uint64_t aspect, std::uint64_t value) {
    if (aspect < graph.aspects.size() && value < graph.aspects[aspect].values.size())
        out += graph.aspects[aspect].values[value].name.text();
    else
        out += graph.value_name_at(aspect, value);
}

void append_header(std::string& out, std::size_t level, std::string_view name) {
    out.append(level, '#');
    out += ' ';
    out += name;
    out += "\n\n";
}

} // namespace

std::string store_braidline(const Graph& graph) {
    std::string out;
    // Room for a typical story at once: a header and a few change lines per event.
    out.reserve(32 * graph.aspects.size() + 128 * graph.alternatives.size());
    if (!graph.aspects.empty()) {
        for (std::uint64_t a = 0; a < graph.aspects.size(); ++a) {
            append_aspect_name(out, graph, a);
            out += ": ";
            append_value_name(out, graph, a, 0);
            out += '\n';
        }
        out += '\n';
    }
    // Name j of the path of event e (event_namespace without building it): the group entries,
    // then the name; an event without a visual entry has the one-name path of its fallback.
    std::string fallback;
    auto path_size = [&](std::uint64_t e) {
        return e < graph.events.size() ? graph.events[e].group.size() + 1 : std::size_t{1};
    };
    auto path_name = [&](std::uint64_t e, std::size_t j) -> std::string_view {
        if (e >= graph.events.size()) return fallback;
        const auto& visual = graph.events[e];
        return j < visual.group.size() ? visual.group[j] : visual.name.text();
    };
    std::optional<std::uint64_t> previous;
    bool wrote_conditions = false;
    for (std::uint64_t e = 0; e < graph.alternatives.size(); ++e) {
        if (e >= graph.events.size()) fallback = event_namespace(graph.events, e).front();
        std::size_t size = path_size(e), g = size - 1;
        std::size_t previous_size = previous ? path_size(*previous) : 0;
        std::size_t m = std::min(g, previous_size);
        std::size_t i = 0;
        // A previous event without a visual entry puts this one past the entries too: g and m are 0.
        while (i < m && path_name(e, i) == path_name(*previous, i)) ++i;
        // A previous event that wrote no condition, whose whole path this one's groups go on from,
        // would read back as their group and be lost: its last name opens the group again.
        if (previous && i == previous_size && i > 0 && !wrote_conditions) --i;
        for (std::size_t j = i; j < g; ++j)
            append_header(out, j + 1, path_name(e, j));
        append_header(out, size, path_name(e, g));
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
        previous = e;
        wrote_conditions = !first;
    }
    return out;
}

static_assert(std::is_same_v<braidline_parser::EventAlternatives, graph::Alternatives>,
              "the reader's lists are the graph's own");

Graph graph_from_lists(braidline_parser::StoryLists story) {
    Graph graph;
    const std::size_t events = story.alternatives.size();
    graph.alternatives = std::move(story.alternatives);
    graph.events.resize(events);
    // One shared path for each run of events under one header, made at its first event.
    std::vector<graph::GroupPath> groups(story.groups.size());
    for (std::size_t e = 0; e < events; ++e) {
        auto& alternatives = graph.alternatives[e];
        if (alternatives.empty()) alternatives.emplace_back();
        // EventVisual::make with all its positions at once, one per alternative, built in place.
        auto& visual = graph.events[e];
        if (e < story.event_names.size()) {
            visual.name = TextLine::from_string(story.event_names[e]);
            const std::size_t g = story.event_groups[e];
            // Most events are ungrouped: an empty group keeps no allocation.
            if (groups[g].empty() && !story.groups[g].empty()) groups[g] = graph::GroupPath(std::move(story.groups[g]));
            visual.group = groups[g];
        }
        visual.cursor = char_count(visual.name);
        visual.positions.assign(alternatives.size(), graph::Point{0, 0});
    }
    graph.aspects.reserve(story.aspect_names.size());
    for (auto& aspect : story.aspect_names) {
        auto& visual = graph.aspects.emplace_back();
        visual.name = TextLine::from_string(aspect.name);
        visual.cursor = char_count(visual.name);
        visual.values.reserve(std::max<std::size_t>(aspect.values.size(), 1));
        // NodeVisual::make at the origin, built in place.
        for (auto& value : aspect.values) {
            auto& node = visual.values.emplace_back();
            node.name = TextLine::from_string(value);
            node.cursor = char_count(node.name);
        }
        if (visual.values.empty()) visual.values.push_back(graph::NodeVisual::make("", {0, 0}));
    }
    return graph;
}

Graph graph_from_info(const braidline_parser::NamedBraidlineInfo& named) {
    braidline_parser::StoryLists story;
    story.aspect_names = named.aspect_names;
    for (const auto& event : named.info.events) {
        auto& alternatives = story.alternatives.emplace_back();
        for (const auto& alternative : event.alternatives) {
            auto& changes = alternatives.emplace_back();
            changes.reserve(alternative.size());
            for (const auto& [aspect, t] : alternative) changes.push_back(braidline::Change{aspect, {t.from, t.to}});
        }
    }
    // A missing or empty path gives an empty name and no group.
    for (std::size_t e = 0; e < story.alternatives.size(); ++e) {
        if (e < named.event_paths.size() && !named.event_paths[e].empty()) story.add_path(named.event_paths[e]);
        else story.add_path(std::vector<std::string>{std::string()});
    }
    return graph_from_lists(std::move(story));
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

namespace {

// How many nodes of each event and aspect the layout text gave a position, in node order.
struct Placed {
    std::vector<std::uint64_t> events, aspects;
};

// The companions applied with the event keys of the graph, which neither changes.
Placed layout_with(Graph& graph, std::string_view text, KeyTable& keys) {
    const AspectKeys aspects(graph);
    EventHeaders events(graph, keys);
    std::vector<std::uint64_t> event_count(graph.events.size()), aspect_count(graph.aspects.size());
    // What the open header names: an event, an aspect, or nothing that lines could change.
    enum class Target { None, Event, Aspect } target = Target::None;
    std::uint64_t index = 0;
    // One list of words for every line, so a line costs no allocation.
    std::vector<std::string_view> words;
    auto header = [&](std::string_view section, std::string_view key) {
        target = Target::None;
        if (bytes::same(section, "events")) {
            if (auto e = events.find(key)) {
                target = Target::Event;
                index = *e;
            }
        } else if (bytes::same(section, "aspects")) {
            if (auto a = aspects.find(key)) {
                target = Target::Aspect;
                index = *a;
            }
        }
    };
    auto content = [&](std::string_view line) {
        if (target == Target::None) return;
        std::string_view keyword;
        float x = 0, y = 0;
        const bool written_form = read_point_line(line, keyword, x, y);
        if (!written_form) {
            split_words(line, words);
            if (words.size() < 3) return;
            // A non-finite position would put a node nowhere for good.
            if (!parse_coordinate(words[1], x) || !parse_coordinate(words[2], y) || !std::isfinite(x) ||
                !std::isfinite(y))
                return;
            keyword = words[0];
        }
        if (target == Target::Event && bytes::same(keyword, "pos")) {
            std::uint64_t n = event_count[index]++;
            auto& positions = graph.events[index].positions;
            if (n < positions.size()) {
                positions[n] = {x, y};
            } else {
                positions.push_back({x, y});
                graph.alternatives[index].resize(n + 1);
            }
        } else if (target == Target::Aspect && bytes::same(keyword, "value")) {
            std::uint64_t n = aspect_count[index]++;
            auto& values = graph.aspects[index].values;
            if (n < values.size()) {
                values[n].position = {x, y};
            } else {
                if (written_form) split_words(line, words);
                std::string name;
                for (std::size_t w = 3; w < words.size(); ++w) {
                    if (w > 3) name += ' ';
                    name += words[w];
                }
                values.push_back(graph::NodeVisual::make(std::move(name), {x, y}));
            }
        }
    };
    for_each_entry(text, header, content);
    return Placed{std::move(event_count), std::move(aspect_count)};
}

// Nodes the layout did not place would all sit at the origin, on top of each other: a story
// without any position is laid out whole, and a node the layout missed (new, or renamed outside)
// goes to a free spot near the values it starts from, or below its aspect's other values.
void place_unplaced(Graph& graph, const Placed& placed) {
    auto count = [](const std::vector<std::uint64_t>& counts, std::size_t i) {
        return i < counts.size() ? counts[i] : 0;
    };
    bool any = false;
    for (std::size_t e = 0; e < graph.events.size() && !any; ++e)
        any = count(placed.events, e) > 0;
    for (std::size_t a = 0; a < graph.aspects.size() && !any; ++a)
        any = count(placed.aspects, a) > 0;
    if (!any) {
        layout::auto_layout(graph);
        return;
    }
    // A layout the tool saved places every node: then no grid of the nodes' footprints is made.
    bool missing = false;
    for (std::size_t a = 0; a < graph.aspects.size() && !missing; ++a)
        missing = count(placed.aspects, a) < graph.aspects[a].values.size();
    for (std::size_t e = 0; e < graph.events.size() && !missing; ++e)
        missing = count(placed.events, e) < graph.events[e].positions.size();
    if (!missing) return;
    // Each node goes to the nearest free row within a few dozen of where it starts from, else below
    // every node: a story whose layout lacks thousands of nodes would otherwise walk past each one
    // placed before it (hours at 10,000 events).
    layout::Spots spots(graph);
    constexpr std::size_t reach = 32;
    auto place = [&](graph::SelectionIndex node, graph::Point wanted) {
        const layout::Footprint at_origin = layout::footprint(graph, node, {0, 0});
        const graph::Point at = spots.find(at_origin, node.kind, wanted, reach, node)
                                    .value_or(spots.below_all(at_origin, node.kind, wanted));
        spots.moved(graph, node, at);
        return at;
    };
    for (std::uint64_t a = 0; a < graph.aspects.size(); ++a) {
        auto& values = graph.aspects[a].values;
        for (std::uint64_t v = count(placed.aspects, a); v < values.size(); ++v) {
            graph::Point wanted{layout::value_column_x, 0};
            if (v > 0)
                wanted = {values[v - 1].position[0], values[v - 1].position[1] + layout::value_row_pitch};
            values[v].position = place(graph::SelectionIndex{SelectionKind::Value, a, v}, wanted);
        }
    }
    for (std::uint64_t e = 0; e < graph.events.size(); ++e) {
        auto& positions = graph.events[e].positions;
        for (std::uint64_t n = count(placed.events, e); n < positions.size(); ++n) {
            float sum = 0, found = 0;
            if (n < graph.alternatives[e].size()) {
                for (const auto& change : graph.alternatives[e][n]) {
                    if (auto at =
                            graph.position_of({SelectionKind::Value, change.aspect, change.values[0]})) {
                        sum += (*at)[1];
                        ++found;
                    }
                }
            }
            graph::Point wanted{layout::event_column_x, found > 0 ? sum / found : 0};
            positions[n] = place(graph::SelectionIndex{SelectionKind::Event, e, n}, wanted);
        }
    }
}

} // namespace

void apply_layout(Graph& graph, std::string_view text) {
    KeyTable keys(graph);
    layout_with(graph, text, keys);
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

namespace {

// `warn` off when the text is read again to rebuild a graph it already warned about.
void wiring_with(Graph& graph, std::string_view text, KeyTable& keys, bool warn = true) {
    EventHeaders events(graph, keys);
    // Sized once rather than grown entry by entry.
    if (graph.wiring.size() < graph.events.size()) graph.wiring.resize(graph.events.size());
    enum class Target { None, Event, UnknownEvent, Idle } target = Target::None;
    std::uint64_t index = 0;
    std::string_view name;
    auto header = [&](std::string_view section, std::string_view key) {
        name = key;
        target = Target::None;
        if (bytes::same(section, "events")) {
            auto e = events.find(key);
            target = e ? Target::Event : Target::UnknownEvent;
            if (e) index = *e;
        } else if (bytes::same(section, "idle")) {
            target = Target::Idle;
        }
    };
    auto content = [&](std::string_view raw) {
        if (target == Target::None) return;
        std::string_view line = conditions::trim(raw);
        if (line.empty()) return;
        // The keyword ends at the first white space: an ASCII one found here, any other the long way.
        auto ascii_word = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < '\t' || c > '\r'); };
        std::size_t cut = 0;
        while (cut < line.size() && ascii_word(static_cast<unsigned char>(line[cut]))) ++cut;
        std::string_view keyword, value;
        if (cut < line.size() && static_cast<unsigned char>(line[cut]) >= 0x80) {
            auto split = base::split_first_white_space(line);
            keyword = split.head;
            value = conditions::trim(split.rest);
        } else {
            keyword = line.substr(0, cut);
            value = conditions::trim(line.substr(cut));
        }
        if (target == Target::UnknownEvent) {
            if (warn) fmt::print(stderr, "warning: wiring references unknown event: {}\n", escaped(name));
        } else if (target == Target::Event) {
            graph::TextField* field = nullptr;
            if (bytes::same(keyword, "owner")) field = &graph.event_wiring_mut(index).owner;
            else if (bytes::same(keyword, "dialog")) field = &graph.event_wiring_mut(index).dialog;
            if (!field) return;
            field->line = TextLine::from_string(value);
            field->cursor = char_count(field->line);
        } else if (bytes::same(keyword, "dialog")) {
            graph.idle.emplace_back(std::string(name), std::string(value));
        }
    };
    for_each_entry(text, header, content);
}

} // namespace

void apply_wiring(Graph& graph, std::string_view text) {
    KeyTable keys(graph);
    wiring_with(graph, text, keys);
}

std::expected<void, std::string> load_wiring(Graph& graph, const std::filesystem::path& path) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    apply_wiring(graph, *text);
    return {};
}

} // namespace braidline_editor_core::files

namespace braidline_editor_core::graph {

namespace {

// The graph of a story text that reads, with the companion texts applied (one table of event keys
// for both).
Graph graph_with(braidline_parser::StoryLists story, const std::optional<std::string>& layout,
                 const std::optional<std::string>& wiring, bool warn) {
    Graph graph = files::graph_from_lists(std::move(story));
    files::Placed placed;
    if (layout || wiring) {
        files::KeyTable keys(graph);
        if (layout) placed = files::layout_with(graph, *layout, keys);
        if (wiring) files::wiring_with(graph, *wiring, keys, warn);
    }
    files::place_unplaced(graph, placed);
    return graph;
}

// The companion texts beside `path` that exist and read; the others are reported and left out.
std::pair<std::optional<std::string>, std::optional<std::string>> companion_texts(const std::filesystem::path& path) {
    // Read first: only a read that fails asks whether the file is there at all (a missing
    // companion is no error), so an open costs no lookup of each companion besides its read.
    auto exists = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto status = std::filesystem::status(p, ec);
        return !ec && status.type() != std::filesystem::file_type::not_found;
    };
    auto companion = [&](const std::filesystem::path& p, std::string_view what) -> std::optional<std::string> {
        auto text = files::read_text(p);
        if (text) return std::move(*text);
        if (exists(p)) fmt::print(stderr, "Ignoring {} file: {}\n", what, text.error());
        return std::nullopt;
    };
    return {companion(base::with_extension(path, "brlx"), "layout"),
            companion(base::with_extension(path, "brwx"), "wiring")};
}

} // namespace

std::expected<Graph, LoadError> Graph::load(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    auto story = braidline_parser::parse_braidline_lists(bytes);
    if (!story) return std::unexpected(LoadError{story.error().to_string()});
    if (!path) return files::graph_from_lists(std::move(*story));
    auto [layout, wiring] = companion_texts(*path);
    return graph_with(std::move(*story), layout, wiring, true);
}

std::expected<std::pair<Graph, Graph::Source>, LoadError>
Graph::load_keeping(std::string bytes, const std::optional<std::filesystem::path>& path) {
    auto story = braidline_parser::parse_braidline_lists(bytes);
    if (!story) return std::unexpected(LoadError{story.error().to_string()});
    Source source{std::move(bytes), std::nullopt, std::nullopt};
    if (path) std::tie(source.layout, source.wiring) = companion_texts(*path);
    Graph graph = graph_with(std::move(*story), source.layout, source.wiring, true);
    return std::pair<Graph, Source>(std::move(graph), std::move(source));
}

Graph Graph::rebuild(const Source& source) {
    auto story = braidline_parser::parse_braidline_lists(source.story);
    // The same text read before: it cannot fail now.
    if (!story) std::abort();
    return graph_with(std::move(*story), source.layout, source.wiring, false);
}

std::string Graph::store() const {
    return files::store_braidline(*this);
}

std::optional<Graph> Graph::merge(std::string_view base, std::string_view ours, std::string_view theirs,
                                  const std::optional<std::filesystem::path>& path) {
    return pellock::merge_text_and_load<Graph>(base, ours, theirs, path);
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

namespace braidline_editor_core::files {

std::vector<std::filesystem::path> companion_paths(const std::filesystem::path& path) {
    if (base::extension(path) != std::string_view("brdx")) return {};
    return {base::with_extension(path, "brlx"), base::with_extension(path, "brwx")};
}

} // namespace braidline_editor_core::files
