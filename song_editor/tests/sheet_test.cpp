// The Song tool's window content in headless frames: the sheet's pitch mapping and hits, Ctrl-click
// placement and note drags with snap, and undo of a key edit in the real frame order.
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>

#include "platform/gui/toolkit_internal.h"

#include "documents/tests/fixture.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/main.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"
#include "song_editor/tests/window_fixture.h"

namespace {

using namespace melvarn;
using pellock::testing::put;
using pellock::testing::TempDir;
using ui::sheet::Address;

constexpr const char* two_notes = "# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\ns1 0 0 1\ns1 2 4 2\n\n"
                                  "# Sounds\n\n## s1\nsine 1\n";

struct Sheet : melvarn_test::AppWindow {
    void SetUp() override {
        load(two_notes);
        ASSERT_EQ(app.song().layers.size(), 1u);
        frame(); // the first frame fits the zoom
    }
    void frame() {
        harness.frame([&](gui::Ui& ui) { ui::sheet::sheet_panel(app, ui); });
    }
    // Enough frames for queued input, which reaches the GUI trickled over several.
    void frames() {
        for (int i = 0; i < 5; ++i) frame();
    }
    // The screen point of (beat, pitch) with the sheet unscrolled at the region's corner.
    ImVec2 at(float beat, float pitch) const {
        // The rows the sheet showed last: they stay put while an edit changes the range.
        auto [lo, hi] = app.shown_rows.value_or(ui::sheet::shown_pitch_range(app, app.sheet_height));
        (void)lo;
        return {40 + beat * app.beat_width, 31 + (hi - pitch) * app.row_height};
    }
    const std::vector<sulvane::Note>& notes() const { return app.song().layers[0].notes; }
};

TEST_F(Sheet, range_length_and_names) {
    EXPECT_EQ(ui::sheet::pitch_range(app), (std::pair<float, float>{-3, 7}));
    EXPECT_EQ(ui::sheet::song_length(app), 4);
    App empty{App::Services{false, false}};
    EXPECT_EQ(ui::sheet::pitch_range(empty), (std::pair<float, float>{-12, 12}));
    for (auto [hz, name] : std::vector<std::pair<float, std::string>>{
             {440, "A4"}, {261.6f, "C4"}, {0, "-"}, {-5, "-"}, {27.5f, "A0"}, {8.18f, "C-1"}, {7.7f, "B-2"}})
        EXPECT_EQ(ui::sheet::note_name(hz), name) << hz;
    // The fit spreads the song over the area: 800 - 56 wide for 4 + 2 beats, 600 - 43 high for 10 rows.
    EXPECT_FLOAT_EQ(app.beat_width, 120); // clamped
    EXPECT_FLOAT_EQ(app.row_height, 32);  // clamped
    EXPECT_FALSE(app.fit_view);
}

TEST(SheetHits, overlapping_notes_nearest_first_in_paint_order_on_ties) {
    using ui::sheet::NoteGeometry;
    std::vector<NoteGeometry> shapes{
        {{{0, 100}, {100, 100}}, {}, {0, 0}, {}, 0, 100, true},
        {{{50, 104}, {150, 104}}, {}, {0, 1}, {}, 0, 150, true},
        {{{50, 104}, {150, 104}}, {}, {0, 2}, {}, 0, 150, true},
        {{{0, 0}}, {}, {0, 3}, {}, 0, 0, true}, // a single point is never hit
    };
    auto hits = ui::sheet::hit_test(shapes, {60, 103}, 8);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].address, (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(hits[1].address, (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(hits[2].address, (std::pair<std::size_t, std::size_t>{0, 0}));
    // Tolerance is 0.3 × row height + 5 = 7.4: a point 7.5 below the lower note misses it.
    EXPECT_TRUE(ui::sheet::hit_test(shapes, {120, 111.5f}, 8).empty());
    EXPECT_EQ(ui::sheet::hit_test(shapes, {120, 111.3f}, 8).size(), 2u);
    // Past the end of a segment the distance is to its end point.
    EXPECT_TRUE(ui::sheet::hit_test(shapes, {-8, 100}, 8).empty());
}

TEST_F(Sheet, the_playhead_at_beat_zero_shows_on_the_gutter_edge_of_a_pane_between_pixels) {
    app.playhead = 0;
    harness.frame([&](gui::Ui& ui) {
        ui.scope("pane", gui::Rect{{100.5f, 50.5f}, {700.5f, 550.5f}}, [&](gui::Ui& pane) { ui::sheet::sheet_panel(app, pane); });
    });
    // The playhead is the sheet's only white paint.
    std::vector<float> white;
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data);
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == IM_COL32(255, 255, 255, 255)) white.push_back(v.pos.x);
    ASSERT_FALSE(white.empty()) << "no playhead";
    // The scroll area's window sits at x 100, so beat 0 and the gutter's edge are both at 140 (the
    // toolkit centres a line on the middle of its pixel).
    auto [left, right] = std::ranges::minmax(white);
    EXPECT_FLOAT_EQ((left + right) / 2, 140.5f);
}

TEST_F(Sheet, clicks_select_step_through_and_place_snapped_notes) {
    harness.click(at(0.5f, 0));
    frames();
    EXPECT_EQ(app.live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    // Ctrl-click at beat 3.13 on row 2 places a note at 3.25; with Shift held at 3.13.
    harness.click(at(3.13f, 2.2f)); // lands on nothing: clears the selection
    frames();
    EXPECT_TRUE(app.live.selected_notes.empty());
    harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
    harness.click(at(3.13f, 2.2f));
    frames();
    harness.key_up(gui::Key::LeftCtrl);
    frames();
    ASSERT_EQ(notes().size(), 3u);
    EXPECT_FLOAT_EQ(notes().back().start, 3.25f);
    EXPECT_FLOAT_EQ(notes().back().pitch, 2);
    // A click in the gutter changes nothing, not even the selection.
    app.live.selected_notes = {{0, 1}};
    harness.click({20, at(0, 0).y});
    frames();
    EXPECT_EQ(app.live.selected_notes.size(), 1u);
}

TEST_F(Sheet, dragging_a_note_moves_it_by_snapped_beats_and_whole_rows) {
    ImVec2 from = at(2.5f, 4);
    harness.pointer_move(from);
    harness.button_down();
    frame();
    for (int step = 1; step <= 4; ++step) {
        harness.pointer_move({from.x + step * 0.33f * app.beat_width, from.y - step * 0.26f * app.row_height});
        frame();
    }
    harness.button_up();
    frame();
    // 1.32 beats snap to 1.25; 1.04 rows round to 1.
    EXPECT_FLOAT_EQ(notes()[1].start, 3.25f);
    EXPECT_FLOAT_EQ(notes()[1].pitch, 5);
    EXPECT_FLOAT_EQ(notes()[1].duration(), 2);
    EXPECT_FLOAT_EQ(notes()[0].start, 0);
}

// Presses at `from`, moves in steps to `to` and releases, a frame per step.
void drag(Sheet& t, ImVec2 from, ImVec2 to, gui::Modifiers held = {}) {
    auto hold = [&](bool down) {
        if (held.ctrl) down ? t.harness.key_down(gui::Key::LeftCtrl, held) : t.harness.key_up(gui::Key::LeftCtrl);
        if (held.shift) down ? t.harness.key_down(gui::Key::LeftShift, held) : t.harness.key_up(gui::Key::LeftShift);
    };
    hold(true);
    t.frames();
    t.harness.pointer_move(from);
    t.harness.button_down();
    t.frame();
    for (int step = 1; step <= 4; ++step) {
        t.harness.pointer_move({from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
        t.frame();
    }
    t.harness.button_up();
    t.frame();
    hold(false);
    t.frames();
}

TEST_F(Sheet, ctrl_drag_on_the_grid_draws_a_note_with_length_and_glide) {
    drag(*this, at(1.02f, 2), {at(1.02f, 2).x + 0.9f * app.beat_width, at(1.02f, 4).y}, {.ctrl = true});
    ASSERT_EQ(notes().size(), 3u);
    const auto& drawn = notes().back();
    EXPECT_FLOAT_EQ(drawn.start, 1);
    EXPECT_FLOAT_EQ(drawn.pitch, 2);
    EXPECT_FLOAT_EQ(drawn.duration(), 1.25f); // one snap step plus 0.9 beats, snapped
    auto curve = drawn.pitch_curve();
    ASSERT_FALSE(curve.empty());
    EXPECT_FLOAT_EQ(curve.back().y, 2); // dragged up two rows
}

TEST_F(Sheet, dragging_to_the_right_edge_scrolls_and_the_note_follows) {
    ImVec2 from = at(2.5f, 4);
    harness.pointer_move(from);
    harness.button_down();
    frame();
    harness.pointer_move({790, from.y});
    for (int i = 0; i < 10; ++i) frame();
    float scrolled = app.sheet_scroll.first;
    float start = notes()[1].start;
    harness.button_up();
    frame();
    // 12 points a frame; the pointer stays put, so the note moves on with the content.
    EXPECT_GE(scrolled, 12 * 8);
    EXPECT_GT(start, 2 + (790 - from.x + scrolled - 12) / app.beat_width - 0.25f);
}

TEST_F(Sheet, a_drag_inside_the_dead_zone_changes_nothing) {
    std::string before = app.song().text();
    ImVec2 on = at(2.5f, 4);
    drag(*this, on, {on.x + 4, on.y - 3});
    EXPECT_EQ(app.song().text(), before);
}

TEST_F(Sheet, rubber_bands_replace_or_with_shift_add_to_the_selection) {
    // A band around the first note's end only (its rectangle touches the band).
    drag(*this, at(0.5f, -1.5f), at(1.2f, 1));
    EXPECT_EQ(app.live.selected_notes, (std::set<Address>{{0, 0}}));
    drag(*this, at(2.2f, 5), at(2.6f, 3), {.shift = true});
    EXPECT_EQ(app.live.selected_notes, (std::set<Address>{{0, 0}, {0, 1}}));
    drag(*this, at(2.2f, 5), at(2.6f, 3));
    EXPECT_EQ(app.live.selected_notes, (std::set<Address>{{0, 1}}));
}

TEST_F(Sheet, ruler_drags_set_a_snapped_region_and_a_tiny_one_keeps_the_old) {
    float ruler_y = 10;
    drag(*this, {at(1.1f, 0).x, ruler_y}, {at(2.9f, 0).x, ruler_y});
    ASSERT_TRUE(app.region);
    EXPECT_EQ(*app.region, (std::pair<float, float>{1, 3}));
    drag(*this, {at(2.02f, 0).x, ruler_y}, {at(2.02f, 0).x + 7, ruler_y});
    ASSERT_TRUE(app.region);
    EXPECT_EQ(*app.region, (std::pair<float, float>{1, 3}));
    // A ruler click seeks (snapped) and clears the region.
    harness.click({at(3.1f, 0).x, ruler_y});
    frames();
    EXPECT_FALSE(app.region);
    EXPECT_FLOAT_EQ(app.playhead, 3);
}

TEST_F(Sheet, double_click_adds_a_curve_point_and_right_click_removes_it) {
    app.live.selected_notes = {{0, 1}};
    ImVec2 p = at(3, 4.25f); // the middle of the 2-beat note at 2, a quarter row above it
    for (int i = 0; i < 2; ++i) {
        harness.click(p);
        frame();
    }
    frames();
    auto curve = notes()[1].pitch_curve();
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_NEAR(curve[1].x, 0.5f, 1e-4);
    EXPECT_NEAR(curve[1].y, 0.25f, 1e-4);
    // The first point cannot be removed; the middle one can.
    app.live.selected_notes = {{0, 1}};
    harness.click(at(2, 4), gui::PointerButton::Secondary);
    frames();
    EXPECT_EQ(notes()[1].pitch_curve().size(), 3u);
    harness.click(at(3, 4.25f), gui::PointerButton::Secondary);
    frames();
    EXPECT_LT(notes()[1].pitch_curve().size(), 3u) << "the middle point is gone";
}

TEST_F(Sheet, the_volume_lane_sets_a_volume_from_zero_to_two) {
    app.show_volume_lane = true;
    frame();
    const auto [lo, hi] = ui::sheet::shown_pitch_range(app, app.sheet_height);
    float lane_bottom = 31 + (hi - lo) * app.row_height + 4 + 56;
    float x = at(0.5f, 0).x;
    drag(*this, {x, lane_bottom - 10}, {x, lane_bottom - 80});
    EXPECT_FLOAT_EQ(notes()[0].volume, 2);
    drag(*this, {x, lane_bottom - 50}, {x, lane_bottom + 40});
    EXPECT_FLOAT_EQ(notes()[0].volume, 0);
    EXPECT_FLOAT_EQ(notes()[1].volume, 1);
}

TEST_F(Sheet, a_chip_drag_moves_and_transposes_its_placement) {
    auto& s = app.edit_song();
    s.motifs["m"] = {s.layers[0].notes[0]};
    sulvane::MotifInstance placement;
    placement.name = "m";
    placement.start = 1;
    s.layers[0].motif_instances = {placement};
    frame();
    // The chip's tab runs along the top of the placement's box: row 0 minus the bar height.
    ImVec2 tab{at(1.5f, 0).x, at(1.5f, 0).y - 0.6f * app.row_height - 0.5f};
    drag(*this, tab, {tab.x - 3 * app.beat_width, tab.y - 1.5f * app.row_height});
    const auto& moved = app.song().layers[0].motif_instances[0];
    EXPECT_FLOAT_EQ(moved.start, 0) << "stops at beat 0";
    EXPECT_FLOAT_EQ(moved.transpose, 2) << "1.5 rows round away from zero";
    EXPECT_TRUE(std::holds_alternative<selection::Clips>(app.live.selection));
}

// Whether the last frame painted anything in this colour.
bool painted_in(ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == colour) return true;
    return false;
}

// A straight note's strokes are its path's rectangle, one quad each and no soft fringe: the fitted
// view of a long song paints thousands of them, every vertex kept by the toolkit's lists.
TEST_F(Sheet, a_straight_note_is_painted_as_one_quad_per_stroke) {
    auto& s = app.edit_song();
    s.layers[0].notes.resize(1); // s1 at beat 0, pitch 0, one beat
    frame();
    const ImU32 colour = ui::sheet::layer_sound_colour("s1", 0);
    const ImU32 clear = colour & ~IM_COL32_A_MASK;
    std::vector<ImVec2> solid;
    int fringe = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data);
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col == colour) solid.push_back(v.pos);
            fringe += v.col == clear;
        }
    ASSERT_EQ(solid.size(), 4u);
    EXPECT_EQ(fringe, 0);
    const ImVec2 start = at(0, 0), end = at(1, 0);
    const float w = std::clamp(0.35f + 0.65f * 1.0f, 0.35f, 1.0f) * std::max(0.6f * app.row_height, 1.5f);
    auto [left, right] = std::ranges::minmax(solid | std::views::transform(&ImVec2::x));
    auto [top, bottom] = std::ranges::minmax(solid | std::views::transform(&ImVec2::y));
    EXPECT_NEAR(left, start.x, 0.01f);
    EXPECT_NEAR(right, end.x, 0.01f);
    EXPECT_NEAR(bottom - top, w, 0.01f);
    EXPECT_NEAR((top + bottom) / 2, start.y, 0.01f);
}

