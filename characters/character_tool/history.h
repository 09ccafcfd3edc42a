// The Character tool's edit history. The tool offers no undo: the history records each distinct
// edited state (dial values and subdivision level) and serves the modified test, which compares
// the cursor with the one at the last save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/document.h"

namespace character_editor::history {

struct Snapshot {
    std::vector<game_mesh::MorphWeight> weights;
    std::optional<std::uint32_t> subdivision;
    // Weights compare by name, f32 value and stage, so a NaN value never equals anything.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class History {
  public:
    explicit History(Snapshot first) { snapshots.push_back(std::move(first)); }

    // Appends the snapshot after the cursor (dropping later ones) unless it equals the current one.
    void commit(Snapshot snapshot);

    std::vector<Snapshot> snapshots;
    std::size_t cursor = 0;
};

} // namespace character_editor::history
