// The Build tool under load.
//  1. The output view's frame time (layout and tessellation, headless) holding 200,000 lines,
//     against the same view holding 1,000 lines. Goal: at most 1.5 times.
//  2. The time until all 1,000,000 lines a fake cargo prints are in the output, against `cat` of
//     the same text to /dev/null, both in this run.
//
//   build/bench/build/build_bench

#include "platform/gui/testing.h"
#include "project_tools/tollard/panel.h"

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

namespace {

// Takes two independent measurements in turn. The first fills an OutputText and draws it
// repeatedly through output_view in a headless harness, with no process involved. The second
// writes the lines and a shell script named cargo to a temporary folder, times a plain cat of
// them, then polls a RustGui until its command ends. The script must exist, be executable and come
// first in PATH before start_command runs.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Needs at least one value. With an even count it takes the upper of the two middle ones: index
// 190 of 380.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double view_frame_ms(std::size_t lines) {
    gui::testing::Harness h;
    tollard::app::OutputText text;
    // All lines are appended before the clock starts, so the frame times hold no cost of filling
    // the text.
    for (std::size_t i = 0; i < lines; ++i) {
        text.append("   Compiling crate-" + std::to_string(i) + " v0.1.0 (/home/user/game/crates/crate)\n");
    }
    const gui::Rect area{{0, 0}, {800, 600}};
    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        auto t = Clock::now();
        h.frame([&](gui::Ui& ui) { tollard::panel::output_view(ui, text, area); });
        // The first 20 frames are left out as warm-up, which leaves 380 samples.
        if (i >= 20) times.push_back(ms_since(t));
    }
    return median(times);
}

} // namespace

int main() {
    const double small = view_frame_ms(1000);
    const double large = view_frame_ms(200000);
    std::printf("output view frame: 1,000 lines %.3f ms, 200,000 lines %.3f ms, ratio %.2f (goal <= 1.5)\n", small,
                large, large / small);

    char tmpl[] = "/tmp/build-bench-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "game");
    {
        // The enclosing block closes this stream before anything reads the file; otherwise its
        // last buffered lines could be absent from what cat prints.
        std::ofstream text(root / "lines.txt");
        for (int i = 0; i < 1000000; ++i) text << "warning: unused variable `x` in line " << i << "\n";
        std::ofstream(root / "game" / "Cargo.toml") << "[package]\nname = \"g\"\n";
        // With exec the shell turns into cat, so no extra process sits between the lines and the
        // reader.
        std::ofstream(root / "bin" / "cargo") << "#!/bin/sh\nexec cat " << (root / "lines.txt").string() << "\n";
    }
    // A file made by ofstream has no execute bit, and without one the script could not be started
    // by name.
    fs::permissions(root / "bin" / "cargo", fs::perms::owner_all);
    ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

    auto t = Clock::now();
    // The anchor includes starting the process, as the timing of the build command below does.
    auto cat = process::spawn({"cat", (root / "lines.txt").string()}, {.folder = {}, .out = process::Stream::Null});
    if (!cat || !cat->wait()) return 1;
    const double anchor = ms_since(t);

    tollard::app::RustGui gui(root / "game");
    t = Clock::now();
    gui.start_command({}, "build", {});
    while (gui.running) {
        gui.poll_output();
        // The pause keeps the loop from spinning; the end of the command can be noticed about a
        // millisecond late, which is small beside the whole time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double collected = ms_since(t);
    // Printed beside the time so that the reader can see how many of the lines the output still
    // holds.
    std::size_t lines = gui.output.line_count();
    std::printf("1,000,000 lines into the output: %.1f ms (%zu lines kept), cat to /dev/null %.1f ms, ratio %.1f\n",
                collected, lines, anchor, collected / anchor);
    fs::remove_all(root);
    return 0;
}
