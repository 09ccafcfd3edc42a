// PLY cages, ASCII and binary: every face index names a vertex.
#include "fuzz/fuzz.h"
#include "mesh/mesh_data.h"
#include "mesh/ply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto cage = game_mesh::CageMesh::from_ply(fuzz::text(data, size));
    if (!cage) return 0;
    for (const auto& face : cage->faces)
        for (auto index : face)
            if (index >= cage->positions.size()) fuzz::fail("face index past the vertices", "", "");
    return 0;
}
