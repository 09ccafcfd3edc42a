// The real workspace's frames while a large document opens and is edited: the file is opened as
// the control socket's `open` does, frames run (each drawn) for a while, then the steps given run
// as a user's pointer and keys would: "click:X,Y" (a left click at window point X, Y),
// "drag:X,Y,X2,Y2" (the left button held from X, Y to X2, Y2 over ten frames), "type:TEXT"
// (letters typed one a frame), "key:NAME" (a key held over two frames), "wheel:N" (N notches of
// the wheel, negative down); "ctrl+", "shift+" and "right+" before a step's value hold Ctrl or
// Shift through the step and press the right button in place of the left ("click:ctrl+X,Y",
// "drag:right+X,Y,X2,Y2", "key:ctrl+z", "wheel:ctrl+N"); every frame is
// timed from input to the GPU's finish. Prints the longest frame and the frames over 100 ms of the
// opening and of each step (goal: none), and the resident memory the open added against the file's
// size (goal at most 8x). So that the tool's own start (its renderer, pipelines, atlases) is not
// counted as the document's, a small file of the same kind is opened first in the same tool and the
// large one opened over it: "--first FILE", else the file's 1x sibling (dialog_1000x.pk gives
// dialog_1x.pk), else any *_1x file of its extension beside it. The memory is taken as the
// environment runs the software GL driver (every figure says which way) and then, when
// LP_NUM_THREADS is not set (users' default: the driver's own drawing threads), once more in a copy
// of this program that opens the same files with the driver drawing on the calling thread
// (LP_NUM_THREADS=0), so that what the driver's threads add is told apart: the device lets that
// driver draw one pass at a time, or each pass handed over while the last was still drawn would
// make it keep another pass's bins (about 1.1 MiB) from then on. A folder write_scaled wrote holds
// config/, the Header Editor's schemas: the configuration folder is pointed there. With SIZES_SHOTS set to a folder, each phase ends with a
// screenshot there (open.png, step1.png, ...). With SIZES_MARKS set, each frame over 100 ms prints
// its span on the monotonic clock, for `perf record -k CLOCK_MONOTONIC` and `perf report --time`.
// With SIZES_STOP=before (or after) the run ends just before the large file's open (or after its
// frames), its workspace left as it is: under heaptrack, what the open holds is the difference of the
// two runs' leaks (`heaptrack_print -f after.zst --diff before.zst --print-leaks 1`).
//
//   DISPLAY=:N build/bench/sizes/sizes_frames [--first FILE] [--tool NAME] <file> [step...]
//
// "--tool NAME" opens both files in that tool instead of the workspace's choice (Draw for a drawing).
//
// The views users found slow at real sizes, in the default 1000 x 700 window (write_scaled's files):
//   story_1000x.brdx click:603,418 click:400,520 wheel:-5 click:400,560   (the Outline tab, a field,
//                                                                          the wheel, another field)
//   mesh_1000x.mesh click:45,348 key:Delete key:ctrl+z                   (a Hierarchy row, Delete, undo)
//   placed_1000x.mesh wheel:-5 click:470,300 key:w                      (the wheel, a pick, a step)
//   rocks_10000x.mesh wheel:-5 click:470,300 key:w                     (the same over small rocks)
//   a Mirrel file of 1,000 layers: click:65,492 type:abcde key:Return     (the first layer's name)
//
// With --every-kind, write_scaled's file of each kind at the multiple given (1000 when none) is opened
// in its tool over its 1x sibling, each in a workspace of its own (the drawing in the Draw tool), and
// each takes the same steps (click:500,350 type:abc key:ctrl+z wheel:-5 wheel:ctrl+3), the kinds
// shaped otherwise too (paths, sections, linked, layer, section, lines); then a table
// gives each phase's longest frame against 100 ms and the memory each open added against its bytes (the first, "1st open", is the tool's first frames:
// its pipelines, a second after the program's start), and a rest of 10 s in one workspace with all of
// them open is kept as the window host keeps it (a frame only when the window does not rest),
// printing the frames run and the processor time against 0.05 of a core.
//
//   DISPLAY=:N build/bench/sizes/sizes_frames --every-kind <folder> [multiple]
//
// With --each-tool, the project is opened, then one item after another: a file (opened in the tool
// of its kind), "Tool=file" (opened in that tool) or a tool's name alone (added as the control
// socket's `add` does). Prints the resident memory after each against the start with the project
// (goal: at most 1.5x the start after all of them); with SIZES_SHOTS, a screenshot at the end.
//
//   DISPLAY=:N build/bench/sizes/sizes_frames --each-tool <project> <item>...
#include "bench/support/headless_workspace.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// This process's resident memory in MiB, after handing freed memory back.
double resident_mib() {
    malloc_trim(0);
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtod(line + 6, nullptr);
    std::fclose(f);
    return kib / 1024.0;
}

