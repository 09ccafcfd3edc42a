/*
 * Turns a document and the files it imports into one Shapes value, reading files through the
 * caller's reader. The text is parsed twice. The first pass gathers points and paths from all
 * reachable files into a list, which merge_flat folds together; the second handles animations
 * through the general import loader, with AnimationSections supplying the steps for origins, name
 * collisions and merging. parse::finalize then joins both results.
 */
#include "shapes/model/imports.h"

#include <unordered_map>

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "shapes/model/words.h"

namespace game_shapes::imports {

namespace sf = section_format;

// Gives nothing for URLs, for files that cannot be read under the cap, and for text that is not
// valid UTF-8. collect_flat skips such an import without an error. The refresh flag has no effect
// here.
std::optional<std::string> read_source(const fs::path& path, bool) {
    if (sf::imports::is_url(base::display(path))) return std::nullopt;
    auto text = base::read_regular_file(path, import_read_cap);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// True means the section was taken, false that its name belongs to neither list, and an error that
// its content failed to parse.
std::expected<bool, sf::ParseError> FlatSections::try_parse_into(std::string_view name, std::vector<std::string>& lines,
                                                                 std::vector<sf::Instance>& children) {
    std::expected<void, sf::ParseError> ok;
    if (name == "Points") {
        ok = points.append_block(lines, children);
    } else if (name == "Paths") {
        ok = paths.append_block(lines, children);
    } else {
        return false;
    }
    if (!ok) return std::unexpected(std::move(ok).error());
    return true;
}

std::expected<bool, sf::ParseError> AnimationSections::try_parse_into(std::string_view name,
                                                                      std::vector<std::string>& lines,
                                                                      std::vector<sf::Instance>& children) {
    if (name != "Animations") return false;
    if (auto ok = animations.append_block(lines, children); !ok) return std::unexpected(std::move(ok).error());
    return true;
}

// An animation that already has an origin keeps it, so a later call does not relabel it.
void AnimationSections::set_origin(const fs::path& path) {
    for (auto& item : animations.items) {
        if (!item.origin) item.origin = path;
    }
}

// Only the imported animations are renamed; the names on this side stay as they are.
void AnimationSections::qualify_collisions(AnimationSections& imported, std::string_view alias) const {
    imported.animations.apply_renames(animations.collisions(imported.animations, alias));
}

void AnimationSections::merge_first_wins(AnimationSections&& imported) {
    animations.merge_first_wins(std::move(imported.animations));
}

namespace {

FlatContribution contribution(FlatSections&& sections) {
    return FlatContribution{std::move(sections.points.lines), std::move(sections.paths.items)};
}

} // namespace

// Adds a file to the list before the files it imports, depth first; merge_flat depends on this
// order. A file that cannot be read counts as success, but one that does not parse fails the whole
// resolve, with its path in the error.
std::expected<void, Error> collect_flat(const fs::path& path, bool refresh, sf::imports::Visited& visited,
                                        FlatList& list, const Reader& reader) {
    // Marked before reading, so import cycles end and a file reached by two routes contributes
    // once, at its first place in the list.
    if (!visited.insert(cache_key(path).native()).second) return {};
    if (!reader) return {};
    std::optional<std::string> text = reader(path, refresh);
    if (!text) return {};
    auto doc = sf::Document<FlatSections>::parse_with(*text, true);
    if (!doc) return std::unexpected(Error::import(base::display(path), Error{Error::Parse{std::move(doc).error()}}));
    // Frees the text before the recursion, so a long chain of imports does not hold every file's
    // text at once.
    text.reset();
    list.push_back(contribution(std::move(doc->sections)));
    // Nested imports are resolved from this file's own folder, not from that of the root document.
    const std::optional<fs::path> folder = sf::imports::nested_base(path);
    for (const auto& record : sf::imports::parse_imports(doc->preamble)) {
        auto ok = collect_flat(sf::imports::resolve_import_path(folder, record.path), record.refresh, visited, list,
                               reader);
        if (!ok) return ok;
    }
    return {};
}

// Walks the list backwards so that stronger entries are written last. If the root imports A and B,
// and A imports C, the list is root, A, C, B, and the order applied is B, C, A, root: an importer
// beats its imports, and an earlier import beats a later one.
MergedFlat merge_flat(FlatList list) {
    MergedFlat merged;
    // Moving the list keeps every line where it is, so the point texts can view them.
    merged.source = std::move(list);
    FlatList& source = merged.source;
    std::size_t lines = 0;
    for (const auto& contribution : source) lines += contribution.point_lines.size();
    // An upper bound, as repeated names share one entry and blank lines give none.
    merged.points.reserve(lines);
    std::unordered_map<std::string, std::size_t> path_index;
    for (auto contribution = source.rbegin(); contribution != source.rend(); ++contribution) {
        for (const std::string_view line : contribution->point_lines) {
            // The name is the first word; the value the rest after the white space that follows
            // it, trimmed (the finalizer reads only its first two words).
            std::size_t pos = 0;
            const std::string_view name = words::next_word(line, pos);
            if (name.empty()) continue;
            // Name and value are views into merged.source, so the points may be used only while
            // that list lives. Within one file, a later line of the same name wins.
            merged.points.insert_or_assign(name, base::trim(line.substr(pos)));
        }
        for (auto& item : contribution->paths) {
            auto found = path_index.find(item.name);
            if (found == path_index.end()) {
                // The name and index are recorded before the item is moved and the list grows.
                path_index.emplace(item.name, merged.paths.size());
                merged.paths.push_back(std::move(item));
                continue;
            }
            // Paths merge field by field: if B gives a path its fill and steps and the root only a
            // stroke, the result has all three. The path keeps the place where it first appeared.
            sections::Path& old = merged.paths[found->second].value;
            if (item.value.fill) old.fill = item.value.fill;
            if (item.value.stroke) old.stroke = item.value.stroke;
            if (item.value.draw) old.draw = std::move(item.value.draw);
        }
    }
    return merged;
}

// ShapesFile::parse also calls this with the import lines alone, to learn what the imports give by
// themselves.
std::expected<Shapes, Error> resolve_imports_with(std::string_view text, const std::optional<fs::path>& base,
                                                  const Reader& reader) {
    auto flat = sf::Document<FlatSections>::parse_with(text, true);
    if (!flat) return std::unexpected(Error{Error::Parse{std::move(flat).error()}});
    const auto records = sf::imports::parse_imports(flat->preamble);
    FlatList list;
    // The root goes in first, which makes it the strongest in merge_flat.
    list.push_back(contribution(std::move(flat->sections)));
    {
        sf::imports::Visited visited;
        for (const auto& record : records) {
            auto ok = collect_flat(sf::imports::resolve_import_path(base, record.path), record.refresh, visited, list,
                                   reader);
            if (!ok) return std::unexpected(std::move(ok).error());
        }
    }
    MergedFlat merged = merge_flat(std::move(list));

    auto animated = sf::Document<AnimationSections>::parse_with(text, true);
    if (!animated) return std::unexpected(Error{Error::Parse{std::move(animated).error()}});
    if (!records.empty()) {
        auto loader = [&](const fs::path& path, bool refresh) -> std::optional<std::string> {
            if (!reader) return std::nullopt;
            return reader(path, refresh);
        };
        // A new set, because the first pass has already marked the files it reached, and they must
        // be visited again for their animations.
        sf::imports::Visited visited;
        for (const auto& record : records) {
            auto ok = sf::imports::load_import(animated->sections, base, record.path, record.alias, record.refresh,
                                               false, true, loader, visited);
            if (!ok) return std::unexpected(Error{Error::Parse{std::move(ok).error()}});
        }
    }
    // merged is still alive here, which the point views need.
    return parse::finalize(merged.points, merged.paths, animated->sections.animations.items);
}

} // namespace game_shapes::imports

namespace game_shapes {

// With an empty reader no file is opened: collect_flat returns before reading, so only the text's
// own points and paths count.
std::expected<Shapes, Error> Shapes::from_str(std::string_view text) {
    return imports::resolve_imports_with(text, std::nullopt, imports::Reader{});
}

} // namespace game_shapes
