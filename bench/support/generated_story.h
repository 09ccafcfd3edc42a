// The benchmarks' generated story: 1,000 events (1,500 event nodes) in chapters of 100, 300
// aspects of 4 values and about 4,000 changes, with owners on every event. Another count of
// events follows the same pattern.
#pragma once

#include <fmt/format.h>

#include "story_graph/braidline_editor_core/graph.h"

namespace bench_support {

// Everything derives from the loop indices by fixed arithmetic, without random numbers, so the
// same count gives the same story on every run.
inline braidline_editor_core::graph::Graph generated_story(std::uint64_t events = 1000) {
    using braidline_editor_core::graph::Graph;
    using braidline_editor_core::graph::SelectionKind;
    Graph g;
    for (int a = 0; a < 300; ++a) {
        g.create_aspect(fmt::format("aspect {}", a));
        // Starts at 1 because index 0 exists once the aspect is created; the changes below use
        // indices 0 to 3.
        for (int v = 1; v < 4; ++v) g.create_value(static_cast<std::uint64_t>(a), fmt::format("value {}", v));
    }
    std::uint64_t changes = 0;
    for (std::uint64_t e = 0; e < events; ++e) {
        // The lines below address this event by index e, so events must be added in order to an
        // empty graph.
        g.add_event_at({128, static_cast<float>(e) * 48});
        g.events[e].group = {fmt::format("Chapter {}", e / 100)};
        g.event_wiring_mut(e).owner.line = line_editing::TextLine::from_string(fmt::format("owner{}", e % 7));
        std::uint64_t a = (e * 7) % 300, b = (e * 13 + 1) % 300, c = (e * 29 + 2) % 300;
        if (b == a) b = (b + 1) % 300;
        // Keeps the three aspects distinct: at e = 109, a and c are both 163, so c becomes 166.
        if (c == a || c == b) c = (c + 3) % 300;
        g.alternatives[e][0] = {{a, {0, 1}}, {b, {1, 1}}, {c, {2, 3}}};
        // Counted by hand for the printed total, so it must match the list's length.
        changes += 3;
        // Even events get a second alternative: 1,000 events give 1,000 * 3 + 500 * 2 = 4,000
        // changes.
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

} // namespace bench_support
