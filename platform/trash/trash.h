// Moving a file or folder to the user's desktop trash, through GLib's gio (`g_file_trash`).
//
// The move succeeds or fails as a whole: gio moves the entry into the trash folder of its file system
// (the home trash, or `.Trash-<uid>` at the top of another mount) and writes the trash's info record.
// A file system without a usable trash folder is a failure with gio's own text; nothing is deleted
// instead.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace trash {

struct TrashError {
    std::string message; // printable, from gio
};

[[nodiscard]] std::expected<void, TrashError> move_to_trash(const std::filesystem::path& path);

} // namespace trash
