/*
 * Reads the text of a shapes file into the document the tool edits, writes it back, and works out
 * the undo steps between two documents. Making a step compares the documents part by part and
 * stores only what differs; forward and backward then put the later or the earlier values back
 * into a document. Parts are compared down to the bits of their numbers, while a step's
 * `unchanged` flag tells whether both sides write the same text.
 */
#include "shapes/shape_tool/document.h"

#include "base/unicode.h"
#include "shapes/model/imports.h"
#include "shapes/model/write.h"

#include <algorithm>
#include <cstring>

namespace shape_editor::document {

// Bytes that are not valid UTF-8 are replaced, not refused. Without a path the parser gets no
// folder for imports. A parse error is handed on and no document is made.
std::expected<ShapesDocument, game_shapes::Error>
ShapesDocument::load(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    const std::string text = base::to_utf8_lossy(bytes);
    std::optional<std::filesystem::path> folder;
    if (path) folder = path->parent_path();
    auto file = game_shapes::file::ShapesFile::parse(text, folder, game_shapes::imports::read_source);
    if (!file) return std::unexpected(std::move(file).error());
    // The resolved shapes are the value the tool edits; the file keeps only what writing it back
    // needs besides them (its directives, its imports' base, other tools' sections), so the
    // document is not held twice.
    ShapesDocument document;
    document.shapes = std::move(file->shapes);
    // A moved-from value is unspecified, so it is emptied outright; the file comparison below
    // looks at these shapes too.
    file->shapes = {};
    document.file = std::move(*file);
    return document;
}

// A document without a file writes its shapes alone.
std::string ShapesDocument::store() const {
    if (!file) return shapes.to_string();
    return file->to_string_with(shapes);
}

} // namespace shape_editor::document

