/*
 * Simulates particle emitters on the CPU and gathers their particles into draw lists.
 * ParticleSystem stores effects by name and a list of active emitters that refer to them by name;
 * update looks up each effect, lets the emitter spawn and move its particles, and removes emitters
 * that have finished. collect_into then merges emitters sharing an effect into one list, where
 * render_to evaluates colour and size from each particle's normalised age. Each emitter owns its
 * random state, so the order and number of random draws decide how it plays out.
 */
#include "particles/system.h"

#include "base/numbers.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace simple_particles::effect {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float degrees_to_radians = 0.017453292f;

// Where a particle starts relative to the emitter, and the direction that spawn multiplies by
// speed. Shapes that set no direction launch straight up along y.
struct Launch {
    Vec3 offset{};
    Vec3 direction{0, 1, 0};
};

// Shapes consume different numbers of random values, from none for Point to three for Sphere, Cone
// and Box. spawn draws speed, lifetime and spin from the same state afterwards, so altering a
// count or order here changes those as well.
Launch draw_shape(const EmitterShape& shape, std::uint32_t& rng) {
    return std::visit(
        [&rng](const auto& s) -> Launch {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Point>) {
                return {};
            } else if constexpr (std::is_same_v<S, Sphere> || std::is_same_v<S, Hemisphere>) {
                // Separate declarators run left to right, which fixes which value each name
                // receives. Function arguments would give no such order.
                float u1 = next_random(rng), u2 = next_random(rng), u3 = next_random(rng);
                // A uniform height gives directions spread evenly over the sphere. With u1 at
                // 0.75, y is 0.5 and the horizontal radius is about 0.866.
                float y = std::fma(2.0f, u1, -1.0f);
                if constexpr (std::is_same_v<S, Hemisphere>) y = std::fabs(y);
                float r = std::sqrt(base::max_ignore_nan(1.0f - y * y, 0.0f));
                float phi = two_pi * u2;
                Vec3 d{r * std::cos(phi), y, r * std::sin(phi)};
                // Distance is linear in u3, so half the particles start within half the radius and
                // the centre is denser. The offset follows the launch direction, so particles move
                // outward at positive speed.
                float reach = u3 * s.radius;
                return {{d[0] * reach, d[1] * reach, d[2] * reach}, d};
            } else if constexpr (std::is_same_v<S, Cone>) {
                float u1 = next_random(rng), u2 = next_random(rng), u3 = next_random(rng);
                // The square root spreads points evenly over the base: u3 below 0.25 lands within
                // half the radius, which is a quarter of the area.
                float rho = std::sqrt(u3) * s.radius;
                float phi = two_pi * u2;
                // The angle is the largest tilt from the y axis, in degrees: an angle of 30 with
                // u1 at 0.25 tilts by 15. Offset and tilt share phi, so particles lean away from
                // the axis on the side where they start.
                float theta = std::sqrt(u1) * s.angle * degrees_to_radians;
                Vec3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (length > 0.000001f) d = {d[0] / length, d[1] / length, d[2] / length};
                return {{rho * std::cos(phi), 0, rho * std::sin(phi)}, d};
            } else if constexpr (std::is_same_v<S, Box>) {
                float u1 = next_random(rng), u2 = next_random(rng), u3 = next_random(rng);
                // Centred on the emitter: with a size of 4, a random value of 0.75 gives an offset
                // of 1.
                return {{(u1 - 0.5f) * s.size[0], (u2 - 0.5f) * s.size[1], (u3 - 0.5f) * s.size[2]}};
            } else if constexpr (std::is_same_v<S, Disc>) {
                float u1 = next_random(rng), u2 = next_random(rng);
                float phi = two_pi * u1;
                float rho = std::sqrt(u2) * s.radius;
                return {{rho * std::cos(phi), 0, rho * std::sin(phi)}};
            } else if constexpr (std::is_same_v<S, Ring>) {
                float phi = two_pi * next_random(rng);
                return {{s.radius * std::cos(phi), 0, s.radius * std::sin(phi)}};
            } else if constexpr (std::is_same_v<S, Line>) {
                return {{(next_random(rng) - 0.5f) * s.length, 0, 0}};
            } else {
                // The remaining case, a flat rectangle in the xz plane. A new shape type without
                // its own branch would also land here.
                float u1 = next_random(rng), u2 = next_random(rng);
                return {{(u1 - 0.5f) * s.size[0], 0, (u2 - 0.5f) * s.size[1]}};
            }
        },
        shape);
}

