/*
 * Creates a GPU device on SDL's offscreen video driver and supplies the steps around a test's
 * draw: make a target, clear it, submit commands and bring the result back for comparison. A
 * read-back copies the texture into a buffer with padded rows, then packs them tightly into a
 * Pixels value, whose colour accessors fetch through the bounds-checked texel() and convert by
 * format. Device and file failures come back as error values, while a bad coordinate, an unsuited
 * format or a missing shared device aborts the process. The shader helpers find entry points in
 * the source text and link them in pairs on the device.
 */
#include "platform/gpu/testing/offscreen.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/images/images.h"

#include <fmt/format.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace gpu::testing {

namespace {

std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// Mesa's software driver holds some allocations only from its own statics; SDL unloads it when the
// last GL window goes, and LeakSanitizer then reports them as leaks of the test. Kept loaded, they stay
// reachable and the leak check keeps watching our own allocations.
void pin_mesa() {
    // The static makes the load happen once per process. RTLD_NODELETE keeps the library mapped
    // even after its last close, and where the file is absent the null result is ignored.
    static const bool pinned =
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
    (void)pinned;
}

// Unpacks 1 sign, 5 exponent and 10 mantissa bits. For 0x4200 the exponent is 16 and the mantissa
// 0x200; with the implicit bit that is 0x600 = 1536, and 1536 x 2^(16 - 25) = 3.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
    float magnitude;
    // Zero and subnormals have no implicit leading bit and share one fixed scale, so a mantissa of
    // 1 gives 2^-24.
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
    return sign != 0 ? -magnitude : magnitude;
}

} // namespace

std::expected<Offscreen, Error> make_offscreen() {
    pin_mesa();
    // The last argument keeps a value already in the environment, so a caller can choose another
    // video driver. It has to be set before SDL starts its video.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto instance = Instance::create();
    if (!instance) return std::unexpected(instance.error());
    auto adapter = instance->request_adapter(AdapterOptions::from_env());
    if (!adapter) return std::unexpected(adapter.error());
    auto device = adapter->request_device(Limits::downlevel_webgl2().using_resolution(adapter->limits()));
    if (!device) return std::unexpected(device.error());
    return Offscreen{*adapter, *device, device->queue()};
}

const Offscreen& offscreen() {
    // Initialised once, even when several threads ask at the same time. Callers share the device
    // and whatever they leave on it.
    static const Offscreen shared = [] {
        auto made = make_offscreen();
        if (!made) {
            std::fprintf(stderr, "no offscreen GPU device: %s\n", made.error().message.c_str());
            std::abort();
        }
        return *made;
    }();
    return shared;
}

std::span<const std::uint8_t> Pixels::texel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t size = bytes_per_texel(format);
    // An x past the width would otherwise land silently in the next row.
    if (x >= width || y >= height) {
        std::fprintf(stderr, "texel (%u, %u) outside %u x %u\n", x, y, width, height);
        std::abort();
    }
    // Widened to size_t before multiplying, so large images do not overflow 32 bits. In a 16-wide
    // RGBA8 image, texel (3, 2) starts at byte (2 x 16 + 3) x 4 = 140. The span points into
    // `bytes` and is valid only while that vector is unchanged.
    return std::span(bytes).subspan((std::size_t{y} * width + x) * size, size);
}

Rgba Pixels::rgba(std::uint32_t x, std::uint32_t y) const {
    const auto t = texel(x, y);
    // Handled first because a single-channel format would fail the four-channel test below.
    if (format == TextureFormat::R8Unorm) return {t[0], 0, 0, 255};
    if (!is_four_channel_8bit(format)) {
        std::fprintf(stderr, "rgba() needs an 8-bit format\n");
        std::abort();
    }
    if (is_bgra(format)) return {t[2], t[1], t[0], t[3]};
    return {t[0], t[1], t[2], t[3]};
}

