// The inspector in headless frames: which editor each selection gets, the choosers' marking and
// click rules, the effect menu's new effects, the ramp-or-curve control, the layer inspector's
// outcomes, the sound inspector's voice, zone and preview rows, lyric and rename fields, and the
// waveform columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "platform/gui/testing.h"
#include "platform/gui/toolkit_internal.h"
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/main.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/tests/app_fixture.h"

namespace {

using namespace melvarn;
using namespace melvarn::ui::inspector;
using melvarn_test::note;

// Draws the inspector alone in a fixed panel and lets tests address its controls by label. A frame
// fills the ControlLog with the rectangles and marked entries it drew; click() and its relatives
// look a label up there, send the input to the rectangle's centre and run more frames, so the log
// then describes the result. A lookup therefore needs a frame drawn after the last change of
// state.
struct Inspector : ::testing::Test {
    App app{App::Services{false, false}};
    gui::testing::Harness harness;

    // Sounds s1 (synth) and voice (sung), two motifs, tunings, params and three layers: l0 with
    // two notes and a placement of m, l1 with one note, l2 empty.
    void SetUp() override {
        // As tall as the panel in frame(), so that rows far down can still be clicked. The width
        // beyond the panel's 240 leaves room for a click that hits no control.
        harness.set_display_size({800, 2400});
        auto& s = app.edit_song();
        s.sounds.emplace("s1", default_sound());
        auto sung = default_sound();
        sung.voice = "female";
        s.sounds.emplace("voice", sung);
        s.own_sounds = {"s1", "voice"};
        auto lyric = note(1);
        lyric.edit_parts().text = "oo";
        s.motifs["m"] = {note(0), lyric, note(2)};
        s.motifs["n"] = {note(0)};
        s.tunings["five"] = sulvane::Tuning{};
        // These four ratios count as 5 steps, which makes the layer inspector ask before it
        // applies the tuning. The default-built "twelve" is applied without asking.
        s.tunings["five"].ratios = {1.1f, 1.2f, 1.3f, 1.5f};
        s.tunings["twelve"] = sulvane::Tuning{};
        s.params = {{"p1", 0}, {"p2", 0}};
        for (int i = 0; i < 3; ++i) s.layers.push_back(new_layer("l" + std::to_string(i)));
        s.layers[0].notes = {note(0), note(2)};
        sulvane::MotifInstance p;
        p.name = "m";
        p.sound = "s1";
        s.layers[0].motif_instances.push_back(p);
        s.layers[1].notes = {note(4)};
        s.song_order = {"song"};
        // stored() reads the document, not the song edited above, so the edits have to be
        // published before a test takes its text as a baseline. Clearing the history keeps this
        // setup from being something undo can reach.
        app.reserialize();
        app.clear_history();
    }

