// Scene objects into slot meshes, and PNG textures decoded for upload.
#include "scene/render/mesh_format.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace {

namespace mf = scene_render::mesh_format;
using game_mesh::loader::LoadedObject;

// Four unit squares side by side along x.
LoadedObject strip() {
    LoadedObject o;
    // Position 2 * i is (i, 0) and 2 * i + 1 is (i, 1), ten in all. Face 1 is therefore {2, 4, 5,
    // 3}, the square from x = 1 to 2, wound counter-clockwise seen from +z.
    for (int i = 0; i <= 4; ++i) {
        o.positions.push_back({static_cast<float>(i), 0, 0});
        o.positions.push_back({static_cast<float>(i), 1, 0});
    }
    for (std::uint32_t i = 0; i < 4; ++i)
        o.faces.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
    return o;
}

// Walks the indices rather than the vertices, so a vertex that no triangle uses doesn't count. A
// mesh without indices gives 1e9, and each index must lie inside the vertices.
float min_x(const scene_render::mesh::CpuMesh& m) {
    float x = 1e9f;
    for (const auto i : m.indices)
        x = std::min(x, m.vertices[i].position[0]);
    return x;
}

TEST(ObjectMeshes, one_mesh_per_slot_with_faces_in_slot_order) {
    auto o = strip();
    // No face lies in "unused", so three slots give two meshes; a slot without faces gets no entry
    // of its own.
    o.edit_parts().slots = {"skin", "unused", "cloth"};
    o.edit_parts().face_slots = {2, 0}; // faces 2 and 3 fall back to slot 0
    const auto meshes = mf::object_meshes(o);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].material, "skin");
    EXPECT_EQ(meshes[1].material, "cloth");
    // Slot 0 has faces 1, 2, 3: twelve corners, six triangles; slot 2 face 0.
    EXPECT_EQ(meshes[0].mesh.vertices.size(), 12u);
    EXPECT_EQ(meshes[0].mesh.indices.size(), 18u);
    // Face i starts at x = i, so the smallest x tells which faces a mesh got: 1 means face 0 went
    // elsewhere.
    EXPECT_EQ(min_x(meshes[0].mesh), 1.0f);
    EXPECT_EQ(meshes[1].mesh.vertices.size(), 4u);
    EXPECT_EQ(min_x(meshes[1].mesh), 0.0f);
}

TEST(ObjectMeshes, no_slots_gives_one_mesh_named_after_the_object_material) {
    auto o = strip();
    o.material = "stone";
    auto meshes = mf::object_meshes(o);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].material, "stone");
    // Four quads of two triangles each: 4 * 2 * 3 = 24 indices.
    EXPECT_EQ(meshes[0].mesh.indices.size(), 24u);
    // Box projection of a face in the xy plane takes (x, y) times the scale.
    o.uv_box = 0.5f;
    meshes = mf::object_meshes(o);
    for (const auto& v : meshes[0].mesh.vertices) {
        EXPECT_FLOAT_EQ(v.uv[0], v.position[0] * 0.5f);
        EXPECT_FLOAT_EQ(v.uv[1], v.position[1] * 0.5f);
    }
    // An object with no faces, slots or material still gives one entry, with no material and an
    // empty mesh.
    LoadedObject empty;
    meshes = mf::object_meshes(empty);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_FALSE(meshes[0].material);
    EXPECT_TRUE(meshes[0].mesh.vertices.empty());
}

TEST(ObjectMeshes, uv_layer_per_corner_with_missing_corners_at_zero) {
    auto o = strip();
    o.edit_parts().slots = {"a", "b"};
    o.edit_parts().face_slots = {1, 0, 1, 0};
    game_mesh::UvLayer layer;
    // The strip has 16 corners but the layer covers 14. Each u is the corner's own number, and v =
    // 100 tells a stored coordinate from the zero of a missing one, even at corner 0.
    for (int c = 0; c < 14; ++c)
        layer.coords.push_back({static_cast<float>(c), 100});
    o.edit_parts().uv_layers.push_back(layer);
    const auto meshes = mf::object_meshes(o);
    ASSERT_EQ(meshes.size(), 2u);
    // Slot "b" holds faces 0 and 2: corners 0-3 and 8-11.
    const auto& b = meshes[1].mesh.vertices;
    ASSERT_EQ(b.size(), 8u);
    // Vertices keep the order of the faces, four to a face, so b[4] is the first corner of face 2,
    // which is corner 8.
    EXPECT_EQ(b[0].uv[0], 0);
    EXPECT_EQ(b[4].uv[0], 8);
    // Slot "a" holds faces 1 and 3: corners 4-7 and 12-15, of which 14 and 15 are missing.
    const auto& a = meshes[0].mesh.vertices;
    EXPECT_EQ(a[4].uv, (std::array<float, 2>{12, 100}));
    EXPECT_EQ(a[6].uv, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(a[7].uv, (std::array<float, 2>{0, 0}));
}

TEST(ObjectMeshes, indices_outside_the_positions_never_reach_the_mesh) {
    auto o = strip();
    o.faces.push_back({0, 99, 1});
    game_mesh::evaluator::EvaluatedMesh broken;
    broken.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    broken.normals = broken.positions;
    // Two uvs for three positions: the vertices stop at the shortest array. Triangle {0, 1, 2}
    // then names a vertex that isn't there and is dropped whole, while {0, 1, 0} stays.
    broken.uvs = {{0, 0}, {1, 0}};
    broken.triangles = {{0, 1, 2}, {0, 1, 0}};
    const auto m = mf::interleave(broken);
    EXPECT_EQ(m.vertices.size(), 2u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 0}));
    for (const auto& slot : mf::object_meshes(o))
        for (const auto i : slot.mesh.indices)
            EXPECT_LT(i, slot.mesh.vertices.size());
}

