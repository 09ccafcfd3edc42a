// Decoded images that keep their pixel type, and the codecs that read and write them.
//
// Reading guesses the format from the content (PNG, JPEG, BMP, GIF, TIFF, WebP, QOI); writing picks
// it from an extension table. PNG goes through libpng (grey and 16-bit kept), JPEG through
// libjpeg-turbo (writing through stb), BMP through stb (run-length BMP through our own reader), GIF through our own palette writer and giflib, TIFF through libtiff, WebP through libwebp
// (lossless) and QOI through our own reader and writer. Every reader checks the header's size against
// the limits before it allocates a pixel. 16-bit samples are stored native-endian.
#pragma once

#include "platform/images/images.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace images {

enum class PixelType : std::uint8_t { Gray8, GrayAlpha8, Rgb8, Rgba8, Gray16, GrayAlpha16, Rgb16, Rgba16 };

[[nodiscard]] std::uint8_t channels(PixelType type);
[[nodiscard]] std::uint8_t bytes_per_channel(PixelType type);
[[nodiscard]] std::string_view name(PixelType type);

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelType type = PixelType::Rgba8;
    std::vector<std::uint8_t> bytes; // width * height * pixel size, top row first

    [[nodiscard]] std::size_t pixel_bytes() const { return std::size_t{channels(type)} * bytes_per_channel(type); }
    friend bool operator==(const Decoded&, const Decoded&) = default;
};

enum class Codec : std::uint8_t { Png, Jpeg, Bmp, Gif, Tiff, WebP, Qoi };

// The codec of an extension (png, jpg, jpeg, bmp, gif, tif, tiff, webp, qoi; any ASCII case).
[[nodiscard]] std::optional<Codec> codec_for_extension(std::string_view extension);
[[nodiscard]] std::optional<Codec> codec_for_path(const std::filesystem::path& path);
// The codec the first bytes announce.
[[nodiscard]] std::optional<Codec> sniff(std::span<const std::uint8_t> bytes);

// Decodes the first (or only) image of the bytes, the format guessed from the content.
[[nodiscard]] std::expected<Decoded, std::string> decode(std::span<const std::uint8_t> bytes,
                                                         const ReadLimits& limits = {});
// The same as 8-bit RGBA, as `to_rgba8` gives it; JPEG is decoded to RGBA directly.
[[nodiscard]] std::expected<Decoded, std::string> decode_rgba8(std::span<const std::uint8_t> bytes,
                                                               const ReadLimits& limits = {});
// How many images the bytes hold (frames of a GIF or an animated WebP, directories of a TIFF); 1 for
// the single-image formats; an error when the content is no known format.
[[nodiscard]] std::expected<std::size_t, std::string> image_count(std::span<const std::uint8_t> bytes);

// Encodes the image in the codec, keeping its pixel type where the format can hold it (PNG and TIFF
// every type, QOI, WebP and BMP RGB and RGBA); otherwise it is converted to the nearest type
// the format has.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode(Codec codec, const Decoded& image);

// 8-bit RGBA rows as a PNG at zlib's fastest level with no row filters, for a caller that waits on
// the file: several times quicker than `encode`, a somewhat larger file of the same pixels.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_png_quick(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Whether the bytes are a PNG whose pixels are indices into a palette.
[[nodiscard]] bool is_palette_png(std::span<const std::uint8_t> bytes);
// An 8-bit RGB or RGBA image as a palette PNG (with the alphas in a transparency chunk when any is
// below 255); an error for more than 256 colours or another pixel type.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png_palette(const Decoded& image);

// The image as 8-bit RGBA (16-bit samples keep their high byte, grey is spread to RGB).
[[nodiscard]] Decoded to_rgba8(const Decoded& image);
[[nodiscard]] Decoded convert(const Decoded& image, PixelType type);

// One composed frame of an animated GIF: the whole canvas as RGBA with its delay as a fraction of
// milliseconds.
struct GifFrame {
    Decoded image; // Rgba8, the logical screen's size
    std::uint32_t delay_numerator = 0;
    std::uint32_t delay_denominator = 1;
};
// Every frame of a GIF, each composed over the frames before it as their disposal says.
[[nodiscard]] std::expected<std::vector<GifFrame>, std::string> decode_gif_frames(std::span<const std::uint8_t> bytes,
                                                                                   const ReadLimits& limits = {});

// The QOI format, readable on its own for tests.
[[nodiscard]] std::expected<Decoded, std::string> decode_qoi(std::span<const std::uint8_t> bytes,
                                                             const ReadLimits& limits = {});
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_qoi(const Decoded& image);

// Refuses a size the file's bytes cannot encode at `pixels_per_byte`, the densest its format
// allows; every reader checks it before it allocates.
// JPEG, TIFF and WebP can repeat or skip whole blocks in a few bits; this bound is far above any
// real file of theirs.
inline constexpr std::uint64_t dense_pixels_per_byte = 16384;
[[nodiscard]] std::expected<void, std::string>
check_data(std::uint64_t width, std::uint64_t height, std::size_t file_bytes, std::uint64_t pixels_per_byte);
// Refuses a size of zero or one above the limits; shared by every reader before it allocates.
[[nodiscard]] std::expected<void, std::string> check_size(std::uint64_t width, std::uint64_t height,
                                                          const ReadLimits& limits);

} // namespace images