    // Returns a reference into the GUI context's memory, so a call made after another frame sees
    // that frame's entries.
    ControlLog& log() { return harness.context().memory<ControlLog>(control_log_id()); }
    void frame() {
        // Without this reset a control that is no longer drawn would keep its old rectangle, and
        // drawn() would go on reporting it.
        log() = {};
        harness.frame([&](gui::Ui& ui) {
            ui.child("panel", gui::Rect{{0, 0}, {240, 2400}}, [&](gui::Ui& panel) { inspector_content(app, panel); });
        });
    }
    // The log is emptied by each frame, so after several of them it holds what the last one drew.
    void frames(int n = 4) {
        for (int i = 0; i < n; ++i) frame();
    }
    [[nodiscard]] bool drawn(std::string_view label) {
        return log().rects.contains(label);
    }
    [[nodiscard]] bool marked(std::string_view label) {
        return std::ranges::find(log().selected, label) != log().selected.end();
    }
    // nth picks among controls that share a label, such as the delete buttons. A missing control
    // is recorded as a failure and yields a point off the screen, so the test runs on without
    // clicking something else by accident.
    ImVec2 centre(std::string_view label, std::size_t nth = 0) {
        auto it = log().rects.find(label);
        if (it == log().rects.end() || nth >= it->second.size()) {
            ADD_FAILURE() << "no control " << label << " #" << nth;
            return {-100, -100};
        }
        return it->second[nth].center();
    }
    void click(std::string_view label, std::size_t nth = 0) {
        harness.click(centre(label, nth));
        frames();
    }
    // Opens a drop-down and clicks one of its entries.
    void choose(std::string_view combo, std::string_view entry, std::size_t nth = 0) {
        // The frames run by the first click put the open list's entries into the log, where the
        // second click finds them. nth applies to the drop-down; for the entry the first match is
        // taken.
        click(combo, nth);
        click(entry);
    }
    // Types into a field with its old text selected, then presses Enter unless told not to.
    void type(std::string_view field, std::string_view text, bool enter = true, std::size_t nth = 0) {
        harness.click(centre(field, nth));
        frames(2);
        select_all();
        harness.text(text);
        frames(2);
        // With enter false the text stays uncommitted in the field, which lets a test check what
        // leaving the field does.
        if (enter) harness.key_tap(gui::Key::Enter);
        frames();
    }
    // A number typed into a drag value (Ctrl+click makes it a text field).
    void enter_number(std::string_view field, std::string_view text, std::size_t nth = 0) {
        // Ctrl has to be down when the click arrives, or the click would begin a drag. It is
        // released before the typing so that the text and Enter come without a modifier.
        harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
        harness.click(centre(field, nth));
        harness.key_up(gui::Key::LeftCtrl);
        frames(2);
        select_all();
        harness.text(text);
        harness.key_tap(gui::Key::Enter);
        frames();
    }
    // Sends Ctrl+A to the field that has the focus, so the next text replaces the old content
    // instead of being added to it. Callers click the field first.
    void select_all() {
        harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
        harness.key_tap(gui::Key::A, {.ctrl = true});
        harness.key_up(gui::Key::LeftCtrl);
        frames(2);
    }
    // Sets the selection directly, without a click in the sheet, then redraws so that the log
    // belongs to the new selection.
    void select(Selection s) {
        app.live.selection = std::move(s);
        frames(2);
    }
    [[nodiscard]] const edit_song::Song& song() const { return app.song(); }
    // The published text. Comparing it before and after an action shows that nothing was
    // published, which a look at song() alone could not tell.
    [[nodiscard]] std::string stored() const { return app.live.doc.value().store(); }
};

TEST_F(Inspector, each_selection_kind_gets_its_editor) {
    // Pairs a selection with one control that marks its editor. The loop below checks all five
    // markers for each of the five selections, so an editor that appears beside the right one
    // fails as well.
    struct Case {
        Selection selection;
        std::string_view control;
    };
    std::vector<Case> cases{
        {selection::Layer{1}, "##layer-tuning"},
        {selection::Clips{{{0, ClipRef::note(0)}}}, "##note-sound"},
        {selection::Clips{{{0, ClipRef::instance(0)}}}, "##motif-name"},
        {selection::Sound{"s1"}, "##voice"},
        {selection::Motif{"m"}, "Delete motif"},
    };
    const std::string_view editors[] = {"##layer-tuning", "##note-sound", "##motif-name", "##voice", "Delete motif"};
    for (const auto& c : cases) {
        select(c.selection);
        for (auto editor : editors) EXPECT_EQ(drawn(editor), editor == c.control) << c.control << " / " << editor;
    }
    select(selection::Nothing{});
    EXPECT_TRUE(log().rects.empty());
    select(selection::Clips{});
    EXPECT_TRUE(log().rects.empty()) << "an empty clip set draws nothing";
    select(selection::Layer{7});
    EXPECT_TRUE(log().rects.empty()) << "a stale layer index draws nothing";
    select(selection::Clips{{{0, ClipRef::note(9)}}});
    EXPECT_TRUE(drawn("##clip-layer"));
    EXPECT_FALSE(drawn("Delete clip")) << "a stale note index draws only the layer row";

    // Waves and tunings get the library's inspectors: their first row renames.
    app.edit_song().waves["buzz"] = {};
    app.reserialize();
    for (Selection s : {Selection{selection::Wave{"buzz"}}, Selection{selection::Tuning{"twelve"}}}) {
        select(s);
        for (auto editor : editors) EXPECT_FALSE(drawn(editor));
        // This row is clicked by position, not by label: the point lies near the top of the panel,
        // where the first row is. Both items can take the name "renamed" because waves and tunings
        // are kept in separate maps.
        harness.click({150, 9});
        frames(2);
        select_all();
        harness.text("renamed");
        harness.key_tap(gui::Key::Enter);
        frames();
    }
    EXPECT_TRUE(song().waves.contains("renamed"));
    EXPECT_TRUE(song().tunings.contains("renamed"));

    // With two clips the lower layer's clip is the one edited.
    select(selection::Clips{{{1, ClipRef::note(0)}, {0, ClipRef::note(1)}}});
    click("Delete clip");
    // Layer 0 began with two notes and layer 1 with one. One note in each means that the clip on
    // layer 0 went, although the selection was written with layer 1 first.
    EXPECT_EQ(song().layers[0].notes.size(), 1u);
    EXPECT_EQ(song().layers[1].notes.size(), 1u);
}

TEST_F(Inspector, layer_chooser_moves_only_to_another_layer) {
    select(selection::Clips{{{0, ClipRef::note(1)}}});
    click("##clip-layer");
    EXPECT_TRUE(marked("l0"));
    EXPECT_FALSE(marked("l1"));
    std::string before = stored();
    click("l0");
    EXPECT_EQ(stored(), before) << "the clip's own layer moves nothing";
    choose("##clip-layer", "l2");
    EXPECT_EQ(song().layers[0].notes.size(), 1u);
    ASSERT_EQ(song().layers[2].notes.size(), 1u);
    // The selection follows the clip to its new place: note 1 of layer 0 becomes note 0 of layer
    // 2, which was empty. Kept as it was, it would point at a note that layer 0 no longer has.
    EXPECT_EQ(app.live.selection, (Selection{selection::Clips{{{2, ClipRef::note(0)}}}}));
    EXPECT_TRUE(drawn("##note-sound")) << "the moved clip is edited on the next frame";
}

// Choosing a sung sound fills in "la" just where the text is empty. The steps cover an empty text,
// a text that is already there, and a change back to the synth sound with the text in place.
TEST_F(Inspector, note_sound_chooser_gives_an_empty_lyric_la_for_a_sung_sound) {
    select(selection::Clips{{{0, ClipRef::note(0)}}});
    click("##note-sound");
    EXPECT_TRUE(marked("s1"));
    EXPECT_FALSE(marked("voice"));
    click("voice");
    EXPECT_EQ(song().layers[0].notes[0].sound, "voice");
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "la");
    EXPECT_NE(stored().find("\"la\""), std::string::npos) << "published";

