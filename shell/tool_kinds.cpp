/*
 * Answers questions about tool kinds from text: a name is looked up in the `kinds` table, a path
 * goes through an ordered chain of tests on its file name and extension. The first test that
 * matches decides, so moving one can change which tool opens a file. No state is kept between
 * calls.
 */
#include "shell/tool_kinds.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <algorithm>
#include <string>

namespace quorlin::tool {

namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

std::optional<Kind> kind_named(std::string_view name) {
    for (const auto& k : kinds) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

// Takes the extension without its dot. A listed extension may still have a tool: png and mp3 are
// here too.
bool known_binary_extension(std::string_view extension) {
    const std::string e = base::ascii_lowercase(extension);
    return one_of(e, {"gz",  "so",  "xz",  "bmp", "dll", "exe", "exr",  "fbx",  "gif",  "glb",  "hdr",  "jpg",   "mp3", "ogg",
                      "otf", "pdf", "png", "tar", "tga", "ttf", "wav",  "zip",  "flac", "jpeg", "woff", "blend", "woff2",
                      // Sprite files are binary too: the Text tool could only fail on them.
                      "dwv"});
}

std::string_view icon_for(std::string_view name) {
    auto kind = kind_named(name);
    return icon_for(kind.value_or(Kind::Text));
}

std::optional<Kind>
kind_for_path(const std::filesystem::path& path,
              const std::function<bool(const std::filesystem::path&)>& header_schema_handles) {
    auto name = base::file_name(path);
    // Compared exactly and ahead of the extension, which alone would lead to the Header Editor or
    // Text.
    if (name && *name == "Cargo.toml") return Kind::Build;
    auto ext = base::extension(path);
    if (!ext || !base::is_valid_utf8(*ext)) {
        // The callback may be empty; calling an empty `std::function` throws, hence the test
        // first.
        if (header_schema_handles && header_schema_handles(path)) return Kind::HeaderEditor;
        return Kind::Text;
    }
    // Extensions are matched whatever their letter case: a.WEBP is as much an image as a.webp.
    const std::string e = base::ascii_lowercase(*ext);
    // Stands before the schema test, so a schema cannot claim "pk"; it can claim any extension
    // tested further down.
    if (e == "pk") return Kind::Dialog;
    if (header_schema_handles && header_schema_handles(path)) return Kind::HeaderEditor;
    if (e == "track") return Kind::Song;
    if (e == "shapes") return Kind::Draw;
    if (one_of(e, {"mp3", "wav", "ogg", "flac", "mid", "midi"})) return Kind::Sound;
    if (one_of(e, {"mesh", "unity", "prefab"})) return Kind::Scene;
    // Sprite files are the Image tool's own lossless format.
    if (one_of(e, {"png", "jpg", "jpeg", "gif", "bmp", "dwv"})) return Kind::Image;
    if (one_of(e, {"webp", "tif", "tiff", "svg", "qoi"})) return Kind::Viewer;
    if (e == "brdx") return Kind::Braidline;
    if (e == "mirrel") return Kind::Mirrel;
    if (e == "particle") return Kind::Particles;
    // Has to come after the tools' own extensions: "wav" is listed as binary but has already
    // returned Sound, while "zip" gets here and yields nothing.
    if (known_binary_extension(e)) return std::nullopt;
    return Kind::Text;
}

} // namespace quorlin::tool
