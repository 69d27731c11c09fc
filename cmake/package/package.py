#!/usr/bin/python3
"""Puts the two builds of the module and the install note into one archive.

    package.py --aex Corvane.aex --plugin Corvane.plugin --out DIR

Writes DIR/Corvane-<version>.zip, the version taken from the bundle's
Info.plist (which the build takes from resources/EffectInfo.h, like the
property list). Everything sits in one folder, Corvane-<version>/: INSTALL.txt,
the user guide (user-guide.html, one page with its pictures inside;
user-guide.md with the pictures it shows in guide/), Corvane.aex and
Corvane.plugin. The archive is byte-reproducible: entries in a
fixed order, fixed permissions (the bundle's executable 0755, the rest 0644,
folders 0755), and every time stamp the same: SOURCE_DATE_EPOCH if set, else
the time of the last commit, else 1980-01-01. Prints the archive's path.
"""

import argparse
import os
import plistlib
import subprocess
import sys
import tempfile
import time
import zipfile

import guide_html

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EPOCH_1980 = 315532800


def stamp():
    """The archive's time stamp, as zip's (year, month, day, hour, minute, second)."""
    seconds = os.environ.get("SOURCE_DATE_EPOCH")
    if seconds is None:
        r = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                           capture_output=True, text=True)
        seconds = r.stdout.strip() if r.returncode == 0 else ""
    seconds = max(int(seconds) if seconds.isdigit() else 0, EPOCH_1980)
    return time.gmtime(seconds)[:6]


def guide_entries(top):
    """The user guide: the HTML page, the Markdown and the pictures it shows."""
    with open(guide_html.GUIDE, "rb") as f:
        source = f.read()
    out = [(top + "/user-guide.html", guide_html.make_html(), 0o644),
           (top + "/user-guide.md", source, 0o644), (top + "/guide/", None, 0o755)]
    folder = os.path.dirname(guide_html.GUIDE)
    for name in sorted(set(guide_html.pictures(source.decode("utf-8")))):
        with open(os.path.join(folder, "guide", name), "rb") as f:
            out.append((top + "/guide/" + name, f.read(), 0o644))
    return out


def entries(aex, plugin, top, note):
    """(name in the archive, bytes or None for a folder, mode), in archive order."""
    out = [(top + "/", None, 0o755), (top + "/INSTALL.txt", note, 0o644)]
    out += guide_entries(top)
    with open(aex, "rb") as f:
        out.append((top + "/Corvane.aex", f.read(), 0o644))
    base = os.path.basename(os.path.normpath(plugin))
    for folder, dirs, files in os.walk(plugin):
        dirs.sort()
        rel = os.path.relpath(folder, plugin)
        prefix = "%s/%s/" % (top, base) + ("" if rel == "." else rel + "/")
        out.append((prefix, None, 0o755))
        for name in sorted(files):
            path = os.path.join(folder, name)
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            with open(path, "rb") as f:
                out.append((prefix + name, f.read(), mode))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--aex", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    for path, what in ((args.aex, "file"), (args.plugin, "folder")):
        if not (os.path.isfile(path) if what == "file" else os.path.isdir(path)):
            sys.exit("package: no %s %s; build it first" % (what, path))
    with open(os.path.join(args.plugin, "Contents/Info.plist"), "rb") as f:
        version = plistlib.load(f)["CFBundleShortVersionString"]
    top = "Corvane-" + version
    with open(os.path.join(HERE, "INSTALL.txt")) as f:
        note = f.read().replace("{version}", version).encode()

    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, top + ".zip")
    when = stamp()
    fd, tmp = tempfile.mkstemp(prefix=".%s." % top, suffix=".zip", dir=args.out)
    try:
        with os.fdopen(fd, "wb") as f, zipfile.ZipFile(f, "w") as z:
            for name, data, mode in entries(args.aex, args.plugin, top, note):
                info = zipfile.ZipInfo(name, when)
                info.create_system = 3  # Unix, so the permissions below count
                info.external_attr = (mode | (0o040000 if data is None else 0o100000)) << 16
                if data is None:
                    info.external_attr |= 0x10  # MS-DOS folder flag
                    z.writestr(info, b"")
                else:
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, data, compresslevel=9)
        os.chmod(tmp, 0o644)
        os.replace(tmp, target)
    except BaseException:
        os.unlink(tmp)
        raise
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