std::array<float, 4> Pixels::rgba_float(std::uint32_t x, std::uint32_t y) const {
    const auto t = texel(x, y);
    if (format == TextureFormat::Rgba16Float) {
        std::array<float, 4> out{};
        for (std::size_t c = 0; c < 4; ++c) {
            std::uint16_t h;
            // Copied rather than cast, since a byte pointer need not be aligned for a 16-bit read.
            std::memcpy(&h, t.data() + 2 * c, 2);
            out[c] = half_to_float(h);
        }
        return out;
    }
    if (format == TextureFormat::Depth32Float) {
        float d;
        std::memcpy(&d, t.data(), 4);
        return {d, 0, 0, 1};
    }
    // Formats not handled above go through rgba(), which aborts on one that is not 8-bit. sRGB
    // bytes are scaled without decoding: 188 gives about 0.737.
    const Rgba c = rgba(x, y);
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// Compares through rgba(), so float and depth images abort, and an R8 image has to be matched
// against {r, 0, 0, 255}.
std::size_t Pixels::count(Rgba colour, int tolerance) const {
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (near(rgba(x, y), colour, tolerance)) ++n;
    return n;
}

void Pixels::flip_rows() {
    // Guards the division below.
    if (height == 0) return;
    // Taken from the byte count, so this works for any tightly packed format.
    const std::size_t row = bytes.size() / height;
    // Stops at the middle: with 5 rows it swaps 0 with 4 and 1 with 3, and row 2 stays.
    for (std::uint32_t y = 0; y < height / 2; ++y)
        std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                         bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                         bytes.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
}

std::expected<void, Error> Pixels::write_png(const std::filesystem::path& path) const {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = rgba(x, y);
            out.insert(out.end(), c.begin(), c.end());
        }
    auto written = images::write_rgba8(path, width, height, out);
    if (!written) return fail(written.error());
    return {};
}

bool near(Rgba a, Rgba b, int tolerance) {
    // Alpha counts like the colour channels, and the tolerance is inclusive: 127 matches 128 at
    // tolerance 1.
    for (std::size_t c = 0; c < 4; ++c)
        if (std::abs(int{a[c]} - int{b[c]}) > tolerance) return false;
    return true;
}

std::expected<Texture, Error> make_target(const Device& device, std::uint32_t width, std::uint32_t height,
                                          TextureFormat format) {
    TextureDescriptor d;
    d.label = "test target";
    d.size = {width, height, 1};
    d.format = format;
    d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
              TextureUsage::TextureBinding;
    return device.create_texture(d);
}

std::expected<void, Error> submit(const Queue& queue, CommandEncoder& encoder) {
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    return queue.submit(*commands);
}

std::expected<void, Error> clear(const Offscreen& gpu, const Texture& target, Color colour) {
    auto encoder = gpu.device.create_command_encoder();
    // Nothing is drawn; the pass's load operation does the clearing. The pass must end before the
    // encoder is finished.
    auto pass = encoder.begin_render_pass({.color_attachments = {{target.create_view(), LoadClear{colour}}}});
    pass.end();
    return submit(gpu.queue, encoder);
}

std::expected<Pixels, Error> read_back(const Offscreen& gpu, const Texture& texture, std::uint32_t mip_level) {
    // Also keeps the shifts below in range.
    if (mip_level >= texture.mip_level_count()) return fail("read_back: no such mip level");
    // Each level halves the size but never goes below 1: a 16 x 4 texture at level 3 is 2 x 1.
    const std::uint32_t width = std::max(1u, texture.width() >> mip_level);
    const std::uint32_t height = std::max(1u, texture.height() >> mip_level);
    const std::uint32_t texel = bytes_per_texel(texture.format());
    const auto row = static_cast<std::uint32_t>(padded_bytes_per_row(width, texel));
    auto buffer = gpu.device.create_buffer(
        {.label = "read-back", .size = std::uint64_t{row} * height, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    if (!buffer) return std::unexpected(buffer.error());
    auto encoder = gpu.device.create_command_encoder();
    encoder.copy_texture_to_buffer({.texture = texture, .mip_level = mip_level},
                                   {.buffer = *buffer, .layout = {.bytes_per_row = row}}, {width, height, 1});
    if (auto ok = submit(gpu.queue, encoder); !ok) return std::unexpected(ok.error());
    auto mapped = buffer->map_read();
    if (!mapped) return std::unexpected(mapped.error());
    Pixels out{width, height, texture.format(), {}};
    out.bytes.resize(std::size_t{width} * height * texel);
    // Takes only the texel bytes of each padded row, so the result is tightly packed. This has to
    // finish before unmap() ends access to the mapped memory.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out.bytes.data() + std::size_t{y} * width * texel, mapped->data() + std::size_t{y} * row,
                    std::size_t{width} * texel);
    buffer->unmap();
    return out;
}

// Scans the raw text without preprocessing, so names in every #ifdef branch count, and so do
// matches inside comments. Only void functions without parameters match, and a prototype followed
// by its definition is listed once.
std::vector<std::string> entry_points(std::string_view glsl, std::string_view prefix) {
    std::vector<std::string> found;
    const std::regex function(R"(\bvoid\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(void)?\s*\))");
    // The regex iterator keeps iterators into this string, so it must outlive the loop.
    const std::string text(glsl);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), function); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        if (name.starts_with(prefix) && std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(std::move(name));
    }
    return found;
}

