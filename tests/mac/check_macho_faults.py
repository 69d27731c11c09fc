#!/usr/bin/python3
"""Shows that check_macho.py fails on each fault it is meant to catch.

    check_macho_faults.py Corvane.plugin

Copies the built bundle once per case, damages the copy in one way (a header
field, a load command, a name, a code page, a file) and runs the checker on
it: the untouched copy must pass, every damaged one must fail with the
expected message. Prints "N passed, M failed"; exits 1 on any failure.
"""

import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_macho as cm  # noqa: E402

EXE = "Contents/MacOS/" + cm.EXECUTABLE


def slice_at(data, cpu):
    """(offset, parsed slice) of one architecture in the universal file."""
    for cputype, _, off, size, _ in cm.fat_slices(bytes(data)):
        if cputype == cpu:
            return off, cm.Slice(bytes(data[off:off + size]))
    raise KeyError(cpu)


def load_command(data, off, wanted):
    """Offset of the first load command `wanted` in the slice at off."""
    ncmds = struct.unpack_from("<I", data, off + 16)[0]
    pos = off + 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, pos)
        if cmd == wanted:
            return pos
        pos += size
    raise KeyError(wanted)


def replace_in_slice(data, cpu, old, new):
    assert len(old) == len(new)
    off, s = slice_at(data, cpu)
    end = off + len(s.data)
    at = data.find(old, off, end)
    assert at >= 0, old
    while 0 <= at < end:
        data[at:at + len(old)] = new
        at = data.find(old, at + 1, end)


def section_header(data, cpu, name):
    off, _ = slice_at(data, cpu)
    at = data.find(name.encode().ljust(16, b"\0") + b"__TEXT", off, off + 8192)
    assert at >= 0, name
    return at


# Each fault edits the executable's bytes (bytearray) or the bundle folder.
def as_dylib(data):
    off, _ = slice_at(data, cm.CPU_ARM64)
    struct.pack_into("<I", data, off + 12, 6)  # MH_DYLIB


def export_renamed(data):
    replace_in_slice(data, cm.CPU_X86_64, b"PluginDataEntryFunction2\0",
                     b"PluginDataEntryFunctionX\0")


def other_library(data):
    replace_in_slice(data, cm.CPU_X86_64, b"/usr/lib/libc++.1.dylib", b"/usr/lib/libc++.2.dylib")


def import_not_stubbed(data):
    replace_in_slice(data, cm.CPU_X86_64, b"_strnlen\0", b"_strnlex\0")


def pipl_not_empty(data):
    struct.pack_into("<Q", data, section_header(data, cm.CPU_X86_64, "__pipl") + 40, 4)


def pipl_missing(data):
    at = section_header(data, cm.CPU_ARM64, "__pipl")
    data[at:at + 6] = b"__pipx"


def newer_minimum(data):
    off, _ = slice_at(data, cm.CPU_ARM64)
    struct.pack_into("<I", data, load_command(data, off, cm.LC_BUILD_VERSION) + 12, 12 << 16)


def code_changed(data):
    off, s = slice_at(data, cm.CPU_ARM64)
    text = [o for seg, sect, size, o in s.sections if sect == "__text"][0]
    data[off + text + 8] ^= 0x01


def fused_multiply_add(data):
    # The first scalar double multiply (FMUL Dd, Dn, Dm) becomes FMADD Dd, Dn, Dm, Dd.
    off, s = slice_at(data, cm.CPU_ARM64)
    text, size = [(o, n) for seg, sect, n, o in s.sections if sect == "__text"][0]
    for at in range(off + text, off + text + size, 4):
        word = struct.unpack_from("<I", data, at)[0]
        if word & 0xFFE0FC00 == 0x1E600800:
            rd, rn, rm = word & 31, (word >> 5) & 31, (word >> 16) & 31
            struct.pack_into("<I", data, at, 0x1F400000 | rm << 16 | rd << 10 | rn << 5 | rd)
            return
    raise AssertionError("no fmul in the arm64 code")


