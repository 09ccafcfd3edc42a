// The codecs behind `images::decode` and `images::encode`. Each reader looks at the header's size
// first and refuses it against the limits before any pixel memory is taken.
#include "platform/images/codecs.h"
#include "platform/images/bmp_rle.h"

#include "platform/images/gif.h"
#include "platform/images/jpeg.h"

#include <gif_lib.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <cstdlib>

namespace images {

// Turns image files held in memory into `Decoded` pixel buffers and back. On reading, `sniff`
// picks the format from the leading bytes, the format's reader takes the declared size from its
// library, and `check_size` then `check_data` must pass before the pixels are allocated; what
// remains is mostly adapting libpng, libtiff and giflib callbacks to spans and vectors. On
// writing, `encode` checks the buffer against its dimensions, then uses `convert` where a format
// takes fewer pixel types. Failures come back as text in `std::expected`. The state shared between
// calls is libtiff's handlers and a per-thread copy of its last message.
std::uint8_t channels(PixelType type) {
    switch (type) {
    case PixelType::Gray8:
    case PixelType::Gray16: return 1;
    case PixelType::GrayAlpha8:
    case PixelType::GrayAlpha16: return 2;
    case PixelType::Rgb8:
    case PixelType::Rgb16: return 3;
    case PixelType::Rgba8:
    case PixelType::Rgba16: return 4;
    }
    // Reached only for a value outside the enumeration, since the switch names each type in use
    // here.
    return 4;
}

// Gives 2 for the four 16-bit types and 1 for the rest, so `channels(t) * bytes_per_channel(t)` is
// the size of a pixel: Rgb16 gives 3 * 2 = 6 bytes.
std::uint8_t bytes_per_channel(PixelType type) {
    return type == PixelType::Gray16 || type == PixelType::GrayAlpha16 || type == PixelType::Rgb16 ||
                   type == PixelType::Rgba16
               ? 2
               : 1;
}

// Looks the text up by the enumerator's number, so the table must keep the enumeration's order; a
// new pixel type needs its entry at the matching place. The views point at literals and stay valid
// for the whole run.
std::string_view name(PixelType type) {
    constexpr std::string_view names[] = {"8-bit grey",  "8-bit grey with alpha",  "8-bit RGB",  "8-bit RGBA",
                                          "16-bit grey", "16-bit grey with alpha", "16-bit RGB", "16-bit RGBA"};
    return names[static_cast<int>(type)];
}

namespace {

// Inverse of `channels` and `bytes_per_channel`. Counts outside 1 to 4 are clamped so that the
// cast lands on a real enumerator: 3 channels at 16 bits give 3 - 1 + 4 = 6, which is Rgb16.
PixelType type_of(int channel_count, bool sixteen) {
    const int index = std::clamp(channel_count, 1, 4) - 1 + (sixteen ? 4 : 0);
    return static_cast<PixelType>(index); // the enumeration lists the 8-bit types first, by channel count
}

// Changes ASCII letters only and does not consult the locale, so extensions compare the same on
// every system; bytes above 127 pass through as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length test comes first, so a file shorter than the magic gives false and nothing past its
// end is read. A magic with a zero byte inside needs an explicit length, as a plain literal would
// be cut at that byte.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Asks for the exact byte count, neither more nor less, because the encoders step through the rows
// by a stride computed from the width and type alone. A 10 x 2 Rgb8 image must bring 10 * 2 * 3 =
// 60 bytes.
std::expected<void, std::string> check_buffer(std::size_t size, std::uint32_t w, std::uint32_t h, PixelType t) {
    if (size != std::size_t{w} * h * channels(t) * bytes_per_channel(t))
        return std::unexpected(fmt::format("{} bytes are no {} x {} image of {}", size, w, h, name(t)));
    return {};
}

// ---- PNG through libpng ----

struct PngReader {
    // A view of the caller's file, which must outlive the reader.
    std::span<const std::uint8_t> bytes;
    // Bytes already handed to libpng. It stays at or below `bytes.size()`, which keeps the
    // subtraction in `png_read_memory` from wrapping.
    std::size_t pos = 0;
    // libpng's message, written by `png_error_handler` just before the jump and read after it.
    std::string error;
};

// libpng requires that its error function does not return. The message is copied into the string
// given when the struct was created, then the long jump lands at the `setjmp` of `decode_png` or
// `write_png`. Both register a plain `std::string` here, so the cast fits readers and writers
// alike.
void png_error_handler(png_structp png, png_const_charp message) {
    if (auto* reader = static_cast<std::string*>(png_get_error_ptr(png))) *reader = message;
    png_longjmp(png, 1);
}
// Warnings are dropped: libpng carries on after them, and printing to stderr would be its default.
void png_warning_handler(png_structp, png_const_charp) {}

// Supplies exactly `length` bytes or fails, since libpng's read callback has no way to report a
// short read. On too little data `png_error` jumps away, so the copy below it is not reached.
void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (r->bytes.size() - r->pos < length) png_error(png, "the PNG data ends early");
    std::memcpy(out, r->bytes.data() + r->pos, length);
    r->pos += length;
}

// The reading steps, kept out of the function that holds the setjmp so that no local of theirs
// lives across it.
std::expected<void, std::string> read_png_rows(png_structp png, png_infop info, const ReadLimits& limits,
                                               std::size_t file_bytes, Decoded& image,
                                               std::vector<png_bytep>& rows) {
    // Reads the chunks up to the first image data, which is enough to know the size, depth and
    // colour type before any row is decoded.
    png_read_info(png, info);
    const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (auto ok = check_size(w, h, limits); !ok) return ok;
    const int depth = png_get_bit_depth(png, info), color = png_get_color_type(png, info);
    // The transformations that follow bring the many PNG layouts to one of the eight pixel types:
    // palettes become RGB, grey of 1, 2 or 4 bits becomes 8-bit, and a tRNS chunk becomes an alpha
    // channel. A palette file with tRNS therefore ends as Rgba8. They must be requested before
    // `png_read_update_info`, which works out the resulting row layout.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples with the high byte first.
    if (depth == 16) png_set_swap(png); // native little-endian samples
    // Makes libpng gather the passes of an interlaced file into whole rows, so `png_read_image`
    // fills the same buffer for both kinds.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = w;
    image.height = h;
    // Asked after the update, so channels and depth are those of the transformed rows and not
    // those in the file's header.
    image.type = type_of(png_get_channels(png, info), png_get_bit_depth(png, info) == 16);
    const std::size_t stride = png_get_rowbytes(png, info);
    // The row size libpng will write must equal the one our pixel type implies. If a
    // transformation left another layout, rows would overlap or run past the buffer.
    if (stride != std::size_t{w} * image.pixel_bytes()) return std::unexpected(std::string("unexpected PNG row size"));
    // Rows of one bit per pixel at deflate's best.
    if (auto ok = check_data(w, h, file_bytes, 1032 * 8); !ok) return ok;
    // First pixel memory of the PNG path, taken after both the declared size and the file's length
    // were checked. The row pointers below point into this vector, so it must not be resized again
    // before `png_read_image` is done.
    image.bytes.resize(stride * h);
    rows.resize(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = image.bytes.data() + stride * y;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file that breaks off after its pixels is still reported
    // through the error jump.
    png_read_end(png, nullptr);
    return {};
}

// Sets up libpng and owns the place its errors jump to; `read_png_rows` does the work. The image
// and the row pointers are declared ahead of the `setjmp` and passed in by reference, so the long
// jump skips no destructor of theirs and they are released by the ordinary return.
std::expected<Decoded, std::string> decode_png(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    PngReader reader{bytes, 0, {}};
    // Two contexts are registered: the error string here, and the whole reader as the input source
    // in `png_set_read_fn`. Each callback casts back to its own one, so they must not be swapped.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.error, png_error_handler,
                                             png_warning_handler);
    if (!png) return std::unexpected(std::string("libpng could not start"));
    png_infop info = png_create_info_struct(png);
    Decoded image;
    std::vector<png_bytep> rows;
    std::expected<void, std::string> done;
    // Zero on the first pass; non-zero when `png_error_handler` jumps back, and then the libpng
    // structs are freed here because the normal path below was left midway.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected(reader.error.empty() ? std::string("the PNG data is broken") : reader.error);
    }
    png_set_read_fn(png, &reader, png_read_memory);
    done = read_png_rows(png, info, limits, bytes.size(), image, rows);
    // Runs for success and for a refusal by the limits alike, since `read_png_rows` reports a
    // refusal by returning and not by jumping.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!done) return std::unexpected(done.error());
    return image;
}

