/*
 * Builds, prints and compares the errors of the document readers, each holding one of three kinds
 * in a variant. An import error wraps the error of the file it names, so printing and comparing
 * recurse down the chain of imports until they reach a line or encoding error.
 */
#include "mesh/parse_error.h"

#include <fmt/format.h>

namespace game_mesh::parser {

ParseError ParseError::at_line(std::size_t line, std::string message) {
    return ParseError(LineError{line, std::move(message)});
}

// The nested error lives behind a pointer because a `ParseError` cannot directly contain another
// one.
ParseError ParseError::import(std::string path, ParseError source) {
    return ParseError(ImportError{std::move(path), std::make_shared<const ParseError>(std::move(source))});
}

ParseError ParseError::non_utf8(std::string path) {
    return ParseError(NonUtf8Error{std::move(path)});
}

// The pointer stays valid only while this error or a copy of it still shares the nested one.
const ParseError* ParseError::source() const {
    if (auto* import = std::get_if<ImportError>(&kind_)) return import->source.get();
    return nullptr;
}

std::string ParseError::to_string() const {
    if (auto* line = std::get_if<LineError>(&kind_))
        return fmt::format("line {}: {}", line->line, line->message);
    if (auto* import = std::get_if<ImportError>(&kind_)) {
        return fmt::format("failed to parse imported file `{}`: {}", import->path,
                           import->source->to_string());
    }
    return fmt::format("imported file `{}` is not valid UTF-8 text", std::get<NonUtf8Error>(kind_).path);
}

namespace {
// Quotes a text, putting a backslash before quotes and backslashes and writing a newline as `\n`.
// Other control characters pass through unchanged.
std::string debug_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}
} // namespace

std::string ParseError::debug_string() const {
    if (auto* line = std::get_if<LineError>(&kind_)) {
        return fmt::format("Line {{ line: {}, message: {} }}", line->line, debug_text(line->message));
    }
    if (auto* import = std::get_if<ImportError>(&kind_)) {
        return fmt::format("Import {{ path: {}, source: {} }}", debug_text(import->path),
                           import->source->debug_string());
    }
    return fmt::format("NonUtf8 {{ path: {} }}", debug_text(std::get<NonUtf8Error>(kind_).path));
}

// Comparing the kinds first means the `std::get` calls below cannot throw. Nested errors are
// compared by value, not by pointer.
bool operator==(const ParseError& a, const ParseError& b) {
    if (a.kind_.index() != b.kind_.index()) return false;
    if (auto* x = std::get_if<LineError>(&a.kind_)) {
        auto& y = std::get<LineError>(b.kind_);
        return x->line == y.line && x->message == y.message;
    }
    if (auto* x = std::get_if<ImportError>(&a.kind_)) {
        auto& y = std::get<ImportError>(b.kind_);
        return x->path == y.path && *x->source == *y.source;
    }
    return std::get<NonUtf8Error>(a.kind_).path == std::get<NonUtf8Error>(b.kind_).path;
}

} // namespace game_mesh::parser
