// The Viewer's readers: the frames of a picture's bytes (every GIF frame, else the first picture),
// and the save of a turned or mirrored picture: the Viewer's own save of the input's file, turned
// and mirrored as its first byte says, to a PNG reads back as exactly the turned pixels; the same
// for every turn and mirror written as the save writes them; and four turns or two mirrors give
// back the picture.
#include "fuzz/files_on_disk.h"
#include "image_tools/viewer/content.h"
#include "image_tools/viewer/editor.h"

#include "base/files.h"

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
    {
        const Transform t{size > 0 && (data[0] & 4), static_cast<std::uint8_t>(size > 0 ? data[0] & 3 : 0)};
        const auto source = fuzz::put("picture", fuzz::text(data, size));
        const auto target = fuzz::own_folder() / "saved.png";
        std::filesystem::remove(target);
        Editor editor({source.string()});
        editor.limits = limits;
        if (!t.unchanged()) editor.transforms[source.string()] = t;
        const bool saved = editor.save_file(source.string(), target);
        auto written = base::read_file(target);
        if (saved && images::image_count(bytes).value_or(1) == 1) {
            if (!written) fuzz::fail("a save said it wrote the file but did not", "", "");
            const std::span read(reinterpret_cast<const std::uint8_t*>(written->data()), written->size());
            auto back = images::decode(read, {});
            if (!back) fuzz::fail("the Viewer's saved picture does not read back", back.error(), "");
            const Pixels after = transformed(picture, t);
            const images::Decoded expected{after.width, after.height, decoded->type, after.bytes};
            if (images::to_rgba8(*back) != images::to_rgba8(expected))
                fuzz::fail("the Viewer's saved picture reads back as other pixels", "", "");
        }
    }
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
