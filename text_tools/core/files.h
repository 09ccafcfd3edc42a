// The four file commands of a document editor, over any FileFormat type: pick a file with a native
// open dialog and open it, open a path, save, and save under a name picked with a save dialog.
// Failures come back as the one-line messages the editor writes to standard error.
#pragma once

#include "base/paths.h"
#include "documents/document.h"
#include "platform/dialogs/dialogs.h"

#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <system_error>

namespace brennic_core::files {

// An opened document, or nothing when the dialog was closed without a choice.
template <class T> using OpenResult = std::expected<std::optional<pellock::Document<T>>, std::string>;

namespace detail {
// The document's folder, else the working folder, else the dialog's own default.
inline std::optional<std::filesystem::path> start_folder(const std::optional<std::filesystem::path>& path) {
    if (path && path->has_parent_path()) return path->parent_path();
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return here;
}
} // namespace detail

// "failed to open {}: {}" with "could not read file" or "could not parse file".
template <class T>
[[nodiscard]] std::expected<pellock::Document<T>, std::string> open_path(const std::filesystem::path& path) {
    auto doc = pellock::Document<T>::open(path);
    if (!doc) return std::unexpected(fmt::format("failed to open {}: {}", base::display(path), doc.error().text()));
    return std::move(*doc);
}

template <class T> [[nodiscard]] OpenResult<T> open(const pellock::Document<T>& current) {
    auto chosen = dialogs::open_file(detail::start_folder(current.path), {});
    if (!chosen) return std::optional<pellock::Document<T>>{};
    auto doc = open_path<T>(*chosen);
    if (!doc) return std::unexpected(std::move(doc.error()));
    return std::optional<pellock::Document<T>>(std::move(*doc));
}

// Done (true) or cancelled (false); "failed to save: could not write file" on a failed write.
template <class T> [[nodiscard]] std::expected<bool, std::string> save_as(pellock::Document<T>& doc) {
    dialogs::SaveOptions options;
    options.folder = detail::start_folder(doc.path);
    auto chosen = dialogs::save_file(options);
    if (!chosen) return false;
    if (auto r = doc.save_as(*chosen); !r) return std::unexpected(fmt::format("failed to save: {}", r.error().text()));
    return true;
}

// Without a path exactly `save_as`; otherwise "failed to save: {}" with the system's error text.
template <class T> [[nodiscard]] std::expected<void, std::string> save(pellock::Document<T>& doc) {
    if (!doc.path) {
        auto r = save_as(doc);
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    }
    const std::filesystem::path target = *doc.path;
    if (auto r = doc.write_to(target); !r) return std::unexpected(fmt::format("failed to save: {}", r.error().io.message()));
    return {};
}

} // namespace brennic_core::files
