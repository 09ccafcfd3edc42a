// The sprite file byte for byte, its errors, its caps, and a mutation test of the reader.
#include "image_tools/dotwright/sprite.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace dotwright::sprite;
using Kind = SpriteFormatError::Kind;

// Gives the four bytes of v with the lowest first, which is the order of the numbers in the file.
// Each cast keeps the low 8 bits, so u32(1000) is e8 03 00 00. The braces build the string from
// four characters, so zero bytes stay in it.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The fixed start of both versions is 4 bytes of magic and three numbers, 16 bytes together.
// Nothing is checked here, so a test can claim sizes that the bytes after it don't back up.
std::string header(std::string_view magic, std::uint32_t w, std::uint32_t h, std::uint32_t frames) {
    return std::string(magic) + u32(w) + u32(h) + u32(frames);
}

// A layer block: name, visible, opacity, adjustments (raw bytes) and pixels.
std::string layer_bytes(std::string_view name, std::uint32_t adjustments, std::string_view adj, std::string_view pixels,
                        char visible = 1, char opacity = '\xff') {
    // The adjustment count is passed apart from the adjustment bytes, so a test can make the two
    // disagree. The name length counts bytes. "Layer 1" with no adjustments and one pixel takes 4
    // + 7 + 1 + 1 + 4 + 4 = 21 bytes.
    return u32(static_cast<std::uint32_t>(name.size())) + std::string(name) + visible + opacity + u32(adjustments) +
           std::string(adj) + std::string(pixels);
}

TEST(SpriteFile, one_pixel_sprite_byte_for_byte) {
    Sprite s = Sprite::create(1, 1);
    s.frames[0].layers[0].pixels.edit()[0] = {1, 2, 3, 4};
    // After the header come the frame's active index (0) and its layer count (1), then the layer.
    // The pixel is stored as r, g, b, a.
    const std::string want = header("DWV2", 1, 1, 1) + u32(0) + u32(1) + layer_bytes("Layer 1", 0, "", "\x01\x02\x03\x04");
    EXPECT_EQ(s.store(), want);
    // 16 bytes of header, 8 of frame and 21 of layer make 45. At 32 x 32 the 4 pixel bytes become
    // 4096, hence 41 + 4096 = 4137 below.
    EXPECT_EQ(want.size(), 45u);
    EXPECT_EQ(Sprite::create(32, 32).store().size(), 4137u);
}

TEST(SpriteFile, adjustments_and_flags_byte_for_byte_and_back) {
    Sprite s = Sprite::create(1, 1);
    Layer& l = s.frames[0].layers[0];
    l.visible = false;
    l.opacity = 7;
    l.adjustments = {{Adjustment::brightness(-40), true},
                     {Adjustment::outline({9, 8, 7, 6}), false},
                     {Adjustment::plain(AdjustmentKind::FlipVertical), true}};
    // An entry is an enabled byte, a kind byte and then the values of that kind: a signed 32-bit
    // amount for brightness (-40 is d8 ff ff ff), four colour bytes for the outline, nothing for a
    // flip. The explicit lengths matter where a zero byte would otherwise end the literal.
    const std::string adj = std::string("\x01\x02", 2) + u32(static_cast<std::uint32_t>(-40)) +
                            std::string("\x00\x06\x09\x08\x07\x06", 6) + std::string("\x01\x05", 2);
    const std::string want =
        header("DWV2", 1, 1, 1) + u32(0) + u32(1) + layer_bytes("Layer 1", 3, adj, std::string(4, '\0'), 0, 7);
    EXPECT_EQ(s.store(), want);
    auto back = Sprite::load(want);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
}

