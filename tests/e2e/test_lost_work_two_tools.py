"""One script open in two tools at once: the Dialog tool (opened through the socket) and the Text
tool (its own Open), both bound to the window's store. The Dialog's tab says when the Text tool
holds unsaved edits of the file; the Dialog shows those edits, so its own edit and save write both;
the Text tool then takes the saved text and is clean. In the default 1000 x 700 window, on a copy of
the example project."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_lost_work import read, type_into_the_first_line  # noqa: E402

def tab_title(q, kind):
    return q.pane(kind, shown=False).title


class OneFileInTwoTools(harness.QuorlinTest):
    def shot(self, q, name):
        folder = os.environ.get("LOST_WORK_SHOTS", self.home.root)
        q.screenshot(os.path.join(folder, name + ".png"))

    def test_the_dialog_shows_and_saves_the_text_tools_unsaved_edit(self):
        project = self.example_project()
        script = os.path.join(project, "assets", "story", "intro.pk")
        original = read(script)
        # The Text tool's Open asks the native dialog, whose stand-in answers the script.
        stub_path, _ = self.zenity_answering(script)
        q = self.start(project, cwd=project, env_extra={"SDL_AUDIODRIVER": "dummy", "PATH": stub_path})
        q.wait_listening()
        q.send_shown("open " + script)
        q.pane("Dialog")
        q.send_shown("open " + os.path.join(project, "assets", "notes.txt"))
        self.click(q, *q.pane("Text").off(403, 104))
        self.press("ctrl", "o")
        self.assertTrue(harness.wait_for(lambda: (q.frames(), q.pane("Dialog", shown=False).tab
                                                  and q.pane("Text").tab)[1]), q.output())
        q.wait_settled(quiet=0.3, restless=True, timeout=10)
        text = q.pane("Text")
        self.shot(q, "two-tools-opened")
        self.assertNotIn("also modified", tab_title(q, "Dialog") + tab_title(q, "Text"))

        # A line typed at the script's start in the Text tool, unsaved: the Dialog's tab says so.
        self.click(q, *text.off(200, 60))
        self.press("ctrl", "Home")
        self.xdo("type", "Z")
        q.frames()
        self.assertTrue(harness.wait_for(lambda: tab_title(q, "Dialog").endswith(" (also modified in Text)")),
                        (tab_title(q, "Dialog"), q.output()))
        self.assertNotIn("also modified", tab_title(q, "Text"), "the Text tab marked by its own edits")
        self.shot(q, "two-tools-marked")

        # The Dialog shows the Text tool's unsaved line: its own edit further down, saved, writes both.
        self.click(q, *q.pane("Dialog", shown=False).at(0.5, 0.5, "tab"))
        type_into_the_first_line(self, q)
        self.press("ctrl", "s")
        both = b"Z" + original.replace(b"lantern?", b"lantern?Z")
        self.assertTrue(harness.wait_for(lambda: read(script) == both), (read(script), q.output()))
        self.shot(q, "two-tools-saved")

        # The Text tool, whose edit the saved file holds, asks about it; Reload takes it, clean.
        self.click(q, *q.pane("Text", shown=False).at(0.5, 0.5, "tab"))
        q.wait_settled(quiet=0.3, restless=True, timeout=10)
        self.shot(q, "two-tools-asked")
        self.answer_question("r")
        self.assertTrue(harness.wait_for(lambda: not tab_title(q, "Text").startswith("*")),
                        (tab_title(q, "Text"), q.output()))
        self.assertEqual(read(script), both)


if __name__ == "__main__":
    unittest.main()
