// The flat picture of a view without a scene against the blit of an image of nothing, on a real GL
// context (SDL's offscreen driver): the same pixels in the same place, and the window's own GL
// settings left as they were.
#include "scene/scene_tool/view.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace scene_editor::render {
namespace {

// Both the context and the painted framebuffer are this size, so each case's 30 by 20 viewport at
// (6, 4) fits inside, ending at (36, 24).
constexpr int side = 48;

class BlankPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto gl = gui::testing::GlContext::open("scene", side, side);
        // Only a machine without video skips; any other failure to open the context falls through
        // to the assertion and fails the test.
        if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
        ASSERT_TRUE(gl) << gl.error().message;
        gl_ = std::move(*gl);
    }

    // A framebuffer cleared to green, painted by `paint`, read back whole.
    template <class Paint> std::vector<unsigned char> painted(const Paint& paint) {
        GLuint target = 0, framebuffer = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &target);
        glTextureStorage2D(target, 1, GL_RGBA8, side, side);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // glClear obeys the scissor box, so one left enabled by an earlier paint would leave part
        // of the new texture without the green.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, side, side);
        glClearColor(0.1f, 0.8f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        paint();
        // Four bytes a pixel, 9216 in all; a row is 192 bytes, a multiple of four, so the default
        // pack alignment adds no padding.
        std::vector<unsigned char> out(side * side * 4);
        glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        return out;
    }

    std::optional<gui::testing::GlContext> gl_;
};

TEST_F(BlankPicture, PaintsWhatTheBlitOfAnImageOfNothingPaints) {
    // The offscreen image is the view's size in pixels: the viewport's.
    struct Case {
        const char* what;
        gui::PaintInfo info;
        bool shows = true;
    };
    // The second clip meets the viewport only in x 10 to 36 and y 4 to 14, cutting two of its
    // sides; the third starts at (40, 30), beyond the viewport's far corner, so nothing may be
    // painted.
    const Case cases[] = {
        {"whole", {.rect = {}, .viewport = {6, 4, 30, 20}, .clip = {6, 4, 30, 20}, .framebuffer_height = side}},
        {"clipped on two sides", {.rect = {}, .viewport = {6, 4, 30, 20}, .clip = {10, 0, 40, 14}, .framebuffer_height = side}},
        {"scrolled out", {.rect = {}, .viewport = {6, 4, 30, 20}, .clip = {40, 30, 5, 5}, .framebuffer_height = side}, false},
    };
    for (const auto& c : cases) {
        const int w = c.info.viewport[2], h = c.info.viewport[3];
        std::vector<unsigned char> colour, nothing(static_cast<std::size_t>(w) * h, 0);
        for (int i = 0; i < w * h; ++i) colour.insert(colour.end(), blank_pixel.begin(), blank_pixel.end());
        // Mask rows are 30 one-byte texels. Under the default alignment of 4, GL would step 32
        // bytes a row, skewing the mask and reading past the 600 bytes of `nothing`.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLuint mask_texture = 0, colour_image = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &mask_texture);
        glTextureStorage2D(mask_texture, 1, GL_R8, w, h);
        glTextureSubImage2D(mask_texture, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, nothing.data());
        glCreateTextures(GL_TEXTURE_2D, 1, &colour_image);
        glTextureStorage2D(colour_image, 1, GL_RGBA8, w, h);
        glTextureSubImage2D(colour_image, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());

        Blit blit;
        const auto blitted = painted([&] { blit.paint(c.info, colour_image, mask_texture, 1); });
        const auto blank = painted([&] { paint_blank(c.info); });
        // The whole framebuffer is compared, so a pixel painted outside the clip fails as well as
        // a wrong colour inside it.
        EXPECT_EQ(blank, blitted) << c.what;
        // An empty paint gives the bare green. Without this check, two paints that both drew
        // nothing would pass as equal.
        EXPECT_EQ(blank != painted([] {}), c.shows) << c.what;

        glDeleteTextures(1, &mask_texture);
        glDeleteTextures(1, &colour_image);
    }
}

TEST_F(BlankPicture, LeavesTheClearColourAsItWas) {
    const gui::PaintInfo info{.rect = {}, .viewport = {0, 0, 16, 16}, .clip = {0, 0, 16, 16}, .framebuffer_height = side};
    (void)painted([&] {
        // Set inside the callback because `painted` sets its own clear colour first. These
        // fractions are exact in binary, so the value read back can be compared for equality.
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        paint_blank(info);
        std::array<GLfloat, 4> after{};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, after.data());
        EXPECT_EQ(after, (std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    });
}

} // namespace
} // namespace scene_editor::render
