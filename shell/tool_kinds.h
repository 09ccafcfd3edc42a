// What the workspace knows of tool kinds without holding any editor: the kind that opens a file,
// the extensions that are never opened, icons, panel names, main panels and accent families.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin::tool {

// Every kind name, in the registry's variant order.
inline constexpr std::array<std::string_view, 19> kind_names = {
    "Files", "Play", "Build", "Dialog", "Header Editor", "Song", "Sound", "Draw", "Shape", "Character",
    "Scene", "Mirrel", "Braidline", "Particles", "Image", "Viewer", "Text", "Terminal", "Git"};

// The kinds the Add menus offer, in their order (Play is never offered).
inline constexpr std::array<std::string_view, 18> add_menu_kinds = {
    "Files", "Build", "Scene", "Character", "Mirrel", "Draw", "Shape", "Dialog", "Braidline",
    "Particles", "Song", "Sound", "Image", "Viewer", "Header Editor", "Text", "Terminal", "Git"};

[[nodiscard]] bool is_kind_name(std::string_view name);
[[nodiscard]] bool known_binary_extension(std::string_view extension);
[[nodiscard]] std::string_view icon_for(std::string_view kind);
[[nodiscard]] std::size_t panel_count(std::string_view kind);
// The title name of a panel; an index beyond a multi-panel kind's list gives the kind name.
[[nodiscard]] std::string_view panel_name(std::string_view kind, std::size_t panel);
[[nodiscard]] std::size_t main_panel(std::string_view kind);
[[nodiscard]] int accent_family(std::string_view kind);
// Whether a panel's keys go where the pointer is, whatever pane was pressed last: the Scene's
// viewport and hierarchy. Every other panel takes them while it is the pane last pressed.
[[nodiscard]] bool keys_follow_pointer(std::string_view kind, std::size_t panel);
// Every kind but Files, Play, Build, Terminal and Git.
[[nodiscard]] bool is_document_kind(std::string_view kind);
// "Save As" filter of a kind: its name and extensions, when it has one.
struct SaveFilter {
    std::string_view name;
    std::vector<std::string_view> extensions;
};
[[nodiscard]] std::optional<SaveFilter> save_filter(std::string_view kind);

// The kind that opens a file. `header_schema_handles` answers whether the Header Editor has a value
// schema for the file's extension.
[[nodiscard]] std::optional<std::string_view>
kind_for_path(const std::filesystem::path& path,
              const std::function<bool(const std::filesystem::path&)>& header_schema_handles);

} // namespace quorlin::tool
