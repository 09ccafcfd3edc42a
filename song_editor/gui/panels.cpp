/*
 * Draws two nested tab bars, documents outside and the songs of the live document inside, with the
 * caller's body under the inner one. The application's state leads: each frame the bars are
 * matched to its documents and songs, and its active one is made the active tab. While a bar
 * draws, closings and additions are only recorded; afterwards they are applied, or else a newly
 * chosen tab is switched to. The file also divides the body between inspector, library and sheet,
 * and keeps the panel layout that the view menu edits.
 */
#include "song_editor/gui/panels.h"

#include <algorithm>

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include "panels/dock/adapter.h"
#include "panels/panel.h"
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/library.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/gui/shortcuts.h"
#include "song_editor/gui/toolbar.h"
#include "song_editor/io.h"

namespace melvarn::panels {

namespace {

using editor_panels::dock::Dock;
using DocumentId = std::uint64_t;

constexpr int tab_rows = 3;

const char* library_title(LibraryTab tab) {
    switch (tab) {
    case LibraryTab::Sounds: return "Sounds";
    case LibraryTab::Layers: return "Layers";
    case LibraryTab::Motifs: return "Motifs";
    case LibraryTab::Subtitles: return "Subs";
    case LibraryTab::Tunings: return "Tunings";
    case LibraryTab::Waves: return "Waves";
    case LibraryTab::Imports: return "Imports";
    }
    return "Sounds";
}

// The order here is the order of the tabs in the default layout and of the checkboxes in the view
// menu.
constexpr LibraryTab library_tabs[] = {LibraryTab::Sounds,   LibraryTab::Layers, LibraryTab::Motifs, LibraryTab::Subtitles,
                                       LibraryTab::Tunings, LibraryTab::Waves,  LibraryTab::Imports};

// The default layout and the view menu both build their panels with this and `library`, so the
// same panel has the same fields in both and the dock can find it by value.
PanelKind of(PanelKind::Kind kind) {
    PanelKind p;
    p.kind = kind;
    return p;
}
PanelKind library(LibraryTab tab) {
    PanelKind p = of(PanelKind::Kind::Library);
    p.library = tab;
    return p;
}

// Ids stay with a document while its index shifts as others close, so the bar stores ids and looks
// the index up at the moment of use. An id whose document has gone gives `nullopt`.
std::optional<std::size_t> index_of_id(App& app, DocumentId id) {
    for (std::size_t i = 0; i < app.documents.size(); ++i)
        if (const auto* state = app.tab(i); state && state->id == id) return i;
    return std::nullopt;
}

// The pane of the root bar's active tab: a click on a tab makes it active while the bar draws,
// after the frame's panes were laid out, so the choice is taken up once the dock has drawn.
template <class P> std::optional<P> active_pane(const Dock<P>& dock) {
    // Gives nothing when the tree is empty, its root is not a tab bar, or the active tab is not a
    // pane. The result is a copy, so it stays valid when the callers move the dock away.
    if (!dock.tree.root) return std::nullopt;
    const auto* tabs = dock.tree.tiles.tabs(*dock.tree.root);
    if (!tabs || !tabs->active) return std::nullopt;
    const P* pane = dock.tree.tiles.pane(*tabs->active);
    return pane ? std::optional<P>(*pane) : std::nullopt;
}

bool plus_button(gui::Ui& ui, const char* tip) {
    (void)ui;
    bool clicked = ImGui::SmallButton("+");
    // The tip goes through "%s" because the function takes a format string, and a percent sign in
    // the tip would otherwise be read as one.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    return clicked;
}

// The callbacks for one drawing of the song bar. An instance lives for a single frame, so its
// flags and lists start empty each time; it refers to the body without owning it.
class Songs final : public editor_panels::dock::Panes<SongTab> {
  public:
    Songs(App& app, const std::function<void(App&, gui::Ui&)>& body) : app_(app), body_(body) {}
    std::string title(const SongTab& tab) override { return tab.name; }
    void ui(const SongTab& tab, gui::Ui& ui) override {
        // Drawing a pane can switch the active song, so only the first pane of a frame is drawn; a
        // second would switch again under the first one's content.
        if (std::exchange(drawn_, true)) return;
        if (tab.kind == SongTab::Kind::Imported) app_.open_imported_song(tab.name);
        else if (tab.name != app_.song().active_song) app_.switch_song(tab.name);
        gui::Rect rest = editor_panels::top(ui, "song-toolbar").show([&](gui::Ui&) { ui::toolbar::song_toolbar(app_); });
        ui.scope("song-body", rest, [&](gui::Ui& inner) { body_(app_, inner); });
    }
    void bar_ui(gui::Ui& ui, tiles::TileId, std::span<const SongTab>) override {
        if (plus_button(ui, "Add another song to this document")) add_ = true;
    }
    void closed(const SongTab& tab) override { closed_.push_back(tab.name); }
    int max_rows() override { return tab_rows; }

