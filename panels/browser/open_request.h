// The open request that a panel hands to the workspace, which routes it after the dock was drawn:
// the file, an optional object inside it (its group or kind, and its name), whether a new tab was
// asked for, whether it goes into the tool that raised it, and whether it reads the file again.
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
    // Read again even when it is the file shown with unsaved edits (a tool's Load or Revert): those
    // edits are asked about first, as for any open that would replace them.
    bool reload = false;
    // The kind of tool to open it in, in place of the one its file's kind gives (the Files tool's
    // "Open in …").
    std::optional<std::string> tool = std::nullopt;
};

// What a hosted tool's own Open or Reload asks of the workspace, which asks first over unsaved
// edits: the file, into that tool, read again for a reload.
[[nodiscard]] inline Open open_here(std::filesystem::path path, bool reload = false) {
    return Open{std::move(path), std::nullopt, false, true, reload};
}

} // namespace quorlin::files
