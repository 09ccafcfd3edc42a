"""The unsaved-changes question answers by the keys its buttons show: asked while no text field has
the keys (the tab closed from its bar), a plain S saves at once."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_text_tool import read_bytes, text_body  # noqa: E402


class QuestionKeys(harness.QuorlinTest):
    def test_a_plain_letter_answers_a_question_asked_while_no_field_has_the_keys(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        original = read_bytes(notes).decode()
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + notes)
        self.click(q, *text_body(q))
        self.xdo("type", "--delay", "60", "Zed")
        self.settle()
        # A press on the tool's menu bar, off its menus, takes the keys from the text; Ctrl+W then
        # asks before closing the modified tab.
        pane = q.pane("Text")
        self.click(q, pane.body[2] - 30, pane.body[1] + 10)
        before = q.image()
        self.press("ctrl", "w")
        self.assertTrue(q.wait_changed(before), "no question")
        q.frames(3)
        self.press("s", hold=0.4)
        self.assertTrue(harness.wait_for(lambda: b"Zed" in read_bytes(notes)), "S did not save; " + q.output())
        self.assertEqual(read_bytes(notes).decode(), original + "Zed")


if __name__ == "__main__":
    unittest.main()
