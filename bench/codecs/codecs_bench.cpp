// Decoding through `images::decode` (`images::decode_rgba8` where the tools take RGBA, and for GIF
// `images::decode_gif_frames`) against the libraries alone on the same bytes:
//   JPEG: photo-like pictures made here, encoded by libjpeg-turbo (4:2:0, 4:4:4, grey, progressive),
//         against TurboJPEG's tjDecompress2 into a buffer of its own (RGB, grey or RGBA, its defaults);
//   GIF:  a still picture and a 24-frame animation made through giflib, against giflib's DGifSlurp
//         with each frame put on an RGBA screen over the frames before it (the pixels both sides give).
// Each figure is the best of the rounds in processor time, ours and the anchor's taken in turn;
// the pixels of both sides are compared first, and a difference fails the run.
//
// Usage: codecs_bench [rounds]
#include "bench/support/timing.h"
#include "platform/images/codecs.h"

#include <fmt/format.h>
#include <gif_lib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double goal = 1.1;

using Bytes = std::vector<std::uint8_t>;

// Smooth shading with edges and grain, so the entropy coder has the work a photo gives it.
Bytes photo(int width, int height, int channels) {
    Bytes pixels(std::size_t(width) * height * channels);
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 27) - 16;
            const double u = double(x) / width, v = double(y) / height;
            const bool edge = (int(u * 9) + int(v * 7)) % 3 == 0;
            for (int c = 0; c < channels; ++c) {
                double value = 128 + 90 * std::sin(6.3 * u * (c + 1) + 4 * v) * std::cos(3 * v - c);
                if (edge) value = 255 - value;
                pixels[(std::size_t(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>(std::clamp(value + grain, 0.0, 255.0));
            }
        }
    return pixels;
}

Bytes jpeg_of(int width, int height, bool grey, int subsampling, bool progressive) {
    const Bytes pixels = photo(width, height, grey ? 1 : 3);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB, &out, &size,
                    grey ? TJSAMP_GRAY : subsampling, 90, progressive ? TJFLAG_PROGRESSIVE : 0) != 0) {
        fmt::print(stderr, "cannot encode a JPEG: {}\n", tjGetErrorStr2(handle));
        std::exit(1);
    }
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// What TurboJPEG gives: the decoded pixels in a buffer of their own.
Bytes turbo_decode(tjhandle handle, const Bytes& jpeg, bool keep, bool rgba = false) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0)
        std::exit(1);
    const int format = rgba ? TJPF_RGBA : colorspace == TJCS_GRAY ? TJPF_GRAY : TJPF_RGB;
    const std::size_t size = std::size_t(width) * height * tjPixelSize[format];
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(static_cast<unsigned char*>(std::malloc(size)), std::free);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), buffer.get(), width, 0, height, format, 0) != 0) std::exit(1);
    return keep ? Bytes(buffer.get(), buffer.get() + size) : Bytes{};
}

// ---- GIF ----

struct Memory {
    const Bytes* bytes;
    std::size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
    auto* m = static_cast<Memory*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(length), m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return int(n);
}

int write_memory(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), data, data + length);
    return length;
}

// `frames` images of `size` × `size` on a 256-colour palette; after the first, each frame covers a
// moving quarter of the screen with transparent holes, so composing over the frames before matters.
Bytes gif_of(int size, int frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_memory, &error);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, size, size, 8, 0, map);
    const Bytes base = photo(size, size, 1);
    for (int f = 0; f < frames; ++f) {
        const int w = f == 0 ? size : size / 2, left = f == 0 ? 0 : (f * 37) % (size - w);
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 4, f == 0 ? NO_TRANSPARENT_COLOR : 0};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(gif, left, left, w, w, false, nullptr);
        Bytes row(static_cast<std::size_t>(w));
        for (int y = 0; y < w; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t v = base[std::size_t(y + left) * size + x + left];
                row[std::size_t(x)] = f > 0 && (x / 16 + y / 16) % 5 == 0 ? 0 : static_cast<std::uint8_t>(v | 1);
            }
            EGifPutLine(gif, row.data(), w);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// giflib's whole-file read, then every frame on an RGBA screen over the frames before it.
