// The item readers of a shapes text: path items of "# Paths" and animation items of
// "# Animations" with their "###" frames, their errors, and the stroke line writer.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "section_format/grammar.h"
#include "section_format/parse_error.h"
#include "shapes/model/shapes.h"

namespace game_shapes::sections {

using section_format::ParseError;

// A "##" block under "# Points": accepted, never read.
struct PointsPlaceholder {
    static constexpr bool reads_nested_blocks = true;
    [[nodiscard]] static std::expected<PointsPlaceholder, ParseError> from_block(const section_format::Instance&) {
        return PointsPlaceholder{};
    }
};

// A draw step over point names.
struct DrawCommand {
    struct Move {
        std::string to;
    };
    struct Line {
        std::string to;
    };
    struct Quad {
        std::string control, to;
    };
    struct Cubic {
        std::string control1, control2, to;
    };
    struct Close {};
    std::variant<Move, Line, Quad, Cubic, Close> step;
};

struct PathError {
    enum class Kind { Fill, Stroke, Draw, Unknown } kind;
    std::string text;
    [[nodiscard]] std::string message() const;
};

struct Path {
    std::optional<std::vector<DrawCommand>> draw;
    std::optional<Color> fill;
    std::optional<Stroke> stroke;

    // Item-relative "line {}: {}" errors.
    [[nodiscard]] static std::expected<Path, ParseError> parse(std::span<const std::string> lines);
};

struct AnimationError {
    enum class Kind { MissingDuration, Duration, Line } kind;
    std::string text;
    [[nodiscard]] std::string message() const;
};

struct FrameEntry {
    std::string point;
    Vector position;
    PointAnchor anchor;
};

struct AnimationFrame {
    std::vector<FrameEntry> entries;
    std::string label;
    float duration = 0.0f;
};

// One "###" block; its errors carry the block's own line number, whichever line is at fault.
[[nodiscard]] std::expected<AnimationFrame, ParseError> parse_frame(const section_format::Instance& block);

struct Animation {
    static constexpr bool reads_nested_blocks = true;
    std::vector<AnimationFrame> frames;
    [[nodiscard]] static std::expected<Animation, ParseError> from_block(const section_format::Instance& block);
};

// "stroke {colour} {width}" with the caps and join that are not round, and a line end.
[[nodiscard]] std::string write_stroke(const Stroke& stroke);

} // namespace game_shapes::sections
