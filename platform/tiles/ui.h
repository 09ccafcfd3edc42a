// Draws a tree into a GUI region with a behaviour, once per frame: tidies it, lays it out, senses
// the split handles (first, so a handle wins the edge it shares with a tab bar), draws each tab bar
// (tabs, the trailing widget), the shown pane of every group (each in a child region of its own),
// and, while a tab or group is dragged, its floating label and a preview of where it would land; a
// release drops it there. The tree is tidied again at the end, so tabs closed in this frame are gone
// from the next.
#pragma once

#include "platform/tiles/behavior.h"
#include "platform/tiles/layout.h"

#include <optional>
#include <string_view>

namespace gui {
class Ui;
}

namespace tiles {

void ui(Behavior& behavior, gui::Ui& ui, std::string_view tree_id, Store& store, std::optional<TileId>& root,
        const Metrics& metrics = {});

template <class P> void ui(Tree<P>& tree, Behavior& behavior, gui::Ui& region, const Metrics& metrics = {}) {
    tiles::ui(behavior, region, tree.id, tree.tiles, tree.root, metrics);
}

// Whether this frame's primary press fell on a split handle of a tree drawn in this frame (so a
// pane drawn in it can keep the keyboard through a split drag).
[[nodiscard]] bool split_pressed(gui::Ui& ui);

// Colour conversions between the layout's colours and the toolkit's.
[[nodiscard]] ImU32 to_imgui(Color32 c);
[[nodiscard]] Color32 from_imgui(const ImVec4& c);

} // namespace tiles
