// The error of the track grammar, and the two structural errors of layer and motif bodies. Each
// has a display text, so it travels boxed inside section_format::ParseError.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace sulvane {

struct ParseError {
    enum class Kind : unsigned char { Line, Document, ImportRead, ImportDownload };
    Kind kind = Kind::Line;
    std::size_t line = 0;       // Line: 1-based, 0 when no line applies
    std::string message_text;   // Line, Document, ImportDownload
    std::filesystem::path path; // ImportRead
    std::string error;          // ImportRead: the system's error text
    std::string url;            // ImportDownload

    [[nodiscard]] static ParseError at(std::size_t line, std::string message);
    [[nodiscard]] static ParseError document(std::string message);
    [[nodiscard]] static ParseError import_read(std::filesystem::path path, std::string error);
    [[nodiscard]] static ParseError import_download(std::string url, std::string message);
    // The text shown: "line {}: {}", the message alone, "import '{}': read error: {}" or
    // "import download '{}': {}".
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

struct LayerBodyError {
    enum class Kind : unsigned char { CurveWithoutNote, OverrideWithoutPlacement };
    Kind kind = Kind::CurveWithoutNote;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const LayerBodyError&, const LayerBodyError&) = default;
};

struct MotifBodyError {
    enum class Kind : unsigned char { NonCurveIndent, CurveWithoutNote };
    Kind kind = Kind::NonCurveIndent;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const MotifBodyError&, const MotifBodyError&) = default;
};

} // namespace sulvane
