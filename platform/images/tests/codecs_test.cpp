// Decoding by content and encoding by extension with the pixel type kept; GIF frames with their
// delays; size limits before allocation; mutated files never crash a decoder.
#include "platform/images/codecs.h"
#include "platform/images/testing/hostile_files.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <random>

namespace {

using images::Codec;
using images::Decoded;
using images::PixelType;

// Builds small image files, by the library's own encoders, by giflib, libjpeg and libtiff, or byte
// by byte, and checks what decoding makes of them. `pattern` supplies pixels with a fixed byte
// sequence, so a round trip can be compared exactly. The GIF, CMYK, TIFF and BMP builders add
// kinds of file the round trips do not cover, such as animations, tiles and run-length data. Many
// refusal checks compare error texts, so they depend on which check runs first. The last test
// feeds damaged copies of good files to the decoders, from a fixed seed.
Decoded pattern(PixelType type, std::uint32_t w = 5, std::uint32_t h = 3) {
    Decoded image{w, h, type, {}};
    image.bytes.resize(std::size_t{w} * h * image.pixel_bytes());
    // 37 is odd, so the bytes 11, 48, 85 and on repeat only after 256 of them, and swapped
    // channels or rows show up in a comparison.
    for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return image;
}

TEST(Codecs, round_trips_keep_the_pixel_type_where_the_format_has_it) {
    struct Case {
        Codec codec;
        PixelType in, out;
        bool exact;
    };
    // `exact` is false for JPEG, which is lossy: there the type and size are checked, not the
    // pixels. GIF can be exact because 15 pixels stay below the 255 colours encode_gif keeps, and
    // it comes back as RGBA.
    const Case cases[] = {
        {Codec::Png, PixelType::Gray8, PixelType::Gray8, true},
        {Codec::Png, PixelType::GrayAlpha8, PixelType::GrayAlpha8, true},
        {Codec::Png, PixelType::Rgb8, PixelType::Rgb8, true},
        {Codec::Png, PixelType::Rgba8, PixelType::Rgba8, true},
        {Codec::Png, PixelType::Gray16, PixelType::Gray16, true},
        {Codec::Png, PixelType::Rgba16, PixelType::Rgba16, true},
        {Codec::Tiff, PixelType::Gray8, PixelType::Gray8, true},
        {Codec::Tiff, PixelType::Rgb16, PixelType::Rgb16, true},
        {Codec::Tiff, PixelType::Rgba8, PixelType::Rgba8, true},
        {Codec::Tiff, PixelType::GrayAlpha16, PixelType::GrayAlpha16, true},
        {Codec::Qoi, PixelType::Rgb8, PixelType::Rgb8, true},
        {Codec::Qoi, PixelType::Rgba8, PixelType::Rgba8, true},
        {Codec::WebP, PixelType::Rgba8, PixelType::Rgba8, true},
        {Codec::WebP, PixelType::Rgb8, PixelType::Rgb8, true},
        {Codec::Bmp, PixelType::Rgb8, PixelType::Rgb8, true},
        {Codec::Bmp, PixelType::Rgba8, PixelType::Rgba8, true},
        {Codec::Jpeg, PixelType::Gray8, PixelType::Rgb8, false},
        {Codec::Jpeg, PixelType::Rgb8, PixelType::Rgb8, false},
        {Codec::Gif, PixelType::Rgb8, PixelType::Rgba8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.codec) << " " << images::name(c.in));
        const Decoded source = pattern(c.in);
        auto bytes = images::encode(c.codec, source);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(images::sniff(*bytes), c.codec);
        auto back = images::decode(*bytes);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(back->type, c.out);
        EXPECT_EQ(back->width, 5u);
        EXPECT_EQ(back->height, 3u);
        if (c.exact) {
            // The source is converted to the expected type first, since the GIF row goes in as RGB
            // and comes back as RGBA.
            EXPECT_EQ(*back, images::convert(source, c.out));
        }
        // value_or(0) turns a missing count into a plain mismatch instead of reading an empty
        // optional.
        EXPECT_EQ(images::image_count(*bytes).value_or(0), 1u);
    }
}

