// Shows a generated 100,000-line source file in one Text tool view (the text editing widget with
// syntax colouring, completion and the per-frame undo snapshot) in headless GUI frames with the
// system fonts, and prints, beside the same on a 10-line file:
//   - the first frame (layout from nothing) and the frame time while the file is only shown;
//   - Page Down from the top to the end: frames needed and the time per frame;
//   - typing one character per frame near the end: the time per typed character;
//   - the find bar open with a query, which counts the matches in every frame;
// and the same on a large file with Arabic, Devanagari and emoji sequences in every line, which
// are shaped, and on a file of a few lines of such text thousands of characters long, which wrap
// by their shaped clusters.
// Each frame is built and tessellated, as in the program; nothing is rendered.
//
//   build/bench/text/bench_text [lines]

#include "base/unicode.h"
#include "platform/gui/testing.h"
#include "text_tools/gui/document.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

std::string source_text(std::size_t lines, bool scripts = false) {
    std::string text;
    text.reserve(lines * 64);
    for (std::size_t i = 0; i < lines; ++i) {
        switch (i % 4) {
        case 0:
            text += scripts ? fmt::format("fn step_{}(value: i32) -> i32 {{ // \u0633\u0644\u0627\u0645 {} \U0001F1EB\U0001F1F7\n", i, i)
                            : fmt::format("fn step_{}(value: i32) -> i32 {{ // line {}\n", i, i);
            break;
        case 1:
            text += fmt::format("    let label = \"{} {}\"; let scaled = value * {};\n",
                                scripts ? "\u0928\u092e\u0938\u094d\u0924\u0947 \U0001F44D\U0001F3FD" : "entry", i, i % 97);
            break;
        case 2: text += fmt::format("    if scaled > {} {{ return scaled; }}\n", i % 1000); break;
        default: text += "}\n"; break;
        }
    }
    return text;
}

// Lines of `chars` characters or so of Arabic, Hebrew, Devanagari and emoji words, which wrap over
// many rows.
std::string long_lines(std::size_t lines, std::size_t chars) {
    const char* words[] = {"\u0645\u0631\u062d\u0628\u0627", "\u05e9\u05dc\u05d5\u05dd", "\u0928\u092e\u0938\u094d\u0924\u0947",
                           "\U0001F1EB\U0001F1F7", "\U0001F468\u200d\U0001F469\u200d\U0001F467", "abc", "123"};
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        std::size_t n = 0;
        for (std::size_t w = i; n < chars; ++w) {
            const std::string word = words[w % std::size(words)];
            text += word;
            text += ' ';
            n += base::char_count(word) + 1;
        }
        text += '\n';
    }
    return text;
}

