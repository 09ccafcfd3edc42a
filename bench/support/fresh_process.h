// Runs this benchmark again as a fresh process, for rows that time what a first run meets: every
// page the child writes is new to it, while runs inside a warm process reuse the heap. The child
// prints one number (milliseconds) on its standard output; a failed child ends the benchmark.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench_support {

inline double fresh_run(std::initializer_list<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::vector<std::string> owned(arguments);
    std::vector<char*> args{self.data()};
    for (auto& a : owned) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        std::fprintf(stderr, "a fresh-process run failed\n");
        std::exit(1);
    }
    return std::stod(text);
}

} // namespace bench_support
