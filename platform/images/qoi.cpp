// QOI: a 14-byte header ("qoif", big-endian width and height, 3 or 4 channels, colour space) and a
// stream of byte-aligned chunks, each naming a pixel by a 64-entry index of recent colours, a small
// difference to the previous pixel, a run of it, or its full value; 7 zero bytes and a 1 end it.
#include "platform/images/codecs.h"

#include <fmt/format.h>

#include <array>

namespace images {

namespace {

// Turns QOI bytes into pixels and back. Decoder and encoder walk the pixels in the same order and
// each track the previous pixel and a table of 64 recent colours, so a chunk can refer to them
// without storing them. Both start from opaque black and a table of zeros; a change to the start
// values, the hash or the table updates on one side must be matched on the other. The decoder
// checks sizes before allocating and bounds before it reads a chunk.
constexpr std::uint8_t op_index = 0x00, op_diff = 0x40, op_luma = 0x80, op_run = 0xC0, op_rgb = 0xFE,
                       op_rgba = 0xFF, mask_2 = 0xC0;
constexpr std::size_t header_size = 14, end_size = 8;

struct Px {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px&) const = default;
};

// The slot of a colour in the table, 0 to 63. Opaque black gives 255 * 11 = 2805, and 2805 % 64 =
// 53.
std::size_t hash(Px p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64u; }

// The shifted bytes are widened first, since a byte of 128 or more shifted by 24 would not fit an
// int. The bytes 0, 0, 1, 0 give 256.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void write_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

} // namespace

