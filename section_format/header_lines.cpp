/*
 * Sorts lines into headers and content against a path of open names: parse_header only computes
 * the change and Parser::line applies it, so a skipped level leaves the path untouched.
 */
#include "section_format/header_lines.h"

#include "base/unicode.h"

namespace header_lines {

std::expected<std::optional<PathChanges>, LevelSkipped> parse_header(std::vector<std::string>& path,
                                                                    std::string_view line) {
    std::size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    if (level == 0) return std::optional<PathChanges>{};
    const std::size_t depth = path.size();
    if (level - 1 > depth) return std::unexpected(LevelSkipped{});
    // The check above keeps this count from wrapping: with 3 open names, level 2 drops 2 and lands
    // at index 1, while level 4 drops 0.
    return PathChanges{std::string(base::trim(line.substr(level))), &path, depth - level + 1};
}

std::size_t PathChanges::apply() && {
    for (std::size_t i = 0; i < drop_count && !path->empty(); ++i) path->pop_back();
    path->push_back(std::move(name));
    return path->size() - 1;
}

std::expected<LineKind, LevelSkipped> Parser::line(std::string_view line) {
    auto header = parse_header(path, line);
    if (!header) return std::unexpected(header.error());
    if (!*header) return Content{line};
    return Header{std::move(**header).apply()};
}

} // namespace header_lines
