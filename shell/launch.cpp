/*
 * Turns a project's run command, or a default cargo command, into an argument list and starts it
 * as a child process in the project folder. launch_project gets its list from play_arguments and
 * ends in a child, in nothing to start, or in an error text; ended_line words the child's exit
 * status afterwards.
 */
#include "shell/launch.h"

#include "base/paths.h"
#include "base/unicode.h"

#include "platform/process/process.h"

#include <cstdio>
#include <fmt/format.h>

namespace quorlin {

std::vector<std::string> play_arguments(const Project& project, const std::optional<std::filesystem::path>& scene) {
    std::vector<std::string> args;
    if (project.run) {
        for (auto part : base::split_white_space(*project.run)) args.emplace_back(part);
        // Leaving before the scene is added keeps the list empty, which launch_project reads as
        // nothing to start; otherwise "--" would become the program.
        if (args.empty()) return args;
    } else {
        args = {"cargo", "run"};
    }
    if (scene) {
        // With `run` set to "game -v" and the scene a.scn, the list becomes game, -v, --, a.scn.
        args.emplace_back("--");
        args.push_back(base::display(*scene));
    }
    return args;
}

std::expected<std::optional<process::Child>, std::string>
launch_project(const Project& project, const std::optional<std::filesystem::path>& scene) {
    auto args = play_arguments(project, scene);
    if (args.empty()) return std::nullopt;
    // What the game prints goes to the window's Play output, not to a terminal nobody watches.
    auto child = process::spawn(args, process::Options{.folder = project.folder,
                                                       .out = process::Stream::Pipe,
                                                       .err = process::Stream::Pipe});
    if (!child) {
        std::string text = fmt::format("failed to launch the project: {}", child.error());
        std::fputs((text + "\n").c_str(), stderr);
        return std::unexpected(std::move(text));
    }
    return std::optional<process::Child>(std::move(*child));
}

std::string ended_line(const process::ExitStatus& status) {
    if (status.success()) return "The project ended";
    // Mostly a build that failed: cargo said why in the Play output.
    return fmt::format("The project stopped: {}", status.text());
}

} // namespace quorlin
