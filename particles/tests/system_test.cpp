// The particle simulation to the last bit: generator, seeding, draws per shape, emission, the cap,
// removal, sampling and grouping.
#include "particles/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace simple_particles::effect;

// Checks the simulation by redoing its arithmetic in the same float operations and comparing
// exactly, so even a reordered multiplication counts as a change. Some tests drive a bare Emitter
// through spawn and update; others go through ParticleSystem for ids, seeding, grouping and
// removal. The constant below is the generator state of a system's first emitter. Tests step a
// copy of it with next_random to predict the values a spawn will use and to count how many it
// took.
constexpr std::uint32_t first_emitter_state = 1015568749; // (1 * 1664525 + 1013904223) | 1

// Emits nothing by itself, so a test sets just the rate or burst it wants to see. The raised limit
// keeps the cap out of the way of tests that are not about it.
ParticleEffect quiet_effect() {
    ParticleEffect e;
    e.max_particles = 1000;
    return e;
}

// Division by 2 to the 24th is exact for a 24-bit integer, so the expected draws carry no rounding
// of their own.
float u24(std::uint32_t top_bits) { return static_cast<float>(top_bits) / 16777216.0f; }

TEST(ParticleSystem, ids_seeding_and_generator) {
    ParticleSystem system;
    EXPECT_EQ(system.spawn("none", {0, 0, 0}), 1u);
    EXPECT_EQ(system.spawn("none", {0, 0, 0}), 2u);
    EXPECT_TRUE(system.emitters().empty());
    system.register_effect("fx", quiet_effect());
    EXPECT_EQ(system.spawn("fx", {1, 2, 3}), 3u);
    EXPECT_EQ(system.spawn_tinted("fx", {0, 0, 0}, {0.5f, 1, 1, 1}), 4u);
    ASSERT_EQ(system.emitters().size(), 2u);
    // The two spawns of an unknown name used up ids 1 and 2 but no seed: the emitter with id 3
    // still gets the first state.
    EXPECT_EQ(system.emitters()[0].emitter.rng, first_emitter_state);
    EXPECT_EQ(system.emitters()[1].emitter.rng, 1586005467u);
    EXPECT_EQ(system.emitters()[0].position, (Vec3{1, 2, 3}));
    EXPECT_EQ(system.emitters()[1].emitter.tint[0], 0.5f);

    std::uint32_t state = first_emitter_state;
    // A draw is taken from the state after the step. 3273241951 shifted right by 8 bits is
    // 12786101, the numerator of the first value.
    const std::pair<std::uint32_t, float> draws[] = {
        {3273241951u, u24(12786101)}, {1140318022u, u24(4454367)}, {3153537641u, u24(12318506)}};
    for (const auto& [next_state, value] : draws) {
        EXPECT_EQ(next_random(state), value);
        EXPECT_EQ(state, next_state);
    }
}

