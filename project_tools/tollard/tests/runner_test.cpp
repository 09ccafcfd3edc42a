// The runner against a fake cargo placed first on PATH.
#include "project_tools/tollard/app.h"

#include "tests/support/scoped_env.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using tollard::app::RustGui;

namespace {

// Each command stands for one behaviour. `build` writes to both streams, with a CR LF ending, a
// byte that cannot occur in UTF-8 and a last line without a line feed. `run` starts a child,
// stores its pid in the working folder and waits for it. `check` lasts 0.2 seconds, so that a test
// can act while it runs.
const char* fake_cargo = R"(#!/bin/sh
echo "args: $*"
case "$1" in
build)
  printf 'windows line\r\n'
  printf 'to stderr\n' >&2
  printf 'bad \377 byte\n'
  printf 'no newline at the end'
  exit 0 ;;
test)
  echo failing >&2
  exit 101 ;;
run)
  sleep 30 &
  echo "$!" > sleeper.pid
  echo started
  wait ;;
check)
  sleep 0.2
  exit 0 ;;
esac
)";

// Gives each test its own folder with the fake cargo and a small project. `path` is optional
// because PATH can be set only once `root` is known; members are destroyed in reverse order, so
// `gui` goes before it.
class FakeCargo : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tollard-run-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        fs::create_directories(root / "bin");
        fs::create_directories(root / "game");
        std::ofstream(root / "bin" / "cargo") << fake_cargo;
        fs::permissions(root / "bin" / "cargo", fs::perms::owner_all);
        std::ofstream(root / "game" / "Cargo.toml") << "[package]\nname = \"game\"\n";
        path.emplace("PATH", (root / "bin").string() + ":/usr/bin:/bin");
        gui.open_project(root / "game");
    }
    void TearDown() override { fs::remove_all(root); }

    // Polls as the panel does, until `done` holds or five seconds pass.
    bool poll_until(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            gui.poll_output();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Signal 0 only asks whether the process exists, and a zombie still does. The sleeper is not
    // this process's own child, so another process reaps it, perhaps late, and state Z has to
    // count as gone. In `123 (sleep) Z 1` the state stands two places after the last `)`;
    // searching from the end copes with a `)` inside the name.
    static bool gone(pid_t pid) {
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(stat)), {});
        auto close = s.rfind(')');
        return close != std::string::npos && s.size() > close + 2 && s[close + 2] == 'Z';
    }

    fs::path root;
    std::optional<test_support::ScopedEnv> path;
    RustGui gui{std::nullopt};
    int repaints = 0;
    tollard::app::Repaint ctx = [this](std::chrono::milliseconds) { ++repaints; };
};

TEST_F(FakeCargo, collects_both_streams_line_by_line_and_the_exit) {
    gui.start_command(ctx, "build", {});
    EXPECT_TRUE(gui.running);
    EXPECT_EQ(repaints, 1);
    ASSERT_TRUE(poll_until([&] { return !gui.running; })) << gui.output.text();
    const std::string& out = gui.output.text();
    EXPECT_TRUE(out.starts_with("\n\u2192 cargo build (debug)\n\n")) << out;
    EXPECT_NE(out.find("\nargs: build\n"), std::string::npos);
    EXPECT_NE(out.find("\nwindows line\n"), std::string::npos); // CR LF removed
    EXPECT_NE(out.find("\nto stderr\n"), std::string::npos);
    EXPECT_NE(out.find("\n\n"), std::string::npos);              // the invalid line, empty
    EXPECT_EQ(out.find("bad"), std::string::npos);
    EXPECT_NE(out.find("\nno newline at the end\n"), std::string::npos);
    // The exit line comes last, after the lines of both streams have been taken.
    EXPECT_TRUE(out.ends_with("\n\u2192 Exited with exit status: 0\n")) << out;
    ASSERT_TRUE(gui.last_status);
    EXPECT_TRUE(gui.last_status->success());
    EXPECT_FALSE(gui.child);
    EXPECT_FALSE(gui.output_lines);
}

TEST_F(FakeCargo, a_failing_exit_and_a_missing_cargo) {
    gui.release = true;
    gui.start_command(ctx, "test", {});
    ASSERT_TRUE(poll_until([&] { return !gui.running; }));
    EXPECT_NE(gui.output.text().find("(release)"), std::string::npos);
    EXPECT_TRUE(gui.output.ends_with("\u2192 Exited with exit status: 101\n"));
    EXPECT_FALSE(gui.last_status->success());

    // The game folder holds no program named cargo, so the start itself fails and `running` must
    // not stay set.
    test_support::ScopedEnv no_cargo("PATH", (root / "game").string());
    gui.start_command(ctx, "build", {});
    EXPECT_TRUE(gui.output.ends_with("Failed to start cargo: No such file or directory\n"));
    EXPECT_FALSE(gui.running);

    // `elsewhere` does not exist and its parent has no manifest. Without a project a start prints
    // nothing, not even its heading; the test needs a current folder without a Cargo.toml as well.
    RustGui no_project(root / "elsewhere");
    no_project.start_command(ctx, "build", {});
    EXPECT_TRUE(no_project.output.empty());
}

