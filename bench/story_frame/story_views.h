// What both story frame programs draw, and how they count it: an editor of the benchmark's size
// holding a story laid out and zoomed to fit, the story of 1,000 alternatives that each change one
// aspect (the event view's case), and a renderer that only counts the nodes and edges a pass issues.
#pragma once

#include "story_graph/braidline_editor/editor.h"
#include "story_graph/braidline_editor_core/layout.h"
#include "story_graph/braidline_editor_core/renderer.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace story_frame {

using braidline_editor_core::editor::Editor;
using braidline_editor_core::graph::Graph;
namespace core = braidline_editor_core::renderer;

inline constexpr std::uint32_t W = 1280, H = 720;

inline Editor editor_for(Graph graph) {
    Editor e = Editor::create(std::make_unique<braidline_editor::HostDialogs>(), W, H);
    e.change([&](Graph& g) {
        g = std::move(graph);
        braidline_editor_core::layout::auto_layout(g);
    });
    e.zoom_to_fit();
    return e;
}

inline Graph one_aspect_story() {
    Graph shared;
    shared.create_aspect("mood");
    shared.create_value(0, "up");
    for (std::uint64_t e = 0; e < 1000; ++e) {
        shared.add_event_at({0, static_cast<float>(e) * 48});
        shared.alternatives[e][0] = {{0, {0, 1}}};
    }
    return shared;
}

struct Counter final : core::Renderer {
    std::size_t nodes = 0, edges = 0;
    void draw_event(core::Point, const core::EventDrawInfo&, bool, std::uint8_t, float) override { ++nodes; }
    void draw_value(core::Point, const core::ValueDrawInfo&, bool, float) override { ++nodes; }
    void draw_search_bar(std::array<float, 2>, std::string_view,
                         std::optional<std::pair<std::uint64_t, std::uint64_t>>) override {}
    void draw_selection_box(core::Point, core::Point) override {}
    void clear() override {}
    void draw_edge(const core::Endpoint&, const core::Endpoint&, const core::EdgeStyle&) override { ++edges; }
};

inline Counter count(const Editor& editor) {
    Counter c;
    editor.render(c);
    return c;
}

} // namespace story_frame
