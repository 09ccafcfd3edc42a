"""The dock end to end: the default layout at the window's first size shows every tab bar on one
row and gives each tool room to work, a split moves wherever its handle is pressed, and the sizes
the user drags the dock's splits to come back in the next window."""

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

    def lower_bar_edge(self, q):
        """The first row of pixels of the lower group's bar, right of its tabs: the handle's lower
        edge above the Dialog group, and the Dialog pane the split moves."""
        dialog = q.pane("Dialog")
        return (dialog.body[2] - 10, dialog.tab[1]), ("Dialog", 0)

    def under_a_wrapped_bar(self, q):
        """The Terminal moved to the end of the Image tools' group, whose bar then wraps to a second
        row, and that group dragged down to its least height, shorter than its two rows: the split's
        gap right under the Terminal's tab, and the Frames pane below it."""
        q.send_shown("add Terminal")
        terminal = q.pane("Terminal", newest=True)
        tools = q.pane("Image", 1, shown=False)
        last = max((p for p in q.panes() if p.tab and p.tab[1] == tools.tab[1] and p.tab[0] >= tools.tab[0]),
                   key=lambda p: p.tab[2])
        self.drag_through(q, [terminal.at(0.5, 0.5, "tab")] +
                          [(last.tab[2] - 8 - 10 * i, last.at(0, 0.5, "tab")[1]) for i in range(4)])
        terminal = q.pane("Terminal", newest=True)
        self.assertGreater(terminal.tab[1], tools.tab[1], "the bar did not wrap: %r" % terminal)
        frames = q.pane("Image", 3)
        x, y = terminal.at(0.5, 0, "tab")[0], frames.tab[1] - 2
        self.drag_through(q, [(x, y)] + [(x, yy) for yy in range(y - 40, terminal.tab[1] - 120, -40)])
        frames = q.pane("Image", 3)
        terminal = q.pane("Terminal", newest=True)
        row = tools.tab[3] - tools.tab[1]
        self.assertLess(frames.tab[1] - 4, terminal.tab[1] + row, "the bar is not taller than its group")
        return (x, frames.tab[1] - 2), ("Image", 3)

    def test_a_split_moves_wherever_its_handle_is_pressed(self):
        for shot, name, place in (("edge", "the lower edge of the handle", self.lower_bar_edge),
                                  ("wrapped", "the gap under a group shorter than its wrapped bar",
                                   self.under_a_wrapped_bar)):
            with self.subTest(name):
                # Each case starts from the default sizes, not the ones the case before kept.
                kept = os.path.join(self.home.config, "quorlin", "layout.cfg")
                if os.path.exists(kept):
                    os.remove(kept)
                q = self.start()
                q.wait_listening()
                (x, y), watched = place(q)
                before = q.panes()
                moved = q.pane(*watched)
                self.drag_through(q, [(x, y + d) for d in (0, 20, 40, 60, 60)])
                now = q.pane(*watched)
                q.screenshot(os.path.join(self.shots(), "split-handle-%s.png" % shot))
                self.assertEqual(now.tab[1] - moved.tab[1], 60, (name, moved, now))
                # Nothing else went anywhere: a press that a tab or a bar took would have dragged it.
                self.assertEqual(sorted((p.tool, p.panel, p.tab[0]) for p in q.panes()),
                                 sorted((p.tool, p.panel, p.tab[0]) for p in before), name)
                q.stop()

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
