"""Pins the datalog writer and reader to hand-written bytes of the format."""

import os
import struct
import tempfile
import unittest

import datalog as D

STRING_HEADER = bytes.fromhex("44544c47 00000002 00000000 00000000 0004 0030")


def u32(data, off):
    return struct.unpack_from(">I", data, off)[0]


class LayoutTest(unittest.TestCase):
    def test_new_file_is_header_and_descriptor(self):
        self.assertEqual(D.write(D.T_STRING, []), STRING_HEADER)
        self.assertEqual(D.write(D.T_I32, []), bytes.fromhex("44544c47 00000002 00000000 00000000 0004 0003"))

    def test_first_string_record_follows_its_leaf(self):
        data = D.write(D.T_STRING, ["ab"])
        leaf = bytearray(512)
        struct.pack_into(">I", leaf, 0, 20 + 512)
        expect = bytes.fromhex("44544c47 00000002 00000001 00000014 0004 0030") + bytes(leaf) + \
            bytes.fromhex("00000002 6162")
        self.assertEqual(data, expect)

    def test_record_128_deepens_the_tree(self):
        recs = ["s%d" % i for i in range(129)]
        before = D.write(D.T_STRING, recs[:128])
        data = D.write(D.T_STRING, recs)
        self.assertEqual(data[:len(before)][16:], before[16:])  # nothing before the end moves
        root = len(before)
        self.assertEqual(u32(data, 12), root)
        self.assertEqual(u32(data, 8), 129)
        self.assertEqual(u32(data, root), 20)                # the old root, a leaf
        self.assertEqual(u32(data, root + 4), root + 512)    # the new leaf, just after
        self.assertEqual(u32(data, root + 512), root + 1024)  # record 128 after the new leaf
        self.assertEqual(data[root + 1024:], struct.pack(">I", 4) + b"s128")

    def test_depth(self):
        for n, d in ((0, 0), (127, 0), (128, 1), (16383, 1), (16384, 2), (2097151, 2), (2097152, 3)):
            self.assertEqual(D.depth(n), d, n)

    def test_fixed_records_lie_back_to_back(self):
        data = D.write(D.T_I32, [1, -2])
        self.assertEqual(data[20:], bytes.fromhex("00000001 fffffffe"))
        self.assertEqual(u32(data, 12), 0)

    def test_boolean_array_record_is_packed(self):
        data = D.write(D.t_array(D.T_BOOL), [[True, False, True]])
        self.assertEqual(data[-6:], bytes.fromhex("00000003 a000"))

    def test_old_form_pads_odd_records(self):
        t = D.t_cluster(D.T_I32, D.T_U8)
        data = D.write(t, [[1, 2], [3, 4]], version=1)
        first = 16 + struct.unpack_from(">h", data, 16)[0]
        self.assertEqual(data[4:8], bytes.fromhex("00000001"))
        self.assertEqual(data[first:], bytes.fromhex("00000001 02 00 00000003 04"))
        self.assertEqual(D.read(data)[2], [[1, 2], [3, 4]])


class ReaderTest(unittest.TestCase):
    def test_round_trip_of_every_case(self):
        for kind, t in D.TYPES.items():
            for n in (0, 1, 128, 300):
                recs = [D.value(kind, i) for i in range(n)]
                self.assertEqual(D.read(D.write(t, recs))[2], recs, (kind, n))

    def test_corruption_rows_are_refused(self):
        for name, data, *_ in D.corruption_rows():
            with self.assertRaises(D.DatalogError, msg=name):
                D.read(data)

    def test_fixtures_and_compare(self):
        with tempfile.TemporaryDirectory() as a:
            D.write_fixtures(a)
            self.assertEqual(D.compare(a, a), [])
            with open(os.path.join(a, "corrupt.txt")) as f:
                names = [line.split()[0] for line in f if not line.startswith("#")]
            self.assertIn("bad_slot_names_other_level.dtlg", names)
            with tempfile.TemporaryDirectory() as b:
                self.assertEqual(len(D.compare(a, b)), len(D.TYPES) * len(D.COUNTS))



class PanelLogTest(unittest.TestCase):
    STAMPED = D.t_cluster(D.t_cluster(D.t_scalar(0x07), D.t_scalar(0x06)),
                                D.t_cluster(D.T_I32, D.T_STRING))

    def log(self, records, t=None):
        return D.write(t or self.STAMPED, records)

    def test_rising_stamps_and_values_pass(self):
        # 1000 milliseconds is a rounded fraction the clock can report.
        data = self.log([[[100, 1000], [1, "r"]], [[101, 0], [2, "rr"]]])
        self.assertEqual(D.check_panel_log(data, [[1, "r"], [2, "rr"]]), [])

    def test_faults(self):
        cases = [
            ("stamp not rising", [[[100, 5], [1, "r"]], [[100, 5], [2, "rr"]]], "not after"),
            ("value differs", [[[100, 5], [1, "r"]], [[100, 6], [2, "r"]]], "not [2, 'rr']"),
            ("record missing", [[[100, 5], [1, "r"]]], "1 records, not 2"),
            ("milliseconds past 1000", [[[100, 1001], [1, "r"]], [[101, 0], [2, "rr"]]], "1001 milliseconds"),
        ]
        for name, records, fault in cases:
            with self.subTest(name):
                faults = D.check_panel_log(self.log(records), [[1, "r"], [2, "rr"]])
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_other_record_type_is_refused(self):
        data = D.write(D.T_I32, [1, 2])
        self.assertEqual(D.check_panel_log(data, [1, 2]),
                         ["the record type is not a time stamp and the controls"])

if __name__ == "__main__":
    unittest.main()
