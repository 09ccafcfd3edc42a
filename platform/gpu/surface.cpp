// A window's surface: an offscreen image in an FBO, blitted to the window's default framebuffer.
#include "platform/gpu/surface.h"

#include "platform/gpu/detail.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>

namespace gpu {

namespace detail {

// Runs when the last Surface sharing this state goes. The window itself is only borrowed and is
// not destroyed here.
SurfaceState::~SurfaceState() {
    // GL names can be deleted only while their context is current, so without one the framebuffer
    // is left alone.
    if (!context->ensure_current()) return;
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    // The window may go right after its surface: the context must not stay current on it.
    if (SDL_GL_GetCurrentWindow() == window) SDL_GL_MakeCurrent(context->hidden, context->gl);
}

} // namespace detail

namespace {

using detail::fail;

// The order matters: default_config() takes the first entry, so Rgba8Unorm is the default.
// configure() refuses a format outside this list.
const TextureFormat surface_formats[] = {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb,
                                         TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb};
// configure() accepts a subset of these that includes RenderAttachment, so CopySrc alone is
// refused.
const TextureUsage surface_usages = TextureUsage::RenderAttachment | TextureUsage::CopySrc;

} // namespace

std::expected<Surface, Error> Surface::create(const Adapter& adapter, SDL_Window* window) {
    if (window == nullptr) return fail("no window");
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0)
        return fail("the window was not made for OpenGL");
    // No GL object is made here. Until configure() succeeds, get_current_texture() answers Other;
    // copies of the Surface share this one state.
    Surface surface;
    surface.state_ = std::make_shared<detail::SurfaceState>();
    surface.state_->context = adapter.context();
    surface.state_->window = window;
    return surface;
}

SurfaceCapabilities Surface::capabilities(const Adapter&) const {
    SurfaceCapabilities caps;
    caps.formats.assign(std::begin(surface_formats), std::end(surface_formats));
    caps.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    caps.alpha_modes = {CompositeAlphaMode::Opaque};
    caps.usages = surface_usages;
    return caps;
}

std::optional<SurfaceConfiguration> Surface::default_config(const Adapter& adapter, std::uint32_t width,
                                                            std::uint32_t height) const {
    const SurfaceCapabilities caps = capabilities(adapter);
    if (caps.formats.empty() || caps.present_modes.empty()) return std::nullopt;
    SurfaceConfiguration config;
    config.usage = TextureUsage::RenderAttachment;
    config.format = caps.formats.front();
    // configure() refuses a zero size, so a window reported as 0 x 600 yields a 1 x 600
    // configuration.
    config.width = std::max(width, 1u);
    config.height = std::max(height, 1u);
    config.present_mode = caps.present_modes.front();
    config.alpha_mode = CompositeAlphaMode::Auto;
    return config;
}

// The checks and the texture creation come before any change to the state, so a configuration
// refused by them leaves the earlier one in force.
std::expected<void, Error> Surface::configure(const Device& device, const SurfaceConfiguration& config) {
    auto& s = *state_;
    if (std::find(std::begin(surface_formats), std::end(surface_formats), config.format) ==
        std::end(surface_formats))
        return fail("the surface does not offer that format");
    if (!contains(surface_usages, config.usage) || !contains(config.usage, TextureUsage::RenderAttachment))
        return fail("the surface does not offer that usage");
    // Naming the surface's own format again is allowed; a different one is refused.
    for (TextureFormat f : config.view_formats)
        if (f != config.format) return fail("the surface offers no extra view formats");
    if (config.width == 0 || config.height == 0) return fail("a surface cannot be empty");
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    if (config.width > max || config.height > max)
        return fail(fmt::format("a surface of {} x {} exceeds the device limit of {}", config.width,
                                config.height, max));
    TextureDescriptor d;
    d.label = "surface image";
    d.size = {config.width, config.height, 1};
    d.format = config.format;
    d.usage = config.usage;
    auto image = device.create_texture(d);
    if (!image) return std::unexpected(image.error());
    // Marks the image as stored bottom row first, the order the window uses, which lets show()
    // blit it without a flip.
    image->state()->bottom_up = true;
    // One framebuffer serves every configuration; later calls only swap the image attached to it.
    if (s.fbo == 0) glCreateFramebuffers(1, &s.fbo);
    glNamedFramebufferTexture(s.fbo, GL_COLOR_ATTACHMENT0, image->gl_name(), 0);
    glNamedFramebufferReadBuffer(s.fbo, GL_COLOR_ATTACHMENT0);
    // Completeness is checked for reading because show() uses this framebuffer only as the source
    // of the blit.
    if (glCheckNamedFramebufferStatus(s.fbo, GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return fail("the surface image cannot be read for presenting");
    s.image = std::move(*image);
    s.device = device.state();
    s.config = config;
    // The new image holds no frame yet: one acquired earlier can no longer be presented, and
    // present_again() has nothing to show until the next present().
    s.acquired = false;
    s.presented = false;
    // The swap interval applies to the window the context is current on, so setting it waits for
    // present(), which binds that window first.
    s.swap_interval_dirty = true;
    return {};
}

Extent3D Surface::drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(state_->window, &w, &h);
    // Clamped before the cast, since -1 would turn into 4294967295.
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0)), 1};
}

SurfaceTexture Surface::get_current_texture() {
    auto& s = *state_;
    if (!s.config) return {SurfaceStatus::Other, {}};
    // Tested before the size comparison, so a minimised window answers Occluded rather than
    // Outdated. The early answers leave both flags alone, so present_again() can still show the
    // last frame.
    if ((SDL_GetWindowFlags(s.window) & SDL_WINDOW_MINIMIZED) != 0) return {SurfaceStatus::Occluded, {}};
    const Extent3D size = drawable_size();
    if (size.width == 0 || size.height == 0) return {SurfaceStatus::Occluded, {}};
    if (size.width != s.config->width || size.height != s.config->height)
        return {SurfaceStatus::Outdated, {}};
    s.acquired = true;
    // The same image is handed out each time and the caller may now draw over it, so it no longer
    // counts as the presented one.
    s.presented = false;
    return {SurfaceStatus::Success, s.image};
}

namespace {

// The context must already be current on the window, because framebuffer 0 in the blit means the
// current window's. The blit obeys GL state such as the scissor test, hence the reset before it.
void show(detail::SurfaceState& s) {
    detail::reset_neutral_state(*s.context);
    const auto w = static_cast<GLint>(s.config->width), h = static_cast<GLint>(s.config->height);
    glBlitNamedFramebuffer(s.fbo, 0, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(s.window);
}

} // namespace

void Surface::present() {
    auto& s = *state_;
    if (!s.acquired) return;
    // Cleared before anything can fail: each acquired image gets one attempt, and a second
    // present() in a row does nothing.
    s.acquired = false;
    if (SDL_GL_MakeCurrent(s.window, s.context->gl) != 0) return;
    if (s.swap_interval_dirty) {
        // Some drivers refuse a swap interval; presenting then goes on unpaced.
        SDL_GL_SetSwapInterval(s.config->present_mode == PresentMode::Fifo ? 1 : 0);
        s.swap_interval_dirty = false;
    }
    show(s);
    s.presented = true;
}

bool Surface::present_again() {
    auto& s = *state_;
    if (!s.presented || s.acquired) return false;
    if (SDL_GL_MakeCurrent(s.window, s.context->gl) != 0) return false;
    show(s);
    return true;
}

std::optional<Texture> Surface::presented_image() const {
    // A default-constructed Surface has no state and answers none here.
    if (!state_ || !state_->presented) return std::nullopt;
    return state_->image;
}

} // namespace gpu