// Appends to the output vector. The order of libpng's calls is the order of the file, as a PNG is
// written front to back without seeking.
void png_write_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered between libpng and the vector. Passing a function of our own keeps libpng
// from using its default, which flushes a stdio file.
void png_flush_memory(png_structp) {}

// A PNG in memory: `write` sets the header and writes the rows on a fresh libpng writer. What it
// holds must live outside it, as a libpng error leaves it by a long jump.
template <class Write> std::expected<std::vector<std::uint8_t>, std::string> write_png(Write&& write) {
    std::vector<std::uint8_t> out;
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_error_handler, png_warning_handler);
    if (!png) return std::unexpected(std::string("libpng could not start"));
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(error.empty() ? std::string("the PNG could not be written") : error);
    }
    png_set_write_fn(png, &out, png_write_memory, png_flush_memory);
    write(png, info);
    // Writes the closing chunk, so it has to follow the last row that `write` produced and come
    // before the struct is destroyed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// `quick`: zlib's fastest level and no row filters, for a caller that waits on the file.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 PixelType type, std::span<const std::uint8_t> bytes,
                                                                 bool quick) {
    return write_png([&](png_structp png, png_infop info) {
        // Indexed by channel count less one: Rgba8 has 4 channels and takes entry 3.
        static constexpr int color_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                              PNG_COLOR_TYPE_RGB_ALPHA};
        png_set_IHDR(png, info, width, height, bytes_per_channel(type) * 8, color_types[channels(type) - 1],
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (quick) {
            // Both settings must be made before the first row is written, when the compressor is
            // started. Leaving the filters out saves the per-row choice among them at the price of
            // a larger file.
            png_set_compression_level(png, 1);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        }
        png_write_info(png, info);
        // Turns native little-endian samples into PNG's big-endian order. It follows
        // `png_write_info` because libpng takes write transformations after the header is out.
        if (bytes_per_channel(type) == 2) png_set_swap(png);
        const std::size_t stride = std::size_t{width} * channels(type) * bytes_per_channel(type);
        // The cast only satisfies libpng's older signature; the span is read a row at a time and
        // stays unchanged.
        for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(bytes.data() + stride * y));
    });
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Decoded& image) {
    return encode_png(image.width, image.height, image.type, image.bytes, false);
}

} // namespace

// Answers from the header alone, without starting libpng. The offsets add up as 8 bytes of
// signature, 4 of chunk length and 4 of chunk name, so IHDR's data begins at 16 and its 10th byte
// is at 16 + 9 = 25.
bool is_palette_png(std::span<const std::uint8_t> bytes) {
    // The signature, then the IHDR chunk: its colour type is the 10th byte of its data.
    return sniff(bytes) == Codec::Png && starts_with(bytes, "IHDR", 12) && bytes.size() > 25 &&
           bytes[25] == PNG_COLOR_TYPE_PALETTE;
}

// Builds the palette in one pass over the pixels, giving each new colour the next free index, then
// writes one index byte per pixel. It does not reduce colours: the 257th distinct one makes it
// fail, and colours that differ only in alpha count separately.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_palette(const Decoded& image) {
    if (image.type != PixelType::Rgb8 && image.type != PixelType::Rgba8)
        return std::unexpected(fmt::format("a palette holds 8-bit colours, not {}", name(image.type)));
    const std::size_t n = channels(image.type);
    const std::size_t count = std::size_t{image.width} * image.height;
    if (image.bytes.size() < count * n) return std::unexpected(std::string("the image has too few bytes"));
    // Colours in the order met, each packed as RGBA.
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> indices(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.bytes.data() + i * n;
        // Red goes in the top byte and alpha in the lowest, with RGB pixels taken as opaque: pure
        // red without alpha becomes 0xFF0000FF. The palette loop below unpacks in the same order.
        const std::uint32_t c = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                                (n == 4 ? p[3] : 255u);
        // With 256 colours already held, the index of another new one would wrap to 0 in the cast;
        // the size test just below returns before that index is used.
        auto [it, fresh] = index_of.try_emplace(c, static_cast<std::uint8_t>(colours.size()));
        if (fresh) {
            if (colours.size() == 256) return std::unexpected(std::string("more than 256 colours"));
            colours.push_back(c);
        }
        indices[i] = it->second;
    }
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (std::uint32_t c : colours) {
        // PNG keeps the two halves apart: PLTE holds the RGB triples and tRNS the alphas, matched
        // by position, so both lists are filled in step.
        palette.push_back({static_cast<png_byte>(c >> 24), static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8)});
        alphas.push_back(static_cast<png_byte>(c));
    }
    // Only the entries up to the last translucent one need an alpha.
    while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
    return write_png([&](png_structp png, png_infop info) {
        // Eight bits per index whatever the number of colours, so a row is exactly `width` bytes
        // of `indices` and needs no packing.
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Palette and alphas must be set before `png_write_info`, which writes them ahead of the
        // image data.
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < image.height; ++y)
            png_write_row(png, indices.data() + std::size_t{image.width} * y);
    });
}

