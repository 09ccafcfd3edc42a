/*
 * Turns image files into one-frame sprites and writes the first frame of a sprite back as an
 * image. On the way in, the extension picks the expected format, the leading bytes must agree with
 * it, and the decoder's RGBA bytes become the pixels of a single layer. On the way out, the frame
 * is flattened, encoded in memory and then written in one atomic step. Failures come back as an
 * empty optional or false, and no state is kept between calls.
 */
#include "image_tools/dotwright/io.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "platform/images/gif.h"
#include "platform/images/images.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace dotwright::io {

namespace {

// A path without an extension gives an empty string, which matches none of the formats compared
// against it.
std::string lower_extension(const std::filesystem::path& path) {
    auto ext = base::extension(path);
    return ext ? base::ascii_lowercase(*ext) : std::string();
}

// Whether the bytes begin as the format the extension names.
bool signature_matches(std::string_view ext, std::string_view bytes) {
    // substr stops at the end of the input, so bytes shorter than the signature compare unequal
    // instead of being read past.
    auto starts = [&](std::string_view s) { return bytes.substr(0, s.size()) == s; };
    if (ext == "png") return starts("\x89PNG\r\n\x1a\n");
    if (ext == "jpg" || ext == "jpeg") return starts("\xFF\xD8\xFF");
    if (ext == "gif") return starts("GIF87a") || starts("GIF89a");
    if (ext == "bmp") return starts("BM");
    return false;
}

} // namespace

bool handles(const std::filesystem::path& path) {
    const std::string e = lower_extension(path);
    return e == "png" || e == "jpg" || e == "jpeg" || e == "gif" || e == "bmp";
}

namespace {

// A caller can only tighten the side limit: 0 means the shared budget, and a larger value than the
// budget is cut down to it. Files are held to 2^30 bytes.
images::ReadLimits read_limits(std::uint32_t max_side) {
    return {images::budget_pixels, std::uint64_t{1} << 30,
            max_side == 0 ? images::budget_side : std::min(max_side, images::budget_side)};
}

std::span<const std::uint8_t> as_bytes(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

std::optional<Decoded> decode_image(const std::filesystem::path& path, std::uint32_t max_side) {
    if (!handles(path)) return std::nullopt;
    auto bytes = base::read_file(path, static_cast<std::size_t>(read_limits(max_side).max_file_bytes));
    if (!bytes) return std::nullopt;
    return decode_bytes(*bytes, path, max_side);
}

std::optional<Decoded> decode_bytes(std::string_view bytes, const std::filesystem::path& path,
                                    std::uint32_t max_side) {
    if (!handles(path)) return std::nullopt;
    const images::ReadLimits limits = read_limits(max_side);
    if (bytes.size() > limits.max_file_bytes) return std::nullopt;
    const std::string ext = lower_extension(path);
    // The extension, size and signature are tested before the decoder runs, so a PNG renamed to
    // .jpg is refused here even though its content could be decoded.
    if (!signature_matches(ext, bytes)) return std::nullopt;
    const std::span<const std::uint8_t> data = as_bytes(bytes);
    auto image = images::decode_image(data, limits);
    if (!image) return std::nullopt;
    // Copied straight from the decoded bytes, without first filling a list of the same size.
    static_assert(sizeof(sprite::Color) == 4 && std::is_trivially_copyable_v<sprite::Color>);
    // Takes the smaller of the announced size and the bytes present, so the copy never reads past
    // the decoded data. The resize below then brings the list to width * height, which the layer
    // needs.
    const std::size_t count = std::min(std::size_t{image->width} * image->height, image->rgba.size() / 4);
    const auto* first = reinterpret_cast<const sprite::Color*>(image->rgba.data());
    std::vector<sprite::Color> pixels(first, first + count);
    pixels.resize(std::size_t{image->width} * image->height);
    Decoded out;
    out.sprite.width = image->width;
    out.sprite.height = image->height;
    out.sprite.frames.push_back(sprite::Frame::from_pixels(std::move(pixels)));
    // Other formats keep the default of 1, which is also used when the GIF's images cannot be
    // counted.
    if (ext == "gif") out.images = images::gif_image_count(data).value_or(1);
    return out;
}

// Needs the file's bytes but not its pixels. A GIF that cannot be read or counted reports 1, so
// the result alone does not show that the file is usable.
std::size_t image_count(const std::filesystem::path& path) {
    if (lower_extension(path) != "gif") return 1;
    auto bytes = base::read_file(path, static_cast<std::size_t>(read_limits(0).max_file_bytes));
    if (!bytes) return 1;
    return images::gif_image_count(as_bytes(*bytes)).value_or(1);
}

bool encode_image(const sprite::Sprite& sprite, const std::filesystem::path& path) {
    if (sprite.frames.empty() || !handles(path)) return false;
    auto format = images::format_for_path(path);
    if (!format) return false;
    const std::vector<sprite::Color> flat = sprite.frames[0].composite(sprite.width, sprite.height);
    static_assert(sizeof(sprite::Color) == 4);
    // A view of `flat`, not a copy: `flat` has to live until the encoder returns. Writing starts
    // only after encoding has succeeded, so an encoding error leaves an existing file as it was.
    const std::span<const std::uint8_t> rgba(reinterpret_cast<const std::uint8_t*>(flat.data()), flat.size() * 4);
    auto encoded = images::encode_rgba8(*format, sprite.width, sprite.height, rgba);
    if (!encoded) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    return pellock::write_atomic(path, bytes).has_value();
}

} // namespace dotwright::io