// The heap this process's allocator holds in use, in MiB: the resident memory less what the
// allocator keeps free between live blocks and what the driver and the toolkit map.
double heap_mib() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

// The line a run prints its document's cost on, for a parent run to read.
constexpr const char* cost_line = "document's cost: ";

struct Phase {
    std::vector<double> frames;
    [[nodiscard]] double longest() const { return frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()); }
    void print(const char* what) const {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const double longest = sorted.empty() ? 0 : sorted.back();
        const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 100; });
        double total = 0;
        for (double ms : frames)
            total += ms;
        std::printf(
            "%-8s %4zu frames in %8.1f ms: median %7.2f ms, longest %8.1f ms, %ld over 100 ms (goal 0: %s)\n",
            what, frames.size(), total, sorted.empty() ? 0 : sorted[sorted.size() / 2], longest, long(over),
            over == 0 ? "met" : "NOT MET");
    }
};

// How the software GL driver draws: on its own threads (its default) or on the calling thread.
std::string driver_threads() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    if (!threads || !*threads) return "the software driver's default drawing threads";
    if (std::string_view(threads) == "0") return "the software driver drawing on the calling thread, LP_NUM_THREADS=0";
    return fmt::format("the software driver with LP_NUM_THREADS={}", threads);
}

// write_scaled puts the header files' schema under config/ in their folder: the Header Editor
// reads schemas from the configuration folder only, so it is pointed there.
void use_written_config(const std::filesystem::path& folder) {
    const std::filesystem::path config = folder / "config";
    std::error_code ec;
    if (!std::filesystem::is_directory(config / "header-editor", ec)) return;
    setenv("XDG_CONFIG_HOME", std::filesystem::absolute(config).c_str(), 1);
}

// The small file of the same kind to open before `file`: its 1x sibling, else any *_1x file of its
// extension in its folder, else none.
std::optional<std::filesystem::path> first_of_kind(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    const std::string stem = file.stem().string();
    const std::string ext = file.extension().string();
    const auto cut = stem.rfind('_');
    if (cut != std::string::npos && stem.ends_with('x')) {
        const fs::path sibling = file.parent_path() / (stem.substr(0, cut) + "_1x" + ext);
        if (sibling != file && fs::is_regular_file(sibling)) return sibling;
    }
    std::error_code ec;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path().empty() ? "." : file.parent_path(), ec)) {
        const fs::path& p = entry.path();
        if (p != file && p.extension() == ext && p.stem().string().ends_with("_1x") && entry.is_regular_file())
            found.push_back(p);
    }
    if (found.empty()) return std::nullopt;
    // The directory's order is arbitrary: the same folder gives the same choice every run.
    return *std::min_element(found.begin(), found.end());
}

// The document's cost in MiB (resident, heap) as a copy of this program measures it with `args`
// (the options and the file, no steps) and the driver drawing on the calling thread; none when the
// copy fails.
std::optional<std::pair<double, double>> cost_without_driver_threads(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    std::vector<std::string> owned = args;
    std::vector<char*> argv{self.data()};
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"LP_NUM_THREADS=0"};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("LP_NUM_THREADS=")) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto at = text.find(cost_line);
    double resident = 0, heap = 0;
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at + std::strlen(cost_line), "%lf MiB resident, %lf MiB heap", &resident, &heap) != 2)
        return std::nullopt;
    return std::pair{resident, heap};
}

} // namespace