TEST(SpriteFile, reader_edge_cases) {
    // Visible and enabled bytes of 7 read as true and are written back as 1.
    const std::string sevens = header("DWV2", 1, 1, 1) + u32(7) + u32(2) +
                               layer_bytes("a", 1, std::string("\x07\x00", 2), std::string(4, 'x'), 7) +
                               layer_bytes("b", 0, "", std::string(4, 'y'));
    // The frame claims layer 7 as active but has two layers, so the reader must bring the index
    // into range. The adjustment of layer "a" is of kind 0, which has no value bytes, so its
    // pixels follow at once.
    auto s = Sprite::load(sevens);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->frames[0].active, 1u); // 7 clamped to the last layer
    EXPECT_TRUE(s->frames[0].layers[0].visible);
    EXPECT_TRUE(s->frames[0].layers[0].adjustments[0].enabled);
    const std::string again = s->store();
    // The layer starts at byte 24, after 16 bytes of header and 8 of frame. Its name length (4)
    // and the name "a" (1) put the visible byte at 29. Visible, opacity and the adjustment count
    // take 6 more, so the enabled byte is at 35.
    EXPECT_EQ(again[24 + 4 + 1], '\x01');
    EXPECT_EQ(again[24 + 4 + 1 + 6], '\x01');

    // No frames; a frame without layers; bytes after the end.
    auto none = Sprite::load(header("DWV2", 5, 3, 0));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->width, 5u);
    EXPECT_TRUE(none->frames.empty());
    // The stored active index 3 has no layer to point at. The reader puts in one transparent
    // "Layer 1" of the sprite's size and sets the index to 0, so later code can rely on an active
    // layer.
    auto empty_frame = Sprite::load(header("DWV2", 2, 1, 1) + u32(3) + u32(0) + "trailing");
    ASSERT_TRUE(empty_frame.has_value());
    ASSERT_EQ(empty_frame->frames[0].layers.size(), 1u);
    EXPECT_EQ(empty_frame->frames[0].layers[0].name, "Layer 1");
    EXPECT_EQ(empty_frame->frames[0].layers[0].pixels.get(), transparent_pixels(2, 1));
    EXPECT_EQ(empty_frame->frames[0].active, 0u);

    // Version 1: two 2 x 2 frames.
    std::string v1 = header("DWV1", 2, 2, 2);
    // Version 1 has bare pixels after the header, 16 bytes for each 2 x 2 frame. Counting bytes
    // from 0 makes a pixel's value tell its place: the second frame starts at byte 16, so its
    // first pixel is 16, 17, 18, 19.
    for (int i = 0; i < 32; ++i) v1.push_back(static_cast<char>(i));
    ASSERT_EQ(v1.size(), 48u);
    auto old = Sprite::load(v1);
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->frames.size(), 2u);
    EXPECT_EQ(old->frames[1].layers[0].name, "Layer 1");
    EXPECT_EQ(old->frames[1].layers[0].pixels[0], (Color{16, 17, 18, 19}));
    EXPECT_EQ(old->store().substr(0, 4), "DWV2");
}