TEST(MaterialTexture, first_material_of_the_name_wins) {
    std::vector<game_mesh::Material> materials(3);
    materials[0].name = "plain";
    materials[1].name = "wood";
    materials[1].path = "wood.png";
    materials[2].name = "wood";
    materials[2].path = "other.png";
    EXPECT_EQ(mf::resolve_material_texture(materials, "wood"), "wood.png");
    // A material that exists but has no path gives no texture, the same as a name that isn't
    // found; names are compared with their case.
    EXPECT_FALSE(mf::resolve_material_texture(materials, "plain"));
    EXPECT_FALSE(mf::resolve_material_texture(materials, "Wood"));
}

// A PNG of the given layout written with libpng.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, int colour, int depth,
                              const std::vector<std::uint8_t>& rows,
                              const std::vector<png_color>& palette = {},
                              const std::vector<png_byte>& transparency = {}) {
    std::vector<std::uint8_t> out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // The callback captures nothing, so that it converts to the plain function pointer libpng
    // takes. It reaches the output vector through the io pointer instead.
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(s));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(p, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency must be set before png_write_info, which writes their chunks
    // ahead of the image data.
    if (!palette.empty()) png_set_PLTE(p, info, palette.data(), static_cast<int>(palette.size()));
    if (!transparency.empty())
        png_set_tRNS(p, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
    png_write_info(p, info);
    // Bytes per row come from the data itself, so packed and 16-bit layouts need no case of their
    // own. The caller must pass h equal, fully packed rows, and h must not be zero.
    const std::size_t row = rows.size() / h;
    for (std::uint32_t y = 0; y < h; ++y)
        png_write_row(p, rows.data() + y * row);
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

TEST(DecodePng, every_layout_becomes_rgba8) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::uint8_t> pixels;
    };
    // The 2-bit samples 3 and 1 scale by 85 to 255 and 85. The 16-bit samples keep their high
    // byte, 0x1234 becoming 0x12. The transparency list covers palette entry 0 alone, so entry 1
    // stays opaque.
    const Case cases[] = {
        {"grey", png(2, 1, PNG_COLOR_TYPE_GRAY, 8, {10, 200}), {10, 10, 10, 255, 200, 200, 200, 255}},
        {"grey alpha", png(1, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 8, 9, 0}), {7, 7, 7, 8, 9, 9, 9, 0}},
        {"grey 2-bit",
         png(2, 1, PNG_COLOR_TYPE_GRAY, 2, {0b11010000}),
         {255, 255, 255, 255, 85, 85, 85, 255}},
        {"rgb 16-bit",
         png(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xab, 0xcd, 0xff, 0xff}),
         {0x12, 0xab, 0xff, 255}},
        {"rgba", png(1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4}), {1, 2, 3, 4}},
        {"palette with transparency",
         png(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{10, 20, 30}, {40, 50, 60}}, {128}),
         {40, 50, 60, 255, 10, 20, 30, 128}},
    };
    for (const auto& c : cases) {
        auto decoded = mf::decode_png(c.file);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(decoded->pixels, c.pixels) << c.name;
        EXPECT_EQ(decoded->pixels.size(), std::size_t{decoded->width} * decoded->height * 4) << c.name;
    }
}

// The PNG chunk checksum, to keep an edited header valid.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const auto b : bytes) {
        c ^= b;
        // Low bit first: 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so
        // the polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

TEST(DecodePng, truncated_foreign_and_oversized_files_are_errors) {
    std::vector<std::uint8_t> rows(64 * 64 * 3, 90);
    const auto file = png(64, 64, PNG_COLOR_TYPE_RGB, 8, rows);
    ASSERT_TRUE(mf::decode_png(file));
    // The cuts fall inside the 8-byte signature, just after the header chunk (which ends at byte
    // 33), halfway, and 13 bytes from the end. The last removes the 12-byte IEND chunk and one
    // checksum byte of the chunk before it.
    for (const std::size_t keep : {std::size_t{4}, std::size_t{40}, file.size() / 2, file.size() - 13})
        EXPECT_FALSE(mf::decode_png(std::span(file).first(keep))) << keep;
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    EXPECT_FALSE(mf::decode_png(text));
    EXPECT_FALSE(mf::decode_png(file, 32)); // wider than the device allows

    // A header claiming 100000 x 100000 pixels is refused before anything that size is allocated.
    auto huge = png(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0});
    const std::uint32_t side = 100000;
    // Width sits at bytes 16 to 19 and height at 20 to 23, after the signature and the chunk's
    // length and type, both with the highest byte first.
    for (int b = 0; b < 4; ++b)
        huge[16 + b] = huge[20 + b] = static_cast<std::uint8_t>(side >> (24 - 8 * b));
    // The checksum covers the chunk's type and its 13 data bytes, not its length: 17 bytes from
    // offset 12, stored at 29. With a stale one the file could be refused for its checksum instead
    // of its size.
    const auto crc = crc32(std::span(huge).subspan(12, 17));
    for (int b = 0; b < 4; ++b)
        huge[29 + b] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
    // The side limit is raised above 100000 so that the pixel count, 10^10, is what gets the file
    // refused; the message checked below names that limit.
    const auto refused = mf::decode_png(huge, 200000);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("above the limit of 16777216 pixels"), std::string::npos) << refused.error();
}

} // namespace
