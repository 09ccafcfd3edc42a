// The pane through the GUI harness with a real /bin/sh.
#include "project_tools/terminal/terminal.h"

#include "platform/gui/testing.h"
#include "tests/support/scoped_env.h"

#include <fstream>
#include <gtest/gtest.h>
#include "platform/gui/toolkit.h"
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorlin::terminal;

namespace {

// Each test gets a folder, a GUI harness and a pane of its own, and the pane's ui runs only when
// the test asks for a frame.
class Pane : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/terminal-pane-XXXXXX";
        folder = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(folder); }
    void frame() {
        h.frame([&](gui::Ui& ui) { pane.ui(ui); });
    }
    // Frames until `done` holds or five seconds pass.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The pane's terminal must be running. Rows follow each other without line breaks, spacer
    // cells are skipped, and anything past ASCII becomes a question mark.
    std::string screen() {
        std::string out;
        auto& t = pane.terminal->term();
        t->lock.lock();
        t->model.visible_cells([&](const pty::Cell& c) {
            if (!c.spacer) out += c.ch < 128 ? static_cast<char>(c.ch) : '?';
        });
        t->lock.unlock();
        return out;
    }

    fs::path folder;
    gui::testing::Harness h;
    TerminalPane pane;
};

TEST_F(Pane, starts_on_the_first_frame_sized_to_the_pane_and_types_only_with_focus) {
    test_support::ScopedEnv shell("SHELL", "/bin/sh");
    pane.working_folder = folder;
    frame();
    ASSERT_TRUE(pane.terminal);
    ImFont* font = h.context().font(gui::FontRole::Monospace);
    // The expected cell is as wide as an M and as high as the font size, and part cells are
    // dropped: an M of 8.5 pixels would give 800 / 8.5 = 94 columns.
    const float cell_w = font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, "M").x;
    EXPECT_EQ(pane.terminal->cols(), static_cast<std::size_t>(800 / cell_w));
    EXPECT_EQ(pane.terminal->rows(), static_cast<std::size_t>(600 / font->FontSize));

    // Nothing has the focus yet, so this must not reach the shell. The check waits until the later
    // command has made its file: a shell runs its input in order, so a leak would have made this
    // one first.
    h.text("touch unfocused");
    h.key_tap(gui::Key::Enter);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(pane.terminal->focused());
    h.click({100, 100});
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_TRUE(pane.terminal->focused());
    h.text("touch typed");
    h.key_tap(gui::Key::Enter);
    ASSERT_TRUE(frames_until([&] { return fs::exists(folder / "typed"); }));
    EXPECT_FALSE(fs::exists(folder / "unfocused"));

    // Shift+Escape gives the focus up; what follows is not sent.
    h.key_tap(gui::Key::Escape, {.shift = true});
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(pane.terminal->focused());
}

TEST_F(Pane, an_exited_shell_is_started_again_and_a_quick_exit_is_a_failed_start) {
    test_support::ScopedEnv shell("SHELL", "/bin/sh");
    pane.working_folder = folder;
    frame();
    ASSERT_TRUE(pane.terminal);
    // Holding the first model keeps its address from being used again, so a different pointer
    // below means a new shell.
    auto first = pane.terminal->term();
    // The shell has to outlive quick_exit, or its end would count as a failed start instead of
    // bringing a new one.
    std::this_thread::sleep_for(quorlin::terminal::quick_exit + std::chrono::milliseconds(100));
    pane.terminal->send("echo before > mark; exit\r");
    ASSERT_TRUE(frames_until([&] { return pane.terminal && pane.terminal->term() != first; }));
    EXPECT_FALSE(pane.start_failed);
    EXPECT_TRUE(fs::exists(folder / "mark"));
    EXPECT_EQ(screen().find("before"), std::string::npos); // a fresh screen

    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is run.
    std::ofstream(folder / "quits") << "#!/bin/sh\nexit 0\n";
    fs::permissions(folder / "quits", fs::perms::owner_all);
    test_support::ScopedEnv quits("SHELL", (folder / "quits").string());
    TerminalPane broken(folder);
    for (int i = 0; i < 300 && !broken.start_failed; ++i) {
        h.frame([&](gui::Ui& ui) { broken.ui(ui); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(broken.start_failed);
    EXPECT_FALSE(broken.terminal);
    // It stays put: no shell is forked on later frames until "Start a shell" is clicked.
    for (int i = 0; i < 5; ++i) h.frame([&](gui::Ui& ui) { broken.ui(ui); });
    EXPECT_FALSE(broken.terminal);
}

} // namespace
