// Image files through stb_image and stb_image_write. The implementations come from the packaged stb
// library (which the GUI toolkit links as well), so no second copy is compiled here.
#include "platform/images/images.h"

#include "base/files.h"
#include "base/paths.h"
#include "platform/images/codecs.h"
#include "platform/images/gif.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

namespace images {

namespace {

// Encodes RGBA pixels into an image file's bytes and decodes such bytes back. Writing runs from
// the path's extension to a format, from there to an encoder that fills a memory buffer, and last
// to the disk. Reading loads the bytes, sniffs their content and hands known formats to the shared
// decoder, the rest to stb after checks of size and data. Failures come back as short texts in the
// expected value, so a caller must test the result before using it. The functions keep no state of
// their own between calls.
constexpr int jpeg_quality = 95; // above 90 stb keeps full chroma resolution

// stb calls this with each piece of the encoded file, in order; `context` is the vector whose
// address encode_rgba8 passed, so the pieces add up to the whole file there.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string lower_ascii(std::string text) {
    // Plain ASCII arithmetic keeps the result independent of the locale: 'P' (80) becomes 80 - 65
    // + 97 = 112, 'p', while bytes outside A to Z stay as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::expected<ImageFormat, std::string> format_for_path(const std::filesystem::path& path) {
    const auto ext = base::extension(path);
    if (!ext) return std::unexpected(std::string("the file name has no extension to choose an image format"));
    const std::string e = lower_ascii(*ext);
    if (e == "png") return ImageFormat::Png;
    if (e == "jpg" || e == "jpeg") return ImageFormat::Jpeg;
    if (e == "bmp") return ImageFormat::Bmp;
    if (e == "tga") return ImageFormat::Tga;
    if (e == "gif") return ImageFormat::Gif;
    // The error quotes the extension as the path spells it, not the lowered copy.
    return std::unexpected(fmt::format("no image format for the extension \"{}\"", *ext));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_rgba8(ImageFormat format, std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0) return std::unexpected(std::string("the image is empty"));
    // stb takes int sizes and an int row stride.
    if (width > INT_MAX / 4 || height > INT_MAX)
        return std::unexpected(std::string("the image is too large"));
    // The division cannot overflow, while the product could where size_t has 32 bits. The product
    // in turn catches leftover bytes: 9 bytes for 2 x 1 pixels give 9 / 4 / 2 = 1, the right
    // height, but 9 is not 8.
    if (rgba.size() / 4 / width != height || rgba.size() != std::size_t{width} * height * 4)
        return std::unexpected(fmt::format("{} bytes are no {} x {} RGBA image", rgba.size(), width, height));
    std::vector<std::uint8_t> out;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    int ok = 0;
    switch (format) {
    case ImageFormat::Png:
        ok = stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
        break;
    case ImageFormat::Jpeg:
        ok = stbi_write_jpg_to_func(append, &out, w, h, 4, rgba.data(), jpeg_quality);
        break;
    case ImageFormat::Bmp:
        ok = stbi_write_bmp_to_func(append, &out, w, h, 4, rgba.data());
        break;
    case ImageFormat::Tga:
        ok = stbi_write_tga_to_func(append, &out, w, h, 4, rgba.data());
        break;
    case ImageFormat::Gif:
        // GIF leaves here with encode_gif's own result and error text, so `ok` plays no part for
        // it.
        return encode_gif(width, height, rgba);
    }
    if (ok == 0) return std::unexpected(std::string("the image could not be encoded"));
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string>
encode_for_path(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                std::span<const std::uint8_t> rgba, Effort effort) {
    auto format = format_for_path(path);
    if (!format) return std::unexpected(format.error());
    return *format == ImageFormat::Png && effort == Effort::Quick
               ? encode_png_quick(width, height, rgba)
               : encode_rgba8(*format, width, height, rgba);
}

std::expected<void, std::string> write_rgba8(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::span<const std::uint8_t> rgba,
                                             Effort effort) {
    // Encoding comes before the file is opened, because "wb" empties an existing file: a bad
    // extension or size leaves the old content alone.
    auto encoded = encode_for_path(path, width, height, rgba, effort);
    if (!encoded) return std::unexpected(encoded.error());
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return std::unexpected(std::string(std::strerror(errno)));
    if (std::fwrite(encoded->data(), 1, encoded->size(), file.get()) != encoded->size())
        return std::unexpected(std::string(std::strerror(errno)));
    // release() takes the handle from the unique_ptr so that it is not closed twice. Closing
    // flushes the buffered bytes, so a full disk may show up no earlier than here.
    if (std::fclose(file.release()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded,
                                               const ReadLimits& limits) {
    if (encoded.size() > limits.max_file_bytes) return std::unexpected(std::string("the file is too large"));
    // The formats the shared decoder knows go through it, with its checks of every header.
    if (sniff(encoded)) {
        auto rgba = decode_rgba8(encoded, limits);
        if (!rgba) return std::unexpected(std::move(rgba.error()));
        return Image{rgba->width, rgba->height, std::move(rgba->bytes)};
    }
    // stb takes the length as an int, and a caller's max_file_bytes may lie above INT_MAX.
    if (encoded.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("the file is too large"));
    const auto size = static_cast<int>(encoded.size());
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(encoded.data(), size, &w, &h, &channels) == 0)
        return std::unexpected(fmt::format("not a readable image: {}", stbi_failure_reason()));
    // The header's size is checked before a single pixel is decoded. The other formats (TGA and the
    // rest stb reads) pack at most 128 pixels in a byte, in run-length packets.
    const auto width = static_cast<std::uint64_t>(std::max(w, 0)),
               height = static_cast<std::uint64_t>(std::max(h, 0));
    if (auto ok = check_size(width, height, limits); !ok) return std::unexpected(ok.error());
    if (auto ok = check_data(width, height, encoded.size(), 128); !ok) return std::unexpected(ok.error());
    // The final 4 asks for RGBA whatever the file stores, while `channels` receives the file's own
    // count. The buffer comes from stb, so stbi_image_free releases it on each way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(encoded.data(), size, &w, &h, &channels, 4), stbi_image_free);
    if (!pixels)
        return std::unexpected(fmt::format("the image could not be decoded: {}", stbi_failure_reason()));
    Image image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgba.assign(pixels.get(), pixels.get() + std::size_t{image.width} * image.height * 4);
    return image;
}

std::expected<Image, std::string> read_image(const std::filesystem::path& path, const ReadLimits& limits) {
    auto bytes = base::read_file(path, static_cast<std::size_t>(limits.max_file_bytes));
    if (!bytes) return std::unexpected(bytes.error());
    return decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                        limits);
}

} // namespace images