std::expected<Decoded, std::string> decode_qoi(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    // The length test comes first: it covers the header reads below and keeps data_end, the size
    // less 8, from falling below the header's 14 bytes.
    if (bytes.size() < header_size + end_size || bytes[0] != 'q' || bytes[1] != 'o' || bytes[2] != 'i' ||
        bytes[3] != 'f')
        return std::unexpected(std::string("not a QOI file"));
    const std::uint32_t width = read_be32(&bytes[4]), height = read_be32(&bytes[8]);
    const std::uint8_t channel_count = bytes[12];
    if (channel_count != 3 && channel_count != 4)
        return std::unexpected(fmt::format("a QOI file of {} channels", channel_count));
    if (auto ok = check_size(width, height, limits); !ok) return std::unexpected(ok.error());
    // A chunk of at least one byte stands for at most 62 pixels: refuse a header the data cannot fill
    // before allocating for it.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > (bytes.size() - header_size) * 62)
        return std::unexpected(std::string("the QOI data is shorter than its size says"));
    Decoded image{width, height, channel_count == 4 ? PixelType::Rgba8 : PixelType::Rgb8, {}};
    image.bytes.resize(pixels * channel_count);
    std::array<Px, 64> index{};
    for (auto& p : index) p = Px{0, 0, 0, 0};
    Px px;
    std::size_t pos = header_size, run = 0;
    const std::size_t data_end = bytes.size() - end_size;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        if (run > 0) {
            --run;
        } else {
            if (pos >= data_end) return std::unexpected(std::string("the QOI data ends early"));
            const std::uint8_t b1 = bytes[pos++];
            // The two full-value tags must be tested first: their top two bits are 11, the same as
            // a run's.
            if (b1 == op_rgb || b1 == op_rgba) {
                const std::size_t need = b1 == op_rgb ? 3 : 4;
                if (data_end - pos < need) return std::unexpected(std::string("the QOI data ends early"));
                px.r = bytes[pos], px.g = bytes[pos + 1], px.b = bytes[pos + 2];
                if (b1 == op_rgba) px.a = bytes[pos + 3];
                pos += need;
            } else if ((b1 & mask_2) == op_index) {
                px = index[b1];
            } else if ((b1 & mask_2) == op_diff) {
                // Two bits hold -2 to 1 with 2 added, and the cast wraps modulo 256. The byte 0x7A
                // holds 3, 2, 2: red goes up by 1, green and blue stay.
                px.r = static_cast<std::uint8_t>(px.r + ((b1 >> 4) & 3) - 2);
                px.g = static_cast<std::uint8_t>(px.g + ((b1 >> 2) & 3) - 2);
                px.b = static_cast<std::uint8_t>(px.b + (b1 & 3) - 2);
            } else if ((b1 & mask_2) == op_luma) {
                if (pos >= data_end) return std::unexpected(std::string("the QOI data ends early"));
                const std::uint8_t b2 = bytes[pos++];
                const int dg = (b1 & 0x3F) - 32;
                // Red and blue are stored relative to green's step, with 8 added. The bytes 0xA5
                // 0x97 give dg = 37 - 32 = 5, red 5 - 8 + 9 = 6 and blue 5 - 8 + 7 = 4.
                px.r = static_cast<std::uint8_t>(px.r + dg - 8 + ((b2 >> 4) & 0x0F));
                px.g = static_cast<std::uint8_t>(px.g + dg);
                px.b = static_cast<std::uint8_t>(px.b + dg - 8 + (b2 & 0x0F));
            } else {
                // This pixel is the run's first, so the field counts those still to come: 0xC4
                // makes five pixels in total.
                run = b1 & 0x3F;
            }
            index[hash(px)] = px;
        }
        std::uint8_t* out = &image.bytes[i * channel_count];
        out[0] = px.r, out[1] = px.g, out[2] = px.b;
        if (channel_count == 4) out[3] = px.a;
    }
    return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_qoi(const Decoded& source) {
    if (source.width == 0 || source.height == 0) return std::unexpected(std::string("the image is empty"));
    const bool alpha = channels(source.type) == 2 || channels(source.type) == 4;
    const Decoded image = convert(source, alpha ? PixelType::Rgba8 : PixelType::Rgb8);
    const std::size_t n = alpha ? 4 : 3;
    std::vector<std::uint8_t> out;
    out.reserve(header_size + image.bytes.size() / 2 + end_size);
    out.insert(out.end(), {'q', 'o', 'i', 'f'});
    write_be32(out, image.width);
    write_be32(out, image.height);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(0); // sRGB with linear alpha
    std::array<Px, 64> index{};
    for (auto& p : index) p = Px{0, 0, 0, 0};
    Px prev;
    std::size_t run = 0;
    const std::size_t count = image.bytes.size() / n;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = &image.bytes[i * n];
        // RGB pixels get the alpha that `prev` starts with, so an RGB image never takes the
        // op_rgba branch.
        const Px px{in[0], in[1], in[2], alpha ? in[3] : std::uint8_t{255}};
        if (px == prev) {
            ++run;
            // A run stops at 62, the byte 0xFD, as 63 and 64 would give the tags 0xFE and 0xFF.
            // The last pixel also ends it, since no later pixel would write it out.
            if (run == 62 || i + 1 == count) {
                out.push_back(static_cast<std::uint8_t>(op_run | (run - 1)));
                run = 0;
            }
            continue;
        }
        if (run > 0) {
            out.push_back(static_cast<std::uint8_t>(op_run | (run - 1)));
            run = 0;
        }
        const std::size_t h = hash(px);
        if (index[h] == px) {
            out.push_back(static_cast<std::uint8_t>(op_index | h));
        } else {
            index[h] = px;
            if (px.a == prev.a) {
                // The difference wraps as the decoder's addition does: from 255 to 0 is -255,
                // which becomes 1 and fits the short chunk.
                const int dr = static_cast<std::int8_t>(px.r - prev.r);
                const int dg = static_cast<std::int8_t>(px.g - prev.g);
                const int db = static_cast<std::int8_t>(px.b - prev.b);
                const int dr_dg = dr - dg, db_dg = db - dg;
                if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                    out.push_back(static_cast<std::uint8_t>(op_diff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 && db_dg <= 7) {
                    out.push_back(static_cast<std::uint8_t>(op_luma | (dg + 32)));
                    out.push_back(static_cast<std::uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
                } else {
                    out.insert(out.end(), {op_rgb, px.r, px.g, px.b});
                }
            } else {
                out.insert(out.end(), {op_rgba, px.r, px.g, px.b, px.a});
            }
        }
        prev = px;
    }
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

} // namespace images
