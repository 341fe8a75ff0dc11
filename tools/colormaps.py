#!/usr/bin/env python3
"""Colour resources of the run-time resource file, computed from the application colour table
and the standard host palettes, written as a resource description (resources/colors.rdesc).

The application colour table: 16-colour column, the 5-level cube (25 r + 5 g + b, levels 0,
0x3F, 0x7F, 0xBF, 0xFF) then the greys 0x1F1F1F, 0x5F5F5F, 0x9F9F9F, 0xDFDFDF (129 entries);
256-colour column, the 6-level cube (36 r + 6 g + b, levels 0, 0x33 .. 0xFF) then the greys
0x191919, 0x4C4C4C, 0x7F7F7F, 0xB2B2B2, 0xE5E5E5 (221 entries).

The host palettes: the 16-colour palette in the order the run-time keeps it; the 256-colour
palette is the host's 20 static colours (10 first, 10 last) around the 216 cube colours and
20 greys.

Resources written (words big-endian; index maps one byte per entry):
  'CLR#' 1003  u32 columns (13), u32 count (221), the 256-colour column
  'PALT' 1001  u32 count (221), then per index {16-colour colour, 256-colour colour}; indexes
               past the 16-colour table take the 16-colour entry nearest their 256 colour
  '4BCT' 401   the 16 host colours          '8BCT' 800  the 256 host colours
  '4BIT' 401   125 cube indexes -> nearest 16-colour host index
  '8BIT' 800   221 table indexes -> nearest 256-colour host index
  '8BIT' 805   129 16-colour table indexes -> nearest 256-colour host index
  '4BIT' 410   16 host indexes -> nearest 16-colour table index
  '8BIT' 810   256 host indexes -> nearest 256-colour table index
  '8BIT' 820   256 host indexes -> nearest 16-colour table index
  'CLR#' 2001, 2004, 2008, 2041  the colour pop-up's palettes: u32 columns, u32 count, colours
               (0x1000000 is the transparent cell)

Use: colormaps.py OUT.rdesc
"""

import sys

HOST16 = [0xFFFFFF, 0xFFFF00, 0x000080, 0xFF0000, 0xFF00FF, 0x800080, 0x0000FF, 0x00FFFF,
          0x00FF00, 0x008000, 0x800000, 0x808000, 0xC0C0C0, 0x808080, 0x008080, 0x000000]
STATIC_FIRST = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0xC0DCC0, 0xA6CAF0]
STATIC_LAST = [0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF,
               0x00FFFF, 0xFFFFFF]


def rgb(r, g, b):
    return (r << 16) | (g << 8) | b


def table16():
    levels = [0, 0x3F, 0x7F, 0xBF, 0xFF]
    cube = [rgb(levels[r], levels[g], levels[b]) for r in range(5) for g in range(5) for b in range(5)]
    return cube + [0x1F1F1F, 0x5F5F5F, 0x9F9F9F, 0xDFDFDF]


def table256():
    levels = [0, 0x33, 0x66, 0x99, 0xCC, 0xFF]
    cube = [rgb(levels[r], levels[g], levels[b]) for r in range(6) for g in range(6) for b in range(6)]
    return cube + [0x191919, 0x4C4C4C, 0x7F7F7F, 0xB2B2B2, 0xE5E5E5]


def host256():
    levels = [0, 0x33, 0x66, 0x99, 0xCC, 0xFF]
    cube = [rgb(levels[r], levels[g], levels[b]) for r in range(6) for g in range(6) for b in range(6)]
    greys = [rgb(v, v, v) for v in (0x08 + 0x0C * k for k in range(20))]
    colours = STATIC_FIRST + cube + greys + STATIC_LAST
    assert len(colours) == 256
    return colours


TRANSPARENT = 0x1000000


def menu_palettes():
    """The colour pop-up's palettes by id: (columns, colours)."""
    l5 = [0, 0x3F, 0x7F, 0xBF, 0xFF]
    l6 = [0, 0x33, 0x66, 0x99, 0xCC, 0xFF]
    cube5 = [rgb(l5[r], l5[g], l5[b]) for r in range(5) for g in range(5) for b in range(5)]
    cube6 = [rgb(l6[r], l6[g], l6[b]) for r in range(6) for g in range(6) for b in range(6)]
    return {
        2001: (3, [0x000000, 0xFFFFFF, TRANSPARENT]),
        2004: (25, cube5 + [TRANSPARENT, 0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                            0x000000, 0x1F1F1F, 0x3F3F3F, 0x5F5F5F, 0x7F7F7F, 0x9F9F9F, 0xC0C0C0,
                            0xDFDFDF, 0xFFFFFF]),
        2008: (36, cube6 + [TRANSPARENT, 0x000000, 0x191919, 0x333333, 0x4C4C4C, 0x666666, 0x7F7F7F,
                            0x999999, 0xB2B2B2, 0xCCCCCC, 0xE5E5E5, 0xFFFFFF]),
        2041: (4, [0xFFFFFF, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xFF0000,
                   0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xC0C0C0, 0x808080, 0x000000]),
    }


def distance(a, b):
    return sum((((a >> s) & 0xFF) - ((b >> s) & 0xFF)) ** 2 for s in (16, 8, 0))


def nearest(colour, palette):
    """Index of the nearest palette colour; the first of equals."""
    best, best_d = 0, None
    for i, c in enumerate(palette):
        d = distance(colour, c)
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def resources():
    t16, t256, h256 = table16(), table256(), host256()
    out = []
    out.append(("CLR#", 1003, "words", [13, len(t256)] + t256))
    palt = [len(t256)]
    for i, c in enumerate(t256):
        palt += [t16[i] if i < len(t16) else t16[nearest(c, t16)], c]
    out.append(("PALT", 1001, "words", palt))
    out.append(("4BCT", 401, "words", HOST16))
    out.append(("8BCT", 800, "words", h256))
    out.append(("4BIT", 401, "bytes", [nearest(c, HOST16) for c in t16[:125]]))
    out.append(("8BIT", 800, "bytes", [nearest(c, h256) for c in t256]))
    out.append(("8BIT", 805, "bytes", [nearest(c, h256) for c in t16]))
    out.append(("4BIT", 410, "bytes", [nearest(c, t16) for c in HOST16]))
    out.append(("8BIT", 810, "bytes", [nearest(c, t256) for c in h256]))
    out.append(("8BIT", 820, "bytes", [nearest(c, t16) for c in h256]))
    for rid, (columns, colours) in sorted(menu_palettes().items()):
        out.append(("CLR#", rid, "words", [columns, len(colours)] + colours))
    return out


def description():
    lines = ["# Colour tables and host palette maps. Generated by tools/colormaps.py: do not edit."]
    for rtype, rid, kind, values in resources():
        lines.append("resource '%s' %d" % (rtype, rid))
        per = 8 if kind == "words" else 16
        for k in range(0, len(values), per):
            chunk = values[k:k + per]
            if kind == "words":
                lines.append("  u32 " + " ".join("0x%06X" % v for v in chunk))
            else:
                lines.append("  u8 " + " ".join(str(v) for v in chunk))
        lines.append("end")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w", newline="\n") as f:
        f.write(description())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
