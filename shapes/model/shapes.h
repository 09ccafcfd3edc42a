// The in-memory form of a 2D shape document: named points (plain or offset from an edge), paths
// drawn through them by point index, and animations whose frames move points. Also the stroke
// words and the error of reading shape text. Reading is imports.h and parse.h, writing write.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/inline_list.h"
#include "documents/shared_list.h"
#include "section_format/parse_error.h"
#include "section_format/simple_color.h"
#include "shapes/model/name.h"
#include "shapes/model/ordered_map.h"
#include "shapes/model/vector.h"

namespace game_shapes {

using ga2::vector::Vector;
using simple_color::Color;

enum class AnchorEdge : std::uint8_t { Start, Center, End };

// The edge words of one axis: left/center/right, or top/center/bottom when vertical.
[[nodiscard]] std::string_view edge_word(AnchorEdge edge, bool vertical);

struct PointAnchor {
    std::optional<AnchorEdge> x;
    std::optional<AnchorEdge> y;
    friend bool operator==(const PointAnchor&, const PointAnchor&) = default;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// What failed to read as a cap or join word.
struct WordError {
    std::string_view kind; // "line cap" or "line join"
    std::string text;
    [[nodiscard]] std::string message() const;
};

// Exactly the three lower-case words; no trimming.
[[nodiscard]] std::expected<LineCap, WordError> parse_line_cap(std::string_view word);
[[nodiscard]] std::expected<LineJoin, WordError> parse_line_join(std::string_view word);
[[nodiscard]] std::string_view to_string(LineCap cap);
[[nodiscard]] std::string_view to_string(LineJoin join);

struct Stroke {
    Color color;
    float width = 1.0f;
    LineCap cap_start = LineCap::Round;
    LineCap cap_end = LineCap::Round;
    LineJoin join = LineJoin::Round;
    // Widths compare as f32, so a NaN width is never equal.
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// A point's index as commands hold it: four bytes, since a path's commands are most of a parsed
// document and the points map numbers its entries in 32 bits anyway.
using PointIndex = std::uint32_t;

// One drawing step over point indices (16 bytes).
struct Command {
    struct Move {
        PointIndex to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Line {
        PointIndex to;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Quad {
        PointIndex control, to;
        friend bool operator==(const Quad&, const Quad&) = default;
    };
    struct Cubic {
        PointIndex control1, control2, to;
        friend bool operator==(const Cubic&, const Cubic&) = default;
    };
    struct Close {
        friend bool operator==(const Close&, const Close&) = default;
    };
    std::variant<Move, Line, Quad, Cubic, Close> step;

    // New indices from `map` (indexed by old index); none when an operand is beyond it or unmapped.
    [[nodiscard]] std::optional<Command> remap(std::span<const std::optional<std::size_t>> map) const;
    friend bool operator==(const Command&, const Command&) = default;
};
static_assert(sizeof(Command) == 16);

struct ShapePath {
    Name name;
    std::optional<Color> fill;
    std::optional<Stroke> stroke;
    // Most paths are four steps or fewer (a triangle is M L L Z): kept inside the path.
    base::InlineList<Command, 4> commands;
    friend bool operator==(const ShapePath&, const ShapePath&) = default;
};

struct Frame {
    OrderedMap<std::size_t, Vector> offsets; // point index to its position in this frame
    float duration = 0.0f;                    // seconds
    // Durations as f32, offsets as maps (order not considered).
    friend bool operator==(const Frame& a, const Frame& b) {
        return a.duration == b.duration && a.offsets.same_entries(b.offsets);
    }
};

struct Animation {
    std::vector<Frame> frames;
    friend bool operator==(const Animation&, const Animation&) = default;
};

// The error of reading and resolving shape text.
class Error {
public:
    struct Parse {
        section_format::ParseError error;
    };
    struct RootUnreadable {
        std::string path;
    };
    struct NotUtf8 {
        std::string path;
    };
    struct Import {
        std::string path;
        std::shared_ptr<const Error> inner;
    };
    struct NoPoints {};
    struct UnknownPoint {
        std::string owner, point;
    };
    struct AnchorMismatch {
        std::string animation, point;
    };
    struct NoDrawCommands {
        std::string path;
    };
    struct FrameOutOfSequence {
        std::string animation, label;
    };
    using Kind = std::variant<Parse, RootUnreadable, NotUtf8, Import, NoPoints, UnknownPoint, AnchorMismatch,
                              NoDrawCommands, FrameOutOfSequence>;

    Error(Kind kind) : kind_(std::move(kind)) {}
    [[nodiscard]] static Error import(std::string path, Error inner) {
        return Kind{Import{std::move(path), std::make_shared<const Error>(std::move(inner))}};
    }

    [[nodiscard]] const Kind& kind() const { return kind_; }
    template <class V> [[nodiscard]] const V* as() const { return std::get_if<V>(&kind_); }
    [[nodiscard]] std::string message() const;

private:
    Kind kind_;
};

struct Shapes {
    OrderedMap<Name, Vector> points; // a point's place is its index
    // First drawn first; shared between copies until one changes them (documents/shared_list.h),
    // so the edited shapes, their undo history and a view's copy hold one set.
    pellock::SharedList<ShapePath> paths;
    OrderedMap<std::string, Animation> animations;
    OrderedMap<std::string, PointAnchor> anchors; // only points with an anchored axis

    // The text's own content: import lines are recognised but nothing is read.
    [[nodiscard]] static std::expected<Shapes, Error> from_str(std::string_view text);

    [[nodiscard]] std::vector<Vector> base_points() const;
    [[nodiscard]] std::optional<std::size_t> point_index(std::string_view name) const;
    // Removes the points and whatever refers to them, renumbering the rest.
    void remove_points(std::span<const std::size_t> indices);

    // One command of a draw line (" M a", " C b c d", " Z"); an index without a point is "?".
    void write_command(std::string& out, const Command& command) const;
    // The whole document as text.
    [[nodiscard]] std::string to_string() const;
};

} // namespace game_shapes

template <> struct fmt::formatter<game_shapes::Error> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const game_shapes::Error& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
