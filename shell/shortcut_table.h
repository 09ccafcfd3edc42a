// The command keys of every tool kind, read from the table each tool answers its keys by: the
// workspace hands a key of a tool's table pressed on that tool's tab strip to the tool, as it does
// over its view, and a key no row of the table names moves nothing.
#pragma once

#include "panels/shortcuts.h"
#include "platform/input/events.h"
#include "shell/tool_kinds.h"

#include <vector>

namespace quorlin::tool {

// As the tool answers them hosted in the workspace; empty for a tool that binds none (its keys go
// to what it runs, a terminal's program, or to its fields and trees alone).
[[nodiscard]] const std::vector<editor_panels::shortcuts::Entry>& command_keys(Kind kind);
// Whether the press is one of the kind's command keys.
[[nodiscard]] bool binds(Kind kind, const gui::KeyEvent& press);

} // namespace quorlin::tool
