// The built-in standard mesh and the fan triangulation of a cage.
#include "mesh/mesh_data.h"

namespace game_mesh {

std::optional<MeshData> standard_mesh(std::string_view name) {
    if (name != "Cube") return std::nullopt;
    MeshData data;
    // The bits of a vertex number choose its signs: 4 for +x, 2 for +y, 1 for +z, so 6 is (1, 1,
    // -1).
    data.cage.positions = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
                           {1, -1, -1},  {1, -1, 1},  {1, 1, -1},  {1, 1, 1}};
    data.cage.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    return data;
}

std::vector<std::uint32_t> CageMesh::triangle_indices() const {
    std::vector<std::uint32_t> out;
    for (const auto& face : faces) {
        // A quad {a, b, c, d} gives (a, b, c) and (a, c, d); faces under three corners give
        // nothing.
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            out.push_back(face[0]);
            out.push_back(face[i]);
            out.push_back(face[i + 1]);
        }
    }
    return out;
}

} // namespace game_mesh
