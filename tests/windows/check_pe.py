#!/usr/bin/python3
"""Reads the built Windows module back and checks what the host relies on.

    check_pe.py Corvane.aex [--describe FILE]... [--pipl-bin FILE] [--label NAME]

--describe FILE: key=value lines printed by module-probe's "describe" (the
description callback's arguments and what global setup reported), one file per
platform run; the property list must agree with each.
--pipl-bin FILE: the generator's bytes from the Linux build; must equal the resource.

Prints one line per failed check and a closing "N passed, M failed" line;
exits 1 if anything failed.
"""

import argparse
import struct
import sys

import pefile

# The property list as the host reads it, written out here on its own so the
# checker does not trust the generator. (key, kind, value); kinds:
#   fourcc  32-bit four-character code      pstr  Pascal string, padded
#   cstr    zero-terminated string, padded  u32   32-bit number
#   u16     16-bit number (length 2, then two zero bytes)
#   ver2    two 16-bit numbers, major then minor
SUPPORT_URL = "https://www.ostrel.com/corvane/support"
EXPECTED_PROPERTIES = [
    ("kind", "fourcc", "eFKT"),
    ("name", "pstr", "Corvane"),
    ("catg", "pstr", "Ostrel"),
    ("8664", "cstr", "EffectMain"),
    ("ePVR", "ver2", (2, 0)),
    ("eSVR", "ver2", (13, 28)),
    ("eVER", "u32", 0x00080620),
    ("eINF", "u16", 0),
    ("eGLO", "u32", 0x06000000),
    ("eGL2", "u32", 0x08081400),
    ("eMNA", "pstr", "Ostrel Corvane"),
    ("aeFL", "u32", 0),
    ("eURL", "pstr", SUPPORT_URL),
]
PIPL_TYPE = "PIPL"
PIPL_ID = 16000
PIPL_LANG = 1033  # English (United States): primary 9, sublanguage 1

EXPECTED_EXPORTS = {"EffectMain", "PluginDataEntryFunction2"}
MODULE_NAME = "Corvane.aex"

# DLLs every Windows installation has. Anything else (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll, ...) would have to ship beside
# the module and is refused.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll", "ucrtbase.dll",
    "ntdll.dll", "shell32.dll", "ole32.dll", "gdi32.dll", "bcrypt.dll", "ws2_32.dll",
}


def fourcc(code):
    """A four-character code as the 32-bit number the host compares, first char high."""
    assert len(code) == 4
    return struct.unpack(">I", code.encode("ascii"))[0]


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def expected_data(kind, value):
    """(length field, data bytes including padding) for one property."""
    if kind == "fourcc":
        data = struct.pack("<I", fourcc(value))
        return len(data), data
    if kind == "u32":
        data = struct.pack("<I", value)
        return len(data), data
    if kind == "u16":
        return 2, struct.pack("<H", value) + b"\0\0"
    if kind == "ver2":
        data = struct.pack("<HH", *value)
        return len(data), data
    if kind == "pstr":
        text = value.encode("latin-1")
        assert len(text) < 256
        data = pad4(bytes([len(text)]) + text)
        return len(data), data
    if kind == "cstr":
        data = pad4(value.encode("latin-1") + b"\0")
        return len(data), data
    raise ValueError(kind)


def expected_pipl():
    out = struct.pack("<HII", 1, 0, len(EXPECTED_PROPERTIES))
    for key, kind, value in EXPECTED_PROPERTIES:
        length, data = expected_data(kind, value)
        out += struct.pack("<IIII", fourcc("8BIM"), fourcc(key), 0, length) + data
    return out


def key_text(number):
    try:
        return struct.pack(">I", number).decode("ascii")
    except UnicodeDecodeError:
        return "0x%08x" % number


