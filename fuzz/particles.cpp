// Particle effects.
#include "fuzz/fuzz.h"
#include "particles/effect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using simple_particles::effect::ParticleEffect;
    // The check gets only the type, so reading and writing rely on ParticleEffect's own members.
    fuzz::document_round_trip<ParticleEffect>(fuzz::text(data, size));
    return 0;
}
