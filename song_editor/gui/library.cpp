// The library panel with its tab strip, and the Sounds, Layers, Imports and Subtitles tabs. The
// Waves, Tunings and Motifs tabs live in their own files beside this one.
#include "song_editor/gui/library.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include "base/numbers.h"
#include "base/unicode.h"
#include "panels/panel.h"
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/inspector_widgets.h"
#include "song_editor/gui/library_kit.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"
#include "platform/gui/text_field.h"

namespace melvarn::ui {

namespace sounds {

namespace {

// Pairs a tab with the text tab_strip draws for it. The order of the entries in tab_labels is the
// order on screen.
struct TabLabel {
    LibraryTab tab;
    const char* label;
};
constexpr std::array<TabLabel, 7> tab_labels{{
    {LibraryTab::Sounds, "Sounds"},
    {LibraryTab::Layers, "Layers"},
    {LibraryTab::Motifs, "Motifs"},
    {LibraryTab::Subtitles, "Subs"},
    {LibraryTab::Tunings, "Tunings"},
    {LibraryTab::Waves, "Waves"},
    {LibraryTab::Imports, "Imports"},
}};

// One row of selectable labels that starts a new line where the next label would not fit.
void tab_strip(App& app) {
    // The right edge is taken in screen coordinates because GetItemRectMax, which it is compared
    // with below, is also in screen coordinates.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    for (std::size_t i = 0; i < tab_labels.size(); ++i) {
        const auto& [tab, label] = tab_labels[i];
        const float width = ImGui::CalcTextSize(label).x;
        // The first label has no label before it to join, so it always starts the row. For the
        // others, a previous label ending at x 100, spacing 8 and a width of 40 need a right edge
        // of at least 148; with less room SameLine is skipped and the label drops to a new row.
        if (i > 0 && ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
        // The explicit width matters: a Selectable of width 0 stretches over the remaining space,
        // and no two labels could share a row.
        if (ImGui::Selectable(label, app.library_tab == tab, 0, {width, 0})) app.library_tab = tab;
    }
}

} // namespace

gui::Rect library_panel(App& app, gui::Ui& ui, const gui::Rect& area) {
    return editor_panels::left(ui, "library")
        .within(area)
        .default_width(180)
        .width_range(150, 250)
        .show([&](gui::Ui& panel) { library_content(app, panel); });
}

// Draws the strip first and the chosen tab under it, so a click on a label already decides which
// section is drawn in the same frame.
void library_content(App& app, gui::Ui& ui) {
    tab_strip(app);
    ImGui::Separator();
    // The body starts wherever the cursor stands after the strip, since the strip takes one row or
    // several depending on the panel's width. Only the body scrolls; the labels stay in place.
    gui::Rect rest{ImGui::GetCursorScreenPos(), ui.rect().max};
    ui.child("tab", rest, [&](gui::Ui& body) {
        // There is no default case, so a tab needs a case here as well as an entry in tab_labels;
        // with the entry alone its body would stay empty.
        switch (app.library_tab) {
        case LibraryTab::Sounds: sounds_section(app, body); break;
        case LibraryTab::Layers: layers::layers_section(app, body); break;
        case LibraryTab::Motifs: motifs::motifs_section(app, body); break;
        case LibraryTab::Subtitles: subtitles::subtitles_section(app, body); break;
        case LibraryTab::Tunings: tunings::tunings_section(app, body); break;
        case LibraryTab::Waves: waves::waves_section(app, body); break;
        case LibraryTab::Imports: imports::imports_section(app, body); break;
        }
    }, {.scroll = gui::Scroll::Vertical});
}

void sounds_section(App& app, gui::Ui&) {
    // The names are copied so that the rows don't depend on the song's own container. Clicks are
    // noted in picked and notes_of and carried out after the loop.
    std::vector<std::string> names;
    for (const auto& [name, _] : app.song().sounds) names.push_back(name);
    std::optional<std::string> picked, notes_of;
    for (const auto& name : names) {
        kit::IdScope id(name);
        const bool active = app.live.selected_sound && *app.live.selected_sound == name;
        // The colour is popped straight after the label, so the context menu below keeps the
        // normal text colour.
        ImGui::PushStyleColor(ImGuiCol_Text, sheet::layer_sound_colour(name, app.live.active_layer));
        if (ImGui::Selectable(kit::shown(name, "sound").c_str(), active)) picked = name;
        ImGui::PopStyleColor();
        // The popup belongs to the last item drawn, so this must follow the Selectable with no
        // other widget between them.
        if (ImGui::BeginPopupContextItem("sound-menu")) {
            if (ImGui::MenuItem("Select notes using this sound")) {
                notes_of = name;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    // The selected sound and the general selection are set together, so that the two agree on what
    // is picked.
    if (picked) {
        app.live.selected_sound = *picked;
        app.live.selection = selection::Sound{*picked};
    }
    if (notes_of) app.select_notes_by_sound(*notes_of);
    ImGui::Separator();
    if (ImGui::Button("+ Sound")) app.add_sound();
}

} // namespace sounds

namespace layers {

namespace {

// Collects what the user asks for while the rows are drawn; layers_section carries it out once
// both lists are finished, so no list changes while it is walked. The rename pair is old name,
// then new name. The indices select, drop and remove count in the song's layers, while add and
// remove_elsewhere count in other_layers.
struct Requests {
    std::optional<std::pair<std::string, std::string>> rename;
    std::optional<std::size_t> select, drop, add, remove, remove_elsewhere;
};

// The context menu of a layer row: opened by a secondary click anywhere on the row.
void row_menu(gui::Ui& ui, const std::string& name, std::optional<std::size_t>& remove, std::size_t index,
              Requests& requests) {
    // The last item here is the group that the caller has just closed, so its rectangle spans the
    // label and the small button together. Calling this before EndGroup would test only the
    // button.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()) &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup("layer-menu");
    if (ImGui::BeginPopup("layer-menu")) {
        layer_rename_field(ui, name, requests.rename);
        if (ImGui::Button("Delete layer")) {
            // The caller chooses which request this refers to, which lets one menu serve both
            // lists although their indices mean different things.
            remove = index;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

} // namespace

void layer_rename_field(gui::Ui& ui, const std::string& name,
                        std::optional<std::pair<std::string, std::string>>& request) {
    if (auto committed = inspector::rename_field(ui, "rename", name, 160, inspector::Commit::Enter)) {
        // The request keeps its own copies of both names, because the committed text is gone after
        // this block. Typing " Bass " for the layer "lead" yields the pair "lead", "Bass".
        request = {name, std::string(base::trim(*committed))};
        ImGui::CloseCurrentPopup();
    }
}

void layers_section(App& app, gui::Ui& ui) {
    Requests requests;
    const auto& song = app.song();
    ImGui::TextDisabled("In this song");
    std::vector<std::string> active;
    for (const auto& layer : song.layers) active.push_back(layer.name);
    if (active.empty()) ImGui::TextUnformatted("none");
    for (std::size_t i = 0; i < active.size(); ++i) {
        kit::IdScope id(static_cast<int>(i));
        const auto& selected = app.live.selected_layers;
        // The active layer is highlighted unless a multiple selection leaves it out. With active
        // layer 2, an empty selection or {0, 2} highlights row 2, while {0, 1} highlights no row.
        const bool shown = i == app.live.active_layer && (selected.empty() || selected.contains(i));
        ImGui::BeginGroup();
        const std::string label = gui::display_text(active[i]);
        // ImGui doesn't display what follows ##, but it counts towards the widget's id. The width
        // is that of the text alone, which leaves room for the button on the same line.
        if (ImGui::Selectable((label + "##layer").c_str(), shown, 0, {ImGui::CalcTextSize(label.c_str()).x, 0}))
            requests.select = i;
        ImGui::SameLine();
        if (ImGui::SmallButton("-")) requests.drop = i;
        kit::hover_text("Drop from this song \u2014 the layer stays in the file");
        ImGui::EndGroup();
        row_menu(ui, active[i], requests.remove, i, requests);
    }
    ImGui::Separator();
    ImGui::TextDisabled("Elsewhere in the file");
    kit::hover_text("Layers the file defines that this song does not reference");
    std::vector<std::string> others;
    for (const auto& layer : song.other_layers) others.push_back(layer.name);
    if (others.empty()) ImGui::TextUnformatted("none");
    for (std::size_t j = 0; j < others.size(); ++j) {
        // The prefix keeps these ids apart from the plain row numbers used for the first list, so
        // the layer menus of the two lists don't share an id.
        kit::IdScope id(fmt::format("other{}", j));
        auto users = app.songs_using_layer(others[j]);
        std::string usage = users.empty() ? "Not referenced by any song"
                                          : fmt::format("Used by {}", fmt::join(users, ", "));
        ImGui::BeginGroup();
        gui::text_disabled(others[j]);
        kit::hover_text(usage);
        ImGui::SameLine();
        if (ImGui::SmallButton("+")) requests.add = j;
        kit::hover_text("Add to this song, so it plays and can be edited in the sheet");
        ImGui::EndGroup();
        row_menu(ui, others[j], requests.remove_elsewhere, j, requests);
    }
    ImGui::Separator();
    if (ImGui::Button("+ Layer")) app.add_track();

    // Requests are carried out from here on, after the last use of the song reference and the
    // copied names.
    if (requests.rename) app.rename_layer(requests.rename->first, requests.rename->second);
    // The index comes from names copied before the rename, so it is checked against the song as it
    // stands now.
    if (requests.select && *requests.select < app.song().layers.size()) {
        app.live.active_layer = *requests.select;
        app.live.selected_layers = {*requests.select};
        app.live.selection = selection::Layer{*requests.select};
    }
    if (requests.drop) app.detach_layer(*requests.drop);
    if (requests.add) app.attach_layer(*requests.add);
    if (requests.remove) app.delete_track(*requests.remove);
    if (requests.remove_elsewhere) app.delete_inactive_layer(*requests.remove_elsewhere);
}

} // namespace layers

namespace imports {

// Turns a list of names into tooltip text: a sound kick and a motif intro give "sound kick, motif
// intro". An empty list gives "nothing", and a kind other than sound, motif or tuning is worded as
// a wave.
std::string describe(std::span<const melvarn::imports::Name> names) {
    if (names.empty()) return "nothing";
    std::vector<std::string> parts;
    using Kind = melvarn::imports::Name::Kind;
    for (const auto& n : names) {
        const char* kind = n.kind == Kind::Sound ? "sound" : n.kind == Kind::Motif ? "motif"
                         : n.kind == Kind::Tuning ? "tuning" : "wave";
        parts.push_back(fmt::format("{} {}", kind, n.name));
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

void imports_section(App& app, gui::Ui& ui) {
    ImGui::TextUnformatted("Files this document pulls in with @import.");
    ImGui::Separator();
    // A drag publishes every frame; the usage waits until the pointer is let go.
    const auto& usage = app.import_usage(kit::pointer_held() ? App::UsageRefresh::AfterDrag : App::UsageRefresh::TextChanged);
    // The rows only note what was clicked. The changes wait until the loop is over, because usage
    // and list are references that the rows still read.
    std::optional<std::size_t> remove;
    std::optional<std::pair<std::size_t, std::string>> alias_change;
    std::optional<std::string> open;
    if (usage.empty()) ImGui::TextUnformatted("No imports.");
    const auto& list = app.song().imports;
    for (std::size_t k = 0; k < usage.size(); ++k) {
        const auto& entry = usage[k];
        kit::IdScope id(static_cast<int>(k));
        const bool used = !entry.used.empty();
        ImGui::BeginDisabled(used);
        if (ImGui::SmallButton("\u00d7") && !used) remove = k;
        ImGui::EndDisabled();
        if (used) kit::hover_text(fmt::format("In use: {} \u2014 remove the notes using it first", describe(entry.used)));
        else kit::hover_text("Remove this import");
        ImGui::SameLine();
        if (kit::link(entry.path)) open = entry.path;
        kit::hover_text("Open this file as a document");

        ImGui::Indent(16);
        kit::small_label(ui, "as");
        ImGui::SameLine();
        // Usage entries and the song's imports are matched by position. An entry beyond the end of
        // the import list is shown without an alias instead of reading out of range.
        std::optional<std::string> current = k < list.size() ? list[k].alias : std::nullopt;
        // Text being typed lives in app.alias_edit under the import's path, so it survives from
        // frame to frame; the other rows show their stored alias.
        std::string text = app.alias_edit && app.alias_edit->first == entry.path ? app.alias_edit->second
                                                                                  : current.value_or("");
        ImGui::SetNextItemWidth(90);
        if (gui::input_text("##alias", text, 0, "no alias")) app.alias_edit = {entry.path, text};
        // This asks about the last item drawn, so it has to be read right after the text field.
        const bool left = ImGui::IsItemDeactivated();
        kit::hover_text("Names from this file that collide with a local one arrive as alias::name instead of being "
                            "dropped \u2014 this is how two files can both define a bell");
        // An alias is committed when the field is left, not on each keystroke. A missing alias
        // counts as empty text: leaving the field blank changes nothing there, while typing "fx"
        // requests a change.
        if (left && text != current.value_or("")) alias_change = {k, text};
        auto carrying = app.import_songs_with_subtitles(entry.path);
        if (!carrying.empty()) {
            ImGui::SameLine();
            ImGui::TextColored(ImColor(230, 180, 90), "\u26a0");
            kit::hover_text(fmt::format(
                "This file brings songs that carry subtitles ({}). A subtitle track is bound to its song by carrying "
                "the same name, so an alias that renames such a song leaves its subtitles behind under the old name, "
                "where they attach to whatever song holds it here.",
                fmt::join(carrying, ", ")));
        }
        // The label has three cases: names in use, names provided but none used, and nothing
        // provided. The tooltip after it lists the provided names in each case.
        if (used) kit::small_label(ui, fmt::format("{} used", entry.used.size()), IM_COL32(120, 200, 255, 255));
        else if (!entry.provided.empty())
            kit::small_label(ui, fmt::format("{} provided, none used", entry.provided.size()), IM_COL32(140, 140, 140, 255));
        else kit::small_label(ui, "nothing reaches this song", IM_COL32(120, 120, 120, 255));
        kit::hover_text(describe(entry.provided));
        ImGui::Unindent(16);
    }
    if (remove) app.remove_import(*remove);
    if (alias_change) {
        // Dropping the typed text makes the field show the stored alias again on the next frame.
        app.alias_edit.reset();
        app.set_import_alias(alias_change->first, alias_change->second);
    }
    // The path was copied out of the usage entry, so it is still valid after the changes above.
    if (open) io::activate_import(app, *open);
    ImGui::Separator();
    if (ImGui::Button("+ Add import")) io::add_import_dialog(app);
    kit::hover_text("Reference another .track file's sounds, motifs and tunings");
}

} // namespace imports

namespace subtitles {

// Finds the cue with the latest start that is not after the beat, and returns empty when none has
// started. The cues need not be sorted, and of equal starts the later index wins: starts 0, 4, 4,
// 8 at beat 5 give index 2, as the cue at 8 is skipped.
std::optional<std::size_t> active_cue(std::span<const sulvane::Subtitle> cues, float beat) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (base::total_order_less(beat, cues[i].beat)) continue;
        if (!best || !base::total_order_less(cues[i].beat, cues[*best].beat)) best = i;
    }
    return best;
}

namespace {

// The playing flag can stay set while the player is paused, so a paused song also reports its
// current beat; only a stopped one uses the playhead.
float beat_now(const App& app) { return app.playing ? app.current_beat() : app.playhead; }

} // namespace

void subtitles_section(App& app, gui::Ui& ui) {
    ImGui::Checkbox("overlay", &app.show_subtitle_overlay);
    kit::hover_text("Show the active subtitle over the sheet during playback");
    ImGui::Separator();
    // The rows edit this copy. If anything set changed, the whole list is handed back once near
    // the end.
    std::vector<sulvane::Subtitle> cues = app.song().subtitles;
    bool changed = false;
    std::optional<std::size_t> remove;
    std::optional<float> seek;
    const auto playing_cue = active_cue(cues, beat_now(app));
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // The id is the cue's position, so rows must not trade places during a drag. If the cue in
        // row 0 were dragged from beat 2 past one at 5 and sorted at once, the drag would carry on
        // with the other cue.
        kit::IdScope id(static_cast<int>(i));
        auto& cue = cues[i];
        ImGui::PushFont(ui.context().font(gui::FontRole::Monospace));
        // When no cue has started, the empty optional equals no index and every row gets the dot.
        if (playing_cue == i) ImGui::TextColored(ImColor(120, 200, 255), "\u25b6");
        else ImGui::TextColored(ImColor(90, 90, 90), "\u00b7");
        ImGui::PopFont();
        ImGui::SameLine();
        if (ImGui::SmallButton("\u00bb")) seek = cue.beat;
        kit::hover_text("Seek here");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(56);
        // With |= the widget is drawn even when changed is already true; a short-circuiting ||
        // would make it vanish. AlwaysClamp holds typed values to the range too, so a start can't
        // go below 0.
        changed |=
            gui::drag_float("##start", &cue.beat, 0.1f, 0.0f, FLT_MAX, "%.2f", ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        auto rest = inspector::fill_field(ui, "cue", cue.text);
        changed |= rest.edited;
        if (rest.cleared) remove = i;
    }
    // Erasing waits until the loop is done, so that each row's index and cue reference stay valid
    // while drawing.
    if (remove && *remove < cues.size()) {
        cues.erase(cues.begin() + static_cast<std::ptrdiff_t>(*remove));
        changed = true;
    }
    auto by_start = [](const sulvane::Subtitle& a, const sulvane::Subtitle& b) {
        return base::total_order_less(a.beat, b.beat);
    };
    // While a start is dragged the rows keep their places; they are put in order once it ends.
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !std::ranges::is_sorted(cues, by_start)) {
        // The stable sort keeps cues with equal starts in their present order, which matters
        // because active_cue picks the last of them.
        std::ranges::stable_sort(cues, by_start);
        changed = true;
    }
    ImGui::Separator();
    if (ImGui::Button("+ at playhead")) {
        // The cue is appended after this frame's sort, so one that belongs further up moves there
        // on a later frame.
        cues.push_back({beat_now(app), ""});
        changed = true;
    }
    // A narrow panel puts the export buttons on the next line rather than out of sight.
    auto next_button = [](const char* label) {
        // A button is as wide as its text plus the padding on both sides: text of 80 with padding
        // 4 needs 88. This has to run before the button it makes room for.
        inspector::same_line_if_room(ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2);
    };
    next_button("Export .srt");
    ImGui::BeginDisabled(cues.empty());
    if (ImGui::Button("Export .srt")) io::export_subtitles(app, false);
    kit::hover_text("Write the subtitles as a SubRip file (timing from the tempo)");
    next_button(".vtt");
    // The flag selects the format: true for WebVTT, false for SubRip.
    if (ImGui::Button(".vtt")) io::export_subtitles(app, true);
    kit::hover_text("Write the subtitles as a WebVTT file");
    ImGui::EndDisabled();
    // The list is moved away here, so cues must not be read below; seek holds its own copy of the
    // beat.
    if (changed) app.set_subtitles(std::move(cues));
    if (seek) {
        float b = std::max(*seek, 0.0f);
        app.playhead = app.play_from = b;
        // Running playback is restarted once the new position is set. A paused or stopped song
        // ends up stopped instead, and clearing playing makes beat_now read the playhead that was
        // just moved.
        if (app.playing && !app.player.is_paused()) app.start_playback();
        else {
            app.player.stop();
            app.playing = false;
        }
    }
}

} // namespace subtitles

} // namespace melvarn::ui
