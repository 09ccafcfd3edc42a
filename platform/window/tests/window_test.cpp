#include "platform/window/window.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Pushes SDL's drop events the way a file manager's drop arrives, runs the loop over them into a
// GUI input adapter, and ends the loop once they are handled.
struct Dropper final : window::ApplicationHandler {
    gui::testing::Harness& gui;
    std::vector<window::EventKind> kinds;

    explicit Dropper(gui::testing::Harness& h) : gui(h) {}

    static void push(Uint32 type, const char* text) {
        SDL_Event e{};
        e.type = type;
        e.drop.file = text ? SDL_strdup(text) : nullptr;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    void resumed(window::ActiveLoop&) override {
        push(SDL_DROPBEGIN, nullptr);
        push(SDL_DROPFILE, "/music/b 10.wav");
        push(SDL_DROPFILE, "");           // no path: skipped
        push(SDL_DROPTEXT, "some words"); // dragged text is no file
        push(SDL_DROPFILE, "/music/\xc3\xa9t\xc3\xa9.flac");
        push(SDL_DROPCOMPLETE, nullptr);
    }
    void window_event(window::ActiveLoop&, window::WindowId, const window::WindowEvent& event) override {
        kinds.push_back(event.kind);
        if (event.raw) gui.adapter().on_event(*event.raw);
    }
    void about_to_wait(window::ActiveLoop& loop) override { loop.exit(); }
};

TEST(Window, DroppedFilesReachTheNextFrameOnceAndCanBeTaken) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto loop = window::EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    gui::testing::Harness h;
    Dropper dropper(h);
    (*loop)->run(dropper);
    EXPECT_EQ(dropper.kinds, (std::vector<window::EventKind>{window::EventKind::FileDropped,
                                                             window::EventKind::FileDropped}));

    using paths = std::vector<std::filesystem::path>;
    const paths both{"/music/b 10.wav", "/music/\xc3\xa9t\xc3\xa9.flac"};
    paths first_reader, second_reader, next_frame;
    h.frame([&](gui::Ui& ui) {
        gui::Input& input = ui.input();
        first_reader.assign(input.dropped_files().begin(), input.dropped_files().end());
        EXPECT_EQ(input.take_dropped_files(), both);
        second_reader.assign(input.dropped_files().begin(), input.dropped_files().end());
        // Without a window the adapter cannot ask where the pointer is.
        EXPECT_FALSE(input.drop().at);
    });
    h.frame([&](gui::Ui& ui) {
        next_frame.assign(ui.input().dropped_files().begin(), ui.input().dropped_files().end());
    });
    EXPECT_EQ(first_reader, both);
    EXPECT_TRUE(second_reader.empty());
    EXPECT_TRUE(next_frame.empty());
}

} // namespace
