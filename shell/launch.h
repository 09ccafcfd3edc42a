// Starting the project: its `run` command (split at white space, never through a shell) or
// `cargo run`, in the project folder, with "--" and the scene path appended when there is a scene.
// The workspace watches it only to show what it prints and how it ended.
#pragma once

#include "platform/process/process.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

// A project folder and its `run` command from project.cfg, when it has one.
struct Project {
    std::filesystem::path folder;
    std::optional<std::string> run;
};

// Empty when the run command has no word: then nothing is to start, with or without a scene.
[[nodiscard]] std::vector<std::string> play_arguments(const Project& project,
                                                      const std::optional<std::filesystem::path>& scene);
// The started program, with pipes for its standard output and error; none when there was nothing
// to start. When it cannot be started, prints "failed to launch the project: {}" and gives that
// text as the error.
[[nodiscard]] std::expected<std::optional<process::Child>, std::string>
launch_project(const Project& project, const std::optional<std::filesystem::path>& scene);
// The window's line for a started project that has ended.
[[nodiscard]] std::string ended_line(const process::ExitStatus& status);

} // namespace quorlin
