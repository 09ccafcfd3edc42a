/*
 * Runs the tabs of the Text tool: the views in `docs` and the panes in `tab_dock` describe the
 * same tabs, tied together by `view_id`, and `active_index` says which view commands act on.
 * `document_ui` is the frame's path: menu and tab keys first, then the dock draws the views
 * through `Editors`, then what was reported while drawing (closed tabs, focus, tab order, settled
 * closes) is applied to `docs`. Indices shift on erasing and sorting, so anything kept across
 * those steps is an id. `TextTool` wraps one hosted workspace for the host.
 */
#include "text_tools/gui/workspace.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "panels/dock/adapter.h"
#include "panels/handed.h"
#include "platform/gui/context.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace praxel::workspace {

namespace {

using gui::Key;
using gui::Modifiers;

// Codes the menu puts in its result and `run_command` carries out, kept apart from `KeyCommand`,
// which the keyboard uses.
enum Command : int {
    NewTab = 0,
    ReopenClosed = 1,
    NewWindow = 2,
    Open = 3,
    Save = 4,
    SaveAs = 5,
    Reload = 6,
    CloseTab = 7,
    SplitView = 8,
    Find = 9,
    FindReplace = 10,
};

// The root is a tab group around the pane, not the bare pane, so a lone view already sits in a
// group.
ViewDock dock_with(std::uint64_t id) {
    tiles::Tiles<std::uint64_t> store;
    const tiles::TileId tile = store.insert_pane(id);
    const tiles::TileId group = store.insert_tab_tile({tile});
    return ViewDock::from_tree(tiles::Tree<std::uint64_t>("documents", std::move(store), group));
}

} // namespace

// Takes the number and advances the counter in one atomic step, so two callers do not get the same
// id.
std::uint64_t next_id() { return NEXT_ID.fetch_add(1); }

// The dock pane and the view must be given the same id, or the dock would draw a pane that no view
// answers to. No store is passed here; `use_store` hands it over later.
Workspace Workspace::create(const std::optional<std::filesystem::path>& path) {
    const std::uint64_t id = next_id();
    Workspace w(dock_with(id));
    w.docs.push_back(document::Document::create(path, id));
    w.editor_options = brennic_core::options::Options::load();
    return w;
}

// A present but false `host_save_as` moves saving under a new name from the view's own dialog to
// the host. Views opened afterwards get the same two settings in `open`.
void Workspace::set_hosted() {
    hosted = true;
    for (document::Document& d : docs) {
        d.host_save_as = false;
        d.hosted = true;
    }
}

// Closed views get the store too, because `reopen` puts them back without setting them up again.
void Workspace::use_store(pellock::store::DocumentStore& store) {
    window_store = &store;
    for (auto* views : {&docs, &closed_docs})
        for (document::Document& view : *views)
            view.store = &store;
}

// Returns the number of open views, not an index. With three views open, a new file gives 4 and
// makes index 3 active; a file already shown only brings its tab forward and gives 3. Without a
// path a new untitled view is made.
std::size_t Workspace::open(const std::optional<std::filesystem::path>& path) {
    if (path) {
        if (const std::optional<std::size_t> shown = showing(*path)) {
            active_index = *shown;
            tab_dock.focus_or_add(docs[*shown].view_id);
            return docs.size();
        }
    }
    const std::uint64_t id = next_id();
    document::Document view = document::Document::create(path, id, window_store);
    if (hosted) {
        view.host_save_as = false;
        view.hosted = true;
    }
    tab_dock.add(id);
    docs.push_back(std::move(view));
    active_index = docs.size() - 1;
    return docs.size();
}

// The pane goes first, while `docs[index]` can still name it, and the view is moved out before the
// erase so that it can be kept. `active_index` is only clamped, not shifted: closing the last of
// three views while it is active leaves 1, but closing an earlier one leaves the index on a
// neighbour, so a caller that wants the same view finds it again by id.
void Workspace::remove(std::size_t index) {
    if (index >= docs.size()) return;
    tab_dock.remove(docs[index].view_id);
    document::Document view = std::move(docs[index]);
    docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(index));
    // The whole view is kept, unsaved edits included, so that `reopen` can bring it back. An
    // untitled view without edits has nothing to bring back and is dropped.
    if (view.path() || view.is_modified()) closed_docs.push_back(std::move(view));
    active_index = docs.empty() ? 0 : std::min(active_index, docs.size() - 1);
    if (!docs.empty()) tab_dock.focus_or_add(docs[active_index].view_id);
}

