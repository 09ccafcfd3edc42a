#include "shell/launch.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "shell/workspace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorlin {

namespace {

// fork + exec with an error pipe, so a program that cannot be started is reported, not silent.
std::expected<pid_t, std::string> start(const std::vector<std::string>& args,
                                        const std::optional<std::filesystem::path>& folder) {
    if (args.empty()) return std::unexpected(std::string("no program"));
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    if (pid == 0) {
        ::close(pipefd[0]);
        int err = 0;
        if (folder && ::chdir(folder->c_str()) != 0) {
            err = errno;
        } else {
            ::execvp(argv[0], argv.data());
            err = errno;
        }
        (void)!::write(pipefd[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(pipefd[1]);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(pipefd[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(std::string(std::strerror(err)));
    }
    return pid;
}

} // namespace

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

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::filesystem::path& folder) {
    auto pid = start(argv, folder);
    if (!pid) return std::unexpected(pid.error());
    std::thread([p = *pid] { ::waitpid(p, nullptr, 0); }).detach();
    return {};
}

void play(const Project& project, const std::optional<std::filesystem::path>& scene) {
    if (auto r = spawn_detached(play_arguments(project, scene), project.folder); !r) {
        std::fputs(fmt::format("failed to launch the project: {}\n", r.error()).c_str(), stderr);
    }
}

std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv,
                                             const std::optional<std::filesystem::path>& folder) {
    auto pid = start(argv, folder);
    if (!pid) return std::unexpected(pid.error());
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace quorlin
