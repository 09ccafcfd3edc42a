// The last step of reading shapes: merged point texts, path items and animation items become a
// `Shapes`, every reference checked. Also the grammar of one coordinate word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "section_format/section.h"
#include "shapes/model/sections.h"
#include "shapes/model/shapes.h"

namespace game_shapes::parse {

struct PointError {
    std::string value;
    [[nodiscard]] std::string message() const;
};

struct Coordinate {
    std::optional<AnchorEdge> edge; // none for a plain number
    float value = 0.0f;
};

// "10", "right-2.5", "top", "center+1".
[[nodiscard]] std::optional<Coordinate> coordinate(std::string_view word, bool vertical);

// Point name to value text; the texts are views of lines the caller keeps.
using PointTexts = OrderedMap<std::string_view, std::string_view>;

[[nodiscard]] std::expected<Shapes, Error>
finalize(const PointTexts& points, const std::vector<section_format::Named<sections::Path>>& paths,
         const std::vector<section_format::Named<sections::Animation>>& animations);

} // namespace game_shapes::parse