    app.edit_song().layers[0].notes[0].edit_parts().text = "oh";
    choose("##note-sound", "voice");
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "oh") << "a lyric stays";
    choose("##note-sound", "s1");
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "oh") << "a synth sound never touches the text";

    // "»" selects the sound and leaves both sheet editing modes without publishing.
    app.live.open_motif = "m";
    // Both sheet editing states are set by hand so that the jump to the sound has something to
    // clear; the stored text must stay the same meanwhile.
    app.live.selected_notes = {{0, 0}};
    std::string before = stored();
    click("\u00bb");
    EXPECT_EQ(app.live.selection, (Selection{selection::Sound{"s1"}}));
    EXPECT_EQ(app.live.selected_sound, "s1");
    EXPECT_FALSE(app.live.open_motif);
    EXPECT_TRUE(app.live.selected_notes.empty());
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(drawn("##voice"));
}

TEST_F(Inspector, placement_rows_fill_lyrics_tune_trim_and_switch_sheet_editing) {
    select(selection::Clips{{{0, ClipRef::instance(0)}}});
    choose("##motif-sound", "voice");
    // The lyrics are filled into the motif itself and not into overrides of the placement, so the
    // check reads the motif's three notes. The sound, in contrast, is set on the placement.
    const auto& m = song().motifs.at("m");
    EXPECT_EQ(m[0].parts().text, "la");
    EXPECT_EQ(m[1].parts().text, "oo") << "a note with a lyric keeps it";
    EXPECT_EQ(m[2].parts().text, "la");
    EXPECT_EQ(song().layers[0].motif_instances[0].sound, "voice");

    std::string before = stored();
    choose("##motif-tuning", "layer default");
    EXPECT_EQ(stored(), before) << "no tuning was set";
    choose("##motif-tuning", "five");
    EXPECT_EQ(song().layers[0].motif_instances[0].tuning, "five");

    click("Trim");
    // A new trim covers the whole motif: start 0 and count 3, for the three notes of m.
    EXPECT_EQ(song().layers[0].motif_instances[0].trim, (sulvane::Trim{0, 3}));
    enter_number("count", "9");
    EXPECT_EQ(song().layers[0].motif_instances[0].trim->count, 3u) << "at most the motif's note count";
    // The trim outlives the change of motif. The first click below takes it off and the second
    // creates a new one, now sized to the single note of n.
    choose("##motif-name", "n");
    click("Trim");
    click("Trim");
    EXPECT_EQ(song().layers[0].motif_instances[0].trim, (sulvane::Trim{0, 1}));

    // A note selected beforehand must not stay selected when the sheet switches to editing the
    // placement.
    app.live.selected_notes = {{0, 0}};
    click("Edit notes in sheet");
    EXPECT_EQ(app.live.edited_placement, (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_TRUE(app.live.selected_notes.empty());
    click("Done editing");
    EXPECT_FALSE(app.live.edited_placement);
}

// The override starts with two values. Removing the text leaves the entry in place for its pitch;
// removing the pitch as well leaves it empty, and then the whole entry has to disappear from the
// list and from the stored text.
TEST_F(Inspector, an_override_goes_once_its_last_value_is_unset) {
    sulvane::NoteOverride o;
    o.index = 1;
    o.pitch = 3;
    o.text = "hey";
    app.edit_song().layers[0].motif_instances[0].overrides = {o};
    app.reserialize();
    select(selection::Clips{{{0, ClipRef::instance(0)}}});
    click("\u00d7", 1); // the text's; the pitch's comes first
    ASSERT_EQ(song().layers[0].motif_instances[0].overrides.size(), 1u);
    EXPECT_FALSE(song().layers[0].motif_instances[0].overrides[0].text);
    // After the text's button has gone, the pitch's is the first one with this label, so no index
    // is needed.
    click("\u00d7");
    EXPECT_TRUE(song().layers[0].motif_instances[0].overrides.empty());
    EXPECT_EQ(stored().find("hey"), std::string::npos) << "published";
}

TEST_F(Inspector, placement_lyric_writes_an_override_and_refuses_a_quote) {
    app.edit_song().layers[0].motif_instances[0].name = "m";
    app.live.edited_placement = {{0, 0}};
    // The lyric row needs exactly one selected note of the placement being edited. PLACEMENT_ROW
    // marks the note as the placement's, and 1 is its index, the note of m that already has the
    // text "oo".
    app.live.selected_notes = {{PLACEMENT_ROW, 1}};
    select(selection::Clips{{{0, ClipRef::instance(0)}}});
    ASSERT_TRUE(drawn("##note-lyric-input"));
    type("##note-lyric-input", "ooh");
    ASSERT_EQ(song().layers[0].motif_instances[0].overrides.size(), 1u);
    EXPECT_EQ(song().layers[0].motif_instances[0].overrides[0].text, "ooh");
    type("##note-lyric-input", "oo");
    EXPECT_EQ(song().layers[0].motif_instances[0].overrides[0].text, "oo") << "also the motif note's own text";
    // A refused text leaves the last accepted override as it was and explains itself in the status
    // line.
    type("##note-lyric-input", "say \"hi\"");
    EXPECT_EQ(song().layers[0].motif_instances[0].overrides[0].text, "oo");
    EXPECT_EQ(app.status, "A lyric cannot hold a double quote or a line break");

    app.live.selected_notes = {{PLACEMENT_ROW, 0}, {PLACEMENT_ROW, 1}};
    frames(2);
    EXPECT_FALSE(drawn("##note-lyric-input")) << "two selected notes have no lyric row";
}

TEST_F(Inspector, a_typed_lyric_is_one_undo_step_per_word) {
    app.live.selected_notes = {{0, 0}};
    select(selection::Clips{{{0, ClipRef::note(0)}}});
    ASSERT_TRUE(drawn("##note-lyric-input"));
    // Counted as a difference, so the test does not depend on what the history holds at the start.
    const std::size_t before = app.live.history().size();
    // The tool's own frame: the undo step opens before the panes and closes after them.
    auto tool_frame = [&] {
        log() = {};
        harness.frame([&](gui::Ui& ui) {
            app.begin_undo_frame(undo_step_held(app, ui, true));
            ui.child("panel", gui::Rect{{0, 0}, {240, 2400}},
                     [&](gui::Ui& panel) { inspector_content(app, panel); });
            app.commit_undo_frame(undo_step_held(app, ui, false));
        });
    };
    harness.click(centre("##note-lyric-input"));
    for (int i = 0; i < 3; ++i)
        tool_frame();
    // The letters arrive one at a time with three frames after each, so a step for each letter
    // would have every chance to form. "la la" is five characters but must add two steps.
    for (char c : std::string("la la")) {
        harness.text(std::string(1, c));
        for (int i = 0; i < 3; ++i)
            tool_frame();
    }
    harness.key_tap(gui::Key::Enter);
    for (int i = 0; i < 3; ++i)
        tool_frame();
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "la la");
    EXPECT_EQ(app.live.history().size(), before + 2) << "one step per word, not per letter";
    app.undo();
    // The undone step takes the space along with the second word, so the text is "la" with nothing
    // after it.
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "la");
}

