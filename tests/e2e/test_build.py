"""The Build tool end to end with a fake cargo first on PATH: Build shows cargo's output and the
status, and the top bar's Play runs the project through the Build tool (cargo's output piped into
the tab) rather than starting it directly."""

import os
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

FAKE_CARGO = """#!/bin/sh
echo "args: $*"
echo "to stderr" >&2
out=$(readlink /proc/$$/fd/1)
[ "$1" = run ] && printf '%s\n%s\n' "$*" "$out" > "$PWD/ran.txt"
[ "$1" = test ] && exit 101
exit 0
"""


def has_colour(image, box, rgb, tolerance=40):
    region = image.crop(box)
    for pixel in region.getdata():
        if all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb)):
            return True
    return False


class Build(harness.QuorlinTest):
    def test_build_shows_output_and_status_and_play_goes_through_the_build_tool(self):
        project = os.path.join(self.home.root, "game")
        os.makedirs(os.path.join(project, "src", "bin"))
        open(os.path.join(project, "src", "bin", "tool.rs"), "w").close()
        stub_path = self.stub_program("cargo", FAKE_CARGO)
        with open(os.path.join(project, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "game"\n[features]\ndefault = ["fast"]\nfast = []\nslow = []\n')
        q = self.start(project, env_extra={"PATH": stub_path})
        q.wait_listening()
        q.send("open " + os.path.join(project, "Cargo.toml"))
        before = Image.open(q.screenshot(os.path.join(self.home.root, "opened.png"))).convert("RGB")
        # The Build tab opens in the main group; below the feature row and the target drop-down,
        # its "Build" button sits beside "▶ Run".
        self.click(q, 354, 214)
        self.assertFalse(has_colour(before, (540, 180, 760, 230), (80, 220, 80)))

        def built():
            shot = Image.open(q.screenshot(os.path.join(self.home.root, "built.png"))).convert("RGB")
            return has_colour(shot, (540, 180, 760, 230), (80, 220, 80))

        # The fake cargo runs as a child: on a busy machine its status shows some frames later.
        self.assertTrue(harness.wait_for(built), "no green status")
        self.assertNotIn("args: build", q.output())  # piped into the tab, not our own output

        self.click(q, 174, 16)  # the top bar's Play
        ran = os.path.join(project, "ran.txt")
        self.assertTrue(harness.wait_for(lambda: os.path.exists(ran) and os.path.getsize(ran) > 0), q.output())
        with open(ran) as f:
            args, stdout = f.read().splitlines()
        self.assertEqual(args, "run")
        self.assertTrue(stdout.startswith("pipe:"), stdout)


if __name__ == "__main__":
    unittest.main()
