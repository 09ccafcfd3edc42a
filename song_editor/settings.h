// The Song tool's per-user settings file (import folders and the humming detector's values) and
// the catalog of track files found in those folders for the quick-import menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvarn::settings {

struct Settings {
    std::vector<std::filesystem::path> folders;
    bool hum_glide = false;
    double hum_power = 0.15;
    double hum_clarity = 0.6;
    float hum_gate = 0.01f;
    std::uint64_t hum_change_hold_ms = 30;
    std::uint64_t hum_silence_hold_ms = 100;
    double hum_hysteresis = 0.2;
    std::uint64_t hum_smoothing = 2;

    // Starts from the defaults and applies every line it understands; never fails.
    [[nodiscard]] static Settings parse(std::string_view text);
    [[nodiscard]] std::string serialize() const;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// $XDG_CONFIG_HOME/melvarn/settings (when absolute), else $HOME/.config/melvarn/settings.
[[nodiscard]] std::optional<std::filesystem::path> config_path();
// The file's settings; the defaults when there is no file or it cannot be read as UTF-8.
[[nodiscard]] Settings load();
// Writes the file; failures are dropped.
void save(const Settings& settings);

struct CatalogEntry {
    std::filesystem::path path;
    std::string name;
    std::string summary;
    std::size_t sounds = 0;
    std::size_t waves = 0;
    std::size_t motifs = 0;
    std::size_t tunings = 0;
    bool has_notes = false;
    bool reexports = false;
};

// Every .track file under the folders (links followed, no folder entered twice), sorted by name,
// neighbours of the same path dropped.
[[nodiscard]] std::vector<CatalogEntry> scan_catalog(const std::vector<std::filesystem::path>& folders);
// Appends the entries found under one folder. `visited` holds the canonical folders already
// walked in this scan, so a cycle of links ends.
void collect(const std::filesystem::path& folder, std::vector<CatalogEntry>& entries,
             std::vector<std::filesystem::path>& visited);

} // namespace melvarn::settings
