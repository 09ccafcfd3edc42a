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

std::string generate_track(int layers, int notes) {
    std::mt19937 rng(42);
    std::string text = "@import std:instruments\n\n# Songs\n\n## main\n@tempo 120\n@signature 4 4\n";
    for (int l = 0; l < layers; ++l) text += fmt::format("@layer layer{}\n", l);
    text += "@marker 64 chorus\n@jump main if plays < 4\n\n# Layers\n";
    const char* sounds[] = {"piano", "bass", "lead", "pad", "kick", "snare"};
    const int per_layer = notes / layers;
    for (int l = 0; l < layers; ++l) {
        text += fmt::format("\n## layer{}\n@volume 0.8 @pan {} @effect reverb 0.5 0.5 0.3\n", l, (l % 5 - 2) * 0.25);
        for (int n = 0; n < per_layer; ++n) {
            float start = static_cast<float>(n) * 0.25f;
            int pitch = 36 + static_cast<int>(rng() % 48);
            text += fmt::format("{} {} {} 0.25", sounds[(l + n) % 6], start, pitch);
            switch (rng() % 8) {
            case 0: text += " \"la\""; break;
            case 1: text += " glide 2"; break;
            case 2: text += " volume 0.5 vol-ramp 0 ease-out"; break;
            case 3: text += "\n  pitch 0 0, 0.5 3, 1 0"; break;
            default: break;
            }
            text += '\n';
        }
        text += fmt::format("motif riff {} bass transpose -12\n  note 1 skip\n", l * 4);
    }
    text += "\n# Motifs\n\n## riff\n0 0 1\n1 3 1\n2 5 1\n";
    return text;
}

template <class F> double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main() {
    const std::string text = generate_track(16, 20000);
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
    double track_ms = best_ms(runs, track);
    double generic_ms = best_ms(runs, generic);
    double parse_ms = best_ms(runs, [&] { sink += sulvane::TrackDocument::parse_with(text, false).has_value(); });
    const auto parsed = sulvane::TrackDocument::parse_with(text, false);
    double print_ms = best_ms(runs, [&] { sink += parsed->serialize().size(); });
    double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    fmt::print("track text: {} bytes, 16 layers, 20000 notes\n", text.size());
    fmt::print("track format parse:           {:8.2f} ms\n", parse_ms);
    fmt::print("track format print:           {:8.2f} ms\n", print_ms);
    fmt::print("track format parse + print:   {:8.2f} ms  ({:.1f} MB/s)\n", track_ms, mb / (track_ms / 1000.0));
    fmt::print("section format round trip:    {:8.2f} ms  ({:.1f} MB/s)\n", generic_ms, mb / (generic_ms / 1000.0));
    fmt::print("ratio track / section format: {:8.2f}\n", track_ms / generic_ms);
    return sink == 0 ? 1 : 0;
}
