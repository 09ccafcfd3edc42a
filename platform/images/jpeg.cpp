// JPEG through libjpeg-turbo: its defaults (accurate integer DCT, smooth chroma upsampling) and
// rows written straight into the image.
#include "platform/images/jpeg.h"

#include <cstdio> // jpeglib.h needs FILE declared
#include <jpeglib.h>

#include <fmt/format.h>

#include <csetjmp>
#include <vector>

namespace images {

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::span<const std::uint8_t> bytes) {
    std::size_t at = 2; // after the start-of-image marker
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        // Markers without a length: restarts, start and end of image, TEM.
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) continue;
        if (at + 2 > bytes.size()) return std::nullopt;
        const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
        if (length < 2) return std::nullopt;
        // Start of frame: every SOFn but the Huffman table (C4), arithmetic conditioning (CC) and JPG (C8).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 7 > bytes.size()) return std::nullopt;
            const std::uint32_t height = std::uint32_t{bytes[at + 3]} << 8 | bytes[at + 4];
            const std::uint32_t width = std::uint32_t{bytes[at + 5]} << 8 | bytes[at + 6];
            return std::pair{width, height};
        }
        if (marker == 0xDA) return std::nullopt; // scan data before any frame header
        at += length;
    }
    return std::nullopt;
}

namespace {

struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings (corrupt data that libjpeg reads past) are not failures, and nothing goes to stderr.
void jpeg_quiet(j_common_ptr, int) {}

// Adobe writes CMYK inverted: each colour is its ink value scaled by the black one.
void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool alpha) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += alpha ? 4 : 3) {
        const unsigned k = in[3];
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * k + 127) / 255);
        if (alpha) out[3] = 255;
    }
}

// The reading steps, kept out of the function that holds the setjmp so that no local of theirs
// lives across it. `stage` tells which of the two error texts a failure takes.
std::expected<void, std::string> read_jpeg(jpeg_decompress_struct& info, std::span<const std::uint8_t> bytes,
                                           const ReadLimits& limits, bool rgba, Decoded& image,
                                           std::vector<std::uint8_t>& row, std::vector<JSAMPROW>& rows,
                                           volatile int& stage) {
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    stage = 1;
    const std::uint32_t w = info.image_width, h = info.image_height;
    if (auto ok = check_size(w, h, limits); !ok) return ok;
    if (auto ok = check_data(w, h, bytes.size(), dense_pixels_per_byte); !ok) return ok;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.num_components == 1;
    info.out_color_space = cmyk ? JCS_CMYK : rgba ? JCS_EXT_RGBA : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width != w || info.output_height != h)
        return std::unexpected(std::string("unexpected JPEG output size"));
    image.width = w;
    image.height = h;
    image.type = rgba ? PixelType::Rgba8 : grey ? PixelType::Gray8 : PixelType::Rgb8;
    const std::size_t stride = std::size_t{w} * image.pixel_bytes();
    image.bytes.resize(stride * h);
    if (cmyk) {
        row.resize(std::size_t{w} * 4);
        JSAMPROW in = row.data();
        for (std::uint32_t y = 0; y < h; ++y) {
            if (jpeg_read_scanlines(&info, &in, 1) != 1) return std::unexpected(std::string("the JPEG rows end early"));
            cmyk_to_rgb(row.data(), image.bytes.data() + stride * y, w, rgba);
        }
    } else {
        rows.resize(h);
        for (std::uint32_t y = 0; y < h; ++y) rows[y] = image.bytes.data() + stride * y;
        while (info.output_scanline < h) {
            const JDIMENSION done = info.output_scanline;
            if (jpeg_read_scanlines(&info, rows.data() + done, h - done) == 0)
                return std::unexpected(std::string("the JPEG rows end early"));
        }
    }
    jpeg_finish_decompress(&info);
    return {};
}

} // namespace

std::expected<Decoded, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const ReadLimits& limits,
                                                JpegPixels pixels) {
    if (auto size = jpeg_frame_size(bytes)) {
        if (auto ok = check_size(size->first, size->second, limits); !ok) return std::unexpected(ok.error());
        if (auto ok = check_data(size->first, size->second, bytes.size(), dense_pixels_per_byte); !ok)
            return std::unexpected(ok.error());
    }
    jpeg_decompress_struct info{};
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    Decoded image;
    std::vector<std::uint8_t> row;
    std::vector<JSAMPROW> rows;
    volatile int stage = 0; // 0 while the header is read
    std::expected<void, std::string> done;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (stage == 0) return std::unexpected(fmt::format("not a readable image: {}", error.message));
        return std::unexpected(fmt::format("the image could not be decoded: {}", error.message));
    }
    jpeg_create_decompress(&info);
    done = read_jpeg(info, bytes, limits, pixels == JpegPixels::Rgba8, image, row, rows, stage);
    jpeg_destroy_decompress(&info);
    if (!done) return std::unexpected(done.error());
    return image;
}

} // namespace images
