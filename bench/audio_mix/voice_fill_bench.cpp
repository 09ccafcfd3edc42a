// One live voice's cost per sample: 32 held voices of the audio_mix benchmark's sound (three
// harmonics, vibrato, a low-pass) filled 512 frames at a time, best of 15 rounds, with variants
// that leave out one feature, so a loaded machine's noise and each feature's share can be told
// apart, and the full sound once more through the device mixer (mono doubled to stereo and
// added), as the callback plays it. Each runs on the baseline passes and, where the processor has
// them, the AVX2 ones (the baseline is the anchor of the ratio). The goal is the share of the
// callback that 32 voices may take: 2 % of a 512-frame block is about 14 ns per voice sample.
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "audio/sound_system.h"
#include "audio/synth.h"

int main() {
    using namespace sulvane;
    std::vector<float> sine(256), tri(256);
    for (int i = 0; i < 256; ++i) {
        sine[i] = std::sin(6.2831855f * i / 256);
        tri[i] = i < 128 ? i / 64.0f - 1 : 3 - i / 64.0f;
    }
    constexpr int variants = 5;
    const char* names[variants] = {"full", "no vibrato", "no filter", "one harmonic", "full, mixed"};
    const bool have_avx2 = synth::use_vector_passes(true);
    double best[2][variants];
    for (auto& path : best)
        for (double& b : path) b = 1e9;
    for (int round = 0; round < 15; ++round) {
        for (int run = 0; run < 2 * variants; ++run) {
            const int variant = run % variants, path = run / variants;
            if (path == 1 && !have_avx2) continue;
            synth::use_vector_passes(path == 1);
            Sound tone;
            tone.harmonics = {{"sine", 1, 1, 0}, {"sine", 2, 0.4f, 0}, {"triangle", 3, 0.2f, 0}};
            if (variant != 1) tone.vibrato = {"", 5, 0.1f};
            if (variant != 2) tone.filter_cutoff = 3000;
            if (variant == 3) tone.harmonics.resize(1);
            std::vector<synth::Voice> voices;
            std::vector<synth::VoiceHandle> handles;
            audio_io::FakeOutputDevice device;
            for (int v = 0; v < 32; ++v) {
                auto [voice, handle] = synth::Voice::sustained(tone, 220.0f + 10 * v);
                voice.tables = {sine, sine, tri};
                if (variant != 1) voice.vibrato_table = sine;
                if (variant == 4) device.mixer().add(std::make_unique<VoiceSource>(std::move(voice)));
                else voices.push_back(std::move(voice));
                handles.push_back(handle);
            }
            std::vector<float> block(variant == 4 ? 2 * 512 : 512);
            const int blocks = 200;
            auto t0 = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b) {
                if (variant == 4) device.pull(block);
                for (auto& v : voices)
                    v.fill(block);
            }
            double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                (blocks * 32.0 * 512);
            best[path][variant] = std::min(best[path][variant], ns);
        }
    }
    const double block_ns = 512.0 / 44100 * 1e9;
    for (int path = 0; path < (have_avx2 ? 2 : 1); ++path) {
        for (int v = 0; v < variants; ++v) {
            const double ns = best[path][v];
            fmt::print("voice_fill {:<8} {:<13} {:6.1f} ns per voice sample = {:5.2f}% of the block for 32 voices "
                       "(goal < 2%)",
                       path == 0 ? "baseline" : "AVX2", names[v], ns, 100 * ns * 32 * 512 / block_ns);
            if (path == 1) fmt::print(", {:.2f}x the baseline", best[0][v] / ns);
            fmt::print("\n");
        }
    }
    if (!have_avx2) fmt::print("voice_fill: no AVX2 on this processor, baseline only\n");
    return 0;
}
