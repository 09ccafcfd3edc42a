// Headless parts of the renderer: built-in meshes, hair ribbons, uniform records, the gathering of
// draws into instanced ones and the light matrix.
#include "scene/render/hair.h"
#include "scene/render/instances.h"
#include "scene/render/primitives.h"
#include "scene/render/records.h"
#include "scene/render/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using scene_render::mesh::CpuMesh;
using scene_render::mesh::Vec3;
namespace primitives = scene_render::primitives;
namespace renderer = scene_render::renderer;
namespace draw = scene_render::draw;

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// Right-handed, so cross(b - a, c - a) points to the side from which a, b, c run
// counter-clockwise. The winding checks below rest on this.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Counts triangles whose counter-clockwise normal points away from `centre` (and those that do not),
// leaving out the ones of no area (capsule poles).
std::pair<int, int> outward_and_inward(const CpuMesh& m, const Vec3& centre) {
    int out = 0, in = 0;
    // Written as t + 2 < size so that an empty index list gives no pass and a trailing partial
    // triangle is not read.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3& a = m.vertices[m.indices[t]].position;
        const Vec3& b = m.vertices[m.indices[t + 1]].position;
        const Vec3& c = m.vertices[m.indices[t + 2]].position;
        const Vec3 n = cross(sub(b, a), sub(c, a));
        // n is twice the area long, so this skips triangles of area below 5e-7, whose direction is
        // rounding noise.
        if (dot(n, n) < 1e-12f) continue;
        // The triangle's centroid relative to centre stands for the outward direction, which holds
        // for convex shapes with centre inside. A dot product of exactly 0 counts as inward.
        const Vec3 middle{(a[0] + b[0] + c[0]) / 3 - centre[0], (a[1] + b[1] + c[1]) / 3 - centre[1],
                          (a[2] + b[2] + c[2]) / 3 - centre[2]};
        (dot(n, middle) > 0 ? out : in) += 1;
    }
    return {out, in};
}

