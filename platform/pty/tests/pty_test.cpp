#include "platform/pty/pty.h"

#include "tests/support/scoped_env.h"

#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

#include <sstream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using pty::Model;

// A control sequence with up to `count` random parameters (0 to 40, some left out) and `final`.
std::string fmt_csi(std::mt19937& rng, const std::string& final, int count) {
    std::string out = "\x1b[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ';';
        if (rng() % 5 != 0) out += std::to_string(rng() % 41);
    }
    return out + final;
}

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

// What a cell holds after its first character comes with it: an accent, the joiner of an emoji
// sequence; a snapshot taken before keeps what it read.
TEST(Model, cells_keep_their_marks_and_joiners) {
    Model m({20, 4}, {});
    m.feed("e\xcc\x81\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x");
    Model::Snapshot before;
    m.snapshot(before);
    EXPECT_EQ(cell_at(m, 0, 0).ch, U'e');
    EXPECT_EQ(cell_at(m, 0, 0).marks, U"\u0301");
    EXPECT_EQ(cell_at(m, 0, 1).ch, U'\U0001F468');
    EXPECT_EQ(cell_at(m, 0, 1).marks, U"\u200D");
    EXPECT_EQ(cell_at(m, 0, 3).ch, U'\U0001F469');
    EXPECT_EQ(cell_at(m, 0, 3).marks, U"");
    m.feed("\ro\xcc\x88");
    EXPECT_EQ(cell_at(m, 0, 0).marks, U"\u0308");
    std::vector<pty::Cell> read;
    Model::cells_of(before, [&](const pty::Cell& c) { read.push_back(c); });
    EXPECT_EQ(read[0].marks, U"\u0301");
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

// A flood read in large batches and fed in slices loses and reorders nothing: the lines far back
// in the history follow each other, and the last ones are on the screen.
TEST_F(RealShell, a_flood_arrives_whole_and_in_order) {
    start();
    notifier->input("seq 1 30000; echo END-$((6*7))\r");
    ASSERT_TRUE(wait_for([&] { return screen().find("END-42") != std::string::npos; })) << screen();
    auto numbers_of = [](const std::string& text) {
        std::istringstream in(text);
        std::vector<long> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line.empty() || line[0] < '0' || line[0] > '9' ? -1 : std::stol(line));
        return out;
    };
    const auto last = numbers_of(screen());
    const long tail[] = {29999, 30000};
    ASSERT_NE(std::search(last.begin(), last.end(), std::begin(tail), std::end(tail)), last.end()) << screen();
    shared->lock.lock();
    shared->model.scroll(5000);
    shared->lock.unlock();
    const auto numbers = numbers_of(screen());
    shared->lock.lock();
    shared->model.scroll_to_bottom();
    shared->lock.unlock();
    ASSERT_EQ(numbers.size(), 24u);
    for (std::size_t k = 1; k < numbers.size(); ++k) EXPECT_EQ(numbers[k], numbers[k - 1] + 1);
    notifier->shutdown();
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

namespace reference {

// libvterm's own screen with the scrollback kept the plain way: the cells the model must match.
pty::Color color_of(const VTermColor& c, bool foreground) {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return {false, 256};
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return {false, 257};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {false, c.indexed.idx};
    return {true, 0, c.rgb.red, c.rgb.green, c.rgb.blue};
}

pty::Cell cell_of(const VTermScreenCell& c, int line, std::size_t col) {
    pty::Cell out;
    out.line = line;
    out.col = col;
    out.spacer = c.chars[0] == static_cast<std::uint32_t>(-1);
    out.ch = c.chars[0] == 0 || out.spacer ? U' ' : static_cast<char32_t>(c.chars[0]);
    out.fg = color_of(c.fg, true);
    out.bg = color_of(c.bg, false);
    out.bold = c.attrs.bold;
    out.underline = c.attrs.underline != 0;
    out.strikeout = c.attrs.strike;
    out.inverse = c.attrs.reverse;
    out.wide = c.width == 2;
    return out;
}

struct Screen {
    VTerm* vt;
    VTermScreen* screen;
    int rows, cols;
    std::deque<std::vector<pty::Cell>> history;

    static int push(int cols, const VTermScreenCell* cells, void* user) {
        auto* s = static_cast<Screen*>(user);
        std::vector<pty::Cell> line;
        for (int i = 0; i < cols; ++i)
            line.push_back(cell_of(cells[i], 0, static_cast<std::size_t>(i)));
        s->history.push_back(std::move(line));
        if (s->history.size() > Model::history_limit) s->history.pop_front();
        return 1;
    }
    static int pop(int cols, VTermScreenCell* cells, void* user) {
        auto* s = static_cast<Screen*>(user);
        if (s->history.empty()) return 0;
        const auto& line = s->history.back();
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& c = cells[i];
            std::memset(&c, 0, sizeof c);
            c.width = 1;
            vterm_color_indexed(&c.fg, 7);
            vterm_color_indexed(&c.bg, 0);
            c.fg.type |= VTERM_COLOR_DEFAULT_FG;
            c.bg.type |= VTERM_COLOR_DEFAULT_BG;
            if (static_cast<std::size_t>(i) >= line.size()) continue;
            const pty::Cell& h = line[static_cast<std::size_t>(i)];
            c.chars[0] = h.spacer ? static_cast<std::uint32_t>(-1) : static_cast<std::uint32_t>(h.ch);
            c.width = h.wide ? 2 : 1;
            auto put = [](VTermColor& dst, const pty::Color& src) {
                if (src.direct) {
                    vterm_color_rgb(&dst, src.r, src.g, src.b);
                } else if (src.number < 256) {
                    vterm_color_indexed(&dst, static_cast<std::uint8_t>(src.number));
                }
            };
            put(c.fg, h.fg);
            put(c.bg, h.bg);
            c.attrs.bold = h.bold;
            c.attrs.underline = h.underline;
            c.attrs.strike = h.strikeout;
            c.attrs.reverse = h.inverse;
        }
        s->history.pop_back();
        return 1;
    }
    static constexpr VTermScreenCallbacks callbacks = {.damage = nullptr,
                                                       .moverect = nullptr,
                                                       .movecursor = nullptr,
                                                       .settermprop = nullptr,
                                                       .bell = nullptr,
                                                       .resize = nullptr,
                                                       .sb_pushline = push,
                                                       .sb_popline = pop};

    Screen(int r, int c) : vt(vterm_new(r, c)), rows(r), cols(c) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Screen() { vterm_free(vt); }
    void feed(std::string_view b) {
        vterm_input_write(vt, b.data(), b.size());
        vterm_screen_flush_damage(screen);
    }
    // As the model resizes.
    void resize(int r, int c) {
        if (r == rows && c == cols) return;
        rows = r;
        cols = c;
        feed(Model::resize_prologue);
        vterm_set_size(vt, r, c);
        vterm_screen_flush_damage(screen);
        feed(Model::resize_epilogue);
    }
    // Every history line, then every screen cell.
    std::vector<pty::Cell> all() const {
        std::vector<pty::Cell> out;
        for (std::size_t k = 0; k < history.size(); ++k) {
            const int line = static_cast<int>(k) - static_cast<int>(history.size());
            for (int c = 0; c < cols; ++c) {
                pty::Cell cell = static_cast<std::size_t>(c) < history[k].size()
                                     ? history[k][static_cast<std::size_t>(c)]
                                     : pty::Cell{};
                cell.line = line;
                cell.col = static_cast<std::size_t>(c);
                out.push_back(cell);
            }
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                VTermScreenCell sc;
                vterm_screen_get_cell(screen, VTermPos{r, c}, &sc);
                out.push_back(cell_of(sc, r, static_cast<std::size_t>(c)));
            }
        }
        return out;
    }
};