// The view closed last comes back first, under its old id, as a new pane at the end of `docs`.
void Workspace::reopen() {
    if (closed_docs.empty()) return;
    document::Document view = std::move(closed_docs.back());
    closed_docs.pop_back();
    // It left after its close was settled; coming back must not close it again at once.
    view.ready_to_close = false;
    tab_dock.add(view.view_id);
    docs.push_back(std::move(view));
    active_index = docs.size() - 1;
}

// Moves the tab twice, once among its neighbours in the dock's group and once in `docs`, wrapping
// at the ends. With three tabs, forward from index 2 gives (2 + 1) % 3 = 0, and back from 0 gives
// (0 + 3 - 1) % 3 = 2.
void Workspace::move_tab(bool forward) {
    const std::size_t n = docs.size();
    if (n < 2 || active_index >= n) return;
    auto& store = tab_dock.tree.tiles;
    if (const auto tile = store.find_pane(docs[active_index].view_id)) {
        if (const auto parent = store.parent_of(*tile)) {
            if (tiles::Tabs* tabs = store.tabs(*parent); tabs && tabs->children.size() >= 2) {
                auto& c = tabs->children;
                const std::size_t e = c.size();
                const std::size_t i = static_cast<std::size_t>(std::find(c.begin(), c.end(), *tile) - c.begin());
                // `find` gives the end, so `i == e`, when the tile is not among the children;
                // erasing there would be undefined.
                if (i < e) {
                    const std::size_t to = forward ? (i + 1) % e : (i + e - 1) % e;
                    // After the erase the group has e - 1 entries and `to` is at most e - 1, so
                    // the insert position is valid and the tile ends at exactly `to`.
                    c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
                    c.insert(c.begin() + static_cast<std::ptrdiff_t>(to), *tile);
                }
            }
        }
    }
    // Here `n` counts the views of all groups, so the place can differ from the one in the group.
    // The sort in `document_ui` later puts `docs` back into dock order.
    const std::size_t a = active_index;
    const std::size_t to = forward ? (a + 1) % n : (a + n - 1) % n;
    document::Document view = std::move(docs[a]);
    docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(a));
    docs.insert(docs.begin() + static_cast<std::ptrdiff_t>(to), std::move(view));
    active_index = to;
}

// Steps through `docs`, which `document_ui` keeps in dock order, so it passes from one tab group
// into the next. Adding n before subtracting 1 keeps the unsigned sum from going below zero at the
// first tab.
void Workspace::next_tab(bool forward) {
    const std::size_t n = docs.size();
    if (n == 0) return;
    const std::size_t a = std::min(active_index, n - 1);
    active_index = forward ? (a + 1) % n : (a + n - 1) % n;
    tab_dock.focus_or_add(docs[active_index].view_id);
}

// The new view holds the same session as the old one, so an edit in either shows in both, and
// either can be closed without a question while the other is open.
void Workspace::split_view() {
    if (active_index >= docs.size()) return;
    const std::uint64_t id = next_id();
    document::Document view = docs[active_index].split(id);
    view.hosted = hosted;
    tab_dock.add(id);
    docs.push_back(std::move(view));
    active_index = docs.size() - 1;
}

// A failed save of the options is only reported; the new values still go to the open views.
void Workspace::apply_options() {
    if (auto saved = editor_options.save(); !saved) std::fprintf(stderr, "failed to save options: %s\n", saved.error().c_str());
    for (document::Document& d : docs) {
        d.text_widget.tab_width = editor_options.tab_width;
        d.text_widget.wrap = editor_options.wrap;
    }
}

// Compares the session itself, not the path, so untitled splits count as well. While another view
// holds the session, closing this one loses no edits.
bool Workspace::shares_document(std::size_t index) const {
    for (std::size_t j = 0; j < docs.size(); ++j)
        if (j != index && docs[j].shared_doc == docs[index].shared_doc) return true;
    return false;
}

// Both paths are made absolute and normalised first, so a relative and an absolute spelling of one
// file match. Untitled views are passed over, and of several split views the first in `docs` is
// given.
std::optional<std::size_t> Workspace::showing(const std::filesystem::path& path) const {
    const std::filesystem::path wanted = base::normalised_absolute(path);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const auto& file = docs[i].path();
        if (file && base::paths_equal(base::normalised_absolute(*file), wanted)) return i;
    }
    return std::nullopt;
}