TEST(Codecs, extension_table) {
    EXPECT_EQ(images::codec_for_path("a.TIF"), Codec::Tiff);
    EXPECT_EQ(images::codec_for_path("a.webp"), Codec::WebP);
    EXPECT_EQ(images::codec_for_path("a.Qoi"), Codec::Qoi);
    EXPECT_EQ(images::codec_for_path("a.JPEG"), Codec::Jpeg);
    EXPECT_EQ(images::codec_for_path("a.xyz"), std::nullopt);
    EXPECT_EQ(images::codec_for_path("a.svg"), std::nullopt);
    // Neither of these two names has an extension: a leading dot starts a hidden file's name, and
    // the other has no dot at all.
    EXPECT_EQ(images::codec_for_path(".png"), std::nullopt);
    EXPECT_EQ(images::codec_for_path("png"), std::nullopt);
}

TEST(Codecs, sixteen_bit_samples_keep_their_low_byte) {
    Decoded image{2, 1, PixelType::Gray16, {}};
    const std::uint16_t samples[2] = {0x1234, 0xfedc};
    image.bytes.resize(4);
    // The samples are copied in the machine's own byte order, the order in which 16-bit pixels are
    // held in `bytes`.
    std::memcpy(image.bytes.data(), samples, 4);
    for (Codec codec : {Codec::Png, Codec::Tiff}) {
        auto back = images::decode(*images::encode(codec, image));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->bytes, image.bytes);
    }
    const Decoded eight = images::to_rgba8(image);
    // Eight-bit output keeps 0x12 of 0x1234 and 0xfe of 0xfedc, the same value in red, green and
    // blue, with alpha 255 since the source has none.
    EXPECT_EQ(eight.bytes, (std::vector<std::uint8_t>{0x12, 0x12, 0x12, 255, 0xfe, 0xfe, 0xfe, 255}));
}

// A GIF of w x h on a palette of red, green, blue and white, made by giflib; `frames` writes its
// images through `put_gif_image`.
template <class Frames> std::vector<std::uint8_t> gif_with(int w, int h, Frames&& frames) {
    std::vector<std::uint8_t> out;
    int error = 0;
    // giflib writes through this callback, with the address of `out` as UserData. It must return
    // the number of bytes taken, as giflib treats a smaller number as a failed write.
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(g->UserData);
        v->insert(v->end(), data, data + n);
        return n;
    }, &error);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // giflib wants a colour count that is a power of two, here 4; the map stays ours and is freed
    // at the end.
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Version 89a is the one with the graphics control extensions that put_gif_image writes.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    frames(gif);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// One image at (left, 0) with its delay in hundredths and its transparent index, from rows of
// indices.
void put_gif_image(GifFileType* gif, int delay, int transparent, int left,
                   const std::vector<std::vector<GifPixelType>>& rows) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, delay, transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image after it, so it has to come before the
    // image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    // `rows` needs at least one row, and rows of equal length, as the first one gives the width of
    // each line written.
    const int width = static_cast<int>(rows[0].size());
    EGifPutImageDesc(gif, left, 0, width, static_cast<int>(rows.size()), false, nullptr);
    // The row is taken by copy because EGifPutLine wants a pointer it may write through.
    for (auto row : rows) EGifPutLine(gif, row.data(), width);
}

// A GIF of `delays.size()` frames, frame i all colour i, each with its delay in hundredths.
std::vector<std::uint8_t> animated_gif(const std::vector<int>& delays) {
    return gif_with(2, 2, [&](GifFileType* gif) {
        for (std::size_t i = 0; i < delays.size(); ++i) {
            const auto c = static_cast<GifPixelType>(i % 4);
            put_gif_image(gif, delays[i], NO_TRANSPARENT_COLOR, 0, {{c, c}, {c, c}});
        }
    });
}

