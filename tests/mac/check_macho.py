#!/usr/bin/python3
"""Reads the built macOS bundle back and checks what macOS and the host rely on.

    check_macho.py Corvane.plugin [--describe FILE] [--stubs DIR] [--label NAME]

The bundle's files and Info.plist; the executable's two slices (x86-64 for
macOS 10.13, arm64 for macOS 11), each an MH_BUNDLE that exports exactly the
two entry points, carries an empty __TEXT,__pipl section and links only
libSystem and libc++ (every imported symbol listed in our stubs, --stubs,
default cmake/macos/sysroot/usr/lib); the arm64 slice's ad-hoc code signature,
its page hashes recomputed; no fused multiply-add in either slice's code.
The Mach-O structures are parsed here and, where the llvm tools can show the
same fact (llvm-lipo, llvm-nm, llvm-objdump), their reading must agree.

--describe FILE: key=value lines from module-probe's "describe"; the bundle's
version must be the my_version that global setup reports.

Prints one line per failed check and a closing "N passed, M failed" line;
exits 1 if anything failed.
"""

import argparse
import hashlib
import os
import plistlib
import re
import stat
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests/windows"))
from check_pe import Checks  # noqa: E402  (pass/fail tally shared with the PE checker)
LLVM = "/usr/lib/llvm-16/bin"

EXPECTED_EXPORTS = {"_EffectMain", "_PluginDataEntryFunction2"}
SYSTEM_LIBRARIES = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libc++.1.dylib"}
EXECUTABLE = "Corvane"
BUNDLE_FILES = {"Contents/Info.plist", "Contents/PkgInfo", "Contents/MacOS/" + EXECUTABLE}
PLIST_FIXED = {
    "CFBundleExecutable": EXECUTABLE,
    "CFBundleName": EXECUTABLE,
    "CFBundleIdentifier": "com.ostrel.corvane",
    "CFBundlePackageType": "eFKT",
    "CFBundleSignature": "FXTC",
    "CFBundleInfoDictionaryVersion": "6.0",
}
PKGINFO = b"eFKTFXTC"

CPU_X86_64 = 0x01000007
CPU_ARM64 = 0x0100000C
# arch name: (cpu type, cpu subtype ALL, minimum macOS, code signature required)
SLICES = {
    "x86_64": (CPU_X86_64, 3, (10, 13, 0), False),
    "arm64": (CPU_ARM64, 0, (11, 0, 0), True),
}
# Fused multiply-adds would round differently from the separate operations
# the other builds do (-ffp-contract=off everywhere).
FUSED = {
    "x86_64": re.compile(r"\bvf(n)?m(add|sub)"),
    "arm64": re.compile(r"\bf(n)?m(add|sub)\b|\bfml[as]\b"),
}

MH_MAGIC_64 = 0xFEEDFACF
FAT_MAGIC = 0xCAFEBABE
MH_BUNDLE = 8
MH_NOUNDEFS, MH_DYLDLINK, MH_TWOLEVEL = 0x1, 0x4, 0x80
LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
LC_DYLD_INFO, LC_DYLD_INFO_ONLY = 0x22, 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
LC_RPATH = 0x8000001C
LOAD_DYLIB_COMMANDS = {
    0xC: "LC_LOAD_DYLIB", 0x80000018: "LC_LOAD_WEAK_DYLIB", 0x8000001F: "LC_REEXPORT_DYLIB",
    0x20: "LC_LAZY_LOAD_DYLIB", 0x80000023: "LC_LOAD_UPWARD_DYLIB",
}
PLATFORM_MACOS = 1
N_STAB, N_TYPE, N_EXT, N_PEXT = 0xE0, 0x0E, 0x01, 0x10
N_UNDF = 0x0
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2


def cstr(data, at=0):
    end = data.index(b"\0", at)
    return data[at:end].decode("utf-8", "replace")


def uleb(data, pos):
    result = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        result |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return result, pos


def version_text(packed):
    """A Mach-O version (xxxx.yy.zz nibbles) as a tuple."""
    return (packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF)


