// The Git tool's reads on big repositories, each against the git program in the same run:
//  1. the history of a generated 50,000-commit repository (fast-import, a few hundred merges, no
//     commit-graph file) loaded to the limit of 32,768 commits, against
//     `git log --graph --all --date-order -n 32768` printing id, parents, subject, author and date
//     (goal <= 0.6x);
//  2. the same with the path filter `src`, against `git log --all -n 32768 -- src` (report);
//  3. the longest frame of the Git tab on a 100,000-file working tree, where each poll reads the
//     status, against one frame at 60 Hz (goal <= 1x).
//
//   build/bench/git/git_bench

#include "platform/gui/testing.h"
#include "project_tools/vastrel/core/history.h"
#include "project_tools/vastrel/core/paths.h"
#include "project_tools/vastrel/core/repository.h"
#include "project_tools/vastrel/gui/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Bench set-up only: every argument is a folder this program made.
void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double timed_sh(const std::string& command) {
    auto t0 = Clock::now();
    sh(command);
    return ms(Clock::now() - t0);
}

void data(std::string& out, const std::string& text) {
    out += "data " + std::to_string(text.size()) + "\n" + text + "\n";
}

void commit_header(std::string& out, const char* ref, int mark, long long time, const std::string& message) {
    out += "commit " + std::string(ref) + "\nmark :" + std::to_string(mark) + "\n";
    const std::string who = " <dev@example.com> " + std::to_string(time) + " +0100\n";
    out += "author Dev" + who + "committer Dev" + who;
    data(out, message);
}

// 50,000 commits: a main line that every 150 commits takes in a five-commit side branch.
std::string history_stream() {
    std::string out;
    long long time = 1700000000;
    int mark = 0;
    int main_tip = 0;
    int made = 0;
    auto change = [&](int n) {
        const std::string path = (n % 2 ? "src/" : "docs/") + std::to_string(n % 500) + ".txt";
        out += "M 100644 inline " + path + "\n";
        data(out, std::to_string(n) + "\n");
    };
    while (made < 50000) {
        for (int i = 0; i < 144 && made < 50000; ++i, ++made) {
            // A branch goes on from its own tip without "from", which would reload its tree.
            commit_header(out, "refs/heads/main", ++mark, time += 60, "Change " + std::to_string(made));
            change(made);
            main_tip = mark;
        }
        if (made + 6 > 50000) break;
        int side_tip = main_tip;
        for (int i = 0; i < 5; ++i, ++made) {
            commit_header(out, "refs/heads/side", ++mark, time += 60, "Side " + std::to_string(made));
            if (i == 0) out += "from :" + std::to_string(side_tip) + "\n";
            change(made + 1);
            side_tip = mark;
        }
        commit_header(out, "refs/heads/main", ++mark, time += 60, "Merge side " + std::to_string(made));
        out += "merge :" + std::to_string(side_tip) + "\n";
        main_tip = mark;
        ++made;
    }
    return out;
}

// One commit holding 100,000 small files in 100 folders.
std::string tree_stream() {
    std::string out;
    commit_header(out, "refs/heads/main", 1, 1700000000, "Many files");
    for (int i = 0; i < 100000; ++i) {
        out += "M 100644 inline d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt\n";
        data(out, std::to_string(i) + "\n");
    }
    return out;
}

