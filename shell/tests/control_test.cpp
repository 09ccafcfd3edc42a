#include "shell/control.h"

#include <gtest/gtest.h>

namespace {

using namespace quorlin::control;

TEST(ControlParse, follows_the_command_grammar) {
    struct Case {
        const char* line;
        std::optional<Command> want;
    };
    const Case cases[] = {
        {"screenshot /tmp/a.png", Screenshot{"/tmp/a.png"}},
        {"screenshot", Screenshot{""}},
        {"  open    some file.txt   ", Open{"some file.txt"}},
        {"open\tfile.txt", std::nullopt},
        {"add Text", Add{"Text"}},
        {"project ../game", Project{"../game"}},
        {"layout", Layout{}},
        {"layout please", Layout{}},
        {"play", Play{}},
        {"play now and then", Play{}},
        {"Play", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\u3000open x\u00A0", Open{"x"}},
        {"opening x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.want) << c.line;
}

} // namespace
