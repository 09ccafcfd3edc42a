// A story document on disk: the `.brdx` story text, the `.brlx` layout (node positions, and the
// alternatives and values the text cannot carry) and the `.brwx` wiring (owner and dialog per
// event, idle entries). Events are keyed in both companions by their path joined with spaces.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "story_graph/braidline_editor_core/graph.h"
#include "story_graph/braidline_parser/braidline_parser.h"

namespace braidline_editor_core::files {

[[nodiscard]] std::vector<std::string> event_namespace(const std::vector<graph::EventVisual>& events,
                                                       std::uint64_t event);
[[nodiscard]] std::string event_layout_key(const std::vector<graph::EventVisual>& events, std::uint64_t event);

[[nodiscard]] std::string store_braidline(const graph::Graph& graph);
[[nodiscard]] graph::Graph graph_from_info(const braidline_parser::NamedBraidlineInfo& named);
// The same graph from the reader's plain lists, which it takes over.
[[nodiscard]] graph::Graph graph_from_lists(braidline_parser::StoryLists story);

[[nodiscard]] std::string store_layout(const graph::Graph& graph);
[[nodiscard]] std::expected<void, std::string> load_layout(graph::Graph& graph, const std::filesystem::path& path);
[[nodiscard]] std::optional<std::string> store_wiring(const graph::Graph& graph);
[[nodiscard]] std::expected<void, std::string> load_wiring(graph::Graph& graph, const std::filesystem::path& path);

// The layout and wiring files of the story at `path`, named after it; none for a file that is no
// story (its extension is not exactly "brdx").
[[nodiscard]] std::vector<std::filesystem::path> companion_paths(const std::filesystem::path& path);

// The companion texts read from memory; the file functions above read and call these.
void apply_layout(graph::Graph& graph, std::string_view text);
void apply_wiring(graph::Graph& graph, std::string_view text);

} // namespace braidline_editor_core::files
