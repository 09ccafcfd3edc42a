// The Song tool's library tabs and the wave and tuning inspectors in headless frames: the wave
// canvas's mapping, hits and gestures, equal division and "+ Degree", the layer list's requests
// carried out after drawing, the rename commit rules, and the imports tab's "In use" rule.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include "documents/tests/fixture.h"
#include "panels/panel.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/library.h"
#include "song_editor/io.h"
#include "song_editor/tests/window_fixture.h"

namespace {

using namespace melvarn;
using pellock::testing::put;
using pellock::testing::TempDir;
using sulvane::WavePoint;

constexpr const char* layered =
    "# Songs\n\n## a\n@tempo 120\n@layer one\n@layer two\n\n## b\n@tempo 120\n@layer three\n\n"
    "# Layers\n\n## one\ns1 0 0 1\n\n## two\ns1 0 2 1\n\n## three\ns1 0 4 1\n\n## four\ns1 0 5 1\n\n"
    "# Sounds\n\n## s1\nsine 1\n";

void push_id(int n) { ImGui::PushID(n); }
void push_id(const std::string& text) { ImGui::PushID(text.c_str()); }

struct Library : melvarn_test::AppWindow {
    // One frame of `body` in a region covering the display, as the tool's panels are drawn;
    // `after` runs in the same region once `body` is drawn.
    void frame(const std::function<void(gui::Ui&)>& body, const std::function<void(gui::Ui&)>& after = {}) {
        harness.frame([&](gui::Ui& ui) {
            ui.child("t", ui.rect(), [&](gui::Ui& inner) {
                body(inner);
                if (after) after(inner);
            });
        });
    }
    // Frames of `body` until queued input has reached the GUI.
    void frames(const std::function<void(gui::Ui&)>& body, int n = 4) {
        for (int i = 0; i < n; ++i) frame(body);
    }
    // Gives keyboard focus to the first text or number field that `body` draws.
    void focus_first_field(const std::function<void(gui::Ui&)>& body) {
        frame(body, [](gui::Ui&) { ImGui::SetWindowFocus(); });
        harness.key_tap(gui::Key::Tab);
        frames(body, 3);
    }
    // Presses the item `label` (under the id `scope`, when given) in the next frame of `body`.
    void press(const std::function<void(gui::Ui&)>& body, const char* label) {
        frame(body, [&](gui::Ui&) { ImGui::ActivateItem(ImGui::GetID(label)); });
        frames(body, 2);
    }
    void press(const std::function<void(gui::Ui&)>& body, const auto& scope, const char* label) {
        frame(body, [&](gui::Ui&) {
            push_id(scope);
            ImGui::ActivateItem(ImGui::GetID(label));
            ImGui::PopID();
        });
        frames(body, 2);
    }
};

// ---- Waves -------------------------------------------------------------------------------------

TEST(WaveCanvas, maps_points_to_the_screen_and_back_clamped) {
    ui::waves::Canvas canvas{gui::Rect{{100, 50}, {300, 146}}};
    struct Case {
        float x, y;
        ImVec2 screen;
    };
    for (const Case& c : std::vector<Case>{{0, 0, {100, 98}}, {1, 1, {300, 50}}, {0.5f, -1, {200, 146}},
                                           {1.5f, 2, {300, 50}}, {-1, -3, {100, 146}}}) {
        ImVec2 p = canvas.to_screen(c.x, c.y);
        EXPECT_FLOAT_EQ(p.x, c.screen.x) << c.x;
        EXPECT_FLOAT_EQ(p.y, c.screen.y) << c.y;
    }
    EXPECT_EQ(canvas.from_screen({150, 74}), (std::pair<float, float>{0.25f, 0.5f}));
    EXPECT_EQ(canvas.from_screen({20, 400}), (std::pair<float, float>{0, -1}));
    EXPECT_EQ(canvas.from_screen({999, -50}), (std::pair<float, float>{1, 1}));
}

TEST(WaveCanvas, hit_takes_the_nearest_point_within_ten_pixels_the_earlier_on_ties) {
    ui::waves::Canvas canvas{gui::Rect{{0, 0}, {200, 100}}};
    // Screen positions: (40, 50), (60, 50), (60, 50) again, and (200, 0).
    std::vector<WavePoint> points{{0.2f, 0, {}}, {0.3f, 0, {}}, {0.3f, 0, {}}, {1, 1, {}}};
    EXPECT_EQ(ui::waves::hit_point(canvas, points, {50, 50}), 0u); // equal distance: the earlier
    EXPECT_EQ(ui::waves::hit_point(canvas, points, {52, 50}), 1u);
    EXPECT_EQ(ui::waves::hit_point(canvas, points, {60, 60}), 1u); // exactly 10 away still hits
    EXPECT_EQ(ui::waves::hit_point(canvas, points, {60, 60.5f}), std::nullopt);
    // A point beyond the canvas is hit where it is drawn, on the border.
    std::vector<WavePoint> outside{{2, 5, {}}};
    EXPECT_EQ(ui::waves::hit_point(canvas, outside, {198, 2}), 0u);
}

struct WaveEditor : Library {
    std::vector<WavePoint> points{{0.25f, -0.5f, {}}, {0.5f, 0.5f, {}}};
    ui::waves::Canvas canvas;
    int changes = 0;
    void body(gui::Ui& ui) {
        canvas.rect = gui::Rect::from_min_size(ImGui::GetCursorScreenPos(), {ImGui::GetContentRegionAvail().x, 96});
        changes += ui::waves::wave_editor(ui, points) ? 1 : 0;
    }
    std::function<void(gui::Ui&)> draw() {
        return [this](gui::Ui& ui) { body(ui); };
    }
    void drag(ImVec2 from, ImVec2 to) {
        harness.pointer_move(from);
        harness.button_down();
        frames(draw(), 2);
        harness.pointer_move({(from.x + to.x) / 2, (from.y + to.y) / 2});
        frames(draw(), 2);
        harness.pointer_move(to);
        frames(draw(), 2);
        harness.button_up();
        frames(draw(), 2);
    }
};

TEST_F(WaveEditor, a_dragged_point_follows_the_pointer_is_held_on_the_border_and_kept_in_order) {
    frames(draw(), 1);
    // Past its neighbour, the point moves behind it within the frame of the edit.
    drag(canvas.to_screen(0.25f, -0.5f), canvas.to_screen(0.75f, 0.25f));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (WavePoint{0.5f, 0.5f, {}}));
    EXPECT_NEAR(points[1].x, 0.75f, 1e-6);
    EXPECT_NEAR(points[1].y, 0.25f, 1e-6);
    EXPECT_GT(changes, 0);
    // Beyond the canvas it stays on the border.
    drag(canvas.to_screen(0.5f, 0.5f), {canvas.rect.max.x + 80, canvas.rect.max.y + 80});
    EXPECT_EQ(points[1].x, 1);
    EXPECT_EQ(points[1].y, -1);
    EXPECT_NEAR(points[0].x, 0.75f, 1e-6);
}