TEST(Codecs, gif_frames_come_composed_with_their_delays) {
    const auto bytes = animated_gif({5, 0, 12});
    auto frames = images::decode_gif_frames(bytes);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), 3u);
    // The delays come back multiplied by ten: 5 hundredths read 50 and 12 read 120, while 0 stays
    // 0 and is not raised to some minimum.
    EXPECT_EQ((*frames)[0].delay_numerator, 50u);
    EXPECT_EQ((*frames)[1].delay_numerator, 0u);
    EXPECT_EQ((*frames)[2].delay_numerator, 120u);
    EXPECT_EQ((*frames)[1].image.bytes[1], 255); // green
    EXPECT_EQ((*frames)[2].image.bytes[2], 255); // blue
    EXPECT_EQ(images::image_count(bytes).value_or(0), 3u);
}

TEST(Codecs, gif_frames_are_cut_at_the_screen_and_show_the_frame_below_where_transparent) {
    // A red screen, then a 3 x 2 frame one column right of it (its last column off the screen) with
    // index 3 transparent.
    const auto bytes = gif_with(3, 2, [](GifFileType* gif) {
        put_gif_image(gif, 1, NO_TRANSPARENT_COLOR, 0, {{0, 0, 0}, {0, 0, 0}});
        // The frame covers columns 1 to 3 of a screen that ends at column 2, so the 2 at the end
        // of both rows must vanish.
        put_gif_image(gif, 1, 3, 1, {{3, 1, 2}, {1, 3, 2}});
    });
    auto frames = images::decode_gif_frames(bytes);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    ASSERT_EQ(frames->size(), 2u);
    const std::vector<std::uint8_t> red{255, 0, 0, 255}, green{0, 255, 0, 255};
    auto joined_pixels = [](std::initializer_list<std::vector<std::uint8_t>> pixels) {
        std::vector<std::uint8_t> out;
        for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    EXPECT_EQ((*frames)[0].image.bytes, joined_pixels({red, red, red, red, red, red}));
    // Column 0 keeps the red below in both rows. The top row then has index 3, which lets red
    // through, and green; the bottom row has green, then red through index 3.
    EXPECT_EQ((*frames)[1].image.bytes, joined_pixels({red, red, green, red, green, red}));
}

// A solid 8 x 8 CMYK JPEG with an Adobe marker, its ink values stored inverted as Adobe writes them.
std::vector<std::uint8_t> cmyk_jpeg(const std::array<std::uint8_t, 4>& cmyk) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With `out` null, libjpeg allocates the buffer itself by malloc, and the caller has to free
    // it.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that has to be set before; for CMYK they also turn
    // on the Adobe marker.
    jpeg_set_defaults(&info);
    // Quality 100 keeps the loss within the 2 steps the test allows.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 8; ++x) row.insert(row.end(), cmyk.begin(), cmyk.end());
    JSAMPROW pointer = row.data();
    while (info.next_scanline < 8) jpeg_write_scanlines(&info, &pointer, 1);
    // Finishing writes the remaining bytes and sets `out` and `size` to their final values, so the
    // copy has to come after.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(Codecs, cmyk_jpegs_open_as_rgb_and_a_jpeg_without_a_frame_says_why) {
    struct Case {
        std::array<std::uint8_t, 4> cmyk;
        std::array<int, 3> rgb;
    };
    // Each colour is scaled by the black value: with k = 128, 255 gives (255 * 128 + 127) / 255 =
    // 128 and 128 gives 64, while k = 255 changes nothing.
    for (const Case& c : {Case{{255, 128, 0, 255}, {255, 128, 0}}, Case{{255, 128, 0, 128}, {128, 64, 0}}}) {
        auto image = images::decode(cmyk_jpeg(c.cmyk));
        ASSERT_TRUE(image.has_value()) << image.error();
        ASSERT_EQ(image->type, PixelType::Rgb8);
        ASSERT_EQ(image->width, 8u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(image->bytes[static_cast<std::size_t>(i)], c.rgb[i], 2) << i;
    }
    // Start and end of image with nothing between: jpeg_frame_size finds no frame, so the early
    // size checks are skipped and the text is libjpeg's own, behind the prefix for a failure in
    // the header.
    auto none = images::decode(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "not a readable image: JPEG datastream contains no image");
}

// The image as a tiled TIFF, written by libtiff into a temporary file.
std::vector<std::uint8_t> tiled_tiff(const Decoded& image, std::uint32_t tile) {
    char name[] = "/tmp/codecs_tiled_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    // The descriptor just reserves the name; libtiff opens the file by that name again.
    close(fd);
    TIFF* t = TIFFOpen(name, "w");
    const int n = images::channels(image.type);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, n);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, images::bytes_per_channel(image.type) * 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, n <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Two and four channels mean a last channel of alpha, which TIFF needs declared as an extra
    // sample.
    if (n == 2 || n == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // TIFF asks for tile sides that are multiples of 16, so `tile` has to be one.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    const std::size_t pixel = image.pixel_bytes();
    std::vector<std::uint8_t> buffer(std::size_t{tile} * tile * pixel);
    for (std::uint32_t y = 0; y < image.height; y += tile)
        for (std::uint32_t x = 0; x < image.width; x += tile) {
            // The part of a tile beyond the image holds 0xAB, so a decoder that copied the padding
            // would fail the comparison. At 37 x 21 with tiles of 16, four of the six tiles have
            // such padding.
            std::fill(buffer.begin(), buffer.end(), 0xAB);
            for (std::uint32_t r = 0; r < tile && y + r < image.height; ++r)
                for (std::uint32_t c = 0; c < tile && x + c < image.width; ++c)
                    std::memcpy(&buffer[(std::size_t{r} * tile + c) * pixel],
                                &image.bytes[(std::size_t{y + r} * image.width + x + c) * pixel], pixel);
            EXPECT_GE(TIFFWriteTile(t, buffer.data(), x, y, 0, 0), 0);
        }
    TIFFClose(t);
    std::ifstream in(name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(name);
    return bytes;
}

TEST(Codecs, tiled_tiffs_decode_tile_by_tile_with_the_pixel_type_kept) {
    // Sizes that are not a multiple of the tile, and a tile larger than the image.
    for (PixelType type : {PixelType::GrayAlpha8, PixelType::GrayAlpha16, PixelType::Gray8, PixelType::Rgb8,
                           PixelType::Rgba16})
        for (auto [w, h, tile] : {std::array<std::uint32_t, 3>{37, 21, 16}, {16, 16, 16}, {5, 3, 16}}) {
            const Decoded source = pattern(type, w, h);
            auto back = images::decode(tiled_tiff(source, tile));
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(*back, source) << images::name(type) << " " << w << " x " << h;
        }
}

TEST(Codecs, sizes_above_the_limits_are_refused_before_decoding) {
    // Eight pixels are fewer than the pattern's 5 x 3 = 15, and the final 0 turns the side limit
    // off, so the pixel limit has to refuse.
    const images::ReadLimits small{8, 1u << 20, 0};
    for (Codec codec : {Codec::Png, Codec::Tiff, Codec::Qoi, Codec::WebP, Codec::Bmp, Codec::Jpeg, Codec::Gif}) {
        auto bytes = images::encode(codec, pattern(PixelType::Rgb8));
        ASSERT_TRUE(bytes.has_value());
        auto refused = images::decode(*bytes, small);
        ASSERT_FALSE(refused.has_value()) << int(codec);
        EXPECT_NE(refused.error().find("above the limit"), std::string::npos) << refused.error();
    }
    // A QOI header claiming 65536 x 65536 pixels over a few bytes of data.
    std::vector<std::uint8_t> qoi = {'q', 'o', 'i', 'f', 0, 1, 0, 0, 0, 1, 0, 0, 4, 0, 0xfe, 1, 2, 3,
                                     0, 0, 0, 0, 0, 0, 0, 1};
    auto claimed = images::decode(qoi);
    ASSERT_FALSE(claimed.has_value());
    // The pixel limit is generous here and the side limit is 4, so the width of 5 alone causes the
    // refusal.
    const images::ReadLimits side{1u << 28, 1u << 20, 4};
    auto wide = images::decode(*images::encode(Codec::Png, pattern(PixelType::Rgb8)), side);
    ASSERT_FALSE(wide.has_value());
    EXPECT_NE(wide.error().find("wider or higher"), std::string::npos);
}

using images::testing::gif_on_screen;
using images::testing::put_le;

// A palette BMP of `w` x `h` whose pixels are the run-length `data` (compression 1 at 8 bits, 2 at 4).
std::vector<std::uint8_t> rle_bmp(int bits, std::int32_t w, std::int32_t h, const std::vector<std::uint8_t>& data) {
    // The pixels start after 14 bytes of file header, 40 of info header and three palette entries
    // of 4 bytes, at 66.
    const std::uint32_t colours = 3, offset = 54 + colours * 4;
    std::vector<std::uint8_t> bmp(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), bmp.begin() + offset);
    bmp[0] = 'B', bmp[1] = 'M';
    put_le(bmp, 2, offset + data.size(), 4);
    put_le(bmp, 10, offset, 4);
    put_le(bmp, 14, 40, 4);
    put_le(bmp, 18, static_cast<std::uint32_t>(w), 4);
    put_le(bmp, 22, static_cast<std::uint32_t>(h), 4);
    put_le(bmp, 26, 1, 2);
    put_le(bmp, 28, bits, 2);
    put_le(bmp, 30, bits == 8 ? 1 : 2, 4);
    put_le(bmp, 46, colours, 4);
    const std::uint8_t palette[] = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}; // black, red, blue (BGR0)
    std::copy(std::begin(palette), std::end(palette), bmp.begin() + 54);
    return bmp;
}

