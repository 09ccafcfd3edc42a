// Draws that differ only in where they stand, gathered into one instanced draw each: objects placing
// one mesh with one material cost the driver one draw however many they are.
#pragma once

#include "scene/render/draw.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace scene_render::instances {

// What must be the same for two draws to share one GPU draw: the upload and texture they show, the
// tint, how many of the mesh's triangles, and whether the model mirrors (which picks the pipeline).
// Draws that show nothing have no key.
struct Key {
    std::uint64_t shape = 0; // the renderer's upload and texture (see Renderer::instance_key)
    draw::Rgba color{};
    std::uint32_t triangles = draw::all_triangles;
    bool mirrored = false;
    bool emissive = false;
    // Tints compare by their bits, so a key always equals itself (NaN too) and hashes as it compares.
    friend bool operator==(const Key& a, const Key& b);
};

// One GPU draw of a frame: the draws of the list it stands for, in list order; `members[0]` gives
// the draw's record.
struct Batch {
    std::vector<std::uint32_t> members;
};

// The draws of `draws` gathered by key (`keys[i]` for draw i; a draw without one is left out), in
// the order of each batch's first draw, at most `most` batches (draws of later batches are left out).
// Transparent draws gather too: the pass does not sort them, so blending in an order by mesh is as
// good as in list order.
[[nodiscard]] std::vector<Batch> gather(std::span<const std::optional<Key>> keys, std::size_t most = draw::max_draws);

// A number standing for the key, equal for equal keys, for counting batches.
[[nodiscard]] std::uint64_t hash(const Key& key);
// `h` with the draw's mesh, model, tint and triangles (their bits) folded in: a list's fingerprint,
// for telling whether a frame would draw what one before it drew without keeping its copy.
[[nodiscard]] std::uint64_t fold(std::uint64_t h, const draw::DrawCommand& draw);

} // namespace scene_render::instances