TEST_F(WaveEditor, a_drag_away_from_every_point_moves_nothing) {
    frames(draw(), 1);
    auto before = points;
    drag(canvas.to_screen(0.25f, 0), canvas.to_screen(0.75f, 0.5f));
    EXPECT_EQ(points, before);
    EXPECT_EQ(changes, 0);
}

TEST_F(WaveEditor, double_click_adds_and_right_click_removes_only_above_two_points) {
    frames(draw(), 1);
    // Two points: a right-click on one deletes nothing.
    harness.click(canvas.to_screen(0.25f, -0.5f), gui::PointerButton::Secondary);
    frames(draw());
    EXPECT_EQ(points.size(), 2u);
    // A double-click on an existing point adds a second point at the same place, eased both ways.
    ImVec2 at = canvas.to_screen(0.5f, 0.5f);
    harness.click(at);
    harness.click(at);
    frames(draw());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2].x, 0.5f);
    EXPECT_EQ(points[2].y, 0.5f);
    EXPECT_EQ(points[2].curve, sulvane::CurveKind::ease());
    harness.click(canvas.to_screen(0.25f, -0.5f), gui::PointerButton::Secondary);
    frames(draw());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 0.5f);
}

TEST(WavePreview, the_voice_plays_the_table_at_220_hz_for_the_note_length) {
    std::vector<float> table(256, 0.0f);
    for (std::size_t i = 0; i < 128; ++i) table[i] = 1;
    auto voice = ui::waves::preview_voice(table);
    ASSERT_TRUE(voice.total_frames());
    EXPECT_NEAR(static_cast<double>(*voice.total_frames()), 44100 * 0.7, 1);
    ASSERT_EQ(voice.sound().harmonics.size(), 1u);
    EXPECT_FLOAT_EQ(voice.sound().harmonics[0].weight, 0.6f);
    // A square table: samples keep one sign for half a period of 44100 / 220 frames.
    std::vector<float> out(2000);
    voice.fill(out);
    int flips = 0;
    for (std::size_t i = 1; i < out.size(); ++i) flips += (out[i] > 0) != (out[i - 1] > 0);
    EXPECT_NEAR(flips, 2000.0 / (44100.0 / 220.0) * 2, 2);
}

