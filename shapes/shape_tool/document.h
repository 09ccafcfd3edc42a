// The value the Shape tool keeps under the document machinery: the working shapes, and the file as
// it was read (its import lines, the other tools' sections and what the imports alone give), so a
// save writes the directives back, then only what differs from the imports, then the foreign text.
// Its undo history is kept in steps: the span of point positions an edit moved, and any other part
// whole only when it changed, so moving one point keeps that point, not another copy of the file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/history.h"
#include "shapes/model/file.h"
#include "shapes/model/shapes.h"

namespace shape_editor::document {

struct ShapesDocument {
    using Error = game_shapes::Error;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;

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

// The step between two values (see the top of this file).
struct ShapesStep {
    template <class M> using Part = pellock::history::PartStep<M>;
    // Positions of the points from `prefix` on, before and after, when their names stayed.
    std::size_t prefix = 0;
    std::vector<game_shapes::Vector> moved_from, moved_to;
    Part<game_shapes::OrderedMap<std::string, game_shapes::Vector>> points; // names changed
    pellock::history::SharedListStep<game_shapes::ShapePath> paths;
    Part<game_shapes::OrderedMap<std::string, game_shapes::Animation>> animations;
    Part<game_shapes::OrderedMap<std::string, game_shapes::PointAnchor>> anchors;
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
};
