// Offline render of a generated 5-minute, 16-layer song (about 10,000 notes of three-harmonic
// sounds with envelopes, an echo and a reverb on every layer), timed in CPU seconds: each layer
// rendered alone on one core, and the whole song on its worker threads. The anchor is real time:
// seconds of audio produced per CPU second. Peak memory is set against the buffers' own size.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <random>
#include <string>
#include <sys/resource.h>

#include "audio/track/player/render.h"
#include "audio/track/player/resolve.h"
#include "audio/track/song_program.h"

namespace {

// Writes a track as text, loads it through SongProgram, resolves its layers and renders those same
// layers twice: one after another on the calling thread, then through render_layers_threaded. Both
// passes use the same bank, tempo and params, so their figures can be compared. The length of the
// audio comes from the samples counted in the first pass, and the rates of both passes are
// computed from it. A failed load, resolve or render returns 1 before any figure is printed.
std::string generate_track() {
    // The fixed seed and the plain remainders taken from mt19937 give the same notes on every run,
    // so timings of two builds compare the same work.
    std::mt19937 rng(11);
    std::string text = "# Songs\n\n## main\n@tempo 120\n";
    const int layers = 16, notes_per_layer = 625;
    for (int l = 0; l < layers; ++l) text += fmt::format("@layer l{}\n", l);
    text += "\n# Sounds\n";
    const char* waves[] = {"sine", "triangle", "saw", "soft_square"};
    for (int s = 0; s < 4; ++s) {
        // The third partial takes the next wave in the list and wraps at the end: sound 3 is
        // soft_square with a sine at @3.
        text += fmt::format("\n## s{}\n{} 1\nsine@2 0.4\n{}@3 0.2\n@attack 0.01\n@decay 0.3 ease-out\n"
                            "@release 0.2\n@sustain 0.8\n@volume 0.4\n",
                            s, waves[s], waves[(s + 1) % 4]);
    }
    text += "\n# Layers\n";
    for (int l = 0; l < layers; ++l) {
        // Pan steps through -0.8, -0.4, 0, 0.4 and 0.8 and then repeats; layer 7 gives (7 % 5 - 2)
        // * 0.4 = 0.
        text += fmt::format("\n## l{}\n@pan {} @effect echo 0.3 0.4 0.3 @effect reverb 0.6 0.5 0.25\n", l,
                            (l % 5 - 2) * 0.4);
        for (int n = 0; n < notes_per_layer; ++n) {
            // The last note, n = 624, starts at 599.04; counted in beats at tempo 120 that is
            // about 299.5 s, hence the five minutes.
            float start = static_cast<float>(n) * 0.96f;
            // Pitches run from -24 to 11. The cast comes before the sum so that the addition is
            // done on signed numbers.
            int pitch = -24 + static_cast<int>(rng() % 36);
            // Adding the layer number shifts the choice of sound, so neighbouring layers use
            // different sounds at the same start. The last field is 0.5, 0.75, 1 or 1.25.
            text += fmt::format("s{} {} {} {}\n", (l + n) % 4, start, pitch, 0.5 + (rng() % 4) * 0.25);
        }
    }
    return text;
}

// Counts only the calling thread's CPU time, which suits the serial pass; work done on worker
// threads would not show up here.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
// Sums the CPU time of all the process's threads, so the threaded pass is charged for its workers
// too.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    using namespace sulvane;
    std::vector<std::pair<std::string, std::string>> sources = {{"main.track", generate_track()}};
    auto program = SongProgram::from_sources("main.track", sources);
    if (!program) {
        std::fprintf(stderr, "track does not load: %s\n", program.error().message().c_str());
        return 1;
    }
    // The sections are moved out of the program into shared ownership, so
    // program->document.sections must not be read after this line.
    DocumentBank bank{std::make_shared<const TrackSections>(std::move(program->document.sections))};
    auto song = resolve_song_layers(bank, "main");
    if (!song) return 1;
    std::size_t notes = 0;
    for (const auto& l : song->layers) notes += l->notes.size();

    // One core: every layer in turn on this thread.
    double cpu0 = thread_cpu_seconds();
    std::uint64_t samples = 0;
    for (const auto& layer : song->layers) {
        auto out = render_layer_buffer(*layer, bank, std::nullopt, song->tempo, song->params);
        if (!out) {
            std::fprintf(stderr, "render failed: %s\n", out.error().message().c_str());
            return 1;
        }
        samples += out->size();
    }
    double one_core = thread_cpu_seconds() - cpu0;
    // Each frame holds two floats, left and right, at 44,100 frames a second: 26,460,000 samples
    // are 300 s.
    double layer_seconds = static_cast<double>(samples) / 2 / 44100;
    // This is the mean length of a layer, which stands for the song's length because the layers
    // sound together.
    double song_seconds = layer_seconds / static_cast<double>(song->layers.size());

    // All cores: the song's own threaded render.
    double pcpu0 = process_cpu_seconds();
    auto wall0 = std::chrono::steady_clock::now();
    auto all = render_layers_threaded(song->layers, bank, std::nullopt, song->tempo, song->params, true);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double all_cpu = process_cpu_seconds() - pcpu0;
    if (!all) return 1;
    std::uint64_t buffer_bytes = 0;
    // An empty entry adds no bytes instead of being dereferenced.
    for (const auto& b : *all) buffer_bytes += b ? b->size() * sizeof(float) : 0;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes. It is the peak of the whole process so far,
    // so the serial pass counts towards it as well.
    double peak = static_cast<double>(usage.ru_maxrss) * 1024;

    fmt::print("audio_render: {} layers, {} notes, {:.1f} s song ({:.0f} s of layer audio)\n", song->layers.size(),
               notes, song_seconds, layer_seconds);
    // With 16 layers of 300 s rendered in 20 CPU seconds, layer audio is 4800 / 20 = 240x and song
    // time 300 / 20 = 15x.
    fmt::print("  one core:  {:.2f} CPU s; {:.0f}x real time in layer audio per CPU second "
               "(goal >= 200x), {:.1f}x in song time\n",
               one_core, layer_seconds / one_core, song_seconds / one_core);
    fmt::print("  all cores: {:.2f} s wall, {:.2f} CPU s; {:.1f}x real time in song time per wall second, "
               "{:.0f}x layer audio per CPU second\n",
               wall, all_cpu, song_seconds / wall, layer_seconds / all_cpu);
    fmt::print("  peak memory {:.0f} MB against {:.0f} MB of layer buffers: ratio {:.2f}\n", peak / 1e6,
               static_cast<double>(buffer_bytes) / 1e6, peak / static_cast<double>(buffer_bytes));
    return 0;
}
