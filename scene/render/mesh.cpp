/*
 * Describes mesh and instance data to the GPU and uploads meshes. The free `upload` gives a mesh
 * buffers of its own, while `Pool::upload` packs small meshes into shared ones through `put` and
 * records where their bytes start. Both end in `finish`, which sets the index count and bounding
 * box. Errors are returned, not thrown.
 */
#include "scene/render/mesh.h"

#include <algorithm>

namespace scene_render::mesh {

// The stride is that of a whole `MeshVertex` even when only positions are read, so the same vertex
// buffer serves both layouts.
gpu::VertexBufferLayout vertex_layout(bool with_normal_and_uv) {
    gpu::VertexBufferLayout layout{.array_stride = sizeof(MeshVertex)};
    layout.attributes.push_back({gpu::VertexFormat::Float32x3, offsetof(MeshVertex, position), 0});
    if (with_normal_and_uv) {
        layout.attributes.push_back({gpu::VertexFormat::Float32x3, offsetof(MeshVertex, normal), 1});
        layout.attributes.push_back({gpu::VertexFormat::Float32x2, offsetof(MeshVertex, uv), 2});
    }
    return layout;
}

// One matrix per instance, passed as four vectors because a vertex attribute holds at most one:
// byte offsets 0, 16, 32 and 48 at four consecutive locations.
gpu::VertexBufferLayout instance_layout() {
    gpu::VertexBufferLayout layout{.array_stride = instance_stride, .step_mode = gpu::VertexStepMode::Instance};
    for (std::uint32_t column = 0; column < 4; ++column)
        layout.attributes.push_back({gpu::VertexFormat::Float32x4, column * 16u, instance_location + column});
    return layout;
}

namespace {

// Needs at least one vertex, which both callers ensure by handling empty input first.
void finish(Mesh& mesh, std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
    mesh.index_count = static_cast<std::uint32_t>(indices.size());
    // Starting from a real vertex rather than zero keeps the origin out of the box: positions from
    // 2 to 5 give a low of 2.
    mesh.low = mesh.high = vertices.front().position;
    for (const MeshVertex& v : vertices)
        for (std::size_t k = 0; k < 3; ++k) {
            mesh.low[k] = std::min(mesh.low[k], v.position[k]);
            mesh.high[k] = std::max(mesh.high[k], v.position[k]);
        }
}

} // namespace

std::expected<Mesh, gpu::Error> upload(const gpu::Device& device, std::span<const MeshVertex> vertices,
                                       std::span<const std::uint32_t> indices,
                                       std::optional<gpu::BindGroup> texture) {
    Mesh mesh;
    mesh.texture = std::move(texture);
    // An empty mesh is not an error; it comes back with its texture and no buffers made for it.
    if (vertices.empty() || indices.empty()) return mesh;
    auto v = device.create_buffer_init({.label = "mesh_vertices", .usage = gpu::BufferUsage::Vertex},
                                       gpu::bytes_of(vertices));
    if (!v) return std::unexpected(v.error());
    auto i = device.create_buffer_init({.label = "mesh_indices", .usage = gpu::BufferUsage::Index},
                                       gpu::bytes_of(indices));
    if (!i) return std::unexpected(i.error());
    mesh.vertices = std::move(*v);
    mesh.indices = std::move(*i);
    finish(mesh, vertices, indices);
    return mesh;
}

std::expected<Mesh, gpu::Error> Pool::upload(const gpu::Device& device, const gpu::Queue& queue,
                                             std::span<const MeshVertex> vertices,
                                             std::span<const std::uint32_t> indices,
                                             std::optional<gpu::BindGroup> texture) {
    const auto vertex_bytes = gpu::bytes_of(vertices);
    const auto index_bytes = gpu::bytes_of(indices);
    // Vertices and indices must each fit in `small_bytes`. `put` relies on this, since its
    // smallest buffer has just that size. Empty meshes also go to the free function, so `finish`
    // never sees them.
    if (vertices.empty() || indices.empty() || vertex_bytes.size() > small_bytes || index_bytes.size() > small_bytes)
        return mesh::upload(device, vertices, indices, std::move(texture));
    Mesh mesh;
    mesh.texture = std::move(texture);
    auto v = put(device, queue, vertices_, gpu::BufferUsage::Vertex, vertex_bytes);
    if (!v) return std::unexpected(v.error());
    auto i = put(device, queue, indices_, gpu::BufferUsage::Index, index_bytes);
    if (!i) return std::unexpected(i.error());
    // Read only after `put`, which may have replaced the chunk's buffer; the offset belongs to the
    // buffer as it is now.
    mesh.vertices = vertices_.buffer;
    mesh.vertex_offset = *v;
    mesh.indices = indices_.buffer;
    mesh.index_offset = *i;
    finish(mesh, vertices, indices);
    return mesh;
}

std::expected<std::uint64_t, gpu::Error> Pool::put(const gpu::Device& device, const gpu::Queue& queue, Chunk& chunk,
                                                   gpu::BufferUsage usage, std::span<const std::uint8_t> bytes) {
    // A small scene takes a small buffer (room for one mesh of the largest packed size); a large
    // one's buffers grow to a megabyte.
    constexpr std::uint64_t first = small_bytes, largest = 64 * small_bytes;
    // Bytes that exactly fill the buffer still go in. Otherwise a new chunk is started, and what
    // was left of the old one stays unused.
    if (!chunk.buffer || chunk.used + bytes.size() > chunk.buffer.size()) {
        // Sizes double with each new chunk, from 1 times `small_bytes` through 2, 4, 8, 16 and 32
        // to 64, and then stay there.
        const std::uint64_t size = chunk.buffer ? std::min(2 * chunk.buffer.size(), largest) : first;
        // `CopyDst` is what allows `write_buffer` to fill it later.
        auto made = device.create_buffer({.label = "mesh_pool", .size = size, .usage = usage | gpu::BufferUsage::CopyDst});
        if (!made) return std::unexpected(made.error());
        // Replaced only once the new buffer exists, so a failed creation leaves the old chunk
        // usable. Earlier contents are not carried over: meshes packed before keep the buffer they
        // were given.
        chunk = Chunk{std::move(*made), 0};
    }
    // Vertices are 32 bytes and indices 4, so every offset stays a multiple of 4.
    const std::uint64_t at = chunk.used;
    if (auto written = queue.write_buffer(chunk.buffer, at, bytes); !written) return std::unexpected(written.error());
    // Advanced only after the write succeeded, so a failed one takes up no room. Three vertices of
    // 32 bytes put the next mesh at offset 96.
    chunk.used += bytes.size();
    return at;
}

} // namespace scene_render::mesh
