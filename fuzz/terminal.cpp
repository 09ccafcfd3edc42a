// The terminal's model: whatever a program prints, with resizes between the pieces. The first
// bytes choose the sizes; the rest is split into pieces at each 0xFF byte, a resize after each.
#include "fuzz/fuzz.h"
#include "platform/pty/pty.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    pty::Model model(pty::Size{std::size_t{1} + data[0] % 200, std::size_t{1} + data[1] % 80},
                     [](const pty::Event&) {});
    std::string_view rest = fuzz::text(data + 2, size - 2);
    std::size_t turn = 0;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\xff');
        model.feed(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
        ++turn;
        model.resize(pty::Size{std::size_t{1} + (turn * 37 + rest.size()) % 160, std::size_t{1} + (turn * 11) % 60});
        model.scroll(static_cast<int>(turn % 7) - 3);
    }
    (void)model.modes();
    model.visible_cells([](const pty::Cell&) {});
    return 0;
}
