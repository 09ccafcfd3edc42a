// Native open, save and folder dialogs through zenity, run as a child process with an argument
// vector and waited for: the frame, and so the window, waits until the dialog closes. A dialog that
// cannot be shown (no zenity) answers as if cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

struct SaveOptions {
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> file_name;
    std::optional<Filter> filter;
};

[[nodiscard]] std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& folder = {});
[[nodiscard]] std::optional<std::filesystem::path> save_file(const SaveOptions& options);
// Several files at once; empty when cancelled.
[[nodiscard]] std::vector<std::filesystem::path> open_files(const std::optional<std::filesystem::path>& folder,
                                                            const std::vector<Filter>& filters);
[[nodiscard]] std::optional<std::filesystem::path> open_file(const std::optional<std::filesystem::path>& folder,
                                                             const std::vector<Filter>& filters);
// One file, starting at `start`: a folder followed by "/", or a file to preselect.
[[nodiscard]] std::optional<std::filesystem::path> open_file_at(const std::string& start,
                                                                const std::vector<Filter>& filters);

// A yes/no question; false when answered no, closed or not shown.
[[nodiscard]] bool confirm(const std::string& question);

// The argument vector each dialog runs, for tests.
[[nodiscard]] std::vector<std::string> save_arguments(const SaveOptions& options);

} // namespace dialogs
