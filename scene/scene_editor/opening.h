// Opening a `.mesh` file away from the frame: everything an open makes before the tool shows it
// (the text read, its one parse, the document with its history, the evaluated scene) needs neither
// the window's store nor the GPU, so a large scene opens on a worker while the window keeps drawing.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/worker.h"
#include "documents/document.h"
#include "scene/scene_editor/loaded.h"
#include "scene/scene_editor/scene_document.h"
#include "scene/scene_editor/settings.h"

namespace scene_editor {

using base::worker_open_bytes;

struct OpenedScene {
    std::string bytes; // the file's text
    // The text the scene was read from when it is another pane's; none when it is the file's, so a
    // large file's text is not held twice while the open is taken.
    std::optional<std::string> shown;
    pellock::Document<scene_document::SceneDocument> document; // resting on `bytes`, as the disk checks compare
    Loaded loaded;
    TextureCache textures; // the cache given, with the images this open decoded
};

// Reads `path` (unless `bytes` holds its text already) and makes the scene of `shown`, or of the
// file's text when none is given. The error is the text the tool shows after "Failed to load …: ".
[[nodiscard]] std::expected<OpenedScene, std::string> open_scene(const fs::path& path,
                                                                 std::optional<std::string> bytes,
                                                                 std::optional<std::string> shown,
                                                                 const settings::Settings& settings,
                                                                 TextureCache textures);

} // namespace scene_editor
