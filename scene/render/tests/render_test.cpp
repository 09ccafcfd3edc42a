// Frames drawn on the offscreen device and read back: lighting, shadow, fog, cut-out, mirrored draws,
// the transparent pass, toon shading with outlines and the tone curve. Expected colours come from the
// shading formulas worked out here.
#include "scene/render/primitives.h"
#include "scene/render/renderer.h"

#include "platform/gpu/testing/offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using gpu::testing::offscreen;
using gpu::testing::Rgba;
using scene_render::draw::DrawCommand;
using scene_render::draw::DrawMesh;
using scene_render::draw::FrameSettings;
using scene_render::mesh::Vec3;
using scene_render::renderer::Renderer;

constexpr std::uint32_t side = 64;

matrix4::Matrix4 columns(const std::array<std::array<float, 4>, 4>& c) {
    return matrix4::Matrix4::from_columns(c);
}
matrix4::Matrix4 place(Vec3 at, Vec3 scale = {1, 1, 1}) {
    return columns(
        {{{scale[0], 0, 0, 0}, {0, scale[1], 0, 0}, {0, 0, scale[2], 0}, {at[0], at[1], at[2], 1}}});
}

// Looking straight down from above: world x and y from -2 to 2 fill the view (x right, y up), depth
// 0.5 - z / 10.
FrameSettings top_view() {
    FrameSettings s;
    s.view_projection = columns({{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, -0.1f, 0}, {0, 0, 0.5f, 1}}});
    s.clear_color = {0, 0, 0, 1};
    s.camera_position = {0, 0, 10};
    s.light_direction = {0, 0, -1};
    s.light_color = {1, 1, 1};
    s.ambient_strength = 0.2f;
    s.fog_density = 0;
    return s;
}

// The pixel that shows world (x, y) in the top view.
std::pair<std::uint32_t, std::uint32_t> pixel_of(float x, float y) {
    return {static_cast<std::uint32_t>((x * 0.25f + 0.5f) * side),
            static_cast<std::uint32_t>((0.5f - y * 0.25f) * side)};
}

float aces(float c) {
    return std::clamp((c * (2.51f * c + 0.03f)) / (c * (2.43f * c + 0.59f) + 0.14f), 0.0f, 1.0f);
}
// What the tone-mapping pass makes of a linear scene colour.
Rgba toned(Vec3 c) {
    Rgba out{0, 0, 0, 255};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::pow(aces(c[i]), 1 / 2.2f) * 255));
    return out;
}
Vec3 times(Vec3 c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k};
}

// A 4 x 4 floor, 0.2 thick, its top at z = 0.1.
DrawCommand floor_draw(scene_render::draw::Rgba colour) {
    return {DrawMesh::cuboid(), place({0, 0, 0}, {4, 4, 0.2f}), {colour}};
}

struct Frame {
    Renderer renderer;
    gpu::Texture output;

    static Frame make() {
        const auto& g = offscreen();
        auto r = Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, {side, side});
        EXPECT_TRUE(r) << r.error().message;
        auto out = gpu::testing::make_target(g.device, side, side);
        EXPECT_TRUE(out);
        return {std::move(*r), *out};
    }

    gpu::testing::Pixels draw(const FrameSettings& s, std::span<const DrawCommand> draws,
                              const scene_render::draw::ToonSettings* toon = nullptr) {
        const auto& g = offscreen();
        auto encoder = g.device.create_command_encoder();
        if (toon != nullptr)
            renderer.render_toon(encoder, output.create_view(), s, draws, *toon);
        else
            renderer.render(encoder, output.create_view(), s, draws);
        EXPECT_TRUE(gpu::testing::submit(g.queue, encoder));
        auto pixels = gpu::testing::read_back(g, output);
        EXPECT_TRUE(pixels);
        return pixels ? *pixels : gpu::testing::Pixels{};
    }
};

Rgba at(const gpu::testing::Pixels& p, float x, float y) {
    const auto [px, py] = pixel_of(x, y);
    return p.rgba(px, py);
}