TEST(Primitives, sizes_and_outward_winding) {
    struct Case {
        const char* name;
        CpuMesh mesh;
        std::size_t vertices, indices;
    };
    // The capsule's 450 vertices are 18 rings of 25, and its 2448 indices are 17 bands of 24 quads
    // with 6 each. The cuboid has 4 vertices and 6 indices per face, so that corners can carry a
    // separate normal for each face. The arc's 72 indices are 24 triangles, two for each of 12
    // wedges, and the quad has four triangles where one side needs two.
    const Case cases[] = {{"capsule", primitives::capsule(0.5f, 1.0f), 450, 2448},
                          {"cuboid", primitives::cuboid({2, 4, 6}), 24, 36},
                          {"arc", primitives::arc(1.0f, std::numbers::pi_v<float> / 2), 14, 72},
                          {"quad", primitives::billboard_quad(), 4, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.mesh.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(c.mesh.indices.size(), c.indices) << c.name;
        // This one asserts, so a bad index ends the test before the winding check uses it to read
        // a vertex.
        for (const auto i : c.mesh.indices)
            ASSERT_LT(i, c.mesh.vertices.size()) << c.name;
    }
    // The capsule and the cuboid enclose a volume; the arc and the quad are flat and have no
    // outward side. Asking for out > 0 as well keeps a mesh of nothing but empty triangles from
    // passing.
    for (const auto& closed : {cases[0].mesh, cases[1].mesh}) {
        const auto [out, in] = outward_and_inward(closed, {0, 0, 0});
        EXPECT_GT(out, 0);
        EXPECT_EQ(in, 0);
    }
}

TEST(Primitives, capsule_rings_and_poles) {
    const auto m = primitives::capsule(0.5f, 1.0f);
    // Vertex g of ring r sits at r * 25 + g. Ring 0 is drawn together into the bottom pole and
    // ring 17 into the top one, at half the length plus the radius: 0.5 + 0.5 = 1.
    for (std::size_t g = 0; g < 25; ++g) {
        EXPECT_NEAR(m.vertices[g].position[1], -1.0f, 1e-6) << g;
        EXPECT_NEAR(m.vertices[17 * 25 + g].position[1], 1.0f, 1e-6) << g;
        EXPECT_FLOAT_EQ(m.vertices[17 * 25 + g].uv[1], 1.0f);
    }
    // Rings 8 and 9 are the two equators.
    for (const auto& [ring, y] : {std::pair{8, -0.5f}, std::pair{9, 0.5f}}) {
        // A ring is 24 steps with the first point repeated at the end, so step 6 is a quarter
        // turn.
        const auto& p = m.vertices[ring * 25 + 6].position; // theta = pi / 2
        EXPECT_NEAR(p[1], y, 1e-6);
        // The distance from the y axis must be the full radius where the caps meet the cylinder.
        EXPECT_NEAR(std::hypot(p[0], p[2]), 0.5f, 1e-6);
    }
}

TEST(Primitives, cuboid_extent_arc_rim_and_quad_front) {
    // The arguments are full sizes, so corners lie at 1, 2 and 3 from the centre and the absolute
    // coordinates add up to 6. Such small whole numbers are exact in a float, hence the comparison
    // without tolerance.
    const auto box = primitives::cuboid({2, 4, 6});
    for (const auto& v : box.vertices)
        EXPECT_EQ(std::abs(v.position[0]) + std::abs(v.position[1]) + std::abs(v.position[2]), 6.0f);
    // Vertices 8 to 11 are the +x face; they share its normal and its plane at half of 2.
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(box.vertices[i].normal, (Vec3{1, 0, 0}));
        EXPECT_EQ(box.vertices[i].position[0], 1.0f);
    }
    const auto arc = primitives::arc(2.0f, std::numbers::pi_v<float> / 2);
    // The opening of 90 degrees is split evenly about +z, so the rim runs from -45 to +45 degrees.
    // At radius 2 its ends are 2 * sin(45 degrees), about 1.414, to either side.
    const float s = std::sin(std::numbers::pi_v<float> / 4) * 2;
    EXPECT_NEAR(arc.vertices[1].position[0], -s, 1e-6);
    EXPECT_NEAR(arc.vertices[1].position[2], s, 1e-6);
    EXPECT_NEAR(arc.vertices[13].position[0], s, 1e-6);
    const auto quad = primitives::billboard_quad();
    const auto& q = quad.vertices;
    // The sign of z is all that counts here, so the normal of the first triangle is left
    // unnormalised: positive means the front looks along +z.
    const Vec3 front = cross(sub(q[quad.indices[1]].position, q[quad.indices[0]].position),
                             sub(q[quad.indices[2]].position, q[quad.indices[0]].position));
    EXPECT_GT(front[2], 0);
}

using Strand = game_mesh::evaluator::hair::Strand;

// Looks at positions and normals; a single NaN or infinity in either makes it false.
bool finite(const CpuMesh& m) {
    for (const auto& v : m.vertices)
        for (float f : {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2]})
            if (!std::isfinite(f)) return false;
    return true;
}

