// The workspace's command grammar over the control socket's lines (platform/control).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorlin::control {

struct Screenshot {
    std::string path;
    bool operator==(const Screenshot&) const = default;
};
struct Open {
    std::string path;
    bool operator==(const Open&) const = default;
};
struct Add {
    std::string kind;
    bool operator==(const Add&) const = default;
};
struct Project {
    std::string path;
    bool operator==(const Project&) const = default;
};
struct Layout {
    bool operator==(const Layout&) const = default;
};
struct Play {
    bool operator==(const Play&) const = default;
};

using Command = std::variant<Screenshot, Open, Add, Project, Layout, Play>;

[[nodiscard]] std::optional<Command> parse(std::string_view line);

} // namespace quorlin::control