def fat_slices(data):
    """[(cputype, cpusubtype, offset, size, align)] of a universal file; raises if not one."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != FAT_MAGIC:
        raise ValueError("not a universal (fat) file: magic 0x%08x" % magic)
    return [struct.unpack_from(">iiIII", data, 8 + 20 * i) for i in range(count)]


class Slice:
    """One architecture's Mach-O image, parsed as far as the checks need."""

    def __init__(self, data):
        self.data = data
        (magic, self.cputype, self.cpusubtype, self.filetype, ncmds, _, self.flags,
         _) = struct.unpack_from("<IiiIIIII", data, 0)
        if magic != MH_MAGIC_64:
            raise ValueError("not a 64-bit Mach-O image: magic 0x%08x" % magic)
        self.sections = []  # (segment, section, size, offset)
        self.dylibs = []  # (command name, path), in load order
        self.rpaths = []
        self.min_versions = []  # (command, platform, minos)
        self.signature = None  # (dataoff, datasize)
        self.uuid = None
        self.trie = None  # (offset, size) of the export trie
        self.symtab = None
        pos = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, pos)
            body = data[pos:pos + size]
            if cmd == LC_SEGMENT_64:
                nsects = struct.unpack_from("<I", body, 64)[0]
                for i in range(nsects):
                    s = 72 + 80 * i
                    sect = body[s:s + 16].rstrip(b"\0").decode()
                    seg = body[s + 16:s + 32].rstrip(b"\0").decode()
                    size_, = struct.unpack_from("<Q", body, s + 40)
                    offset, = struct.unpack_from("<I", body, s + 48)
                    self.sections.append((seg, sect, size_, offset))
            elif cmd in LOAD_DYLIB_COMMANDS:
                name_at = struct.unpack_from("<I", body, 8)[0]
                self.dylibs.append((LOAD_DYLIB_COMMANDS[cmd], cstr(body, name_at)))
            elif cmd == LC_RPATH:
                self.rpaths.append(cstr(body, struct.unpack_from("<I", body, 8)[0]))
            elif cmd == LC_VERSION_MIN_MACOSX:
                version, _ = struct.unpack_from("<II", body, 8)
                self.min_versions.append(("LC_VERSION_MIN_MACOSX", PLATFORM_MACOS,
                                          version_text(version)))
            elif cmd == LC_BUILD_VERSION:
                platform, minos, _ = struct.unpack_from("<III", body, 8)
                self.min_versions.append(("LC_BUILD_VERSION", platform, version_text(minos)))
            elif cmd == LC_CODE_SIGNATURE:
                self.signature = struct.unpack_from("<II", body, 8)
            elif cmd == LC_UUID:
                self.uuid = body[8:24]
            elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
                self.trie = struct.unpack_from("<II", body, 40)
            elif cmd == LC_DYLD_EXPORTS_TRIE:
                self.trie = struct.unpack_from("<II", body, 8)
            elif cmd == LC_SYMTAB:
                self.symtab = struct.unpack_from("<IIII", body, 8)
            pos += size

    def exports(self):
        """Names in the export trie, which is what dlsym and the host look up."""
        if not self.trie or not self.trie[1]:
            return set()
        start, size = self.trie
        trie = self.data[start:start + size]
        names, pending = set(), [(0, "")]
        while pending:
            node, prefix = pending.pop()
            terminal, pos = uleb(trie, node)
            if terminal:
                names.add(prefix)
            pos += terminal
            children = trie[pos]
            pos += 1
            for _ in range(children):
                end = trie.index(b"\0", pos)
                label = trie[pos:end].decode()
                child, pos = uleb(trie, end + 1)
                pending.append((child, prefix + label))
        return names

    def symbols(self):
        """(external defined names, {undefined name: library ordinal}) from the symbol table."""
        defined, undefined = set(), {}
        if not self.symtab:
            return defined, undefined
        symoff, nsyms, stroff, _ = self.symtab
        for i in range(nsyms):
            strx, ntype, _, desc, _ = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * i)
            if ntype & N_STAB:
                continue
            name = cstr(self.data, stroff + strx)
            if ntype & N_TYPE == N_UNDF and ntype & N_EXT:
                undefined[name] = (desc >> 8) & 0xFF
            elif ntype & N_EXT and not ntype & N_PEXT:
                defined.add(name)
        return defined, undefined

    def signature_problems(self):
        """What is wrong with the embedded ad-hoc signature; [] when it is sound."""
        if not self.signature:
            return ["no LC_CODE_SIGNATURE"]
        dataoff, datasize = self.signature
        blob = self.data[dataoff:dataoff + datasize]
        magic, _, count = struct.unpack_from(">III", blob, 0)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            return ["signature magic 0x%08x" % magic]
        directories = []
        for i in range(count):
            _, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
            if struct.unpack_from(">I", blob, offset)[0] == CSMAGIC_CODEDIRECTORY:
                directories.append(offset)
        if not directories:
            return ["no code directory in the signature"]
        cd = directories[0]
        (_, _, _, flags, hash_offset, ident_offset, _, n_slots, code_limit, hash_size,
         hash_type, _, page_log) = struct.unpack_from(">IIIIIIIIIBBBB", blob, cd)
        problems = []
        if not flags & CS_ADHOC:
            problems.append("code directory not ad-hoc (flags 0x%x)" % flags)
        if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
            problems.append("hash type %d size %d, not SHA-256" % (hash_type, hash_size))
            return problems
        if code_limit != dataoff:
            problems.append("signature covers %d bytes, not the %d before it" %
                            (code_limit, dataoff))
        page = 1 << page_log
        if n_slots != (code_limit + page - 1) // page:
            problems.append("%d page hashes for %d bytes" % (n_slots, code_limit))
        bad = [i for i in range(n_slots)
               if hashlib.sha256(self.data[i * page:min((i + 1) * page, code_limit)]).digest()
               != blob[cd + hash_offset + 32 * i:cd + hash_offset + 32 * (i + 1)]]
        if bad:
            problems.append("page hashes do not match the code (pages %s)" %
                            ", ".join(map(str, bad[:5])))
        if cstr(blob, cd + ident_offset) != EXECUTABLE:
            problems.append("signed as %r" % cstr(blob, cd + ident_offset))
        return problems


