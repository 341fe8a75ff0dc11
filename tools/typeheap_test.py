"""Pins the stored type-heap writer to the formats, and the committed fixtures to the writer."""

import os
import struct
import tempfile
import unittest

import typeheap

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "typeheap_fixtures.inc")
COMMITTED_RDESC = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "typeheap.rdesc")


class DescriptorTest(unittest.TestCase):
    def test_stored_descriptors(self):
        self.assertEqual(typeheap.scalar(0x0A), bytes.fromhex("0004 000a"))
        # Array of one variable dimension of doubles: the flags byte precedes the code byte.
        self.assertEqual(typeheap.array([-1], typeheap.scalar(0x0A)),
                         bytes.fromhex("000e 0040 0001 ffffffff 0004 000a"))
        # Enum with odd item bytes gets one pad byte; a name is padded to even.
        self.assertEqual(typeheap.enum(0x15, ["ab", "c"]), bytes.fromhex("000c 0015 0002 026162 0163 00"))
        self.assertEqual(typeheap.named(typeheap.scalar(0x03), "ab"), bytes.fromhex("0008 4003 026162 00"))


class HeapTest(unittest.TestCase):
    def test_layout(self):
        h = typeheap.StoredHeap(free_bytes=16)
        a = h.add(7, struct.pack(">iI", 1, 0x40))
        b = h.add(131, typeheap.scalar(0x01)[:3])  # 3 bytes: data 4, block 16, not padded
        c = h.add(131, bytes(2))                  # 2 bytes: data 2, block 16, padded
        h.set_root(a)
        data = h.bytes()
        self.assertEqual((a, b, c), (68, 88, 104))
        self.assertEqual(len(data), 56 + 20 + 16 + 16 + 16)
        self.assertEqual(data[4:8], b"DTHP")
        self.assertEqual(struct.unpack_from(">I", data, 8)[0], a)
        self.assertEqual(struct.unpack_from(">I", data, 32)[0], len(data) - 1)
        self.assertEqual(struct.unpack_from(">III", data, 56), (20, 0, 7))
        self.assertEqual(struct.unpack_from(">III", data, 92), (16 | 2, 0, 131))
        # The one free block is the stored free list, ending at the sentinel.
        self.assertEqual(struct.unpack_from(">I", data, 52)[0], 108)
        self.assertEqual(struct.unpack_from(">II", data, 108), (16 | 1, 48))

    def test_committed_fixtures_are_current(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "f.inc")
            typeheap.write_cinc(path)
            with open(path) as f, open(COMMITTED) as g:
                self.assertEqual(f.read(), g.read(), "run tools/typeheap.py cinc " + COMMITTED)
            path = os.path.join(d, "f.rdesc")
            typeheap.write_rdesc(path)
            with open(path) as f, open(COMMITTED_RDESC) as g:
                self.assertEqual(f.read(), g.read(), "run tools/typeheap.py rdesc " + COMMITTED_RDESC)


if __name__ == "__main__":
    unittest.main()