#define EXPECT_COLOUR(actual, expected)                                                                      \
    do {                                                                                                     \
        const Rgba a_ = (actual), e_ = (expected);                                                           \
        EXPECT_TRUE(gpu::testing::near(a_, e_, 2))                                                           \
            << "got " << int(a_[0]) << " " << int(a_[1]) << " " << int(a_[2]) << ", want " << int(e_[0])     \
            << " " << int(e_[1]) << " " << int(e_[2]);                                                       \
    } while (false)

const Vec3 base{0.5f, 0.25f, 0.1f};

// A 0.5 cube centred on `at`, to register.
scene_render::mesh::CpuMesh cube_at(Vec3 at) {
    auto cube = scene_render::primitives::cuboid({0.5f, 0.5f, 0.5f});
    for (auto& v : cube.vertices)
        for (int i = 0; i < 3; ++i) v.position[i] += at[i];
    return cube;
}

TEST(RendererFrames, lit_floor_shadow_and_the_clear_colour_around_it) {
    auto f = Frame::make();
    auto s = top_view();
    s.light_direction = {2, 0, -2}; // any length; travels towards +x and down
    s.clear_color = {0.3f, 0.6f, 0.9f, 1};
    // Empty frames come first, as in a view that shows nothing yet: the frame that draws after them
    // still gets its shadow.
    for (int i = 0; i < 2; ++i) EXPECT_COLOUR(f.draw(s, {}).rgba(5, 5), toned({0.3f, 0.6f, 0.9f}));
    // A 0.5 cube whose centre is 0.9 above the floor's top: its shadow falls 0.9 further along +x.
    const std::vector<DrawCommand> draws{
        floor_draw({base[0], base[1], base[2], 1}),
        {DrawMesh::cuboid(), place({-1, 0, 1}, {0.5f, 0.5f, 0.5f}), {{1, 1, 1, 1}}},
        {DrawMesh::billboard_quad(), place({1.2f, -1.2f, 0.5f}, {0.5f, 0.5f, 1}), {{0.3f, 0.7f, 0.2f, 1}}}};
    const auto p = f.draw(s, draws);
    EXPECT_COLOUR(at(p, 1.2f, -1.2f), toned({0.3f, 0.7f, 0.2f})); // billboards are neither lit nor shaded
    const float alignment = std::sqrt(0.5f);
    EXPECT_COLOUR(at(p, 1.5f, 1.5f), toned(times(base, 0.2f + alignment)));
    EXPECT_COLOUR(at(p, -0.1f, 0.02f), toned(times(base, 0.2f + alignment * 0.25f)));
    // The light passes over the cube's top, which it reaches at 45 degrees.
    EXPECT_COLOUR(at(p, -1.0f, 0.0f), toned(times({1, 1, 1}, 0.2f + alignment)));
    // Outside the floor the clear colour shows, tone-mapped; the floor's far side faces away from the light.
    const auto wide = [&] {
        auto w = s;
        w.view_projection =
            columns({{{0.25f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, -0.1f, 0}, {0, 0, 0.5f, 1}}});
        return w;
    }();
    const auto q = f.draw(wide, draws);
    EXPECT_COLOUR(q.rgba(1, 1), toned({0.3f, 0.6f, 0.9f}));
}

// Renderers of one device draw their shadows into one map. Each frame still shows its own casters'
// shadows when another renderer drew into the map since, also with draws that read alike: the same
// handle, model and light, but each renderer's own mesh behind the handle.
TEST(RendererFrames, renderers_taking_turns_each_show_their_own_shadows) {
    auto a = Frame::make(), b = Frame::make();
    auto s = top_view();
    s.light_direction = {1, 0, -1};
    ASSERT_EQ(a.renderer.register_mesh(cube_at({-1, 0, 1}), std::nullopt), 0u);
    ASSERT_EQ(b.renderer.register_mesh(cube_at({0.5f, -1.2f, 1}), std::nullopt), 0u);
    const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                         {DrawMesh::registered(0), place({0, 0, 0}), {{1, 1, 1, 1}}}};
    // The cubes' centres are 0.9 above the floor's top: their shadows fall 0.9 further along +x.
    const float alignment = std::sqrt(0.5f);
    const Rgba lit = toned(times(base, 0.2f + alignment)), shadowed = toned(times(base, 0.2f + alignment * 0.25f));
    for (int turn = 0; turn < 2; ++turn) {
        const auto pa = a.draw(s, draws);
        EXPECT_COLOUR(at(pa, -0.1f, 0.02f), shadowed);
        EXPECT_COLOUR(at(pa, 1.4f, -1.2f), lit);
        const auto pb = b.draw(s, draws);
        EXPECT_COLOUR(at(pb, -0.1f, 0.02f), lit);
        EXPECT_COLOUR(at(pb, 1.4f, -1.2f), shadowed);
    }
}