def read_stubs(folder):
    """{install name: set of symbols} from the text stubs (.tbd) in folder."""
    stubs = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".tbd"):
            continue
        text = open(os.path.join(folder, name)).read()
        install = re.search(r"install-name:\s*'?([^'\s]+)'?", text).group(1)
        symbols = set()
        for block in re.findall(r"symbols:\s*\[([^\]]*)\]", text):
            symbols.update(s.strip() for s in block.split(",") if s.strip())
        stubs[install] = symbols
    return stubs


def run(args):
    """A tool's output; raises ValueError with its message when it refuses the file."""
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        raise ValueError("%s: %s" % (os.path.basename(args[0]), r.stderr.strip()))
    return r.stdout


def per_arch(text, header):
    """{arch: lines} of a tool's output for a universal file, split at its arch headers."""
    parts, lines = {}, None
    for line in text.splitlines():
        m = header.search(line)
        if m:
            lines = parts.setdefault(m.group(1), [])
        elif lines is not None:
            lines.append(line)
    return parts


class LlvmFacts:
    """The llvm tools' reading of one slice: exports and imports (llvm-nm), linked
    libraries, bindings and code (llvm-objdump)."""

    def __init__(self, nm_lines, objdump_lines):
        self.exports, self.imports = set(), {}
        for line in nm_lines:
            m = re.search(r"\(undefined\) external (\S+)(?: \(from (\S+)\))?", line)
            if m:
                self.imports[m.group(1)] = m.group(2)
            elif " external " in line and "non-external" not in line:
                self.exports.add(line.split()[-1])
        self.dylibs, self.bound, code = set(), {}, []
        for line in objdump_lines:
            cols = line.split()
            if line.startswith("\t/") and "(compatibility version" in line:
                self.dylibs.add(line.strip().split(" (")[0])
            elif len(cols) >= 5 and cols[0].startswith("__") and cols[2].startswith("0x"):
                # "segment section address [type addend] dylib symbol"
                self.bound[cols[-1]] = cols[-2]
            else:
                code.append(line)
        self.code = "\n".join(code)


def llvm_facts(path):
    """{arch: LlvmFacts} of a universal file, from one run of each tool."""
    nm = per_arch(run([LLVM + "/llvm-nm", "--arch=all", "-m", path]),
                  re.compile(r"\(for architecture (\w+)\):$"))
    od = per_arch(run([LLVM + "/llvm-objdump", "--macho", "--arch=all", "--dylibs-used",
                       "--bind", "--lazy-bind", "-d", "--no-show-raw-insn", path]),
                  re.compile(r"\(architecture (\w+)\):$"))
    return {arch: LlvmFacts(nm.get(arch, []), od.get(arch, [])) for arch in set(nm) | set(od)}


