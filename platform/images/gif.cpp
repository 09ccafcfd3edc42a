// GIF writing through giflib with a palette of our own: every colour exactly while there are at most
// 255 of them, otherwise a median cut to 255; pixels with alpha below 128 take one transparent
// index. Also a walk over a GIF's blocks that counts its images without decoding any.
#include "platform/images/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace images {

namespace {

// One below the 256 entries a GIF colour table can hold, so the transparent index always has a
// slot and every index still fits in a byte.
constexpr std::size_t max_colors = 255;

// Packs red, green and blue as 0xRRGGBB and drops alpha, so 255, 128, 0 gives 0xFF8000. Pixels
// that differ only in alpha share a key.
std::uint32_t rgb_key(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }

// A distinct opaque colour and the number of pixels that have it; the count weights both the
// median and the mean in `median_cut`.
struct Entry {
    std::uint32_t rgb;
    std::uint64_t count;
};

// Splits the colours into at most `limit` boxes, always cutting the box with the widest channel
// range at the median of its pixels; each box becomes its pixel-weighted mean.
std::vector<std::array<std::uint8_t, 3>> median_cut(std::vector<Entry>& colors, std::size_t limit,
                                                    std::unordered_map<std::uint32_t, std::uint8_t>& index_of) {
    // A half-open range of `colors`. The boxes partition the vector, so sorting inside one leaves
    // the others intact.
    struct Box {
        std::size_t begin, end;
    };
    auto channel = [](std::uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF); };
    // Returns the largest channel range in the box and puts its channel in `which`. On a tie the
    // earlier channel wins, red before green before blue.
    auto widest = [&](const Box& b, int& which) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (std::size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(colors[i].rgb, c));
                hi = std::max(hi, channel(colors[i].rgb, c));
            }
            if (hi - lo > best) best = hi - lo, which = c;
        }
        return best;
    };
    std::vector<Box> boxes{{0, colors.size()}};
    while (boxes.size() < limit) {
        // The size serves as "no box found", since no valid index can equal it.
        std::size_t pick = boxes.size();
        int pick_range = 0, pick_channel = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            // A box with a single colour cannot be split. A box with two or more always has a
            // range above zero, because its colours are distinct.
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int which = 0;
            const int range = widest(boxes[b], which);
            if (range > pick_range) pick = b, pick_range = range, pick_channel = which;
        }
        if (pick == boxes.size()) break;
        // A copy is needed: `boxes[pick]` is overwritten below before `box.end` is read for the
        // second half.
        Box box = boxes[pick];
        auto first = colors.begin() + static_cast<std::ptrdiff_t>(box.begin);
        auto last = colors.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::sort(first, last, [&](const Entry& a, const Entry& b) {
            return channel(a.rgb, pick_channel) < channel(b.rgb, pick_channel);
        });
        std::uint64_t total = 0;
        for (auto it = first; it != last; ++it) total += it->count;
        std::uint64_t seen = 0;
        std::size_t cut = box.begin + 1;
        // Stops at the first colour where half the pixels are reached; the loop bound leaves at
        // least one colour on the right. Counts 5, 1, 2 (total 8) cut after the first colour,
        // since 10 >= 8; counts 1, 1, 6 never reach half and cut before the last.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            seen += colors[i].count;
            cut = i + 1;
            if (seen * 2 >= total) break;
        }
        boxes[pick] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (const Box& b : boxes) {
        // `n` cannot be zero as long as `colors` is not empty: every box holds a colour and every
        // colour was counted at least once.
        std::uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (std::size_t i = b.begin; i < b.end; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(channel(colors[i].rgb, c)) * colors[i].count;
            n += colors[i].count;
            // The box's mean is pushed only after this loop, so the palette's current size is the
            // index that mean will get.
            index_of[colors[i].rgb] = static_cast<std::uint8_t>(palette.size());
        }
        palette.push_back({static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                           static_cast<std::uint8_t>(sum[2] / n)});
    }
    return palette;
}

// giflib's output callback. `UserData` is the vector passed to `EGifOpen`; returning the full size
// tells giflib that the write succeeded.
int write_to_vector(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

// Closes the encoder on early returns, dropping any close error because a failure is already being
// reported.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        if (gif) EGifCloseFile(gif, &error);
    }
};

} // namespace

