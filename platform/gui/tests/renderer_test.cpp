// The renderer on a real GL context: SDL's offscreen driver gives GL 4.5 without a display.
#include "base/sanitizers.h"
#include "platform/gui/renderer.h"
#include "platform/gui/testing.h"
#include "platform/gui/versioned_image.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <optional>

#if defined(QUORLIN_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class GlTarget : public ::testing::Test {
protected:
    void SetUp() override {
        auto gl = gui::testing::GlContext::open("gui", size, size);
        if (!gl && gl.error().no_video) GTEST_SKIP() << "no video: " << gl.error().message;
        ASSERT_TRUE(gl) << gl.error().message;
        gl_ = std::move(*gl);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
        glTextureStorage2D(texture_, 1, GL_RGBA8, size, size);
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, texture_, 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &other_texture_);
        glTextureStorage2D(other_texture_, 1, GL_RGBA8, size, size);
        glCreateFramebuffers(1, &other_framebuffer_);
        glNamedFramebufferTexture(other_framebuffer_, GL_COLOR_ATTACHMENT0, other_texture_, 0);
    }
    void TearDown() override {
        if (gl_) {
            GLuint framebuffers[] = {framebuffer_, other_framebuffer_};
            GLuint textures[] = {texture_, other_texture_};
            glDeleteFramebuffers(2, framebuffers);
            glDeleteTextures(2, textures);
        }
        gl_.reset();
    }

    // Mesa keeps two small blocks from the first draw made through ImGui's GL loader in its driver,
    // which is unloaded before the leak check runs; they are not ours and do not grow per frame.
    void render(gui::Renderer& renderer) {
#if defined(QUORLIN_ADDRESS_SANITIZER)
        __lsan::ScopedDisabler disabler;
#endif
        renderer.render(size, size);
    }

    void bind_and_clear() {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, size, size);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // RGBA at (x, y) counted from the top.
    std::array<unsigned char, 4> pixel(int x, int y) {
        std::array<unsigned char, 4> out{};
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glReadPixels(x, size - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    static constexpr int size = 64;
    std::optional<gui::testing::GlContext> gl_;
    GLuint texture_ = 0, framebuffer_ = 0, other_texture_ = 0, other_framebuffer_ = 0;
};

TEST_F(GlTarget, DrawsTheFrameAndRunsPaintCallbacksInPlace) {
    gui::testing::Harness h;
    h.set_display_size({size, size});
    auto renderer = gui::Renderer::create(h.context());
    ASSERT_TRUE(renderer) << renderer.error().message;
    gui::PaintInfo seen;
    h.frame([&](gui::Ui& ui) {
        ui.painter()->AddRectFilled({0, 0}, {32, 64}, IM_COL32(255, 0, 0, 255));
        ui.paint_callback(gui::Rect{{32, 0}, {64, 32}}, [&](const gui::PaintInfo& info) {
            seen = info;
            glEnable(GL_SCISSOR_TEST);
            glScissor(info.clip[0], info.clip[1], info.clip[2], info.clip[3]);
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // A tool rendering offscreen leaves its own target and settings behind.
            glBindFramebuffer(GL_FRAMEBUFFER, other_framebuffer_);
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
        });
        // Painted after the callback: the renderer's state must be back for it.
        ui.painter()->AddRectFilled({32, 48}, {64, 64}, IM_COL32(0, 255, 0, 255));
    });
    bind_and_clear();
    render(**renderer);
    EXPECT_EQ(pixel(10, 10), (std::array<unsigned char, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(40, 10), (std::array<unsigned char, 4>{0, 0, 255, 255}));
    EXPECT_LT(pixel(40, 40)[2], 40) << "the callback's clearing stays inside its area";
    EXPECT_EQ(pixel(40, 56), (std::array<unsigned char, 4>{0, 255, 0, 255}));
    EXPECT_EQ(seen.viewport[0], 32);
    EXPECT_EQ(seen.viewport[1], 32); // GL counts from the bottom
    EXPECT_EQ(seen.viewport[2], 32);
    EXPECT_EQ(seen.viewport[3], 32);
}

TEST_F(GlTarget, AListOfMoreVerticesThanSixteenBitIndicesReachIsDrawnWhole) {
    gui::testing::Harness h;
    h.set_display_size({size, size});
    auto renderer = gui::Renderer::create(h.context());
    ASSERT_TRUE(renderer) << renderer.error().message;
    std::size_t vertices = 0;
    h.frame([&](gui::Ui& ui) {
        // 20,000 rectangles of four vertices each in one list, the last ones green on the right half.
        for (int i = 0; i < 20000; ++i) {
            const float x = i < 19990 ? 0.0f : 32.0f;
            ui.painter()->AddRectFilled({x, 0}, {x + 32, 64}, i < 19990 ? IM_COL32(255, 0, 0, 255) : IM_COL32(0, 255, 0, 255));
        }
        vertices = static_cast<std::size_t>(ui.painter()->VtxBuffer.Size);
    });
    ASSERT_GT(vertices, std::size_t{65536});
    bind_and_clear();
    render(**renderer);
    EXPECT_EQ(pixel(10, 10), (std::array<unsigned char, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(50, 50), (std::array<unsigned char, 4>{0, 255, 0, 255}));
}

TEST_F(GlTarget, AGlyphAddedInASkippedFrameIsUploadedByTheNextDrawnOne) {
    gui::testing::Harness h(gui::FontSource::System);
    h.set_display_size({size, size});
    auto renderer = gui::Renderer::create(h.context());
    ASSERT_TRUE(renderer) << renderer.error().message;
    h.frame({});
    bind_and_clear();
    render(**renderer);
    EXPECT_FALSE((*renderer)->has_pending_texture_changes());
    // The owl is not among the icons loaded up front: it is added to the atlas at the next frame start.
    h.frame([](gui::Ui& ui) { ui.label("🦉"); });
    h.frame([](gui::Ui& ui) { ui.label("🦉"); }); // presentation of this frame is skipped
    EXPECT_TRUE((*renderer)->has_pending_texture_changes());
    h.frame([](gui::Ui& ui) {
        ImGui::SetCursorScreenPos({0, 0});
        ui.label("🦉");
    });
    bind_and_clear();
    render(**renderer);
    EXPECT_FALSE((*renderer)->has_pending_texture_changes());
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            lit += pixel(x, y)[0] > 100;
    EXPECT_GT(lit, 5) << "the glyph is drawn from the uploaded atlas";
}

TEST_F(GlTarget, OnlyAFrameOfTheSamePixelsRepeatsTheLastDrawn) {
    gui::testing::Harness h;
    h.set_display_size({size, size});
    auto renderer = gui::Renderer::create(h.context());
    ASSERT_TRUE(renderer) << renderer.error().message;
    gui::Renderer& r = **renderer;
    auto square = [](ImU32 colour) {
        return [colour](gui::Ui& ui) { ui.painter()->AddRectFilled({0, 0}, {32, 32}, colour); };
    };
    h.frame(square(IM_COL32(255, 0, 0, 255)));
    EXPECT_FALSE(r.repeats_last(size, size)) << "nothing drawn yet";
    bind_and_clear();
    render(r);
    h.frame(square(IM_COL32(255, 0, 0, 255)));
    EXPECT_TRUE(r.repeats_last(size, size));
    EXPECT_FALSE(r.repeats_last(size, size / 2)) << "another size";
    h.frame(square(IM_COL32(255, 0, 1, 255)));
    EXPECT_FALSE(r.repeats_last(size, size)) << "one colour byte changed";
    h.frame(square(IM_COL32(255, 0, 0, 255)));
    r.forget_last();
    EXPECT_FALSE(r.repeats_last(size, size)) << "the window's pixels were lost";

    // An unversioned paint callback may paint other pixels under the same commands: such frames
    // always draw. A versioned one repeats only with its version and area unchanged.
    auto painted = [](std::optional<std::uint64_t> version, float side = 8) {
        return [version, side](gui::Ui& ui) {
            ui.paint_callback(gui::Rect{{0, 0}, {side, side}}, [](const gui::PaintInfo&) {}, version);
        };
    };
    h.frame(painted(std::nullopt));
    bind_and_clear();
    render(r);
    h.frame(painted(std::nullopt));
    EXPECT_FALSE(r.repeats_last(size, size));

    const std::uint64_t shown = gui::new_paint_version(), next = gui::new_paint_version();
    EXPECT_NE(shown, next);
    h.frame(painted(shown));
    EXPECT_FALSE(r.repeats_last(size, size)) << "the last frame drawn held an unversioned callback";
    bind_and_clear();
    render(r);
    h.frame(painted(shown));
    EXPECT_TRUE(r.repeats_last(size, size));
    h.frame(painted(next));
    EXPECT_FALSE(r.repeats_last(size, size)) << "another version";
    h.frame(painted(shown, 16));
    EXPECT_FALSE(r.repeats_last(size, size)) << "another area";
    h.frame(painted(std::nullopt));
    EXPECT_FALSE(r.repeats_last(size, size)) << "the version dropped";

    // A tool's texture repeats only when shown under the version it was last drawn with.
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, 4, 4);
    auto shown_image = [texture](std::optional<std::uint64_t> version) {
        return [texture, version](gui::Ui& ui) {
            const gui::Rect area{{0, 0}, {8, 8}};
            if (version) gui::versioned_image(ui, texture, area, *version);
            else ui.image(texture, area);
        };
    };
    h.frame(shown_image(shown));
    bind_and_clear();
    render(r);
    h.frame(shown_image(shown));
    EXPECT_TRUE(r.repeats_last(size, size));
    h.frame(shown_image(next));
    EXPECT_FALSE(r.repeats_last(size, size)) << "the texture was drawn into again";
    h.frame(shown_image(std::nullopt));
    EXPECT_FALSE(r.repeats_last(size, size)) << "an unversioned texture";
    bind_and_clear();
    render(r);
    h.frame(shown_image(std::nullopt));
    EXPECT_FALSE(r.repeats_last(size, size)) << "an unversioned texture may change under the same commands";

    // A toolkit widget showing the texture (an image button) repeats under the version noted for it.
    auto button = [texture, shown](gui::Ui& ui) {
        gui::show_image_version(ui.context(), texture, shown);
        ImGui::SetCursorScreenPos({0, 0});
        ImGui::ImageButton(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), {8, 8});
    };
    h.frame(button);
    bind_and_clear();
    render(r);
    h.frame(button);
    EXPECT_TRUE(r.repeats_last(size, size));
    glDeleteTextures(1, &texture);
}

// The first renderer's upload released the atlas's pixels; a renderer made after it for the same
// context still draws the icons, whose pixels only a build of our own puts into the atlas.
// An emoji shows in its own colours in the drawn frame, beside a letter in the text's colour.
TEST_F(GlTarget, AnEmojiIsDrawnInItsColoursAndTextInItsTint) {
    gui::testing::Harness h(gui::FontSource::System);
    h.set_display_size({size, size});
    auto renderer = gui::Renderer::create(h.context());
    ASSERT_TRUE(renderer) << renderer.error().message;
    auto shown = [](gui::Ui& ui) {
        ImGui::SetCursorScreenPos({0, 0});
        ui.label_colored(IM_COL32(0, 0, 255, 255), "😀");
        ImGui::SetCursorScreenPos({0, 32});
        ui.label_colored(IM_COL32(0, 0, 255, 255), "W");
    };
    h.frame(shown);
    h.frame(shown);
    bind_and_clear();
    render(**renderer);
    int warm = 0, letter = 0, stray = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) {
            const auto p = pixel(x, y);
            if (y < 32)
                warm += p[0] > 120 && p[1] > 80 && p[2] < 100; // the face's yellow
            else if (p[2] > 120)
                ++letter, stray += p[0] > 40 || p[1] > 40;
        }
    EXPECT_GT(warm, 20);
    EXPECT_GT(letter, 10);
    EXPECT_EQ(stray, 0) << "the letter keeps its tint";
}

TEST_F(GlTarget, ARendererMadeAfterAnotherStillDrawsTheIcons) {
    gui::testing::Harness h(gui::FontSource::System);
    h.set_display_size({size, size});
    auto icon = [](gui::Ui& ui) {
        ImGui::SetCursorScreenPos({0, 0});
        ui.label("🎬");
    };
    for (int made = 0; made < 2; ++made) {
        auto renderer = gui::Renderer::create(h.context());
        ASSERT_TRUE(renderer) << renderer.error().message;
        h.frame(icon);
        bind_and_clear();
        render(**renderer);
        int lit = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                lit += pixel(x, y)[0] > 100;
        EXPECT_GT(lit, 5) << "renderer " << made;
    }
}

} // namespace