fs::path import(const fs::path& root, const char* name, const std::string& stream) {
    const fs::path dir = root / name;
    const fs::path file = root / (std::string(name) + ".stream");
    std::ofstream(file, std::ios::binary) << stream;
    sh("git init -q -b main '" + dir.string() + "'");
    sh("git -C '" + dir.string() + "' config gc.auto 0");
    sh("git -C '" + dir.string() + "' fast-import --quiet < '" + file.string() + "'");
    sh("git -C '" + dir.string() + "' reset -q --hard main");
    return dir;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    char tmpl[] = "/tmp/git-bench-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    ::setenv("HOME", root.c_str(), 1);

    const fs::path big = import(root, "history", history_stream());
    if (fs::exists(big / ".git/objects/info/commit-graph")) std::printf("warning: a commit-graph file exists\n");
    auto repo = vastrel_core::Repository::discover(big);
    if (!repo) {
        std::fprintf(stderr, "%s\n", repo.error().c_str());
        return 1;
    }
    const std::string git = "git -C '" + big.string() + "' ";
    const std::string log = git + "log --format='%H %P %s %an %ad' ";

    auto t0 = Clock::now();
    auto all = vastrel_core::history::load(*repo, 32768, vastrel_core::paths::Paths{});
    const double loaded = ms(Clock::now() - t0);
    if (!all) return 1;
    const double git_all = timed_sh(log + "--graph --all --date-order -n 32768 > /dev/null");
    {
        // The walk's order is git's: committer times here all differ and never run backwards.
        const fs::path ids = root / "ids.txt";
        sh(git + "log --format=%H --all --date-order -n 32768 > '" + ids.string() + "'");
        std::ifstream in(ids);
        std::size_t i = 0;
        for (std::string line; std::getline(in, line); ++i) {
            if (i >= all->size() || (*all)[i].id.hex() != line) {
                std::fprintf(stderr, "history row %zu differs from git log's\n", i);
                return 1;
            }
        }
        if (i != all->size()) {
            std::fprintf(stderr, "history has %zu rows, git log %zu\n", all->size(), i);
            return 1;
        }
    }
    std::printf(
        "history of 50,000 commits to 32,768 (%zu rows): %.0f ms, anchor git log --graph %.0f ms, ratio %.2f "
        "(goal <= 0.6: %s)\n",
        all->size(), loaded, git_all, loaded / git_all, loaded <= 0.6 * git_all ? "met" : "not met");

    const vastrel_core::paths::Paths src({big / "src"}, big);
    t0 = Clock::now();
    auto filtered = vastrel_core::history::load(*repo, 32768, src);
    const double loaded_src = ms(Clock::now() - t0);
    if (!filtered) return 1;
    const double git_src = timed_sh(log + "--all -n 32768 -- src > /dev/null");
    std::printf("filtered to src (%zu rows): %.0f ms, git log -- src %.0f ms, ratio %.2f (report)\n",
                filtered->size(), loaded_src, git_src, loaded_src / git_src);

    auto t_tree = Clock::now();
    const fs::path wide = import(root, "tree", tree_stream());
    std::printf("(100,000-file working tree made in %.0f ms)\n", ms(Clock::now() - t_tree));
    sh("touch '" + (wide / "d7/f7.txt").string() + "' && echo more >> '" + (wide / "d3/f3.txt").string() + "'");
    auto app = vastrel::app::GitApp::make(wide);
    if (!app) return 1;
    gui::testing::Harness h;
    h.set_display_size({1200, 800});
    h.set_delta_time(1.0f / 60);
    std::vector<double> frames;
    // 400 frames of 1/60 s, then on until the last poll's reads are shown, as the window does.
    for (int i = 0; i < 400 || app->session.polling(); ++i) {
        auto f = Clock::now();
        h.frame([&](gui::Ui& ui) { app->git_ui(ui); });
        frames.push_back(ms(Clock::now() - f));
        if (i >= 400) ::usleep(1000000 / 60);
    }
    bool shown = false;
    for (const auto& e : app->session.worktree.unstaged)
        shown = shown || e.path == "d3/f3.txt";
    if (!shown) {
        std::fprintf(stderr, "the poll never showed the changed file\n");
        return 1;
    }
    std::sort(frames.begin(), frames.end());
    const double frame_ms = 1000.0 / 60;
    std::printf(
        "Git tab on 100,000 files, %zu frames with a poll each 1.5 s: longest %.1f ms, median %.2f ms, "
        "anchor one frame %.1f ms, ratio %.2f (goal <= 1: %s)\n",
        frames.size(), frames.back(), frames[frames.size() / 2], frame_ms, frames.back() / frame_ms,
        frames.back() <= frame_ms ? "met" : "not met");
    fs::remove_all(root);
    return 0;
}
