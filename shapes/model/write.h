// Writing shapes as text: the number, colour and coordinate forms, and the writer of the parts
// of a document that differ from a base (the whole document against an empty base).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shapes/model/shapes.h"

namespace game_shapes::write {

// Upper-case hex, red, green, blue, then alpha only when it is not 255; no "#".
[[nodiscard]] std::string color(const Color& color);

// The plain number form for an axis without edge; else the edge word, followed by the signed
// number form of a non-zero value. A NaN offset is written "+NaN" so that it reads back.
[[nodiscard]] std::string coordinate(float value, std::optional<AnchorEdge> edge, bool vertical);

// Whether a point line written with `name` reads back with that name: a name holding white space
// would be read as a shorter name and a value.
[[nodiscard]] bool reads_back_as_point_name(std::string_view name);

// The line point `index` of `shapes` writes, or none when `base` holds it as it is and it is left
// out.
[[nodiscard]] std::optional<std::string> point_line(const Shapes& shapes, std::size_t index,
                                                    const Shapes& base);

// Points, paths and animations of `shapes` that `base` does not hold as they are.
void write_difference(std::string& out, const Shapes& shapes, const Shapes& base);

} // namespace game_shapes::write
