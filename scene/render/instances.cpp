/*
 * Groups draws by key and fingerprints draw lists. `gather` looks up each key in a hash map that
 * leads to its batch, relying on `hash` and `==` agreeing on the bits of the tint. `fold` is
 * chained over a list, each result being passed in as the next `h`, so the order of draws counts.
 */
#include "scene/render/instances.h"

#include <bit>
#include <unordered_map>

namespace scene_render::instances {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64's finaliser over the running value: cheap and spreads every bit.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

struct KeyHash {
    std::size_t operator()(const Key& k) const { return hash(k); }
};

} // namespace

// Comparing bits also means that 0 and -0 in a tint make different keys.
bool operator==(const Key& a, const Key& b) {
    for (std::size_t c = 0; c < a.color.size(); ++c)
        if (std::bit_cast<std::uint32_t>(a.color[c]) != std::bit_cast<std::uint32_t>(b.color[c])) return false;
    return a.shape == b.shape && a.triangles == b.triangles && a.mirrored == b.mirrored && a.emissive == b.emissive;
}

std::uint64_t hash(const Key& k) {
    std::uint64_t h = mix(0, k.shape);
    for (const float c : k.color) h = mix(h, std::bit_cast<std::uint32_t>(c));
    // Packs three fields without overlap: 5 triangles, mirrored, not emissive gives 20 + 2 = 22.
    // Widening before the shift keeps the top bits of `all_triangles`.
    return mix(h, (std::uint64_t{k.triangles} << 2) | (std::uint64_t{k.mirrored} << 1) | std::uint64_t{k.emissive});
}

std::uint64_t fold(std::uint64_t h, const draw::DrawCommand& d) {
    // A light step per pair of floats (a frame folds every draw of a large scene), the whole
    // finaliser once per draw.
    auto step = [&h](std::uint64_t v) { h = (std::rotl(h, 23) ^ v) * 0x9e3779b97f4a7c15ull; };
    auto pair = [](float a, float b) {
        return (std::uint64_t{std::bit_cast<std::uint32_t>(a)} << 32) | std::bit_cast<std::uint32_t>(b);
    };
    step((std::uint64_t{d.mesh.handle} << 8) | static_cast<std::uint64_t>(d.mesh.kind));
    // Takes the elements two at a time, so the matrix must hold an even number of them.
    for (std::size_t i = 0; i < d.model.m.size(); i += 2) step(pair(d.model.m[i], d.model.m[i + 1]));
    step(pair(d.material.color[0], d.material.color[1]));
    step(pair(d.material.color[2], d.material.color[3]));
    return mix(h, d.triangles);
}

std::vector<Batch> gather(std::span<const std::optional<Key>> keys, std::size_t most) {
    std::vector<Batch> out;
    std::unordered_map<Key, std::uint32_t, KeyHash> batch_of;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;
        // The index is entered before it is known whether there is room for the batch.
        auto [at, added] = batch_of.try_emplace(*keys[i], static_cast<std::uint32_t>(out.size()));
        if (added) {
            // The entry must go, or a later draw with this key would index past the end of `out`.
            // The loop goes on because later draws may still join existing batches: keys A, B, A
            // with `most` 1 give one batch with members 0 and 2.
            if (out.size() == most) {
                batch_of.erase(at);
                continue;
            }
            out.emplace_back();
        }
        out[at->second].members.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

} // namespace scene_render::instances
