"""The Braidline tool end to end: a small story file whose conditions multiply is refused at once,
with the reader's error shown in the tab, while the window keeps answering and stays small."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image  # noqa: E402

# Six events of twelve two-valued lines: 4,096 alternatives each, about 700 bytes in all.
HOSTILE = "".join("# e%d\n" % e + "".join("a%d: x; y\n" % i for i in range(12)) for e in range(6))


class Story(harness.QuorlinTest):
    def test_a_story_whose_conditions_multiply_is_refused_and_the_window_keeps_answering(self):
        project = self.example_project()
        story = os.path.join(project, "hostile.brdx")
        with open(story, "w") as f:
            f.write(HOSTILE)
        self.assertLess(len(HOSTILE), 800)
        q = self.start(project)
        q.wait_listening()
        q.screenshot(os.path.join(self.home.root, "before.png"))
        q.send("open " + story)
        self.assertTrue(q.wait_for_output("Open failed: Line ", timeout=20), q.output())
        self.assertIn("The story's conditions expand to more than", q.output())

        # Every screenshot is taken at the end of a frame: each comes back promptly (a held window took
        # tens of seconds; a busy machine can take a few).
        slowest = 0.0
        for i in range(5):
            start = time.monotonic()
            q.screenshot(os.path.join(self.home.root, "after-%d.png" % i))
            slowest = max(slowest, time.monotonic() - start)
        self.assertLess(slowest, 5.0, "the window stopped answering")
        self.assertIsNone(q.proc.poll(), "quorlin exited")
        self.assertLess(harness.status_kib(q.proc.pid, "VmHWM"), 1024 * 1024, "more than 1 GiB resident")

        # The tab shows the error over the graph: its dark red band with light red text.
        shot = Image.open(os.path.join(self.home.root, "after-4.png")).convert("RGB")
        band = sum(1 for p in shot.getdata() if p == (60, 16, 16))
        self.assertGreater(band, 500, "no open error in the Braidline tab")


if __name__ == "__main__":
    unittest.main()
