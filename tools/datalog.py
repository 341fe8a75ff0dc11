#!/usr/bin/env python3
"""Datalog files ("DTLG"): a strict reader, a writer of version 2 and version 1 files, and the
fixtures of the run-time's tests (round-trip cases and corruption rows).

Written from the file format, independently of the run-time's reader and writer.

Layout, big-endian throughout: "DTLG", u32 version (2; 1 in the older form), u32 record count,
u32 index root (0 while there is none), the record type as a stored descriptor (i16 total size
d >= 4 first), then the records. A record is the flattened value. Records of a type without
handles (fixed size s) lie back to back from 16 + d. Records of other types are found through
an index of 512-byte nodes of 128 u32 file offsets: a leaf holds the offsets of 128
consecutive records (slot = record mod 128), a node of level L the offsets of nodes of level
L - 1 (slot = (record >> 7L) & 127); the root has level depth(count - 1), where depth(n) is 0
below 128 and otherwise how often n >> 7 can be shifted right by 7 before it is 0. Nodes are
appended when a record number is a multiple of 128 (a new root first when the tree deepens,
then the new nodes from the top down), then the records of the group.

Version 1 files pad to even: a pad byte comes before a record whose in-memory size is not 1
when it would start at an odd file position (fixed records of an odd size s then lie s + 1
apart); the index is the same, its slots naming where each record's bytes (pad included)
begin.

Use as a module, or from the command line:
  datalog.py read FILE             prints the records as JSON
  datalog.py fixtures OUTDIR       writes the round-trip cases, the old-format files and the
                                   corruption rows (with OUTDIR/corrupt.txt, their expectations)
  datalog.py compare DIR_A DIR_B   compares each round-trip case of DIR_A with DIR_B, byte for byte
  datalog.py panel-log FILE JSON   checks a VI's panel log: each record a time stamp (u32 seconds,
                                   u16 milliseconds, 0 to 1000) rising from record to record, then the logged
                                   controls' values, which equal the JSON list's entries in order
"""

import json
import os
import struct
import sys

import typeheap

MAGIC = b"DTLG"
HEADER = 16
SLOTS = 128
NODE = 4 * SLOTS

I32, U8, DBL, BOOL, STRING, ARRAY, CLUSTER = 0x03, 0x05, 0x0A, 0x20, 0x30, 0x40, 0x50
FIXED_SIZES = {0x01: 1, 0x02: 2, 0x03: 4, 0x04: 8, 0x05: 1, 0x06: 2, 0x07: 4, 0x08: 8, 0x09: 4, 0x0A: 8, BOOL: 2}
SCALAR_FORMS = {0x01: ">b", 0x02: ">h", 0x03: ">i", 0x04: ">q", 0x05: ">B", 0x06: ">H", 0x07: ">I",
                0x08: ">Q", 0x09: ">f", 0x0A: ">d"}


class DatalogError(Exception):
    pass


# ---- types --------------------------------------------------------------------------------
# A type is a tuple: ("scalar", code), ("string",), ("array", dims, elem), ("cluster", [members]).

def t_scalar(code):
    return ("scalar", code)


T_I32 = t_scalar(I32)
T_U8 = t_scalar(U8)
T_DBL = t_scalar(DBL)
T_BOOL = t_scalar(BOOL)
T_STRING = ("string",)


def t_array(elem, dims=1):
    return ("array", dims, elem)


def t_cluster(*members):
    return ("cluster", list(members))


def stored(t):
    """The stored descriptor of a type."""
    if t[0] == "scalar":
        return typeheap.scalar(t[1])
    if t[0] == "string":
        return typeheap.scalar(STRING)
    if t[0] == "array":
        return typeheap.array([-1] * t[1], stored(t[2]))
    return typeheap.cluster([stored(m) for m in t[1]])


def parse_stored(data, pos=0):
    """(type, size) of the stored descriptor at pos; DatalogError when it is not one of ours."""
    if len(data) - pos < 4:
        raise DatalogError("descriptor cut")
    size, _flags, code = struct.unpack_from(">hBB", data, pos)
    if size < 4 or size > len(data) - pos:
        raise DatalogError("descriptor size %d" % size)
    if code in FIXED_SIZES:
        return t_scalar(code), size
    if code == STRING:
        return T_STRING, size
    if code == ARRAY:
        (dims,) = struct.unpack_from(">h", data, pos + 4)
        elem, _ = parse_stored(data[: pos + size], pos + 6 + 4 * dims)
        return t_array(elem, dims), size
    if code == CLUSTER:
        (n,) = struct.unpack_from(">h", data, pos + 4)
        at, members = pos + 6, []
        for _ in range(n):
            m, ms = parse_stored(data[: pos + size], at)
            members.append(m)
            at += ms
        return t_cluster(*members), size
    raise DatalogError("type code 0x%02x is not storable here" % code)


