// One particle effect: the texture its particles show, how they blend, how many may live, how and
// from where they are emitted, how they move and how size, colour and rotation change over their
// life. Stored one per `.particle` file in a line-based text whose reader never fails: anything it
// does not understand falls back to fixed values, so every text gives a usable effect, and the
// writer prints the canonical form. Its undo history is kept in steps: the changed span of the
// size keys and of the colour stops, and the other settings only when they changed, so moving one
// key of a long curve keeps that key, not another copy of the effect.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "documents/history.h"

namespace simple_particles::effect {

enum class BlendMode : std::uint8_t { Additive = 0, Alpha = 1 };

// The emission region and directions; the variant index is the shape's tag.
struct Point {
    friend bool operator==(const Point&, const Point&) = default;
};
struct Sphere {
    float radius = 0;
    friend bool operator==(const Sphere&, const Sphere&) = default;
};
struct Hemisphere {
    float radius = 0;
    friend bool operator==(const Hemisphere&, const Hemisphere&) = default;
};
struct Cone {
    float radius = 0;
    float angle = 25; // half-angle in degrees
    friend bool operator==(const Cone&, const Cone&) = default;
};
struct Box {
    std::array<float, 3> size{};
    friend bool operator==(const Box&, const Box&) = default;
};
struct Disc {
    float radius = 0;
    friend bool operator==(const Disc&, const Disc&) = default;
};
struct Ring {
    float radius = 0;
    friend bool operator==(const Ring&, const Ring&) = default;
};
struct Line {
    float length = 0;
    friend bool operator==(const Line&, const Line&) = default;
};
struct Rect {
    std::array<float, 2> size{}; // x and z
    friend bool operator==(const Rect&, const Rect&) = default;
};
using EmitterShape = std::variant<Point, Sphere, Hemisphere, Cone, Box, Disc, Ring, Line, Rect>;

// "point", "sphere", ...: a fresh shape of that kind with its parameters reset; Point otherwise.
[[nodiscard]] EmitterShape parse_shape(std::string_view word);
// The file word of the shape's kind.
[[nodiscard]] std::string_view shape_word(const EmitterShape& shape);

// Sorting by t uses the IEEE total order and keeps equal t in their given order.
struct Curve {
    std::vector<std::pair<float, float>> keys; // (t, value)

    [[nodiscard]] static Curve linear(float start, float end);
    // Sorted by t; an empty list gives the single key (0, 1).
    [[nodiscard]] static Curve from_keys(std::vector<std::pair<float, float>> keys);
    // Tokens "t:value"; invalid tokens are skipped; none gives (0, 1).
    [[nodiscard]] static Curve parse(std::string_view text);
    [[nodiscard]] std::string text() const;
    friend bool operator==(const Curve&, const Curve&) = default;
};

using Rgba = std::array<float, 4>;

struct Gradient {
    std::vector<std::pair<float, Rgba>> stops; // (t, colour in 0..1)

    [[nodiscard]] static Gradient linear(const Rgba& start, const Rgba& end);
    // Sorted by t; an empty list gives the single opaque white stop at 0.
    [[nodiscard]] static Gradient from_stops(std::vector<std::pair<float, Rgba>> stops);
    // Tokens "t:#rrggbb" or "t:#rrggbbaa" ("#" optional); invalid tokens are skipped.
    [[nodiscard]] static Gradient parse(std::string_view text);
    // Each stop as "t:#rrggbbaa", components clamped and rounded to bytes.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

// The reader has no failures; this type has no values.
enum class LoadError {};

struct ParticleEffect {
    std::string texture;
    std::array<std::uint32_t, 2> sheet{1, 1}; // columns, rows
    BlendMode blend = BlendMode::Alpha;
    std::uint64_t max_particles = 256;
    bool looping = true;
    float duration = 1;
    float rate = 0;
    float rate_distance = 0;
    std::uint32_t burst = 0;
    EmitterShape shape = Point{};
    std::array<float, 2> lifetime{1, 1};
    std::array<float, 2> speed{0, 0};
    std::array<float, 3> gravity{0, 0, 0};
    float drag = 0;
    Curve size{{{0.0f, 0.2f}}};
    Gradient color{{{0.0f, Rgba{1, 1, 1, 1}}}};
    std::array<float, 2> spin{0, 0};

    [[nodiscard]] static ParticleEffect parse(std::string_view text);
    // The canonical text form.
    [[nodiscard]] std::string text() const;

    // The document machinery's view: bytes that are not UTF-8 load as the empty text.
    using Error = LoadError;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    [[nodiscard]] static std::expected<ParticleEffect, LoadError> load(std::string_view bytes,
                                                                     const std::optional<std::filesystem::path>&);
    [[nodiscard]] std::string store() const { return text(); }

    friend bool operator==(const ParticleEffect&, const ParticleEffect&) = default;
    // A member added here is also copied by `settings_of` (effect.cpp), which undo steps keep.
};

// Where an edit of an effect lies, as the editor knows it: the size keys before `size_prefix` and
// the last `size_suffix` left as they were, the same for the colour stops, and the other settings
// untouched unless `settings`.
struct EffectHint {
    std::size_t size_prefix = 0, size_suffix = 0;
    std::size_t color_prefix = 0, color_suffix = 0;
    bool settings = true;
};

// The step between two effects: the curves' changed spans, and the effect without its curves
// before and after when anything else of it prints differently.
struct EffectStep {
    pellock::history::ListStep<std::pair<float, float>> size;
    pellock::history::ListStep<std::pair<float, Rgba>> color;
    pellock::history::PartStep<ParticleEffect> settings;
    bool unchanged = false; // the two sides store the same bytes
};

} // namespace simple_particles::effect

template <> struct pellock::history::Steps<simple_particles::effect::ParticleEffect> {
    using Effect = simple_particles::effect::ParticleEffect;
    using Step = simple_particles::effect::EffectStep;
    using Hint = simple_particles::effect::EffectHint;
    static Step make(const Effect& from, const Effect& to) { return make(from, to, Hint{}); }
    static Step make(const Effect& from, const Effect& to, const Hint& hint);
    static bool widen(Hint& into, const Hint& more);
    static void forward(Effect& value, const Step& step);
    static void backward(Effect& value, const Step& step);
    static bool unchanged(const Step& step) { return step.unchanged; }
};

namespace simple_particles::effect {} // namespace simple_particles::effect
