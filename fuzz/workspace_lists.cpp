// The workspace's own files: the dock layout's shares and the project lists.
#include "fuzz/fuzz.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dock = quorlin::dock_sizes;
    namespace projects = quorlin::projects;
    const std::string_view input = fuzz::text(data, size);
    const auto shares = dock::parse(input);
    const std::string once = dock::print(shares);
    // The first print may differ from the raw input, so it is not compared with it; what must hold
    // is that a print, parsed and printed again, gives the same text. The project list below
    // follows the same rule.
    fuzz::same_print(once, dock::print(dock::parse(once)));
    const auto known = projects::parse(input);
    const std::string listed = projects::print(known);
    fuzz::same_print(listed, projects::print(projects::parse(listed)));
    return 0;
}
