#include "platform/watch/watch.h"

#include "base/worker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace pellock::watch {
namespace {

using Flag = std::atomic<bool>;

// Creation, modification, attribute change, a finished write, a move onto the name, and its
// deletion or a move away all say "look again": a document learns that its file is gone, too.
constexpr std::uint32_t look_again =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM;

std::atomic<std::size_t> readers{0};

} // namespace

// With a name of its own: a watcher's subscription, declared in the header, holds the notifier.
namespace detail {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The one inotify instance with its reader thread. Subscriptions are raw flag pointers whose
// owners remove them (under the mutex) before the flag is freed, so the reader never sees a
// freed flag.
class Notifier {
  public:
    static std::shared_ptr<Notifier> start() {
        int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (ifd < 0) return nullptr;
        int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wfd < 0) {
            ::close(ifd);
            return nullptr;
        }
        auto n = std::shared_ptr<Notifier>(new Notifier(ifd, wfd));
        n->running_ = true;
        readers.fetch_add(1);
        n->reader_ = std::thread([raw = n.get()] { raw->run(); });
        return n;
    }

    ~Notifier() {
        stop();
        ::close(inotify_fd_);
        ::close(wake_fd_);
    }

    [[nodiscard]] bool running() const { return running_.load(); }

    // The watch descriptor of `folder`, with `flag` listening for `name`.
    std::optional<int> subscribe(const std::string& folder, const std::string& name, Flag* flag) {
        std::lock_guard lock(mutex_);
        int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), look_again | IN_ONLYDIR);
        if (wd < 0) return std::nullopt;
        // Two paths to one folder give one descriptor: the folder is counted once per watcher.
        Folder& f = folders_[wd];
        ++f.users;
        auto it = f.names.find(std::string_view(name));
        if (it == f.names.end()) it = f.names.emplace(name, std::vector<Flag*>{}).first;
        it->second.push_back(flag);
        return wd;
    }

    void unsubscribe(int wd, const std::string& name, Flag* flag) {
        std::lock_guard lock(mutex_);
        auto f = folders_.find(wd);
        // Gone already when the folder itself was removed.
        if (f == folders_.end()) return;
        if (auto it = f->second.names.find(std::string_view(name)); it != f->second.names.end()) {
            std::erase(it->second, flag);
            if (it->second.empty()) f->second.names.erase(it);
        }
        if (--f->second.users == 0) {
            folders_.erase(f);
            ::inotify_rm_watch(inotify_fd_, wd);
        }
    }

    void stop() {
        if (!reader_.joinable()) return;
        std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        reader_.join();
    }

  private:
    struct Folder {
        std::size_t users = 0;
        std::unordered_map<std::string, std::vector<Flag*>, NameHash, std::equal_to<>> names;
    };

    Notifier(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}

    void raise_all() {
        for (auto& [wd, folder] : folders_) {
            for (auto& [name, flags] : folder.names) {
                for (Flag* flag : flags)
                    flag->store(true);
            }
        }
    }

    void dispatch(const inotify_event& ev) {
        if (ev.mask & IN_Q_OVERFLOW) {
            raise_all();
            return;
        }
        if (ev.mask & IN_IGNORED) {
            // The folder was removed or unmounted; its descriptor is dead.
            folders_.erase(ev.wd);
            return;
        }
        if (!(ev.mask & look_again) || ev.len == 0) return;
        auto f = folders_.find(ev.wd);
        if (f == folders_.end()) return;
        std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
        auto it = f->second.names.find(name);
        if (it == f->second.names.end()) return;
        for (Flag* flag : it->second)
            flag->store(true);
    }

    // Reads what is queued; false when the descriptor failed for good.
    bool drain() {
        alignas(inotify_event) char buf[64 * 1024];
        for (;;) {
            ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN;
            }
            if (n == 0) return false;
            std::lock_guard lock(mutex_);
            for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                dispatch(*ev);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }

    void run() {
        bool failed = true;
        for (;;) {
            pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) {
                failed = false;
                break;
            }
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
            if ((fds[0].revents & POLLIN) && !drain()) break;
            // A raised flag is taken by a document's poll in a frame.
            base::wake_frames();
        }
        if (failed) {
            // A notifier that fails says so to everyone: the files may have changed unseen.
            std::lock_guard lock(mutex_);
            raise_all();
            base::wake_frames();
        }
        running_ = false;
        readers.fetch_sub(1);
    }

    int inotify_fd_;
    int wake_fd_;
    std::mutex mutex_;
    std::unordered_map<int, Folder> folders_;
    std::atomic<bool> running_{false};
    std::thread reader_;
};

} // namespace detail

namespace {

using detail::Notifier;

// Holds the program's notifier; at exit it stops the reader thread, whatever watchers remain.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<Notifier> notifier;
    bool shut_down = false;

    std::shared_ptr<Notifier> get() {
        std::lock_guard lock(mutex);
        if (shut_down) return nullptr;
        if (!notifier || !notifier->running()) notifier = Notifier::start();
        return notifier;
    }

    ~Registry() {
        std::shared_ptr<Notifier> n;
        {
            std::lock_guard lock(mutex);
            shut_down = true;
            n = std::move(notifier);
        }
        if (n) n->stop();
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

// The folder and file name of a path, as its components give them ("a/b/." names b in a).
std::optional<std::pair<std::string, std::string>> split(const std::filesystem::path& path) {
    std::string_view v = path.native();
    for (;;) {
        while (v.size() > 1 && v.back() == '/')
            v.remove_suffix(1);
        if (v == "/.") {
            v = "/";
        } else if (v.size() > 2 && v.ends_with("/.")) {
            v.remove_suffix(2);
            continue;
        }
        break;
    }
    std::size_t slash = v.rfind('/');
    std::string_view name = slash == std::string_view::npos ? v : v.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string_view folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : v.substr(0, slash);
    return std::pair{std::string(folder), std::string(name)};
}

} // namespace

struct Watcher::Subscription {
    std::shared_ptr<Notifier> notifier;
    int wd = -1;
    std::string name;
    Flag changed{false};
};

std::optional<Watcher> Watcher::create(const std::filesystem::path& path) {
    auto parts = split(path);
    if (!parts) return std::nullopt;
    auto notifier = registry().get();
    if (!notifier) return std::nullopt;
    auto sub = std::make_unique<Subscription>();
    sub->notifier = std::move(notifier);
    sub->name = parts->second;
    auto wd = sub->notifier->subscribe(parts->first, sub->name, &sub->changed);
    if (!wd) return std::nullopt;
    sub->wd = *wd;
    return Watcher(std::move(sub));
}

Watcher::Watcher(std::unique_ptr<Subscription> subscription) : subscription_(std::move(subscription)) {}

Watcher::Watcher(Watcher&& other) noexcept = default;

Watcher& Watcher::operator=(Watcher&& other) noexcept {
    if (this != &other) {
        release();
        subscription_ = std::move(other.subscription_);
    }
    return *this;
}

Watcher::~Watcher() {
    release();
}

void Watcher::release() {
    if (!subscription_) return;
    subscription_->notifier->unsubscribe(subscription_->wd, subscription_->name, &subscription_->changed);
    subscription_.reset();
}

void Watcher::rearm() {
    if (subscription_) subscription_->changed.store(true);
}

bool Watcher::take_changed() {
    return subscription_ && subscription_->changed.exchange(false);
}

std::size_t running_readers() {
    return readers.load();
}

} // namespace pellock::watch
