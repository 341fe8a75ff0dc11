#!/usr/bin/env python3
"""Writes the VI-library fixtures of the library tests as a C++ include of byte arrays
(tests/qxsource/vilib_fixtures.inc), so that the tests under the cross-built executable read
files made by the tool and not by the code under test. Run it after changing a fixture; the
tool's own tests fail while the include is out of date.
  vilib_fixtures.py            rewrite the include
"""

import os
import struct
import sys

import rsrcfile
import vilib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join("tests", "qxsource", "vilib_fixtures.inc")

# Dates of the fixture members (seconds since 1904).
MOD = 3000000000
CREATE = 2900000000


def big_member():
    """A member file of 120000 bytes, mostly zero, that spans three expansion chunks."""
    data = bytearray(120000)
    for i in range(0, len(data), 97):
        data[i] = (i // 97) % 255 + 1
    data[51199] = 0xA5   # the last byte of the first chunk
    data[51200] = 0x5A   # the first byte of the second
    data[-1] = 0xEE
    return bytes(data)


def small_vi(version, cptm, icon=None):
    side = {"CPTM": cptm}
    if icon is not None:
        side["ICON"] = icon
    return vilib.member_file("QXIN", version, side), side


def library(big=True):
    """The main fixture: five members of three types, two of them top-level (four without the
    big one)."""
    lib = vilib.VILibrary("Fixture.qlb")
    main, side = small_vi(0x04038000, b"\0\0\0\1", b"ICON-main")
    lib.add("Main.vi", main, flags=vilib.TOP_LEVEL, mod=MOD, create=CREATE, side=side)
    ctl = vilib.member_file("QXCC", 0x04030000, {"CPTM": b"\0\0\0\2"})
    lib.add("knob.ctl", ctl, "QXCC", version=0x04030000, mod=MOD + 1, create=CREATE + 1,
            side={"CPTM": b"\0\0\0\2"})
    # An external subroutine file is a resource file of its own type holding the code.
    code = vilib.member_file("QXSB", extra=[("QXSB", 0, bytes(range(1, 200)) + b"\0" * 56)])
    lib.add("code.qsb", code, "QXSB", version=0, mod=MOD + 2, create=CREATE + 2)
    aux, side = small_vi(0x04020000, b"\0\0\0\3")
    lib.add("aux.vi", aux, version=0x04020000, mod=MOD + 3, create=CREATE + 3, side=side)
    if not big:
        return lib
    big, side = big_vi()
    lib.add("Big.vi", big, flags=vilib.TOP_LEVEL, mod=MOD + 4, create=CREATE + 4, side=side)
    return lib


def big_vi():
    """A VI member whose resource file carries a 120000-byte resource."""
    side = {"CPTM": b"\0\0\0\4"}
    return vilib.member_file("QXIN", 0x04038000, side, extra=[("BIGD", 0, big_member())]), side


def corrupt_members():
    """A library whose members are broken one way each (the directory itself is sound)."""
    lib = vilib.VILibrary("Broken.qlb")
    good = vilib.cprf(b"\0" * 8 + b"\1\2")
    cases = [
        ("empty.vi", vilib.cprf(b"")),                                   # L = 0
        ("short.vi", b"\0\0\0"),                                        # no whole length word
        ("bitmap.vi", struct.pack(">I", 100) + b"\xff" * 5),            # bitmap runs past the end
        ("stored.vi", good[:-1]),                                       # one stored byte missing
        ("huge.vi", struct.pack(">I", 0xFFFFFFF0) + b"\x01"),           # absurd length
        ("notrsrc.vi", vilib.cprf(b"not a resource file at all")),     # expands, but opens as nothing
    ]
    for name, blob in cases:
        lib.add(name, b"", palette=False)
        lib.compressed[name] = blob
    return lib


def with_directory(adir_bytes):
    """A library whose 'ADir' is replaced by the given bytes."""
    rf = library(big=False).resource_file()
    rf.get("ADir", 0).data = adir_bytes
    return rf.to_bytes()


def corrupt_directories():
    good = library(big=False).resource_file().get("ADir", 0).data
    count_past = bytearray(good)
    struct.pack_into(">I", count_past, 20, 5)                 # one entry more than held
    name_past = bytearray(good[:-12])                         # the last name cut short
    huge = bytearray(good)
    struct.pack_into(">I", huge, 20, 0x7FFFFFFF)
    tag = bytearray(good)
    tag[4:8] = b"xdir"
    return [
        ("CountPastEnd", with_directory(bytes(count_past))),
        ("NamePastEnd", with_directory(bytes(name_past))),
        ("HugeCount", with_directory(bytes(huge))),
        ("ShortHeader", with_directory(good[:20])),
        ("BadTag", with_directory(bytes(tag))),
    ]


def palm_library():
    """A library with only the older 'PALM' lists: two VIs in list 0, none in list 1."""
    lib = vilib.VILibrary("Old.qlb")
    a, side = small_vi(0x04038000, b"\0\0\0\1")
    lib.add("a.vi", a, side=side, palette=False)
    b, side = small_vi(0x04038000, b"\0\0\0\1")
    lib.add("b.vi", b, side=side, palette=False)
    lib.old_palm = ([(1, 0, 5, "InstrUse"), (0, 0, 1, ""), (2, 0, 5, "InstrUse")], [])
    return lib


def not_a_library():
    rf = rsrcfile.ResourceFile("QXIN")
    rf.add("QXIN", 0, bytes(vilib.VI_RECORD_SIZE))
    return rf.to_bytes()


def fixtures():
    out = [
        ("Library", library().to_bytes()),
        ("BrokenMembers", corrupt_members().to_bytes()),
        ("PalmLibrary", palm_library().to_bytes()),
        ("NotALibrary", not_a_library()),
        ("BigMemberPacked", vilib.cprf(big_member())),
    ]
    out += [("Dir" + name, blob) for name, blob in corrupt_directories()]
    return out


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def facts():
    """Sizes and FNV-1a hashes of members too large to embed expanded."""
    big = big_vi()[0]
    return [("BigVISize", len(big)), ("BigVIHash", fnv1a(big)),
            ("BigMemberSize", len(big_member())), ("BigMemberHash", fnv1a(big_member()))]


def render():
    lines = ["// Generated by tools/vilib_fixtures.py; do not edit.\n"]
    for name, value in facts():
        lines.append("static const unsigned kVilib%s = %du;\n" % (name, value))
    table = []
    for name, blob in fixtures():
        lines.append("static const unsigned char kVilib%s[%d] = {\n" % (name, max(len(blob), 1)))
        for at in range(0, len(blob), 24):
            lines.append("    " + ",".join("%d" % b for b in blob[at:at + 24]) + ",\n")
        lines.append("};\n")
        table.append('    {"%s", kVilib%s, %d},\n' % (name, name, len(blob)))
    lines.append("struct VilibFixture {\n  const char* name;\n  const unsigned char* bytes;\n  int size;\n};\n")
    lines.append("static const VilibFixture kVilibFixtures[] = {\n")
    lines += table
    lines.append("};\n")
    return "".join(lines)


def main(argv):
    if argv:
        print(__doc__, file=sys.stderr)
        return 2
    with open(os.path.join(TOP, OUT), "w", encoding="ascii", newline="\n") as f:
        f.write(render())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
