/*
 * Packs frame and draw values into byte arrays laid out as uniform records. The four record
 * functions differ in the lambda they give to `records`, which caps the count, zeroes the array
 * and points a RecordWriter at the start of each record. Scene and toon records begin with the
 * same fields, written by scene_fields. The stride passed in must be at least the record's size,
 * as record_stride ensures, or records would overlap and the last would run past the array.
 */
#include "scene/render/records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scene_render::renderer {

namespace {

using draw::DrawCommand;

// Writes plain floats at byte offsets of one record.
struct RecordWriter {
    // Points into the array being filled and owns nothing. Offsets are not checked, so a field
    // must end within the record.
    std::uint8_t* record;
    void floats(std::size_t offset, std::span<const float> values) const {
        std::memcpy(record + offset, values.data(), values.size_bytes());
    }
    void matrix(std::size_t offset, const matrix4::Matrix4& m) const { floats(offset, m.m); }
    void vec3(std::size_t offset, const mesh::Vec3& v) const { floats(offset, v); }
    void rgba(std::size_t offset, const mesh::Vec3& rgb, float alpha) const {
        floats(offset, std::array<float, 4>{rgb[0], rgb[1], rgb[2], alpha});
    }
    void scalar(std::size_t offset, float v) const { floats(offset, std::span(&v, 1)); }
};

std::size_t frame_count(std::span<const DrawCommand> draws) {
    return std::min(draws.size(), draw::max_draws);
}

// A zeroed array of n records, each filled by `fill`.
template <class Fill>
std::vector<std::uint8_t> records(std::span<const DrawCommand> draws, std::size_t stride, Fill fill) {
    const std::size_t n = frame_count(draws);
    std::vector<std::uint8_t> out(n * stride, 0);
    for (std::size_t i = 0; i < n; ++i)
        fill(RecordWriter{out.data() + i * stride}, draws[i]);
    return out;
}

// Bytes 0 to 267, the same in the scene and toon records.
void scene_fields(const RecordWriter& w, const FrameValues& frame, const DrawCommand& d) {
    // A three-float vector leaves four bytes free in its 16-byte slot, and the scalar after it
    // fills them: the light direction at 192 ends at 204, where the fog density goes.
    const auto& s = frame.settings;
    w.matrix(0, s.view_projection);
    w.matrix(64, d.model);
    w.matrix(128, frame.light_view_projection);
    w.vec3(192, frame.light_direction);
    w.scalar(204, s.fog_density);
    w.vec3(208, s.camera_position);
    w.scalar(220, d.mesh.kind == draw::DrawMesh::Kind::BillboardQuad ? 1.0f : 0.0f);
    w.floats(224, d.material.color);
    w.vec3(240, s.light_color);
    w.scalar(252, s.ambient_strength);
    w.vec3(256, s.fog_color);
}

} // namespace

std::size_t record_stride(std::size_t record_size, std::uint32_t alignment) {
    const std::size_t a = std::max<std::uint32_t>(alignment, 1);
    // A record of 272 bytes at an alignment of 256 gives (272 + 255) / 256 = 2 units, so 512. An
    // alignment of 0 is taken as 1, which avoids dividing by zero.
    return (record_size + a - 1) / a * a;
}

mesh::Vec3 unit_light_direction(const mesh::Vec3& d) {
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a length that is not a number is caught as well.
    if (!(l > 0) || !std::isfinite(l)) return {0, 0, -1};
    return {d[0] / l, d[1] / l, d[2] / l};
}

bool is_mirrored(const matrix4::Matrix4& m) {
    // `at` takes the column first; the swap lets the formula read as row, column. A scale of -1 on
    // one axis gives a negative determinant, on two axes a positive one, which keeps the winding.
    const auto a = [&](int row, int column) { return m.at(column, row); };
    const float det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                      a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                      a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    return det < 0;
}

bool is_transparent(const draw::Material& material) {
    return material.color[3] < 1.0f;
}

std::vector<std::uint8_t> scene_records(const FrameValues& frame, std::span<const DrawCommand> draws,
                                        std::size_t stride) {
    return records(draws, stride,
                   [&](const RecordWriter& w, const DrawCommand& d) { scene_fields(w, frame, d); });
}

std::vector<std::uint8_t> toon_records(const FrameValues& frame, const draw::ToonSettings& toon,
                                       std::span<const DrawCommand> draws, std::size_t stride) {
    return records(draws, stride, [&](const RecordWriter& w, const DrawCommand& d) {
        scene_fields(w, frame, d);
        // Fills the four bytes left after the fog colour at 256. The shade colour starts on a
        // 16-byte boundary, so bytes 276 to 287 stay zero.
        w.scalar(268, toon.shading_threshold);
        w.scalar(272, toon.shading_feather);
        w.rgba(288, toon.shade_color, 0.0f);
    });
}

std::vector<std::uint8_t> shadow_records(const matrix4::Matrix4& light_view_projection,
                                         std::span<const DrawCommand> draws, std::size_t stride) {
    return records(draws, stride, [&](const RecordWriter& w, const DrawCommand& d) {
        w.matrix(0, light_view_projection);
        w.matrix(64, d.model);
    });
}

std::vector<std::uint8_t> outline_records(const matrix4::Matrix4& view_projection,
                                          std::span<const DrawCommand> draws, const mesh::Vec3& outline_color,
                                          float outline_width, std::size_t stride) {
    return records(draws, stride, [&](const RecordWriter& w, const DrawCommand& d) {
        w.matrix(0, view_projection);
        w.matrix(64, d.model);
        // The width takes bytes 128 to 131; the colour waits for the next 16-byte boundary at 144.
        w.scalar(128, outline_width);
        w.rgba(144, outline_color, 1.0f);
    });
}

} // namespace scene_render::renderer
