// The Draw tool's document: a list of finished strokes, stored as a shapes text in which every
// stroke is one path through generated points, followed by a "Strokes" section with what the
// shape model cannot hold (pressures, average pressure, passes). Other tools' sections of the
// file are kept and written back after the drawing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "section_format/document.h"
#include "section_format/section.h"
#include "shapes/draw_tool/stroke.h"

namespace vector_draw::stroke {

struct BadStroke {
    enum class Kind { Line, Missing } kind;
    std::string text; // the whole trimmed line, or the missing key
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug() const; // Line("...") or Missing("...")
};

// One item of the "Strokes" section.
struct StrokeData {
    static constexpr std::string_view TITLE = "Strokes";
    std::vector<float> pressures;
    float average = 0.0f;
    std::uint32_t passes = 0;

    [[nodiscard]] static std::expected<StrokeData, section_format::ParseError>
    parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
};

struct DrawingSections {
    section_format::SectionList<StrokeData> strokes;

    [[nodiscard]] std::expected<bool, section_format::ParseError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines,
                   std::vector<section_format::Instance>& children);
    void serialize(std::string& out) const { strokes.serialize(out); }
};

// The drawing text of the strokes (without foreign sections); the empty text for no strokes.
[[nodiscard]] std::string to_text(std::span<const FinishedStroke> strokes);
// None when the text is not a drawing.
[[nodiscard]] std::optional<std::vector<FinishedStroke>> from_text(std::string_view text);
// The top-level sections a drawing keeps verbatim: all but Strokes, Points, Paths and Animations.
[[nodiscard]] std::string foreign_sections(std::string_view text);
// White-space separated f32 numbers; none when one does not read.
[[nodiscard]] std::optional<std::vector<float>> numbers(std::string_view text);

struct Drawing {
    std::vector<FinishedStroke> strokes;
    std::string foreign;

    struct Error {
        [[nodiscard]] std::string message() const { return "not a drawing"; }
    };
    [[nodiscard]] static std::expected<Drawing, Error> load(std::string_view bytes,
                                                            const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
    friend bool operator==(const Drawing&, const Drawing&) = default;
};

} // namespace vector_draw::stroke
