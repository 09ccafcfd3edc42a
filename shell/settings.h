// Per-user look settings (settings.cfg) and project lists (projects.cfg) in the workspace's
// configuration folder, the project folders of a watched folder, display names, and the copy of
// a project folder for the Project menu's clone.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorlin {

enum class Theme { Dark, Light };

namespace settings {

struct Look {
    Theme theme = Theme::Dark;
    float vividness = 1.0f;
    bool operator==(const Look&) const = default;
};

[[nodiscard]] std::optional<std::filesystem::path> path();
[[nodiscard]] std::string print(const Look& look);
[[nodiscard]] Look load();
void store(Theme theme, float vividness);

} // namespace settings

// The sizes the user gave the dock's splits (layout.cfg): one line "split" and the shares of its
// children per split, in the order of the dock's tile store.
namespace dock_sizes {

using Shares = std::vector<std::vector<float>>;

[[nodiscard]] std::optional<std::filesystem::path> path();
[[nodiscard]] std::string print(const Shares& shares);
// Lines that are not a split of finite, positive shares are skipped.
[[nodiscard]] Shares parse(std::string_view text);
[[nodiscard]] Shares load();
void store(const Shares& shares);

} // namespace dock_sizes

namespace projects {

struct Known {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> recent;

    // Adds a watched folder and stores the lists; a folder already watched changes nothing.
    void watch(const std::filesystem::path& folder);
    // Moves a project to the front of the recent list (at most 8) and stores the lists.
    void remember(const std::filesystem::path& project);
    // The list change of `remember` without storing.
    void newest_first(const std::filesystem::path& project);
};

inline constexpr std::size_t max_recent = 8;

[[nodiscard]] std::optional<std::filesystem::path> path();
[[nodiscard]] Known parse(std::string_view text);
[[nodiscard]] std::string print(const Known& known);
[[nodiscard]] Known load();
void store(const Known& known);

[[nodiscard]] std::vector<std::filesystem::path> in_folder(const std::filesystem::path& folder);
[[nodiscard]] std::string name_of(const std::filesystem::path& path);
// Copies a project folder, leaving out ".git" and "target" at every depth. Links to folders are
// followed, but a folder already being copied is never entered again (no link loop runs forever),
// and a target inside the source is refused.
[[nodiscard]] std::expected<void, std::error_code> clone_into(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

} // namespace projects
} // namespace quorlin
