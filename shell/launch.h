// Starting the project: its `run` command (split at white space, never through a shell) or
// `cargo run`, in the project folder, with "--" and the scene path appended when there is a scene.
// Not waited for: a reaper thread collects the child when it ends.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct Project;

[[nodiscard]] std::vector<std::string> play_arguments(const Project& project,
                                                      const std::optional<std::filesystem::path>& scene);
// Prints "failed to launch the project: {}" when the program cannot be started.
void play(const Project& project, const std::optional<std::filesystem::path>& scene);

// Runs a program with an argument vector in `folder` (the working folder when none), with the
// inherited standard streams, and waits for it: its exit status, or the error that kept it from starting.
[[nodiscard]] std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                           const std::optional<std::filesystem::path>& folder);
// Starts a program detached from the frame; the error when it cannot start.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                              const std::filesystem::path& folder);

} // namespace quorlin
