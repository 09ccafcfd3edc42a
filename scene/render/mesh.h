// The renderer's vertex and mesh records: the processor-side mesh every generator and scene import
// produces, and the uploaded form the passes draw.
#pragma once

#include "platform/gpu/gpu.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace scene_render::mesh {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;

// One vertex as the shaders read it: position at location 0, normal at 1, uv at 2.
struct MeshVertex {
    Vec3 position{};
    Vec3 normal{};
    Vec2 uv{};
};
static_assert(sizeof(MeshVertex) == 32 && offsetof(MeshVertex, normal) == 12 &&
              offsetof(MeshVertex, uv) == 24);

// A triangle list; front faces wind counter-clockwise seen from outside.
struct CpuMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Index of a registered mesh in its renderer, handed out 0, 1, 2, ... and valid for the renderer's life.
using MeshHandle = std::size_t;

// An uploaded mesh. A mesh without vertices or indices holds no buffers and is skipped by every pass.
struct Mesh {
    gpu::Buffer vertices;
    gpu::Buffer indices;
    // Where its data starts in those buffers, which a small mesh shares with others (`Pool`).
    std::uint64_t vertex_offset = 0, index_offset = 0;
    std::optional<gpu::BindGroup> texture;
    std::uint32_t index_count = 0;
    // The box of its vertices, for leaving out draws that could show nothing.
    Vec3 low{}, high{};

    [[nodiscard]] bool drawable() const { return index_count > 0; }
};

// The vertex layout of MeshVertex for pipelines.
[[nodiscard]] gpu::VertexBufferLayout vertex_layout(bool with_normal_and_uv = true);
// The per-instance layout every mesh pipeline reads at buffer slot 1: the instance's model matrix,
// four columns of four floats at locations 3 to 6.
inline constexpr std::uint32_t instance_location = 3;
inline constexpr std::uint64_t instance_stride = 64;
[[nodiscard]] gpu::VertexBufferLayout instance_layout();

// Buffers "mesh_vertices" and "mesh_indices" made with the data; empty geometry gives an empty mesh
// (GL refuses buffers of no bytes), which keeps the texture.
[[nodiscard]] std::expected<Mesh, gpu::Error> upload(const gpu::Device& device,
                                                     std::span<const MeshVertex> vertices,
                                                     std::span<const std::uint32_t> indices,
                                                     std::optional<gpu::BindGroup> texture);

// Small meshes packed into shared buffers: a scene of thousands of small objects would otherwise
// give the driver two buffers for each, whose bookkeeping outweighs their data many times over.
// Larger meshes get buffers of their own (`upload`). The shared buffers live as long as a mesh in
// them does.
class Pool {
  public:
    // Meshes up to this many vertex bytes (and as many index bytes) are packed.
    static constexpr std::uint64_t small_bytes = 16 * 1024;

    [[nodiscard]] std::expected<Mesh, gpu::Error> upload(const gpu::Device& device, const gpu::Queue& queue,
                                                         std::span<const MeshVertex> vertices,
                                                         std::span<const std::uint32_t> indices,
                                                         std::optional<gpu::BindGroup> texture);

  private:
    struct Chunk {
        gpu::Buffer buffer;
        std::uint64_t used = 0;
    };
    // `bytes` at the end of `chunk`, in a new one (larger than the last, up to a limit) when they
    // do not fit; the offset they were written at.
    [[nodiscard]] std::expected<std::uint64_t, gpu::Error> put(const gpu::Device& device, const gpu::Queue& queue,
                                                               Chunk& chunk, gpu::BufferUsage usage,
                                                               std::span<const std::uint8_t> bytes);
    Chunk vertices_, indices_;
};

} // namespace scene_render::mesh
