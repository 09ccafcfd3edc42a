// Private to the SVG reader: text runs turned into glyph outlines of the font fontconfig picks.
#pragma once

#include "platform/svg/svg.h"

#include <string_view>
#include <vector>

namespace svg::text {

// Shapes `text` in the first font of the family list (CSS form, comma separated) that fontconfig
// matches, and appends its glyph outlines in user units with the baseline's start at (x, y). Answers
// the pen position after the run; without a usable font nothing is appended and x is answered. Stops
// after the glyph that takes `out` past `max_segments`.
float outline(std::string_view text, std::string_view families, std::string_view weight, float size, float x,
              float y, std::vector<Segment>& out, std::size_t max_segments);

} // namespace svg::text
