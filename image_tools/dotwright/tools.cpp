/*
 * Turns press, drag and release events into edits of a row-major pixel list. `ToolState::pointer`
 * clears the noted box and dispatches by phase; a press stores a gesture that later drags and the
 * release read, except for a fill, which does its work at once. Shapes and moving selections are
 * redrawn from a stored copy of the layer, so earlier positions leave no trace. Writes go through
 * `Grid::set`, `restore` or `flood_fill`, and each of these reports to the thread-local
 * `touched_now`, which tells the caller what may need redrawing.
 */
#include "image_tools/dotwright/tools.h"

#include <algorithm>
#include <cmath>

namespace dotwright::tools {

namespace {

using sprite::transparent;

// Where the writes of the running `pointer` call are noted, when one runs.
thread_local Touched* touched_now = nullptr;

// Notes the writes of its scope in `into` as well as in the box noted so far.
class Noting {
  public:
    // `into` must outlive this object. Scopes have to nest strictly, because each remembers the
    // target it replaced.
    explicit Noting(Touched& into) : into_(into), outer_(touched_now) { touched_now = &into_; }
    ~Noting() {
        // The outer target becomes current again and then receives the inner box, so a shape can
        // record its own extent without hiding those writes from the running call.
        touched_now = outer_;
        if (outer_) outer_->add(into_);
    }
    // A copy would run the destructor twice and reset `touched_now` at the wrong time.
    Noting(const Noting&) = delete;
    Noting& operator=(const Noting&) = delete;

  private:
    Touched& into_;
    Touched* outer_;
};

// Positions are taken in 64 bits so that offsets from any 32-bit position cannot overflow.
struct Grid {
    std::vector<Color>& pixels;
    Size size;

    // Checks the list length as well as the size, because the list can be shorter than width times
    // height: at width 4 with 10 pixels, (1, 2) is index 9 and passes, while (2, 2) is index 10
    // and fails. The sign tests come first so that the unsigned casts see no negative value.
    [[nodiscard]] bool inside(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < size.width && y < size.height &&
               static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(size.width) + static_cast<std::uint64_t>(x) <
                   pixels.size();
    }
    // Valid only for a point that `inside` accepts.
    [[nodiscard]] std::size_t index(std::int64_t x, std::int64_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x);
    }
    // Points outside are dropped without being noted, so drawing code can pass positions beyond
    // the edges and the noted box stays within the grid.
    void set(std::int64_t x, std::int64_t y, Color c) const {
        if (!inside(x, y)) return;
        pixels[index(x, y)] = c;
        if (touched_now) touched_now->add(x, y);
    }
};

// The all-octant Bresenham walk, calling `plot` on every point from `a` to `b`.
template <class F> void walk(Point a, Point b, F plot) {
    std::int64_t x = a.x, y = a.y;
    const std::int64_t x1 = b.x, y1 = b.y;
    // `dy` is kept negative, so one error term can be compared with both axes.
    const std::int64_t dx = std::llabs(x1 - x), dy = -std::llabs(y1 - y);
    const std::int64_t sx = x1 < x ? -1 : 1, sy = y1 < y ? -1 : 1;
    std::int64_t err = dx + dy;
    plot(x, y);
    while (x != x1 || y != y1) {
        // Both tests use the same doubled error, which lets a single pass step diagonally. From
        // (0, 0) to (3, 1), dx is 3, dy is -1 and err starts at 2: e2 = 4 steps x, e2 = 2 steps
        // both x and y, and e2 = 6 steps x to the end.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
        plot(x, y);
    }
}

void stamp_at(const Grid& grid, std::int64_t cx, std::int64_t cy, Color color, float r) {
    // The disc test at radius 1 would also accept the four direct neighbours, so the smallest
    // brush needs this separate path.
    if (r <= 1.0f) {
        grid.set(cx, cy, color);
        return;
    }
    const auto big = static_cast<std::int32_t>(std::ceil(r));
    const double rr = static_cast<double>(r) * static_cast<double>(r);
    // Scans the enclosing square and keeps offsets within the radius, border included: radius 2
    // tries 25 offsets and keeps 13.
    for (std::int32_t dy = -big; dy <= big; ++dy)
        for (std::int32_t dx = -big; dx <= big; ++dx)
            if (rr >= static_cast<double>(dx * dx + dy * dy)) grid.set(cx + dx, cy + dy, color);
}

// The box spanned by two corners, inclusive.
struct Box {
    // Stored in 64 bits because the distance between two 32-bit corners may not fit in 32.
    std::int64_t x0, y0, x1, y1;
    static Box of(Point a, Point b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
};

// Both sides of `size` must be positive, or `std::clamp` would get an upper bound below its lower
// one. The layer itself is not changed; the hole is cut only in `base`, and shows once the
// selection is dragged.
Selection make_selection(const std::vector<Color>& pixels, Size size, Point start, Point end) {
    auto cx = [&](std::int32_t v) { return std::clamp(v, 0, size.width - 1); };
    auto cy = [&](std::int32_t v) { return std::clamp(v, 0, size.height - 1); };
    const std::int32_t x0 = std::min(cx(start.x), cx(end.x)), x1 = std::max(cx(start.x), cx(end.x));
    const std::int32_t y0 = std::min(cy(start.y), cy(end.y)), y1 = std::max(cy(start.y), cy(end.y));
    Selection sel;
    sel.x = x0;
    sel.y = y0;
    sel.width = x1 - x0 + 1;
    sel.height = y1 - y0 + 1;
    sel.base = pixels;
    sel.lifted.reserve(static_cast<std::size_t>(sel.width) * static_cast<std::size_t>(sel.height));
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x);
            // Cells past the end of a short list become transparent, so `lifted` always has width
            // times height entries, as the drag's indexing expects.
            sel.lifted.push_back(i < pixels.size() ? pixels[i] : transparent);
            if (i < sel.base.size()) sel.base[i] = transparent;
        }
    }
    return sel;
}

