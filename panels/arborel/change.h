// The edits a tree reports. The widget never changes its caller's nodes: each frame it returns the
// changes the user asked for, in the order they were made, with paths as the nodes were drawn in that
// frame. The caller re-checks and applies those it supports (see `can_move_into`, `can_swap`).
#pragma once

#include "panels/arborel/path.h"

#include <string>
#include <variant>

namespace arborel {

namespace change {

// A new node is wanted at `index` among `parent`'s children (a gap's "+").
struct Insert {
    IndexPath parent;
    std::size_t index = 0;
    bool operator==(const Insert&) const = default;
};
// `index` counts positions before the node is taken out: when `from` is a child of `parent` at a
// lower position, the node lands at `index - 1`; an index past the end appends.
struct Move {
    IndexPath from;
    IndexPath parent;
    std::size_t index = 0;
    bool operator==(const Move&) const = default;
};
// The two nodes change places with their whole subtrees.
struct Swap {
    IndexPath from;
    IndexPath to;
    bool operator==(const Swap&) const = default;
};
struct Remove {
    IndexPath path;
    bool operator==(const Remove&) const = default;
};
// The node goes and its children take its place in its parent, in order.
struct RemoveKeepContents {
    IndexPath path;
    bool operator==(const RemoveKeepContents&) const = default;
};
// The name exactly as typed: possibly unchanged, empty or with blanks around it.
struct Rename {
    IndexPath path;
    std::string name;
    bool operator==(const Rename&) const = default;
};

} // namespace change

using Change = std::variant<change::Insert, change::Move, change::Swap, change::Remove,
                            change::RemoveKeepContents, change::Rename>;

} // namespace arborel
