// The particle simulation run on whatever effect reads: two seconds of frames with a moving
// emitter and wind, every emitter within its effect's particle cap.
#include "fuzz/fuzz.h"
#include "particles/effect.h"
#include "particles/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace effect = simple_particles::effect;
    auto loaded = effect::ParticleEffect::load(fuzz::text(data, size), std::nullopt);
    if (!loaded) return 0;
    effect::ParticleSystem system;
    system.register_effect("fuzz", *loaded);
    const std::uint64_t id = system.spawn("fuzz", {0, 0, 0});
    (void)system.spawn_tinted("fuzz", {1, 2, 3}, {0.5f, 0.5f, 0.5f, 1});
    system.wind = {0.5f, 0, -0.25f};
    std::vector<effect::EffectDraw> draws;
    for (int frame = 0; frame < 120; ++frame) {
        const float t = static_cast<float>(frame) / 60.0f;
        system.set_emitter_motion(id, {t, 0, 0}, {1, 0, 0});
        system.update(frame == 60 ? 0.5f : 1.0f / 60.0f);
        system.collect_into(draws);
        for (const auto& active : system.emitters())
            if (active.emitter.particles.size() > loaded->max_particles)
                fuzz::fail("an emitter holds more particles than its effect allows", "", "");
    }
    return 0;
}
