#!/usr/bin/env python3
"""Resource-file writer and reader, and the executable packer, for fixtures and the build.

Written from the file format, independently of the run-time's own reader and writer, so that a
test of the run-time's reader does not restate it.

Layout written (big-endian throughout): the 32-byte header; the data records from offset 32
(u32 length, the bytes, zero padding to a multiple of 4); the map straight after the last
record: a copy of the header, reserved, refnum, attributes, type-list offset (52), name-list
offset, the type list (count - 1, then 12-byte entries in first-added order), the 20-byte
references of every type sorted by id, and the names as length-byte strings.

Use as a module (ResourceFile, pack_executable, str_list, ext_list, path_list) or from the
command line:
  rsrcfile.py dump FILE
  rsrcfile.py pack EXE RSRC OUT [--flags N]
"""

import struct
import sys

HEADER_SIZE = 32
MAP_FIXED_SIZE = 52
TYPE_ENTRY_SIZE = 12
REF_SIZE = 20
ATTR_CHANGED = 2
ATTR_PROTECTED = 8
TRAILER_SIZE = 20
TRAILER_VERSION = 2


def fourcc(code):
    b = code.encode("latin-1") if isinstance(code, str) else bytes(code)
    if len(b) != 4:
        raise ValueError("a four-character code needs four characters: %r" % (code,))
    return b


def pstr(text):
    b = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    if len(b) > 255:
        raise ValueError("a length-byte string holds at most 255 characters")
    return bytes([len(b)]) + b


class Resource:
    def __init__(self, rtype, rid, data, name=None, attrs=0):
        self.type = fourcc(rtype)
        self.id = rid
        self.data = bytes(data)
        self.name = name
        self.attrs = attrs


class ResourceFile:
    def __init__(self, file_type="APPL", creator="QRVX"):
        self.file_type = fourcc(file_type)
        self.creator = fourcc(creator)
        self.resources = []

    def add(self, rtype, rid, data, name=None, attrs=0):
        r = Resource(rtype, rid, data, name, attrs)
        for old in self.resources:
            if old.type == r.type and old.id == rid:
                raise ValueError("duplicate resource %r %d" % (r.type, rid))
        self.resources.append(r)
        return r

    def get(self, rtype, rid):
        t = fourcc(rtype)
        for r in self.resources:
            if r.type == t and r.id == rid:
                return r
        return None

    def to_bytes(self):
        types = []
        for r in self.resources:
            if r.type not in types:
                types.append(r.type)
        data = bytearray()
        offsets = {}
        for r in self.resources:
            offsets[id(r)] = len(data)
            data += struct.pack(">I", len(r.data)) + r.data
            data += b"\0" * (-len(r.data) % 4)
        names = bytearray()
        name_offsets = {}
        for r in self.resources:
            if r.name is not None:
                name_offsets[id(r)] = len(names)
                names += pstr(r.name)
        data_size = len(data)
        map_body = bytearray()
        refs = bytearray()
        if types:
            type_list = bytearray(struct.pack(">i", len(types) - 1))
            ref_base = 4 + TYPE_ENTRY_SIZE * len(types)
            for t in types:
                of_type = sorted((r for r in self.resources if r.type == t), key=lambda r: r.id)
                type_list += t + struct.pack(">iI", len(of_type) - 1, ref_base + len(refs))
                for r in of_type:
                    refs += struct.pack(">iiIII", r.id, name_offsets.get(id(r), -1), r.attrs,
                                        offsets[id(r)], 0)
            map_body = type_list + refs
        map_size = MAP_FIXED_SIZE + len(map_body) + len(names)
        name_list_offset = MAP_FIXED_SIZE + len(map_body) if names else 0
        if not self.resources:
            header = self._header(HEADER_SIZE, 0, HEADER_SIZE, 0)
            return header
        map_offset = HEADER_SIZE + data_size
        header = self._header(map_offset, map_size, HEADER_SIZE, data_size)
        rmap = header + struct.pack(">IIIII", 0, 0, 0, MAP_FIXED_SIZE, name_list_offset)
        rmap += map_body + names
        assert len(rmap) == map_size
        return header + bytes(data) + rmap

    def _header(self, map_offset, map_size, data_offset, data_size):
        return (b"RSRC\r\n" + struct.pack(">H", 3) + self.file_type + self.creator +
                struct.pack(">IIII", map_offset, map_size, data_offset, data_size))

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.to_bytes())

    @staticmethod
    def from_bytes(blob, base=None):
        """Reads a resource file, or one carried at the end of a host file."""
        if base is None:
            base = 0 if _valid_header(blob, 0) else _carried_offset(blob)
        if not _valid_header(blob, base):
            raise ValueError("not a resource file")
        file_type, creator, map_off, map_size, data_off, data_size = struct.unpack_from(
            ">4s4sIIII", blob, base + 8)
        rf = ResourceFile(file_type, creator)
        if map_size == 0:
            return rf
        m = base + map_off
        if map_off + map_size > len(blob) - base or map_size < MAP_FIXED_SIZE:
            raise ValueError("map outside the file")
        type_list_off, name_list_off = struct.unpack_from(">II", blob, m + 44)
        if map_size == MAP_FIXED_SIZE:
            return rf
        tl = m + type_list_off
        (ntypes,) = struct.unpack_from(">i", blob, tl)
        for i in range(ntypes + 1):
            rtype, nrefs, ref_off = struct.unpack_from(">4siI", blob, tl + 4 + i * TYPE_ENTRY_SIZE)
            for k in range(nrefs + 1):
                rid, name_off, attrs, doff, _ = struct.unpack_from(
                    ">iiIII", blob, tl + ref_off + k * REF_SIZE)
                rec = base + data_off + doff
                (n,) = struct.unpack_from(">I", blob, rec)
                name = None
                if name_off != -1:
                    p = m + name_list_off + name_off
                    name = blob[p + 1:p + 1 + blob[p]].decode("latin-1")
                rf.resources.append(Resource(rtype, rid, blob[rec + 4:rec + 4 + n], name, attrs))
        return rf


