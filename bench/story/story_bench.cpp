// The story graph on a generated story of 1,000 events (1,500 event nodes), 300 aspects of 4
// values and about 4,000 changes, saved with both companions:
//   open:        a document opened from the three files, against reading the three files alone
//                (goal at most 30x and 100 ms);
//   save:        the story text, layout and wiring written (goal 50 ms);
//   auto layout: every node placed (goal 5 ms);
//   connect:     one link made, against copying the graph alone (goal at most 3x);
//   expansion:   a crafted event of n condition lines, each doubling the alternatives, against
//                n - 2 lines (near 1: the reader stops at its cap).
//
// Usage: story_bench [rounds]
#include "story_graph/braidline_editor_core/files.h"
#include "story_graph/braidline_editor_core/layout.h"

#include "base/files.h"
#include "documents/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using braidline_editor_core::graph::Graph;
using braidline_editor_core::graph::SelectionIndex;
using braidline_editor_core::graph::SelectionKind;

Graph generate() {
    Graph g;
    for (int a = 0; a < 300; ++a) {
        g.create_aspect(fmt::format("aspect {}", a));
        for (int v = 1; v < 4; ++v) g.create_value(static_cast<std::uint64_t>(a), fmt::format("value {}", v));
    }
    std::uint64_t changes = 0;
    for (std::uint64_t e = 0; e < 1000; ++e) {
        g.add_event_at({128, static_cast<float>(e) * 48});
        g.events[e].group = {fmt::format("Chapter {}", e / 100)};
        g.event_wiring_mut(e).owner.line = line_editing::TextLine::from_string(fmt::format("owner{}", e % 7));
        std::uint64_t a = (e * 7) % 300, b = (e * 13 + 1) % 300, c = (e * 29 + 2) % 300;
        if (b == a) b = (b + 1) % 300;
        if (c == a || c == b) c = (c + 3) % 300;
        g.alternatives[e][0] = {{a, {0, 1}}, {b, {1, 1}}, {c, {2, 3}}};
        changes += 3;
        if (e % 2 == 0) {
            g.add_group_at(e, {128, static_cast<float>(e) * 48 + 24});
            g.alternatives[e][1] = {{a, {1, 0}}, {b, {2, 2}}};
            changes += 2;
        }
    }
    fmt::print("generated: {} events, {} event nodes, {} aspects, {} changes\n", g.events.size(),
               g.indices(SelectionKind::Event).size(), g.aspects.size(), changes);
    return g;
}

template <class F> double median_ms(int rounds, F&& f) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::string pattern = (fs::temp_directory_path() / "story-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    fs::path file = fs::path(pattern) / "story.brdx";

    pellock::Document<Graph> doc(generate());
    double save = median_ms(rounds, [&] {
        if (!doc.save_as(file)) std::exit(1);
    });
    double open = median_ms(rounds, [&] {
        auto opened = pellock::Document<Graph>::open(file);
        if (!opened || opened->value.events.size() != 1000) std::exit(1);
    });
    double read = median_ms(rounds, [&] {
        for (auto ext : {"brdx", "brlx", "brwx"}) {
            auto bytes = base::read_file(fs::path(file).replace_extension(ext));
            if (!bytes || bytes->empty()) std::exit(1);
        }
    });
    Graph graph = doc.value;
    double layout = median_ms(rounds, [&] { braidline_editor_core::layout::auto_layout(graph); });
    double copy = median_ms(rounds, [&] {
        Graph c = graph;
        if (c.events.empty()) std::exit(1);
    });
    double connect = median_ms(rounds, [&] {
        Graph c = graph;
        // A condition on a fresh aspect value of event 1: always accepted.
        c.connect(SelectionIndex{SelectionKind::Value, 299, 3}, SelectionIndex{SelectionKind::Event, 1, 0}, true);
    });
    auto crafted = [](int n) {
        std::string text = "# e\n";
        for (int i = 0; i < n; ++i) text += fmt::format("a{}: x | a{}: y\n", i, i);
        return text;
    };
    std::string big = crafted(16), small = crafted(14);
    double expand_n = median_ms(rounds, [&] { (void)braidline_parser::parse_braidline(big); });
    double expand_n2 = median_ms(rounds, [&] { (void)braidline_parser::parse_braidline(small); });
    std::error_code ignored;
    fs::remove_all(pattern, ignored);

    fmt::print("open        {:8.2f} ms  reading the three files {:6.2f} ms  ratio {:6.1f}x (goal <= 30x, <= 100 ms)\n",
               open, read, open / read);
    fmt::print("save        {:8.2f} ms  (goal <= 50 ms)\n", save);
    fmt::print("auto layout {:8.3f} ms  (goal <= 5 ms)\n", layout);
    fmt::print("connect     {:8.3f} ms  graph copy {:6.3f} ms  ratio {:5.2f}x (goal <= 3x; both include one copy)\n",
               connect, copy, connect / copy);
    fmt::print("expansion   {:8.3f} ms for 16 lines, {:6.3f} ms for 14  ratio {:5.2f} (near 1 with the cap)\n",
               expand_n, expand_n2, expand_n / expand_n2);
    return 0;
}
