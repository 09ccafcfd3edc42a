// The Song tool's docks: a bar of document tabs, inside the live document a bar of song tabs with
// the song toolbar, inside that the panel body; and the panel layout model the View menu edits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panels/dock/dock.h"
#include "platform/gui/ui.h"
#include "song_editor/lib.h"

namespace melvarn::panels {

struct SongTab {
    enum class Kind : std::uint8_t { Own, Imported } kind = Kind::Own;
    std::string name;
    friend bool operator==(const SongTab&, const SongTab&) = default;
};

struct PanelKind {
    enum class Kind : std::uint8_t { Sheet, Motif, Instance, Library, Mixer, Live, Inspector, Info, Jumps, Browse, Source };
    Kind kind = Kind::Sheet;
    std::string motif;
    std::pair<std::size_t, std::size_t> instance{0, 0};
    LibraryTab library = LibraryTab::Sounds;
    friend bool operator==(const PanelKind&, const PanelKind&) = default;
};

[[nodiscard]] std::string panel_title(const PanelKind& kind);
// The panels the View menu offers, in its order.
[[nodiscard]] std::vector<PanelKind> all_panels();
[[nodiscard]] editor_panels::dock::Dock<PanelKind> default_dock_layout();

// Every pane under `tile`, depth first in child order.
template <class P> void gather(const tiles::Tiles<P>& tiles, tiles::TileId tile, std::vector<P>& out) {
    if (const P* pane = tiles.pane(tile)) {
        out.push_back(*pane);
        return;
    }
    if (const auto* c = tiles.container(tile))
        for (tiles::TileId child : tiles::children_of(*c)) gather(tiles, child, out);
}

// The dock to draw: one tab bar of the wanted panes, keeping the order the user dragged the
// present ones into; splits and nested bars are flattened again.
template <class P>
editor_panels::dock::Dock<P> one_bar(std::optional<editor_panels::dock::Dock<P>> dock, const std::string& id,
                                     const std::vector<P>& wanted) {
    auto single = [&](const std::vector<P>& panes) {
        tiles::Tiles<P> store;
        std::vector<tiles::TileId> children;
        for (const auto& p : panes) children.push_back(store.insert_pane(p));
        tiles::TileId root = store.insert_tab_tile(std::move(children));
        return editor_panels::dock::Dock<P>::from_tree(tiles::Tree<P>(id, std::move(store), root));
    };
    if (!dock) return single(wanted);
    std::vector<P> present;
    if (dock->tree.root) gather(dock->tree.tiles, *dock->tree.root, present);
    std::vector<P> list;
    for (const auto& p : present)
        if (std::ranges::find(wanted, p) != wanted.end()) list.push_back(p);
    for (const auto& p : wanted)
        if (std::ranges::find(present, p) == present.end()) list.push_back(p);
    bool flat = false;
    if (dock->tree.root)
        if (const auto* tabs = dock->tree.tiles.tabs(*dock->tree.root))
            flat = std::ranges::all_of(tabs->children, [&](tiles::TileId t) { return dock->tree.tiles.is_pane(t); });
    if (flat && list == present) return std::move(*dock);
    return single(list);
}

// The document tabs with everything inside them; `body` draws a song's panels.
void files_ui(App& app, gui::Ui& ui, const std::function<void(App&, gui::Ui&)>& body);
// The inspector on the right, the library on the left and the sheet in the middle.
void panel_body(App& app, gui::Ui& ui);
// The View menu's content: reset the layout, show or hide each panel.
void view_menu(App& app, gui::Ui& ui);

// The title of a document tab: a warning sign while an outside change waits, a bullet while modified.
[[nodiscard]] std::string document_tab_title(App& app, std::size_t index);

} // namespace melvarn::panels