TEST_F(Library, wave_inspector_edits_points_and_publishes_renames_and_deletes) {
    app.add_wave();
    ASSERT_TRUE(app.song().waves.contains("wave 1"));
    auto body = [&](gui::Ui& ui) { ui::waves::wave_inspector(app, ui, "wave 1"); };
    frames(body, 1);
    press(body, "wave 1", "+ Point");
    const auto& points = app.song().waves.at("wave 1");
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].x, 0.5f); // sorted behind the first (0.5, 1) point, which it equals in x
    EXPECT_EQ(points[2].y, 0.0f);
    EXPECT_NE(app.song().text().find("wave 1"), std::string::npos);
    // Removal through a row's "×".
    frame(body, [&](gui::Ui&) {
        ImGui::PushID("wave 1");
        ImGui::PushID(0);
        ImGui::ActivateItem(ImGui::GetID("\u00d7"));
        ImGui::PopID();
        ImGui::PopID();
    });
    frames(body, 2);
    EXPECT_EQ(app.song().waves.at("wave 1").size(), 2u);
    press(body, "wave 1", "Delete wave");
    EXPECT_FALSE(app.song().waves.contains("wave 1"));
    EXPECT_TRUE(std::holds_alternative<selection::Nothing>(app.live.selection));
    frames(body, 1); // a wave that is gone shows only its rename row
}

// ---- Tunings -----------------------------------------------------------------------------------

TEST(Tunings, equal_division_is_recognised_within_its_tolerance) {
    using sulvane::Tuning;
    EXPECT_EQ(ui::tunings::equal_steps(Tuning::equal(12)), 12u);
    EXPECT_EQ(ui::tunings::equal_steps(Tuning::equal(19)), 19u);
    EXPECT_EQ(ui::tunings::equal_steps(Tuning::equal(1)), std::nullopt); // one step is not a scale
    Tuning tritave = Tuning::equal(13);
    tritave.period = 3;
    EXPECT_EQ(ui::tunings::equal_steps(tritave), std::nullopt);
    Tuning off = Tuning::equal(12);
    off.ratios[7] *= 1 + 2e-5f;
    EXPECT_EQ(ui::tunings::equal_steps(off), std::nullopt);
    Tuning close = Tuning::equal(12);
    close.ratios[7] *= 1 + 5e-6f;
    EXPECT_EQ(ui::tunings::equal_steps(close), 12u);
}

