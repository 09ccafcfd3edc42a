"""The Image tool end to end: a PNG opened through the control socket, a stroke painted with the
pointer and saved with Ctrl+S; then a layer and a frame added in the panes, the sprite saved as a
.dwv file and opened again."""

import os
import struct
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BLUE = (40, 120, 200, 255)
YELLOW = (255, 255, 0, 255)


def sprite_file_summary(path):
    """Width, height and the layer count of each frame of a version-2 sprite file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"DWV2", data[:4]
    width, height, frames = struct.unpack_from("<III", data, 4)
    pos = 16
    layers = []
    for _ in range(frames):
        _, count = struct.unpack_from("<II", data, pos)
        pos += 8
        for _ in range(count):
            (n,) = struct.unpack_from("<I", data, pos)
            pos += 4 + n + 2
            (adjustments,) = struct.unpack_from("<I", data, pos)
            pos += 4
            for _ in range(adjustments):
                kind = data[pos + 1]
                pos += 2 + (4 if kind in (2, 3, 6) else 0)
            pos += width * height * 4
        layers.append(count)
    return width, height, layers


class ImageTool(harness.QuorlinTest):
    def hold_click(self, wid, x, y):
        self.xdo("mousemove", "--window", wid, str(x), str(y))
        self.settle()
        self.xdo("mousedown", "1")
        self.settle()
        self.xdo("mouseup", "1")
        self.settle()

    def test_paint_save_and_keep_layers_and_frames_in_a_sprite_file(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "hero.png")
        im = Image.new("RGBA", (16, 12), BLUE)
        for x in range(16):
            im.putpixel((x, 0), YELLOW)
        im.save(picture)
        sprite = os.path.join(project, "assets", "hero.dwv")
        stub_path, log = self.zenity_answering(sprite)

        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send("open " + picture)
        # The picture is drawn fitted to the canvas, around its middle: a point just above that is
        # on its row 5 of 12, the stroke below goes over row 7 or lower.
        cx, cy = q.pane("Image", 0).at(0.5, 0.5)
        centre = (cx, cy - 4)
        # The picture shows within a few frames of the open; later while the GPU tools are warmed
        # on other threads at the start.
        shown = lambda: Image.open(q.screenshot(os.path.join(self.home.root, "opened.png"))).convert(
            "RGBA").getpixel(centre) == BLUE
        self.assertTrue(harness.wait_for(shown, timeout=10), "the picture is not on the canvas")

        # A stroke across the picture with the pencil, then Ctrl+S writes the PNG.
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, str(cx - 180), str(cy - 90))
        self.settle()
        self.xdo("mousedown", "1")
        self.settle()
        for dx in (-140, -100, -60, -20, 20):
            self.xdo("mousemove", "--window", wid, str(cx + dx), str(cy + 40))
            self.settle()
        self.xdo("mouseup", "1")
        self.settle()
        self.press("ctrl", "s")

        def black_pixels():
            try:
                img = Image.open(picture).convert("RGBA")
            except OSError:
                return 0
            return sum(1 for p in img.getdata() if p == (0, 0, 0, 255))
        self.assertTrue(harness.wait_for(lambda: black_pixels() >= 5), q.output())
        saved = Image.open(picture).convert("RGBA")
        self.assertEqual(saved.size, (16, 12))
        self.assertEqual(saved.getpixel((15, 0)), YELLOW)
        self.assertEqual(saved.getpixel((15, 11)), BLUE)

        # A layer in the Layers pane and a frame in the Frames pane; the new frame is transparent.
        self.hold_click(wid, *q.pane("Image", 2, shown=False).at(0.5, 0.5, "tab"))
        self.hold_click(wid, *q.pane("Image", 2).off(10, 51))  # its add button
        self.hold_click(wid, *q.pane("Image", 3, shown=False).at(0.5, 0.5, "tab"))
        self.hold_click(wid, *q.pane("Image", 3).off(11, 9))  # its add button
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "panes.png"))).convert("RGB")
        self.assertIn(shot.getpixel(centre), [(153, 153, 153), (204, 204, 204)],
                      "the new frame does not show the checkerboard")

        # Save As (the stand-in dialog answers the .dwv path) keeps both frames and both layers.
        self.press("ctrl", "shift", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(sprite)), q.output())
        self.assertEqual(sprite_file_summary(sprite), (16, 12, [2, 1]))
        with open(log) as f:
            self.assertIn("--save", f.read())

        # Opening the sprite file shows its first frame again, painted.
        q.send("open " + sprite)
        shot = Image.open(q.screenshot(os.path.join(self.home.root, "reopened.png"))).convert("RGBA")
        self.assertEqual(shot.getpixel(centre), BLUE)
        self.assertIn((0, 0, 0, 255), [shot.getpixel((cx + dx, cy + 40)) for dx in range(-150, 20, 10)])

    def test_a_flat_save_that_drops_a_layer_asks_says_a_no_and_counts_a_yes_as_saved(self):
        project = self.example_project()
        picture = os.path.join(project, "assets", "flat.png")
        Image.new("RGBA", (16, 12), BLUE).save(picture)
        with open(picture, "rb") as f:
            original = f.read()
        answer = os.path.join(self.home.root, "answer")
        with open(answer, "w") as f:
            f.write("1")  # no
        stub_path, log = self.zenity_logging("exit $(cat %s)" % answer)
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send_shown("open " + picture)
        wid = str(q.window_id(self.x.display))
        self.hold_click(wid, *q.pane("Image", 2, shown=False).at(0.5, 0.5, "tab"))
        self.hold_click(wid, *q.pane("Image", 2).off(10, 51))  # the Layers pane's add button
        self.hold_click(wid, *q.pane("Image", 0, shown=False).at(0.5, 0.5, "tab"))
        self.assertTrue(q.pane("Image", 0).title.startswith("* "), q.pane("Image", 0))
        w, _ = q.image().size
        bar = (w // 3, 0, w, 30)
        q.wait_settled(box=bar, quiet=0.3, timeout=10)
        before = q.image(bar)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(log) and "--question" in open(log).read()),
                        "no question before the layers are flattened")
        with open(log) as f:
            self.assertIn("layers", f.read())
        q.frames(3)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(), original, "written although the answer was no")
        # No is no failure: the top bar says the save was cancelled and how to keep the layers, a
        # line far longer than "Could not save flat.png".
        q.wait_settled(box=bar, quiet=0.3, timeout=10)
        said = ImageChops.difference(before, q.image(bar)).convert("L").point(lambda v: 255 if v > 40 else 0).getbbox()
        self.assertIsNotNone(said, "nothing said")
        self.assertGreater(said[2] - said[0], 300, said)
        # Yes: the picture is written and the document counts as saved, the layer kept.
        with open(answer, "w") as f:
            f.write("0")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: open(picture, "rb").read() != original), q.output())
        self.assertTrue(harness.wait_for(lambda: not q.pane("Image", 0).title.startswith("* ")),
                        "the tab still reads modified")

    def test_a_saved_name_with_an_emoji_shows_it_in_the_status(self):
        # Two pictures whose names differ only in an emoji and the replacement character: the
        # status after saving each must not look alike, as it would were the emoji not shown.
        project = self.example_project()
        names = ["\U0001F409.png", "\uFFFD.png"]
        for name in names:
            Image.new("RGBA", (8, 8), BLUE).save(os.path.join(project, "assets", name))
        q = self.start(project)
        q.wait_listening()
        wid = str(q.window_id(self.x.display))
        shots = []
        for name in names:
            q.send("open " + os.path.join(project, "assets", name))
            cx, cy = q.pane("Image", 0).at(0.5, 0.5)
            self.hold_click(wid, cx, cy)
            self.press("ctrl", "s")
            path = os.path.join(project, "assets", name)

            def painted():
                try:
                    return (0, 0, 0, 255) in Image.open(path).convert("RGBA").getdata()
                except OSError:
                    return False
            self.assertTrue(harness.wait_for(painted), q.output())
            w, _ = q.image().size
            box = (w - 200, 0, w, 30)
            q.wait_settled(box=box, quiet=0.3, timeout=10)
            shots.append(q.image(box).tobytes())
        self.assertTrue(shots[0] != shots[1], "the emoji shows as the replacement character")


if __name__ == "__main__":
    unittest.main()
