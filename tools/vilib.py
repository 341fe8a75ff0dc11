#!/usr/bin/env python3
"""VI-library writer and reader for fixtures, on top of the resource-file tool.

Written from the library format, independently of the run-time's own library code. A library is
a resource file of type 'QXAR', creator QRVX, holding (all big-endian):
- 'ADir' 0: a 24-byte header {u32 0, "adir", u32 2, u32 0, u32 0, u32 count}, then per member
  {u32 id, type, u32 version, u32 flags, u32 0, u32 0, u32 modification date, u32 creation date,
  PStr name}, each entry taking (name length + 36) rounded down to a multiple of 4 bytes;
- per member, under its id and with its name: 'CPRF' (u32 L, a bitmap of (L + 7) / 8 bytes whose
  bit i of byte k, least significant first, marks byte 8k + i as not zero, then the non-zero
  bytes), and for VIs and controls 'STR#' (the name), 'CPTM' and any of 'ICON' 'STRG' 'HLPP'
  'HLPT';
- palette menus: 'PLM2' {u16 columns, u16 count, entries {u16 id, u8 flags, u8 kind, i32 -1,
  PStr use name, even padding}} and 'CPST' (u32 count, PStrs), ids -1 (VIs) and -2 (controls);
  the older 'PALM' (ids 0 and 1) has the same entries without the i32; 'STR ' 1 and 2 titles.

Use as a module (cprf, uncprf, adir, parse_adir, plm2, palm, cpst, member_file, VILibrary) or:
  vilib.py make OUT NAME=FILE[:TYPE[:FLAGS]]...
  vilib.py list LIB
  vilib.py extract LIB NAME OUT
"""

import struct
import sys

import rsrcfile

ADIR_HEADER_SIZE = 24
ADIR_VERSION = 2
ADIR_FIXED = 32           # entry bytes before the name
VI_RECORD_SIZE = 412      # 'QXIN' record of a VI
VI_RECORD_VERSION_AT = 96
TOP_LEVEL = 16            # directory flag: opened when the application starts
PALETTE_VIS = -1
PALETTE_CTLS = -2
SIDE_TYPES = ("ICON", "CPTM", "STRG", "HLPP", "HLPT")


