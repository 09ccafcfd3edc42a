"""The dock end to end: the sizes the user drags the dock's splits to come back in the next
window."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class Layout(harness.QuorlinTest):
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
