"""The Song tool's live input end to end: SDL's disk driver plays a generated 220 Hz tone into the
microphone, humming turns it into notes at that pitch, a piano key held while recording writes a
note of about the held length, and a microphone take lands beside the document as a WAV file with
a sampler note. The toolbar's controls are found in a screenshot by their frames."""

import math
import os
import re
import struct
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BORDER = (54, 224, 108)  # the dark theme's frame border
PANEL = (30, 40, 32)     # the toolbar's background between widgets


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def boxes_on_row(image, y):
    """(left, right) of every framed widget the row crosses, left to right."""
    xs = [x for x in range(image.width) if near(image.getpixel((x, y)), BORDER)]
    boxes, i = [], 0
    while i + 1 < len(xs):
        a, b = xs[i], xs[i + 1]
        if b - a > 6 and not near(image.getpixel((a + 1, y)), PANEL) and not near(image.getpixel((a + 1, y)), BORDER):
            boxes.append((a, b))
            i += 2
        else:
            i += 1
    return boxes


def input_controls(path, top=0):
    """Centres of "Rec", "Mic", the name field and "Hum": the 80-point name field between "Mic"
    and "Hum", "Rec" the last button of its width before them. Only rows from `top` down are read:
    the tab bar above the Song pane's body has framed boxes of its own."""
    image = Image.open(path).convert("RGB")
    found = {}

    def wide(box, least, most):
        return least <= box[1] - box[0] <= most
    for y in range(top, image.height):
        boxes = boxes_on_row(image, y)
        for i in range(2, len(boxes) - 1):
            recs = [b for b in boxes[:i - 1] if wide(b, 28, 42)]
            if wide(boxes[i], 76, 84) and wide(boxes[i - 1], 40, 56) and wide(boxes[i + 1], 50, 64) and recs:
                found.setdefault(boxes[i][0], []).append((y, [recs[-1], boxes[i - 1], boxes[i], boxes[i + 1]]))
    assert found, "no input controls in " + path
    rows = max(found.values(), key=len)
    y, boxes = rows[len(rows) // 2]
    centre = [((a + b) // 2, y) for a, b in boxes]
    return dict(rec=centre[0], mic=centre[1], name=centre[2], hum=centre[3])


def layer_notes(path):
    """(sound, start, pitch, length) of every note line in the document's layers."""
    notes, section = [], None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# "):
                section = line[2:]
            elif section == "Layers" and line and not line.startswith("#") and not line.startswith("@"):
                # A sound's name may hold spaces: the three numbers close the line.
                parts = line.split()
                if len(parts) >= 4 and all(re.match(r"^-?[\d.]+$", p) for p in parts[-3:]):
                    notes.append((" ".join(parts[:-3]), *map(float, parts[-3:])))
    return notes


def harness_text(path):
    with open(path) as f:
        return f.read()


class SongInput(harness.QuorlinTest):
    def test_hum_piano_and_microphone_into_the_open_song(self):
        project = self.example_project()
        song = os.path.join(project, "song.track")
        with open(song, "w") as f:
            f.write("# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\n")
        # The disk driver captures raw samples of the default configuration: stereo f32 at 44.1 kHz.
        tone = os.path.join(self.home.root, "tone.raw")
        with open(tone, "wb") as f:
            f.write(b"".join(struct.pack("<ff", v, v) for v in
                             (0.3 * math.sin(2 * math.pi * 220 * i / 44100) for i in range(44100 * 60))))
        q = self.start(project, env_extra={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILEIN": tone,
                                           "SDL_DISKAUDIOFILE": os.path.join(self.home.root, "out.raw")})
        q.wait_listening()
        wid = str(q.window_id(self.x.display))
        self.resize(q, 1280, 1024)
        q.send("open " + song)

        # Where the controls are once the resized window has laid them out: found twice alike.
        def controls():
            try:
                return input_controls(q.screenshot(os.path.join(self.home.root, "toolbar.png")),
                                      q.pane("Song").body[1])
            except AssertionError:
                return None
        found = [None]

        def steady():
            now = controls()
            held, found[0] = now is not None and now == found[0], now
            return held
        self.assertTrue(harness.wait_for(steady, timeout=30), q.output())
        at = found[0]

        def save():
            before = harness_text(song)
            self.xdo("mousemove", "--window", wid, str(at["name"][0]), str(at["name"][1] + 120))
            self.settle()
            self.press("ctrl+s")
            self.assertTrue(harness.wait_for(lambda: harness_text(song) != before), q.output())

        # Humming: the tone is A3, 12 semitones under A4.
        self.click(q, *at["hum"])
        harness.lasts(2.5)
        q.screenshot(os.path.join(self.home.root, "humming.png"))
        self.click(q, *at["hum"])
        save()
        hummed = layer_notes(song)
        self.assertTrue(hummed, harness_text(song))
        self.assertTrue(all(n[2] == -12 for n in hummed), hummed)

        # A piano key held for a second while recording: about two beats at 120 bpm. Frames of
        # software rendering under Xvfb see the key come up late by up to a second.
        self.click(q, *at["rec"])
        self.xdo("keydown", "f")
        harness.lasts(1.0)
        self.xdo("keyup", "f")
        self.settle()
        self.click(q, *at["rec"])
        save()
        played = [n for n in layer_notes(song) if n[2] == 0]
        self.assertEqual(len(played), 1, harness_text(song))
        self.assertTrue(1.75 <= played[0][3] <= 5.0, played)

        # A microphone take beside the document, placed as a sampler note.
        self.click(q, *at["mic"])
        harness.lasts(1.5)
        self.click(q, *at["mic"])
        wav = os.path.join(project, "recording.wav")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(wav)), q.output())
        with open(wav, "rb") as f:
            header = f.read(12)
        self.assertEqual((header[:4], header[8:12]), (b"RIFF", b"WAVE"))
        save()
        text = harness_text(song)
        self.assertIn('@sample "recording.wav"', text)
        sampler = re.search(r"^## (.+)\n@sample \"recording.wav\"", text, re.M)
        self.assertTrue(sampler, text)
        self.assertTrue(any(n[0] == sampler.group(1) for n in layer_notes(song)), text)
        q.screenshot(os.path.join(self.home.root, "after.png"))


if __name__ == "__main__":
    unittest.main()
