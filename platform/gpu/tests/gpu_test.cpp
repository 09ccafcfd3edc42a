// The GPU interface on an offscreen GL context: limits, passes, copies with padded rows, read-back,
// pipelines and the window surface.
#include "platform/gpu/gpu.h"

#include "platform/gpu/detail.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Mesa's software driver holds some allocations only from its own statics; SDL unloads it when the
// last GL window goes, and LeakSanitizer then reports them as leaks of this program. Kept loaded, they
// stay reachable and the leak check keeps watching our own allocations.
const bool mesa_pinned =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;

// The handles a test works with. The gpu::Instance they came from is a local of make_gpu and is
// already gone when a test starts, so these must stay usable without it.
struct Gpu {
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

// Builds the instance, adapter, device and queue in that order, since one is requested from the
// one before it. Problems are recorded with EXPECT and ADD_FAILURE because the fatal ASSERT macros
// return without a value and so do not compile in a function that returns a Gpu.
Gpu make_gpu() {
    // The last argument 0 keeps a driver already chosen in the environment, so the tests can be
    // pointed at a real display. It has to be set before SDL starts its video system, which is
    // when SDL reads the variable.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto instance = gpu::Instance::create();
    EXPECT_TRUE(instance.has_value());
    auto adapter = instance->request_adapter(gpu::AdapterOptions::from_env());
    if (!adapter) ADD_FAILURE() << adapter.error().message;
    // The device gets the fixed WebGL2-level limits with just the texture sizes raised to what the
    // adapter offers. The first GpuStartup test spells out the resulting numbers.
    auto device =
        adapter->request_device(gpu::Limits::downlevel_webgl2().using_resolution(adapter->limits()));
    if (!device) ADD_FAILURE() << device.error().message;
    return {*adapter, *device, device->queue()};
}

// GoogleTest constructs a new fixture object for each test, so the initialiser of g gives every
// TEST_F its own device and queue before its body runs.
class GpuTest : public ::testing::Test {
  protected:
    Gpu g = make_gpu();

    // Makes a single-layer 2D texture. The default usage covers what the helpers need:
    // RenderAttachment for clear, CopySrc for read_back, CopyDst for write_texture and
    // TextureBinding for sampling. Tests pass a narrower usage for depth and stencil targets, or
    // to provoke a refusal.
    gpu::Texture texture(std::uint32_t w, std::uint32_t h, gpu::TextureFormat format,
                         gpu::TextureUsage usage = gpu::TextureUsage::RenderAttachment |
                                                   gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                                                   gpu::TextureUsage::TextureBinding) {
        gpu::TextureDescriptor d;
        d.size = {w, h, 1};
        d.format = format;
        d.usage = usage;
        auto t = g.device.create_texture(d);
        EXPECT_TRUE(t.has_value()) << t.error().message;
        return *t;
    }

    // Records a pass without draws: the LoadClear operation at the start of the pass does the
    // whole job, so this works without a pipeline.
    void clear(const gpu::Texture& target, gpu::Color color) {
        auto encoder = g.device.create_command_encoder();
        auto pass =
            encoder.begin_render_pass({.color_attachments = {{target.create_view(), gpu::LoadClear{color}}}});
        pass.end();
        submit(encoder);
    }

    // Finishes the encoder and hands the commands to the queue. ASSERT returns from this function
    // alone, so after a failure the calling test carries on and its later checks may fail as well.
    void submit(gpu::CommandEncoder& encoder) {
        auto commands = encoder.finish();
        ASSERT_TRUE(commands.has_value()) << commands.error().message;
        auto ok = g.queue.submit(*commands);
        ASSERT_TRUE(ok.has_value()) << ok.error().message;
    }