// A tall stack of straight notes is painted over the view below the ruler and no further than its
// strokes reach into it: the lanes beyond, and those under the ruler painted over them, would only
// fill the toolkit's lists.
TEST_F(Sheet, a_tall_stack_is_painted_as_far_as_its_strokes_reach_into_the_view) {
    auto& s = app.edit_song();
    s.layers[0].notes.assign(2000, s.layers[0].notes[0]);
    frame();
    frame();
    const ImU32 colour = ui::sheet::layer_sound_colour("s1", 0);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data);
    float top = std::numeric_limits<float>::infinity(), bottom = -top;
    std::optional<ImVec4> clip;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + k] + cmd.VtxOffset];
                if (v.col != colour) continue;
                clip = cmd.ClipRect;
                top = std::min(top, v.pos.y);
                bottom = std::max(bottom, v.pos.y);
            }
    }
    ASSERT_TRUE(clip);
    // Lanes are 1.5 points apart and the bars as thick: a bar within the reach of its end squares.
    // The rows end a few points above the pane's foot, where the sheet paints nothing of its own.
    const float ruler_foot = clip->y + ui::sheet::ruler_height;
    EXPECT_LE(top, ruler_foot);
    EXPECT_GE(top, ruler_foot - 8);
    EXPECT_GE(bottom, clip->w - 8);
    EXPECT_LE(bottom, clip->w + 8);
}

