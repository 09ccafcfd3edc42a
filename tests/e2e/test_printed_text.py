"""Text that programs print, in the Terminal and in the Build tool's output, shown as the Text tool
shows it: an emoji sequence as one picture, a pictograph the interface also uses as an icon in the
emoji's own colours, and a right-to-left line from its first cell."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_text_tool import ink_rows, ink_runs  # noqa: E402

FAMILY = "\U0001F468\u200D\U0001F469\u200D\U0001F467"
PAD = "\U0001F3AE" * 6  # six pads: pictures this small have few pixels of colour each
ARABIC = "\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645"


def coloured(image, box):
    """Pixels of `box` far from grey: the ink of a picture in colours, not of text."""
    return sum(1 for r, g, b in image.crop(box).getdata() if max(r, g, b) - min(r, g, b) > 50)


class PrintedText(harness.QuorlinTest):
    def test_the_terminal_joins_colours_and_starts_a_right_to_left_line_at_its_first_cell(self):
        project = self.example_project()
        script = os.path.join(self.home.root, "say.sh")
        with open(script, "w", encoding="utf-8") as f:
            # The screen cleared, the three lines at its top, and the shell kept from drawing more.
            f.write("printf '\\033[2J\\033[H%s\\n%s\\n%s\\n'\nsleep 60\n" % (FAMILY, PAD, ARABIC))
        q = self.start(project, env_extra={"SHELL": "/bin/sh"})
        q.wait_listening()
        q.send_shown("add Terminal")
        terminal = q.pane("Terminal", newest=True)
        self.click(q, *terminal.at(0.45, 0.52))
        self.xdo("type", "--delay", "40", "sh " + script)
        self.settle()
        self.press("Return")
        left, top, right, _ = terminal.body
        box = (left, top, right, top + 60)
        background = q.image().getpixel((right - 4, top + 100))
        self.assertTrue(harness.wait_for(lambda: len(ink_rows(q.image(), box, background)) >= 3, timeout=10),
                        "the lines are not shown")
        q.wait_settled(box=box, quiet=0.3, timeout=10)
        image = q.image()
        family, pad, arabic = ink_rows(image, box, background)[:3]
        # The family is one picture two cells wide, not three faces side by side.
        runs = ink_runs(image, left, right, family, background)
        self.assertLess(runs[-1][1] - runs[0][0], 24, ("three faces", runs))
        # The pads in their colours, not grey outlines.
        self.assertGreater(coloured(image, (left, pad[0], left + 120, pad[1])), 12, "the pads are grey outlines")
        # The greeting from the first cell on, not against the right edge.
        runs = ink_runs(image, left, right, arabic, background)
        self.assertLess(runs[0][0], left + 12, runs)
        self.assertLess(runs[-1][1], left + 160, runs)

    def test_the_build_output_shows_printed_pads_in_their_colours(self):
        project = os.path.join(self.home.root, "game")
        os.makedirs(os.path.join(project, "src"))
        cargo = "#!/bin/sh\nprintf '%s ready\\n'\nexit 0\n" % PAD
        stub_path = self.stub_program("cargo", cargo)
        with open(os.path.join(project, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "game"\n')
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send("open " + os.path.join(project, "Cargo.toml"))
        pane = q.pane("Build")
        left, top, right, bottom = pane.body
        # Under the buttons (a project without features has no row of them above), the output.
        output = (left + 4, top + 100, right - 4, bottom - 4)
        before = coloured(q.image(), output)
        self.click(q, *pane.off(157, 53))  # "Build", beside "▶ Run"
        self.assertTrue(harness.wait_for(lambda: coloured(q.image(), output) > before + 12, timeout=15),
                        "the printed pads are not in their colours")


if __name__ == "__main__":
    unittest.main()
