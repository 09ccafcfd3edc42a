// The canvas's shared records, the uniform record of a draw, gradient rows and the gradient store.
#include "canvas2d/gradient_store.h"
#include "canvas2d/renderer.h"

#include "canvas2d/tests/fake_renderer.h"

#include "platform/images/images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vexel_g;
using renderer::Params;
using renderer::ShaderType;

TEST(Records, transform_scale_key_and_inverse) {
    // The two lengths pair entries 0 with 2 and 1 with 3: √(3² + 4²) = 5 and √(0² + 2²) = 2, so
    // the average scale is 3.5.
    const Transform2D t{{3, 0, 4, 2, 7, 9}};
    EXPECT_FLOAT_EQ(t.average_scale(), (5.0f + 2.0f) * 0.5f);
    // FNV-1a over the identity's 24 little-endian bytes.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The bytes are taken by shifting, low byte first, so the expected key does not depend on the
    // host's byte order. Each byte is XORed in before the multiply, as FNV-1a requires.
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) {
            h ^= (bits >> (8 * k)) & 0xff;
            h *= 0x100000001b3ULL;
        }
    }
    EXPECT_EQ(Transform2D{}.cache_key(), h);
    // -0.0f equals 0 as a float, but its sign bit is set. The key is taken from the bits, so two
    // transforms that compare equal number by number can still have different keys.
    EXPECT_NE(Transform2D({{1, -0.0f, 0, 1, 0, 0}}).cache_key(), h);
    const Transform2D inv = t.inverse();
    const auto p = inv.apply(t.apply(5, -3)[0], t.apply(5, -3)[1]);
    EXPECT_NEAR(p[0], 5, 1e-5);
    EXPECT_NEAR(p[1], -3, 1e-5);
    // With a zero determinant there is no inverse, and the result is the whole identity: the
    // translation 4, 4 is dropped too, not negated.
    EXPECT_EQ(Transform2D({{0, 0, 0, 0, 4, 4}}).inverse(), Transform2D{});
}

TEST(Records, scissor_as_rect_only_under_translation) {
    Scissor none;
    // A scissor without an extent clips nothing, so its rectangle is the full canvas.
    EXPECT_EQ(none.as_rect(300, 200), (Rect{0, 0, 300, 200}));
    Scissor moved{Transform2D::translation(50, 40), std::array{10.0f, 5.0f}};
    // The extent is a half size around the transform's origin: 50 - 10 = 40 and 40 - 5 = 35 for
    // the corner, 2 * 10 by 2 * 5 for the size.
    EXPECT_EQ(moved.as_rect(300, 200), (Rect{40, 35, 20, 10}));
    Scissor scaled{{{2, 0, 0, 2, 50, 40}}, std::array{10.0f, 5.0f}};
    // The scaled scissor is still an upright rectangle, yet it gives none: a caller must be ready
    // for an empty result even without rotation.
    EXPECT_FALSE(scaled.as_rect(300, 200));
}

TEST(Records, errors_display_as_canvas_error_and_debug_by_variant) {
    // The message is the same for every kind tried here, with or without a payload. Only debug()
    // tells them apart, and it puts the payload in quotes.
    EXPECT_EQ(ErrorKind(ErrorKind::Kind::ImageIdNotFound).message(), "canvas error");
    EXPECT_EQ(ErrorKind(ErrorKind::Kind::GeneralError, "x").message(), "canvas error");
    EXPECT_EQ(ErrorKind(ErrorKind::Kind::ImageIdNotFound).debug(), "ImageIdNotFound");
    EXPECT_EQ(ErrorKind(ErrorKind::Kind::ShaderLinkError, "bad").debug(), "ShaderLinkError(\"bad\")");
}

