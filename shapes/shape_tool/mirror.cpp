#include "shapes/shape_tool/mirror.h"

#include <algorithm>
#include <optional>
#include <string>

namespace shape_editor::mirror {

std::vector<std::pair<std::size_t, std::size_t>> mirror_pairs(const game_shapes::Shapes& shapes) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < shapes.points.size(); ++i) {
        const std::string& name = shapes.points.at(i).first;
        if (name.size() < 2 || !name.ends_with("_l")) continue;
        const std::string partner = name.substr(0, name.size() - 2) + "_r";
        if (auto j = shapes.points.index_of(partner)) pairs.emplace_back(i, *j);
    }
    return pairs;
}

void mirror_points(game_shapes::Shapes& shapes) {
    std::vector<ga2::vector::Vector> positions = shapes.base_points();
    for (const auto& [l, r] : mirror_pairs(shapes)) std::swap(positions[l], positions[r]);
    for (std::size_t i = 0; i < positions.size(); ++i)
        shapes.points.value_at(i) = {-positions[i].x, positions[i].y};
}

void mirror_animation(game_shapes::Shapes& shapes, std::string_view name) {
    const std::size_t count = shapes.points.size();
    std::vector<std::optional<std::size_t>> partner(count);
    for (const auto& [l, r] : mirror_pairs(shapes)) {
        partner[l] = r;
        partner[r] = l;
    }
    const std::vector<ga2::vector::Vector> base = shapes.base_points();
    game_shapes::Animation* animation = shapes.animations.find(name);
    if (!animation) return;
    for (game_shapes::Frame& frame : animation->frames) {
        std::vector<std::pair<std::size_t, ga2::vector::Vector>> entries;
        for (const auto& [k, p] : frame.offsets) {
            const std::size_t target = k < count && partner[k] ? *partner[k] : k;
            entries.emplace_back(target, ga2::vector::Vector{-p.x, p.y});
        }
        for (const auto& [k, p] : frame.offsets) {
            if (k >= count || !partner[k]) continue;
            const std::size_t j = *partner[k];
            // A point whose partner rests takes the mirrored rest position of that partner.
            if (j < count && !frame.offsets.contains(j)) entries.emplace_back(k, ga2::vector::Vector{-base[j].x, base[j].y});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        game_shapes::OrderedMap<std::size_t, ga2::vector::Vector> rebuilt;
        for (auto& [k, p] : entries) rebuilt.insert_or_assign(k, p);
        frame.offsets = std::move(rebuilt);
    }
}

} // namespace shape_editor::mirror
