/*
 * Runs the dialogs against a fake zenity script that sleeps 0.4 s before answering, and counts how
 * often the waiting hook fires meanwhile. The fixture puts its own folder first on PATH, so the
 * script is found before an installed zenity, and the test rewrites the script for each answer it
 * wants.
 */
#include "platform/dialogs/dialogs.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A stand-in zenity first on PATH: it takes a while, then answers with its script's last line.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dialogs-test-XXXXXX";
        root = mkdtemp(tmpl);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (root.string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        // The hook holds a reference to a local of the finished test, so it must not outlive it.
        dialogs::set_waiting({});
        fs::remove_all(root);
    }
    void zenity(const std::string& answer) {
        const fs::path script = root / "zenity";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run.
        std::ofstream(script) << "#!/bin/sh\nsleep 0.4\n" << answer << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    fs::path root;
    std::string old_path;
};

TEST_F(Dialogs, the_waiting_hook_runs_while_the_dialog_is_open_and_the_answer_still_comes) {
    int waited = 0;
    dialogs::set_waiting([&] { ++waited; });
    struct Case {
        std::string script;
        std::optional<fs::path> answer;
    };
    for (const Case& c : {Case{"echo /some/where/file.txt", fs::path("/some/where/file.txt")},
                          Case{"exit 1", std::nullopt}}) {
        SCOPED_TRACE(c.script);
        waited = 0;
        zenity(c.script);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(dialogs::open_file(std::nullopt, {}), c.answer);
        const auto took = std::chrono::steady_clock::now() - started;
        // About every interval over the 0.4 s the dialog was open: never blocked for all of it.
        EXPECT_GE(waited, 4);
        // The average may reach 90 ms, so a dialog open for 400 ms needs five runs: 400 / 4 is
        // already 100.
        EXPECT_LE(took / waited, dialogs::waiting_interval * 3);
    }
    zenity("exit 0");
    waited = 0;
    EXPECT_TRUE(dialogs::confirm("Go on?"));
    EXPECT_GE(waited, 4);
}

} // namespace