// Puts back the pixels of `box` (inclusive, cut to the grid) from `from`, which the list equals
// everywhere else; a list of another length takes `from` whole.
void restore(std::vector<Color>& pixels, const std::vector<Color>& from, Size size, const Touched& box) {
    // When the lengths differ, row offsets in one list mean nothing in the other, so the copy is
    // taken whole and noted as such.
    if (pixels.size() != from.size() || box.whole) {
        pixels = from;
        if (touched_now) touched_now->whole = true;
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(box.x0, 0), right = std::min<std::int64_t>(box.x1, size.width - 1);
    const std::int64_t top = std::max<std::int64_t>(box.y0, 0), bottom = std::min<std::int64_t>(box.y1, size.height - 1);
    // The test on `left` and `right` guards the unsigned cast below: a box at columns 20 to 22 on
    // a width of 16 gives left 20 and right 15, and nothing is copied.
    for (std::int64_t y = top; y <= bottom && left <= right; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(left);
        const std::size_t end = std::min(start + static_cast<std::size_t>(right - left + 1), pixels.size());
        if (start >= end) break;
        std::copy(from.begin() + static_cast<std::ptrdiff_t>(start), from.begin() + static_cast<std::ptrdiff_t>(end),
                  pixels.begin() + static_cast<std::ptrdiff_t>(start));
        // The two ends of the copied run are enough to stretch the box over the whole run.
        if (touched_now) {
            touched_now->add(left, y);
            touched_now->add(left + static_cast<std::int64_t>(end - start) - 1, y);
        }
    }
}

// The snapshot back where the shape drew, then the shape at its new end.
void redraw_shape(Shape& shape, PaintTool tool, std::vector<Color>& pixels, Size size, Point end, float radius,
                  Color color) {
    // Runs before `drawn` is cleared, since that box says where the previous shape must be erased,
    // and before `noting` exists, so the erased area goes to the call's box but not to the new
    // shape's.
    restore(pixels, shape.snapshot, size, shape.drawn);
    shape.drawn = {};
    Noting noting(shape.drawn);
    draw_shape(tool, pixels, size, shape.start, end, radius, color);
}

} // namespace

