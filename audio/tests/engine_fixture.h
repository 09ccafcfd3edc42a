// Helpers of the engine tests: a track document from text, and measurements of rendered samples.
#pragma once

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/track/player/errors.h"
#include "audio/track/song_program.h"

namespace engine_test {

inline std::shared_ptr<const sulvane::TrackSections> document(std::string_view text) {
    std::string source(text);
    if (source.find("# Songs") == std::string::npos) source += "\n# Songs\n\n## test\n"; // a track needs a song
    std::vector<std::pair<std::string, std::string>> sources = {{"main.track", source}};
    auto p = sulvane::SongProgram::from_sources("main.track", sources);
    if (!p) {
        ADD_FAILURE() << "track does not load: " << p.error().message();
        std::abort();
    }
    return std::make_shared<const sulvane::TrackSections>(std::move(p->document.sections));
}

inline sulvane::DocumentBank bank(std::string_view text) { return {document(text)}; }

// One channel of an interleaved stereo buffer.
inline std::vector<float> channel(std::span<const float> stereo, int c) {
    std::vector<float> out;
    for (std::size_t i = static_cast<std::size_t>(c); i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

// Frequency from upward zero crossings between samples `from` and `to`, interpolated.
inline double frequency(std::span<const float> mono, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < to && i < mono.size(); ++i) {
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            double t = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
            if (first < 0) first = t;
            else ++count;
            last = t;
        }
    }
    if (count == 0) return 0;
    return 44100.0 * count / (last - first);
}

inline float peak(std::span<const float> s) {
    float p = 0;
    for (float x : s) p = std::max(p, std::fabs(x));
    return p;
}

} // namespace engine_test