TEST_F(Inspector, note_rows_clamp_and_scale_the_duration) {
    auto& n = app.edit_song().layers[0].notes[0];
    n.segments = {{1, 1, sulvane::CurveKind::ease()}};
    n.last_segment.length = 1; // 1 + 1 beats, the pitch moving over the first
    app.reserialize();
    select(selection::Clips{{{0, ClipRef::note(0)}}});
    // The note is 1 + 1 = 2 beats long, so typing 8 scales its parts by 4. The moving segment
    // grows from 1 to 4 beats and the shape of the pitch movement is kept.
    enter_number("duration", "8");
    EXPECT_FLOAT_EQ(song().layers[0].notes[0].duration(), 8);
    EXPECT_FLOAT_EQ(song().layers[0].notes[0].segments[0].length, 4);
    enter_number("duration", "0.01");
    // 0.05 is the shortest duration the row accepts; 0.01 is raised to it. The pitch below is
    // likewise brought down from 60 to its upper end, 48.
    EXPECT_FLOAT_EQ(song().layers[0].notes[0].duration(), 0.05f);
    enter_number("pitch", "60");
    EXPECT_FLOAT_EQ(song().layers[0].notes[0].pitch, 48);
    type("##note-lyric-input", "a\"b");
    // The whole text is refused, not just the quote, so the lyric stays empty and does not become
    // "a" or "ab".
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "") << "a quote would end the lyric early in the file";
    type("##note-lyric-input", "la la");
    EXPECT_EQ(song().layers[0].notes[0].parts().text, "la la");
    choose("##articulation", "legato");
    EXPECT_TRUE(song().layers[0].notes[0].parts().continues_word);
}

// ---- The ramp-or-curve control ----

struct Curve : ::testing::Test {
    gui::testing::Harness harness;
    // The control edits this vector by reference and it lives on between frames, so a test can
    // replace it and draw again. The fixture needs no App.
    std::vector<sulvane::WavePoint> curve;
    bool volume = false, changed = false;

    ControlLog& log() { return harness.context().memory<ControlLog>(control_log_id()); }
    void frame() {
        log() = {};
        harness.frame([&](gui::Ui& ui) {
            // Collected with |= because a later frame without a change returns false and would
            // otherwise wipe out the report of the frame that had one.
            changed |= ramp_or_curve_control(ui, "glide", curve, {-48, 48}, volume, 0.25f);
        });
    }
    void frames(int n = 4) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(std::string_view label, std::size_t nth = 0) {
        // at() throws if the last frame did not draw the label, which stops the test at the
        // missing control.
        harness.click(log().rects.at(std::string(label)).at(nth).center());
        frames();
    }
    // Turns the amount into a text field with a Ctrl+click, selects the old number and replaces
    // it. At least one frame must have been drawn before, since the rectangle comes from the log.
    void enter_amount(std::string_view text) {
        harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
        harness.click(log().rects.at("##amount").at(0).center());
        harness.key_up(gui::Key::LeftCtrl);
        frames(2);
        harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
        harness.key_tap(gui::Key::A, {.ctrl = true});
        harness.key_up(gui::Key::LeftCtrl);
        frames(2);
        harness.text(text);
        harness.key_tap(gui::Key::Enter);
        frames();
    }
};

TEST_F(Curve, simple_ramps_become_two_points_and_back) {
    // The curve is empty here, which for a pitch means staying at the base value 0. Typing 3 makes
    // a ramp, and the ease toggles appear with it.
    frames(2);
    EXPECT_FALSE(log().rects.contains("ease in")) << "no toggles at the base value";
    enter_amount("3");
    EXPECT_TRUE(changed);
    EXPECT_EQ(curve, sulvane::ramp_curve(true, true, 3));
    EXPECT_TRUE(log().rects.contains("ease in"));
    click("ease out");
    // The two flags are the eases in and out; the click turns off the second and leaves the amount
    // of 3 alone.
    EXPECT_EQ(curve, sulvane::ramp_curve(true, false, 3));

    volume = true;
    // For a volume the base value is 1, not 0. Starting from 2 and typing 1 therefore means no
    // change of volume, which is stored as an empty curve.
    curve = sulvane::volume_ramp(true, true, 2);
    frames(2);
    enter_amount("1");
    EXPECT_TRUE(curve.empty()) << "a volume ramp back at 1 is no curve";
}

