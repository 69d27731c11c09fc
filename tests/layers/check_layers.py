#!/usr/bin/env python3
"""The module's folders are layers: each may include only itself and the
folders below it. Reads every #include "..." of the sources under SRC and
names, by file and line, each one that reaches a folder the including
folder may not use.

    check_layers.py [SRC]      (default: the src folder of this repository)
"""
import pathlib
import re
import sys

# Each folder of src/, top to bottom, with the folders it may include besides
# itself. Headers outside src/ (the host's interface, resources/) are free.
LAYERS = {
    "commands": {"params", "render", "render/loops", "model", "host"},
    "params": {"model", "host"},
    "render": {"render/loops", "model", "host"},
    "render/loops": {"model", "host"},
    "model": {"host"},
    "host": set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layer a path under src/ belongs to: its deepest listed folder."""
    parent = path.parent.as_posix()
    while parent not in LAYERS and "/" in parent:
        parent = parent.rsplit("/", 1)[0]
    return parent if parent in LAYERS else None


def resolve(src, including, name):
    """The path under src/ an include names, from src/ or from the including
    file's folder; None when it names no file there."""
    root = src.resolve()
    for base in (root, including.resolve().parent):
        candidate = (base / name).resolve()
        if candidate.is_file() and candidate.is_relative_to(root):
            return pathlib.PurePosixPath(candidate.relative_to(root).as_posix())
    return None


def check(src):
    faults = []
    sources = sorted(p for p in src.rglob("*") if p.suffix in {".h", ".cpp", ".inc"})
    if not sources:
        faults.append(f"{src}: no sources found")
    for path in sources:
        rel = path.relative_to(src)
        layer = folder_of(rel)
        if layer is None:
            faults.append(f"{src / rel}: in no layer; the layers are {', '.join(LAYERS)}")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(src, path, match.group(1))
            if target is None:
                continue  # the host's headers, resources/, the standard library
            used = folder_of(target)
            if used is None or (used != layer and used not in LAYERS[layer]):
                allowed = sorted(LAYERS[layer] | {layer})
                faults.append(
                    f"{src / rel}:{number}: {layer}/ includes {target}, from {used}/, "
                    f"which it may not use (it may use {', '.join(allowed)})")
    return faults


def main():
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parents[2] / "src")
    faults = check(src)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    print(f"check_layers: every include of {src} keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
