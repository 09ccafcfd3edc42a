/*
 * Builds and words the errors of the track grammar. Each ParseError factory sets the kind and just
 * the fields that kind uses, leaving the others at their defaults, and message() later switches on
 * the kind to pick which fields to print. The two body errors carry nothing but a kind, so their
 * texts are fixed.
 */
#include "audio/track/parse_error.h"

#include <fmt/format.h>

#include "base/paths.h"

namespace sulvane {

ParseError ParseError::at(std::size_t line, std::string message) {
    ParseError e;
    e.kind = Kind::Line;
    e.line = line;
    e.message_text = std::move(message);
    return e;
}

ParseError ParseError::document(std::string message) {
    ParseError e;
    e.kind = Kind::Document;
    e.message_text = std::move(message);
    return e;
}

ParseError ParseError::import_read(std::filesystem::path path, std::string error) {
    ParseError e;
    e.kind = Kind::ImportRead;
    e.path = std::move(path);
    e.error = std::move(error);
    return e;
}

ParseError ParseError::import_download(std::string url, std::string message) {
    ParseError e;
    e.kind = Kind::ImportDownload;
    e.url = std::move(url);
    e.message_text = std::move(message);
    return e;
}

std::string ParseError::message() const {
    // There is no default label, so compilers that check enum switches can point out a Kind added
    // without a text.
    switch (kind) {
    case Kind::Line: return fmt::format("line {}: {}", line, message_text);
    case Kind::Document: return message_text;
    case Kind::ImportRead: return fmt::format("import '{}': read error: {}", base::display(path), error);
    case Kind::ImportDownload: return fmt::format("import download '{}': {}", url, message_text);
    }
    // Reached only if kind holds a value outside the enumerators.
    return message_text;
}

std::string LayerBodyError::message() const {
    switch (kind) {
    case Kind::CurveWithoutNote: return "indented pitch/volume curve without a preceding note";
    case Kind::OverrideWithoutPlacement: return "indented override without a preceding motif or subtrack instance";
    }
    return {};
}

std::string MotifBodyError::message() const {
    switch (kind) {
    case Kind::NonCurveIndent: return "indented motif line must be a 'pitch'/'volume' curve";
    case Kind::CurveWithoutNote: return "indented curve without a preceding motif note";
    }
    return {};
}

} // namespace sulvane
