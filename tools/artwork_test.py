"""The checked-in artwork description is what the generator makes of the sources, and the sheet
and icons it describes are usable by the run-time."""

import os
import struct
import tempfile
import unittest

import artwork
import rsrcfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = os.path.join(TOP, "resources", "artwork")
DESCRIPTION = os.path.join(TOP, "resources", "artwork.rdesc")


def compiled():
    with open(DESCRIPTION) as f:
        return rsrcfile.compile_text(f.read(), base_dir=os.path.dirname(DESCRIPTION))


class CheckedIn(unittest.TestCase):
    def test_description_is_the_generators_output(self):
        with open(DESCRIPTION) as f:
            self.assertEqual(f.read(), artwork.generate(SOURCES),
                             "resources/artwork.rdesc is stale: run tools/artwork.py")

    def test_every_rectangle_fits_the_sheet_and_no_two_overlap(self):
        rf = compiled()
        bmap, nrct = rf.get(b"BMAP", 129).data, rf.get(b"nrct", 129).data
        height, width = struct.unpack(">HH", bmap[:4])
        self.assertEqual(len(bmap), 4 + height * ((width + 15) // 16 * 2))
        (count,) = struct.unpack(">H", nrct[:2])
        self.assertEqual(count, 90)
        self.assertEqual(len(nrct), 2 + 8 * count)
        rects = [struct.unpack(">hhhh", nrct[2 + 8 * k:10 + 8 * k]) for k in range(count)]
        for k, (t, l, b, r) in enumerate(rects):
            with self.subTest(code=2000 + k):
                self.assertTrue(0 <= t < b <= height and 0 <= l < r <= width)
                self.assertLessEqual(b - t, 127)
                self.assertLessEqual(r - l, 127)
        for i, a in enumerate(rects):
            for j in range(i + 1, len(rects)):
                c = rects[j]
                self.assertFalse(a[0] < c[2] and c[0] < a[2] and a[1] < c[3] and c[1] < a[3],
                                 "pictures %d and %d overlap" % (2000 + i, 2000 + j))

    def test_every_sheet_picture_has_ink_and_the_pictures_differ(self):
        rf = compiled()
        bmap, nrct = rf.get(b"BMAP", 129).data, rf.get(b"nrct", 129).data
        _, width = struct.unpack(">HH", bmap[:4])
        stride = (width + 15) // 16 * 2
        seen = {}
        for k in range(90):
            t, l, b, r = struct.unpack(">hhhh", nrct[2 + 8 * k:10 + 8 * k])
            pixels = tuple(tuple((bmap[4 + y * stride + x // 8] >> (7 - x % 8)) & 1 for x in range(l, r))
                           for y in range(t, b))
            self.assertTrue(any(any(row) for row in pixels), "picture %d is blank" % (2000 + k))
            self.assertNotIn(pixels, seen, "pictures %d and %d are the same" % (seen.get(pixels, 0), 2000 + k))
            seen[pixels] = 2000 + k

    def test_the_icon_families_are_whole(self):
        rf = compiled()
        for rid in range(140, 167):
            with self.subTest(id=rid):
                self.assertEqual(len(rf.get(b"ICN#", rid).data), 256)
                self.assertEqual(len(rf.get(b"icl4", rid).data), 512)
                self.assertEqual(len(rf.get(b"icl8", rid).data), 1024)
                mask = rf.get(b"ICN#", rid).data[128:]
                self.assertTrue(any(mask))


class Generator(unittest.TestCase):
    def write(self, folder, name, rows):
        with open(os.path.join(folder, name), "w") as f:
            f.write("# a comment line\n" + "\n".join(rows) + "\n")

    def test_the_state_pictures_hold_one_bit_copy_of_every_cell(self):
        rf = compiled()
        for rid, depth in ((6000, 24), (6001, 1)):
            with self.subTest(picture=rid):
                data = rf.get(b"DSIM", rid).data
                top, left, bottom, right, d, defs, length = struct.unpack(">4hHHI", data[:16])
                self.assertEqual((top, left, bottom, right, d, defs), (0, 0, 190, 104, depth, 0))
                self.assertEqual(len(data), 16 + length)
                op, n = struct.unpack(">HI", data[16:22])
                self.assertEqual((op, n), (29, length - 6))
                pixel_bytes, = struct.unpack(">I", data[22:26])
                stride = 104 * 3 if depth == 24 else 14
                self.assertEqual(pixel_bytes, stride * 190)
                self.assertEqual(n, 4 + 8 + 2 + 8 + 2 + pixel_bytes)
        # Cell 34 (abort) is red at its centre: column 3, row 4 of the sheet.
        colour = rf.get(b"DSIM", 6000).data[16 + 6 + 24:]
        x, y = 3 * 21 + 9, 4 * 19 + 9
        self.assertEqual(colour[y * 312 + x * 3:y * 312 + x * 3 + 3], bytes([255, 0, 0]))
        one = rf.get(b"DSIM", 6001).data[16 + 6 + 24:]
        self.assertTrue(one[y * 14 + x // 8] & (0x80 >> (x % 8)), "red is black on one bit")

    def test_bad_sources_are_refused(self):
        cases = [
            ("uneven rows", "sheet-2000.txt", ["##", "#"]),
            ("a colour on the sheet", "sheet-2000.txt", ["#r"]),
            ("too large for a sub-image", "sheet-2000.txt", ["#" * 128]),
        ]
        for what, name, rows in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                for k in range(90):
                    self.write(d, "sheet-%d.txt" % (2000 + k), ["#"])
                self.write(d, name, rows)
                with self.assertRaises(artwork.ArtworkError):
                    artwork.generate(d)

    def test_a_sheet_glyph_lands_in_its_rectangle(self):
        # A rows-first grid: the first line of ink stays a row, not a comment.
        glyph = ["#..#", ".##.", "#..#"]
        rect = artwork.pack_sheet([glyph])[0][0]
        data = artwork.sheet_bitmap([glyph], [rect], 16, 3)
        self.assertEqual(data[:4], b"\x00\x03\x00\x10")
        self.assertEqual(data[4:], bytes([0x90, 0, 0x60, 0, 0x90, 0]))

    def test_icon_colours_map_to_palette_indexes(self):
        rows = ["." * 32 for _ in range(32)]
        rows[0] = "#or" + "." * 29
        icn, icl4, icl8 = artwork.icon_data(rows)
        self.assertEqual(icn[0], 0xA0)          # black and red are dark in the one-bit icon, white not
        self.assertEqual(icn[128], 0xE0)        # the mask covers all three
        palette16, palette256 = artwork.colormaps.HOST16, artwork.colormaps.host256()
        self.assertEqual([palette16[icl4[0] >> 4], palette16[icl4[0] & 15], palette16[icl4[1] >> 4]],
                         [0x000000, 0xFFFFFF, 0xFF0000])
        self.assertEqual([palette256[i] for i in icl8[:3]], [0x000000, 0xFFFFFF, 0xFF0000])
        self.assertEqual(icl4[1] & 15, 0)       # a transparent pixel stays index 0

    def test_graph_palette_glyphs_make_both_states_at_double_size(self):
        glyph = ["#" + "." * 15] + ["." * 16] * 15
        off, on = artwork.graph_palette_rows(glyph)
        for rows, ink, face in ((off, "#", "l"), (on, "o", "d")):
            with self.subTest(ink=ink):
                self.assertEqual(len(rows), 32)
                self.assertEqual({len(r) for r in rows}, {32})
                self.assertEqual([r[:3] for r in rows[:3]], [ink * 2 + face, ink * 2 + face, face * 3])
                self.assertEqual(set("".join(rows[2:])), {face})
        for bad in (["#" * 16] * 15, ["#r" + "." * 14] + ["." * 16] * 15):
            with self.subTest(bad=bad[0]), self.assertRaises(artwork.ArtworkError):
                artwork.graph_palette_rows(bad)

    def test_every_graph_palette_button_has_two_opaque_families_that_differ(self):
        palette256 = artwork.colormaps.host256()
        icons = artwork.graph_palette_icons(SOURCES)
        self.assertEqual(sorted(icons), [34, 35, 36, 37, 74, 75, 76, 77, 78])
        for pid, (off, on) in icons.items():
            with self.subTest(part=pid):
                for icn, icl4, icl8 in (off, on):
                    self.assertEqual(icn[128:], b"\xff" * 128)   # the whole square is the face
                self.assertEqual(set(palette256[i] for i in off[2]), {0x000000, 0xC0C0C0})
                self.assertEqual(set(palette256[i] for i in on[2]), {0xFFFFFF, 0x808080})
                # Ink where the other state has ink too.
                self.assertEqual([palette256[i] == 0 for i in off[2]], [palette256[i] == 0xFFFFFF for i in on[2]])


if __name__ == "__main__":
    unittest.main()
