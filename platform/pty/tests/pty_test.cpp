#include "platform/pty/pty.h"

#include "tests/support/scoped_env.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pty::Model;

std::string row_text(Model& m, int line) {
    std::string out;
    m.visible_cells([&](const pty::Cell& c) {
        if (c.line == line && !c.spacer) out += c.ch < 128 ? static_cast<char>(c.ch) : '?';
    });
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

pty::Cell cell_at(Model& m, int line, std::size_t col) {
    pty::Cell found;
    m.visible_cells([&](const pty::Cell& c) {
        if (c.line == line && c.col == col) found = c;
    });
    return found;
}

TEST(Model, colours_attributes_and_wide_characters) {
    Model m({20, 4}, {});
    m.feed("\x1b[1;31mR\x1b[0m\x1b[38;5;100mI\x1b[38;2;1;2;3mD\x1b[0m\x1b[7;4;9mV\x1b[0m\xe7\x95\x8cx");
    struct Case {
        std::size_t col;
        pty::Color fg;
        pty::Color bg;
        bool bold, inverse, underline, strike;
    };
    const Case cases[] = {
        {0, {false, 1}, {false, 257}, true, false, false, false},
        {1, {false, 100}, {false, 257}, false, false, false, false},
        {2, {true, 0, 1, 2, 3}, {false, 257}, false, false, false, false},
        {3, {false, 256}, {false, 257}, false, true, true, true},
    };
    for (const auto& c : cases) {
        pty::Cell cell = cell_at(m, 0, c.col);
        EXPECT_EQ(cell.fg, c.fg) << c.col;
        EXPECT_EQ(cell.bg, c.bg) << c.col;
        EXPECT_EQ(cell.bold, c.bold) << c.col;
        EXPECT_EQ(cell.inverse, c.inverse) << c.col;
        EXPECT_EQ(cell.underline, c.underline) << c.col;
        EXPECT_EQ(cell.strikeout, c.strike) << c.col;
    }
    EXPECT_EQ(cell_at(m, 0, 4).ch, U'\u754c');
    EXPECT_TRUE(cell_at(m, 0, 4).wide);
    EXPECT_TRUE(cell_at(m, 0, 5).spacer);
    EXPECT_EQ(cell_at(m, 0, 6).ch, U'x');
}

TEST(Model, modes_follow_what_the_program_sets) {
    Model m({20, 4}, {});
    pty::Modes start = m.modes();
    EXPECT_FALSE(start.app_cursor);
    EXPECT_FALSE(start.bracketed_paste);
    EXPECT_TRUE(start.show_cursor);
    m.feed("\x1b[?1h\x1b[?2004h\x1b[?25l");
    pty::Modes set = m.modes();
    EXPECT_TRUE(set.app_cursor);
    EXPECT_TRUE(set.bracketed_paste);
    EXPECT_FALSE(set.show_cursor);
    EXPECT_EQ(m.paste_start(), "\x1b[200~");
    EXPECT_EQ(m.paste_end(), "\x1b[201~");
    m.feed("\x1b[?1l\x1b[?2004l\x1b[?25h");
    EXPECT_FALSE(m.modes().app_cursor);
    EXPECT_EQ(m.paste_start(), "");
}

TEST(Model, scrollback_and_the_display_offset) {
    Model m({10, 3}, {});
    for (int i = 0; i < 6; ++i) m.feed("line" + std::to_string(i) + "\r\n");
    // Rows: line4, line5, empty; history line0..line3.
    EXPECT_EQ(m.history_size(), 4u);
    EXPECT_EQ(row_text(m, 0), "line4");
    m.scroll(2);
    EXPECT_EQ(m.display_offset(), 2u);
    EXPECT_EQ(row_text(m, -2), "line2");
    EXPECT_EQ(row_text(m, -1), "line3");
    EXPECT_EQ(row_text(m, 0), "line4");
    m.scroll(100);
    EXPECT_EQ(m.display_offset(), 4u);
    m.scroll(-100);
    EXPECT_EQ(m.display_offset(), 0u);
    m.scroll(3);
    // New output keeps a view scrolled back on the same lines.
    m.feed("line6\r\n");
    EXPECT_EQ(m.display_offset(), 4u);
    m.scroll_to_bottom();
    EXPECT_EQ(m.display_offset(), 0u);

    // Growing pulls lines back from the history; shrinking pushes them into it.
    const std::size_t before = m.history_size();
    m.resize({10, 5});
    EXPECT_EQ(m.size().rows, 5u);
    EXPECT_LT(m.history_size(), before);
    m.resize({4, 2});
    std::size_t cells = 0;
    m.visible_cells([&](const pty::Cell&) { ++cells; });
    EXPECT_EQ(cells, 8u);

    for (int i = 0; i < 10100; ++i) m.feed("x\r\n");
    EXPECT_EQ(m.history_size(), Model::history_limit);
}

TEST(Model, query_replies_are_reported_as_pty_writes) {
    std::vector<pty::Event> events;
    Model m({20, 4}, [&](const pty::Event& e) { events.push_back(e); });
    m.feed("ab\x1b[6n\a");
    std::string written;
    int bells = 0;
    for (const auto& e : events) {
        if (e.kind == pty::EventKind::PtyWrite) written += e.text;
        bells += e.kind == pty::EventKind::Bell;
    }
    EXPECT_EQ(written, "\x1b[1;3R");
    EXPECT_EQ(bells, 1);
}

TEST(Model, random_bytes_never_break_it) {
    Model m({30, 8}, {});
    std::mt19937 rng(7);
    std::string bytes;
    for (int round = 0; round < 200; ++round) {
        bytes.clear();
        for (int i = 0; i < 500; ++i) bytes += static_cast<char>(rng() % 4 == 0 ? '\x1b' : rng());
        m.feed(bytes);
        if (round % 50 == 0) m.resize({1 + rng() % 40, 1 + rng() % 10});
        std::size_t n = 0;
        m.visible_cells([&](const pty::Cell&) { ++n; });
        EXPECT_EQ(n, m.size().cols * m.size().rows);
    }
}

TEST(ShellEnvironment, term_is_replaced_and_nothing_else_added) {
    const char* env[] = {"HOME=/h", "TERM=dumb", "X=1", nullptr};
    auto out = pty::shell_environment(const_cast<char**>(env));
    EXPECT_EQ(out, (std::vector<std::string>{"HOME=/h", "X=1", "TERM=xterm-256color"}));
    test_support::ScopedEnv shell("SHELL", "/bin/dash");
    EXPECT_EQ(pty::shell_program(), "/bin/dash");
    test_support::ScopedEnv empty("SHELL", "");
    EXPECT_FALSE(pty::shell_program().empty());
}

// A real shell through the loop: what it prints arrives in the model.
class RealShell : public ::testing::Test {
  protected:
    void start() {
        auto made = pty::Pty::open_shell({std::nullopt, {80, 24}});
        ASSERT_TRUE(made);
        pid = made->pid();
        shared = std::make_shared<pty::SharedModel>(pty::Size{80, 24}, nullptr);
        auto loop = pty::start_loop(shared, [this](const pty::Event& e) {
            if (e.kind == pty::EventKind::Exit) exited = true;
        }, std::move(*made));
        ASSERT_TRUE(loop);
        notifier.emplace(*loop);
    }
    std::string screen() {
        std::string out;
        shared->lock.lock();
        shared->model.visible_cells([&](const pty::Cell& c) {
            if (!c.spacer) base_append(out, c.ch);
            if (c.col + 1 == shared->model.size().cols) out += '\n';
        });
        shared->lock.unlock();
        return out;
    }
    static void base_append(std::string& s, char32_t c) { s += c < 128 ? static_cast<char>(c) : '?'; }
    bool wait_for(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test_support::ScopedEnv shell_env{"SHELL", "/bin/sh"};
    std::shared_ptr<pty::SharedModel> shared;
    std::optional<pty::Notifier> notifier;
    std::atomic<bool> exited{false};
    pid_t pid = -1;
};

TEST_F(RealShell, output_round_trip_default_signals_and_exit) {
    auto old = std::signal(SIGPIPE, SIG_IGN);
    start();
    std::signal(SIGPIPE, old);
    notifier->input("echo \"[$TERM]\"; grep SigIgn /proc/self/status\r");
    ASSERT_TRUE(wait_for([&] { return screen().find("[xterm-256color]") != std::string::npos; })) << screen();
    ASSERT_TRUE(wait_for([&] { return screen().find("SigIgn: 0000000000000000") != std::string::npos; }))
        << screen();
    notifier->resize(30, 100);
    notifier->input("stty size\r");
    ASSERT_TRUE(wait_for([&] { return screen().find("30 100") != std::string::npos; })) << screen();
    notifier->input("exit\r");
    ASSERT_TRUE(wait_for([&] { return exited.load(); }));
    notifier->shutdown();
    // The loop reaps the shell: it is not left a zombie of ours.
    ASSERT_TRUE(wait_for([&] { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }));
}

TEST_F(RealShell, shutdown_hangs_up_and_reaps_a_running_shell) {
    start();
    notifier->input("echo ready\r");
    ASSERT_TRUE(wait_for([&] { return screen().find("ready") != std::string::npos; }));
    notifier->shutdown();
    ASSERT_TRUE(wait_for([&] { return ::kill(pid, 0) != 0; }));
    notifier->input("ignored after the end\r"); // a send to an ended loop is ignored
}

} // namespace
