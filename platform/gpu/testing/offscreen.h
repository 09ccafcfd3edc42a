// The offscreen GPU harness renderer tests share: one device on an offscreen GL context, render
// targets, read-back into tightly packed pixels (top row first, as the texture stores them), pixel
// comparisons, and a link check for embedded shader files.
//
// `offscreen()` answers the process's one harness device, created on first use with
// SDL_VIDEODRIVER=offscreen (EGL surfaceless; no X needed) and the start-up limits; it aborts with
// the driver's message when there is none, since a GPU test without a GPU must fail. Calls answer
// error values rather than asserting, so benchmarks can use them too.
#pragma once

#include "platform/gpu/gpu.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gpu::testing {

struct Offscreen {
    Adapter adapter;
    Device device;
    Queue queue;
};

// A fresh device (each call creates a GL context); most tests want offscreen().
[[nodiscard]] std::expected<Offscreen, Error> make_offscreen();
const Offscreen& offscreen();

using Rgba = std::array<std::uint8_t, 4>;

// Read-back texels of one mip level, rows tightly packed, top row first.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::vector<std::uint8_t> bytes{};

    [[nodiscard]] std::span<const std::uint8_t> texel(std::uint32_t x, std::uint32_t y) const;
    // 8-bit formats as RGBA bytes (BGRA swapped, R8 as {r, 0, 0, 255}).
    [[nodiscard]] Rgba rgba(std::uint32_t x, std::uint32_t y) const;
    // Rgba16Float as floats; 8-bit formats scaled to 0..1; Depth32Float as {d, 0, 0, 1}.
    [[nodiscard]] std::array<float, 4> rgba_float(std::uint32_t x, std::uint32_t y) const;
    // Texels whose rgba() lies within `tolerance` of `colour` in every channel.
    [[nodiscard]] std::size_t count(Rgba colour, int tolerance = 0) const;
    // Turns the rows upside down: a texture the canvas kept bottom row first, read top first.
    void flip_rows();
    // Writes an 8-bit image as PNG, to look at what a test drew.
    [[nodiscard]] std::expected<void, Error> write_png(const std::filesystem::path& path) const;
};

[[nodiscard]] bool near(Rgba a, Rgba b, int tolerance);

// A 2D texture usable as a render target, copy source and destination, and for sampling.
[[nodiscard]] std::expected<Texture, Error> make_target(const Device& device, std::uint32_t width,
                                                        std::uint32_t height,
                                                        TextureFormat format = TextureFormat::Rgba8Unorm);
[[nodiscard]] std::expected<void, Error> submit(const Queue& queue, CommandEncoder& encoder);
[[nodiscard]] std::expected<void, Error> clear(const Offscreen& gpu, const Texture& target, Color colour);
// Copies `mip_level` of the texture out (CopySrc usage) and maps it.
[[nodiscard]] std::expected<Pixels, Error> read_back(const Offscreen& gpu, const Texture& texture,
                                                     std::uint32_t mip_level = 0);

// The driver's shader cache pointed at a fresh folder of this process alone (call it before the
// first device exists): a compile at a draw shows as new files there, a draw served from the cache
// adds none. Answers the folder.
[[nodiscard]] std::filesystem::path private_shader_cache();
// The files in `folder` once their count has stood still for 0.4 s (the cache writes on a thread of
// the driver's).
[[nodiscard]] std::size_t settled_cache_files(const std::filesystem::path& folder);

// Compiles and links every pairing of a shader file's entry points: functions named vs_* are vertex
// entries, fs_* fragment entries. One vertex entry pairs with every fragment entry and one fragment
// entry with every vertex entry; otherwise vs_X pairs with fs_X, and an entry left without a partner
// is an error. A file with vertex entries only links each alone. The error names the file.
[[nodiscard]] std::expected<void, Error> link_shader(const Device& device, std::string_view name,
                                                     std::string_view glsl);
// The entry points link_shader finds, in order of appearance.
[[nodiscard]] std::vector<std::string> entry_points(std::string_view glsl, std::string_view prefix);

} // namespace gpu::testing
