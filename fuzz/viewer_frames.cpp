// The Viewer's readers: the frames of a picture's bytes (every GIF frame, else the first picture),
// and the save of a turned or mirrored picture: each of the eight turns and mirrors, written as PNG
// the way a save writes it, reads back as exactly the turned pixels, and four turns or two mirrors
// give back the picture.
#include "fuzz/fuzz.h"
#include "image_tools/viewer/content.h"
#include "image_tools/viewer/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace viewer::editor;
    const auto bytes = fuzz::bytes(data, size);
    // Small limits keep each input quick; the readers check them before they allocate.
    const images::ReadLimits limits{1u << 16, 1u << 20, 1024};
    if (auto frames = decode_frames(bytes, limits)) {
        if (frames->empty()) fuzz::fail("a picture decodes to no frames", "", "");
        for (const auto& f : *frames)
            if (f.rgba.bytes.size() != std::size_t{f.rgba.width} * f.rgba.height * 4 || !(f.delay >= 0))
                fuzz::fail("a frame's pixels do not fill it", "", "");
    }
    auto decoded = images::decode(bytes, limits);
    if (!decoded) return 0;
    const Pixels picture{decoded->width, decoded->height, decoded->pixel_bytes(), decoded->bytes};
    if (picture.bytes.size() != std::size_t{picture.width} * picture.height * picture.pixel_bytes)
        fuzz::fail("a decoded picture's bytes do not fill it", "", "");
    Pixels turned = picture;
    for (int i = 0; i < 4; ++i) turned = transformed(turned, {false, 1});
    if (turned != picture) fuzz::fail("four quarter turns do not give back the picture", "", "");
    if (transformed(transformed(picture, {true, 0}), {true, 0}) != picture)
        fuzz::fail("two mirrors do not give back the picture", "", "");
    const bool palette = images::is_palette_png(bytes);
    for (const bool mirrored : {false, true})
        for (std::uint8_t turns = 0; turns < 4; ++turns) {
            const Pixels after = transformed(picture, {mirrored, turns});
            if (after.width != (turns % 2 ? picture.height : picture.width) || after.bytes.size() != picture.bytes.size())
                fuzz::fail("a turn changed the picture's size", "", "");
            const images::Decoded out{after.width, after.height, decoded->type, after.bytes};
            auto encoded = palette ? images::encode_png_palette(out) : images::encode(images::Codec::Png, out);
            if (!encoded) continue;
            auto back = images::decode(*encoded, {});
            if (!back) fuzz::fail("a saved picture does not read back", back.error(), "");
            const auto same = palette ? images::to_rgba8(*back) == images::to_rgba8(out) : *back == out;
            if (!same) fuzz::fail("a saved picture reads back as other pixels", "", "");
        }
    return 0;
}