TEST(Hair, ribbons_face_the_eye_and_taper_to_the_tip) {
    // The three-point strand has two segments with 4 vertices and 6 indices each, which gives the
    // 8 and 12 below. The single-point strand has no segment and must add nothing.
    const std::vector<Strand> strands{{{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}}, {{{5, 5, 5}}}};
    // Level with the middle point and 10 to the side. From the root the line to the eye is about
    // 5.7 degrees off the x axis, a cosine of 0.995, which is why the limit below is 0.99 and not
    // closer to 1.
    const Vec3 eye{10, 0, 1};
    const auto m = scene_render::hair::hair_mesh(strands, eye, 0.2f);
    ASSERT_EQ(m.vertices.size(), 8u);
    ASSERT_EQ(m.indices.size(), 12u);
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        const Vec3& a = m.vertices[m.indices[t]].position;
        Vec3 n = cross(sub(m.vertices[m.indices[t + 1]].position, a),
                       sub(m.vertices[m.indices[t + 2]].position, a));
        // At the tip both edges meet, so one triangle has no area; its zero normal would turn the
        // division below into NaN.
        if (dot(n, n) < 1e-12f) continue;
        const float l = std::sqrt(dot(n, n));
        const Vec3 to_eye = sub(eye, a);
        EXPECT_GT(dot(n, to_eye) / l / std::sqrt(dot(to_eye, to_eye)), 0.99f) << t;
    }
    // Root half width 0.1, middle 0.05, tip 0.
    EXPECT_NEAR(std::abs(m.vertices[0].position[1] - m.vertices[1].position[1]), 0.2f, 1e-6);
    // Vertices come in pairs across the ribbon: 2 and 3 end the first segment, and 6 and 7 end the
    // second at the tip. The strand runs along z and the eye lies along x, so the width shows in
    // y.
    EXPECT_NEAR(std::abs(m.vertices[2].position[1] - m.vertices[3].position[1]), 0.1f, 1e-6);
    EXPECT_NEAR(std::abs(m.vertices[6].position[1] - m.vertices[7].position[1]), 0.0f, 1e-6);
    EXPECT_TRUE(scene_render::hair::hair_mesh({}, eye, 1).vertices.empty());
}

TEST(Hair, eye_along_or_on_the_strand_still_gives_a_finite_ribbon) {
    const std::vector<Strand> strands{{{{0, 0, 0}, {0, 0, 1}}}};
    // The first eye is beyond the tip, in line with the strand; the second is on the strand,
    // halfway between its points. In both cases the direction to the eye is parallel to the
    // tangent, so their cross product is zero and gives no side to widen towards.
    for (const Vec3 eye : {Vec3{0, 0, 10}, Vec3{0, 0, 0.5f}}) {
        const auto m = scene_render::hair::hair_mesh(strands, eye, 0.2f);
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_TRUE(finite(m));
        // The fallback side is tangent x (1, 0, 0) = (0, 1, 0).
        EXPECT_NEAR(std::abs(m.vertices[1].position[1] - m.vertices[0].position[1]), 0.2f, 1e-6);
    }
}

TEST(Records, strides_follow_the_alignment) {
    // The size is rounded up to the next multiple of the alignment: 272 passes 256 and takes 512,
    // and 160 at 64 takes 192. A size that is already a multiple, such as 272 at 16, stays as it
    // is.
    EXPECT_EQ(renderer::record_stride(272, 256), 512u);
    EXPECT_EQ(renderer::record_stride(304, 256), 512u);
    EXPECT_EQ(renderer::record_stride(160, 256), 256u);
    EXPECT_EQ(renderer::record_stride(128, 256), 256u);
    EXPECT_EQ(renderer::record_stride(272, 16), 272u);
    EXPECT_EQ(renderer::record_stride(160, 64), 192u);
}

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. The
// caller must keep offset + 4 within the vector, as nothing checks it.
float at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

// Element i holds base + i, so a value read back tells both the matrix and the element: 115 is the
// last element of the one filled from 100.
matrix4::Matrix4 filled(float base) {
    matrix4::Matrix4 m;
    for (std::size_t i = 0; i < 16; ++i)
        m.m[i] = base + static_cast<float>(i);
    return m;
}

