// Reader of "#"-header structure: it keeps the chain of open header names and classifies each
// line as a header (with its position in that chain) or as content. The section grammar, the
// configuration reader and several tool formats build on it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace header_lines {

// A header deeper than the open headers allow ("###" under a lone "#", "##" before any "#").
struct LevelSkipped {};

// The change one accepted header makes to a parser's path, computed before it is applied.
struct PathChanges {
    std::string name;
    std::vector<std::string>* path;
    // Names removed from the end of `path` before `name` is appended: D - L + 1.
    std::size_t drop_count;

    // Applies the change; returns the index of the new entry (level - 1).
    std::size_t apply() &&;
};

// nullopt: not a header. The path is not changed.
[[nodiscard]] std::expected<std::optional<PathChanges>, LevelSkipped> parse_header(std::vector<std::string>& path,
                                                                                  std::string_view line);

struct Header {
    std::size_t index;
};
struct Content {
    std::string_view text; // the line itself, unchanged
};
using LineKind = std::variant<Header, Content>;

struct Parser {
    // Entry i is the open header of level i + 1, outermost first.
    std::vector<std::string> path;

    [[nodiscard]] std::expected<LineKind, LevelSkipped> line(std::string_view line);
};

} // namespace header_lines