// Small meshes are packed into shared buffers and large ones get their own: each draw shows its own
// mesh's data wherever that lies, also after the meshes were cleared and registered again.
TEST(RendererFrames, packed_and_separate_meshes_each_draw_their_own_data) {
    auto f = Frame::make();
    auto s = top_view();
    s.light_direction = {0, 0, -1};
    // Vertices no face names make this one larger than a packed mesh may be.
    auto large = cube_at({0, -1.2f, 1});
    while (large.vertices.size() * sizeof(large.vertices[0]) <= scene_render::mesh::Pool::small_bytes)
        large.vertices.push_back(large.vertices.front());
    const Rgba floor = toned(times(base, 1.2f)), top = toned({1.2f, 1.2f, 1.2f});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) f.renderer.clear_meshes();
        const auto first = f.renderer.mesh_count();
        (void)f.renderer.register_mesh(cube_at({-1, 0, 1}), std::nullopt);
        (void)f.renderer.register_mesh(cube_at({1, 0, 1}), std::nullopt);
        (void)f.renderer.register_mesh(large, std::nullopt);
        (void)f.renderer.register_mesh(cube_at({0, 1.2f, 1}), std::nullopt);
        const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                             {DrawMesh::registered(first + 1), place({0, 0, 0}), {{1, 1, 1, 1}}},
                                             {DrawMesh::registered(first + 2), place({0, 0, 0}), {{1, 1, 1, 1}}},
                                             {DrawMesh::registered(first + 3), place({0, 0, 0}), {{1, 1, 1, 1}}}};
        const auto p = f.draw(s, draws);
        EXPECT_COLOUR(at(p, -1, 0), floor);
        EXPECT_COLOUR(at(p, 1, 0), top);
        EXPECT_COLOUR(at(p, 0, -1.2f), top);
        EXPECT_COLOUR(at(p, 0, 1.2f), top);
    }
}

TEST(RendererFrames, a_shared_mesh_draws_its_geometry_until_either_handle_is_updated) {
    auto f = Frame::make();
    auto s = top_view();
    const Rgba floor = toned(times(base, 1.2f)), top = toned({1.2f, 1.2f, 1.2f});
    const auto first = f.renderer.register_mesh(cube_at({-1, 0, 1}), std::nullopt);
    const auto shared = f.renderer.share_mesh(first, std::nullopt);
    EXPECT_NE(shared, first);
    auto frame = [&](scene_render::mesh::MeshHandle h) {
        const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                             {DrawMesh::registered(h), place({0, 0, 0}), {{1, 1, 1, 1}}}};
        return f.draw(s, draws);
    };
    EXPECT_COLOUR(at(frame(shared), -1, 0), top);
    // Either one's new geometry leaves the other drawing what it drew.
    f.renderer.update_mesh(first, cube_at({1, 0, 1}));
    auto p = frame(shared);
    EXPECT_COLOUR(at(p, -1, 0), top);
    EXPECT_COLOUR(at(p, 1, 0), floor);
    p = frame(first);
    EXPECT_COLOUR(at(p, -1, 0), floor);
    EXPECT_COLOUR(at(p, 1, 0), top);
    f.renderer.update_mesh(shared, cube_at({0, 1.2f, 1}));
    p = frame(shared);
    EXPECT_COLOUR(at(p, -1, 0), floor);
    EXPECT_COLOUR(at(p, 0, 1.2f), top);
    EXPECT_COLOUR(at(frame(first), 1, 0), top);
    // Sharing a handle that is not there gives one that draws nothing.
    EXPECT_COLOUR(at(frame(f.renderer.share_mesh(99, std::nullopt)), -1, 0), floor);
}

