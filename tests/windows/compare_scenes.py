#!/usr/bin/python3
"""Compares the frames two builds of the module render from module-probe's scenes.

    compare_scenes.py TITLE REF_NAME REF_FILE OTHER_NAME OTHER_FILE

Each file holds the lines of one "module-probe scenes" run. Every scene, depth
and render path must have rendered on both without error, drawn something on
the reference and given the same pixels (hash). Prints one FAIL line per
frame that does not, then "TITLE: N passed, M failed"; exits 1 on any failure.
"""

import sys


def frames(path):
    out = {}
    for line in open(path):
        f = dict(kv.split("=", 1) for kv in line.split())
        out[(f["scene"], f["depth"], f["path"])] = f
    return out


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    title, ref_name, ref_file, other_name, other_file = sys.argv[1:]
    ref, other = frames(ref_file), frames(other_file)
    passed = failed = 0
    if not ref:
        print("FAIL the %s probe rendered nothing" % ref_name)
        failed += 1
    for key in sorted(set(ref) | set(other)):
        a, b = ref.get(key), other.get(key)
        name = "%s %s-bit %s" % key
        if a is None or b is None:
            why = "only rendered on " + (other_name if a is None else ref_name)
        elif a["err"] != "0" or b["err"] != "0":
            why = "render error %s on %s, %s on %s" % (a["err"], ref_name, b["err"], other_name)
        elif a["changed"] != "1":
            why = "the scene drew nothing, so it shows nothing"
        elif a["hash"] != b["hash"]:
            why = "frames differ (hash %s on %s, %s on %s)" % (a["hash"], ref_name, b["hash"],
                                                              other_name)
        else:
            passed += 1
            continue
        failed += 1
        print("FAIL pixels, %s: %s" % (name, why))
    print("%s: %d passed, %d failed" % (title, passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