// A note wholly under the outlines of notes painted after it over the same beats is not painted;
// one stack's lanes each keep a strip of their own, so all of them are.
TEST_F(Sheet, notes_buried_under_later_ones_are_not_painted) {
    const sulvane::Note plain = notes()[0]; // s1 at beat 0, pitch 0, one beat
    auto outlines = [&] {
        frame();
        frame();
        std::vector<float> ys;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == IM_COL32(12, 12, 12, 255)) ys.push_back(v.pos.y);
        return ys;
    };
    app.row_height = 8; // lanes of 1.5 points, two rows' stacks of 20 overlapping
    auto& layer = app.edit_song().layers[0];
    layer.notes.assign(20, plain);
    EXPECT_EQ(outlines().size(), 20u * 4) << "one stack";
    // A second stack a row above, painted later, covers all but the lowest lanes of the first.
    auto higher = plain;
    higher.pitch = 1;
    auto& both = app.edit_song().layers[0].notes;
    both.insert(both.end(), 20, higher);
    const auto ys = outlines();
    // Lanes 1.5 apart, outlines 3.5 high: the first stack's lanes 0 to 14 lie under the second
    // stack, reaching 8 points below row 0, and (lane 14) the first stack's lane 15.
    EXPECT_EQ(ys.size(), 25u * 4);
    // The first stack's lowest lane, below the second stack, is still painted.
    EXPECT_NEAR(*std::ranges::max_element(ys), at(0, 0).y + 9.5f * 1.5f + 3.5f / 2, 0.01f);
}

