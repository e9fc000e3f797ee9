"""Fixtures for the module's tests: level files made by the project's generator."""
import os
import pathlib
import struct
import subprocess
import zlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _tool(env, default):
    path = os.environ.get(env) or str(ROOT / "build" / "release" / default)
    return path if os.access(path, os.X_OK) else None


MVLGEN = _tool("MAVPACK_MVLGEN", "tools/mvlgen")
MVLMAP = _tool("MAVPACK_MVLMAP", "mvlmap/mvlmap")
MAVPACK = _tool("MAVPACK_TOOL", "mavpack")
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


def damage(path, slot, plane, how):
    """Plane `plane` of level `slot` made unreadable: pointed past the end or its stream spoilt."""
    data = bytearray(path.read_bytes())
    r = records(data)[slot]
    if how == "past_eof":
        at = 8 + 64 * slot + 16 + 4 * plane
        data[at:at + 4] = (len(data) + 2).to_bytes(4, "little")
    else:  # a run token whose count overruns the plane
        start = r["starts"][plane]
        data[start:start + 6] = r["tag"].to_bytes(2, "little") + (0xFFFF).to_bytes(2, "little") + b"\1\0"
    path.write_bytes(data)


def read_png(data):
    """An 8-bit RGB PNG's pixels as a (height, width, 3) uint8 array (no PIL here)."""
    import numpy as np
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        (n,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + n]
        assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + n:at + 12 + n])[0]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    width, height, depth, colour, _, _, interlace = ihdr
    assert (depth, colour, interlace) == (8, 2, 0), ihdr
    raw, stride = zlib.decompress(idat), 3 * width
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind in (0, 2):  # None and Up, what our encoders write, at numpy's speed
            up = np.frombuffer(bytes(row), np.uint8) + np.frombuffer(bytes(prev), np.uint8) * (kind == 2)
            row = bytearray(up.astype(np.uint8).tobytes())
        for i in range(stride if kind not in (0, 2) else 0):
            a, b = row[i - 3] if i >= 3 else 0, prev[i]
            c = prev[i - 3] if i >= 3 else 0
            pred = [0, a, b, (a + b) // 2,
                    min((a, b, c), key=lambda v: abs(a + b - c - v))][kind]
            row[i] = (row[i] + pred) & 0xFF
        out += row
        prev = row
    return np.frombuffer(bytes(out), np.uint8).reshape(height, width, 3)
