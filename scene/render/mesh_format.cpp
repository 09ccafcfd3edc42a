/*
 * Turns an evaluated object into interleaved vertex and index arrays, and PNG bytes into RGBA
 * pixels. object_meshes numbers the object's face corners once, sorts its faces by material slot
 * and hands each group to slot_mesh, which builds a polygon mesh of just those faces, has the
 * normals code split its corners and passes the result to interleave. The corner numbers must
 * count over the whole object, because the UV layer is indexed by them even when a slot takes only
 * a few faces. The two texture functions stand apart from that path.
 */
#include "scene/render/mesh_format.h"

#include "mesh/evaluator/normals.h"
#include "platform/images/images.h"

#include <png.h>

#include <cstring>

namespace scene_render::mesh_format {

namespace normals = game_mesh::evaluator::normals;
using Uv = std::array<float, 2>;

std::vector<SlotMesh> object_meshes(const game_mesh::loader::LoadedObject& object) {
    std::optional<std::span<const Uv>> uvs;
    if (!object.parts().uv_layers.empty()) uvs = std::span<const Uv>(object.parts().uv_layers.front().coords);
    const float uv_box = object.uv_box.value_or(1.0f);
    // offsets[f] is the number of corners in the faces before f: faces of 4, 3 and 4 corners give
    // 0, 4 and 7, so corner 2 of the last face reads UV entry 9.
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
    if (object.parts().slots.empty()) {
        std::vector<std::size_t> all(object.faces.size());
        for (std::size_t f = 0; f < all.size(); ++f)
            all[f] = f;
        out.push_back({slot_mesh(object, offsets, all, angle, uv_box, uvs, shading), object.material});
        return out;
    }
    for (std::size_t s = 0; s < object.parts().slots.size(); ++s) {
        std::vector<std::size_t> chosen;
        for (std::size_t f = 0; f < object.faces.size(); ++f) {
            // A face past the end of face_slots counts as slot 0. One whose slot number is not
            // below the slot count matches no turn of the outer loop and is left out.
            const std::size_t slot = f < object.parts().face_slots.size() ? object.parts().face_slots[f] : 0;
            if (slot == s) chosen.push_back(f);
        }
        if (chosen.empty()) continue;
        out.push_back({slot_mesh(object, offsets, chosen, angle, uv_box, uvs, shading), object.parts().slots[s]});
    }
    return out;
}

mesh::CpuMesh slot_mesh(const game_mesh::loader::LoadedObject& object,
                        std::span<const std::size_t> corner_offsets, std::span<const std::size_t> faces,
                        float smoothing_angle, float uv_box_scale, std::optional<std::span<const Uv>> uvs,
                        std::uint32_t shading) {
    game_mesh::evaluator::Mesh polygons;
    // The positions are copied whole, used or not, so the vertex numbers in the chosen faces hold
    // without renumbering.
    polygons.positions = object.positions.to_vector();
    polygons.faces.reserve(faces.size());
    for (const std::size_t f : faces)
        polygons.faces.push_back(object.faces[f]);
    if (!uvs) return interleave(normals::split_corners(polygons, shading, smoothing_angle, uv_box_scale));
    // Filled in the order of the faces pushed above, so it lines up with `polygons` and not with
    // the object's layer. A corner past a short layer gets {0, 0}; skipping it would shift the UVs
    // of the corners after it.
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

std::expected<DecodedTexture, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t max_side) {
    // The length is tested first because the signature check reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected("not a PNG file");
    // Through the one decoder every tool uses, with its checks of the header before allocating.
    images::ReadLimits limits;
    limits.max_pixels = png_pixel_budget;
    limits.max_side = max_side;
    auto image = images::decode_image(bytes, limits);
    if (!image) return std::unexpected(std::move(image.error()));
    return DecodedTexture{std::move(image->rgba), image->width, image->height};
}

std::optional<std::string> resolve_material_texture(std::span<const game_mesh::Material> materials,
                                                    std::string_view name) {
    for (const auto& material : materials) {
        // The first match decides: with an empty path it ends the search, even if a later material
        // of the same name has a path.
        if (material.name != name) continue;
        if (material.path.empty()) return std::nullopt;
        return material.path;
    }
    return std::nullopt;
}

} // namespace scene_render::mesh_format