// Each shape takes its own draws first, then speed, lifetime and spin, in that order.
TEST(ParticleSystem, draws_per_shape) {
    struct Row {
        EmitterShape shape;
        // Also the index of the speed draw, as speed, lifetime and spin follow directly after the
        // shape's own draws.
        int shape_draws;
        // offset and direction from the shape draws u[0..2]
        std::function<std::pair<Vec3, Vec3>(const float* u)> expect;
    };
    const Row rows[] = {
        {Point{}, 0, [](const float*) { return std::pair{Vec3{0, 0, 0}, Vec3{0, 1, 0}}; }},
        {Sphere{2}, 3,
         [](const float* u) {
             // The fused multiply-add rounds once, where 2 * u - 1 written out could round twice
             // and differ in the last bit. The maximum keeps a slightly negative rounding result
             // out of the square root.
             float y = std::fma(2.0f, u[0], -1.0f), r = std::sqrt(std::max(1.0f - y * y, 0.0f));
             float phi = 6.2831855f * u[1];
             Vec3 d{r * std::cos(phi), y, r * std::sin(phi)};
             // The distance is linear in the draw, with no root taken, unlike the cone and the
             // disc.
             float k = u[2] * 2;
             return std::pair{Vec3{d[0] * k, d[1] * k, d[2] * k}, d};
         }},
        {Hemisphere{2}, 3,
         [](const float* u) {
             // The absolute value folds the lower half upwards: a draw of 0.25 gives -0.5 and then
             // 0.5.
             float y = std::fabs(std::fma(2.0f, u[0], -1.0f)), r = std::sqrt(std::max(1.0f - y * y, 0.0f));
             float phi = 6.2831855f * u[1];
             Vec3 d{r * std::cos(phi), y, r * std::sin(phi)};
             float k = u[2] * 2;
             return std::pair{Vec3{d[0] * k, d[1] * k, d[2] * k}, d};
         }},
        {Cone{0.5f, 30}, 3,
         [](const float* u) {
             // The angle phi serves both the start point on the base and the direction, so a
             // particle leans outwards on the side where it starts. The draws are not used in
             // order: u[2] sets the base radius and u[0] the tilt.
             float phi = 6.2831855f * u[1], rho = std::sqrt(u[2]) * 0.5f;
             // Converts degrees to radians from left to right. Folding the two constants together
             // first could change the last bit.
             float theta = std::sqrt(u[0]) * 30.0f * 0.017453292f;
             Vec3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
             // The direction is already close to unit length, but dividing by the computed length
             // still moves last bits and has to be repeated here.
             float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
             return std::pair{Vec3{rho * std::cos(phi), 0, rho * std::sin(phi)},
                              Vec3{d[0] / len, d[1] / len, d[2] / len}};
         }},
        {Box{{1, 2, 4}}, 3,
         [](const float* u) {
             // Draws lie in [0, 1), so each axis covers half the box size to either side of the
             // origin.
             return std::pair{Vec3{(u[0] - 0.5f) * 1, (u[1] - 0.5f) * 2, (u[2] - 0.5f) * 4}, Vec3{0, 1, 0}};
         }},
        {Disc{3}, 2,
         [](const float* u) {
             // The root spreads particles evenly over the area; without it they would crowd
             // towards the centre.
             float phi = 6.2831855f * u[0], rho = std::sqrt(u[1]) * 3;
             return std::pair{Vec3{rho * std::cos(phi), 0, rho * std::sin(phi)}, Vec3{0, 1, 0}};
         }},
        {Ring{3}, 1,
         [](const float* u) {
             float phi = 6.2831855f * u[0];
             return std::pair{Vec3{3 * std::cos(phi), 0, 3 * std::sin(phi)}, Vec3{0, 1, 0}};
         }},
        {Line{4}, 1, [](const float* u) { return std::pair{Vec3{(u[0] - 0.5f) * 4, 0, 0}, Vec3{0, 1, 0}}; }},
        {Rect{{2, 6}}, 2,
         [](const float* u) { return std::pair{Vec3{(u[0] - 0.5f) * 2, 0, (u[1] - 0.5f) * 6}, Vec3{0, 1, 0}}; }},
    };
    for (const Row& row : rows) {
        ParticleEffect effect = quiet_effect();
        effect.shape = row.shape;
        effect.speed = {1, 3};
        effect.lifetime = {2, 1}; // minimum above maximum still lands between them
        effect.spin = {-1, 1};
        Emitter emitter;
        emitter.rng = first_emitter_state;
        // Six are enough: at most three for the shape and three for speed, lifetime and spin.
        float u[6];
        std::uint32_t state = emitter.rng;
        // Steps a copy, so the emitter still starts from the same state when it spawns.
        for (float& v : u) v = next_random(state);
        emitter.spawn(effect, {10, 20, 30});
        ASSERT_EQ(emitter.particles.size(), 1u);
        const Particle& p = emitter.particles[0];
        auto [offset, dir] = row.expect(u);
        int k = row.shape_draws;
        // The speed range 1 to 3 is written as minimum plus width times draw, here 1 + 2 * u.
        float speed = std::fma(2.0f, u[k], 1.0f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p.position[i], (Vec3{10, 20, 30}[i] + offset[i])) << row.shape.index() << " axis " << i;
            EXPECT_EQ(p.velocity[i], dir[i] * speed) << row.shape.index() << " axis " << i;
        }
        // With the range given as 2 to 1 the width is -1, so a draw of 0.25 gives a lifetime of
        // 1.75.
        EXPECT_EQ(p.lifetime, std::fma(-1.0f, u[k + 1], 2.0f));
        EXPECT_EQ(p.spin, std::fma(2.0f, u[k + 2], -1.0f));
        EXPECT_EQ(p.age, 0.0f);
        EXPECT_EQ(p.rotation, 0.0f);
        std::uint32_t after = first_emitter_state;
        for (int i = 0; i < k + 3; ++i) (void)next_random(after);
        // Catches a draw whose result goes unused as well as a missing one; either would shift the
        // particles that follow.
        EXPECT_EQ(emitter.rng, after) << "draw count of shape " << row.shape.index();
    }
}