TEST(Records, fields_land_at_their_offsets_with_zero_padding) {
    draw::FrameSettings s;
    // The bases 100, 200, 300 and 400 keep the camera matrix, the two models and the light matrix
    // apart, so a swapped matrix shows up as a wrong number.
    s.view_projection = filled(100);
    s.camera_position = {1, 2, 3};
    s.light_color = {4, 5, 6};
    s.ambient_strength = 7;
    s.fog_density = 8;
    s.fog_color = {9, 10, 11};
    const renderer::FrameValues frame{s, {0, 0.6f, -0.8f}, filled(300)};
    std::vector<draw::DrawCommand> draws(2);
    draws[0] = {draw::DrawMesh::billboard_quad(), filled(200), {{0.1f, 0.2f, 0.3f, 0.4f}}};
    draws[1] = {draw::DrawMesh::registered(9), filled(400), {}};
    const auto scene = renderer::scene_records(frame, draws, 512);
    ASSERT_EQ(scene.size(), 1024u);
    // The three matrices take 64 bytes each, up to 192. After them a three-float vector is
    // followed by a single float that fills its 16-byte slot: the light direction at 192 with the
    // fog density at 204, the camera at 208 with the emissive flag at 220. The fog colour at 256
    // has no such partner, so 268 must be zero.
    const std::pair<std::size_t, float> expected[] = {
        {0, 100},     {60, 115}, {64, 200}, {128, 300}, {192, 0},  {196, 0.6f},
        {200, -0.8f}, {204, 8},  {208, 1},  {216, 3},   {220, 1},  {224, 0.1f},
        {236, 0.4f},  {240, 4},  {252, 7},  {256, 9},   {264, 11}, {268, 0}};
    for (const auto& [offset, value] : expected)
        EXPECT_FLOAT_EQ(at(scene, offset), value) << offset;
    // The values end at 272 and the stride is 512; the gap must be zero, not leftover bytes.
    for (std::size_t b = 272; b < 512; ++b)
        ASSERT_EQ(scene[b], 0) << b;
    // The second record starts one stride in, with its own model at 64 from there.
    EXPECT_FLOAT_EQ(at(scene, 512 + 64), 400);
    EXPECT_FLOAT_EQ(at(scene, 512 + 220), 0); // only the billboard is emissive

    const draw::ToonSettings toon{0.3f, 0.1f, {0.5f, 0.6f, 0.7f}, 0.05f, {0.2f, 0.3f, 0.4f}};
    // Toon records share the scene layout up to the fog colour, then put their first own value at
    // 268, where the scene record has padding. The next colour has to start on a multiple of 16,
    // so 276 to 287 stay zero and it begins at 288.
    const auto t = renderer::toon_records(frame, toon, draws, 512);
    for (const auto& [offset, value] : std::initializer_list<std::pair<std::size_t, float>>{
             {256, 9}, {268, 0.3f}, {272, 0.1f}, {276, 0}, {284, 0}, {288, 0.5f}, {296, 0.7f}, {300, 0}})
        EXPECT_FLOAT_EQ(at(t, offset), value) << offset;
    // The width sits alone at 128 and is padded to 144, where the colour starts; its fourth
    // component at 156 is filled with 1, as the setting has three.
    const auto o = renderer::outline_records(s.view_projection, draws, toon.outline_color, 0.05f, 256);
    ASSERT_EQ(o.size(), 512u);
    for (const auto& [offset, value] : std::initializer_list<std::pair<std::size_t, float>>{
             {0, 100}, {64, 200}, {128, 0.05f}, {132, 0}, {140, 0}, {144, 0.2f}, {152, 0.4f}, {156, 1}})
        EXPECT_FLOAT_EQ(at(o, offset), value) << offset;
    // A shadow record is the light matrix and the model, 128 bytes in all, so byte 200 is padding
    // and the second draw's model is at 256 + 64.
    const auto sh = renderer::shadow_records(frame.light_view_projection, draws, 256);
    EXPECT_FLOAT_EQ(at(sh, 0), 300);
    EXPECT_FLOAT_EQ(at(sh, 256 + 64), 400);
    EXPECT_EQ(sh[200], 0);
}

TEST(Records, frame_holds_at_most_512_draws) {
    const draw::FrameSettings s;
    // One draw more than the cap: the result has 512 records, so the last draw is dropped without
    // an error.
    const std::vector<draw::DrawCommand> draws(513);
    EXPECT_EQ(renderer::scene_records({s, {0, 0, -1}, {}}, draws, 512).size(), 512u * 512u);
    EXPECT_EQ(renderer::shadow_records({}, draws, 256).size(), 512u * 256u);
}

