"""The Song tool's inspector end to end: a sound chosen in the Files tree has its harmonic's wave and
its volume slider changed in the inspector and Ctrl+S writes them; a layer renamed in the inspector
to the name another layer has keeps both layers in the saved file."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

TRACK = """# Songs

## main
@tempo 120
@layer melody
@layer bass

# Layers

## melody
lead 0 0 2
lead 2 4 2

## bass
lead 0 -12 4

# Sounds

## lead
sine 1
"""


class SongInspector(harness.QuorlinTest):
    def open_song(self):
        project = self.example_project()
        path = os.path.join(project, "song.track")
        with open(path, "w") as f:
            f.write(TRACK)
        # The Files tree, in sight until the Song pane is raised, opens the song's items.
        q, wid = self.open_in_tall_lower_dock(project, path, self.image, raise_split=False)
        self.files = q.pane("Files")
        self.click(q, *self.files.off(8, 139))  # song.track's items in the Files tree
        return q, path, wid

    def saved(self, q, path, before):
        self.press("ctrl", "s")

        def text():
            with open(path) as f:
                return f.read()

        self.assertTrue(harness.wait_for(lambda: text() != before))
        return text()

    def inspector(self, q):
        """The inspector's top left corner: the top of the separator line at the panel's left edge."""
        img = self.image(q, "inspector")
        right, bottom = self.tall.body[2:]
        low = bottom - 92
        for x in range(right - 209, right - 159):
            c = img.getpixel((x, low))
            # The sheet's rows reach this far down: its grid lines are grey, the separator is not.
            if max(c) - min(c) > 3 and c != img.getpixel((x - 3, low)) and c != img.getpixel((x + 3, low)):
                y = low
                while y > 0 and img.getpixel((x, y - 1)) == c:
                    y -= 1
                return x, y
        self.fail("no inspector panel")

    def at(self, q, dx, dy):
        x, y = self.inspector(q)
        self.click(q, x + dx, y + dy)

    def image(self, q, name):
        return Image.open(self.shot(q, name)).convert("RGB")

    def shot(self, q, name):
        return q.screenshot(os.path.join(os.environ.get("SONG_SHOTS", self.home.root), name + ".png"))

    def test_harmonic_wave_and_volume_slider_are_saved(self):
        q, path, wid = self.open_song()
        self.click(q, *self.files.off(24, 210))  # Sounds
        self.click(q, *self.files.off(72, 234))  # lead
        self.raise_pane(q, "Song", self.image)
        self.shot(q, "sound")
        self.at(q, 52, 108)  # the first harmonic's wave
        self.at(q, 20, 190)  # saw
        self.xdo("keydown", "ctrl")
        self.at(q, 119, 208)  # volume, as a text field
        self.xdo("keyup", "ctrl")
        self.settle()
        self.xdo("type", "--delay", "120", "1.5")
        self.press("Return")
        self.shot(q, "sound-edited")
        text = self.saved(q, path, TRACK)
        sound = text.split("## lead\n", 1)[1]
        self.assertTrue(sound.startswith("saw 1\n"), text)
        self.assertIn("@volume 1.5\n", sound)

    def test_a_layer_renamed_to_a_taken_name_keeps_both(self):
        q, path, wid = self.open_song()
        self.click(q, *self.files.off(24, 186))  # Layers
        self.click(q, *self.files.off(72, 234))  # bass
        self.raise_pane(q, "Song", self.image)
        self.shot(q, "layer")
        self.at(q, 103, 13)  # the name field
        self.press("ctrl", "a")
        self.xdo("type", "--delay", "120", "melody")
        self.press("Return")
        # A change of another kind makes the document differ, so the save writes.
        self.at(q, 24, 51)  # Loop
        self.shot(q, "layer-edited")
        text = self.saved(q, path, TRACK)
        self.assertIn("## melody\n", text)
        self.assertIn("## bass\n", text)
        self.assertIn("@layer bass\n", text)


if __name__ == "__main__":
    unittest.main()
