// Starts the real program several times on a copy of the example project and measures, for each
// start, the time from exec to "listening on" and from exec to the first frame served: a
// screenshot asked for through the control socket the moment it listens, counted as served once
// the PNG is complete on disk. Prints the medians against the goal of 0.5 s and against anchors
// measured in the same run: the program's own time to listen, `xdpyinfo` on the same display, and a
// minimal SDL + OpenGL program (this benchmark run again with --gl-anchor: a window, an OpenGL 4.5
// core context and one cleared frame, the least any start that shows a frame pays).
// Further programs given after the run count (other builds of quorlin) start in turn with it, so
// that their figures come from the same run.
//
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 build/bench/startup/startup_bench [runs] [other quorlin ...]

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double goal_s = 0.5;
constexpr auto give_up = std::chrono::seconds(30);

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A PNG is complete once its last chunk, IEND with its fixed CRC, is on disk.
bool png_complete(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 12) return false;
    in.seekg(size - 8);
    char tail[8];
    if (!in.read(tail, 8)) return false;
    return std::memcmp(tail, "IEND\xae\x42\x60\x82", 8) == 0;
}

bool send_line(const fs::path& socket_path, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

struct Start {
    double listening = 0;
    double first_frame = 0;
};

// A child whose standard output comes back through a pipe, timed from just before the fork.
struct Child {
    pid_t pid = -1;
    int out = -1;
    Clock::time_point started;
};

// Forks and runs `exec` (which must not return) in the child with its standard output piped.
template <class Exec>
std::optional<Child> spawn(Exec exec) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    Child c{.started = Clock::now()};
    c.pid = ::fork();
    if (c.pid < 0) return std::nullopt;
    if (c.pid == 0) {
        ::dup2(out[1], 1);
        exec();
        ::_exit(127);
    }
    ::close(out[1]);
    c.out = out[0];
    return c;
}

// One start of the program on a fresh copy of the project, with its own runtime and config folders.
std::optional<Start> start_once(const char* program, const fs::path& root) {
    fs::path project = root / "tiny_game";
    fs::copy(fs::path(QUORLIN_SOURCE_DIR) / "examples" / "tiny_game", project, fs::copy_options::recursive);
    for (const char* d : {"run", "config", "data"}) fs::create_directory(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::path shot = root / "shot.png";

    auto child = spawn([&] {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::execl(program, "quorlin", project.c_str(), static_cast<char*>(nullptr));
    });
    if (!child) return std::nullopt;
    const pid_t pid = child->pid;
    const int out = child->out;
    const auto t0 = child->started;

    Start s;
    std::optional<fs::path> socket_path;
    std::string buffer;
    char chunk[256];
    while (!socket_path) {
        ssize_t n = ::read(out, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        const std::string marker = "listening on ";
        auto at = buffer.find(marker);
        auto end = at == std::string::npos ? std::string::npos : buffer.find('\n', at);
        if (end != std::string::npos) socket_path = buffer.substr(at + marker.size(), end - at - marker.size());
    }
    s.listening = seconds_since(t0);
    bool served = false;
    if (socket_path && send_line(*socket_path, "screenshot " + shot.string() + "\n")) {
        while (Clock::now() - t0 < give_up) {
            if (png_complete(shot)) {
                served = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    s.first_frame = seconds_since(t0);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    if (!served) return std::nullopt;
    return s;
}

// The anchor outside the program: a minimal X client connecting to the same display.
std::optional<double> xdpyinfo_once() {
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("xdpyinfo", "xdpyinfo", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds_since(t0);
}

// The anchor's own side: what every start that shows a frame needs, then "ready" on standard output.
int gl_anchor() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("anchor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1000, 700,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return 1;
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    glFinish();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // Runs until the benchmark's SIGTERM, which SDL turns into a quit event, as the program does.
    SDL_Event event;
    while (SDL_WaitEvent(&event) != 0)
        if (event.type == SDL_QUIT) break;
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// Exec to "ready" of the anchor above, on the same display.
std::optional<double> gl_anchor_once(const char* self) {
    auto child = spawn([&] { ::execl(self, self, "--gl-anchor", static_cast<char*>(nullptr)); });
    if (!child) return std::nullopt;
    char chunk[16];
    const bool ready = ::read(child->out, chunk, sizeof chunk) > 0;
    const double took = seconds_since(child->started);
    ::kill(child->pid, SIGTERM);
    ::waitpid(child->pid, nullptr, 0);
    ::close(child->out);
    if (!ready) return std::nullopt;
    return took;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--gl-anchor") == 0) return gl_anchor();
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "DISPLAY is not set: run under an X server (Xvfb)\n");
        return 1;
    }
    char templ[] = "/tmp/quorlin-startup-XXXXXX";
    if (!::mkdtemp(templ)) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    fs::path base = templ;
    std::vector<const char*> programs{QUORLIN_BINARY};
    for (int i = 2; i < argc; ++i) programs.push_back(argv[i]);
    struct Figures {
        std::vector<double> listening, first_frame;
        int failed = 0;
    };
    std::vector<Figures> figures(programs.size());
    std::vector<double> xdpy, gl;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            fs::path root = base / std::to_string(i * programs.size() + p);
            fs::create_directory(root);
            if (auto s = start_once(programs[p], root)) {
                figures[p].listening.push_back(s->listening);
                figures[p].first_frame.push_back(s->first_frame);
                std::printf("run %d, %s: listening %.3f s, first frame %.3f s\n", i + 1, programs[p], s->listening,
                            s->first_frame);
            } else {
                ++figures[p].failed;
                std::printf("run %d, %s: no frame served\n", i + 1, programs[p]);
            }
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        if (auto x = xdpyinfo_once()) xdpy.push_back(*x);
        if (auto g = gl_anchor_once(argv[0])) gl.push_back(*g);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    const double x = median(xdpy);
    const double g = median(gl);
    if (!xdpy.empty()) std::printf("\nanchor, xdpyinfo on the same display: median %.3f s\n", x);
    if (!gl.empty())
        std::printf("anchor, a minimal SDL + OpenGL program (window, 4.5 core context, one cleared frame): "
                    "median %.3f s (%.2fx the goal)\n",
                    g, g / goal_s);
    int status = 0;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const Figures& f = figures[p];
        std::printf("\n%s: %zu starts (%d without a frame)\n", programs[p], f.first_frame.size(), f.failed);
        if (f.first_frame.empty()) {
            status = 1;
            continue;
        }
        double ff = median(f.first_frame), li = median(f.listening);
        std::vector<double> gap;
        for (std::size_t i = 0; i < f.first_frame.size(); ++i) gap.push_back(f.first_frame[i] - f.listening[i]);
        std::printf("  start -> first frame served: median %.3f s (goal <= %.1f s: %s; %.2fx the goal)\n", ff, goal_s,
                    ff <= goal_s ? "met" : "not met", ff / goal_s);
        std::printf("  anchor, start -> listening on its socket: median %.3f s; first frame / listening = %.2fx\n", li,
                    li > 0 ? ff / li : 0.0);
        std::printf("  listening -> first frame: median %.3f s\n", median(gap));
        if (!xdpy.empty() && x > 0) std::printf("  first frame / xdpyinfo = %.1fx\n", ff / x);
        if (!gl.empty() && g > 0)
            std::printf("  first frame / the minimal SDL + OpenGL program = %.2fx (beyond it: %.3f s)\n", ff / g,
                        ff - g);
        if (p > 0 && !figures[0].first_frame.empty())
            std::printf("  first frame / the first frame of %s = %.2fx\n", programs[0], ff / median(figures[0].first_frame));
    }
    return status;
}