namespace {

// ---- BMP through stb ----

std::expected<Decoded, std::string> decode_stb(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    // stb takes the length as an int, so a larger file would be cut or turn negative in the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string("the file is too large"));
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, n = 0;
    // Parses the header only. The size it gives is checked before stb is allowed to allocate for
    // the pixels.
    if (stbi_info_from_memory(bytes.data(), size, &w, &h, &n) == 0)
        return std::unexpected(fmt::format("not a readable image: {}", stbi_failure_reason()));
    // A negative dimension is raised to 0 and so refused as empty, where a plain cast would make
    // it a huge unsigned number. Past this point both are positive, which makes the casts in
    // `check_data` sound.
    if (auto ok = check_size(static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)),
                             limits);
        !ok)
        return std::unexpected(ok.error());
    // A BMP stores at least one bit of every pixel.
    const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    if (auto ok = check_data(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), bytes.size(),
                             bmp ? 8 : dense_pixels_per_byte);
        !ok)
        return std::unexpected(ok.error());
    // The final 0 asks for the channel count as stored, which stb reports in `n`. The buffer comes
    // from stb's allocator, hence its own free function as the deleter.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes.data(), size, &w, &h, &n, 0),
                                                     stbi_image_free);
    if (!pixels) return std::unexpected(fmt::format("the image could not be decoded: {}", stbi_failure_reason()));
    Decoded image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), type_of(n, false), {}};
    // Copied into a vector because a `Decoded` owns its bytes in one and a vector cannot take over
    // stb's memory. The load gives 8-bit samples, so a pixel is `n` bytes.
    image.bytes.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * std::size_t(n));
    return image;
}

// stb's write callback, called repeatedly with pieces of the file; `context` is the output vector
// passed to the encoder call in `encode`.
void stb_append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* b = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

// ---- TIFF through libtiff, on memory ----

struct TiffMemory {
    // The growing file when writing; left empty when reading, where `input` is used without
    // copying it.
    std::vector<std::uint8_t> data;
    std::span<const std::uint8_t> input;
    bool writing = false;
    // May lie past the end after a seek. A read there gives nothing, and a write fills the gap
    // with zeros first.
    std::uint64_t pos = 0;
    [[nodiscard]] std::uint64_t size() const { return writing ? data.size() : input.size(); }
};

// Gives fewer bytes than asked near the end and 0 at or past it, as a file read does; libtiff then
// decides whether the short count is an error. The position test also guards the subtraction that
// follows from wrapping.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    const std::uint8_t* src = m->writing ? m->data.data() : m->input.data();
    if (n < 0 || m->pos >= m->size()) return 0;
    const auto count = static_cast<tmsize_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), m->size() - m->pos));
    std::memcpy(buf, src + m->pos, static_cast<std::size_t>(count));
    m->pos += static_cast<std::uint64_t>(count);
    return count;
}
// Overwrites in place where data exists and grows the vector only past its end. Both are needed
// because libtiff goes back to fill in offsets after it has written the data they point to.
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<TiffMemory*>(h);
    // Refuses writes on a file opened for reading, whose bytes are the caller's and const.
    if (!m->writing || n < 0) return -1;
    const auto count = static_cast<std::size_t>(n);
    if (m->pos + count > m->data.size()) m->data.resize(static_cast<std::size_t>(m->pos) + count);
    std::memcpy(m->data.data() + m->pos, buf, count);
    m->pos += count;
    return n;
}
// `toff_t` is unsigned, so a step backwards arrives as a very large number and the addition wraps
// round to the right place: from 100, an offset of -20 gives 80. The position is not bounded here;
// reading and writing deal with one past the end.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size() : 0;
    m->pos = base + off;
    return m->pos;
}
// The memory belongs to the caller of `open_tiff`, so there is nothing to release.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory*>(h)->size(); }
// Returning 0 says that the file cannot be mapped, so libtiff goes through `tiff_read`.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Per thread, because libtiff's error handler is global to the process while several threads may
// be decoding. It is cleared at each open and keeps only the latest message.
thread_local std::string tiff_last_error;
void tiff_error_handler(const char*, const char* format, va_list args) {
    char buffer[512];
    // Cuts a long message to 511 characters and ends it with a zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    tiff_last_error = buffer;
}

using TiffPtr = std::unique_ptr<TIFF, void (*)(TIFF*)>;

// `memory` is kept by address as the handle for the callbacks, so it must outlive the returned
// pointer and stay where it is. Callers declare it first, which destroys it last. A failed open
// gives a null pointer, and the reason is then in `tiff_last_error`.
TiffPtr open_tiff(TiffMemory& memory, const char* mode) {
    TIFFSetErrorHandler(tiff_error_handler);
    TIFFSetWarningHandler(nullptr);
    tiff_last_error.clear();
    return {TIFFClientOpen("memory", mode, &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                           tiff_map, tiff_unmap),
            TIFFClose};
}

// Prefers libtiff's own message and uses `fallback` when a call failed without leaving one.
std::string tiff_error(std::string_view fallback) {
    return tiff_last_error.empty() ? std::string(fallback) : tiff_last_error;
}

// The buffers libtiff and we take for the rows or the tiles, from libtiff's own sizes: a tile is
// held whole whatever part of it the image covers, and a row's size grows with the samples of a
// pixel, which the budget of pixels alone does not see.
std::expected<void, std::string> check_tiff_buffers(TIFF* tiff, std::uint32_t h, std::size_t file_bytes,
                                                    const ReadLimits& limits) {
    // The most a pixel of ours holds: 16-bit RGBA.
    const std::uint64_t budget_bytes = limits.max_pixels * 8;
    // `h` must be non-zero by now, as the branch for rows divides by it; `decode_tiff` calls
    // `check_size` first. With a limit of 1,000,000 pixels the budget is 8,000,000 bytes, so an
    // image 1000 rows high may have rows of up to 8000 bytes.
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
        // A tile's dimensions are declared apart from the image's, so a tiny image may name an
        // enormous tile. They go through the same two checks as an image would.
        if (auto ok = check_size(tw, th, limits); !ok) return std::unexpected("a TIFF tile: " + ok.error());
        if (auto ok = check_data(tw, th, file_bytes, dense_pixels_per_byte); !ok)
            return std::unexpected("a TIFF tile: " + ok.error());
        if (static_cast<std::uint64_t>(TIFFTileSize64(tiff)) > budget_bytes)
            return std::unexpected(fmt::format("a TIFF tile of {} bytes is above the limit", TIFFTileSize64(tiff)));
    } else if (static_cast<std::uint64_t>(TIFFScanlineSize64(tiff)) > budget_bytes / h) {
        return std::unexpected(fmt::format("TIFF rows of {} bytes are above the limit", TIFFScanlineSize64(tiff)));
    }
    return {};
}