std::pair<int, std::size_t> cursor_of(const Screen& s) {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
    return {pos.row, static_cast<std::size_t>(pos.col)};
}

} // namespace reference

// The whole history and screen as cells, read through the display offset a screenful at a time.
std::vector<pty::Cell> all_cells(Model& m) {
    std::vector<pty::Cell> out;
    const auto rows = static_cast<int>(m.size().rows);
    const auto h = static_cast<int>(m.history_size());
    for (int top = -h; top < 0; top += rows) {
        m.scroll_to_bottom();
        m.scroll(-top);
        const int count = std::min(rows, -top);
        m.visible_cells([&](const pty::Cell& c) {
            if (c.line - top < count) out.push_back(c);
        });
    }
    m.scroll_to_bottom();
    m.visible_cells([&](const pty::Cell& c) { out.push_back(c); });
    return out;
}

std::string describe(const pty::Cell& c) {
    char out[160];
    std::snprintf(out, sizeof out, "line %d col %zu ch %u fg %d/%u bg %d/%u b%d u%d s%d i%d spacer%d wide%d",
                  c.line, c.col, static_cast<unsigned>(c.ch), c.fg.direct, c.fg.number, c.bg.direct,
                  c.bg.number, c.bold, c.underline, c.strikeout, c.inverse, c.spacer, c.wide);
    return out;
}

