// The small diff types shared by working-tree and commit diffs, and the commit side: the files one
// commit changed (against its first parent) and the line diff of one of them.
#pragma once

#include "project_tools/vastrel/core/repository.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel_core::paths {
class Paths;
}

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

// One changed file of a commit. Ids are present only for a regular file on that side (not a link or
// a submodule).
struct FileChange {
    std::string path; // for a rename: "source → destination"
    std::optional<Oid> old_id;
    std::optional<Oid> new_id;
    ChangeKind kind = ChangeKind::Modified; // Added, Deleted, Modified or Renamed
    bool operator==(const FileChange&) const = default;
};

// One change of the reader's tree diff, in the reader's terms.
struct TreeChange {
    enum class Kind : std::uint8_t { Addition, Deletion, Modification, Rewrite };
    Kind kind = Kind::Modification;
    std::string location; // bytes as stored
    std::uint32_t mode = 0;
    std::optional<Oid> id;
    // The previous entry of a modification, the source of a rewrite (rename or copy).
    std::string source_location;
    std::uint32_t source_mode = 0;
    std::optional<Oid> source_id;
};

[[nodiscard]] FileChange describe(const TreeChange& change);

// The hunks a unified diff is written into, one call per hunk.
struct Collector {
    struct Header {
        int old_start = 0, old_count = 0, new_start = 0, new_count = 0;
    };
    struct RawLine {
        LineKind kind = LineKind::Context; // the writer's context, addition or removal
        std::string_view bytes;
    };
    void consume_hunk(const Header& header, const std::vector<RawLine>& lines);
    std::vector<Hunk> hunks;
};

// The files `commit` changed against its first parent (or the empty tree), folders left out, only
// those the filter passes, sorted by path.
[[nodiscard]] std::expected<std::vector<FileChange>, std::string> changes(const Repository& repo, const Oid& commit,
                                                                          const paths::Paths& filter);
// The line diff of one changed file: histogram with the indent heuristic, 3 lines of context, hunks
// without a patch (commit diffs are not staged); one "binary file" hunk when a side holds a zero byte.
[[nodiscard]] std::expected<std::vector<Hunk>, std::string> patch(const Repository& repo, const FileChange& change);

} // namespace vastrel_core::diff
