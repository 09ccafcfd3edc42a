// Run-length BMP (8-bit and 4-bit palette indices), which stb does not read.
#include "platform/images/bmp_rle.h"

#include <fmt/format.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace images {

namespace {

std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

constexpr std::uint32_t rle8 = 1, rle4 = 2;
// One run of two bytes gives at most 255 pixels; a little more is left for the skips.
constexpr std::uint64_t rle_pixels_per_byte = 256;

} // namespace

bool is_rle_bmp(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 34 || bytes[0] != 'B' || bytes[1] != 'M' || le(bytes, 14, 4) < 40) return false;
    const std::uint32_t compression = le(bytes, 30, 4), bits = le(bytes, 28, 2);
    return (compression == rle8 && bits == 8) || (compression == rle4 && bits == 4);
}

std::expected<Decoded, std::string> decode_rle_bmp(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    if (!is_rle_bmp(bytes) || bytes.size() < 54) return std::unexpected(std::string("not a run-length BMP"));
    const std::uint32_t header = le(bytes, 14, 4), offset = le(bytes, 10, 4);
    const std::int32_t width = static_cast<std::int32_t>(le(bytes, 18, 4));
    const std::int32_t height = static_cast<std::int32_t>(le(bytes, 22, 4));
    const bool four = le(bytes, 30, 4) == rle4;
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return std::unexpected(fmt::format("a BMP of {} x {} pixels is empty", width, height));
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    const bool bottom_up = height > 0;
    if (auto ok = check_size(w, h, limits); !ok) return std::unexpected(ok.error());
    if (auto ok = check_data(w, h, bytes.size(), rle_pixels_per_byte); !ok) return std::unexpected(ok.error());
    // The palette: as many entries as the header says are used (all 2^bits when it says 0), blue,
    // green, red and a spare byte each, between the headers and the pixels.
    const std::uint32_t most = four ? 16 : 256;
    std::uint32_t colours = le(bytes, 46, 4);
    if (colours == 0 || colours > most) colours = most;
    const std::uint64_t palette_at = 14 + std::uint64_t{header};
    if (palette_at > bytes.size() || offset > bytes.size() || offset < palette_at)
        return std::unexpected(std::string("the BMP's pixels lie outside the file"));
    colours = static_cast<std::uint32_t>(std::min<std::uint64_t>(colours, (offset - palette_at) / 4));
    if (colours == 0) return std::unexpected(std::string("the BMP has no palette"));
    std::uint8_t palette[256][3] = {};
    for (std::uint32_t i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = bytes[palette_at + i * 4 + static_cast<std::uint32_t>(2 - c)];

    // Pixels the runs skip (by a jump or an early end of a line or of the picture) stay transparent.
    std::vector<std::uint8_t> rgba(w * h * 4, 0);
    bool skipped = false;
    std::uint64_t x = 0, row = 0; // row counts from the first one stored
    auto put = [&](std::uint8_t index) {
        if (x < w && row < h) {
            const std::uint64_t y = bottom_up ? h - 1 - row : row;
            std::uint8_t* p = &rgba[(y * w + x) * 4];
            const std::uint8_t* c = palette[index < colours ? index : 0];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
        ++x;
    };
    std::size_t at = offset;
    bool ended = false;
    while (!ended && row < h && at + 1 < bytes.size()) {
        const std::uint8_t count = bytes[at], value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(four ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        switch (value) {
        case 0: // end of the line
            if (x < w) skipped = true;
            x = 0;
            ++row;
            break;
        case 1: // end of the picture
            ended = true;
            break;
        case 2: // a jump right and up
            if (at + 1 >= bytes.size()) {
                ended = true;
                break;
            }
            skipped = true;
            x += bytes[at];
            row += bytes[at + 1];
            at += 2;
            break;
        default: { // `value` indices as they are, padded to whole 16-bit words
            const std::size_t length = four ? (value + 1u) / 2u : value;
            if (at + length > bytes.size()) return std::unexpected(std::string("the BMP's pixel data is cut short"));
            for (int i = 0; i < value; ++i)
                put(four ? static_cast<std::uint8_t>(i % 2 == 0 ? bytes[at + i / 2] >> 4 : bytes[at + i / 2] & 0x0F)
                         : bytes[at + static_cast<std::size_t>(i)]);
            at += length + length % 2;
            break;
        }
        }
    }
    if (row < h && !(row == h - 1 && x >= w)) skipped = true;
    if (skipped) return Decoded{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), PixelType::Rgba8, std::move(rgba)};
    Decoded rgb{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), PixelType::Rgb8, std::vector<std::uint8_t>(w * h * 3)};
    for (std::uint64_t i = 0; i < w * h; ++i) std::memcpy(&rgb.bytes[i * 3], &rgba[i * 4], 3);
    return rgb;
}

} // namespace images
