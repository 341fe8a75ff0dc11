"""Pins the VI-library tool to byte strings worked out by hand from the library format."""

import os
import struct
import unittest

import rsrcfile
import vilib
import vilib_fixtures


def be32(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


class Compression(unittest.TestCase):
    def test_golden_ten_bytes(self):
        data = bytes([0] * 8 + [1, 2])
        packed = vilib.cprf(data)
        self.assertEqual(packed, b"\x00\x00\x00\x0a\x00\x03\x01\x02")
        self.assertEqual(vilib.uncprf(packed), data)

    def test_only_zero_bytes_and_empty(self):
        self.assertEqual(vilib.cprf(b"\0" * 9), be32(9) + b"\0\0")
        self.assertEqual(vilib.cprf(b""), be32(0))

    def test_bits_count_from_the_least_significant(self):
        self.assertEqual(vilib.cprf(b"\x07\x00\x00\x00\x00\x00\x00\x09\x05"),
                         be32(9) + b"\x81\x01" + b"\x07\x09\x05")

    def test_round_trip_and_size(self):
        data = bytes((i * 7) % 5 for i in range(1000))
        packed = vilib.cprf(data)
        zeros = data.count(0)
        self.assertEqual(len(packed), 4 + (len(data) + 7) // 8 + len(data) - zeros)
        self.assertEqual(vilib.uncprf(packed), data)

    def test_short_members_are_refused(self):
        for blob in (b"", b"\0\0\0", be32(9) + b"\xff", be32(8) + b"\x03\x01"):
            with self.assertRaises(ValueError):
                vilib.uncprf(blob)


class Directory(unittest.TestCase):
    def test_empty_directory_is_its_header(self):
        self.assertEqual(vilib.adir([]), be32(0) + b"adir" + be32(2, 0, 0, 0))

    def test_entry_sizes_round_down_to_four(self):
        one = vilib.adir([(1, "QXIN", 0x04038000, 16, 5, 6, "a.vi")])
        want = be32(0) + b"adir" + be32(2, 0, 0, 1)
        want += be32(1) + b"QXIN" + be32(0x04038000, 16, 0, 0, 5, 6) + b"\x04a.vi\0\0\0"
        self.assertEqual(one, want)  # (4 + 36) & ~3 = 40 bytes: 37 used, 3 of padding
        for n, size in ((0, 36), (1, 36), (3, 36), (4, 40), (7, 40), (8, 44)):
            blob = vilib.adir([(1, "QXIN", 0, 0, 0, 0, "x" * n)])
            self.assertEqual(len(blob) - 24, size, n)

    def test_parse_round_trip(self):
        entries = [(1, "QXIN", 1, 16, 2, 3, "Main.vi"), (2, "QXCC", 4, 0, 5, 6, "c.ctl")]
        self.assertEqual(vilib.parse_adir(vilib.adir(entries)), entries)


class Palettes(unittest.TestCase):
    def test_plm2_and_palm_entries(self):
        self.assertEqual(vilib.plm2(1, [(3, 0, 5, "InstrUse")]),
                         b"\x00\x01\x00\x01" + b"\x00\x03\x00\x05" + be32(-1) + b"\x08InstrUse\x00")
        self.assertEqual(vilib.plm2(1, [(0, 0, 1, "DDOUse")]),
                         b"\x00\x01\x00\x01" + b"\x00\x00\x00\x01" + be32(-1) + b"\x06DDOUse\x00")
        self.assertEqual(vilib.palm(1, [(3, 0, 5, "InstrUse")]),
                         b"\x00\x01\x00\x01" + b"\x00\x03\x00\x05" + b"\x08InstrUse\x00")
        self.assertEqual(vilib.cpst(["a", ""]), be32(2) + b"\x01a\x00")


class Library(unittest.TestCase):
    def test_library_resources(self):
        lib = vilib.VILibrary("My.Lib.qlb")
        member = vilib.member_file("QXIN", 0x04038001, {"CPTM": b"\0\0\0\1", "ICON": b"icon"})
        lib.add("Main.vi", member, flags=16, side={"CPTM": b"\0\0\0\1", "ICON": b"icon"})
        lib.add("x.qsb", b"code", "QXSB")
        rf = rsrcfile.ResourceFile.from_bytes(lib.to_bytes())
        self.assertEqual(rf.file_type, b"QXAR")
        self.assertEqual(rf.creator, b"QRVX")
        self.assertEqual(rf.get("CPRF", 1).name, "Main.vi")
        self.assertEqual(rf.get("STR#", 1).data, rsrcfile.str_list(["Main.vi"]))
        self.assertIsNone(rf.get("STR#", 2))
        self.assertEqual(rf.get("ICON", 1).data, b"icon")
        self.assertEqual(rf.get("STR ", 1).data, b"\x06My VIs")
        self.assertEqual(rf.get("STR ", 2).data, b"\x08My Ctrls")
        self.assertEqual(rf.get("CPST", -1).data, be32(1) + b"\x07Main.vi")
        entries, members = vilib.read_library(lib.to_bytes())
        self.assertEqual([e[0] for e in entries], [1, 2])
        self.assertEqual(members["x.qsb"], b"code")
        self.assertEqual(members["Main.vi"], member)
        (version,) = struct.unpack_from(">I", rsrcfile.ResourceFile.from_bytes(member).get("QXIN", 0).data, 96)
        self.assertEqual(version, 0x04038001)


class Fixtures(unittest.TestCase):
    def test_generated_include_is_current(self):
        path = os.path.join(vilib_fixtures.TOP, vilib_fixtures.OUT)
        with open(path, "r", encoding="ascii") as f:
            self.assertEqual(f.read(), vilib_fixtures.render(), "run tools/vilib_fixtures.py")


if __name__ == "__main__":
    unittest.main()