// Tiles as stored, each copied into its place and cut at the right and bottom edges: libtiff's
// RGBA conversion scrambles the rows of tiled grey with alpha.
// The tile's size was checked against the limits with the file's other buffers.
std::expected<Decoded, std::string> read_tiles(TIFF* tiff, std::uint32_t w, std::uint32_t h, PixelType type) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
    Decoded image{w, h, type, {}};
    const std::size_t pixel = image.pixel_bytes(), tile_stride = std::size_t{tw} * pixel;
    // The copy below assumes tightly packed pixels of `type`. A tile size that disagrees means
    // another layout, and the offsets would be wrong.
    if (static_cast<std::size_t>(TIFFTileSize(tiff)) != tile_stride * th)
        return std::unexpected(std::string("unexpected TIFF tile size"));
    // One tile's buffer serves for all of them, overwritten by each read.
    std::vector<std::uint8_t> tile(tile_stride * th);
    image.bytes.resize(std::size_t{w} * h * pixel);
    for (std::uint32_t y = 0; y < h; y += th)
        for (std::uint32_t x = 0; x < w; x += tw) {
            if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0)
                return std::unexpected(tiff_error("the TIFF tiles could not be read"));
            // The part of the tile inside the image. At a width of 100 with tiles of 64, the
            // second column starts at x = 64 and copies min(64, 36) = 36 pixels per row; the
            // padding to its right is left behind.
            const std::size_t row_bytes = std::size_t{std::min(tw, w - x)} * pixel;
            for (std::uint32_t r = 0; r < th && y + r < h; ++r)
                std::memcpy(image.bytes.data() + (std::size_t{y + r} * w + x) * pixel,
                            tile.data() + r * tile_stride, row_bytes);
        }
    return image;
}

// Picks one of three ways to the pixels: tiles or rows copied as stored when the layout matches
// one of our types, and libtiff's conversion to RGBA otherwise. Only the file's first directory is
// read; `image_count` tells how many there are.
std::expected<Decoded, std::string> decode_tiff(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    TiffMemory memory{{}, bytes, false, 0};
    // The `m` turns memory mapping off, in line with `tiff_map`.
    TiffPtr tiff = open_tiff(memory, "rm");
    if (!tiff) return std::unexpected(tiff_error("not a readable TIFF file"));
    std::uint32_t w = 0, h = 0;
    // The initial values stand where a tag is absent. A missing width or height stays 0 and is
    // refused by `check_size` as empty.
    std::uint16_t samples = 1, depth = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &depth);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    // These three checks run in this order ahead of any pixel allocation: the size first, as it
    // rules out a zero height, then the size against the file's length, then libtiff's own
    // buffers.
    if (auto ok = check_size(w, h, limits); !ok) return std::unexpected(ok.error());
    if (auto ok = check_data(w, h, bytes.size(), dense_pixels_per_byte); !ok)
        return std::unexpected(ok.error());
    if (auto ok = check_tiff_buffers(tiff.get(), h, bytes.size(), limits); !ok) return std::unexpected(ok.error());
    // Two grey samples are taken as grey and alpha, four RGB samples as RGBA. Grey where 0 means
    // white is not included and goes to the conversion at the end, which turns it the right way
    // round.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    if ((grey || rgb) && (depth == 8 || depth == 16) && planar == PLANARCONFIG_CONTIG &&
        TIFFIsTiled(tiff.get()))
        return read_tiles(tiff.get(), w, h, type_of(samples, depth == 16));
    if ((grey || rgb) && (depth == 8 || depth == 16) && planar == PLANARCONFIG_CONTIG) {
        // The samples as stored: grey and 16-bit survive.
        Decoded image{w, h, type_of(samples, depth == 16), {}};
        const std::size_t stride = std::size_t{w} * image.pixel_bytes();
        // The rows are read straight into the image, so libtiff's row size must match the stride
        // exactly or one row would write into the next.
        if (static_cast<std::size_t>(TIFFScanlineSize(tiff.get())) != stride)
            return std::unexpected(std::string("unexpected TIFF row size"));
        image.bytes.resize(stride * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tiff.get(), image.bytes.data() + stride * y, y, 0) < 0)
                return std::unexpected(tiff_error("the TIFF rows could not be read"));
        }
        return image;
    }
    // Anything else (palettes, YCbCr, separate planes, odd depths) through libtiff's RGBA conversion.
    Decoded image{w, h, PixelType::Rgba8, {}};
    image.bytes.resize(std::size_t{w} * h * 4);
    // The 0 at the end tells libtiff to go on after a decoding error where it can, and the
    // orientation asks for the top row first, where its plain RGBA call starts at the bottom.
    if (TIFFReadRGBAImageOriented(tiff.get(), w, h, reinterpret_cast<std::uint32_t*>(image.bytes.data()),
                                  ORIENTATION_TOPLEFT, 0) == 0)
        return std::unexpected(tiff_error("the TIFF image could not be decoded"));
    // The packed words hold R in the lowest byte, which on this little-endian machine is already RGBA.
    return image;
}

// Writes deflate-compressed strips into memory, keeping the pixel type, 16-bit samples included.
// The samples go out in native byte order, which libtiff records in the header.
std::expected<std::vector<std::uint8_t>, std::string> encode_tiff(const Decoded& image) {
    TiffMemory memory{{}, {}, true, 0};
    {
        // Lives in a block of its own because closing writes the directory and the last strip.
        // Only after the closing brace does `memory.data` hold a complete file that can be
        // returned.
        TiffPtr tiff = open_tiff(memory, "w");
        if (!tiff) return std::unexpected(tiff_error("the TIFF could not be started"));
        const int n = channels(image.type);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, n);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, bytes_per_channel(image.type) * 8);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, n <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // Without this tag a reader would not know what the sample beyond grey or RGB means. It is
        // declared as alpha that the colours have not been multiplied by.
        if (n == 2 || n == 4) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Zero lets libtiff choose a strip height. It works from the row size, so the width,
        // samples and depth must be set before.
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
        const std::size_t stride = std::size_t{image.width} * image.pixel_bytes();
        std::vector<std::uint8_t> row(stride);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            // libtiff takes a writable buffer and may alter it while encoding, so each row is
            // copied and the caller's const image stays as it was.
            std::memcpy(row.data(), image.bytes.data() + stride * y, stride);
            if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
                return std::unexpected(tiff_error("the TIFF rows could not be written"));
        }
    }
    // `std::move` is needed because a member is not moved out of a local by itself on return;
    // without it the whole file would be copied.
    return std::move(memory.data);
}

// ---- WebP through libwebp ----

