#include "platform/pty/pty.h"

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pty {

// --- fair lock -----------------------------------------------------------------------------------

void FairLock::lock() {
    const std::uint32_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        std::uint32_t now = serving_.load(std::memory_order_acquire);
        if (now == ticket) return;
        serving_.wait(now, std::memory_order_acquire);
    }
}

void FairLock::unlock() {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
}

// --- model ---------------------------------------------------------------------------------------

namespace {

Color color_of(const VTermColor& c, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return {false, 256};
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return {false, 257};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {false, c.indexed.idx};
    return {true, 0, c.rgb.red, c.rgb.green, c.rgb.blue};
}

Cell cell_of(const VTermScreenCell& c, int line, std::size_t col) {
    Cell out;
    out.line = line;
    out.col = col;
    out.spacer = c.chars[0] == static_cast<std::uint32_t>(-1);
    out.ch = c.chars[0] == 0 || out.spacer ? U' ' : static_cast<char32_t>(c.chars[0]);
    out.fg = color_of(c.fg, true);
    out.bg = color_of(c.bg, false);
    out.bold = c.attrs.bold;
    out.underline = c.attrs.underline != 0;
    out.strikeout = c.attrs.strike;
    out.inverse = c.attrs.reverse;
    out.wide = c.width == 2;
    return out;
}

} // namespace

struct ModelHooks {
    static int pushline(int cols, const VTermScreenCell* cells, void* user) {
        auto* m = static_cast<Model*>(user);
        std::vector<Cell> line;
        line.reserve(static_cast<std::size_t>(cols));
        for (int i = 0; i < cols; ++i) line.push_back(cell_of(cells[i], 0, static_cast<std::size_t>(i)));
        m->history_.push_back(std::move(line));
        if (m->history_.size() > Model::history_limit) m->history_.pop_front();
        // A view scrolled back keeps showing the same lines while new ones arrive.
        if (m->offset_ > 0) m->offset_ = std::min(m->offset_ + 1, m->history_.size());
        return 1;
    }
    static int popline(int cols, VTermScreenCell* cells, void* user) {
        auto* m = static_cast<Model*>(user);
        if (m->history_.empty()) return 0;
        const std::vector<Cell>& line = m->history_.back();
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& c = cells[i];
            std::memset(&c, 0, sizeof c);
            c.width = 1;
            vterm_color_indexed(&c.fg, 7);
            vterm_color_indexed(&c.bg, 0);
            c.fg.type |= VTERM_COLOR_DEFAULT_FG;
            c.bg.type |= VTERM_COLOR_DEFAULT_BG;
            if (static_cast<std::size_t>(i) >= line.size()) continue;
            const Cell& s = line[static_cast<std::size_t>(i)];
            c.chars[0] = s.spacer ? static_cast<std::uint32_t>(-1) : static_cast<std::uint32_t>(s.ch);
            c.width = s.wide ? 2 : 1;
            auto put = [](VTermColor& dst, const Color& src) {
                if (src.direct) {
                    vterm_color_rgb(&dst, src.r, src.g, src.b);
                } else if (src.number < 256) {
                    vterm_color_indexed(&dst, static_cast<std::uint8_t>(src.number));
                }
            };
            put(c.fg, s.fg);
            put(c.bg, s.bg);
            c.attrs.bold = s.bold;
            c.attrs.underline = s.underline;
            c.attrs.strike = s.strikeout;
            c.attrs.reverse = s.inverse;
        }
        m->history_.pop_back();
        m->offset_ = std::min(m->offset_, m->history_.size());
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* m = static_cast<Model*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) m->show_cursor_ = val->boolean;
        if (prop == VTERM_PROP_CURSORBLINK && m->listener_) m->listener_({EventKind::CursorBlink, {}});
        if (prop == VTERM_PROP_TITLE && m->listener_) {
            m->listener_({EventKind::Title, std::string(val->string ? val->string : "")});
        }
        return 1;
    }
    static int bell(void* user) {
        auto* m = static_cast<Model*>(user);
        if (m->listener_) m->listener_({EventKind::Bell, {}});
        return 1;
    }
    static void output(const char* s, std::size_t len, void* user) {
        auto* m = static_cast<Model*>(user);
        if (m->capturing_) {
            m->capturing_->append(s, len);
        } else if (m->listener_) {
            m->listener_({EventKind::PtyWrite, std::string(s, len)});
        }
    }
};