float between(const std::array<float, 2>& range, float u) { return std::fma(range[1] - range[0], u, range[0]); }

std::size_t capacity(const ParticleEffect& effect) {
    return static_cast<std::size_t>(std::min(effect.max_particles, particle_limit));
}

// Whole particles owed by an accumulator after adding `amount`; the fraction stays behind. A count
// that is not finite owes nothing and clears the accumulator, which would otherwise stay NaN.
std::uint32_t owed(float& accumulator, float per_second, float dt, std::size_t cap) {
    // At 50 per second, a dt of 0.03 and 0.75 left over give 2.25, so 2 particles are owed and
    // 0.25 stays.
    float a = std::fma(per_second, dt, accumulator);
    if (!std::isfinite(a)) {
        accumulator = 0;
        return 0;
    }
    float n = std::floor(a);
    accumulator = a - n;
    // The cut is applied after the fraction was stored, so particles beyond the cap are forgotten
    // instead of being spawned in later steps.
    float clamped = base::min_ignore_nan(base::max_ignore_nan(n, 0.0f), static_cast<float>(cap));
    return base::saturating_cast<std::uint32_t>(clamped);
}

// 0 when the span is too short to divide by.
float fraction(float life, float t0, float t1) {
    float span = t1 - t0;
    return span > 0.000001f ? (life - t0) / span : 0.0f;
}