TEST_F(Curve, other_curves_list_segments_and_delete_inner_points) {
    using sulvane::WavePoint;
    curve = {WavePoint{0, 2, {}}, WavePoint{1, 0, {}}}; // starts off the base value
    frames(2);
    // A simple ramp starts at the base value. This curve starts at 2, so it is shown as a list of
    // segments instead.
    EXPECT_EQ(ramp_shape(curve, false).simple, false);
    click("glide"); // opens the header
    EXPECT_TRUE(log().rects.contains("in"));
    EXPECT_FALSE(log().rects.contains("\u00d7")) << "the first point cannot go";

    curve = {WavePoint{0, 0, {}}, WavePoint{0.3f, 2, {}}, WavePoint{0.6f, 1, {}}, WavePoint{1, 0, {}}};
    frames(2);
    // Of the four points the two inner ones can be deleted; the first and the last have no button.
    ASSERT_EQ(log().rects.at("\u00d7").size(), 2u);
    click("\u00d7", 1); // point 2
    // Deleting the second inner point takes out the one at 0.6 and leaves 0, 0.3 and 1.
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_FLOAT_EQ(curve[1].x, 0.3f);
    EXPECT_FLOAT_EQ(curve[2].x, 1);
    // Three points make two segments, with one "in" toggle for each. A segment keeps its shape in
    // the point it starts from, so the second toggle changes point 1.
    EXPECT_EQ(log().rects.at("in").size(), 2u);
    click("in", 1);
    EXPECT_EQ(curve[1].curve.ease_in, 0);
}

TEST(Rows, help_texts_match_exactly_and_waveform_columns_follow_the_rule) {
    EXPECT_TRUE(help_text("pitch"));
    EXPECT_FALSE(help_text("Pitch"));
    EXPECT_FALSE(help_text(""));
    // lyric_error gives a result for a text that cannot be stored and nothing for one that can; an
    // apostrophe is allowed.
    EXPECT_TRUE(lyric_error("line\nbreak"));
    EXPECT_FALSE(lyric_error("it's fine"));

    // 10 samples over 100 columns: one sample a column, the rest on the centre line.
    std::vector<float> ten{0.5f, -0.5f, 1, 0, 0, 0, 0, 0, 0, -1};
    auto columns = waveform_columns(ten, 100);
    ASSERT_EQ(columns.size(), 100u);
    // A column's range includes the centre line at 0, so the single sample 0.5 gives 0 to 0.5 and
    // the sample -0.5 gives -0.5 to 0. Column 50 lies past the ten samples and stays flat.
    EXPECT_EQ(columns[0], (WaveColumn{0, 0.5f}));
    EXPECT_EQ(columns[1], (WaveColumn{-0.5f, 0}));
    EXPECT_EQ(columns[9], (WaveColumn{-1, 0}));
    EXPECT_EQ(columns[50], (WaveColumn{}));
    EXPECT_EQ(waveform_columns(ten, 0).size(), 1u) << "never fewer than one column";

    // A long buffer: the cached columns equal a scan that assigns each sample to its column.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    CachedAudio audio;
    for (int i = 0; i < 100003; ++i) audio.samples.push_back(value(random));
    // Integer division: 100003 / 52 gives 1923 samples a column. That covers 99996 samples, and
    // the last 7 belong to no column, which is why the scan stops at per * k.
    std::size_t k = 52, per = audio.samples.size() / k;
    std::vector<WaveColumn> scanned(k);
    for (std::size_t i = 0; i < per * k; ++i) {
        auto& c = scanned[i / per];
        c.lo = std::min(c.lo, audio.samples[i]);
        c.hi = std::max(c.hi, audio.samples[i]);
    }
    EXPECT_EQ(audio.columns(k), scanned);
    // Equal addresses show that the second call returns the kept columns and does not build new
    // ones.
    EXPECT_EQ(&audio.columns(k), &audio.columns(k)) << "computed once";

    // Drawn from the kept columns, the thumbnail paints what the sheet's full scan paints.
    gui::testing::Harness harness;
    std::vector<ImDrawVert> kept, scan;
    harness.frame([&](gui::Ui&) {
        auto* painter = ImGui::GetWindowDrawList();
        auto paint = [&](auto&& draw, std::vector<ImDrawVert>& out) {
            // The draw list may already hold vertices. Remembering its size first lets the copy
            // take just the ones that draw() adds, so both waveforms can be painted in the same
            // frame and compared.
            int from = painter->VtxBuffer.Size;
            draw();
            out.assign(painter->VtxBuffer.begin() + from, painter->VtxBuffer.end());
        };
        gui::Rect rect{{10, 10}, {66, 30}};
        paint([&] { draw_waveform(*painter, rect, audio); }, kept);
        paint([&] { ui::sheet::draw::draw_waveform(painter, rect, audio.samples); }, scan);
    });
    // The loop indexes scan by the size of kept, so the sizes must agree first. Two empty drawings
    // would also agree, hence the second check.
    ASSERT_EQ(kept.size(), scan.size());
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].pos.x, scan[i].pos.x) << i;
        EXPECT_EQ(kept[i].pos.y, scan[i].pos.y) << i;
        EXPECT_EQ(kept[i].col, scan[i].col) << i;
    }
}

