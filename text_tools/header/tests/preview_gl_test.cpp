// Path previews on a real GL context: SDL's offscreen driver gives GL 4.5 without a display.
#include "text_tools/header/preview_cache.h"

#include "text_tools/header/tests/env.h"

#include "platform/images/images.h"
#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <optional>
#include <vector>

namespace {

using header_editor::value::PreviewCache;
using header_editor::testing::TempConfig;

// The context is a fixture member and the cache a local of the test body, so the cache is
// destroyed while its context still exists.
class GlPreview : public ::testing::Test {
  protected:
    void SetUp() override {
        auto gl = gui::testing::GlContext::open("preview", 64, 64);
        // A machine without video skips the test, while any other failure to open the context
        // fails it. In both cases the test body does not run, so it can count on gl_ being set.
        if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
        ASSERT_TRUE(gl) << gl.error().message;
        gl_ = std::move(*gl);
    }
    static void write_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
        // Four bytes a pixel, all 200. Widening w first keeps the product out of 32-bit
        // arithmetic.
        std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 200);
        ASSERT_TRUE(images::write_rgba8(path, w, h, rgba));
    }
    static std::pair<GLint, GLint> texture_size(std::uint32_t texture) {
        GLint w = 0, h = 0;
        // Queries the texture by name, without binding it, so the GL state the cache works with is
        // left alone. Level 0 is the full-size image.
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &h);
        return {w, h};
    }

    TempConfig config;
    std::optional<gui::testing::GlContext> gl_;
};

TEST_F(GlPreview, decodes_reduces_caches_and_follows_changes) {
    PreviewCache cache;
    const auto png = config.file("big.png");
    write_png(png, 600, 300);
    const auto* first = cache.get(png);
    ASSERT_TRUE(first);
    ASSERT_NE(first->texture, 0u);
    // The longer side is brought down to 256 and the other follows in proportion: 600x300 becomes
    // 300 * 256 / 600 = 128 high. The next check asks GL itself, so the reported size and the
    // uploaded one must agree.
    EXPECT_EQ(first->width, 256u);
    EXPECT_EQ(first->height, 128u);
    EXPECT_EQ(texture_size(first->texture), (std::pair<GLint, GLint>{256, 128}));
    EXPECT_EQ(cache.get(png)->texture, first->texture); // cached

    write_png(png, 20, 10); // a new size, so a new file whatever the clock's resolution
    const auto* second = cache.get(png);
    ASSERT_TRUE(second);
    // The changed file is noticed by the next get, with no call to invalidate it. At 20x10 it is
    // under the limit and keeps its size, so small images are not scaled up.
    EXPECT_EQ(second->width, 20u);
    EXPECT_EQ(texture_size(second->texture), (std::pair<GLint, GLint>{20, 10}));

    const auto text = config.file("notes.png");
    TempConfig::write(text, "not an image");
    ASSERT_TRUE(cache.get(text));
    // A file that exists but does not decode still gets an entry, with texture 0, whereas a
    // missing file gives null. Callers have to check both the pointer and the texture.
    EXPECT_EQ(cache.get(text)->texture, 0u);
    EXPECT_FALSE(cache.get(config.file("missing.png")));
}

TEST_F(GlPreview, keeps_a_bounded_number_of_textures) {
    PreviewCache cache;
    const auto kept = config.file("kept.png");
    write_png(kept, 4, 4);
    const std::uint32_t kept_texture = cache.get(kept)->texture;
    // With the kept file this makes max_slots + 7 different images, so the cache must evict.
    // Asking for the kept one after each new image makes it recently used, and eviction by age of
    // insertion alone would fail here.
    for (std::size_t i = 0; i < PreviewCache::max_slots + 6; ++i) {
        const auto png = config.file("p" + std::to_string(i) + ".png");
        write_png(png, 4, 4);
        ASSERT_NE(cache.get(png)->texture, 0u);
        EXPECT_EQ(cache.get(kept)->texture, kept_texture); // in use every frame, so never evicted
    }
    // Exactly the limit: eviction makes room for the new image and does not empty the cache
    // further.
    EXPECT_EQ(cache.size(), PreviewCache::max_slots);
}

} // namespace
