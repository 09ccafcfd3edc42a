// Reading and writing raster images as 8-bit RGBA.
//
// Writing takes tightly packed 8-bit RGBA rows, top row first, and picks the file format from the
// path's extension (png, jpg/jpeg, bmp, tga, gif; any case; GIF through gif.h's palette). JPEG has no alpha
// channel and drops it. Errors are short texts for the caller to embed (e.g. "writing {} failed: {}").
// Reading decodes through the shared decoder of codecs.h (any format it knows by content; the other formats
// stb_image knows, such as TGA, through stb) into 8-bit RGBA, refusing images above the limits before
// decoding them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace images {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Bmp, Tga, Gif };

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes, top row first
};

// The one decode budget of every tool, its defaults: what a tool can show and edit. No side beyond
// 16384 pixels, the largest texture every GL 4.5 device takes (no tool can show more), and at most
// 2^26 pixels (a 64-megapixel photo or an 8192 x 8192 sheet: 256 MiB as RGBA, which a tool holds
// with its texture and an undo copy). Every reader also checks the header's size against what the
// file's bytes can encode before it allocates, so a few bytes cannot ask for the whole budget.
inline constexpr std::uint64_t budget_pixels = std::uint64_t{1} << 26;
inline constexpr std::uint32_t budget_side = 16384;

struct ReadLimits {
    std::uint64_t max_pixels = budget_pixels;
    std::uint64_t max_file_bytes = std::uint64_t{1} << 30;
    std::uint32_t max_side = budget_side; // largest width or height; 0: no limit beyond max_pixels
};

// The format the path's extension names; the error says which extension is unknown.
[[nodiscard]] std::expected<ImageFormat, std::string> format_for_path(const std::filesystem::path& path);

// Encodes width x height RGBA pixels; `rgba` must hold exactly width * height * 4 bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_rgba8(ImageFormat format, std::uint32_t width, std::uint32_t height,
             std::span<const std::uint8_t> rgba);

// How hard a PNG is compressed (the other formats ignore it): Quick trades a somewhat larger file
// for an encoding several times faster, for a caller that waits on it.
enum class Effort : std::uint8_t { Small, Quick };

// Encodes in the format of the path's extension.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_for_path(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                std::span<const std::uint8_t> rgba, Effort effort = Effort::Small);

// Encodes in the format of the path's extension and writes the file in place (following links):
// for test and benchmark output only; the program's own files go through the atomic write.
[[nodiscard]] std::expected<void, std::string> write_rgba8(const std::filesystem::path& path,
                                                           std::uint32_t width, std::uint32_t height,
                                                           std::span<const std::uint8_t> rgba,
                                                           Effort effort = Effort::Small);

[[nodiscard]] std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded,
                                                             const ReadLimits& limits = {});
[[nodiscard]] std::expected<Image, std::string> read_image(const std::filesystem::path& path,
                                                           const ReadLimits& limits = {});

} // namespace images
