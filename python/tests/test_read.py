"""Reading level files: fields, words, errors, and the codec."""
import errno
import json
import os
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MVLMAP, damage, records, stored_planes, trailing


def exported_words(tmp_path, path, slot):
    """The three layers of mvlmap's Tiled export of a level, as words."""
    out = tmp_path / f"export-{slot}.tmj"
    subprocess.run([MVLMAP, "export", str(path), "-l", str(slot), "-o", str(out)], check=True)
    doc = json.loads(out.read_text())
    ts = doc["tilesets"][0]
    word_of = {0: 0}  # an erased cell is word 0
    for tile in ts["tiles"]:
        (prop,) = [p for p in tile["properties"] if p["name"] == "mavorn.word"]
        word_of[ts["firstgid"] + tile["id"]] = prop["value"]
    layers = {layer["name"]: layer["data"] for layer in doc["layers"]}
    return [np.array([word_of[g] for g in layers[p]]).reshape(128, 128) for p in "WSI"]


@pytest.mark.skipif(MVLMAP is None, reason="mvlmap is not built")
@pytest.mark.parametrize("kind", [["--compressed"], ["--raw"], ["--compressed", "--noise"]])
def test_words_and_record_are_what_mvlmap_shows(tmp_path, make_file, kind):
    path = make_file("E1.MVL", "--levels", "6", "--seed", "11", "--extra-text", *kind)
    f = mavpack.open(path)
    info = json.loads(subprocess.run([MVLMAP, "info", str(path)], check=True, capture_output=True,
                                     text=True).stdout)
    assert f.size == info["size"] == path.stat().st_size
    assert f.version == 257 and f.signature == path.read_bytes()[:4]
    assert [lv.slot for lv in f.levels] == [lv["slot"] for lv in info["levels"]] == list(range(6))
    assert f.problems == []
    assert f.trailing == trailing(path.read_bytes()) and len(f.trailing) == info["trailing"]["length"] > 0
    for lv, shown in zip(f.levels, info["levels"]):
        assert (lv.name, lv.crc, lv.rlew_tag, lv.specials) == (
            shown["name"], shown["crc"], shown["rlew_tag"], shown["specials"]), shown
        assert any(lv.compressed) == shown["compressed"]
    for slot in (0, 5):
        lv = f[slot]
        for p, words in zip("WSI", exported_words(tmp_path, path, slot)):
            assert np.array_equal(getattr(lv, p), words), (slot, p)
        assert np.array_equal(lv.planes, np.stack([lv.W, lv.S, lv.I]))


def test_arrays_are_read_only_views_of_the_expanded_words(make_file):
    f = mavpack.open(make_file("E1.MVL", "--levels", "3", "--compressed"))
    lv = f[1]
    w = lv.W
    assert w.dtype == np.uint16 and w.shape == (128, 128) and w.flags.c_contiguous
    assert not w.flags.writeable and not lv.planes.flags.writeable
    # The array owns no copy: it lives on the buffer the library expanded into.
    assert not w.flags.owndata and w.base is not None
    assert lv.W is w  # read once
    with pytest.raises(ValueError):
        w[0, 0] = 1
    del f, lv
    assert int(w.sum()) >= 0  # the words outlive the file and level objects


def test_slots_outside_or_empty(make_file):
    f = mavpack.open(make_file("E1.MVL", "--levels", "4"))
    for slot, error in [(4, KeyError), (99, KeyError), (100, IndexError), (-1, IndexError)]:
        with pytest.raises(error):
            f[slot]
    with pytest.raises(TypeError):
        f["1"]
    assert 3 in f and 4 not in f and 100 not in f
    assert [lv.slot for lv in f] == [0, 1, 2, 3]


def test_names_as_latin1_and_bytes(tmp_path, make_file):
    path = make_file("E1.MVL", "--levels", "2")
    data = bytearray(path.read_bytes())
    name = b"Caf\xe9\x00junk after NUL\x00\x00\x00\x00\x00"
    data[8 + 64 + 40:8 + 64 + 64] = name
    path.write_bytes(data)
    lv = mavpack.open(path)[1]
    assert lv.name == "Café" and lv.name_bytes == name


def test_files_that_cannot_be_read(tmp_path, make_file):
    (tmp_path / "short.MVL").write_bytes(b"MV")
    cases = [(tmp_path / "missing.MVL", errno.ENOENT, "cannot open"),
             (tmp_path / "short.MVL", None, "not a level file"),
             (tmp_path, errno.EISDIR, "is a directory")]
    for path, err, text in cases:
        with pytest.raises(mavpack.LevelFileError) as e:
            mavpack.open(path)
        assert isinstance(e.value, OSError)
        assert e.value.filename == str(path) and e.value.errno == err, e.value
        assert str(e.value).startswith(f"{path}: ") and text in str(e.value)


@pytest.mark.parametrize("how,problem", [("past_eof", [(2, 1, "past_eof")]), ("stream", [])])
def test_a_damaged_plane_raises_naming_level_and_plane(make_file, how, problem):
    path = make_file("E1.MVL", "--levels", "4", "--compressed")
    good = mavpack.open(path)
    before = [[getattr(lv, p).copy() for p in "WSI"] for lv in good.levels]
    damage(path, 2, 1, how)
    f = mavpack.open(path)
    assert f.problems == problem
    with pytest.raises(mavpack.LevelFileError) as e:
        f[2].S
    assert str(e.value).startswith(f"{path}: level 2 plane S: "), e.value
    assert e.value.filename == str(path)
    with pytest.raises(mavpack.LevelFileError):
        f[2].planes
    assert np.array_equal(f[2].W, before[2][0]) and np.array_equal(f[2].I, before[2][2])
    for slot in (0, 1, 3):
        assert all(np.array_equal(getattr(f[slot], p), before[slot][i]) for i, p in enumerate("WSI"))


def test_codec_round_trip_and_the_files_own_bytes(make_file):
    path = make_file("E1.MVL", "--levels", "2", "--compressed", "--tag", "1234")
    data = path.read_bytes()
    lv = mavpack.open(path)[0]
    stream = stored_planes(data, 0)[0]
    assert lv.compressed[0]
    assert mavpack.compress(lv.W, lv.rlew_tag & 0xFFFF) == stream
    for buffer in (stream, bytearray(stream), memoryview(stream)):
        words = mavpack.expand(buffer, 0x1234)
        assert np.array_equal(words, lv.W) and not words.flags.writeable
    noise = np.random.default_rng(5).integers(0, 65536, (128, 128))
    assert mavpack.compress(noise, 0x1234) is None
    assert mavpack.compress(np.zeros((128, 128), np.int64), 0xABCD) == b"\xcd\xab\x00\x40\x00\x00"
    for bad, tag, error in [(stream[:-2], 0x1234, ValueError), (stream, 0x4321, ValueError),
                            (b"\0" * 70000, 1, ValueError), (stream, 0x10000, ValueError),
                            ("text", 1, TypeError)]:
        with pytest.raises(error):
            mavpack.expand(bad, tag)


@pytest.mark.parametrize("opener", [mavpack.open, mavpack.edit])
def test_trailing_data_comes_from_the_file_that_was_opened(make_file, opener):
    path = make_file("C.MVL", "--levels", "2", "--compressed", "--extra-text", "--seed", "1")
    old = trailing(path.read_bytes())
    other = make_file("D.MVL", "--levels", "1", "--raw", "--extra", "5000", "--seed", "2")
    with opener(path) as f:
        os.replace(other, path)  # the name now holds another file
        assert len(old) == 300 and f.trailing == old