namespace {

const VTermScreenCallbacks screen_callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = ModelHooks::settermprop,
    .bell = ModelHooks::bell,
    .resize = nullptr,
    .sb_pushline = ModelHooks::pushline,
    .sb_popline = ModelHooks::popline,
};

int clamp_dim(std::size_t v) { return static_cast<int>(std::clamp<std::size_t>(v, 1, 65535)); }

} // namespace

Model::Model(Size size, Listener listener) : size_(size), listener_(std::move(listener)) {
    vt_ = vterm_new(clamp_dim(size.rows), clamp_dim(size.cols));
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, ModelHooks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

Model::~Model() { vterm_free(vt_); }

void Model::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

void Model::resize(Size size) {
    size_ = size;
    vterm_set_size(vt_, clamp_dim(size.rows), clamp_dim(size.cols));
    vterm_screen_flush_damage(screen_);
}

void Model::scroll(int lines) {
    long long next = static_cast<long long>(offset_) + lines;
    offset_ = static_cast<std::size_t>(std::clamp<long long>(next, 0, static_cast<long long>(history_.size())));
}

std::string Model::capture(const std::function<void()>& produce) {
    std::string out;
    capturing_ = &out;
    produce();
    capturing_ = nullptr;
    return out;
}

Modes Model::modes() {
    Modes m;
    m.app_cursor = capture([&] { vterm_keyboard_key(vt_, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
    // Starting and ending a paste with nothing between sends only the brackets, when they are on.
    m.bracketed_paste = !capture([&] {
                             vterm_keyboard_start_paste(vt_);
                             vterm_keyboard_end_paste(vt_);
                         }).empty();
    m.show_cursor = show_cursor_;
    return m;
}

std::string Model::paste_start() {
    return capture([&] { vterm_keyboard_start_paste(vt_); });
}

std::string Model::paste_end() {
    return capture([&] { vterm_keyboard_end_paste(vt_); });
}

std::pair<int, std::size_t> Model::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, static_cast<std::size_t>(std::max(pos.col, 0))};
}

void Model::visible_cells(const std::function<void(const Cell&)>& each) const {
    const int rows = clamp_dim(size_.rows), cols = clamp_dim(size_.cols);
    const int d = static_cast<int>(offset_);
    for (int r = 0; r < rows; ++r) {
        const int line = r - d;
        if (line < 0) {
            const auto& h = history_[history_.size() + static_cast<std::size_t>(line)];
            for (std::size_t c = 0; c < static_cast<std::size_t>(cols); ++c) {
                Cell cell = c < h.size() ? h[c] : Cell{};
                cell.line = line;
                cell.col = c;
                each(cell);
            }
            continue;
        }
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell sc;
            if (!vterm_screen_get_cell(screen_, VTermPos{line, c}, &sc)) continue;
            each(cell_of(sc, line, static_cast<std::size_t>(c)));
        }
    }
}

// --- shell on a pseudo-terminal ---------------------------------------------------------------------

std::vector<std::string> shell_environment(char** environ_in) {
    std::vector<std::string> env;
    for (char** e = environ_in; e && *e; ++e) {
        if (std::string_view(*e).starts_with("TERM=")) continue;
        env.emplace_back(*e);
    }
    env.emplace_back("TERM=xterm-256color");
    return env;
}

std::string shell_program() {
    if (const char* s = std::getenv("SHELL"); s && *s) return s;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) return pw->pw_shell;
    return "/bin/sh";
}

std::expected<Pty, std::string> Pty::open_shell(const ShellOptions& options) {
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    const std::string program = shell_program();
    const std::vector<std::string> env = shell_environment(environ);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const std::string folder = options.folder ? options.folder->string() : std::string();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(clamp_dim(options.size.rows));
    ws.ws_col = static_cast<unsigned short>(clamp_dim(options.size.cols));
    ws.ws_xpixel = 1;
    ws.ws_ypixel = 1;

    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return Pty(master, pid);
}