def cprf(data):
    """Compresses a member file: length, bitmap of non-zero bytes, the non-zero bytes."""
    data = bytes(data)
    bitmap = bytearray((len(data) + 7) // 8)
    kept = bytearray()
    for i, b in enumerate(data):
        if b:
            bitmap[i // 8] |= 1 << (i % 8)
            kept.append(b)
    return struct.pack(">I", len(data)) + bytes(bitmap) + bytes(kept)


def uncprf(blob):
    """Expands a compressed member; ValueError when it claims more than it holds."""
    if len(blob) < 4:
        raise ValueError("compressed member shorter than its length word")
    (n,) = struct.unpack_from(">I", blob, 0)
    nmap = (n + 7) // 8
    if nmap > len(blob) - 4:
        raise ValueError("bitmap runs past the member")
    out = bytearray(n)
    src = 4 + nmap
    for i in range(n):
        if blob[4 + i // 8] >> (i % 8) & 1:
            if src >= len(blob):
                raise ValueError("stored bytes run past the member")
            out[i] = blob[src]
            src += 1
    return bytes(out)


def _entry_size(name_len):
    return (name_len + 36) & ~3


def adir(entries):
    """'ADir' body from (id, type, version, flags, mod_date, create_date, name) tuples."""
    out = bytearray(struct.pack(">I4sIIII", 0, b"adir", ADIR_VERSION, 0, 0, len(entries)))
    for mid, mtype, version, flags, mod, create, name in entries:
        e = struct.pack(">I4sIIIIII", mid, rsrcfile.fourcc(mtype), version, flags, 0, 0, mod, create)
        e += rsrcfile.pstr(name)
        size = _entry_size(len(e) - ADIR_FIXED - 1)
        out += e + b"\0" * (size - len(e))
    return bytes(out)


def parse_adir(blob):
    """The (id, type, version, flags, mod_date, create_date, name) tuples of an 'ADir' body."""
    if len(blob) < ADIR_HEADER_SIZE or blob[4:8] != b"adir":
        raise ValueError("not a directory")
    (count,) = struct.unpack_from(">I", blob, 20)
    at = ADIR_HEADER_SIZE
    entries = []
    for _ in range(count):
        if len(blob) - at < ADIR_FIXED + 1:
            raise ValueError("entry runs past the directory")
        mid, mtype, version, flags, _z1, _z2, mod, create = struct.unpack_from(">I4sIIIIII", blob, at)
        n = blob[at + ADIR_FIXED]
        if len(blob) - at < _entry_size(n):
            raise ValueError("entry runs past the directory")
        name = blob[at + ADIR_FIXED + 1:at + ADIR_FIXED + 1 + n].decode("latin-1")
        entries.append((mid, mtype.decode("latin-1"), version, flags, mod, create, name))
        at += _entry_size(n)
    return entries


def _palette_entries(entries, with_minus_one):
    out = bytearray()
    for mid, flags, kind, use in entries:
        e = struct.pack(">HBB", mid, flags, kind)
        if with_minus_one:
            e += struct.pack(">i", -1)
        e += rsrcfile.pstr(use)
        size = (len(use) + (10 if with_minus_one else 6)) & ~1
        out += e + b"\0" * (size - len(e))
    return bytes(out)


def plm2(columns, entries):
    """'PLM2' from (id, flags, kind, use name) tuples; id 0 is a free slot."""
    return struct.pack(">HH", columns, len(entries)) + _palette_entries(entries, True)


def palm(columns, entries):
    """The older 'PALM': the same entries without the -1 word."""
    return struct.pack(">HH", columns, len(entries)) + _palette_entries(entries, False)


def cpst(names):
    """'CPST': u32 count, then the names as length-byte strings."""
    return struct.pack(">I", len(names)) + b"".join(rsrcfile.pstr(n) for n in names)


def string_resource(text):
    """'STR ': one length-byte string."""
    return rsrcfile.pstr(text)


def use_name(mtype):
    return "InstrUse" if mtype == "QXIN" else "DDOUse"


def member_file(mtype="QXIN", version=0x04038000, side=None, extra=None):
    """A member's own resource file: its 'QXIN' 0 record with the version word (VIs and
    controls), its side resources under id 0 ({type: bytes}), and extra (type, id, bytes)."""
    rf = rsrcfile.ResourceFile(mtype)
    if mtype in ("QXIN", "QXCC"):
        record = bytearray(VI_RECORD_SIZE)
        struct.pack_into(">I", record, VI_RECORD_VERSION_AT, version)
        rf.add("QXIN", 0, bytes(record))
    for rtype, data in (side or {}).items():
        rf.add(rtype, 0, data)
    for rtype, rid, data in extra or ():
        rf.add(rtype, rid, data)
    return rf.to_bytes()


def title(library_name, suffix):
    return library_name.split(".", 1)[0] + suffix


class Member:
    def __init__(self, mid, name, data, mtype, version, flags, mod, create, side):
        self.id, self.name, self.data, self.type = mid, name, bytes(data), mtype
        self.version, self.flags, self.mod, self.create, self.side = version, flags, mod, create, side


class VILibrary:
    """Members in the order added; palette entries for VIs and controls unless told not to."""

    def __init__(self, name="test.qlb", first_id=1):
        self.name = name
        self.first_id = first_id  # members are numbered from here, in the order added
        self.members = []
        self.palettes = {PALETTE_VIS: [], PALETTE_CTLS: []}
        self.compressed = {}   # member name -> 'CPRF' bytes to store instead of the real ones
        self.old_palm = None   # (list 0 entries, list 1 entries) to store 'PALM' instead of 'PLM2'

    def add(self, name, data, mtype="QXIN", version=0x04038000, flags=0, mod=0, create=0,
            side=None, palette=True):
        mid = max((m.id for m in self.members), default=self.first_id - 1) + 1
        if side is None and mtype in ("QXIN", "QXCC"):
            side = {"CPTM": b"\0\0\0\0"}
        m = Member(mid, name, data, mtype, version, flags, mod, create, side or {})
        self.members.append(m)
        if palette and mtype in ("QXIN", "QXCC"):
            which = PALETTE_VIS if mtype == "QXIN" else PALETTE_CTLS
            self.palettes[which].append((mid, 0, 5 if mtype == "QXIN" else 1, use_name(mtype), name))
        return m

    def resource_file(self):
        rf = rsrcfile.ResourceFile("QXAR")
        rf.add("ADir", 0, adir([(m.id, m.type, m.version, m.flags, m.mod, m.create, m.name)
                                for m in self.members]))
        for m in self.members:
            rf.add("CPRF", m.id, self.compressed.get(m.name, cprf(m.data)), name=m.name)
            if m.type in ("QXIN", "QXCC"):
                rf.add("STR#", m.id, rsrcfile.str_list([m.name]), name=m.name)
            for rtype in SIDE_TYPES:
                if rtype in m.side:
                    rf.add(rtype, m.id, m.side[rtype], name=m.name)
        if self.old_palm is None:
            for which, pname in ((PALETTE_VIS, "paletteMenu"), (PALETTE_CTLS, "ctlMenu")):
                entries = self.palettes[which]
                columns = 0
                while columns * columns < len(entries):
                    columns += 1
                rf.add("PLM2", which, plm2(columns, [e[:4] for e in entries]), name=pname)
                rf.add("CPST", which, cpst([e[4] for e in entries]), name=pname)
            rf.add("PALM", 0, palm(0, []), name="paletteMenu")
            rf.add("PALM", 1, palm(0, []), name="ctlMenu")
        else:
            rf.add("PALM", 0, palm(len(self.old_palm[0]), self.old_palm[0]), name="paletteMenu")
            rf.add("PALM", 1, palm(len(self.old_palm[1]), self.old_palm[1]), name="ctlMenu")
        rf.add("STR ", 1, string_resource(title(self.name, " VIs")))
        rf.add("STR ", 2, string_resource(title(self.name, " Ctrls")))
        return rf

    def to_bytes(self):
        return self.resource_file().to_bytes()

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.to_bytes())


def read_library(blob):
    """(directory entries, {name: expanded member bytes}) of a library file."""
    rf = rsrcfile.ResourceFile.from_bytes(blob)
    if rf.file_type != b"QXAR":
        raise ValueError("not a VI library")
    d = rf.get("ADir", 0)
    if d is None:
        raise ValueError("no directory")
    entries = parse_adir(d.data)
    members = {}
    for e in entries:
        r = rf.get("CPRF", e[0])
        if r is not None:
            members[e[6]] = uncprf(r.data)
    return entries, members


def _main(argv):
    if len(argv) >= 2 and argv[0] == "make":
        lib = VILibrary(argv[1].replace("\\", "/").rsplit("/", 1)[-1])
        for arg in argv[2:]:
            name, _, rest = arg.partition("=")
            parts = rest.split(":")
            with open(parts[0], "rb") as f:
                data = f.read()
            mtype = parts[1] if len(parts) > 1 else "QXIN"
            flags = int(parts[2], 0) if len(parts) > 2 else 0
            lib.add(name, data, mtype, flags=flags)
        lib.write(argv[1])
        return 0
    if len(argv) == 2 and argv[0] == "list":
        with open(argv[1], "rb") as f:
            entries, members = read_library(f.read())
        for mid, mtype, version, flags, _mod, _create, name in entries:
            print("%4d %s 0x%08x flags %-3d %8d bytes %s" % (mid, mtype, version, flags,
                                                           len(members.get(name, b"")), name))
        return 0
    if len(argv) == 4 and argv[0] == "extract":
        with open(argv[1], "rb") as f:
            _entries, members = read_library(f.read())
        with open(argv[3], "wb") as f:
            f.write(members[argv[2]])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