// Run-length BMP at 8 and 4 bits: runs, literal runs with their padding, line ends, jumps and an
// early end, rows stored bottom first; what the runs leave out is transparent.
TEST(Codecs, run_length_bmp_files_open) {
    // 5 x 3; indices: 0 black, 1 red, 2 blue. R = red, B = blue, K = black, _ = left out.
    struct Case {
        const char* name;
        int bits;
        std::vector<std::uint8_t> data;
        const char* rows; // top row first
        PixelType type;
    };
    // The data is made of pairs. A first byte above 0 is a run length; after a 0, the second byte
    // is 0 for a line end, 1 for the end, 2 for a jump with two more bytes, and from 3 on the
    // length of a literal run. The gaps in the second case, left by a jump and an early end, turn
    // its type to Rgba8.
    const Case cases[] = {
        {"8-bit runs and a literal run", 8,
         {5, 1, 0, 0,                   // bottom row: RRRRR
          0, 3, 2, 0, 2, 0, 2, 1, 0, 0, // literal B K B (padded), then run of 2 R
          2, 2, 3, 0, 0, 1},            // top row: BB KKK, end
         "BBKKK" "BKBRR" "RRRRR", PixelType::Rgb8},
        {"8-bit jump and early end", 8,
         {2, 1, 0, 2, 1, 1, 2, 2, 0, 1}, // RR, jump 1 right and 1 up, BB, end
         "_____" "___BB" "RR___", PixelType::Rgba8},
        {"4-bit runs and a literal run", 4,
         {5, 0x12, 0, 0,              // RBRBR
          0, 5, 0x21, 0x02, 0x10, 0, 0, 0, // literal B R K B R (3 bytes, padded to 4)
          4, 0x22, 1, 0x10, 0, 1},    // BBBB R (the high half of a run comes first), end
         "BBBBR" "BRKBR" "RBRBR", PixelType::Rgb8},
    };
    for (const Case& c : cases) {
        auto decoded = images::decode(rle_bmp(c.bits, 5, 3, c.data));
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error();
        EXPECT_EQ(decoded->width, 5u);
        EXPECT_EQ(decoded->height, 3u);
        ASSERT_EQ(decoded->type, c.type) << c.name;
        const std::size_t n = decoded->pixel_bytes();
        for (std::size_t i = 0; i < 15; ++i) {
            const std::uint8_t* p = &decoded->bytes[i * n];
            const char k = c.rows[i];
            // Green is 0 throughout, and the comparison takes the first n bytes, so alpha counts
            // in the Rgba8 case and is left out for Rgb8.
            const std::uint8_t want[4] = {std::uint8_t(k == 'R' ? 255 : 0), 0, std::uint8_t(k == 'B' ? 255 : 0),
                                          std::uint8_t(k == '_' ? 0 : 255)};
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + n), std::vector<std::uint8_t>(want, want + n))
                << c.name << " pixel " << i;
        }
    }
    // The size is checked against the limits before a pixel is made.
    auto huge = images::decode(rle_bmp(8, 20000, 20000, {0, 1}));
    ASSERT_FALSE(huge.has_value());
    // The side of 20000 is above 16384 as well, but the expected text is that of the pixel limit,
    // so the pixel count has to be tested first.
    EXPECT_EQ(huge.error(), "an image of 20000 x 20000 pixels is above the limit of 67108864 pixels");
    // 9,000,000 pixels pass the default limit, but the data is two bytes that just end the image.
    auto empty = images::decode(rle_bmp(8, 3000, 3000, {0, 1}));
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "an image of 3000 x 3000 pixels is too large for a file of 68 bytes");
    auto cut = images::decode(rle_bmp(8, 5, 3, {0, 9, 1, 1}));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "the BMP's pixel data is cut short");
}