TEST_F(Sheet, the_empty_sheet_hint_is_not_drawn_over_the_notes_of_placements) {
    constexpr ImU32 hint = IM_COL32(110, 110, 110, 255);
    auto& s = app.edit_song();
    s.motifs["m"] = {s.layers[0].notes[0]};
    s.layers[0].notes.clear();
    frame();
    EXPECT_TRUE(painted_in(hint)) << "a layer without notes shows the hint";
    sulvane::MotifInstance placement;
    placement.name = "m";
    app.edit_song().layers[0].motif_instances = {placement};
    frame();
    EXPECT_FALSE(painted_in(hint)) << "the hint covers the placement's notes";
}

TEST_F(Sheet, the_rows_fill_the_pane_and_a_fitted_zoom_follows_the_pane_as_it_grows) {
    put(dir / "one.track", "# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\ns1 0 0 1\n\n"
                           "# Sounds\n\n## s1\nsine 1\n");
    io::load_path(app, dir / "one.track");
    auto pane = [&](float height) {
        harness.frame([&](gui::Ui& ui) {
            ui.scope("pane", gui::Rect{{0, 0}, {800, height}},
                     [&](gui::Ui& p) { ui::sheet::sheet_panel(app, p); });
        });
    };
    // The grid's height: its rows, the ruler and the margins.
    auto grid = [&] {
        auto [lo, hi] = ui::sheet::shown_pitch_range(app, app.sheet_height);
        return (hi - lo) * app.row_height + 35;
    };
    pane(100);
    const float small_rows = app.row_height;
    EXPECT_GE(grid(), 100 - app.row_height);
    pane(600);
    EXPECT_GT(app.row_height, small_rows) << "the rows kept the small pane's fit";
    EXPECT_GE(grid(), 600 - app.row_height) << "the pane is left empty below the rows";
    EXPECT_LE(grid(), 600 - ImGui::GetStyle().ScrollbarSize) << "the rows do not fit above the scroll bar";
    // A zoom of the user's own stays when the pane grows.
    pane(300);
    app.zoom_request = {1.25f, std::nullopt};
    pane(300);
    const float zoomed = app.row_height;
    pane(600);
    EXPECT_FLOAT_EQ(app.row_height, zoomed);
}

