"""The dock end to end: the default layout at the window's first size shows every tab bar on one
row and gives each tool room to work, and the sizes the user drags the dock's splits to come back
in the next window."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

# The least body (width, height) each panel works in, by (kind, panel); others need MINIMUM.
MINIMUM = (170, 100)
ROOM = {
    ("Scene", 1): (500, 280), ("Character", 1): (500, 280), ("Draw", 0): (500, 280),
    ("Image", 0): (500, 280), ("Braidline", 0): (500, 280),
    ("Dialog", 0): (640, 250), ("Song", 0): (640, 250), ("Text", 0): (640, 250),
    ("Header Editor", 0): (640, 250), ("Mirrel", 0): (640, 250), ("Particles", 0): (640, 250),
    ("Braidline", 1): (640, 250),
    ("Scene", 2): (230, 210), ("Character", 0): (230, 210),
    # The tools' list, colour and brush.
    ("Image", 1): (230, 250), ("Image", 3): (230, 80), ("Sound", 0): (230, 80),
}


class Layout(harness.QuorlinTest):
    screen = "1600x1024"

    def shots(self):
        return os.environ.get("E2E_SHOTS", self.home.root)

    def show_every_tab(self, q, size):
        """Clicks every tab once; answers each pane as drawn while its tab was the active one."""
        shown = []
        for pane in q.panes():
            # A click while the window is still settling into a new size can miss: once more then.
            for _ in range(3):
                self.click(q, *pane.at(0.5, 0.5, "tab"))
                try:
                    now = q.pane(pane.kind, pane.panel, timeout=5)
                    break
                except AssertionError:
                    pass
            else:
                self.fail("the tab of %r shows nothing" % pane)
            shown.append(now)
            q.screenshot(os.path.join(self.shots(), "layout-%s-%s-%d.png" % (size, now.kind.replace(" ", ""),
                                                                            now.panel)))
        return shown

    def test_the_first_window_shows_every_tab_bar_on_one_row_and_room_for_each_tool(self):
        q = self.start()
        q.wait_listening()
        panes = self.show_every_tab(q, "1000x700")
        self.assertEqual(len(panes), 20, panes)
        for p in panes:
            left, top, right, bottom = p.body
            # One row: the body starts right under the tab's own row (a second row, the Add
            # button's included, would push it lower).
            self.assertEqual(top, p.tab[3], "the tab bar of %r takes more than one row" % p)
            want = ROOM.get((p.kind, p.panel), MINIMUM)
            self.assertGreaterEqual(right - left, want[0], p)
            self.assertGreaterEqual(bottom - top, want[1], p)

    def test_a_larger_window_keeps_the_layout_and_grows_its_panes(self):
        q = self.start()
        q.wait_listening()
        small = {(p.tool, p.panel): p for p in q.panes()}
        self.resize(q, 1600, 1000)
        for p in self.show_every_tab(q, "1600x1000"):
            self.assertEqual(p.body[1], p.tab[3], p)
            before = small[(p.tool, p.panel)]
            self.assertGreater(p.tab[0], before.tab[0] - 1, p)
            if before.body:
                self.assertGreater((p.body[2] - p.body[0]) * (p.body[3] - p.body[1]),
                                   (before.body[2] - before.body[0]) * (before.body[3] - before.body[1]), p)

    def test_the_sizes_dragged_to_come_back_after_a_restart(self):
        q = self.start()
        q.wait_listening()
        dialog = q.pane("Dialog")
        scene = q.pane("Scene", 1)
        inspector = q.pane("Scene", 2)
        # The split below the upper middle group, then the one between the middle and the right.
        y = (scene.body[3] + dialog.tab[1]) // 2
        self.drag_through(q, [(scene.at(0.5, 0)[0], y + d) for d in (0, -10, -30, -60, -60)])
        x = (scene.body[2] + inspector.body[0]) // 2
        self.drag_through(q, [(x + d, inspector.at(0, 0.5)[1]) for d in (0, 10, 30, 50, 50)])
        moved = q.pane("Dialog")
        self.assertLess(moved.tab[1], dialog.tab[1] - 40, (dialog, moved))
        self.assertGreater(q.pane("Scene", 2).body[0], inspector.body[0] + 30)
        before = sorted((p.tool, p.panel, p.tab, p.body) for p in q.panes())
        q.stop()
        again = self.start()
        again.wait_listening()
        again.pane("Scene", 1)
        self.assertEqual(sorted((p.tool, p.panel, p.tab, p.body) for p in again.panes()), before)


if __name__ == "__main__":
    unittest.main()
