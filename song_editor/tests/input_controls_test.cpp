// Live input in headless frames of the Song window: a phrase played on the keyboard piano while
// recording is one undo step, and the humming settings menu keeps its values in range and writes
// the settings file only after a frame that changed one.
#include <gtest/gtest.h>

#include "platform/gui/toolkit.h"

#include "documents/tests/fixture.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/input_controls.h"
#include "song_editor/gui/main.h"
#include "song_editor/io.h"

namespace {

using namespace melvarn;
using namespace std::chrono_literals;
using pellock::testing::get;
using pellock::testing::put;
using pellock::testing::ScopedEnv;
using pellock::testing::TempDir;

// Gives a test a song window with a temporary directory behind it. The order of the members
// matters: config points XDG_CONFIG_HOME into dir before app is constructed, and dir is destroyed
// last.
struct Window : ::testing::Test {
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.path.string()};
    App app{App::Services{false, false}};
    gui::testing::Harness harness;
    App::Instant t{};

    void SetUp() override {
        // Time stands still unless frames() moves t, so the length of a held note depends on the
        // frames drawn and not on how fast the test runs.
        app.clock = [this] { return t; };
        put(dir / "a.track", "# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\n");
        io::load_path(app, dir / "a.track");
    }
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            t += 100ms;
            harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); });
        }
    }
};

TEST_F(Window, a_recorded_phrase_grows_while_held_and_is_one_undo_step) {
    std::string before = app.song().text();
    frames(1);
    harness.click({400, 590}); // makes the region the active one
    harness.settle();
    app.recording = true;
    harness.key_down(gui::Key::F);
    frames();
    ASSERT_EQ(app.song().layers[0].notes.size(), 1u);
    float grown = app.song().layers[0].notes[0].duration();
    harness.key_down(gui::Key::J);
    frames();
    EXPECT_GT(app.song().layers[0].notes[0].duration(), grown) << "a held note grows every frame";
    harness.key_up(gui::Key::F);
    frames();
    // F has been let go while J is still down, so one entry must remain.
    EXPECT_EQ(app.recording_keys.size(), 1u);
    harness.key_up(gui::Key::J);
    frames();
    ASSERT_EQ(app.song().layers[0].notes.size(), 2u);
    EXPECT_TRUE(app.piano_voices.empty());
    EXPECT_TRUE(app.recording_keys.empty());
    app.recording = false;
    // The two keys went down and up in different frames, yet this single undo has to remove both
    // notes and bring back the exact starting text.
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    frames();
    EXPECT_EQ(app.song().text(), before);
}

TEST_F(Window, the_hum_menu_clamps_what_the_file_held_and_writes_only_changes) {
    auto menu = [&] {
        harness.frame([&](gui::Ui&) {
            ImGui::Begin("menu");
            ui::toolbar::hum_tuning_menu(app);
            ImGui::End();
        });
    };
    auto file = *settings::config_path();
    // Three values start outside their ranges: 1000 comes down to 300, 0 rises to 1 and -1 rises
    // to 0. NaN compares false with everything, so an ordinary clamp would let it through; it has
    // to become 0.
    app.settings.hum_change_hold_ms = 1000;
    app.settings.hum_smoothing = 0;
    app.settings.hum_gate = -1;
    app.settings.hum_power = NAN;
    menu();
    EXPECT_EQ(app.settings.hum_change_hold_ms, 300u);
    EXPECT_EQ(app.settings.hum_smoothing, 1u);
    EXPECT_EQ(app.settings.hum_gate, 0.0f);
    EXPECT_EQ(app.settings.hum_power, 0.0);
    std::string written = get(file);
    EXPECT_NE(written.find("hum change hold: 300\n"), std::string::npos) << written;
    EXPECT_NE(written.find("hum smoothing: 1\n"), std::string::npos) << written;

    // The values are in range by now. With the file gone, a write by either of the next two frames
    // would show as the file coming back.
    std::filesystem::remove(file);
    menu();
    menu();
    EXPECT_FALSE(std::filesystem::exists(file)) << "a frame that changed nothing writes nothing";
}

} // namespace