TEST_F(Sheet, undo_after_a_key_edit_takes_back_exactly_that_edit) {
    std::string before = app.song().text();
    auto main_frame = [&] { harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); }); };
    main_frame();
    harness.click({400, 590}); // makes the region the active one
    harness.settle();
    main_frame();
    app.live.selected_notes = {{0, 1}};
    harness.key_tap(gui::Key::ArrowUp);
    for (int i = 0; i < 3; ++i) main_frame();
    std::string moved = app.song().text();
    ASSERT_NE(moved, before);
    harness.key_tap(gui::Key::ArrowUp);
    for (int i = 0; i < 3; ++i) main_frame();
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    for (int i = 0; i < 3; ++i) main_frame();
    EXPECT_EQ(app.song().text(), moved);
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    for (int i = 0; i < 3; ++i) main_frame();
    EXPECT_EQ(app.song().text(), before);
}

TEST_F(Sheet, a_short_pane_scrolls_to_keep_the_sheet_usable_and_keeps_its_keys) {
    // The lower dock of a 1000 x 700 window: the toolbars and tab bars alone fill it.
    harness.set_display_size({570, 190});
    auto main_frame = [&] { harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); }); };
    for (int i = 0; i < 4; ++i)
        main_frame();
    EXPECT_GE(app.sheet_height, 150);
    std::string before = app.song().text();
    harness.click({560, 84}); // beside the status line: makes the region the active one
    harness.settle();
    main_frame();
    app.live.selected_notes = {{0, 1}};
    harness.key_tap(gui::Key::ArrowUp);
    for (int i = 0; i < 3; ++i)
        main_frame();
    EXPECT_NE(app.song().text(), before) << "the key went elsewhere";
    // Grown back, the pane no longer scrolls: the sheet takes the room.
    harness.set_display_size({800, 600});
    for (int i = 0; i < 3; ++i)
        main_frame();
    EXPECT_GT(app.sheet_height, 300);
}