void Pty::close_and_reap() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (pid_ <= 0) return;
    // The hang-up ends an ordinary shell; one that ignores it is killed after two seconds.
    for (int i = 0; i < 200; ++i) {
        pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        if (i == 0) ::kill(pid_, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

Pty::~Pty() { close_and_reap(); }

// --- the loop --------------------------------------------------------------------------------------

struct Notifier::Channel {
    std::mutex mutex;
    std::string input;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> resize;
    bool shutdown = false;
    bool ended = false;
    int wake = -1;
    ~Channel() {
        if (wake >= 0) ::close(wake);
    }
    void notify() {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
};

void Notifier::input(std::string bytes) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->input += bytes;
    channel_->notify();
}

void Notifier::resize(std::uint16_t rows, std::uint16_t cols) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->resize = {rows, cols};
    channel_->notify();
}

void Notifier::shutdown() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (channel_->ended) return;
    channel_->shutdown = true;
    channel_->notify();
}

namespace {

void run_loop(std::shared_ptr<SharedModel> shared, Listener listener, Pty pty,
              std::shared_ptr<Notifier::Channel> channel) {
    ::pthread_setname_np(::pthread_self(), "PTY reader");
    // One read takes up to 64 KiB, but the model is fed 4 KiB per hold of its lock, so a frame
    // that waits for the lock waits for one slice (a few milliseconds), not a whole read.
    constexpr std::size_t chunk = 64 * 1024;
    constexpr std::size_t slice = 4 * 1024;
    std::vector<char> buf(chunk);
    std::string to_write;
    bool shell_gone = false;
    for (;;) {
        {
            std::lock_guard lock(channel->mutex);
            if (channel->shutdown) break;
            to_write += channel->input;
            channel->input.clear();
            if (channel->resize && !shell_gone) {
                winsize ws{};
                ws.ws_row = channel->resize->first;
                ws.ws_col = channel->resize->second;
                ws.ws_xpixel = 1;
                ws.ws_ypixel = 1;
                ::ioctl(pty.master(), TIOCSWINSZ, &ws);
            }
            channel->resize.reset();
        }
        if (shell_gone) to_write.clear();
        pollfd fds[2] = {{channel->wake, POLLIN, 0}, {pty.master(), static_cast<short>(shell_gone ? 0 : POLLIN), 0}};
        if (!to_write.empty()) fds[1].events |= POLLOUT;
        int n = ::poll(fds, shell_gone ? 1 : 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(channel->wake, &count, sizeof count);
        }
        if (shell_gone) continue;
        if (fds[1].revents & POLLOUT) {
            ssize_t w = ::write(pty.master(), to_write.data(), to_write.size());
            if (w > 0) to_write.erase(0, static_cast<std::size_t>(w));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = ::read(pty.master(), buf.data(), buf.size());
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (r <= 0) {
                // EIO: the shell and everything holding the terminal have gone.
                shell_gone = true;
                if (listener) {
                    listener({EventKind::ChildExit, {}});
                    listener({EventKind::Exit, {}});
                }
                continue;
            }
            const std::string_view bytes(buf.data(), static_cast<std::size_t>(r));
            for (std::size_t at = 0; at < bytes.size(); at += slice) {
                shared->lock.lock();
                shared->model.feed(bytes.substr(at, slice));
                shared->lock.unlock();
            }
            if (listener) listener({EventKind::Wakeup, {}});
        }
    }
    {
        std::lock_guard lock(channel->mutex);
        channel->ended = true;
    }
    pty.close_and_reap();
}

} // namespace

std::expected<Notifier, std::string> start_loop(std::shared_ptr<SharedModel> model, Listener listener, Pty pty) {
    auto channel = std::make_shared<Notifier::Channel>();
    channel->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (channel->wake < 0) return std::unexpected(std::string(std::strerror(errno)));
    try {
        std::thread(run_loop, std::move(model), std::move(listener), std::move(pty), channel).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return Notifier(channel);
}

} // namespace pty
