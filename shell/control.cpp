#include "shell/control.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace gui_control {
namespace {

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

bool someone_listens(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

// Reads one client: until it closes, 50 ms of silence, the byte cap or the time cap.
std::string read_client(int fd) {
    std::string data;
    auto start = std::chrono::steady_clock::now();
    char buf[4096];
    for (;;) {
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= max_client_time) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(max_client_time - elapsed);
        int wait = static_cast<int>(std::min(read_timeout, left).count());
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait < 1 ? 1 : wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() >= max_client_bytes) {
            data.resize(max_client_bytes);
            break;
        }
    }
    return data;
}

} // namespace

std::filesystem::path socket_path(std::string_view program) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = "/tmp";
    if (dir && base::is_valid_utf8(dir)) folder = dir;
    std::string name = std::string(program) + ".sock";
    if (folder.empty()) return std::filesystem::path(name);
    return std::filesystem::path(folder) / name;
}

std::optional<Control> claim(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) return std::nullopt;
    if (someone_listens(addr)) return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a stale socket of our own is taken over; anything else at the name stays.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
        if (::unlink(path.c_str()) != 0) return std::nullopt;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    mode_t old = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        if (bound == 0) ::unlink(path.c_str());
        ::close(fd);
        return std::nullopt;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::unlink(path.c_str());
        ::close(fd);
        return std::nullopt;
    }
    return Control(fd, path);
}

Control::Control(Control&& other) noexcept : listener_(other.listener_), path_(std::move(other.path_)) {
    other.listener_ = -1;
}

Control& Control::operator=(Control&& other) noexcept {
    if (this != &other) {
        this->~Control();
        listener_ = other.listener_;
        path_ = std::move(other.path_);
        other.listener_ = -1;
    }
    return *this;
}

Control::~Control() {
    if (listener_ >= 0) {
        ::unlink(path_.c_str());
        ::close(listener_);
        listener_ = -1;
    }
}

std::optional<Control> Control::create(std::string_view program) {
    std::filesystem::path first = socket_path(program);
    if (auto c = claim(first)) return c;
    auto stem = base::file_stem(first);
    std::string s = stem && base::is_valid_utf8(*stem) ? *stem : std::string("control");
    std::filesystem::path fallback = first.parent_path() / (s + "-" + std::to_string(::getpid()) + ".sock");
    return claim(fallback);
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> Control::poll_lines() {
    std::vector<std::string> lines;
    if (listener_ < 0) return lines;
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
        if (ours) {
            std::string data = read_client(fd);
            if (base::is_valid_utf8(data)) {
                for (auto& l : split_lines(data)) lines.push_back(std::move(l));
            }
        }
        ::close(fd);
    }
    return lines;
}

} // namespace gui_control

namespace quorlin::control {

std::optional<Command> parse(std::string_view line) {
    std::string_view t = base::trim(line);
    std::string_view word = t, arg;
    if (auto sp = t.find(' '); sp != std::string_view::npos) {
        word = t.substr(0, sp);
        arg = base::trim(t.substr(sp + 1));
    }
    std::string a(arg);
    if (word == "screenshot") return Screenshot{a};
    if (word == "open") return Open{a};
    if (word == "add") return Add{a};
    if (word == "project") return Project{a};
    if (word == "layout") return Layout{};
    if (word == "play") return Play{};
    return std::nullopt;
}

} // namespace quorlin::control
