// Round trip of a generated 10 MB section document (preamble, meta block, one known section of
// items and one unclaimed section with nested blocks), timed against a plain memchr line split of
// the same buffer (the median of nine runs each); then the first-wins merge of n imported items
// into n present ones, for two sizes, to show that it grows linearly.
//
// The items keep the lines they are given, which share the parse's one copy of the text; a second
// item type copies each line into a string of its own, as item types that keep strings do.
//
// Repeated round trips free and rebuild the document's memory. With its default settings glibc
// may hand freed memory back to the system after a run and fault it in again in the next, and a
// page's first touch is expensive on some machines. The round trips are therefore timed as the
// allocator comes, with it told to keep freed memory (the parser's own cost), and as an editor
// reloads: a new document read while the previous one is still alive. The very first round trip,
// on a fresh heap, is shown as well.
//
//   build/bench/section/section_bench [megabytes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <malloc.h>

#include "section_format/document.h"

namespace {

using section_format::Instance;
using section_format::Named;
using section_format::ParseError;
using section_format::SectionList;

// An item that keeps its body lines as read: the lines it is given share the parse's text.
struct Entry {
    static constexpr std::string_view TITLE = "Entries";
    section_format::BlockLines body;

    static std::expected<Entry, ParseError> from_block(const Instance& block) { return Entry{block.lines}; }
    void serialize(std::string& out) const {
        for (const auto line : body) {
            out += line;
            out += '\n';
        }
    }
};

// The same item keeping each line as a string of its own, as item types that copy what they read do.
struct CopiedEntry {
    static constexpr std::string_view TITLE = "Entries";
    std::vector<std::string> body;

    static std::expected<CopiedEntry, ParseError> parse(std::span<const std::string_view> lines) {
        return CopiedEntry{{lines.begin(), lines.end()}};
    }
    void serialize(std::string& out) const {
        for (const auto& line : body) {
            out += line;
            out += '\n';
        }
    }
};

template <class T> struct ListSections {
    SectionList<T> entries;

    std::expected<bool, ParseError> try_parse_into(std::string_view name, std::vector<std::string>& lines,
                                                   std::vector<Instance>& children) {
        if (name != T::TITLE) return false;
        if (auto ok = entries.append_block(lines, children); !ok)
            return std::unexpected(std::move(ok).error());
        return true;
    }
    void serialize(std::string& out) const { entries.serialize(out); }
};
using BenchSections = ListSections<Entry>;
using CopiedSections = ListSections<CopiedEntry>;

// Claims nothing: every block is kept and printed by the section format itself.
struct NoSections {
    std::expected<bool, ParseError> try_parse_into(std::string_view, std::vector<std::string>&,
                                                   std::vector<Instance>&) {
        return false;
    }
    void serialize(std::string&) const {}
};

const char* const words[] = {"note",  "0.25", "pitch", "37",   "volume", "0.8",   "glide", "ease-out",
                             "layer", "bass", "lead",  "pad",  "@pan",   "-0.5",  "vert",  "1.0 2.0 3.0",
                             "face",  "12",   "uv",    "0.5",  "ref",    "kick",  "1/16",  "transpose"};

// One content line of 30 to 90 bytes that never starts with "#" and never ends in white space.
void append_line(std::string& text, std::mt19937& rng) {
    const std::size_t target = 30 + rng() % 61;
    const std::size_t start = text.size();
    text += words[rng() % std::size(words)];
    while (text.size() - start < target) {
        text += ' ';
        text += words[rng() % std::size(words)];
    }
    text += '\n';
}

// Written in the printed form, so a round trip must give back every byte.
std::string generate(std::size_t bytes) {
    std::mt19937 rng(2024);
    std::string text = "@import lib.track as lib\n@import std:kit\n\n# Meta\n\n@title Benchmark\n@author bench\n\n"
                       "## Tags\n\nlarge\ngenerated\n\n# Entries\n\nfree line one\nfree line two\n";
    const std::size_t entries_until = bytes * 3 / 5;
    for (std::size_t i = 0; text.size() < entries_until; ++i) {
        text += fmt::format("\n## entry{}\n", i);
        const std::size_t lines = 3 + rng() % 12;
        for (std::size_t k = 0; k < lines; ++k) {
            if (k > 0 && rng() % 9 == 0) text += '\n';
            append_line(text, rng);
        }
    }
    text += "\n# Library\n\nkept as written\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += fmt::format("\n## block{}\n", i);
        for (std::size_t k = 2 + rng() % 6; k > 0; --k) append_line(text, rng);
        for (std::size_t c = rng() % 3; c > 0; --c) {
            text += fmt::format("\n### part{}\n", c);
            for (std::size_t k = 1 + rng() % 4; k > 0; --k) append_line(text, rng);
        }
    }
    return text;
}

// The median of `runs` timings: the machines here are shared, and a median shrugs off the runs
// that another process slowed down.
template <class F> double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Lines and their total length, found with memchr alone.
std::size_t memchr_split(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t lines = 0;
    std::size_t length = 0;
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* stop = lf ? static_cast<const char*>(lf) : end;
        length += static_cast<std::size_t>(stop - p);
        ++lines;
        p = stop + 1;
    }
    return lines + length;
}

template <class S> std::string round_trip(const std::string& text) {
    auto doc = section_format::Document<S>::parse_with(text, false);
    if (!doc) {
        std::fprintf(stderr, "generated document does not parse: %s\n", doc.error().message().c_str());
        std::exit(1);
    }
    return doc->serialize();
}

