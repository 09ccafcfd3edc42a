// The Scene tool's per-user settings: the library folders searched for imported modules and the
// walk-mode numbers, kept in `scene-editor/settings` under the user's configuration folder as
// "key: value" lines. Reading never fails (defaults stand in); writing is atomic and silent.
// Also the module scan of the library folders and the candidate reader that serves an import
// from the library folders when it is missing at its own path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scene_editor::settings {

namespace fs = std::filesystem;

struct Settings {
    std::vector<fs::path> folders;
    float walk_eye_height = 1.7f;
    float walk_radius = 0.3f;
    float walk_step_height = 0.35f;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// The ranges the walk toolbar offers. Values read from the file are held to them, so that a radius
// of 0 or inf cannot make one walk step take billions of sub-steps.
inline constexpr float eye_height_min = 0.05f, eye_height_max = 5.0f;
inline constexpr float radius_min = 0.05f, radius_max = 2.0f;
inline constexpr float step_height_min = 0.0f, step_height_max = 2.0f;

// `$XDG_CONFIG_HOME/scene-editor/settings` when that variable is an absolute path, else
// `$HOME/.config/scene-editor/settings`; none without either.
[[nodiscard]] std::optional<fs::path> config_path();
[[nodiscard]] std::optional<fs::path> config_path_for(const char* xdg_config_home, const char* home);

// The file's text read over the defaults: unknown keys, malformed lines and unparsable numbers
// are skipped.
[[nodiscard]] Settings parse(std::string_view text);
[[nodiscard]] std::string to_text(const Settings& settings);

[[nodiscard]] Settings load();
void save(const Settings& settings);
[[nodiscard]] Settings load_from(const fs::path& path);
void save_to(const fs::path& path, const Settings& settings);

// The stems of the `.mesh` files of every folder, first folder winning, in discovery order.
[[nodiscard]] std::vector<std::string> scan_modules(const std::vector<fs::path>& folders);

// Files read for imports larger than this are refused, so a document cannot exhaust memory.
inline constexpr std::size_t import_read_cap = std::size_t{256} << 20;
// The bytes of a regular file no larger than the cap; none for anything else (a FIFO or a device
// named by a document must not block the frame).
[[nodiscard]] std::optional<std::string> read_regular_file(const fs::path& path);
// The file at `path`, else the file of the same name with the extension "mesh" in the first
// library folder that holds one.
[[nodiscard]] std::optional<std::string> read_candidate(const fs::path& path, const std::vector<fs::path>& folders);

} // namespace scene_editor::settings
