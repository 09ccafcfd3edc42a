#include "scene/render/mesh_format.h"

#include "mesh/evaluator/normals.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace scene_render::mesh_format {

namespace normals = game_mesh::evaluator::normals;
using Uv = std::array<float, 2>;

std::vector<SlotMesh> object_meshes(const game_mesh::loader::LoadedObject& object) {
    std::optional<std::span<const Uv>> uvs;
    if (!object.uv_layers.empty()) uvs = std::span<const Uv>(object.uv_layers.front().coords);
    const float uv_box = object.uv_box.value_or(1.0f);
    std::vector<std::size_t> offsets;
    offsets.reserve(object.faces.size());
    std::size_t corners = 0;
    for (const auto& face : object.faces) {
        offsets.push_back(corners);
        corners += face.size();
    }
    const auto shading = static_cast<std::uint32_t>(object.shade.mode);
    const float angle = object.shade.angle;

    std::vector<SlotMesh> out;
    if (object.slots.empty()) {
        std::vector<std::size_t> all(object.faces.size());
        for (std::size_t f = 0; f < all.size(); ++f)
            all[f] = f;
        out.push_back({slot_mesh(object, offsets, all, angle, uv_box, uvs, shading), object.material});
        return out;
    }
    for (std::size_t s = 0; s < object.slots.size(); ++s) {
        std::vector<std::size_t> chosen;
        for (std::size_t f = 0; f < object.faces.size(); ++f) {
            const std::size_t slot = f < object.face_slots.size() ? object.face_slots[f] : 0;
            if (slot == s) chosen.push_back(f);
        }
        if (chosen.empty()) continue;
        out.push_back({slot_mesh(object, offsets, chosen, angle, uv_box, uvs, shading), object.slots[s]});
    }
    return out;
}

mesh::CpuMesh slot_mesh(const game_mesh::loader::LoadedObject& object,
                        std::span<const std::size_t> corner_offsets, std::span<const std::size_t> faces,
                        float smoothing_angle, float uv_box_scale, std::optional<std::span<const Uv>> uvs,
                        std::uint32_t shading) {
    game_mesh::evaluator::Mesh polygons;
    polygons.positions = object.positions;
    polygons.faces.reserve(faces.size());
    for (const std::size_t f : faces)
        polygons.faces.push_back(object.faces[f]);
    if (!uvs) return interleave(normals::split_corners(polygons, shading, smoothing_angle, uv_box_scale));
    std::vector<Uv> corner_uvs;
    for (const std::size_t f : faces) {
        for (std::size_t k = 0; k < object.faces[f].size(); ++k) {
            const std::size_t at = corner_offsets[f] + k;
            corner_uvs.push_back(at < uvs->size() ? (*uvs)[at] : Uv{0, 0});
        }
    }
    return interleave(normals::split_corners_with_uvs(polygons, shading, corner_uvs, smoothing_angle));
}

mesh::CpuMesh interleave(const game_mesh::evaluator::EvaluatedMesh& m) {
    mesh::CpuMesh out;
    const std::size_t n = std::min({m.positions.size(), m.normals.size(), m.uvs.size()});
    out.vertices.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.vertices.push_back({m.positions[i], m.normals[i], m.uvs[i]});
    out.indices.reserve(m.triangles.size() * 3);
    for (const auto& t : m.triangles) {
        // A triangle naming a vertex that is not there would read past the vertex buffer on the GPU.
        if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
        out.indices.insert(out.indices.end(), t.begin(), t.end());
    }
    return out;
}

namespace {

struct PngInput {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

struct PngFailure {
    std::string message;
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->bytes.size() - input->at) png_error(png, "the file ends early");
    std::memcpy(out, input->bytes.data() + input->at, count);
    input->at += count;
}

void on_error(png_structp png, png_const_charp message) {
    static_cast<PngFailure*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Everything that owns memory lives outside the setjmp frame, so a longjmp leaks nothing.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

} // namespace

std::expected<DecodedTexture, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t max_side) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected("not a PNG file");
    PngFailure failure;
    PngInput input{bytes};
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (reader.png == nullptr) return std::unexpected("the PNG decoder could not start");
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return std::unexpected("the PNG decoder could not start");
    DecodedTexture out;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> frame;
    std::string refusal;
    if (setjmp(png_jmpbuf(reader.png)) != 0) return std::unexpected(failure.message);

    png_set_read_fn(reader.png, &input, read_bytes);
    png_set_user_limits(reader.png, max_side, max_side);
    png_set_chunk_malloc_max(reader.png, 64u << 20);
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (std::uint64_t{width} * height > png_pixel_budget) {
        refusal = "the PNG image is too large";
    } else {
        png_set_expand(reader.png);
        png_set_strip_16(reader.png);
        png_read_update_info(reader.png, reader.info);
        const int colour = png_get_color_type(reader.png, reader.info);
        const int channels = png_get_channels(reader.png, reader.info);
        const std::size_t row_bytes = png_get_rowbytes(reader.png, reader.info);
        if (row_bytes != std::size_t{width} * static_cast<std::size_t>(channels)) {
            refusal = "unsupported PNG layout";
        } else {
            frame.resize(row_bytes * height);
            rows.resize(height);
            for (png_uint_32 y = 0; y < height; ++y)
                rows[y] = frame.data() + y * row_bytes;
            png_read_image(reader.png, rows.data());
            out.width = width;
            out.height = height;
            out.pixels.resize(std::size_t{width} * height * 4);
            for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
                const std::uint8_t* p = frame.data() + i * static_cast<std::size_t>(channels);
                std::uint8_t* q = out.pixels.data() + i * 4;
                switch (colour) {
                case PNG_COLOR_TYPE_GRAY:
                    q[0] = q[1] = q[2] = p[0];
                    q[3] = 255;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    q[0] = q[1] = q[2] = p[0];
                    q[3] = p[1];
                    break;
                case PNG_COLOR_TYPE_RGB:
                    q[0] = p[0];
                    q[1] = p[1];
                    q[2] = p[2];
                    q[3] = 255;
                    break;
                default:
                    std::memcpy(q, p, 4);
                    break;
                }
            }
        }
    }
    if (!refusal.empty()) return std::unexpected(refusal);
    return out;
}

std::optional<std::string> resolve_material_texture(std::span<const game_mesh::Material> materials,
                                                    std::string_view name) {
    for (const auto& material : materials) {
        if (material.name != name) continue;
        if (material.path.empty()) return std::nullopt;
        return material.path;
    }
    return std::nullopt;
}

} // namespace scene_render::mesh_format
