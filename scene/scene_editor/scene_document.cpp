#include "scene/scene_editor/scene_document.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "mesh/same_bits.h"
#include "mesh/writer.h"
#include "platform/watch/merge_text.h"

namespace scene_editor::scene_document {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether `c` may follow the lead byte `lead` as its first continuation byte.
bool valid_second(unsigned char lead, unsigned char c) {
    switch (lead) {
    case 0xE0: return c >= 0xA0 && c <= 0xBF;
    case 0xED: return c >= 0x80 && c <= 0x9F;
    case 0xF0: return c >= 0x90 && c <= 0xBF;
    case 0xF4: return c >= 0x80 && c <= 0x8F;
    default: return continuation(c);
    }
}

} // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (width == 0) return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            auto c = static_cast<unsigned char>(bytes[i + k]);
            bool ok = k == 1 ? valid_second(lead, c) : continuation(c);
            if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += width;
    }
    return std::nullopt;
}

std::expected<SceneDocument, std::string> SceneDocument::load(std::string_view bytes,
                                                              const std::optional<std::filesystem::path>&) {
    if (auto error = utf8_error(bytes)) return std::unexpected(std::move(*error));
    auto parsed = game_mesh::Document::parse(bytes);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    return SceneDocument{std::move(*parsed)};
}

std::string SceneDocument::store() const { return document.to_text(); }

bool SceneDocument::same_stored(const SceneDocument& other) const {
    const auto& a = document;
    const auto& b = other.document;
    auto whole = [&] { return store() == other.store(); };
    if (!(a.imports == b.imports) || !(a.meta == b.meta) || !(a.textures == b.textures) ||
        !game_mesh::same_bits(a.meshes, b.meshes) || !game_mesh::same_bits(a.materials, b.materials) ||
        !game_mesh::same_bits(a.animations, b.animations) || a.scenes.size() != b.scenes.size())
        return whole();
    // The scene and the first and last object that differ; objects of more than one scene, or
    // scenes that differ otherwise, are compared by the whole text.
    std::optional<std::size_t> scene, first, last;
    for (std::size_t s = 0; s < a.scenes.size(); ++s) {
        const auto& x = a.scenes[s].objects;
        const auto& y = b.scenes[s].objects;
        if (a.scenes[s].name != b.scenes[s].name || x.size() != y.size()) return whole();
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (game_mesh::same_bits(x[i], y[i])) continue;
            if (scene && *scene != s) return whole();
            scene = s;
            if (!first) first = i;
            last = i;
        }
    }
    if (!scene) return true;
    // The texts share everything before and after the blocks of these objects. When something
    // other than white space follows them, the texts are the same exactly when the blocks are;
    // otherwise the document's final trim reaches into them.
    auto blocks = [&](const game_mesh::Document& d) {
        std::string out;
        for (std::size_t i = *first; i <= *last; ++i) {
            if (i > *first) out += '\n';
            game_mesh::parser::serialize::object_block(out, d.scenes[*scene].objects[i]);
        }
        return out;
    };
    const std::string x = blocks(a), y = blocks(b);
    const bool at_end =
        *last + 1 == a.scenes[*scene].objects.size() && *scene + 1 == a.scenes.size() && a.animations.empty();
    if (!at_end) return x == y;
    return base::trim_end(x) == base::trim_end(y);
}

std::optional<SceneDocument> SceneDocument::merge(std::string_view base, std::string_view ours,
                                                  std::string_view theirs,
                                                  const std::optional<std::filesystem::path>& path) {
    auto merged = pellock::merge_text(base, ours, theirs);
    if (!merged) return std::nullopt;
    auto loaded = load(*merged, path);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
}

} // namespace scene_editor::scene_document
