// What a caller hands the renderer each frame: the draw list and the scene settings.
#pragma once

#include "scene/render/mesh.h"
#include "section_format/matrix4.h"

#include <array>
#include <cstdint>

namespace scene_render::draw {

using Rgba = std::array<float, 4>;

// Which mesh a draw shows: one of the four built-ins or a registered mesh.
struct DrawMesh {
    enum class Kind : std::uint8_t { Capsule, Cuboid, Arc, BillboardQuad, Registered };
    Kind kind = Kind::Cuboid;
    mesh::MeshHandle handle = 0; // for Registered

    static DrawMesh capsule() { return {Kind::Capsule}; }
    static DrawMesh cuboid() { return {Kind::Cuboid}; }
    static DrawMesh arc() { return {Kind::Arc}; }
    static DrawMesh billboard_quad() { return {Kind::BillboardQuad}; }
    static DrawMesh registered(mesh::MeshHandle handle) { return {Kind::Registered, handle}; }
    friend bool operator==(const DrawMesh&, const DrawMesh&) = default;
};

struct Material {
    Rgba color{1, 1, 1, 1}; // linear tint; alpha below 1 draws in the transparent pass
    friend bool operator==(const Material&, const Material&) = default;
};

// Draws every triangle of its mesh unless a view holds it to the mesh's first `triangles` (a mesh
// larger than what one frame may draw).
inline constexpr std::uint32_t all_triangles = 0xffffffffu;

struct DrawCommand {
    DrawMesh mesh{};
    matrix4::Matrix4 model = matrix4::Matrix4::identity();
    Material material{};
    std::uint32_t triangles = all_triangles;
};

struct FrameSettings {
    matrix4::Matrix4 view_projection = matrix4::Matrix4::identity();
    Rgba clear_color{0, 0, 0, 1};         // linear, before tone mapping
    mesh::Vec3 camera_position{};         // for fog and the centre of the shadow map
    mesh::Vec3 light_direction{0, 0, -1}; // where the light travels; any length
    mesh::Vec3 light_color{1, 1, 1};
    float ambient_strength = 0.2f;
    float fog_density = 0; // 0: no fog
    mesh::Vec3 fog_color{0.5f, 0.5f, 0.5f};
};

// Models face -Y (their front faces wind counter-clockwise seen from there), and the views start in
// front of them: their light comes from above, over the camera's right shoulder.
inline constexpr mesh::Vec3 front_light_direction{-0.4f, 0.3f, -1.0f};

struct ToonSettings {
    float shading_threshold = 0.5f;
    float shading_feather = 0.05f;
    mesh::Vec3 shade_color{0.4f, 0.4f, 0.5f};
    float outline_width = 0.02f; // model units along the normal
    mesh::Vec3 outline_color{0, 0, 0};
};

// At most this many GPU draws make a frame; the draws of later ones are ignored. Draws of one mesh
// with one material and mirroring are one GPU draw, each an instance of it (instances.h).
inline constexpr std::size_t max_draws = 512;

} // namespace scene_render::draw
