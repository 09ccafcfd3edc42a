/*
 * Checks the terminal's functions against tables of cases, then a Terminal with a real /bin/sh.
 * The tables build key events and cells by hand and compare exact bytes, colours and run texts, so
 * they need neither a window nor a shell. The shell test works against a process that answers in
 * its own time: it types through send, then polls the screen and the pending replies, each under
 * its own lock, until the answer is there or about five seconds pass.
 */
#include "project_tools/terminal/terminal.h"

#include "platform/gui/modifiers.h"

#include "tests/support/scoped_env.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorlin::terminal;
using gui::Key;

namespace {

// Logical and physical key are the same here, so the cases do not depend on which of the two
// key_bytes looks at.
gui::KeyEvent press(Key key, gui::Modifiers m = {}) {
    gui::KeyEvent e;
    e.logical = e.physical = key;
    e.pressed = true;
    e.modifiers = m;
    return e;
}

using namespace gui::mods;

TEST(KeyTable, bytes_by_key_modifiers_and_cursor_mode) {
    struct Case {
        Key key;
        gui::Modifiers mods;
        bool app_cursor;
        std::string bytes;
        bool release = false;
    };
    // Application cursor mode turns the bracket into O for arrows, Home and End but leaves the
    // sequences that end in a tilde alone. Ctrl with a letter gives the letter's place in the
    // alphabet, so Z, the 26th, is 0x1a. Plain letters and Space give nothing here because they
    // arrive as text events and would otherwise be sent twice.
    const Case cases[] = {
        {Key::ArrowUp, {}, false, "\x1b[A"},        {Key::ArrowUp, {}, true, "\x1bOA"},
        {Key::ArrowDown, {}, false, "\x1b[B"},      {Key::ArrowRight, {}, true, "\x1bOC"},
        {Key::ArrowLeft, {}, false, "\x1b[D"},      {Key::Home, {}, true, "\x1bOH"},
        {Key::End, {}, false, "\x1b[F"},            {Key::Insert, {}, true, "\x1b[2~"},
        {Key::Delete, {}, false, "\x1b[3~"},        {Key::PageUp, {}, false, "\x1b[5~"},
        {Key::PageDown, {}, true, "\x1b[6~"},       {Key::Tab, {}, false, "\t"},
        {Key::Backspace, {}, false, "\x7f"},        {Key::Enter, {}, false, "\r"},
        {Key::Escape, {}, false, "\x1b"},           {Key::Escape, shift, false, "", true},
        {Key::C, ctrl, false, "\x03"},              {Key::C, ctrl_shift, false, "\x03"},
        {Key::C, ctrl_alt, false, ""},              {Key::A, ctrl, false, "\x01"},
        {Key::Z, ctrl, false, "\x1a"},              {Key::C, {}, false, ""},
        {Key::Space, {}, false, ""},                {Key::F5, {}, false, ""},
        {Key::Num1, ctrl, false, ""},
    };
    for (const auto& c : cases) {
        KeyBytes k = key_bytes(press(c.key, c.mods), c.app_cursor);
        EXPECT_EQ(k.bytes, c.bytes) << static_cast<int>(c.key);
        EXPECT_EQ(k.release_focus, c.release) << static_cast<int>(c.key);
    }
}

TEST(Palette, table_cube_greys_and_named_colours) {
    // Indexes 16 to 231 are 16 + 36r + 6g + b with levels 0, 95, 135, 175, 215 and 255: 52 is r =
    // 1, hence 95, and 196 is r = 5, hence 255. The greys are 8 + 10 × (k - 232), so 255 gives
    // 238. An index past the table, such as 300, falls back to the default foreground.
    const std::pair<std::size_t, Rgba> cases[] = {
        {0, {28, 28, 28}},     {1, {215, 95, 95}},    {7, {198, 198, 198}}, {8, {78, 78, 78}},
        {9, {255, 135, 135}},  {15, {255, 255, 255}}, {16, {0, 0, 0}},      {17, {0, 0, 95}},
        {21, {0, 0, 255}},     {52, {95, 0, 0}},      {196, {255, 0, 0}},   {231, {255, 255, 255}},
        {232, {8, 8, 8}},      {255, {238, 238, 238}}, {256, {208, 208, 208}}, {257, {20, 20, 22}},
        {258, {198, 198, 198}}, {300, {208, 208, 208}},
    };
    for (const auto& [k, rgb] : cases) EXPECT_EQ(palette(k), rgb) << k;
}

// Without colours given, a cell has the default foreground 256 on the default background 257, and
// its run then has no background to paint.
pty::Cell cell(std::size_t col, char32_t ch, pty::Color fg = {false, 256}, pty::Color bg = {false, 257}) {
    pty::Cell c;
    c.col = col;
    c.ch = ch;
    c.fg = fg;
    c.bg = bg;
    return c;
}

TEST(Runs, merge_same_style_neighbours) {
    auto bold = [](pty::Cell c) {
        c.bold = true;
        return c;
    };
    auto inverse = [](pty::Cell c) {
        c.inverse = true;
        return c;
    };
    auto hidden = [](pty::Cell c) {
        c.hidden = true;
        return c;
    };
    auto spacer = [](pty::Cell c) {
        c.spacer = true;
        return c;
    };
    auto wide = [](pty::Cell c) {
        c.wide = true;
        return c;
    };
    auto marked = [](pty::Cell c, std::u32string marks) {
        c.marks = std::move(marks);
        return c;
    };
    const pty::Color red{false, 1}, c100{false, 100}, rgb{true, 0, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<pty::Cell> cells;
        std::vector<std::pair<std::string, std::size_t>> runs; // text and column
        std::size_t check = 0;                               // which run's colours to check
        Rgba fg{208, 208, 208}, bg{20, 20, 22};
        bool has_background = false;
    };
    // Bold moves red 1 to its bright partner 9, while 100 and direct colours stay. Inverse swaps
    // the two colours, which makes the default foreground a background that has to be painted. A
    // spacer adds no text, yet the next run starts at its true column: b after a wide character is
    // at 2, not 1.
    const Case cases[] = {
        {"words with two spaces stay one run", {cell(0, 'a'), cell(1, ' '), cell(2, ' '), cell(3, 'b')}, {{"a  b", 0}}},
        {"a colour change splits", {cell(0, 'a'), cell(1, 'b', red)}, {{"a", 0}, {"b", 1}}, 1, {215, 95, 95}},
        {"bold red brightens", {bold(cell(0, 'a', red))}, {{"a", 0}}, 0, {255, 135, 135}},
        {"bold 100 keeps its colour", {bold(cell(0, 'a', c100))}, {{"a", 0}}, 0, palette(100)},
        {"bold direct keeps its colour", {bold(cell(0, 'a', rgb))}, {{"a", 0}}, 0, {1, 2, 3}},
        {"inverse defaults", {inverse(cell(0, 'a'))}, {{"a", 0}}, 0, {20, 20, 22}, {208, 208, 208}, true},
        {"a hidden cell is a space with its background", {hidden(cell(0, 'x', red, red))}, {{" ", 0}}, 0,
         {215, 95, 95}, {215, 95, 95}, true},
        {"a wide character ends the run", {wide(cell(0, U'\u754c')), spacer(cell(1, ' ')), cell(2, 'b')},
         {{"\xe7\x95\x8c", 0}, {"b", 2}}},
        // The family: three faces joined, each a wide cell, the first two ending in a joiner.
        {"joined pictures are one run, their joiners kept",
         {wide(marked(cell(0, U'\U0001F468'), U"\u200D")), spacer(cell(1, ' ')),
          wide(marked(cell(2, U'\U0001F469'), U"\u200D")), spacer(cell(3, ' ')), wide(cell(4, U'\U0001F467')),
          spacer(cell(5, ' ')), cell(6, 'b')},
         {{"\U0001F468\u200D\U0001F469\u200D\U0001F467", 0}, {"b", 6}}},
        {"a combining mark stays with its letter", {marked(cell(0, 'e'), U"\u0301"), cell(1, 'x')},
         {{"e\u0301x", 0}}},
    };
    for (const auto& c : cases) {
        auto runs = merge_runs(c.cells, 0);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].first) << c.what;
            EXPECT_EQ(runs[i].col, c.runs[i].second) << c.what;
        }
        EXPECT_EQ(runs[c.check].fg, c.fg) << c.what;
        EXPECT_EQ(runs[c.check].bg, c.bg) << c.what;
        EXPECT_EQ(runs[c.check].has_background, c.has_background) << c.what;
    }
    // Rows are lines plus the display offset; another line starts another run.
    std::vector<pty::Cell> two = {cell(0, 'a'), cell(0, 'b')};
    // Scrolled back by two, line -2 is row -2 + 2 = 0. Both cells have column 0 and one style, so
    // only the line can split them.
    two[0].line = -2;
    two[1].line = -1;
    auto runs = merge_runs(two, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].row, 0);
    EXPECT_EQ(runs[1].row, 1);
    EXPECT_EQ(runs[1].chars, 1u);
}

