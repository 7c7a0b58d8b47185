#!/usr/bin/env python3
"""Checks that src/ keeps its floors: a folder includes only folders below it,
never one above it or beside it (see ARCHITECTURE.md). Prints each include that
breaks the rule and fails if there is any.

  tests/include_floors.py [SRC_DIR]
"""
import pathlib
import re
import sys

# Ground up. Folders on one floor may not include each other.
FLOORS = {"text": 0, "site": 1, "net": 1, "book": 1, "console": 2, "app": 3}
MAIN_FLOOR = 4  # src/main.cpp, in no folder
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) > 2:
        print(f"include_floors.py: takes one folder, got {argv[1:]}", file=sys.stderr)
        return 2
    src = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    broken = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        folder = path.relative_to(src).parts[0] if path.parent != src else None
        if folder is not None and folder not in FLOORS:
            broken.append(f"{path}: folder {folder} has no floor")
            continue
        floor = FLOORS[folder] if folder else MAIN_FLOOR
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == folder or target not in FLOORS:
                continue
            if FLOORS[target] >= floor:
                broken.append(f"{path}: includes {target}/ from {folder or 'main'}")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