float clamp_life(float value) {
    // std::clamp hands NaN back unchanged, so it has to be caught first.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

// A xorshift generator. A state of 0 would stay 0 forever, so callers must seed it with something
// else.
float next_random(std::uint32_t& state) {
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    // The top 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to 1.
    // A state of 1 becomes 270369, which yields 1056 / 16777216.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

namespace {

// The sampling rule for curves and gradients alike, over entries sorted by t; inlined into the
// per-particle loop, which keeps the entries in locals that its stores cannot alias.
template <class Value, class Lerp>
[[gnu::always_inline]] inline Value sample_entries(std::span<const std::pair<float, Value>> entries,
                                                   const Value& none, float life, Lerp lerp) {
    if (entries.empty()) return none;
    // Values are held flat outside the first and last entries, not extrapolated.
    if (life <= entries.front().first) return entries.front().second;
    if (life >= entries.back().first || entries.size() == 1) return entries.back().second;
    // The first entry k >= 1 with life <= its t; none (0) means the last entry holds.
    std::size_t k = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (life <= entries[i].first) {
            k = i;
            break;
        }
    }
    // Reached when life is NaN, since that fails each comparison above.
    if (k == 0) return entries.back().second;
    // With entries at 0, 0.5 and 1, a life of 0.6 picks k = 2 and gives a fraction of 0.2.
    float f = fraction(life, entries[k - 1].first, entries[k].first);
    return lerp(entries[k - 1].second, entries[k].second, f);
}

float lerp_value(float a, float b, float f) {
    return std::fma(b - a, f, a);
}

Rgba lerp_color(const Rgba& a, const Rgba& b, float f) {
    Rgba out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = std::fma(b[i] - a[i], f, a[i]);
    return out;
}

} // namespace

float sample(const Curve& curve, float life) {
    return sample_entries(std::span<const std::pair<float, float>>(curve.keys), 1.0f, life, lerp_value);
}

Rgba sample(const Gradient& gradient, float life) {
    return sample_entries(std::span<const std::pair<float, Rgba>>(gradient.stops), Rgba{1, 1, 1, 1}, life,
                          lerp_color);
}

void Emitter::spawn(const ParticleEffect& effect, const Vec3& origin) {
    // Checked before any random draw, so a full emitter does not advance its random state.
    if (particles.size() >= capacity(effect)) return;
    Launch launch = draw_shape(effect.shape, rng);
    float speed = between(effect.speed, next_random(rng));
    // The lower bound keeps the division by lifetime in render_to away from 0.
    float lifetime = base::max_ignore_nan(between(effect.lifetime, next_random(rng)), 0.01f);
    float spin = between(effect.spin, next_random(rng));
    Particle p;
    for (std::size_t i = 0; i < 3; ++i) {
        p.position[i] = origin[i] + launch.offset[i];
        p.velocity[i] = launch.direction[i] * speed;
    }
    p.lifetime = lifetime;
    p.spin = spin;
    particles.push_back(p);
}

// Spawning comes before movement, so new particles are already aged and moved by the full dt in
// the step that creates them.
void Emitter::update(const ParticleEffect& effect, float dt, const Vec3& origin, const Vec3& velocity,
                     const Vec3& wind) {
    const float previous = time;
    time += dt;
    if (emitting) {
        const std::size_t cap = capacity(effect);
        // Spawns past the cap do nothing, so a count is cut to the free room before looping.
        auto spawn_many = [&](std::uint64_t count) {
            // Registering a smaller effect under the same name can leave more particles than the
            // cap, and the test stops the unsigned subtraction from wrapping. With a cap of 100
            // and 95 alive, a burst of 20 spawns 5.
            std::uint64_t room = cap > particles.size() ? cap - particles.size() : 0;
            for (std::uint64_t i = 0, n = std::min(count, room); i < n; ++i) spawn(effect, origin);
        };
        if (previous == 0 && effect.burst != 0) spawn_many(effect.burst);
        if (effect.rate > 0) spawn_many(owed(rate_accumulator, effect.rate, dt, cap));
        if (effect.rate_distance > 0) {
            // The caller's velocity turns a per-distance rate into a per-second one: 2 per unit at
            // speed 5 owes 10 per second.
            float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
            spawn_many(owed(distance_accumulator, effect.rate_distance * speed, dt, cap));
        }
        // Tested after spawning, so the step that reaches the duration still emits in full.
        if (!effect.looping && effect.duration <= time) emitting = false;
    }
    // Drag 2 over a dt of 0.1 keeps 0.8 of the velocity. The floor at 0 makes heavy drag or a long
    // step stop a particle instead of reversing it.
    const float damp = base::max_ignore_nan(std::fma(-effect.drag, dt, 1.0f), 0.0f);
    Vec3 pull{};
    for (std::size_t i = 0; i < 3; ++i) pull[i] = effect.gravity[i] + wind[i];
    for (std::size_t index = 0; index < particles.size();) {
        Particle& p = particles[index];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last particle fills the gap and index stays put, because that particle has not
            // been stepped yet. This makes removal cheap but does not preserve order.
            p = particles.back();
            particles.pop_back();
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // Velocity is updated first and the position uses the new value, so swapping these two
            // lines changes the motion.
            p.velocity[i] = (p.velocity[i] + pull[i] * dt) * damp;
            p.position[i] += p.velocity[i] * dt;
        }
        p.rotation = std::fma(p.spin, dt, p.rotation);
        ++index;
    }
}

// Writes one entry per live particle starting at write, so the caller must have made room for
// particles.size() entries.
void Emitter::render_to(const ParticleEffect& effect, ParticleRender* write) const {
    const std::span<const std::pair<float, Rgba>> stops(effect.color.stops);
    const std::span<const std::pair<float, float>> keys(effect.size.keys);
    const Rgba tint_copy = tint;
    for (const Particle& p : particles) {
        ParticleRender& r = *write++;
        r.life = clamp_life(p.age / p.lifetime);
        const Rgba c = sample_entries(stops, Rgba{1, 1, 1, 1}, r.life, lerp_color);
        for (std::size_t i = 0; i < 4; ++i)
            r.color[i] = c[i] * tint_copy[i];
        r.position = p.position;
        r.size = sample_entries(keys, 1.0f, r.life, lerp_value);
        r.rotation = p.rotation;
    }
}

void ParticleSystem::register_effect(std::string_view name, const ParticleEffect& effect) {
    // Active emitters look their effect up by name on each update, so replacing an entry also
    // changes emitters already running.
    effects_.insert_or_assign(std::string(name), effect);
}

std::uint64_t ParticleSystem::spawn(std::string_view name, const Vec3& position) {
    return spawn_tinted(name, position, {1, 1, 1, 1});
}

