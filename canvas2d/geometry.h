// The canvas's small geometric records: the affine `Transform2D` every draw is recorded under, rectangles,
// the clip `Scissor`, blend factors and composite operations, and the 16-byte `Vertex` that is also the
// GPU vertex layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vexel_g {

// [a, b, c, d, e, f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Transform2D {
    std::array<float, 6> m{1, 0, 0, 1, 0, 0};

    static Transform2D identity() { return {}; }
    static Transform2D translation(float x, float y) { return {{1, 0, 0, 1, x, y}}; }
    [[nodiscard]] std::array<float, 2> apply(float x, float y) const {
        return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    }
    // (√(a² + c²) + √(b² + d²)) · 0.5: scales stroke widths and text sizes.
    [[nodiscard]] float average_scale() const;
    // 64-bit FNV-1a over the six bit patterns (little-endian), so −0 and +0 differ.
    [[nodiscard]] std::uint64_t cache_key() const;
    // Computed in double precision; a near-singular transform (|det| < 1e-6) inverts to the identity.
    [[nodiscard]] Transform2D inverse() const;
    // The transform that applies `first`, then this one.
    [[nodiscard]] Transform2D after(const Transform2D& first) const;
    bool operator==(const Transform2D&) const = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool is_empty() const { return !(w > 0) || !(h > 0); }
    bool operator==(const Rect&) const = default;
};

// The clip of a drawing state: [−extent, +extent] under its own transform; no extent, no clip.
struct Scissor {
    Transform2D transform{};
    std::optional<std::array<float, 2>> extent{};
    // The clip as a target rectangle: the whole target without extent, and with one only under a pure
    // translation.
    [[nodiscard]] std::optional<Rect> as_rect(float target_width, float target_height) const;
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturate,
};

struct CompositeOperation {
    BlendFactor src_rgb = BlendFactor::One;
    BlendFactor src_alpha = BlendFactor::One;
    BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
    BlendFactor dst_alpha = BlendFactor::OneMinusSrcAlpha;
    bool operator==(const CompositeOperation&) const = default;
};

// Position in target pixels, then the coverage (fills, strokes) or texture coordinate (triangles).
struct Vertex {
    float x = 0, y = 0, u = 0, v = 0;
    bool operator==(const Vertex&) const = default;
};
static_assert(sizeof(Vertex) == 16);

} // namespace vexel_g