def _valid_header(blob, at):
    if at < 0 or len(blob) - at < HEADER_SIZE or blob[at:at + 4] != b"RSRC":
        return False
    crlf = blob[at + 4:at + 6] == b"\r\n"
    (version,) = struct.unpack_from(">H", blob, at + 6)
    return version == 2 or (version >= 3 and crlf)


def _carried_offset(blob):
    if len(blob) < 4:
        return -1
    (off,) = struct.unpack_from("<I", blob, len(blob) - 4)
    return off


def app_trailer(rsrc_offset, flags=1):
    return b"APPB" + struct.pack("<IIII", TRAILER_VERSION, 0, flags, rsrc_offset)


def pack_executable(exe_bytes, rsrc_bytes, flags=1):
    """The executable image, the resource file after it, then the 20-byte application trailer."""
    return bytes(exe_bytes) + bytes(rsrc_bytes) + app_trailer(len(exe_bytes), flags)


def str_list(strings):
    """'STR#': u16 count, then the length-byte strings."""
    return struct.pack(">H", len(strings)) + b"".join(pstr(s) for s in strings)


def ext_list(entries):
    """'EXTL': u32 count, then (file type, extension of up to 4 characters, zero padded)."""
    out = bytearray(struct.pack(">I", len(entries)))
    for ftype, ext in entries:
        e = ext.encode("latin-1")
        if len(e) > 4:
            raise ValueError("an extension has at most 4 characters")
        out += fourcc(ftype) + e + b"\0" * (4 - len(e))
    return bytes(out)


def path_list(flat_paths):
    """'PTH#': u32 count, then "PTH0", u32 length L, the L bytes, zero padded to 4."""
    out = bytearray(struct.pack(">I", len(flat_paths)))
    for p in flat_paths:
        out += b"PTH0" + struct.pack(">I", len(p)) + p + b"\0" * (-len(p) % 4)
    return bytes(out)


def _main(argv):
    if len(argv) >= 2 and argv[0] == "dump":
        with open(argv[1], "rb") as f:
            rf = ResourceFile.from_bytes(f.read())
        print("type %s creator %s" % (rf.file_type.decode("latin-1"), rf.creator.decode("latin-1")))
        for r in rf.resources:
            print("%s %6d %6d bytes attrs 0x%x%s" % (r.type.decode("latin-1"), r.id, len(r.data),
                                                    r.attrs, " name %r" % r.name if r.name else ""))
        return 0
    if len(argv) >= 4 and argv[0] == "pack":
        flags = 1
        if "--flags" in argv:
            flags = int(argv[argv.index("--flags") + 1], 0)
        with open(argv[1], "rb") as f:
            exe = f.read()
        with open(argv[2], "rb") as f:
            rsrc = f.read()
        with open(argv[3], "wb") as f:
            f.write(pack_executable(exe, rsrc, flags))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