std::string_view label(PaintTool tool) {
    switch (tool) {
    case PaintTool::Pencil: return "Pencil";
    case PaintTool::Line: return "Line";
    case PaintTool::Rectangle: return "Rectangle";
    case PaintTool::RectangleFill: return "Rectangle Fill";
    case PaintTool::Ellipse: return "Ellipse";
    case PaintTool::EllipseFill: return "Ellipse Fill";
    case PaintTool::Fill: return "Fill";
    case PaintTool::Eraser: return "Eraser";
    case PaintTool::Select: return "Select";
    case PaintTool::Eyedropper: return "Eyedropper";
    }
    return "";
}

void stamp(std::vector<Color>& pixels, Size size, Point centre, Color color, float radius) {
    stamp_at(Grid{pixels, size}, centre.x, centre.y, color, radius);
}

// Points outside the grid are walked too, because a wide brush centred there can still reach in.
// Overlapping stamps do no harm, since a stamp replaces colours.
void draw_line(std::vector<Color>& pixels, Size size, Point from, Point to, float radius, Color color) {
    const Grid grid{pixels, size};
    walk(from, to, [&](std::int64_t x, std::int64_t y) { stamp_at(grid, x, y, color, radius); });
}

void draw_rectangle(std::vector<Color>& pixels, Size size, Point a, Point b, Color color, bool filled) {
    const Grid grid{pixels, size};
    const Box box = Box::of(a, b);
    // Only the part inside the grid is visited: corners may lie far outside.
    const std::int64_t top = std::max<std::int64_t>(box.y0, 0), bottom = std::min<std::int64_t>(box.y1, size.height - 1);
    const std::int64_t left = std::max<std::int64_t>(box.x0, 0), right = std::min<std::int64_t>(box.x1, size.width - 1);
    for (std::int64_t y = top; y <= bottom; ++y) {
        // Compares with the uncut corners, so an edge that lies outside is not drawn along the
        // grid's border. For corners (-5, 1) and (2, 3), row 2 gets only column 2; the write at -5
        // is dropped.
        if (filled || y == box.y0 || y == box.y1) {
            for (std::int64_t x = left; x <= right; ++x) grid.set(x, y, color);
        } else {
            grid.set(box.x0, y, color);
            grid.set(box.x1, y, color);
        }
    }
}

