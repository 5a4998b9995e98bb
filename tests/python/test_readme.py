# The README's Python examples, taken from the README itself, each run as a script in a folder of its own:
# what a user pastes into a file must run to its end.
import os
import re
import subprocess
import sys

import pytest
import zelvarin

from conftest import ROOT


def examples():
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_readme_has_its_examples():
    found = examples()
    assert len(found) == 2 and "zelvarin.dask" in found[1]


@pytest.mark.parametrize("index", range(len(examples())))
def test_a_readme_example_runs_as_a_script(tmp_path, index):
    if "zelvarin.dask" in examples()[index]:
        pytest.importorskip("distributed")
    (tmp_path / "example.py").write_text(examples()[index])
    # The package under test, wherever it was found (installed, or a build named in PYTHONPATH).
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.dirname(zelvarin.__file__)),
                                                        os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=240)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "Traceback" not in done.stderr
    left = [n for n in os.listdir(tmp_path / "out") if n.startswith(".zv-")] if (tmp_path / "out").is_dir() else []
    assert left == []