// With unsaved edits that no other view holds, this only puts the question up and the view stays.
// `document_ui` removes it once `ready_to_close` is set, so the flag is cleared here to keep an
// earlier answer from counting.
void Workspace::close_active() {
    if (active_index >= docs.size()) return;
    document::Document& view = docs[active_index];
    if (!shares_document(active_index) && view.is_modified()) {
        view.ready_to_close = false;
        view.prompt = document::Prompt::ConfirmClose;
        return;
    }
    remove(active_index);
}

std::optional<std::filesystem::path> Workspace::active_path() const {
    if (active_index >= docs.size()) return std::nullopt;
    // A refused file is still the tab's file: Save goes to it (and is refused) without a dialog.
    if (auto refused = docs[active_index].refused()) return refused;
    // None after the file was removed: the host asks where to save.
    return docs[active_index].shared_doc->save_path();
}

// The path the view itself reports, which need not be where a save would go; `active_path` answers
// that. None for an untitled view.
std::optional<std::filesystem::path> Workspace::active_file() const {
    if (active_index >= docs.size()) return std::nullopt;
    return docs[active_index].path();
}

bool Workspace::is_modified() const {
    return std::any_of(docs.begin(), docs.end(), [](const document::Document& d) { return d.is_modified(); });
}

// False when no view is open, so the caller does not take it for a completed save.
bool Workspace::save_active(const std::filesystem::path& path) {
    if (active_index >= docs.size()) return false;
    return docs[active_index].save(path);
}

// Lists sessions, not views: two split views of one edited file give one entry, taken from the
// first of them.
std::vector<pellock::Unsaved> Workspace::unsaved() const {
    std::vector<pellock::Unsaved> out;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const document::Document& view = docs[i];
        if (!view.is_modified()) continue;
        // The range stops before `i`, so a view does not find itself. For views A, A split and B,
        // A passes, the split finds A before it and is skipped, and B passes.
        const bool first =
            std::none_of(docs.begin(), docs.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const document::Document& d) { return d.shared_doc == view.shared_doc; });
        if (!first) continue;
        std::string name = "Untitled";
        if (view.path()) {
            if (auto n = base::file_name(*view.path())) name = base::to_utf8_lossy(*n);
        }
        // The name comes from the shown path but the target from `save_path`, so an entry can have
        // a file name and still no place to save to.
        out.push_back({std::move(name), view.shared_doc->save_path()});
    }
    return out;
}

// Works from a list made before the first save, since saving changes which views count as
// modified. Entries without a path are left out of the result, so the caller has to deal with
// those itself.
pellock::SavedFiles Workspace::save_unsaved() {
    pellock::SavedFiles out;
    for (const pellock::Unsaved& u : unsaved()) {
        if (!u.path) continue;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            document::Document& view = docs[i];
            if (!view.is_modified() || view.shared_doc->save_path() != u.path) continue;
            // A tab that is not drawn has not polled its file: the save checks it, and an outside
            // change is asked about, in that tab, shown.
            const bool saved = view.save(*u.path);
            if (view.asking()) {
                // The loop goes on to the other files, so when several ask, the last of them ends
                // up in front.
                active_index = i;
                tab_dock.focus_or_add(view.view_id);
            }
            out.emplace_back(*u.path, saved);
            // One view is enough, as its splits share the session; this also keeps the result to
            // one line per listed entry.
            break;
        }
    }
    return out;
}

// Closed views are told as well, so a reopened one follows its file to the new place. A session
// behind split views hears the change once per view.
void Workspace::relocated(const pellock::store::Relocation& change) {
    for (auto* views : {&docs, &closed_docs}) {
        for (document::Document& view : *views) {
            view.shared_doc->relocated(change);
        }
    }
}

// Turns an id back into a position, which holds only until `docs` is next sorted, erased from or
// inserted into. None when the view has gone.
std::optional<std::size_t> Workspace::index_of(std::uint64_t id) const {
    for (std::size_t i = 0; i < docs.size(); ++i)
        if (docs[i].view_id == id) return i;
    return std::nullopt;
}

