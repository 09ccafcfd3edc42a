#include "shapes/model/file.h"

#include "base/unicode.h"
#include "section_format/grammar.h"
#include "shapes/model/write.h"

namespace game_shapes::file {

std::expected<ShapesFile, Error> ShapesFile::parse(std::string_view text,
                                                   const std::optional<std::filesystem::path>& base_folder,
                                                   const imports::Reader& reader) {
    auto shapes = imports::resolve_imports_with(text, base_folder, reader);
    if (!shapes) return std::unexpected(std::move(shapes).error());
    ShapesFile file;
    file.shapes = std::move(*shapes);
    file.imports = import_lines(text);
    if (!file.imports.empty()) {
        // The imports on their own: a failure leaves the base empty, so everything is written.
        if (auto base = imports::resolve_imports_with(file.imports, base_folder, reader)) file.base = std::move(*base);
    }
    file.foreign = foreign_sections(text);
    return file;
}

std::string ShapesFile::to_string_with(const Shapes& edited) const {
    std::string out;
    if (!imports.empty()) {
        out += imports;
        out += '\n';
    }
    write::write_difference(out, edited, base);
    if (!foreign.empty()) {
        out += '\n';
        out += foreign;
    }
    return out;
}

std::string import_lines(std::string_view text) {
    std::string out;
    for (const std::string_view line : section_format::split_lines(text)) {
        if (line.empty()) continue;
        if (line.starts_with('#')) break;
        if (base::trim_start(line).starts_with('@')) {
            out += line;
            out += '\n';
        }
    }
    return out;
}

std::string foreign_sections(std::string_view text) {
    std::string out;
    bool keeping = false;
    for (const std::string_view line : section_format::split_lines(text)) {
        // Sections are told apart as the section reader tells them: any line with exactly one
        // leading "#" opens one, "#Points" and a bare "#" included. A narrower rule would keep
        // a section the reader also reads as points, or drop one it keeps.
        if (line.starts_with('#') && !line.starts_with("##")) {
            const std::string_view title = base::trim(line.substr(1));
            keeping = !(title == "Meta" || title == "Points" || title == "Paths" || title == "Animations");
        }
        if (!keeping) continue;
        out += line;
        out += '\n';
    }
    out.resize(base::trim_end(out).size());
    if (!out.empty()) out += '\n';
    return out;
}

} // namespace game_shapes::file