// A draw held to its mesh's first triangles draws those alone, in the scene and in the shadow.
TEST(RendererFrames, a_draw_held_to_its_first_triangles_draws_no_others) {
    auto f = Frame::make();
    auto s = top_view();
    auto two = cube_at({-1, 0, 1});
    const auto second = cube_at({1, 0, 1});
    const auto offset = static_cast<std::uint32_t>(two.vertices.size());
    two.vertices.insert(two.vertices.end(), second.vertices.begin(), second.vertices.end());
    for (std::uint32_t i : second.indices) two.indices.push_back(i + offset);
    const auto handle = f.renderer.register_mesh(two, std::nullopt);
    const Rgba floor = toned(times(base, 1.2f)), top = toned({1.2f, 1.2f, 1.2f});
    for (const auto& [held, right] : {std::pair{scene_render::draw::all_triangles, top},
                                      std::pair{static_cast<std::uint32_t>(second.indices.size() / 3), floor}}) {
        SCOPED_TRACE(held);
        const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                             {DrawMesh::registered(handle), place({0, 0, 0}), {{1, 1, 1, 1}}, held}};
        const auto p = f.draw(s, draws);
        EXPECT_COLOUR(at(p, -1, 0), top);
        EXPECT_COLOUR(at(p, 1, 0), right);
        EXPECT_EQ(f.renderer.triangles(draws[1]), std::min<std::size_t>(held, two.indices.size() / 3));
    }
}

TEST(RendererFrames, fog_grows_with_distance_from_the_eye) {
    auto f = Frame::make();
    auto s = top_view();
    s.fog_color = {0.8f, 0.8f, 0.9f};
    const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1})};
    for (const float density : {0.0f, 0.05f, 0.1f}) {
        s.fog_density = density;
        const auto p = f.draw(s, draws);
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.7f, -1.7f}}) {
            const auto [px, py] = pixel_of(x, y);
            // The pixel centre's world position on the floor's top.
            const float wx = ((px + 0.5f) / side * 2 - 1) * 2, wy = (1 - (py + 0.5f) / side * 2) * 2;
            const float d = std::sqrt(wx * wx + wy * wy + 9.9f * 9.9f) * density;
            const float amount = 1 - std::exp(-d * d);
            const Vec3 lit = times(base, 1.2f);
            const Vec3 fogged{lit[0] + (s.fog_color[0] - lit[0]) * amount,
                              lit[1] + (s.fog_color[1] - lit[1]) * amount,
                              lit[2] + (s.fog_color[2] - lit[2]) * amount};
            EXPECT_COLOUR(p.rgba(px, py), toned(fogged));
        }
    }
}

TEST(RendererFrames, tone_curve_over_a_range_of_clear_colours) {
    auto f = Frame::make();
    auto s = top_view();
    for (const Vec3 c : {Vec3{0, 0, 0}, Vec3{0.05f, 0.18f, 0.5f}, Vec3{1, 2, 8}}) {
        s.clear_color = {c[0], c[1], c[2], 1};
        const auto p = f.draw(s, {});
        EXPECT_COLOUR(p.rgba(10, 50), toned(c));
    }
}

TEST(RendererFrames, texels_below_half_alpha_are_cut_out) {
    auto f = Frame::make();
    auto s = top_view();
    s.clear_color = {0, 0, 0, 1};
    // Alpha 125 / 255 = 0.490 in the left half, 128 / 255 = 0.502 in the right.
    const std::vector<std::uint8_t> texels{255, 255, 255, 125, 255, 255, 255, 125,
                                           255, 255, 255, 128, 255, 255, 255, 128};
    auto texture = f.renderer.upload_texture(texels, 4, 1);
    ASSERT_TRUE(texture) << texture.error().message;
    auto quad = scene_render::primitives::billboard_quad();
    const auto handle = f.renderer.register_mesh(quad, *texture);
    const std::vector<DrawCommand> draws{
        {DrawMesh::registered(handle), place({0, 0, 0}, {4, 4, 1}), {{1, 1, 1, 1}}}};
    const auto p = f.draw(s, draws);
    EXPECT_EQ(at(p, -1.0f, 0.5f), (Rgba{0, 0, 0, 255}));
    EXPECT_COLOUR(at(p, 1.0f, 0.5f), toned({1.2f, 1.2f, 1.2f}));
    EXPECT_FALSE(f.renderer.upload_texture(texels, 2, 1));
}

