/*
 * Checks the control command parser against a table of lines and the pane listing against exact
 * text. A line that is no command must give an empty optional, whereas a missing argument gives a
 * command with an empty string.
 */
#include "shell/control.h"

#include <gtest/gtest.h>

namespace {

using namespace quorlin::control;

TEST(ControlParse, follows_the_command_grammar) {
    struct Case {
        const char* line;
        std::optional<Command> want;
    };
    // The rows fix that verbs are case-sensitive and end at a space, not a tab, that spaces inside
    // an argument survive, and that outer trimming covers Unicode spaces such as U+3000.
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
        {"panes /tmp/where.txt", Panes{"/tmp/where.txt"}},
        {"panes", Panes{""}},
        {"frames /tmp/count.txt", Frames{"/tmp/count.txt"}},
        {"frames", Frames{""}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.want) << c.line;
}

TEST(ControlPanes, words_each_pane_on_a_line_of_whole_pixels) {
    // Coordinates round to the nearest pixel, 207.6 to 208 and 262.4 to 262. The newline and tab
    // in the first title must become spaces, since those characters separate lines and title in
    // the output.
    const DrawnPane panes[] = {
        {5, 0, "Dialog", Box{207.6f, 402.f, 262.4f, 420.f}, Box{200.f, 424.f, 790.f, 692.f}, "* a\nb\t.pk"},
        {6, 1, "Braidline", Box{262.f, 402.f, 330.f, 420.f}, std::nullopt, ""},
        {11, 0, "Header Editor", std::nullopt, Box{0.f, 0.f, 10.f, 10.f}, ""},
    };
    EXPECT_EQ(panes_text(panes), "5 0 tab 208 402 262 420 body 200 424 790 692 Dialog\t* a b .pk\n"
                                 "6 1 tab 262 402 330 420 Braidline\n"
                                 "11 0 body 0 0 10 10 Header Editor\n");
    EXPECT_EQ(panes_text({}), "");
}

} // namespace