// Commands are only recorded here and run by `document_ui` after the menu is drawn. The options
// are different: they are written to `editor_options` at once, and the flag tells the caller to
// save and spread them. `rest` is the area left for the dock.
Workspace::MenuResult Workspace::draw_menu(gui::Ui& ui) {
    MenuResult result;
    result.rest = editor_panels::top(ui, "menu").show([&](gui::Ui& bar) {
        constexpr std::pair<const char*, int> file_items[] = {
            {"New tab", NewTab}, {"Reopen closed tab", ReopenClosed}, {"New window", NewWindow},
            {"Open...", Open},   {"Save", Save},                      {"Save as...", SaveAs},
            {"Reload", Reload},  {"Split view", SplitView},           {"Close tab", CloseTab},
        };
        // A menu outside a menu bar lays out as a row of a drop-down (full width, opening to the
        // side), so the three menus sit in a bar of their own.
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                           ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
        const bool bar_shown = ImGui::BeginChild("praxel-menu-bar", ImVec2(0, ImGui::GetFrameHeight()), false, flags);
        // Taken while the bar is the current window: inside an open menu the current window is the
        // menu's popup, and `dismiss` needs both.
        ImGuiWindow* const menu_bar = ImGui::GetCurrentWindow();
        // Inside an open menu: Escape, or a press anywhere but the menu and its bar, closes it.
        // The toolkit closes a menu on a press elsewhere only while no widget holds the pointer,
        // and the text area keeps hold of it while it has the keyboard.
        const auto dismiss = [&] {
            const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
            // A press on the bar does not count as outside, so that moving from one menu to
            // another stays with the toolkit. No hovered window at all does count.
            const bool outside = hovered == nullptr || (hovered->RootWindow != ImGui::GetCurrentWindow()->RootWindow &&
                                                        hovered != menu_bar);
            const bool pressed =
                ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right) ||
                ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
            // Closes the popup being drawn, so `dismiss` has to be called between `begin_menu` and
            // `EndMenu`.
            if (bar.input().consume_key(Key::Escape, Modifiers{}) || (pressed && outside)) ImGui::CloseCurrentPopup();
        };
        if (bar_shown && ImGui::BeginMenuBar()) {
            if (bar.begin_menu("File")) {
                for (const auto& [label, code] : file_items) {
                    // Inside the workspace there is one window: the entry stays, greyed, and says why.
                    if (code == NewWindow && hosted) {
                        (void)bar.menu_item(label, {}, false, false);
                        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                            ImGui::SetTooltip("The workspace is one window: open another tab instead");
                        continue;
                    }
                    if (bar.menu_item(label)) result.command = code;
                }
                dismiss();
                ImGui::EndMenu();
            }
            if (bar.begin_menu("Search")) {
                if (bar.menu_item("Find...")) result.command = Find;
                if (bar.menu_item("Find and replace...")) result.command = FindReplace;
                dismiss();
                ImGui::EndMenu();
            }
            if (bar.begin_menu("Options")) {
                if (bar.checkbox("Wrap lines", editor_options.wrap)) result.options_changed = true;
                ImGui::Separator();
                bar.label("Tab width");
                // If the saved width is none of these three, no button is marked, and the value
                // stays until one is pressed.
                for (std::size_t width : {std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
                    if (bar.radio(fmt::format("{}", width), editor_options.tab_width == width)) {
                        editor_options.tab_width = width;
                        result.options_changed = true;
                    }
                }
                dismiss();
                ImGui::EndMenu();
            }
            // The tab keys act after a press on this bar or a tab bar, not in a text: said where
            // they act, at the bar's far end.
            const char* tab_keys = "Tab bar: Ctrl+T New tab  Ctrl+W Close tab";
            const float width = ImGui::CalcTextSize(tab_keys).x + ImGui::GetStyle().ItemSpacing.x;
            if (ImGui::GetContentRegionAvail().x > width) {
                // Pushes the hint right by the space left over: with 300 available and a width of
                // 260, the cursor moves 40. When the space is too small, the hint is left out.
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
                ImGui::TextDisabled("%s", tab_keys);
            }
            ImGui::EndMenuBar();
        }
        // ImGui wants `EndChild` even when `BeginChild` returned false, so it stands outside the
        // condition, unlike `EndMenuBar`.
        ImGui::EndChild();
    });
    return result;
}

