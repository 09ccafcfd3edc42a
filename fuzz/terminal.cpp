// The terminal's model: whatever a program prints, with resizes between the pieces. The first
// bytes choose the sizes; the rest is split into pieces at each 0xFF byte, a resize after each.
// A second model, with libvterm putting every character, must end up with the same cells.
#include "fuzz/fuzz.h"
#include "platform/pty/pty.h"

#include <cstdio>

namespace {

// The cursor, the history's length and every cell of the history and the screen.
std::string cells(pty::Model& m) {
    const auto [line, col] = m.cursor();
    std::string out = std::to_string(line) + "," + std::to_string(col) + " " + std::to_string(m.history_size()) + "\n";
    const std::size_t rows = std::max<std::size_t>(m.size().rows, 1);
    for (std::size_t back = 0; back <= m.history_size(); back += rows) {
        m.scroll_to_bottom();
        m.scroll(static_cast<int>(back));
        m.visible_cells([&](const pty::Cell& c) {
            char cell[96];
            std::snprintf(cell, sizeof cell, "%d %zu %u %u/%u %u/%u %d%d%d%d%d%d%d|", c.line, c.col,
                          static_cast<unsigned>(c.ch), c.fg.direct, c.fg.number, c.bg.direct, c.bg.number, c.bold,
                          c.underline, c.strikeout, c.inverse, c.hidden, c.spacer, c.wide);
            out += cell;
        });
        out += "\n";
    }
    m.scroll_to_bottom();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const pty::Size first{std::size_t{1} + data[0] % 200, std::size_t{1} + data[1] % 80};
    pty::Model model(first, [](const pty::Event&) {});
    pty::Model each(first, [](const pty::Event&) {});
    each.store_plain_runs(false);
    std::string_view rest = fuzz::text(data + 2, size - 2);
    std::size_t turn = 0;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\xff');
        model.feed(rest.substr(0, cut));
        each.feed(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
        ++turn;
        const pty::Size next{std::size_t{1} + (turn * 37 + rest.size()) % 160, std::size_t{1} + (turn * 11) % 60};
        model.resize(next);
        each.resize(next);
        model.scroll(static_cast<int>(turn % 7) - 3);
        each.scroll(static_cast<int>(turn % 7) - 3);
    }
    (void)model.modes();
    model.visible_cells([](const pty::Cell&) {});
    const std::string stored = cells(model), put = cells(each);
    if (stored != put) fuzz::fail("plain runs stored apart from libvterm's putting", stored, put);
    return 0;
}
