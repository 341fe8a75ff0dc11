#!/usr/bin/env python3
"""The run-time's authored artwork: pixel-grid sources into a resource description.

Sources (resources/artwork/), one text file per glyph; lines starting with '# ' are comments,
every other line is one row of pixels:
  sheet-NNNN.txt   sheet picture NNNN (2000..2089), one bit: '#' ink, '.' none
  icon-NNNN.txt    picture NNNN (7000..7026), 32 x 32: '.' transparent, '#' black, 'o' white,
                   r g b y c m (red, green, blue, yellow, cyan, magenta), l light grey,
                   d dark grey, a dark blue
  state-NN.txt     cell NN (00..47) of the state panel's button pictures, 20 x 19, the icon
                   colours with '.' white
  palette-NNNN.txt the icon NNNN of a picture palette's item (the item's string list id), 32 x 32,
                   as the icons
  help-8000.txt    the help window's built-in picture, any size, the icon colours with '.' white
  graphpal-NN.txt  the glyph of graph palette button NN (part 34..37, 74..78), 16 x 16: '#' ink,
                   '.' the face; the VI builder stores each button's two states as icon families
                   (graph_palette_icons), not this file's output
  launch-NNNN.txt  the launch pictures 5000 and 4998 (the launch window and the About box), as
                   the help picture

Output (resources/artwork.rdesc, generated: do not edit):
  'BMAP' 129   u16 height, u16 width, then one-bit rows of (width + 15) / 16 * 2 bytes, a set
               bit for ink; the sheet pictures packed in code order into shelves
  'nrct' 129   u16 90, then the 90 rectangles (i16 top, left, bottom, right), each at most
               127 x 127 and inside the sheet
  'ICN#', 'icl4', 'icl8' 140..166   the icons of pictures 7000..7026 (icon then mask; 16-colour
               and 256-colour host palette indexes)
  'ICN#', 'icl4', 'icl8' NNNN   the picture palettes' icons, each under its own id
  'DSIM' 6000, 6001   the state panel's button pictures, colour and one bit: a 16-byte header
               (bounds, depth, 0 definitions, record length) and one bit-copy record of the
               whole picture; cell c at x = (c / 10) x 21, y = (c mod 10) x 19, white between
               cells; on the one-bit picture light colours are white, the others black
  'DSIM' 8000, 8001   the help window's built-in picture, colour and one bit, as 6000 and 6001
  'DSIM' 5000, 5001 and 4998, 4999   the launch pictures, colour and one bit, as 8000 and 8001

Usage: artwork.py [--check] [SOURCES OUT]   (default resources/artwork resources/artwork.rdesc;
--check answers 1 when OUT differs from what the sources give)
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import colormaps  # noqa: E402

SHEET_FIRST, SHEET_COUNT = 2000, 90
ICON_FIRST, ICON_COUNT, ICON_ID = 7000, 27, 140
SHEET_ID = 129
SHEET_WIDTH = 128
STATE_CELLS, STATE_W, STATE_H = 48, 20, 19
STATE_COLOUR_ID, STATE_BW_ID = 6000, 6001
HELP_COLOUR_ID, HELP_BW_ID = 8000, 8001
LAUNCH_IDS = ((5000, 5001), (4998, 4999))
PICT_OP_COPY_BITS = 29
LIGHT = set(".olyc")
SUB_IMAGE_MAX = 127
ICON_SIZE = 32

COLOURS = {
    "#": 0x000000, "o": 0xFFFFFF, "r": 0xFF0000, "g": 0x00FF00, "b": 0x0000FF, "y": 0xFFFF00,
    "c": 0x00FFFF, "m": 0xFF00FF, "l": 0xC0C0C0, "d": 0x808080, "a": 0x000080,
}


class ArtworkError(Exception):
    pass


def read_grid(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# "):
                continue
            if line:
                rows.append(line)
    if not rows or any(len(r) != len(rows[0]) for r in rows):
        raise ArtworkError("%s: rows of unequal length or none" % path)
    return rows


def pack_sheet(glyphs):
    """Shelf packing in code order: rectangles (top, left, bottom, right) and the sheet size."""
    rects, x, y, shelf = [], 0, 0, 0
    for rows in glyphs:
        h, w = len(rows), len(rows[0])
        if w > SUB_IMAGE_MAX or h > SUB_IMAGE_MAX:
            raise ArtworkError("a sheet glyph is larger than %d" % SUB_IMAGE_MAX)
        if x + w > SHEET_WIDTH:
            x, y, shelf = 0, y + shelf + 1, 0
        rects.append((y, x, y + h, x + w))
        x += w + 1
        shelf = max(shelf, h)
    return rects, SHEET_WIDTH, y + shelf


def sheet_bitmap(glyphs, rects, width, height):
    stride = (width + 15) // 16 * 2
    bits = bytearray(stride * height)
    for rows, (top, left, _, _) in zip(glyphs, rects):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == "#":
                    x, y = left + dx, top + dy
                    bits[y * stride + x // 8] |= 0x80 >> (x % 8)
                elif ch != ".":
                    raise ArtworkError("sheet pixel %r is neither '#' nor '.'" % ch)
    return bytes([height >> 8, height & 0xFF, width >> 8, width & 0xFF]) + bytes(bits)


_NEAREST = {}


def nearest(colour, palette):
    key = (colour, len(palette))
    if key not in _NEAREST:
        _NEAREST[key] = colormaps.nearest(colour, palette)
    return _NEAREST[key]


def icon_data(rows):
    if len(rows) != ICON_SIZE or len(rows[0]) != ICON_SIZE:
        raise ArtworkError("an icon is 32 x 32")
    host256 = colormaps.host256()
    icon, mask = bytearray(128), bytearray(128)
    icl4, icl8 = bytearray(512), bytearray(1024)
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == ".":
                continue
            if ch not in COLOURS:
                raise ArtworkError("icon pixel %r has no colour" % ch)
            c = COLOURS[ch]
            r, g, b = c >> 16, (c >> 8) & 0xFF, c & 0xFF
            mask[y * 4 + x // 8] |= 0x80 >> (x % 8)
            if r * 30 + g * 59 + b * 11 < 128 * 100:
                icon[y * 4 + x // 8] |= 0x80 >> (x % 8)
            i4 = nearest(c, colormaps.HOST16)
            icl4[y * 16 + x // 2] |= i4 << (4 if x % 2 == 0 else 0)
            icl8[y * 32 + x] = nearest(c, host256)
    return bytes(icon + mask), bytes(icl4), bytes(icl8)


GRAPH_PALETTE_PARTS = (34, 35, 36, 37, 74, 75, 76, 77, 78)
GLYPH_SIZE = 16
# A palette button's two states: (ink, face) as icon colours. Off: black on the light face; on:
# white on the dark face.
GRAPH_PALETTE_STATES = (("#", "l"), ("o", "d"))


def graph_palette_rows(glyph):
    """A 16 x 16 glyph as the two states' 32 x 32 icon rows, each glyph pixel doubled both ways
    (the button is 16 x 16: the icon drawn at half size shows the glyph pixel for pixel)."""
    if len(glyph) != GLYPH_SIZE or len(glyph[0]) != GLYPH_SIZE:
        raise ArtworkError("a graph palette glyph is 16 x 16")
    out = []
    for ink, face in GRAPH_PALETTE_STATES:
        rows = []
        for row in glyph:
            if set(row) - set("#."):
                raise ArtworkError("graph palette pixel is neither '#' nor '.'")
            line = "".join((ink if ch == "#" else face) * 2 for ch in row)
            rows += [line, line]
        out.append(rows)
    return out


def graph_palette_icons(src_dir):
    """{part id: [off, on]}, each state its icon family's ('ICN#', 'icl4', 'icl8') data."""
    return {pid: [icon_data(rows) for rows in
                  graph_palette_rows(read_grid(os.path.join(src_dir, "graphpal-%d.txt" % pid)))]
            for pid in GRAPH_PALETTE_PARTS}