void draw_ellipse(std::vector<Color>& pixels, Size size, Point a, Point b, Color color, bool filled) {
    const Grid grid{pixels, size};
    const Box box = Box::of(a, b);
    // A flat box has a zero radius, which would be divided by below, so it is drawn as a straight
    // run instead.
    if (box.x0 == box.x1 || box.y0 == box.y1) {
        walk({static_cast<std::int32_t>(box.x0), static_cast<std::int32_t>(box.y0)},
             {static_cast<std::int32_t>(box.x1), static_cast<std::int32_t>(box.y1)},
             [&](std::int64_t x, std::int64_t y) { grid.set(x, y, color); });
        return;
    }
    // The sum is taken in 64 bits and the centre may fall between pixels: corners 0 and 3 give
    // centre 1.5 and radius 1.5.
    const double cx = static_cast<double>(std::int64_t{a.x} + b.x) * 0.5;
    const double cy = static_cast<double>(std::int64_t{a.y} + b.y) * 0.5;
    const double rx = static_cast<double>(box.x1 - box.x0) * 0.5;
    const double ry = static_cast<double>(box.y1 - box.y0) * 0.5;
    // Tests the ideal ellipse without regard to the grid, and the outline check below depends on
    // that.
    auto inside = [&](std::int64_t x, std::int64_t y) {
        const double nx = (static_cast<double>(x) - cx) / rx;
        const double ny = (static_cast<double>(y) - cy) / ry;
        return std::fma(nx, nx, ny * ny) <= 1.0;
    };
    const std::int64_t top = std::max<std::int64_t>(box.y0, 0), bottom = std::min<std::int64_t>(box.y1, size.height - 1);
    const std::int64_t left = std::max<std::int64_t>(box.x0, 0), right = std::min<std::int64_t>(box.x1, size.width - 1);
    for (std::int64_t y = top; y <= bottom; ++y) {
        for (std::int64_t x = left; x <= right; ++x) {
            if (!inside(x, y)) continue;
            // An outline pixel is one inside the ellipse with a direct neighbour outside it. Where
            // the grid cuts the ellipse, the neighbour beyond the edge still counts as inside, so
            // no false outline runs along the cut.
            if (filled || !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
                grid.set(x, y, color);
        }
    }
}

// `radius` affects lines only; rectangles and ellipses have one-pixel outlines. Tools that are not
// shapes draw nothing.
void draw_shape(PaintTool tool, std::vector<Color>& pixels, Size size, Point start, Point end, float radius, Color color) {
    switch (tool) {
    case PaintTool::Line: draw_line(pixels, size, start, end, radius, color); break;
    case PaintTool::Rectangle: draw_rectangle(pixels, size, start, end, color, false); break;
    case PaintTool::RectangleFill: draw_rectangle(pixels, size, start, end, color, true); break;
    case PaintTool::Ellipse: draw_ellipse(pixels, size, start, end, color, false); break;
    case PaintTool::EllipseFill: draw_ellipse(pixels, size, start, end, color, true); break;
    default: break;
    }
}

// A scanline fill: it sets exactly the pixels of a 4-neighbour stack fill (the 4-connected region
// of the seed's colour), but keeps one entry per run of pixels instead of one per pixel, so a flat
// region costs a few rows of memory. Each entry is a run of the parent row and the direction of
// the row to scan; only the parts of a run that reach past its parent are scanned back.
void flood_fill(std::vector<Color>& pixels, Size size, Point seed, Color color) {
    const Grid grid{pixels, size};
    if (!grid.inside(seed.x, seed.y)) return;
    const Color target = pixels[grid.index(seed.x, seed.y)];
    // Painted pixels are recognised by no longer matching `target`. If both colours were equal,
    // the scan would find them again without end.
    if (target == color) return;
    // Rows are written directly below, not through `Grid::set`, so the whole layer is noted up
    // front.
    if (touched_now) touched_now->whole = true;
    const std::int64_t width = size.width, height = size.height;
    // The columns of row y that lie inside the list (a short list cuts its last rows).
    auto row_width = [&](std::int64_t y) -> std::int64_t {
        // With width 4 and 10 pixels, rows 0 to 3 have 4, 4, 2 and 0 usable columns.
        const std::uint64_t start = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width);
        if (start >= pixels.size()) return 0;
        return static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(width), pixels.size() - start));
    };
    struct Run {
        std::int64_t x0, x1, y, dy; // the parent's run x0..x1 in row y; scan row y + dy
    };
    std::vector<Run> stack;
    auto push = [&](std::int64_t x0, std::int64_t x1, std::int64_t y, std::int64_t dy) {
        // Rows off the grid and empty runs are dropped here, so a popped entry always names a
        // valid row.
        if (y + dy >= 0 && y + dy < height && x0 <= x1) stack.push_back({x0, x1, y, dy});
    };
    // The first entry scans the row below the seed; the second pretends its parent is that row and
    // so scans the seed's own row. Being pushed last, it is popped first.
    push(seed.x, seed.x, seed.y, 1);
    push(seed.x, seed.x, seed.y + 1, -1);
    while (!stack.empty()) {
        const Run run = stack.back();
        stack.pop_back();
        const std::int64_t y = run.y + run.dy;
        const std::int64_t w = row_width(y);
        Color* row = pixels.data() + static_cast<std::size_t>(y * width);
        auto matches = [&](std::int64_t x) { return x >= 0 && x < w && row[x] == target; };
        // Paints leftwards from the parent's first column, possibly past it. For a parent run 2 to
        // 5 and a row matching at 0 to 3 and 5 to 7, this paints 2, 1 and 0.
        std::int64_t x = run.x0;
        while (matches(x)) row[x--] = color;
        std::int64_t left = x + 1;
        // True when the parent's first column does not match; the loop then first looks for a
        // match further right.
        bool skip = x >= run.x0;
        if (!skip) {
            // Columns left of the parent may open onto the parent's row at places not yet seen, so
            // they are scanned back. In the example that is 0 to 1.
            if (left < run.x0) push(left, run.x0 - 1, y, -run.dy);
            x = run.x0 + 1;
        }
        do {
            if (!skip) {
                while (matches(x)) row[x++] = color;
                // Continues onward with the full run just painted, 0 to 3 in the example and later
                // 5 to 7.
                push(left, x - 1, y, run.dy);
                // The part past the parent's right end is scanned back as well: after painting 5
                // to 7, columns 6 to 7.
                if (x > run.x1 + 1) push(run.x1 + 1, x - 1, y, -run.dy);
            }
            skip = false;
            // `x` stands on a pixel that did not match, so the search starts one further on and
            // stops at the next match under the parent, column 5 in the example.
            for (++x; x <= run.x1 && !matches(x); ++x) {
            }
            left = x;
        } while (x <= run.x1);
    }
}