// The right half of a wide character is never painted, so only its place counts.
bool same(const pty::Cell& a, const pty::Cell& b) {
    if (a.spacer || b.spacer) return a.line == b.line && a.col == b.col && a.spacer == b.spacer;
    return a.line == b.line && a.col == b.col && a.ch == b.ch && a.fg == b.fg && a.bg == b.bg &&
           a.bold == b.bold && a.underline == b.underline && a.strikeout == b.strikeout &&
           a.inverse == b.inverse && a.spacer == b.spacer && a.wide == b.wide;
}

TEST(Model, screen_and_history_match_libvterms_own_screen_after_bursts) {
    // Plain lines (the fast path), and everything that moves or erases cells some other way.
    const std::vector<std::string> pieces = {
        "hello world ",
        "\r\n",
        "\r\n",
        "\n",
        "\x1b[1;31mred\x1b[0m",
        "\x1b[7minv",
        "\x1b[0m",
        "\x1b[44m",
        "\x1b[38;5;123mx\x1b[48;2;1;2;3my",
        "\x1b[4;9mus",
        "\xe7\x95\x8c\xe7\x95\x8c",
        "\x1b[2J",
        "\x1b[K",
        "\x1b[1K",
        "\x1b[J",
        "\x1b[1J",
        "\x1b[2;5r",
        "\x1b[r",
        "\x1b[3S",
        "\x1b[2T",
        "\x1bM",
        "\x1b[2@",
        "\x1b[3P",
        "\x1b[2L",
        "\x1b[2M",
        "\x1b[H",
        "\x1b[5;3H",
        "\x1b[99;1H",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?5h",
        "\x1b[?5l",
        "\x1b[1\"q",
        "\x1b[0\"q",
        "\x1b[4X",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b"
        "c",
        "a\tb",
        "\x1b[3;1r\x1b[3;1H\n\n",
        // Runs of plain text long enough to be stored directly, and what changes how they print.
        "the quick brown fox jumps over the lazy dog",
        "lqqqqqqqqqqqqqqqqqqqqqqk",
        "Xqqqqqqqqqqqqqqqqqqqqqqk",
        "0123456789abcdef",
        "\x1b(0",
        "\x1b(B",
        "\x1b)0",
        "\x1b*0",
        "\x0e",
        "\x0f",
        "\x1bN",
        "\x1bn",
        "\x1b" "7",
        "\x1b" "8",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?69h\x1b[2;6s",
        "\x1b[?69l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\xcc\x81",
        "\x1b]0;a title long enough to matter\x07",
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        int rows = 2 + static_cast<int>(rng() % 9), cols = 4 + static_cast<int>(rng() % 20);
        Model m({static_cast<std::size_t>(cols), static_cast<std::size_t>(rows)}, {});
        reference::Screen ref(rows, cols);
        for (int step = 0; step < 400; ++step) {
            if (rng() % 40 == 0) {
                rows = 1 + static_cast<int>(rng() % 12);
                cols = 4 + static_cast<int>(
                               rng() % 24); // the library's own screen breaks on a wide character in fewer
                // The library's own screen pushes the cursor above itself when text below the cursor
                // does not fit; the model keeps the cursor's line instead. Such shrinks are left out.
                const int cursor_row = m.cursor().first;
                int last = static_cast<int>(m.size().rows) - 1;
                while (last > cursor_row && last >= rows && row_text(m, last).empty())
                    --last;
                if (last >= rows && last + 1 - rows > cursor_row) {
                    rows = static_cast<int>(m.size().rows);
                    cols = static_cast<int>(m.size().cols);
                    continue;
                }
                m.resize({static_cast<std::size_t>(cols), static_cast<std::size_t>(rows)});
                ref.resize(rows, cols);
                continue;
            }
            const std::string& p = pieces[rng() % pieces.size()];
            ref.feed(p);
            m.feed(p);
        }
        const auto got = all_cells(m), want = ref.all();
        ASSERT_EQ(m.history_size(), ref.history.size()) << "round " << round;
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_TRUE(same(got[k], want[k]))
                << "round " << round << ": " << describe(got[k]) << " against " << describe(want[k]);
        }
    }
}