TEST(RendererFrames, mirrored_model_shows_the_same_outward_faces) {
    auto f = Frame::make();
    const auto s = top_view();
    const auto cube = [](float sx) {
        return std::vector<DrawCommand>{
            {DrawMesh::cuboid(), place({0, 0, 0}, {sx, 2, 2}), {{base[0], base[1], base[2], 1}}}};
    };
    const auto plain = f.draw(s, cube(2));
    const auto mirrored = f.draw(s, cube(-2));
    EXPECT_COLOUR(at(plain, 0.2f, 0.3f), toned(times(base, 1.2f)));
    EXPECT_COLOUR(at(mirrored, 0.2f, 0.3f), toned(times(base, 1.2f)));
}

TEST(RendererFrames, transparent_draws_blend_over_the_opaque_and_cast_shadows) {
    auto f = Frame::make();
    const auto s = top_view();
    auto one_sided = scene_render::primitives::billboard_quad();
    one_sided.indices.resize(6);
    const auto handle = f.renderer.register_mesh(one_sided, std::nullopt);
    const Vec3 glass{0.2f, 0.9f, 0.4f};
    const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                         {DrawMesh::registered(handle),
                                          place({0.5f, 0, 1}, {1, 1, 1}),
                                          {{glass[0], glass[1], glass[2], 0.5f}}}};
    const auto p = f.draw(s, draws);
    // Under the glass: half the lit glass over half the floor in the glass's shadow.
    const Vec3 floor_shadowed = times(base, 0.2f + 0.25f);
    const Vec3 glass_lit = times(glass, 1.2f);
    const Vec3 blended{glass_lit[0] * 0.5f + floor_shadowed[0] * 0.5f,
                       glass_lit[1] * 0.5f + floor_shadowed[1] * 0.5f,
                       glass_lit[2] * 0.5f + floor_shadowed[2] * 0.5f};
    EXPECT_COLOUR(at(p, 0.5f, 0.1f), toned(blended));
    EXPECT_COLOUR(at(p, -1.0f, -1.0f), toned(times(base, 1.2f)));
}

TEST(RendererFrames, unknown_handles_empty_meshes_and_the_draw_cap) {
    auto f = Frame::make();
    const auto s = top_view();
    const auto empty = f.renderer.register_mesh({}, std::nullopt);
    const auto cube = f.renderer.register_mesh(scene_render::primitives::cuboid({1, 1, 1}), std::nullopt);
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(cube, 1u);
    const Vec3 red{0.8f, 0.1f, 0.1f}, green{0.1f, 0.8f, 0.1f};
    std::vector<DrawCommand> draws{
        {DrawMesh::registered(cube), place({-1, 0, 0}), {{red[0], red[1], red[2], 1}}},
        {DrawMesh::registered(7), place({0, 1, 0}, {4, 4, 4}), {{0, 0, 1, 1}}},
        {DrawMesh::registered(empty), place({0, 0, 0}, {4, 4, 4}), {{0, 0, 1, 1}}},
        {DrawMesh::registered(cube), place({1, 0, 0}), {{green[0], green[1], green[2], 1}}}};
    auto p = f.draw(s, draws);
    EXPECT_COLOUR(at(p, -1, 0), toned(times(red, 1.2f)));
    EXPECT_COLOUR(at(p, 1, 0), toned(times(green, 1.2f)));
    EXPECT_EQ(at(p, 0, 1.5f), (Rgba{0, 0, 0, 255}));

    // Past 512 GPU draws (each of its own tint, so none are instances of another) nothing shows,
    // not even the one covering the middle.
    f.renderer.update_mesh(cube, {});
    f.renderer.update_mesh(99, scene_render::primitives::cuboid({1, 1, 1}));
    std::vector<DrawCommand> many;
    for (int i = 0; i < 512; ++i)
        many.push_back({DrawMesh::cuboid(), place({-1.8f, -1.8f, 0}, {0.1f, 0.1f, 0.1f}), {{1, 1, 1.0f - (i + 1) / 1024.0f, 1}}});
    many.push_back(floor_draw({1, 1, 1, 1}));
    many.push_back({DrawMesh::registered(cube), place({0, 0, 0}, {4, 4, 4}), {}});
    p = f.draw(s, many);
    EXPECT_EQ(at(p, 0.5f, 0.5f), (Rgba{0, 0, 0, 255}));
    many[0] = many[512];
    p = f.draw(s, many);
    EXPECT_COLOUR(at(p, 0.5f, 0.5f), toned({1.2f, 1.2f, 1.2f}));
}

