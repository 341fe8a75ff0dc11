"""Tests of the print-settings reader and writer: the stored layouts pinned by hand-written
bytes, and round trips both ways."""

import struct
import unittest

import printrec


class PrintRecordTest(unittest.TestCase):
    def test_words_lie_where_the_layout_puts_them(self):
        b = printrec.record(options=0x8, platform=2, orientation=1, reserved13=0x1234, reserved14=0x99,
                            page=[1, 2, 3, 4, 5, 6, 7, 8, 9])
        self.assertEqual(len(b), 60)
        self.assertEqual(b[36:40], bytes.fromhex("00000008"))
        self.assertEqual(b[40:44], bytes.fromhex("00000002"))
        self.assertEqual(b[44:48], bytes.fromhex("00000001"))
        self.assertEqual(b[48:52], bytes(4))  # the margin pointer is never stored
        self.assertEqual(b[52:60], bytes.fromhex("0000123400000099"))
        self.assertEqual(b[:8], bytes.fromhex("0000000100000002"))

    def test_round_trips_both_ways(self):
        for size in (60, 48, 72, 164):
            with self.subTest(size=size):
                b = printrec.record(options=printrec.NEW_OPTIONS, orientation=1, size=size)
                f = printrec.parse_record(b)
                self.assertEqual(f["options"], 0x6E0DCF)
                self.assertEqual(f["size"], size)
                again = printrec.record(f["options"], f["platform"], f["orientation"], f["reserved13"],
                                        f["reserved14"], f["page"], size)
                self.assertEqual(again, b)
        raw = bytes(range(60))
        f = printrec.parse_record(raw)
        self.assertEqual(printrec.record(f["options"], f["platform"], f["orientation"], f["reserved13"],
                                         f["reserved14"], f["page"])[:48], raw[:48])

    def test_short_and_bad_records_are_refused(self):
        with self.assertRaises(ValueError):
            printrec.parse_record(bytes(40))
        with self.assertRaises(ValueError):
            printrec.record(page=[0] * 8)
        # A 44-byte record holds the options and the platform but no orientation.
        self.assertEqual(printrec.parse_record(printrec.record(options=5, orientation=1, size=44))["orientation"], 0)


class MarginsTest(unittest.TestCase):
    def test_layout_and_round_trip(self):
        b = printrec.margins(2, (10, 11, 12, 13), (1, 2, 3, 4))
        self.assertEqual(b[:8], bytes.fromhex("0000000241200000"))  # unit 2, then 10.0f big-endian
        self.assertEqual(len(b), 36)
        f = printrec.parse_margins(b)
        self.assertEqual(f, {"unit": 2, "given": [10, 11, 12, 13], "reserved": [1, 2, 3, 4]})
        self.assertEqual(printrec.margins(f["unit"], f["given"], f["reserved"]), b)
        hand = struct.pack(">I8f", 1, 0.5, 0.25, 0.5, 0.75, 0, 0, 0, 0)
        self.assertEqual(printrec.parse_margins(hand)["given"], [0.5, 0.25, 0.5, 0.75])

    def test_a_block_of_another_size_is_refused(self):
        for n in (0, 35, 37):
            with self.subTest(n=n), self.assertRaises(ValueError):
                printrec.parse_margins(bytes(n))


if __name__ == "__main__":
    unittest.main()
