// With QUORLIN_BENCH_PNG set to a folder, a benchmark writes the frames it drew there as PNG
// (`<name>.png`), so that two builds' pictures can be compared pixel for pixel.
#pragma once

#include "platform/gpu/testing/offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace bench_support {

inline void write_frame_png(const gpu::testing::Offscreen& gpu, const gpu::Texture& texture, std::string_view name,
                            bool bottom_row_first = false) {
    const char* folder = std::getenv("QUORLIN_BENCH_PNG");
    if (folder == nullptr || *folder == '\0') return;
    const std::filesystem::path path = std::filesystem::path(folder) / (std::string(name) + ".png");
    auto pixels = gpu::testing::read_back(gpu, texture);
    if (pixels && bottom_row_first) pixels->flip_rows();
    if (!pixels || !pixels->write_png(path))
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

} // namespace bench_support
