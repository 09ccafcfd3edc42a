// Binary glTF geometry: every face index names a vertex.
#include "fuzz/fuzz.h"
#include "mesh/document.h"
#include "mesh/glb.h"

// Input the reader refuses ends the run quietly; a mesh it accepts is checked face by face.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto g = game_mesh::Document::mesh_geometry_from_glb(fuzz::text(data, size));
    if (!g) return 0;
    // With 8 positions, index 7 passes and 8 aborts.
    for (const auto& face : g->cage.faces)
        for (auto index : face)
            if (index >= g->cage.positions.size()) fuzz::fail("face index past the vertices", "", "");
    return 0;
}
