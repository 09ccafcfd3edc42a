// Control-socket lines: the socket's line splitter and the workspace's command grammar.
#include "fuzz/fuzz.h"
#include "platform/control/control.h"
#include "shell/control.h"

// Aborts if a split line holds a line feed or the lines outgrow the input; parse results are
// ignored, so a refused command is no failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    const auto lines = gui_control::split_lines(input);
    std::size_t bytes = 0;
    for (const std::string& line : lines) {
        if (line.find('\n') != std::string::npos) fuzz::fail("a line holds a line feed", input, line);
        bytes += line.size();
        (void)quorlin::control::parse(line);
    }
    // Only an upper bound, because bytes dropped in splitting are not counted.
    if (bytes > input.size()) fuzz::fail("the lines hold more than the input", input, "");
    (void)quorlin::control::parse(input);
    return 0;
}
