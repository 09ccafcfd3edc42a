// The Terminal under load, all in one run:
//  1. `cat` of a 50 MB file through a running terminal (pseudo-terminal, "PTY reader", model) until
//     its last line is in the model, against `cat` of the same file to /dev/null, through a bare
//     pseudo-terminal read to its end, and through tmux at 200 x 60 (the goal: at most 1x tmux), and
//     against a model of the same size fed the same bytes with no terminal (the emulator's share);
//  2. the longest UI frame while it streams, with the pane painting 200 × 60 cells (goal <= 33 ms);
//  3. the time from a key's byte sent to its echo in the model, median and 99th percentile (report).
//
//   build/bench/terminal/terminal_bench

#include "platform/gui/testing.h"
#include "platform/process/process.h"
#include "platform/pty/pty.h"
#include "project_tools/terminal/terminal.h"

#include "platform/gui/toolkit.h"
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorlin::terminal::TerminalPane;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The screen as text. Like the pane, it copies the rows under the lock and reads them after, so
// the check each frame holds the reader up no longer than painting does.
std::string screen(TerminalPane& pane) {
    std::string out;
    auto& t = pane.terminal->term();
    pty::Model::Snapshot rows;
    t->lock.lock();
    t->model.snapshot(rows);
    t->lock.unlock();
    pty::Model::cells_of(rows, [&](const pty::Cell& c) { out += c.ch < 128 ? static_cast<char>(c.ch) : '?'; });
    return out;
}

// `cat` of the file on a pseudo-terminal of 200 x 60 whose output is read and dropped.
double bare_pty_ms(const fs::path& file) {
    winsize ws{};
    ws.ws_row = 60;
    ws.ws_col = 200;
    int master = -1;
    const std::string path = file.string();
    auto t0 = Clock::now();
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<char> buf(64 * 1024);
    while (::read(master, buf.data(), buf.size()) > 0) {
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return ms(Clock::now() - t0);
}

// `cat` of the file typed into a shell inside a detached tmux session of 200 x 60, until the shell
// signals that cat ended; negative when tmux is missing or fails.
double tmux_ms(const fs::path& file, const fs::path& root) {
    const std::string socket = (root / "tmux.sock").string();
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", socket, "-f", "/dev/null"});
        auto child =
            process::spawn(args, {.folder = {}, .out = process::Stream::Null, .err = process::Stream::Null});
        if (!child) return false;
        auto status = child->wait();
        return status && status->success();
    };
    if (!run({"new-session", "-d", "-x", "200", "-y", "60", "sh"})) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    const bool ok =
        run({"send-keys", "cat " + file.string() + "; tmux -S " + socket + " wait-for -S done", "Enter"}) &&
        run({"wait-for", "done"});
    const double took = ms(Clock::now() - t0);
    run({"kill-server"});
    return ok ? took : -1;
}

std::size_t count_of(const std::string& s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

} // namespace

int main() {
    ::setenv("SHELL", "/bin/sh", 1);
    char tmpl[] = "/tmp/terminal-bench-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    const fs::path file = root / "big.txt";
    {
        std::ofstream out(file);
        std::string line(99, 'a');
        for (int i = 0; i < 500000; ++i) out << line << '\n';
        out << "THE-END-MARK\n";
    }

    auto t0 = Clock::now();
    auto cat = process::spawn({"cat", file.string()}, {.folder = {}, .out = process::Stream::Null});
    if (!cat || !cat->wait()) return 1;
    const double anchor = ms(Clock::now() - t0);
    const double bare = bare_pty_ms(file);
    const double tmux = tmux_ms(file, root);

    double headless = 0;
    {
        // What the line discipline hands the reader: each line feed as CR LF.
        std::string bytes;
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) bytes += line + "\r\n";
        pty::Model model({.cols = 200, .rows = 60}, {});
        t0 = Clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += 4096) model.feed(std::string_view(bytes).substr(at, 4096));
        headless = ms(Clock::now() - t0);
    }

    gui::testing::Harness h;
    ImFont* font = h.context().font(gui::FontRole::Monospace);
    const float cw = font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, "M").x;
    h.set_display_size({200 * cw + 0.5f, 60 * font->FontSize + 0.5f});
    TerminalPane pane(root);
    h.frame([&](gui::Ui& ui) { pane.ui(ui); });
    if (!pane.terminal) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.frame([&](gui::Ui& ui) { pane.ui(ui); });
    std::printf("grid %zu x %zu\n", pane.terminal->cols(), pane.terminal->rows());

    pane.terminal->send("cat " + file.string() + "; echo DONE-$((6*7))\r");
    t0 = Clock::now();
    double longest = 0;
    int frames = 0;
    std::vector<double> frame_times;
    for (;;) {
        auto f = Clock::now();
        h.frame([&](gui::Ui& ui) { pane.ui(ui); });
        frame_times.push_back(ms(Clock::now() - f));
        longest = std::max(longest, frame_times.back());
        ++frames;
        if (screen(pane).find("DONE-42") != std::string::npos) break;
        if (Clock::now() - t0 > std::chrono::seconds(300)) return 1;
    }
    const double streamed = ms(Clock::now() - t0);
    std::printf("cat of 50 MB through the terminal: %.0f ms, to /dev/null %.1f ms, ratio %.1f\n", streamed, anchor,
                streamed / anchor);
    std::printf("  a bare pseudo-terminal read to its end: %.0f ms, ratio %.1f\n", bare, streamed / bare);
    if (tmux > 0) {
        std::printf("  tmux at 200 x 60: %.0f ms, ratio %.2f (goal <= 1: %s)\n", tmux, streamed / tmux,
                    streamed <= tmux ? "met" : "not met");
    } else {
        std::printf("  tmux at 200 x 60: not measured (tmux missing or failed)\n");
    }
    std::printf("the same bytes fed to a headless 200 x 60 model: %.0f ms, ratio %.2f\n", headless,
                streamed / headless);
    std::printf("longest UI frame while streaming (200 x 60 painted, %d frames): %.2f ms (goal <= 33: %s)\n", frames,
                longest, longest <= 33 ? "met" : "not met");
    std::sort(frame_times.begin(), frame_times.end());
    const auto over = std::count_if(frame_times.begin(), frame_times.end(), [](double t) { return t > 33; });
    std::printf("  frame median %.2f ms, 99th percentile %.2f ms, %zd frames over 33 ms\n",
                frame_times[frame_times.size() / 2], frame_times[frame_times.size() * 99 / 100],
                static_cast<std::ptrdiff_t>(over));

    pane.terminal->send("clear\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> echo;
    for (int i = 0; i < 200; ++i) {
        if (i % 50 == 0) {
            pane.terminal->send("\x15"); // Ctrl+U empties the line
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::size_t before = count_of(screen(pane), 'x');
        auto k = Clock::now();
        pane.terminal->send("x");
        while (count_of(screen(pane), 'x') <= before) {
            if (Clock::now() - k > std::chrono::seconds(5)) return 1;
        }
        echo.push_back(ms(Clock::now() - k));
    }
    std::sort(echo.begin(), echo.end());
    std::printf("key to echo: median %.3f ms, 99th percentile %.3f ms\n", echo[echo.size() / 2],
                echo[echo.size() * 99 / 100]);
    pane.terminal.reset();
    fs::remove_all(root);
    return 0;
}
