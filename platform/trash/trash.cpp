#include "platform/trash/trash.h"

#include "base/loaded_library.h"

#include <gio/gio.h>

namespace trash {

namespace {

// gio is loaded at the first move to the trash. Linked, it and GObject would be mapped and their
// type system set up at every start, for a program that seldom trashes anything.
struct Gio {
    decltype(&g_file_new_for_path) file_new_for_path = nullptr;
    decltype(&g_file_trash) file_trash = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
};

const std::expected<Gio, std::string>& gio() {
    static const std::expected<Gio, std::string> loaded = []() -> std::expected<Gio, std::string> {
        // Its dependencies (GObject, GLib) are searched too.
        auto library = base::open_library("libgio-2.0.so.0");
        if (!library) return std::unexpected("gio could not be loaded: " + library.error());
        Gio g;
        const bool found = base::take_function(*library, g.file_new_for_path, "g_file_new_for_path") &&
                           base::take_function(*library, g.file_trash, "g_file_trash") &&
                           base::take_function(*library, g.object_unref, "g_object_unref") &&
                           base::take_function(*library, g.error_free, "g_error_free");
        if (!found) return std::unexpected(std::string("gio lacks a function it should have"));
        return g;
    }();
    return loaded;
}

} // namespace

std::expected<void, TrashError> move_to_trash(const std::filesystem::path& path) {
    const auto& g = gio();
    if (!g) return std::unexpected(TrashError{g.error()});
    // The path's bytes go to gio unchanged, so names that are not UTF-8 are trashed too.
    GFile* file = g->file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean done = g->file_trash(file, nullptr, &error);
    g->object_unref(file);
    if (done) return {};
    TrashError failure{error != nullptr ? std::string(error->message) : std::string("unknown error")};
    if (error != nullptr) g->error_free(error);
    return std::unexpected(std::move(failure));
}

} // namespace trash