// One item after another, each left to settle, with the resident memory after each.
int each_tool(bench_support::HeadlessWorkspace& headless, const std::filesystem::path& project,
              const std::vector<std::string>& items) {
    auto& ws = headless.workspace();
    auto settle = [&](double ms) {
        const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
        while (Clock::now() < end) {
            headless.take_events();
            headless.build();
            headless.forget_last();
            headless.present();
        }
    };
    ws.open_project(project);
    settle(3000);
    const double start = resident_mib();
    std::printf("start with the project: %.1f MiB, %zu tools\n", start, ws.tools.size());
    double last = start;
    for (const std::string& item : items) {
        const auto eq = item.find('=');
        const std::string tool = eq == std::string::npos ? "" : item.substr(0, eq);
        const std::string file = eq == std::string::npos ? item : item.substr(eq + 1);
        if (eq == std::string::npos && quorlin::tool::kind_named(item)) {
            std::optional<std::filesystem::path> folder;
            if (ws.project) folder = ws.project->folder;
            auto t = quorlin::tool::Tool::spawn(item, headless.gpu(), ws.target_format, folder, *ws.store);
            if (!t)
                std::printf("  %s could not be made\n", item.c_str());
            else
                ws.add_tool_to(std::move(*t), std::nullopt);
        } else {
            quorlin::files::Open open{file, std::nullopt, false};
            if (!tool.empty()) open.tool = tool;
            ws.route(std::move(open), headless.gpu());
        }
        settle(1500);
        const double now = resident_mib();
        const auto pane = ws.keys.pane();
        const std::string shown(pane && pane->tool < ws.tools.size() ? ws.tools[pane->tool].kind_name()
                                                                     : "-");
        std::printf("  %-40s in %-12s %7.1f MiB (+%6.1f, x%.2f the start)\n", item.c_str(), shown.c_str(),
                    now, now - last, now / start);
        last = now;
    }
    if (const char* shots = std::getenv("SIZES_SHOTS")) {
        ws.pending_screenshot = std::filesystem::path(shots) / "each_tool.png";
        settle(100);
    }
    std::printf("after %zu items: %.1f MiB = x%.2f the start (goal <= 1.5: %s), %zu tools\n", items.size(),
                last, last / start, last / start <= 1.5 ? "met" : "NOT MET", ws.tools.size());
    return 0;
}

namespace {

// The pointer and keys of a user, pushed as SDL events, and the frames timed from input to the
// GPU's finish, each drawn whole.
class Driver {
  public:
    explicit Driver(bench_support::HeadlessWorkspace& headless)
        : headless_(headless), ws_(headless.workspace()), window_(headless.sdl_window()) {
        if (const char* dir = std::getenv("SIZES_SHOTS")) shots_ = dir;
    }

