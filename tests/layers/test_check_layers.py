#!/usr/bin/env python3
"""The layer check fails, naming file and line, on an include that runs up a
layer (by folder name or by a relative path), and on a source in no layer;
it passes a tree that keeps to the layers."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layers.py")


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp(prefix="layers-")) / "src"
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


def run(root):
    done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
    return done.returncode, done.stderr


GOOD = {
    "host/HostApi.h": "#pragma once\n#include <cstdint>\n#include \"AE_Effect.h\"\n",
    "model/Polygon.h": "#pragma once\n#include \"host/HostApi.h\"\n",
    "render/loops/Kernels.h": "#pragma once\n#include \"model/Polygon.h\"\n",
    "render/Renderer.cpp": "#include \"render/loops/Kernels.h\"\n",
    "params/Readers.cpp": "#include \"model/Polygon.h\"\n",
    "commands/Render.cpp": "#include \"render/Renderer.cpp\"\n#include \"params/Readers.cpp\"\n",
}

CASES = [
    # (what, files added to GOOD, text the message must hold)
    ("the ground reaches the top", {"host/Suites.cpp": "// suites\n\n#include \"commands/Render.cpp\"\n"},
     "host/Suites.cpp:3: host/ includes commands/Render.cpp"),
    ("a loop reaches the renderer", {"render/loops/Avx2.cpp": "#include \"render/Renderer.cpp\"\n"},
     "render/loops/Avx2.cpp:1: render/loops/ includes render/Renderer.cpp"),
    ("the renderer reaches the parameters, a sideways step",
     {"render/Ops.cpp": "#include \"model/Polygon.h\"\n#include \"params/Readers.cpp\"\n"},
     "render/Ops.cpp:2: render/ includes params/Readers.cpp"),
    ("up by a relative path", {"model/Scale.cpp": "#include \"../render/Renderer.cpp\"\n"},
     "model/Scale.cpp:1: model/ includes render/Renderer.cpp"),
    ("a folder that is no layer", {"misc/Thing.cpp": "#include \"host/HostApi.h\"\n"},
     "misc/Thing.cpp: in no layer"),
]


def main():
    failures = []
    code, err = run(tree(GOOD))
    if code != 0:
        failures.append(f"a tree that keeps to the layers failed: {err}")
    for what, extra, expected in CASES:
        code, err = run(tree({**GOOD, **extra}))
        if code != 1 or expected not in err:
            failures.append(f"{what}: exit {code}, expected 1 and {expected!r} in:\n{err}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
