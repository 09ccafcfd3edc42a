// The project folders open in this process, and the rule every save into them keeps: a file whose
// path lies in a project folder is written only when its folder, with links resolved, lies in a
// project folder too. A planted link to a folder elsewhere thus never carries a save out of the
// project; a path outside every project folder (one the user chose, a settings file) is not
// concerned.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pellock {

// Replaces the open project folders (none: no save is refused).
void set_project_folders(std::vector<std::filesystem::path> folders);
[[nodiscard]] std::vector<std::filesystem::path> project_folders();

// The error of a save refused by the rule; its message says why.
[[nodiscard]] std::error_code outside_project_error();

// Whether `target` may be written: the refusal above when its path lies in an open project folder
// and its folder resolves outside every one. A folder that does not exist is left to the write.
[[nodiscard]] std::expected<void, std::error_code> check_in_project(const std::filesystem::path& target);

} // namespace pellock
