// GIF frames and counts: the block walk and the frame decoder agree, every frame is the canvas's
// size, and a decoded frame encodes as a GIF that decodes to the same size.
#include "fuzz/fuzz.h"
#include "platform/images/codecs.h"
#include "platform/images/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::bytes(data, size);
    const auto count = images::gif_image_count(bytes);
    const auto layout = images::gif_layout(bytes);
    if (count && (!layout || layout->broken || layout->images.size() != *count))
        fuzz::fail("the image count and the block walk disagree", "", "");
    (void)images::image_count(bytes);
    images::ReadLimits limits;
    limits.max_pixels = std::uint64_t{1} << 20;
    auto frames = images::decode_gif_frames(bytes, limits);
    if (!frames || frames->empty()) return 0;
    const images::Decoded& first = frames->front().image;
    for (const auto& frame : *frames) {
        const images::Decoded& d = frame.image;
        if (d.width != first.width || d.height != first.height || d.type != images::PixelType::Rgba8 ||
            d.bytes.size() != std::size_t{d.width} * d.height * 4)
            fuzz::fail("a frame is not the canvas in RGBA", "", "");
    }
    auto encoded = images::encode_gif(first.width, first.height, first.bytes);
    if (!encoded) fuzz::fail("a decoded frame does not encode", encoded.error(), "");
    auto back = images::decode_gif_frames(*encoded, limits);
    if (!back || back->size() != 1 || back->front().image.width != first.width ||
        back->front().image.height != first.height)
        fuzz::fail("an encoded frame does not decode to its size", "", "");
    return 0;
}
