#!/usr/bin/env python3
"""Tests of the cursor generator: the checked-in resources are what the drawings make."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cursors  # noqa: E402

ROW = "|" + " " * 16 + "|"


class CursorTest(unittest.TestCase):
    def test_checked_in_resources_match_the_drawings(self):
        self.assertEqual(cursors.main(["--check"]), 0)

    def test_rows_become_image_and_mask_bits(self):
        rows = ["#o" + " " * 14] + [" " * 16] * 14 + [" " * 15 + "#"]
        data = cursors.cursor_bytes(3, 4, rows)
        self.assertEqual(len(data), 68)
        self.assertEqual(data[0:2], b"\x80\x00")      # '#' is black
        self.assertEqual(data[32:34], b"\xc0\x00")    # '#' and 'o' are in the mask
        self.assertEqual(data[30:32], b"\x00\x01")
        self.assertEqual(data[64:], b"\x00\x03\x00\x04")

    def test_bad_drawings_are_refused(self):
        good = "cursor 1 0 0 x\n" + "\n".join([ROW] * 16)
        self.assertEqual(len(cursors.parse(good)), 1)
        for bad in ["cursor 34 0 0 busy\n" + "\n".join([ROW] * 16),
                    "cursor 65 0 0 x\n" + "\n".join([ROW] * 16),
                    "cursor 1 16 0 x\n" + "\n".join([ROW] * 16),
                    "cursor 1 0 0 x\n" + "\n".join([ROW] * 15),
                    "cursor 1 0 0 x\n" + "\n".join([ROW] * 15 + ["|" + "x" * 16 + "|"]),
                    good + "\n" + good,
                    ROW]:
            with self.subTest(bad=bad[:20]):
                with self.assertRaises(cursors.CursorError):
                    cursors.parse(bad)


if __name__ == "__main__":
    unittest.main()
