"""The Scene tool end to end: a scene opened through the control socket, changed from the keyboard
and the pointer, saved with its backup; an outside change while modified shows the conflict window;
play passes the Scene tool's document after "--"."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

from PIL import Image, ImageChops  # noqa: E402

SCENE = ("# Meshes\n"
         "\n"
         "## Ground\n"
         "\n"
         "v -5 -5 0\n"
         "v 5 -5 0\n"
         "v 5 5 0\n"
         "v -5 5 0\n"
         "\n"
         "f 0 1 2 3\n"
         "\n"
         "# Materials\n"
         "\n"
         "grass #4a8a3a\n"
         "\n"
         "# Scenes\n"
         "\n"
         "## Main\n"
         "@object Ground\n"
         "@mesh Ground\n"
         "@material grass\n"
         "@object Crate\n"
         "@mesh Cube\n"
         "@at 0 0 1\n")


# SCENE as the writer prints it, with the ground's place in exponent form.
PRINTED = ("# Meshes\n\n## Ground\n\nv -5 -5 0\nv 5 -5 0\nv 5 5 0\nv -5 5 0\n\nf 0 1 2 3\n\n# Materials\n\n"
           "grass #4a8a3a\n\n# Scenes\n\n## Main\n@object Ground\n\n@at 7.10543e-15 0 -1e-07\n@material grass\n"
           "@mesh Ground\n\n@object Crate\n\n@at 0 0 1\n@mesh Cube\n")

# Below its two toolbar rows the Scene pane shows the 3D view; the framed crate stands a little
# below the view's centre.
TOOLBARS = 48


# The inspector's X angle of the rotation row, from its pane's top left corner, with one object
# selected.
ROTATION_X = (36, 111)


def crate(view):
    left, top, right, bottom = view.body
    return (left + right) // 2, (top + TOOLBARS + bottom) // 2 + 15


def walk(view):
    return view.off(243, 31)


def fly(view):
    return view.off(212, 31)


class Scene(harness.QuorlinTest):
    def open_scene(self, project_args=(), text=SCENE):
        project = self.example_project()
        path = os.path.join(project, "assets", "yard.mesh")
        with open(path, "w") as f:
            f.write(text)
        q = self.start(project, *project_args)
        q.wait_listening()
        q.send("open " + path)
        return q, project, path

    def read(self, path):
        with open(path) as f:
            return f.read()

    def shot(self, q, name):
        return Image.open(q.screenshot(os.path.join(self.home.root, name))).convert("RGB")

    def wait_drawn(self, q):
        """Until the view shows the lit ground (green) somewhere in the window."""
        def shown():
            img = self.shot(q, "wait.png")
            return any(g > r + 30 and g > b + 30 for r, g, b in img.getdata())
        self.assertTrue(harness.wait_for(shown, timeout=60), "the scene was not drawn; output:\n" + q.output())

    def select_crate(self, q):
        """A click on the crate in the middle of the view, then the pointer stays over the view."""
        view = q.pane("Scene", 1)
        self.click(q, *crate(view))
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, *map(str, view.at(0.7, 0.85)))
        self.settle()

    def test_one_click_types_into_an_inspector_number_and_the_other_angles_stay_on_the_grid(self):
        """The crate turned a quarter about Z; a click on the inspector's X angle and 0.1 typed: the
        save holds the new angle and the quarter turn as they were written."""
        q, _, path = self.open_scene(text=SCENE.replace("@at 0 0 1\n", "@at 0 0 1\n@rotate 0 0 0.25\n"))
        self.wait_drawn(q)
        self.select_crate(q)
        inspector = q.pane("Scene", 2)
        self.shot(q, "inspector.png")
        self.click(q, *inspector.off(*ROTATION_X))
        self.xdo("type", "--delay", "60", "0.1")
        self.press("Return")
        self.settle()
        self.select_crate(q)
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: "@rotate 0.1 0 0.25\n" in self.read(path), timeout=10),
                        self.read(path))

    def test_a_save_keeps_the_numbers_no_edit_touched_as_the_file_writes_them(self):
        """The scene as the writer prints it but for two numbers in exponent form: saved untouched
        it is written as it was, and saved after a duplicate only the new object is added."""
        q, _, path = self.open_scene(text=PRINTED)
        self.wait_drawn(q)
        self.select_crate(q)
        first = os.stat(path).st_ino
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: os.stat(path).st_ino != first, timeout=10), "not saved")
        self.assertEqual(self.read(path), PRINTED)
        self.press("ctrl", "d")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: "Crate.001" in self.read(path)), self.read(path))
        self.assertEqual(self.read(path), PRINTED + "\n@object Crate.001\n\n@at 0 0 1\n@mesh Cube\n")

    def test_an_edit_from_keys_and_pointer_is_saved_with_a_backup(self):
        q, _, path = self.open_scene()
        self.wait_drawn(q)
        before = self.shot(q, "before.png")
        self.select_crate(q)
        box = ImageChops.difference(before, self.shot(q, "selected.png")).getbbox()
        self.assertIsNotNone(box, "picking the crate changed nothing")
        # Held W flies towards the crate; Ctrl+D over the view duplicates the selection.
        self.press("w")
        self.press("ctrl", "d")
        self.press("ctrl", "s")
        self.assertTrue(harness.wait_for(lambda: "Crate.001" in self.read(path)), self.read(path))
        backups = []
        for root, _, files in os.walk(self.home.cache):
            backups += [os.path.join(root, f) for f in files if f.startswith("yard.mesh")]
        self.assertTrue(backups, "no backup was written")
        self.assertEqual(self.read(backups[0]), SCENE)

    def test_an_outside_change_while_modified_shows_the_conflict_window(self):
        q, _, path = self.open_scene()
        self.wait_drawn(q)
        self.select_crate(q)
        self.press("ctrl", "d")
        before = self.shot(q, "modified.png")
        with open(path, "a") as f:
            f.write("@object Lamp\n")
        def conflict_shown():
            return ImageChops.difference(before, self.shot(q, "conflict.png")).getbbox() is not None
        self.assertTrue(harness.wait_for(conflict_shown, timeout=20), "no conflict window")
        self.assertNotIn("Crate.001", self.read(path))

    def test_walking_on_the_ground_framed_stays_on_it_and_f_frames_everything_after(self):
        project = self.example_project()
        q = self.start(project)
        q.wait_listening()
        q.send("open " + os.path.join(project, "assets", "meadow.mesh"))
        self.wait_drawn(q)
        pane = q.pane("Scene", 1)
        left, top, right, bottom = pane.body
        view = (left + 3, top + 52, right, bottom)
        over = tuple(map(str, pane.at(0.5, 0.77)))

        def green():
            """The lit ground: green, or the warm tint of the selection."""
            img = self.shot(q, "walk.png").crop(view)
            return sum(1 for r, g, b in img.getdata() if (g > r + 30 and g > b + 30) or (r > 200 and g > 180))
        # Ground picked in the hierarchy and framed with F over the view, then Walk and W held.
        self.click(q, *q.pane("Scene", 0).off(38, 59))  # Ground
        wid = str(q.window_id(self.x.display))
        self.xdo("mousemove", "--window", wid, *over)
        self.settle()
        self.press("f")
        self.click(q, *walk(pane))
        self.xdo("mousemove", "--window", wid, *over)
        self.settle()
        self.press("w", hold=0.3)
        q.wait_settled(view, quiet=1.0)
        self.assertGreater(green(), 1000, "the walker fell through the ground")
        # Back in Fly, with nothing selected, F shows the whole scene again.
        self.click(q, *fly(pane))
        self.click(q, right - 24, top + 62)
        self.xdo("mousemove", "--window", wid, *over)
        self.settle()
        self.press("f")
        q.wait_settled(view, quiet=0.5)
        self.assertGreater(green(), 1000, "F did not frame the scene")

    def test_play_passes_the_scene_tools_document(self):
        record = os.path.join(self.home.root, "args.txt")
        script = os.path.join(self.home.root, "record.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do echo "$a" >> %s; done\n' % record)
        os.chmod(script, 0o755)
        project = self.example_project()
        with open(os.path.join(project, "project.cfg"), "w") as f:
            f.write("run %s first\n" % script)
        path = os.path.join(project, "assets", "yard.mesh")
        with open(path, "w") as f:
            f.write(SCENE)
        q = self.start(project)
        q.wait_listening()
        q.send("open " + path)
        self.wait_drawn(q)
        q.send("play")
        # The script writes its arguments one line at a time: all three lines.
        self.assertTrue(harness.wait_for(lambda: os.path.exists(record) and self.read(record).count("\n") >= 3),
                        q.output())
        self.assertEqual(self.read(record).split("\n"), ["first", "--", path, ""])


if __name__ == "__main__":
    unittest.main()
