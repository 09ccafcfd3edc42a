// The sheet's layout of one frame: fit and zoom, the sample preload, the frame values, following
// playback, the scroll area with the body in its fixed order, and the subtitle band.
#include "song_editor/gui/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "platform/gui/context.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/typing.h"
#include "song_editor/gui/sheet_draw.h"
#include "song_editor/gui/shortcuts.h"

namespace melvarn::ui::sheet {

ZoomKeys zoom_keys(const gui::Input& input) {
    gui::Modifiers ctrl{.ctrl = true};
    // Ctrl exactly, with neither Shift nor Alt (Super is not looked at).
    auto pressed = [&](gui::Key key) {
        return input.key_pressed(key, ctrl, gui::Match::Exact) ||
               input.key_pressed(key, gui::Modifiers{.ctrl = true, .super = true}, gui::Match::Exact);
    };
    return {pressed(gui::Key::Plus) || pressed(gui::Key::Equals), pressed(gui::Key::Minus), pressed(gui::Key::Num0)};
}

std::optional<ImVec2> handle_sheet_zoom(App& app, gui::Ui& ui, gui::Rect avail) {
    // A zoom the fit chose follows the pane as it grows, so a sheet opened in a small pane does not
    // keep its small rows; a zoom of the user's own stays.
    if (app.fitted_area &&
        (avail.width() > app.fitted_area->first + 0.5f || avail.height() > app.fitted_area->second + 0.5f))
        app.fit_view = true;
    if (app.fit_view) {
        float w = avail.width() - 56, h = avail.height() - 43;
        if (w > 0 && h > 0) {
            auto [lo, hi] = pitch_range(app);
            app.beat_width = std::clamp(w / (song_length(app) + 2), 10.0f, 120.0f);
            app.row_height = std::clamp(h / (hi - lo), 4.0f, 32.0f);
            app.fit_view = false;
            app.fitted_area = {avail.width(), avail.height()};
            // A fitted view starts from the song's own range again.
            app.shown_rows.reset();
        }
    }
    if (!gui::text_field_typing() && keys_active(app, ui)) {
        ZoomKeys keys = zoom_keys(ui.input());
        auto step = [&](float factor) {
            app.zoom_request = {app.zoom_request ? app.zoom_request->first * factor : factor, std::nullopt};
        };
        if (keys.in) step(1.25f);
        if (keys.out) step(0.8f);
        if (keys.fit) {
            app.row_height = 8;
            app.fit_view = true;
        }
    }
    auto request = std::exchange(app.zoom_request, std::nullopt);
    if (!request) return std::nullopt;
    app.fitted_area.reset();
    app.shown_rows.reset();
    float bw = std::clamp(app.beat_width * request->first, 4.0f, 400.0f);
    float rh = std::clamp(app.row_height * request->first, 2.0f, 40.0f);
    ImVec2 ratio{bw / app.beat_width, rh / app.row_height};
    ImVec2 anchor = avail.center();
    if (request->second) {
        ImVec2 a{request->second->first, request->second->second};
        if (a.x >= avail.min.x && a.x <= avail.max.x && a.y >= avail.min.y && a.y <= avail.max.y) anchor = a;
    }
    ImVec2 a{anchor.x - avail.min.x, anchor.y - avail.min.y};
    constexpr float ox = gutter_width, oy = ruler_height + row_margin;
    app.beat_width = bw;
    app.row_height = rh;
    return ImVec2{std::max(0.0f, ratio.x * (app.sheet_scroll.first + a.x - ox) + ox - a.x),
                  std::max(0.0f, ratio.y * (app.sheet_scroll.second + a.y - oy) + oy - a.y)};
}

namespace {

void preload_samples(App& app) {
    std::vector<std::string> paths;
    for (const auto& [name, sound] : app.song().sounds)
        for (const auto& zone : sound.samples) paths.push_back(zone.file);
    if (paths.empty()) return;
    std::optional<std::filesystem::path> base;
    if (app.live.path()) base = app.live.path()->parent_path();
    for (const auto& path : paths) app.load_audio_for_waveform(path, base);
}

// The tuning's degree count of the active layer, when it has a tuning the song defines.
std::optional<std::size_t> gutter_degrees(const App& app) {
    const auto& song = app.song();
    if (app.live.active_layer >= song.layers.size()) return std::nullopt;
    const auto& name = song.layers[app.live.active_layer].parts().tuning;
    if (!name) return std::nullopt;
    auto it = song.tunings.find(*name);
    if (it == song.tunings.end()) return std::nullopt;
    return std::max<std::size_t>(it->second.ratios.size(), 1);
}

void empty_sheet(App& app, gui::Ui& ui, ImDrawList* painter, const SheetFrame& f) {
    const auto& s = app.song();
    std::string text = "Ctrl-click the grid to place a note   \u00b7   Space plays   \u00b7   Ctrl-scroll zooms";
    bool no_song = s.layers.empty() && s.other_layers.empty() && s.other_songs.empty();
    if (no_song) {
        std::vector<std::string> parts;
        auto count = [&](std::size_t n, const char* what) {
            if (n) parts.push_back(fmt::format("{} {}{}", n, what, n == 1 ? "" : "s"));
        };
        count(s.motifs.size(), "motif");
        count(s.sounds.size(), "sound");
        if (!parts.empty()) text = fmt::format("This file defines {} and no song", fmt::join(parts, " and "));
    }
    ImFont* font = ui.context().font(gui::FontRole::Body);
    if (!font) font = ImGui::GetFont();
    std::string shown = gui::display_text(text);
    ImVec2 size = font->CalcTextSizeA(15, 1e9f, 0, shown.c_str());
    ImVec2 centre{f.vis.center().x, f.vis.min.y + 0.42f * f.vis.height()};
    painter->AddText(font, 15, {centre.x - size.x / 2, centre.y - size.y / 2}, IM_COL32(110, 110, 110, 255), shown.c_str());
    if (no_song) {
        ImGui::SetCursorScreenPos({centre.x - 45, centre.y + 28 - 12});
        if (ImGui::Button("+ Song", {90, 24})) app.add_track();
    }
}

void subtitle_band(const App& app, const gui::Ui& ui, gui::Rect panel, float beat) {
    const sulvane::Subtitle* current = nullptr;
    for (const auto& line : app.song().subtitles)
        if (line.beat <= beat && (!current || line.beat >= current->beat)) current = &line;
    if (!current || current->text.empty()) return;
    ImFont* font = ui.context().font(gui::FontRole::Body);
    if (!font) font = ImGui::GetFont();
    std::string shown = gui::display_text(current->text);
    ImVec2 size = font->CalcTextSizeA(22, 1e9f, 0, shown.c_str());
    float top = panel.max.y - size.y - 12;
    ImDrawList* painter = ui.painter();
    painter->AddRectFilled({panel.min.x, top}, panel.max, IM_COL32(0, 0, 0, 215));
    painter->AddText(font, 22, {panel.center().x - size.x / 2, top + 6}, IM_COL32(255, 255, 255, 255), shown.c_str());
}

} // namespace

void sheet_panel(App& app, gui::Ui& ui) {
    // The scroll area's window sits on whole pixels; the frame's rectangles are put there too, so the
    // content origin and the visible part agree (else beat 0 lies a fraction left of the gutter's edge).
    auto whole = [](ImVec2 p) { return ImVec2(std::floor(p.x), std::floor(p.y)); };
    gui::Rect avail{whole(ui.rect().min), whole(ui.rect().max)};
    app.sheet_height = avail.height();
    std::optional<ImVec2> target = handle_sheet_zoom(app, ui, avail);
    preload_samples(app);

    auto [lo, hi] = shown_pitch_range(app, avail.height());
    // The rows stay where they were while the range changes (a note dragged above the highest or
    // below the lowest): the rows shown last are kept and grown where the range needs more, and the
    // sheet scrolls by the rows added above, padded below when it would be too short to scroll so.
    std::optional<float> scroll_y;
    const std::tuple<float, float, bool> rows_key{app.row_height, avail.height(), app.show_volume_lane};
    if (app.shown_rows && app.shown_rows_key == rows_key && !target) {
        const auto [lo0, hi0] = *app.shown_rows;
        const auto [need_lo, need_hi] = pitch_range(app);
        const float rh = app.row_height, scroll0 = app.sheet_scroll.second;
        const float top = std::max(hi0, need_hi);
        const float scroll = scroll0 + (top - hi0) * rh;
        lo = std::min({lo0, need_lo, top - (hi - lo)});
        if (scroll != scroll0) {
            const float lane = app.show_volume_lane ? volume_lane_height : 0;
            lo = std::min(lo, top - std::ceil((scroll + avail.height() - 8 - ruler_height - lane) / rh));
            scroll_y = scroll;
        }
        hi = top;
    }
    app.shown_rows = {lo, hi};
    app.shown_rows_key = rows_key;
    SheetFrame f;
    f.lo = lo;
    f.hi = hi;
    f.beat_width = app.beat_width;
    f.row_height = app.row_height;
    f.beats_per_bar = static_cast<float>(std::max<std::uint32_t>(app.song().signature.beats_per_bar, 1));
    f.snap = app.snap;
    f.playhead_beat = app.playing ? app.current_beat() : app.playhead;
    f.total_beats = std::max({song_length(app), f.playhead_beat, 16.0f}) + std::max(avail.width() / f.beat_width, 8.0f);
    f.lane_height = app.show_volume_lane ? volume_lane_height : 0;
    f.song_view = !app.live.open_motif && !app.live.edited_placement;
    ImVec2 content{f.total_beats * f.beat_width + gutter_width, (hi - lo) * f.row_height + 8 + ruler_height + f.lane_height};
    std::optional<float> follow;
    if ((app.playing && !app.player.is_paused()) || app.scroll_to_playhead) {
        follow = std::max(0.0f, f.playhead_beat * f.beat_width - (avail.width() - gutter_width) / 2);
        app.scroll_to_playhead = false;
    }

    ui.child("sheet", avail, [&](gui::Ui& area) {
        if (target) {
            ImGui::SetScrollX(target->x);
            ImGui::SetScrollY(target->y);
        }
        if (scroll_y) {
            // In this frame already, and past the end the last frame's content allowed: the rows
            // just added above make room for it.
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            const float delta = *scroll_y - w->Scroll.y;
            w->Scroll.y = *scroll_y;
            w->DC.CursorPos.y -= delta;
            w->DC.CursorStartPos.y -= delta;
            w->DC.CursorMaxPos.y -= delta;
        }
        if (follow) ImGui::SetScrollX(*follow);
        ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::Dummy({std::max(content.x, 64.0f), std::max(content.y, 64.0f)});
        f.rect = gui::Rect::from_min_size(start, content);
        f.vis = area.rect().intersect(f.rect);
        ImDrawList* painter = area.painter();
        f.clip = gui::Rect{painter->GetClipRectMin(), painter->GetClipRectMax()};
        painter->AddRectFilled(f.vis.min, f.vis.max, IM_COL32(24, 24, 24, 255));
        draw::draw_grid(painter, f);
        // Only notes that meet the visible beats are collected, painted and hit, in the lanes they
        // have in the whole song; while the volume lane (which shows every note in those beats) is
        // hidden, not those above or below the visible rows either.
        auto notes = sheet_notes_in_view(app, f, !app.show_volume_lane);
        PaintedNotes painted = paint_notes(area, painter, f, std::move(notes), app.live.selected_notes);
        if (f.song_view) {
            draw::draw_phrase_ties(app, painter, f);
            chips::motif_instance_chips(app, area, painter, f);
        }
        // The lane's bars and points lie above the grid, so they take the pointer before it.
        if (app.show_volume_lane) volume_lane_input(app, area, f, painted.bars);
        auto response = area.interact(f.vis, area.make_id("grid"), gui::Sense::ClickAndDrag);
        if (response.hovered && !hit_test(painted.shapes, ImGui::GetIO().MousePos, f.row_height).empty())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        bool selection_changed = sheet_pointer(app, area, response, f, painted);
        draw::draw_pitch_gutter(area, painter, f, gutter_degrees(app));
        draw::draw_ruler(area, painter, f, f.vis.min.y);
        draw::draw_markers(area, painter, f, app.song().markers, f.vis.min.y, f.vis.min.x + gutter_width);
        if (app.region) draw::draw_region(painter, f, *app.region);
        if (app.show_volume_lane) paint_volume_lane(area, painter, f, painted.bars);
        // Notes out of view are not painted; the sheet is empty only when it has no note at all (the
        // placements of an imported song are notes too, though the sheet does not edit them).
        if (painted.shapes.empty() && f.song_view && !song_view_has_notes(app))
            empty_sheet(app, area, painter, f);
        float px = f.x(f.playhead_beat);
        if (px >= f.vis.min.x + gutter_width) painter->AddLine({px, f.vis.min.y}, {px, f.vis.max.y}, IM_COL32(255, 255, 255, 255), 2);
        if (selection_changed) app.mirror_sheet_selection();
        app.sheet_scroll = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    }, {.scroll = gui::Scroll::Both});

    if (app.show_subtitle_overlay) subtitle_band(app, ui, avail, app.playing ? app.current_beat() : app.playhead);
}

} // namespace melvarn::ui::sheet