std::expected<Decoded, std::string> decode_webp(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    WebPBitstreamFeatures features;
    // Reads the header only: dimensions, alpha and whether there is animation, all needed before
    // choosing a decoder. For an animated file the dimensions are those of the canvas.
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return std::unexpected(std::string("not a readable WebP file"));
    if (auto ok = check_size(static_cast<std::uint32_t>(std::max(features.width, 0)),
                             static_cast<std::uint32_t>(std::max(features.height, 0)), limits);
        !ok)
        return std::unexpected(ok.error());
    if (auto ok =
            check_data(static_cast<std::uint64_t>(features.width),
                       static_cast<std::uint64_t>(features.height), bytes.size(), dense_pixels_per_byte);
        !ok)
        return std::unexpected(ok.error());
    const bool alpha = features.has_alpha != 0;
    if (features.has_animation) {
        // The first frame, composed by the demuxer's animation decoder.
        WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        // Four bytes per pixel with R first, which is the layout of Rgba8. An animated file gives
        // that type even when it declares no alpha.
        options.color_mode = MODE_RGBA;
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                             WebPAnimDecoderDelete);
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        WebPAnimInfo info;
        // The condition runs left to right and stops at the first failure, so the info and the
        // frame are asked only of a decoder that exists.
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
            !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
            return std::unexpected(std::string("the animated WebP could not be decoded"));
        if (auto ok = check_size(info.canvas_width, info.canvas_height, limits); !ok) return std::unexpected(ok.error());
        Decoded image{info.canvas_width, info.canvas_height, PixelType::Rgba8, {}};
        // `frame` points into a buffer owned by the decoder, which goes away on return, so the
        // pixels are copied out.
        image.bytes.assign(frame, frame + std::size_t{info.canvas_width} * info.canvas_height * 4);
        return image;
    }
    Decoded image{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                  alpha ? PixelType::Rgba8 : PixelType::Rgb8, {}};
    image.bytes.resize(std::size_t{image.width} * image.height * image.pixel_bytes());
    const int stride = static_cast<int>(image.width * image.pixel_bytes());
    // The `Into` calls write to our buffer and are told its size, so libwebp refuses a buffer that
    // is too small. They return null on failure.
    const auto* done = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.bytes.data(), image.bytes.size(),
                                                  stride)
                             : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.bytes.data(), image.bytes.size(),
                                                 stride);
    if (!done) return std::unexpected(std::string("the WebP image could not be decoded"));
    return image;
}

// Uses the lossless encoder on 8-bit samples. Grey is widened to RGB and 16-bit samples lose their
// low byte, as these calls take only RGB or RGBA bytes.
std::expected<std::vector<std::uint8_t>, std::string> encode_webp(const Decoded& source) {
    if (source.width > WEBP_MAX_DIMENSION || source.height > WEBP_MAX_DIMENSION)
        return std::unexpected(fmt::format("WebP holds at most {} pixels a side", WEBP_MAX_DIMENSION));
    const bool alpha = channels(source.type) == 2 || channels(source.type) == 4;
    const Decoded image = convert(source, alpha ? PixelType::Rgba8 : PixelType::Rgb8);
    std::uint8_t* output = nullptr;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    const std::size_t size = alpha ? WebPEncodeLosslessRGBA(image.bytes.data(), w, h, w * 4, &output)
                                   : WebPEncodeLosslessRGB(image.bytes.data(), w, h, w * 3, &output);
    // The output was allocated by libwebp and must go back through `WebPFree`. It is owned before
    // the result is tested, so both returns release it.
    std::unique_ptr<std::uint8_t, void (*)(void*)> owned(output, WebPFree);
    if (size == 0 || !output) return std::unexpected(std::string("the WebP encoder failed"));
    return std::vector<std::uint8_t>(output, output + size);
}

// Counts from the container without decoding pixels. A file the demuxer cannot parse is reported
// as one image, so the answer is at least 1 and a broken file shows up when it is decoded.
std::size_t webp_frame_count(std::span<const std::uint8_t> bytes) {
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return 1;
    return std::max<std::uint32_t>(1, WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
}

// ---- GIF frames through giflib ----

struct GifInput {
    std::span<const std::uint8_t> bytes;
    // Bytes giflib has taken so far. The GIF checks read it too: the distance to the end is the
    // data still left, and the difference across an image is what that image used.
    std::size_t pos = 0;
};

// Near the end of the file it hands over what is left; giflib compares the count with what it
// asked for and turns a short one into an error. `pos` cannot pass the end, since the count is
// capped by what remains.
int gif_read(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                                    in->bytes.size() - in->pos);
    std::memcpy(out, in->bytes.data() + in->pos, count);
    in->pos += count;
    return static_cast<int>(count);
}

// Lowers only the first letter, so that giflib's sentence can follow other text while capitals
// further on keep their form. giflib has no text for an unknown code, hence the null test.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text ? lower(text).substr(0, 1) + std::string(text).substr(1) : std::string("the GIF could not be read");
}

} // namespace

// Refuses dimensions that a file of this length could not fill even at the densest coding, given
// as `pixels_per_byte`. With 8 pixels per byte, a file of 100 bytes may hold up to 800 pixels: 40
// x 20 passes and 41 x 20 does not. The whole file counts, headers included, so the bound is
// generous.
std::expected<void, std::string> check_data(std::uint64_t width, std::uint64_t height, std::size_t file_bytes,
                                            std::uint64_t pixels_per_byte) {
    // Both factors within 32 bits, so that neither product wraps.
    if (width <= UINT32_MAX && height <= UINT32_MAX && pixels_per_byte <= UINT32_MAX &&
        width * height <= std::uint64_t{file_bytes} * pixels_per_byte)
        return {};
    return std::unexpected(fmt::format("an image of {} x {} pixels is too large for a file of {} bytes",
                                       width, height, file_bytes));
}

// Checks emptiness, then the pixel budget, then the length of a side. The tests for 32 bits come
// before the product in the same condition, so the multiplication is reached only when it fits 64
// bits.
std::expected<void, std::string> check_size(std::uint64_t width, std::uint64_t height, const ReadLimits& limits) {
    if (width == 0 || height == 0) return std::unexpected(fmt::format("an image of {} x {} pixels is empty", width, height));
    if (width > UINT32_MAX || height > UINT32_MAX || width * height > limits.max_pixels)
        return std::unexpected(fmt::format("an image of {} x {} pixels is above the limit of {} pixels", width,
                                           height, limits.max_pixels));
    // A `max_side` of 0 means that the sides are not limited on their own.
    if (limits.max_side != 0 && (width > limits.max_side || height > limits.max_side))
        return std::unexpected(
            fmt::format("an image of {} x {} pixels is wider or higher than {} pixels", width, height, limits.max_side));
    return {};
}

