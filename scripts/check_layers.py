#!/usr/bin/env python3
"""Holds every #include of the source tree against the layer table (scripts/layers.txt).

Fails, naming each offending line, when a file includes a file of an area that its
own area may not include, or a Qt header outside the areas that may use Qt. A header
the build generates counts as its area's own (its path names the area); a library's
header written in quotes lies in no area of the project and is not checked.
   check_layers.py [--root DIR] [--table FILE]
"""

import argparse
import re
import sys
from pathlib import Path

CHECKED_FOLDERS = ("src", "server", "tools", "tests", "benchmarks")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_HEADER = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]|qt)")
QT = "qt"
# Headers CMake writes into the build folder: tamrivo/NAME from cmake/NAME.in.
GENERATED_PREFIX = "tamrivo/"


def read_table(path):
    """Area -> the set of areas it may include, wildcards as written."""
    table = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        area, allowed = words[0], set(words[1:])
        if area in table:
            sys.exit(f"{path}:{number}: {area} is listed twice")
        table[area] = allowed
    return table


def area_of(relative, areas):
    """The deepest area the path lies in, or None."""
    parts = relative.split("/")
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in areas:
            return folder
    return None


def may_include(allowed, target):
    for entry in allowed:
        if entry == target:
            return True
        if entry.endswith("/*"):
            base = entry[:-2]
            if target == base or target.startswith(base + "/"):
                return True
    return False


def sources(root):
    for folder in CHECKED_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path


class Resolver:
    """Finds the file an include names, the way the build's include folders do: beside
    the including file, below src/, tests/ or the root, a generated header by its
    template or by the area its path names, and a helper of tests or tools by its name
    in the one folder that holds it."""

    def __init__(self, root):
        self.root = root
        self.by_name = {}
        for path in sources(root):
            self.by_name.setdefault(path.name, []).append(path)

    def resolve(self, including, name):
        """The path, relative to the root, of the file `name` stands for, or None."""
        for base in [including.parent, self.root / "src", self.root / "tests", self.root]:
            candidate = base / name
            if candidate.is_file():
                return candidate.resolve().relative_to(self.root).as_posix()
        if name.startswith(GENERATED_PREFIX):
            template = Path("cmake") / (name[len(GENERATED_PREFIX):] + ".in")
            if (self.root / template).is_file():
                return template.as_posix()
        helpers = self.by_name.get(Path(name).name, [])
        if "/" not in name and len(helpers) == 1:
            return helpers[0].relative_to(self.root).as_posix()
        # Made by the build into a folder that mirrors src/, such as core/neis/scripts.h.
        return f"src/{name}"


def offences(root, table):
    resolver = Resolver(root)
    for path in sources(root):
        relative = path.relative_to(root).as_posix()
        area = area_of(relative, table)
        if area is None:
            yield f"{relative}: lies in no area of the layer table"
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            where = f"{relative}:{number}: {line.strip()}"
            if QT_HEADER.match(line):
                if QT not in table[area]:
                    yield f"{where}\n  {area} may not include Qt headers"
                continue
            match = QUOTED.match(line)
            if not match:
                continue
            target_area = area_of(resolver.resolve(path, match.group(1)), table)
            if target_area is not None and target_area != area and not may_include(table[area], target_area):
                yield f"{where}\n  {area} may not include {target_area}"


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=here.parent)
    parser.add_argument("--table", type=Path, default=here / "layers.txt")
    arguments = parser.parse_args()
    root = arguments.root.resolve()
    found = list(offences(root, read_table(arguments.table)))
    for offence in found:
        print(offence, file=sys.stderr)
    if found:
        print(f"layers: {len(found)} include(s) against {arguments.table.name}", file=sys.stderr)
        return 1
    print(f"layers: every include follows {arguments.table.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
