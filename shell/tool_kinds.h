// What the workspace knows of tool kinds without holding any editor: the kind that opens a file,
// the extensions that are never opened, icons, panel names, main panels and accent families. Kinds
// are values; their names are only read from or written to text (the control socket, titles).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace quorlin::tool {

// Every kind, in the registry's variant order.
enum class Kind : std::uint8_t {
    Files,
    Play,
    Build,
    Dialog,
    HeaderEditor,
    Song,
    Sound,
    Draw,
    Shape,
    Character,
    Scene,
    Mirrel,
    Braidline,
    Particles,
    Image,
    Viewer,
    Text,
    Terminal,
    Git,
};

// "Save As" filter of a kind: its name and extensions, when it has one.
struct SaveFilter {
    std::string_view name;
    std::span<const std::string_view> extensions;
};

// One kind's fixed facts. A kind's one panel is titled with its name; several are listed.
struct KindInfo {
    Kind kind;
    std::string_view name;
    std::string_view icon;
    std::span<const std::string_view> panels = {};
    std::size_t main_panel = 0;
    int accent_family = 5;
    // Every kind but Files, Play, Build, Terminal and Git holds documents (and takes Ctrl+S).
    bool document = true;
    // The editor is slow to make (Song and Sound open an audio device, Song its own socket too): a
    // fresh workspace makes it after its first frame rather than when a file or a tab first needs
    // it. Every other editor costs a few milliseconds but megabytes (buffers, GPU pipelines, a
    // canvas font), so it is made on first use only.
    bool made_ahead = false;
    std::optional<SaveFilter> save_filter = std::nullopt;
    // Its first this many panels take the keys where the pointer is, whatever pane was pressed
    // last (the Scene's hierarchy and viewport); the others while they are the pane pressed last.
    std::size_t pointer_keys_panels = 0;
};

namespace detail {
inline constexpr std::string_view character_panels[] = {"Controls", "Character"};
inline constexpr std::string_view scene_panels[] = {"Hierarchy", "Scene", "Inspector"};
inline constexpr std::string_view braidline_panels[] = {"Braidline", "Outline"};
inline constexpr std::string_view image_panels[] = {"Image", "Tools", "Layers", "Frames"};
inline constexpr std::string_view track[] = {"track"};
inline constexpr std::string_view mesh[] = {"mesh"};
// The sprite file first: only it keeps frames, layers and adjustments.
inline constexpr std::string_view images[] = {"dwv", "png", "jpg", "jpeg", "bmp", "gif"};
inline constexpr std::string_view mirrel[] = {"mirrel"};
inline constexpr std::string_view dialog[] = {"pk"};
inline constexpr std::string_view particle[] = {"particle"};
inline constexpr std::string_view braidline[] = {"brdx"};
} // namespace detail