std::expected<void, Error> link_shader(const Device& device, std::string_view name, std::string_view glsl) {
    const auto vertex = entry_points(glsl, "vs_");
    const auto fragment = entry_points(glsl, "fs_");
    if (vertex.empty()) return fail(fmt::format("{}: no vertex entry point (vs_*)", name));
    std::vector<std::pair<std::string, std::string>> pairs;
    // An empty fragment name marks a vertex-only pair, which is linked below without a fragment
    // state.
    if (fragment.empty()) {
        for (const auto& v : vertex)
            pairs.emplace_back(v, "");
    } else if (vertex.size() == 1) {
        for (const auto& f : fragment)
            pairs.emplace_back(vertex[0], f);
    } else if (fragment.size() == 1) {
        for (const auto& v : vertex)
            pairs.emplace_back(v, fragment[0]);
    } else {
        for (const auto& v : vertex) {
            // Drops the three-character prefix, which entry_points() guarantees: vs_blur looks for
            // fs_blur.
            const std::string partner = "fs_" + v.substr(3);
            if (std::find(fragment.begin(), fragment.end(), partner) == fragment.end())
                return fail(fmt::format("{}: {} has no fragment entry {}", name, v, partner));
            pairs.emplace_back(v, partner);
        }
        // The loop above finds only vertex entries without a partner. With vs_a, vs_b and fs_a,
        // fs_b, fs_c it passes, and fs_c is caught here.
        for (const auto& f : fragment)
            if (std::find(vertex.begin(), vertex.end(), "vs_" + f.substr(3)) == vertex.end())
                return fail(fmt::format("{}: {} has no vertex entry vs_{}", name, f, f.substr(3)));
    }
    auto layout = device.create_pipeline_layout({});
    if (!layout) return std::unexpected(layout.error());
    const ShaderModule module = device.create_shader_module({.label = std::string(name), .glsl = std::string(glsl)});
    for (const auto& [v, f] : pairs) {
        RenderPipelineDescriptor d;
        d.label = std::string(name);
        d.layout = *layout;
        d.vertex = {module, v, {}};
        if (!f.empty()) d.fragment = FragmentState{module, f, {{.format = TextureFormat::Rgba8Unorm}}};
        // Creating the pipeline is the whole check; it is dropped again at the end of each turn.
        // The first pair that fails ends the run.
        auto pipeline = device.create_render_pipeline(d);
        if (!pipeline)
            return fail(fmt::format("{} ({}{}{}): {}", name, v, f.empty() ? "" : " + ", f, pipeline.error().message));
    }
    return {};
}

std::filesystem::path private_shader_cache() {
    // A writable array, because mkdtemp() replaces the X's in place.
    char pattern[] = "/tmp/quorlin-shader-cache-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
    // With this variable set the driver could keep its cache off, and the folder would stay empty.
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    return folder;
}

std::size_t settled_cache_files(const std::filesystem::path& folder) {
    // Errors opening or advancing the walk end it without throwing, so a folder that cannot be
    // opened counts as 0.
    const auto count = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
             it.increment(ec))
            n += it->is_regular_file() ? 1 : 0;
        return n;
    };
    std::size_t last = count();
    // A changed count starts the wait again. If the first count is 3 and the polls then read 3, 5,
    // 5, 5, 5, 5, it returns 5 after six polls. A folder that keeps changing keeps this waiting.
    for (int still = 0; still < 4;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now = count();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

} // namespace gpu::testing
