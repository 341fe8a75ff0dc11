#!/usr/bin/env python3
"""Stored type heaps ('DTHP' resources of a VI) and stored type descriptors, for fixtures.

Written from the file formats, independently of the run-time's reader, so that a test of the
reader does not restate it.

A stored object heap (big-endian throughout, the kind excepted): a 56-byte header (flags, kind,
root ObjID, next heap, first block 56, block offset 56, free head, u16 u16, end offset = size - 1,
three zero words, the sentinel words 48 and 52), then blocks of a 12-byte header {u32 size | 1
free | 2 padded, u32 link, u32 class} and the object's data rounded up to even, each block a
multiple of 4. The free list is circular through the header: word 52 names the first free block
and the last free block's link holds 48.

A stored descriptor: i16 total size, u16 type word (flags byte first, then the code byte), the
body with every i16, u16 and i32 big-endian, then an optional name padded to an even size.

Use as a module, or from the command line:
  typeheap.py cinc OUT.inc     writes the test fixtures as C++ byte arrays with their offsets
  typeheap.py rdesc OUT.rdesc  writes a resource-file description (tools/rsrcfile.py) of a VI
                               file holding the basic fixture as 'DTHP' 128
"""

import struct
import sys

HEADER_SIZE = 56
BLOCK_HEADER = 12
SENTINEL = 48
CLASS_LIST = 7
CLASS_HDR_EXT = 126
CLASS_TYPE_DESC = 131
HDR_EXT_SIZE = 132
TYPE_LIST_WORD = 104
FLAG_NAMED = 0x40


# ---- descriptors -------------------------------------------------------------------------

def _desc(code, body=b"", flags=0):
    total = 4 + len(body)
    return struct.pack(">hBB", total, flags, code) + body


def scalar(code):
    return _desc(code)


def cluster(members, code=0x50):
    return _desc(code, struct.pack(">h", len(members)) + b"".join(members))


def array(dims, elem):
    return _desc(0x40, struct.pack(">h", len(dims)) + b"".join(struct.pack(">i", d) for d in dims) + elem)


def enum(code, items):
    body = struct.pack(">h", len(items)) + b"".join(bytes([len(s)]) + s.encode() for s in items)
    if (4 + len(body)) % 2:
        body += b"\0"
    return _desc(code, body)


def units(code, pairs):
    return _desc(code, struct.pack(">h", len(pairs)) + b"".join(struct.pack(">hh", u, e) for u, e in pairs))


def refnum(kind, tail=b""):
    return _desc(0x70, struct.pack(">H", kind) + tail)


def named(td, name):
    """The descriptor with a name appended and flag 0x40 set."""
    size, flags, code = struct.unpack(">hBB", td[:4])
    tail = bytes([len(name)]) + name.encode()
    if (len(td) + len(tail)) % 2:
        tail += b"\0"
    out = td + tail
    return struct.pack(">hBB", len(out), flags | FLAG_NAMED, code) + out[4:]


# ---- heaps -------------------------------------------------------------------------------

class StoredHeap:
    """Objects added in order; bytes() gives the stored heap with one free block at the end."""

    def __init__(self, kind=b"DTHP", free_bytes=24, first=HEADER_SIZE, head=b""):
        """first > 56 and head (its bytes after the header) give the older stored form."""
        self.kind = kind
        self.blocks = []  # (offset, class, data)
        self.first, self.head = first, bytes(head)
        self.next = first
        self.root = 0
        self.free_bytes = free_bytes
        self.extra_free = []  # offsets of free blocks placed between objects

    def add(self, class_id, data):
        """Adds an object; answers its ObjID (the offset of its data)."""
        n = len(data)
        even = n + (n & 1)
        block = (BLOCK_HEADER + even + 3) & ~3
        padded = block - (BLOCK_HEADER + even) == 2
        self.blocks.append((self.next, class_id, bytes(data), block, padded, False))
        objid = self.next + BLOCK_HEADER
        self.next += block
        return objid

    def add_free(self, size):
        """A free block of size bytes (a multiple of 4, at least 12) between objects."""
        self.blocks.append((self.next, 0, b"", size, False, True))
        self.next += size

    def set_root(self, objid):
        self.root = objid

    def bytes(self):
        blocks = list(self.blocks)
        if self.free_bytes:
            blocks.append((self.next, 0, b"", self.free_bytes, False, True))
        size = self.next + self.free_bytes
        out = bytearray(size)
        frees = [b for b in blocks if b[5]]
        for i, (off, cls, data, block, padded, free) in enumerate(blocks):
            if free:
                later = [f[0] for f in frees if f[0] > off]
                link = later[0] if later else SENTINEL
                struct.pack_into(">III", out, off, block | 1, link, 0)
            else:
                struct.pack_into(">III", out, off, block | (2 if padded else 0), 0, cls)
                out[off + BLOCK_HEADER:off + BLOCK_HEADER + len(data)] = data
        first_free = frees[0][0] if frees else SENTINEL
        struct.pack_into(">I4sIIIII", out, 0, 0, self.kind, self.root, 0, self.first, HEADER_SIZE, 0)
        out[HEADER_SIZE:HEADER_SIZE + len(self.head)] = self.head
        struct.pack_into(">I", out, 32, size - 1)
        struct.pack_into(">I", out, 52, first_free)
        return bytes(out)