    std::vector<std::string> closed_;
    bool add_ = false;

  private:
    App& app_;
    const std::function<void(App&, gui::Ui&)>& body_;
    bool drawn_ = false;
};

// The same scheme for documents, one level further out: the content of its pane is the whole song
// bar.
class Files final : public editor_panels::dock::Panes<DocumentId> {
  public:
    Files(App& app, const std::function<void(App&, gui::Ui&)>& body) : app_(app), body_(body) {}
    std::string title(const DocumentId& id) override {
        auto index = index_of_id(app_, id);
        return index ? document_tab_title(app_, *index) : "untitled";
    }
    void ui(const DocumentId& id, gui::Ui& ui) override {
        if (std::exchange(drawn_, true)) return;
        // Must come before the song list is built, since `song()` has to answer for the document
        // of this pane.
        if (auto index = index_of_id(app_, id); index && *index != app_.active_document) app_.activate_document(*index);
        // Own songs come first, in their stored order, then the imported ones; the kind keeps an
        // imported song distinct from an own song of the same name.
        std::vector<SongTab> wanted;
        for (const auto& name : app_.song().song_order) wanted.push_back({SongTab::Kind::Own, name});
        for (const auto& [name, song] : app_.song().imported_songs) wanted.push_back({SongTab::Kind::Imported, name});
        auto& held = ui.memory<std::optional<Dock<SongTab>>>(ui.make_id("melvarn-songs-dock"));
        Dock<SongTab> dock = one_bar(std::move(held), "melvarn-songs", wanted);
        SongTab active{SongTab::Kind::Own, app_.song().active_song};
        // An active song missing from the order still gets a tab; otherwise the next step would
        // find nothing to make active.
        if (!dock.contains(active)) dock.add(active);
        dock.tree.make_active([&](tiles::TileId, const SongTab& tab) { return tab == active; });
        Songs songs(app_, body_);
        editor_panels::dock::draw(dock, songs, ui);
        // Read before the dock is moved back into memory. `held` was emptied by the move above and
        // must not be used until then.
        auto chosen = active_pane(dock);
        held = std::move(dock);
        bool changed = !songs.closed_.empty() || songs.add_;
        // Runs on recorded names after drawing, because removing a song changes the list the bar
        // was built from.
        for (const auto& name : songs.closed_) app_.remove_song(name);
        if (songs.add_) app_.add_song();
        // A tab choice counts only when nothing was closed or added, since the chosen tab may be
        // the one just removed. With "Verse" active, a click on "Bridge" makes `chosen` differ and
        // switches; in the next frame both agree and nothing happens.
        if (!changed && chosen && !(*chosen == active)) {
            if (chosen->kind == SongTab::Kind::Imported) app_.open_imported_song(chosen->name);
            else app_.switch_song(chosen->name);
        }
    }
    void bar_ui(gui::Ui& ui, tiles::TileId, std::span<const DocumentId>) override {
        if (plus_button(ui, fmt::format("New document ({})", keys_of(KeyCommand::NewTab)).c_str())) new_ = true;
    }
    void closed(const DocumentId& id) override { closed_.push_back(id); }
    int max_rows() override { return tab_rows; }

    std::vector<DocumentId> closed_;
    bool new_ = false;

