// From Play to the first sound the output device is given, for the example's song written out
// 1,000 and 10,000 times (a layer per copy, all sounding at once), through the real player and a
// device pulled as a sound card would pull it. The goal is absolute: a user hears the song within
// 0.2 s of the press. The whole render's time and the peak memory are printed beside it.
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

#include "audio/track/player/song_player.h"
#include "audio/track/song_program.h"
#include "bench/support/scaled.h"

namespace {

constexpr double goal_seconds = 0.2;

struct Heard {
    double first = -1, whole = -1;
};

Heard play(std::size_t copies) {
    using namespace sulvane;
    audio_io::FakeOutputDevice* device = nullptr;
    SoundSystem system([&] {
        auto d = std::make_unique<audio_io::FakeOutputDevice>();
        device = d.get();
        return std::optional<Backend>(Backend(std::move(d)));
    }());
    std::vector<std::pair<std::string, std::string>> sources = {{"theme.track", bench_support::scaled::track(copies)}};
    auto program = SongProgram::from_sources("theme.track", sources);
    if (!program) {
        std::fprintf(stderr, "the track does not load: %s\n", program.error().message().c_str());
        return {};
    }
    SongPlayer player;
    const auto t0 = std::chrono::steady_clock::now();
    if (!player.play(system, std::move(*program))) return {};
    Heard heard;
    std::vector<float> block(512); // about 6 ms of stereo at 44.1 kHz
    for (;;) {
        device->pull(block);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (heard.first < 0)
            for (float x : block)
                if (x != 0) heard.first = s;
        if (auto r = player.update(system); !r) {
            std::fprintf(stderr, "play failed: %s\n", r.error().message().c_str());
            return {};
        }
        if (heard.first >= 0 && !player.is_rendering()) {
            heard.whole = s;
            return heard;
        }
        if (s > 120) return heard;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main() {
    std::printf("%-8s %12s %10s %12s\n", "copies", "first sound", "vs goal", "whole render");
    for (std::size_t copies : {1000u, 10000u}) {
        Heard h = play(copies);
        if (h.first < 0) {
            std::printf("%-8zu %12s\n", copies, "no sound");
            return 1;
        }
        std::printf("%-8zu %10.3f s %9.2fx %10.2f s\n", copies, h.first, h.first / goal_seconds, h.whole);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("peak memory %.1f MB (goal: first sound within %.1f s)\n", static_cast<double>(u.ru_maxrss) / 1024.0,
                goal_seconds);
}