// Every kind's facts, indexed by the kind. Accent families: 0 play and 3D, 1 drawing, 2 sound,
// 3 words, 4 files, 5 project tools.
inline constexpr std::array<KindInfo, 19> kinds = {{
    {.kind = Kind::Files, .name = "Files", .icon = "\U0001F5C1", .accent_family = 4, .document = false},
    {.kind = Kind::Play, .name = "Play", .icon = "\u25B6", .accent_family = 0, .document = false},
    {.kind = Kind::Build, .name = "Build", .icon = "\U0001F528", .document = false},
    {.kind = Kind::Dialog,
     .name = "Dialog",
     .icon = "\U0001F4AC",
     .accent_family = 3,
     .save_filter = SaveFilter{"dialog", detail::dialog}},
    {.kind = Kind::HeaderEditor, .name = "Header Editor", .icon = "\u26ED", .accent_family = 4},
    {.kind = Kind::Song,
     .name = "Song",
     .icon = "\U0001F3B5",
     .accent_family = 2,
     .made_ahead = true,
     .save_filter = SaveFilter{"track", detail::track}},
    {.kind = Kind::Sound,
     .name = "Sound",
     .icon = "\U0001F50A",
     .accent_family = 2,
     .made_ahead = true,
     .save_filter = SaveFilter{"track", detail::track}},
    {.kind = Kind::Draw, .name = "Draw", .icon = "\u270F", .accent_family = 1},
    {.kind = Kind::Shape, .name = "Shape", .icon = "\U0001F4D0", .accent_family = 1},
    {.kind = Kind::Character,
     .name = "Character",
     .icon = "\U0001F464",
     .panels = detail::character_panels,
     .main_panel = 1,
     .accent_family = 0,
     .save_filter = SaveFilter{"game-mesh", detail::mesh}},
    {.kind = Kind::Scene,
     .name = "Scene",
     .icon = "\U0001F3AC",
     .panels = detail::scene_panels,
     .main_panel = 1,
     .accent_family = 0,
     .save_filter = SaveFilter{"game-mesh", detail::mesh},
     .pointer_keys_panels = 2},
    {.kind = Kind::Mirrel,
     .name = "Mirrel",
     .icon = "\U0001F3AD",
     .accent_family = 1,
     .save_filter = SaveFilter{"character sheet", detail::mirrel}},
    {.kind = Kind::Braidline,
     .name = "Braidline",
     .icon = "\U0001F4D6",
     .panels = detail::braidline_panels,
     .accent_family = 3,
     .save_filter = SaveFilter{"braidline", detail::braidline}},
    {.kind = Kind::Particles,
     .name = "Particles",
     .icon = "\u2728",
     .accent_family = 0,
     .save_filter = SaveFilter{"particle effect", detail::particle}},
    {.kind = Kind::Image,
     .name = "Image",
     .icon = "\U0001F5BC",
     .panels = detail::image_panels,
     .accent_family = 1,
     .save_filter = SaveFilter{"image", detail::images}},
    {.kind = Kind::Viewer, .name = "Viewer", .icon = "\U0001F441", .accent_family = 1},
    {.kind = Kind::Text, .name = "Text", .icon = "\U0001F5B9", .accent_family = 3},
    {.kind = Kind::Terminal, .name = "Terminal", .icon = "\u2328", .document = false},
    {.kind = Kind::Git, .name = "Git", .icon = "\U0001F333", .document = false},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (static_cast<std::size_t>(kinds[i].kind) != i) return false;
        }
        return true;
    }(),
    "the kinds' facts are listed in the kinds' order");

[[nodiscard]] constexpr const KindInfo& info(Kind kind) {
    return kinds[static_cast<std::size_t>(kind)];
}
[[nodiscard]] constexpr std::string_view name_of(Kind kind) {
    return info(kind).name;
}
// The kind of a name, compared exactly; nothing for a name that is no kind.
[[nodiscard]] std::optional<Kind> kind_named(std::string_view name);

// The kinds the Add menus offer, in their order (Play is never offered).
inline constexpr std::array<Kind, 18> add_menu_kinds = {
    Kind::Files, Kind::Build,  Kind::Scene,        Kind::Character, Kind::Mirrel,   Kind::Draw,
    Kind::Shape, Kind::Dialog, Kind::Braidline,    Kind::Particles, Kind::Song,     Kind::Sound,
    Kind::Image, Kind::Viewer, Kind::HeaderEditor, Kind::Text,      Kind::Terminal, Kind::Git};

[[nodiscard]] bool known_binary_extension(std::string_view extension);
[[nodiscard]] constexpr std::string_view icon_for(Kind kind) {
    return info(kind).icon;
}
// The icon of a kind's name; a name that is no kind has the Text tool's.
[[nodiscard]] std::string_view icon_for(std::string_view name);
[[nodiscard]] constexpr std::size_t panel_count(Kind kind) {
    return info(kind).panels.empty() ? 1 : info(kind).panels.size();
}
// The title name of a panel; an index beyond a multi-panel kind's list gives the kind name.
[[nodiscard]] constexpr std::string_view panel_name(Kind kind, std::size_t panel) {
    const auto& panels = info(kind).panels;
    return panel < panels.size() ? panels[panel] : info(kind).name;
}
[[nodiscard]] constexpr std::size_t main_panel(Kind kind) {
    return info(kind).main_panel;
}
[[nodiscard]] constexpr int accent_family(Kind kind) {
    return info(kind).accent_family;
}
[[nodiscard]] constexpr bool is_document_kind(Kind kind) {
    return info(kind).document;
}
[[nodiscard]] constexpr std::optional<SaveFilter> save_filter(Kind kind) {
    return info(kind).save_filter;
}
[[nodiscard]] constexpr bool made_ahead(Kind kind) {
    return info(kind).made_ahead;
}
[[nodiscard]] constexpr bool keys_follow_pointer(Kind kind, std::size_t panel) {
    return panel < info(kind).pointer_keys_panels;
}

// The kind that opens a file. `header_schema_handles` answers whether the Header Editor has a value
// schema for the file's extension.
[[nodiscard]] std::optional<Kind>
kind_for_path(const std::filesystem::path& path,
              const std::function<bool(const std::filesystem::path&)>& header_schema_handles);

} // namespace quorlin::tool
