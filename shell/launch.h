// Starting the project: its `run` command (split at white space, never through a shell) or
// `cargo run`, in the project folder, with "--" and the scene path appended when there is a scene.
// Not waited for.
#pragma once

#include "platform/process/process.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

struct Project;

// Empty when the run command has no word: then nothing is to start, with or without a scene.
[[nodiscard]] std::vector<std::string> play_arguments(const Project& project,
                                                      const std::optional<std::filesystem::path>& scene);
// The started program, none when there was nothing to start. When it cannot be started, prints
// "failed to launch the project: {}" and gives that text as the error.
[[nodiscard]] std::expected<std::optional<process::Child>, std::string>
launch_project(const Project& project, const std::optional<std::filesystem::path>& scene);
// The window's line for a started project that has ended: none while it runs or after a success.
[[nodiscard]] std::optional<std::string> ended_badly(process::Child& child, bool& ended);

} // namespace quorlin
