// File watching over inotify. A Watcher watches the folder of one file (never the file itself,
// whose inode an atomic save replaces) and raises its own flag when the folder reports that a
// file of that name was created, modified, had its attributes changed, or was moved onto the
// name. The flag only says "look again": the owner re-reads the file and compares bytes.
//
// The whole program shares one inotify instance and one reader thread, started with the first
// watcher and stopped at exit; folder watches are shared between the watchers of one folder, so
// thousands of watched files cost one descriptor and one thread. A queue overflow raises every
// flag, since events may have been lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace pellock::watch {

class Watcher {
  public:
    // Watches the folder of `path` (the current folder for a bare name). None for a path
    // without a file name (the root, or one ending in ".."), a folder that cannot be watched,
    // or when the notifier cannot start.
    [[nodiscard]] static std::optional<Watcher> create(const std::filesystem::path& path);
    // Watches the entries of `folder` itself: the flag rises when one is created, removed, moved
    // in or out, or written and closed. None when the folder cannot be watched.
    [[nodiscard]] static std::optional<Watcher> create_for_folder(const std::filesystem::path& folder);

    Watcher(Watcher&& other) noexcept;
    Watcher& operator=(Watcher&& other) noexcept;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher();

    // Sets the flag, so that the next take_changed reads the file again.
    void rearm();
    // Clears the flag and says whether it was set, in one atomic exchange.
    [[nodiscard]] bool take_changed();

  private:
    struct Subscription;
    explicit Watcher(std::unique_ptr<Subscription> subscription);
    void release();

    std::unique_ptr<Subscription> subscription_;
};

// How many notifier reader threads are running (0 or 1); for tests and diagnostics.
[[nodiscard]] std::size_t running_readers();

} // namespace pellock::watch
