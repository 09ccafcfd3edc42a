/*
 * Turns point texts, path items and animation items into a `Shapes` whose commands and frames
 * refer to points by index instead of by name. `finalize` drives it in a fixed order: points and
 * their anchors first, because the path and animation steps look names up in them, then paths,
 * then animations. The first failure at any stage is returned as an `Error`, and the partly built
 * result is dropped.
 */
#include "shapes/model/parse.h"

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "shapes/model/words.h"

namespace game_shapes::parse {

std::string PointError::message() const { return fmt::format("invalid point coordinates '{}'", value); }

namespace {

// The edge words depend on the axis: "left" read as a vertical coordinate gives nothing, while
// "center" fits both.
std::optional<AnchorEdge> edge_from_word(std::string_view word, bool vertical) {
    if (word == "center") return AnchorEdge::Center;
    if (word == (vertical ? "top" : "left")) return AnchorEdge::Start;
    if (word == (vertical ? "bottom" : "right")) return AnchorEdge::End;
    return std::nullopt;
}

} // namespace

// Tries the word as a plain number first, so a negative number such as "-5" is not split at its
// sign. Otherwise the first sign parts the edge word from its offset: "right-10" has its sign at 5
// and gives the End edge with -10, and a bare "center" gives offset 0.
std::optional<Coordinate> coordinate(std::string_view word, bool vertical) {
    if (auto number = base::parse_f32(word)) return Coordinate{std::nullopt, *number};
    const std::size_t sign = word.find_first_of("+-");
    // A leading sign leaves no edge word before it, and the word has already failed as a number.
    if (sign == 0) return std::nullopt;
    float offset = 0.0f;
    std::string_view edge_text = word;
    if (sign != std::string_view::npos) {
        auto number = base::parse_f32(word.substr(sign));
        if (!number) return std::nullopt;
        offset = *number;
        edge_text = word.substr(0, sign);
    }
    auto edge = edge_from_word(edge_text, vertical);
    if (!edge) return std::nullopt;
    return Coordinate{*edge, offset};
}

namespace {

using section_format::Named;

// The index holds only while the order of the points stays as it is, so all points must be in
// place before the first call. `owner` serves the error alone.
std::expected<PointIndex, Error> resolve(const Shapes& shapes, const std::string& name, const std::string& owner) {
    auto index = shapes.points.index_of(name);
    if (!index) return std::unexpected(Error{Error::UnknownPoint{owner, name}});
    return static_cast<PointIndex>(*index);
}

// Names are looked up in the order they are drawn, controls before the end point, so the error
// names the first one missing.
std::expected<Command, Error> resolve_command(const Shapes& shapes, const sections::DrawCommand& command,
                                              const std::string& owner) {
    using D = sections::DrawCommand;
    return std::visit(
        [&](const auto& s) -> std::expected<Command, Error> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, D::Move> || std::is_same_v<S, D::Line>) {
                auto to = resolve(shapes, s.to, owner);
                if (!to) return std::unexpected(to.error());
                if constexpr (std::is_same_v<S, D::Move>) return Command{Command::Move{*to}};
                else return Command{Command::Line{*to}};
            } else if constexpr (std::is_same_v<S, D::Quad>) {
                auto control = resolve(shapes, s.control, owner);
                if (!control) return std::unexpected(control.error());
                auto to = resolve(shapes, s.to, owner);
                if (!to) return std::unexpected(to.error());
                return Command{Command::Quad{*control, *to}};
            } else if constexpr (std::is_same_v<S, D::Cubic>) {
                auto c1 = resolve(shapes, s.control1, owner);
                if (!c1) return std::unexpected(c1.error());
                auto c2 = resolve(shapes, s.control2, owner);
                if (!c2) return std::unexpected(c2.error());
                auto to = resolve(shapes, s.to, owner);
                if (!to) return std::unexpected(to.error());
                return Command{Command::Cubic{*c1, *c2, *to}};
            } else {
                // Every step type not matched above ends here, so a new kind of step needs its own
                // branch or it becomes a Close.
                return Command{Command::Close{}};
            }
        },
        command.step);
}

