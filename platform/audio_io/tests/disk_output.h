// Tests of the real SDL output path: SDL's disk driver writes raw float32 frames to a file at
// real-time pace, silent for its first 1024 frames.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace audio_io::disk_test {

// Runs `play` with the disk driver writing to a file of its own; the samples written.
template <class F> std::vector<float> disk_output(F&& play) {
    auto file = std::filesystem::temp_directory_path() / ("sdl_disk_" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    play();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Index of the first sample that is not 0 (the size when there is none).
inline std::size_t first_sound(const std::vector<float>& samples) {
    std::size_t i = 0;
    while (i < samples.size() && samples[i] == 0) ++i;
    return i;
}

} // namespace audio_io::disk_test
