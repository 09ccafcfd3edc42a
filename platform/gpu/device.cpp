// Instance, adapter, device and queue over one GL 4.5 core context on a hidden SDL window.
#include "platform/gpu/device.h"

#include "platform/gpu/detail.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace gpu {

namespace detail {

// Undoes request_adapter in reverse order: context, then the window it was created on, then the
// video subsystem reference. A context abandoned halfway through request_adapter also ends here,
// so handles not yet set are null and skipped. Once SDL video is shut down the handles are no
// longer valid to pass to SDL, hence the early return.
Context::~Context() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // A warmer's context is no longer current anywhere; the thread releasing it keeps its own.
    if (!warmer) SDL_GL_MakeCurrent(nullptr, nullptr);
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (hidden != nullptr) SDL_DestroyWindow(hidden);
    // Pays back the SDL_InitSubSystem of request_adapter. SDL counts these calls, so video stays
    // up while another holder still has its own reference.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Blocks the calling thread until the fence in last_pass has signalled, then drops it. It does not
// make the context current itself, so the caller must have done so.
void Context::wait_for_last_pass() const {
    if (last_pass == nullptr) return;
    // The first wait flushes; the driver's threads finish a pass in well under the time asked for,
    // and a longer one is waited out in steps.
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    // One step is 1,000,000,000 ns, a second. Any answer but a timeout ends the loop,
    // GL_WAIT_FAILED included, so a failing wait cannot spin here.
    for (GLenum waited = GL_TIMEOUT_EXPIRED; waited == GL_TIMEOUT_EXPIRED; flags = 0)
        waited = glClientWaitSync(last_pass, flags, 1'000'000'000);
    glDeleteSync(last_pass);
    // Null marks that nothing is pending: a second call returns at once instead of waiting on a
    // deleted fence.
    last_pass = nullptr;
}

// Deleting needs a current context. The shared pointer held by this state keeps the Context alive
// until the body is done; if it cannot be made current, the name is left to go with the context.
ProgramState::~ProgramState() {
    if (context->ensure_current()) glDeleteProgram(name);
}

// SDL keeps these attributes globally and reads them when a window or context is created, so this
// must run before SDL_CreateWindow. The reset comes first so that values set elsewhere in the
// process do not leak in.
void set_context_attributes() {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Everything is drawn into textures; the windows only receive a blit of the finished image.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
}

bool Context::ensure_current() const {
    // The null test has to come before the comparison below: with no context current SDL answers
    // null, which would equal a null handle and pass for success.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || gl == nullptr) return false;
    if (SDL_GL_GetCurrentContext() == gl) return true;
    return SDL_GL_MakeCurrent(hidden, gl) == 0;
}

} // namespace detail

namespace {

// Changes ASCII letters alone, whatever the locale; other bytes, UTF-8 included, pass through as
// they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Strips spaces and tabs but no line breaks. For " gl " first is 1 and last is 2, so 2 characters
// from position 1 are kept; blank text gives an empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::uint32_t gl_int(GLenum name) {
    // A query that GL rejects leaves the variable untouched, so an unknown limit reads as 0.
    // Negative answers also become 0 instead of wrapping to a huge unsigned number.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// What this GL implementation and this layer over it can do.
Limits query_limits() {
    // Fields not assigned below, such as the compute ones, keep the defaults of Limits, and
    // check_limits compares requests against those.
    Limits l;
    l.max_texture_dimension_1d = gl_int(GL_MAX_TEXTURE_SIZE);
    l.max_texture_dimension_2d = gl_int(GL_MAX_TEXTURE_SIZE);
    l.max_texture_dimension_3d = gl_int(GL_MAX_3D_TEXTURE_SIZE);
    l.max_texture_array_layers = gl_int(GL_MAX_ARRAY_TEXTURE_LAYERS);
    // Bind groups map onto GL binding points through fixed tables, so their count is ours to choose.
    l.max_bind_groups = 8;
    l.max_bindings_per_bind_group = 1000;
    l.max_dynamic_uniform_buffers_per_pipeline_layout = gl_int(GL_MAX_UNIFORM_BUFFER_BINDINGS);
    // A per-stage limit has to hold in both stages, so the smaller one counts: 32 fragment units
    // and 16 vertex units give 16.
    const std::uint32_t texture_units =
        std::min(gl_int(GL_MAX_TEXTURE_IMAGE_UNITS), gl_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS));
    l.max_sampled_textures_per_shader_stage = texture_units;
    l.max_samplers_per_shader_stage = texture_units;
    l.max_uniform_buffers_per_shader_stage =
        std::min(gl_int(GL_MAX_VERTEX_UNIFORM_BLOCKS), gl_int(GL_MAX_FRAGMENT_UNIFORM_BLOCKS));
    l.max_uniform_buffer_binding_size = gl_int(GL_MAX_UNIFORM_BLOCK_SIZE);
    l.max_vertex_buffers = gl_int(GL_MAX_VERTEX_ATTRIB_BINDINGS);
    // 2,147,483,648 bytes. The shift is done in 64 bits because the result does not fit a 32-bit
    // signed int.
    l.max_buffer_size = std::uint64_t{1} << 31;
    l.max_vertex_attributes = gl_int(GL_MAX_VERTEX_ATTRIBS);
    l.max_vertex_buffer_array_stride = gl_int(GL_MAX_VERTEX_ATTRIB_STRIDE);
    // GL counts single components here, while the limit counts variables of up to four: 64
    // components make 16.
    l.max_inter_stage_shader_variables = gl_int(GL_MAX_VARYING_COMPONENTS) / 4;
    l.min_uniform_buffer_offset_alignment = gl_int(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
    l.min_storage_buffer_offset_alignment = gl_int(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT);
    l.max_color_attachments = std::min(gl_int(GL_MAX_COLOR_ATTACHMENTS), gl_int(GL_MAX_DRAW_BUFFERS));
    l.max_color_attachment_bytes_per_sample = l.max_color_attachments * 8;
    l.max_non_sampler_bindings = 1'000'000;
    return l;
}

// One row of the table check_limits walks. The getter widens to 64 bits so that limits of
// different integer types go through the same comparison.
struct LimitField {
    const char* name;
    std::uint64_t (*get)(const Limits&);
    bool alignment; // a "min" limit: the request must be at least the adapter's, and a power of two
};

// Takes both the printed name and the getter from one token, so an error message cannot name a
// different field than the one compared. The lambda captures nothing, which lets it convert to the
// plain function pointer.
#define QUORLIN_LIMIT(field, alignment)                                                                      \
    LimitField {                                                                                             \
#field, [](const Limits& l) { return static_cast<std::uint64_t>(l.field); }, alignment               \
    }

// A limit without a row here is never checked by request_device, so a new field of Limits needs
// one.
const LimitField limit_fields[] = {
    QUORLIN_LIMIT(max_texture_dimension_1d, false),
    QUORLIN_LIMIT(max_texture_dimension_2d, false),
    QUORLIN_LIMIT(max_texture_dimension_3d, false),
    QUORLIN_LIMIT(max_texture_array_layers, false),
    QUORLIN_LIMIT(max_bind_groups, false),
    QUORLIN_LIMIT(max_bindings_per_bind_group, false),
    QUORLIN_LIMIT(max_dynamic_uniform_buffers_per_pipeline_layout, false),
    QUORLIN_LIMIT(max_dynamic_storage_buffers_per_pipeline_layout, false),
    QUORLIN_LIMIT(max_sampled_textures_per_shader_stage, false),
    QUORLIN_LIMIT(max_samplers_per_shader_stage, false),
    QUORLIN_LIMIT(max_storage_buffers_per_shader_stage, false),
    QUORLIN_LIMIT(max_storage_textures_per_shader_stage, false),
    QUORLIN_LIMIT(max_uniform_buffers_per_shader_stage, false),
    QUORLIN_LIMIT(max_uniform_buffer_binding_size, false),
    QUORLIN_LIMIT(max_storage_buffer_binding_size, false),
    QUORLIN_LIMIT(max_vertex_buffers, false),
    QUORLIN_LIMIT(max_buffer_size, false),
    QUORLIN_LIMIT(max_vertex_attributes, false),
    QUORLIN_LIMIT(max_vertex_buffer_array_stride, false),
    QUORLIN_LIMIT(max_inter_stage_shader_variables, false),
    QUORLIN_LIMIT(min_uniform_buffer_offset_alignment, true),
    QUORLIN_LIMIT(min_storage_buffer_offset_alignment, true),
    QUORLIN_LIMIT(max_color_attachments, false),
    QUORLIN_LIMIT(max_color_attachment_bytes_per_sample, false),
    QUORLIN_LIMIT(max_compute_workgroup_storage_size, false),
    QUORLIN_LIMIT(max_compute_invocations_per_workgroup, false),
    QUORLIN_LIMIT(max_compute_workgroup_size_x, false),
    QUORLIN_LIMIT(max_compute_workgroup_size_y, false),
    QUORLIN_LIMIT(max_compute_workgroup_size_z, false),
    QUORLIN_LIMIT(max_compute_workgroups_per_dimension, false),
    QUORLIN_LIMIT(max_immediate_size, false),
    QUORLIN_LIMIT(max_binding_array_elements_per_shader_stage, false),
    QUORLIN_LIMIT(max_binding_array_sampler_elements_per_shader_stage, false),
    QUORLIN_LIMIT(max_task_mesh_workgroups_per_dimension, false),
    QUORLIN_LIMIT(max_mesh_output_layers, false),
    QUORLIN_LIMIT(max_acceleration_structures_per_shader_stage, false),
    QUORLIN_LIMIT(max_multiview_view_count, false),
    QUORLIN_LIMIT(max_non_sampler_bindings, false),
};
#undef QUORLIN_LIMIT

// Reports the first failing row in table order. Maximums may be lowered but not raised. Alignments
// go the other way: with an adapter value of 256, 512 passes, 128 is too small, and 384 is refused
// because 384 & 383 leaves 256.
std::expected<void, Error> check_limits(const Limits& required, const Limits& supported) {
    for (const LimitField& f : limit_fields) {
        const std::uint64_t want = f.get(required), have = f.get(supported);
        if (f.alignment) {
            // Zero needs its own test, since 0 & (0 - 1) is 0 and would pass as a power of two.
            if (want == 0 || (want & (want - 1)) != 0)
                return std::unexpected(
                    Error{fmt::format("limit {} = {} is not a power of two", f.name, want)});
            if (want < have)
                return std::unexpected(
                    Error{fmt::format("limit {} = {} is below the adapter's {}", f.name, want, have)});
        } else if (want > have) {
            return std::unexpected(
                Error{fmt::format("limit {} = {} exceeds the adapter's {}", f.name, want, have)});
        }
    }
    return {};
}

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString answers null on an error, and building a std::string from null is undefined.
    return text != nullptr ? text : "";
}

} // namespace

