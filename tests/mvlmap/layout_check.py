#!/usr/bin/env python3
"""Keeps mvlmap's layout in its includes: only mvlmap/ is on mvlmap_lib's
include path, every include of one of its headers names the header's
folder, and a folder includes only the folders below it, so that no two
folders need each other. Its headers, and the headers of its tests, open no
namespace into their includers (no using-directive), and each of mvlmap's
own is in namespace mvlmap.

Usage: layout_check.py ROOT
"""

import re
import sys
from pathlib import Path

# Each folder may include those of a lower rank; levels/ and tiled/ stand
# side by side. The root holds main.cpp and the command line (app.*).
RANK = {"": 5, "commands": 4, "levels": 3, "tiled": 3, "pictures": 2, "support": 1}

# Headers named without a folder: the root's own, and the shared words'
# library, which brings its own include path.
BARE_ALLOWED = {"app.hpp", "fact_words.hpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
USING_NAMESPACE = re.compile(r"^\s*using\s+namespace\b", re.M)
SUFFIXES = {".cpp", ".hpp"}


def folder_of(path, mvlmap):
    rel = path.relative_to(mvlmap)
    return rel.parts[0] if len(rel.parts) > 1 else ""


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SUFFIXES and p.is_file())


def check_includes(path, text, own_folder, headers, problems, show):
    for name in INCLUDE.findall(text):
        if name.startswith("mavpack/"):
            continue
        base = name.rsplit("/", 1)[-1]
        if "/" not in name:
            if base in headers and base not in BARE_ALLOWED:
                problems.append(f'{show}: #include "{name}" names no folder (write "{headers[base]}")')
            elif name == "app.hpp" and own_folder:
                problems.append(f'{show}: #include "{name}": {own_folder}/ may not include the root')
            continue
        target = name.split("/", 1)[0]
        if target not in RANK or own_folder is None:
            continue
        if target != own_folder and RANK[target] >= RANK[own_folder]:
            problems.append(f'{show}: #include "{name}": {own_folder or "the root"}/ may not include {target}/')


def main(root):
    root = Path(root)
    mvlmap, tests = root / "mvlmap", root / "tests" / "mvlmap"
    for needed in (mvlmap, tests):
        if not needed.is_dir():
            print(f"layout_check: no folder {needed}")
            return 1
    headers = {}
    for p in sources(mvlmap):
        if p.suffix == ".hpp":
            headers[p.name] = str(p.relative_to(mvlmap))
    # The generated header of the Tiled extension's text.
    for p in mvlmap.rglob("*.hpp.in"):
        headers[p.name[: -len(".in")]] = str(p.relative_to(mvlmap))[: -len(".in")]
    problems = []
    # Only mvlmap/ itself, for mvlmap and whatever links it.
    build = (mvlmap / "CMakeLists.txt").read_text()
    for dirs in re.findall(r"target_include_directories\(\s*mvlmap_lib\s+PUBLIC\s+([^)]*)\)", build):
        if dirs.split() != ["${CMAKE_CURRENT_SOURCE_DIR}"]:
            problems.append(f"mvlmap/CMakeLists.txt: mvlmap_lib's include path holds {' '.join(dirs.split())}")
    for p in sources(mvlmap):
        own = folder_of(p, mvlmap)
        show = str(p.relative_to(root))
        if own not in RANK:
            problems.append(f"{show}: folder {own}/ has no place among {sorted(RANK)}")
            continue
        text = p.read_text()
        check_includes(p, text, own, headers, problems, show)
        if p.suffix == ".hpp" and "namespace mvlmap {" not in text:
            problems.append(f"{show}: not in namespace mvlmap")
    for p in sources(tests):
        check_includes(p, p.read_text(), None, headers, problems, str(p.relative_to(root)))
    for p in sources(mvlmap) + sources(tests):
        if p.suffix == ".hpp" and USING_NAMESPACE.search(p.read_text()):
            problems.append(f"{p.relative_to(root)}: a using-directive in a header")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
