"""Fixtures for the module's tests: level files made by the project's generator."""
import os
import pathlib
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _tool(env, default):
    path = os.environ.get(env) or str(ROOT / "build" / "release" / default)
    return path if os.access(path, os.X_OK) else None


MVLGEN = _tool("MAVPACK_MVLGEN", "tools/mvlgen")
MVLMAP = _tool("MAVPACK_MVLMAP", "mvlmap/mvlmap")
README = pathlib.Path(os.environ.get("MAVPACK_README") or ROOT / "README.md")


@pytest.fixture
def make_file(tmp_path):
    """make_file("E1.MVL", "--levels", "10", ...) -> the path of a file mvlgen wrote."""
    if MVLGEN is None:
        pytest.skip("mvlgen is not built")

    def make(name, *args):
        path = tmp_path / name
        subprocess.run([MVLGEN, *args, "-o", str(path)], check=True)
        return path

    return make


RECORD = struct.Struct("<4I3I3I24s")


def records(data):
    """The 100 level records of a file's bytes, each as a dict."""
    out = []
    for slot in range(100):
        used, crc, tag, specials, *rest = RECORD.unpack_from(data, 8 + 64 * slot)
        out.append({"used": used, "crc": crc, "tag": tag, "specials": specials,
                    "starts": rest[0:3], "lengths": rest[3:6], "name": rest[6]})
    return out


def stored_planes(data, slot):
    """The stored bytes of a level's three planes."""
    r = records(data)[slot]
    return [data[s:s + n] for s, n in zip(r["starts"], r["lengths"])]


def trailing(data):
    """The bytes after the plane that starts last."""
    planes = [(s, n) for r in records(data) if r["used"] for s, n in zip(r["starts"], r["lengths"])]
    start, length = max(planes, default=(6408, 0))
    return data[start + length:]
