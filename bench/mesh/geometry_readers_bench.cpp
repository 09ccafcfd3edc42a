// Times our PLY and binary glTF readers against assimp on the same generated files: a grid of
// 1000 x 1000 vertices and about two million triangles, read from memory, best of a few runs;
// then the glTF import alone in a fresh process each, as a user's first import meets it (every
// page it writes is new there, while the warm runs above reuse the heap).
#include <algorithm>
#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <string>

#include "base/files.h"
#include "bench/support/fresh_process.h"
#include "mesh/document.h"
#include "mesh/glb.h"
#include "mesh/ply.h"
#include "mesh/tests/test_files.h"

namespace {

using mesh_test::put;

// Vertices per edge of the grid, from which both files take their size: 1,000,000 vertices and 2 *
// 999 * 999 = 1,996,002 triangles. Byte counts are computed in 32 bits and grow with the square of
// this value; above about 12,800 the PLY face bytes (faces * 13) would wrap.
constexpr std::uint32_t side = 1000;

// Builds the whole file in one string: a text header with both element counts, then the vertex
// records, then the face records, in the order the header declares them.
std::string make_ply() {
    const std::uint32_t faces = 2 * (side - 1) * (side - 1);
    std::string out =
        fmt::format("ply\nformat binary_little_endian 1.0\nelement vertex {}\nproperty float x\n"
                    "property float y\nproperty float z\nelement face {}\n"
                    "property list uchar int vertex_indices\nend_header\n",
                    side * side, faces);
    // A vertex takes 12 bytes (three floats) and a face 13 (a one-byte corner count and three
    // 4-byte indices), so the appends below need no regrowth.
    out.reserve(out.size() + side * side * 12 + faces * 13);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            put<float>(out, static_cast<float>(x));
            put<float>(out, static_cast<float>(y));
            // A repeating height from 0 to 1.0 keeps the grid from being flat: x = 1, y = 2 gives
            // 13 % 11 = 2, so 0.2.
            put<float>(out, static_cast<float>((x * 7 + y * 3) % 11) * 0.1f);
        }
    }
    for (std::uint32_t y = 0; y + 1 < side; ++y) {
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            // The corners of one cell, with vertices numbered row by row: the first cell has a =
            // 0, b = 1, c = 1000, d = 1001 and gives triangles 0 1 1001 and 0 1001 1000. The loops
            // stop one short of the edge so that b, c and d stay inside the grid.
            std::int32_t a = static_cast<std::int32_t>(y * side + x), b = a + 1,
                         c = a + static_cast<std::int32_t>(side), d = c + 1;
            for (auto tri : {std::array{a, b, d}, std::array{a, d, c}}) {
                put<std::uint8_t>(out, 3);
                for (auto i : tri)
                    put<std::int32_t>(out, i);
            }
        }
    }
    return out;
}

// Lays out the same grid as one binary buffer, positions first and indices after them, then writes
// the JSON that describes it. Here the height is the y coordinate and the row is z.
std::string make_glb() {
    std::string bin;
    const std::uint32_t vertices = side * side;
    bin.reserve(vertices * 12 + 2 * (side - 1) * (side - 1) * 12);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            put<float>(bin, static_cast<float>(x));
            put<float>(bin, static_cast<float>((x * 7 + y * 3) % 11) * 0.1f);
            put<float>(bin, static_cast<float>(y));
        }
    }
    // The indices start where the positions end, at byte 12,000,000. That is a multiple of 4, as
    // glTF requires for 4-byte components.
    const std::size_t index_offset = bin.size();
    std::size_t indices = 0;
    for (std::uint32_t y = 0; y + 1 < side; ++y) {
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            std::uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            for (auto i : {a, b, d, a, d, c})
                put<std::uint32_t>(bin, i);
            indices += 6;
        }
    }
    // The JSON comes last because it needs the final buffer size and index count. The position
    // bounds must match the data: x and z reach side - 1 = 999, and the height reaches 10 * 0.1 =
    // 1. Doubled braces are fmt's escape for a literal one.
    std::string json = fmt::format(
        R"({{"asset":{{"version":"2.0"}},"buffers":[{{"byteLength":{}}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[0,0,0],"max":[{},1,{}]}},)"
        R"({{"bufferView":1,"componentType":5125,"count":{},"type":"SCALAR"}}],)"
        R"("meshes":[{{"name":"grid","primitives":[{{"attributes":{{"POSITION":0}},"indices":1}}]}}],)"
        R"("nodes":[{{"mesh":0}}],"scenes":[{{"nodes":[0]}}],"scene":0}})",
        bin.size(), index_offset, index_offset, indices * 4, vertices, side - 1, side - 1, indices);
    return mesh_test::make_glb(json, bin);
}

