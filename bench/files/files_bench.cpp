// The Files browser on a generated project of 100,000 files in 5,000 folders, against `find` over
// the same tree:
//   listing:    every folder listed through the browser's listing cache (as opening every folder
//               row reads them), against `find <root>`;
//   tree rows:  the rows of the whole tree with every folder open, as a frame builds them (each file
//               row also reads the file for its object groups);
//   search:     the browser's search for a text (walk, match, sort), against
//               `find <root> -type f -iname '*text*'`, for a common and a rare text;
//   search frame: one headless frame of the browser in which the search text has just changed.
// Each figure is the median of the rounds; the file system's caches are warm for both sides. The
// counts of both sides are compared, and a difference fails the run.
//
// Usage: files_bench [rounds]
#include "panels/browser/files_tool.h"

#include "platform/gui/testing.h"
#include "platform/process/process.h"

#include "base/numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace browser = editor_panels::browser;

constexpr int top_folders = 50;
constexpr int inner_folders = 99;          // per top folder: 50 + 50 × 99 = 5,000 folders
constexpr int files_per_folder = 20;       // 5,000 × 20 = 100,000 files
constexpr double listing_goal = 2.0; // listing and search, each against its find
constexpr std::size_t find_output_cap = std::size_t{64} << 20;
const char* const words[] = {"hero", "tree", "rock", "cloud", "wave", "stone", "grass", "river"};
const char* const extensions[] = {"png", "mesh", "track", "txt"};

class Tree {
  public:
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "files-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~Tree() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const fs::path& root() const { return root_; }

    // Empty files named like game assets, so a search text matches a known share of them.
    bool generate() {
        if (root_.empty()) return false;
        int n = 0;
        auto fill = [&](const fs::path& folder) {
            for (int i = 0; i < files_per_folder; ++i, ++n) {
                const fs::path file = folder / fmt::format("{}_{:05}.{}", words[n % 8], n, extensions[n / 8 % 4]);
                std::ofstream out(file, std::ios::binary);
                if (!out) return false;
            }
            return true;
        };
        std::error_code error;
        for (int a = 0; a < top_folders; ++a) {
            const fs::path top = root_ / fmt::format("area_{:02}", a);
            if (!fs::create_directory(top, error) || !fill(top)) return false;
            for (int s = 0; s < inner_folders; ++s) {
                const fs::path inner = top / fmt::format("set_{:02}", s);
                if (!fs::create_directory(inner, error) || !fill(inner)) return false;
            }
        }
        return true;
    }

  private:
    fs::path root_;
};

double median_ms(int rounds, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

// Runs `find` with the arguments; its output lines, or an error text.
std::expected<std::size_t, std::string> run_find(const std::vector<std::string>& argv) {
    auto out = process::run_capture(argv, std::nullopt, find_output_cap);
    if (!out) return std::unexpected(out.error());
    if (out->status != 0) return std::unexpected(fmt::format("find exited with {}", out->status));
    if (out->stdout_text.size() >= find_output_cap) return std::unexpected(std::string("find printed too much"));
    return lines(out->stdout_text);
}

// Every entry below the root through the browser's listing, folders descended as their rows are.
std::size_t list_all(browser::Browser& files, const fs::path& root) {
    std::size_t count = 0;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        const browser::Listing& listing = files.entries(folder);
        for (std::size_t i = 0; i < listing.size(); ++i) {
            ++count;
            if (files.folder(listing, i)) folders.push_back(listing.path(i));
        }
    }
    return count;
}

// Marks every folder row open in the tree's memory, by index path.
void open_all(browser::Browser& files, gui::Context& context, ImGuiID tree, const fs::path& folder,
              arborel::IndexPath& at) {
    const browser::Listing& children = files.entries(folder);
    at.push_back(0);
    for (std::size_t i = 0; i < children.size(); ++i) {
        at.back() = i;
        const fs::path child = children.path(i);
        if (!browser::is_folder(child)) continue;
        arborel::set_open(context, tree, at, true);
        open_all(files, context, tree, child, at);
    }
    at.pop_back();
}