std::expected<ShapePath, Error> finalize_path(const Shapes& shapes, const Named<sections::Path>& item) {
    // Only an absent `draw` is an error; one that is present but empty yields a path without
    // commands.
    if (!item.value.draw) return std::unexpected(Error{Error::NoDrawCommands{item.name}});
    ShapePath path{item.name, item.value.fill, item.value.stroke, {}};
    path.commands.reserve(item.value.draw->size());
    for (const auto& command : *item.value.draw) {
        auto resolved = resolve_command(shapes, command, item.name);
        if (!resolved) return std::unexpected(resolved.error());
        path.commands.push_back(*resolved);
    }
    return path;
}

std::expected<Animation, Error> finalize_animation(const Shapes& shapes, const Named<sections::Animation>& item) {
    Animation animation;
    animation.frames.reserve(item.value.frames.size());
    std::size_t expected = 0;
    for (const auto& source : item.value.frames) {
        auto number = base::parse_usize(source.label);
        // Labels must count up from 0 in the order of the frames: with 0, 1, 3 the third frame
        // fails, since 2 is expected.
        if (!number || *number != expected)
            return std::unexpected(Error{Error::FrameOutOfSequence{item.name, source.label}});
        ++expected;
        Frame frame;
        for (const auto& entry : source.entries) {
            auto index = shapes.points.index_of(entry.point);
            if (!index) return std::unexpected(Error{Error::UnknownPoint{item.name, entry.point}});
            const PointAnchor* anchor = shapes.anchors.find(entry.point);
            // A frame must place a point against the same edges as the point's own definition, on
            // both axes. A point without an entry in `anchors` counts as having the default
            // anchor.
            if (entry.anchor != (anchor ? *anchor : PointAnchor{}))
                return std::unexpected(Error{Error::AnchorMismatch{item.name, entry.point}});
            // A point listed twice in one frame keeps the later position.
            frame.offsets.insert_or_assign(*index, entry.position);
        }
        frame.duration = source.duration;
        animation.frames.push_back(std::move(frame));
    }
    return animation;
}

} // namespace

std::expected<Shapes, Error> finalize(const PointTexts& points, const std::vector<Named<sections::Path>>& paths,
                                      const std::vector<Named<sections::Animation>>& animations) {
    Shapes shapes;
    shapes.points.reserve(points.size());
    for (const auto& [name, value] : points) {
        // The first two words; further words are ignored.
        std::size_t pos = 0;
        const std::string_view first = words::next_word(value, pos);
        const std::string_view second = words::next_word(value, pos);
        std::optional<Coordinate> x, y;
        if (!first.empty() && !second.empty()) {
            x = coordinate(first, false);
            y = coordinate(second, true);
        }
        // Fewer than two words leave both coordinates unset, so they end in the same error as an
        // unreadable word.
        if (!x || !y)
            return std::unexpected(Error{Error::Parse{section_format::ParseError::in_section(PointError{std::string(value)})}});
        shapes.points.insert_or_assign(std::string(name), Vector{x->value, y->value});
        // Stored only when at least one axis names an edge; `finalize_animation` relies on a
        // missing entry meaning none.
        if (x->edge || y->edge) shapes.anchors.insert_or_assign(std::string(name), PointAnchor{x->edge, y->edge});
    }
    // Checked before the paths, so a text without points reports that rather than an unknown
    // point.
    if (shapes.points.empty()) return std::unexpected(Error{Error::NoPoints{}});
    shapes.paths.reserve(paths.size());
    for (const auto& item : paths) {
        auto path = finalize_path(shapes, item);
        if (!path) return std::unexpected(path.error());
        shapes.paths.push_back(std::move(*path));
    }
    for (const auto& item : animations) {
        auto animation = finalize_animation(shapes, item);
        if (!animation) return std::unexpected(animation.error());
        // A later animation of the same name replaces the earlier one, whereas paths are appended
        // even when names repeat.
        shapes.animations.insert_or_assign(item.name, std::move(*animation));
    }
    return shapes;
}

} // namespace game_shapes::parse
