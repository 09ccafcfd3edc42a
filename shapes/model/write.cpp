/*
 * Turns shapes into text by comparing them with a base and writing the points, paths and
 * animations that the base lacks or holds differently. write_difference first collects what
 * differs in each of the three lists, then writes a section for each list that is not empty, so an
 * unchanged document adds nothing. Points and animation offsets share one position writer, which
 * pairs each coordinate with the anchor edge of its axis; path commands go through
 * Shapes::write_command, which turns point indices back into names. Shapes::to_string is the same
 * run against an empty Shapes.
 */
#include "shapes/model/write.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/unicode.h"
#include "shapes/model/sections.h"

namespace game_shapes {

namespace write {

// Each channel takes two digits, zero padded: {255, 0, 10, 255} gives FF000A, and an alpha of 128
// would add 80 at the end.
std::string color(const Color& c) {
    if (c.a == 255) return fmt::format("{:02X}{:02X}{:02X}", c.r, c.g, c.b);
    return fmt::format("{:02X}{:02X}{:02X}{:02X}", c.r, c.g, c.b, c.a);
}

std::string coordinate(float value, std::optional<AnchorEdge> edge, bool vertical) {
    if (!edge) return base::format_f32(value);
    std::string out(edge_word(*edge, vertical));
    // Holds for negative zero too, which leaves just the edge word.
    if (value == 0.0f) return out;
    // Tested before the sign, because a NaN may carry a sign bit and would then lose its plus.
    if (std::isnan(value)) {
        out += "+NaN";
    } else {
        if (!std::signbit(value)) out += '+';
        base::append_f32(out, value);
    }
    return out;
}

namespace {

// A null anchor writes both axes as plain numbers. With an anchor each axis still decides for
// itself, as either edge may be absent.
void write_position(std::string& out, std::string_view name, const Vector& position, const PointAnchor* anchor) {
    // A point line is read trimmed, but one that starts with "#" opens a section: a name read
    // from an indented line keeps its indent, so it reads back as the point it is.
    if (name.starts_with('#')) out += ' ';
    out += name;
    out += ' ';
    out += coordinate(position.x, anchor ? anchor->x : std::nullopt, false);
    out += ' ';
    out += coordinate(position.y, anchor ? anchor->y : std::nullopt, true);
    out += '\n';
}

// Points are matched by name, not by index, so one that merely changed its place in the list
// counts as the same. A NaN coordinate is unequal even to itself, so such a point counts as
// different.
bool point_differs(const Shapes& shapes, std::size_t index, const Shapes& base) {
    const auto& [name, position] = shapes.points.at(index);
    const Vector* theirs = base.points.find(name);
    if (!theirs || theirs->x != position.x || theirs->y != position.y) return true;
    const PointAnchor* mine = shapes.anchors.find(name);
    const PointAnchor* old = base.anchors.find(name);
    // If either is null, the pointers are equal just when both are: no anchor on both sides is no
    // difference, an anchor on one side is.
    if (!mine || !old) return mine != old;
    return *mine != *old;
}

} // namespace

// The name must be its own first word: "a b" has the head "a", one byte against three, and fails.
// The empty name is refused first, since its head would be just as long.
bool reads_back_as_point_name(std::string_view name) {
    return !name.empty() && base::split_first_white_space(name).head.size() == name.size();
}

// Uses the same test and writer as write_difference, so the line is the one the whole difference
// would hold, line end included.
std::optional<std::string> point_line(const Shapes& shapes, std::size_t index, const Shapes& base) {
    if (!point_differs(shapes, index, base)) return std::nullopt;
    const auto& [name, position] = shapes.points.at(index);
    std::string out;
    write_position(out, name, position, shapes.anchors.find(name));
    return out;
}

// What the base holds and the shapes lack leaves no trace in the output: removals are not written.
void write_difference(std::string& out, const Shapes& shapes, const Shapes& base) {
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < shapes.points.size(); ++i) {
        if (point_differs(shapes, i, base)) points.push_back(i);
    }
    // Equal paths have equal names, so each path is compared only with the base paths of its name.
    std::unordered_multimap<std::string_view, const ShapePath*> base_paths;
    base_paths.reserve(base.paths.size());
    // The keys view names and the values point at paths inside the base, so it must stay unchanged
    // while the map is in use.
    for (const auto& path : base.paths) base_paths.emplace(path.name, &path);
    std::vector<const ShapePath*> paths;
    for (const auto& path : shapes.paths) {
        // Names may repeat, so the base paths of this name are tried until one is equal. A match
        // is not used up: two equal paths here both match a single one in the base.
        auto [from, to] = base_paths.equal_range(path.name);
        bool found = false;
        for (auto it = from; it != to && !found; ++it) found = *it->second == path;
        if (!found) paths.push_back(&path);
    }
    std::vector<std::size_t> animations;
    for (std::size_t i = 0; i < shapes.animations.size(); ++i) {
        const auto& [name, animation] = shapes.animations.at(i);
        const Animation* theirs = base.animations.find(name);
        // An animation is compared and written whole, so one changed frame brings all its frames
        // along.
        if (!theirs || !(*theirs == animation)) animations.push_back(i);
    }