std::vector<Bytes> giflib_decode(const Bytes& bytes) {
    Memory memory{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, read_memory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::exit(1);
    const int w = gif->SWidth, h = gif->SHeight;
    std::vector<Bytes> frames;
    Bytes screen(std::size_t(w) * h * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            const GifByteType* in = image.RasterBits + std::size_t(y) * d.Width;
            std::uint8_t* out = &screen[(std::size_t(y + d.Top) * w + d.Left) * 4];
            for (int x = 0; x < d.Width; ++x, out += 4) {
                const int index = in[x];
                if (index == control.TransparentColor) continue;
                out[0] = map->Colors[index].Red, out[1] = map->Colors[index].Green, out[2] = map->Colors[index].Blue;
                out[3] = 255;
            }
        }
        frames.push_back(screen);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

struct Row {
    std::string name;
    double ours_ms = 0, anchor_ms = 0;
};

template <class Ours, class Anchor> Row measure(std::string name, int rounds, Ours&& ours, Anchor&& anchor) {
    Row row{std::move(name), 1e300, 1e300};
    for (int i = 0; i < rounds; ++i) {
        row.ours_ms = std::min(row.ours_ms, bench_support::best_cpu_ms(1, ours));
        row.anchor_ms = std::min(row.anchor_ms, bench_support::best_cpu_ms(1, anchor));
    }
    return row;
}

void fail(const std::string& what) {
    fmt::print(stderr, "{}\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<Row> rows;
    tjhandle turbo = tjInitDecompress();

    struct JpegCase {
        const char* name;
        int width, height;
        bool grey;
        int subsampling;
        bool progressive;
    };
    for (const JpegCase& c : {JpegCase{"JPEG 3000 x 2000, 4:2:0", 3000, 2000, false, TJSAMP_420, false},
                              JpegCase{"JPEG 3000 x 2000, 4:4:4", 3000, 2000, false, TJSAMP_444, false},
                              JpegCase{"JPEG 3000 x 2000, grey", 3000, 2000, true, TJSAMP_GRAY, false},
                              JpegCase{"JPEG 2000 x 1500, progressive", 2000, 1500, false, TJSAMP_420, true}}) {
        const Bytes jpeg = jpeg_of(c.width, c.height, c.grey, c.subsampling, c.progressive);
        auto ours = images::decode(jpeg);
        if (!ours) fail(fmt::format("{}: {}", c.name, ours.error()));
        if (ours->bytes != turbo_decode(turbo, jpeg, true)) fail(fmt::format("{}: the pixels differ", c.name));
        rows.push_back(measure(
            c.name, rounds, [&] { (void)images::decode(jpeg); }, [&] { (void)turbo_decode(turbo, jpeg, false); }));
        // The Viewer and the Image tool take every picture as 8-bit RGBA.
        if (c.subsampling == TJSAMP_420 && !c.progressive) {
            if (images::decode_rgba8(jpeg)->bytes != turbo_decode(turbo, jpeg, true, true))
                fail(fmt::format("{}: the RGBA pixels differ", c.name));
            rows.push_back(measure(
                std::string(c.name) + " as RGBA", rounds, [&] { (void)images::decode_rgba8(jpeg); },
                [&] { (void)turbo_decode(turbo, jpeg, false, true); }));
        }
    }
    tjDestroy(turbo);

    for (const auto& [name, size, count] : {std::tuple{"GIF 2000 x 2000, still", 2000, 1},
                                             std::tuple{"GIF 800 x 800, 24 frames", 800, 24}}) {
        const Bytes gif = gif_of(size, count);
        auto ours = images::decode_gif_frames(gif);
        if (!ours) fail(fmt::format("{}: {}", name, ours.error()));
        const std::vector<Bytes> theirs = giflib_decode(gif);
        if (ours->size() != theirs.size()) fail(fmt::format("{}: {} frames against {}", name, ours->size(), theirs.size()));
        for (std::size_t i = 0; i < theirs.size(); ++i)
            if ((*ours)[i].image.bytes != theirs[i]) fail(fmt::format("{}: frame {} differs", name, i));
        rows.push_back(measure(
            name, rounds, [&] { (void)images::decode_gif_frames(gif); }, [&] { (void)giflib_decode(gif); }));
        if (count == 1) {
            rows.push_back(measure(
                std::string(name) + " (decode)", rounds, [&] { (void)images::decode(gif); },
                [&] { (void)giflib_decode(gif); }));
        }
    }

    bool met = true;
    fmt::print("{:<34} {:>10} {:>10} {:>7}   goal {}x\n", "", "ours ms", "anchor ms", "ratio", goal);
    for (const Row& r : rows) {
        const double ratio = r.ours_ms / r.anchor_ms;
        met = met && ratio <= goal;
        fmt::print("{:<34} {:>10.2f} {:>10.2f} {:>6.2f}x\n", r.name, r.ours_ms, r.anchor_ms, ratio);
    }
    fmt::print("{}\n", met ? "every row within the goal" : "a row is above the goal");
    return 0;
}