// Objects placing one mesh with one tint are instances of one GPU draw, however many they are
// (past the 512 draws a frame takes), each drawn where its own model puts it; the camera and the
// light each leave out the instances they cannot see. A draw of another tint or a mirrored one is a
// draw of its own.
TEST(RendererFrames, draws_of_one_mesh_and_tint_are_instances_of_one_draw) {
    auto f = Frame::make();
    const auto s = top_view();
    const auto cube = f.renderer.register_mesh(scene_render::primitives::cuboid({1, 1, 1}), std::nullopt);
    const Vec3 red{0.8f, 0.1f, 0.1f}, green{0.1f, 0.8f, 0.1f};
    const scene_render::draw::Material redden{{red[0], red[1], red[2], 1}};
    // A 30 x 30 grid of small cubes over the view, each placed by an object of its own handle.
    std::vector<DrawCommand> draws;
    for (int row = 0; row < 30; ++row)
        for (int column = 0; column < 30; ++column)
            draws.push_back({DrawMesh::registered(f.renderer.share_mesh(cube, std::nullopt)),
                             place({-1.8f + column * 0.125f, -1.8f + row * 0.125f, 0}, {0.05f, 0.05f, 0.05f}), redden});
    // Out of the camera's view but under the light, and out of both.
    for (int i = 0; i < 40; ++i) draws.push_back({DrawMesh::registered(cube), place({10.0f + i * 0.5f, 0, 0}), redden});
    for (int i = 0; i < 60; ++i) draws.push_back({DrawMesh::registered(cube), place({500.0f + i, 0, 0}), redden});
    draws.push_back({DrawMesh::registered(cube), place({1.9f, -1.9f, 0}, {0.1f, 0.1f, 0.1f}), {{green[0], green[1], green[2], 1}}});
    draws.push_back({DrawMesh::registered(cube), place({-1.9f, 1.9f, 0}, {-0.1f, 0.1f, 0.1f}), redden});
    const auto p = f.draw(s, draws);
    EXPECT_EQ(f.renderer.frame_counts().draws, 3u);
    EXPECT_EQ(f.renderer.frame_counts().seen, 900u + 2u);
    EXPECT_EQ(f.renderer.frame_counts().cast, 900u + 40u + 2u);
    const Rgba lit_red = toned(times(red, 1.2f));
    for (const auto& [x, y] : {std::pair{-1.8f, -1.8f}, std::pair{-1.8f + 29 * 0.125f, -1.8f + 29 * 0.125f},
                               std::pair{-1.8f + 13 * 0.125f, -1.8f + 7 * 0.125f}})
        EXPECT_COLOUR(at(p, x, y), lit_red);
    EXPECT_EQ(at(p, -1.8f + 0.0625f, -1.8f + 0.0625f), (Rgba{0, 0, 0, 255})); // between the cubes
    EXPECT_COLOUR(at(p, 1.9f, -1.9f), toned(times(green, 1.2f)));
    EXPECT_COLOUR(at(p, -1.9f, 1.9f), lit_red);

    // The toon frame outlines every instance and draws the same ones.
    const scene_render::draw::ToonSettings toon{0.5f, 0.05f, {0.4f, 0.4f, 0.5f}, 0.01f, {0, 0, 1}};
    const auto t = f.draw(s, draws, &toon);
    EXPECT_EQ(f.renderer.frame_counts().draws, 3u);
    EXPECT_NE(at(t, -1.8f, -1.8f), (Rgba{0, 0, 0, 255}));
    EXPECT_NE(at(t, -1.8f + 29 * 0.125f, -1.8f + 29 * 0.125f), (Rgba{0, 0, 0, 255}));
}