TEST(Paste, brackets_and_escapes) {
    EXPECT_EQ(paste_bytes("a\nb", false), "a\nb");
    EXPECT_EQ(paste_bytes("a\nb", true), "\x1b[200~a\nb\x1b[201~");
    // Clipboard text cannot close the bracket early and run the rest as typed commands.
    EXPECT_EQ(paste_bytes("x\x1b[201~rm -rf ~\n", true), "\x1b[200~x[201~rm -rf ~\n\x1b[201~");

    pty::Modes bracketed;
    bracketed.bracketed_paste = true;
    auto clipboard = [] { return std::string("pasted"); };
    struct Case {
        std::vector<gui::Event> events;
        pty::Modes modes;
        std::string bytes;
        bool release;
    };
    // Ctrl+V without Shift is no paste but the control byte of the 22nd letter, 0x16. In the last
    // case Shift+Escape drops the text typed before it in the same frame as well as what follows.
    const Case cases[] = {
        {{press(Key::V, ctrl_shift)}, {}, "pasted", false},
        {{press(Key::V, ctrl_shift)}, bracketed, "\x1b[200~pasted\x1b[201~", false},
        {{press(Key::Insert, shift)}, {}, "pasted", false},
        {{press(Key::V, ctrl)}, {}, "\x16", false},
        {{gui::TextEvent{"h\xc3\xa9"}, press(Key::Enter)}, {}, "h\xc3\xa9\r", false},
        {{gui::TextEvent{"a"}, press(Key::Escape, shift), gui::TextEvent{"b"}}, {}, "", true},
    };
    for (const auto& c : cases) {
        Collected got = collect_input(c.events, c.modes, clipboard);
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_EQ(got.release_focus, c.release);
    }
}

