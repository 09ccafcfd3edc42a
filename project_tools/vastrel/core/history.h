// The history list: every commit reachable from the references and HEAD, newest committer time
// first, up to a limit, optionally only those touching the path filter (with their parents
// rewritten to the nearest touching ones), each with the lane layout of its graph row.
#pragma once

#include "project_tools/vastrel/core/repository.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vastrel_core::paths {
class Paths;
}

namespace vastrel_core::history {

// One graph row. Lanes are columns numbered from 0 at the left.
struct Row {
    std::vector<std::size_t> joins;   // lanes from the row's top edge into the node
    std::vector<std::size_t> through; // lanes passing the row unchanged, ascending
    std::vector<std::size_t> parents; // each parent's lane, in parent order
    std::size_t column = 0;           // the node's lane
    std::size_t width = 0;            // one more than the largest lane above
    bool operator==(const Row&) const = default;
};

struct Commit {
    Oid id;
    std::string summary;
    std::string author; // the name only
    std::string date;   // "%Y-%m-%d" in the author time's own offset; empty when unreadable
    std::vector<std::string> refs; // short names pointing at this commit after peeling
    Row row;
};

struct Details {
    std::string message;                 // the raw message
    std::string author;                  // "name <mail>  date"
    std::optional<std::string> committer; // absent when equal to the author line
    std::vector<std::string> parents;    // 8 hexadecimal digits each
};

[[nodiscard]] std::expected<std::vector<Commit>, std::string> load(const Repository& repo, std::size_t limit,
                                                                   const paths::Paths& filter);
// One row per (id, parent ids) pair, in display order; depends only on id equality.
[[nodiscard]] std::vector<Row> layout(const std::vector<std::pair<Oid, std::vector<Oid>>>& pairs);
[[nodiscard]] std::expected<Details, std::string> details(const Repository& repo, const Oid& id);

// A signature time in its own recorded offset (minutes east of UTC); empty when it cannot be formatted.
[[nodiscard]] std::string format_time(std::int64_t seconds, int offset_minutes, const char* pattern);

// The tree-entry cache of one filtered load.
class Trees {
  public:
    explicit Trees(const Repository& repo) : repo_(repo) {}
    // The commit's root tree, when it is known already: its entries are then read without the commit.
    void know(const Oid& commit, const Oid& tree) { trees_.emplace(commit, tree); }
    // The id of the entry at `path` in the commit's root tree; absent on any failure.
    std::optional<Oid> entry(const Oid& commit, std::size_t index, std::string_view path);
    // Whether the commit's entry at some prefix differs from that of every parent.
    bool touches(const Oid& commit, const std::vector<Oid>& parents, const paths::Paths& filter);

  private:
    struct KeyHash {
        std::size_t operator()(const std::pair<Oid, std::size_t>& k) const noexcept {
            return OidHash{}(k.first) ^ (k.second * 0x9e3779b97f4a7c15ull);
        }
    };
    const Repository& repo_;
    std::unordered_map<std::pair<Oid, std::size_t>, std::optional<Oid>, KeyHash> cache_;
    std::unordered_map<Oid, Oid, OidHash> trees_;
};

} // namespace vastrel_core::history