// n items named entry0 .. entry{n-1}; the imported list starts at n/2, so half of it collides.
SectionList<Entry> named_items(std::size_t first, std::size_t count) {
    SectionList<Entry> list;
    for (std::size_t i = first; i < first + count; ++i)
        list.items.push_back(Named<Entry>{fmt::format("entry{}", i), Entry{{"note 0.25 pitch 37", "volume 0.8"}}, {}});
    return list;
}

struct MergeTimes {
    double merge_ms;
    double collisions_ms;
    std::size_t result_size;
};

MergeTimes time_merge(std::size_t n) {
    const SectionList<Entry> present = named_items(0, n);
    const SectionList<Entry> imported = named_items(n / 2, n);
    const int runs = 7;
    MergeTimes times{1e300, 1e300, 0};
    std::size_t renames = 0;
    for (int i = 0; i < runs; ++i) {
        SectionList<Entry> target = present;
        SectionList<Entry> incoming = imported;
        const auto t0 = std::chrono::steady_clock::now();
        renames += target.collisions(incoming, "lib").size();
        const auto t1 = std::chrono::steady_clock::now();
        target.merge_first_wins(std::move(incoming));
        const auto t2 = std::chrono::steady_clock::now();
        times.collisions_ms = std::min(times.collisions_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
        times.merge_ms = std::min(times.merge_ms, std::chrono::duration<double, std::milli>(t2 - t1).count());
        times.result_size = target.items.size();
    }
    if (times.result_size != n + n / 2 || renames != static_cast<std::size_t>(runs) * (n - n / 2)) {
        std::fprintf(stderr, "merge of %zu items gave %zu items\n", n, times.result_size);
        std::exit(1);
    }
    return times;
}

struct RoundTrips {
    double known_ms;
    double copied_ms;
    double unclaimed_ms;
};

RoundTrips time_round_trips(const std::string& text, std::size_t& sink) {
    const int runs = 9;
    return {median_ms(runs, [&] { sink += round_trip<BenchSections>(text).size(); }),
            median_ms(runs, [&] { sink += round_trip<CopiedSections>(text).size(); }),
            median_ms(runs, [&] { sink += round_trip<NoSections>(text).size(); })};
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::clamp<std::size_t>(std::strtoul(argv[1], nullptr, 10), 1, 200) : 10;
    const std::string text = generate(megabytes << 20);
    std::string printed;
    const double first_ms = median_ms(1, [&] { printed = round_trip<BenchSections>(text); });
    if (printed != text || round_trip<CopiedSections>(text) != text || round_trip<NoSections>(text) != text) {
        std::fprintf(stderr, "the round trip does not give back the generated text\n");
        return 1;
    }
    printed = {};
    const std::size_t line_count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

    std::size_t sink = 0;
    const int runs = 9;
    const double split_ms = median_ms(runs, [&] { sink += memchr_split(text); });
    const RoundTrips plain = time_round_trips(text, sink);
    const auto parsed = section_format::Document<BenchSections>::parse_with(text, false);
    const double parse_ms = median_ms(runs, [&] {
        sink +=
            section_format::Document<BenchSections>::parse_with(text, false)->sections.entries.items.size();
    });
    const double print_ms = median_ms(runs, [&] { sink += parsed->serialize().size(); });
    auto current = section_format::Document<BenchSections>::parse_with(text, false);
    const double reload_ms = median_ms(runs, [&] {
        auto next = section_format::Document<BenchSections>::parse_with(text, false);
        current = std::move(next);
        sink += current->serialize().size();
    });
    // Keep freed memory in the process and serve the output buffer from the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const RoundTrips kept = time_round_trips(text, sink);

    const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    auto row = [&](const char* what, double ms) {
        fmt::print("{:44} {:8.2f} ms  ({:4.0f} MB/s)  ratio to split {:5.1f}\n", what, ms, mb / (ms / 1000.0),
                   ms / split_ms);
    };
    fmt::print("document: {} bytes, {} lines, {} entries (round trip exact)\n", text.size(), line_count,
               parsed->sections.entries.items.size());
    row("memchr line split", split_ms);
    row("parse (entries read as items)", parse_ms);
    row("print", print_ms);
    row("first parse + print, fresh heap", first_ms);
    row("parse + print", plain.known_ms);
    row("parse + print, items copy their lines", plain.copied_ms);
    row("parse + print, nothing claimed", plain.unclaimed_ms);
    row("parse + print, previous document alive", reload_ms);
    row("parse + print, freed memory kept", kept.known_ms);
    row("parse + print, items copy, memory kept", kept.copied_ms);
    row("parse + print, nothing claimed, memory kept", kept.unclaimed_ms);
    fmt::print("parse + print / memchr split: {:.1f} (goal <= 8); items copying their lines: {:.1f}\n",
               plain.known_ms / split_ms, plain.copied_ms / split_ms);

    const MergeTimes small = time_merge(10000);
    const MergeTimes large = time_merge(20000);
    fmt::print("first-wins merge 10000 into 10000: {:7.3f} ms  (collisions {:7.3f} ms)\n", small.merge_ms,
               small.collisions_ms);
    fmt::print("first-wins merge 20000 into 20000: {:7.3f} ms  (collisions {:7.3f} ms)\n", large.merge_ms,
               large.collisions_ms);
    fmt::print("ratio 20000 / 10000: merge {:.2f}, collisions {:.2f} (2 is linear, 4 quadratic)\n",
               large.merge_ms / small.merge_ms, large.collisions_ms / small.collisions_ms);
    return sink == 0 ? 1 : 0;
}