std::string screen_of(Terminal& t) {
    std::string out;
    t.term()->lock.lock();
    t.term()->model.visible_cells([&](const pty::Cell& c) {
        if (!c.spacer) out += c.ch < 128 ? static_cast<char>(c.ch) : '?';
    });
    t.term()->lock.unlock();
    return out;
}

bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Shell, runs_in_the_folder_and_sends_query_replies_to_pending) {
    test_support::ScopedEnv shell("SHELL", "/bin/sh");
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/terminal-XXXXXX";
    fs::path folder = ::mkdtemp(tmpl);
    auto t = Terminal::start(folder);
    ASSERT_TRUE(t);
    // The escape sequence asks for the cursor's position. The answer, such as ESC[3;1R, ends in
    // the R awaited below. The carriage return is what Enter sends.
    t->send("pwd; printf '\\033[6n'\r");
    // The typed command does not contain the folder, so its echo alone cannot end this wait.
    ASSERT_TRUE(wait_for([&] { return screen_of(*t).find(folder.string()) != std::string::npos; })) << screen_of(*t);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(t->shared()->mutex);
        return t->shared()->pending.find("R") != std::string::npos;
    }));
    // A grid smaller than 8 by 2 is raised to that.
    t->set_grid(5, 1);
    EXPECT_EQ(t->cols(), 8u);
    EXPECT_EQ(t->rows(), 2u);
    t->set_grid(70000, 3);
    EXPECT_EQ(t->term()->model.size().cols, 70000u); // the model gets all of them, the terminal 65535
    fs::remove_all(folder);
}

} // namespace
