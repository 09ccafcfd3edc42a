"""The layer check, fed each kind of include the map forbids in a small tree of its own."""
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers"

README = """\
# tree

## Layout

| level | folders | may use |
| --- | --- | --- |
| 0 | `base/` | the C++ library |
| 1 | `platform/*` | `base/` |
| 2 | `documents/` | levels 0–1 |
| 3 | `panels/` | levels 0–2 |
| 4 | `one/`, `two/` | levels 0–3 and the subsystems before them |
| top | `shell/` | everything |

| level | folder | namespace | subsystem or tool | targets |
| --- | --- | --- | --- | --- |
| 0 | `base/` | `base` | helpers | `base` |
| 1 | `platform/<name>/` | `<name>` | wrappers | `platform_<name>` |
| 2 | `documents/` | `docs` | documents | `documents` |
| 3 | `panels/` | `panels` | panels | `panels` |
| 4 | `one/paint/` | `paint` | Paint tool | `paint_core`, `paint` |
| 4 | `one/draw/` | `draw` | Draw tool | `draw_core`, `draw` |
| 4 | `one/widget/` | `widget` | a widget | `widget` |
| 4 | `two/story/` | `story` | Story tool | `story` |
| top | `shell/` | `shell` | shell | `shell` |

| platform folder | may use | wraps |
| --- | --- | --- |
| `platform/gui/` | `platform/input/` | `imgui` `SDL` |
| `platform/window/` | | `SDL` |
| `platform/input/` | | |

| host | hosted |
| --- | --- |
| `two/story/` | `one/widget/` |

## Other
"""

# A tree that keeps every rule: each case adds one file to it.
CLEAN = {
    "base/num.h": "#pragma once\n",
    "platform/input/events.h": '#include "base/num.h"\n',
    "platform/gui/ui.h": '#include "platform/input/events.h"\n#include <imgui.h>\n',
    "platform/window/window.h": "#include <SDL.h>\n",
    "documents/doc.h": '#include "base/num.h"\n',
    "panels/panel.h": '#include "platform/gui/ui.h"\n#include "documents/doc.h"\n',
    "one/paint/model.h": '#include "documents/doc.h"\n#include "platform/input/events.h"\n',
    "one/paint/model.cpp": '#include "one/paint/model.h"\n',
    "one/paint/pane.h": '#include "panels/panel.h"\n#include "one/paint/model.h"\n',
    "one/paint/CMakeLists.txt": "add_library(paint_core STATIC model.cpp)\nadd_library(paint STATIC pane.cpp)\n",
    "one/draw/pane.cpp": '#include "one/paint/model.h"\n#include "panels/panel.h"\n',
    "one/draw/model.h": '#include "documents/doc.h"\n',
    "one/widget/widget.h": '#include "platform/gui/ui.h"\n',
    "two/story/pane.cpp": '#include "one/widget/widget.h"\n#include "one/paint/model.h"\n',
    "shell/main.cpp": '#include "one/paint/pane.h"\n#include "platform/window/window.h"\n',
    "tests/support/fixture.h": '#include "base/num.h"\n',
    "one/tests/paint_test.cpp": '#include "one/paint/model.h"\n#include "one/widget/widget.h"\n',
}

BAD = [
    ("a lower level includes a higher one", "documents/bad.h", '#include "panels/panel.h"\n', "(level 3)"),
    ("a tool includes another tool's GUI in its own top folder", "one/draw/bad.cpp", '#include "one/paint/pane.h"\n', "GUI code of another tool"),
    ("a later tool includes an earlier tool's GUI", "two/story/bad.cpp", '#include "one/paint/pane.h"\n', "GUI code of another tool"),
    ("a header of the tree in angle brackets", "one/draw/angled.cpp", "#include <one/paint/model.h>\n", "from the root in quotes"),
    ("a relative include", "one/draw/relative.cpp", '#include "../paint/model.h"\n', "from the root in quotes"),
    ("a platform wrapper includes one the table does not give it", "platform/gui/bad.cpp",
     '#include "platform/window/window.h"\n', "does not let it use platform/window/"),
    ("a core's header reaches a GUI header", "one/paint/model.h",
     '#include "documents/doc.h"\n#include "platform/gui/ui.h"\n', "paint_core includes"),
    ("SDL outside its wrappers", "one/draw/sdl.cpp", "#include <SDL.h>\n", "<SDL.h>, which only"),
    ("the GUI toolkit outside its wrappers", "one/draw/imgui.cpp", "#include <imgui.h>\n", "<imgui.h>, which only"),
    ("a top folder no table lists", "newtop/x.cpp", '#include "shell/main.cpp"\n', "newtop/ is in no row"),
    ("a folder in a tool's top folder that no row lists", "one/newtool/x.cpp", '#include "one/paint/pane.h"\n',
     "one/newtool/ is in no row"),
    ("a row includes one the table lists after it on its level", "one/paint/late.cpp",
     '#include "one/draw/model.h"\n', "lists after it on the same level"),
    ("the GUI toolkit in the top-level tests", "tests/support/bad.h", "#include <imgui.h>\n", "tests/support/bad.h:1: includes <imgui.h>"),
]


def check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def make_tree(root, files):
    (root / "README.md").write_text(README, encoding="utf-8")
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text), encoding="utf-8")


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as d:
            make_tree(pathlib.Path(d), CLEAN)
            result = check(d)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_bad_include_fails_naming_its_line(self):
        for what, name, text, said in BAD:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                make_tree(pathlib.Path(d), {**CLEAN, name: text})
                result = check(d)
                self.assertEqual(result.returncode, 1, what)
                self.assertIn(said, result.stdout, what)

    def test_a_file_git_does_not_know_yet_is_read(self):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            make_tree(root, CLEAN)
            git = ["git", "-C", d, "-c", "user.name=t", "-c", "user.email=t@t"]
            subprocess.run(git + ["init", "-q"], check=True)
            subprocess.run(git + ["add", "."], check=True)
            subprocess.run(git + ["commit", "-qm", "tree"], check=True)
            (root / "documents" / "new.h").write_text('#include "panels/panel.h"\n', encoding="utf-8")
            result = check(d)
            self.assertEqual(result.returncode, 1)
            self.assertIn("documents/new.h:1:", result.stdout)


if __name__ == "__main__":
    unittest.main()
