"""The workspace end to end: default layout, tools added by command, layout reset, projects and Play."""

import os
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402



class Workspace(harness.QuorlinTest):
    def start(self, *args):
        self.q = super().start(*args)
        self.q.wait_listening()
        return self.q

    def shot(self, name):
        # The keys go to the pane under the pointer from the frame after the panes were first laid
        # out (at start, after a layout), so a picture is taken once two frames saw what was sent.
        self.q.frames(2)
        path = self.q.screenshot(os.path.join(self.home.root, name))
        return Image.open(path).convert("RGB")

    def project(self, name, cfg=None):
        folder = os.path.join(self.home.root, name)
        os.makedirs(folder)
        with open(os.path.join(folder, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "%s"\n' % name)
        if cfg is not None:
            with open(os.path.join(folder, "project.cfg"), "w") as f:
                f.write(cfg)
        return folder

    def test_add_changes_the_dock_and_layout_restores_the_default(self):
        self.start()
        first = self.shot("first.png")
        self.q.send_shown("add Terminal")
        added = self.shot("added.png")
        self.assertIsNotNone(ImageChops.difference(first, added).getbbox(), "adding a tool changed nothing")
        self.q.send("add NoSuchTool")
        same = self.shot("same.png")
        self.assertIsNone(ImageChops.difference(added, same).getbbox(), "an unknown kind changed the window")
        self.q.send("layout")
        reset = self.shot("reset.png")
        self.assertIsNone(ImageChops.difference(first, reset).getbbox(), "layout did not restore the default")

    def test_projects_from_the_command_line_and_the_socket_are_remembered(self):
        a = self.project("alpha")
        b = self.project("beta")
        self.start(a)
        self.q.send("project " + b)
        cfg = os.path.join(self.home.config, "quorlin", "projects.cfg")
        def text():
            with open(cfg) as f:
                return f.read()
        self.assertTrue(harness.wait_for(lambda: os.path.exists(cfg) and "beta" in text()), "no project list")
        self.assertEqual(text(), "recent %s\nrecent %s\n" % (b, a))

    def test_play_runs_the_projects_run_command_in_its_folder(self):
        folder = self.project("gamma", "run /usr/bin/touch played.txt\n")
        self.start(folder)
        self.q.send("play")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(os.path.join(folder, "played.txt"))), self.q.output())

    def test_opening_cargo_toml_adds_a_build_tab(self):
        folder = self.project("delta")
        self.start(folder)
        first = self.shot("first.png")
        self.q.send("open " + os.path.join(folder, "Cargo.toml"))
        opened = self.shot("opened.png")
        # The new tab lands in the main group of the middle column.
        box = ImageChops.difference(first, opened).getbbox()
        self.assertIsNotNone(box, "no Build tab appeared")
        self.assertGreater(box[0], 190)
        self.assertLess(box[2], 770)

    def test_play_passes_no_scene_when_no_scene_tool_has_a_document(self):
        record = os.path.join(self.home.root, "args.txt")
        script = os.path.join(self.home.root, "record.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\npwd > %s\nfor a in "$@"; do echo "$a" >> %s; done\n' % (record, record))
        os.chmod(script, 0o755)
        folder = self.project("eps", "run %s first second\n" % script)
        self.start(folder)
        self.q.send("play")
        # The script writes one line at a time: all three of them.
        self.assertTrue(harness.wait_for(lambda: os.path.exists(record) and open(record).read().count("\n") >= 3))
        with open(record) as f:
            self.assertEqual(f.read().split("\n"), [folder, "first", "second", ""])

    def test_play_without_a_project_does_nothing(self):
        self.start()
        self.q.send("play")
        self.shot("after.png")
        self.assertTrue(self.q.proc.poll() is None)


if __name__ == "__main__":
    unittest.main()
