// One-character edits, each committed and published, on a generated text document shared through
// the document store: median and 95th-percentile time per edit against the time of one copy of
// the file's text, and peak memory against the file's size.
//
// Two content types run under the same, unchanged document machinery, each in a child process of
// its own so that one's peak memory does not hide the other's:
//   flat:   the whole text in one string (how a plain text format holds it), lent to compares and
//           publishing without a copy, its undo history kept as the changed span between
//           neighbouring snapshots;
//   shared: the text as immutable blocks of lines behind shared pointers, so a snapshot copies a
//           list of pointers and an edit replaces one block.
// Both count the copies of the value the machinery makes per edit. The goal, a median edit of at
// most four copies of the text, is the flat type's: the shared type builds its whole text to be
// compared and published.
//
// Usage: documents_bench [--lines N] [--edits N] [--only flat|shared]
#include "documents/session.h"
#include "documents/store.h"
#include "documents/write_atomic.h"

#include "base/numbers.h"
#include "base/unicode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t line_length = 40; // 39 letters and a newline: 100,000 lines are 4 MB

// Copies of any benchmark value, made by the machinery (the benchmark itself copies none).
std::size_t value_copies = 0;

struct CopyCounter {
    CopyCounter() = default;
    CopyCounter(const CopyCounter&) { ++value_copies; }
    CopyCounter& operator=(const CopyCounter&) {
        ++value_copies;
        return *this;
    }
    CopyCounter(CopyCounter&&) noexcept = default;
    CopyCounter& operator=(CopyCounter&&) noexcept = default;
};

struct FlatText {
    using Error = std::string;
    std::string text;
    CopyCounter counter;

    static std::expected<FlatText, std::string> load(std::string_view bytes, const std::optional<fs::path>&) {
        return FlatText{std::string(bytes), {}};
    }
    [[nodiscard]] std::string store() const { return text; }
    [[nodiscard]] std::string_view stored_view() const { return text; }
    [[nodiscard]] char at(std::size_t offset) const { return text[offset]; }
    void replace(std::size_t offset, char c) { text[offset] = c; }
};

} // namespace

template <>
struct pellock::history::Steps<FlatText> : pellock::history::TextSteps<FlatText, &FlatText::text> {};

namespace {

struct SharedText {
    using Error = std::string;
    static constexpr std::size_t lines_per_block = 256;
    std::vector<std::shared_ptr<const std::string>> blocks;
    std::size_t size = 0;
    CopyCounter counter;

    static std::expected<SharedText, std::string> load(std::string_view bytes,
                                                       const std::optional<fs::path>&) {
        SharedText value;
        value.size = bytes.size();
        while (!bytes.empty()) {
            std::size_t end = 0;
            for (std::size_t lines = 0; lines < lines_per_block && end < bytes.size(); ++lines) {
                std::size_t nl = bytes.find('\n', end);
                end = nl == std::string_view::npos ? bytes.size() : nl + 1;
            }
            value.blocks.push_back(std::make_shared<const std::string>(bytes.substr(0, end)));
            bytes.remove_prefix(end);
        }
        return value;
    }
    [[nodiscard]] std::string store() const {
        std::string out;
        out.reserve(size);
        for (const auto& block : blocks)
            out += *block;
        return out;
    }
    [[nodiscard]] char at(std::size_t offset) const {
        auto [block, inside] = locate(offset);
        return (*blocks[block])[inside];
    }
    // Copy on write: the old block stays with the snapshots that hold it.
    void replace(std::size_t offset, char c) {
        auto [block, inside] = locate(offset);
        auto next = std::make_shared<std::string>(*blocks[block]);
        (*next)[inside] = c;
        blocks[block] = std::move(next);
    }

  private:
    [[nodiscard]] std::pair<std::size_t, std::size_t> locate(std::size_t offset) const {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (offset < blocks[i]->size()) return {i, offset};
            offset -= blocks[i]->size();
        }
        std::abort();
    }
};

std::string generate_text(std::size_t lines) {
    std::mt19937 rng(7);
    std::string text;
    text.reserve(lines * line_length);
    for (std::size_t l = 0; l < lines; ++l) {
        for (std::size_t i = 0; i + 1 < line_length; ++i)
            text += static_cast<char>('a' + rng() % 26);
        text += '\n';
    }
    return text;
}

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Median time of one copy of the text into a fresh string, as a store of the value makes.
double copy_micros(const std::string& text) {
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        auto start = Clock::now();
        std::string copy = text;
        asm volatile("" : : "r"(copy.data()) : "memory");
        times.push_back(micros(Clock::now() - start));
    }
    return percentile(times, 0.5);
}

// Median time of a UTF-8 check of the whole text, which a publish no longer makes.
double utf8_check_micros(const std::string& text) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        bool valid = base::is_valid_utf8(text);
        asm volatile("" : : "r"(valid) : "memory");
        times.push_back(micros(Clock::now() - start));
    }
    return percentile(times, 0.5);
}

