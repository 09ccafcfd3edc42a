// The working tree and the index through the git program: the porcelain status and its parsing,
// one file's diff split into hunks, and one hunk applied to (or taken out of) the index.
#pragma once

#include "project_tools/vastrel/core/diff.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel_core::worktree {

struct Entry {
    std::string label; // the path, or "source → path" for a rename or copy in the index
    std::string path;
    diff::ChangeKind kind = diff::ChangeKind::Modified;
    bool operator==(const Entry&) const = default;
};

struct Changes {
    std::vector<Entry> staged;
    std::vector<Entry> unstaged;
    bool operator==(const Changes&) const = default;
};

// Status reads run no program the repository's own configuration names (fsmonitor) and take no
// optional locks.
[[nodiscard]] std::expected<std::string, std::string> raw_status(const std::filesystem::path& folder,
                                                                 const std::vector<std::string>& prefixes);
[[nodiscard]] Changes parse(std::string_view text);
[[nodiscard]] std::vector<diff::Hunk> split_hunks(std::string_view text);
[[nodiscard]] std::expected<std::vector<diff::Hunk>, std::string> patch(const std::filesystem::path& folder,
                                                                        const Entry& entry, bool unstaged);
[[nodiscard]] std::expected<void, std::string> apply_hunk(const std::filesystem::path& folder, std::string_view patch,
                                                          bool stage);
// Whether the file holds a zero byte, read block by block up to the first one.
[[nodiscard]] std::expected<bool, std::string> has_zero_byte(const std::filesystem::path& file);

} // namespace vastrel_core::worktree
