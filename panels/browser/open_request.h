// The open request that a panel hands to the workspace, which routes it after the dock was drawn:
// the file, an optional object inside it (its group or kind, and its name), whether a new tab was
// asked for, and whether it goes into the tool that raised it.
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
    // Into the tool that raised it, whatever the file's kind (a library character into the Character tool).
    bool here = false;
};

} // namespace quorlin::files