TEST(ParticleSystem, burst_cap_duration_and_removal_of_the_emitter) {
    ParticleEffect effect = quiet_effect();
    effect.burst = 10;
    effect.max_particles = 4;
    effect.looping = false;
    effect.duration = 1;
    effect.lifetime = {1.5f, 1.5f};
    ParticleSystem system;
    system.register_effect("b", effect);
    system.spawn("b", {0, 0, 0});
    system.update(0.1f);
    // Refers into the system's list, so it must not be read once the loop below has removed the
    // emitter.
    const Emitter& e = system.emitters().at(0).emitter;
    EXPECT_EQ(e.particles.size(), 4u);
    std::uint32_t after = first_emitter_state;
    // A point shape draws nothing for itself, which leaves three draws for each of the four
    // accepted particles.
    for (int i = 0; i < 4 * 3; ++i) (void)next_random(after);
    EXPECT_EQ(e.rng, after); // no draws for the six refused spawns
    // Emission stops in the step that brings time to 1 (ten steps of 0.1 sum to just above 1);
    // the emitter goes in the step in which its last particles expire.
    int steps = 1, stop_step = 0;
    std::size_t alive_before_removal = 0;
    // The bound of 100 steps turns an emitter that is not removed into a failed check instead of
    // an endless loop.
    while (!system.emitters().empty() && steps < 100) {
        // Taken before the step, so after the loop it holds the count from just before the
        // removal.
        alive_before_removal = system.emitters()[0].emitter.particles.size();
        system.update(0.1f);
        ++steps;
        if (!system.emitters().empty() && !system.emitters()[0].emitter.emitting && stop_step == 0) {
            stop_step = steps;
        }
    }
    // The count includes the update before the loop, so this is the tenth step of 0.1.
    EXPECT_EQ(stop_step, 10);
    EXPECT_GT(steps, stop_step);
    // All four were born in the first step with the same lifetime of 1.5, so they expire together,
    // well after emission stopped at 1.
    EXPECT_EQ(alive_before_removal, 4u);
}