def thin(bundle):
    exe = os.path.join(bundle, EXE)
    subprocess.run([cm.LLVM + "/llvm-lipo", exe, "-thin", "x86_64", "-output", exe + ".thin"],
                   check=True)
    os.replace(exe + ".thin", exe)


def plist_edit(key, value):
    def edit(bundle):
        path = os.path.join(bundle, "Contents/Info.plist")
        with open(path, "rb") as f:
            plist = plistlib.load(f)
        plist[key] = value
        with open(path, "wb") as f:
            plistlib.dump(plist, f)
    return edit


def pkginfo_wrong(bundle):
    with open(os.path.join(bundle, "Contents/PkgInfo"), "wb") as f:
        f.write(b"BNDL????")


def stray_file(bundle):
    os.makedirs(os.path.join(bundle, "Contents/Resources"))
    open(os.path.join(bundle, "Contents/Resources/notes.txt"), "w").close()


def not_executable(bundle):
    os.chmod(os.path.join(bundle, EXE), 0o644)


AGREEING = {"my_version": "0x00080620"}

# name, edit of the executable's bytes, edit of the bundle folder, global setup's
# report, words the checker must print (None: must pass)
CASES = [
    ("sound bundle", None, None, AGREEING, None),
    ("a dylib, not a bundle", as_dylib, None, None, "not MH_BUNDLE"),
    ("an export renamed", export_renamed, None, None, "exports are"),
    ("another C++ library", other_library, None, None, "only"),
    ("an import no stub lists", import_not_stubbed, None, None, "not in the stubs"),
    ("__pipl with content", pipl_not_empty, None, None, "__pipl sections"),
    ("no __pipl section", pipl_missing, None, None, "__pipl sections"),
    ("arm64 for macOS 12", newer_minimum, None, None, "minimum OS"),
    ("code changed after signing", code_changed, None, None, "page hashes"),
    ("a fused multiply-add", fused_multiply_add, None, None, "fused multiply-add"),
    ("x86-64 slice only", None, thin, None, "not a universal"),
    ("other package type", None, plist_edit("CFBundlePackageType", "BNDL"), None,
     "CFBundlePackageType"),
    ("plist minimum above the slice's", None,
     plist_edit("LSMinimumSystemVersionByArchitecture", {"arm64": "12.0", "x86_64": "10.13"}),
     None, "Info.plist's minimum"),
    ("wrong PkgInfo", None, pkginfo_wrong, None, "PkgInfo is"),
    ("a stray file", None, stray_file, None, "bundle files are"),
    ("executable bit missing", None, not_executable, None, "not executable"),
    ("global setup reports another version", None, None, {"my_version": "0x00088620"},
     "global setup reports 1.1.0"),
]


def run_case(source, case):
    """True when the checker passes or fails on the case as it should."""
    name, edit_bytes, edit_bundle, describe, words = case
    with tempfile.TemporaryDirectory(prefix="corvane-macho-") as tmp:
        bundle = os.path.join(tmp, "Corvane.plugin")
        shutil.copytree(source, bundle)
        if edit_bytes:
            path = os.path.join(bundle, EXE)
            data = bytearray(open(path, "rb").read())
            edit_bytes(data)
            with open(path, "wb") as f:
                f.write(data)
        if edit_bundle:
            edit_bundle(bundle)
        args = [sys.executable, os.path.join(HERE, "check_macho.py"), bundle]
        if describe:
            with open(os.path.join(tmp, "describe.txt"), "w") as f:
                f.writelines("%s=%s\n" % kv for kv in describe.items())
            args += ["--describe", os.path.join(tmp, "describe.txt")]
        r = subprocess.run(args, capture_output=True, text=True)
    ok = r.returncode == 0 if words is None else (r.returncode != 0 and words in r.stdout)
    if not ok:
        print("FAIL checker on %s: exit %d, output:\n%s%s" %
              (name, r.returncode, r.stdout, r.stderr))
    return ok


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # The cases are independent; each mostly waits for the llvm tools.
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        results = list(pool.map(lambda case: run_case(sys.argv[1], case), CASES))
    passed = sum(results)
    print("Mach-O checker faults: %d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
