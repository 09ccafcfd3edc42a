/*
 * Grows a linear history of edited states, whose cursor ends on the newest one after each append.
 */
#include "characters/character_tool/history.h"

namespace character_editor::history {

void History::commit(Snapshot snapshot) {
    if (cursor < snapshots.size() && snapshots[cursor] == snapshot) return;
    // With 5 snapshots and the cursor at 2, 3 stay and the new one gets index 3.
    if (cursor < snapshots.size()) snapshots.resize(cursor + 1);
    snapshots.push_back(std::move(snapshot));
    cursor = snapshots.size() - 1;
}

} // namespace character_editor::history