    // Copies the texture into a read-back buffer with 256-byte rows and answers the mapped bytes.
    std::vector<std::uint8_t> read_back(const gpu::Texture& t, std::uint32_t* bytes_per_row = nullptr) {
        // Rows in the buffer are padded up to a multiple of 256 bytes, which the copy demands. A
        // 65 pixel wide RGBA texture has 260 bytes of texels per row and so gets 512. Callers that
        // pass a literal 256 to pixel rely on their textures being at most 64 pixels wide at four
        // bytes a texel.
        const auto row = static_cast<std::uint32_t>(
            gpu::padded_bytes_per_row(t.width(), gpu::bytes_per_texel(t.format())));
        if (bytes_per_row != nullptr) *bytes_per_row = row;
        // MapRead goes together with CopyDst here; the buffer test below shows that MapRead with
        // Vertex is refused. The last row is given its full padded length too, so 65 x 2 RGBA
        // pixels need 1024 bytes.
        auto buffer =
            g.device.create_buffer({.size = std::uint64_t{row} * t.height(),
                                    .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        EXPECT_TRUE(buffer.has_value());
        auto encoder = g.device.create_command_encoder();
        encoder.copy_texture_to_buffer({.texture = t}, {.buffer = *buffer, .layout = {.bytes_per_row = row}},
                                       {t.width(), t.height(), 1});
        // The copy has to be submitted before the buffer is mapped, or the mapped bytes would not
        // hold the texture's contents.
        submit(encoder);
        auto mapped = buffer->map_read();
        EXPECT_TRUE(mapped.has_value()) << mapped.error().message;
        // The bytes are copied out before unmap, so the returned vector does not depend on the
        // buffer, which is dropped at the end of this function.
        std::vector<std::uint8_t> bytes(mapped->begin(), mapped->end());
        buffer->unmap();
        return bytes;
    }

    // Builds a pipeline whose two stages come from one GLSL text, with vs_main and fs_main as
    // entry points and the QUORLIN_VERTEX and QUORLIN_FRAGMENT blocks keeping them apart. No
    // vertex buffers are declared, so the shader has to derive its positions from gl_VertexID.
    gpu::RenderPipeline pipeline(const std::string& glsl, gpu::TextureFormat format,
                                 gpu::PipelineLayout layout, gpu::PrimitiveState primitive = {}) {
        auto module = g.device.create_shader_module({.glsl = glsl});
        gpu::RenderPipelineDescriptor d;
        d.layout = std::move(layout);
        d.vertex = {module, "vs_main", {}};
        d.primitive = primitive;
        d.fragment = gpu::FragmentState{module, "fs_main", {{.format = format}}};
        auto p = g.device.create_render_pipeline(d);
        EXPECT_TRUE(p.has_value()) << p.error().message;
        // On failure the error is already recorded above; an empty pipeline is answered so that a
        // failed expected is not dereferenced.
        return p ? *p : gpu::RenderPipeline{};
    }

    // For shaders that declare no uniforms, textures or samplers, and so need no bind groups.
    gpu::PipelineLayout empty_layout() { return *g.device.create_pipeline_layout({}); }
};

// Two triangles covering clip-space y > 0 (the upper half), wound counter-clockwise.
const char* upper_half_glsl = R"(
#ifdef QUORLIN_VERTEX
const vec2 corners[6] = vec2[](vec2(-1, 0), vec2(1, 0), vec2(1, 1), vec2(-1, 0), vec2(1, 1), vec2(-1, 1));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }
#endif
)";

// Reads the four bytes of one texel in memory order, for four-byte formats. row_bytes is the
// padded row length, not the width times four: x = 3, y = 4 with 256-byte rows starts at 4 * 256 +
// 3 * 4 = 1036. There is no range check, so x and y must lie inside the copied image.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t row_bytes,
                                  std::uint32_t x, std::uint32_t y) {
    const std::size_t at = std::size_t{y} * row_bytes + std::size_t{x} * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

using Rgba = std::array<std::uint8_t, 4>;

// Compares the device's limits with fixed numbers, and the texture sizes with what GL itself
// reports. The direct GL calls rely on make_gpu leaving its context current on this thread.
TEST(GpuStartup, device_gets_the_fixed_limits_with_the_adapters_texture_sizes) {
    Gpu g = make_gpu();
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    const gpu::Limits& l = g.device.limits();
    // GL has one size limit for both, so the 1D and the 2D dimension are expected to equal
    // GL_MAX_TEXTURE_SIZE.
    EXPECT_EQ(l.max_texture_dimension_2d, static_cast<std::uint32_t>(max_texture));
    EXPECT_EQ(l.max_texture_dimension_1d, static_cast<std::uint32_t>(max_texture));
    EXPECT_EQ(l.max_texture_dimension_3d, g.adapter.limits().max_texture_dimension_3d);
    EXPECT_EQ(l.max_texture_array_layers, 256u);
    EXPECT_EQ(l.max_bind_groups, 4u);
    EXPECT_EQ(l.max_bindings_per_bind_group, 1000u);
    EXPECT_EQ(l.max_uniform_buffers_per_shader_stage, 11u);
    EXPECT_EQ(l.max_uniform_buffer_binding_size, 16384u);
    EXPECT_EQ(l.max_buffer_size, 268'435'456u);
    EXPECT_EQ(l.max_vertex_buffer_array_stride, 255u);
    EXPECT_EQ(l.max_inter_stage_shader_variables, 15u);
    EXPECT_EQ(l.min_uniform_buffer_offset_alignment, 256u);
    EXPECT_EQ(l.max_color_attachments, 4u);
    // Zero means the feature is not available at this level: a device made this way offers no
    // storage buffers and no compute.
    EXPECT_EQ(l.max_storage_buffers_per_shader_stage, 0u);
    EXPECT_EQ(l.max_compute_invocations_per_workgroup, 0u);
    EXPECT_EQ(l.max_non_sampler_bindings, 1'000'000u);
    EXPECT_FALSE(g.adapter.info().name.empty());
    // The adapter's name is the GL_RENDERER string itself. The two memory tests further down
    // depend on this when they look for "llvmpipe" in it.
    EXPECT_EQ(g.adapter.info().name, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

// Asks for more than the adapter has, once through a maximum and once through an alignment, where
// more demanding means a smaller number.
TEST(GpuStartup, device_request_beyond_the_adapter_is_refused) {
    Gpu g = make_gpu();
    gpu::Limits too_much = g.adapter.limits();
    // One past the adapter's own maximum is the smallest excess there is, so this also checks that
    // the comparison is exact. The message has to name the limit that was exceeded.
    too_much.max_texture_dimension_2d += 1;
    auto device = g.adapter.request_device(too_much);
    ASSERT_FALSE(device.has_value());
    EXPECT_NE(device.error().message.find("max_texture_dimension_2d"), std::string::npos);
    gpu::Limits loose_alignment = g.adapter.limits();
    loose_alignment.min_uniform_buffer_offset_alignment = 1;
    // For an alignment the smaller value is the stronger demand: an adapter that needs 256 cannot
    // promise 1. If the adapter already manages 1, the request equals what it has and there is
    // nothing to refuse.
    if (g.adapter.limits().min_uniform_buffer_offset_alignment > 1) {
        EXPECT_FALSE(g.adapter.request_device(loose_alignment).has_value());
    }
}

// Changes process-wide environment variables, so each QUORLIN variable is removed again before the
// test ends, to keep later tests on their defaults.
TEST(GpuStartup, backend_and_adapter_choice_from_the_environment) {
    // None of the listed backends is GL, so no instance can be created.
    setenv("QUORLIN_GPU_BACKEND", "vulkan, metal", 1);
    EXPECT_FALSE(gpu::Instance::create().has_value());
    // One usable entry in the list is enough. The blank after the comma and the capital letters
    // must not get in the way.
    setenv("QUORLIN_GPU_BACKEND", "vulkan, GL", 1);
    auto instance = gpu::Instance::create();
    // Removed before the ASSERT below, which would leave the test early on failure and otherwise
    // carry the setting into the tests that follow.
    unsetenv("QUORLIN_GPU_BACKEND");
    ASSERT_TRUE(instance.has_value());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    gpu::AdapterOptions options;
    // A name that matches no adapter must lead to a refusal, not to some other adapter, and the
    // message has to quote the requested name.
    options.name = "no such adapter";
    auto refused = instance->request_adapter(options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("no such adapter"), std::string::npos);

    // The capital H checks that the value is read without regard to case. EXPECT does not leave
    // the test, so the unsetenv after it runs in either case.
    setenv("QUORLIN_GPU_POWER_PREFERENCE", "High", 1);
    EXPECT_EQ(gpu::AdapterOptions::from_env().power_preference, gpu::PowerPreference::HighPerformance);
    unsetenv("QUORLIN_GPU_POWER_PREFERENCE");
}

TEST(GpuStartup, no_display_means_no_adapter) {
    // With these gone SDL has neither a requested driver nor an X11 or Wayland display to connect
    // to. Later calls of make_gpu put "offscreen" back, because their setenv fills in a variable
    // that is missing.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto instance = gpu::Instance::create();
    ASSERT_TRUE(instance.has_value());
    auto adapter = instance->request_adapter({});
    if (adapter) {
        // Only a real display driver may give an adapter here (a console with kernel mode setting).
        const std::string driver = SDL_GetCurrentVideoDriver();
        // Drivers without a screen may be used when somebody asks for them by name, but must not
        // be picked quietly in place of a missing display.
        EXPECT_NE(driver, "offscreen");
        EXPECT_NE(driver, "dummy");
    } else {
        EXPECT_FALSE(adapter.error().message.empty());
    }
}

TEST_F(GpuTest, cleared_texture_reads_back_with_padded_rows) {
    // The expected row length for each width: 1000 pixels are 4000 bytes and pad to 4096, 64
    // pixels are exactly 256 and need no padding, and 65 pixels are 260 and go up to 512.
    struct Case {
        std::uint32_t width, height, row_bytes;
    };
    for (const Case c : {Case{1000, 3, 4096}, Case{64, 2, 256}, Case{65, 2, 512}}) {
        gpu::Texture t = texture(c.width, c.height, gpu::TextureFormat::Rgba8Unorm);
        // The green value 0.5 becomes 127.5 in eight bits and is expected as 128.
        clear(t, {1.0, 0.5, 0.0, 1.0});
        std::uint32_t row = 0;
        const auto bytes = read_back(t, &row);
        EXPECT_EQ(row, c.row_bytes);
        // The size is checked with ASSERT before the loops, since pixel indexes the vector without
        // a range check. It includes the padding of the last row.
        ASSERT_EQ(bytes.size(), std::size_t{c.row_bytes} * c.height);
        // ASSERT stops at the first wrong pixel instead of reporting thousands of them.
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(pixel(bytes, row, x, y), (Rgba{255, 128, 0, 255}));
    }
}

// Uploads known bytes with write_texture and reads them back, so that a vertical flip, a swapped
// channel or a wrong row length on either side shows up as a different value.
TEST_F(GpuTest, written_rows_read_back_top_row_first) {
    gpu::Texture t = texture(3, 2, gpu::TextureFormat::Rgba8Unorm);
    // Rows of 12 bytes in the data, padded to 16 to check bytes_per_row on the way in.
    std::vector<std::uint8_t> data(32, 0);
    // The value encodes its own position: row 1, column 2, channel 3 lies at byte 16 + 8 + 3 = 27
    // and holds 10 + 2 + 3 = 15. The factor 10 keeps the two rows apart, as one row spans just the
    // values 0 to 5.
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
                data[y * 16 + x * 4 + c] = static_cast<std::uint8_t>(10 * y + x + c);
    // A row length of 16 is accepted here, although a texture-to-buffer copy through an encoder
    // demands a multiple of 256. The last four bytes of a row are padding and must not end up in
    // the texture.
    ASSERT_TRUE(g.queue.write_texture({.texture = t}, data, {.bytes_per_row = 16}, {3, 2, 1}).has_value());
    const auto bytes = read_back(t);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(bytes, 256, x, y),
                      (Rgba{std::uint8_t(10 * y + x), std::uint8_t(10 * y + x + 1),
                            std::uint8_t(10 * y + x + 2), std::uint8_t(10 * y + x + 3)}));
}

// GL by itself counts rows from the bottom, while this interface has row 0 at the top. The upper
// half of clip space must therefore land in rows 0 to 3 of the eight.
TEST_F(GpuTest, drawing_into_a_texture_puts_clip_space_top_at_row_zero) {
    gpu::Texture t = texture(8, 8, gpu::TextureFormat::Rgba8Unorm);
    // Back-face culling on: a counter-clockwise triangle must still count as front facing.
    auto p = pipeline(upper_half_glsl, t.format(), empty_layout(),
                      {.topology = gpu::PrimitiveTopology::TriangleList, .cull_mode = gpu::CullMode::Back});
    auto encoder = g.device.create_command_encoder();
    auto pass =
        encoder.begin_render_pass({.color_attachments = {{t.create_view(), gpu::LoadClear{{0, 0, 1, 1}}}}});
    pass.set_pipeline(p);
    pass.draw(6);
    pass.end();
    submit(encoder);
    const auto bytes = read_back(t);
    // Rows 3 and 4 are the two sides of clip-space y = 0, so a picture that is off by one row
    // fails as surely as one that is upside down. Blue is the clear colour that the draw left
    // alone.
    EXPECT_EQ(pixel(bytes, 256, 3, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 4), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 7), (Rgba{0, 0, 255, 255}));
}

// Clears take colours as red, green, blue, alpha whatever the format; what differs is the order
// and encoding of the bytes that come back.
TEST_F(GpuTest, bgra_and_srgb_formats_keep_their_byte_meaning) {
    gpu::Texture bgra = texture(4, 4, gpu::TextureFormat::Bgra8Unorm);
    clear(bgra, {1.0, 0.0, 0.0, 1.0});
    // Red is stored as the third byte in BGRA.
    EXPECT_EQ(pixel(read_back(bgra), 256, 1, 1), (Rgba{0, 0, 255, 255}));

    // Clear colours are linear and get encoded on the way into an sRGB texture: 0.5 becomes about
    // 0.735, which is 188 of 255. The values 0 and 1 stay as they are under the encoding.
    gpu::Texture srgb = texture(4, 4, gpu::TextureFormat::Rgba8UnormSrgb);
    clear(srgb, {0.5, 0.0, 1.0, 1.0});
    EXPECT_EQ(pixel(read_back(srgb), 256, 2, 2), (Rgba{188, 0, 255, 255}));

    // Two whole pixels and one stray byte. Bytes 0 and 2 of each pixel change places, and the
    // incomplete tail, the 9, must stay untouched.
    std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    gpu::swap_red_blue(pixels);
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 9}));
}

