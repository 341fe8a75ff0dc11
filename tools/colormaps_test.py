"""Checks of the colour-resource tool: the checked-in description is its current output, and the
tables and maps hold the colours and indexes the run-time relies on."""

import os
import unittest

import colormaps

HERE = os.path.dirname(os.path.abspath(__file__))


class ColorMapsTest(unittest.TestCase):
    def test_checked_in_description_is_current(self):
        with open(os.path.join(HERE, "..", "resources", "colors.rdesc")) as f:
            self.assertEqual(f.read(), colormaps.description())

    def test_tables(self):
        t16, t256 = colormaps.table16(), colormaps.table256()
        self.assertEqual((len(t16), len(t256)), (129, 221))
        self.assertEqual(t16[20], 0x00FF00)     # green level 4
        self.assertEqual(t256[215], 0xFFFFFF)   # cube corners
        self.assertEqual(t256[0], 0x000000)
        self.assertEqual(t256[218], 0x7F7F7F)   # the third extra grey

    def test_menu_palettes(self):
        res = {(t, i): v for t, i, _, v in colormaps.resources()}
        T = colormaps.TRANSPARENT
        cases = [  # id, columns, count, rows x columns - count, {index: colour}
            (2001, 3, 3, 0, {0: 0x000000, 1: 0xFFFFFF, 2: T}),
            (2004, 25, 141, 9, {0: 0, 31: 0x3F3F3F, 124: 0xFFFFFF, 125: T,
                                126: 0xFF0000, 131: 0xFFFF00, 132: 0x000000, 138: 0xC0C0C0, 140: 0xFFFFFF}),
            (2008, 36, 228, 24, {0: 0, 43: 0x333333, 215: 0xFFFFFF, 216: T,
                                 217: 0x000000, 222: 0x7F7F7F, 227: 0xFFFFFF}),
            (2041, 4, 16, 0, {0: 0xFFFFFF, 1: 0x800000, 13: 0xC0C0C0, 15: 0x000000}),
        ]
        for rid, columns, count, spare, colours in cases:
            words = res[("CLR#", rid)]
            self.assertEqual(words[:2], [columns, count], rid)
            self.assertEqual(len(words), 2 + count, rid)
            rows = -(-count // columns)
            self.assertEqual(rows * columns - count, spare, rid)
            for i, c in colours.items():
                self.assertEqual(words[2 + i], c, (rid, i))

    def test_maps(self):
        res = {(t, i): v for t, i, _, v in colormaps.resources()}
        self.assertEqual(len(res[("4BCT", 401)]), 16)
        self.assertEqual(res[("4BCT", 401)][2], 0x000080)
        self.assertEqual(res[("4BIT", 401)][124], 0)     # white to the host's white
        self.assertEqual(res[("4BIT", 401)][0], 15)      # black to the host's black
        self.assertEqual(res[("8BIT", 810)][255], 215)   # the host's white to the cube's white
        self.assertEqual(res[("8BIT", 820)][0], 0)
        self.assertEqual(res[("4BIT", 410)][1], 25 * 4 + 5 * 4)  # yellow: r 4, g 4, b 0
        palt = res[("PALT", 1001)]
        self.assertEqual(palt[0], 221)
        self.assertEqual(len(palt), 1 + 2 * 221)
        for n, (lo, hi) in [("8BIT 800", (0, 255)), ("8BIT 805", (0, 255)), ("8BIT 820", (0, 128))]:
            t, i = n.split()
            self.assertTrue(all(lo <= v <= hi for v in res[(t, int(i))]), n)


if __name__ == "__main__":
    unittest.main()
