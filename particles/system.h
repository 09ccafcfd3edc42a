// Running particle effects. A `ParticleSystem` keeps effects by name and a list of running
// emitters, each with its own seeded xorshift32 generator, so a given sequence of calls always
// produces the same particles to the last bit. Per frame the caller moves emitters, calls
// `update(dt)` and hands `collect()` (one draw list per effect) to the renderer.
//
// Counts are bounded whatever a file says: an emitter never holds more than `particle_limit`
// particles, and an emission owed an infinite or NaN count spawns nothing.
#pragma once

#include "particles/effect.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simple_particles::effect {

using Vec3 = std::array<float, 3>;

// The most particles one emitter ever holds, whatever `max_particles` says.
inline constexpr std::uint64_t particle_limit = 100'000;

struct Particle {
    Vec3 position{};
    Vec3 velocity{};
    float age = 0;
    float lifetime = 0;
    float rotation = 0;
    float spin = 0;
};

// One particle as the renderer receives it; life is age / lifetime in 0..1.
struct ParticleRender {
    Rgba color{};
    Vec3 position{};
    float size = 0;
    float rotation = 0;
    float life = 0;
};

struct EffectDraw {
    std::string texture;
    std::vector<ParticleRender> particles;
    std::array<std::uint32_t, 2> sheet{1, 1};
    BlendMode blend = BlendMode::Alpha;
};

// The next draw of a xorshift32 state: the top 24 bits as a float in [0, 1).
[[nodiscard]] float next_random(std::uint32_t& state);

// The sampled value of a curve or gradient at life L (linear between entries).
[[nodiscard]] float sample(const Curve& curve, float life);
[[nodiscard]] Rgba sample(const Gradient& gradient, float life);

struct Emitter {
    std::vector<Particle> particles;
    Rgba tint{1, 1, 1, 1};
    float rate_accumulator = 0;
    float distance_accumulator = 0;
    float time = 0;
    std::uint32_t rng = 1;
    bool emitting = true;

    // Adds one particle at `origin` unless the emitter is full (then draws nothing).
    void spawn(const ParticleEffect& effect, const Vec3& origin);
    void update(const ParticleEffect& effect, float dt, const Vec3& origin, const Vec3& velocity, const Vec3& wind);
    // One render record per particle, written to `out`, which has room for them all.
    void render_to(const ParticleEffect& effect, ParticleRender* out) const;
};

struct ActiveEmitter {
    std::string effect;
    Emitter emitter;
    std::uint64_t id = 0;
    Vec3 position{};
    Vec3 velocity{};
};

class ParticleSystem {
  public:
    void register_effect(std::string_view name, const ParticleEffect& effect);
    // The id is handed out even when no effect has the name (then nothing runs under it).
    std::uint64_t spawn(std::string_view name, const Vec3& position);
    std::uint64_t spawn_tinted(std::string_view name, const Vec3& position, const Rgba& tint);
    void set_emitter_motion(std::uint64_t id, const Vec3& position, const Vec3& velocity);
    void update(float dt);
    [[nodiscard]] std::vector<EffectDraw> collect() const;
    // The same into `draws`, reusing the particle lists it already holds (no allocation per frame
    // once they are large enough).
    void collect_into(std::vector<EffectDraw>& draws) const;

    [[nodiscard]] const std::vector<ActiveEmitter>& emitters() const { return emitters_; }
    [[nodiscard]] std::uint32_t seed() const { return seed_; }

    Vec3 wind{0, 0, 0}; // added to every effect's gravity

  private:
    std::vector<ActiveEmitter> emitters_;
    std::map<std::string, ParticleEffect, std::less<>> effects_;
    std::uint64_t next_id_ = 1;
    std::uint32_t seed_ = 1;
};

} // namespace simple_particles::effect
