// Sung phrases and MIDI import.
// render_phrase of 60 s of lyrics, solo and with an ensemble of three, in seconds of audio per CPU
// second (× real time; goal ≥ 10× solo), and the glottal pulse's set-up per phrase with and
// without its cache by tilt. MIDI import of a generated 1,500-note track, patterned (a repeating
// phrase, so motif search finds runs), random (nothing repeats) and runs (one rhythm and two pitches:
// every window starts many near-matches, the naive search's worst case; also with a long bend under
// every note), timed against reading the
// same bytes with the file reader alone. Times are CPU times.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <random>

#include "audio/orvanne/glottis.h"
#include "audio/track/midi_import.h"
#include "audio/track/sung_phrase.h"
#include "platform/midi_file/midi_file.h"
#include "platform/midi_file/tests/smf_writer.h"

namespace {

enum class Kind { Patterned, Random, Runs, BentRuns };

smf::Bytes track_of(Kind kind) {
    std::mt19937 rng(3);
    smf::Track t;
    t.name(0, "Lead");
    const int phrase[] = {0, 3, 5, 7, 10, 7, 5, 3, 0, 12, 10, 7};
    for (int i = 0; i < 1500; ++i) {
        int key = kind == Kind::Patterned ? 60 + phrase[i % 12] + ((i / 48) % 3)
                  : kind == Kind::Random  ? 40 + static_cast<int>(rng() % 40)
                                          : 60 + static_cast<int>(rng() % 2);
        int len = kind == Kind::Random ? 24 + static_cast<int>(rng() % 96) : 48;
        t.event(0, {0x90, static_cast<std::uint8_t>(key), 100});
        if (kind == Kind::BentRuns) {
            // The same bend under every note: long pitch trajectories that compare equal.
            for (int b = 0; b < 47; ++b)
                t.event(1, {0xE0, 0, static_cast<std::uint8_t>(64 + b % 5)});
            len -= 47;
        }
        t.event(static_cast<std::uint32_t>(len), {0x80, static_cast<std::uint8_t>(key), 0});
    }
    return smf::file(0, 96, {t.bytes});
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best of five, in CPU milliseconds: the work is single-threaded, and CPU time does not count
// the waits of a shared, loaded machine.
template <class F> double best_ms(F&& f) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        double t0 = cpu_seconds();
        f();
        best = std::min(best, (cpu_seconds() - t0) * 1e3);
    }
    return best;
}

// 60 s of lyrics: 120 notes of half a second, words of one to three syllables, a tune of fifths.
std::vector<sulvane::PhraseNote> lyrics() {
    const char* words[] = {"la",        "mis",  "tra", "nor'ka", "sel", "vo",
                           "dim'bu'ra", "kest", "fa",  "yo'lin", "gro", "ha"};
    const float tune[] = {220, 247, 262, 294, 330, 294, 262, 247};
    std::vector<sulvane::PhraseNote> notes;
    for (int i = 0; i < 120; ++i) {
        sulvane::PhraseNote n;
        n.text = words[i % 12];
        float hz = tune[i % 8];
        n.pitch_curve = {
            sulvane::WavePoint{0, hz, sulvane::CurveKind::linear()},
            sulvane::WavePoint{1, hz * (i % 5 == 4 ? 1.12f : 1.0f), sulvane::CurveKind::linear()}};
        n.start = 0.5f * static_cast<float>(i);
        n.duration = 0.45f;
        n.legato = i % 7 == 3;
        notes.push_back(std::move(n));
    }
    return notes;
}

void bench_singing() {
    auto notes = lyrics();
    for (std::size_t singers : {std::size_t{1}, std::size_t{3}}) {
        sulvane::Sound sound;
        sound.voice = "female";
        sound.ensemble = singers;
        double best = 1e300;
        std::size_t samples = 0;
        for (int run = 0; run < 3; ++run) {
            double t0 = cpu_seconds();
            auto out = sulvane::render_phrase("choir", sound, notes);
            best = std::min(best, cpu_seconds() - t0);
            samples = out ? out->size() : 0;
        }
        double audio = static_cast<double>(samples) / 44100.0;
        fmt::print(
            "singing_midi: render_phrase of {:.1f} s of lyrics, {}: {:.3f} CPU s, {:.1f}x real time{}\n",
            audio, singers == 1 ? "solo" : "ensemble of 3", best, audio / best,
            singers == 1 ? " (goal >= 10x)" : "");
    }
    // The pulse's set-up: what every phrase (and every singer) would pay without the cache.
    constexpr int phrases = 200;
    double t0 = cpu_seconds();
    float sink = 0;
    for (int i = 0; i < phrases; ++i)
        sink += orvanne::GlottalShape::compute(0.40f + 0.0001f * static_cast<float>(i % 3)).alpha;
    double fresh = (cpu_seconds() - t0) * 1e3 / phrases;
    t0 = cpu_seconds();
    for (int i = 0; i < phrases; ++i)
        sink += orvanne::Glottis(orvanne::Voice{1.17f, 0.40f, 0.16f, 0.42f}, 44100).shape().alpha;
    double cached = (cpu_seconds() - t0) * 1e3 / phrases;
    fmt::print("singing_midi: glottal pulse set-up per phrase: {:.3f} ms computed, {:.5f} ms cached (goal < "
               "1 ms){}\n",
               fresh, cached, sink == 0 ? " " : "");
}

} // namespace

int main() {
    bench_singing();
    for (auto [kind, label] : {std::pair{Kind::Patterned, "patterned"},
                               {Kind::Random, "random"},
                               {Kind::Runs, "runs"},
                               {Kind::BentRuns, "bent runs"}}) {
        auto bytes = track_of(kind);
        double read = best_ms([&] { (void)midi_file::parse(bytes); });
        std::size_t layers = 0, motifs = 0;
        double import = best_ms([&] {
            auto m = sulvane::song_from_midi(bytes);
            layers = m ? m->document.sections.layers.items.size() : 0;
            motifs = m ? m->document.sections.motifs.items.size() : 0;
        });
        fmt::print("singing_midi: song_from_midi of 1500 {} notes: {:.2f} ms (goal < 200 ms), reader alone "
                   "{:.3f} ms "
                   "(ratio {:.0f}); {} layer, {} motifs\n",
                   label, import, read, import / read, layers, motifs);
    }
    return 0;
}