// Text printed over a line that already holds some, under each setting that changes where or how
// it lands, one piece at a time and in one piece.
TEST(Model, long_plain_text_lands_as_libvterm_puts_it) {
    const std::string line = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
    const std::string over = "0123456789ABCDEFGHIJ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"insert mode", "\x1b[4h\x1b[H" + over},
        {"insert mode among others", "\x1b[2;4h\x1b[H" + over + "\x1b[4l" + over},
        {"left and right margins", "\x1b[?69h\x1b[5;30s\x1b[H" + over + over + "\x1b[2;10H" + over + over},
        {"origin mode in margins", "\x1b[2;5r\x1b[?6h\x1b[?69h\x1b[3;30s" + over + over + "\x1b[?69l" + over},
        {"line drawing in G0", "\x1b(0Xqqqqqqqqqqqqqqqqk\x1b(BXqqqqqqqqqqqqqqqqk"},
        {"line drawing shifted out", "\x1b)0\x0eXqqqqqqqqqqqqqqqqk\x0fXqqqqqqqqqqqqqqqqk"},
        {"a single shift", "\x1b*0\x1bNqqqqqqqqqqqqqqqqqqk"},
        {"sets through a cursor save", "\x1b(0\x1b" "7\x1b(B\x1b" "8Xqqqqqqqqqqqqqqqqk"},
        {"sets through the other screen", "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lXqqqqqqqqqqqqqqqqk"},
        {"a reset", "\x1b(0\x1b" "cXqqqqqqqqqqqqqqqqk"},
        {"protected", "\x1b[1\"q" + over + "\x1b[0\"q\x1b[H\x1b[?2J"},
        {"no wrap", "\x1b[?7l" + line + line},
        {"a mark after the run", over + "\xcc\x81" + over},
        {"a sequence holding bytes beyond ASCII", "E\xe5\xa4\x1b[2\xc4\xfa\xe4[" + over + "\n"},
        {"a single shift after a broken character", "x\xe4\x1bN" + over + "\xe4\x1b[m\x1bO" + over},
        {"broken characters around runs", "x\xce\n" + over + "\xca\xc4\xce\nx" + over + "\xe4\n\xe4" + over + "\n"},
    };
    for (const auto& [what, text] : cases) {
        for (const bool whole : {true, false}) {
            Model m({40, 6}, {});
            reference::Screen ref(6, 40);
            const std::string all = line + line + line + text;
            for (std::size_t at = 0; at < all.size(); at += whole ? all.size() : 7) {
                const std::string piece = all.substr(at, whole ? all.size() : 7);
                m.feed(piece);
                ref.feed(piece);
            }
            const auto got = all_cells(m), want = ref.all();
            ASSERT_EQ(got.size(), want.size()) << what;
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_TRUE(same(got[k], want[k])) << what << ": " << describe(got[k]) << " against " << describe(want[k]);
            EXPECT_EQ(m.cursor(), reference::cursor_of(ref)) << what;
        }
    }
}

namespace {

// The cursor's line, and every line of the screen, as the model shows them.
void expect_cursor_on_screen(Model& m, const std::string& what) {
    const auto [line, col] = m.cursor();
    EXPECT_GE(line, 0) << what;
    EXPECT_LT(line, static_cast<int>(m.size().rows)) << what;
    EXPECT_LT(col, m.size().cols) << what;
}

TEST(Model, shrinking_keeps_the_cursor_on_the_screen) {
    // Text below the cursor: a program that drew at the bottom and moved the cursor back up.
    Model m({20, 24}, {});
    m.feed("\x1b[24;1Hbottom\x1b[2;1Hprompt$ ");
    m.resize({20, 4});
    expect_cursor_on_screen(m, "cursor above text, shrunk to 4 rows");
    EXPECT_EQ(row_text(m, m.cursor().first), "prompt$");
    m.feed("typed");
    EXPECT_EQ(row_text(m, m.cursor().first), "prompt$ typed");
    m.resize({20, 1});
    expect_cursor_on_screen(m, "shrunk to one row");
    EXPECT_EQ(row_text(m, 0), "prompt$ typed");

    // The usual case: the prompt at the bottom of a full screen stays the bottom line.
    Model full({20, 24}, {});
    for (int i = 0; i < 23; ++i)
        full.feed("line " + std::to_string(i) + "\r\n");
    full.feed("$ ");
    full.resize({20, 10});
    expect_cursor_on_screen(full, "full screen shrunk");
    EXPECT_EQ(full.cursor().first, 9);
    EXPECT_EQ(row_text(full, 9), "$");
    EXPECT_EQ(row_text(full, 8), "line 22");
}

// A repeat of a glyph without width made libvterm repeat it forever; a repeat of a real glyph
// repeats it, also when the sequence comes in pieces.
TEST(Model, a_repeat_of_nothing_is_dropped) {
    for (const char* before : {"", "\u0301", "x\x1b[K\u0301", "\x1b(0\u200d", "a\r\n\xcd\x81"}) {
        Model m({20, 4}, {});
        m.feed(before);
        m.feed("\x1b[5b");
        m.feed("\x1b[");
        m.feed("3b");
        m.feed("\x1b[9:1b"); // a parted parameter is still a repeat's count
        m.feed("\x1b[:70000b");
        expect_cursor_on_screen(m, before);
    }
    Model m({20, 4}, {});
    m.feed("x\x1b[");
    m.feed("2");
    m.feed("b|\x1b]0;a title\x07y\x1b[1by");
    EXPECT_EQ(row_text(m, 0), "xxx|yyy");
    // A sequence inside a control string ends the string.
    Model dcs({20, 4}, {});
    dcs.feed("\u0301\x1bPdata\x1b[5b");
    expect_cursor_on_screen(dcs, "a repeat ending a control string");
    // A control inside the sequence is carried out there; the repeat it leaves is of nothing.
    // A sequence cut short by another, and a control between an escape and its next byte.
    for (const char* inside : {"\x1b[2\n0b", "\x1b[\t5b", "\u0301\x1b[3\r;b", "\x1b[2\x1b[10b0b", "\x1b[2\x18" "0b",
                               "\x1b\n[20b", "\x1b\u0301\U0001F1EF\x1b[10b", "\x1b[2\u0301b",
                               "\x1b\u0301[\x1b[10b", "\x1b\x1b[10b\U0001F1EF\x1b[10b", "\x1bPs\x1b[5b\U0001F1EF\x1b[5b",
                               "\x1b[\x7f" "b", "\u0301\x1b[3\x7f" "b"}) {
        Model c({20, 4}, {});
        c.feed(inside);
        expect_cursor_on_screen(c, inside);
    }
    Model carried({20, 4}, {});
    carried.feed("a\x1b[\r5Cb");
    EXPECT_EQ(row_text(carried, 0), "a    b");
    // Bytes beyond ASCII right after an escape are passed over, as libvterm does.
    Model passed({20, 4}, {});
    passed.feed("q\x1b\xc3\xa9[2Cx");
    EXPECT_EQ(row_text(passed, 0), "q  x");
}

// libvterm 0.1.4 writes past its room for 16 parameters at the 16th separator; what a program prints
// keeps its first 16 parameters, as other terminals do, and the terminal goes on.
TEST(Model, a_sequence_of_many_parameters_keeps_its_first_sixteen) {
    std::string colons = "\x1b[38", numbered = "\x1b[";
    for (int i = 0; i < 20; ++i) colons += ":5";
    for (int i = 1; i <= 18; ++i) numbered += std::to_string(i) + (i < 18 ? ";" : "m");
    const std::string inputs[] = {"\x1b[" + std::string(16, ';') + "m", "\x1b[" + std::string(300, ':') + "H",
                                  colons + "m", numbered, "\x1b[?" + std::string(40, ';') + "h",
                                  "\x1b[1;2" + std::string(15, ';') + "\x1b[" + std::string(16, ';') + " q"};
    for (const std::string& input : inputs)
        for (const bool bytewise : {false, true}) {
            Model m({20, 4}, {});
            if (bytewise)
                for (const char c : input) m.feed(std::string_view(&c, 1));
            else
                m.feed(input);
            m.feed("\x1b[Hok");
            EXPECT_EQ(row_text(m, 0).substr(0, 2), "ok") << input;
        }
    // The sixteenth applies; the seventeenth is lost with its separator.
    std::string sixteen = "\x1b[";
    for (int i = 0; i < 15; ++i) sixteen += "0;";
    Model m({20, 4}, {});
    m.feed(sixteen + "31;1mX");
    EXPECT_EQ(cell_at(m, 0, 0).fg, (pty::Color{false, 1}));
    EXPECT_FALSE(cell_at(m, 0, 0).bold);
}

// libvterm 0.1.4 answers a status request for a setting it does not report with a number where its
// format takes a string: such a request is dropped, the others still answered, strings pass.
TEST(Model, a_status_request_libvterm_cannot_answer_is_dropped) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::string reply;
    } cases[] = {
        {"\x1bP$qmm\x1b\\", ""},          {"\x1bP$qx\x1b\\", ""},
        {"\x1bP$q;;\a", ""},               {"\x1bP$q" + std::string(40, '9') + "\x1b\\", ""},
        {"\x1bP$q  \x1b[5b", ""},          {"\x1bP$qm\x1b\\", "\x1bP1$rm\x1b\\"},
        {"\x1bP$q\"q\x1b\\", "\x1bP1$r2\"q\x1b\\"}, {"\x1bP$p ignored\x1b\\", ""},
        {"\x1b]0;title\a\x1bP+q\x1b\\", ""},
        // NUL and other controls in the request's head are no part of it for libvterm.
        {"\x1bP\0\0$qm%\\;4\x1b" "c"s, ""},    {"\x1bP\n$qx\x1b\\", ""},
        {"\x1bP$\0\x7fqx\x1b\\"s, ""},
    };
    for (const Case& c : cases)
        for (const bool bytewise : {false, true}) {
            std::string written;
            Model m({20, 4}, [&](const pty::Event& e) {
                if (e.kind == pty::EventKind::PtyWrite) written += e.text;
            });
            if (bytewise)
                for (const char ch : c.input) m.feed(std::string_view(&ch, 1));
            else
                m.feed(c.input);
            m.feed("\x1b[Hok");
            EXPECT_EQ(row_text(m, 0).substr(0, 2), "ok") << c.input;
            // libvterm answers a request only when it comes in one piece.
            if (!bytewise || c.reply.empty()) {
                EXPECT_EQ(written, c.reply) << c.input;
            }
        }
}