long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <class T> int run(const char* name, const fs::path& file, std::size_t lines, std::size_t edits) {
    std::string text = generate_text(lines);
    if (auto r = pellock::write_atomic(file, text); !r) {
        fmt::print(stderr, "{}: cannot write {}: {}\n", name, file.native(), r.error().message());
        return 1;
    }
    long before_kib = peak_kib();

    pellock::store::DocumentStore store;
    auto opened = pellock::session::Session<T>::open_entry(store.open(file, text));
    if (!opened) return 1;
    auto& session = *opened;
    const pellock::Document<T>& doc = session.document();
    const std::string original = text;
    double one_copy = copy_micros(text);
    double utf8_check = utf8_check_micros(text);
    text.clear();
    text.shrink_to_fit();

    std::mt19937_64 rng(11);
    std::vector<double> total, commit, publish;
    std::size_t copies_before = value_copies;
    for (std::size_t e = 0; e < edits; ++e) {
        // A letter of a random line becomes the next letter, so every edit makes an undo step.
        std::size_t offset = (rng() % lines) * line_length + rng() % (line_length - 1);
        char next = static_cast<char>('a' + (doc.value.at(offset) - 'a' + 1) % 26);
        auto start = Clock::now();
        session.edit([&](T& value) { value.replace(offset, next); });
        auto committed = Clock::now();
        // The entry takes the text the edit owes it, as when another pane looks.
        (void)session.handle()->version();
        auto published = Clock::now();
        commit.push_back(micros(committed - start));
        publish.push_back(micros(published - committed));
        total.push_back(micros(published - start));
    }
    double copies_per_edit = static_cast<double>(value_copies - copies_before) / static_cast<double>(edits);
    long after_kib = peak_kib();

    // The history must hold every step: undoing them all gives the file's text back.
    bool whole = doc.history.size() == edits + 1 && session.handle()->version() == edits + 1;
    while (session.undo()) {
    }
    whole = whole && doc.value.store() == original && !doc.is_modified();

    double size_mib = static_cast<double>(lines * line_length) / (1024.0 * 1024.0);
    double peak_mib = static_cast<double>(after_kib) / 1024.0;
    fmt::print("{}: {} lines, {:.2f} MiB, {} edits\n", name, lines, size_mib, edits);
    fmt::print("  per edit: median {:.0f} us, p95 {:.0f} us (medians: commit {:.0f} us, publish {:.0f} us; "
               "a UTF-8 check of the whole text takes {:.0f} us)\n",
               percentile(total, 0.5), percentile(total, 0.95), percentile(commit, 0.5),
               percentile(publish, 0.5), utf8_check);
    constexpr double goal = 4;
    const double median_ratio = percentile(total, 0.5) / one_copy, p95_ratio = percentile(total, 0.95) / one_copy;
    fmt::print("  one copy of the text: {:.0f} us; per edit / copy: median {:.1f}, p95 {:.1f}   goal <= {:.0f} ({})\n",
               one_copy, median_ratio, p95_ratio, goal, median_ratio <= goal ? "met" : "not met");
    fmt::print("  copies of the value per edit: {:.2f}\n", copies_per_edit);
    fmt::print("  peak RSS: {:.1f} MiB = {:.1f} x the file's size ({:.1f} MiB before the edits)\n", peak_mib,
               peak_mib / size_mib, static_cast<double>(before_kib) / 1024.0);
    fmt::print("  undoing every edit gives the file's text back: {}\n", whole ? "yes" : "NO");
    return whole ? 0 : 1;
}

std::optional<std::size_t> count_arg(const char* text) {
    auto n = base::parse_u64(text);
    if (!n || *n == 0 || *n > 10'000'000) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t lines = 100'000, edits = 1'000;
    std::string only;
    const char* usage = "usage: documents_bench [--lines N] [--edits N] [--only flat|shared]\n";
    if (argc % 2 == 0) {
        fmt::print(stderr, "{}", usage);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--lines" || flag == "--edits") {
            auto n = count_arg(argv[i + 1]);
            if (!n) {
                fmt::print(stderr, "{} wants a count from 1 to 10000000\n", flag);
                return 2;
            }
            (flag == "--lines" ? lines : edits) = *n;
        } else if (flag == "--only" &&
                   (std::string_view(argv[i + 1]) == "flat" || std::string_view(argv[i + 1]) == "shared")) {
            only = argv[i + 1];
        } else {
            fmt::print(stderr, "{}", usage);
            return 2;
        }
    }

    std::string folder = (fs::temp_directory_path() / "documents-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    int failures = 0;
    for (const char* name : {"flat", "shared"}) {
        if (!only.empty() && only != name) continue;
        std::fflush(stdout);
        pid_t child = ::fork();
        if (child < 0) return 1;
        if (child == 0) {
            fs::path file = fs::path(folder) / fmt::format("{}.txt", name);
            int rc = std::string_view(name) == "flat" ? run<FlatText>(name, file, lines, edits)
                                                      : run<SharedText>(name, file, lines, edits);
            std::fflush(stdout);
            ::_exit(rc);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return failures == 0 ? 0 : 1;
}