// Buffer faults are answered at once by create_buffer or map_read, whereas a bad copy is noted by
// the encoder and comes out of finish.
TEST_F(GpuTest, invalid_buffers_and_copies_are_refused) {
    const std::uint64_t limit = g.device.limits().max_buffer_size;
    // One byte over the limit is refused with a message. The ordinary buffer created after it
    // shows that the device still works after a refusal.
    auto too_big = g.device.create_buffer({.size = limit + 1, .usage = gpu::BufferUsage::CopyDst});
    ASSERT_FALSE(too_big.has_value());
    EXPECT_NE(too_big.error().message.find("exceeds the device limit"), std::string::npos);
    EXPECT_TRUE(g.device.create_buffer({.size = 1024, .usage = gpu::BufferUsage::CopyDst}).has_value());
    EXPECT_FALSE(
        g.device.create_buffer({.size = 16, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::Vertex}));

    // Without MapRead in its usage a buffer cannot be mapped, even though it was created without
    // complaint.
    auto plain = g.device.create_buffer({.size = 256, .usage = gpu::BufferUsage::CopyDst});
    EXPECT_FALSE(plain->map_read().has_value());

    gpu::Texture t = texture(64, 2, gpu::TextureFormat::Rgba8Unorm);
    auto readable =
        g.device.create_buffer({.size = 512, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    // Two bad row lengths that trip different checks. 300 could hold the 256 bytes of a 64 pixel
    // row but is not a multiple of 256; 0 is a multiple of 256 but holds no row.
    struct Case {
        std::uint32_t bytes_per_row;
        const char* error;
    };
    for (const Case c : {Case{300, "multiple of 256"}, Case{0, "cannot hold a row"}}) {
        auto encoder = g.device.create_command_encoder();
        encoder.copy_texture_to_buffer(
            {.texture = t}, {.buffer = *readable, .layout = {.bytes_per_row = c.bytes_per_row}}, {64, 2, 1});
        // copy_texture_to_buffer answers nothing itself; its error waits in the encoder until
        // finish. A new encoder is used for each case so that the errors do not mix.
        auto finished = encoder.finish();
        ASSERT_FALSE(finished.has_value());
        EXPECT_NE(finished.error().message.find(c.error), std::string::npos) << finished.error().message;
    }
    // The row length is valid this time but the buffer is too short: two full rows of 256 bytes
    // need 512, and it has 300.
    auto small =
        g.device.create_buffer({.size = 300, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = g.device.create_command_encoder();
    encoder.copy_texture_to_buffer({.texture = t}, {.buffer = *small, .layout = {.bytes_per_row = 256}},
                                   {64, 2, 1});
    EXPECT_FALSE(encoder.finish().has_value());

    // The region is a single row of 16 bytes and fits the buffer easily, so the missing CopySrc
    // usage on the texture is the one thing left to refuse.
    gpu::Texture no_copy = texture(4, 4, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::RenderAttachment);
    auto encoder2 = g.device.create_command_encoder();
    encoder2.copy_texture_to_buffer({.texture = no_copy},
                                    {.buffer = *readable, .layout = {.bytes_per_row = 256}}, {4, 1, 1});
    EXPECT_FALSE(encoder2.finish().has_value());
}

// Carries data from the queue through one buffer into another and then checks the mapping state:
// mapped, refused while mapped, free again after unmap.
TEST_F(GpuTest, mapping_twice_is_refused_and_unmap_allows_reuse) {
    auto src =
        g.device.create_buffer({.size = 16, .usage = gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    auto dst =
        g.device.create_buffer({.size = 16, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    const std::array<std::uint32_t, 4> values = {1, 2, 3, 0xdeadbeef};
    ASSERT_TRUE(g.queue.write_buffer(*src, 0, gpu::bytes_of(values)).has_value());
    auto encoder = g.device.create_command_encoder();
    // dst has no other source of data than this copy, so finding the values in it proves that the
    // write to src happened before the copy ran.
    encoder.copy_buffer_to_buffer(*src, 0, *dst, 0, 16);
    submit(encoder);
    auto mapped = dst->map_read();
    ASSERT_TRUE(mapped.has_value());
    std::array<std::uint32_t, 4> read{};
    // The mapping is a range of raw bytes; memcpy turns them into integers without assuming
    // anything about alignment.
    std::memcpy(read.data(), mapped->data(), 16);
    EXPECT_EQ(read, values);
    // The first mapping is still open, so a second one has to fail until unmap is called.
    EXPECT_FALSE(dst->map_read().has_value());
    dst->unmap();
    // After unmap a part of the buffer can be mapped as well, here the second half of the 16
    // bytes.
    EXPECT_TRUE(dst->map_read(8, 8).has_value());
    dst->unmap();
}

TEST_F(GpuTest, command_buffer_runs_once_and_pass_misuse_fails_finish) {
    gpu::Texture t = texture(4, 4, gpu::TextureFormat::Rgba8Unorm);
    auto encoder = g.device.create_command_encoder();
    // A pass with no draws is valid as long as it is ended.
    encoder.begin_render_pass({.color_attachments = {{t.create_view()}}}).end();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands.has_value());
    EXPECT_TRUE(g.queue.submit(*commands).has_value());
    // The first submit uses the command buffer up, so the same one cannot be run again.
    EXPECT_FALSE(g.queue.submit(*commands).has_value());

    // The pass is still open when finish is called, which makes the whole recording invalid.
    auto unended = g.device.create_command_encoder();
    auto pass = unended.begin_render_pass({.color_attachments = {{t.create_view()}}});
    EXPECT_FALSE(unended.finish().has_value());

    auto no_pipeline = g.device.create_command_encoder();
    auto pass2 = no_pipeline.begin_render_pass({.color_attachments = {{t.create_view()}}});
    // draw reports nothing at this point. The pass is ended properly afterwards, so the error from
    // finish can come from nothing but the missing pipeline.
    pass2.draw(3);
    pass2.end();
    auto failed = no_pipeline.finish();
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("without a pipeline"), std::string::npos);
}

// external_draw lets foreign GL code render inside a pass. The test looks at both directions:
// which state the callback finds, and whether what it leaves behind is undone once the commands
// have run.
TEST_F(GpuTest, external_draw_finds_the_pass_target_and_state_is_neutral_afterwards) {
    gpu::Texture t = texture(16, 8, gpu::TextureFormat::Rgba8Unorm);
    // The callback writes to these two by reference, so they must outlive the submit, and they are
    // read after it.
    GLint seen_framebuffer = 0;
    std::array<GLint, 4> seen_viewport{};
    auto encoder = g.device.create_command_encoder();
    auto pass =
        encoder.begin_render_pass({.color_attachments = {{t.create_view(), gpu::LoadClear{{0, 0, 0, 1}}}}});
    pass.set_scissor_rect(0, 0, 2, 2);
    pass.external_draw([&] {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &seen_framebuffer);
        glGetIntegerv(GL_VIEWPORT, seen_viewport.data());
        // A foreign renderer that leaves its scissor and colour mask behind.
        glEnable(GL_SCISSOR_TEST);
        // Columns 4 to 7 over the full height of 8 rows, so the result is the same whether rows
        // are counted from the top or the bottom. glClear obeys the scissor, so the rest of the
        // texture keeps its black.
        glScissor(4, 0, 4, 8);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Comes after the clear, because a closed colour mask would have kept the green out of the
        // texture too.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    });
    pass.end();
    submit(encoder);
    // Framebuffer 0 is the window's; a texture target has to be bound through a framebuffer object
    // with another name. The viewport spans the whole 16 x 8 target, although the pass has set a 2
    // x 2 scissor.
    EXPECT_NE(seen_framebuffer, 0);
    EXPECT_EQ(seen_viewport, (std::array<GLint, 4>{0, 0, 16, 8}));
    // Starts at -1 so that a query that writes nothing cannot pass for the expected 0.
    GLint framebuffer = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    // GL_LOWER_LEFT is GL's own default for the clip origin. A different value left here would
    // turn later foreign drawing upside down.
    GLint origin = 0;
    glGetIntegerv(GL_CLIP_ORIGIN, &origin);
    EXPECT_EQ(origin, GL_LOWER_LEFT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto bytes = read_back(t);
    // Column 5 lies inside the callback's scissor and column 1 outside it, where the pass's own
    // clear colour remains.
    EXPECT_EQ(pixel(bytes, 256, 5, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 1, 3), (Rgba{0, 0, 0, 255}));
}

TEST_F(GpuTest, pipeline_samples_a_texture_and_reads_dynamic_uniform_offsets) {
    // The factor -0.5 flips the vertical axis: clip-space y = 1 gives uv.y = 0, so the first row
    // of the image appears at the top of the target.
    const char* glsl = R"(
layout(binding = 0, std140) uniform Tint { vec4 tint; };
#ifdef QUORLIN_VERTEX
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 uv;
void vs_main() { uv = position * vec2(0.5, -0.5) + 0.5; gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(binding = 1) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void fs_main() { colour = texture(image, uv) * tint; }
#endif
)";
    // A 2 x 2 image: red, green on top; blue, white below.
    gpu::Texture image = texture(2, 2, gpu::TextureFormat::Rgba8Unorm);
    const std::array<std::uint8_t, 16> texels = {255, 0, 0,   255, 0,   255, 0,   255,
                                                 0,   0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(
        g.queue.write_texture({.texture = image}, texels, {.bytes_per_row = 8}, {2, 2, 1}).has_value());
    // Room for two tints, at 0 and at 256, because dynamic offsets must be multiples of the
    // device's 256-byte uniform alignment.
    auto tints =
        g.device.create_buffer({.size = 512, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    // The four zeros go to offset 0 and the ones to 256. Were the dynamic offset ignored, the
    // shader would multiply by zero and each pixel check below would fail.
    const std::array<float, 4> full = {1, 1, 1, 1}, half = {0, 0, 0, 0};
    ASSERT_TRUE(g.queue.write_buffer(*tints, 0, gpu::bytes_of(half)).has_value());
    ASSERT_TRUE(g.queue.write_buffer(*tints, 256, gpu::bytes_of(full)).has_value());
    // A single triangle larger than the target: its long edge runs through (1, 1), so it covers
    // the entire clip-space square without a seam between two triangles.
    const std::array<float, 6> triangle = {-1, -1, 3, -1, -1, 3};
    auto vertices = g.device.create_buffer_init({.usage = gpu::BufferUsage::Vertex}, gpu::bytes_of(triangle));
    ASSERT_TRUE(vertices.has_value());

    // GLSL has one combined sampler2D at binding 1, while the layout lists texture and sampler
    // separately. sampler_binding = 2 ties the two together, which is why the shader itself never
    // mentions binding 2.
    auto group_layout = g.device.create_bind_group_layout(
        {.entries = {{.binding = 0, .type = gpu::UniformBufferBinding{.has_dynamic_offset = true}},
                     {.binding = 1, .type = gpu::TextureBinding{.sampler_binding = 2}},
                     {.binding = 2, .type = gpu::SamplerBinding{}}}});
    ASSERT_TRUE(group_layout.has_value()) << group_layout.error().message;
    // The buffer entry covers 16 bytes, one vec4, from offset 0. The dynamic offset given in the
    // pass is added to that, so one group serves both tints.
    auto group = g.device.create_bind_group({.layout = *group_layout,
                                             .entries = {{0, gpu::BufferBinding{*tints, 0, 16}},
                                                         {1, image.create_view()},
                                                         {2, g.device.create_sampler({})}}});
    ASSERT_TRUE(group.has_value()) << group.error().message;
    auto layout = g.device.create_pipeline_layout({.bind_group_layouts = {*group_layout}});

    gpu::Texture target = texture(4, 4, gpu::TextureFormat::Rgba8Unorm);
    auto module = g.device.create_shader_module({.glsl = glsl});
    gpu::RenderPipelineDescriptor d;
    d.layout = *layout;
    d.vertex = {
        module, "vs_main", {{.array_stride = 8, .attributes = {{gpu::VertexFormat::Float32x2, 0, 0}}}}};
    d.fragment = gpu::FragmentState{module, "fs_main", {{.format = target.format()}}};
    auto p = g.device.create_render_pipeline(d);
    ASSERT_TRUE(p.has_value()) << p.error().message;

    auto encoder = g.device.create_command_encoder();
    auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view()}}});
    pass.set_pipeline(*p);
    pass.set_vertex_buffer(0, *vertices);
    const std::uint32_t offset = 256;
    pass.set_bind_group(0, *group, std::span(&offset, 1));
    pass.draw(3);
    pass.end();
    submit(encoder);
    const auto bytes = read_back(target);
    // The centre of pixel (0, 0) has uv (0.125, 0.125) and falls into the red texel; pixel (3, 0)
    // has uv (0.875, 0.125) and falls into the green one. The four corners together catch a flip
    // along either axis.
    EXPECT_EQ(pixel(bytes, 256, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 0, 3), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 3), (Rgba{255, 255, 255, 255}));

    // Offset 100 plus 16 bytes would still lie inside the buffer, so the refusal is about
    // alignment alone. As with other recording errors it appears in finish, and no draw is needed
    // for it.
    auto misaligned = g.device.create_command_encoder();
    auto pass2 = misaligned.begin_render_pass({.color_attachments = {{target.create_view()}}});
    const std::uint32_t bad = 100;
    pass2.set_bind_group(0, *group, std::span(&bad, 1));
    pass2.end();
    EXPECT_FALSE(misaligned.finish().has_value());
}

// Draws the nearer triangle first and the farther one second. Without a working depth test the
// later red would cover the green.
TEST_F(GpuTest, depth_test_keeps_the_nearer_draw) {
    const char* glsl = R"(
layout(binding = 0, std140) uniform Draw { vec4 colour; float depth; };
#ifdef QUORLIN_VERTEX
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], depth, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 out_colour;
void fs_main() { out_colour = colour; }
#endif
)";
    gpu::Texture target = texture(4, 4, gpu::TextureFormat::Rgba8Unorm);
    gpu::Texture depth = texture(4, 4, gpu::TextureFormat::Depth32Float, gpu::TextureUsage::RenderAttachment);
    auto uniforms =
        g.device.create_buffer({.size = 512, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    // Laid out as std140 wants it: the colour in the first 16 bytes, the depth as the fifth float,
    // and zeros up to the 32 bytes that the bind group exposes.
    const std::array<float, 8> near_green = {0, 1, 0, 1, 0.25f, 0, 0, 0},
                               far_red = {1, 0, 0, 1, 0.75f, 0, 0, 0};
    ASSERT_TRUE(g.queue.write_buffer(*uniforms, 0, gpu::bytes_of(near_green)).has_value());
    ASSERT_TRUE(g.queue.write_buffer(*uniforms, 256, gpu::bytes_of(far_red)).has_value());
    auto group_layout = g.device.create_bind_group_layout(
        {.entries = {{.binding = 0, .type = gpu::UniformBufferBinding{.has_dynamic_offset = true}}}});
    auto group = g.device.create_bind_group(
        {.layout = *group_layout, .entries = {{0, gpu::BufferBinding{*uniforms, 0, 32}}}});
    ASSERT_TRUE(group.has_value()) << group.error().message;
    auto module = g.device.create_shader_module({.glsl = glsl});
    gpu::RenderPipelineDescriptor d;
    d.layout = *g.device.create_pipeline_layout({.bind_group_layouts = {*group_layout}});
    d.vertex = {module, "vs_main", {}};
    d.depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                             .depth_write_enabled = true,
                                             .depth_compare = gpu::CompareFunction::Less};
    d.fragment = gpu::FragmentState{module, "fs_main", {{.format = target.format()}}};
    auto p = g.device.create_render_pipeline(d);
    ASSERT_TRUE(p.has_value()) << p.error().message;

    auto encoder = g.device.create_command_encoder();
    // The depth buffer starts at 1.0, the farthest value, so the first draw passes the Less test
    // anywhere and writes its depth for the second draw to fail against.
    auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view()}},
                                           .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
                                               .view = depth.create_view(), .depth_clear = 1.0f}});
    pass.set_pipeline(*p);
    // Offset 0 selects the green draw at 0.25 and 256 the red one at 0.75. The order matters:
    // reversed, green would win with or without a depth test.
    for (std::uint32_t offset : {0u, 256u}) {
        pass.set_bind_group(0, *group, std::span(&offset, 1));
        pass.draw(3);
    }
    pass.end();
    submit(encoder);
    EXPECT_EQ(pixel(read_back(target), 256, 2, 2), (Rgba{0, 255, 0, 255}));
}

