// The line ending a text file is written in. Formats print "\n"; a document of a line-based format
// whose file ends its lines in "\r\n" writes "\r\n" on every line, the edited and new ones too, so
// that a save changes only what was edited.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellock {

enum class LineEnding : std::uint8_t { Lf, Crlf };

// A format whose files are lines of text (`static constexpr bool keeps_line_ending = true;`): its
// documents keep the line ending of the file they read.
template <class T>
concept KeepsLineEnding = requires { requires T::keeps_line_ending; };

// The text's line ending: Crlf when every line end in it is "\r\n", Lf when any is a bare "\n",
// none when it has no line end to tell by (then the document keeps what it had).
[[nodiscard]] inline std::optional<LineEnding> line_ending_of(std::string_view text) {
    std::size_t at = text.find('\n');
    if (at == std::string_view::npos) return std::nullopt;
    for (; at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return LineEnding::Lf;
    }
    return LineEnding::Crlf;
}

// Whether a reader that holds a text's lines may take the "\r" off every line end: the text is in
// CRLF and no line of it ends in a "\r" of its own before its "\r\n" ("o\r\r\n"). The LF text of
// the lines of such a file, "o\r" with one "\r" taken off, would read back as CRLF and lose
// that "\r"; its lines are held whole instead, with every "\r" they end in.
[[nodiscard]] inline bool line_ends_come_off(std::string_view text) {
    if (line_ending_of(text) != LineEnding::Crlf) return false;
    return text.find("\r\r\n") == std::string_view::npos;
}

// A format whose stored form may hold the file's own line ends (`static constexpr bool
// stores_line_ends = true;`): a CRLF file's lines can end in "\r\n" there already, and only the
// lines that end in a bare "\n" (those it added, or all of them when it took the "\r"s off)
// get their "\r".
template <class T>
concept StoresLineEnds = requires { requires T::stores_line_ends; };

// `text`, printed with "\n" line ends, as written in `ending`: for Crlf every "\n" becomes
// "\r\n", so a line that itself ends in "\r" (read from "\r\r\n") keeps it; Lf leaves the text
// alone.
[[nodiscard]] inline std::string with_line_ending(std::string text, LineEnding ending) {
    if (ending == LineEnding::Lf) return text;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines == 0) return text;
    std::string out;
    out.reserve(text.size() + lines);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// `text`, a file's text with its own line ends, as written in `ending`: for Crlf every bare "\n"
// becomes "\r\n" and the lines that end in "\r\n" stay as they are; Lf leaves the text alone.
[[nodiscard]] inline std::string with_bare_lines_ended(std::string text, LineEnding ending) {
    if (ending == LineEnding::Lf) return text;
    std::size_t bare = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
    if (bare == 0) return text;
    std::string out;
    out.reserve(text.size() + bare);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace pellock
