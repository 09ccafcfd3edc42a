"""The Song tool's library panel end to end: a sound picked in the Sounds tab is the sound a note
placed next in the sheet gets, as Ctrl+S writes it; every tab of the panel is drawn and kept as a
screenshot (in SONG_SHOTS when set)."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

KIT = """# Sounds

## bell
sine 1
"""

TRACK = """@import kit.track

# Songs

## main
@tempo 120
@layer melody

# Layers

## melody
lead 0 0 1

## spare
lead 0 2 1

# Sounds

## lead
sine 1

## pluck
triangle 1

# Waves

## buzz
0 -1
0.5 1

# Tunings

## nineteen
equal 19

# Motifs

## hook
0 0 0.5
1 2 0.5
"""

# Where the panel's parts lie, from the Song pane's left edge and the top of the tab strip (the
# current tab's highlight).
TABS = {"Sounds": (25, 8), "Layers": (74, 8), "Motifs": (120, 8), "Subs": (17, 26),
        "Tunings": (64, 26), "Waves": (116, 26), "Imports": (26, 44)}
FIRST_ROW = 65
ROW = 18
# The current tab's fill: the accent darkened until its label reads at 4.5:1.
SELECTED = (41, 127, 67)


class SongLibrary(harness.QuorlinTest):
    def shot(self, q, name):
        return q.screenshot(os.path.join(os.environ.get("SONG_SHOTS", self.home.root), "library-" + name + ".png"))

    def image(self, q, name):
        return Image.open(self.shot(q, name)).convert("RGB")

    def open_song(self):
        project = self.example_project()
        path = os.path.join(project, "song.track")
        with open(os.path.join(project, "kit.track"), "w") as f:
            f.write(KIT)
        with open(path, "w") as f:
            f.write(TRACK)
        q, wid = self.open_in_tall_lower_dock(project, path, self.image)
        img = self.image(q, "strip")
        self.left, body_top = self.tall.body[:2]
        top = next((y for y in range(body_top + 94, body_top + 544) if img.getpixel((self.left + 7, y)) == SELECTED),
                   None)
        self.assertIsNotNone(top, "no library tab strip")
        return q, path, wid, top

    def tab(self, q, top, name):
        dx, dy = TABS[name]
        self.click(q, self.left + dx, top + dy)

    def test_a_sound_picked_in_the_library_is_the_next_notes_sound(self):
        q, path, wid, top = self.open_song()
        self.tab(q, top, "Sounds")
        # The list in name order: bell (imported), lead, pluck.
        self.click(q, self.left + 17, top + FIRST_ROW + 2 * ROW)
        self.shot(q, "sound-picked")
        # A Ctrl-click on the grid, right of the layer's note, places a note of the active sound.
        self.xdo("mousemove", "--window", wid, str(self.left + 399), str(top + 45))
        self.settle()
        self.xdo("keydown", "ctrl")
        self.settle()
        self.click(q, self.left + 399, top + 45)
        self.xdo("keyup", "ctrl")
        self.settle()
        self.press("ctrl", "s")

        def text():
            with open(path) as f:
                return f.read()

        self.assertTrue(harness.wait_for(lambda: text() != TRACK), q.output())
        melody = text().split("## melody\n", 1)[1].split("\n\n", 1)[0].splitlines()
        self.assertEqual(len(melody), 2, text())
        self.assertTrue(melody[1].startswith("pluck "), text())

    def test_every_tab_draws(self):
        q, path, wid, top = self.open_song()
        shown = {}
        for name in TABS:
            self.tab(q, top, name)
            self.xdo("mousemove", "--window", wid, str(self.left + 349), "900")
            self.settle()
            img = self.image(q, name.lower())
            # The tab's content: the part of the panel below the strip.
            shown[name] = img.crop((self.left - 6, top + 55, self.left + 174, top + 400)).tobytes()
        self.assertEqual(len(set(shown.values())), len(TABS), "two tabs show the same content")


if __name__ == "__main__":
    unittest.main()
