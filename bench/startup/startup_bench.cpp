// Starts the real program several times on a copy of the example project and measures, for each
// start, the time from exec to "listening on" and from exec to the first frame served: a
// screenshot asked for through the control socket the moment it listens, counted as served once
// the PNG is complete on disk. Prints the medians against anchors measured in the same run: the
// program's own time to listen, `xdpyinfo` on the same display, and a minimal SDL + OpenGL program
// (this benchmark run again with --gl-anchor: a window, an OpenGL 4.5 core context and one cleared
// frame, the least any start that shows a frame pays; goal at most 1.5x it), and against 0.5 s.
// Each start then measures, in the same process: its resident memory once the first frames have
// settled, against the minimal program's and against the same program drawing one textured
// triangle through a shader (--gl-draw-anchor) (goal 120 MiB); opening the example track until a frame with it is served
// against a screenshot of an unchanged window (goal 0.1 s); and the resident memory a 3.5 MB text
// file adds when opened in the Text tool, against the file's size (goal 8x).
// One further start per program then opens one file in each of the 19 tools (or adds the tool
// where it takes no file), one after another, and prints the resident memory after each against
// the start's (goal: at most 1.5x the start after all of them).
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
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double goal_s = 0.5;
constexpr double goal_resident_mib = 120;
constexpr double goal_track_s = 0.1;
constexpr double goal_text_ratio = 8;
constexpr double goal_each_tool_ratio = 1.5;
constexpr std::size_t text_bytes = 3'500'000;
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
    double resident_mib = 0;
    double unchanged_shot = 0; // a screenshot of the window as it stands
    double track = 0;          // "open" of the example track until a frame with it is served
    double text_ratio = 0;     // resident memory added by the text file ÷ its size
};

// VmRSS of a process in MiB; 0 when it cannot be read.
double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The resident memory once the program had a moment after the screenshots that saw it settle:
// their buffers go at its next trim of its heap.
double settled_resident_mib(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return resident_mib(pid);
}

// A text of source-like lines, `bytes` long.
std::string sample_text(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 100);
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7 % 1000) + ", \"item\");\n";
    text.resize(bytes - 1);
    text += '\n';
    return text;
}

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

