// A generated track document for the track and Song tool benchmarks: `layers` layers sharing
// `notes` notes of six sounds with lyrics, glides, volume ramps and pitch curves, one motif
// placement per layer, markers, a conditional jump and one "std:" import. A layer's notes follow
// each other `step` beats apart.
#pragma once

#include <fmt/format.h>
#include <random>
#include <string>

namespace bench_support {

inline std::string generate_track(int layers, int notes, float step = 0.25f) {
    std::mt19937 rng(42);
    std::string text = "@import std:instruments\n\n# Songs\n\n## main\n@tempo 120\n@signature 4 4\n";
    for (int l = 0; l < layers; ++l) text += fmt::format("@layer layer{}\n", l);
    text += "@marker 64 chorus\n@jump main if plays < 4\n\n# Layers\n";
    const char* sounds[] = {"piano", "bass", "lead", "pad", "kick", "snare"};
    const int per_layer = notes / layers;
    for (int l = 0; l < layers; ++l) {
        text += fmt::format("\n## layer{}\n@volume 0.8 @pan {} @effect reverb 0.5 0.5 0.3\n", l, (l % 5 - 2) * 0.25);
        for (int n = 0; n < per_layer; ++n) {
            float start = static_cast<float>(n) * step;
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

} // namespace bench_support
