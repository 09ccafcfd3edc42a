/*
 * Edits point names in a shapes document, explains a refused rename, lists the points of a path
 * command and makes up path names. Renaming and explaining test the same conditions, so a change
 * to one needs the same change in the other. The explanation leaves the document untouched and
 * comes out the same before or after the attempt.
 */
#include "shapes/shape_tool/editor.h"

#include "shapes/model/write.h"

#include <fmt/format.h>

#include <variant>

namespace shape_editor::editor::edits {

void rename_point(game_shapes::Shapes& shapes, std::size_t index, std::string_view name) {
    if (index >= shapes.points.size() || shapes.points.contains(name)) return;
    // Typed white space would write a point line that reads back as another name and a value.
    if (!game_shapes::write::reads_back_as_point_name(name)) return;
    // Copied, since the map that holds the old name is replaced before the anchors are looked up.
    const std::string old = shapes.points.at(index).first.str();
    game_shapes::OrderedMap<game_shapes::Name, Vector> points;
    points.reserve(shapes.points.size());
    // Refilled in order, so each point keeps its index: a, b, c with index 1 and name d becomes a,
    // d, c. The name is known to be absent, so no two points merge.
    for (std::size_t i = 0; i < shapes.points.size(); ++i) {
        const auto& [key, position] = shapes.points.at(i);
        points.insert_or_assign(i == index ? std::string(name) : key, position);
    }
    shapes.points = std::move(points);
    // The anchor is keyed by name: it moves with the point, keeping its place.
    if (!shapes.anchors.contains(old)) return;
    game_shapes::OrderedMap<std::string, game_shapes::PointAnchor> anchors;
    for (const auto& [key, anchor] : shapes.anchors) anchors.insert_or_assign(key == old ? std::string(name) : key, anchor);
    shapes.anchors = std::move(anchors);
}

std::optional<std::string> point_name_refusal(const game_shapes::Shapes& shapes, std::size_t index,
                                              std::string_view name) {
    // Tested before the lookup below, which would otherwise report a point's own name as taken by
    // another.
    if (index >= shapes.points.size() || shapes.points.at(index).first.str() == name) return std::nullopt;
    if (shapes.points.contains(name)) return fmt::format("“{}” not taken: another point has that name", name);
    if (!game_shapes::write::reads_back_as_point_name(name))
        return fmt::format("“{}” not taken: a point's name ends at the first space in its file, so it "
                           "cannot hold one",
                           name);
    return std::nullopt;
}

std::vector<std::size_t> command_points(const game_shapes::Command& command) {
    using C = game_shapes::Command;
    return std::visit(
        [](const auto& step) -> std::vector<std::size_t> {
            using T = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<T, C::Move> || std::is_same_v<T, C::Line>) return {step.to};
            else if constexpr (std::is_same_v<T, C::Quad>) return {step.control, step.to};
            else if constexpr (std::is_same_v<T, C::Cubic>) return {step.control1, step.control2, step.to};
            else return {};
        },
        command.step);
}

std::string fresh_path_name(const game_shapes::Shapes& shapes) {
    auto taken = [&](const std::string& name) {
        for (const auto& path : shapes.paths)
            if (path.name == name) return true;
        return false;
    };
    // Gaps are not filled: with path0 and path2 the search starts at 2, finds it taken and gives
    // path3. It ends because the paths are finite.
    for (std::size_t n = shapes.paths.size();; ++n) {
        std::string candidate = fmt::format("path{}", n);
        if (!taken(candidate)) return candidate;
    }
}

} // namespace shape_editor::editor::edits
