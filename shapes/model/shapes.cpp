/*
 * Holds the words for strokes and edges, the texts of errors, and the edit that renumbers points.
 * A point is known by its place in the points map, and path commands and frame offsets store that
 * place, so removing a point touches them all. remove_points builds a table from old to new index,
 * runs path commands through Command::remap, moves the frame offsets over and thins the points
 * themselves near the end. The parse and to_string functions must keep the same spellings.
 */
#include "shapes/model/shapes.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace game_shapes {

std::string_view edge_word(AnchorEdge edge, bool vertical) {
    switch (edge) {
    case AnchorEdge::Start: return vertical ? "top" : "left";
    case AnchorEdge::Center: return "center";
    case AnchorEdge::End: return vertical ? "bottom" : "right";
    }
    return "center";
}

std::string WordError::message() const { return fmt::format("invalid {} '{}'", kind, text); }

std::expected<LineCap, WordError> parse_line_cap(std::string_view word) {
    if (word == "butt") return LineCap::Butt;
    if (word == "round") return LineCap::Round;
    if (word == "square") return LineCap::Square;
    return std::unexpected(WordError{"line cap", std::string(word)});
}

std::expected<LineJoin, WordError> parse_line_join(std::string_view word) {
    if (word == "miter") return LineJoin::Miter;
    if (word == "round") return LineJoin::Round;
    if (word == "bevel") return LineJoin::Bevel;
    return std::unexpected(WordError{"line join", std::string(word)});
}

std::string_view to_string(LineCap cap) {
    switch (cap) {
    case LineCap::Butt: return "butt";
    case LineCap::Round: return "round";
    case LineCap::Square: return "square";
    }
    return "round";
}

std::string_view to_string(LineJoin join) {
    switch (join) {
    case LineJoin::Miter: return "miter";
    case LineJoin::Round: return "round";
    case LineJoin::Bevel: return "bevel";
    }
    return "round";
}

// Rebuilds the step with each operand looked up in map. With map {0, none, 1}, a Line to 2 becomes
// a Line to 1, and a Move to 1 gives none; one lost operand loses the whole command.
std::optional<Command> Command::remap(std::span<const std::optional<std::size_t>> map) const {
    auto at = [&](PointIndex old) -> std::optional<PointIndex> {
        if (old >= map.size() || !map[old]) return std::nullopt;
        return static_cast<PointIndex>(*map[old]);
    };
    return std::visit(
        [&](const auto& s) -> std::optional<Command> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Move> || std::is_same_v<S, Line>) {
                auto to = at(s.to);
                if (!to) return std::nullopt;
                return Command{S{*to}};
            } else if constexpr (std::is_same_v<S, Quad>) {
                auto control = at(s.control), to = at(s.to);
                if (!control || !to) return std::nullopt;
                return Command{Quad{*control, *to}};
            } else if constexpr (std::is_same_v<S, Cubic>) {
                auto c1 = at(s.control1), c2 = at(s.control2), to = at(s.to);
                if (!c1 || !c2 || !to) return std::nullopt;
                return Command{Cubic{*c1, *c2, *to}};
            } else {
                // Close has no operands and so survives any map. A step type with operands needs
                // its own branch above, or it would come out as Close.
                return Command{Close{}};
            }
        },
        step);
}

std::string Error::message() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Parse>) {
                return fmt::format("failed to parse shapes: {}", e.error.message());
            } else if constexpr (std::is_same_v<E, RootUnreadable>) {
                return fmt::format("root file '{}' could not be loaded", e.path);
            } else if constexpr (std::is_same_v<E, NotUtf8>) {
                return fmt::format("file '{}' is not valid UTF-8 text", e.path);
            } else if constexpr (std::is_same_v<E, Import>) {
                // The inner error writes its own text, so an import inside an import repeats this
                // prefix, outermost first.
                return fmt::format("import '{}': {}", e.path, e.inner->message());
            } else if constexpr (std::is_same_v<E, NoPoints>) {
                return "no points defined (expected a '# Points' section)";
            } else if constexpr (std::is_same_v<E, UnknownPoint>) {
                return fmt::format("unknown point '{}' referenced in '{}'", e.point, e.owner);
            } else if constexpr (std::is_same_v<E, AnchorMismatch>) {
                return fmt::format("override of '{}' in '{}' anchors to a different edge than the point does", e.point,
                                   e.animation);
            } else if constexpr (std::is_same_v<E, NoDrawCommands>) {
                return fmt::format("path '{}' has no draw commands", e.path);
            } else {
                // The last alternative has no test of its own; a new kind without animation and
                // label fields fails to compile here until it gets a branch.
                return fmt::format("animation '{}' frame '{}' is out of sequence (frames must be 0,1,2,\u2026)",
                                   e.animation, e.label);
            }
        },
        kind_);
}

// Keeps the map's order, so out[i] is the point that index i in a command means.
std::vector<Vector> Shapes::base_points() const {
    std::vector<Vector> out;
    out.reserve(points.size());
    for (const auto& [name, position] : points) out.push_back(position);
    return out;
}

std::optional<std::size_t> Shapes::point_index(std::string_view name) const { return points.index_of(name); }

// Duplicate and out-of-range indices have no effect. A path that uses a removed point goes
// entirely, while animations and frames stay, even with no offsets left.
void Shapes::remove_points(std::span<const std::size_t> indices) {
    const std::size_t count = points.size();
    std::vector<bool> removed(count, false);
    for (std::size_t i : indices) {
        if (i < count) removed[i] = true;
    }
    // Old index to new, none for a removed point: with four points and index 1 removed, the table
    // is 0, none, 1, 2.
    std::vector<std::optional<std::size_t>> map(count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!removed[i]) map[i] = next++;
    }

    // A path whose commands keep their indices stays shared; one renumbered is a new path.
    pellock::SharedList<ShapePath> kept_paths;
    kept_paths.reserve(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        // The const view picks the reading access; the list is shared between copies until one
        // changes it, so looking at a path must not count as a change.
        const ShapePath& path = std::as_const(paths)[p];
        std::vector<Command> remapped;
        remapped.reserve(path.commands.size());
        bool keep = true;
        for (const auto& command : path.commands) {
            auto mapped = command.remap(map);
            if (!mapped) {
                keep = false;
                break;
            }
            remapped.push_back(*mapped);
        }
        if (!keep) continue;
        // Equal when each point the path uses lies before the first removed one, and also for a
        // path without commands.
        if (remapped == path.commands) {
            kept_paths.push_back_shared(paths, p);
            continue;
        }
        ShapePath renumbered = path;
        renumbered.commands = std::move(remapped);
        kept_paths.push_back(std::move(renumbered));
    }
    paths = std::move(kept_paths);

    for (std::size_t a = 0; a < animations.size(); ++a) {
        for (auto& frame : animations.value_at(a).frames) {
            // Built anew because renumbering in place could collide: when 1 is removed and 2
            // becomes 1, the old entry for 1 may still be there.
            OrderedMap<std::size_t, Vector> offsets;
            for (const auto& [index, position] : frame.offsets) {
                if (index < count && map[index]) offsets.insert_or_assign(*map[index], position);
            }
            frame.offsets = std::move(offsets);
        }
    }

    std::size_t at = 0;
    // The counter relies on retain visiting the entries in order, once each.
    points.retain([&](const auto&) { return !removed[at++]; });
    // Has to follow the line above, since it keeps an anchor only if its name is still among the
    // points.
    anchors.retain([&](const auto& entry) { return points.contains(entry.first); });
}

} // namespace game_shapes
