"""Emptying the last used slot and filling it again keeps the file's size."""
import mavpack
from conftest import trailing


def test_deleting_and_adding_a_level_keeps_the_file(make_file):
    path = make_file("E1.MVL", "--levels", "1", "--compressed", "--extra", "5")
    tail = trailing(path.read_bytes())
    sizes = []
    for _ in range(3):
        with mavpack.edit(path, backup="none") as f:
            del f[0]
        assert mavpack.open(path).trailing == tail
        sizes.append(path.stat().st_size)
        with mavpack.edit(path, backup="none") as f:
            f.new_level(0, name="Level", rlew_tag=0xABCD)
        assert mavpack.open(path).trailing == tail
        sizes.append(path.stat().st_size)
    assert sizes == [6408 + 5, 6408 + 3 * 6 + 5] * 3
