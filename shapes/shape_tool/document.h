// The value the Shape tool keeps under the document machinery: the working shapes, and the file as
// it was read (its import lines, the other tools' sections and what the imports alone give), so a
// save writes the directives back, then only what differs from the imports, then the foreign text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shapes/model/file.h"
#include "shapes/model/shapes.h"

namespace shape_editor::document {

struct ShapesDocument {
    using Error = game_shapes::Error;

    game_shapes::Shapes shapes;
    std::optional<game_shapes::file::ShapesFile> file;

    // Invalid UTF-8 becomes U+FFFD; imports resolve against the path's folder when there is one.
    [[nodiscard]] static std::expected<ShapesDocument, Error> load(std::string_view bytes,
                                                                   const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
};

} // namespace shape_editor::document