// Stop kills cargo's whole group: the game cargo started ends too, and both are reaped.
TEST_F(FakeCargo, stop_ends_cargo_and_what_it_started_and_reaps_them) {
    gui.play(ctx, {"scene.mesh"});
    // The script writes sleeper.pid before it prints `started`, so after this wait the file can be
    // read.
    ASSERT_TRUE(poll_until([&] { return gui.output.text().find("started") != std::string::npos; }));
    EXPECT_NE(gui.output.text().find("args: run -- scene.mesh"), std::string::npos);
    // Taken now, since stop() empties `child`.
    pid_t cargo = gui.child->pid();
    pid_t sleeper = 0;
    std::ifstream(root / "game" / "sleeper.pid") >> sleeper;
    ASSERT_GT(sleeper, 0);
    gui.stop();
    EXPECT_FALSE(gui.running);
    EXPECT_FALSE(gui.child);
    EXPECT_TRUE(gui.output.ends_with("\n\u2192 Killed\n"));
    EXPECT_FALSE(gui.last_status);
    // cargo is our own child and leaves the released list once a poll has reaped it; the sleeper
    // is a grandchild and can only be watched from outside.
    ASSERT_TRUE(poll_until([&] { return gui.unreaped() == 0 && gone(sleeper); }));
    // waitpid sets errno only when it fails, so an old value must not pass for ECHILD.
    errno = 0;
    EXPECT_EQ(::waitpid(cargo, nullptr, WNOHANG), -1); // already reaped: no zombie of ours
    EXPECT_EQ(errno, ECHILD);
}

// A start while a run is going on releases the earlier process; it runs on unseen and is reaped
// once it ends.
TEST_F(FakeCargo, released_runs_keep_running_and_are_reaped) {
    gui.start_command(ctx, "check", {});
    pid_t first = gui.child->pid();
    gui.start_command(ctx, "build", {});
    EXPECT_NE(gui.child->pid(), first);
    // The first run has moved from `child` to the released list, where it counts until a poll
    // reaps it.
    EXPECT_EQ(gui.unreaped(), 1u);
    EXPECT_TRUE(::kill(first, 0) == 0); // not stopped
    ASSERT_TRUE(poll_until([&] { return !gui.running && gui.unreaped() == 0; }));
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1);

    // Opening a project releases the same way and clears the output.
    gui.start_command(ctx, "check", {});
    gui.open_project(root / "game");
    EXPECT_FALSE(gui.running);
    EXPECT_TRUE(gui.output.empty());
    ASSERT_TRUE(poll_until([&] { return gui.unreaped() == 0; }));
}

// With the real cargo, when installed: examples whose names look like options run as themselves.
TEST(RealCargo, example_names_that_look_like_options_are_names) {
    bool found = false;
    if (const char* path = std::getenv("PATH")) {
        // Tries PATH folder by folder: `/a:/b` gives `/a`, then `/b`, where the missing colon
        // makes substr take the whole rest and ends the loop.
        std::string_view rest(path);
        while (!found && !rest.empty()) {
            auto colon = rest.find(':');
            found = ::access((fs::path(rest.substr(0, colon)) / "cargo").c_str(), X_OK) == 0;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (!found) GTEST_SKIP() << "cargo is not installed";
    std::string tmpl = (fs::temp_directory_path() / "tollard-cargo-XXXXXX").string();
    const fs::path game = ::mkdtemp(tmpl.data());
    fs::create_directories(game / "src");
    fs::create_directories(game / "examples");
    // One example is named like an option. The other is there to be run by mistake: were
    // `--example=a` read as an option, `ran a` would be printed.
    std::ofstream(game / "Cargo.toml") << "[package]\nname = \"tiny\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"
                                          "[[example]]\nname = \"--list\"\npath = \"examples/list.rs\"\n"
                                          "[[example]]\nname = \"a\"\npath = \"examples/a.rs\"\n";
    std::ofstream(game / "src" / "main.rs") << "fn main() {}\n";
    std::ofstream(game / "examples" / "list.rs") << "fn main() { println!(\"ran list\"); }\n";
    std::ofstream(game / "examples" / "a.rs") << "fn main() { println!(\"ran a\"); }\n";
    test_support::ScopedEnv offline("CARGO_NET_OFFLINE", "true");

    RustGui gui{game};
    int repaints = 0;
    tollard::app::Repaint ctx = [&](std::chrono::milliseconds) { ++repaints; };
    auto run = [&](const std::string& example) {
        gui.target = tollard::app::SelectedTarget::example(example);
        gui.output.clear();
        gui.start_command(ctx, "run", {});
        // Up to 3000 waits of 20 ms, about a minute, since the real cargo has to compile first.
        for (int i = 0; i < 3000 && gui.running; ++i) {
            gui.poll_output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return gui.output.text();
    };
    const std::string list = run("--list");
    EXPECT_NE(list.find("\nran list\n"), std::string::npos) << list;
    EXPECT_TRUE(gui.last_status && gui.last_status->success()) << list;
    // Its name is a value, not an option: "--example=a" is no example, and example a does not run.
    const std::string named = run("--example=a");
    EXPECT_EQ(named.find("ran a"), std::string::npos) << named;
    EXPECT_TRUE(gui.last_status && !gui.last_status->success()) << named;
    fs::remove_all(game);
}

TEST(ReadLines, cuts_a_line_that_never_ends) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto [receiver, senders] = tollard::app::LineChannel::make(1);
    // The reader has to be running before the writes: 33 MiB do not fit into the pipe, and write
    // would block with nobody reading.
    std::thread reader(tollard::app::read_lines, process::Fd(fds[0]), std::move(senders[0]));
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 33; ++i) ASSERT_EQ(::write(fds[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    ::close(fds[1]);
    // Closing the write end ends the stream; without that the reader would wait for more and join
    // would not return.
    reader.join();
    std::vector<std::size_t> sizes;
    receiver.drain([&](std::string& l) { sizes.push_back(l.size()); });
    // The 33 MiB without a line feed arrive in two pieces: a line that never ends is cut, and no
    // byte is lost at the cut.
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0] + sizes[1], 33u << 20);
    // The only sender was moved into the thread and is destroyed once read_lines is done, yet the
    // lines it sent could still be drained.
    EXPECT_TRUE(receiver.disconnected());
}

} // namespace
