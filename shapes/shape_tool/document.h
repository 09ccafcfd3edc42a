// The value the Shape tool keeps under the document machinery: the working shapes, and the file as
// it was read (its import lines, the other tools' sections and what the imports alone give), so a
// save writes the directives back, then only what differs from the imports, then the foreign text.
// Its undo history is kept in steps: the span of point positions an edit moved, the entries of a
// map an edit replaced, and the file's parts whole only when they changed, so moving one point
// keeps that point, not another copy of the file; the history's snapshot shares its points with
// the edited value.
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/history.h"
#include "shapes/model/file.h"
#include "shapes/model/shapes.h"

namespace shape_editor::document {

struct ShapesDocument {
    using Error = game_shapes::Error;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    // The saved bytes are written from the history when a disk check needs them, not kept beside it.
    static constexpr bool saved_from_history = true;

    game_shapes::Shapes shapes;
    std::optional<game_shapes::file::ShapesFile> file;

    // Invalid UTF-8 becomes U+FFFD; imports resolve against the path's folder when there is one.
    [[nodiscard]] static std::expected<ShapesDocument, Error> load(std::string_view bytes,
                                                                   const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
};

// Where an edit lies, as the editor knows it: only the positions of points, the first `prefix` and
// the last `suffix` points left where they were; no point added, removed or renamed, nothing else
// changed.
struct ShapesHint {
    std::size_t prefix = 0, suffix = 0;
};

// The first index in [from, to) whose entries in the two maps are not `alike`, else `to`; and one
// past the last such index, else `from`. Entries the two share are alike unread, so an edit's step
// compares what the edit copied, not the whole map.
template <class K, class V, class Alike>
std::size_t first_unalike(const game_shapes::OrderedMap<K, V>& a, const game_shapes::OrderedMap<K, V>& b,
                          std::size_t from, std::size_t to, Alike alike) {
    while (from < to) {
        if (const auto [first, last] = a.shared_span(from, b); last > from) from = std::min(last, to);
        else if (alike(a.at(from), b.at(from))) ++from;
        else return from;
    }
    return to;
}
template <class K, class V, class Alike>
std::size_t last_unalike(const game_shapes::OrderedMap<K, V>& a, const game_shapes::OrderedMap<K, V>& b,
                         std::size_t from, std::size_t to, Alike alike) {
    while (to > from) {
        if (const auto [first, last] = a.shared_span(to - 1, b); last > first) to = std::max(first, from);
        else if (alike(a.at(to - 1), b.at(to - 1))) --to;
        else return to;
    }
    return from;
}

// The entries of a map that an edit replaced, before and after: those from `at` on, where the
// entries before them and the last ones after them are alike on both sides. Adding, removing or
// renaming one point keeps that point, not two copies of every point.
template <class K, class V> struct MapSpanStep {
    using Map = game_shapes::OrderedMap<K, V>;
    std::size_t at = 0;
    std::vector<typename Map::Entry> removed, inserted;
    bool changed = false;

    template <class Same> [[nodiscard]] static MapSpanStep make(const Map& from, const Map& to, Same same) {
        const auto& a = from.entries();
        const auto& b = to.entries();
        auto alike = [&](const auto& x, const auto& y) { return x.first == y.first && same(x.second, y.second); };
        std::size_t prefix = first_unalike(from, to, 0, std::min(a.size(), b.size()), alike);
        if (prefix == a.size() && prefix == b.size()) return {};
        // From the ends: the places of entries differ once the sizes do, so shared blocks only
        // count while they are equal.
        std::size_t suffix = 0;
        if (a.size() == b.size()) suffix = a.size() - last_unalike(from, to, prefix, a.size(), alike);
        while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
               alike(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix]))
            ++suffix;
        MapSpanStep step;
        step.at = prefix;
        step.removed.assign(a.begin() + static_cast<std::ptrdiff_t>(prefix),
                            a.end() - static_cast<std::ptrdiff_t>(suffix));
        step.inserted.assign(b.begin() + static_cast<std::ptrdiff_t>(prefix),
                             b.end() - static_cast<std::ptrdiff_t>(suffix));
        step.changed = true;
        return step;
    }
    [[nodiscard]] bool empty() const { return !changed; }
    void forward(Map& map) const {
        if (changed) map.splice(at, removed.size(), inserted);
    }
    void backward(Map& map) const {
        if (changed) map.splice(at, inserted.size(), removed);
    }
};

// The step between two values (see the top of this file).
struct ShapesStep {
    template <class M> using Part = pellock::history::PartStep<M>;
    // Positions of the points from `prefix` on, before and after, when their names stayed.
    std::size_t prefix = 0;
    std::vector<game_shapes::Vector> moved_from, moved_to;
    MapSpanStep<game_shapes::Name, game_shapes::Vector> points; // names changed
    pellock::history::SharedListStep<game_shapes::ShapePath> paths;
    MapSpanStep<std::string, game_shapes::Animation> animations;
    MapSpanStep<std::string, game_shapes::PointAnchor> anchors;
    Part<std::optional<game_shapes::file::ShapesFile>> file;
    bool unchanged = false; // the two sides store the same bytes
};

} // namespace shape_editor::document

template <> struct pellock::history::Steps<shape_editor::document::ShapesDocument> {
    using Value = shape_editor::document::ShapesDocument;
    using Step = shape_editor::document::ShapesStep;
    using Hint = shape_editor::document::ShapesHint;
    static Step make(const Value& from, const Value& to);
    static Step make(const Value& from, const Value& to, const Hint& hint);
    static bool widen(Hint& into, const Hint& more);
    static void forward(Value& value, const Step& step);
    static void backward(Value& value, const Step& step);
    static bool unchanged(const Step& step) { return step.unchanged; }
    // The history's snapshot, alike to the edited value once a step was taken onto it, shares its
    // points instead of holding a copy.
    static void share(Value& snapshot, const Value& live) { snapshot.shapes.points = live.shapes.points; }
};
