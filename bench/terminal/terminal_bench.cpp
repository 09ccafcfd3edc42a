// The Terminal under load, all in one run:
//  1. `cat` of a 50 MB file through a running terminal (pseudo-terminal, "PTY reader", model) until
//     its last line is in the model, against `cat` of the same file to /dev/null (report the ratio),
//     and against a model of the same size fed the same bytes with no terminal (the emulator's share);
//  2. the longest UI frame while it streams, with the pane painting 200 × 60 cells (goal <= 33 ms);
//  3. the time from a key's byte sent to its echo in the model, median and 99th percentile (report).
//
//   build/bench/terminal/terminal_bench

#include "platform/gui/testing.h"
#include "platform/process/process.h"
#include "platform/pty/pty.h"
#include "project_tools/terminal/terminal.h"

#include <imgui.h>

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

std::string screen(TerminalPane& pane) {
    std::string out;
    auto& t = pane.terminal->term();
    t->lock.lock();
    t->model.visible_cells([&](const pty::Cell& c) { out += c.ch < 128 ? static_cast<char>(c.ch) : '?'; });
    t->lock.unlock();
    return out;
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
    std::printf("the same bytes fed to a headless 200 x 60 model: %.0f ms, ratio %.2f\n", headless,
                streamed / headless);
    std::printf("longest UI frame while streaming (200 x 60 painted, %d frames): %.2f ms (goal <= 33)\n", frames,
                longest);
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