struct Result {
    double first_ms = 0;
    double shown_median = 0, shown_p99 = 0;
    std::size_t page_frames = 0;
    double page_median = 0, page_p99 = 0;
    double typed_median = 0, typed_p99 = 0;
    double find_median = 0, find_p99 = 0;
    bool reached_end = false;
    bool typed_all = false;
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

Result run(const fs::path& file, std::size_t typed_chars) {
    gui::testing::Harness harness(gui::FontSource::System);
    harness.set_display_size({1000, 700});
    praxel::document::Document view = praxel::document::Document::create(file, 1);
    auto frame = [&] {
        const auto t0 = Clock::now();
        harness.frame([&](gui::Ui& ui) { view.document_ui(ui); });
        return ms_since(t0);
    };
    Result r;
    r.first_ms = frame();
    harness.click({500, 300}); // into the text: the view is the active area and takes the keyboard
    for (int i = 0; i < 4; ++i) frame();

    std::vector<double> shown;
    for (int i = 0; i < 120; ++i) shown.push_back(frame());
    r.shown_median = percentile(shown, 0.5);
    r.shown_p99 = percentile(shown, 0.99);

    std::vector<double> paging;
    const std::size_t length = base::char_count(view.text().str());
    while (!r.reached_end && r.page_frames < 200'000) {
        harness.key_tap(gui::Key::PageDown);
        paging.push_back(frame()); // the press
        paging.push_back(frame()); // the release
        r.page_frames += 2;
        // The last character position: the empty last line.
        r.reached_end = view.text_widget.cursor == length;
    }
    r.page_median = percentile(paging, 0.5);
    r.page_p99 = percentile(paging, 0.99);

    harness.key_tap(gui::Key::ArrowUp);
    frame();
    frame();
    const std::size_t before = view.text().size();
    std::vector<double> typed;
    for (std::size_t i = 0; i < typed_chars; ++i) {
        harness.text(std::string(1, static_cast<char>('a' + i % 26)));
        typed.push_back(frame());
    }
    r.typed_all = view.text().size() == before + typed_chars;
    r.typed_median = percentile(typed, 0.5);
    r.typed_p99 = percentile(typed, 0.99);

    // The find bar open with a query: it counts the matches in every frame.
    view.text_widget.open_find(false);
    view.text_widget.search.query = "scaled";
    std::vector<double> finding;
    for (int i = 0; i < 30; ++i) finding.push_back(frame());
    r.find_median = percentile(finding, 0.5);
    r.find_p99 = percentile(finding, 0.99);
    return r;
}

void print(const char* name, std::size_t lines, const Result& r) {
    std::printf("%s (%zu lines)\n", name, lines);
    std::printf("  first frame:        %9.3f ms\n", r.first_ms);
    std::printf("  shown, per frame:   median %9.3f ms, p99 %9.3f ms\n", r.shown_median, r.shown_p99);
    std::printf("  page down to end:   %zu frames%s, median %9.3f ms, p99 %9.3f ms\n", r.page_frames,
                r.reached_end ? "" : " (END NOT REACHED)", r.page_median, r.page_p99);
    std::printf("  per typed char:     median %9.3f ms, p99 %9.3f ms%s\n", r.typed_median, r.typed_p99,
                r.typed_all ? "" : " (SOME CHARACTERS LOST)");
    std::printf("  find bar open:      median %9.3f ms, p99 %9.3f ms\n", r.find_median, r.find_p99);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::max(10L, std::atol(argv[1])) : 100'000;
    std::string tmpl = (fs::temp_directory_path() / "bench_text_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = tmpl;
    // A throwaway configuration base with one syntax definition, so the text is coloured as a user's.
    const fs::path syntax_dir = root / "config" / "brennic" / "syntax";
    fs::create_directories(syntax_dir);
    std::ofstream(syntax_dir / "code.brennic") << "extensions lang\nline_comment //\nblock_comment /* */ nested\n"
                                                  "strings \" \\\nkeywords fn let if return\ntypes i32\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("HOME", root.c_str(), 1);

    const fs::path big = root / "big.lang", small = root / "small.lang", scripts = root / "scripts.lang",
                   wrapped = root / "wrapped.lang";
    std::ofstream(big, std::ios::binary) << source_text(lines);
    std::ofstream(small, std::ios::binary) << source_text(10);
    std::ofstream(scripts, std::ios::binary) << source_text(lines, true);
    std::ofstream(wrapped, std::ios::binary) << long_lines(8, 5000);
    constexpr std::size_t typed = 200;
    const Result rs = run(small, typed);
    const Result rb = run(big, typed);
    const Result rx = run(scripts, typed);
    const Result rw = run(wrapped, typed);
    print("small file", 10, rs);
    print("large file", lines, rb);
    print("large file, shaped scripts in every line", lines, rx);
    print("long wrapped lines of shaped scripts, 5,000 characters each", 8, rw);
    constexpr double typed_goal_ms = 4, typed_p99_goal_ms = 8;
    std::printf("typing one character in the large file: median %.3f ms, p99 %.3f ms   goal <= %.0f ms, p99 <= %.0f ms "
                "(%s)\n",
                rb.typed_median, rb.typed_p99, typed_goal_ms, typed_p99_goal_ms,
                rb.typed_median <= typed_goal_ms && rb.typed_p99 <= typed_p99_goal_ms ? "met" : "not met");
    std::printf("typing one character in the shaped file: median %.3f ms, p99 %.3f ms   goal <= %.0f ms, p99 <= %.0f ms "
                "(%s)\n",
                rx.typed_median, rx.typed_p99, typed_goal_ms, typed_p99_goal_ms,
                rx.typed_median <= typed_goal_ms && rx.typed_p99 <= typed_p99_goal_ms ? "met" : "not met");
    std::printf("typing one character in a long wrapped line: median %.3f ms, p99 %.3f ms   goal <= %.0f ms, p99 <= %.0f ms "
                "(%s)\n",
                rw.typed_median, rw.typed_p99, typed_goal_ms, typed_p99_goal_ms,
                rw.typed_median <= typed_goal_ms && rw.typed_p99 <= typed_p99_goal_ms ? "met" : "not met");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("large / small: shown %.1fx, page down %.1fx, per typed char %.1fx\n",
                ratio(rb.shown_median, rs.shown_median), ratio(rb.page_median, rs.page_median),
                ratio(rb.typed_median, rs.typed_median));
    std::error_code ec;
    fs::remove_all(root, ec);
    return rb.reached_end && rb.typed_all && rx.reached_end && rx.typed_all && rw.reached_end && rw.typed_all ? 0 : 1;
}