// An empty adapter name counts as unset. A power preference other than "low" or "high", after
// trimming and ignoring case, leaves the default in place.
AdapterOptions AdapterOptions::from_env() {
    AdapterOptions options;
    if (const char* name = std::getenv("QUORLIN_GPU_ADAPTER"); name != nullptr && *name != '\0')
        options.name = name;
    if (const char* power = std::getenv("QUORLIN_GPU_POWER_PREFERENCE"); power != nullptr) {
        const std::string value = lower(trimmed(power));
        if (value == "low") options.power_preference = PowerPreference::LowPower;
        if (value == "high") options.power_preference = PowerPreference::HighPerformance;
    }
    return options;
}

// Unset or blank accepts GL. Otherwise the comma-separated list passes if one entry is "gl": "foo,
// GL" fails on "foo", then " GL" is trimmed and lowered to a match.
std::expected<Instance, Error> Instance::create() {
    const char* backends = std::getenv("QUORLIN_GPU_BACKEND");
    if (backends == nullptr || trimmed(backends).empty()) return Instance{};
    std::string_view rest = backends;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (lower(trimmed(rest.substr(0, comma))) == "gl") return Instance{};
        // Without a comma this was the last entry, so the rest becomes empty and ends the loop.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return std::unexpected(
        Error{fmt::format("no available gpu backend among \"{}\" (only \"gl\")", backends)});
}