TEST(ParticleSystem, burst_fires_again_while_time_stays_zero) {
    ParticleEffect effect = quiet_effect();
    effect.burst = 2;
    Emitter e;
    e.update(effect, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    e.update(effect, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(e.particles.size(), 4u);
    // The burst depends on the time at the start of the step. That is still 0 here, so it fires a
    // third time, and the next step starts at 0.01 and adds nothing: 2 + 2 + 2 is 6.
    e.update(effect, 0.01f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    e.update(effect, 0.01f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(e.particles.size(), 6u);
}

TEST(ParticleSystem, rate_and_distance_accumulate_fractions) {
    ParticleEffect effect = quiet_effect();
    effect.rate = 10;
    Emitter e;
    // Each step owes 10 * 0.016 = 0.16 of a particle. Six steps make 0.96, still short of one; the
    // seventh makes 1.12 and spawns it.
    for (int step = 1; step <= 6; ++step) {
        e.update(effect, 0.016f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        EXPECT_TRUE(e.particles.empty()) << step;
    }
    e.update(effect, 0.016f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(e.particles.size(), 1u);

    ParticleEffect moving = quiet_effect();
    moving.rate_distance = 2;
    moving.lifetime = {100, 100};
    Emitter d;
    d.update(moving, 0.5f, {0, 0, 0}, {3, 0, 4}, {0, 0, 0}); // 2 per unit x 5 units/s x 0.5 s
    EXPECT_EQ(d.particles.size(), 5u);
    // Exactly five were owed and taken, so no fraction stays behind.
    EXPECT_EQ(d.distance_accumulator, 0.0f);
    // Standing still adds no distance, however much time passes.
    d.update(moving, 0.5f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(d.particles.size(), 5u);
}

// A file may ask for any count; the simulation keeps every emitter within its limits.
TEST(ParticleSystem, counts_from_a_file_are_bounded) {
    ParticleEffect effect = ParticleEffect::parse("max_particles 99999999999\n# emit\nrate inf\n# life\nlifetime 50");
    Emitter e;
    // The rate is infinite, so the amount owed is infinite too. Nothing spawns and the accumulator
    // returns to 0; subtracting infinity from infinity would have left NaN there for good.
    e.update(effect, 0.016f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(e.particles.empty());
    EXPECT_EQ(e.rate_accumulator, 0.0f);
    effect.rate = 60;
    e.update(effect, 0.5f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    // 60 a second for half a second, starting from a clean accumulator.
    EXPECT_EQ(e.particles.size(), 30u); // the accumulator was not left NaN

    ParticleEffect distance = effect;
    // The copy brought the rate of 60 along, which would spawn particles of its own here.
    distance.rate = 0;
    distance.rate_distance = 1;
    Emitter d;
    const float inf = std::numeric_limits<float>::infinity();
    d.update(distance, 0.016f, {0, 0, 0}, {inf, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(d.particles.empty());
    EXPECT_EQ(d.distance_accumulator, 0.0f);

    ParticleEffect burst = ParticleEffect::parse("max_particles 99999999999\n# emit\nburst 4294967295");
    Emitter b;
    b.update(burst, 0.016f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    // Both the burst and the file's own maximum exceed the limit, so the built-in cap decides.
    EXPECT_EQ(b.particles.size(), particle_limit);
    // The cap belongs to the simulation; the effect keeps the number from the file and writes it
    // back.
    EXPECT_EQ(burst.text().find("max_particles 99999999999\n") != std::string::npos, true);
}

TEST(ParticleSystem, lifetime_floor_drag_and_cone_axis) {
    ParticleEffect effect = quiet_effect();
    effect.lifetime = {0, 0};
    // An angle of 0 leaves the cone no spread. The direction is straight up with x and z exactly
    // 0, wherever on the base the particle starts.
    effect.shape = Cone{1, 0};
    effect.speed = {2, 5};
    Emitter e;
    for (int i = 0; i < 5; ++i) e.spawn(effect, {0, 0, 0});
    for (const Particle& p : e.particles) {
        // A lifetime of 0 is raised to 0.01, which also keeps age / lifetime from dividing by
        // zero.
        EXPECT_EQ(p.lifetime, 0.01f);
        EXPECT_EQ(p.velocity[0], 0.0f);
        EXPECT_EQ(p.velocity[2], 0.0f);
        EXPECT_GT(p.velocity[1], 0.0f);
    }
    // A particle whose life does not exceed the step is gone before anyone sees it.
    e.update(effect, 0.01f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(e.particles.empty());

    ParticleEffect dragged = quiet_effect();
    dragged.drag = 10;
    dragged.gravity = {0, -9.8f, 0};
    dragged.lifetime = {5, 5};
    dragged.speed = {3, 3};
    Emitter d;
    d.spawn(dragged, {0, 0, 0});
    // Drag times step is 10 * 0.1, and since 0.1f lies just above 0.1 the factor 1 - drag * dt
    // comes out slightly negative. It has to be held at 0, or the velocity would turn round
    // instead of stopping.
    d.update(dragged, 0.1f, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(d.particles[0].velocity, (Vec3{0, 0, 0}));
    // The particle started at speed 3, so an unmoved position shows that the velocity is updated
    // before it is applied.
    EXPECT_EQ(d.particles[0].position, (Vec3{0, 0, 0}));
}

TEST(ParticleSystem, integration_and_removal_by_moving_the_last) {
    ParticleEffect effect = quiet_effect();
    effect.gravity = {0, -2, 0};
    effect.drag = 0.5f;
    Emitter e;
    auto particle = [](float x, float lifetime) {
        Particle p;
        p.position = {x, 0, 0};
        p.velocity = {1, 2, 3};
        p.lifetime = lifetime;
        p.spin = 2;
        p.rotation = 0.25f;
        return p;
    };
    // The x position numbers the particles. Numbers 0 and 2 live for 0.05, less than the step of
    // 0.1, and must go.
    e.particles = {particle(0, 0.05f), particle(1, 1), particle(2, 0.05f), particle(3, 1), particle(4, 1)};
    const float dt = 0.1f;
    const Vec3 wind{0.5f, 0, -1};
    e.update(effect, dt, {0, 0, 0}, {0, 0, 0}, wind);
    // 0 expires and takes 4; 4 stays; 2 expires and takes 3.
    ASSERT_EQ(e.particles.size(), 3u);
    EXPECT_EQ(e.particles[0].lifetime, 1.0f);
    // 1 - 0.5 * 0.1, about 0.95.
    float damp = std::fma(-0.5f, dt, 1.0f);
    // Gravity and wind added by component: 0 + 0.5, -2 + 0 and 0 - 1.
    const Vec3 pull{0.5f, -2, -1};
    Vec3 v{}, pos{};
    for (int i = 0; i < 3; ++i) {
        // Order matters to the result: the pull is added first, then the sum is damped, and the
        // position moves by the new velocity.
        v[i] = (Vec3{1, 2, 3}[i] + pull[i] * dt) * damp;
        pos[i] = v[i] * dt;
    }
    // Slot 0 now holds particle 4, which started at x 4.
    pos[0] += 4;
    EXPECT_EQ(e.particles[0].velocity, v);
    EXPECT_EQ(e.particles[0].position, pos);
    EXPECT_EQ(e.particles[0].rotation, std::fma(2.0f, dt, 0.25f));
    // The particle moved into the gap is advanced once in the same step, neither skipped nor done
    // twice.
    EXPECT_EQ(e.particles[0].age, dt);
    EXPECT_EQ(e.particles[1].position[0], 1 + v[0] * dt);
    EXPECT_EQ(e.particles[2].position[0], 3 + v[0] * dt);
}

TEST(ParticleSystem, sampling_curves_and_gradients) {
    // Two entries at 0.6 make a jump from 3 to 7: lives up to and including 0.6 see the 3, lives
    // beyond it start from the 7.
    Curve c{{{0.2f, 1}, {0.6f, 3}, {0.6f, 7}, {1, 5}}};
    EXPECT_EQ(sample(c, -1), 1);
    EXPECT_EQ(sample(c, 0.2f), 1);
    // Halfway from 0.2 to 0.6, so about 2. Lives outside the curve take the nearest end value
    // without extrapolation.
    EXPECT_EQ(sample(c, 0.4f), std::fma(2.0f, (0.4f - 0.2f) / (0.6f - 0.2f), 1.0f));
    EXPECT_EQ(sample(c, 0.6f), 3);        // the first entry at or after L
    EXPECT_EQ(sample(c, 0.8f), std::fma(-2.0f, (0.8f - 0.6f) / (1 - 0.6f), 7.0f));
    EXPECT_EQ(sample(c, 2), 5);
    EXPECT_EQ(sample(Curve{}, 0.5f), 1);
    EXPECT_EQ(sample(Curve{{{0.5f, 4}}}, 0.1f), 4);
    // The first two entries lie 0.0000005 apart. Interpolating at 0.0000004 would give about 7.4,
    // but so short a span returns its earlier value.
    Curve tight{{{0, 1}, {0.0000005f, 9}, {1, 9}}};
    EXPECT_EQ(sample(tight, 0.0000004f), 1); // a span too short to divide by
    Gradient g = Gradient::linear({1, 0, 0, 1}, {0, 0, 1, 0});
    EXPECT_EQ(sample(g, 0.25f), (Rgba{0.75f, 0, 0.25f, 0.75f}));
    EXPECT_EQ(sample(Gradient{}, 0.5f), (Rgba{1, 1, 1, 1}));
}

TEST(ParticleSystem, collect_groups_by_effect) {
    ParticleEffect a = quiet_effect();
    a.texture = "grid";
    a.sheet = {4, 4};
    a.blend = BlendMode::Additive;
    a.burst = 2;
    a.lifetime = {2, 2};
    a.color = Gradient::linear({1, 1, 1, 1}, {0, 0, 0, 0});
    ParticleEffect b = a;
    b.burst = 0;
    ParticleSystem system;
    EXPECT_TRUE(system.collect().empty());
    system.register_effect("a", a);
    system.register_effect("b", b);
    // The emitters run in the order a, b, a, so the two that share a draw are not neighbours in
    // the list.
    system.spawn_tinted("a", {0, 0, 0}, {0.5f, 1, 1, 1});
    system.spawn("b", {0, 0, 0});
    system.spawn("a", {0, 0, 0});
    system.update(0.5f);
    auto draws = system.collect();
    ASSERT_EQ(draws.size(), 2u);
    std::size_t sizes[2] = {draws[0].particles.size(), draws[1].particles.size()};
    // Sorted because the order of the draws is not part of what is checked.
    std::sort(std::begin(sizes), std::end(sizes));
    EXPECT_EQ(sizes[0], 0u); // b's emitter lives with no particles
    EXPECT_EQ(sizes[1], 4u); // both emitters of a share one draw
    for (const EffectDraw& d : draws) {
        EXPECT_EQ(d.texture, "grid");
        EXPECT_EQ(d.sheet, (std::array<std::uint32_t, 2>{4, 4}));
        EXPECT_EQ(d.blend, BlendMode::Additive);
        for (const ParticleRender& r : d.particles) {
            // The burst particles have aged 0.5 of their 2 seconds. The gradient falls from 1 to
            // 0, so untinted channels stand at 0.75.
            EXPECT_EQ(r.life, 0.25f);
            EXPECT_EQ(r.size, 0.2f);
            EXPECT_EQ(r.color[1], 0.75f);
        }
    }
    auto& full = draws[0].particles.empty() ? draws[1] : draws[0];
    // The tint multiplies the sampled colour: 0.75 * 0.5 is 0.375.
    EXPECT_EQ(full.particles[0].color[0], 0.75f * 0.5f); // the tinted emitter came first
    // Each burst gave two particles, so index 2 is the first one of the untinted emitter.
    EXPECT_EQ(full.particles[2].color[0], 0.75f);
}

TEST(ParticleSystem, collecting_into_last_frames_lists_gives_what_a_fresh_collect_gives) {
    // Counts rise and fall from frame to frame, two emitters share a draw, and b's emitter ends,
    // so the reused lists grow, shrink and change hands.
    ParticleEffect a = quiet_effect();
    a.rate = 400;
    a.lifetime = {0.05f, 0.6f};
    a.speed = {1, 2};
    a.size.keys = {{0.0f, 0.1f}, {0.5f, 0.3f}, {1.0f, 0.0f}};
    a.color = Gradient::linear({1, 0.5f, 0.25f, 1}, {0, 0, 1, 0});
    ParticleEffect b = a;
    b.texture = "spark";
    b.looping = false;
    // Emission ends at 0.3 seconds and the longest life is 0.6, so this emitter is gone by about
    // frame 54 of 90 and the later frames run without its draw.
    b.duration = 0.3f;
    ParticleSystem system;
    system.register_effect("a", a);
    system.register_effect("b", b);
    system.spawn("a", {0, 0, 0});
    system.spawn_tinted("b", {1, 0, 0}, {0.5f, 0.5f, 1, 1});
    system.spawn("a", {0, 1, 0});
    // Kept outside the loop on purpose: each frame collects over whatever the previous one left.
    std::vector<EffectDraw> reused;
    for (int frame = 0; frame < 90; ++frame) {
        system.update(1.0f / 60.0f);
        system.collect_into(reused);
        const auto fresh = system.collect();
        ASSERT_EQ(reused.size(), fresh.size()) << "frame " << frame;
        for (std::size_t d = 0; d < fresh.size(); ++d) {
            EXPECT_EQ(reused[d].texture, fresh[d].texture);
            ASSERT_EQ(reused[d].particles.size(), fresh[d].particles.size()) << "frame " << frame;
            // Compares bits, so it also tells 0 from -0 and would accept equal NaNs, which a float
            // comparison would not.
            EXPECT_EQ(std::memcmp(reused[d].particles.data(), fresh[d].particles.data(),
                                  fresh[d].particles.size() * sizeof(ParticleRender)),
                      0)
                << "frame " << frame;
        }
    }
}

TEST(ParticleSystem, registering_anew_changes_running_emitters) {
    ParticleEffect slow = quiet_effect();
    slow.rate = 10;
    slow.lifetime = {100, 100};
    ParticleSystem system;
    system.register_effect("fx", slow);
    system.register_effect("other", slow);
    system.spawn("fx", {0, 0, 0});
    system.update(1);
    EXPECT_EQ(system.emitters()[0].emitter.particles.size(), 10u);
    ParticleEffect fast = slow;
    fast.rate = 100;
    fast.max_particles = 50;
    system.register_effect("other", fast); // another name leaves it alone
    system.update(0.5f);
    // Still the slow rate: half a second at 10 adds 5 to the first 10.
    EXPECT_EQ(system.emitters()[0].emitter.particles.size(), 15u);
    // A running emitter carries the effect's name and no copy of its settings, so the new
    // definition applies from the next update.
    system.register_effect("fx", fast);
    system.update(1);
    // 100 more are owed in this second, but the new maximum of 50 counts the 15 already alive.
    EXPECT_EQ(system.emitters()[0].emitter.particles.size(), 50u);
    // No emitter has id 99, and the call changes nothing.
    system.set_emitter_motion(99, {5, 5, 5}, {1, 1, 1});
    EXPECT_EQ(system.emitters()[0].position, (Vec3{0, 0, 0}));
    system.set_emitter_motion(1, {5, 5, 5}, {1, 1, 1});
    EXPECT_EQ(system.emitters()[0].position, (Vec3{5, 5, 5}));
    EXPECT_EQ(system.emitters()[0].velocity, (Vec3{1, 1, 1}));
}

} // namespace