TEST(Tunings, plus_degree_halves_the_way_to_the_period_and_never_fails) {
    sulvane::Tuning t{{1.0f}, 2.0f};
    t.ratios.push_back(ui::tunings::next_degree(t));
    EXPECT_FLOAT_EQ(t.ratios.back(), 1.5f);
    t.ratios.push_back(ui::tunings::next_degree(t));
    EXPECT_FLOAT_EQ(t.ratios.back(), 1.75f);
    // Periods only a file can bring: below the root, or not a number.
    EXPECT_EQ(ui::tunings::next_degree({{1.0f}, 0.5f}), 1.0f);
    EXPECT_EQ(ui::tunings::next_degree({{1.0f}, NAN}), 1.0f);
    EXPECT_EQ(ui::tunings::next_degree({{}, 3.0f}), 2.0f);
}

TEST_F(Library, equal_division_row_rebuilds_an_equal_tuning_but_waits_for_replace_otherwise) {
    sulvane::Tuning tuning = sulvane::Tuning::equal(12);
    bool replaced = false;
    auto body = [&](gui::Ui& ui) { replaced |= ui::tunings::equal_division(ui, tuning); };
    // The equal form: typing 19 into the count rebuilds the ratios at once.
    frames(body, 1);
    // Focused by the keyboard, the count field takes typed text, all of it selected.
    focus_first_field(body);
    harness.text("19");
    harness.key_tap(gui::Key::Enter);
    frames(body, 6);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ui::tunings::equal_steps(tuning), 19u);

    // A tuning that is not equal keeps its ratios until "Replace degrees".
    tuning = sulvane::Tuning{{1.0f, 1.25f, 1.5f}, 3.0f};
    replaced = false;
    frames(body, 2);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(tuning.ratios.size(), 3u);
    press(body, "Replace degrees");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(tuning, sulvane::Tuning::equal(3));
}

TEST_F(Library, tuning_inspector_adds_degrees_and_fixes_the_root) {
    app.add_tuning();
    auto& tunings = app.edit_song().tunings;
    ASSERT_TRUE(tunings.contains("tuning 1"));
    tunings["tuning 1"] = sulvane::Tuning{{}, 2.0f};
    auto body = [&](gui::Ui& ui) { ui::tunings::tuning_inspector(app, ui, "tuning 1"); };
    frames(body, 1);
    // An empty ratio list gains the root.
    EXPECT_EQ(app.song().tunings.at("tuning 1").ratios, std::vector<float>{1.0f});
    press(body, "tuning 1", "+ Degree");
    press(body, "tuning 1", "+ Degree");
    EXPECT_EQ(app.song().tunings.at("tuning 1").ratios, (std::vector<float>{1.0f, 1.5f, 1.75f}));
    press(body, "tuning 1", "Delete tuning");
    EXPECT_FALSE(app.song().tunings.contains("tuning 1"));
}

TEST_F(Library, change_tuning_dialog_keeps_remaps_or_cancels) {
    load(layered);
    app.edit_song().tunings["nineteen"] = sulvane::Tuning::equal(19);
    app.edit_song().tunings["twelve"] = sulvane::Tuning::equal(12);
    // The same number of steps applies at once, without a dialog.
    app.request_layer_tuning(0, "twelve");
    EXPECT_FALSE(app.pending_tuning);
    EXPECT_EQ(app.song().layers[0].parts().tuning, "twelve");
    app.request_layer_tuning(0, "nineteen");
    ASSERT_TRUE(app.pending_tuning);
    auto body = [&](gui::Ui& ui) { ui::tunings::tuning_dialog(app, ui); };
    frames(body, 1);
    ImGuiWindow* window = ImGui::FindWindowByName("Change tuning");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active || window->WasActive);
    auto press_in_window = [&](const char* label) {
        frame(body, [&](gui::Ui&) { ImGui::ActivateItem(ImHashStr(label, 0, window->ID)); });
        frames(body, 2);
    };
    press_in_window("Cancel");
    EXPECT_FALSE(app.pending_tuning);
    EXPECT_EQ(app.song().layers[0].parts().tuning, "twelve");
    app.request_layer_tuning(0, "nineteen");
    press_in_window("Keep pitch numbers");
    EXPECT_FALSE(app.pending_tuning);
    EXPECT_EQ(app.song().layers[0].parts().tuning, "nineteen");
    EXPECT_EQ(app.song().layers[0].notes[0].pitch, 0);
    // Back to no tuning with remapping: pitch 2 of 19 steps is nearest to semitone 1.
    app.edit_song().layers[0].notes[0].pitch = 2;
    app.request_layer_tuning(0, std::nullopt);
    ASSERT_TRUE(app.pending_tuning);
    press_in_window("Remap to nearest pitch");
    EXPECT_EQ(app.song().layers[0].parts().tuning, std::nullopt);
    EXPECT_EQ(app.song().layers[0].notes[0].pitch, 1);
}

