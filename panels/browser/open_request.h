// The open request that a panel hands to the workspace, which routes it after the dock was drawn:
// the file, an optional object inside it (its group or kind, and its name), and whether a new tab
// was asked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace quorlin::files {

struct Open {
    std::filesystem::path path;
    std::optional<std::pair<std::string, std::string>> object;
    bool new_tab = false;
};

} // namespace quorlin::files
