#!/usr/bin/python3
"""Shows that check_pe.py fails on each fault it is meant to catch.

Builds tiny stand-in DLLs with the cross toolchain, one per fault, and runs the
checker on each: the sound one must pass, every faulty one must fail with the
expected message. Prints "N passed, M failed"; exits 1 on any failure.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_pe  # noqa: E402

CXX = "x86_64-w64-mingw32-g++-posix"
WINDRES = "x86_64-w64-mingw32-windres"

SOURCE = """
#include <string>
#define EXPORT extern "C" __declspec(dllexport)
EXPORT int EffectMain(int n) { return static_cast<int>(std::string(n, 'x').size()); }
EXPORT int PluginDataEntryFunction2(int n) { return n + 1; }
%s
"""
EXTRA_EXPORT = 'EXPORT int Helper(int n) { return n; }'


def good_pipl():
    return check_pe.expected_pipl()


def flipped_glo():
    # eGLO's data is the ninth property; change one bit of its flags.
    blob = bytearray(good_pipl())
    at = blob.find(b"OLGe") + 12
    blob[at] ^= 0x01
    return bytes(blob)


# What module-probe prints for a module that agrees with the property list.
AGREEING = {
    "name": "Corvane", "match_name": "Ostrel Corvane", "category": "Ostrel",
    "entry_point": "EffectMain", "entry_point_found": "1",
    "support_url": check_pe.SUPPORT_URL, "my_version": "0x00080620",
    "out_flags": "0x06000000", "out_flags2": "0x08081400",
}

# name, extra source, rc text, windres language, link flags, output name, pipl bytes,
# words the checker must print (None: must pass)
CASES = [
    ("sound module", "", '16000 PIPL "pipl.bin"', "409", ["-static"], "Corvane.aex",
     good_pipl(), None),
    ("third export", EXTRA_EXPORT, '16000 PIPL "pipl.bin"', "409", ["-static"], "Corvane.aex",
     good_pipl(), "exports are"),
    ("libstdc++ DLL imported", "", '16000 PIPL "pipl.bin"', "409", [], "Corvane.aex",
     good_pipl(), "not part of Windows"),
    ("other module name", "", '16000 PIPL "pipl.bin"', "409", ["-static"], "Other.aex",
     good_pipl(), "names the module"),
    ("German resource", "", '16000 PIPL "pipl.bin"', "407", ["-static"], "Corvane.aex",
     good_pipl(), "PIPL languages"),
    ("wrong resource ID", "", '16001 PIPL "pipl.bin"', "409", ["-static"], "Corvane.aex",
     good_pipl(), "PIPL resource IDs"),
    ("flag bit flipped", "", '16000 PIPL "pipl.bin"', "409", ["-static"], "Corvane.aex",
     flipped_glo(), "property 9 (eGLO) data"),
    ("truncated list", "", '16000 PIPL "pipl.bin"', "409", ["-static"], "Corvane.aex",
     good_pipl()[:100], "malformed"),
]


# name, what global setup reports, words the checker must print (None: must pass)
DESCRIBE_CASES = [
    ("module agrees", AGREEING, None),
    ("global setup reports other flags", dict(AGREEING, out_flags2="0x08081000"),
     "PIPL eGL2"),
    ("global setup reports another version", dict(AGREEING, my_version="0x00080621"),
     "PIPL eVER"),
]


def build(tmp, extra, rc, lang, flags, out_name, pipl):
    with open(os.path.join(tmp, "pipl.bin"), "wb") as f:
        f.write(pipl)
    with open(os.path.join(tmp, "m.rc"), "w") as f:
        f.write(rc + "\n")
    with open(os.path.join(tmp, "m.cpp"), "w") as f:
        f.write(SOURCE % extra)
    subprocess.run([WINDRES, "-l", lang, "m.rc", "-O", "coff", "-o", "m.res"], cwd=tmp,
                   check=True)
    subprocess.run([CXX, "-O1", "-shared", "m.cpp", "m.res", "-o", out_name,
                    "-Wl,--no-insert-timestamp"] + flags, cwd=tmp, check=True)
    return os.path.join(tmp, out_name)


def check(name, dll, words, describe=None, folder=None):
    """Runs the checker on dll; True when it passes or fails as the case expects."""
    args = [sys.executable, os.path.join(HERE, "check_pe.py"), dll]
    if describe is not None:
        path = os.path.join(folder, "describe.txt")
        with open(path, "w") as f:
            f.writelines("%s=%s\n" % kv for kv in describe.items())
        args += ["--describe", path]
    r = subprocess.run(args, capture_output=True, text=True)
    ok = r.returncode == 0 if words is None else (r.returncode != 0 and words in r.stdout)
    if not ok:
        print("FAIL checker on %s: exit %d, output:\n%s" % (name, r.returncode, r.stdout))
    return ok


def main():
    results = []
    for i, (name, extra, rc, lang, flags, out_name, pipl, words) in enumerate(CASES):
        with tempfile.TemporaryDirectory(prefix="corvane-pe-") as tmp:
            dll = build(tmp, extra, rc, lang, flags, out_name, pipl)
            results.append(check(name, dll, words))
            # The sound module (the first case) also meets each global setup report.
            if i == 0:
                for d_name, describe, d_words in DESCRIBE_CASES:
                    results.append(check(d_name, dll, d_words, describe, tmp))
    passed = sum(results)
    failed = len(results) - passed
    print("PE checker faults: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