TEST(Codecs, sizes_the_data_cannot_fill_are_refused_before_allocating) {
    // A huge image over three bytes of data, its blocks broken right after them.
    std::vector<std::uint8_t> broken = gif_on_screen(1, 1);
    // Offsets 24 and 26 are the width and height in the image descriptor, after 19 bytes of header
    // and palette and 5 of marker and position.
    put_le(broken, 24, 8000, 2);
    put_le(broken, 26, 8000, 2);
    // The cut drops the block terminator and the trailer. The 0x99 then reads as the length of a
    // block of 153 bytes that the file does not have. Four bytes of data allow 4 * 4 * 4096 =
    // 65,536 pixels, far below 64,000,000.
    broken.resize(33);
    broken.push_back(0x99);
    // A BMP header of 8000 x 8000 pixels at 24 bits, and no pixels.
    std::vector<std::uint8_t> bmp(60, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    put_le(bmp, 2, 60, 4);
    put_le(bmp, 10, 54, 4);
    put_le(bmp, 14, 40, 4);
    put_le(bmp, 18, 8000, 4);
    put_le(bmp, 22, 8000, 4);
    put_le(bmp, 26, 1, 2);
    put_le(bmp, 28, 24, 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // 8000 x 8000 is 64,000,000 pixels, below the limit of 67,108,864, so these files reach the
    // checks against the data; 16384 x 16384 fails on the limit before that.
    const Case cases[] = {
        {"35-byte GIF on a 8000 x 8000 screen", gif_on_screen(8000, 8000),
         "a GIF screen of 8000 x 8000 pixels is too large for the data of its images"},
        {"35-byte GIF on a 16384 x 16384 screen", gif_on_screen(16384, 16384),
         "an image of 16384 x 16384 pixels is above the limit of 67108864 pixels"},
        {"broken GIF blocks", broken,
         "a GIF image of 8000 x 8000 pixels is too large for its 4 bytes of data"},
        {"BMP header alone", bmp, "an image of 8000 x 8000 pixels is too large for a file of 60 bytes"},
    };
    for (const Case& c : cases) {
        auto frames = c.bytes[0] == 'G' ? images::decode_gif_frames(c.bytes)
                                        : std::expected<std::vector<images::GifFrame>, std::string>{};
        auto decoded = images::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
        if (c.bytes[0] == 'G') {
            ASSERT_FALSE(frames.has_value()) << c.name;
            EXPECT_EQ(frames.error(), c.error) << c.name;
        }
    }
    // A small screen over the same 35 bytes still opens.
    auto small = images::decode_gif_frames(gif_on_screen(64, 64));
    // 64 x 64 is 4,096 pixels, no more than a single LZW code can give.
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_EQ(small->front().image.width, 64u);
}

std::vector<std::uint8_t> le_bytes(std::initializer_list<std::uint32_t> values, int width) {
    std::vector<std::uint8_t> out(values.size() * static_cast<std::size_t>(width));
    std::size_t at = 0;
    // With a width of 2, the value 256 becomes 0, 1; higher bytes are cut off.
    for (const std::uint32_t v : values) put_le(out, at, v, width), at += static_cast<std::size_t>(width);
    return out;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A GIF of a 1 x 1 screen, then `records` as they stand.
std::vector<std::uint8_t> gif_of(const std::vector<std::uint8_t>& records) {
    // The flag byte 0x80 announces a palette of two colours, black and white. No trailer is added,
    // so records that need one bring their own 0x3B.
    return joined({{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255}, records});
}

// A little-endian TIFF of one directory of (tag, type, value) entries, each of count 1.
std::vector<std::uint8_t> tiff_of(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto add = [&](std::vector<std::uint8_t> b) { t.insert(t.end(), b.begin(), b.end()); };
    add(le_bytes({static_cast<std::uint32_t>(entries.size())}, 2));
    // An entry takes 12 bytes: tag and type of two each, count and value of four each. Eight
    // entries make a file of 8 + 2 + 96 + 4 = 110 bytes, the size the first TIFF error below
    // names.
    for (const auto& [tag, type, value] : entries) add(joined({le_bytes({tag, type}, 2), le_bytes({1, value}, 4)}));
    add(le_bytes({0}, 4));
    return t;
}

// Files of a few bytes whose decoder would allocate far more than they hold: each is refused from
// the size the decoder itself read, before it allocates, through both entries that decode.
TEST(Codecs, tiny_hostile_files_of_every_format_are_refused_before_allocating) {
    // After an empty extension the GIF's next byte is a record again, here none; giflib's own whole
    // file reading takes the byte for the extension's and allocates the image after it, 64 million
    // pixels over three bytes of data.
    const std::vector<std::uint8_t> after_empty_extension = gif_of(
        {0x21, 0xF9, 0x00, 0x00, 0x2C, 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 0, 2, 1, 0x44, 0});
    ASSERT_EQ(after_empty_extension.size(), 37u);
    // The lossless WebP header stores width less one and height less one in 14 bits each, so 7999
    // stands for 8000.
    const std::uint32_t vp8l = 7999u | (7999u << 14);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"37-byte GIF past an empty extension", after_empty_extension,
         "wrong record type detected"},
        {"GIF image wider than a texture",
         gif_of({0x2C, 0, 0, 0, 0, 0x00, 0x80, 1, 0, 0, 2, 1, 0x44, 0, 0x3B}), "wider or higher than 16384"},
        {"GIF of many frames on a large screen",
         [] {
             std::vector<std::uint8_t> g = gif_on_screen(2048, 2048);
             g.pop_back();
             // The single frame is bytes 19 to the end once the trailer is off. It is copied out
             // first, as inserting a vector's own range into itself is not allowed; with 20 copies
             // the file has 21 frames.
             const std::vector<std::uint8_t> frame(g.begin() + 19, g.end());
             for (int i = 0; i < 20; ++i) g.insert(g.end(), frame.begin(), frame.end());
             g.push_back(0x3B);
             return g;
         }(),
         "16 frames of 2048 x 2048 pixels are above the limit"},
        {"PNG header alone", images::testing::png_header(8000, 8000), "too large for a file of 59 bytes"},
        {"JPEG frame header alone",
         {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x1F, 0x40, 0x1F, 0x40, 1, 1, 0x11, 0, 0xFF, 0xD9},
         "too large for a file of 17 bytes"},
        {"BMP header alone", images::testing::bmp_header(8000, 8000), "too large for a file of 177 bytes"},
        {"TIFF directory alone",
         tiff_of({{256, 4, 8000}, {257, 4, 8000}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 8}, {278, 4, 8000},
                  {279, 4, 1}}),
         "too large for a file of 110 bytes"},
        {"TIFF pixel of one huge tile",
         tiff_of({{256, 4, 1}, {257, 4, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {322, 4, 16384}, {323, 4, 4096},
                  {324, 4, 8}, {325, 4, 1}}),
         "a TIFF tile: an image of 16384 x 4096 pixels is too large for a file of 122 bytes"},
        {"WebP lossless header alone",
         joined({{'R', 'I', 'F', 'F'}, le_bytes({22}, 4), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'}, le_bytes({10}, 4),
                 {0x2F}, le_bytes({vp8l}, 4), {0, 0, 0, 0, 0}}),
         "too large for a file of 30 bytes"},
        {"QOI header alone", {'q', 'o', 'i', 'f', 0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         "the QOI data is shorter than its size says"},
    };
    for (const Case& c : cases) {
        auto decoded = images::decode(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.name << ": " << decoded.error();
        // decode_image hands sniffed formats to the shared decoder, so both entries must give the
        // same text.
        auto rgba = images::decode_image(c.bytes);
        ASSERT_FALSE(rgba.has_value()) << c.name;
        EXPECT_EQ(rgba.error(), decoded.error()) << c.name;
    }
    // An empty extension before an image of its size: the image opens, and is the one counted.
    const auto fine = gif_of({0x21, 0xF9, 0x00, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    auto frames = images::decode_gif_frames(fine);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->size(), 1u);
    EXPECT_EQ(images::image_count(fine).value_or(0), 1u);
}

TEST(Codecs, mutated_files_fail_or_decode_but_never_crash) {
    // A fixed seed makes a failure repeatable, as the standard fixes the numbers mt19937 yields.
    std::mt19937 random(44);
    std::vector<std::vector<std::uint8_t>> files;
    for (Codec codec : {Codec::Png, Codec::Tiff, Codec::Qoi, Codec::WebP, Codec::Bmp, Codec::Jpeg, Codec::Gif})
        files.push_back(*images::encode(codec, pattern(PixelType::Rgba8, 9, 7)));
    files.push_back(animated_gif({1, 2, 3}));
    files.push_back(rle_bmp(8, 5, 3, {5, 1, 0, 0, 0, 3, 2, 0, 2, 0, 2, 1, 0, 2, 1, 1, 2, 2, 0, 0, 0, 1}));
    files.push_back(rle_bmp(4, 5, 3, {5, 0x12, 0, 0, 0, 5, 0x21, 0x02, 0x10, 0, 0, 2, 2, 1, 4, 0x22, 0, 1}));
    for (const auto& file : files) {
        for (int round = 0; round < 300; ++round) {
            std::vector<std::uint8_t> bytes = file;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            // Each fifth round also cuts the file, to anything from no bytes to one less than it
            // had.
            if (round % 5 == 0) bytes.resize(random() % bytes.size());
            auto decoded = images::decode(bytes);
            if (decoded) {
                // A damaged file may still decode; then the pixel buffer has to match the size and
                // type it reports, or callers would read past it.
                EXPECT_EQ(decoded->bytes.size(), std::size_t{decoded->width} * decoded->height * decoded->pixel_bytes());
            }
            (void)images::image_count(bytes);
            // The emptiness test guards bytes[0], and the flips may have turned the G into
            // something else.
            if (!bytes.empty() && bytes[0] == 'G') (void)images::decode_gif_frames(bytes);
        }
    }
}

} // namespace