// ---- The layer inspector ----

TEST_F(Inspector, layer_head_rows_delete_move_and_request_tunings) {
    select(selection::Layer{0});
    click("\u2b06");
    EXPECT_EQ(song().layers[0].name, "l0") << "the first layer cannot go up";
    click("\u2b07");
    EXPECT_EQ(song().layers[1].name, "l0");
    // The selection is an index, so it has to move from 0 to 1 with the layer; otherwise it would
    // now point at l1.
    EXPECT_EQ(app.live.selection, (Selection{selection::Layer{1}}));
    select(selection::Layer{2});
    click("\u2b07");
    EXPECT_EQ(song().layers[2].name, "l2") << "nor the last one down";

    std::string before = stored();
    // The entry stands for having no tuning of its own, which is already the case for this layer.
    choose("##layer-tuning", "12-TET");
    EXPECT_EQ(stored(), before) << "12-TET on a layer without tuning requests nothing";
    EXPECT_FALSE(app.pending_tuning);
    choose("##layer-tuning", "five");
    // A tuning with another number of steps is not applied at once. The request names the tuning
    // and the layer's index, 2, and the layer itself stays unchanged until it is answered.
    EXPECT_EQ(app.pending_tuning, (PendingTuning{std::nullopt, "five", 2})) << "5 steps instead of 12 ask first";
    EXPECT_FALSE(song().layers[2].parts().tuning);
    // Dropped by hand, as nothing in this test answers the request.
    app.pending_tuning.reset();
    choose("##layer-tuning", "twelve");
    EXPECT_EQ(song().layers[2].parts().tuning, "twelve");
    click("##layer-tuning");
    EXPECT_TRUE(marked("twelve"));
    EXPECT_FALSE(marked("12-TET"));
    before = stored();
    click("twelve");
    EXPECT_EQ(stored(), before) << "the marked entry chooses nothing";

    click("Loop");
    EXPECT_EQ(song().layers[2].parts().loop_length, 4);
    // Gives the skip a value other than 0, so that the next click shows that switching the loop
    // off clears the skip along with the length.
    app.edit_song().layers[2].edit_parts().loop_skip = 2;
    click("Loop");
    EXPECT_FALSE(song().layers[2].parts().loop_length);
    EXPECT_EQ(song().layers[2].parts().loop_skip, 0);

    click("Delete");
    EXPECT_EQ(song().layers.size(), 2u);
    EXPECT_EQ(app.live.selection, (Selection{selection::Nothing{}}));
}

TEST_F(Inspector, volume_binding_resets_the_scale_on_a_new_parameter) {
    select(selection::Layer{0});
    choose("##layer-volume-param", "p1");
    ASSERT_TRUE(song().layers[0].parts().volume_binding);
    // A value other than the 1 a new binding gets, so a reset can be told from a kept scale: p1
    // chosen again stays at 0.5, while p2 starts at 1.
    app.edit_song().layers[0].edit_parts().volume_binding->scale = 0.5f;
    choose("##layer-volume-param", "p1");
    EXPECT_EQ(song().layers[0].parts().volume_binding->scale, 0.5f) << "the bound parameter keeps its scale";
    choose("##layer-volume-param", "p2");
    EXPECT_EQ(song().layers[0].parts().volume_binding, (sulvane::VolumeBinding{"p2", 1}));
    choose("##layer-volume-param", "none");
    EXPECT_FALSE(song().layers[0].parts().volume_binding);
}

TEST_F(Inspector, subtracks_are_added_chosen_and_removed) {
    select(selection::Layer{0});
    click("+ Subtrack");
    ASSERT_EQ(song().layers[0].parts().subtrack_instances.size(), 1u);
    EXPECT_EQ(song().layers[0].parts().subtrack_instances[0].name, "l1") << "the first other layer";
    click("##subtrack-layer");
    EXPECT_FALSE(log().rects.contains("l0")) << "the layer itself is no candidate";
    std::string before = stored();
    click("l1");
    EXPECT_EQ(stored(), before) << "the current layer again changes nothing";
    choose("##subtrack-layer", "l2");
    EXPECT_EQ(song().layers[0].parts().subtrack_instances[0].name, "l2");
    choose("##subtrack-sound", "voice");
    EXPECT_EQ(song().layers[0].parts().subtrack_instances[0].sound, "voice");
    // This entry removes the sound from the subtrack, leaving it unset and not as an empty name.
    choose("##subtrack-sound", "(each note's own)");
    EXPECT_FALSE(song().layers[0].parts().subtrack_instances[0].sound);
    click("\u00d7");
    EXPECT_TRUE(song().layers[0].parts().subtrack_instances.empty());

    // The only layer of a document has nothing to place.
    app.delete_track(2);
    app.delete_track(1);
    select(selection::Layer{0});
    EXPECT_FALSE(drawn("+ Subtrack"));
}

