#include "scene/scene_editor/opening.h"

#include "base/files.h"
#include "base/paths.h"

namespace scene_editor {

std::expected<OpenedScene, std::string> open_scene(const fs::path& path, std::optional<std::string> bytes,
                                                   std::optional<std::string> shown,
                                                   const settings::Settings& settings, TextureCache textures) {
    if (!bytes) {
        auto read = base::read_file(path);
        if (!read) return std::unexpected(std::move(read.error()));
        if (auto bad = scene_document::utf8_error(*read)) return std::unexpected(std::move(*bad));
        bytes = std::move(*read);
    }
    const std::string_view text = shown ? std::string_view(*shown) : std::string_view(*bytes);
    // The store keys its entries, and the tool its builds, by the normalised path.
    const fs::path normal = base::normalised_absolute(path);
    auto value = scene_document::SceneDocument::load(text, normal);
    if (!value) return std::unexpected(std::move(value.error()));
    auto built = build_read(normal, text, value->document, settings, textures);
    if (!built) return std::unexpected(std::move(built.error()));
    // Comparing the file with the scene's printed text is dear for a large scene: done here, off the
    // window's thread, the frame that takes the open only binds the result.
    pellock::Document<scene_document::SceneDocument> document(std::move(*value));
    document.rest_on(*bytes);
    return OpenedScene{std::move(*bytes), std::move(shown), std::move(document), std::move(*built),
                       std::move(textures)};
}

} // namespace scene_editor
