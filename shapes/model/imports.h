// Turning a shapes text and the folder (or URL) it came from into a finished `Shapes`, with the
// points, paths and animations of the files it imports merged in.
//
// Two passes over the same text. The flat pass gathers "Points" and "Paths" of the file and every
// file it reaches (depth first, each file once) and merges them backwards, so the first file in
// that order gives each value and each part of a path. The animation pass goes through the section
// format's own import loading: first definition wins, an aliased import qualifies clashing names.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "section_format/document.h"
#include "section_format/imports.h"
#include "section_format/section.h"
#include "shapes/model/parse.h"
#include "shapes/model/sections.h"
#include "shapes/model/shapes.h"

namespace game_shapes::imports {

namespace fs = std::filesystem;
using section_format::Named;

// Resolved path and refresh flag to the file's text, or nothing to skip the import.
using Reader = std::function<std::optional<std::string>(const fs::path&, bool)>;

// Imported files larger than this are skipped like unreadable ones.
inline constexpr std::size_t import_read_cap = std::size_t{64} << 20;

// Reads a local file as UTF-8 text; nothing for a URL (never fetched), a file that is not a
// regular file or above the cap, a read failure or bytes that are not UTF-8.
[[nodiscard]] std::optional<std::string> read_source(const fs::path& path, bool refresh);

using section_format::imports::cache_key;

// "Points" and "Paths": each list's free lines are its section's own lines (for "Points" the
// point definitions, for "Paths" unused), its items the "##" blocks (for "Points" unused).
struct FlatSections {
    section_format::SectionList<sections::PointsPlaceholder> points;
    section_format::SectionList<sections::Path> paths;

    [[nodiscard]] std::expected<bool, section_format::ParseError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines,
                   std::vector<section_format::Instance>& children);
};

struct AnimationSections {
    section_format::SectionList<sections::Animation> animations;

    [[nodiscard]] std::expected<bool, section_format::ParseError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines,
                   std::vector<section_format::Instance>& children);
    void set_origin(const fs::path& path);
    void qualify_collisions(AnimationSections& imported, std::string_view alias) const;
    void merge_first_wins(AnimationSections&& imported);
};

// One file's share of the flat pass: its point lines and its path items.
struct FlatContribution {
    std::vector<std::string> point_lines;
    std::vector<Named<sections::Path>> paths;
};
using FlatList = std::vector<FlatContribution>;

struct MergedFlat {
    FlatList source;        // the point lines that `points` views
    parse::PointTexts points;
    std::vector<Named<sections::Path>> paths;
};

// One imported file of the flat pass, then its own imports, depth first.
[[nodiscard]] std::expected<void, Error> collect_flat(const fs::path& path, bool refresh,
                                                     section_format::imports::Visited& visited, FlatList& list,
                                                     const Reader& reader);

[[nodiscard]] MergedFlat merge_flat(FlatList list);

// `reader` may be empty: then nothing is read and only the text's own content counts.
[[nodiscard]] std::expected<Shapes, Error> resolve_imports_with(std::string_view text,
                                                                const std::optional<fs::path>& base,
                                                                const Reader& reader);

} // namespace game_shapes::imports