def parse_pipl(blob):
    """Splits a property list into its header and properties; raises on truncation."""
    if len(blob) < 10:
        raise ValueError("shorter than its 10-byte header (%d bytes)" % len(blob))
    word, version, count = struct.unpack_from("<HII", blob, 0)
    pos = 10
    props = []
    for i in range(count):
        if pos + 16 > len(blob):
            raise ValueError("property %d header runs past the end at byte %d" % (i + 1, pos))
        vendor, key, pid, length = struct.unpack_from("<IIII", blob, pos)
        pos += 16
        stored = length + (-length % 4)
        if pos + stored > len(blob):
            raise ValueError("property %d (%s) data runs past the end" % (i + 1, key_text(key)))
        props.append((vendor, key, pid, length, blob[pos:pos + stored]))
        pos += stored
    return word, version, count, props, blob[pos:]


class Checks:
    def __init__(self, label):
        self.label = label
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s: %s" % (self.label, what))
        return ok

    def close(self):
        print("%s: %d passed, %d failed" % (self.label, self.passed, self.failed))
        return self.failed == 0


def read_describe(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if "=" in line:
                k, v = line.split("=", 1)
                values[k] = v
    return values


def check_headers(c, pe):
    c.check(pe.FILE_HEADER.Machine == 0x8664,
            "machine is 0x%04x, not x64 (0x8664)" % pe.FILE_HEADER.Machine)
    c.check(pe.OPTIONAL_HEADER.Magic == 0x20B, "not a PE32+ image")
    c.check(pe.FILE_HEADER.Characteristics & 0x2000, "not marked as a DLL")
    c.check(pe.FILE_HEADER.TimeDateStamp == 0,
            "link timestamp 0x%x is set (the bytes change on every build)"
            % pe.FILE_HEADER.TimeDateStamp)


def check_exports(c, pe):
    exp = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if not c.check(exp is not None, "no export directory"):
        return
    name = exp.name.decode("ascii", "replace") if exp.name else ""
    c.check(name == MODULE_NAME, "export directory names the module %r, not %r"
            % (name, MODULE_NAME))
    names = [s.name.decode("ascii", "replace") if s.name else "#%d" % s.ordinal
             for s in exp.symbols]
    c.check(sorted(names) == sorted(EXPECTED_EXPORTS),
            "exports are %s, expected exactly %s" % (sorted(names), sorted(EXPECTED_EXPORTS)))
    for s in exp.symbols:
        label = s.name.decode("ascii", "replace") if s.name else "#%d" % s.ordinal
        if not c.check(s.forwarder is None, "%s is forwarded to %r" % (label, s.forwarder)):
            continue
        section = pe.get_section_by_rva(s.address)
        c.check(section is not None and section.Characteristics & 0x20000000,
                "%s does not point into executable code" % label)


def check_imports(c, pe):
    dlls = []
    for attr in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attr, []):
            dlls.append(entry.dll.decode("ascii", "replace").lower())
    c.check(bool(dlls), "imports nothing at all (not even KERNEL32)")
    foreign = [d for d in dlls if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")]
    c.check(not foreign, "imports DLLs that are not part of Windows: %s" % foreign)


def find_pipl(c, pe):
    """The PIPL resource bytes, or None after reporting why."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if not c.check(root is not None, "no resource directory"):
        return None
    types = [e for e in root.entries if e.name is not None and str(e.name) == PIPL_TYPE]
    all_types = [str(e.name) if e.name is not None else e.id for e in root.entries]
    if not c.check(len(types) == 1, "resource types are %s, expected one named %r"
                   % (all_types, PIPL_TYPE)):
        return None
    ids = [e.id for e in types[0].directory.entries]
    if not c.check(ids == [PIPL_ID], "PIPL resource IDs are %s, expected [%d]" % (ids, PIPL_ID)):
        return None
    langs = types[0].directory.entries[0].directory.entries
    lang_ids = [e.id for e in langs]
    if not c.check(lang_ids == [PIPL_LANG], "PIPL languages are %s, expected [%d]"
                   % (lang_ids, PIPL_LANG)):
        return None
    data = langs[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def check_pipl(c, blob):
    try:
        word, version, count, props, trailing = parse_pipl(blob)
    except ValueError as e:
        c.check(False, "PIPL resource malformed: %s" % e)
        return {}
    c.check(word == 1, "PIPL leading word is %d, expected 1" % word)
    c.check(version == 0, "PIPL list version is %d, expected 0" % version)
    c.check(count == len(EXPECTED_PROPERTIES), "PIPL has %d properties, expected %d"
            % (count, len(EXPECTED_PROPERTIES)))
    c.check(trailing == b"", "%d bytes follow the last property" % len(trailing))
    found = {}
    for i, (key, kind, value) in enumerate(EXPECTED_PROPERTIES):
        if not c.check(i < len(props), "property %d (%s) is missing" % (i + 1, key)):
            continue
        vendor, got_key, pid, length, data = props[i]
        where = "property %d (%s)" % (i + 1, key)
        c.check(vendor == fourcc("8BIM"), "%s vendor is %s, expected 8BIM"
                % (where, key_text(vendor)))
        c.check(got_key == fourcc(key), "%s key is %s" % (where, key_text(got_key)))
        c.check(pid == 0, "%s ID is %d, expected 0" % (where, pid))
        want_len, want_data = expected_data(kind, value)
        c.check(length == want_len, "%s data length is %d, expected %d" % (where, length, want_len))
        c.check(data == want_data, "%s data is %s, expected %s"
                % (where, data.hex(" "), want_data.hex(" ")))
        found[key] = data
    # Belt and braces: the whole resource equals the table, byte for byte.
    c.check(blob == expected_pipl(), "PIPL bytes differ from the layout table")
    return found


def u32(found, key):
    data = found.get(key)
    return struct.unpack_from("<I", data)[0] if data and len(data) >= 4 else None


def pstr(found, key):
    data = found.get(key)
    return data[1:1 + data[0]].decode("latin-1") if data else None


def check_against_describe(c, found, describe, source):
    """The resource and the module's own answers must say the same things."""
    for key, field in (("eVER", "my_version"), ("eGLO", "out_flags"), ("eGL2", "out_flags2")):
        got = describe.get(field)
        if not c.check(got is not None, "%s does not report %s" % (source, field)):
            continue
        c.check(u32(found, key) == int(got, 0), "PIPL %s is %s but %s reports %s = %s"
                % (key, hex(u32(found, key) or 0), source, field, got))
    for key, field in (("name", "name"), ("eMNA", "match_name"), ("catg", "category"),
                       ("eURL", "support_url")):
        c.check(pstr(found, key) == describe.get(field), "PIPL %s is %r but %s gives %s = %r"
                % (key, pstr(found, key), source, field, describe.get(field)))
    entry = found.get("8664", b"").split(b"\0")[0].decode("latin-1")
    c.check(entry == describe.get("entry_point"), "PIPL entry point %r but %s gives %r"
            % (entry, source, describe.get("entry_point")))
    c.check(describe.get("entry_point_found") == "1",
            "%s could not find the announced entry point among the exports" % source)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("module")
    ap.add_argument("--describe", action="append", default=[])
    ap.add_argument("--pipl-bin")
    ap.add_argument("--label", default="PE checks")
    args = ap.parse_args()

    c = Checks(args.label)
    try:
        pe = pefile.PE(args.module)
    except (OSError, pefile.PEFormatError) as e:
        c.check(False, "cannot read %s as a PE image: %s" % (args.module, e))
        return 0 if c.close() else 1

    check_headers(c, pe)
    check_exports(c, pe)
    check_imports(c, pe)
    blob = find_pipl(c, pe)
    if blob is not None:
        found = check_pipl(c, blob)
        if args.pipl_bin:
            try:
                with open(args.pipl_bin, "rb") as f:
                    generated = f.read()
            except OSError as e:
                generated = None
                c.check(False, "cannot read the generator's bytes: %s" % e)
            if generated is not None:
                c.check(generated == blob, "resource differs from the generator's bytes in %s"
                        % args.pipl_bin)
        for path in args.describe:
            check_against_describe(c, found, read_describe(path), path)
    return 0 if c.close() else 1


if __name__ == "__main__":
    sys.exit(main())