namespace {

// Reads every record of the GIF into giflib's saved images, as DGifSlurp does but for two things:
// each image's raster is checked against the budget and against what the data left in the file can
// give before it is allocated, and an extension ends at its first empty sub-block (where DGifSlurp
// reads on, past the end of the extension). Each frame is composed on a whole screen, which is
// checked too. Gives whether the file was read to its end; a refusal is an error. `covered`: at most
// how many pixels the images' data can give.
std::expected<bool, std::string> read_gif_records(GifFileType* gif, const GifInput& input, std::uint32_t w,
                                                  std::uint32_t h, const ReadLimits& limits, std::uint64_t& covered) {
    const std::uint64_t screen = std::uint64_t{w} * h;
    // Sum of the image areas read so far. Images may be larger than the screen, so counting
    // screens alone would not bound this memory.
    std::uint64_t rasters = 0;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        // False means that the file broke off or is malformed, which differs from a refusal: the
        // caller may still use the images read before it.
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            // giflib has just appended this entry, so it is the last one. The reference is used
            // only within this round, as the next descriptor may move the array.
            SavedImage& image = gif->SavedImages[gif->ImageCount - 1];
            const int iw = image.ImageDesc.Width, ih = image.ImageDesc.Height;
            if (iw <= 0 || ih <= 0) return false;
            const std::uint64_t pixels = std::uint64_t(iw) * std::uint64_t(ih);
            if (auto ok = check_size(std::uint64_t(iw), std::uint64_t(ih), limits); !ok)
                return std::unexpected(ok.error());
            const std::size_t left = input.bytes.size() - input.pos;
            // Measured from the current position, so each image must fit the bytes that follow its
            // own descriptor and not the whole file.
            if (pixels > gif_pixels_within(left))
                return std::unexpected(fmt::format("a GIF image of {} x {} pixels is too large for its {} bytes of data",
                                                   iw, ih, left));
            rasters += pixels;
            const std::uint64_t frames = static_cast<std::uint64_t>(gif->ImageCount);
            // Each frame is a whole screen, besides the one being composed.
            if ((frames + 1) * screen > limits.max_pixels || rasters > limits.max_pixels)
                return std::unexpected(fmt::format("{} frames of {} x {} pixels are above the limit of {} pixels",
                                                   frames, w, h, limits.max_pixels));
            // giflib frees the raster with the file; what a broken file leaves unread stays index 0.
            image.RasterBits = static_cast<GifByteType*>(std::calloc(static_cast<std::size_t>(pixels), 1));
            if (image.RasterBits == nullptr) return std::unexpected(std::string("out of memory for a GIF image"));
            const std::size_t data_start = input.pos;
            if (image.ImageDesc.Interlace) {
                // Interlaced rows arrive in four passes, and each line is read straight to its
                // final place. For 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
                // 9, which covers each row once.
                static constexpr int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = offsets[pass]; y < ih; y += steps[pass])
                        if (DGifGetLine(gif, image.RasterBits + std::size_t(y) * std::size_t(iw), iw) == GIF_ERROR)
                            return false;
            } else if (DGifGetLine(gif, image.RasterBits, static_cast<int>(pixels)) == GIF_ERROR) {
                return false;
            }
            // Counts the compressed bytes this image consumed, not what its descriptor claims;
            // `read_gif_images` compares the sum with the screen.
            covered += gif_pixels_within(input.pos - data_start);
            // The extensions read since the last image describe this one, among them its delay and
            // disposal. Exchanging hands ownership over and leaves the file's list empty, so they
            // are freed once and the next image starts with none.
            image.ExtensionBlocks = std::exchange(gif->ExtensionBlocks, nullptr);
            image.ExtensionBlockCount = std::exchange(gif->ExtensionBlockCount, 0);
        } else if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif, &function, &data) == GIF_ERROR) return false;
            // The first sub-block carries the extension's own code and later ones the continuation
            // code, so giflib can tell where an extension begins. `data[0]` is the sub-block's
            // length and its bytes follow; a null pointer marks the end.
            for (int code = function; data != nullptr; code = CONTINUE_EXT_FUNC_CODE) {
                if (GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, code, data[0], &data[1]) ==
                    GIF_ERROR)
                    return std::unexpected(std::string("out of memory for a GIF extension"));
                if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return false;
            }
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return true;
}

// The records as read_gif_records reads them, and the screen checked against the data of the images
// read, however far that got.
std::expected<bool, std::string> read_gif_images(GifFileType* gif, const GifInput& input, std::uint32_t w,
                                                 std::uint32_t h, const ReadLimits& limits) {
    std::uint64_t covered = 0;
    auto whole = read_gif_records(gif, input, w, h, limits, covered);
    // A refusal is passed on as it is. Otherwise the check holds for complete and broken files
    // alike, because the frames are composed on whole screens in both cases.
    if (whole && gif->ImageCount > 0 && std::uint64_t{w} * h > covered)
        return std::unexpected(
            fmt::format("a GIF screen of {} x {} pixels is too large for the data of its images", w, h));
    return whole;
}

} // namespace

