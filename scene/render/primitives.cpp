/*
 * Builds four shapes as triangle lists, each function adding its vertices first and then the
 * indices that name them. The flat quad and arc list each triangle in both windings, so one of the
 * two survives culling from either side. The cuboid and capsule are closed, so they list each
 * triangle once, wound to face outwards.
 */
#include "scene/render/primitives.h"

#include <cmath>
#include <numbers>

namespace scene_render::primitives {

CpuMesh billboard_quad() {
    CpuMesh m;
    const mesh::Vec3 n{0, 0, 1};
    m.vertices = {{{-0.5f, -0.5f, 0}, n, {0, 0}},
                  {{0.5f, -0.5f, 0}, n, {1, 0}},
                  {{0.5f, 0.5f, 0}, n, {1, 1}},
                  {{-0.5f, 0.5f, 0}, n, {0, 1}}};
    // The front pair, then the same pair reversed so the back shows too.
    m.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    return m;
}

CpuMesh arc(float radius, float sweep) {
    CpuMesh m;
    const mesh::Vec3 n{0, 1, 0};
    m.vertices.push_back({{0, 0, 0}, n, {0.5f, 0}});
    // Twelve segments need thirteen rim vertices, numbered 1 to 13 after the centre at 0, which is
    // why the loop below includes a = 12. A sweep of 90 degrees runs from -45 to 45 in steps of
    // 7.5.
    constexpr std::uint32_t segments = 12;
    for (std::uint32_t a = 0; a <= segments; ++a) {
        const float t = static_cast<float>(a) / segments;
        const float theta = (t - 0.5f) * sweep;
        m.vertices.push_back({{std::sin(theta) * radius, 0, std::cos(theta) * radius}, n, {t, 1}});
    }
    for (std::uint32_t e = 1; e <= segments; ++e)
        m.indices.insert(m.indices.end(), {0, e, e + 1, 0, e + 1, e});
    return m;
}

CpuMesh cuboid(const mesh::Vec3& size) {
    const float x = size[0] / 2, y = size[1] / 2, z = size[2] / 2;
    struct Face {
        mesh::Vec3 normal;
        std::array<mesh::Vec3, 4> corners;
    };
    const std::array<Face, 6> faces{{
        {{0, 0, 1}, {{{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}}}},
        {{0, 0, -1}, {{{x, -y, -z}, {-x, -y, -z}, {-x, y, -z}, {x, y, -z}}}},
        {{1, 0, 0}, {{{x, -y, z}, {x, -y, -z}, {x, y, -z}, {x, y, z}}}},
        {{-1, 0, 0}, {{{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}}}},
        {{0, 1, 0}, {{{-x, y, z}, {x, y, z}, {x, y, -z}, {-x, y, -z}}}},
        {{0, -1, 0}, {{{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}}},
    }};
    constexpr std::array<mesh::Vec2, 4> uvs{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    CpuMesh m;
    for (const Face& face : faces) {
        // Corners are not shared between faces, since each face needs its own normal: 24 vertices
        // in all. The second face starts at b = 4 and gives the triangles 4, 5, 6 and 4, 6, 7.
        const auto b = static_cast<std::uint32_t>(m.vertices.size());
        for (std::size_t c = 0; c < 4; ++c)
            m.vertices.push_back({face.corners[c], face.normal, uvs[c]});
        m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return m;
}

CpuMesh capsule(float radius, float length) {
    const float half = length / 2;
    constexpr float quarter = std::numbers::pi_v<float> / 2;
    // Rings 0 to 8 climb from the bottom pole to latitude 0 around -half, and rings 9 to 17 from
    // latitude 0 to the top pole around +half. Rings 8 and 9 differ in offset alone, so the band
    // between them is the straight side.
    std::vector<CapsuleRing> rings;
    for (int c = 0; c <= 8; ++c)
        rings.push_back({(static_cast<float>(c) * 0.125f - 1) * quarter, -half});
    for (int c = 0; c <= 8; ++c)
        rings.push_back({static_cast<float>(c) * 0.125f * quarter, half});

    // The last vertex of a ring lies where the first does but has u = 1 instead of 0; without it
    // the last segment would run the texture backwards.
    constexpr std::uint32_t around = 24, per_ring = around + 1;
    CpuMesh m;
    const auto last_ring = static_cast<float>(rings.size() - 1);
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const float phi = rings[r].angle;
        for (std::uint32_t g = 0; g <= around; ++g) {
            const float theta = static_cast<float>(g) * 2 * std::numbers::pi_v<float> / around;
            const mesh::Vec3 n{std::cos(theta) * std::cos(phi), std::sin(phi),
                               std::sin(theta) * std::cos(phi)};
            m.vertices.push_back({{radius * n[0], radius * std::sin(phi) + rings[r].offset, radius * n[2]},
                                  n,
                                  {static_cast<float>(g) / around, static_cast<float>(r) / last_ring}});
        }
    }
    for (std::uint32_t r = 0; r + 1 < rings.size(); ++r) {
        for (std::uint32_t s = 0; s < around; ++s) {
            // For r = 1 and s = 2, v is 27 and the quad becomes 27, 52, 28 and 28, 52, 53.
            const std::uint32_t v = r * per_ring + s;
            m.indices.insert(m.indices.end(),
                             {v, v + per_ring, v + 1, v + 1, v + per_ring, v + per_ring + 1});
        }
    }
    return m;
}

} // namespace scene_render::primitives
