// Child processes started from an argument vector, never a shell line: run and wait for the exit
// status, run and collect the output, start one that is not waited for (a reaper thread collects
// it when it ends), or start one with pipes that the caller watches. A program that cannot be
// started is an error, not a silent exit status.
//
// Every child starts clean: all signal dispositions back to their defaults (the workspace ignores
// SIGPIPE, which would otherwise survive exec), an empty signal mask, and no descriptor above 2.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace process {

struct Output {
    int status = 0;      // the exit status, or 128 + the signal that ended it
    std::string stdout_text;
};

// Inherited standard streams; waits. `folder` is the child's working folder (ours when none).
[[nodiscard]] std::expected<int, std::string> run(const std::vector<std::string>& argv,
                                                  const std::optional<std::filesystem::path>& folder = {});
// Standard output read into memory (at most `cap` bytes kept); waits.
[[nodiscard]] std::expected<Output, std::string> run_capture(const std::vector<std::string>& argv,
                                                             const std::optional<std::filesystem::path>& folder = {},
                                                             std::size_t cap = std::size_t{1} << 20);
// Inherited standard streams; not waited for.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                              const std::optional<std::filesystem::path>& folder = {});

// An owned descriptor, closed when dropped.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

  private:
    int fd_ = -1;
};

// How a child's process ended.
struct ExitStatus {
    bool exited = true; // false: ended by `signal`
    int code = 0;
    int signal = 0;

    [[nodiscard]] static ExitStatus from_wait(int raw);
    [[nodiscard]] bool success() const { return exited && code == 0; }
    // "exit status: 101", "signal: 9 (SIGKILL)".
    [[nodiscard]] std::string text() const;
    bool operator==(const ExitStatus&) const = default;
};

enum class Stream { Inherit, Pipe, Null };

struct Options {
    std::optional<std::filesystem::path> folder = std::nullopt; // the child's working folder; ours when none
    Stream in = Stream::Inherit;
    Stream out = Stream::Inherit;
    Stream err = Stream::Inherit;
    // The child leads a process group of its own, so kill_group reaches whatever it starts.
    bool own_group = false;
};

// A started child. Dropping it neither stops nor waits for the process; `pid` stays valid for a
// caller that reaps it later (reap_if_ended).
class Child {
  public:
    Child(pid_t pid, Fd in, Fd out, Fd err, bool group) : pid_(pid), in_(std::move(in)), out_(std::move(out)),
                                                          err_(std::move(err)), group_(group) {}

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The parent's ends of the pipes asked for; each can be taken once.
    Fd take_stdin() { return std::move(in_); }
    Fd take_stdout() { return std::move(out_); }
    Fd take_stderr() { return std::move(err_); }

    // The status once the child has ended (it is reaped then), none while it runs.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::string> try_wait();
    [[nodiscard]] std::expected<ExitStatus, std::string> wait();
    // SIGKILL to the child's process group when it has one, else to the child alone.
    std::expected<void, std::string> kill();
    [[nodiscard]] bool ended() const { return ended_; }

  private:
    pid_t pid_;
    Fd in_, out_, err_;
    bool group_;
    bool ended_ = false;
};

[[nodiscard]] std::expected<Child, std::string> spawn(const std::vector<std::string>& argv, const Options& options);

// Both outputs of a child that was given `input` on its standard input, and how it ended.
struct Captured {
    ExitStatus status;
    std::string stdout_text;
    std::string stderr_text;
};
// Writes `input` (then closes standard input; empty input closes it at once), reads both outputs
// whole and waits. Output past `cap` bytes in all is an error ("output too large"), the child then
// killed, so no output can grow without bound. A write to a child that has stopped reading is an
// error, never a signal.
[[nodiscard]] std::expected<Captured, std::string> run_piped(const std::vector<std::string>& argv,
                                                             const std::optional<std::filesystem::path>& folder,
                                                             std::string_view input, std::size_t cap);

// Reaps `pid` when it has ended, without waiting; true once it is gone (or was never ours).
bool reap_if_ended(pid_t pid);

} // namespace process