// Reads all the images first, then paints them one after another on a single RGBA canvas and
// stores a copy of the canvas as each frame. Frames are therefore full screens, ready to show
// without their predecessors. A file that breaks off can still give the frames of the images read.
std::expected<std::vector<GifFrame>, std::string> decode_gif_frames(std::span<const std::uint8_t> bytes,
                                                                     const ReadLimits& limits) {
    GifInput input{bytes, 0};
    int error = 0;
    // Opening reads the header, the screen descriptor and the global palette, so `input.pos`
    // already stands at the first record when the screen is checked below. The deleter wraps
    // `DGifCloseFile` because that takes a second argument.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&input, gif_read, &error), [](GifFileType* g) {
        int e = 0;
        DGifCloseFile(g, &e);
    });
    if (!gif) return std::unexpected(gif_error(error));
    const std::uint32_t w = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const std::uint32_t h = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (auto ok = check_size(w, h, limits); !ok) return std::unexpected(ok.error());
    // The screen is composed whole for every frame: a few bytes may declare one of any size.
    if (std::uint64_t{w} * h > gif_pixels_within(bytes.size() - input.pos))
        return std::unexpected(
            fmt::format("a GIF screen of {} x {} pixels is too large for the data of its images", w, h));
    // giflib's own records, read one by one as its DGifSlurp does, so that every image's size is
    // checked from the descriptor giflib read, before its raster is allocated.
    auto read = read_gif_images(gif.get(), input, w, h, limits);
    if (!read) return std::unexpected(read.error());
    // With no image read there are two cases: a broken file reports giflib's error, and a
    // well-formed one is told that it is empty.
    if (!*read && gif->ImageCount == 0) return std::unexpected(gif_error(gif->Error));
    if (gif->ImageCount == 0) return std::unexpected(std::string("file does not contain any image data"));
    std::vector<GifFrame> frames;
    // All zeros is transparent black, so areas no image has painted stay see-through. `saved` is
    // filled only when a frame asks for the earlier picture back.
    std::vector<std::uint8_t> canvas(std::size_t{w} * h * 4, 0), saved;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& frame = gif->SavedImages[i];
        // These values stand for an image without a graphics control extension: no special
        // disposal, no delay and no transparent index.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif.get(), i, &gcb);
        // An image's own palette wins over the global one. With neither, the indices have no
        // colours and the image is skipped without giving a frame.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        if (!map || !frame.RasterBits) continue;
        const int left = frame.ImageDesc.Left, top = frame.ImageDesc.Top;
        const int fw = frame.ImageDesc.Width, fh = frame.ImageDesc.Height;
        // Must happen before painting, as this is the state to return to once the frame has been
        // shown.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        // Each index's RGBA, and whether it paints (not the transparent one, within the palette).
        std::uint8_t colours[256][4];
        bool paints[256];
        for (int index = 0; index < 256; ++index) {
            // An index beyond the palette is treated like the transparent one: the pixel below it
            // stays. Without the test a broken image would read past the colour table.
            paints[index] = index != gcb.TransparentColor && index < map->ColorCount;
            if (paints[index]) {
                const GifColorType& c = map->Colors[index];
                colours[index][0] = c.Red, colours[index][1] = c.Green, colours[index][2] = c.Blue;
                colours[index][3] = 255;
            }
        }
        // The part of the image on the screen.
        const int x0 = std::max(0, -left), x1 = std::min(fw, static_cast<int>(w) - left);
        const int y0 = std::max(0, -top), y1 = std::min(fh, static_cast<int>(h) - top);
        for (int y = y0; y < y1; ++y) {
            const GifByteType* in = frame.RasterBits + std::size_t(y) * std::size_t(fw);
            std::uint8_t* out = &canvas[(std::size_t(top + y) * w + std::size_t(left)) * 4];
            for (int x = x0; x < x1; ++x)
                if (paints[in[x]]) std::memcpy(out + std::size_t(x) * 4, colours[in[x]], 4);
        }
        // GIF counts delays in hundredths of a second, and the factor turns them into
        // milliseconds: 7 becomes 70.
        const std::uint32_t delay = static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0)) * 10u;
        // The last frame takes the screen itself, as nothing is composed after it.
        if (i + 1 == gif->ImageCount) {
            frames.push_back({Decoded{w, h, PixelType::Rgba8, std::move(canvas)}, delay, 1});
            break;
        }
        // Copied, since the next image is painted on top of the same canvas.
        frames.push_back({Decoded{w, h, PixelType::Rgba8, canvas}, delay, 1});
        // Disposal comes after the frame is stored, as it prepares the canvas for the next one.
        // The image's rectangle, clipped to the screen, becomes transparent; the GIF's background
        // colour is not used.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(top, 0); y < std::min<int>(top + fh, static_cast<int>(h)); ++y)
                for (int x = std::max(left, 0); x < std::min<int>(left + fw, static_cast<int>(w)); ++x)
                    std::memset(&canvas[(std::size_t(y) * w + std::size_t(x)) * 4], 0, 4);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = saved;
        }
    }
    // Possible even with images present, when each was skipped for want of a palette or a raster.
    // Callers may rely on at least one frame in a success.
    if (frames.empty()) return std::unexpected(std::string("GIF has no frames"));
    return frames;
}

// Expects the extension without its dot, in upper or lower case.
std::optional<Codec> codec_for_extension(std::string_view extension) {
    const std::string e = lower(extension);
    if (e == "png") return Codec::Png;
    if (e == "jpg" || e == "jpeg") return Codec::Jpeg;
    if (e == "bmp") return Codec::Bmp;
    if (e == "gif") return Codec::Gif;
    if (e == "tif" || e == "tiff") return Codec::Tiff;
    if (e == "webp") return Codec::WebP;
    if (e == "qoi") return Codec::Qoi;
    return std::nullopt;
}

// Takes the last extension only, so `a.tar.PNG` gives PNG. A name such as `.png` has no extension
// by the rules of `std::filesystem`, and `name.` leaves nothing after the dot; both give no codec.
std::optional<Codec> codec_for_path(const std::filesystem::path& path) {
    if (!path.has_extension() || path.stem().empty()) return std::nullopt;
    const std::string ext = path.extension().string().substr(1);
    return ext.empty() ? std::nullopt : codec_for_extension(ext);
}

// Goes by content and ignores the file's name. A match says only that the file starts like that
// format; whether it is sound shows when its reader runs.
std::optional<Codec> sniff(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return Codec::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return Codec::Jpeg;
    if (starts_with(bytes, "BM")) return Codec::Bmp;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return Codec::Gif;
    // The two byte orders of TIFF. The explicit length of 4 is needed because of the zero byte
    // inside each mark.
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)))
        return Codec::Tiff;
    // RIFF is a container for other formats too, so the name at offset 8, after the 4-byte length,
    // has to match as well.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return Codec::WebP;
    if (starts_with(bytes, "qoif")) return Codec::Qoi;
    return std::nullopt;
}

// The file's length is tested before its content is looked at. Pixels keep the type that the
// format's reader gives; `decode_rgba8` is for callers who want one fixed type.
std::expected<Decoded, std::string> decode(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    if (bytes.size() > limits.max_file_bytes) return std::unexpected(std::string("the file is too large"));
    const auto codec = sniff(bytes);
    if (!codec) return std::unexpected(std::string("the content is no known image format"));
    switch (*codec) {
    case Codec::Png: return decode_png(bytes, limits);
    case Codec::Jpeg: return decode_jpeg(bytes, limits, JpegPixels::Stored);
    // Run-length coded files have a reader of their own, so the test must come before stb is
    // tried.
    case Codec::Bmp: return is_rle_bmp(bytes) ? decode_rle_bmp(bytes, limits) : decode_stb(bytes, limits);
    case Codec::Tiff: return decode_tiff(bytes, limits);
    case Codec::WebP: return decode_webp(bytes, limits);
    case Codec::Qoi: return decode_qoi(bytes, limits);
    case Codec::Gif: {
        // The whole animation is read and composed although only the first frame is returned, so
        // the limits on the sum of the frames apply here too. `front` is valid because a success
        // holds at least one frame.
        auto frames = decode_gif_frames(bytes, limits);
        if (!frames) return std::unexpected(frames.error());
        return std::move(frames->front().image);
    }
    }
    return std::unexpected(std::string("the content is no known image format"));
}

// JPEG is asked for RGBA directly, which avoids a second buffer and a conversion. A JPEG above the
// file limit falls through to `decode`, which returns the error for it; other types are converted
// only if they are not Rgba8 yet.
std::expected<Decoded, std::string> decode_rgba8(std::span<const std::uint8_t> bytes, const ReadLimits& limits) {
    if (bytes.size() <= limits.max_file_bytes && sniff(bytes) == Codec::Jpeg)
        return decode_jpeg(bytes, limits, JpegPixels::Rgba8);
    auto decoded = decode(bytes, limits);
    if (!decoded || decoded->type == PixelType::Rgba8) return decoded;
    return to_rgba8(*decoded);
}