def is_fixed(t):
    if t[0] == "scalar":
        return True
    if t[0] == "cluster":
        return all(is_fixed(m) for m in t[1])
    return False


def mem_size(t):
    """Bytes of a value in memory (handles are 4 bytes)."""
    if t[0] == "scalar":
        return FIXED_SIZES[t[1]]
    if t[0] in ("string", "array"):
        return 4
    return sum(mem_size(m) for m in t[1])


# ---- values -------------------------------------------------------------------------------

def flatten(t, v):
    if t[0] == "scalar":
        if t[1] == BOOL:
            return struct.pack(">H", 0x8000 if v else 0)
        return struct.pack(SCALAR_FORMS[t[1]], v)
    if t[0] == "string":
        b = v.encode("latin-1")
        return struct.pack(">I", len(b)) + b
    if t[0] == "cluster":
        return b"".join(flatten(m, x) for m, x in zip(t[1], v))
    dims, elem = t[1], t[2]
    if dims != 1:
        raise DatalogError("only one-dimensional arrays here")
    out = struct.pack(">i", len(v))
    if elem == T_BOOL:
        words = [0] * ((len(v) + 15) // 16)
        for k, b in enumerate(v):
            if b:
                words[k // 16] |= 0x8000 >> (k % 16)
        return out + b"".join(struct.pack(">H", w) for w in words)
    return out + b"".join(flatten(elem, x) for x in v)


def unflatten(t, data, pos):
    """(value, new position); DatalogError when the image runs past the data."""
    def need(n):
        if n < 0 or n > len(data) - pos:
            raise DatalogError("record runs past the data at %d" % pos)

    if t[0] == "scalar":
        n = FIXED_SIZES[t[1]]
        need(n)
        if t[1] == BOOL:
            return (struct.unpack_from(">H", data, pos)[0] & 0x8000) != 0, pos + 2
        return struct.unpack_from(SCALAR_FORMS[t[1]], data, pos)[0], pos + n
    if t[0] == "string":
        need(4)
        (n,) = struct.unpack_from(">I", data, pos)
        pos += 4
        need(n)
        return data[pos:pos + n].decode("latin-1"), pos + n
    if t[0] == "cluster":
        out = []
        for m in t[1]:
            x, pos = unflatten(m, data, pos)
            out.append(x)
        return out, pos
    need(4)
    (n,) = struct.unpack_from(">i", data, pos)
    pos += 4
    if n < 0:
        raise DatalogError("negative array size")
    if t[2] == T_BOOL:
        words = (n + 15) // 16
        need(2 * words)
        bits = [(struct.unpack_from(">H", data, pos + 2 * (k // 16))[0] & (0x8000 >> (k % 16))) != 0
                for k in range(n)]
        return bits, pos + 2 * words
    out = []
    for _ in range(n):
        x, pos = unflatten(t[2], data, pos)
        out.append(x)
    return out, pos


# ---- the index ----------------------------------------------------------------------------

def depth(n):
    d, v = 0, n >> 7
    while v:
        d, v = d + 1, v >> 7
    return d


class Writer:
    """Appends records to an in-memory datalog file, as the run-time lays them out."""

    def __init__(self, t, version=2):
        self.t, self.version = t, version
        self.fixed = is_fixed(t)
        self.buf = bytearray(MAGIC + struct.pack(">III", version, 0, 0) + stored(t))
        self.count = 0
        self.root = 0

    def _u32(self, off, v):
        struct.pack_into(">I", self.buf, off, v)

    def _slot(self, node, i):
        return struct.unpack_from(">I", self.buf, node + 4 * i)[0]

    def _pad(self):
        if self.version == 1 and len(self.buf) % 2 and mem_size(self.t) != 1:
            self.buf += b"\0"

    def append(self, value):
        r = self.count
        if self.fixed:
            self._pad()
            self.buf += flatten(self.t, value)
        else:
            top = depth(r)
            parent, top_node = None, None
            # The path from the top: a node is new when the tree deepens to it or its group begins.
            for level in range(top, -1, -1):
                fresh = (level > 0 and r == 128 ** level) or r % (128 ** (level + 1)) == 0
                if fresh:
                    node = len(self.buf)
                    self.buf += bytes(NODE)
                    if parent is not None:
                        self._u32(parent + 4 * ((r >> (7 * (level + 1))) & 127), node)
                    elif r > 0:
                        self._u32(node, self.root)  # the old root under the new one
                else:
                    node = self.root if parent is None else self._slot(parent, (r >> (7 * (level + 1))) & 127)
                if parent is None:
                    top_node = node
                parent = node
            self.root = top_node
            start = len(self.buf)
            self._u32(node + 4 * (r & 127), start)
            self._pad()
            self.buf += flatten(self.t, value)
        self.count += 1
        self._u32(8, self.count)
        self._u32(12, self.root)

    def bytes(self):
        return bytes(self.buf)


def write(t, records, version=2):
    w = Writer(t, version)
    for v in records:
        w.append(v)
    return w.bytes()


def read(data):
    """(type, version, records) of a datalog file; DatalogError for anything malformed."""
    if len(data) < HEADER + 4:
        raise DatalogError("header cut")
    if data[:4] != MAGIC:
        raise DatalogError("bad magic")
    version, count, root = struct.unpack_from(">III", data, 4)
    if version not in (1, 2):
        raise DatalogError("version %d" % version)
    t, d = parse_stored(data, HEADER)
    first = HEADER + d
    pad = version == 1 and mem_size(t) != 1
    records = []
    if is_fixed(t):
        if root != 0:
            raise DatalogError("index root in a file of fixed records")
        pos = first
        for _ in range(count):
            if pad and pos % 2:
                pos += 1
            v, pos = unflatten(t, data, pos)
            records.append(v)
        return t, version, records
    if (count == 0) != (root == 0):
        raise DatalogError("root %d with %d records" % (root, count))

    def node_at(off, parent, slot):
        # A node lies after its parent, but for slot 0 of a root that deepened the tree: the
        # old root, which lies before it.
        if off < first or off > len(data) - NODE or off == parent or (slot != 0 and off < parent):
            raise DatalogError("node %d" % off)
        return off

    top = depth(count - 1) if count else 0
    for r in range(count):
        node = node_at(root, 12, 1)
        for level in range(top, 0, -1):
            slot = (r >> (7 * level)) & 127
            child = struct.unpack_from(">I", data, node + 4 * slot)[0]
            node = node_at(child, node, slot)
        if struct.unpack_from(">I", data, node)[0] != node + NODE:
            raise DatalogError("node %d is not a leaf" % node)
        pos = struct.unpack_from(">I", data, node + 4 * (r & 127))[0]
        if pos < node + NODE or pos >= len(data):
            raise DatalogError("record %d at %d" % (r, pos))
        if pad and pos % 2:
            pos += 1
        v, _ = unflatten(t, data, pos)
        records.append(v)
    return t, version, records


# ---- the fixtures -------------------------------------------------------------------------

TYPES = {
    "i32": T_I32,
    "string": T_STRING,
    "cluster": t_cluster(T_STRING, T_DBL),
    "bools": t_array(T_BOOL),
}
COUNTS = (0, 1, 127, 128, 129, 300, 16384)


def value(kind, i):
    """Record i of the round-trip cases (the tests compute the same)."""
    if kind == "i32":
        return (i * 2654435761) % (1 << 32) - (1 << 31)
    if kind == "string":
        return "r%d" % i + "x" * (i % 5)
    if kind == "cluster":
        return ["c%d" % i, i * 0.5]
    return [((i >> (k % 8)) & 1) == 1 for k in range(i % 19)]


def case_name(kind, count):
    return "%s_%d.dtlg" % (kind, count)


def corruption_rows():
    """(name, bytes, type name, records read, open, read, append) rows: the codes the run-time gives
    (0 success, -1 not tried)."""
    strings = [value("string", i) for i in range(300)]
    good = bytearray(write(T_STRING, strings))
    size = len(good)
    d = struct.unpack_from(">h", good, 16)[0]
    first = HEADER + d
    root = struct.unpack_from(">I", good, 12)[0]
    leaf0 = first
    rows = []

    def row(name, data, kind="string", n=300, open_=0, read_=4, append=71):
        rows.append((name, bytes(data), kind, n, open_, read_, append))

    def patched(off, fmt, v, base=good):
        b = bytearray(base)
        struct.pack_into(fmt, b, off, v)
        return b

    row("short_header", good[:12], open_=71, read_=-1, append=-1)
    row("bad_magic", b"DTLX" + good[4:], open_=71, read_=-1, append=-1)
    row("version_0", patched(4, ">I", 0), open_=71, read_=-1, append=-1)
    row("version_3", patched(4, ">I", 3), open_=71, read_=-1, append=-1)
    row("d_below_4", patched(16, ">h", 2), open_=71, read_=-1, append=-1)
    row("d_past_end", patched(16, ">h", 0x7FF0, good[:200]), open_=71, read_=-1, append=-1)
    # A refnum of a kind that cannot be stored, in place of the string descriptor (same size, 4).
    row("not_storable", good[:16] + typeheap.refnum(9)[:4] + good[20:], open_=71, read_=-1, append=-1)
    row("count_past_file", patched(8, ">I", 100000))
    row("root_0_with_records", patched(12, ">I", 0))
    row("root_in_header", patched(12, ">I", 8))
    row("root_past_end", patched(12, ">I", size + 100))
    # Slot 2 of the root names the leaf of records 256..299, the one appends go through.
    row("slot_in_header", patched(root + 8, ">I", 4))
    row("slot_past_end", patched(root + 8, ">I", size + 4))
    row("slot_names_other_level", patched(root + 8, ">I", root))
    # The first record's slot past the end, and a string that claims 0x7FFFFFFF bytes: reads
    # fail; the index path of an append is whole.
    row("record_slot_past_end", patched(leaf0, ">I", size + 10), append=-1)
    rec0 = struct.unpack_from(">I", good, leaf0)[0]
    row("string_length_huge", patched(rec0, ">I", 0x7FFFFFFF), append=-1)
    row("cut_in_record", good[:size - 2], append=-1)
    last_leaf = struct.unpack_from(">I", good, root + 8)[0]
    row("cut_in_node", good[:last_leaf + 100])
    ints = bytearray(write(T_I32, [value("i32", i) for i in range(100)]))
    row("i32_count_past_file", patched(8, ">I", 101, ints), kind="i32", n=100)
    row("i32_cut_in_record", ints[:len(ints) - 2], kind="i32", n=100)
    row("i32_root_set", patched(12, ">I", 20, ints), kind="i32", n=100)
    return rows


# Old-format files for the conversion: records and the type name of each.
OLD_CASES = {
    "old_i32.dtlg": ("i32", T_I32, [value("i32", i) for i in range(10)]),
    "old_string.dtlg": ("string", T_STRING, [value("string", i) for i in range(130)]),
    "old_odd.dtlg": ("odd", t_cluster(T_I32, T_U8), [[i * 3 - 7, i % 256] for i in range(9)]),
}


def write_fixtures(out):
    os.makedirs(out, exist_ok=True)

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    for kind, t in TYPES.items():
        for n in COUNTS:
            put(case_name(kind, n), write(t, [value(kind, i) for i in range(n)]))
    for name, (_kind, t, recs) in OLD_CASES.items():
        put(name, write(t, recs, version=1))
        put(name.replace("old_", "new_"), write(t, recs))
    lines = ["# name type records open read append"]
    for name, data, kind, n, o, r, a in corruption_rows():
        put("bad_%s.dtlg" % name, data)
        lines.append("bad_%s.dtlg %s %d %d %d %d" % (name, kind, n, o, r, a))
    put("corrupt.txt", ("\n".join(lines) + "\n").encode())


def compare(a, b):
    """The round-trip cases that differ between two folders (missing ones included)."""
    bad = []
    for kind in TYPES:
        for n in COUNTS:
            name = case_name(kind, n)
            try:
                with open(os.path.join(a, name), "rb") as fa, open(os.path.join(b, name), "rb") as fb:
                    if fa.read() != fb.read():
                        bad.append(name)
            except OSError:
                bad.append(name)
    return bad


def check_panel_log(data, expected):
    """The faults of a panel log against the expected control values (empty: none)."""
    try:
        t, _version, records = read(data)
    except DatalogError as e:
        return ["unreadable: %s" % e]
    stamp = t_cluster(t_scalar(0x07), t_scalar(0x06))
    if t[0] != "cluster" or len(t[1]) != 2 or t[1][0] != stamp:
        return ["the record type is not a time stamp and the controls"]
    faults = []
    if len(records) != len(expected):
        faults.append("%d records, not %d" % (len(records), len(expected)))
    last = None
    for i, (r, want) in enumerate(zip(records, expected)):
        at = (r[0][0], r[0][1])
        if r[0][1] > 1000:  # the stamp's fraction, rounded, can reach 1000
            faults.append("record %d: %d milliseconds" % (i, r[0][1]))
        if last is not None and at <= last:
            faults.append("record %d: time stamp %r not after %r" % (i, at, last))
        last = at
        if r[1] != want:
            faults.append("record %d: %r, not %r" % (i, r[1], want))
    return faults


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        with open(argv[2], "rb") as f:
            _t, version, records = read(f.read())
        json.dump({"version": version, "records": records}, sys.stdout)
        sys.stdout.write("\n")
        return 0
    if len(argv) == 3 and argv[1] == "fixtures":
        write_fixtures(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        bad = compare(argv[2], argv[3])
        for name in bad:
            print("%s: differs" % name)
        return 1 if bad else 0
    if len(argv) == 4 and argv[1] == "panel-log":
        with open(argv[2], "rb") as f:
            faults = check_panel_log(f.read(), json.loads(argv[3]))
        for fault in faults:
            print(fault)
        return 1 if faults else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
