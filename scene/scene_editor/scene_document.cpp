#include "scene/scene_editor/scene_document.h"

#include <fmt/format.h>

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