std::size_t count_rows(const std::vector<browser::Item>& rows) {
    std::size_t count = 0;
    for (const browser::Item& row : rows)
        if (row.subject == browser::Subject::Folder || row.subject == browser::Subject::File)
            count += 1 + count_rows(row.children);
    return count;
}

// The goal is the ratio the row should stay within; rows without one print none.
bool report(std::string_view what, double ours, double theirs, std::size_t our_count, std::size_t their_count,
            std::optional<double> goal = std::nullopt) {
    const double ratio = ours / theirs;
    const std::string verdict =
        goal ? fmt::format("   goal <= {} ({})", base::format_f64(*goal), ratio <= *goal ? "met" : "not met") : "";
    fmt::print("{:<22} browser {:>9} ms   find {:>9} ms   ratio {:>6}{}   ({} entries)\n", what,
               base::format_f64(std::round(ours * 100) / 100), base::format_f64(std::round(theirs * 100) / 100),
               base::format_f64(std::round(ratio * 100) / 100), verdict, our_count);
    if (our_count == their_count) return true;
    fmt::print(stderr, "{}: the browser found {} entries, find {}\n", what, our_count, their_count);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    if (argc > 1) {
        const auto parsed = base::parse_i64(argv[1]);
        if (!parsed || *parsed < 1 || *parsed > 100) {
            fmt::print(stderr, "usage: files_bench [rounds 1..100]\n");
            return 2;
        }
        rounds = static_cast<int>(*parsed);
    }
    Tree tree;
    const auto made = std::chrono::steady_clock::now();
    if (!tree.generate()) {
        fmt::print(stderr, "could not generate the tree under {}\n", tree.root().string());
        return 1;
    }
    fmt::print("{} files in {} folders under {} (made in {} s), median of {} rounds\n",
               top_folders * (inner_folders + 1) * files_per_folder, top_folders * (inner_folders + 1),
               tree.root().string(),
               base::format_f64(std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count() * 10) / 10),
               rounds);
    const std::string root = tree.root().string();
    bool agreed = true;

    // find's own warm-up pass, so both sides start from the same caches.
    std::size_t find_entries = 0;
    if (auto warm = run_find({"find", root}); !warm) {
        fmt::print(stderr, "find: {}\n", warm.error());
        return 1;
    }
    const double find_list = median_ms(rounds, [&] { find_entries = run_find({"find", root}).value_or(1) - 1; });

    browser::Browser files(quorlin::files::groups_of);
    files.set_roots({tree.root()});
    std::size_t listed = 0;
    const double list = median_ms(rounds, [&] {
        files.refresh();
        listed = list_all(files, tree.root());
    });
    agreed &= report("listing", list, find_list, listed, find_entries, listing_goal);

    gui::testing::Harness harness;
    const ImGuiID tree_id = 1;
    arborel::IndexPath at;
    open_all(files, harness.context(), tree_id, tree.root(), at);
    std::size_t rows = 0;
    const double build = median_ms(rounds, [&] {
        files.refresh();
        rows = count_rows(files.tree_rows(harness.context(), tree_id));
    });
    agreed &= report("tree rows, all open", build, find_list, rows, find_entries);

    for (const char* text : {"hero", "00042"}) {
        std::size_t theirs = 0;
        const double find_search = median_ms(rounds, [&] {
            theirs = run_find({"find", root, "-type", "f", "-iname", fmt::format("*{}*", text)}).value_or(0);
        });
        std::size_t ours = 0;
        const double search = median_ms(rounds, [&] {
            files.refresh(); // drops the last search, as a changed text would
            files.query = text;
            ours = files.found().size();
        });
        agreed &= report(fmt::format("search \"{}\"", text), search, find_search, ours, theirs, listing_goal);

        // A keystroke: the text changes in the frame's search field and the results are drawn.
        files.query.clear();
        harness.frame([&](gui::Ui& ui) { (void)files.ui(ui); });
        bool flip = false;
        const double frame = median_ms(rounds, [&] {
            files.query = flip ? std::string(text) + " " : std::string(text);
            flip = !flip;
            harness.frame([&](gui::Ui& ui) { (void)files.ui(ui); });
        });
        agreed &= report(fmt::format("search frame \"{}\"", text), frame, find_search, ours, theirs);
    }
    return agreed ? 0 : 1;
}
