// Starting the project: its `run` command (split at white space, never through a shell) or
// `cargo run`, in the project folder, with "--" and the scene path appended when there is a scene.
// Not waited for.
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

} // namespace quorlin