std::expected<Adapter, Error> Instance::request_adapter(const AdapterOptions& options) const {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::unexpected(Error{fmt::format("no video: {}", SDL_GetError())});
    // Made straight after the subsystem is initialised, because its destructor gives that
    // reference back. Each error return below therefore cleans up by dropping this pointer.
    auto context = std::make_shared<detail::Context>();
    // SDL falls back to its windowless drivers when there is no display; a program with no display to
    // show its window on has no GPU either, unless the environment asked for that driver.
    const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || lower(asked) != driver))
        return std::unexpected(Error{"no display"});

    detail::set_context_attributes();
    context->hidden = SDL_CreateWindow("quorlin gpu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (context->hidden == nullptr)
        return std::unexpected(Error{fmt::format("no window for the GL context: {}", SDL_GetError())});
    context->gl = SDL_GL_CreateContext(context->hidden);
    if (context->gl == nullptr)
        return std::unexpected(Error{fmt::format("no OpenGL 4.5 core context: {}", SDL_GetError())});
    if (SDL_GL_MakeCurrent(context->hidden, context->gl) != 0)
        return std::unexpected(
            Error{fmt::format("the GL context cannot be made current: {}", SDL_GetError())});
    // epoxy encodes the version as major * 10 + minor, so 4.5 is 45 and 4.6 is 46. It asks the
    // current context, which is why this follows SDL_GL_MakeCurrent.
    if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0)
        return std::unexpected(Error{fmt::format("OpenGL 4.5 core is needed, the driver gives {}.{}",
                                                 epoxy_gl_version() / 10, epoxy_gl_version() % 10)});

    context->info.name = gl_string(GL_RENDERER);
    context->info.vendor = gl_string(GL_VENDOR);
    context->info.driver = gl_string(GL_VERSION);
    // llvmpipe is Mesa's software rasteriser, which names itself in the renderer string.
    context->one_pass_at_a_time = lower(context->info.name).find("llvmpipe") != std::string::npos;
    // Merely recorded: the context already exists, so the preference no longer affects which GPU
    // runs it.
    context->info.power_preference = options.power_preference;
    // Part of the renderer name is enough, and case does not matter.
    if (options.name && lower(context->info.name).find(lower(*options.name)) == std::string::npos)
        return std::unexpected(Error{fmt::format("no adapter named \"{}\" (the adapter is \"{}\")",
                                                 *options.name, context->info.name)});
    context->adapter_limits = query_limits();
    context->has_polygon_offset_clamp = epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp") ||
                                        epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp");
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &context->texture_units);
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &context->uniform_bindings);
    detail::reset_neutral_state(*context);

    Adapter adapter;
    adapter.context_ = std::move(context);
    return adapter;
}

