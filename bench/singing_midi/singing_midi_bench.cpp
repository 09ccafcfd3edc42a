// MIDI import of a generated 1,500-note track, patterned (a repeating phrase, so motif search
// finds runs) and random (nothing repeats, the search's worst case), timed against reading the
// same bytes with the file reader alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <random>

#include "audio/track/midi_import.h"
#include "platform/midi_file/midi_file.h"
#include "platform/midi_file/tests/smf_writer.h"

namespace {

smf::Bytes track_of(bool patterned) {
    std::mt19937 rng(3);
    smf::Track t;
    t.name(0, "Lead");
    const int phrase[] = {0, 3, 5, 7, 10, 7, 5, 3, 0, 12, 10, 7};
    for (int i = 0; i < 1500; ++i) {
        int key = patterned ? 60 + phrase[i % 12] + ((i / 48) % 3) : 40 + static_cast<int>(rng() % 40);
        int len = patterned ? 48 : 24 + static_cast<int>(rng() % 96);
        t.event(0, {0x90, static_cast<std::uint8_t>(key), 100}).event(static_cast<std::uint32_t>(len), {0x80, static_cast<std::uint8_t>(key), 0});
    }
    return smf::file(0, 96, {t.bytes});
}

template <class F> double best_ms(F&& f) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main() {
    for (bool patterned : {true, false}) {
        auto bytes = track_of(patterned);
        double read = best_ms([&] { (void)midi_file::parse(bytes); });
        std::size_t layers = 0, motifs = 0;
        double import = best_ms([&] {
            auto m = sulvane::song_from_midi(bytes);
            layers = m ? m->document.sections.layers.items.size() : 0;
            motifs = m ? m->document.sections.motifs.items.size() : 0;
        });
        fmt::print("singing_midi: song_from_midi of 1500 {} notes: {:.2f} ms (goal < 200 ms), reader alone {:.3f} ms "
                   "(ratio {:.0f}); {} layer, {} motifs\n",
                   patterned ? "patterned" : "random", import, read, import / read, layers, motifs);
    }
    return 0;
}
