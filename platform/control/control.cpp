/*
 * Claims a Unix socket for the program and turns what clients write to it into command lines.
 * Creation tries the plain name first and a name with the process id second, both through the same
 * claim step, which returns an object owning the descriptor and the file. Each poll accepts new
 * clients, reads from the held ones without blocking, then hands over the lines of those that
 * ended and closes them. Every object also stands in a shared list, so one call can tell whether
 * any socket has work; that list has no lock and relies on use from one thread.
 */
#include "platform/control/control.h"

#include "base/paths.h"
#include "base/unicode.h"

#include <algorithm>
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

// The path must be shorter than the field, so that the zeroed bytes leave a terminator: with
// Linux's 108 bytes a path of 107 fits and one of 108 is refused.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

// A socket file outlives its process, so its existence proves nothing. Only a connection that
// succeeds shows a listener; a stale file refuses it.
bool someone_listens(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

} // namespace

// An unset variable or one that is not UTF-8 gives /tmp; one that is set but empty gives the bare
// name, relative to the working directory.
std::filesystem::path socket_path(std::string_view program) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = "/tmp";
    if (dir && base::is_valid_utf8(dir)) folder = dir;
    std::string name = std::string(program) + ".sock";
    if (folder.empty()) return std::filesystem::path(name);
    return std::filesystem::path(folder) / name;
}

// The order matters: the probe for a listener comes before the unlink, or a second instance would
// remove the socket of a running one.
std::optional<Control> claim(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) return std::nullopt;
    if (someone_listens(addr)) return std::nullopt;
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the name is seen as a link and left
    // alone.
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a stale socket of our own is taken over; anything else at the name stays.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
        if (::unlink(path.c_str()) != 0) return std::nullopt;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // The mask gives the file mode 0600 from the moment bind creates it, without a gap until the
    // chmod. It applies to the whole process, so it is restored right after.
    mode_t old = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // Only a successful bind made the file; after a failed one, whatever is at the path
        // belongs to someone else.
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

namespace {

// Every live socket, for a resting window to look at: all are used on the UI thread.
std::vector<const Control*>& live() {
    static std::vector<const Control*> controls;
    return controls;
}

} // namespace

Control::Control(int listener, std::filesystem::path path) : listener_(listener), path_(std::move(path)) {
    // Both constructors add their own address and the destructor erases it, so the list holds no
    // dead object. A moved-from object stays listed, but without a listener it reports nothing
    // waiting.
    live().push_back(this);
}

Control::Control(Control&& other) noexcept
    : listener_(other.listener_), path_(std::move(other.path_)), clients_(std::move(other.clients_)) {
    // Without this the moved-from object's destructor would remove the file and close the
    // descriptor now owned here.
    other.listener_ = -1;
    other.clients_.clear();
    live().push_back(this);
}

Control& Control::operator=(Control&& other) noexcept {
    if (this != &other) {
        // The old socket and clients go first, or their descriptors would be lost. The list needs
        // no change, since both objects keep their addresses.
        release();
        listener_ = other.listener_;
        path_ = std::move(other.path_);
        clients_ = std::move(other.clients_);
        other.listener_ = -1;
        other.clients_.clear();
    }
    return *this;
}

bool Control::any_waiting() {
    return std::any_of(live().begin(), live().end(), [](const Control* c) { return c->waiting(); });
}

void Control::close_clients() {
    for (Client& c : clients_) ::close(c.fd);
    clients_.clear();
}

Control::~Control() {
    release();
    std::erase(live(), this);
}

// Safe to run twice: the listener becomes -1, and an object without one touches no file, so a
// moved-from path is never unlinked.
void Control::release() {
    close_clients();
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
    // For example /tmp/app.sock held by another instance gives /tmp/app-4242.sock in process 4242.
    std::filesystem::path fallback = first.parent_path() / (s + "-" + std::to_string(::getpid()) + ".sock");
    return claim(fallback);
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // This tail is taken as it stands, so a carriage return at its very end is kept.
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

void Control::accept_clients(std::chrono::steady_clock::time_point now) {
    while (clients_.size() < max_held_clients) {
        // Accepted sockets do not inherit the listener's non-blocking flag on Linux, so it is
        // asked for here; a blocking one would stall the poll in recv.
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel records the peer's user when it connects. A client of another user is closed
        // before any read and takes none of the held places.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        // Silence is counted from the accept, so a client that never writes also ends after the
        // read timeout.
        clients_.push_back(Client{fd, {}, now, now, false});
    }
}

bool Control::waiting() const {
    if (listener_ < 0) return false;
    if (!clients_.empty()) return true;
    pollfd p{listener_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::vector<std::string> Control::poll_lines() {
    using clock = std::chrono::steady_clock;
    std::vector<std::string> lines;
    if (listener_ < 0) return lines;
    const clock::time_point start = clock::now();
    accept_clients(start);
    std::size_t budget = poll_byte_budget;
    char buf[4096];
    for (Client& c : clients_) {
        // The budget is spent in accept order; a client it does not reach keeps its place, and
        // its silence counts only once it was read up to what it had sent.
        bool drained = false;
        while (!c.ended && budget > 0 && clock::now() - start < poll_time_budget) {
            // Never zero: the loop needs budget left, and a client at its cap has already ended.
            // So a recv that returns 0 can only mean that the client closed.
            const std::size_t room = std::min({sizeof buf, budget, max_client_bytes - c.data.size()});
            ssize_t n = ::recv(c.fd, buf, room, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                drained = true;
                break;
            }
            if (n <= 0) {
                c.ended = true; // closed by the client, or a read error
                break;
            }
            c.data.append(buf, static_cast<std::size_t>(n));
            budget -= static_cast<std::size_t>(n);
            c.last_data = clock::now();
            if (c.data.size() >= max_client_bytes) c.ended = true;
        }
        const clock::time_point now = clock::now();
        // A client cut off by the budget may still have unread data, so its silence does not count
        // yet; the cap on its whole time holds either way.
        if ((drained && now - c.last_data >= read_timeout) || now - c.accepted >= max_client_time) c.ended = true;
    }
    // Ended clients give their lines in accept order; a client still writing keeps its partial
    // line for a later poll.
    std::erase_if(clients_, [&](Client& c) {
        // The predicate also does the handover: a Client does not close its descriptor, so that
        // must happen before it is erased. UTF-8 is checked on the whole text, since one character
        // can be split between two reads.
        if (!c.ended) return false;
        if (base::is_valid_utf8(c.data))
            for (auto& l : split_lines(c.data)) lines.push_back(std::move(l));
        ::close(c.fd);
        return true;
    });
    return lines;
}

} // namespace gui_control
