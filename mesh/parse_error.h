// The error of every mesh document reader: a line error (the document line and a message), an
// imported file that failed to parse (its path and the nested error), or an imported file that is
// not UTF-8 text. Item readers only make line errors; import resolution makes the other two.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace game_mesh::parser {

class ParseError;

struct LineError {
    std::size_t line = 0;
    std::string message;
};

struct ImportError {
    std::string path;
    // Shared and never changed after construction, so copies of the error stay plain values.
    std::shared_ptr<const ParseError> source;
};

struct NonUtf8Error {
    std::string path;
};

class ParseError {
  public:
    using Kind = std::variant<LineError, ImportError, NonUtf8Error>;

    ParseError(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] static ParseError at_line(std::size_t line, std::string message);
    [[nodiscard]] static ParseError import(std::string path, ParseError source);
    [[nodiscard]] static ParseError non_utf8(std::string path);

    [[nodiscard]] const Kind& kind() const { return kind_; }
    [[nodiscard]] const LineError* line_error() const { return std::get_if<LineError>(&kind_); }
    [[nodiscard]] LineError* line_error() { return std::get_if<LineError>(&kind_); }
    // The nested error of an import failure, else none.
    [[nodiscard]] const ParseError* source() const;

    // "line {}: {}", "failed to parse imported file `{}`: {}", "imported file `{}` is not valid UTF-8 text".
    [[nodiscard]] std::string to_string() const;
    // The same text; lets the section format carry the error.
    [[nodiscard]] std::string message() const { return to_string(); }
    // The kind and then its fields by name: Line { line: 3, message: "..." }.
    [[nodiscard]] std::string debug_string() const;

    friend bool operator==(const ParseError& a, const ParseError& b);

  private:
    Kind kind_;
};

} // namespace game_mesh::parser
