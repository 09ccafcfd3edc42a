// A window's presentable surface.
//
// The window must be an SDL window created with SDL_WINDOW_OPENGL after the device exists (the GL
// attributes the adapter set then apply to it); destroy the Surface before the window. The surface image
// is a real texture (usable as a render attachment and as a copy source), stored bottom row first as the
// window shows it, so a GUI renderer that draws with GL's default conventions draws it upright; copies
// out of it deliver the top row first. present() makes the context current on the window, blits the
// image to the window's default framebuffer and swaps. Out of date: when the window's drawable size no
// longer matches the configuration, get_current_texture answers Outdated until configure() is called.
#pragma once

#include "platform/gpu/device.h"
#include "platform/gpu/resources.h"
#include "platform/gpu/types.h"

#include <expected>
#include <memory>
#include <optional>
#include <vector>

struct SDL_Window;

namespace gpu {

namespace detail {
struct SurfaceState;
}

enum class PresentMode : std::uint8_t { Fifo, Immediate };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque };

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats{}; // Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb
    std::vector<PresentMode> present_modes{};
    std::vector<CompositeAlphaMode> alpha_modes{};
    TextureUsage usages = TextureUsage::None; // RenderAttachment | CopySrc
};

struct SurfaceConfiguration {
    TextureUsage usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats{};
};

// Over GL only Success, Outdated (size changed), Occluded (minimised or empty) and Other (not
// configured) occur; the rest keep the WebGPU set whole for callers.
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, Occluded, Other };

struct SurfaceTexture {
    SurfaceStatus status = SurfaceStatus::Other;
    Texture texture{}; // set for Success and Suboptimal
};

class Surface {
  public:
    Surface() = default;
    // Fails for a null window or one without SDL_WINDOW_OPENGL.
    [[nodiscard]] static std::expected<Surface, Error> create(const Adapter& adapter, SDL_Window* window);
    [[nodiscard]] SurfaceCapabilities capabilities(const Adapter& adapter) const;
    // The first format and present mode, render attachment usage, the given size (each at least 1).
    [[nodiscard]] std::optional<SurfaceConfiguration>
    default_config(const Adapter& adapter, std::uint32_t width, std::uint32_t height) const;
    // Fails for a format, usage, present mode or size the surface does not support.
    [[nodiscard]] std::expected<void, Error> configure(const Device& device,
                                                       const SurfaceConfiguration& config);
    [[nodiscard]] SurfaceTexture get_current_texture();
    // Shows the image handed out by get_current_texture; without one it does nothing.
    void present();
    // Shows the last presented image again, for a window that must keep showing itself while no
    // frame can be drawn; false when nothing was presented at the current size.
    bool present_again();
    // The last presented image, for reading back; none before a present at the current size.
    [[nodiscard]] std::optional<Texture> presented_image() const;
    // The window's drawable size in physical pixels.
    [[nodiscard]] Extent3D drawable_size() const;

  private:
    std::shared_ptr<detail::SurfaceState> state_{};
};

} // namespace gpu