TEST_F(Sheet, the_shortcuts_window_opens_with_room_for_its_list) {
    app.show_shortcuts = true;
    for (int i = 0; i < 3; ++i) harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); });
    const ImGuiWindow* window = ImGui::FindWindowByName("Keyboard shortcuts");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->Size.x, 440);
    EXPECT_GE(window->Size.y, 160) << "only the title bar shows";
}

TEST_F(Sheet, closing_a_modified_tab_asks_first_and_discard_closes_it) {
    put(dir / "b.track", two_notes);
    io::load_path(app, dir / "b.track");
    ASSERT_EQ(app.documents.size(), 2u);
    app.live.selected_notes = {{0, 0}};
    app.sheet_nudge_selection(1, 0);
    ASSERT_TRUE(app.live.is_modified());
    std::size_t live = app.active_document;
    io::request_close_tab(app, live);
    ASSERT_EQ(app.documents.size(), 2u) << "a modified tab closed without asking";
    ASSERT_TRUE(app.pending_confirm);
    EXPECT_EQ(app.pending_confirm->kind, PendingConfirm::Kind::CloseTab);
    EXPECT_EQ(app.pending_confirm->index, live);
    // The confirm window drawn by the next frame answers through the core.
    harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); });
    EXPECT_TRUE(app.pending_confirm);
    io::answer_confirm(app, io::ConfirmAnswer::Discard);
    EXPECT_EQ(app.documents.size(), 1u);
    // An unmodified tab closes at once.
    io::new_song(app);
    ASSERT_EQ(app.documents.size(), 2u);
    io::request_close_tab(app, app.active_document);
    EXPECT_EQ(app.documents.size(), 1u);
    EXPECT_FALSE(app.pending_confirm);
}

} // namespace
