// The Sound tool on a generated 60-minute MP3 (mono, 64 kbit/s): the time from `open` to the first
// audible block on the output, against decoding the file's first second alone in the same run
// (goal at most 2x and under 200 ms), and resident memory while it plays against a 1-minute file
// (goal about 1: a long file is never decoded whole).
//
// Usage: sound_tool_bench [minutes]
#include "sound_tool/sondrel.h"

#include "platform/audio_io/decoder.h"

#include <fmt/format.h>
#include <lame/lame.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes a 440 Hz tone one second at a time, so even an hour-long file needs only one second of
// samples in memory. Returns false if the encoder refuses its settings, a block fails to encode or
// the file can't be written.
bool write_mp3(const fs::path& path, int minutes) {
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 64);
    lame_set_quality(lame, 9);
    if (lame_init_params(lame) < 0) return false;
    std::ofstream out(path, std::ios::binary);
    std::vector<short> pcm(44100);
    // LAME's worst case for one call: 1.25 times the sample count plus 7,200 bytes, here 62,325.
    std::vector<unsigned char> mp3(44100 * 5 / 4 + 7200);
    // Carried over from one second to the next, so the tone has no jump at the joins.
    double phase = 0;
    for (int second = 0; second < minutes * 60; ++second) {
        for (auto& s : pcm) {
            s = static_cast<short>(6000 * std::sin(phase));
            phase += 2 * M_PI * 440 / 44100;
        }
        int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), mp3.data(),
                                   static_cast<int>(mp3.size()));
        if (n < 0) return false;
        out.write(reinterpret_cast<const char*>(mp3.data()), n);
    }
    // The encoder holds back samples between calls; the flush writes out the last frames and so
    // must follow the final block. A negative result is an error code, and `max` turns it into an
    // empty write.
    int n = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    out.write(reinterpret_cast<const char*>(mp3.data()), std::max(n, 0));
    lame_close(lame);
    return static_cast<bool>(out);
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Run {
    double first_block_ms = 0;
    long rss_kib = 0;
};

Run play(const fs::path& path) {
    // The backend owns the device; the raw pointer stays usable because `app` outlives every pull
    // here.
    auto* device = new audio_io::FakeOutputDevice();
    sondrel::App app(std::make_unique<sulvane::SoundSystem>(
        sulvane::Backend(std::unique_ptr<audio_io::OutputDevice>(device))));
    Run run;
    // Started once the app and device exist, so only opening, decoding and mixing count.
    auto start = std::chrono::steady_clock::now();
    app.open(path);
    std::vector<float> block(2 * 1024);
    // The limit ends the loop if nothing is ever heard. The tone peaks near 6000 / 32768 = 0.18,
    // well over the 0.01 that counts as audible.
    for (int i = 0; i < 1000; ++i) {
        device->pull(block);
        bool audible = false;
        for (float v : block) audible = audible || std::fabs(v) > 0.01f;
        if (audible) break;
    }
    run.first_block_ms = ms_since(start);
    // 220,500 / 1024 gives 215 blocks of 1,024 stereo frames.
    for (int i = 0; i < 5 * 44100 / 1024; ++i) device->pull(block); // five seconds of playing
    // Read while `app` still holds the open file, since the figure is meant for memory during
    // playing.
    run.rss_kib = resident_kib();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // Text that isn't a number reads as 0 and is raised to 1 minute.
    int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::string pattern = (fs::temp_directory_path() / "sound-bench-XXXXXX").string();
    // Replaces the X's inside `pattern`, so the folder's path can be taken from it only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    fs::path folder = pattern, long_file = folder / "long.mp3", short_file = folder / "short.mp3";
    if (!write_mp3(long_file, minutes) || !write_mp3(short_file, 1)) return 1;

    auto start = std::chrono::steady_clock::now();
    auto decoder = audio_io::Decoder::open(long_file);
    std::vector<float> second(44100);
    // 44,100 samples are one second of the mono file; the anchor includes opening the decoder, as
    // `open` does in `play`.
    if (!decoder || !decoder->read(second)) return 1;
    double anchor = ms_since(start);

    // The short file goes first, so memory kept by the process after the long run can't inflate
    // its figure.
    Run short_run = play(short_file);
    Run long_run = play(long_file);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fmt::print("{}-minute MP3\n", minutes);
    fmt::print("open to first audible block {:8.1f} ms; decoding the first second alone {:6.1f} ms; "
               "ratio {:.2f}x (goal <= 2x, < 200 ms)\n",
               long_run.first_block_ms, anchor, long_run.first_block_ms / anchor);
    fmt::print("resident memory while playing: {} KiB for {} minutes, {} KiB for 1 minute; ratio {:.2f} (goal ~1)\n",
               long_run.rss_kib, minutes, short_run.rss_kib,
               static_cast<double>(long_run.rss_kib) / static_cast<double>(short_run.rss_kib));
    return 0;
}
