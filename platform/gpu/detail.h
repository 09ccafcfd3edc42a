// Private to platform/gpu: the GL objects behind the public handles.
#pragma once

#include "platform/gpu/commands.h"
#include "platform/gpu/device.h"
#include "platform/gpu/pipeline.h"
#include "platform/gpu/resources.h"
#include "platform/gpu/surface.h"

#include <epoxy/gl.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct SDL_Window;

namespace gpu::detail {

struct Context;

// A linked program, shared by the pipelines made from the same modules and entry points.
struct ProgramState {
    std::shared_ptr<Context> context;
    GLuint name = 0;
    ~ProgramState();
};

// The one GL context and the hidden window it was created on.
struct Context {
    SDL_Window* hidden = nullptr;
    void* gl = nullptr; // SDL_GLContext
    AdapterInfo info;
    Limits adapter_limits;
    bool has_polygon_offset_clamp = false;
    GLint texture_units = 0;    // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS
    GLint uniform_bindings = 0; // GL_MAX_UNIFORM_BUFFER_BINDINGS
    // Linked programs per (vertex source, vertex entry, fragment source, fragment entry and constants), alive while a
    // pipeline uses them. Keyed by text rather than by module, so that an owner which builds its modules
    // and pipelines again while the old ones still live (a renderer rebuilt for an edited scene) links
    // nothing anew.
    std::map<std::tuple<std::string, std::string, std::string, std::string, std::string>, std::weak_ptr<ProgramState>>
        programs;
    std::uint64_t next_module_id = 1;
    // A second context in the same share group, current on a warmer's thread (warm.h).
    bool warmer = false;
    // A software rasteriser keeps, for good, one set of bins for every pass it was drawing at
    // once: a pass handed over while the one before is still drawn makes it keep another (about a
    // megabyte). On such a driver each pass waits for the one before to be drawn (`last_pass`,
    // set as a pass ends), so what the driver holds stays the same whatever the passes cost.
    bool one_pass_at_a_time = false;
    mutable GLsync last_pass = nullptr;
    // Waits for the last pass's drawing (see above); nothing when there is none.
    void wait_for_last_pass() const;

    ~Context();
    // Makes the context current again when something (a destroyed window) released it. False when SDL
    // video is already gone: GL objects are then released with the context itself.
    bool ensure_current() const;
};

// The names of the warm jobs running now for a device (warm.h); its warmers' devices share it.
struct WarmBoard {
    std::mutex mutex;
    std::vector<std::string> running;
};

struct DeviceState {
    std::shared_ptr<Context> context;
    Limits limits;
    std::shared_ptr<WarmBoard> warming = std::make_shared<WarmBoard>();
};

struct BufferState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::None;
    mutable bool mapped = false;
    ~BufferState();
};

struct TextureState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    TextureDescriptor descriptor;
    // The surface image is stored bottom row first, as the window shows it.
    bool bottom_up = false;
    ~TextureState();
    std::uint32_t width_at(std::uint32_t level) const;
    std::uint32_t height_at(std::uint32_t level) const;
    std::uint32_t depth_at(std::uint32_t level) const;
};

struct TextureViewState {
    std::shared_ptr<TextureState> texture;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureViewDimension dimension = TextureViewDimension::D2;
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0, mip_level_count = 1;
    std::uint32_t base_array_layer = 0, array_layer_count = 1;
    // A GL texture view when the view differs from the whole texture; 0 means use the texture itself.
    GLuint gl_view = 0;
    ~TextureViewState();
    GLuint sampled_name() const { return gl_view != 0 ? gl_view : texture->name; }
};

struct SamplerState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    SamplerDescriptor descriptor;
    ~SamplerState();
};

struct ShaderModuleState {
    std::shared_ptr<DeviceState> device;
    std::uint64_t id = 0;
    std::string label;
    std::string glsl;
};

struct BindGroupLayoutState {
    std::vector<BindGroupLayoutEntry> entries; // sorted by binding
    std::uint32_t dynamic_count = 0;
    bool same_as(const BindGroupLayoutState& other) const;
};

struct BindGroupState {
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<BindGroupEntry> entries; // in layout order
};

struct PipelineLayoutState {
    std::vector<BindGroupLayout> groups;
};

struct RenderPipelineState {
    std::shared_ptr<DeviceState> device;
    std::shared_ptr<ProgramState> program;
    GLuint vao = 0;
    std::shared_ptr<PipelineLayoutState> layout;
    std::vector<VertexBufferLayout> buffers;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    std::vector<ColorTargetState> targets;
    ~RenderPipelineState();
};

// What a command finds while the queue runs a command buffer.
struct Execution;
using Command = std::function<void(Execution&)>;

// An encoder's commands and the state its validation needs.
struct Recording {
    std::shared_ptr<DeviceState> device;
    std::vector<Command> commands;
    std::optional<std::string> error;
    bool pass_open = false;
    std::uint64_t pass_serial = 0;
    bool finished = false;
    bool submitted = false;

    // The open pass, for validation.
    struct Pass {
        std::vector<TextureFormat> color_formats;
        std::optional<TextureFormat> depth_format;
        std::uint32_t width = 0, height = 0;
        RenderPipeline pipeline;
        std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
        std::vector<bool> vertex_buffers;
        bool index_buffer = false;
    } pass;

    void fail(std::string message) {
        if (!error) error = std::move(message);
    }
};

struct SurfaceState {
    std::shared_ptr<Context> context;
    SDL_Window* window = nullptr;
    std::optional<SurfaceConfiguration> config;
    std::shared_ptr<DeviceState> device;
    Texture image;
    GLuint fbo = 0;
    bool acquired = false;
    // The image holds a presented frame (it is not drawn into until the next one is acquired).
    bool presented = false;
    bool swap_interval_dirty = true;
    ~SurfaceState();
};

// GL transfer format and type of a texture format.
struct GlFormat {
    GLenum internal, format, type;
};
GlFormat gl_format(TextureFormat format);
std::string gl_error_text(GLenum error);
GLenum gl_compare(CompareFunction function);
// The GL binding point of a layout entry at bind group `group`.
std::uint32_t gl_binding_of(const BindGroupLayoutEntry& entry, std::uint32_t group);
// The attributes of every context this layer creates: GL 4.5 core, no depth, stencil or alpha.
void set_context_attributes();
// Puts back the GL state every pass and transfer leaves behind.
void reset_neutral_state(const Context& context);

// The error result every fallible call returns.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

} // namespace gpu::detail
