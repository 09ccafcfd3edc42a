// The file browser's changes on disk: renaming or moving an entry without ever replacing another,
// making an empty file or folder under a free default name, and the rule for new names.
#pragma once

#include "panels/browser/listing.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace editor_panels::browser {

// Renames `from` to `to` unless they are the same path or anything, a dangling link included, is
// at `to`. The rename itself refuses to replace (RENAME_NOREPLACE), so an entry that appears in
// between is kept too. True when the rename happened.
[[nodiscard]] bool relocate(const fs::path& from, const fs::path& to);

// Makes "New file" or "New folder" (then "... 2" up to "... 99") in `folder`: a folder with mode 0777
// or an empty file with mode 0666 (before the umask), created exclusively and never through a link.
// The path made, or nothing when every name is taken or making it failed.
[[nodiscard]] std::optional<fs::path> create_entry(const fs::path& folder, Kind kind);

// The name a rename asks for, trimmed; for an empty name, ".", "..", or one with "/" or NUL, the
// sentence that tells the user why it was not taken.
[[nodiscard]] std::expected<std::string, std::string> checked_name(std::string_view typed);

} // namespace editor_panels::browser
