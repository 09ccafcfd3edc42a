// The user's configuration, cache and runtime folders as the XDG base-directory rules give them.
// Relative values of the variables are ignored, as those rules say.
#pragma once

#include <filesystem>
#include <optional>

namespace dirs {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config; none when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> config_home();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache; none when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> cache_home();
// $HOME when set and absolute.
[[nodiscard]] std::optional<std::filesystem::path> home();

// Makes `path` a folder of mode 0700 owned by the user, creating it when missing. Fails when
// something else is there: a link, a file, or a folder another user owns or others can enter.
[[nodiscard]] bool ensure_private_folder(const std::filesystem::path& path);

} // namespace dirs
