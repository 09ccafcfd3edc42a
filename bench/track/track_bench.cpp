// Parse and print of a generated track (16 layers, 20,000 notes) through the track format, timed
// against the section format's own round trip of the same text (every section kept unread).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

#include "audio/track/song_program.h"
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

int main() {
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
    const int runs = 15;
    double track_ms = bench_support::best_ms(runs, track);
    double generic_ms = bench_support::best_ms(runs, generic);
    double parse_ms = bench_support::best_ms(runs, [&] { sink += sulvane::TrackDocument::parse_with(text, false).has_value(); });
    const auto parsed = sulvane::TrackDocument::parse_with(text, false);
    double print_ms = bench_support::best_ms(runs, [&] { sink += parsed->serialize().size(); });
    double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    fmt::print("track text: {} bytes, 16 layers, 20000 notes\n", text.size());
    fmt::print("track format parse:           {:8.2f} ms\n", parse_ms);
    fmt::print("track format print:           {:8.2f} ms\n", print_ms);
    fmt::print("track format parse + print:   {:8.2f} ms  ({:.1f} MB/s)\n", track_ms, mb / (track_ms / 1000.0));
    fmt::print("section format round trip:    {:8.2f} ms  ({:.1f} MB/s)\n", generic_ms, mb / (generic_ms / 1000.0));
    fmt::print("ratio track / section format: {:8.2f}\n", track_ms / generic_ms);
    return sink == 0 ? 1 : 0;
}