// ---- Motifs ------------------------------------------------------------------------------------

TEST(Motifs, colour_follows_the_name_alone) {
    // FNV-1a of nothing is 2166136261, hue 61: the second sector.
    EXPECT_EQ(ui::motifs::motif_colour(""), IM_COL32(232, 234, 117, 255));
    EXPECT_EQ(ui::motifs::motif_colour("hook"), ui::motifs::motif_colour("hook"));
    EXPECT_NE(ui::motifs::motif_colour("hook"), ui::motifs::motif_colour("hook2"));
}

TEST(Motifs, miniature_spans_one_semitone_at_least_and_draws_glides_as_slopes) {
    gui::Rect area{{0, 0}, {100, 20}};
    std::vector<sulvane::Note> flat(2);
    flat[0].pitch = flat[1].pitch = 3;
    flat[0].last_segment.length = 1;
    flat[1].start = 1;
    flat[1].last_segment.length = 0;
    auto segments = ui::motifs::miniature(flat, area);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].from.y, 20); // same pitches lie on the bottom line
    EXPECT_EQ(segments[0].to.x, 100);
    EXPECT_EQ(segments[1].from.x, 100);
    EXPECT_EQ(segments[1].to.x, 101); // a note without length is one pixel long
    std::vector<sulvane::Note> gliding(1);
    gliding[0].last_segment.length = 2;
    gliding[0].set_pitch_curve(std::vector<WavePoint>{{0, 0, {}}, {1, 4, {}}});
    segments = ui::motifs::miniature(gliding, area);
    EXPECT_EQ(segments[0].from.y, 20);
    EXPECT_EQ(segments[0].to.y, 0);
    EXPECT_TRUE(ui::motifs::miniature({}, area).empty());
}

// ---- Layers ------------------------------------------------------------------------------------

TEST_F(Library, layer_list_requests_act_after_the_list_is_drawn) {
    load(layered);
    auto body = [&](gui::Ui& ui) { ui::layers::layers_section(app, ui); };
    frames(body, 1);
    app.live.selected_layers = {0, 1};
    press(body, 1, "two##layer");
    EXPECT_EQ(app.live.active_layer, 1u);
    EXPECT_EQ(app.live.selected_layers, std::set<std::size_t>{1});
    EXPECT_EQ(app.live.selection, Selection(selection::Layer{1}));
    // "-" on the current layer moves it to the other list and makes layer 0 current.
    press(body, 1, "-");
    ASSERT_EQ(app.song().layers.size(), 1u);
    EXPECT_EQ(app.song().other_layers.back().name, "two");
    EXPECT_EQ(app.live.active_layer, 0u);
    // "+" on a layer of the other list makes it the last, current and only selected layer.
    std::size_t four = 0;
    while (app.song().other_layers[four].name != "four") ++four;
    press(body, "other" + std::to_string(four), "+");
    ASSERT_EQ(app.song().layers.size(), 2u);
    EXPECT_EQ(app.song().layers[1].name, "four");
    EXPECT_EQ(app.live.active_layer, 1u);
    EXPECT_EQ(app.live.selected_layers, std::set<std::size_t>{1});
    press(body, "+ Layer");
    EXPECT_EQ(app.song().layers.size(), 3u);
}