def state_pictures(cells):
    """The colour and one-bit 'DSIM' data of the state panel's button pictures."""
    cols = (len(cells) + 9) // 10
    width, height = cols * 21 - 1, 10 * STATE_H
    colour = [[0xFFFFFF] * width for _ in range(height)]
    ink = [[False] * width for _ in range(height)]
    for c, rows in enumerate(cells):
        if len(rows) != STATE_H or len(rows[0]) != STATE_W:
            raise ArtworkError("state cell %d is not %d x %d" % (c, STATE_W, STATE_H))
        x0, y0 = (c // 10) * 21, (c % 10) * STATE_H
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == ".":
                    continue
                if ch not in COLOURS:
                    raise ArtworkError("state pixel %r has no colour" % ch)
                colour[y0 + dy][x0 + dx] = COLOURS[ch]
                ink[y0 + dy][x0 + dx] = ch not in LIGHT
    return picture_pair(colour, ink)


def picture_pair(colour, ink):
    """The colour and one-bit 'DSIM' data of a picture: rows of colours and of ink flags."""
    height, width = len(colour), len(colour[0])
    out = []
    for depth in (24, 1):
        if depth == 24:
            stride = width * 3 + (width * 3) % 2
            pixels = bytearray()
            for row in colour:
                line = bytearray()
                for c in row:
                    line += bytes([c >> 16, (c >> 8) & 0xFF, c & 0xFF])
                pixels += line + bytes(stride - len(line))
        else:
            stride = (width + 15) // 16 * 2
            pixels = bytearray(stride * height)
            for y, row in enumerate(ink):
                for x, on in enumerate(row):
                    if on:
                        pixels[y * stride + x // 8] |= 0x80 >> (x % 8)
        body = struct.pack(">I4hHIIh", len(pixels), 0, 0, height, width, depth, 0x000000, 0xFFFFFF, 0) + bytes(pixels)
        record = struct.pack(">HI", PICT_OP_COPY_BITS, len(body)) + body
        out.append(struct.pack(">4hHHI", 0, 0, height, width, depth, 0, len(record)) + record)
    return out


def help_pictures(rows):
    """The help window's and the launch pictures: '.' white, else the icon colours."""
    colour, ink = [], []
    for row in rows:
        line, flags = [], []
        for ch in row:
            if ch != "." and ch not in COLOURS:
                raise ArtworkError("help picture pixel %r has no colour" % ch)
            line.append(0xFFFFFF if ch == "." else COLOURS[ch])
            flags.append(ch not in LIGHT)
        colour.append(line)
        ink.append(flags)
    return picture_pair(colour, ink)


def hex_lines(data, per_line=32):
    return ['  hex "%s"' % data[i:i + per_line].hex() for i in range(0, len(data), per_line)]


def generate(src_dir):
    glyphs = [read_grid(os.path.join(src_dir, "sheet-%d.txt" % (SHEET_FIRST + k))) for k in range(SHEET_COUNT)]
    rects, width, height = pack_sheet(glyphs)
    out = ["# The authored artwork. Generated by tools/artwork.py from resources/artwork/: do not edit.",
           "# The sheet of pictures 2000..2089 (%d x %d, one bit)." % (width, height),
           "resource 'BMAP' %d" % SHEET_ID]
    out += hex_lines(sheet_bitmap(glyphs, rects, width, height))
    out += ["end", "# The sheet pictures' rectangles (top, left, bottom, right).", "resource 'nrct' %d" % SHEET_ID,
            "  u16 %d" % len(rects)]
    out += ["  i16 %d %d %d %d  # %d" % (t, l, b, r, SHEET_FIRST + k) for k, (t, l, b, r) in enumerate(rects)]
    out.append("end")
    for k in range(ICON_COUNT):
        path = os.path.join(src_dir, "icon-%d.txt" % (ICON_FIRST + k))
        with open(path) as f:
            first = f.readline().strip()
        icn, icl4, icl8 = icon_data(read_grid(path))
        rid = ICON_ID + k
        out.append("# Picture %d: %s" % (ICON_FIRST + k, first.lstrip("# ")))
        for rtype, data in (("ICN#", icn), ("icl4", icl4), ("icl8", icl8)):
            out.append("resource '%s' %d" % (rtype, rid))
            out += hex_lines(data)
            out.append("end")
    palette = sorted(int(n[8:-4]) for n in os.listdir(src_dir) if n.startswith("palette-") and n.endswith(".txt"))
    for rid in palette:
        path = os.path.join(src_dir, "palette-%d.txt" % rid)
        with open(path) as f:
            first = f.readline().strip()
        out.append("# Palette icon %d: %s" % (rid, first.lstrip("# ")))
        for rtype, data in zip(("ICN#", "icl4", "icl8"), icon_data(read_grid(path))):
            out.append("resource '%s' %d" % (rtype, rid))
            out += hex_lines(data)
            out.append("end")
    cells = [read_grid(os.path.join(src_dir, "state-%02d.txt" % c)) for c in range(STATE_CELLS)]
    for rid, data in zip((STATE_COLOUR_ID, STATE_BW_ID), state_pictures(cells)):
        out.append("# The state panel's button pictures (%s)." % ("colour" if rid == STATE_COLOUR_ID else "one bit"))
        out.append("resource 'DSIM' %d" % rid)
        out += hex_lines(data)
        out.append("end")
    pictures = [("the help window's built-in picture", (HELP_COLOUR_ID, HELP_BW_ID))]
    pictures += [("launch picture %d" % ids[0], ids) for ids in LAUNCH_IDS]
    for what, ids in pictures:
        stem = "help" if ids[0] == HELP_COLOUR_ID else "launch"
        rows = read_grid(os.path.join(src_dir, "%s-%d.txt" % (stem, ids[0])))
        for rid, data in zip(ids, help_pictures(rows)):
            out.append("# %s%s (%s)." % (what[0].upper(), what[1:], "colour" if rid == ids[0] else "one bit"))
            out.append("resource 'DSIM' %d" % rid)
            out += hex_lines(data)
            out.append("end")
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = args[0] if args else os.path.join(top, "resources", "artwork")
    out = args[1] if len(args) > 1 else os.path.join(top, "resources", "artwork.rdesc")
    try:
        text = generate(src)
    except (ArtworkError, OSError) as e:
        print("artwork: %s" % e, file=sys.stderr)
        return 2
    if check:
        try:
            with open(out) as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print("artwork: %s is not the sources' output; run tools/artwork.py" % out, file=sys.stderr)
        return 0 if same else 1
    with open(out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