// The first switch holds what works with no view open, so a new tab can still be made after the
// last one is closed. The second needs the active view and does nothing without one.
void Workspace::run_command(int command) {
    switch (command) {
    case NewTab: open(std::nullopt); return;
    case ReopenClosed: reopen(); return;
    case NewWindow: new_window_requested = true; return;
    case SplitView: split_view(); return;
    default: break;
    }
    if (active_index >= docs.size()) return;
    document::Document& view = docs[active_index];
    switch (command) {
    case Open: view.request_open(); break;
    case Save: view.save_current(); break;
    case SaveAs: view.save_as(); break;
    case Reload: view.request_reload(); break;
    case CloseTab: close_active(); break;
    case Find: view.text_widget.open_find(false); break;
    case FindReplace: view.text_widget.open_find(true); break;
    default: break;
    }
}

// Several commands can arrive in one frame, and one may change `docs` or `active_index` for the
// next; the methods called check their own bounds. Wrap takes the same route as the menu's
// checkbox, so it is saved and reaches the open views.
void Workspace::handle_tab_keys(gui::Ui& ui) {
    for (document::KeyCommand command : editor_panels::shortcuts::taken(ui.input(), document::tab_keys())) {
        switch (command) {
        case document::KeyCommand::MoveTabRight: move_tab(true); break;
        case document::KeyCommand::MoveTabLeft: move_tab(false); break;
        case document::KeyCommand::NextTab: next_tab(true); break;
        case document::KeyCommand::PreviousTab: next_tab(false); break;
        case document::KeyCommand::Reopen: reopen(); break;
        case document::KeyCommand::NewTab: open(std::nullopt); break;
        case document::KeyCommand::NewWindow: new_window_requested = true; break;
        case document::KeyCommand::CloseTab: close_active(); break;
        case document::KeyCommand::Wrap:
            editor_options.wrap = !editor_options.wrap;
            apply_options();
            break;
        default: break;
        }
    }
}

// Menu and keys come before the dock, so their effect is drawn in the same frame. `Editors` walks
// the views during drawing, so closed tabs are collected there and applied to `docs` only
// afterwards.
void Workspace::document_ui(gui::Ui& ui) {
    // Keys handed to the tool (a file just opened into it, its tab pressed) go on to the active view,
    // so that typing reaches its text without a click in it first.
    const bool handed = editor_panels::is_handed(ui);
    const bool tool_active = editor_panels::is_active(ui);
    // Held as an id because a command or the sort below can move the view before the keys are
    // passed on, which may be in a later frame.
    if (handed && active_index < docs.size()) handing = docs[active_index].view_id;
    const MenuResult menu = draw_menu(ui);
    if (menu.options_changed) apply_options();
    if (menu.command) run_command(*menu.command);
    if (tool_active) handle_tab_keys(ui);

    const ImGuiIO& io = ImGui::GetIO();
    const bool pressed = io.MouseClicked[ImGuiMouseButton_Left] || io.MouseClicked[ImGuiMouseButton_Right] ||
                         io.MouseClicked[ImGuiMouseButton_Middle];
    Editors editors(docs);
    // Handed in a frame without a press, so the press on the tab cannot take the keys back.
    if (!pressed) editors.handing = handing;
    ui.child("dock", menu.rest, [&](gui::Ui& inner) { editor_panels::dock::draw(tab_dock, editors, inner); });
    // Kept until the view's body is drawn; a press anywhere else takes the keys its own way.
    handing = pressed ? std::nullopt : editors.handing;
    // A press on a tab makes its view the one that saves and takes the keys, as a press in its body does.
    if (pressed) {
        // This runs after drawing, so a pressed tab overrides the focus its bodies reported. The
        // keys themselves follow in a later frame without a press.
        for (const auto& [id, rect] : editors.tabs) {
            if (!ui.is_pointer_over(rect)) continue;
            handing = id;
            editors.focused = id;
        }
    }

    for (std::uint64_t id : editors.closed_ids) {
        const auto index = index_of(id);
        if (!index) continue;
        document::Document& view = docs[*index];
        if (!shares_document(*index) && view.is_modified()) {
            view.ready_to_close = false;
            view.prompt = document::Prompt::ConfirmClose;
            // Puts the pane back, so the tab stays in the dock while its question is open.
            tab_dock.add(id);
            active_index = *index;
        } else {
            docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(*index));
        }
    }

    // Sorts `docs` into the dock's order, which the user may have changed by dragging. A view
    // without a pane gets the position past the end: order {7, 3} and views 3, 9, 7 give 7, 3, 9.
    std::vector<std::uint64_t> order;
    if (tab_dock.tree.root) gather(tab_dock.tree.tiles, *tab_dock.tree.root, order);
    auto position = [&](const document::Document& d) {
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), d.view_id) - order.begin());
    };
    // Remembered before the sort and looked up after it: in the example, view 3 goes from index 0
    // to 1 and stays active.
    std::optional<std::uint64_t> active_id;
    if (active_index < docs.size()) active_id = docs[active_index].view_id;
    std::stable_sort(docs.begin(), docs.end(),
                     [&](const document::Document& a, const document::Document& b) { return position(a) < position(b); });
    if (active_id) active_index = index_of(*active_id).value_or(active_index);

    // Focus reported in this frame wins over the remembered view. If that view has just been
    // closed, the lookup fails and the index stays as it was.
    if (editors.focused) active_index = index_of(*editors.focused).value_or(active_index);
    active_index = docs.empty() ? 0 : std::min(active_index, docs.size() - 1);

    // Every view whose close was settled goes, not only the active one.
    std::vector<std::uint64_t> ready;
    for (const document::Document& d : docs)
        if (d.ready_to_close) ready.push_back(d.view_id);
    for (std::uint64_t id : ready) {
        // Empty when the closing view is the active one; then the neighbour chosen by `remove`
        // stays. Otherwise the active view is found again by id, since the erase may have shifted
        // it.
        const std::optional<std::uint64_t> keep =
            active_index < docs.size() && docs[active_index].view_id != id ? std::optional(docs[active_index].view_id)
                                                                          : std::nullopt;
        if (const auto index = index_of(id)) remove(*index);
        if (keep) {
            if (const auto index = index_of(*keep)) {
                active_index = *index;
                tab_dock.focus_or_add(*keep);
            }
        }
    }
}

