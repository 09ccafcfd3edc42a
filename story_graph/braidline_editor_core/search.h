// Name search over the story graph: event and value names containing the query, case-folded.
#pragma once

#include <cstdint>
#include <vector>

#include "story_graph/braidline_editor_core/graph.h"

namespace braidline_editor_core::search {

struct Search {
    line_editing::TextLine query;
    std::vector<graph::SelectionIndex> results;
    std::uint64_t cursor = 0;
    std::uint64_t current = 0;

    void update_results(const graph::Graph& graph);
};

} // namespace braidline_editor_core::search
