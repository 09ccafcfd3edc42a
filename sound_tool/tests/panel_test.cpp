// The Sound tab's keys and seek bar in headless GUI frames, on a fake output device.
#include "sound_tool/panel.h"

#include <gtest/gtest.h>

#include "platform/gui/toolkit.h"

#include "platform/gui/testing.h"

namespace {

using namespace sondrel;

struct SoundPanel : ::testing::Test {
    gui::testing::Harness gui;
    // Owned by the app's sound system; this pointer is only a view. It must be declared before
    // app, whose initializer takes it.
    audio_io::FakeOutputDevice* device = new audio_io::FakeOutputDevice();
    App app{std::make_unique<sulvane::SoundSystem>(sulvane::Backend(std::unique_ptr<audio_io::OutputDevice>(device)))};

    void SetUp() override { gui.pointer_move({400, 300}); }
    void frame() {
        gui.frame([&](gui::Ui& root) { Main(app).ui(root); });
    }
    void tap(gui::Key key) {
        gui.key_tap(key);
        for (int i = 0; i < 3; ++i) frame();
    }
};

// The first two taps show that the brackets undo each other, 1.0 to 1.25 and back; the loops then
// run to each limit in turn.
TEST_F(SoundPanel, brackets_step_the_speed_between_a_quarter_and_four) {
    frame();
    tap(gui::Key::CloseBracket);
    EXPECT_FLOAT_EQ(app.speed, 1.25f);
    tap(gui::Key::OpenBracket);
    EXPECT_FLOAT_EQ(app.speed, 1.0f);
    for (int i = 0; i < 8; ++i) tap(gui::Key::CloseBracket);
    EXPECT_FLOAT_EQ(app.speed, 4.0f);
    for (int i = 0; i < 16; ++i) tap(gui::Key::OpenBracket);
    EXPECT_FLOAT_EQ(app.speed, 0.25f);
}

} // namespace
