#include "shell/launch.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "shell/workspace.h"

#include "platform/process/process.h"

#include <cstdio>
#include <fmt/format.h>

namespace quorlin {

std::vector<std::string> play_arguments(const Project& project, const std::optional<std::filesystem::path>& scene) {
    std::vector<std::string> args;
    if (project.run) {
        for (auto part : base::split_white_space(*project.run)) args.emplace_back(part);
    } else {
        args = {"cargo", "run"};
    }
    if (scene) {
        args.emplace_back("--");
        args.push_back(base::display(*scene));
    }
    return args;
}

void play(const Project& project, const std::optional<std::filesystem::path>& scene) {
    if (auto r = process::spawn_detached(play_arguments(project, scene), project.folder); !r) {
        std::fputs(fmt::format("failed to launch the project: {}\n", r.error()).c_str(), stderr);
    }
}

} // namespace quorlin
