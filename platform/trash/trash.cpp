#include "platform/trash/trash.h"

#include <gio/gio.h>

namespace trash {

std::expected<void, TrashError> move_to_trash(const std::filesystem::path& path) {
    // The path's bytes go to gio unchanged, so names that are not UTF-8 are trashed too.
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean done = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (done) return {};
    TrashError failure{error != nullptr ? std::string(error->message) : std::string("unknown error")};
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(failure));
}

} // namespace trash
