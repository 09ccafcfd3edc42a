// File glue of the Scene tool: the reader that serves a scene's imports (the open document's own
// unsaved text for its own path, else the file, else the library folders), the message for a
// converted Unity file that does not load, and the choice among files dropped on the window.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/document.h"

namespace scene_editor::document {

namespace fs = std::filesystem;

// The current text for the document's own path (compared component by component), else
// `settings::read_candidate`.
[[nodiscard]] std::optional<std::string> read_import(const fs::path& path, const std::optional<fs::path>& document_path,
                                                     std::string_view document_text,
                                                     const std::vector<fs::path>& folders);

// The message shown when the converted text of `source` does not load. The converted text is left
// for the user in a private folder (`$XDG_RUNTIME_DIR`, else the cache folder), under a fresh name
// made from the file's stem, created exclusively with mode 0600; the message names that file.
[[nodiscard]] std::string conversion_failure(const fs::path& source, std::string_view error,
                                             std::string_view converted);
// The folder `conversion_failure` writes into, created 0700 when missing; none when it cannot be
// made or is not a private folder of this user.
[[nodiscard]] std::optional<fs::path> conversion_folder();

// The relative references of `doc` (imports, geometry files, texture and image paths), written for
// its file in the folder `from`, rewritten for a copy of it in `to`. `kept` are the references that
// cannot be: those that name no file from `from` (an import found in no library folder either)
// and an import whose new path holds white space, which an import line cannot; they stay as
// written.
struct Rebasing {
    bool changed = false;
    std::vector<std::string> kept;
};
Rebasing rebase_references(game_mesh::Document& doc, const fs::path& from, const fs::path& to,
                           const std::vector<fs::path>& folders);

// The first dropped path whose extension is exactly "mesh", "prefab" or "unity".
[[nodiscard]] std::optional<fs::path> openable_drop(std::span<const fs::path> dropped);

} // namespace scene_editor::document
