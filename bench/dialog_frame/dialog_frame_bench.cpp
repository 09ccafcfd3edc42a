// The Dialogue pane drawn in headless GUI frames of 800 x 600 points:
//   - one frame of a 3,000-row section against one of a 30-row section, the view at the top of
//     each (goal: at most 2x, since only the boxes in view are laid out);
//   - keystroke to frame: a letter typed into a row of a 10,000-line script (40 sections), the
//     frame that answers it with the edit, its undo step, publishing and the event check
//     (goal: p95 within 16.7 ms, one frame at 60 Hz).
//
//   build/bench/dialog_frame/bench_dialog_frame

#include "dialog/dialog_editor/editor.h"
#include "dialog/novel_settings/report.h"

#include "documents/store.h"
#include "documents/write_atomic.h"
#include "platform/gui/testing.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using dialog_editor::DialogEditor;

// A section of `rows` rows: boxes of a speaker line, two spoken lines and an event.
std::string section(std::size_t index, std::size_t rows) {
    static const char* const names[] = {"Ann", "Bob", "Cleo"};
    std::string text = fmt::format("# Part {}\n", index);
    for (std::size_t box = 0; box * 4 < rows; ++box) {
        text += fmt::format("\n{}: The lantern was still warm when box {} began.\n", names[box % 3], box);
        text += "Nobody asked where it had been all night long.\n";
        text += "She set it down by the door and waited.\n";
        text += fmt::format("- Color:dialog-text-fill {:06x}\n", (box * 2654435761u) & 0xffffff);
    }
    return text;
}

struct Tool {
    std::filesystem::path path;
    pellock::store::DocumentStore store;
    DialogEditor editor;
    gui::testing::Harness harness;

    explicit Tool(const std::string& text) {
        path = std::filesystem::temp_directory_path() / fmt::format("dialog_frame_{}.pk", ::getpid());
        (void)pellock::write_atomic(path, text);
        editor.hosted = true;
        editor.open(path, store);
        std::filesystem::remove(path);
    }
    double frame_ms() {
        const auto t0 = Clock::now();
        harness.frame([&](gui::Ui& ui) { editor.dialog_rows_ui(ui); });
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    // The median of `n` frames after a warm-up that lays the view out and measures the boxes.
    double median_frame_ms(int n) {
        for (int i = 0; i < 10; ++i) (void)frame_ms();
        std::vector<double> times;
        for (int i = 0; i < n; ++i) times.push_back(frame_ms());
        std::ranges::sort(times);
        return times[times.size() / 2];
    }
};

double percentile(std::vector<double> v, double q) {
    std::ranges::sort(v);
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

} // namespace

int main() {
    (void)novel_settings::set_report_sink([](std::string_view) {});

    Tool long_one(section(0, 3000));
    long_one.editor.section_selection.primary = dialog_editor::document::SectionPath{0};
    Tool short_one(section(0, 30));
    short_one.editor.section_selection.primary = dialog_editor::document::SectionPath{0};
    const double anchor = short_one.median_frame_ms(200);
    const double frame = long_one.median_frame_ms(200);
    std::printf("Dialogue frame, 3,000-row section: %.3f ms; 30-row section (anchor): %.3f ms; ratio %.2f (goal <= 2)\n",
                frame, anchor, frame / anchor);

    std::string script;
    for (std::size_t s = 0; s < 40; ++s) script += section(s, 200);
    Tool big(script);
    std::printf("script: %zu lines, %zu bytes\n", big.editor.document.value().lines.size(), script.size());
    big.editor.section_selection.primary = dialog_editor::document::SectionPath{20};
    (void)big.median_frame_ms(5);
    big.editor.focus = dialog_editor::Focus{dialog_editor::Focus::Row{
        dialog_editor::Caret{dialog_editor::Caret::End{}}, {20}, 1, 1}};
    for (int i = 0; i < 3; ++i) (void)big.frame_ms();
    std::vector<double> keystrokes;
    const std::size_t before = big.editor.document.document().history.size();
    for (int i = 0; i < 300; ++i) {
        big.harness.text("a");
        keystrokes.push_back(big.frame_ms());
    }
    const double idle = big.median_frame_ms(50);
    // Where a keystroke's time goes: the edit sequence alone (the edit, its undo step, publishing
    // and the event check), without a frame.
    std::vector<double> sequence;
    for (int i = 0; i < 300; ++i) {
        const auto t0 = Clock::now();
        big.editor.apply({dialog_editor::actions::Action::SetContent{{20}, 1, 1, fmt::format("typed {}", i)}});
        sequence.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("keystroke to frame in the %zu-line script: p50 %.3f ms, p95 %.3f ms (goal p95 <= 16.7); idle frame %.3f ms; "
                "%zu undo steps\n",
                big.editor.document.value().lines.size(), percentile(keystrokes, 0.5), percentile(keystrokes, 0.95), idle,
                big.editor.document.document().history.size() - before - 300);
    std::printf("  of which the edit sequence alone: p50 %.3f ms, p95 %.3f ms\n", percentile(sequence, 0.5),
                percentile(sequence, 0.95));
    return 0;
}
