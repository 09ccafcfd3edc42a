/*
 * Turns rectangles, shares and widths into positions, keeping no state between calls. The grid is
 * built from the linear split, once for the rows and once more for each row's cells. A splitter
 * drag rewrites the shares in place, for a later split to read.
 */
#include "platform/tiles/geometry.h"

#include <algorithm>
#include <cmath>

namespace tiles {

std::vector<Rect> split(Rect rect, Direction direction, std::span<const float> shares, float gap) {
    std::vector<Rect> out;
    if (shares.empty()) return out;
    const bool horizontal = direction == Direction::Horizontal;
    const float length = horizontal ? rect.width() : rect.height();
    // Gaps come off first: length 100, gap 4 and shares 1 and 3 leave 96, so the sizes are 24 and
    // 72 and the second child starts at 28. Gaps longer than the container leave zero sizes, not
    // negative ones.
    const float room = std::max(0.0f, length - gap * static_cast<float>(shares.size() - 1));
    float total = 0.0f;
    for (float s : shares) total += std::max(0.0f, s);
    float at = horizontal ? rect.min.x : rect.min.y;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const float part = total > 0.0f ? std::max(0.0f, shares[i]) / total
                                        : 1.0f / static_cast<float>(shares.size());
        const float size = room * part;
        Rect r = rect;
        if (horizontal) {
            r.min.x = at;
            r.max.x = at + size;
        } else {
            r.min.y = at;
            r.max.y = at + size;
        }
        out.push_back(r);
        at += size + gap;
    }
    return out;
}

// The pair's sum is kept, so the other children hold their proportions. Shares 1 and 3 dragged to
// 100 of 200 become 2 and 2. The last child has no right neighbour, so its index changes nothing.
void resize_pair(std::span<float> shares, std::size_t index, float first_size, float pair_size) {
    if (index + 1 >= shares.size() || pair_size <= 0.0f) return;
    const float together = std::max(0.0f, shares[index]) + std::max(0.0f, shares[index + 1]);
    const float t = std::clamp(first_size / pair_size, 0.0f, 1.0f);
    shares[index] = together * t;
    shares[index + 1] = together - shares[index];
}

std::vector<Rect> grid_cells(Rect rect, std::size_t count, float gap) {
    std::vector<Rect> out;
    if (count == 0) return out;
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    // Division rounded up: 5 children give 3 columns and 2 rows.
    const std::size_t rows = (count + columns - 1) / columns;
    const std::vector<float> column_shares(columns, 1.0f), row_shares(rows, 1.0f);
    const auto row_rects = split(rect, Direction::Vertical, row_shares, gap);
    for (std::size_t row = 0; row < rows && out.size() < count; ++row) {
        // A short last row is still split into all columns, so its cells line up with those above.
        for (const Rect& cell : split(row_rects[row], Direction::Horizontal, column_shares, gap)) {
            if (out.size() == count) break;
            out.push_back(cell);
        }
    }
    return out;
}

Wrap wrap_rows(std::span<const float> widths, float trailing, float available, int max_rows, float spacing) {
    const auto allowed = static_cast<std::size_t>(std::max(1, max_rows));
    Wrap wrap;
    wrap.rows.push_back({0, 0});
    float x = 0.0f;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const bool row_has_tabs = wrap.rows.back().end > wrap.rows.back().begin;
        const float need = (row_has_tabs ? spacing : 0.0f) + widths[i];
        // With widths 50, 50, 50, spacing 4 and 110 available, two tabs take 104 and the third
        // would reach 158, so it opens a row if one is free.
        if (row_has_tabs && x + need > available && wrap.rows.size() < allowed) {
            wrap.rows.push_back({i, i});
            x = widths[i];
        } else {
            x += need;
        }
        wrap.rows.back().end = i + 1;
    }
    const bool row_has_tabs = wrap.rows.back().end > wrap.rows.back().begin;
    const float need = (row_has_tabs ? spacing : 0.0f) + trailing;
    if (row_has_tabs && x + need > available && wrap.rows.size() < allowed)
        wrap.rows.push_back({widths.size(), widths.size()});
    wrap.trailing_row = wrap.rows.size() - 1;
    return wrap;
}

std::vector<float> fit_row(std::span<const float> steady, std::span<const float> full, float room, float spacing) {
    const std::size_t n = std::min(steady.size(), full.size());
    std::vector<float> out(n), extra(n);
    float spare = room - spacing * static_cast<float>(n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Capping at the full width keeps every extra at zero or more.
        out[i] = std::min(steady[i], full[i]);
        extra[i] = full[i] - out[i];
        spare -= out[i];
    }
    if (spare <= 0.0f) return out;
    std::vector<float> wants = extra;
    std::ranges::sort(wants);
    // The level no tab's extra passes: every want below it is met whole, the rest share alike.
    float level = wants.empty() ? 0.0f : wants.back();
    // Extras 10, 40, 60 with 70 spare: 10 is under 70/3 and is met, then 60/2 = 30 is under 40, so
    // the level is 30 and the tabs gain 10, 30, 30. Sorting lets the loop stop at the first unmet
    // want; rounding down keeps the sum within the spare room.
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const float share = spare / static_cast<float>(wants.size() - i);
        if (wants[i] > share) {
            level = std::floor(share);
            break;
        }
        spare -= wants[i];
    }
    for (std::size_t i = 0; i < n; ++i) out[i] += std::min(extra[i], level);
    return out;
}

} // namespace tiles
