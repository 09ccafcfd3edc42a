"""The Terminal end to end: a Terminal tab added through the control socket runs the shell in the
project folder, a command typed into it writes a file there, and a program reading keys keeps them
after a dock split is dragged."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class Terminal(harness.QuorlinTest):
    def test_a_typed_command_runs_in_the_project_folder_with_colours(self):
        project = self.example_project()
        q = self.start(project, env_extra={"SHELL": "/bin/sh"})
        q.wait_listening()
        q.send_shown("add Terminal")
        q.screenshot(os.path.join(self.home.root, "added.png"))  # the tab is drawn by now
        # A row of the Files tree clicked first: the tree, drawn before the Terminal, must leave the
        # Return key to the pane that has the keyboard.
        self.click(q, *q.pane("Files").off(48, 115))  # project.cfg, which opens in the Text tool
        terminal = q.pane("Terminal", newest=True)
        self.click(q, *terminal.at(0.45, 0.52))  # the Terminal pane takes the keyboard
        self.xdo("type", "--delay", "40", "printf '\\033[41m   \\033[0m\\n'; touch typed_here")
        self.settle()
        self.press("Return")
        marker = os.path.join(project, "typed_here")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(marker)), q.output())
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "terminal.png"))).convert("RGB")
        red = [p for p in shot.crop(terminal.body).getdata() if p == (215, 95, 95)]
        self.assertTrue(red, "no red background painted")

    def test_keys_reach_a_running_program_after_a_split_is_dragged(self):
        project = self.example_project()
        q = self.start(project, env_extra={"SHELL": "/bin/sh"})
        q.wait_listening()
        q.send_shown("add Terminal")
        terminal = q.pane("Terminal", newest=True)
        self.click(q, *terminal.at(0.45, 0.52))
        self.xdo("type", "--delay", "40", "cat > typed.txt")
        self.settle()
        self.press("Return")
        out = os.path.join(project, "typed.txt")

        def holds(text):
            def read():
                with open(out) as f:
                    return f.read()
            return harness.wait_for(lambda: os.path.exists(out) and read() == text, timeout=10)
        self.xdo("type", "--delay", "40", "one")
        self.settle()
        self.press("Return")
        self.assertTrue(holds("one\n"), q.output())
        # The split under the Terminal, dragged up: the press lands on no pane, and the keys stay.
        below = next(p for p in q.panes() if p.body and 0 <= p.tab[1] - terminal.body[3] <= 8
                     and p.body[0] <= terminal.body[0] + 8 and p.body[2] >= terminal.body[2] - 8)
        x, y = self.split_above(q, below)
        self.drag_split_up(q, x, y, y - 160, lambda: q.pane("Terminal", newest=True).body[3] < terminal.body[3])
        self.xdo("type", "--delay", "40", "two")
        self.settle()
        self.press("Return")
        self.assertTrue(holds("one\ntwo\n"), q.output())


if __name__ == "__main__":
    unittest.main()