    void frame(Phase& phase) {
        auto t0 = Clock::now();
        headless_.take_events();
        headless_.build();
        headless_.forget_last();
        headless_.present();
        phase.frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (std::getenv("SIZES_MARKS") && phase.frames.back() > 100) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = double(now.tv_sec) + now.tv_nsec * 1e-9;
            std::fprintf(stderr, "MARK %.6f,%.6f\n", end - phase.frames.back() / 1e3, end);
        }
    }
    void shot(const std::string& name) {
        if (shots_.empty()) return;
        ws_.pending_screenshot = std::filesystem::path(shots_) / name;
        Phase ignored;
        frame(ignored);
    }
    void run_for(Phase& phase, double ms) {
        const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
        while (Clock::now() < end)
            frame(phase);
    }
    // The control socket's `open` runs inside a frame, before the frame is built: its time counts
    // toward that frame. Prints the phase with the request's time and the whole first frame's.
    void open_file(const quorlin::files::Open& request, Phase& phase, double ms, const char* what) {
        const auto t_open = Clock::now();
        ws_.route(quorlin::files::Open(request), headless_.gpu());
        const double route_ms = std::chrono::duration<double, std::milli>(Clock::now() - t_open).count();
        frame(phase);
        phase.frames.back() += route_ms;
        run_for(phase, ms);
        phase.print(what);
        std::printf("         %s: the open request itself %.1f ms; its whole first frame: %.1f ms\n",
                    request.path.filename().c_str(), route_ms, phase.frames.front());
    }
    // One step as a user takes it, then a second of frames; false for a step that does not read.
    bool step(const std::string& step, Phase& phase) {
        const std::string kind = step.substr(0, step.find(':') + 1);
        std::string value = step.substr(kind.size());
        const Held held = held_from(value);
        hold(held, true);
        if (kind == "click:") {
            float x = 0, y = 0;
            if (std::sscanf(value.c_str(), "%f,%f", &x, &y) != 2) return false;
            push_mouse(SDL_MOUSEMOTION, x, y);
            frame(phase);
            push_mouse(SDL_MOUSEBUTTONDOWN, x, y, held.button);
            frame(phase);
            push_mouse(SDL_MOUSEBUTTONUP, x, y, held.button);
            frame(phase);
        } else if (kind == "drag:") {
            float x = 0, y = 0, x2 = 0, y2 = 0;
            if (std::sscanf(value.c_str(), "%f,%f,%f,%f", &x, &y, &x2, &y2) != 4) return false;
            push_mouse(SDL_MOUSEMOTION, x, y);
            frame(phase);
            push_mouse(SDL_MOUSEBUTTONDOWN, x, y, held.button);
            frame(phase);
            for (int i = 1; i <= 10; ++i) {
                push_mouse(SDL_MOUSEMOTION, x + (x2 - x) * float(i) / 10, y + (y2 - y) * float(i) / 10);
                frame(phase);
            }
            push_mouse(SDL_MOUSEBUTTONUP, x2, y2, held.button);
            frame(phase);
        } else if (kind == "type:") {
            for (char c : value) {
                SDL_Event e{};
                e.text.type = SDL_TEXTINPUT;
                e.text.windowID = window_;
                e.text.text[0] = c;
                SDL_PushEvent(&e);
                frame(phase);
            }
        } else if (kind == "key:") {
            // The key held down over two frames, then let go.
            const SDL_Keycode code = SDL_GetKeyFromName(value.c_str());
            key(SDL_KEYDOWN, code, held.mod);
            frame(phase);
            frame(phase);
            key(SDL_KEYUP, code, held.mod);
            frame(phase);
        } else if (kind == "wheel:") {
            const int notches = std::atoi(value.c_str());
            for (int i = 0; i < std::abs(notches); ++i) {
                SDL_Event e{};
                e.wheel.type = SDL_MOUSEWHEEL;
                e.wheel.windowID = window_;
                // As SDL sends a notch: whole and precise, which the workspace's own input reads.
                e.wheel.y = notches < 0 ? -1 : 1;
                e.wheel.preciseY = float(e.wheel.y);
                SDL_PushEvent(&e);
                frame(phase);
            }
        } else {
            return false;
        }
        hold(held, false);
        run_for(phase, 1000);
        return true;
    }
    // `seconds` of rest as the window host keeps it: a frame only when the window does not rest
    // (an event, a wake, the time it asked for), else a wait. Prints the frames run and presented and
    // the processor time against the goal of 0.05 of a core.
    bool rest(double seconds) {
        // What the last steps set off settles first.
        const auto settle_end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < settle_end && !headless_.at_rest())
            run_once();
        const std::uint64_t presented = headless_.presented();
        const double cpu = cpu_seconds();
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        std::size_t passes = 0;
        while (Clock::now() < end) {
            if (headless_.at_rest()) {
                headless_.wait_for_events(std::chrono::milliseconds(20));
                continue;
            }
            run_once();
            ++passes;
        }
        const double core = (cpu_seconds() - cpu) / seconds;
        std::printf("rest     %.0f s with everything open: %zu frames run, %llu presented, %.3f of a core (goal <= 0.05: %s)\n",
                    seconds, passes, static_cast<unsigned long long>(headless_.presented() - presented), core,
                    core <= 0.05 ? "met" : "NOT MET");
        return core <= 0.05;
    }

  private:
    struct Held {
        Uint16 mod = KMOD_NONE;
        Uint8 button = SDL_BUTTON_LEFT;
    };

    void run_once() {
        headless_.take_events();
        headless_.build();
        headless_.present(false);
    }
    static double cpu_seconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec * 1e-9;
    }
    void push_mouse(Uint32 type, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        if (type == SDL_MOUSEMOTION) {
            e.motion.type = type;
            e.motion.windowID = window_;
            e.motion.x = int(x);
            e.motion.y = int(y);
        } else {
            e.button.type = type;
            e.button.windowID = window_;
            e.button.button = button;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(x);
            e.button.y = int(y);
        }
        SDL_PushEvent(&e);
    }
    void key(Uint32 type, SDL_Keycode k, Uint16 mod) {
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = window_;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    // The modifiers written before a step's value, taken off it; `hold` presses or lets go of
    // their keys around the step.
    static Held held_from(std::string& value) {
        Held held;
        for (bool more = true; more;) {
            more = false;
            for (auto [prefix, mod, button] : {std::tuple{"ctrl+", KMOD_LCTRL, 0}, std::tuple{"shift+", KMOD_LSHIFT, 0},
                                               std::tuple{"right+", KMOD_NONE, SDL_BUTTON_RIGHT}})
                if (value.starts_with(prefix)) {
                    value.erase(0, std::strlen(prefix));
                    held.mod = Uint16(held.mod | mod);
                    if (button) held.button = Uint8(button);
                    more = true;
                }
        }
        return held;
    }
    void hold(const Held& held, bool down) {
        const Uint32 type = down ? SDL_KEYDOWN : SDL_KEYUP;
        if (held.mod & KMOD_LCTRL) key(type, SDLK_LCTRL, down ? held.mod : Uint16(KMOD_NONE));
        if (held.mod & KMOD_LSHIFT) key(type, SDLK_LSHIFT, down ? held.mod : Uint16(KMOD_NONE));
    }

    bench_support::HeadlessWorkspace& headless_;
    quorlin::Workspace& ws_;
    Uint32 window_;
    std::string shots_;
};

