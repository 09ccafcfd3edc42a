#include "shapes/shape_tool/document.h"

#include "base/unicode.h"
#include "shapes/model/imports.h"

namespace shape_editor::document {

std::expected<ShapesDocument, game_shapes::Error>
ShapesDocument::load(std::string_view bytes, const std::optional<std::filesystem::path>& path) {
    const std::string text = base::to_utf8_lossy(bytes);
    std::optional<std::filesystem::path> folder;
    if (path) folder = path->parent_path();
    auto file = game_shapes::file::ShapesFile::parse(text, folder, game_shapes::imports::read_source);
    if (!file) return std::unexpected(std::move(file).error());
    ShapesDocument document;
    document.shapes = file->shapes;
    document.file = std::move(*file);
    return document;
}

std::string ShapesDocument::store() const {
    if (!file) return shapes.to_string();
    return file->to_string_with(shapes);
}

} // namespace shape_editor::document