// Counts without decoding pixels. Animations count their frames and a TIFF its directories; the
// remaining formats give 1 from their signature alone, even if the rest of the file is broken.
std::expected<std::size_t, std::string> image_count(std::span<const std::uint8_t> bytes) {
    const auto codec = sniff(bytes);
    if (!codec) return std::unexpected(std::string("the content is no known image format"));
    switch (*codec) {
    case Codec::Gif: {
        auto n = gif_image_count(bytes);
        if (!n) return std::unexpected(std::string("the GIF blocks are broken"));
        return *n;
    }
    case Codec::WebP: return webp_frame_count(bytes);
    case Codec::Tiff: {
        TiffMemory memory{{}, bytes, false, 0};
        TiffPtr tiff = open_tiff(memory, "rm");
        if (!tiff) return std::unexpected(tiff_error("not a readable TIFF file"));
        return std::size_t{TIFFNumberOfDirectories(tiff.get())};
    }
    default: return 1;
    }
}

// Expects `image.bytes` to hold the full width times height in its type, as the loops index it
// without checks. In the general path each pixel is widened to 16-bit RGBA, turned into grey if
// the target asks for it, and then narrowed; an alpha the target cannot hold is dropped, not
// blended.
Decoded convert(const Decoded& image, PixelType type) {
    if (image.type == type) return image;
    const std::size_t count = std::size_t{image.width} * image.height;
    const int in_n = channels(image.type), out_n = channels(type);
    const bool in_wide = bytes_per_channel(image.type) == 2, out_wide = bytes_per_channel(type) == 2;
    Decoded out{image.width, image.height, type, std::vector<std::uint8_t>(count * out_n * (out_wide ? 2 : 1))};
    if (!in_wide && type == PixelType::Rgba8) {
        // The common case (every picture a tool shows), without the general path's 16-bit samples.
        const std::uint8_t* in = image.bytes.data();
        std::uint8_t* o = out.bytes.data();
        for (std::size_t i = 0; i < count; ++i, in += in_n, o += 4) {
            if (in_n <= 2) o[0] = o[1] = o[2] = in[0];
            else o[0] = in[0], o[1] = in[1], o[2] = in[2];
            o[3] = in_n == 2 ? in[1] : in_n == 4 ? in[3] : 255;
        }
        return out;
    }
    // Gives channel `c` of pixel `i` on the 16-bit scale. The factor 257 maps 255 to 65535
    // exactly, and taking the high byte later undoes it: 128 becomes 32896, and 32896 >> 8 is 128
    // again.
    auto sample = [&](std::size_t i, int c) -> std::uint16_t {
        if (in_wide) {
            std::uint16_t v;
            // Copied byte by byte because the vector holds bytes and promises no alignment for a
            // 16-bit read.
            std::memcpy(&v, &image.bytes[(i * in_n + c) * 2], 2);
            return v;
        }
        return static_cast<std::uint16_t>(image.bytes[i * in_n + c] * 257);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t rgba[4];
        if (in_n <= 2) {
            rgba[0] = rgba[1] = rgba[2] = sample(i, 0);
            rgba[3] = in_n == 2 ? sample(i, 1) : 65535;
        } else {
            for (int c = 0; c < 3; ++c) rgba[c] = sample(i, c);
            rgba[3] = in_n == 4 ? sample(i, 3) : 65535;
        }
        // With a grey target only the first two are set, and the output loop reads no further than
        // `out_n`.
        std::uint16_t values[4];
        if (out_n <= 2) {
            // Luma by the Rec. 601 weights when colour goes to grey.
            values[0] = in_n <= 2 ? rgba[0]
                                  : static_cast<std::uint16_t>((rgba[0] * 299u + rgba[1] * 587u + rgba[2] * 114u + 500u) /
                                                               1000u);
            values[1] = rgba[3];
        } else {
            std::copy_n(rgba, 4, values);
        }
        for (int c = 0; c < out_n; ++c) {
            const std::uint16_t v = out_n == 2 && c == 1 ? values[1] : values[c];
            if (out_wide) {
                std::memcpy(&out.bytes[(i * out_n + c) * 2], &v, 2);
            } else {
                // Keeps the high byte, so 0x12FF becomes 0x12; the low byte is cut and not
                // rounded.
                out.bytes[i * out_n + c] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    return out;
}

Decoded to_rgba8(const Decoded& image) { return convert(image, PixelType::Rgba8); }

// Takes the pixels as a span, so a caller need not build a `Decoded` first. The size check matters
// because the rows are read by stride with no further test.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_quick(std::uint32_t width, std::uint32_t height,
                                                                       std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::unexpected(std::string("the image is empty"));
    if (auto ok = check_buffer(rgba.size(), width, height, PixelType::Rgba8); !ok) return std::unexpected(ok.error());
    return encode_png(width, height, PixelType::Rgba8, rgba, true);
}

std::expected<std::vector<std::uint8_t>, std::string> encode(Codec codec, const Decoded& image) {
    if (image.width == 0 || image.height == 0) return std::unexpected(std::string("the image is empty"));
    // The encoders and `convert` below rely on this and do not check the buffer again.
    if (auto ok = check_buffer(image.bytes.size(), image.width, image.height, image.type); !ok)
        return std::unexpected(ok.error());
    // Eight bytes is the largest pixel, 16-bit RGBA, so a row's size in bytes still fits the int
    // that several of the libraries take: 268,435,455 * 8 = 2,147,483,640.
    if (image.width > INT_MAX / 8 || image.height > INT_MAX / 8) return std::unexpected(std::string("the image is too large"));
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    std::vector<std::uint8_t> out;
    switch (codec) {
    case Codec::Png: return encode_png(image);
    case Codec::Tiff: return encode_tiff(image);
    case Codec::WebP: return encode_webp(image);
    case Codec::Qoi: return encode_qoi(image);
    case Codec::Gif: {
        const Decoded rgba = to_rgba8(image);
        return encode_gif(image.width, image.height, rgba.bytes);
    }
    case Codec::Jpeg: {
        // JPEG has no alpha, so it is dropped. Grey stays a single channel and is not blown up to
        // three.
        const bool grey = channels(image.type) <= 2;
        const Decoded eight = convert(image, grey ? PixelType::Gray8 : PixelType::Rgb8);
        // The last argument is the quality, 95 of 100. stb hands the file to `stb_append` in
        // pieces, and 0 means failure.
        if (stbi_write_jpg_to_func(stb_append, &out, w, h, grey ? 1 : 3, eight.bytes.data(), 95) == 0)
            return std::unexpected(std::string("the JPEG encoder failed"));
        return out;
    }
    case Codec::Bmp: {
        // Alpha is kept, at four bytes a pixel; grey has to become RGB or RGBA because the buffer
        // is passed to stb as 3 or 4 channels.
        const bool alpha = channels(image.type) == 2 || channels(image.type) == 4;
        const Decoded eight = convert(image, alpha ? PixelType::Rgba8 : PixelType::Rgb8);
        if (stbi_write_bmp_to_func(stb_append, &out, w, h, alpha ? 4 : 3, eight.bytes.data()) == 0)
            return std::unexpected(std::string("the BMP encoder failed"));
        return out;
    }
    }
    return std::unexpected(std::string("no encoder for this format"));
}

} // namespace images
