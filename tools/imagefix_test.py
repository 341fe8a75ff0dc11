#!/usr/bin/env python3
"""Pins the image fixtures' stored forms, so that the run-time's readers are tested against them."""

import struct
import unittest

import imagefix


class StoredForms(unittest.TestCase):
    def test_dsim_header_counts_its_records(self):
        blob = imagefix.dsim([imagefix.copybits_8bit()])
        top, left, bottom, right, depth, defs, length = struct.unpack(">4hHHI", blob[:16])
        self.assertEqual((top, left, bottom, right, depth, defs), (0, 0, 10, 20, 8, 0))
        self.assertEqual(length + 16, len(blob))
        op, n = struct.unpack(">HI", blob[16:22])
        self.assertEqual((op, n + 6), (29, length))
        second = imagefix.dsim([imagefix.copybits_8bit()], second=True)
        self.assertEqual(second[14:18], b"\0\0\0\0")
        self.assertEqual(second[18:], blob[16:])

    def test_bit_copy_record_layout(self):
        rec = imagefix.copybits_8bit()
        count, top, left, bottom, right, depth, fore, back, colors, table = struct.unpack(">I4hHIIHH", rec[6:32])
        self.assertEqual((count, bottom, right, depth, colors, table), (200, 10, 20, 8, 255, 0x8000))
        self.assertEqual(len(rec), 6 + 26 + 256 * 8 + 200)

    def test_metafiles_hold_together(self):
        e = imagefix.emf()
        self.assertEqual(struct.unpack("<I", e[48:52])[0], len(e))
        self.assertEqual(struct.unpack("<I", e[40:44])[0], 0x464D4520)
        pos, types = 0, []
        while pos < len(e):
            t, n = struct.unpack("<II", e[pos:pos + 8])
            types.append(t)
            pos += n
        self.assertEqual((pos, types[0], types[-1]), (len(e), 1, 14))
        w = imagefix.wmf()
        self.assertEqual(struct.unpack("<I", w[6:10])[0] * 2, len(w))
        self.assertEqual(w[-6:], struct.pack("<IH", 3, 0))

    def test_placeable_and_clipboard_wrappers(self):
        w, e = imagefix.wmf(), imagefix.emf()
        p = imagefix.placeable(w)
        self.assertEqual(struct.unpack("<I", p[:4])[0], 0x9AC6CDD7)
        check = 0
        for (x,) in struct.iter_unpack("<H", p[:20]):
            check ^= x
        self.assertEqual(struct.unpack("<H", p[20:22])[0], check)
        self.assertEqual(p[22:], w)
        for ident, bits, hsize in ((50000, w, 89), (50001, e, 172), (50002, e, 172)):
            c = imagefix.clip_file(ident, bits)
            self.assertEqual(struct.unpack("<HH", c[:4]), (ident, 2))
            h = c[4 + hsize:4 + 2 * hsize]
            if ident == 50000:
                fmt, length, offset = struct.unpack("<HII", h[:10])
                self.assertEqual((fmt, c[offset + 8:offset + length]), (3, bits))
            else:
                fmt, length, offset = struct.unpack("<III", h[:12])
                self.assertEqual((fmt, c[offset:offset + length]), (14, bits))

    def test_bitmap_files(self):
        for depth, table in ((1, 8), (4, 64), (8, 1024), (24, 0)):
            b = imagefix.bmp_file(20, 10, depth)
            self.assertEqual(b[:2], b"BM")
            off = struct.unpack("<I", b[10:14])[0]
            self.assertEqual(off, 14 + 40 + table)
            self.assertEqual(len(b) - off, (20 * depth + 31) // 32 * 4 * 10)
        core = imagefix.bmp_file(20, 10, 8, core=True)
        self.assertEqual(struct.unpack("<I", core[14:18])[0], 12)
        self.assertEqual(struct.unpack("<I", core[10:14])[0], 14 + 12 + 768)

    def test_every_corruption_is_named_and_differs(self):
        good, bad = imagefix.picture_files()
        for name, blob in bad.items():
            self.assertTrue(name.startswith("bad-"))
            self.assertNotIn(blob, good.values(), name)
        _, corrupt = imagefix.image_resources()
        keys = [(t, i) for t, i, _, _ in corrupt]
        self.assertEqual(len(keys), len(set(keys)))


if __name__ == "__main__":
    unittest.main()