// Draws gather by everything of their key, in the order of each batch's first draw, each batch's
// members in list order; draws without a key are left out, and so are those of batches past the cap.
TEST(Instances, draws_gather_by_their_whole_key_up_to_the_cap) {
    namespace instances = scene_render::instances;
    const instances::Key rock{.shape = 7, .color = {1, 1, 1, 1}};
    // Copies rock and changes it through the callback, so each key below differs from it in the
    // named fields alone.
    auto with = [&](auto change) {
        instances::Key k = rock;
        change(k);
        return std::optional<instances::Key>(k);
    };
    const std::vector<std::optional<instances::Key>> keys{
        rock,
        with([](instances::Key& k) { k.shape = 8; }), // another upload or texture
        rock,
        std::nullopt, // draws nothing
        with([](instances::Key& k) { k.color[3] = 0.5f; }),
        with([](instances::Key& k) { k.mirrored = true; }),
        with([](instances::Key& k) { k.triangles = 3; }),
        with([](instances::Key& k) { k.emissive = true; }),
        with([](instances::Key& k) { k.color[0] = -0.0f; k.color[1] = NAN; }),
        with([](instances::Key& k) { k.color[0] = 0.0f; k.color[1] = NAN; }),
        with([](instances::Key& k) { k.color[0] = -0.0f; k.color[1] = NAN; }),
        rock};
    // Keys 0, 2 and 11 are equal and form the first batch although others lie between them; index
    // 3 has no key and appears nowhere. Keys 8 and 10 match while 9 stands apart, so colours are
    // compared by their bits: NaN equals the same NaN, and -0 differs from +0. With ordinary float
    // comparison a NaN key would never find its batch.
    const auto all = instances::gather(keys);
    std::vector<std::vector<std::uint32_t>> members;
    for (const auto& b : all) members.push_back(b.members);
    EXPECT_EQ(members, (std::vector<std::vector<std::uint32_t>>{
                           {0, 2, 11}, {1}, {4}, {5}, {6}, {7}, {8, 10}, {9}}));
    // Equal keys must hash alike, so the hash has to follow the same bitwise rule as the
    // comparison.
    EXPECT_EQ(instances::hash(*keys[8]), instances::hash(*keys[10]));
    EXPECT_NE(instances::hash(*keys[8]), instances::hash(*keys[9]));

    // The cap counts batches, not draws. Draw 11 still joins the first batch, though it comes
    // after draws whose batches were turned away.
    const auto capped = instances::gather(keys, 2);
    ASSERT_EQ(capped.size(), 2u);
    EXPECT_EQ(capped[0].members, (std::vector<std::uint32_t>{0, 2, 11}));
    EXPECT_EQ(capped[1].members, (std::vector<std::uint32_t>{1}));
}

// A list's fingerprint changes with any field of any draw, and with their order.
TEST(Instances, a_fingerprint_tells_draw_lists_apart) {
    namespace instances = scene_render::instances;
    const draw::DrawCommand a{draw::DrawMesh::registered(3), matrix4::Matrix4::identity(), {{1, 1, 1, 1}}};
    // fold takes the value so far and one draw, so a list's fingerprint is made by feeding each
    // result into the next call, starting here from 0.
    const std::uint64_t of_a = instances::fold(0, a);
    // A copy must give the same value, which shows that the content counts and not the address.
    EXPECT_EQ(instances::fold(0, draw::DrawCommand(a)), of_a);
    // Each entry alters one thing. The model change of 1e-7 is tiny on purpose: a fingerprint that
    // rounded or used a tolerance would miss it.
    std::vector<std::pair<const char*, void (*)(draw::DrawCommand&)>> changes{
        {"mesh", [](draw::DrawCommand& d) { d.mesh = draw::DrawMesh::registered(4); }},
        {"kind", [](draw::DrawCommand& d) { d.mesh = draw::DrawMesh::cuboid(); }},
        {"model", [](draw::DrawCommand& d) { d.model.m[13] = 1e-7f; }},
        {"last of the model", [](draw::DrawCommand& d) { d.model.m[15] = 2; }},
        {"tint", [](draw::DrawCommand& d) { d.material.color[3] = 0.5f; }},
        {"triangles", [](draw::DrawCommand& d) { d.triangles = 3; }}};
    for (const auto& [name, change] : changes) {
        draw::DrawCommand b = a;
        change(b);
        EXPECT_NE(instances::fold(0, b), of_a) << name;
        // The same two draws in either order must differ, which a plain sum or xor of per-draw
        // hashes would fail.
        EXPECT_NE(instances::fold(instances::fold(0, a), b), instances::fold(instances::fold(0, b), a)) << name;
    }
}