TEST_F(Library, rename_field_commits_trimmed_on_enter_and_keeps_typing_otherwise) {
    std::optional<std::pair<std::string, std::string>> request;
    ImVec2 at;
    auto body = [&](gui::Ui& ui) {
        at = ImGui::GetCursorScreenPos();
        ui::layers::layer_rename_field(ui, "lead", request);
    };
    frames(body, 1);
    harness.click({at.x + 20, at.y + 5});
    frames(body, 2);
    harness.key_tap(gui::Key::Home);
    harness.text("  ");
    harness.key_tap(gui::Key::End);
    harness.text("2 ");
    frames(body, 8);
    // Leaving by a click elsewhere keeps the text and commits nothing.
    harness.click({700, 500});
    frames(body, 3);
    EXPECT_FALSE(request);
    // Back in the field, Enter commits what was typed before, trimmed.
    harness.click({at.x + 20, at.y + 5});
    frames(body, 2);
    harness.key_tap(gui::Key::Enter);
    frames(body, 3);
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (std::pair<std::string, std::string>{"lead", "lead2"}));
    // The buffer went with the commit: Enter again without typing asks for nothing.
    request.reset();
    harness.click({at.x + 20, at.y + 5});
    frames(body, 2);
    harness.key_tap(gui::Key::Enter);
    frames(body, 3);
    EXPECT_FALSE(request);
}

TEST_F(Library, a_layer_renamed_to_a_taken_name_keeps_both_layers) {
    load(layered);
    app.rename_layer("one", "four"); // "four" is a layer of the other list
    app.rename_layer("one", "two");
    app.rename_layer("one", "");
    EXPECT_EQ(app.song().layers[0].name, "one");
    app.rename_layer("one", "uno");
    EXPECT_EQ(app.song().layers[0].name, "uno");
    auto reread = format::parse_resolved(app.song().text(), dir.path);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->layers.size(), 2u);
    EXPECT_EQ(reread->layers[0].notes.size(), 1u);
}

// ---- Imports -----------------------------------------------------------------------------------

TEST(Imports, describe_names_each_by_kind) {
    using Name = imports::Name;
    EXPECT_EQ(ui::imports::describe({}), "nothing");
    std::vector<Name> names{{Name::Kind::Sound, "bell"}, {Name::Kind::Motif, "hook"}, {Name::Kind::Tuning, "just"},
                            {Name::Kind::Wave, "buzz"}};
    EXPECT_EQ(ui::imports::describe(names), "sound bell, motif hook, tuning just, wave buzz");
}

TEST_F(Library, an_import_in_use_cannot_be_removed_and_one_unused_can) {
    put(dir / "bells.track", "# Sounds\n\n## bell\nsine 1\n");
    put(dir / "pads.track", "# Sounds\n\n## pad\nsine 1\n\n## pad2\nsine 1\n\n## pad3\nsine 1\n");
    load("@import bells.track\n@import pads.track\n\n# Songs\n\n## a\n@layer l\n\n# Layers\n\n## l\nbell 0 0 1\n");
    const auto& usage = app.import_usage();
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0].used.size(), 1u);
    EXPECT_EQ(usage[1].provided.size(), 3u);
    EXPECT_TRUE(usage[1].used.empty());
    auto body = [&](gui::Ui& ui) { ui::imports::imports_section(app, ui); };
    frames(body, 1);
    press(body, 0, "\u00d7"); // disabled: the note uses bell
    ASSERT_EQ(app.song().imports.size(), 2u);
    press(body, 1, "\u00d7");
    ASSERT_EQ(app.song().imports.size(), 1u);
    EXPECT_EQ(app.song().imports[0].path, "bells.track");
    EXPECT_FALSE(app.song().sounds.contains("pad"));
}

