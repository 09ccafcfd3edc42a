/*
 * Copies a GPU texture into an RGBA image in memory and writes such an image to a file. read_back
 * refuses unsuitable textures first, then records a texture-to-buffer copy, submits it, waits for
 * the device and maps the buffer. The mapped rows go through pack_rows, which drops the row
 * padding and settles the channel order. write encodes the whole image before it touches the file,
 * so an encoding failure leaves an existing file as it was.
 */
#include "shell/screenshot.h"

#include "platform/gpu/device.h"
#include "platform/images/images.h"
#include "documents/write_atomic.h"

#include <fmt/format.h>

namespace gui_control::screenshot {

std::expected<gui::WindowImage, std::string> read_back(gpu::Device& device, gpu::Queue& queue,
                                                       const gpu::Texture& texture) {
    using Err = std::unexpected<std::string>;
    const std::uint32_t width = texture.width();
    const std::uint32_t height = texture.height();
    if (width > 1'073'741'823u) return Err("frame too wide");
    // Refused rather than recorded: these would give a copy that fails or a wrong image.
    if (!gpu::contains(texture.usage(), gpu::TextureUsage::CopySrc)) return Err("frame cannot be copied");
    // The row arithmetic here and in pack_rows assumes four bytes per pixel, so another pixel size
    // would be read at wrong offsets.
    if (!gpu::is_four_channel_8bit(texture.format())) return Err("frame format has no four 8-bit channels");
    // Rows in the buffer are padded: a frame 100 wide has 400 bytes of pixels in each 512-byte
    // row, so 50 rows take 25,600 bytes.
    const std::uint64_t padded = padded_row_size(width);
    const std::uint64_t size = padded * height;
    if (size > device.limits().max_buffer_size) return Err("frame too large for a read-back buffer");

    auto buffer = device.create_buffer({"", size, gpu::BufferUsage::CopyDst | gpu::BufferUsage::MapRead});
    if (!buffer) return Err(fmt::format("waiting for the frame read-back failed: {}", buffer.error().message));
    auto encoder = device.create_command_encoder();
    gpu::TexelCopyTexture src{texture, 0, {}, gpu::TextureAspect::All};
    gpu::TexelCopyBuffer dst{*buffer, {0, static_cast<std::uint32_t>(padded), height}};
    // This only records the copy; it runs once the finished commands are submitted below.
    encoder.copy_texture_to_buffer(src, dst, {width, height, 1});
    auto commands = encoder.finish();
    if (!commands) return Err(fmt::format("waiting for the frame read-back failed: {}", commands.error().message));
    if (auto r = queue.submit(std::move(*commands)); !r) {
        return Err(fmt::format("waiting for the frame read-back failed: {}", r.error().message));
    }
    // The copy must have finished before the buffer is mapped, or the rows could be read before
    // they are filled.
    if (auto r = device.wait_idle(); !r) {
        return Err(fmt::format("waiting for the frame read-back failed: {}", r.error().message));
    }
    auto mapped = buffer->map_read();
    if (!mapped) return Err(fmt::format("waiting for the frame read-back failed: {}", mapped.error().message));
    auto order = gpu::is_bgra(texture.format()) ? PixelOrder::Bgra : PixelOrder::Rgba;
    auto pixels = pack_rows(*mapped, width, height, order);
    // pack_rows has already copied the bytes out, and unmapping before its result is checked
    // covers the failure path too.
    buffer->unmap();
    if (!pixels) return Err(pixels.error());
    return gui::WindowImage{width, height, std::move(*pixels)};
}

std::optional<std::string> write(const gui::WindowImage& image, const std::filesystem::path& path) {
    // The frame waits on the file: a PNG is written at the codec's quickest.
    auto encoded =
        images::encode_for_path(path, image.width, image.height, image.rgba, images::Effort::Quick);
    if (!encoded) return fmt::format("writing {} failed: {}", path.string(), encoded.error());
    // Atomic: a link planted at the path is replaced, never written through.
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    // The view borrows from `encoded`, which therefore has to live until this call returns.
    if (auto r = pellock::write_atomic(path, bytes); !r) {
        return fmt::format("writing {} failed: {}", path.string(), r.error().message());
    }
    return std::nullopt;
}

} // namespace gui_control::screenshot