// A full-screen triangle in green.
const char* full_glsl = R"(
#ifdef QUORLIN_VERTEX
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }
#endif
)";

// Under the software driver with its drawing threads, passes handed over faster than they are
// drawn must not make the driver keep a set of bins for each pass in flight: what the heap holds
// after many such passes is what it held after the first few.
TEST_F(GpuTest, passes_handed_over_faster_than_drawn_leave_the_drivers_memory_as_it_was) {
    // The measurement counts memory from malloc, which tells something about the driver when the
    // driver itself renders in this process. On other drivers the figure would mean little.
    if (g.adapter.info().name.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not the software driver";
    // The loop of 64 sines for each pixel makes a pass slow to draw and quick to record, so that
    // submitted passes can pile up behind the drawing threads.
    const char* glsl = R"(
#ifdef QUORLIN_VERTEX
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() {
    float v = 0.0;
    for (int i = 0; i < 64; ++i) v += sin(gl_FragCoord.x * 0.01 + float(i));
    colour = vec4(fract(v), 0.0, 0.0, 0.1);
}
#endif
)";
    // Passes alternate between two large targets, so successive ones do not render to the same
    // texture.
    std::array<gpu::Texture, 2> targets{texture(1024, 1024, gpu::TextureFormat::Rgba8Unorm),
                                        texture(1024, 1024, gpu::TextureFormat::Rgba8Unorm)};
    auto module = g.device.create_shader_module({.glsl = glsl});
    gpu::RenderPipelineDescriptor d;
    d.layout = empty_layout();
    d.vertex = {module, "vs_main", {}};
    d.fragment = gpu::FragmentState{
        module, "fs_main", {{.format = gpu::TextureFormat::Rgba8Unorm, .blend = gpu::BlendState::alpha_blending()}}};
    auto p = g.device.create_render_pipeline(d);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    // Submits the given number of passes back to back and waits once at the end. Waiting inside
    // the loop would keep passes from piling up, which is the very situation under test.
    auto passes = [&](int count) {
        for (int i = 0; i < count; ++i) {
            auto encoder = g.device.create_command_encoder();
            auto pass = encoder.begin_render_pass(
                {.color_attachments = {{targets[i % 2].create_view(), gpu::LoadClear{{0, 0, 0, 1}}}}});
            pass.set_pipeline(*p);
            pass.draw(3);
            pass.end();
            submit(encoder);
        }
        ASSERT_TRUE(g.device.wait_idle().has_value());
    };
    // Adds the bytes in use from the ordinary heap to those in blocks that malloc mapped
    // separately. Large allocations tend to go the second way, so counting just the first would
    // miss them.
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // A first round lets the driver compile the shader and make its lasting allocations before the
    // starting figure is taken.
    passes(4);
    const std::size_t before = heap();
    passes(24);
    // 512 << 10 is 512 KiB of slack in total for the 24 passes, not for each of them.
    EXPECT_LT(heap(), before + (512u << 10)) << "the driver kept more bins";
}

