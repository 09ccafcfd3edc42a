#include "shapes/shape_tool/mirror.h"

#include <algorithm>
#include <optional>
#include <string>

namespace shape_editor::mirror {

namespace {

// x seen in the mirror: a point on the axis stays at 0, never -0, which the file would print.
float flipped(float x) { return 0.0f - x; }

using game_shapes::AnchorEdge;
using game_shapes::PointAnchor;
using ga2::vector::Vector;

// The mirror image of an edge: the left edge becomes the right one; the centre stays.
std::optional<AnchorEdge> mirrored(std::optional<AnchorEdge> edge) {
    if (edge == AnchorEdge::Start) return AnchorEdge::End;
    if (edge == AnchorEdge::End) return AnchorEdge::Start;
    return edge;
}

PointAnchor anchor_of(const game_shapes::Shapes& shapes, std::size_t index) {
    const PointAnchor* anchor = shapes.anchors.find(shapes.points.at(index).first);
    return anchor ? *anchor : PointAnchor{};
}

// Every point's partner: the other half of its "_l"/"_r" pair, or none.
std::vector<std::optional<std::size_t>> partners(const game_shapes::Shapes& shapes) {
    std::vector<std::optional<std::size_t>> partner(shapes.points.size());
    for (const auto& [l, r] : mirror_pairs(shapes)) {
        partner[l] = r;
        partner[r] = l;
    }
    return partner;
}

} // namespace

std::vector<std::pair<std::size_t, std::size_t>> mirror_pairs(const game_shapes::Shapes& shapes) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < shapes.points.size(); ++i) {
        const std::string name = shapes.points.at(i).first.str();
        if (name.size() < 2 || !name.ends_with("_l")) continue;
        const std::string partner = name.substr(0, name.size() - 2) + "_r";
        if (auto j = shapes.points.index_of(partner)) pairs.emplace_back(i, *j);
    }
    return pairs;
}

void mirror_points(game_shapes::Shapes& shapes) {
    const std::size_t count = shapes.points.size();
    const std::vector<Vector> base = shapes.base_points();
    const std::vector<std::optional<std::size_t>> partner = partners(shapes);
    std::vector<PointAnchor> before(count), after(count);
    for (std::size_t i = 0; i < count; ++i) before[i] = anchor_of(shapes, i);
    for (std::size_t i = 0; i < count; ++i) {
        // A point takes its partner's place, with the partner's edges, seen in the mirror: an
        // offset from the left edge becomes the same offset from the right edge.
        const std::size_t source = partner[i].value_or(i);
        after[i] = {mirrored(before[source].x), before[source].y};
        shapes.points.value_at(i) = {flipped(base[source].x), base[source].y};
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (after[i] == before[i]) continue;
        const std::string name = shapes.points.at(i).first.str();
        if (after[i].x || after[i].y) shapes.anchors.insert_or_assign(name, after[i]);
        else shapes.anchors.retain([&](const auto& entry) { return entry.first != name; });
        // A frame's entry is read on its point's edges, so one whose horizontal edge turned over
        // is kept in the same place only by turning it over too.
        if (after[i].x == before[i].x) continue;
        for (std::size_t a = 0; a < shapes.animations.size(); ++a)
            for (game_shapes::Frame& frame : shapes.animations.value_at(a).frames)
                if (Vector* p = frame.offsets.find(i)) p->x = flipped(p->x);
    }
}

void mirror_animation(game_shapes::Shapes& shapes, std::string_view name) {
    const std::size_t count = shapes.points.size();
    const std::vector<std::optional<std::size_t>> partner = partners(shapes);
    const std::vector<Vector> base = shapes.base_points();
    game_shapes::Animation* animation = shapes.animations.find(name);
    if (!animation) return;
    std::vector<PointAnchor> anchor(count);
    for (std::size_t i = 0; i < count; ++i) anchor[i] = anchor_of(shapes, i);
    // A pose of point `from` seen in the mirror, given to point `to`: none when the mirrored
    // place lies on an edge the target is not anchored to, which a frame cannot express.
    auto mirrored_pose = [&](std::size_t from, std::size_t to, Vector p) -> std::optional<Vector> {
        if (from < count && to < count && mirrored(anchor[from].x) != anchor[to].x) return std::nullopt;
        return Vector{flipped(p.x), p.y};
    };
    for (game_shapes::Frame& frame : animation->frames) {
        std::vector<std::pair<std::size_t, Vector>> entries;
        for (const auto& [k, p] : frame.offsets) {
            const std::size_t target = k < count && partner[k] ? *partner[k] : k;
            if (auto pose = mirrored_pose(k, target, p)) entries.emplace_back(target, *pose);
            else if (const Vector* kept = frame.offsets.find(target)) entries.emplace_back(target, *kept);
        }
        for (const auto& [k, p] : frame.offsets) {
            if (k >= count || !partner[k]) continue;
            const std::size_t j = *partner[k];
            if (j >= count || frame.offsets.contains(j)) continue;
            // A point whose partner rests takes the mirrored rest position of that partner.
            if (auto pose = mirrored_pose(j, k, base[j])) entries.emplace_back(k, *pose);
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        game_shapes::OrderedMap<std::size_t, Vector> rebuilt;
        for (auto& [k, p] : entries) rebuilt.insert_or_assign(k, p);
        frame.offsets = std::move(rebuilt);
    }
}

} // namespace shape_editor::mirror
