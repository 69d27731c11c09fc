#!/usr/bin/python3
"""Checks the release archive that ./x package writes against the builds it packs.

    check_package.py ARCHIVE --aex Corvane.aex --plugin Corvane.plugin

The archive's name carries the bundle's version; it holds exactly
Corvane-<version>/ with INSTALL.txt, the user guide (user-guide.html as
guide_html.py sets it, with no reference outside the page; user-guide.md as in
docs/ and the pictures it shows in guide/), Corvane.aex and Corvane.plugin, each
file byte for byte the built one, with Unix permissions (the bundle's executable
runnable) and one time stamp throughout; the install note names the version,
both modules, and how to clear the quarantine flag or sign the bundle; and the
bundle unpacked from the archive passes check_macho.py.

--faults: damages a copy of the archive in several ways and shows that each
is caught (the untouched copy passes).

Prints one line per problem and "N passed, M failed"; exits 1 on any failure.
"""

import argparse
import os
import plistlib
import re
import stat
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "cmake", "package"))
import guide_html  # noqa: E402

NOTE_MUST_NAME = ["Corvane.aex", "Corvane.plugin", "xattr -dr com.apple.quarantine",
                  "codesign --force --sign", "Plug-ins", "user-guide.html"]


def expected_files(aex, plugin, top):
    """{name in the archive: (bytes, mode)} for the files; folders are derived."""
    out = {top + "/Corvane.aex": (open(aex, "rb").read(), 0o644)}
    source = open(guide_html.GUIDE, "rb").read()
    out[top + "/user-guide.md"] = (source, 0o644)
    out[top + "/user-guide.html"] = (guide_html.make_html(), 0o644)
    folder = os.path.join(os.path.dirname(guide_html.GUIDE), "guide")
    for name in guide_html.pictures(source.decode("utf-8")):
        out[top + "/guide/" + name] = (open(os.path.join(folder, name), "rb").read(), 0o644)
    for folder, _, files in os.walk(plugin):
        rel = os.path.relpath(folder, plugin)
        for name in files:
            path = os.path.join(folder, name)
            inner = os.path.normpath(os.path.join("Corvane.plugin", rel, name))
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            out["%s/%s" % (top, inner)] = (open(path, "rb").read(), mode)
    return out


def problems(archive, aex, plugin):
    """Everything wrong with the archive; [] when it is sound."""
    found = []
    with open(os.path.join(plugin, "Contents/Info.plist"), "rb") as f:
        version = plistlib.load(f)["CFBundleShortVersionString"]
    top = "Corvane-" + version
    if os.path.basename(archive) != top + ".zip":
        found.append("archive named %s, expected %s.zip" % (os.path.basename(archive), top))
    try:
        z = zipfile.ZipFile(archive)
    except zipfile.BadZipFile as e:
        return found + ["not a zip archive: %s" % e]
    with z:
        bad = z.testzip()
        if bad:
            found.append("%s does not match its checksum" % bad)
        infos = {i.filename: i for i in z.infolist()}
        files = expected_files(aex, plugin, top)
        folders = {top + "/"}
        for name in files:
            parts = name.split("/")[:-1]
            folders.update("/".join(parts[:k]) + "/" for k in range(1, len(parts) + 1))
        wanted = set(files) | folders | {top + "/INSTALL.txt"}
        if set(infos) != wanted:
            found.append("entries differ: extra %s, missing %s" %
                         (sorted(set(infos) - wanted), sorted(wanted - set(infos))))
        for name, (data, mode) in sorted(files.items()):
            if name in infos and z.read(name) != data:
                found.append("%s is not the built file" % name)
        for name, info in sorted(infos.items()):
            want = (files[name][1] if name in files else 0o755 if name.endswith("/")
                    else 0o644)
            have = (info.external_attr >> 16) & 0o7777
            kind = stat.S_IFMT(info.external_attr >> 16)
            if info.create_system != 3 or have != want or \
                    kind != (stat.S_IFDIR if name.endswith("/") else stat.S_IFREG):
                found.append("%s has permissions %o (system %d), expected %o" %
                             (name, have, info.create_system, want))
        page = top + "/user-guide.html"
        if page in infos:
            text = z.read(page).decode("utf-8", "replace")
            outside = re.findall(r'(?:src|href)="(?!data:|#)([^"]+)"', text)
            if outside:
                found.append("user-guide.html refers outside itself: %s" % outside[:3])
        stamps = {i.date_time for i in infos.values()}
        if len(stamps) != 1:
            found.append("entries carry %d different time stamps" % len(stamps))
        note = z.read(top + "/INSTALL.txt").decode() if top + "/INSTALL.txt" in infos else ""
        missing = [w for w in ["Corvane " + version] + NOTE_MUST_NAME if w not in note]
        if missing:
            found.append("INSTALL.txt does not name %s" % ", ".join(missing))

        # The bundle as a user unpacks it, permissions included.
        with tempfile.TemporaryDirectory(prefix="corvane-pkg-") as tmp:
            for info in infos.values():
                if info.filename.startswith(top + "/Corvane.plugin/"):
                    path = z.extract(info, tmp)
                    os.chmod(path, (info.external_attr >> 16) & 0o7777 or 0o644)
            r = subprocess.run([sys.executable, os.path.join(HERE, "check_macho.py"),
                                os.path.join(tmp, top, "Corvane.plugin"),
                                "--label", "unpacked bundle"], capture_output=True, text=True)
            if r.returncode != 0:
                found.append("the unpacked bundle fails its checks:\n" + r.stdout.strip())
    return found