namespace pellock::history {

using game_shapes::Shapes;
using game_shapes::Vector;
using shape_editor::document::ShapesDocument;
using shape_editor::document::ShapesStep;

namespace {

// Exact sameness, number bits included: what a step leaves out must be alike in everything.
bool same(const game_shapes::Frame& a, const game_shapes::Frame& b);
bool same(const game_shapes::Animation& a, const game_shapes::Animation& b);
template <class K, class V>
bool same(const game_shapes::OrderedMap<K, V>& a, const game_shapes::OrderedMap<K, V>& b);

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN the same as itself, so undo brings back the
// exact bits.
bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(const Vector& a, const Vector& b) {
    return same(a.x, b.x) && same(a.y, b.y);
}
bool same(const game_shapes::PointAnchor& a, const game_shapes::PointAnchor& b) {
    return a == b;
}
// The width is compared again by bits, as == would take 0.0 and -0.0 for equal.
bool same(const game_shapes::ShapePath& a, const game_shapes::ShapePath& b) {
    return a == b && (!a.stroke || same(a.stroke->width, b.stroke->width));
}
bool same(const game_shapes::Frame& a, const game_shapes::Frame& b) {
    return same(a.duration, b.duration) && same(a.offsets, b.offsets);
}
bool same(const game_shapes::Animation& a, const game_shapes::Animation& b) {
    return std::ranges::equal(a.frames, b.frames, [](const auto& x, const auto& y) { return same(x, y); });
}
template <class K, class V>
bool same(const game_shapes::OrderedMap<K, V>& a, const game_shapes::OrderedMap<K, V>& b) {
    // Entries are compared by place, so the same entries in another order are not the same.
    // first_unalike answers the end of the range when it finds no difference.
    return a.size() == b.size() &&
           shape_editor::document::first_unalike(a, b, 0, a.size(), [](const auto& x, const auto& y) {
               return x.first == y.first && same(x.second, y.second);
           }) == a.size();
}
bool same(const pellock::SharedList<game_shapes::ShapePath>& a, const pellock::SharedList<game_shapes::ShapePath>& b) {
    if (a.size() != b.size()) return false;
    // Elements that both lists share are one object and need no comparison, which keeps comparing
    // long lists cheap.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a.shares(i, b, i) && !same(a[i], b[i])) return false;
    return true;
}
bool same(const Shapes& a, const Shapes& b) {
    return same(a.points, b.points) && same(a.paths, b.paths) && same(a.animations, b.animations) &&
           same(a.anchors, b.anchors);
}
bool same(const std::optional<game_shapes::file::ShapesFile>& a,
          const std::optional<game_shapes::file::ShapesFile>& b) {
    if (!a || !b) return !a && !b;
    return a->imports == b->imports && a->foreign == b->foreign && same(a->shapes, b->shapes) &&
           same(a->base, b->base);
}
// An overloaded function can't be passed as an argument by name, so this object stands for the
// whole set.
struct Same {
    template <class M> bool operator()(const M& a, const M& b) const { return same(a, b); }
};

const Shapes& base_of(const ShapesDocument& d) {
    // Static, so that the reference returned for a document without a file stays valid.
    static const Shapes none;
    return d.file ? d.file->base : none;
}

// Whether the points whose positions the step moves write the same lines both ways (the rest of the
// text is the same on both sides).
bool same_lines(const ShapesDocument& from, const ShapesDocument& to, const ShapesStep& step) {
    for (std::size_t i = 0; i < step.moved_to.size(); ++i) {
        const std::size_t at = step.prefix + i;
        if (game_shapes::write::point_line(from.shapes, at, base_of(from)) !=
            game_shapes::write::point_line(to.shapes, at, base_of(to)))
            return false;
    }
    return true;
}

// The moved positions from `prefix` to before the last `suffix` points, narrowed to those that
// changed; the points' names are the same on both sides.
void moved(ShapesStep& step, const Shapes& a, const Shapes& b, std::size_t prefix, std::size_t suffix) {
    using shape_editor::document::first_unalike, shape_editor::document::last_unalike;
    // Both lists must have this size, which the callers check first.
    const std::size_t n = a.points.size();
    auto alike = [](const auto& x, const auto& y) { return same(x.second, y.second); };
    prefix = first_unalike(a.points, b.points, prefix, n - suffix, alike);
    // Of 10 points with 3 and 5 changed, prefix becomes 3 and suffix 4, so points 3 to 5 are
    // stored, the unchanged 4 with them.
    suffix = n - last_unalike(a.points, b.points, prefix, n - suffix, alike);
    step.prefix = prefix;
    for (std::size_t i = prefix; i < n - suffix; ++i) {
        step.moved_from.push_back(a.points.at(i).second);
        step.moved_to.push_back(b.points.at(i).second);
    }
}

void put_positions(ShapesDocument& value, std::size_t prefix, const std::vector<Vector>& positions) {
    for (std::size_t i = 0; i < positions.size(); ++i)
        value.shapes.points.value_at(prefix + i) = positions[i];
}

} // namespace

ShapesStep Steps<ShapesDocument>::make(const ShapesDocument& from, const ShapesDocument& to) {
    const Shapes& a = from.shapes;
    const Shapes& b = to.shapes;
    ShapesStep step;
    // With the same names in the same order, only the moved positions are stored. A point added,
    // removed, renamed or reordered needs the full points step, and the positions then stay empty.
    const bool names_kept =
        a.points.size() == b.points.size() &&
        shape_editor::document::first_unalike(a.points, b.points, 0, a.points.size(), [](const auto& x, const auto& y) {
            return x.first == y.first;
        }) == a.points.size();
    if (names_kept)
        moved(step, a, b, 0, 0);
    else
        step.points = decltype(step.points)::make(a.points, b.points, Same{});
    step.paths = SharedListStep<game_shapes::ShapePath>::make(a.paths, b.paths, Same{});
    step.animations = decltype(step.animations)::make(a.animations, b.animations, Same{});
    step.anchors = decltype(step.anchors)::make(a.anchors, b.anchors, Same{});
    step.file = PartStep<std::optional<game_shapes::file::ShapesFile>>::make(from.file, to.file, Same{});
    const bool others = !step.points.empty() || !step.paths.empty() || !step.animations.empty() ||
                        !step.anchors.empty() || !step.file.empty();
    // Comparing the whole text is needed only when something besides positions changed; otherwise
    // the lines of the moved points settle it.
    step.unchanged = others ? from.store() == to.store() : same_lines(from, to, step);
    return step;
}

// The hint says how many points at each end are untouched. Names, paths, animations, anchors and
// the file are not compared here, so a hint may be given only for edits that move points.
ShapesStep Steps<ShapesDocument>::make(const ShapesDocument& from, const ShapesDocument& to,
                                       const Hint& hint) {
    const std::size_t n = from.shapes.points.size();
    // A changed count, or ends that overlap, such as 3 and 3 of 5 points, falls back to the full
    // comparison.
    if (to.shapes.points.size() != n || hint.prefix + hint.suffix > n) return make(from, to);
    ShapesStep step;
    moved(step, from.shapes, to.shapes, hint.prefix, hint.suffix);
    step.unchanged = same_lines(from, to, step);
    return step;
}

// Only the ends untouched by both edits stay: 2 and 7 joined with 4 and 5 give 2 and 5.
bool Steps<ShapesDocument>::widen(Hint& into, const Hint& more) {
    into.prefix = std::min(into.prefix, more.prefix);
    into.suffix = std::min(into.suffix, more.suffix);
    return true;
}

// The points step comes first, because the positions are written by index into the list it leaves.
void Steps<ShapesDocument>::forward(ShapesDocument& value, const ShapesStep& step) {
    step.points.forward(value.shapes.points);
    put_positions(value, step.prefix, step.moved_to);
    step.paths.forward(value.shapes.paths);
    step.animations.forward(value.shapes.animations);
    step.anchors.forward(value.shapes.anchors);
    step.file.forward(value.file);
}

// Undoes the parts in the reverse order of forward. The positions go back while the list still has
// the indices they were stored with.
void Steps<ShapesDocument>::backward(ShapesDocument& value, const ShapesStep& step) {
    step.file.backward(value.file);
    step.anchors.backward(value.shapes.anchors);
    step.animations.backward(value.shapes.animations);
    step.paths.backward(value.shapes.paths);
    put_positions(value, step.prefix, step.moved_from);
    step.points.backward(value.shapes.points);
}

} // namespace pellock::history
