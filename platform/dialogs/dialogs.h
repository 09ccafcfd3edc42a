// Native open, save and folder dialogs through zenity, run as a child process with an argument
// vector. The caller's frame waits for the answer, which is polled: meanwhile the waiting hook runs
// every few milliseconds, so the window keeps showing itself and drops what is typed at it (the
// dialog stays modal). A dialog that cannot be shown (no zenity) answers as if cancelled.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

// Runs while a dialog is open, at least every `waiting_interval`, on the thread that asked; none
// by default. The workspace sets it once.
inline constexpr std::chrono::milliseconds waiting_interval{30};
void set_waiting(std::function<void()> hook);

// The argument vector each dialog runs, for tests.
[[nodiscard]] std::vector<std::string> save_arguments(const SaveOptions& options);

} // namespace dialogs