// Best wall time of `runs` calls, in milliseconds.
double best_ms(int runs, const std::function<bool()>& work) {
    // Larger than any real time, so the first run replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        // The result is checked on every run and a failure ends the process, so a reader that gave
        // up early can't show up as a fast one.
        if (!work()) {
            std::fprintf(stderr, "a reader failed\n");
            std::exit(1);
        }
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Import, vertex count and release all fall inside the time best_ms takes, just as our readers'
// results are built and destroyed within their timed call.
bool assimp_reads(const std::string& bytes, const char* hint, std::size_t vertices) {
    // Flags of 0 ask for no post-processing, which leaves plain reading to compare. The hint names
    // the format, as a memory block has no file extension.
    const aiScene* scene = aiImportFileFromMemory(bytes.data(), static_cast<unsigned>(bytes.size()), 0, hint);
    if (!scene) {
        std::fprintf(stderr, "assimp: %s\n", aiGetErrorString());
        return false;
    }
    std::size_t seen = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        seen += scene->mMeshes[m]->mNumVertices;
    aiReleaseImport(scene);
    // assimp may split vertices per face; it must have read at least the file's vertices.
    return seen >= vertices;
}

// Prints the comparison only: a missed goal doesn't change the exit status. Throughput is our
// reader's, so 40,000,000 bytes in 200 ms show as 200 MB/s.
void report(const char* what, double ours, double theirs, std::size_t bytes, double goal) {
    std::printf("%-26s ours %8.1f ms (%6.0f MB/s)   assimp %8.1f ms   ours/assimp %.2f   goal <= %.1f (%s)\n",
                what, ours, static_cast<double>(bytes) / 1e6 / (ours / 1e3), theirs, ours / theirs, goal,
                ours / theirs <= goal ? "met" : "not met");
}

// Unlike the assimp check, this demands the exact vertex count, so splitting or merging vertices
// would count as a failure.
bool ours_reads_glb(const std::string& bytes, std::size_t vertices) {
    auto geometry = game_mesh::Document::mesh_geometry_from_glb(bytes);
    return geometry && geometry->cage.positions.size() == vertices;
}

// The child's side of a fresh-process run: read the file (not timed), import it once, print ms.
int fresh_child(const std::string& who, const char* path) {
    auto bytes = base::read_file(path);
    if (!bytes) return 1;
    const std::size_t vertices = std::size_t{side} * side;
    // A single run, since a second one would reuse memory the first had already touched.
    const double ms = best_ms(1, [&] {
        return who == "ours" ? ours_reads_glb(*bytes, vertices) : assimp_reads(*bytes, "glb", vertices);
    });
    // The time is all that goes to standard output; error messages go to stderr.
    std::printf("%.3f\n", ms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Handled before anything is generated, so a child starts without the grid's memory already
    // used and freed in its heap.
    if (argc > 3 && std::string_view(argv[1]) == "fresh") return fresh_child(argv[2], argv[3]);
    // "ply" or "glb" times only that reader, for profiling one at a time.
    const std::string only = argc > 1 ? argv[1] : "";
    const int runs = 3;
    const std::size_t vertices = std::size_t{side} * side;
    const std::string ply = make_ply();
    const std::string glb = make_glb();
    // Written and read back, so both readers see what a file on disk holds.
    auto ply_path = mesh_test::write_temp("grid.ply", ply);
    auto glb_path = mesh_test::write_temp("grid.glb", glb);
    auto ply_bytes = base::read_file(ply_path);
    auto glb_bytes = base::read_file(glb_path);
    // The PLY file is no longer needed once read back, but the glTF file must stay on disk until
    // the child processes below have opened it by path.
    mesh_test::remove_temp(ply_path);
    if (!ply_bytes || !glb_bytes) {
        std::fprintf(stderr, "could not read the generated files back\n");
        return 1;
    }
    std::printf("binary PLY %zu bytes, binary glTF %zu bytes, %zu vertices, %u triangles\n",
                ply_bytes->size(), glb_bytes->size(), vertices, 2 * (side - 1) * (side - 1));

    // Each test excludes only the other format's name, so an empty or unknown argument runs both.
    if (only != "glb") {
        double ply_ours = best_ms(runs, [&] {
            auto cage = game_mesh::CageMesh::from_ply(*ply_bytes);
            return cage && cage->positions.size() == vertices;
        });
        double ply_theirs = best_ms(runs, [&] { return assimp_reads(*ply_bytes, "ply", vertices); });
        report("binary PLY", ply_ours, ply_theirs, ply_bytes->size(), 0.7);
    }
    if (only != "ply") {
        double glb_ours = best_ms(runs, [&] { return ours_reads_glb(*glb_bytes, vertices); });
        double glb_theirs = best_ms(runs, [&] { return assimp_reads(*glb_bytes, "glb", vertices); });
        report("binary glTF", glb_ours, glb_theirs, glb_bytes->size(), 1.0);
        // Alternating children, best of each.
        double fresh_ours = 1e300, fresh_theirs = 1e300;
        for (int round = 0; round < 5; ++round) {
            fresh_ours = std::min(fresh_ours, bench_support::fresh_run({"fresh", "ours", glb_path.string()}));
            fresh_theirs = std::min(fresh_theirs, bench_support::fresh_run({"fresh", "assimp", glb_path.string()}));
        }
        report("binary glTF, fresh process", fresh_ours, fresh_theirs, glb_bytes->size(), 1.0);
    }
    mesh_test::remove_temp(glb_path);
    return 0;
}
