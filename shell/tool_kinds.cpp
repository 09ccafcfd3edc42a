#include "shell/tool_kinds.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <algorithm>

namespace quorlin::tool {

namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

bool is_kind_name(std::string_view name) {
    return std::find(kind_names.begin(), kind_names.end(), name) != kind_names.end();
}

bool known_binary_extension(std::string_view extension) {
    const std::string e = base::ascii_lowercase(extension);
    return one_of(e, {"gz",  "so",  "xz",  "bmp", "dll", "exe", "exr",  "fbx",  "gif",  "glb",  "hdr",  "jpg",   "mp3", "ogg",
                      "otf", "pdf", "png", "tar", "tga", "ttf", "wav",  "zip",  "flac", "jpeg", "woff", "blend", "woff2",
                      // Sprite files are binary too: the Text tool could only fail on them.
                      "dwv"});
}

std::string_view icon_for(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> icons[] = {
        {"Files", "\U0001F5C1"},     {"Play", "\u25B6"},          {"Build", "\U0001F528"},
        {"Dialog", "\U0001F4AC"},    {"Header Editor", "\u26ED"}, {"Song", "\U0001F3B5"},
        {"Sound", "\U0001F50A"},     {"Draw", "\u270F"},          {"Shape", "\U0001F4D0"},
        {"Character", "\U0001F464"}, {"Scene", "\U0001F3AC"},     {"Mirrel", "\U0001F3AD"},
        {"Braidline", "\U0001F4D6"}, {"Particles", "\u2728"},     {"Image", "\U0001F5BC"},
        {"Viewer", "\U0001F441"},    {"Text", "\U0001F5B9"},      {"Terminal", "\u2328"},
        {"Git", "\U0001F333"}};
    for (const auto& [name, icon] : icons) {
        if (name == kind) return icon;
    }
    return "\U0001F5B9";
}

std::size_t panel_count(std::string_view kind) {
    if (kind == "Character" || kind == "Braidline") return 2;
    if (kind == "Scene") return 3;
    if (kind == "Image") return 4;
    return 1;
}

std::string_view panel_name(std::string_view kind, std::size_t panel) {
    if (kind == "Character") return panel == 0 ? "Controls" : "Character";
    if (kind == "Scene") {
        static constexpr std::string_view names[] = {"Hierarchy", "Scene", "Inspector"};
        return panel < 3 ? names[panel] : "Scene";
    }
    if (kind == "Braidline") return panel == 1 ? "Outline" : "Braidline";
    if (kind == "Image") {
        static constexpr std::string_view names[] = {"Image", "Tools", "Layers", "Frames"};
        return panel < 4 ? names[panel] : "Image";
    }
    for (auto k : kind_names) {
        if (k == kind) return k;
    }
    return kind;
}

std::size_t main_panel(std::string_view kind) { return kind == "Character" || kind == "Scene" ? 1 : 0; }

int accent_family(std::string_view kind) {
    if (one_of(kind, {"Play", "Character", "Scene", "Particles"})) return 0;
    if (one_of(kind, {"Draw", "Shape", "Mirrel", "Image", "Viewer"})) return 1;
    if (one_of(kind, {"Song", "Sound"})) return 2;
    if (one_of(kind, {"Dialog", "Braidline", "Text"})) return 3;
    if (one_of(kind, {"Files", "Header Editor"})) return 4;
    return 5;
}

bool keys_follow_pointer(std::string_view kind, std::size_t panel) { return kind == "Scene" && panel < 2; }

bool is_document_kind(std::string_view kind) { return !one_of(kind, {"Files", "Play", "Build", "Terminal", "Git"}); }

std::optional<SaveFilter> save_filter(std::string_view kind) {
    if (kind == "Song" || kind == "Sound") return SaveFilter{"track", {"track"}};
    if (kind == "Scene" || kind == "Character") return SaveFilter{"game-mesh", {"mesh"}};
    if (kind == "Image") return SaveFilter{"image", {"png", "jpg", "jpeg", "bmp", "gif"}};
    if (kind == "Mirrel") return SaveFilter{"character sheet", {"mirrel"}};
    if (kind == "Dialog") return SaveFilter{"dialog", {"pk"}};
    if (kind == "Particles") return SaveFilter{"particle effect", {"particle"}};
    if (kind == "Braidline") return SaveFilter{"braidline", {"brdx"}};
    return std::nullopt;
}

std::optional<std::string_view>
kind_for_path(const std::filesystem::path& path,
              const std::function<bool(const std::filesystem::path&)>& header_schema_handles) {
    auto name = base::file_name(path);
    if (name && *name == "Cargo.toml") return "Build";
    auto ext = base::extension(path);
    if (!ext || !base::is_valid_utf8(*ext)) {
        if (header_schema_handles && header_schema_handles(path)) return "Header Editor";
        return "Text";
    }
    // Extensions are matched whatever their letter case: a.WEBP is as much an image as a.webp.
    const std::string e = base::ascii_lowercase(*ext);
    if (e == "pk") return "Dialog";
    if (header_schema_handles && header_schema_handles(path)) return "Header Editor";
    if (e == "track") return "Song";
    if (e == "shapes") return "Draw";
    if (one_of(e, {"mp3", "wav", "ogg", "flac", "mid", "midi"})) return "Sound";
    if (one_of(e, {"mesh", "unity", "prefab"})) return "Scene";
    // Sprite files are the Image tool's own lossless format.
    if (one_of(e, {"png", "jpg", "jpeg", "gif", "bmp", "dwv"})) return "Image";
    if (one_of(e, {"webp", "tif", "tiff", "svg", "qoi"})) return "Viewer";
    if (e == "brdx") return "Braidline";
    if (e == "mirrel") return "Mirrel";
    if (e == "particle") return "Particles";
    if (known_binary_extension(e)) return std::nullopt;
    return "Text";
}

} // namespace quorlin::tool