    // Set once a section is out, so that the blank line goes between sections and not before the
    // first.
    bool written = false;
    if (!points.empty()) {
        out += "# Points\n\n";
        for (std::size_t i : points) {
            const auto& [name, position] = shapes.points.at(i);
            write_position(out, name, position, shapes.anchors.find(name));
        }
        written = true;
    }
    if (!paths.empty()) {
        if (written) out += '\n';
        out += "# Paths\n";
        for (const ShapePath* path : paths) {
            out += "\n## ";
            out += path->name;
            out += "\n\n";
            if (path->fill) {
                out += "fill ";
                out += color(*path->fill);
                out += '\n';
            }
            if (path->stroke) out += sections::write_stroke(*path->stroke);
            // Written even for a path without commands; each command brings its own leading space.
            out += "draw";
            for (const auto& command : path->commands) shapes.write_command(out, command);
            out += '\n';
        }
        written = true;
    }
    if (!animations.empty()) {
        if (written) out += '\n';
        out += "# Animations\n";
        for (std::size_t i : animations) {
            const auto& [name, animation] = shapes.animations.at(i);
            out += "\n## ";
            out += name;
            out += '\n';
            for (std::size_t f = 0; f < animation.frames.size(); ++f) {
                const Frame& frame = animation.frames[f];
                fmt::format_to(std::back_inserter(out), "\n### {}\n\nduration ", f);
                base::append_f32(out, frame.duration);
                out += '\n';
                for (const auto& [index, position] : frame.offsets) {
                    // An offset refers to its point by index. One past the end is kept under the
                    // name "?", without an anchor to look up.
                    if (index < shapes.points.size()) {
                        const std::string_view point = shapes.points.at(index).first;
                        write_position(out, point, position, shapes.anchors.find(point));
                    } else {
                        write_position(out, "?", position, nullptr);
                    }
                }
            }
        }
    }
}

} // namespace write

// Appends a space and the letter, then a space and a name for each point, controls before the end:
// control b and end c give " Q b c".
void Shapes::write_command(std::string& out, const Command& command) const {
    auto name = [&](std::size_t index) {
        out += ' ';
        out += index < points.size() ? std::string_view(points.at(index).first) : std::string_view("?");
    };
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Command::Move>) {
                out += " M";
                name(s.to);
            } else if constexpr (std::is_same_v<S, Command::Line>) {
                out += " L";
                name(s.to);
            } else if constexpr (std::is_same_v<S, Command::Quad>) {
                out += " Q";
                name(s.control);
                name(s.to);
            } else if constexpr (std::is_same_v<S, Command::Cubic>) {
                out += " C";
                name(s.control1);
                name(s.control2);
                name(s.to);
            } else {
                // Takes whatever step has no branch above, so a new kind of step needs its own
                // branch or it is written as a close.
                out += " Z";
            }
        },
        command.step);
}

std::string Shapes::to_string() const {
    std::string out;
    write::write_difference(out, *this, Shapes{});
    return out;
}

} // namespace game_shapes