TEST_F(Inspector, every_menu_effect_starts_with_its_defaults_after_the_chain) {
    // Pairs a menu entry with the exact text its new effect has in the file, default values
    // included. The order counts, since the effects are added one after another to the same layer.
    const std::pair<std::string_view, std::string_view> menu[] = {
        {"Lowpass", "lowpass 2000"},
        {"Highpass", "highpass 200"},
        {"Echo", "echo 0.25 0.3 0.4"},
        {"Tremolo", "tremolo 5 0.5"},
        {"Bitcrusher", "bitcrusher 6"},
        {"Reverb", "reverb 0.5 0.7 0.4 0.01"},
        {"Delay sync", "delay_sync 1 0.3 0.4"},
        {"Compressor", "compressor 0.5 4 0.01 0.2"},
        {"EQ", "eq 0 0 200 4000"},
    };
    select(selection::Layer{1});
    // The layer's directives share its first line.
    std::string expected = "## l1\n";
    for (auto [entry, text] : menu) {
        choose("##add-effect", entry);
        // The expected text grows with the chain: after two entries it is the heading, then
        // "@effect lowpass 2000 @effect highpass 200". Searching for the whole of it plus a line
        // end shows that the new effect came last and the earlier ones kept their values.
        expected += fmt::format("{}@effect {}", expected.ends_with('\n') ? "" : " ", text);
        ASSERT_NE(stored().find(expected + "\n"), std::string::npos) << entry << "\n" << stored();
    }
    ASSERT_EQ(song().layers[1].parts().effects.size(), 9u);
    // The first button belongs to the lowpass, so the highpass moves to the front.
    click("\u00d7", 0);
    EXPECT_EQ(song().layers[1].parts().effects.size(), 8u);
    EXPECT_EQ(layer::effect_kind_label(song().layers[1].parts().effects[0]), "highpass");
}

TEST_F(Inspector, reverb_presets_are_chosen_typed_and_shared) {
    app.edit_song().reverb_presets["hall"] = sulvane::ReverbPreset{0.9f, 0.8f, 0.3f, 0.05f};
    app.edit_song().reverb_presets["room"] = sulvane::ReverbPreset{};
    app.reserialize();
    select(selection::Layer{0});
    choose("##add-effect", "Reverb preset");
    ASSERT_EQ(song().layers[0].parts().effects.size(), 1u);
    // The menu adds the effect with an empty name. It refers to no preset until one is chosen or
    // typed.
    EXPECT_EQ(song().layers[0].parts().effects[0], (sulvane::Effect{sulvane::effects::NamedReverb{}}));
    EXPECT_FALSE(drawn("decay")) << "no values before a preset is named";
    choose("##reverb-preset", "hall");
    EXPECT_EQ(song().layers[0].parts().effects[0], (sulvane::Effect{sulvane::effects::NamedReverb{"hall"}}));
    EXPECT_EQ(song().reverb_presets.at("hall"), (sulvane::ReverbPreset{0.9f, 0.8f, 0.3f, 0.05f}))
        << "choosing leaves the preset's values";
    // Every typed prefix of a new name is stored as it stands in the field.
    harness.click(centre("##preset-name"));
    frames(2);
    select_all();
    // A space would end the name in the file: it is not taken.
    for (auto letter : {"x", " ", "y"}) {
        // Typed in separate steps, because a name is stored as soon as a letter arrives: "x"
        // creates one preset, the space is dropped, and "y" makes the name "xy".
        harness.text(letter);
        frames(2);
    }
    EXPECT_TRUE(song().reverb_presets.contains("x"));
    EXPECT_TRUE(song().reverb_presets.contains("xy"));
    EXPECT_FALSE(song().reverb_presets.contains("x "));
    // A name that is new gets default values and not those of "hall", which the effect named
    // before.
    EXPECT_EQ(song().reverb_presets.at("xy"), sulvane::ReverbPreset{});
    EXPECT_EQ(song().layers[0].parts().effects[0], (sulvane::Effect{sulvane::effects::NamedReverb{"xy"}}));
}

TEST_F(Inspector, a_lowpass_out_of_range_shows_the_end_and_keeps_its_value_until_moved) {
    app.edit_song().layers[0].edit_parts().effects = {sulvane::effects::Lowpass{30000}};
    app.reserialize();
    std::string before = stored();
    select(selection::Layer{0});
    // Idle frames: showing the control must not write its limited value back over the 30000.
    frames(4);
    EXPECT_EQ(stored(), before);
    enter_number("##cutoff", "1000");
    EXPECT_EQ(song().layers[0].parts().effects[0], (sulvane::Effect{sulvane::effects::Lowpass{1000}}));
}

TEST_F(Inspector, layer_name_commits_through_the_rename_which_refuses_a_taken_name) {
    app.edit_song().other_songs["b"] = edit_song::empty_song();
    // A second song that uses the layer by name, to show that a rename reaches references outside
    // the current song.
    app.edit_song().other_songs["b"].layers = {"l0"};
    app.reserialize();
    select(selection::Layer{0});
    type("##layer-name", "l1");
    EXPECT_EQ(song().layers[0].name, "l0");
    EXPECT_EQ(song().layers[1].name, "l1");
    frames(2);
    // The spaces around the name are removed before it is stored. The attempt before this one left
    // both layers as they were because "l1" was taken.
    type("##layer-name", " lead ");
    EXPECT_EQ(song().layers[0].name, "lead");
    EXPECT_EQ(song().other_songs.at("b").layers, (std::vector<std::string>{"lead"})) << "other songs follow";
}

// ---- The sound inspector ----

