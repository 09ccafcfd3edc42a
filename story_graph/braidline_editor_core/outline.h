// What the outline panel hands the graph: a picked aspect or value (an existing one by index, or a
// new one by name), and the flattened rows of the event tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace braidline_editor_core::outline {

struct Pick {
    struct Existing {
        std::uint64_t index = 0;
    };
    struct New {
        std::string name;
    };
    std::variant<Existing, New> value;
};

struct OutlineEvent {
    std::optional<std::uint64_t> index; // absent for a new event
    std::vector<std::string> path;      // ancestor groups, outermost first
    std::string name;
};

} // namespace braidline_editor_core::outline
