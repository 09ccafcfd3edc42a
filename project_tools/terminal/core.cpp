/*
 * Translates between the GUI and a shell: key and text events become the bytes a terminal sends,
 * and screen cells become coloured runs of text to paint. It also starts the shell and its loop,
 * whose events arrive through a proxy that only records them in shared state. Terminal::ui picks
 * that state up on the GUI side, sending queued replies on and letting the pane notice an exit.
 * The screen model is shared with the loop, so it is touched under its lock.
 */
#include "project_tools/terminal/terminal.h"

#include "base/unicode.h"

#include <algorithm>

namespace quorlin::terminal {

// Numbers 16 to 231 are a cube of six levels per channel (0, 95, 135, 175, 215, 255), and 232 to
// 255 are greys from 8 to 238. For 196, j is 180, whose base 6 digits are 5, 0, 0: pure red. The
// pane fills its background with 257 and draws the cursor with 258; other numbers from 256 up give
// the light grey at the end.
Rgba palette(std::size_t k) {
    static constexpr Rgba basic[16] = {
        {28, 28, 28, 255},    {215, 95, 95, 255},   {135, 175, 95, 255},  {215, 175, 95, 255},
        {95, 135, 215, 255},  {175, 135, 215, 255}, {95, 175, 175, 255},  {198, 198, 198, 255},
        {78, 78, 78, 255},    {255, 135, 135, 255}, {175, 215, 135, 255}, {255, 215, 135, 255},
        {135, 175, 255, 255}, {215, 175, 255, 255}, {135, 215, 215, 255}, {255, 255, 255, 255},
    };
    if (k < 16) return basic[k];
    if (k < 232) {
        const std::size_t j = k - 16;
        auto level = [](std::size_t v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
        return {level(j / 36), level((j / 6) % 6), level(j % 6), 255};
    }
    if (k < 256) {
        const auto g = static_cast<std::uint8_t>(8 + 10 * (k - 232));
        return {g, g, g, 255};
    }
    if (k == 257) return {20, 20, 22, 255};
    if (k == 258) return {198, 198, 198, 255};
    return {208, 208, 208, 255};
}

// Must be asked before key_bytes, which would turn the same presses into a control byte or the
// Insert sequence.
bool is_paste_key(const gui::KeyEvent& press) {
    const gui::Modifiers m = press.modifiers;
    if (press.logical == gui::Key::V && m.ctrl && m.shift && !m.alt) return true;
    return press.logical == gui::Key::Insert && m.shift && !m.ctrl && !m.alt;
}

// An empty result means the press sends nothing by itself; printable characters arrive as text
// events instead. The cursor mode changes the prefix of the arrows, Home and End only.
KeyBytes key_bytes(const gui::KeyEvent& press, bool app_cursor) {
    using gui::Key;
    const std::string esc = "\x1b";
    const std::string p = app_cursor ? "\x1bO" : "\x1b[";
    switch (press.logical) {
    case Key::ArrowUp: return {p + "A"};
    case Key::ArrowDown: return {p + "B"};
    case Key::ArrowRight: return {p + "C"};
    case Key::ArrowLeft: return {p + "D"};
    case Key::Home: return {p + "H"};
    case Key::End: return {p + "F"};
    case Key::Insert: return {esc + "[2~"};
    case Key::Delete: return {esc + "[3~"};
    case Key::PageUp: return {esc + "[5~"};
    case Key::PageDown: return {esc + "[6~"};
    case Key::Tab: return {"\t"};
    case Key::Backspace: return {"\x7f"};
    case Key::Enter: return {"\r"};
    case Key::Escape:
        // Shift+Escape is the way out of the terminal by keyboard, since plain Escape goes to the
        // shell.
        if (press.modifiers.shift) return {{}, true};
        return {esc};
    default: break;
    }
    const auto k = static_cast<int>(press.logical);
    const auto a = static_cast<int>(Key::A), z = static_cast<int>(Key::Z);
    if (press.modifiers.ctrl && !press.modifiers.alt && k >= a && k <= z) {
        // Letters map to 1 through 26, so Ctrl+C sends byte 3. This relies on the key values from
        // A to Z being consecutive.
        return {std::string(1, static_cast<char>(k - a + 1))};
    }
    return {};
}

std::string paste_bytes(std::string_view text, bool bracketed) {
    if (!bracketed) return std::string(text);
    std::string out = "\x1b[200~";
    for (char c : text) {
        // Without its escape characters, pasted text cannot contain the closing mark and end the
        // paste early: an embedded `ESC[201~` arrives as plain `[201~`.
        if (c != '\x1b') out += c;
    }
    out += "\x1b[201~";
    return out;
}

// Keeps the order of the events, so text typed before a paste is sent before it. The clipboard is
// read only when a paste key is pressed.
Collected collect_input(std::span<const gui::Event> events, const pty::Modes& modes,
                        const std::function<std::string()>& clipboard) {
    Collected out;
    for (const gui::Event& event : events) {
        if (const auto* text = std::get_if<gui::TextEvent>(&event)) {
            out.bytes += text->text;
            continue;
        }
        const auto* key = std::get_if<gui::KeyEvent>(&event);
        if (!key || !key->pressed) continue;
        if (is_paste_key(*key)) {
            if (clipboard) out.bytes += paste_bytes(clipboard(), modes.bracketed_paste);
            continue;
        }
        KeyBytes k = key_bytes(*key, modes.app_cursor);
        // Giving up the focus discards the bytes gathered so far and ignores the events that
        // follow.
        if (k.release_focus) return {{}, true};
        out.bytes += k.bytes;
    }
    return out;
}

// Joins neighbouring cells of one row that look alike, so each run can be painted with one
// background and one text call. A run at column 4 covering 3 cells is continued only by a cell at
// column 7.
std::vector<Run> merge_runs(std::span<const pty::Cell> cells, std::size_t display_offset) {
    const auto d = static_cast<std::int64_t>(std::min<std::size_t>(display_offset, 0x7fffffff));
    std::vector<Run> runs;
    Run current;
    // A wide character ends its run, so each starts at its own cell, unless a joiner ends it: the
    // characters it joins are one picture, shaped together.
    bool after_wide = false, joined = false;
    auto colour = [](const pty::Color& c, std::size_t number) {
        return c.direct ? Rgba{c.r, c.g, c.b, 255} : palette(number);
    };
    for (const pty::Cell& cell : cells) {
        // The wide character before it has already counted this column.
        if (cell.spacer) continue;
        std::size_t fg_number = cell.fg.number;
        // Bold brightens the eight basic foreground colours, so bold 1 is painted as 9. Directly
        // given colours and backgrounds are left alone.
        if (!cell.fg.direct && cell.bold && fg_number < 8) fg_number += 8;
        Rgba fg = colour(cell.fg, fg_number);
        Rgba bg = colour(cell.bg, cell.bg.number);
        // The pane is already filled with colour 257, so cells with that background need no
        // rectangle, unless inverse puts the text colour there.
        const bool needs_bg = cell.bg.direct || cell.bg.number != 257 || cell.inverse;
        if (cell.inverse) std::swap(fg, bg);
        // Scrolling back moves lines down the pane: line -3 at an offset of 3 lands on row 0.
        const auto row = static_cast<std::int32_t>(cell.line + d);
        const bool continues = !current.text.empty() && current.row == row &&
                               cell.col == current.col + current.chars && (!after_wide || joined) &&
                               current.has_background == needs_bg &&
                               current.underline == cell.underline && current.strikeout == cell.strikeout &&
                               current.fg == fg && current.bg == bg;
        if (!continues) {
            if (!current.text.empty()) runs.push_back(std::move(current));
            current = Run{};
            current.col = cell.col;
            current.row = row;
            current.fg = fg;
            current.bg = bg;
            current.has_background = needs_bg;
            current.underline = cell.underline;
            current.strikeout = cell.strikeout;
        }
        // Hidden text becomes a blank, without its marks, so the run keeps its width and
        // background.
        base::append_utf8(current.text, cell.hidden ? U' ' : cell.ch);
        if (!cell.hidden)
            for (char32_t mark : cell.marks) base::append_utf8(current.text, mark);
        // Counts cells, not characters: two wide characters joined into one run make 4, and the
        // next cell must follow at that distance.
        current.chars += cell.wide ? 2 : 1;
        after_wide = cell.wide;
        joined = !cell.hidden && !cell.marks.empty() && cell.marks.back() == U'\u200D';
    }
    if (!current.text.empty()) runs.push_back(std::move(current));
    return runs;
}

void Proxy::send_event(const pty::Event& event) const {
    // The workspace draws every frame, so no repaint needs asking for.
    switch (event.kind) {
    case pty::EventKind::Exit:
    case pty::EventKind::ChildExit: shared_->exited = true; break;
    case pty::EventKind::PtyWrite: {
        // Terminal::ui swaps the pending text out under this same mutex and does the sending
        // itself.
        std::lock_guard lock(shared_->mutex);
        shared_->pending += event.text;
        break;
    }
    default: break;
    }
}

// Gives nothing if either the shell or its loop cannot be started. The callbacks capture proxies
// made from the shared state rather than the Terminal, so returning the Terminal by value does not
// leave them pointing at a local.
std::optional<Terminal> Terminal::start(const std::optional<std::filesystem::path>& folder) {
    auto made = pty::Pty::open_shell({folder, pty::Size{80, 24}});
    if (!made) return std::nullopt;
    Terminal t;
    t.shared_ = std::make_shared<Shared>();
    Proxy model_proxy(t.shared_), loop_proxy(t.shared_);
    // Made before the loop, which is given this model, and with the size the shell was opened
    // with, so both agree on the grid from the start.
    t.term_ = std::make_shared<pty::SharedModel>(pty::Size{80, 24},
                                                 [model_proxy](const pty::Event& e) { model_proxy.send_event(e); });
    auto loop = pty::start_loop(t.term_, [loop_proxy](const pty::Event& e) { loop_proxy.send_event(e); },
                                std::move(*made));
    if (!loop) return std::nullopt;
    t.notifier_ = std::move(*loop);
    t.started_ = std::chrono::steady_clock::now();
    return t;
}

Terminal::~Terminal() {
    // The loop then closes the master, which hangs the shell up, and reaps it.
    if (notifier_) notifier_->shutdown();
}

// Called on every frame, so an unchanged grid returns early. A tiny pane still gets 8 by 2 cells.
void Terminal::set_grid(std::size_t cols, std::size_t rows) {
    cols = std::max<std::size_t>(cols, 8);
    rows = std::max<std::size_t>(rows, 2);
    if (cols == cols_ && rows == rows_) return;
    cols_ = cols;
    rows_ = rows;
    term_->lock.lock();
    term_->model.resize({cols_, rows_});
    term_->lock.unlock();
    // Rows come first here, but columns first in the model. The limit keeps the narrowing from
    // wrapping, as 65536 would become 0.
    notifier_->resize(static_cast<std::uint16_t>(std::min<std::size_t>(rows_, 65535)),
                      static_cast<std::uint16_t>(std::min<std::size_t>(cols_, 65535)));
}

void TerminalPane::start() {
    terminal = Terminal::start(working_folder);
    // Keeps the pane from trying again every frame; its button clears the flag.
    if (!terminal) start_failed = true;
}

} // namespace quorlin::terminal
