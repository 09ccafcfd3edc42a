/*
 * Starts programs with posix_spawnp and collects how they end. run, run_piped, run_capture and
 * spawn_detached all go through spawn(), which makes the pipes asked for, sets up the child's
 * signals and descriptors, and hands back a Child holding the pid and the parent's pipe ends. The
 * capturing functions read before they wait, since a child blocked on a full pipe would never
 * exit. A child can be reaped only once, which Child records in ended_; failures come back as text
 * in std::expected.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace process {

namespace {

std::string error_text(int e) { return std::string(std::strerror(e)); }

// Frees the spawn attributes and file actions however spawn() leaves.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// sigabbrev_np gives the name without its prefix, so 9 becomes "KILL" and then "SIGKILL"; a number
// it does not know yields null and is printed as digits.
std::string signal_name(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
}

} // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // On a self-move, reset() would close the very descriptor that is to be kept.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    // With -1 stored, a second reset() or the destructor closes nothing, so a number the kernel
    // has since handed out again is not hit.
    fd_ = -1;
}

// `raw` is the packed word from waitpid. An `exit 3` gives {true, 3, 0}; a death by SIGKILL gives
// {false, 0, 9}.
ExitStatus ExitStatus::from_wait(int raw) {
    if (WIFEXITED(raw)) return {true, WEXITSTATUS(raw), 0};
    return {false, 0, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

std::string ExitStatus::text() const {
    if (exited) return "exit status: " + std::to_string(code);
    return "signal: " + std::to_string(signal) + " (" + signal_name(signal) + ")";
}

std::expected<Child, std::string> spawn(const std::vector<std::string>& args, const Options& options) {
    if (args.empty()) return std::unexpected(std::string("no program"));
    // Parent ends first, child ends second; all close-on-exec, so no other child inherits them.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const Stream streams[3] = {options.in, options.out, options.err};
    // Each closed slot goes back to -1, so this may run with only some pipes made, or after the
    // child ends are already closed.
    auto close_all = [&] {
        for (auto& p : pipes) {
            for (int& fd : p) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        if (streams[i] != Stream::Pipe) continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            // Saved first, because the closes may overwrite errno.
            int e = errno;
            close_all();
            return std::unexpected(error_text(e));
        }
        // fds[0] reads; the child reads stdin and writes stdout and stderr.
        pipes[i][0] = i == 0 ? fds[1] : fds[0];
        pipes[i][1] = i == 0 ? fds[0] : fds[1];
    }

    SpawnSetup setup;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    // The attributes set on `attr` take effect only when their flag is set here.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group numbered after the child's own pid, which is why Child::kill
        // can address it as -pid_.
        posix_spawnattr_setpgroup(&setup.attr, 0);
    }
    posix_spawnattr_setflags(&setup.attr, flags);
    // An inherited stream gets no action. The copy dup2 makes does not carry close-on-exec, so it
    // survives into the program while the original does not.
    for (int i = 0; i < 3; ++i) {
        if (streams[i] == Stream::Pipe) {
            posix_spawn_file_actions_adddup2(&setup.actions, pipes[i][1], i);
        } else if (streams[i] == Stream::Null) {
            posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    if (options.folder) posix_spawn_file_actions_addchdir_np(&setup.actions, options.folder->c_str());
    // Descriptors opened without close-on-exec elsewhere in the program never reach the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow from `args`, which outlives the call; the list must end in a null
    // pointer.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not errno. A name without a slash is looked up in
    // PATH.
    int rc = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
    // The parent must drop its copies of the child ends: while it held the write end of stdout,
    // its own reads would never see the end of the output.
    for (auto& p : pipes) {
        if (p[1] >= 0) ::close(p[1]);
        p[1] = -1;
    }
    if (rc != 0) {
        close_all();
        return std::unexpected(error_text(rc));
    }
    // A stream that was not piped still has -1 here and becomes an invalid Fd.
    return Child(pid, Fd(pipes[0][0]), Fd(pipes[1][0]), Fd(pipes[2][0]), options.own_group);
}

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
    if (ended_) return std::unexpected(std::string("the process was already reaped"));
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return std::unexpected(error_text(errno));
    // Zero means the child exists but has not ended: success, with an empty optional.
    if (r == 0) return std::optional<ExitStatus>{};
    // Once reaped, the pid may be given to another process, so later waits are refused before they
    // reach waitpid.
    ended_ = true;
    return std::optional<ExitStatus>(ExitStatus::from_wait(raw));
}

std::expected<ExitStatus, std::string> Child::wait() {
    if (ended_) return std::unexpected(std::string("the process was already reaped"));
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return std::unexpected(error_text(errno));
    }
    ended_ = true;
    return ExitStatus::from_wait(raw);
}

std::expected<void, std::string> Child::kill() {
    // A reaped leader's group may still hold what it started.
    if (ended_ && !group_) return std::unexpected(std::string("the process was already reaped"));
    // A negative pid sends the signal to the whole group.
    if (::kill(group_ ? -pid_ : pid_, SIGKILL) != 0) return std::unexpected(error_text(errno));
    return {};
}

bool reap_if_ended(pid_t pid) {
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Both a reaped child and a failed waitpid (no such child) count as gone; only 0 means still
    // running.
    return r != 0;
}

std::expected<Captured, std::string> run_piped(const std::vector<std::string>& argv,
                                               const std::optional<std::filesystem::path>& folder,
                                               std::string_view input, std::size_t cap) {
    auto child = spawn(argv, Options{.folder = folder,
                                     .in = Stream::Pipe,
                                     .out = Stream::Pipe,
                                     .err = Stream::Pipe});
    if (!child) return std::unexpected(child.error());
    Fd in = child->take_stdin(), out = child->take_stdout(), err = child->take_stderr();
    if (input.empty()) in.reset();
    // A blocking write of a large input could stall here while the child stalls on its own full
    // output pipe, each waiting for the other.
    for (int fd : {in.get(), out.get(), err.get()}) {
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // SIGPIPE stays pending on this thread instead of ending the program; it is taken back below.
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    Captured result;
    std::string failure;
    std::size_t written = 0;
    char buf[65536];
    while (out.valid() || err.valid()) {
        pollfd fds[3];
        int n = 0;
        if (in.valid()) fds[n++] = {in.get(), POLLOUT, 0};
        // Slots shift as streams close: stdout sits at fds[1] while stdin is open and at fds[0]
        // afterwards. The index is kept because stdin may be closed further down in the same
        // round.
        const int out_at = out.valid() ? n : -1;
        if (out.valid()) fds[n++] = {out.get(), POLLIN, 0};
        const int err_at = err.valid() ? n : -1;
        if (err.valid()) fds[n++] = {err.get(), POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            failure = error_text(errno);
            break;
        }
        // stdin, when open, is always slot 0. A reader that has gone shows as POLLERR, and the
        // write then fails with EPIPE.
        if (in.valid() && fds[0].revents) {
            ssize_t w = ::write(in.get(), input.data() + written, input.size() - written);
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                failure = error_text(errno);
                break;
            }
            if (w > 0) written += static_cast<std::size_t>(w);
            // Closing is what gives the child its end of input; a program like cat would otherwise
            // read on forever.
            if (written == input.size()) in.reset();
        }
        auto drain = [&](Fd& fd, std::string& text) {
            ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) {
                text.append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                fd.reset();
            }
        };
        if (out_at >= 0 && fds[out_at].revents) drain(out, result.stdout_text);
        if (err_at >= 0 && fds[err_at].revents) drain(err, result.stderr_text);
        // Checked once per round, after at most 64 KiB from each stream; exactly `cap` bytes still
        // pass.
        if (result.stdout_text.size() + result.stderr_text.size() > cap) {
            failure = "output too large";
            break;
        }
    }
    in.reset();
    out.reset();
    err.reset();
    timespec zero{};
    // Must empty the pending SIGPIPE before the old mask returns, or it would be delivered at that
    // moment.
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // Killing comes before the wait, which could otherwise last forever on a child that never ends
    // by itself.
    if (!failure.empty()) (void)child->kill();
    auto status = child->wait();
    if (!failure.empty()) return std::unexpected(failure);
    if (!status) return std::unexpected(status.error());
    result.status = *status;
    return result;
}

namespace {

// Folds both endings into one number as shells do: SIGKILL (9) becomes 137.
int legacy_status(const ExitStatus& s) { return s.exited ? s.code : 128 + s.signal; }

} // namespace

std::expected<int, std::string> run(const std::vector<std::string>& argv,
                                    const std::optional<std::filesystem::path>& folder) {
    auto child = spawn(argv, Options{.folder = folder});
    if (!child) return std::unexpected(child.error());
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    return legacy_status(*status);
}

std::expected<Output, std::string> run_capture(const std::vector<std::string>& argv,
                                               const std::optional<std::filesystem::path>& folder, std::size_t cap) {
    auto child = spawn(argv, Options{.folder = folder, .out = Stream::Pipe});
    if (!child) return std::unexpected(child.error());
    Fd out_fd = child->take_stdout();
    Output out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(out_fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap the output is still drained, so the child never blocks on a full pipe.
        if (out.stdout_text.size() < cap) {
            // With a cap of 5000 and full reads of 4096, the first is kept whole, the second gives
            // 904 bytes and the rest is dropped.
            out.stdout_text.append(buf, std::min(static_cast<std::size_t>(n), cap - out.stdout_text.size()));
        }
    }
    out_fd.reset();
    auto status = child->wait();
    if (!status) return std::unexpected(status.error());
    out.status = legacy_status(*status);
    return out;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& folder) {
    auto child = spawn(argv, Options{.folder = folder});
    if (!child) return std::unexpected(child.error());
    // The thread takes the pid by value, as `child` is destroyed on return. Without this wait the
    // ended process would stay a zombie.
    std::thread([pid = child->pid()] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace process
