"""Pictures of levels: the pixels mvlmap render writes, as arrays, PNG and HTML."""
import base64
import re
import subprocess

import numpy as np
import pytest

import mavpack
from conftest import MVLMAP, damage, read_png

needs_mvlmap = pytest.mark.skipif(MVLMAP is None, reason="mvlmap is not built")

PALETTE = {1: "#102030", 2: ("#FFEE00", "door"), 0: "#0000FF"}


def rendered(tmp_path, path, slot, *args):
    """The pixels of mvlmap render's picture of one level."""
    out = tmp_path / f"render-{len(list(tmp_path.iterdir()))}"
    subprocess.run([MVLMAP, "render", str(path), "-l", str(slot), "-o", str(out), *args], capture_output=True)
    return read_png((out / f"{path.stem}-{slot:02d}.png").read_bytes())


def palette_file(tmp_path, entries):
    path = tmp_path / "colours.pal"
    lines = [f"{w} {c}" if isinstance(c, str) else f"{w} {c[0]} {c[1]}" for w, c in entries.items()]
    path.write_text("# colours\n" + "\n".join(lines) + "\n")
    return path


@needs_mvlmap
@pytest.mark.parametrize("scale,planes,cli_planes,palette", [
    (4, "WSI", "W,S,I", None),
    (1, "W", "W", None),
    (2, "S,I", "S,I", "mapping"),
    (3, "wi", "W,I", "path"),
    (5, "I", "I", "mapping"),
])
def test_picture_is_what_mvlmap_render_writes(make_file, tmp_path, scale, planes, cli_planes, palette):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    args = ["--scale", str(scale), "--planes", cli_planes]
    given = None
    if palette is not None:
        args += ["--palette", str(palette_file(tmp_path, PALETTE))]
        given = PALETTE if palette == "mapping" else palette_file(tmp_path, PALETTE)
    lv = mavpack.open(path)[1]
    pic = lv.picture(scale=scale, planes=planes, palette=given)
    assert pic.shape == (128 * scale, 128 * scale, 3) and pic.dtype == np.uint8
    assert np.array_equal(pic, rendered(tmp_path, path, 1, *args))
    if given is not None:  # the palette shows
        assert not np.array_equal(pic, lv.picture(scale=scale, planes=planes))


@needs_mvlmap
@pytest.mark.parametrize("how", ["past_eof", "stream"])
def test_a_damaged_plane_is_drawn_hatched_as_mvlmap_draws_it(make_file, tmp_path, how):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    damage(path, 2, 0, how)
    lv = mavpack.open(path)[2]
    pic = lv.picture(scale=2)
    assert np.array_equal(pic, rendered(tmp_path, path, 2, "--scale", "2"))
    assert (pic == [0xFF, 0x00, 0xFF]).all(axis=2).any()  # the magenta stripes


def test_an_edit_level_is_drawn_as_it_stands(make_file):
    path = make_file("E1.MVL", "--levels", "2")
    with mavpack.edit(path, backup="none") as f:
        f[1].W = np.full((128, 128), 1, np.uint16)
        f[1].S = f[1].I = np.zeros((128, 128), np.uint16)
        pic = f[1].picture(scale=1, palette={1: "#123456"})
        assert (pic == [0x12, 0x34, 0x56]).all()


@pytest.mark.parametrize("kind", ["Level", "EditLevel"])
def test_repr_png_is_the_picture_at_scale_4(make_file, kind):
    path = make_file("E1.MVL", "--levels", "2", "--compressed")
    lv = mavpack.open(path)[1] if kind == "Level" else mavpack.edit(path, backup="none")[1]
    png = lv._repr_png_()
    assert isinstance(png, bytes)
    assert np.array_equal(read_png(png), lv.picture())


def test_repr_html_is_a_table_of_the_levels_with_their_pictures_escaped(make_file):
    path = make_file("E1.MVL", "--levels", "3", "--compressed")
    hostile = "<script>&\"'x"
    with mavpack.edit(path, backup="none") as f:
        f[1].name = hostile
    damage(path, 2, 1, "past_eof")
    f = mavpack.open(path)
    page = f._repr_html_()
    assert hostile not in page and "<script>" not in page
    assert "&lt;script&gt;&amp;&quot;&#x27;x" in page
    assert str(path).replace("'", "&#x27;") in page
    assert page.count("<tr>") == 4  # the heading and one row a level
    assert "S: extends past EOF" in page
    images = re.findall(r'src="data:image/png;base64,([A-Za-z0-9+/=]+)"', page)
    assert len(images) == 3
    for lv, data in zip(f.levels, images):
        assert np.array_equal(read_png(base64.b64decode(data)), lv.picture(scale=1))


@pytest.mark.parametrize("kwargs,error,text", [
    ({"scale": 0}, ValueError, "scale"),
    ({"scale": 33}, ValueError, "scale"),
    ({"planes": ""}, ValueError, "planes"),
    ({"planes": "WX"}, ValueError, "planes"),
    ({"planes": "W,,S"}, ValueError, "planes"),
    ({"planes": "W,S,"}, ValueError, "planes"),
    ({"planes": "WS,I"}, ValueError, "planes"),
    ({"palette": {1: "red"}}, ValueError, "colour is not #RRGGBB"),
    ({"palette": {70000: "#000000"}}, ValueError, "0 to 65535"),
    ({"palette": {1: "#000000 2 #FFFFFF"}}, ValueError, "#RRGGBB"),
    ({"palette": {1: ("#000000", "two\nlines")}}, ValueError, "one line"),
    ({"palette": {1: 0x123456}}, TypeError, "str"),
    ({"palette": {"1": "#000000"}}, TypeError, "integers"),
])
def test_bad_choices_are_refused(make_file, kwargs, error, text):
    lv = mavpack.open(make_file("E1.MVL", "--levels", "1"))[0]
    with pytest.raises(error, match=re.escape(text)):
        lv.picture(**kwargs)


def test_a_palette_file_is_read_as_mvlmap_reads_it(make_file, tmp_path):
    lv = mavpack.open(make_file("E1.MVL", "--levels", "1"))[0]
    with pytest.raises(FileNotFoundError):
        lv.picture(palette=tmp_path / "none.pal")
    bad = tmp_path / "bad.pal"
    bad.write_text("1 #000000\n\n2 #12345\n")
    with pytest.raises(ValueError, match=re.escape(f"{bad}:3: colour is not #RRGGBB: \"2 #12345\"")):
        lv.picture(palette=bad)
    assert np.array_equal(lv.picture(palette=str(palette_file(tmp_path, PALETTE)).encode()),
                          lv.picture(palette=PALETTE))