TEST(SpriteFile, errors_as_a_table) {
    struct Case {
        const char* name;
        std::string bytes;
        SpriteFormatError want;
    };
    // The first 24 bytes of a file with one 1 x 1 frame and one layer. Cases append their own
    // layer, so the fault lies in that layer alone.
    const std::string one_layer = header("DWV2", 1, 1, 1) + u32(0) + u32(1);
    // The expected error is compared whole, so the unknown kind must also report its number, 9.
    // The short header has 4 + 11 = 15 bytes, one less than needed, and "missing value" holds one
    // of the four bytes of a brightness amount.
    const Case cases[] = {
        {"three bytes", "DWV", {Kind::TooShort}},
        {"other magic", "PNG!and more bytes", {Kind::BadMagic}},
        {"short header", "DWV2" + std::string(11, '\0'), {Kind::Truncated}},
        {"unknown kind 9",
         one_layer + layer_bytes("a", 1, std::string("\x01\x09", 2), std::string(4, '\0')),
         {Kind::UnknownAdjustment, 9}},
        {"bad name", one_layer + layer_bytes("\xff", 0, "", std::string(4, '\0')), {Kind::BadName}},
        {"missing pixels", one_layer + layer_bytes("a", 0, "", std::string(3, '\0')), {Kind::Truncated}},
        {"missing value",
         one_layer + layer_bytes("a", 1, std::string("\x01\x02\x00", 3), ""),
         {Kind::Truncated}},
        {"name past the end", one_layer + u32(1000) + "ab", {Kind::Truncated}},
        {"frame count past the end", header("DWV2", 1, 1, 1000), {Kind::Truncated}},
        {"layer count past the end", header("DWV2", 1, 1, 1) + u32(0) + u32(1000000), {Kind::Truncated}},
        {"v1 short", header("DWV1", 2, 2, 1) + std::string(15, '\0'), {Kind::Truncated}},
        // Caps on what the header asks for.
        {"24 bytes asking for 17 GB", header("DWV2", 65535, 65535, 1) + u32(0) + u32(0), {Kind::TooLarge}},
        {"many empty frames",
         [] {
             // A frame without layers takes 8 bytes in the file but gets a full transparent layer
             // when read: 8192 x 8192 x 4 bytes is 256 MiB, and 40 of them make 10 GiB. The cap
             // must therefore count the layers the reader adds.
             std::string b = header("DWV2", 8192, 8192, 40);
             for (int i = 0; i < 40; ++i)
                 b += u32(0) + u32(0);
             return b;
         }(),
         {Kind::TooLarge}},
        {"51 bytes of empty frames asking for 1 GiB",
         [] {
             std::string b = header("DWV2", 8192, 8192, 4);
             for (int i = 0; i < 4; ++i)
                 b += u32(0) + u32(0);
             return b + "end";
         }(),
         {Kind::TooLarge}},
        {"34 bytes of two empty frames asking for 0.5 GB",
         header("DWV2", 8192, 4096, 2) + u32(0) + u32(0) + u32(0) + u32(0) + "ab",
         {Kind::TooLarge}},
        {"a side wider than a texture", header("DWV2", 16385, 1, 1) + u32(0) + u32(0), {Kind::TooLarge}},
        {"v1 zero-size frames need a byte each", header("DWV1", 0, 7, 4000000000u), {Kind::Truncated}},
        {"v1 huge layer", header("DWV1", 65536, 65536, 1), {Kind::TooLarge}},
    };
    for (const Case& c : cases) {
        auto r = Sprite::load(c.bytes);
        // Stops the test if a sprite came back, since error() may be read just when there is no
        // value.
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
}

// Two frames of two layers that differ in active index and in a name. The adjustments cover a
// number and a colour as values, and the accented name has more bytes than letters, so a length
// counted in letters would break the round trip.
Sprite rich_sprite() {
    Sprite s = Sprite::create(3, 2);
    s.frames[0].add_layer(3, 2);
    s.frames[0].layers[1].adjustments = {{Adjustment::contrast(150), true}, {Adjustment::outline({1, 2, 3, 4}), true}};
    s.frames[0].layers[1].pixels.edit()[2] = {200, 100, 50, 25};
    s.frames.push_back(s.frames[0]);
    s.frames[1].active = 0;
    s.frames[1].layers[0].name = "\u00e9t\u00e9";
    return s;
}

TEST(SpriteFile, store_and_load_round_trip_and_same_stored_agrees) {
    const Sprite s = rich_sprite();
    auto back = Sprite::load(s.store());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(back->same_stored(s));
    Sprite other = s;
    // One step in one amount, in the last layer of the last frame, has to show both in the
    // comparison and in the stored bytes.
    other.frames[1].layers[1].adjustments[0].adjustment.amount = 149;
    EXPECT_FALSE(other.same_stored(s));
    EXPECT_NE(other.store(), s.store());
    Sprite pixel = s;
    // Pixel 5 is the last of the 3 x 2 layer, and just its alpha changes, from 0 to 1.
    pixel.frames[1].layers[0].pixels.edit()[5].a = 1;
    EXPECT_FALSE(pixel.same_stored(s));
}

TEST(SpriteFile, random_truncated_and_mutated_files_give_a_sprite_or_an_error) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(1943);
    const std::string good = rich_sprite().store();
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = good;
        switch (round % 4) {
        case 0: bytes.resize(rng() % good.size()); break;
        case 1:
            for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
            break;
        case 2: // a count or size field made huge
            // The field is picked afresh for each k, from the eight 4-byte groups at bytes 4 to
            // 35. Setting byte k = 3 of a number is enough to make it at least ff000000, over four
            // billion.
            for (std::size_t k = 0; k < 4; ++k) bytes[(4 + 4 * (rng() % 8) + k) % bytes.size()] = '\xff';
            break;
        default:
            bytes = (rng() % 2 ? "DWV1" : "DWV2") + std::string(rng() % 60, '\0');
            // The magic stays readable, so these files get past the first check. About two thirds
            // of the other bytes are 0 to 3, the rest take any value.
            for (std::size_t k = 4; k < bytes.size(); ++k) bytes[k] = static_cast<char>(rng() % 3 ? rng() % 4 : rng());
        }
        auto r = Sprite::load(bytes);
        if (!r) continue;
        std::uint64_t pixels = 0;
        for (const Frame& f : r->frames) {
            // Code that uses a loaded sprite indexes layers[active], so whatever the reader
            // accepts must have a layer there.
            ASSERT_FALSE(f.layers.empty());
            ASSERT_LT(f.active, f.layers.size());
            for (const Layer& l : f.layers) pixels += l.pixels.size();
        }
        // The cap holds for the sum over all layers of all frames, not for each layer alone.
        ASSERT_LE(pixels * 4, max_sprite_pixel_bytes);
    }
}

} // namespace
