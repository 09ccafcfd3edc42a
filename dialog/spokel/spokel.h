// The strict reader of ".pk" dialog scripts: "#" headers name sequences, blank lines and speaker
// lines cut boxes, indented "-" lines are events nested by two spaces per level. It reads one file
// or a folder tree of them and stops at the first error. The parameter and change types are the
// caller's: they turn full event names and value texts into whatever the caller records.
#pragma once

#include "dialog/spokel/error.h"

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace spokel {

using NamePath = std::vector<std::string>;

template <class P, class Context>
concept DialogParameter = std::equality_comparable<P> && requires(const P& p) {
    { std::hash<P>{}(p) } -> std::convertible_to<std::size_t>;
} && requires(std::string_view name, Context& context) {
    { P::create(name, context) } -> std::convertible_to<std::optional<P>>;
};

template <class C, class P, class Context>
concept DialogChange = requires(const P& p, std::string_view value, Context& context) {
    { C::value_change(p, value, context) } -> std::convertible_to<C>;
};

template <class P> struct DialogLine {
    std::string text;
    std::unordered_set<P> parameters;
};

template <class P> struct DialogBlock {
    std::vector<DialogLine<P>> lines;
    std::string name;
    std::unordered_set<P> parameters;

    [[nodiscard]] bool empty() const { return name.empty() && parameters.empty() && lines.empty(); }
};

template <class P, class C> struct DialogSequence;

template <class M, class P, class C>
concept DialogMap = requires(M& map, NamePath path, DialogSequence<P, C> sequence) {
    map.add(std::move(path), std::move(sequence));
};

// The list form of a map: sequences in reading order, name paths dropped.
template <class P, class C> struct SequenceList {
    std::vector<DialogSequence<P, C>> sequences;
    void add(NamePath, DialogSequence<P, C> sequence) { sequences.push_back(std::move(sequence)); }
};

namespace detail {

// The whole file as UTF-8 text, split into lines ("\r\n" read as "\n"). Only regular files below
// the cap are read, so a device or a named pipe cannot block or flood the reader.
[[nodiscard]] std::expected<std::vector<std::string>, ParsingError> read_lines(const std::filesystem::path& path);
[[nodiscard]] std::vector<std::string> split_lines(std::string_view text);

// Walks `path` as the folder walk describes and calls `file` for every path to read as a file,
// with its name path. Folders already entered (by device and inode) are not entered again.
using FileVisitor = std::function<std::optional<ParsingError>(const std::filesystem::path&, const NamePath&)>;
[[nodiscard]] std::optional<ParsingError> walk(const std::filesystem::path& path, const NamePath& names,
                                               const FileVisitor& file);

// One classified line of a script.
struct Line {
    enum class Kind { Header, Blank, Event, Speaker, Text } kind;
    std::size_t level = 0;  // header level, or leading spaces of an event line
    std::string_view name;  // header name, speaker name, event name
    std::string_view text;  // spoken text, text line, event value (empty: no value)
    char mark = 0;          // '!' or ':' removed from an event name
};
[[nodiscard]] std::expected<Line, ParsingError> classify(std::string_view line);

[[nodiscard]] std::string join_event_name(const std::vector<std::string>& stack, std::string_view name);

} // namespace detail

template <class P, class C> struct DialogSequence {
    std::vector<DialogBlock<P>> blocks;
    std::unordered_map<P, std::vector<C>> changes;

    template <class Context>
        requires DialogParameter<P, Context> && DialogChange<C, P, Context>
    [[nodiscard]] static std::expected<std::vector<DialogSequence>, ParsingError>
    map_from_path(const std::filesystem::path& path, Context& context) {
        SequenceList<P, C> list;
        if (auto error = named_fill_map_from_path(path, list, NamePath{}, context)) return std::unexpected(*error);
        return std::move(list.sequences);
    }

    template <class Map, class Context>
        requires DialogMap<Map, P, C> && DialogParameter<P, Context> && DialogChange<C, P, Context>
    [[nodiscard]] static std::optional<ParsingError> named_fill_map_from_path(const std::filesystem::path& path,
                                                                              Map& map, const NamePath& names,
                                                                              Context& context) {
        return detail::walk(path, names, [&](const std::filesystem::path& file, const NamePath& file_names) {
            return fill_map_from_file(file, file_names, map, context);
        });
    }

    template <class Map, class Context>
        requires DialogMap<Map, P, C> && DialogParameter<P, Context> && DialogChange<C, P, Context>
    [[nodiscard]] static std::optional<ParsingError> fill_map_from_file(const std::filesystem::path& path,
                                                                        const NamePath& names, Map& map,
                                                                        Context& context) {
        if (path.extension() != ".pk") return std::nullopt;
        auto lines = detail::read_lines(path);
        if (!lines) return lines.error();
        return fill_map_from_lines(*lines, names, map, context);
    }

    // The line rules over text already in memory.
    template <class Map, class Context>
        requires DialogMap<Map, P, C> && DialogParameter<P, Context> && DialogChange<C, P, Context>
    [[nodiscard]] static std::optional<ParsingError> fill_map_from_lines(const std::vector<std::string>& lines,
                                                                         const NamePath& names, Map& map,
                                                                         Context& context) {
        std::vector<std::string> headers;
        std::vector<std::string> events;
        DialogSequence sequence;
        DialogBlock<P> box;
        // Parameters changed since the last spoken line: a second change of one is a duplicate.
        std::unordered_set<P> changed;
        auto close_box = [&] {
            if (!box.empty()) sequence.blocks.push_back(std::move(box));
            box = DialogBlock<P>{};
        };
        auto hand_over = [&] {
            if (!sequence.blocks.empty()) {
                NamePath full = names;
                full.insert(full.end(), headers.begin(), headers.end());
                map.add(std::move(full), std::move(sequence));
            }
            sequence = DialogSequence{};
        };
        for (const std::string& raw : lines) {
            auto line = detail::classify(raw);
            if (!line) return line.error();
            switch (line->kind) {
            case detail::Line::Kind::Header:
                if (line->level > headers.size() + 1)
                    return ParsingError{ParsingError::Kind::SubheaderWithoutHeader, {}, {}};
                close_box();
                hand_over();
                changed.clear();
                headers.resize(line->level - 1);
                headers.emplace_back(line->name);
                break;
            case detail::Line::Kind::Blank:
                close_box();
                break;
            case detail::Line::Kind::Event: {
                std::size_t level = line->level / 2;
                if (level > events.size()) return ParsingError{ParsingError::Kind::InvalidIndentationLevel, {}, {}};
                events.resize(level);
                if (line->mark == ':') {
                    events.emplace_back(line->name);
                    break;
                }
                std::string full = detail::join_event_name(events, line->name);
                events.emplace_back(line->name);
                std::optional<P> parameter = P::create(full, context);
                if (!parameter) break;
                if (line->text.empty()) {
                    box.parameters.insert(std::move(*parameter));
                    break;
                }
                if (!changed.insert(*parameter).second)
                    return ParsingError{ParsingError::Kind::DuplicateChange, {}, full};
                C change = C::value_change(*parameter, line->text, context);
                sequence.changes[std::move(*parameter)].push_back(std::move(change));
                break;
            }
            case detail::Line::Kind::Speaker:
                events.clear();
                close_box();
                box.name = std::string(line->name);
                if (!line->text.empty()) {
                    box.lines.push_back(DialogLine<P>{std::string(line->text), std::move(box.parameters)});
                    box.parameters.clear();
                    changed.clear();
                }
                break;
            case detail::Line::Kind::Text:
                events.clear();
                box.lines.push_back(DialogLine<P>{std::string(line->text), std::move(box.parameters)});
                box.parameters.clear();
                changed.clear();
                break;
            }
        }
        close_box();
        hand_over();
        return std::nullopt;
    }
};

} // namespace spokel
