#!/usr/bin/python3
"""Renders every picture of the user guide with corvane-render, through the
real module, from the scenes in this folder.

    make.py --render CORVANE_RENDER [--out FOLDER] [--html PAGE]

pictures.txt names each picture and the corvane-render arguments that make it
(the scene first; paths are relative to this folder). Pictures go to FOLDER
(default: this folder, where the guide takes them from). Also checks that the
guide and this folder agree: every picture the guide shows is made here and
every one made here is shown; every corvane-render command the guide prints is
the one that makes its picture; each picture is a PNG under 200 KB, all of them
under 4 MB; the generated scene many-vertices.json is up to date (rewritten
when FOLDER is this folder). With --html, also writes the guide's HTML page.

Prints a line per picture and "N passed, M failed"; exits 1 on any failure.
"""

import argparse
import json
import math
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GUIDE = os.path.join(ROOT, "docs", "user-guide.md")
MANIFEST = os.path.join(HERE, "pictures.txt")
sys.path.insert(0, os.path.join(ROOT, "cmake", "package"))
import guide_html  # noqa: E402  (the page, and which pictures the guide shows)
MAX_PICTURE = 200 * 1024
MAX_TOTAL = 4 * 1024 * 1024
PREFIX = "docs/guide/"  # how the guide names this folder in its commands


def read_manifest():
    """[(picture, [arguments])] in file order."""
    out = []
    with open(MANIFEST, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = shlex.split(line)
            if len(words) < 2 or not words[0].endswith(".png"):
                sys.exit("%s:%d: expected a picture name and the scene" % (MANIFEST, number))
            out.append((words[0], words[1:]))
    return out


def many_vertices_scene():
    """A round mask of 1,100 vertices: 1,024 along its upper half, 76 along the
    lower half. The smart render keeps the first 1,024, a half disc."""
    cx, cy, r = 96.0, 97.0, 46.0
    points = []
    for k in range(1024):  # from the left, over the top, to the right
        a = math.pi + math.pi * k / 1024
        points.append([round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)])
    for k in range(76):  # from the right, under the bottom, back to the left
        a = math.pi * k / 76
        points.append([round(cx + r * math.cos(a), 2), round(cy + r * math.sin(a), 2)])
    scene = {
        "layer": {"pattern": "demo", "width": 480, "height": 270},
        "masks": {"Round, 1100 vertices": {"vertices": points}},
        "controls": {"Region 1 Mask": "Round, 1100 vertices", "Region 1 Position": [0, 125]},
    }
    # One vertex a line.
    return json.dumps(scene, separators=(", ", ": ")).replace("], [", "],\n  [") + "\n"


def guide_commands(text):
    """{picture: [arguments]} for every corvane-render command the guide prints."""
    out = {}
    for line in text.split("\n"):
        line = line.strip()
        if not line.startswith("corvane-render " + PREFIX):
            continue
        words = shlex.split(line)[1:]
        if "-o" not in words:
            continue
        at = words.index("-o")
        picture = os.path.basename(words[at + 1])
        args = words[:at] + words[at + 2:]
        args[0] = args[0][len(PREFIX):]
        out[picture] = args
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--render", required=True, help="the corvane-render program")
    ap.add_argument("--out", default=HERE)
    ap.add_argument("--html", help="also write the guide's HTML page here")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    render = os.path.abspath(args.render)
    os.makedirs(out, exist_ok=True)
    failures = []
    passed = 0

    generated = os.path.join(HERE, "many-vertices.json")
    text = many_vertices_scene()
    have = open(generated, encoding="utf-8").read() if os.path.exists(generated) else None
    if have != text:
        if out == HERE:
            with open(generated, "w", encoding="utf-8") as f:
                f.write(text)
        else:
            failures.append("many-vertices.json is not what make.py generates: run ./x guide")

    manifest = read_manifest()
    with open(GUIDE, encoding="utf-8") as f:
        guide = f.read()
    shown = guide_html.pictures(guide)
    made = [p for p, _ in manifest]
    for p in sorted(set(shown) - set(made)):
        failures.append("the guide shows %s, which pictures.txt does not make" % p)
    for p in sorted(set(made) - set(shown)):
        failures.append("pictures.txt makes %s, which the guide does not show" % p)
    printed = guide_commands(guide)
    recipes = dict(manifest)
    for picture, command in sorted(printed.items()):
        if recipes.get(picture) != command:
            failures.append("the guide's command for %s is not the one in pictures.txt" % picture)

    total = 0
    for picture, words in manifest:
        target = os.path.join(out, picture)
        command = [render] + words + ["-o", target, "--quiet", "--jobs", "1"]
        run = subprocess.run(command, cwd=HERE, capture_output=True, text=True)
        problem = None
        if run.returncode != 0:
            problem = "exit code %d: %s" % (run.returncode, run.stderr.strip())
        elif not os.path.isfile(target):
            problem = "no picture written"
        else:
            with open(target, "rb") as f:
                head = f.read(8)
            size = os.path.getsize(target)
            total += size
            if head != b"\x89PNG\r\n\x1a\n":
                problem = "not a PNG"
            elif size > MAX_PICTURE:
                problem = "%d KB, over 200 KB" % (size // 1024)
        if problem:
            failures.append("%s: %s" % (picture, problem))
        else:
            passed += 1
            print("guide picture %s (%d KB)" % (picture, os.path.getsize(target) // 1024))
    if total > MAX_TOTAL:
        failures.append("the pictures take %d KB, over 4 MB in all" % (total // 1024))

    if args.html:
        try:
            data = guide_html.make_html(GUIDE, out)
            os.makedirs(os.path.dirname(os.path.abspath(args.html)), exist_ok=True)
            with open(args.html, "wb") as f:
                f.write(data)
            print("guide page %s (%d KB)" % (args.html, len(data) // 1024))
        except OSError as e:
            failures.append("the guide's HTML page: %s" % e)

    for f in failures:
        print("FAIL " + f)
    print("Guide pictures: %d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
