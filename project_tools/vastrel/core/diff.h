// The small diff types shared by working-tree and commit diffs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vastrel_core::diff {

// Fixed values: the panels index a symbol table with them.
enum class ChangeKind : std::uint8_t { Added = 0, Deleted = 1, Modified = 2, Renamed = 3, Untracked = 4, Conflicted = 5 };
enum class LineKind : std::uint8_t { Context = 0, Added = 1, Removed = 2, NoNewline = 3 };

struct Line {
    std::string text; // without the diff prefix and trailing white space
    LineKind kind = LineKind::Context;
    bool operator==(const Line&) const = default;
};

struct Hunk {
    std::string header; // the "@@" line, or "binary file"
    std::vector<Line> lines;
    // What git's apply takes for this hunk alone; only for tracked working-tree files.
    std::optional<std::string> patch;
    bool operator==(const Hunk&) const = default;
};

} // namespace vastrel_core::diff