PointerOutcome ToolState::pointer(std::vector<Color>& pixels, Size size, const PointerEvent& event) {
    // The box covers one call only, so a caller has to use it before sending the next event.
    touched = {};
    Noting noting(touched);
    switch (event.phase) {
    case PointerPhase::Press: return press(pixels, size, event);
    case PointerPhase::Drag: return drag(pixels, size, event);
    case PointerPhase::Release: return release(pixels, size, event);
    }
    return PointerOutcome::Unchanged;
}

PointerOutcome ToolState::press(std::vector<Color>& pixels, Size size, const PointerEvent& e) {
    // A press without a preceding release abandons the old gesture; what it has drawn stays in the
    // layer.
    gesture.reset();
    const float r = radius_of(e.size);
    switch (e.tool) {
    case PaintTool::Pencil:
    case PaintTool::Eraser:
        stamp(pixels, size, e.position, e.tool == PaintTool::Eraser ? transparent : e.color, r);
        gesture = Stroke{e.position};
        return PointerOutcome::Changed;
    case PaintTool::Line:
    case PaintTool::Rectangle:
    case PaintTool::RectangleFill:
    case PaintTool::Ellipse:
    case PaintTool::EllipseFill:
        // Copies the layer as it was before the shape. Nothing is drawn until the first drag or
        // the release.
        gesture = Shape{pixels, e.position};
        return PointerOutcome::Unchanged;
    case PaintTool::Fill:
        flood_fill(pixels, size, e.position, e.color);
        return PointerOutcome::Changed;
    case PaintTool::Select:
        // Keeps the offset of the grabbed point from the selection's corner, so the selection does
        // not jump to the pointer on the first drag.
        if (selection && selection->contains(e.position)) {
            gesture = Moving{{e.position.x - selection->x, e.position.y - selection->y}};
            return PointerOutcome::Unchanged;
        }
        gesture = Selecting{e.position, e.position};
        if (selection) {
            selection.reset();
            // Moved pixels are already in the layer, so dropping the selection writes nothing and
            // just ends the step. The same press also starts a new selection.
            return PointerOutcome::Finished;
        }
        return PointerOutcome::Unchanged;
    case PaintTool::Eyedropper:
        return PointerOutcome::Unchanged;
    }
    return PointerOutcome::Unchanged;
}

