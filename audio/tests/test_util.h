// Helpers shared by the track format tests: body lines from a text, and item round trips.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "section_format/grammar.h"

namespace track_test {

// The lines of a text cut at line feeds (a final line feed adds no empty line).
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (auto line : section_format::split_lines(text)) out.emplace_back(line);
    return out;
}

// Parses an item body and prints it back; the error's text instead when it fails.
template <class T> std::string round_trip(std::string_view body) {
    auto value = T::parse(lines_of(body));
    if (!value) return "error: " + value.error().message();
    std::string out;
    value->serialize(out);
    return out;
}

template <class T> std::string parse_error(std::string_view body) {
    auto value = T::parse(lines_of(body));
    if (value) return "parsed";
    return value.error().message();
}

} // namespace track_test