// Walks the tree depth first and appends panes in the order of their containers' children. A tile
// that is neither pane nor container adds nothing.
void gather(const tiles::Tiles<std::uint64_t>& tiles, tiles::TileId tile, std::vector<std::uint64_t>& list) {
    if (const std::uint64_t* pane = tiles.pane(tile)) {
        list.push_back(*pane);
        return;
    }
    if (const tiles::Container* c = tiles.container(tile))
        for (tiles::TileId child : tiles::children_of(*c)) gather(tiles, child, list);
}

// An edited notes.txt gives "* notes.txt". A pane whose view is no longer in the list still gets a
// title.
std::string Editors::title(const std::uint64_t& pane) {
    for (const document::Document& d : docs_) {
        if (d.view_id != pane) continue;
        const auto& shown = d.path();
        // The unsaved mark, as the workspace's own tabs show it.
        const std::string mark = d.is_modified() ? "* " : "";
        if (!shown) return mark + "Untitled";
        const auto name = base::file_name(*shown);
        return mark + (name ? base::to_utf8_lossy(*name) : "Untitled");
    }
    return "Untitled";
}

// Draws the view behind a pane and notes in `focused` whether it has the keys, which `document_ui`
// reads after the dock is drawn. Keys to be handed are offered before the view draws, and
// `handing` is cleared so that it happens once.
void Editors::ui(const std::uint64_t& pane, gui::Ui& ui) {
    if (handing == pane) {
        // Not asked here: the first region of the view that asks is the one to take the keys.
        editor_panels::hand_active(ui.context(), ui.rect());
        handing.reset();
        focused = pane;
    } else if (editor_panels::is_active(ui)) {
        focused = pane;
    }
    for (document::Document& d : docs_)
        if (d.view_id == pane) {
            d.document_ui(ui);
            return;
        }
}

// Starts with one untitled view and is hosted from the outset, so that view already leaves saving
// under a new name to the host.
TextTool::TextTool() : workspace_(Workspace::create(std::nullopt)) { workspace_.set_hosted(); }

void TextTool::panel_ui(gui::Ui& ui) {
    Files(workspace_).ui(ui);
    // A hosted workspace has one window, so a request left by the keys is dropped here and does
    // not linger.
    workspace_.new_window_requested = false;
}

// Clears the flags as it reads them, so a second call gives false until a view asks again. The
// loop does not stop at the first hit: several requests are answered as one. An absent flag does
// not equal true and is left absent.
bool TextTool::take_save_as_request() {
    bool asked = false;
    for (document::Document& d : workspace_.docs)
        if (d.host_save_as == true) {
            d.host_save_as = false;
            asked = true;
        }
    return asked;
}

} // namespace praxel::workspace
