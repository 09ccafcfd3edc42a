// Plain geometry of the tiling layout: points, rectangles, colours, how a linear container divides
// its rectangle by shares, how a grid places its cells, where a tab bar breaks its tabs into rows
// and how wide each tab of a row is drawn. Nothing here knows the GUI toolkit, so the layout's arithmetic is tested headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tiles {

struct Vec2 {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Rect {
    Vec2 min, max;
    [[nodiscard]] float width() const { return max.x - min.x; }
    [[nodiscard]] float height() const { return max.y - min.y; }
    [[nodiscard]] bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    [[nodiscard]] Rect shrink(float by) const { return {{min.x + by, min.y + by}, {max.x - by, max.y - by}}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// An 8-bit sRGB colour with straight alpha.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

enum class Direction : std::uint8_t { Horizontal, Vertical };

// Rectangles of the children of a linear container, in order, each sized in proportion to its
// share along `direction`, with `gap` between neighbours. Non-positive shares count as zero; when
// all are zero the children split evenly.
[[nodiscard]] std::vector<Rect> split(Rect rect, Direction direction, std::span<const float> shares, float gap);

// Shares after the user dragged the splitter between children `index` and `index + 1` so that the
// first of them is `first_size` long out of the `pair_size` the two take together.
void resize_pair(std::span<float> shares, std::size_t index, float first_size, float pair_size);

// Cells of a grid of `count` children: as many columns as the rounded-up square root of the count,
// filled row by row.
[[nodiscard]] std::vector<Rect> grid_cells(Rect rect, std::size_t count, float gap);

// Line breaks of one tab bar. `rows` holds, per row, the range [begin, end) of tabs on it; the
// trailing widget follows the last tab, on row `trailing_row`. There is always at least one row.
struct Wrap {
    struct Row {
        std::size_t begin = 0, end = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    std::vector<Row> rows;
    std::size_t trailing_row = 0;
};

// Fills rows greedily with tabs of the given widths, `spacing` apart, starting a new row when the
// next tab would pass `available` and fewer than `max_rows` rows are in use; the last row takes all
// that is left and may overflow. A row never starts empty, so a tab wider than the bar keeps its
// full width. The trailing widget moves to a row of its own only when it does not fit after the
// last tab and a row is still free.
[[nodiscard]] Wrap wrap_rows(std::span<const float> widths, float trailing, float available, int max_rows,
                             float spacing);

// The widths the tabs of one row take in `room`, `spacing` apart. A bar breaks its rows by each
// tab's steady width (what it shows whatever file it holds), so what comes and goes in a title (a
// file name, a modified mark) never changes the rows: all tabs get their full widths when those
// fit; else each keeps its steady width (its full one when narrower), the tabs wanting least more
// get all of it, and the room left is shared evenly among the rest, which are cut to one extra
// width. Tabs whose steady widths alone overflow keep those.
[[nodiscard]] std::vector<float> fit_row(std::span<const float> steady, std::span<const float> full, float room,
                                         float spacing);

} // namespace tiles
