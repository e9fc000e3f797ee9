"""mavpack is a package: its compiled part, type stub and version under the one name."""
import pathlib
import re

import mavpack
from conftest import ROOT


def test_the_version_is_the_projects():
    project = re.search(r"project\(mavpack VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text())
    assert mavpack.__version__ == project[1]


def test_the_package_holds_its_compiled_part_stub_and_py_typed():
    folder = pathlib.Path(mavpack.__file__).parent
    assert folder.name == "mavpack" and pathlib.Path(mavpack._mavpack.__file__).parent == folder
    assert {"__init__.pyi", "py.typed"} <= {p.name for p in folder.iterdir()}
    for name in mavpack.__all__:
        obj = getattr(mavpack, name)
        assert getattr(obj, "__module__", "mavpack") == "mavpack", name  # as pickles and reprs name it