const AdapterInfo& Adapter::info() const {
    return context_->info;
}

const Limits& Adapter::limits() const {
    return context_->adapter_limits;
}

// The device carries the limits that were asked for, not the adapter's, so Device::limits may
// report less than the hardware offers. Devices requested from one adapter share its GL context,
// but each gets its own WarmBoard.
std::expected<Device, Error> Adapter::request_device(const Limits& required) const {
    if (auto ok = check_limits(required, context_->adapter_limits); !ok) return std::unexpected(ok.error());
    Device device;
    device.state_ = std::make_shared<detail::DeviceState>(detail::DeviceState{context_, required});
    return device;
}

const Limits& Device::limits() const {
    return state_->limits;
}

// Queues are light handles: each call returns one sharing this device's state.
Queue Device::queue() const {
    Queue queue;
    queue.state_ = state_;
    return queue;
}

CommandEncoder Device::create_command_encoder() const {
    // Each encoder gets a fresh recording, which holds the device state and so keeps the GL
    // context alive while commands are pending.
    auto recording = std::make_shared<detail::Recording>();
    recording->device = state_;
    return CommandEncoder(std::move(recording));
}

std::expected<void, Error> Device::wait_idle() const {
    if (!state_->context->ensure_current()) return std::unexpected(Error{"the GL context is gone"});
    // Blocks until the GL has completed all commands issued so far. The reset status is read
    // afterwards so that a loss during the wait is reported too.
    glFinish();
    if (glGetGraphicsResetStatus() != GL_NO_ERROR) return std::unexpected(Error{"the GL context was lost"});
    return {};
}

} // namespace gpu