// The steps every kind takes: a click in the middle of the tool, three letters, an undo, the
// wheel down and Ctrl with the wheel up.
const std::vector<std::string> every_kind_steps = {"click:500,350", "type:abc", "key:ctrl+z", "wheel:-5",
                                                   "wheel:ctrl+3"};

// Each kind's file of write_scaled at `multiple` opened in a workspace of its own over its 1x
// sibling, so one kind's frames do not pay for another's panes, the same steps taken in each, a
// table of each phase's longest frame against 100 ms, then a rest in one workspace with all of them
// open.
int every_kind(const std::filesystem::path& folder, const std::string& multiple) {
    struct Kind {
        const char* tool; // none: the workspace's choice for the file
        const char* stem;
        const char* ext;
    };
    const Kind kinds[] = {{nullptr, "story", ".brdx"},   {nullptr, "dialog", ".pk"},       {nullptr, "track", ".track"},
                          {nullptr, "mesh", ".mesh"},    {nullptr, "shapes", ".shapes"},   {"Draw", "drawing", ".shapes"},
                          {nullptr, "particle", ".particle"}, {nullptr, "text", ".txt"}, {nullptr, "look", ".look"},
                          {nullptr, "placed", ".mesh"},
                          // The same kinds shaped otherwise.
                          {nullptr, "paths", ".shapes"}, {nullptr, "sections", ".look"}, {nullptr, "linked", ".brdx"},
                          {nullptr, "layer", ".track"}, {nullptr, "section", ".pk"}, {nullptr, "lines", ".txt"}};
    auto request = [&](const Kind& k, const std::filesystem::path& path) {
        quorlin::files::Open open{path, std::nullopt, false};
        if (k.tool) open.tool = k.tool;
        return open;
    };
    auto big_of = [&](const Kind& k) { return folder / (std::string(k.stem) + "_" + multiple + "x" + k.ext); };
    struct Row {
        std::string kind;
        std::vector<double> longest; // the 1x file's open (the tool's first), the open, then each step
        double times = 0;            // the resident memory the open added against the file's bytes
    };
    std::vector<Row> rows;
    for (const Kind& k : kinds) {
        const std::filesystem::path big = big_of(k);
        const std::filesystem::path small = folder / (std::string(k.stem) + "_1x" + k.ext);
        if (!std::filesystem::is_regular_file(big)) {
            std::fprintf(stderr, "%s is missing (write_scaled %s %s)\n", big.c_str(), folder.c_str(), multiple.c_str());
            return 2;
        }
        auto headless = bench_support::HeadlessWorkspace::start();
        if (!headless) return 1;
        Driver run(*headless);
        std::printf("== %s\n", big.filename().c_str());
        Phase start, first, open;
        run.run_for(start, 1000);
        if (std::filesystem::is_regular_file(small)) run.open_file(request(k, small), first, 2000, "open 1st");
        const double before = resident_mib();
        run.open_file(request(k, big), open, 3000, "open");
        const double times = (resident_mib() - before) * 1048576.0 / double(std::filesystem::file_size(big));
        Row row{std::string(k.tool ? k.tool : k.stem), {first.longest(), open.longest()}, times};
        for (const std::string& step : every_kind_steps) {
            Phase phase;
            if (!run.step(step, phase)) return 2;
            phase.print(step.c_str());
            row.longest.push_back(phase.longest());
        }
        rows.push_back(std::move(row));
    }
    std::printf("\nlongest frame of each phase, ms, at %sx (goal: none over 100 ms), and the resident memory the open\n"
                "added against the file's bytes (goal <= 8; %s)\n%-9s %8s %8s",
                multiple.c_str(), driver_threads().c_str(), "kind", "1st open", "open");
    for (const std::string& step : every_kind_steps)
        std::printf(" %13s", step.c_str());
    std::printf(" %7s\n", "memory");
    bool met = true;
    for (const Row& row : rows) {
        std::printf("%-9s", row.kind.c_str());
        for (std::size_t i = 0; i < row.longest.size(); ++i) {
            const double ms = row.longest[i];
            met &= ms <= 100;
            std::printf(i < 2 ? " %7.1f%s" : " %12.1f%s", ms, ms > 100 ? "!" : " ");
        }
        std::printf(" %6.1fx%s\n", row.times, row.times > 8 ? "!" : "");
    }
    std::printf("(! over 100 ms or 8x) frames' goal: %s\n", met ? "met" : "NOT MET");
    auto headless = bench_support::HeadlessWorkspace::start();
    if (!headless) return 1;
    Driver run(*headless);
    for (const Kind& k : kinds) {
        Phase open;
        run.open_file(request(k, big_of(k)), open, 1500, "open");
    }
    met &= run.rest(10);
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The workspace warms its tools in a copy of this program, as the program does.
    if (auto warmed = quorlin::run_warm_process(argc, argv)) return *warmed;
    if (argc >= 3 && std::string_view(argv[1]) == "--each-tool") {
        auto headless = bench_support::HeadlessWorkspace::start();
        if (!headless) return 1;
        return each_tool(*headless, argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--every-kind") {
        use_written_config(argv[2]);
        return every_kind(argv[2], argc >= 4 ? argv[3] : "1000");
    }
    std::optional<std::filesystem::path> first;
    std::optional<std::string> tool;
    int arg = 1;
    for (bool more = true; more && argc >= arg + 2;) {
        const std::string_view option = argv[arg];
        if (option == "--first") first = argv[arg + 1];
        else if (option == "--tool") tool = argv[arg + 1];
        else more = false;
        if (more) arg += 2;
    }
    auto request = [&](const std::filesystem::path& path) {
        quorlin::files::Open open{path, std::nullopt, false};
        if (tool) open.tool = *tool;
        return open;
    };
    if (argc <= arg) {
        std::fputs("usage: sizes_frames [--first FILE] [--tool NAME] <file> [click:X,Y | drag:X,Y,X2,Y2 | type:TEXT | key:NAME | wheel:N]... (ctrl+, shift+, right+ before a value)\n"
                   "       sizes_frames --every-kind <folder> [multiple]\n"
                   "       sizes_frames --each-tool <project> <item>...\n",
                   stderr);
        return 2;
    }
    const std::string file = argv[arg];
    const std::vector<std::string> steps(argv + arg + 1, argv + argc);
    if (!first) first = first_of_kind(file);
    use_written_config(std::filesystem::path(file).parent_path().empty() ? "." : std::filesystem::path(file).parent_path());
    auto headless = bench_support::HeadlessWorkspace::start();
    if (!headless) return 1;
    Driver run(*headless);

    Phase start, open;
    run.run_for(start, 1500);
    start.print("start");
    const double at_start = resident_mib();
    // The small file's frames are printed too: a tool's first frame (its pipelines, its first
    // glyphs) shows there, apart from what the large file costs.
    Phase small;
    if (first) run.open_file(request(*first), small, 3000, "open 1st");
    const double before = resident_mib(), heap_before = heap_mib();
    if (const char* stop = std::getenv("SIZES_STOP"); stop && std::string_view(stop) == "before") std::exit(0);
    run.open_file(request(file), open, 4000, "open");
    const double after = resident_mib(), heap_after = heap_mib();
    if (const char* stop = std::getenv("SIZES_STOP"); stop && std::string_view(stop) == "after") std::exit(0);
    const double bytes = double(std::filesystem::file_size(file));
    if (first)
        std::printf("resident: %.1f MiB at the start; %.1f MiB with the tool open on %s (the tool's start, with "
                    "that file: %.1f MiB)\n",
                    at_start, before, first->filename().c_str(), before - at_start);
    else
        std::printf("resident: %.1f MiB at the start; no small file of this kind found, so the document's cost below "
                    "includes the tool's start\n",
                    at_start);
    std::printf("resident: %.1f MiB before the open, %.1f MiB after (x%.2f); the document's cost %.1f MiB = %.1f x its "
                "%.0f bytes (goal <= 8), with %s\n",
                before, after, after / before, after - before, (after - before) * 1048576.0 / bytes, bytes,
                driver_threads().c_str());
    std::printf("heap in use: %.1f MiB more after the open = %.1f x the file's bytes\n", heap_after - heap_before,
                (heap_after - heap_before) * 1048576.0 / bytes);
    std::printf("%s%.3f MiB resident, %.3f MiB heap\n", cost_line, after - before, heap_after - heap_before);
    std::fflush(stdout);
    if (const char* threads = std::getenv("LP_NUM_THREADS"); !threads || !*threads) {
        if (auto cost = cost_without_driver_threads(std::vector<std::string>(argv + 1, argv + arg + 1)))
            std::printf("the driver's own threads: without them (LP_NUM_THREADS=0, a copy of this run) the document "
                        "costs %.1f MiB = %.1f x its bytes; they add %+.2f MiB (heap %+.2f MiB)\n",
                        cost->first, cost->first * 1048576.0 / bytes, (after - before) - cost->first,
                        (heap_after - heap_before) - cost->second);
        else
            std::printf("the driver's own threads: the copy without them did not run\n");
    }
    run.shot("open.png");
    int index = 0;
    for (const std::string& step : steps) {
        Phase phase;
        if (!run.step(step, phase)) {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        phase.print(step.substr(0, 12).c_str());
        run.shot(fmt::format("step{}.png", ++index));
    }
    return 0;
}
