// A shapes file as the Shape tool opened it: its directive lines, what its imports alone give,
// and the sections of other tools, so that saving writes the directives back, then only the
// shapes content that differs from the imports, then the other tools' sections unchanged.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shapes/model/imports.h"
#include "shapes/model/shapes.h"

namespace game_shapes::file {

struct ShapesFile {
    std::string imports; // the preamble's "@" lines, each + LF
    std::string foreign; // other tools' sections, as text
    Shapes shapes;       // the whole resolved document
    Shapes base;         // what the import lines alone give

    [[nodiscard]] static std::expected<ShapesFile, Error>
    parse(std::string_view text, const std::optional<std::filesystem::path>& base_folder,
          const imports::Reader& reader);

    // The file's text.
    [[nodiscard]] std::string to_string() const { return to_string_with(shapes); }
    // The text of this file holding `edited` in place of `shapes`, without copying either.
    [[nodiscard]] std::string to_string_with(const Shapes& edited) const;
};

// The lines before the first heading whose first non-blank character is "@", each + LF.
[[nodiscard]] std::string import_lines(std::string_view text);
// The top-level sections (a line with one leading "#" opens one) whose titles are not Meta,
// Points, Paths or Animations, kept verbatim.
[[nodiscard]] std::string foreign_sections(std::string_view text);

} // namespace game_shapes::file
