#include "scene/render/mesh.h"

#include <algorithm>

namespace scene_render::mesh {

gpu::VertexBufferLayout vertex_layout(bool with_normal_and_uv) {
    gpu::VertexBufferLayout layout{.array_stride = sizeof(MeshVertex)};
    layout.attributes.push_back({gpu::VertexFormat::Float32x3, offsetof(MeshVertex, position), 0});
    if (with_normal_and_uv) {
        layout.attributes.push_back({gpu::VertexFormat::Float32x3, offsetof(MeshVertex, normal), 1});
        layout.attributes.push_back({gpu::VertexFormat::Float32x2, offsetof(MeshVertex, uv), 2});
    }
    return layout;
}

std::expected<Mesh, gpu::Error> upload(const gpu::Device& device, std::span<const MeshVertex> vertices,
                                       std::span<const std::uint32_t> indices,
                                       std::optional<gpu::BindGroup> texture) {
    Mesh mesh;
    mesh.texture = std::move(texture);
    if (vertices.empty() || indices.empty()) return mesh;
    auto v = device.create_buffer_init({.label = "mesh_vertices", .usage = gpu::BufferUsage::Vertex},
                                       gpu::bytes_of(vertices));
    if (!v) return std::unexpected(v.error());
    auto i = device.create_buffer_init({.label = "mesh_indices", .usage = gpu::BufferUsage::Index},
                                       gpu::bytes_of(indices));
    if (!i) return std::unexpected(i.error());
    mesh.vertices = std::move(*v);
    mesh.indices = std::move(*i);
    mesh.index_count = static_cast<std::uint32_t>(indices.size());
    mesh.low = mesh.high = vertices.front().position;
    for (const MeshVertex& v : vertices)
        for (std::size_t k = 0; k < 3; ++k) {
            mesh.low[k] = std::min(mesh.low[k], v.position[k]);
            mesh.high[k] = std::max(mesh.high[k], v.position[k]);
        }
    return mesh;
}

} // namespace scene_render::mesh