def rewrite(source, target, change):
    """Copies the archive entry by entry, letting change(info, data) alter or drop each."""
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(target, "w") as out:
        for info in z.infolist():
            data = z.read(info)
            changed = change(info, data)
            if changed is not None:
                out.writestr(*changed)


def exec_bit_lost(info, data):
    if info.filename.endswith("MacOS/Corvane"):
        info.external_attr = (0o100644 << 16)
    return info, data


def other_aex(info, data):
    return info, (data[:-1] + b"\x01" if info.filename.endswith(".aex") else data)


def note_dropped(info, data):
    return None if info.filename.endswith("INSTALL.txt") else (info, data)


def page_links_out(info, data):
    if info.filename.endswith("user-guide.html"):
        data = data.replace(b'src="data:image/png;base64,', b'src="guide/x.png" alt="', 1)
    return info, data


def stamp_moved(info, data):
    if info.filename.endswith("PkgInfo"):
        info.date_time = (2001, 2, 3, 4, 5, 6)
    return info, data


# name, change to each entry, archive name (None: the same), words expected (None: sound)
FAULTS = [
    ("untouched copy", lambda i, d: (i, d), None, None),
    ("executable bit lost", exec_bit_lost, None, "permissions 644"),
    ("another Corvane.aex", other_aex, None, "Corvane.aex is not the built file"),
    ("no install note", note_dropped, None, "missing"),
    ("one time stamp moved", stamp_moved, None, "different time stamps"),
    ("guide page with an outside picture", page_links_out, None, "refers outside itself"),
    ("unversioned name", lambda i, d: (i, d), "Corvane.zip", "archive named"),
]


def run_faults(archive, aex, plugin):
    passed = failed = 0
    for name, change, rename, words in FAULTS:
        with tempfile.TemporaryDirectory(prefix="corvane-pkgfault-") as tmp:
            copy = os.path.join(tmp, rename or os.path.basename(archive))
            rewrite(archive, copy, change)
            found = problems(copy, aex, plugin)
            ok = not found if words is None else any(words in p for p in found)
            if ok:
                passed += 1
            else:
                failed += 1
                print("FAIL package checker on %s: %s" % (name, found or "no problem found"))
    print("Package checker faults: %d passed, %d failed" % (passed, failed))
    return failed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("archive")
    ap.add_argument("--aex", required=True)
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--faults", action="store_true")
    args = ap.parse_args()
    if args.faults:
        return 1 if run_faults(args.archive, args.aex, args.plugin) else 0
    found = problems(args.archive, args.aex, args.plugin)
    for p in found:
        print("FAIL " + p)
    print("Release package: %d passed, %d failed" % (0 if found else 1, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
