"""The Header Editor end to end: a value schema in the config folder routes its extension there, and
an edit saved writes the exact text with a backup of the previous version."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# Already in the written form (one empty line after each header), so only the edit changes it.
ORIGINAL = "title Hero\ntint #ff8800\nsize 4\n# Walk\n\nspeed 2\n"


class HeaderEditor(harness.QuorlinTest):
    def test_a_schema_routes_its_extension_and_an_edit_is_saved_exactly_with_a_backup(self):
        project = self.example_project()
        os.makedirs(os.path.join(self.home.config, "header-editor"))
        with open(os.path.join(self.home.config, "header-editor", "look.schema"), "w") as f:
            f.write("title text\ntint color\nsize slider 0 10\n")
        path = os.path.join(project, "assets", "hero.look")
        with open(path, "w") as f:
            f.write(ORIGINAL)
        q = self.start(project)
        q.wait_listening()
        q.send("open " + path)
        q.screenshot(os.path.join(self.home.root, "opened.png"))
        wid = str(q.window_id(self.x.display))
        # The title's value field in the Header Editor tab of the lower middle group.
        self.click(q, 560, 605)
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "60", "Knight")
        self.settle()
        self.press("Return")
        self.press("ctrl", "s")

        def text():
            with open(path) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: "Knight" in text()), q.output())
        self.assertEqual(text(), ORIGINAL.replace("Hero", "Knight"))
        backups = self.home.backups()
        self.assertEqual([os.path.basename(b) for b in backups], ["hero.look.1"])
        with open(backups[0]) as f:
            self.assertEqual(f.read(), ORIGINAL)


if __name__ == "__main__":
    unittest.main()