TEST(Records, light_direction_mirror_and_transparency_tests) {
    // The length of (0, 3, -4) is 5, giving 0.6 and -0.8. A zero vector cannot be normalised and
    // falls back to -z.
    EXPECT_EQ(renderer::unit_light_direction({0, 3, -4}), (Vec3{0, 0.6f, -0.8f}));
    EXPECT_EQ(renderer::unit_light_direction({0, 0, 0}), (Vec3{0, 0, -1}));
    auto m = matrix4::Matrix4::identity();
    EXPECT_FALSE(renderer::is_mirrored(m));
    // Negating one axis of the identity makes the determinant negative, which reverses the winding
    // of triangles.
    m.m[0] = -1;
    EXPECT_TRUE(renderer::is_mirrored(m));
    m.m[5] = -1; // two flips turn it back
    EXPECT_FALSE(renderer::is_mirrored(m));
    // Transparent means alpha below 1. NaN fails that comparison and so counts as opaque, as does
    // anything above 1.
    for (const auto& [alpha, transparent] :
         {std::pair{0.999f, true}, std::pair{1.0f, false}, std::pair{1.5f, false}, std::pair{NAN, false},
          std::pair{0.0f, true}})
        EXPECT_EQ(renderer::is_transparent({{1, 1, 1, alpha}}), transparent) << alpha;
}

TEST(LightMatrix, covers_an_80_unit_square_around_the_focus) {
    const Vec3 focus{3, -2, 1};
    // Light travelling down: the light's right is +x, its up is +y.
    const auto l = renderer::setup::light_view_projection(focus, {0, 0, -1});
    // The result holds x, y, depth and w in that order.
    const auto centre = l.project(focus);
    EXPECT_NEAR(centre[0], 0, 1e-5);
    EXPECT_NEAR(centre[1], 0, 1e-5);
    // The eye is 50 from the focus, so the depth is 49.9 / 99.9, about 0.4995.
    EXPECT_NEAR(centre[2], (50 - 0.1f) / 99.9f, 1e-5);
    EXPECT_FLOAT_EQ(centre[3], 1);
    // 43 is 40 to the right of the focus at x = 3, and 40 * 0.025 = 1, the edge of the square; the
    // next line does the same upwards from y = -2.
    EXPECT_NEAR(l.project({43, -2, 1})[0], 1, 1e-5);
    EXPECT_NEAR(l.project({3, 38, 1})[1], 1, 1e-5);
    // The eye is at z = 1 + 50 = 51, so z = 50.9 lies 0.1 in front of it, where depth is 0.
    EXPECT_NEAR(l.project({3, -2, 50.9f})[2], 0, 1e-4); // the near plane, 0.1 from the eye
    // Straight along y the up vector becomes +z.
    const auto along_y = renderer::setup::light_view_projection(focus, {0, 1, 0});
    // One unit along +z from the focus must appear as one unit up, 0.025 after scaling.
    const auto up = along_y.project({3, -2, 2});
    EXPECT_NEAR(up[1], 0.025f, 1e-5);
    // Had up stayed on the y axis, it would be parallel to the light, and normalising their zero
    // cross product would put NaN in the matrix.
    for (float f : along_y.m)
        EXPECT_TRUE(std::isfinite(f));
}

} // namespace
