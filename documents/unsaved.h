// What a tool tells the workspace about its documents with unsaved changes, so that a close
// question names exactly them and saves exactly them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellock {

// One document with unsaved changes: its file's name ("Untitled" without one) and its file (none
// while untitled or after the file was removed, when only a save under a new name keeps it).
struct Unsaved {
    std::string name;
    std::optional<std::filesystem::path> path;
};

// The files a save of every unsaved document tried, with whether each was written.
using SavedFiles = std::vector<std::pair<std::filesystem::path, bool>>;

// A save a tool made by itself (its own button, a question's Overwrite), for the workspace's top
// bar: where it went and whether it was written.
struct OwnSave {
    std::filesystem::path path;
    bool saved = false;
};

} // namespace pellock
