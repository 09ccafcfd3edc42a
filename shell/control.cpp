/*
 * Turns one line into a typed command and words drawn panes as text; both functions keep no state,
 * and carrying a command out is left to the caller.
 */
#include "shell/control.h"

#include "base/unicode.h"

#include <cmath>
#include <fmt/format.h>

namespace quorlin::control {

std::optional<Command> parse(std::string_view line) {
    std::string_view t = base::trim(line);
    std::string_view word = t, arg;
    // Only the first space splits, so "open /a b.pk" gives "open" and "/a b.pk"; a word alone
    // leaves the argument empty.
    if (auto sp = t.find(' '); sp != std::string_view::npos) {
        word = t.substr(0, sp);
        arg = base::trim(t.substr(sp + 1));
    }
    std::string a(arg);
    if (word == "screenshot") return Screenshot{a};
    if (word == "open") return Open{a};
    if (word == "add") return Add{a};
    if (word == "project") return Project{a};
    // An argument after this word or "play" is dropped, not refused.
    if (word == "layout") return Layout{};
    if (word == "play") return Play{};
    if (word == "panes") return Panes{a};
    if (word == "frames") return Frames{a};
    return std::nullopt;
}

std::string panes_text(std::span<const DrawnPane> panes) {
    auto box = [](std::string& out, const char* name, const Box& b) {
        fmt::format_to(std::back_inserter(out), " {} {} {} {} {}", name, std::lround(b.min_x),
                       std::lround(b.min_y), std::lround(b.max_x), std::lround(b.max_y));
    };
    std::string out;
    for (const DrawnPane& p : panes) {
        fmt::format_to(std::back_inserter(out), "{} {}", p.tool, p.panel);
        if (p.tab) box(out, "tab", *p.tab);
        if (p.body) box(out, "body", *p.body);
        fmt::format_to(std::back_inserter(out), " {}", p.kind);
        if (!p.title.empty()) {
            out += '\t';
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
            // and turn into spaces.
            for (char c : p.title) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        }
        out += '\n';
    }
    return out;
}

} // namespace quorlin::control
