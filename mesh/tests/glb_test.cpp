// Binary glTF files written by the test: meshes and primitives in order, Y-up to Z-up, indices,
// per-corner texture coordinates, and the errors, including data that lies outside its buffer.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "base/files.h"
#include "mesh/glb.h"
#include <tiny_gltf.h>
#include "mesh/tests/test_files.h"

namespace {

using namespace game_mesh;
using mesh_test::put;

// One buffer holding every array; views and accessors are described in JSON by the caller.
struct Builder {
    // Bytes are only ever appended, so an offset stored in a view stays valid as more arrays
    // follow. An accessor's position in `accessors` is the number that mesh JSON refers to it by.
    std::string bin;
    std::vector<std::string> views, accessors;

    // `count` is taken from the caller and not checked against `values`, which lets a test declare
    // more elements than it stores. No padding is added, so the floats are aligned only if `bin`
    // already ends on a multiple of four.
    int floats(const std::vector<float>& values, const char* type, std::size_t count) {
        std::size_t offset = bin.size();
        for (float v : values)
            put<float>(bin, v);
        views.push_back(
            fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}}})", offset, values.size() * 4));
        accessors.push_back(fmt::format(R"({{"bufferView":{},"componentType":5126,"count":{},"type":"{}"}})",
                                        views.size() - 1, count, type));
        return static_cast<int>(accessors.size() - 1);
    }
    // `component` must be the glTF code matching `T`: 5121 for 8-bit, 5123 for 16-bit and 5125 for
    // 32-bit unsigned integers. Otherwise the view's byte length and the accessor's count would
    // disagree.
    template <class T> int indices(const std::vector<T>& values, int component) {
        // glTF wants an accessor's offset to be a multiple of its component size; four suits every
        // width used here. A `bin` of 42 bytes, for example, grows to 44 first.
        while (bin.size() % 4)
            bin += '\0';
        std::size_t offset = bin.size();
        for (T v : values)
            put<T>(bin, v);
        views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":{}}})", offset,
                                    values.size() * sizeof(T)));
        accessors.push_back(
            fmt::format(R"({{"bufferView":{},"componentType":{},"count":{},"type":"SCALAR"}})",
                        views.size() - 1, component, values.size()));
        return static_cast<int>(accessors.size() - 1);
    }
    // `extra` adds top-level members, each with its leading comma.
    std::string glb(const std::string& meshes, const std::string& extra = "") {
        // Padding comes before the JSON is formatted, so that `byteLength` counts the padded
        // bytes.
        while (bin.size() % 4)
            bin += '\0';
        // The buffer has no `uri`, which in a GLB means the binary chunk. `meshes` is pasted
        // between the brackets as it is, so several meshes must arrive already joined by commas.
        std::string json =
            fmt::format(R"({{"asset":{{"version":"2.0"}},"buffers":[{{"byteLength":{}}}],)"
                        R"("bufferViews":[{}],"accessors":[{}],"meshes":[{}]{}}})",
                        bin.size(), fmt::join(views, ","), fmt::join(accessors, ","), meshes, extra);
        return mesh_test::make_glb(json, bin);
    }
};

// Passes the bytes through a real file, which is removed before anything is checked so that a
// failed check leaves nothing behind.
std::expected<GlbGeometry, glb::GlbError> read_file(const std::string& bytes) {
    auto path = mesh_test::write_temp("model.glb", bytes);
    auto read = base::read_file(path);
    mesh_test::remove_temp(path);
    EXPECT_TRUE(read);
    return Document::mesh_geometry_from_glb(*read);
}

// Success gives the text "parsed", so a file that should have been refused shows up as a plain
// string mismatch.
std::string glb_error_of(const std::string& bytes) {
    auto g = Document::mesh_geometry_from_glb(bytes);
    return g ? std::string("parsed") : g.error().to_string();
}

TEST(MeshGlb, meshes_in_order_with_indices_raised) {
    Builder b;
    int p1 = b.floats({1, 2, 3, 0, 0, 0, 0, 1, 0}, "VEC3", 3);
    int p2 = b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 4);
    int i2 = b.indices<std::uint16_t>({0, 1, 2, 0, 2, 3}, 5123);
    // The first primitive has neither indices nor a mode: its vertices are taken three at a time,
    // as triangles. The second states mode 4, which is the same triangle mode.
    auto g = read_file(
        b.glb(fmt::format(R"({{"name":"a","primitives":[{{"attributes":{{"POSITION":{}}}}}]}},)"
                          R"({{"primitives":[{{"attributes":{{"POSITION":{}}},"indices":{},"mode":4}}]}})",
                          p1, p2, i2)));
    ASSERT_TRUE(g) << g.error().to_string();
    ASSERT_EQ(g->cage.positions.size(), 7u);
    // A point (x, y, z) becomes (x, -z, y), so (1, 2, 3) turns into (1, -3, 2). Position 5 is the
    // second primitive's third vertex, since the first primitive supplied three, and its indices
    // are raised by the same three.
    EXPECT_EQ(g->cage.positions[0], (Vec3{1, -3, 2}));
    EXPECT_EQ(g->cage.positions[5], (Vec3{1, 0, 1}));
    EXPECT_EQ(g->cage.faces, (std::vector<game_mesh::Face>{{0, 1, 2}, {3, 4, 5}, {3, 5, 6}}));
    EXPECT_TRUE(g->uv_layers.empty());
}

