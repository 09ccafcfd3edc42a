/*
 * Handles the files around a scene document: reading its imports, rewriting its references when
 * its folder changes, keeping converted text that failed to load, and choosing a file from a drop.
 * Rebasing edits the document in place and reports what it could not carry over. A failed
 * conversion runs from `conversion_failure` through `conversion_folder` to `write_fresh`, and each
 * failure on that path only shortens the message.
 */
#include "scene/scene_editor/document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <random>

#include "base/paths.h"
#include "base/unicode.h"
#include "section_format/imports.h"
#include "platform/dirs/dirs.h"
#include "scene/scene_editor/settings.h"

namespace scene_editor::document {

std::optional<std::string> read_import(const fs::path& path, const std::optional<fs::path>& document_path,
                                       std::string_view document_text, const std::vector<fs::path>& folders) {
    // A document that imports itself gets the text passed in, not what the disk holds under that
    // path.
    if (document_path && base::paths_equal(path, *document_path)) return std::string(document_text);
    return settings::read_candidate(path, folders);
}

Rebasing rebase_references(game_mesh::Document& doc, const fs::path& from, const fs::path& to,
                           const std::vector<fs::path>& folders) {
    using section_format::imports::Rebased;
    Rebasing out;
    std::vector<std::string>& kept = out.kept;
    // Each written reference once, so a texture named by many materials is said once.
    auto note = [&](const std::string& written) {
        if (std::find(kept.begin(), kept.end(), written) == kept.end()) kept.push_back(written);
    };
    // Gives text only when the reference must change, and sets `out.changed` itself; an empty
    // result tells the caller to leave the reference as written. With `said` false a missing file
    // goes unreported.
    auto rebased = [&](const std::string& written, bool said = true) -> std::optional<std::string> {
        Rebased r = section_format::imports::rebase_reference(written, from, to);
        if (r.kind == Rebased::Kind::Missing && said) note(written);
        if (r.kind != Rebased::Kind::Rewritten) return std::nullopt;
        out.changed = true;
        return std::move(r.text);
    };
    for (game_mesh::Import& import : doc.imports) {
        Rebased r = section_format::imports::rebase_reference(import.path, from, to);
        if (r.kind == Rebased::Kind::Missing) {
            // Found by its name in a library folder, it is found so from anywhere.
            if (!settings::read_candidate(from / import.path, folders)) note(import.path);
        } else if (r.kind == Rebased::Kind::Rewritten) {
            // An import path has to stay a single word. A rewritten path such as "../my
            // parts/a.mesh" splits into two, so the old path stays and is reported in `kept`.
            if (base::split_white_space(r.text).size() != 1) note(import.path);
            else {
                import.path = std::move(r.text);
                out.changed = true;
            }
        }
    }
    for (std::size_t i = 0; i < doc.meshes.size(); ++i) {
        // Reading goes through the const view; `edit` is called only for an entry whose reference
        // really changes.
        const game_mesh::Name& geometry = std::as_const(doc.meshes)[i].data.parts().geometry;
        if (!geometry) continue;
        if (auto text = rebased(*geometry)) doc.meshes.edit(i).data.edit_parts().geometry = std::move(*text);
    }
    for (game_mesh::Scene& scene : doc.scenes) {
        for (std::size_t i = 0; i < scene.objects.size(); ++i) {
            const game_mesh::Name& geometry = std::as_const(scene.objects)[i].parts().geometry;
            if (!geometry) continue;
            if (auto text = rebased(*geometry)) scene.objects.edit(i).edit_parts().geometry = std::move(*text);
        }
    }
    // Textures go before materials, because a material with a valid texture index copies the path
    // its texture has after this loop.
    for (game_mesh::Texture& texture : doc.textures) {
        if (auto text = rebased(texture.path)) texture.path = std::move(*text);
    }
    for (game_mesh::Material& material : doc.materials) {
        // A material naming a declared texture carries that texture's path; a texture word that is
        // no file may name a texture an import declares.
        if (material.texture && *material.texture < doc.textures.size()) {
            // The comparison keeps `changed` false when the material already carries its texture's
            // path.
            if (material.path != doc.textures[*material.texture].path) {
                material.path = doc.textures[*material.texture].path;
                out.changed = true;
            }
        } else if (auto text = rebased(material.path, false)) {
            material.path = std::move(*text);
        }
    }
    return out;
}

std::optional<fs::path> conversion_folder() {
    std::optional<fs::path> base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls back to the cache folder, so the result never
    // depends on the working directory through this variable.
    if (runtime != nullptr && fs::path(runtime).is_absolute()) {
        base = fs::path(runtime);
    } else {
        base = dirs::cache_home();
    }
    if (!base) return std::nullopt;
    fs::path folder = *base / "quorlin-converted-scenes";
    if (!dirs::ensure_private_folder(folder)) return std::nullopt;
    return folder;
}

namespace {

// Creates a new file (never an existing one, never through a link) and writes all of `bytes`.
std::optional<fs::path> write_fresh(const fs::path& folder, const std::string& stem, std::string_view bytes) {
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 32; ++attempt) {
        // The mask leaves 24 bits, which fill exactly six hex digits: 0x1a2b with the stem "scene"
        // gives "scene-001a2b.mesh".
        fs::path path = folder / fmt::format("{}-{:06x}.mesh", stem, rng() & 0xFFFFFF);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already taken is worth another draw; other errors, such as a full disk
            // or a denied folder, would most likely repeat.
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        std::size_t done = 0;
        bool ok = true;
        // `write` may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts
        // at offset 4096. An interrupted call is repeated, while a result of zero counts as
        // failure so the loop cannot spin.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // A delayed write error can surface only at `close`, so its result counts too. Any failure
        // removes the partial file before returning.
        if (::close(fd) != 0) ok = false;
        if (ok) return path;
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string conversion_failure(const fs::path& source, std::string_view error, std::string_view converted) {
    std::string name = base::display(base::file_name(source).value_or(source.string()));
    std::string stem = base::display(base::file_stem(fs::path(name)).value_or(name));
    // A stem made only of what a file name cannot hold would leave nothing before the suffix.
    if (stem.empty()) stem = "scene";
    std::optional<fs::path> written;
    // The load error is reported either way; the location is added only when the text was written
    // completely.
    if (auto folder = conversion_folder()) written = write_fresh(*folder, stem, converted);
    if (written)
        return fmt::format("{} converted to a scene that does not load: {} — the converted text is in {}", name, error,
                           base::display(*written));
    return fmt::format("{} converted to a scene that does not load: {}", name, error);
}

std::optional<fs::path> openable_drop(std::span<const fs::path> dropped) {
    // The first match in drop order wins and the remaining paths are ignored; a path without an
    // extension is passed over.
    for (const fs::path& p : dropped) {
        auto ext = base::extension(p);
        if (ext && (*ext == "mesh" || *ext == "prefab" || *ext == "unity")) return p;
    }
    return std::nullopt;
}

} // namespace scene_editor::document
