"""The Sound tab's title: after a file fails to load it still names the last file that loaded (the
error names the failed one), and a name too long for the pane ends in "…"."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from test_sound import write_tone  # noqa: E402
from test_text_tool import ink_rows, ink_runs  # noqa: E402


class SoundTitle(harness.QuorlinTest):
    def test_a_failed_load_keeps_the_title_of_the_last_file_cut_with_an_ellipsis(self):
        project = self.example_project()
        tone = os.path.join(project, "the_extremely_long_name_of_the_opening_theme_for_the_first_level_of_our_game.wav")
        write_tone(tone, 30)
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "disk",
                                           "SDL_DISKAUDIOFILE": os.path.join(self.home.root, "audio.raw")})
        q.wait_listening()
        self.click(q, *q.pane("Sound", shown=False).at(0.5, 0.5, box="tab"))
        pane = q.pane("Sound")
        left, top, right, _ = pane.body
        q.send_shown("open " + tone)
        image = q.image()
        # The title's row, right of the two buttons: its ink ends in three dots, each a few pixels
        # wide and high, near the pane's right edge.
        background = image.getpixel((right - 3, top + 3))
        box = (left + 150, top + 2, right - 1, top + 24)
        bands = ink_rows(image, box, background)
        self.assertTrue(bands, "no title")
        band = (bands[0][0], bands[-1][1])
        runs = ink_runs(image, box[0], box[2], band, background)
        self.assertGreaterEqual(len(runs), 4, runs)
        dots = runs[-3:]
        self.assertTrue(all(r[1] - r[0] <= 3 for r in dots), ("no ellipsis at the title's end", runs))
        for run in dots:
            inked = ink_rows(image, (run[0], band[0], run[1], band[1]), background)
            self.assertLessEqual(inked[-1][1] - inked[0][0], 3, ("no ellipsis at the title's end", runs, inked))
        self.assertGreater(dots[-1][1], right - 30, runs)
        # A file that fails to load leaves the title as it was; the error below names the file.
        title = image.crop(box).tobytes()
        q.send_shown("open " + os.path.join(project, "missing.wav"))
        self.assertTrue(q.image(box).tobytes() == title, "the title changed to the file that failed")


if __name__ == "__main__":
    unittest.main()