// A pipeline's vertex array names the buffers its last pass drew from; were they still named there,
// the driver would keep a dropped buffer's storage for as long as the pipeline lives.
TEST_F(GpuTest, a_buffer_drawn_from_and_dropped_gives_its_storage_back) {
    // As in the test before, the heap figure is telling when the driver keeps its buffers in this
    // process's own memory.
    if (g.adapter.info().name.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not the software driver";
    const char* glsl = R"(
#ifdef QUORLIN_VERTEX
layout(location = 0) in vec2 position;
void vs_main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(0.0, 1.0, 0.0, 1.0); }
#endif
)";
    const gpu::Texture target = texture(8, 8, gpu::TextureFormat::Rgba8Unorm);
    auto module = g.device.create_shader_module({.glsl = glsl});
    gpu::RenderPipelineDescriptor d;
    d.layout = empty_layout();
    d.vertex = {module, "vs_main", {{.array_stride = 8, .attributes = {{gpu::VertexFormat::Float32x2, 0, 0}}}}};
    d.fragment = gpu::FragmentState{module, "fs_main", {{.format = gpu::TextureFormat::Rgba8Unorm}}};
    auto p = g.device.create_render_pipeline(d);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    // A second pipeline without vertex buffers. Its draw replaces the first one as the driver's
    // latest, and it paints just the upper half, so the first draw's result stays visible below.
    auto other = pipeline(upper_half_glsl, gpu::TextureFormat::Rgba8Unorm, empty_layout());
    // LoadKeep preserves what earlier passes drew, which the pixel check at the end relies on. A
    // null buffer means that the pipeline takes no vertex input.
    auto run = [&](gpu::CommandEncoder& encoder, const gpu::RenderPipeline& with, std::uint32_t vertices,
                   const gpu::Buffer* buffer) {
        auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view(), gpu::LoadKeep{}}}});
        pass.set_pipeline(with);
        if (buffer) pass.set_vertex_buffer(0, *buffer);
        pass.draw(vertices);
        pass.end();
    };
    // A pass drawing from a buffer of `bytes`, which is then dropped, and one of the other pipeline:
    // the driver lets go of what a draw used at the next draw.
    auto draw_and_drop = [&](std::size_t bytes) {
        {
            // Built in a nested call so that the corner vector, as large as the buffer itself, is
            // freed again before the heap is measured. The first six floats are the triangle; the
            // zeros after them just give the buffer its size.
            auto buffer = [&] {
                std::vector<float> corners(bytes / sizeof(float), 0.0f);
                const float triangle[] = {-1, -1, 3, -1, -1, 3};
                std::copy(std::begin(triangle), std::end(triangle), corners.begin());
                return g.device.create_buffer_init({.usage = gpu::BufferUsage::Vertex}, gpu::bytes_of(corners));
            }();
            ASSERT_TRUE(buffer.has_value()) << buffer.error().message;
            auto encoder = g.device.create_command_encoder();
            run(encoder, *p, 3, &*buffer);
            submit(encoder);
            // Waits while the buffer is still alive, so the drawing is finished when the closing
            // brace drops the last handle held here.
            ASSERT_TRUE(g.device.wait_idle().has_value());
        }
        auto encoder = g.device.create_command_encoder();
        run(encoder, other, 6, nullptr);
        submit(encoder);
        ASSERT_TRUE(g.device.wait_idle().has_value());
    };
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    draw_and_drop(64); // compiles what both draws need
    const std::size_t before = heap();
    // 32 << 20 is 32 MiB, far above the 1 MiB of slack allowed below, so a buffer that is still
    // held cannot hide in the noise.
    draw_and_drop(std::size_t{32} << 20);
    // Row 6 is in the lower half, which the second pipeline does not touch. Green there proves
    // that the large buffer really was drawn from.
    EXPECT_EQ(pixel(read_back(target), 256, 4, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_LT(heap(), before + (1u << 20)) << "the dropped buffer's storage is still held";
}

TEST_F(GpuTest, stencil_reference_masks_a_later_draw) {
    gpu::Texture target = texture(4, 4, gpu::TextureFormat::Rgba8Unorm);
    gpu::Texture stencil = texture(4, 4, gpu::TextureFormat::Stencil8, gpu::TextureUsage::RenderAttachment);
    // Builds a pipeline that differs in shader, stencil behaviour and colour writes. Front and
    // back faces get the same state, so the winding of the triangles has no influence.
    auto make = [&](const char* glsl, gpu::StencilFaceState face, gpu::ColorWrite writes) {
        auto module = g.device.create_shader_module({.glsl = glsl});
        gpu::RenderPipelineDescriptor d;
        d.layout = empty_layout();
        d.vertex = {module, "vs_main", {}};
        d.depth_stencil = gpu::DepthStencilState{
            .format = gpu::TextureFormat::Stencil8, .stencil_front = face, .stencil_back = face};
        d.fragment =
            gpu::FragmentState{module, "fs_main", {{.format = target.format(), .write_mask = writes}}};
        auto p = g.device.create_render_pipeline(d);
        EXPECT_TRUE(p.has_value()) << p.error().message;
        return *p;
    };
    // The upper half writes the reference into the stencil only; the full draw passes where it equals 1.
    auto mark = make(upper_half_glsl,
                     {.compare = gpu::CompareFunction::Always, .pass_op = gpu::StencilOperation::Replace},
                     gpu::ColorWrite::None);
    auto fill = make(full_glsl, {.compare = gpu::CompareFunction::Equal}, gpu::ColorWrite::All);
    auto encoder = g.device.create_command_encoder();
    // The stencil starts at 0, so the parts that the first draw misses fail the comparison with 1.
    auto pass = encoder.begin_render_pass(
        {.color_attachments = {{target.create_view(), gpu::LoadClear{{0, 0, 0, 1}}}},
         .depth_stencil_attachment =
             gpu::RenderPassDepthStencilAttachment{.view = stencil.create_view(), .stencil_clear = 0u}});
    pass.set_pipeline(mark);
    // The reference belongs to the pass, not to the pipeline. Set once, it is the value that mark
    // writes and, after the switch, the one that fill compares with.
    pass.set_stencil_reference(1);
    pass.draw(6);
    pass.set_pipeline(fill);
    pass.draw(3);
    pass.end();
    submit(encoder);
    const auto bytes = read_back(target);
    // Of the four rows, 0 and 1 are the upper half and were marked, so green gets through there.
    // Row 3 was not and keeps the black clear colour.
    EXPECT_EQ(pixel(bytes, 256, 1, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 1, 3), (Rgba{0, 0, 0, 255}));
}

// Runs the same drawing on a texture and on a window's image. GL's own viewport and scissor count
// from the bottom, so both targets need to come out the same way up.
TEST_F(GpuTest, viewport_and_scissor_count_from_the_top_on_textures_and_the_surface) {
    SDL_Window* window = SDL_CreateWindow("scissor", 0, 0, 8, 8, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        auto surface = gpu::Surface::create(g.adapter, window);
        ASSERT_TRUE(surface.has_value());
        auto config = surface->default_config(g.adapter, 8, 8);
        // CopySrc is needed for read_back on the window's image. A nested scope holds the surface
        // so that it is gone before the window is destroyed.
        config->usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
        ASSERT_TRUE(surface->configure(g.device, *config).has_value());
        auto frame = surface->get_current_texture();
        ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
        // The pipeline is made per target because the two formats may differ. Opaque green and
        // black read the same in RGBA and BGRA, so one set of expected pixels serves both.
        for (const gpu::Texture& target : {texture(8, 8, gpu::TextureFormat::Rgba8Unorm), frame.texture}) {
            auto p = pipeline(full_glsl, target.format(), empty_layout());
            auto encoder = g.device.create_command_encoder();
            auto pass = encoder.begin_render_pass(
                {.color_attachments = {{target.create_view(), gpu::LoadClear{{0, 0, 0, 1}}}}});
            pass.set_pipeline(p);
            // The left half by viewport, the top half by scissor: only the top-left quarter is drawn.
            pass.set_viewport(0, 0, 4, 8, 0, 1);
            pass.set_scissor_rect(0, 0, 8, 4);
            pass.draw(3);
            pass.end();
            submit(encoder);
            const auto bytes = read_back(target);
            // The four points separate the two limits: (6, 1) is outside the viewport, (1, 6)
            // outside the scissor and (6, 6) outside both. A scissor counted from the bottom would
            // light up (1, 6) instead of (1, 1).
            EXPECT_EQ(pixel(bytes, 256, 1, 1), (Rgba{0, 255, 0, 255}));
            EXPECT_EQ(pixel(bytes, 256, 6, 1), (Rgba{0, 0, 0, 255}));
            EXPECT_EQ(pixel(bytes, 256, 1, 6), (Rgba{0, 0, 0, 255}));
            EXPECT_EQ(pixel(bytes, 256, 6, 6), (Rgba{0, 0, 0, 255}));
        }
    }
    SDL_DestroyWindow(window);
}

// Clears the two layers of an array texture through separate views and reads them in one copy
// afterwards, so a clear that reached the other layer would show.
TEST_F(GpuTest, view_of_one_array_layer_is_rendered_and_copied_alone) {
    gpu::TextureDescriptor d;
    d.size = {4, 4, 2};
    d.format = gpu::TextureFormat::Rgba8Unorm;
    d.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
    auto layers = g.device.create_texture(d);
    ASSERT_TRUE(layers.has_value()) << layers.error().message;
    for (std::uint32_t layer : {0u, 1u}) {
        auto view = layers->create_view(
            {.dimension = gpu::TextureViewDimension::D2, .base_array_layer = layer, .array_layer_count = 1});
        ASSERT_TRUE(view.has_value()) << view.error().message;
        auto encoder = g.device.create_command_encoder();
        const gpu::Color colour = layer == 0 ? gpu::Color{1, 0, 0, 1} : gpu::Color{0, 0, 1, 1};
        encoder.begin_render_pass({.color_attachments = {{*view, gpu::LoadClear{colour}}}}).end();
        submit(encoder);
    }
    // Two layers of four rows with 256 bytes each, 2048 bytes in all.
    auto buffer = g.device.create_buffer(
        {.size = 256 * 4 * 2, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = g.device.create_command_encoder();
    // rows_per_image = 4 places the layers directly one after the other, so the second one starts
    // at row 4, which is byte 1024.
    encoder.copy_texture_to_buffer({.texture = *layers},
                                   {.buffer = *buffer, .layout = {.bytes_per_row = 256, .rows_per_image = 4}},
                                   {4, 4, 2});
    submit(encoder);
    auto mapped = buffer->map_read();
    ASSERT_TRUE(mapped.has_value());
    const std::vector<std::uint8_t> bytes(mapped->begin(), mapped->end());
    buffer->unmap();
    EXPECT_EQ(pixel(bytes, 256, 3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(bytes, 256, 3, 4 + 3), (Rgba{0, 0, 255, 255}));
    // The texture has layers 0 and 1, so a view that starts at 2 is refused.
    EXPECT_FALSE(layers->create_view({.base_array_layer = 2}).has_value());
}

TEST_F(GpuTest, pipelines_share_a_linked_program_until_the_last_one_goes) {
    // Declared outside the block because it is checked again after the pipelines in there are
    // gone.
    GLuint name = 0;
    {
        auto a = pipeline(full_glsl, gpu::TextureFormat::Rgba8Unorm, empty_layout());
        auto b = pipeline(full_glsl, gpu::TextureFormat::Rgba8Unorm, empty_layout());
        // Two modules from the same text share the program; other text or another entry point do not.
        EXPECT_EQ(a.state()->program->name, b.state()->program->name);
        // One more newline changes nothing in what the shader does, yet it gives another program:
        // sharing goes by the exact text, not by its meaning.
        auto other = pipeline(std::string(full_glsl) + "\n", gpu::TextureFormat::Rgba8Unorm, empty_layout());
        EXPECT_NE(a.state()->program->name, other.state()->program->name);
        auto module = g.device.create_shader_module({.glsl = full_glsl});
        gpu::RenderPipelineDescriptor d;
        d.layout = empty_layout();
        d.vertex = {module, "vs_main", {}};
        d.fragment = gpu::FragmentState{module, "fs_main", {{.format = gpu::TextureFormat::Rgba8Unorm}}};
        auto c = g.device.create_render_pipeline(d);
        auto e = g.device.create_render_pipeline(d);
        ASSERT_TRUE(c && e);
        // Compares the shared program objects themselves, where the checks above compare GL names.
        EXPECT_EQ(c->state()->program, e->state()->program);
        name = c->state()->program->name;
        EXPECT_TRUE(glIsProgram(name));
    }
    // The block has ended and with it the last pipeline that held the program, so GL must no
    // longer know the name. A cache that kept programs alive by itself would fail here.
    EXPECT_FALSE(glIsProgram(name));
}

TEST_F(GpuTest, pipeline_constants_specialise_the_fragment_stage_and_key_its_program) {
    // The #ifndef defaults let the text compile without constants. A constant given to the
    // pipeline defines the name first and so replaces the default: kind becomes 2 instead of -1,
    // for example.
    const char* glsl = R"(
#ifdef QUORLIN_VERTEX
const vec2 corners[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
void vs_main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
#endif
#ifdef QUORLIN_FRAGMENT
#ifndef kind
#define kind -1
#endif
#ifndef level
#define level 0.0
#endif
layout(location = 0) out vec4 colour;
void fs_main() { colour = kind == 2 ? vec4(level, 0.0, 1.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0); }
#endif
)";
    auto module = g.device.create_shader_module({.glsl = glsl});
    // Answers the expected itself, not the pipeline, so the same lambda serves the cases that must
    // be refused.
    const auto make = [&](std::vector<gpu::PipelineConstant> constants) {
        gpu::RenderPipelineDescriptor d;
        d.layout = empty_layout();
        d.vertex = {module, "vs_main", {}};
        d.fragment = gpu::FragmentState{module, "fs_main", {{.format = gpu::TextureFormat::Rgba8Unorm}}, std::move(constants)};
        return g.device.create_render_pipeline(d);
    };
    // Draws one triangle into a fresh texture and answers a pixel. The clear to transparent black
    // matches none of the expected colours, so a draw that did nothing is noticed.
    const auto draw = [&](const gpu::RenderPipeline& p) {
        gpu::Texture t = texture(2, 2, gpu::TextureFormat::Rgba8Unorm);
        auto encoder = g.device.create_command_encoder();
        auto pass = encoder.begin_render_pass({.color_attachments = {{t.create_view(), gpu::LoadClear{{0, 0, 0, 0}}}}});
        pass.set_pipeline(p);
        pass.draw(3);
        pass.end();
        submit(encoder);
        return pixel(read_back(t), 256, 1, 1);
    };
    auto plain = make({});
    // kind = 2 picks the branch that uses level, so the 0.5 arrives as 128 in red. The third
    // pipeline, with kind 3, falls into the other branch and looks just like the plain one.
    auto two = make({{"kind", 2}, {"level", 0.5}});
    auto three = make({{"kind", 3}});
    ASSERT_TRUE(plain && two && three);
    EXPECT_EQ(draw(*plain), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(draw(*two), (Rgba{128, 0, 255, 255}));
    EXPECT_EQ(draw(*three), (Rgba{0, 255, 0, 255}));
    // Other constants are another program; the same ones share it.
    EXPECT_NE(plain->state()->program, two->state()->program);
    // The values count towards the key as well as the names: 2 and 3 for the same constant give
    // separate programs.
    EXPECT_NE(two->state()->program, three->state()->program);
    auto again = make({{"kind", 2}, {"level", 0.5}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state()->program, two->state()->program);
    // A name that is no identifier, or a value that is no number, never reaches the compiler.
    for (const gpu::PipelineConstant& bad : {gpu::PipelineConstant{"kind 1\n#define x", 1}, gpu::PipelineConstant{"", 1},
                                             gpu::PipelineConstant{"kind", std::nan("")}}) {
        auto refused = make({bad});
        EXPECT_FALSE(refused.has_value()) << bad.name;
    }
}

TEST_F(GpuTest, shader_errors_come_back_with_the_log) {
    // Creating the module reports no error even though the text is broken. Compilation happens
    // when a pipeline names the stage and entry point, and the message then carries the label, the
    // stage and the entry point.
    auto module =
        g.device.create_shader_module({.label = "broken", .glsl = "void vs_main() { undefined_call(); }"});
    gpu::RenderPipelineDescriptor d;
    d.layout = empty_layout();
    d.vertex = {module, "vs_main", {}};
    auto p = g.device.create_render_pipeline(d);
    ASSERT_FALSE(p.has_value());
    EXPECT_NE(p.error().message.find("broken vertex stage (vs_main) does not compile"), std::string::npos)
        << p.error().message;
}

TEST_F(GpuTest, surface_image_is_drawn_upright_and_copied_top_row_first) {
    // Takes a window's image through its whole life: configure, acquire, draw, read, present,
    // resize and configure again.
    SDL_Window* window = SDL_CreateWindow("surface", 0, 0, 40, 30, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        auto surface = gpu::Surface::create(g.adapter, window);
        ASSERT_TRUE(surface.has_value()) << surface.error().message;
        const gpu::SurfaceCapabilities caps = surface->capabilities(g.adapter);
        EXPECT_TRUE(gpu::contains(caps.usages, gpu::TextureUsage::CopySrc));
        EXPECT_FALSE(gpu::is_srgb(caps.formats.front()));
        // The configuration uses the drawable size in pixels, which can differ from the 40 x 30
        // window units on a scaled display.
        const gpu::Extent3D size = surface->drawable_size();
        auto config = surface->default_config(g.adapter, size.width, size.height);
        ASSERT_TRUE(config.has_value());
        config->usage = config->usage | gpu::TextureUsage::CopySrc;
        // Fixed so that the expected byte order is known, whatever format the default
        // configuration would choose.
        config->format = gpu::TextureFormat::Bgra8Unorm;
        ASSERT_TRUE(surface->configure(g.device, *config).has_value());

        auto frame = surface->get_current_texture();
        ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
        auto p = pipeline(upper_half_glsl, frame.texture.format(), empty_layout());
        auto encoder = g.device.create_command_encoder();
        auto pass = encoder.begin_render_pass(
            {.color_attachments = {{frame.texture.create_view(), gpu::LoadClear{{0, 0, 0, 1}}}}});
        pass.set_pipeline(p);
        pass.draw(6);
        pass.end();
        submit(encoder);
        std::uint32_t row = 0;
        // Has to come before present, since GL leaves the contents of the back buffer undefined
        // after a swap.
        const auto bytes = read_back(frame.texture, &row);
        surface->present();
        // BGRA bytes: red is the third byte.
        EXPECT_EQ(pixel(bytes, row, 5, 0), (Rgba{0, 0, 255, 255}));
        // The bottom row lies outside the drawn half and shows the clear colour, so the image is
        // the right way up.
        EXPECT_EQ(pixel(bytes, row, 5, size.height - 1), (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // Resizing the window does not touch the configuration, which still says 40. The surface
        // therefore answers Outdated until it is configured with the new width.
        SDL_SetWindowSize(window, 50, 30);
        ASSERT_EQ(surface->drawable_size().width, 50u);
        {
            EXPECT_EQ(surface->get_current_texture().status, gpu::SurfaceStatus::Outdated);
            config->width = 50;
            ASSERT_TRUE(surface->configure(g.device, *config).has_value());
            EXPECT_EQ(surface->get_current_texture().status, gpu::SurfaceStatus::Success);
        }
    }
    SDL_DestroyWindow(window);
    // The context is still usable once the window is gone.
    gpu::Texture t = texture(4, 4, gpu::TextureFormat::Rgba8Unorm);
    // The surface and then the window were destroyed just before, so this clear and read-back show
    // that the device's GL context does not depend on that window.
    clear(t, {0, 0, 1, 1});
    EXPECT_EQ(pixel(read_back(t), 256, 0, 0), (Rgba{0, 0, 255, 255}));
}

} // namespace
