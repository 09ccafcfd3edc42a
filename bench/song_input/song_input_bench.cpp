// Live input's two hot paths:
// - the hum reading of one frame, `HumStream::detect` on its 2,205-sample window (44.1 kHz), with
//   the autocorrelation through the FFT, against the same reading summed directly (goal < 1 ms);
// - a piano key press to the held voice's first sample on a 16-layer, 10,000-note song against an
//   empty song with the same sounds (goal < 5 ms), beside what building the song's whole resolved
//   document for the voice would cost.
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include "bench/support/generated_track.h"
#include "bench/support/timing.h"
#include "platform/audio_io/output.h"
#include "song_editor/io.h"

namespace {

using namespace melvarn;

// Stands in for a microphone. It opens no device: `start` hands the callback it receives to
// `data`, and `main` then delivers samples by calling `data` itself. The mono 44.1 kHz F32 format
// it reports has to match the tone built in `main` and the rate given to the direct reading.
struct ToneInput final : audio_io::InputLayer {
    audio_io::InputData data;
    std::expected<audio_io::InputConfig, audio_io::InputError> default_config() override {
        return audio_io::InputConfig{1, 44100, audio_io::SampleType::F32, "f32"};
    }
    std::expected<std::unique_ptr<audio_io::InputStream>, audio_io::InputError>
    start(const audio_io::InputConfig&, audio_io::InputData d, audio_io::InputFailure) override {
        data = std::move(d);
        return std::make_unique<audio_io::InputStream>();
    }
};

// An app whose sound goes to a fake device, so a block is mixed only when `pull` asks for one and
// the timing involves no audio hardware.
struct Player {
    std::unique_ptr<App> app = std::make_unique<App>(App::Services{false, false});
    // Not owned: the backend inside the app's sound system takes the device over, so this pointer
    // is good only while that sound system lives.
    audio_io::FakeOutputDevice* device = nullptr;

    explicit Player(const std::filesystem::path& file) {
        auto d = std::make_unique<audio_io::FakeOutputDevice>();
        // Taken before the move below, which leaves `d` empty.
        device = d.get();
        app->sound_system.emplace(std::optional<sulvane::Backend>(sulvane::Backend(std::move(d))));
        io::load_path(*app, file);
        app->live.selected_sound = "piano";
    }
    // Press to the first block the device mixes; the key is let go and its voice played out
    // afterwards, outside the timing.
    double press_ms(int runs) {
        gui::KeyEvent press{gui::Key::F, gui::Key::F, 0, 0, true, false, {}};
        gui::KeyEvent release = press;
        release.pressed = false;
        std::vector<float> block(128), tail(44100);
        double best = 1e300;
        // The loudest sample over all runs, which shows that the timed blocks really carried the
        // voice.
        float heard = 0;
        for (int i = 0; i < runs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            app->piano_from_keys(std::span(&press, 1), false);
            // Pulled inside the timed span, because the measure ends when the block with the
            // voice's first samples has been mixed, not when the key event returns.
            device->pull(block);
            auto t1 = std::chrono::steady_clock::now();
            // Scanned after `t1`, so the check adds nothing to the measured time.
            for (float x : block) heard = std::max(heard, std::fabs(x));
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
            app->piano_from_keys(std::span(&release, 1), false);
            // Four pulls of 44,100 samples let the released voice ring out before the next press,
            // so that runs don't pile up voices and slow the later ones.
            for (int k = 0; k < 4; ++k) device->pull(tail);
            app->sound_system->reclaim();
        }
        // Silence only warns: the time is still returned, but then it doesn't describe a sounding
        // key.
        if (!(heard > 0)) std::fprintf(stderr, "the piano voice made no sound\n");
        return best;
    }
};

} // namespace

int main() {
    // The hum reading.
    ToneInput input;
    auto hum = hum::HumStream::start_with(input);
    if (!hum) return 1;
    // Exactly one window long, so the single delivery below supplies all the samples a reading
    // takes.
    std::vector<float> tone(hum->window);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 196.0 * static_cast<double>(i) / 44100));
    input.data(std::as_bytes(std::span(tone)), audio_io::SampleType::F32);
    settings::Settings settings;
    double found = 0;
    // A frame without a reading becomes NAN and is printed as such rather than ending the run.
    const double detect_ms = bench_support::best_ms(200, [&] { found = hum->detect(settings).value_or(NAN); });
    // The direct reading takes doubles; converting here keeps that cost out of its time.
    std::vector<double> window(tone.begin(), tone.end());
    double direct_found = 0;
    const double direct_ms = bench_support::best_ms(20, [&] {
        auto p = hum->detector->get_pitch_direct(window, 44100, settings.hum_power, settings.hum_clarity);
        // Semitones from 440 Hz: the 196 Hz tone gives 12 * log2(196 / 440), about -14.0, so a
        // correct reading prints close to that.
        direct_found = p ? 12 * std::log2(p->frequency / 440) : NAN;
    });
    fmt::print("hum reading, {} samples (FFT):      {:9.4f} ms per frame (goal < 1 ms), pitch {:.3f}\n", hum->window,
               detect_ms, found);
    fmt::print("same window, direct autocorrelation: {:9.4f} ms, pitch {:.3f}\n", direct_ms, direct_found);
    fmt::print("ratio direct / FFT:                  {:9.2f}\n\n", direct_ms / detect_ms);

    // The piano press.
    char folder[] = "/tmp/song-input-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::filesystem::path big = std::filesystem::path(folder) / "generated.track";
    const std::filesystem::path empty = std::filesystem::path(folder) / "empty.track";
    std::ofstream(big, std::ios::binary) << bench_support::generate_track(16, 10000);
    // No layers or notes, but the import supplies the sounds, so both songs can play the piano and
    // differ in length alone.
    std::ofstream(empty, std::ios::binary) << "@import std:instruments\n\n# Songs\n\n## main\n@tempo 120\n";
    Player long_song(big), empty_song(empty);
    // Without the piano or the full 16 layers the comparison would mean nothing, so it stops
    // before timing.
    if (long_song.app->song().layers.size() != 16 || !long_song.app->song().sounds.contains("piano")) {
        std::fprintf(stderr, "the generated document did not load: %s\n", long_song.app->status.value_or("").c_str());
        return 1;
    }
    const double empty_ms = empty_song.press_ms(50);
    const double long_ms = long_song.press_ms(50);
    std::size_t sink = 0;
    const double whole_ms = bench_support::best_ms(5, [&] {
        // Building the document is inside the timed call on purpose: it is the cost a press would
        // pay if it went through the whole song.
        sulvane::DocumentBank bank{std::make_shared<const sulvane::TrackSections>(
            long_song.app->song().build_document(true).sections)};
        // Adds 1 for each run that finds the sound; printing depends on `sink` below, which keeps
        // the result in use.
        sink += sulvane::sound_sustained(bank, "piano", 0).has_value();
    });
    fmt::print("key press to first sample, empty song:        {:9.4f} ms\n", empty_ms);
    fmt::print("key press to first sample, 10,000 notes:      {:9.4f} ms (goal < 5 ms)\n", long_ms);
    fmt::print("ratio 10,000 notes / empty:                   {:9.2f}\n", long_ms / empty_ms);
    fmt::print("the voice from the whole resolved document:   {:9.4f} ms (not taken){}\n", whole_ms, sink ? "" : " ");
    std::filesystem::remove_all(folder);
    return 0;
}