TEST(RendererFrames, toon_bands_outlines_and_an_empty_toon_frame_that_clears) {
    auto f = Frame::make();
    auto s = top_view();
    const scene_render::draw::ToonSettings toon{0.5f, 0.05f, {0.1f, 0.1f, 0.3f}, 0.1f, {0.9f, 0.2f, 0.6f}};
    // A capsule lying along y, 1 wide, 1.4 over the floor; the light at 45 degrees puts its shadow 1.4
    // along +x.
    s.light_direction = {1, 0, -1};
    const std::vector<DrawCommand> draws{floor_draw({base[0], base[1], base[2], 1}),
                                         {DrawMesh::capsule(), place({-1, 0, 1.5f}), {{1, 1, 1, 1}}}};
    (void)f.draw(s, {}, &toon);
    const auto p = f.draw(s, draws, &toon);
    EXPECT_COLOUR(at(p, 1.0f, -1.0f), toned(base));                       // fully lit: the base colour
    EXPECT_COLOUR(at(p, -1.0f, 0.0f), toned({1, 1, 1}));                  // the capsule's top
    EXPECT_COLOUR(at(p, -1.0f + 0.55f, 0.0f), toned(toon.outline_color)); // its rim
    // The floor in its shadow: its own colour, tinted by the shade.
    EXPECT_COLOUR(at(p, 0.4f, 0.0f), toned({base[0] * toon.shade_color[0], base[1] * toon.shade_color[1],
                                            base[2] * toon.shade_color[2]}));

    // Transparent draws of a toon frame use this frame's records (a lit frame with another view came
    // before) and get an outline too.
    auto elsewhere = s;
    elsewhere.view_projection = place({0.5f, 0.5f, 0}, {0.2f, 0.2f, 0.01f});
    const auto one = std::vector<DrawCommand>{floor_draw({1, 1, 1, 1})};
    (void)f.draw(elsewhere, one);
    const std::vector<DrawCommand> glass{
        floor_draw({base[0], base[1], base[2], 1}),
        {DrawMesh::cuboid(), place({1, 1, 0.5f}, {0.5f, 0.5f, 0.5f}), {{0.2f, 0.9f, 0.4f, 0.5f}}}};
    const auto t = f.draw(s, glass, &toon);
    // From above: the hull's bottom (outline colour, depth written), then the unculled box blended in
    // index order, its top (lit at 45 degrees) first and its bottom (ambient only) over that.
    const Vec3 top = times({0.2f, 0.9f, 0.4f}, 0.2f + std::sqrt(0.5f)),
               bottom = times({0.2f, 0.9f, 0.4f}, 0.2f);
    Vec3 seen{};
    for (int c = 0; c < 3; ++c)
        seen[c] = 0.5f * bottom[c] + 0.25f * top[c] + 0.25f * toon.outline_color[c];
    EXPECT_COLOUR(at(t, 1.0f, 1.0f), toned(seen));
    EXPECT_COLOUR(at(t, -1.0f, -1.0f), toned(base));

    s.clear_color = {0.6f, 0.3f, 0.1f, 1};
    const auto cleared = f.draw(s, {}, &toon);
    EXPECT_COLOUR(cleared.rgba(32, 32), toned({0.6f, 0.3f, 0.1f}));
}

// A hidden view lets its targets go; its next frames, lit and toon, are drawn as before.
TEST(RendererFrames, frames_after_releasing_the_targets_are_the_same) {
    auto f = Frame::make();
    auto s = top_view();
    s.light_direction = {1, 0, -1};
    const std::vector<DrawCommand> draws{
        floor_draw({base[0], base[1], base[2], 1}),
        {DrawMesh::cuboid(), place({-1, 0, 1}, {0.5f, 0.5f, 0.5f}), {{1, 1, 1, 1}}}};
    const scene_render::draw::ToonSettings toon{.shading_threshold = 0.5f,
                                                .shading_feather = 0.1f,
                                                .shade_color = {0.2f, 0.1f, 0.3f},
                                                .outline_width = 0.05f,
                                                .outline_color = {1, 0, 0}};
    const auto lit = f.draw(s, draws);
    const auto toon_frame = f.draw(s, draws, &toon);
    f.renderer.release_targets();
    EXPECT_EQ(f.draw(s, draws).bytes, lit.bytes);
    f.renderer.release_targets();
    // The size the view had meanwhile is the one its targets are made at.
    f.renderer.resize({side / 2, side / 2});
    f.renderer.resize({side, side});
    EXPECT_EQ(f.draw(s, draws, &toon).bytes, toon_frame.bytes);
    EXPECT_EQ(f.renderer.size(), (scene_render::renderer::Size{side, side}));
}

