// Child processes started from an argument vector, never a shell line: run and wait for the exit
// status, run and collect the output, or start one that is not waited for (a reaper thread collects
// it when it ends). A program that cannot be started is an error, not a silent exit status.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace process {

struct Output {
    int status = 0;      // the exit status, or 128 + the signal that ended it
    std::string stdout_text;
};

// Inherited standard streams; waits. `folder` is the child's working folder (ours when none).
[[nodiscard]] std::expected<int, std::string> run(const std::vector<std::string>& argv,
                                                  const std::optional<std::filesystem::path>& folder = {});
// Standard output read into memory (at most `cap` bytes kept); waits.
[[nodiscard]] std::expected<Output, std::string> run_capture(const std::vector<std::string>& argv,
                                                             const std::optional<std::filesystem::path>& folder = {},
                                                             std::size_t cap = std::size_t{1} << 20);
// Inherited standard streams; not waited for.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                              const std::optional<std::filesystem::path>& folder = {});

} // namespace process
