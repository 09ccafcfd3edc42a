// The clipboard text of story nodes: one tab-separated line per node (its kind, name and
// position, and an event's owner and dialog). Changes and groups do not travel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "story_graph/braidline_editor_core/graph.h"

namespace braidline_editor_core::clipboard {

using Selection = std::unordered_set<graph::SelectionIndex, graph::SelectionIndexHash>;

[[nodiscard]] std::optional<std::string> serialize(const graph::Graph& graph, const Selection& selection);
std::vector<graph::SelectionIndex> paste(graph::Graph& graph, std::string_view text);

} // namespace braidline_editor_core::clipboard