def describe_version(path):
    """major.minor.bug of the my_version that global setup reported."""
    values = dict(line.strip().split("=", 1) for line in open(path) if "=" in line)
    v = int(values["my_version"], 16)
    return "%d.%d.%d" % (v >> 19, (v >> 15) & 0xF, (v >> 11) & 0xF)


def check_bundle(bundle, stubs_dir, describe, c):
    files = set()
    for folder, _, names in os.walk(bundle):
        for n in names:
            files.add(os.path.relpath(os.path.join(folder, n), bundle))
    c.check(files == BUNDLE_FILES, "bundle files are %s, expected %s" %
            (sorted(files), sorted(BUNDLE_FILES)))
    exe = os.path.join(bundle, "Contents/MacOS", EXECUTABLE)
    if not os.path.isfile(exe):
        return
    c.check(os.stat(exe).st_mode & stat.S_IXUSR, "Contents/MacOS/%s is not executable" %
            EXECUTABLE)

    plist = {}
    try:
        with open(os.path.join(bundle, "Contents/Info.plist"), "rb") as f:
            plist = plistlib.load(f)
    except Exception as e:  # noqa: BLE001 - any parse failure is the finding
        c.check(False, "Info.plist does not parse: %s" % e)
    for key, value in PLIST_FIXED.items():
        c.check(plist.get(key) == value, "Info.plist %s is %r, expected %r" %
                (key, plist.get(key), value))
    short, long_ = plist.get("CFBundleShortVersionString"), plist.get("CFBundleVersion")
    c.check(isinstance(short, str) and re.fullmatch(r"\d+\.\d+\.\d+", short) and short == long_,
            "Info.plist versions %r and %r are not one major.minor.bug" % (short, long_))
    if describe:
        version = describe_version(describe)
        c.check(short == version, "Info.plist version %r, but global setup reports %s" %
                (short, version))
    try:
        pkginfo = open(os.path.join(bundle, "Contents/PkgInfo"), "rb").read()
    except OSError:
        pkginfo = None
    c.check(pkginfo == PKGINFO, "PkgInfo is %r, expected %r" % (pkginfo, PKGINFO))

    data = open(exe, "rb").read()
    try:
        fat = fat_slices(data)
    except ValueError as e:
        c.check(False, "executable: %s" % e)
        return
    by_cpu = {cpu: (sub, off, size, align) for cpu, sub, off, size, align in fat}
    try:
        lipo_archs = sorted(run([LLVM + "/llvm-lipo", "-archs", exe]).split())
    except ValueError as e:
        lipo_archs = str(e)
    c.check(len(fat) == 2 and lipo_archs == sorted(SLICES),
            "slices: %d in the fat header, llvm-lipo: %s; expected x86_64 and arm64" %
            (len(fat), lipo_archs))
    try:
        llvm = llvm_facts(exe)
    except ValueError as e:
        c.check(False, "the llvm tools refuse the executable: %s" % e)
        llvm = {}
    by_arch_min = plist.get("LSMinimumSystemVersionByArchitecture", {})
    stubs = read_stubs(stubs_dir)
    c.check(set(stubs) == SYSTEM_LIBRARIES, "stubs in %s are for %s" % (stubs_dir, sorted(stubs)))

    for arch, (cpu, subtype, minos, signed) in SLICES.items():
        if cpu not in by_cpu:
            continue
        sub, off, size, align = by_cpu[cpu]
        c.check(sub == subtype and off % (1 << align) == 0,
                "%s: CPU subtype %d (expected %d), offset %d at alignment 2^%d" %
                (arch, sub, subtype, off, align))
        try:
            s = Slice(data[off:off + size])
        except ValueError as e:
            c.check(False, "%s: %s" % (arch, e))
            continue
        c.check(s.cputype == cpu, "%s: header CPU type 0x%x" % (arch, s.cputype))
        c.check(s.filetype == MH_BUNDLE, "%s: filetype %d, not MH_BUNDLE" % (arch, s.filetype))
        want = MH_NOUNDEFS | MH_DYLDLINK | MH_TWOLEVEL
        c.check(s.flags & want == want, "%s: header flags 0x%x lack NOUNDEFS, DYLDLINK or "
                "TWOLEVEL" % (arch, s.flags))

        pipl = [(size_, off_) for seg, sect, size_, off_ in s.sections if sect == "__pipl"]
        in_text = [seg for seg, sect, _, _ in s.sections if sect == "__pipl"]
        c.check(len(pipl) == 1 and in_text == ["__TEXT"] and pipl[0][0] == 0,
                "%s: __pipl sections %s in segments %s, expected one of size 0 in __TEXT" %
                (arch, pipl, in_text))

        # Facts the llvm tools read too must come out the same from both readings.
        facts = llvm.get(arch)
        c.check(facts is not None, "%s: the llvm tools do not show this slice" % arch)
        trie = s.exports()
        defined, own_undefined = s.symbols()
        tool_exports = facts.exports if facts else EXPECTED_EXPORTS
        c.check(trie == EXPECTED_EXPORTS and defined == EXPECTED_EXPORTS and
                tool_exports == EXPECTED_EXPORTS,
                "%s: exports are %s (trie), %s (symbol table), %s (llvm-nm); expected %s" %
                (arch, sorted(trie), sorted(defined), sorted(tool_exports),
                 sorted(EXPECTED_EXPORTS)))

        paths = [p for _, p in s.dylibs]
        kinds = {k for k, _ in s.dylibs}
        tool_dylibs = facts.dylibs if facts else set(paths)
        c.check(set(paths) <= SYSTEM_LIBRARIES and len(paths) == len(set(paths)) and
                kinds == {"LC_LOAD_DYLIB"} and tool_dylibs == set(paths) and not s.rpaths,
                "%s: links %s (llvm-objdump: %s), rpaths %s; only %s allowed" %
                (arch, s.dylibs, sorted(tool_dylibs), s.rpaths, sorted(SYSTEM_LIBRARIES)))

        # Every imported symbol comes from the library whose stub lists it.
        wrong = []
        for name, ordinal in sorted(own_undefined.items()):
            lib = paths[ordinal - 1] if 0 < ordinal <= len(paths) else "ordinal %d" % ordinal
            if name not in stubs.get(lib, ()):
                wrong.append("%s from %s" % (name, lib))
        c.check(not wrong, "%s: imports not in the stubs of their library: %s" %
                (arch, ", ".join(wrong)))
        if facts:
            # llvm-nm and llvm-objdump name a library by its short name (libSystem).
            short = {os.path.basename(p).split(".")[0]: p for p in paths}
            own = {n: paths[o - 1] if 0 < o <= len(paths) else None
                   for n, o in own_undefined.items()}
            tool = {n: short.get(lib) for n, lib in facts.imports.items()}
            unbound = [n for n, lib in facts.bound.items() if own.get(n) != short.get(lib)]
            c.check(own == tool and not unbound,
                    "%s: the llvm tools read the imports otherwise: %s" %
                    (arch, sorted(set(own.items()) ^ set(tool.items())) + unbound))

        c.check(len(s.min_versions) == 1 and s.min_versions[0][1] == PLATFORM_MACOS and
                s.min_versions[0][2] == minos,
                "%s: minimum OS %s, expected macOS %s" % (arch, s.min_versions, minos))
        listed = by_arch_min.get(arch, "")
        c.check(tuple(int(x) for x in (listed + ".0.0").split(".")[:3]) == minos,
                "%s: Info.plist's minimum %r is not the slice's %s" % (arch, listed, minos))
        c.check(s.uuid is not None, "%s: no LC_UUID" % arch)

        if signed:
            problems = s.signature_problems()
            c.check(not problems, "%s: code signature: %s" % (arch, "; ".join(problems)))
        code = facts.code if facts else ""
        fused = sorted(set(m.group(0) for m in FUSED[arch].finditer(code)))
        c.check(facts and "ret" in code and not fused,
                "%s: fused multiply-add instructions in the code: %s" %
                (arch, ", ".join(fused) or "no disassembly"))
    c.check(plist.get("LSMinimumSystemVersion") == "%d.%d" % SLICES["x86_64"][2][:2],
            "Info.plist LSMinimumSystemVersion is %r" % plist.get("LSMinimumSystemVersion"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("bundle")
    ap.add_argument("--describe")
    ap.add_argument("--stubs", default=os.path.join(ROOT, "cmake/macos/sysroot/usr/lib"))
    ap.add_argument("--label", default="macOS bundle")
    args = ap.parse_args()
    c = Checks(args.label)
    try:
        check_bundle(args.bundle, args.stubs, args.describe, c)
    except (ValueError, IndexError, struct.error, subprocess.CalledProcessError) as e:
        c.check(False, "malformed bundle: %s" % e)
    print("%s: %d passed, %d failed" % (args.label, c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
