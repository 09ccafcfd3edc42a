// The workspace's command grammar over the control socket's lines (platform/control).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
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
// Writes where each tab and pane body was drawn to the file at `path`, as `panes_text` words it.
struct Panes {
    std::string path;
    bool operator==(const Panes&) const = default;
};

// Writes the number of frames the window has presented so far to the file at `path`, as a decimal
// number and a line break: a frame that would show the same pixels again is not presented.
struct Frames {
    std::string path;
    bool operator==(const Frames&) const = default;
};

using Command = std::variant<Screenshot, Open, Add, Project, Layout, Play, Panes, Frames>;

[[nodiscard]] std::optional<Command> parse(std::string_view line);

// A rectangle in window pixels: left, top, right, bottom.
struct Box {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// One pane of the dock as one frame drew it: its tab, its body (only the active tab's), or both.
struct DrawnPane {
    std::size_t tool = 0;
    std::size_t panel = 0;
    std::string kind;
    std::optional<Box> tab;
    std::optional<Box> body;
    std::string title; // the tab's whole title, as it reads uncut
};
// One line per pane, in the order given: the tool index, the panel index, "tab" and four whole
// pixels when its tab was drawn, "body" and four when its body was, the tool's kind name (which
// may hold spaces), then a tab character and the tab's title when it has one, e.g.
// "5 0 tab 208 402 262 420 body 208 424 790 692 Dialog\t* ⚙ intro.pk". Control characters of a
// title (a file's name may hold any) read as spaces, so a title stays on its line.
[[nodiscard]] std::string panes_text(std::span<const DrawnPane> panes);

} // namespace quorlin::control
