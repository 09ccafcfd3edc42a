#include "shell/control.h"

#include "base/unicode.h"

namespace quorlin::control {

std::optional<Command> parse(std::string_view line) {
    std::string_view t = base::trim(line);
    std::string_view word = t, arg;
    if (auto sp = t.find(' '); sp != std::string_view::npos) {
        word = t.substr(0, sp);
        arg = base::trim(t.substr(sp + 1));
    }
    std::string a(arg);
    if (word == "screenshot") return Screenshot{a};
    if (word == "open") return Open{a};
    if (word == "add") return Add{a};
    if (word == "project") return Project{a};
    if (word == "layout") return Layout{};
    if (word == "play") return Play{};
    return std::nullopt;
}

} // namespace quorlin::control