TEST_F(Inspector, voice_overrides_are_one_per_kind_and_reset_to_the_preset) {
    app.edit_song().sounds.at("voice").voice = "tenor"; // no preset of that name
    app.reserialize();
    select(selection::Sound{"voice"});
    ASSERT_TRUE(drawn("Breath"));
    enter_number("Breath", "0.5");
    // The second value for the same kind has to replace the first. Adding to the list would leave
    // two entries for the breath.
    enter_number("Breath", "0.7");
    const auto& overrides = song().sounds.at("voice").voice_overrides;
    ASSERT_EQ(overrides.size(), 1u);
    EXPECT_EQ(overrides[0], (sulvane::VoiceOverride{0.7f, sulvane::VoiceParam::Breathiness}));
    click("\u21ba");
    EXPECT_TRUE(song().sounds.at("voice").voice_overrides.empty());

    choose("##voice", "none (synth)");
    // A synth sound is one with an empty voice name, and the rows for the voice go away with it.
    EXPECT_EQ(song().sounds.at("voice").voice, "");
    EXPECT_FALSE(drawn("Breath"));
}

TEST_F(Inspector, sound_rows_edit_zones_harmonics_and_arpeggio) {
    app.edit_song().sounds.at("s1").samples = {sulvane::SampleZone{"kick.wav"}};
    app.edit_song().sounds.at("s1").arpeggio = {};
    app.edit_song().waves["buzz"] = {};
    app.reserialize();
    select(selection::Sound{"s1"});
    // Gives the zone bounds of 12 on either side of 0. "all" makes the lower bound infinite again,
    // after which "limit" is offered once more.
    click("limit");
    EXPECT_EQ(song().sounds.at("s1").samples[0].low, -12);
    EXPECT_EQ(song().sounds.at("s1").samples[0].high, 12);
    click("all");
    EXPECT_TRUE(std::isinf(song().sounds.at("s1").samples[0].low));
    EXPECT_TRUE(drawn("limit"));

    // The default sound's own count is not assumed. The same number is also the index of the added
    // harmonic, which is how its shape chooser is picked out below.
    std::size_t harmonics = song().sounds.at("s1").harmonics.size();
    click("+ Harmonic");
    ASSERT_EQ(song().sounds.at("s1").harmonics.size(), harmonics + 1);
    EXPECT_EQ(song().sounds.at("s1").harmonics.back(), (sulvane::Harmonic{"sine", 1, 0.5f, 0}));
    choose("##shape", "buzz", harmonics);
    EXPECT_EQ(song().sounds.at("s1").harmonics.back().wave, "buzz");

    click("+");
    EXPECT_EQ(song().sounds.at("s1").arpeggio, (sulvane::Arpeggio{{0}, 12})) << "the first offset starts the rate";
    click("\u00d7", log().rects.at("\u00d7").size() - 1); // the zone's and the harmonics' come first
    // Removing the last offset leaves the rate of 12 in place.
    EXPECT_TRUE(song().sounds.at("s1").arpeggio.offsets.empty());
    EXPECT_EQ(song().sounds.at("s1").arpeggio.rate, 12);

    enter_number("##depth", "0.5"); // vibrato
    // Typing a depth is enough to set the rate as well, since a modulation with a rate of 0 would
    // not move.
    EXPECT_EQ(song().sounds.at("s1").vibrato.rate, 5) << "a modulation switched on starts at 5 Hz";

    for (int i = 0; i < 6; ++i) click("Preview");
    EXPECT_EQ(app.preview_counter, 6u);
}

TEST_F(Inspector, sound_rename_waits_for_enter) {
    select(selection::Sound{"s1"});
    type("##sound_rename", "bass", false);
    // To the right of the 240 wide panel, so the field loses the focus without another control
    // being used. The typed name is then dropped and the sound is still "s1".
    harness.click({700, 2000}); // elsewhere
    frames();
    EXPECT_TRUE(song().sounds.contains("s1"));
    type("##sound_rename", "bass");
    EXPECT_TRUE(song().sounds.contains("bass"));
    // Sounds are selected by name, so the rename has to update the selection too, or it would
    // refer to a sound that is gone.
    EXPECT_EQ(app.live.selection, (Selection{selection::Sound{"bass"}}));
}

// ---- The motif inspector ----

TEST_F(Inspector, motif_inspector_edits_one_selected_note_and_reports_a_missing_origin) {
    select(selection::Motif{"m"});
    EXPECT_FALSE(drawn("pitch")) << "no note selected";
    app.live.open_motif = "m";
    // MOTIF_ROW marks the selected note as one of the open motif's, and 2 is its index in m. The
    // later selection {0, 0} names a layer's note, for which this inspector shows no pitch row.
    app.live.selected_notes = {{MOTIF_ROW, 2}};
    frames(2);
    enter_number("pitch", "7");
    EXPECT_FLOAT_EQ(song().motifs.at("m")[2].pitch, 7);
    app.live.selected_notes = {{0, 0}};
    frames(2);
    EXPECT_FALSE(drawn("pitch")) << "a layer note is not the motif's";

    // An entry in motif_origins is what makes a motif count as imported. The path does not exist,
    // so opening it must end in a status message.
    app.edit_song().motif_origins["n"] = "no/such.track";
    select(selection::Motif{"n"});
    EXPECT_FALSE(drawn("Delete motif")) << "imported motifs are read-only";
    click("Open in original file");
    EXPECT_EQ(app.status, "original file not found: no/such.track");

    select(selection::Motif{"m"});
    click("Delete motif");
    EXPECT_FALSE(song().motifs.contains("m"));
    // The selection named the deleted motif, so it is cleared along with it.
    EXPECT_EQ(app.live.selection, (Selection{selection::Nothing{}}));
}

} // namespace