// Passes over the pixels twice: first to count colours and build the palette, then to write each
// row as indices. `rgba` must hold exactly width * height * 4 bytes.
std::expected<std::vector<std::uint8_t>, std::string> encode_gif(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::unexpected(std::string("the image is empty"));
    // GIF stores its dimensions in 16-bit fields.
    if (width > 65535 || height > 65535) return std::unexpected(std::string("a GIF is at most 65535 pixels wide and high"));
    const std::size_t count = std::size_t{width} * height;
    if (rgba.size() != count * 4) return std::unexpected(std::string("the pixels do not match the size"));

    std::unordered_map<std::uint32_t, std::uint64_t> histogram;
    bool any_transparent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &rgba[i * 4];
        if (p[3] < 128) {
            any_transparent = true;
            continue;
        }
        ++histogram[rgb_key(p)];
    }
    std::vector<Entry> colors;
    colors.reserve(histogram.size());
    for (const auto& [rgb, n] : histogram) colors.push_back({rgb, n});
    // The hash map's iteration order is unspecified; sorting by key keeps the palette order
    // independent of it.
    std::sort(colors.begin(), colors.end(), [](const Entry& a, const Entry& b) { return a.rgb < b.rgb; });

    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (colors.size() <= max_colors) {
        for (const Entry& e : colors) {
            index_of[e.rgb] = static_cast<std::uint8_t>(palette.size());
            palette.push_back({static_cast<std::uint8_t>(e.rgb >> 16), static_cast<std::uint8_t>(e.rgb >> 8),
                               static_cast<std::uint8_t>(e.rgb)});
        }
    } else {
        palette = median_cut(colors, max_colors, index_of);
    }
    // The slot just after the colours, at most 255. An image with no opaque pixel has no colours,
    // so the index is 0.
    const int transparent_index = static_cast<int>(palette.size());
    if (any_transparent || palette.empty()) palette.push_back({0, 0, 0});
    // GIF colour tables have a power-of-two size from 2 to 256. Five colours give a table of 8,
    // with the spare entries black.
    int map_size = 2;
    while (map_size < static_cast<int>(palette.size())) map_size *= 2;

    std::vector<GifColorType> map_colors(static_cast<std::size_t>(map_size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i) map_colors[i] = {palette[i][0], palette[i][1], palette[i][2]};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(map_size, map_colors.data()),
                                                                    GifFreeMapObject);
    if (!map) return std::unexpected(std::string("out of memory for the GIF palette"));

    // Declared before `gif` so that it outlives it: closing the encoder can still write into this
    // vector.
    std::vector<std::uint8_t> out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, write_to_vector, &error));
    if (!gif) return std::unexpected(std::string(GifErrorString(error)));
    auto failed = [&]() { return std::unexpected(std::string(GifErrorString(gif->Error))); };
    // Selects GIF89a, the version that defines the graphics control extension used for
    // transparency.
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), static_cast<int>(width), static_cast<int>(height), 8, 0, map.get()) == GIF_ERROR)
        return failed();
    // A graphics control block applies to the image that follows it, so it must be written before
    // the image descriptor.
    if (any_transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = transparent_index;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) return failed();
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) == GIF_ERROR)
        return failed();
    std::vector<GifPixelType> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            // The alpha threshold must match the one in the counting pass; otherwise `at` would
            // throw for a colour that was never indexed.
            row[x] = p[3] < 128 ? static_cast<GifPixelType>(transparent_index) : index_of.at(rgb_key(p));
        }
        if (EGifPutLine(gif.get(), row.data(), static_cast<int>(width)) == GIF_ERROR) return failed();
    }
    // Closing writes the end of the file and can fail, so it is done by hand to report the error.
    // Releasing first keeps the deleter from closing it again.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) return std::unexpected(std::string(GifErrorString(error)));
    return out;
}

// Gives no count for a broken file, although `gif_layout` still returns the images it found before
// the break.
std::optional<std::size_t> gif_image_count(std::span<const std::uint8_t> bytes) {
    auto layout = gif_layout(bytes);
    if (!layout || layout->broken) return std::nullopt;
    return layout->images.size();
}

// Walks the blocks by their lengths without decompressing. Content that is not a GIF gives
// nullopt; a malformed or truncated block gives a layout marked `broken`. The first 13 bytes are
// the signature and the logical screen descriptor.
std::optional<GifLayout> gif_layout(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 13 || std::memcmp(bytes.data(), "GIF", 3) != 0) return std::nullopt;
    std::size_t pos = 13;
    // The top bit says a table is present and the low three bits give its size, three bytes per
    // entry: 0x80 means 2 entries or 6 bytes, 0x87 means 256 entries or 768 bytes.
    auto color_table = [](std::uint8_t flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
    pos += color_table(bytes[10]);
    // Sub-blocks: a length byte, that many bytes, until a zero length. Each step moves forward; the
    // bytes held are counted as far as the file goes.
    std::size_t held = 0;
    // Returns true at the zero-length terminator and false when the bytes run out first. `pos` can
    // then lie past the end, so callers must test the result before reading on.
    auto skip_blocks = [&]() {
        held = 0;
        while (pos < bytes.size()) {
            const std::size_t n = bytes[pos++];
            if (n == 0) return true;
            held += std::min(n, bytes.size() - pos);
            pos += n;
        }
        return false;
    };
    GifLayout layout;
    auto broken = [&]() {
        layout.broken = true;
        return layout;
    };
    while (pos < bytes.size()) {
        const std::uint8_t kind = bytes[pos++];
        if (kind == 0x3B) return layout;
        if (kind == 0x21) {
            if (pos >= bytes.size()) return broken();
            ++pos; // the label
            if (!skip_blocks()) return broken();
        } else if (kind == 0x2C) {
            // The nine descriptor bytes after the separator: left, top, width and height as
            // little-endian 16-bit values, then the flags. Width bytes 0x40 0x01 read as 320.
            if (pos + 9 > bytes.size()) return broken();
            const std::uint8_t flags = bytes[pos + 8];
            GifImageInfo image{static_cast<std::uint16_t>(bytes[pos + 4] | bytes[pos + 5] << 8),
                               static_cast<std::uint16_t>(bytes[pos + 6] | bytes[pos + 7] << 8), 0};
            pos += 9 + color_table(flags);
            ++pos; // the LZW code size
            const bool whole = pos <= bytes.size() && skip_blocks();
            image.data_bytes = held;
            // Recorded before the check, so an image whose data is cut short is still listed in
            // the broken layout.
            layout.images.push_back(image);
            if (!whole) return broken();
        } else {
            return broken();
        }
    }
    // A file cut short after whole images still holds them; decoders show what is there.
    return layout;
}

} // namespace images
