#!/usr/bin/env python3
"""Checks every quoted #include against the layer rules in the folders' READMEs.

A folder's README has a line

    Includes: engine/model, platform/os, platform/sdk/pf_types.h (points only).

(to the end of its paragraph) naming, as paths from the top of the tree, what the folder's files may include besides the
folder itself; a remark in parentheses is ignored, and "the standard library only" names
nothing. A file is governed by the nearest folder above it whose README has such a line;
files with none above them (tests, benchmarks, fuzz targets) may include anything. An include
that names a file outside what its folder may include fails the check, as does one that names
no file.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def read_rules():
    """{folder: [allowed path prefixes]} from every README with an Includes: line."""
    rules, errors = {}, []
    for readme in sorted(ROOT.rglob("README.md")):
        rel = readme.parent.relative_to(ROOT)
        if rel.parts and rel.parts[0] in ("build", ".git"):
            continue
        lines = [l.strip() for l in readme.read_text().splitlines()]
        starts = [i for i, l in enumerate(lines) if l.startswith("Includes:")]
        if not starts:
            continue
        if len(starts) > 1:
            errors.append(f"{readme.relative_to(ROOT)}: more than one Includes: line")
        end = starts[0]
        while end + 1 < len(lines) and lines[end + 1] and not lines[end + 1].startswith("#"):
            end += 1
        line = " ".join(lines[starts[0]:end + 1])
        text = re.sub(r"\([^)]*\)", "", line[len("Includes:"):]).strip().rstrip(".")
        allowed = []
        if text != "the standard library only":
            for item in (i.strip() for i in text.split(",")):
                if not item or not (ROOT / item).exists():
                    errors.append(f"{readme.relative_to(ROOT)}: '{item}' names no folder or file")
                allowed.append(item)
        rules[rel.as_posix()] = allowed
    return rules, errors


def governing(path, rules):
    for parent in [path.parent, *path.parent.parents]:
        key = parent.as_posix()
        if key in rules:
            return key
    return None


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                         cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted({Path(p) for p in out.splitlines() if p.endswith(SOURCES) and (ROOT / p).exists()})


def within(target, prefix):
    return target == prefix or target.startswith(prefix.rstrip("/") + "/")


def main():
    rules, errors = read_rules()
    checked = 0
    for path in tracked_sources():
        folder = governing(path, rules)
        if folder is None:
            continue
        checked += 1
        text = (ROOT / path).read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            target = name if (ROOT / name).is_file() else (path.parent / name).as_posix()
            if not (ROOT / target).is_file():
                errors.append(f"{path}:{line}: #include \"{name}\" names no file in the tree")
                continue
            if within(target, folder) or any(within(target, a) for a in rules[folder]):
                continue
            errors.append(f"{path}:{line}: #include \"{name}\" runs outside what {folder}/ may "
                          f"include ({', '.join(rules[folder]) or 'the standard library only'})")
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"check-includes: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check-includes: {checked} files in {len(rules)} folders follow their layer rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
