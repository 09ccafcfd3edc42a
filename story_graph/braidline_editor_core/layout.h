// Automatic layout: values in one column, events in another level with the values they start from.
#pragma once

#include "story_graph/braidline_editor_core/graph.h"

namespace braidline_editor_core::layout {

inline constexpr float value_column_x = -128;
inline constexpr float event_column_x = 128;
inline constexpr float row_pitch = 48;

void auto_layout(graph::Graph& graph);

} // namespace braidline_editor_core::layout