TEST_F(Library, import_usage_waits_for_a_drag_to_end) {
    put(dir / "bells.track", "# Sounds\n\n## bell\nsine 1\n");
    load("@import bells.track\n\n# Songs\n\n## a\n@layer l\n\n# Layers\n\n## l\nbell 0 0 1\n");
    EXPECT_EQ(app.import_usage()[0].used.size(), 1u);
    app.edit_song().layers[0].notes.clear();
    app.reserialize();
    using Refresh = App::UsageRefresh;
    EXPECT_EQ(app.import_usage(Refresh::AfterDrag)[0].used.size(), 1u);
    EXPECT_TRUE(app.import_usage(Refresh::TextChanged)[0].used.empty());
}

TEST_F(Library, alias_field_commits_when_left_and_survives_a_tab_switch) {
    put(dir / "bells.track", "# Sounds\n\n## bell\nsine 1\n");
    load("@import bells.track\n\n# Songs\n\n## a\n@layer l\n\n# Layers\n\n## l\n");
    auto body = [&](gui::Ui& ui) { ui::imports::imports_section(app, ui); };
    frames(body, 1);
    focus_first_field(body);
    harness.text("ding");
    frames(body, 3);
    ASSERT_TRUE(app.alias_edit);
    EXPECT_EQ(app.alias_edit->second, "ding");
    // Another tab is drawn meanwhile: the typed text stays with the tool.
    frames([&](gui::Ui& ui) { ui::sounds::sounds_section(app, ui); }, 2);
    frames(body, 1);
    ASSERT_TRUE(app.alias_edit);
    EXPECT_EQ(app.alias_edit->second, "ding");
    EXPECT_FALSE(app.song().imports[0].alias);
    focus_first_field(body);
    harness.key_tap(gui::Key::End);
    harness.key_tap(gui::Key::Enter);
    frames(body, 3);
    EXPECT_EQ(app.song().imports[0].alias, "ding");
    EXPECT_FALSE(app.alias_edit);
}

// ---- Sounds and the panel ----------------------------------------------------------------------

TEST_F(Library, a_picked_sound_is_active_and_selected_and_plus_sound_only_selects) {
    load(layered);
    app.edit_song().sounds["S0"] = sulvane::Sound{};
    auto body = [&](gui::Ui& ui) { ui::sounds::sounds_section(app, ui); };
    frames(body, 1);
    press(body, "s1", "s1##sound");
    EXPECT_EQ(app.live.selected_sound, "s1");
    EXPECT_EQ(app.live.selection, Selection(selection::Sound{"s1"}));
    press(body, "+ Sound");
    EXPECT_EQ(app.live.selected_sound, "s1");
    EXPECT_EQ(app.live.selection, Selection(selection::Sound{"sound 1"}));
}

TEST_F(Library, each_tab_label_makes_its_tab_current_also_when_the_strip_wraps) {
    load(layered);
    auto body = [&](gui::Ui& ui) { (void)ui::sounds::library_panel(app, ui, ui.rect()); };
    const std::vector<std::pair<const char*, LibraryTab>> tabs{
        {"Layers", LibraryTab::Layers},   {"Motifs", LibraryTab::Motifs}, {"Subs", LibraryTab::Subtitles},
        {"Tunings", LibraryTab::Tunings}, {"Waves", LibraryTab::Waves},   {"Imports", LibraryTab::Imports},
        {"Sounds", LibraryTab::Sounds}};
    for (ImVec2 display : {ImVec2{800, 600}, ImVec2{150, 600}}) {
        harness.set_display_size(display);
        for (const auto& [label, tab] : tabs) {
            frame(body, [&](gui::Ui& ui) {
                ImGui::ActivateItem(ImHashStr(label, 0, editor_panels::left(ui, "library").id()));
            });
            frames(body, 2);
            EXPECT_EQ(app.library_tab, tab) << label;
        }
    }
}

} // namespace
