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
#include "bench/support/generated_story.h"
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

    pellock::Document<Graph> doc(bench_support::generated_story());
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

    auto met = [](bool ok) { return ok ? "met" : "not met"; };
    fmt::print("open        {:8.2f} ms  reading the three files {:6.2f} ms  ratio {:6.1f}x (goal <= 30x, <= 100 ms: {})\n",
               open, read, open / read, met(open <= 30 * read && open <= 100));
    fmt::print("save        {:8.2f} ms  (goal <= 50 ms: {})\n", save, met(save <= 50));
    fmt::print("auto layout {:8.3f} ms  (goal <= 5 ms: {})\n", layout, met(layout <= 5));
    fmt::print("connect     {:8.3f} ms  graph copy {:6.3f} ms  ratio {:5.2f}x (goal <= 3x; both include one copy: {})\n",
               connect, copy, connect / copy, met(connect <= 3 * copy));
    fmt::print("expansion   {:8.3f} ms for 16 lines, {:6.3f} ms for 14  ratio {:5.2f} (near 1 with the cap)\n",
               expand_n, expand_n2, expand_n / expand_n2);
    return 0;
}
