// Numbered backups of a document's previous versions, kept outside the project under the user's
// cache folder: <cache>/pellock/<16 hex digits of FNV-1a of the normalised absolute path>/<name>.<n>,
// backup 1 the newest. They are written before each save and never read back; failures are
// silent, so a save is never stopped by its backups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pellock {

// $XDG_CACHE_HOME when absolute, else $HOME/.cache; when neither is known, a folder of this
// user's own (mode 0700, owner checked before use) inside the temporary folder ($TMPDIR when
// absolute, else /tmp), since a shared folder would let others read or plant backups.
[[nodiscard]] std::filesystem::path cache_folder();

// Where backup `n` of the file at `path` lives. Reads only the environment and the current folder.
[[nodiscard]] std::filesystem::path backup_path(const std::filesystem::path& path, std::uint64_t n);

// Creates the folder of backup_path(path, 1) with its missing parents; failures are ignored.
void ensure_backup_dir(const std::filesystem::path& path);

// Keeps `keep` backups of the file at `path`: backup i-1 moves to i, then the current file is
// copied to backup 1. Nothing happens for keep 0 or a file that does not exist yet.
void rotate_backups(const std::filesystem::path& path, std::uint64_t keep);

// As above, for a save of `incoming`: when the file already holds exactly those bytes the save
// changes nothing, and rotating would push the real previous version out, so nothing is rotated.
void rotate_backups(const std::filesystem::path& path, std::uint64_t keep, std::string_view incoming);

} // namespace pellock