def type_heap(descs, entries, list_word=None):
    """A stored type heap: descs are stored descriptors (each one object), entries the VI's type
    list as indexes into descs or None for an empty slot. Answers (bytes, offsets) where offsets
    names the ObjIDs of the root, the list and each descriptor."""
    h = StoredHeap()
    root = h.add(CLASS_HDR_EXT, bytes(HDR_EXT_SIZE))
    ids = [h.add(CLASS_TYPE_DESC, d) for d in descs]
    lst = h.add(CLASS_LIST, struct.pack(">i", len(entries)) +
                b"".join(struct.pack(">I", 0 if e is None else ids[e]) for e in entries))
    h.set_root(root)
    data = bytearray(h.bytes())
    word = lst if list_word is None else list_word
    struct.pack_into(">I", data, root + TYPE_LIST_WORD, word)
    return bytes(data), {"root": root, "list": lst, "descs": ids}


# ---- fixtures ----------------------------------------------------------------------------

def fixtures():
    """The fixtures of the type-manager tests: name -> (bytes, offsets)."""
    i32 = scalar(0x03)
    rec = cluster([scalar(0x01), scalar(0x30)])
    out = {}
    # Ids 1..5: i32, empty, {i8, string}, a second stored copy of i32, a named double.
    out["dthp_basic"] = type_heap([i32, rec, i32, named(scalar(0x0A), "volts")], [0, None, 1, 2, 3])
    # One stored descriptor named by three ids, and an enum and an array.
    out["dthp_shared"] = type_heap([enum(0x16, ["a", "bc"]), array([-1], scalar(0x0A))], [0, 1, 0, 0])
    # The type-list word kept in the other byte order (files of some versions).
    data, offs = type_heap([i32], [0])
    data = bytearray(data)
    struct.pack_into("<I", data, offs["root"] + TYPE_LIST_WORD, offs["list"])
    out["dthp_swapped_word"] = (bytes(data), offs)
    return out


def write_cinc(path):
    lines = ["// Generated by tools/typeheap.py; do not edit.", "#pragma once", ""]
    for name, (data, offs) in sorted(fixtures().items()):
        lines.append("static const unsigned char kFixture_%s[] = {" % name)
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
        lines.append("};")
        lines.append("static const unsigned kFixture_%s_root = %d;" % (name, offs["root"]))
        lines.append("static const unsigned kFixture_%s_list = %d;" % (name, offs["list"]))
        lines.append("static const unsigned kFixture_%s_descs[] = {%s};" %
                     (name, ", ".join(str(d) for d in offs["descs"])))
        lines.append("")
    with open(path, "w") as f:
        f.write("\n".join(lines))


def write_rdesc(path):
    data, _ = fixtures()["dthp_basic"]
    lines = ["# Generated by tools/typeheap.py; do not edit.", "file 'QXIN' 'QRVX'",
             "resource 'DTHP' 128"]
    for i in range(0, len(data), 32):
        lines.append('  hex "%s"' % data[i:i + 32].hex())
    lines += ["end", "resource 'STRG' 128", '  text "not a type heap"', "end", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main(argv):
    if len(argv) == 3 and argv[1] == "cinc":
        write_cinc(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "rdesc":
        write_rdesc(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
