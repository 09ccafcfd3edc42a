"""The Text tool's tabs and find bar as a user meets them: a file opened again while its tab holds
unsaved lines shows that tab, so one save keeps every line typed into it; what is typed right
after Ctrl+F goes into the find field, never into the text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_text_tool import read_bytes, text_body  # noqa: E402


class TextTabs(harness.QuorlinTest):
    def open_notes(self):
        project = self.example_project()
        notes = os.path.join(project, "assets", "notes.txt")
        q = self.start(project)
        q.wait_listening()
        q.send_shown("open " + notes)
        return q, notes, read_bytes(notes).decode()

    def test_opening_an_open_file_again_shows_its_tab_and_one_save_keeps_every_line(self):
        q, notes, original = self.open_notes()
        self.click(q, *text_body(q))
        self.xdo("type", "--delay", "60", "Zed")
        self.settle()
        # Opened again, by the socket as the Files tool and a double-click do: the same tab, its
        # unsaved line still there; what is typed next goes on after it.
        for _ in range(2):
            q.send("open " + notes)
            q.frames(3)
        self.click(q, *text_body(q))
        self.xdo("type", "--delay", "60", "Bee")
        self.settle()
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: b"Bee" in read_bytes(notes)), q.output())
        self.assertEqual(read_bytes(notes).decode(), original + "ZedBee")
        # Nothing else asks about the file: no other tab holds a copy of it.
        q.frames(6)
        self.assertNotIn("changed on disk", q.output())

    def test_what_is_typed_right_after_ctrl_f_replaces_the_old_query_and_finds(self):
        q, notes, original = self.open_notes()
        self.click(q, *text_body(q))
        # Ctrl+F and a word at once, with no pause for a frame between them, then Enter: the word
        # is found and selected; Escape closes the bar and what is typed then replaces the match.
        # The second time the old query is selected in the field, so the new word replaces it.
        for word, typed in (("game", "play"), ("hero", "HERO")):
            self.xdo("key", "--delay", "20", "ctrl+f", *word, "Return")
            self.settle(count=4)
            self.press("Escape")
            self.xdo("type", "--delay", "60", typed)
            self.settle()
        self.press("ctrl", "s")
        expected = original.replace("Tiny game notes", "Tiny play notes", 1).replace("The hero", "The HERO", 1)
        self.assertTrue(harness.wait_for(lambda: read_bytes(notes).decode() != original), q.output())
        self.assertTrue(harness.wait_for(lambda: read_bytes(notes).decode() == expected, timeout=5),
                        read_bytes(notes).decode())


if __name__ == "__main__":
    unittest.main()