  private:
    App& app_;
    const std::function<void(App&, gui::Ui&)>& body_;
    bool drawn_ = false;
};

} // namespace

std::string panel_title(const PanelKind& kind) {
    using K = PanelKind::Kind;
    switch (kind.kind) {
    case K::Sheet: return "Sheet";
    case K::Motif: return fmt::format("Motif \u00ab{}\u00bb", kind.motif);
    case K::Instance: return "Instance";
    case K::Library: return library_title(kind.library);
    case K::Mixer: return "Mixer";
    case K::Live: return "Live";
    case K::Inspector: return "Inspector";
    case K::Info: return "Info";
    case K::Jumps: return "Jumps";
    case K::Browse: return "Browse";
    case K::Source: return "Source";
    }
    return "Sheet";
}

// Leaves out the motif and instance panels, so the menu does not offer them; the rest are the
// panels that the default layout places.
std::vector<PanelKind> all_panels() {
    using K = PanelKind::Kind;
    std::vector<PanelKind> out{of(K::Sheet), of(K::Source)};
    for (auto tab : library_tabs) out.push_back(library(tab));
    for (auto k : {K::Browse, K::Mixer, K::Live, K::Inspector, K::Info, K::Jumps}) out.push_back(of(k));
    return out;
}

// Built from the inside out, because a container needs the ids of its children: panes first, then
// tab bars, then the splits.
Dock<PanelKind> default_dock_layout() {
    using K = PanelKind::Kind;
    tiles::Tiles<PanelKind> t;
    std::vector<tiles::TileId> library_bar;
    for (auto tab : library_tabs) library_bar.push_back(t.insert_pane(library(tab)));
    library_bar.push_back(t.insert_pane(of(K::Browse)));
    tiles::TileId left = t.insert_tab_tile(library_bar);
    tiles::TileId right = t.insert_tab_tile({t.insert_pane(of(K::Inspector)), t.insert_pane(of(K::Info)),
                                             t.insert_pane(of(K::Jumps)), t.insert_pane(of(K::Live))});
    tiles::TileId centre = t.insert_tab_tile({t.insert_pane(of(K::Sheet)), t.insert_pane(of(K::Source))});
    tiles::TileId mixer = t.insert_tab_tile({t.insert_pane(of(K::Mixer))});
    tiles::TileId middle = t.insert_vertical_tile({centre, mixer});
    // Shares are relative weights: 4 to 1 gives the sheet 80 percent of the height and the mixer
    // 20.
    if (auto* split = std::get_if<tiles::Linear>(t.container(middle))) split->shares = {4, 1};
    tiles::TileId root = t.insert_horizontal_tile({left, middle, right});
    // Of a total of 8, the left bar gets 20 percent of the width, the middle 62.5 and the right
    // bar 17.5.
    if (auto* split = std::get_if<tiles::Linear>(t.container(root))) split->shares = {1.6f, 5, 1.4f};
    return Dock<PanelKind>::from_tree(tiles::Tree<PanelKind>("melvarn-panels", std::move(t), root));
}

std::string document_tab_title(App& app, std::size_t index) {
    const auto* state = app.tab(index);
    std::string title = app.document_title(index);
    if (!state) return title;
    // Both marks can appear together: a modified document with a waiting question has the warning
    // sign in front and the dot behind.
    if (state->asking()) title = "\u26a0 " + title;
    if (state->is_modified()) title += " \u2022";
    return title;
}

void files_ui(App& app, gui::Ui& ui, const std::function<void(App&, gui::Ui&)>& body) {
    std::vector<DocumentId> wanted;
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        const auto* state = app.tab(i);
        // Tabs opened for an import stay out of the bar while they are not live.
        if (state && (i == app.active_document || !state->opened_for_import)) wanted.push_back(state->id);
    }
    auto& held = ui.memory<std::optional<Dock<DocumentId>>>(ui.make_id("melvarn-files-dock"));
    Dock<DocumentId> dock = one_bar(std::move(held), "melvarn-files", wanted);
    // Copied before drawing, since the panes may activate another document; the comparison after
    // drawing reads the live id afresh.
    DocumentId live = app.live.id;
    dock.tree.make_active([&](tiles::TileId, DocumentId id) { return id == live; });
    Files files(app, body);
    editor_panels::dock::draw(dock, files, ui);
    auto chosen = active_pane(dock);
    held = std::move(dock);
    bool changed = !files.closed_.empty() || files.new_;
    // Looks up each id anew, because closing one document can shift the indexes of those after it.
    for (DocumentId id : files.closed_)
        if (auto index = index_of_id(app, id)) io::request_close_tab(app, *index);
    if (files.new_) io::new_song(app);
    if (!changed && chosen && *chosen != app.live.id)
        if (auto index = index_of_id(app, *chosen)) app.activate_document(*index);
}

void panel_body(App& app, gui::Ui& ui) {
    // Each side panel returns what it leaves over, so the order matters: the inspector measures
    // the full width, the library the remainder, and the sheet fills what is left.
    gui::Rect rest = ui.rect();
    // The side panels take their share here: the inspector on the right, the library on the left.
    rest = ui::inspector::inspector_panel(app, ui, rest);
    rest = ui::sounds::library_panel(app, ui, rest);
    ui.scope("sheet", rest, [&](gui::Ui& body) { ui::sheet::sheet_panel(app, body); });
}

void view_menu(App& app, gui::Ui& ui) {
    (void)app;
    // The layout the menu edits is the tool's own, kept with the tool's region.
    auto& dock = ui.memory<std::optional<Dock<PanelKind>>>(ui.make_id("melvarn-panel-layout"));
    // Creates the layout the first time the menu is drawn; later frames find it in the region's
    // memory with the user's changes.
    if (!dock) dock = default_dock_layout();
    if (ImGui::Button("Reset layout")) dock->reset();
    ImGui::Separator();
    for (const auto& kind : all_panels()) {
        // The checkbox flips only this local copy; the dock is then changed to match, and the next
        // frame reads the state from it again.
        bool shown = dock->contains(kind);
        if (ImGui::Checkbox(gui::display_text(panel_title(kind)).c_str(), &shown)) {
            if (shown) dock->focus_or_add(kind);
            else dock->remove(kind);
        }
    }
}

} // namespace melvarn::panels
