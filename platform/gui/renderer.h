// Paints a context's frames with ImGui's OpenGL3 backend.
//
// Call `render` inside a render pass whose framebuffer is already bound (gpu::RenderPass::external_draw
// on the surface image). The font atlas is uploaded whenever the context rebuilt it since the last
// upload, so a rebuild in a frame whose presentation was skipped is applied by the next one drawn;
// glyphs placed into the built atlas since then are uploaded alone. Once uploaded, the atlas's own
// copy of its pixels is released.
#pragma once

#include "platform/gui/context.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

namespace gui {

class Renderer {
public:
    // Needs the GL context current. The renderer belongs to `context` and must die before it.
    [[nodiscard]] static std::expected<std::unique_ptr<Renderer>, GuiError> create(Context& context);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Applies a pending atlas upload, then draws the last ended frame (Context::draw_data) at
    // `framebuffer_width` × `framebuffer_height` pixels.
    void render(int framebuffer_width, int framebuffer_height);
    // Uploads the atlas now if the context rebuilt it since the last upload.
    void apply_texture_changes();
    [[nodiscard]] bool has_pending_texture_changes() const;
    // Whether the ended frame would paint the pixels of the last one drawn, at this size: its draw
    // data equal byte for byte, the atlas unchanged, each paint callback at the same place with the
    // same version, and nothing else painted from outside the draw data (a tool's own texture or an
    // unversioned callback may change under the same commands).
    [[nodiscard]] bool repeats_last(int framebuffer_width, int framebuffer_height) const;
    // The next frame draws whatever it holds: the pixels of the last one are gone.
    void forget_last();

private:
    struct Drawn;
    explicit Renderer(Context& context);
    Context* context_;
    std::unique_ptr<Drawn> last_;
    std::uint64_t uploaded_atlas_ = 0;
    std::uint32_t font_texture_ = 0;
    bool colour_texture_ = false; // the atlas texture is RGBA, not coverage alone
    bool device_objects_ = false;
};

// Draws `texture` once as a frame draws a tool's image: through a program of the backend's own
// shaders, with its vertex layout and state, sampled by the texture's own parameters, into the
// framebuffer bound. A software driver compiles a program per state at its first draw, so a warmer
// (see platform/gpu/warm.h) calls this for the textures tools show, and the first frame showing one
// finds its code in the driver's cache. Needs a GL context current; deletes what it made.
void warm_image_draw(std::uint32_t texture, int framebuffer_width, int framebuffer_height);
// The name of a warm job that makes that draw (gpu::named_warm_job), for a view to wait on.
inline constexpr std::string_view image_draw_warm = "gui image draw";

} // namespace gui