TEST(Model, a_scroll_region_then_a_shrink_below_it) {
    for (const char* region : {"\x1b[5;20r", "\x1b[20;24r", "\x1b[2;3r"}) {
        Model m({30, 24}, {});
        m.feed(region);
        m.feed("\x1b[10;1Hx\n\n\n");
        m.resize({30, 1});
        expect_cursor_on_screen(m, region);
        // Scrolling, line feeds, inserts and deletes in the one row left.
        m.feed("a\nb\n\x1b[S\x1b[T\x1bM\x1b[L\x1b[M\x1b[2@\x1b[3P\x1b[99;99Hz\n");
        expect_cursor_on_screen(m, region);
        m.resize({30, 3});
        m.feed("c\nd\ne\n");
        expect_cursor_on_screen(m, region);
    }
}

// Random terminal output between random resizes, under the sanitizers: nothing reads or writes
// outside the model's or libvterm's memory, and the cursor stays on the screen. The seeds are the
// same on every run, so a failure names a seed that shows it again.
TEST(Model, random_output_and_resizes_never_break_it) {
    const std::vector<std::string> pieces = {
        "text ",
        "\r\n",
        "\n",
        "\r",
        "\b",
        "\t",
        "\x1b[2J",
        "\x1b[K",
        "\x1b[J",
        "\x1b[1J",
        "\x1b[r",
        "\x1b[3S",
        "\x1b[2T",
        "\x1bM",
        "\x1b"
        "D",
        "\x1b"
        "E",
        "\x1b[2@",
        "\x1b[3P",
        "\x1b[2L",
        "\x1b[2M",
        "\x1b[H",
        "\x1b[4X",
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b[?69h",
        "\x1b[?69l",
        "\x1b[s",
        "\x1b[u",
        "\xe7\x95\x8c",
        "\xf0\x9f\x87\xaf",
        "\x1b#8",
        "\x1b#6",
        "\x1b[1;31m",
        "\x1b[0m",
        "\x1b"
        "c",
        "\x1b[?25l",
        "\x1b[?25h",
        "\x1b[6n",
        // Repeats, marks and joiners without a glyph before them, sequences in pieces, strings.
        "\x1b[10b",
        "\u0301",
        "\u200d",
        "\x1b[2",
        "0b",
        "\xcc",
        "\x81",
        "\x1b]0;title\x07",
        "\x1bP",
        "\x1b\\",
        "\x1b",
        "[",
    };
    auto random_piece = [&](std::mt19937& rng) -> std::string {
        switch (rng() % 6) {
        case 0:
            return fmt_csi(rng, "r", 2); // scroll regions
        case 1:
            return fmt_csi(rng, "H", 2); // cursor positions
        case 2:
            return fmt_csi(rng, "s", 2); // left and right margins
        case 3:
            return fmt_csi(rng, std::string(1, "ABCDEFGdIZ"[rng() % 10]), 1);
        default:
            return pieces[rng() % pieces.size()];
        }
    };
    for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        Model m({1 + rng() % 60, 1 + rng() % 30}, {});
        std::string last;
        for (int step = 0; step < 300; ++step) {
            if (rng() % 12 == 0) {
                const std::size_t rows = rng() % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % 40;
                const std::size_t cols = rng() % 4 == 0 ? 1 + rng() % 3 : 1 + rng() % 120;
                m.resize({cols, rows});
            } else {
                last = random_piece(rng);
                m.feed(last);
            }
            const auto [line, col] = m.cursor();
            ASSERT_TRUE(line >= 0 && line < static_cast<int>(m.size().rows) && col < m.size().cols)
                << "seed " << seed << ", step " << step << ": cursor " << line << "," << col << " after "
                << testing::PrintToString(last) << " size " << m.size().cols << "x" << m.size().rows;
        }
        std::size_t n = 0;
        m.visible_cells([&](const pty::Cell&) { ++n; });
        ASSERT_EQ(n, m.size().cols * m.size().rows) << "seed " << seed;
    }
}

} // namespace
