#include "platform/process/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace process {

namespace {

struct Started {
    pid_t pid;
    int stdout_fd; // -1 when inherited
};

// fork + exec with an error pipe, so exec failures come back as the errno text.
std::expected<Started, std::string> start(const std::vector<std::string>& args,
                                          const std::optional<std::filesystem::path>& folder, bool capture) {
    if (args.empty()) return std::unexpected(std::string("no program"));
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    int out_pipe[2] = {-1, -1};
    if (capture && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return std::unexpected(std::string(std::strerror(e)));
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]}) {
            if (fd >= 0) ::close(fd);
        }
        return std::unexpected(std::string(std::strerror(e)));
    }
    if (pid == 0) {
        ::close(err_pipe[0]);
        if (capture) ::dup2(out_pipe[1], 1);
        int err = 0;
        if (folder && ::chdir(folder->c_str()) != 0) {
            err = errno;
        } else {
            ::execvp(argv[0], argv.data());
            err = errno;
        }
        (void)!::write(err_pipe[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    if (capture) ::close(out_pipe[1]);
    int err = 0;
    ssize_t n;
    do {
        n = ::read(err_pipe[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(err_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof err)) {
        if (capture) ::close(out_pipe[0]);
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(std::string(std::strerror(err)));
    }
    return Started{pid, capture ? out_pipe[0] : -1};
}

std::expected<int, std::string> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::expected<int, std::string> run(const std::vector<std::string>& argv,
                                    const std::optional<std::filesystem::path>& folder) {
    auto s = start(argv, folder, false);
    if (!s) return std::unexpected(s.error());
    return wait_for(s->pid);
}

std::expected<Output, std::string> run_capture(const std::vector<std::string>& argv,
                                               const std::optional<std::filesystem::path>& folder, std::size_t cap) {
    auto s = start(argv, folder, true);
    if (!s) return std::unexpected(s.error());
    Output out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(s->stdout_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap the output is still drained, so the child never blocks on a full pipe.
        if (out.stdout_text.size() < cap) {
            out.stdout_text.append(buf, std::min(static_cast<std::size_t>(n), cap - out.stdout_text.size()));
        }
    }
    ::close(s->stdout_fd);
    auto status = wait_for(s->pid);
    if (!status) return std::unexpected(status.error());
    out.status = *status;
    return out;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& folder) {
    auto s = start(argv, folder, false);
    if (!s) return std::unexpected(s.error());
    std::thread([pid = s->pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace process
