// Parse and print of a generated track (16 layers, 20,000 notes) through the track format, timed
// against the section format's own round trip of the same text (every section kept unread), in
// the same run; the ratio of the medians is printed with its goal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

#include "audio/track/song_program.h"
#include "base/allocator.h"
#include "bench/support/generated_track.h"
#include "bench/support/timing.h"
#include "section_format/document.h"

namespace {

// Claims nothing: the section format splits, keeps and prints every block itself.
struct NoSections {
    std::expected<bool, section_format::ParseError> try_parse_into(std::string_view, std::vector<std::string>&,
                                                                   std::vector<section_format::Instance>&) {
        return false;
    }
    void serialize(std::string&) const {}
};

} // namespace

int main(int argc, char** argv) {
    // A count of runs may be given (1 for an instruction count under callgrind).
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    base::tune_allocator(); // as the program does
    const std::string text = bench_support::generate_track(16, 20000);
    std::size_t sink = 0;
    auto track = [&] {
        auto doc = sulvane::TrackDocument::parse_with(text, false);
        if (!doc) {
            std::fprintf(stderr, "generated track does not parse: %s\n", doc.error().message().c_str());
            std::exit(1);
        }
        sink += doc->serialize().size();
    };
    auto generic = [&] {
        auto doc = section_format::Document<NoSections>::parse_with(text, false);
        if (!doc) std::exit(1);
        sink += doc->serialize().size();
    };
    track();
    generic();
    // The two are timed in turns, so that a change in the machine's load falls on both; the
    // medians of the runs count (the machine is shared).
    std::vector<double> track_ms, generic_ms, parse_ms, print_ms;
    const auto parsed = sulvane::TrackDocument::parse_with(text, false);
    auto once_ms = [](auto&& f) { return bench_support::best_ms(1, f); };
    for (int i = 0; i < runs; ++i) {
        track_ms.push_back(once_ms(track));
        // The heap the track's run leaves (its notes freed) would be the section format's first
        // cost if it were timed next: one untimed round trip takes it up, so that the anchor is
        // what the section format costs on its own.
        generic();
        generic_ms.push_back(once_ms(generic));
        parse_ms.push_back(once_ms([&] { sink += sulvane::TrackDocument::parse_with(text, false).has_value(); }));
        print_ms.push_back(once_ms([&] { sink += parsed->serialize().size(); }));
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double track_median = median(track_ms), generic_median = median(generic_ms);
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) ratios.push_back(track_ms[static_cast<std::size_t>(i)] / generic_ms[static_cast<std::size_t>(i)]);
    const double ratio = track_median / generic_median;
    const double goal = 4.0;
    double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    fmt::print("track text: {} bytes, 16 layers, 20000 notes; medians of {} runs\n", text.size(), runs);
    fmt::print("track format parse:           {:8.2f} ms\n", median(parse_ms));
    fmt::print("track format print:           {:8.2f} ms\n", median(print_ms));
    fmt::print("track format parse + print:   {:8.2f} ms  ({:.1f} MB/s)\n", track_median, mb / (track_median / 1000.0));
    fmt::print("section format round trip:    {:8.2f} ms  ({:.1f} MB/s)\n", generic_median, mb / (generic_median / 1000.0));
    fmt::print("ratio track / section format: {:8.2f}  (median of the runs' own ratios {:.2f}; goal <= {:.0f}: {})\n", ratio,
               median(ratios), goal, ratio <= goal ? "met" : "not met");
    return sink == 0 ? 1 : 0;
}