TEST(MeshGlb, corner_coordinates_of_the_first_set) {
    Builder b;
    int p1 = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    int p2 = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, "VEC3", 4);
    // Only three coordinates for four vertices: vertex 3 has none, and its corner must come out as
    // (0, 0).
    int uv = b.floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, "VEC2", 3);
    int i2 = b.indices<std::uint8_t>({3, 2, 1, 0, 0, 1, 2, 3}, 5121);
    auto g =
        read_file(b.glb(fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":{}}}}},)"
                                    R"({{"attributes":{{"POSITION":{},"TEXCOORD_0":{}}},"indices":{}}},)"
                                    R"({{"attributes":{{"POSITION":{}}}}}]}})",
                                    p1, p2, uv, i2, p1)));
    ASSERT_TRUE(g) << g.error().to_string();
    // 8 indices make two triangles; the last two are dropped. Primitives without coordinates,
    // before and after, have (0, 0) corners.
    EXPECT_EQ(g->cage.faces,
              (std::vector<game_mesh::Face>{{0, 1, 2}, {6, 5, 4}, {3, 3, 4}, {7, 8, 9}}));
    ASSERT_EQ(g->uv_layers.size(), 1u);
    EXPECT_EQ(g->uv_layers[0].name, "UVMap");
    using UV = std::array<float, 2>;
    // Entries follow face corners, not vertices: four faces give twelve. Corners 3 to 5 come from
    // indices 3, 2, 1, hence zero, then the third and second coordinates.
    EXPECT_EQ(g->uv_layers[0].coords, (std::vector<UV>{{0, 0},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0.5f, 0.6f},
                                                       {0.3f, 0.4f},
                                                       {0.1f, 0.2f},
                                                       {0.1f, 0.2f},
                                                       {0.3f, 0.4f},
                                                       {0, 0},
                                                       {0, 0},
                                                       {0, 0}}));
}

TEST(MeshGlb, per_corner_coordinates_past_the_list_are_zero) {
    using UV = std::array<float, 2>;
    EXPECT_EQ(glb::per_corner_uvs({{0, 1, 4}}, {{1, 1}, {2, 2}, {3, 3}}),
              (std::vector<UV>{{1, 1}, {2, 2}, {0, 0}}));
}

TEST(MeshGlb, rotations_turn_to_z_up) {
    // Arguments are in glTF order, x, y, z, w, while the rotor holds its scalar first. A length of
    // 2 is scaled away, and a zero quaternion gives the identity. A half turn about glTF's
    // vertical Y becomes one in the xy plane, that is, about Z.
    EXPECT_EQ(glb::convert_rotation(0, 0, 0, 1), (Rotor{1, 0, 0, 0}));
    EXPECT_EQ(glb::convert_rotation(0, 0, 0, 2), (Rotor{1, 0, 0, 0}));
    EXPECT_EQ(glb::convert_rotation(0, 0, 0, 0), (Rotor{1, 0, 0, 0}));
    EXPECT_EQ(glb::convert_rotation(0, 1, 0, 0), (Rotor{0, 1, 0, 0}));
}

TEST(MeshGlb, errors) {
    Builder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    int bad_index = b.indices<std::uint32_t>({0, 1, 5}, 5125);
    int float_index = b.floats({0, 1, 2}, "SCALAR", 3);
    // Declares 1000 points over a view of 12 bytes.
    int too_many = b.floats({0, 0, 0}, "VEC3", 1000);
    // The order matters: `only` picks a mesh by its position here, and the first one's error is
    // what the whole file is expected to report.
    const std::vector<std::string> meshes = {
        fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":{}}},"mode":5}}]}})", p),
        fmt::format(R"({{"primitives":[{{"attributes":{{"NORMAL":{}}}}}]}})", p),
        fmt::format(R"({{"name":"m","primitives":[{{"attributes":{{"POSITION":{}}},"indices":{}}}]}})", p,
                    bad_index),
        fmt::format(R"({{"name":"f","primitives":[{{"attributes":{{"POSITION":{}}},"indices":{}}}]}})", p,
                    float_index),
        fmt::format(R"({{"name":"big","primitives":[{{"attributes":{{"POSITION":{}}}}}]}})", too_many),
    };
    const std::string file = b.glb(fmt::format("{}", fmt::join(meshes, ",")));
    // Builds a file with one of the faulty meshes but all of the accessors, so the accessor
    // numbers already written into the mesh text still hold. `glb` may pad `bin`, so it works on a
    // copy.
    auto only = [&](std::size_t mesh) {
        Builder copy = b;
        return glb_error_of(copy.glb(meshes.at(mesh)));
    };
    EXPECT_EQ(glb_error_of(file),
              "primitive uses unsupported mode TriangleStrip; only triangle meshes are supported");
    // A mesh without a name is reported as `geometry`.
    EXPECT_EQ(only(1), "mesh primitive on node `geometry` has no POSITION attribute");
    EXPECT_EQ(only(2), "mesh primitive on node `m` references vertex index 5, but it has 3 vertices");
    EXPECT_EQ(only(3), "mesh primitive on node `f` has an unreadable index accessor");
    // An accessor that reaches past its view is not read at all.
    EXPECT_EQ(only(4), "mesh primitive on node `big` has no POSITION attribute");
    EXPECT_TRUE(glb_error_of("not a glb file at all").starts_with("failed to read GLB: "));
    // Forty bytes cover the 12-byte header, the 8-byte chunk header and only the start of the
    // JSON.
    EXPECT_TRUE(glb_error_of(file.substr(0, 40)).starts_with("failed to read GLB: "));
    // Cut short within its binary chunk, with a total length that says so.
    for (const std::size_t cut : {1, 4, 8}) {
        std::string cut_file = file.substr(0, file.size() - cut);
        // Bytes 8 to 11 of a GLB hold its total length, lowest byte first. Rewriting them to the
        // shortened size leaves the binary chunk's own length as the only one that is wrong, so
        // the error must come from checking that chunk.
        for (std::size_t k = 0; k < 4; ++k)
            cut_file[8 + k] = static_cast<char>(cut_file.size() >> (8 * k));
        EXPECT_EQ(glb_error_of(cut_file), "failed to read GLB: the binary chunk runs past the end of the file")
            << cut;
    }
}

