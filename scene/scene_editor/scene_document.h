// The content type of the Scene tool's document: one mesh document, read from `.mesh` text without
// resolving its imports, printed by the mesh writer, and merged line by line through the shared
// three-way text merge.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mesh/document.h"

namespace scene_editor::scene_document {

struct SceneDocument {
    using Error = std::string;
    game_mesh::Document document;

    // Text that is not UTF-8 gives the standard decoding messages; a parse error its own text.
    [[nodiscard]] static std::expected<SceneDocument, Error> load(std::string_view bytes,
                                                                  const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
    // store() == other.store(), found from the objects that differ when nothing else does, so that
    // committing an edit of one object does not print the whole document twice.
    [[nodiscard]] bool same_stored(const SceneDocument& other) const;
    // None on a conflict or when the merged text does not load.
    [[nodiscard]] static std::optional<SceneDocument> merge(std::string_view base, std::string_view ours,
                                                            std::string_view theirs,
                                                            const std::optional<std::filesystem::path>& path);
};

// "invalid utf-8 sequence of {} bytes from index {}" (the length of the maximal invalid
// subpart) or "incomplete utf-8 byte sequence from index {}"; none for valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

} // namespace scene_editor::scene_document