TEST(RendererFrames, resize_keeps_the_frame_filling_the_output) {
    auto f = Frame::make();
    f.renderer.resize({0, 10});
    EXPECT_EQ(f.renderer.size(), (scene_render::renderer::Size{side, side}));
    f.renderer.resize({side * 2, side});
    EXPECT_EQ(f.renderer.size(), (scene_render::renderer::Size{side * 2, side}));
    const auto& g = offscreen();
    auto wide = gpu::testing::make_target(g.device, side * 2, side);
    ASSERT_TRUE(wide);
    auto s = top_view();
    s.clear_color = {0.4f, 0.4f, 0.4f, 1};
    auto encoder = g.device.create_command_encoder();
    f.renderer.render(encoder, wide->create_view(), s, {});
    ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
    auto p = gpu::testing::read_back(g, *wide);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count(toned({0.4f, 0.4f, 0.4f}), 2), std::size_t{side} * side * 2);
}

// A draw is left out only when its box lies wholly beyond one side of the clip volume; one across
// an edge, or brought in by its model's scale, is kept. Behind a perspective eye is beyond too.
TEST(RendererCulling, a_draw_is_off_view_only_wholly_beyond_one_side) {
    scene_render::mesh::Mesh unit;
    unit.low = {-0.5f, -0.5f, -0.5f};
    unit.high = {0.5f, 0.5f, 0.5f};
    const auto top = top_view().view_projection; // x, y in -2 .. 2; z in -5 .. 15
    struct Case {
        const char* what;
        matrix4::Matrix4 model;
        bool off;
    };
    const std::vector<Case> cases{
        {"in the middle", place({0, 0, 0}), false},
        {"past the right edge", place({3, 0, 0}), true},
        {"past the left edge", place({-3, 0, 0}), true},
        {"past the top", place({0, 2.6f, 0}), true},
        {"across the right edge", place({2.2f, 0, 0}), false},
        {"across a corner", place({2.4f, 2.4f, 0}), false},
        {"past the edge but scaled over it", place({3, 0, 0}, {3, 1, 1}), false},
        {"below the far plane", place({0, 0, -6}), true},
        {"above the near plane", place({0, 0, 16}), true},
        {"through the near plane", place({0, 0, 15}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_render::renderer::off_view(unit, c.model, top), c.off) << c.what;
    // Looking along -z from the origin (w = -z): a box behind the eye is left out, one ahead kept.
    const auto ahead = columns({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -0.2f, 0}}});
    EXPECT_FALSE(scene_render::renderer::off_view(unit, place({0, 0, -5}), ahead));
    EXPECT_TRUE(scene_render::renderer::off_view(unit, place({0, 0, 5}), ahead));
}

// Each pass culls by its own view: a caster outside the camera's view still shadows the floor.
TEST(RendererCulling, a_caster_outside_the_view_still_casts_its_shadow) {
    auto f = Frame::make();
    auto s = top_view();
    s.light_direction = {2, 0, -2};
    const std::vector<DrawCommand> floor{floor_draw({base[0], base[1], base[2], 1})};
    std::vector<DrawCommand> shadowed = floor;
    // Beyond the left edge, 1.9 above the floor: its shadow falls 1.9 along +x, inside the view.
    shadowed.push_back({DrawMesh::cuboid(), place({-2.5f, 0, 2}, {0.5f, 0.5f, 0.5f}), {{1, 1, 1, 1}}});
    const Rgba lit = at(f.draw(s, floor), -0.6f, 0), shaded = at(f.draw(s, shadowed), -0.6f, 0);
    EXPECT_COLOUR(lit, toned(times(base, 0.2f + std::sqrt(0.5f))));
    EXPECT_LT(shaded[0] + 40, lit[0]) << "no shadow: " << int(shaded[0]) << " against " << int(lit[0]);
}

} // namespace