PointerOutcome ToolState::drag(std::vector<Color>& pixels, Size size, const PointerEvent& e) {
    if (!gesture) return PointerOutcome::Unchanged;
    const float r = radius_of(e.size);
    if (auto* stroke = std::get_if<Stroke>(&*gesture)) {
        // The segment begins at the previous position, so quick movements leave no gaps. Tool,
        // colour and size come from the current event, not from the press.
        draw_line(pixels, size, stroke->last, e.position, r, e.tool == PaintTool::Eraser ? transparent : e.color);
        stroke->last = e.position;
        return PointerOutcome::Changed;
    }
    if (auto* shape = std::get_if<Shape>(&*gesture)) {
        redraw_shape(*shape, e.tool, pixels, size, e.position, r, e.color);
        return PointerOutcome::Changed;
    }
    if (auto* selecting = std::get_if<Selecting>(&*gesture)) {
        selecting->current = e.position;
        return PointerOutcome::Unchanged;
    }
    const auto& moving = std::get<Moving>(*gesture);
    if (!selection) return PointerOutcome::Unchanged;
    // A selection belongs to the pixel list it was lifted from; any other size is not that list.
    if (selection->base.size() != pixels.size()) return PointerOutcome::Unchanged;
    Selection& sel = *selection;
    // Outside its box the layer already equals `base`.
    Touched before;
    // The old box is noted before `x` and `y` change, because that is the area to put back from
    // `base`.
    before.add(sel.x, sel.y);
    before.add(std::int64_t{sel.x} + sel.width - 1, std::int64_t{sel.y} + sel.height - 1);
    restore(pixels, sel.base, size, before);
    // The difference is taken in 64 bits and clamped, since a far negative pointer position minus
    // the grab offset could drop below the 32-bit range.
    sel.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{e.position.x} - moving.grab.x, INT32_MIN, INT32_MAX));
    sel.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{e.position.y} - moving.grab.y, INT32_MIN, INT32_MAX));
    const Grid grid{pixels, size};
    for (std::int64_t row = 0; row < sel.height; ++row)
        for (std::int64_t col = 0; col < sel.width; ++col) {
            const Color c = sel.lifted[static_cast<std::size_t>(row * sel.width + col)];
            // Transparent cells are skipped so that the layer under them stays visible. Cells off
            // the grid are not drawn but remain in `lifted`, ready for a later drag.
            if (c.a != 0) grid.set(sel.x + col, sel.y + row, c);
        }
    return PointerOutcome::Changed;
}

PointerOutcome ToolState::release(std::vector<Color>& pixels, Size size, const PointerEvent& e) {
    // A fill leaves no gesture behind, so its release is told apart by the tool; other stray
    // releases do nothing.
    if (!gesture) return e.tool == PaintTool::Fill ? PointerOutcome::Finished : PointerOutcome::Unchanged;
    // Taken out and cleared first, so the state holds no gesture whichever branch returns.
    Gesture ended = std::move(*gesture);
    gesture.reset();
    if (auto* stroke = std::get_if<Stroke>(&ended)) {
        draw_line(pixels, size, stroke->last, e.position, radius_of(e.size), e.tool == PaintTool::Eraser ? transparent : e.color);
        return PointerOutcome::Finished;
    }
    if (auto* shape = std::get_if<Shape>(&ended)) {
        redraw_shape(*shape, e.tool, pixels, size, e.position, radius_of(e.size), e.color);
        return PointerOutcome::Finished;
    }
    if (auto* selecting = std::get_if<Selecting>(&ended)) {
        // An empty grid has no cell to select, and `make_selection` needs positive sides.
        if (size.width <= 0 || size.height <= 0) return PointerOutcome::Changed;
        selection = make_selection(pixels, size, selecting->start, e.position);
        return PointerOutcome::Changed;
    }
    // A move ends where the last drag put it; the release position is not used.
    return PointerOutcome::Finished;
}

} // namespace dotwright::tools