TEST(MeshGlb, external_files_are_never_read) {
    // The file exists and has exactly the 36 bytes that three points need, so following the `uri`
    // would give a readable mesh. An error therefore shows that it was not followed.
    auto secret = mesh_test::write_temp("secret.bin", std::string(36, '\x01'));
    std::string json =
        fmt::format(R"({{"asset":{{"version":"2.0"}},"buffers":[{{"byteLength":36,"uri":"{}"}}],)"
                    R"("bufferViews":[{{"buffer":0,"byteLength":36}}],)"
                    R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}}],)"
                    R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}]}})",
                    secret.string());
    auto error = glb_error_of(mesh_test::make_glb(json, ""));
    mesh_test::remove_temp(secret);
    EXPECT_TRUE(error.starts_with("failed to read GLB: ")) << error;
}

} // namespace

namespace {

TEST(MeshGlb, primitive_skin_weights_and_material) {
    Builder b;
    int p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    int w = b.floats({0.5f, 0, 0.5f, 0, 0, 0, 0, 0}, "VEC4", 2);
    // Two vertices of joints (8 bits each); the third vertex lies outside both lists.
    while (b.bin.size() % 4)
        b.bin += '\0';
    // Joints are written by hand because `indices` describes its data as SCALAR, while joints need
    // four components per vertex.
    std::size_t offset = b.bin.size();
    for (std::uint8_t j : {1, 2, 3, 4, 5, 6, 7, 8})
        put<std::uint8_t>(b.bin, j);
    b.views.push_back(fmt::format(R"({{"buffer":0,"byteOffset":{},"byteLength":8}})", offset));
    b.accessors.push_back(fmt::format(R"({{"bufferView":{},"componentType":5121,"count":2,"type":"VEC4"}})",
                                      b.views.size() - 1));
    int j = static_cast<int>(b.accessors.size() - 1);
    std::string file = b.glb(
        fmt::format(
            R"({{"primitives":[{{"attributes":{{"POSITION":{},"JOINTS_0":{},"WEIGHTS_0":{}}},"material":0}}]}})",
            p, j, w),
        R"(,"materials":[{"name":"skin"}])");
    // `read_primitive` works on a loaded model, so the bytes go through tinygltf here instead of
    // `Document`.
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(file.data()),
                                            static_cast<unsigned>(file.size())))
        << err;
    auto read = glb::read_primitive(model.meshes.at(0).primitives.at(0), "geometry", model);
    ASSERT_TRUE(read) << read.error().to_string();
    // The list is filled up to one entry per vertex, although the accessors cover only two of the
    // three.
    ASSERT_EQ(read->weights.size(), 3u);
    // Vertex 0 has joints 1, 2, 3, 4 with weights 0.5, 0, 0.5, 0. Zero weights are dropped and the
    // rest move up, so joint 3 lands in the second slot.
    EXPECT_EQ(read->weights[0].influences[0], (Influence{1, 0.5f}));
    EXPECT_EQ(read->weights[0].influences[1], (Influence{3, 0.5f}));
    EXPECT_FALSE(read->weights[0].influences[2]);
    // Vertex 1 does name joints 5 to 8, but all its weights are zero, so it ends up equal to
    // vertex 2, which has no data.
    EXPECT_EQ(read->weights[1], VertexWeights{});
    EXPECT_EQ(read->weights[2], VertexWeights{});
    // The primitive stores only the number 0, which is looked up in the model's materials to give
    // the name.
    EXPECT_EQ(read->material, "skin");
}

} // namespace