TEST(Records, image_source_views_8_bit_pictures_only) {
    const std::vector<std::uint8_t> bytes(2 * 3 * 4, 7);
    struct Case {
        std::uint8_t channels, bytes_per_channel;
        std::uint32_t width;
        std::optional<ImageSource::Kind> kind;
    };
    // The 24 bytes are enough for each case, so a refusal comes from the format or the zero width
    // and not from a short buffer. The 16-bit picture is one pixel wide for that reason: 1 * 3 * 4
    // * 2 = 24.
    const Case cases[] = {
        {1, 1, 2, ImageSource::Kind::Gray}, {3, 1, 2, ImageSource::Kind::Rgb},   {4, 1, 2, ImageSource::Kind::Rgba},
        {2, 1, 2, std::nullopt},            {4, 2, 1, std::nullopt},             {4, 1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto s = ImageSource::try_from(PictureView{c.width, 3, c.channels, c.bytes_per_channel, bytes});
        if (c.kind) {
            ASSERT_TRUE(s) << int(c.channels);
            EXPECT_EQ(s->kind, *c.kind);
            // The stride counts pixels, not bytes: the RGBA picture two pixels wide has stride 2,
            // not 8.
            EXPECT_EQ(s->stride, c.width);
            EXPECT_EQ(s->pixels.data(), bytes.data()); // borrowed, not copied
        } else {
            ASSERT_FALSE(s) << int(c.channels);
            EXPECT_EQ(s.error().kind(), ErrorKind::Kind::UnsupportedImageFormat);
        }
    }
    // Too few bytes for the size is refused rather than read past.
    EXPECT_FALSE(ImageSource::try_from(PictureView{4, 4, 4, 1, bytes}));
    images::Image decoded{1, 1, {1, 2, 3, 4}};
    EXPECT_EQ(ImageSource::try_from(decoded)->kind, ImageSource::Kind::Rgba);
}

TEST(Records, image_store_ids_go_stale_on_removal_and_updates_are_checked) {
    // The log is declared before the renderer that writes to it, so it outlives the renderer and
    // can be read at the end of the test.
    fakes::RendererLog log;
    fakes::FakeRenderer r(log);
    ImageStore store;
    const ImageId a = store.add({4, 2, 0, PixelFormat::Rgba8}, *r.alloc_image({}));
    ASSERT_NE(store.get(a), nullptr);
    ASSERT_TRUE(store.remove(a));
    EXPECT_EQ(store.get(a), nullptr);
    const ImageId b = store.add({4, 2, 0, PixelFormat::Rgba8}, *r.alloc_image({}));
    // The freed slot is used again, so the index alone cannot identify an image. The ids must
    // still differ, or the stale id a would now reach the new picture.
    EXPECT_EQ(b.index, a.index);
    EXPECT_NE(b, a);
    EXPECT_EQ(store.get(a), nullptr);

    const std::vector<std::uint8_t> px(4 * 2 * 4, 1);
    const ImageSource whole{ImageSource::Kind::Rgba, px, 4, 4, 2};
    EXPECT_TRUE(store.update(r, b, whole, 0, 0));
    EXPECT_EQ(store.update(r, a, whole, 0, 0).error().kind(), ErrorKind::Kind::ImageIdNotFound);
    // The source is as wide as the image, so an offset of one pixel already ends at 1 + 4 = 5,
    // past the width of 4.
    EXPECT_EQ(store.update(r, b, whole, 1, 0).error().kind(), ErrorKind::Kind::ImageUpdateOutOfBounds);
    // Gray needs only 8 of these 32 bytes and the size matches the image, which leaves the format
    // as the one thing to refuse.
    const ImageSource gray{ImageSource::Kind::Gray, px, 4, 4, 2};
    EXPECT_EQ(store.update(r, b, gray, 0, 0).error().kind(), ErrorKind::Kind::ImageUpdateWithDifferentFormat);
    // Eight bytes hold two RGBA pixels where 4 * 2 * 4 = 32 are needed. A source too short for its
    // own size gives the same error as a rectangle outside the image.
    const ImageSource short_source{ImageSource::Kind::Rgba, std::span(px).first(8), 4, 4, 2};
    EXPECT_EQ(store.update(r, b, short_source, 0, 0).error().kind(), ErrorKind::Kind::ImageUpdateOutOfBounds);
    store.clear(r);
    EXPECT_EQ(store.size(), 0u);
    // Two images were added but only one deletion is logged. remove() takes no renderer and merely
    // gives up the entry, while clear() deletes what is still stored, here b.
    EXPECT_EQ(log.deleted, 1);
}

TEST(Params, packing_of_a_colour_fill_under_a_scissor) {
    ImageStore images;
    Scissor s{{{2, 0, 0, 2, 10, 20}}, std::array{5.0f, 6.0f}};
    const Params p = Params::make(images, Transform2D::translation(3, 4), Color{1, 0, 0, 0.5f}, {}, s, 2, 0.5f, -1);
    // Colours are stored premultiplied: red 1 at alpha 0.5 becomes 0.5. A plain colour has the
    // same inner and outer value.
    EXPECT_EQ(p.inner_col, (std::array<float, 4>{0.5f, 0, 0, 0.5f}));
    EXPECT_EQ(p.outer_col, p.inner_col);
    EXPECT_EQ(p.shader_type, ShaderType::FillColor);
    // Width 2 and fringe 0.5 give (1 + 0.25) / 0.5 = 2.5.
    EXPECT_FLOAT_EQ(p.stroke_mult, (0.5f * 2 + 0.5f * 0.5f) / 0.5f);
    // The block is an array of 56 floats, so the byte offsets below are divided by 4 to get an
    // index. Moving a field here means moving it in the shader's uniform layout as well.
    const auto b = p.block();
    static_assert(sizeof(b) == 224);
    // scissor_mat: the inverse of the scissor transform, three columns of four.
    EXPECT_FLOAT_EQ(b[0], 0.5f);
    EXPECT_FLOAT_EQ(b[5], 0.5f);
    // The scissor scales by 2 and moves by 10, 20, so its inverse scales by 0.5 and moves by -10 /
    // 2 = -5 and -20 / 2 = -10. The translation sits in the third column, at floats 8 and 9.
    EXPECT_FLOAT_EQ(b[8], -5);
    EXPECT_FLOAT_EQ(b[9], -10);
    EXPECT_FLOAT_EQ(b[10], 1);
    // paint_mat: the inverse of the draw transform.
    EXPECT_FLOAT_EQ(b[12 + 8], -3);
    EXPECT_FLOAT_EQ(b[12 + 9], -4);
    EXPECT_FLOAT_EQ(b[96 / 4], 0.5f);
    EXPECT_FLOAT_EQ(b[128 / 4], 5);
    EXPECT_FLOAT_EQ(b[136 / 4], 4); // √(2²) / fringe 0.5
    EXPECT_FLOAT_EQ(b[164 / 4], -1);
    EXPECT_FLOAT_EQ(b[172 / 4], 5);
    // The last 20 bytes, floats 51 to 55, must be written as zeros rather than left unset.
    for (std::size_t i = 204 / 4; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0) << i;
}

TEST(Params, paint_flavours_give_their_extent_feather_and_shader) {
    ImageStore images;
    fakes::RendererLog log;
    fakes::FakeRenderer r(log);
    const ImageId gray = images.add({8, 8, 0, PixelFormat::Gray8}, *r.alloc_image({}));
    const ImageId rgba = images.add({8, 8, 0, PixelFormat::Rgba8}, *r.alloc_image({}));
    const ImageId pre = images.add({8, 8, image_flags::PREMULTIPLIED, PixelFormat::Rgba8}, *r.alloc_image({}));
    const ImageId rgb = images.add({8, 8, 0, PixelFormat::Rgb8}, *r.alloc_image({}));
    const TwoStop two{{1, 0, 0, 1}, {0, 0, 1, 1}};
    struct Case {
        const char* name;
        PaintFlavor flavor;
        ShaderType shader;
        std::array<float, 2> extent;
        float feather, tex_type;
    };
    const auto pattern = [](ImageId id) { return paint::ImagePattern{id, 0, 0, 16, 8, 0, {1, 1, 1, 1}}; };
    // A linear gradient is a huge box whose second extent grows by half its length, 100000 + 40 /
    // 2 = 100020, with the length as feather. Coinciding ends or equal radii give feather 1
    // instead of 0, while a box keeps its 0. Box extents are half sizes, image extents full ones.
    // Multi-stop gradients select the shaders that read an image.
    const Case cases[] = {
        {"linear, start on end", paint::LinearGradient{two, 5, 5, 5, 5}, ShaderType::FillGradient, {100000, 100000}, 1, 0},
        {"linear", paint::LinearGradient{two, 0, 0, 0, 40}, ShaderType::FillGradient, {100000, 100020}, 40, 0},
        {"box, feather kept at 0", paint::BoxGradient{two, 0, 0, 20, 10, 3, 0}, ShaderType::FillGradient, {10, 5}, 0, 0},
        {"radial, equal radii", paint::RadialGradient{two, 0, 0, 4, 4, vexel_g::Spread::Pad, std::nullopt}, ShaderType::FillGradient, {4, 4}, 1, 0},
        {"conic", paint::ConicGradient{two, 1, 1}, ShaderType::FillGradientConic, {0, 0}, 0, 0},
        {"multi-stop linear", paint::LinearGradient{MultiStopGradient::of({}), 0, 0, 10, 0}, ShaderType::FillImageGradient, {100000, 100005}, 10, 0},
        {"multi-stop conic", paint::ConicGradient{MultiStopGradient::of({}), 0, 0}, ShaderType::FillImageGradientConic, {0, 0}, 0, 0},
        {"gray image", pattern(gray), ShaderType::FillImage, {16, 8}, 0, 2},
        {"straight rgba image", pattern(rgba), ShaderType::FillImage, {16, 8}, 0, 1},
        {"premultiplied image", pattern(pre), ShaderType::FillImage, {16, 8}, 0, 0},
        {"rgb image", pattern(rgb), ShaderType::FillImage, {16, 8}, 0, 0},
    };
    for (const Case& c : cases) {
        const Params p = Params::make(images, {}, c.flavor, {}, {}, 1, 1, -1);
        EXPECT_EQ(p.shader_type, c.shader) << c.name;
        EXPECT_FLOAT_EQ(p.extent[0], c.extent[0]) << c.name;
        EXPECT_FLOAT_EQ(p.extent[1], c.extent[1]) << c.name;
        EXPECT_FLOAT_EQ(p.feather, c.feather) << c.name;
        EXPECT_FLOAT_EQ(p.tex_type, c.tex_type) << c.name;
    }
    // A stale image id leaves a record that draws nothing.
    images.remove(rgba);
    const Params stale = Params::make(images, {}, pattern(rgba), {}, {}, 1, 1, -1);
    EXPECT_EQ(stale.shader_type, ShaderType::FillGradient);
    EXPECT_EQ(stale.inner_col, (std::array<float, 4>{}));
    // A negative scissor extent switches clipping off; a singular transform inverts to the identity.
    const Params unclipped = Params::make(images, {{0, 0, 0, 0, 0, 0}}, Color{}, {}, {{}, std::array{-1.0f, 10.0f}}, 1, 1, -1);
    // One negative component is enough: the 10 beside it is dropped too. The zero matrix sends
    // every point to the origin, which lies inside the 1 by 1 extent.
    EXPECT_EQ(unclipped.scissor_ext, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(unclipped.scissor_mat, (std::array<float, 12>{}));
    EXPECT_EQ(unclipped.paint_mat, (std::array<float, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
}

TEST(Params, blur_coefficients_clamp_sigma_and_zero_sigma_copies) {
    Params p;
    p.set_blur(20);
    // Only the stored sigma is limited to 8. The coefficients below still come from the 20 passed
    // in.
    EXPECT_EQ(p.image_blur_filter_sigma, 8);
    EXPECT_FLOAT_EQ(p.image_blur_filter_coeff[0], static_cast<float>(1 / (std::sqrt(2 * M_PI) * 20)));
    EXPECT_FLOAT_EQ(p.image_blur_filter_coeff[1], static_cast<float>(std::exp(-0.5 / 400)));
    // NaN fails every ordered comparison, so it needs a check that does not let it through as a
    // positive sigma. The same record is reused, so each call must also overwrite the coefficients
    // left by the blur of 20.
    for (float sigma : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        p.set_blur(sigma);
        EXPECT_EQ(p.image_blur_filter_sigma, 0);
        EXPECT_EQ(p.image_blur_filter_coeff, (std::array<float, 3>{1, 0, 0}));
    }
}

using Texel = std::array<std::uint8_t, 4>;
// A row is 256 texels of four bytes. The index is not checked, so i must stay below 256.
Texel texel(const std::array<std::uint8_t, 1024>& row, std::size_t i) {
    return {row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]};
}

TEST(GradientRows, stops_fill_and_interpolate_the_row) {
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    struct Case {
        const char* name;
        std::vector<GradientStop> stops;
        float alpha;
        std::vector<std::pair<std::size_t, Texel>> expect;
    };
    // Channels are premultiplied and cut down, not rounded: texel 128 is halfway, 127.5 becomes
    // 127, and texel 255 is at 255 / 256, which gives blue 254. Texels before the first stop take
    // its colour, those past the last stop are transparent, and a row without stops is black at
    // the gradient's alpha.
    const Case cases[] = {
        {"red to blue", {{0, red}, {1, blue}}, 1, {{0, {255, 0, 0, 255}}, {255, {0, 0, 254, 255}}, {128, {127, 0, 127, 255}}}},
        {"first stop at a quarter", {{0.25f, green}, {1, green}}, 1, {{0, {0, 255, 0, 255}}, {63, {0, 255, 0, 255}}}},
        {"no stops", {}, 0.5f, {{0, {0, 0, 0, 127}}, {255, {0, 0, 0, 127}}}},
        {"last stop at a half", {{0, red}, {0.5f, red}}, 1, {{127, {255, 0, 0, 255}}, {128, {0, 0, 0, 0}}, {255, {0, 0, 0, 0}}}},
        {"stop past the end", {{0.2f, red}, {1.5f, blue}}, 1, {{0, {255, 0, 0, 255}}, {50, {255, 0, 0, 255}}, {255, {255, 0, 0, 255}}}},
        // Texel i lies at i / 256: 204 at 0.797, before the stop, 205 past it.
        {"out of order", {{0.8f, red}, {0.2f, blue}}, 1, {{0, {255, 0, 0, 255}}, {204, {255, 0, 0, 255}}, {205, {0, 0, 0, 0}}}},
        // The first span narrower than a texel still gives the gradient's start its first colour,
        // which the padded side before the start takes.
        {"first two stops closer than a texel", {{0, red}, {0.00044f, blue}, {1, green}}, 1,
         {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {255, {0, 254, 0, 255}}}},
        {"half alpha", {{0, red}, {1, red}}, 0.5f, {{10, {127, 0, 0, 127}}}},
    };
    for (const Case& c : cases) {
        MultiStopGradient g = MultiStopGradient::of(c.stops);
        // of() takes only the stops, so the alpha is set afterwards and must be in place before
        // the row is built.
        g.alpha = c.alpha;
        const auto row = linear_gradient_stops(g);
        for (const auto& [i, t] : c.expect)
            EXPECT_EQ(texel(row, i), t) << c.name << " texel " << i;
    }
}

TEST(GradientStore, gradients_live_two_generations_and_keys_compare_bits) {
    fakes::RendererLog log;
    fakes::FakeRenderer r(log);
    ImageStore images;
    GradientStore store;
    const auto g = MultiStopGradient::of({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    auto id1 = store.lookup_or_add(g, images, r);
    ASSERT_TRUE(id1);
    // The gradient is built anew from the same stops, so the match is by content and not by
    // object. The single logged update shows that a hit uploads nothing.
    EXPECT_EQ(*store.lookup_or_add(MultiStopGradient::of(*g.stops), images, r), *id1); // same stops, same image
    ASSERT_EQ(log.updates.size(), 1u);
    EXPECT_EQ(log.updates[0].second.size(), 1024u);
    store.release_old_gradients(images, r); // frame 1 flushed: kept
    EXPECT_NE(images.get(*id1), nullptr);
    store.release_old_gradients(images, r); // frame 2 did not draw it: freed
    EXPECT_EQ(images.get(*id1), nullptr);
    EXPECT_EQ(log.deleted, 1);
    auto id3 = store.lookup_or_add(g, images, r);
    EXPECT_NE(*id3, *id1);
    // Drawn every frame, it keeps its image.
    for (int frame = 0; frame < 3; ++frame) {
        // A lookup counts as use and must come before the frame's release. Without it the entry
        // would be freed at the second release, as id1 was.
        EXPECT_EQ(*store.lookup_or_add(g, images, r), *id3);
        store.release_old_gradients(images, r);
    }
    // Another alpha is another entry; NaN payloads differ by bits.
    MultiStopGradient faded = g;
    faded.alpha = 0.5f;
    EXPECT_NE(*store.lookup_or_add(faded, images, r), *id3);
    // Both values are NaN, which never equals even itself as a float. Comparing bits keeps the
    // order consistent, so a gradient with a NaN offset can still be found again.
    const float nan1 = std::bit_cast<float>(0x7fc00001u), nan2 = std::bit_cast<float>(0x7fc00002u);
    const auto n1 = MultiStopGradient::of({{nan1, {}}}), n2 = MultiStopGradient::of({{nan2, {}}});
    EXPECT_TRUE(cmp(n1, n2) != 0);
    EXPECT_TRUE(cmp(n1, MultiStopGradient::of({{nan1, {}}})) == 0);
    // A renderer failure is passed on and nothing is cached.
    log.fail_update = ErrorKind(ErrorKind::Kind::GeneralError, "x");
    const auto other = MultiStopGradient::of({{0.5f, {}}});
    EXPECT_FALSE(store.lookup_or_add(other, images, r));
    // The failure is lifted before the same gradient is tried again, which shows that the failed
    // attempt left no entry in its way.
    log.fail_update.reset();
    EXPECT_TRUE(store.lookup_or_add(other, images, r));
}

} // namespace