std::uint64_t ParticleSystem::spawn_tinted(std::string_view name, const Vec3& position, const Rgba& tint) {
    std::uint64_t id = next_id_++;
    // An unknown name still uses up an id but creates no emitter and leaves the seed alone, so
    // later emitters get the same random sequences as without the call.
    if (!effects_.contains(name)) return id;
    seed_ = seed_ * 1664525u + 1013904223u;
    ActiveEmitter active;
    active.effect = std::string(name);
    active.emitter.tint = tint;
    // Setting the lowest bit rules out the 0 state in which next_random would be stuck.
    active.emitter.rng = seed_ | 1u;
    active.id = id;
    active.position = position;
    emitters_.push_back(std::move(active));
    return id;
}

// Velocity does not move the emitter; it only feeds distance-based spawning, so the caller must
// supply each new position. An id whose emitter has ended is ignored.
void ParticleSystem::set_emitter_motion(std::uint64_t id, const Vec3& position, const Vec3& velocity) {
    for (ActiveEmitter& e : emitters_) {
        if (e.id == id) {
            e.position = position;
            e.velocity = velocity;
            return;
        }
    }
}

void ParticleSystem::update(float dt) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        ActiveEmitter& e = emitters_[i];
        auto found = effects_.find(e.effect);
        if (found == effects_.end()) continue;
        e.emitter.update(found->second, dt, e.position, e.velocity, wind);
        // An emitter that has stopped emitting stays until its last particle dies.
        if (!e.emitter.emitting && e.emitter.particles.empty()) continue;
        // Survivors slide down in order: if the second of three ends, the third moves to slot 1
        // and the list shrinks to 2. Skipping equal indices avoids moving an emitter onto itself.
        if (kept != i) emitters_[kept] = std::move(e);
        ++kept;
    }
    emitters_.resize(kept);
}

std::vector<EffectDraw> ParticleSystem::collect() const {
    std::vector<EffectDraw> draws;
    collect_into(draws);
    return draws;
}

void ParticleSystem::collect_into(std::vector<EffectDraw>& draws) const {
    // The previous frame's lists are reused as they are: each is sized once to its draw's total
    // and overwritten, so only growth costs a fill.
    std::vector<std::vector<ParticleRender>> spare;
    for (EffectDraw& d : draws) spare.push_back(std::move(d.particles));
    draws.clear();
    if (emitters_.empty() || effects_.empty()) return;
    // One draw per registered effect that has an emitter, in order of first appearance.
    std::map<std::string_view, std::size_t> index;
    // Remembers each emitter's effect and draw index for the second pass. A null effect marks an
    // emitter whose name is not registered.
    std::vector<std::pair<const ParticleEffect*, std::size_t>> slots(emitters_.size(), {nullptr, 0});
    std::vector<std::size_t> totals;
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        const ActiveEmitter& e = emitters_[i];
        auto found = effects_.find(e.effect);
        if (found == effects_.end()) continue;
        const ParticleEffect& effect = found->second;
        // The proposed index is right only because a new entry is followed by exactly one
        // push_back to draws. The key views the name held in effects_, which outlives this call.
        auto [slot, added] = index.try_emplace(found->first, draws.size());
        if (added) {
            std::vector<ParticleRender> list;
            if (!spare.empty()) {
                list = std::move(spare.back());
                spare.pop_back();
            }
            draws.push_back(EffectDraw{effect.texture, std::move(list), effect.sheet, effect.blend});
            totals.push_back(0);
        }
        slots[i] = {&effect, slot->second};
        totals[slot->second] += e.emitter.particles.size();
    }
    // All lists reach their final size before the next loop takes pointers into them.
    for (std::size_t d = 0; d < draws.size(); ++d) draws[d].particles.resize(totals[d]);
    std::vector<std::size_t> filled(draws.size(), 0);
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        const auto [effect, d] = slots[i];
        if (!effect) continue;
        // Emitters of one effect write back to back: with 3 and 5 particles they start at 0 and 3
        // in a list of 8.
        emitters_[i].emitter.render_to(*effect, draws[d].particles.data() + filled[d]);
        filled[d] += emitters_[i].emitter.particles.size();
    }
}

} // namespace simple_particles::effect
