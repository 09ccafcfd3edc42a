// The `.brdx` story text reader: aspect declarations before the first header, then "#" headers
// naming groups and events, each event followed by condition lines; blank lines separate an
// event's alternatives. Aspects and values are created on first mention; the model holds indices
// and the names stand beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/inline_list.h"
#include "story_graph/braidline/braidline.h"
#include "story_graph/conditions/conditions.h"

namespace braidline_parser {

struct ConditionParsingError {
    enum class Kind { InvalidCharacter, InvalidCondition } kind;
    char32_t character = 0;
    [[nodiscard]] std::string to_string() const;
};

struct AspectAddingError {
    enum class Kind { AlreadyExists, InvalidCharacter } kind;
    char32_t character = 0;
    [[nodiscard]] std::string to_string() const;
};

struct AspectExpressionError {
    enum class Kind { AddingAspect, InvalidAspectDefault } kind;
    AspectAddingError adding{};
    std::string text;
    [[nodiscard]] std::string to_string() const;
};

enum class ErrorKindTag {
    LineParsing,
    ExpressionParsing,
    ConflictingCondition,
    InvalidCharacterInEventName,
    AddingAspectExpression,
    SubheaderWithoutHeader,
    // A crafted file could otherwise expand into billions of alternatives and hang the reader.
    TooManyAlternatives,
    // Many events near that bound, or long alternatives multiplied, would still hold the reader
    // for minutes: the whole file's expansion has a bound too.
    StoryTooLarge,
};

struct ErrorKind {
    explicit ErrorKind(ErrorKindTag t) : tag(t) {}
    ErrorKindTag tag;
    std::optional<conditions::ParseError<ConditionParsingError>> expression;
    braidline::InvalidChangeError conflict = braidline::InvalidChangeError::DuplicateAspect;
    char32_t character = 0;
    std::optional<AspectExpressionError> aspect;
    [[nodiscard]] std::string to_string() const;
};

struct Error {
    ErrorKind kind;
    std::size_t line = 0;
    // "Line {}: {}"
    [[nodiscard]] std::string to_string() const;
};

// Past this many alternatives of one event the reader stops with an error.
inline constexpr std::size_t max_alternatives = 4096;
// What the conditions of the whole file may expand to: alternatives, and changes written while
// expanding (every intermediate product counted).
inline constexpr std::size_t max_story_alternatives = 65536;
inline constexpr std::size_t max_story_changes = std::size_t{1} << 18;

struct AspectNames {
    std::string name;
    std::vector<std::string> values;
};

struct NamedBraidlineInfo {
    braidline::BraidlineInfo info;
    std::vector<std::vector<std::string>> event_paths;
    std::vector<AspectNames> aspect_names;
};

// One event's alternatives, in the form the editable graph keeps them: most events have one.
using EventAlternatives = base::InlineList<braidline::ChangeList, 1>;

// What the reader found, without the model: per event its alternatives as lists of changes in
// stored order (each holding just its changes), with the names of `NamedBraidlineInfo`. An event's
// path is its name after its group path, which the events under one header share: `groups` holds
// each run of equal group paths once. Reading into these lists checks the alternatives as the model
// would, and fails alike.
struct StoryLists {
    std::vector<EventAlternatives> alternatives;
    std::vector<std::string> event_names;
    std::vector<std::uint32_t> event_groups;
    std::vector<std::vector<std::string>> groups;
    std::vector<AspectNames> aspect_names;

    // The path of event `e`, as `NamedBraidlineInfo::event_paths` holds it.
    [[nodiscard]] std::vector<std::string> event_path(std::size_t e) const;
    // Appends an event's name and group path from its whole path.
    void add_path(std::span<const std::string> path);
};

// The name rule: letters and digits of any script, spaces, "-" and "_"; the first other character.
[[nodiscard]] std::optional<char32_t> invalid_name_character(std::string_view name);

[[nodiscard]] std::expected<NamedBraidlineInfo, Error> parse_braidline(std::string_view text);
[[nodiscard]] std::expected<StoryLists, Error> parse_braidline_lists(std::string_view text);

} // namespace braidline_parser