// Sends the lines, the last a screenshot into `shot`, and waits for the PNG; seconds taken, or none.
std::optional<double> served_after(const fs::path& socket_path, const std::string& lines, const fs::path& shot) {
    std::error_code ec;
    fs::remove(shot, ec);
    const auto t0 = Clock::now();
    if (!send_line(socket_path, lines + "screenshot " + shot.string() + "\n")) return std::nullopt;
    while (Clock::now() - t0 < give_up) {
        if (png_complete(shot)) return seconds_since(t0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until two screenshots a little apart are the same, the window settled (a blinking caret
// never does: then it gives up after a few seconds); false when no screenshot came.
bool settle(const fs::path& socket_path, const fs::path& root) {
    std::string last;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!served_after(socket_path, "", root / "settle.png")) return false;
        std::string now = file_bytes(root / "settle.png");
        if (now == last) return true;
        last = std::move(now);
    }
    return true;
}

// The measurements after start-up, in the running program.
bool measure_running(pid_t pid, const fs::path& socket_path, const fs::path& project, const fs::path& root, Start& s) {
    if (!settle(socket_path, root)) return false;
    s.resident_mib = settled_resident_mib(pid);
    auto unchanged = served_after(socket_path, "", root / "unchanged.png");
    if (!unchanged) return false;
    s.unchanged_shot = *unchanged;
    // The frame that shows the track may still lack glyphs it asked for; those come one frame later,
    // so the track counts as drawn at the second frame after the command.
    const fs::path track = project / "assets" / "theme.track";
    auto opened = served_after(socket_path, "open " + track.string() + "\n", root / "track.png");
    if (!opened) return false;
    auto next = served_after(socket_path, "", root / "track2.png");
    if (!next) return false;
    s.track = file_bytes(root / "track.png") == file_bytes(root / "track2.png") ? *opened : *opened + *next;
    if (!settle(socket_path, root)) return false;

    const fs::path text_file = project / "big.txt";
    {
        std::ofstream out(text_file, std::ios::binary);
        out << sample_text(text_bytes);
    }
    const double before = settled_resident_mib(pid);
    if (!served_after(socket_path, "open " + text_file.string() + "\n", root / "text.png")) return false;
    if (!settle(socket_path, root)) return false;
    s.text_ratio = (settled_resident_mib(pid) - before) * 1024.0 * 1024.0 / static_cast<double>(text_bytes);
    return true;
}

// The program started on a fresh copy of the project, with its own runtime and config folders,
// until it listens on its control socket.
struct Launched {
    pid_t pid = -1;
    int out = -1;
    Clock::time_point started;
    fs::path project, socket;
    double listening = 0;

    void stop() const {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::close(out);
    }
};

std::optional<Launched> launch(const char* program, const fs::path& root) {
    Launched l;
    l.project = root / "tiny_game";
    fs::copy(fs::path(QUORLIN_SOURCE_DIR) / "examples" / "tiny_game", l.project, fs::copy_options::recursive);
    for (const char* d : {"run", "config", "data"}) fs::create_directory(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
    auto child = spawn([&] {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::execl(program, "quorlin", l.project.c_str(), static_cast<char*>(nullptr));
    });
    if (!child) return std::nullopt;
    l.pid = child->pid;
    l.out = child->out;
    l.started = child->started;
    std::string buffer;
    char chunk[256];
    const std::string marker = "listening on ";
    while (l.socket.empty()) {
        ssize_t n = ::read(l.out, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        auto at = buffer.find(marker);
        auto end = at == std::string::npos ? std::string::npos : buffer.find('\n', at);
        if (end != std::string::npos) l.socket = buffer.substr(at + marker.size(), end - at - marker.size());
    }
    l.listening = seconds_since(l.started);
    if (l.socket.empty()) {
        l.stop();
        return std::nullopt;
    }
    return l;
}

// One start: listening, the first frame served, then the measurements of the running program.
std::optional<Start> start_once(const char* program, const fs::path& root) {
    auto l = launch(program, root);
    if (!l) return std::nullopt;
    Start s;
    s.listening = l->listening;
    const fs::path shot = root / "shot.png";
    bool served = false;
    if (send_line(l->socket, "screenshot " + shot.string() + "\n")) {
        while (Clock::now() - l->started < give_up) {
            if (png_complete(shot)) {
                served = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    s.first_frame = seconds_since(l->started);
    if (served && !measure_running(l->pid, l->socket, l->project, root, s)) served = false;
    l->stop();
    if (!served) return std::nullopt;
    return s;
}

// A PNG of one pixel carrying `recipe` in the chunk that makes it a character card.
std::string character_card(const std::string& recipe) {
    auto chunk = [](const char* kind, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xff);
        out += kind;
        out += data;
        out += std::string(4, '\0'); // the reader checks no CRC
        return out;
    };
    const std::string header("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("chEd", recipe) + chunk("IEND", "");
}

// A second of a square wave, 16-bit mono at 44.1 kHz.
std::string wave_file() {
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    std::string samples;
    for (int i = 0; i < 44100; ++i) samples += le(static_cast<std::uint16_t>((i / 50) % 2 ? 8000 : -8000), 2);
    return "RIFF" + le(36 + static_cast<std::uint32_t>(samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs git with `args` in `folder`, quietly; whether it succeeded.
bool git(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder.string(), "-c", "user.name=bench", "-c", "user.email=bench@localhost"});
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("git", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The resident memory after each item, in one start; none when the program served no frame.
struct EachTool {
    double start = 0;
    std::vector<std::pair<std::string, double>> after; // the item and the resident memory after it
};

std::optional<EachTool> each_tool_once(const char* program, const fs::path& root) {
    auto l = launch(program, root);
    if (!l) return std::nullopt;
    // What the tools that need more than the example holds open: a card of the hero, a sound, a
    // picture the Viewer shows, the look schema, and a repository for Git.
    const fs::path assets = l->project / "assets";
    write_file(assets / "characters" / "hero_card.png", character_card(file_bytes(assets / "characters" / "hero.mesh")));
    write_file(assets / "beep.wav", wave_file());
    write_file(assets / "art" / "badge.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                                             "<circle cx=\"32\" cy=\"32\" r=\"20\" fill=\"red\"/></svg>");
    fs::create_directories(root / "config" / "header-editor");
    fs::copy_file(assets / "characters" / "look.schema", root / "config" / "header-editor" / "look.schema");
    const bool repository = git(l->project, {"init", "-q"}) && git(l->project, {"add", "."}) &&
                            git(l->project, {"commit", "-q", "-m", "example"});
    auto open = [&](const fs::path& file) { return "open " + file.string(); };
    const std::vector<std::pair<std::string, std::string>> items{
        {"Files", "add Files"},
        {"Play", "play"},
        {"Build", open(l->project / "Cargo.toml")},
        {"Dialog", open(assets / "story" / "intro.pk")},
        {"Header Editor", open(assets / "characters" / "hero.look")},
        {"Song", open(assets / "theme.track")},
        {"Sound", open(assets / "beep.wav")},
        {"Draw", open(assets / "art" / "sketch.shapes")},
        {"Shape", open(assets / "art" / "emblem.shapes")},
        {"Character", open(assets / "characters" / "hero_card.png")},
        {"Scene", open(assets / "meadow.mesh")},
        {"Mirrel", open(assets / "characters" / "knight.mirrel")},
        {"Braidline", open(assets / "story" / "evening.brdx")},
        {"Particles", open(assets / "art" / "sparks.particle")},
        {"Image", open(assets / "art" / "hero.png")},
        {"Viewer", open(assets / "art" / "badge.svg")},
        {"Text", open(assets / "notes.txt")},
        {"Terminal", "add Terminal"},
        {"Git", repository ? "add Git" : ""},
    };
    EachTool e;
    bool served = settle(l->socket, root);
    e.start = settled_resident_mib(l->pid);
    for (const auto& [tool, line] : items) {
        if (!served) break;
        if (!line.empty() && !send_line(l->socket, line + "\n")) served = false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        served = served && settle(l->socket, root);
        e.after.emplace_back(tool, settled_resident_mib(l->pid));
    }
    l->stop();
    if (!served) return std::nullopt;
    return e;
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
// With `draw`, the frame also draws one textured triangle through a small shader program: what any
// program that draws pays the driver (a software rasteriser compiles the program into machine code,
// touching much of its compiler), and the anchor for resident memory.
int gl_anchor(bool draw) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("anchor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1000,
                                          700, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr) return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return 1;
    glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (draw) {
        const char* vertex = "#version 450 core\nlayout(location = 0) in vec2 p;\nout vec2 uv;\n"
                             "void main() { uv = p; gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fragment =
            "#version 450 core\nin vec2 uv;\nlayout(binding = 0) uniform sampler2D t;\n"
            "out vec4 color;\nvoid main() { color = texture(t, uv) * vec4(uv, 1.0, 1.0); }\n";
        const GLuint program = glCreateProgram();
        for (auto [kind, text] :
             {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
        }
        glLinkProgram(program);
        const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
        const std::uint8_t white[] = {255, 255, 255, 255};
        GLuint vao = 0, buffer = 0, texture = 0;
        glCreateVertexArrays(1, &vao);
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, sizeof corners, corners, 0);
        glVertexArrayVertexBuffer(vao, 0, buffer, 0, 2 * sizeof(float));
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, 1, 1);
        glTextureSubImage2D(texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glBindTextureUnit(0, texture);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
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

struct Anchor {
    double ready = 0;
    double resident_mib = 0;
};

// Exec to "ready" of the anchor above, on the same display, and its resident memory then.
std::optional<Anchor> gl_anchor_once(const char* self, bool draw = false) {
    const char* mode = draw ? "--gl-draw-anchor" : "--gl-anchor";
    auto child = spawn([&] { ::execl(self, self, mode, static_cast<char*>(nullptr)); });
    if (!child) return std::nullopt;
    char chunk[16];
    const bool ready = ::read(child->out, chunk, sizeof chunk) > 0;
    const double took = seconds_since(child->started);
    const double resident = resident_mib(child->pid);
    ::kill(child->pid, SIGTERM);
    ::waitpid(child->pid, nullptr, 0);
    ::close(child->out);
    if (!ready) return std::nullopt;
    return Anchor{took, resident};
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--gl-anchor") == 0) return gl_anchor(false);
    if (argc > 1 && std::strcmp(argv[1], "--gl-draw-anchor") == 0) return gl_anchor(true);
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
        std::vector<double> listening, first_frame, resident, unchanged, track, text;
        int failed = 0;
    };
    std::vector<Figures> figures(programs.size());
    std::vector<double> xdpy, gl, gl_resident, drawn_resident;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            fs::path root = base / std::to_string(i * programs.size() + p);
            fs::create_directory(root);
            if (auto s = start_once(programs[p], root)) {
                figures[p].listening.push_back(s->listening);
                figures[p].first_frame.push_back(s->first_frame);
                figures[p].resident.push_back(s->resident_mib);
                figures[p].unchanged.push_back(s->unchanged_shot);
                figures[p].track.push_back(s->track);
                figures[p].text.push_back(s->text_ratio);
                std::printf("run %d, %s: listening %.3f s, first frame %.3f s, resident %.1f MiB, track %.3f s, "
                            "text %.1fx\n",
                            i + 1, programs[p], s->listening, s->first_frame, s->resident_mib, s->track, s->text_ratio);
            } else {
                ++figures[p].failed;
                std::printf("run %d, %s: no frame served\n", i + 1, programs[p]);
            }
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        if (auto x = xdpyinfo_once()) xdpy.push_back(*x);
        if (auto g = gl_anchor_once(argv[0])) {
            gl.push_back(g->ready);
            gl_resident.push_back(g->resident_mib);
        }
        if (auto d = gl_anchor_once(argv[0], true)) drawn_resident.push_back(d->resident_mib);
    }
    std::error_code ec;
    const double x = median(xdpy);
    const double g = median(gl);
    if (!xdpy.empty()) std::printf("\nanchor, xdpyinfo on the same display: median %.3f s\n", x);
    if (!gl.empty())
        std::printf("anchor, a minimal SDL + OpenGL program (window, 4.5 core context, one cleared frame): "
                    "median %.3f s (%.2fx %.1f s)\n",
                    g, g / goal_s, goal_s);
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
        std::printf("  start -> first frame served: median %.3f s (%.2fx %.1f s)\n", ff, ff / goal_s, goal_s);
        std::printf("  anchor, start -> listening on its socket: median %.3f s; first frame / listening = %.2fx\n", li,
                    li > 0 ? ff / li : 0.0);
        std::printf("  listening -> first frame: median %.3f s\n", median(gap));
        if (!xdpy.empty() && x > 0) std::printf("  first frame / xdpyinfo = %.1fx\n", ff / x);
        if (!gl.empty() && g > 0)
            std::printf("  first frame / the minimal SDL + OpenGL program = %.2fx (goal <= 1.5x: %s; beyond it: "
                        "%.3f s)\n",
                        ff / g, ff / g <= 1.5 ? "met" : "not met", ff - g);
        const double rss = median(f.resident);
        std::printf("  resident memory once started: median %.1f MiB (goal <= %.0f MiB: %s); anchor, the "
                    "minimal SDL + OpenGL program: %.1f MiB (%.2fx)\n",
                    rss, goal_resident_mib, rss <= goal_resident_mib ? "met" : "not met", median(gl_resident),
                    median(gl_resident) > 0 ? rss / median(gl_resident) : 0.0);
        if (!drawn_resident.empty())
            std::printf(
                "    anchor, the same program drawing one textured triangle through a shader: %.1f MiB "
                "(%.2fx; beyond it: %.1f MiB)\n",
                median(drawn_resident), rss / median(drawn_resident), rss - median(drawn_resident));
        const double track = median(f.track), unchanged = median(f.unchanged);
        std::printf("  opening the example track until drawn: median %.3f s (goal <= %.1f s: %s); anchor, a "
                    "screenshot of the unchanged window: %.3f s (%.1fx)\n",
                    track, goal_track_s, track <= goal_track_s ? "met" : "not met", unchanged,
                    unchanged > 0 ? track / unchanged : 0.0);
        const double text = median(f.text);
        std::printf("  a %.1f MB text opened in the Text tool: median %.1fx its size in added resident memory "
                    "(goal <= %.0fx: %s)\n",
                    static_cast<double>(text_bytes) / 1e6, text, goal_text_ratio, text <= goal_text_ratio ? "met" : "not met");
        if (p > 0 && !figures[0].first_frame.empty())
            std::printf("  first frame / the first frame of %s = %.2fx\n", programs[0], ff / median(figures[0].first_frame));
    }
    for (const char* program : programs) {
        fs::path root = base / "each-tool";
        fs::create_directory(root);
        auto e = each_tool_once(program, root);
        std::error_code ec;
        fs::remove_all(root, ec);
        std::printf("\n%s: one file in each tool, one after another, in one start\n", program);
        if (!e || e->after.empty()) {
            std::printf("  no frame served\n");
            status = 1;
            continue;
        }
        std::printf("  start with the project: %.1f MiB\n", e->start);
        double last = e->start;
        for (const auto& [tool, mib] : e->after) {
            std::printf("  %-14s %7.1f MiB (%+6.1f)\n", tool.c_str(), mib, mib - last);
            last = mib;
        }
        const double ratio = last / e->start;
        std::printf("  after all %zu: %.1f MiB = %.2fx the start (goal <= %.1fx: %s); anchor, the start: %.1f MiB\n",
                    e->after.size(), last, ratio, goal_each_tool_ratio, ratio <= goal_each_tool_ratio ? "met" : "not met",
                    e->start);
    }
    fs::remove_all(base, ec);
    return status;
}
