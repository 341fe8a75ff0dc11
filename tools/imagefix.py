#!/usr/bin/env python3
r"""Image fixtures: image resources, picture files and their named corruptions.

Written from the stored formats, independently of the run-time's readers:
  'DSIM'  Rect bounds (i16 top, left, bottom, right), u16 depth, u16 definition count, u32 length L
          of the records, the records {u16 opcode, u32 length, data}; a second form has four zero
          bytes at offset 14 and its records from offset 18. Everything big-endian.
  'BMAP'  u16 height, u16 width, one-bit rows of (width + 15) / 16 * 2 bytes, a set bit black.
  'WDIB'  the 40-byte information header with its fields big-endian, then the colour table and
          bottom-up pixel rows as the host keeps them.
  'CURS'  16 u16 image rows, 16 u16 mask rows, i16 v, i16 h of the hot spot (68 bytes).
  icons   'ICON' 128 bytes, 'ICN#' 256 (icon and mask), 'icl4' 512, 'icl8' 1024.
  'WEMF'  enhanced-metafile bits.
Picture files: enhanced and Windows metafiles, placeable metafiles (key 0x9AC6CDD7 and a
22-byte header before Windows-metafile bits), clipboard files 50000 (89-byte format headers,
the metafile picture record of 8 bytes before the bits), 50001 and 50002 (172-byte headers,
enhanced bits) and bitmap files ("BM" header, a 40- or 12-byte header, colours, pixels).

The metafiles draw one red rectangle, without outline, over the middle half of a 40 x 40 frame.
The pixel patterns are the functions below (the tests compute the same values).

Use: imagefix.py cinc OUT.inc   (every fixture as a C++ byte array kImageFix_<name>, and a
                                 table kImageFixFiles of the picture files by name)
"""

import struct
import sys

import rsrcfile

RED = 0x0000FF  # a COLORREF: red in the low byte


def bits_rows(width, height, fn):
    """One-bit run-time rows (set for black) of fn(x, y) -> 0/1."""
    row = (width + 15) // 16 * 2
    out = bytearray(row * height)
    for y in range(height):
        for x in range(width):
            if fn(x, y):
                out[y * row + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


# ---- Icons: a frame with an enclosed hole, a square blob and a ring ----

def ring(x, y):
    """A square ring two pixels wide from 4 to 27: its middle is enclosed."""
    inside = 4 <= x <= 27 and 4 <= y <= 27
    hole = 6 <= x <= 25 and 6 <= y <= 25
    return 1 if inside and not hole else 0


def blob(x, y):
    return 1 if 8 <= x <= 23 and 10 <= y <= 21 else 0


def icon_bits(fn):
    return bits_rows(32, 32, fn)


def icl4(fn):
    out = bytearray(512)
    for y in range(32):
        for x in range(32):
            v = (x // 4 + 1) % 16 if fn(x, y) else 0
            out[y * 16 + x // 2] |= v << 4 if x % 2 == 0 else v
    return bytes(out)


def icl8(fn):
    return bytes(((x + 3 * y) % 200 + 20) if fn(x, y) else 0 for y in range(32) for x in range(32))


# ---- Bit copies and bitmaps ----

def pix24(x, y):
    return (x * 12 % 256, y * 25 % 256, 128)


def pix8(x, y):
    return (x + 20 * y) % 256


def pal8(i):
    return (i, 255 - i, i // 2)


def pix4(x, y):
    return (x + y) % 16


def pal4(i):
    return (i * 17, 0, 255 - i * 17)


def pix1(x, y):
    return (x + y) & 1  # index 1 white


def dsim(records, bounds=(0, 0, 10, 20), depth=8, defs=0, second=False):
    body = b"".join(records)
    head = struct.pack(">4hHH", *bounds, depth, defs)
    if second:
        return head + b"\0\0\0\0\0\0" + body
    return head + struct.pack(">I", len(body)) + body


def record(op, data):
    return struct.pack(">HI", op, len(data)) + data


def copybits_8bit(width=20, height=10):
    """A bit-copy record of 8-bit pixels with a 256-entry table."""
    rows = bytes(pix8(x, y) for y in range(height) for x in range(width))
    row = (width * 8 + 15) // 16 * 2
    assert row == width
    table = b"".join(struct.pack(">4H", 0, *(c * 0x101 for c in pal8(i))) for i in range(256))
    data = struct.pack(">I4hHIIH", len(rows), 0, 0, height, width, 8, 0, 0xFFFFFF, 255) + struct.pack(">H", 0x8000)
    return record(29, data + table + rows)


def bmap(width=20, height=10):
    return struct.pack(">HH", height, width) + bits_rows(width, height, lambda x, y: 1 if (x // 2 + y) % 3 == 0 else 0)


def dib(width, height, depth, core=False, topdown=False):
    """Header, colours and bottom-up rows (little-endian), as a bitmap file holds them."""
    colors = {1: [(0, 0, 0), (255, 255, 255)], 4: [pal4(i) for i in range(16)], 8: [pal8(i) for i in range(256)],
              24: []}[depth]
    if core:
        header = struct.pack("<IHHHH", 12, width, height, 1, depth)
        table = b"".join(bytes((b, g, r)) for r, g, b in colors)
    else:
        header = struct.pack("<IiiHHIIiiII", 40, width, -height if topdown else height, 1, depth, 0, 0, 2835, 2835,
                             0, 0)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in colors)
    stride = (width * depth + 31) // 32 * 4
    rows = []
    for y in range(height):
        r = bytearray(stride)
        for x in range(width):
            if depth == 24:
                red, green, blue = pix24(x, y)
                r[3 * x:3 * x + 3] = bytes((blue, green, red))
            elif depth == 8:
                r[x] = pix8(x, y)
            elif depth == 4:
                r[x // 2] |= pix4(x, y) << 4 if x % 2 == 0 else pix4(x, y)
            else:
                if pix1(x, y):
                    r[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(r))
    if not topdown:
        rows.reverse()
    return header, table, b"".join(rows)


def bmp_file(width, height, depth, core=False):
    header, table, pixels = dib(width, height, depth, core)
    off = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + header + table + pixels


def wdib(width=6, height=3, depth=8):
    header, table, pixels = dib(width, height, depth)
    fields = struct.unpack("<IiiHHIIiiII", header)
    return struct.pack(">IiiHHIIiiII", *fields) + table + pixels


def curs():
    image = [0x8001 if 0 < r < 15 else 0xFFFF for r in range(16)]
    mask = [0xFFFF] * 16
    return struct.pack(">16H16Hhh", *image, *mask, 3, 5)


# ---- Metafiles ----

def emf(bounds=(0, 0, 39, 39), rect=(10, 10, 30, 30)):
    """Header, a red brush selected, the null pen, one rectangle, end of file."""
    recs = [
        struct.pack("<IIIIII", 39, 24, 1, 0, RED, 0),  # EMR_CREATEBRUSHINDIRECT
        struct.pack("<III", 37, 12, 1),  # EMR_SELECTOBJECT
        struct.pack("<III", 37, 12, 0x80000008),  # the stock null pen
        struct.pack("<II4i", 43, 24, *rect),  # EMR_RECTANGLE
        struct.pack("<IIIII", 14, 20, 0, 16, 20),  # EMR_EOF
    ]
    body = b"".join(recs)
    size = 88 + len(body)
    frame = (0, 0, 1250, 1250)  # hundredths of a millimetre: 40 pixels at 0.3125 mm
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, *bounds, *frame, 0x464D4520, 0x10000, size, len(recs) + 1, 2,
                         0, 0, 0, 0, 1024, 768, 320, 240)
    assert len(header) == 88
    return header + body


def wmf(rect=(10, 10, 30, 30)):
    """A Windows metafile: window 40 x 40, a red brush, a null pen, one rectangle."""
    recs = [
        struct.pack("<IHhh", 5, 0x020B, 0, 0),  # SETWINDOWORG (y, x)
        struct.pack("<IHhh", 5, 0x020C, 40, 40),  # SETWINDOWEXT (y, x)
        struct.pack("<IHHIH", 7, 0x02FC, 0, RED, 0),  # CREATEBRUSHINDIRECT
        struct.pack("<IHH", 4, 0x012D, 0),  # SELECTOBJECT 0
        struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0),  # CREATEPENINDIRECT, null pen
        struct.pack("<IHH", 4, 0x012D, 1),  # SELECTOBJECT 1
        struct.pack("<IH4h", 7, 0x041B, rect[3], rect[2], rect[1], rect[0]),  # RECTANGLE bottom, right, top, left
        struct.pack("<IH", 3, 0),  # EOF
    ]
    body = b"".join(recs)
    words = (18 + len(body)) // 2
    biggest = max(len(r) for r in recs) // 2
    return struct.pack("<HHHIHIH", 1, 9, 0x300, words, 2, biggest, 0) + body


def placeable(bits):
    head = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, 0, 0, 40, 40, 1440, 0)
    checksum = 0
    for (w,) in struct.iter_unpack("<H", head):
        checksum ^= w
    return head + struct.pack("<H", checksum) + bits


def clip_file(ident, payload):
    """A clipboard file with a text format first and the metafile format second."""
    old = ident == 50000
    hsize = 89 if old else 172
    text = b"not a picture\0"
    first = 4 + 2 * hsize
    if old:
        data = struct.pack("<hhhH", 8, 1000, 1000, 0) + payload  # the metafile picture record
        h1 = struct.pack("<HII", 1, len(text), first) + bytes(79)
        h2 = struct.pack("<HII", 3, len(data), first + len(text)) + bytes(79)
    else:
        data = payload
        h1 = struct.pack("<III", 1, len(text), first) + bytes(160)
        h2 = struct.pack("<III", 14, len(data), first + len(text)) + bytes(160)
    return struct.pack("<HH", ident, 2) + h1 + h2 + text + data


# ---- The tables ----

def picture_files():
    """Every picture file by name: good ones first, then named corruptions."""
    e, w = emf(), wmf()
    good = {
        "emf": e,
        "wmf": w,
        "placeable": placeable(w),
        "clip50000": clip_file(50000, w),
        "clip50001": clip_file(50001, e),
        "clip50002": clip_file(50002, e),
        "bmp1": bmp_file(20, 10, 1),
        "bmp4": bmp_file(20, 10, 4),
        "bmp8": bmp_file(20, 10, 8),
        "bmp24": bmp_file(20, 10, 24),
        "bmpcore8": bmp_file(20, 10, 8, core=True),
    }
    b8 = good["bmp8"]
    clip1 = bytearray(good["clip50001"])
    struct.pack_into("<I", clip1, 4 + 172 + 8, len(clip1))  # the metafile's offset past the end
    clip0 = bytearray(good["clip50000"])
    struct.pack_into("<I", clip0, 4 + 89 + 2, 0x7FFFFFF0)  # the metafile's length past the end
    bad = {
        "bad-text": b"this is a text file, not a picture\r\n",
        "bad-empty": b"",
        "bad-bmp-type": b"BN" + b8[2:],
        "bad-bmp-header-size": b8[:14] + struct.pack("<I", 20) + b8[18:],
        "bad-bmp-bitcount": b8[:28] + struct.pack("<H", 16) + b8[30:],
        "bad-bmp-short-pixels": b8[:-41],
        "bad-bmp-offset": b8[:10] + struct.pack("<I", len(b8) + 4) + b8[14:],
        "bad-bmp-colors-used": b8[:46] + struct.pack("<I", 4096) + b8[50:],
        "bad-bmp-width": b8[:18] + struct.pack("<i", 0x10000) + b8[22:],
        "bad-emf-bytes": e[:48] + struct.pack("<I", len(e) + 64) + e[52:],
        "bad-emf-record": e[:88] + struct.pack("<II", 39, 0x1000) + e[96:],
        "bad-emf-no-eof": e[:-20],
        "bad-wmf-size": w[:6] + struct.pack("<I", len(w)) + w[10:],
        "bad-wmf-record": w[:18] + struct.pack("<I", 0x10000) + w[22:],
        "bad-placeable-key": struct.pack("<I", 0x9AC6CDD6) + placeable(w)[4:],
        "bad-placeable-short": placeable(w)[:30],
        "bad-clip-count": struct.pack("<HH", 50001, 0xFFFF) + good["clip50001"][4:],
        "bad-clip-offset": bytes(clip1),
        "bad-clip-length": bytes(clip0),
        "bad-clip-ident": struct.pack("<H", 50003) + good["clip50001"][2:],
    }
    return good, bad


def image_resources():
    """The image resource file: good resources of every stored kind and named corruptions."""
    rf = rsrcfile.ResourceFile("QXIN", "QRVX")
    ring_bits, blob_bits = icon_bits(ring), icon_bits(blob)
    # Family 128: 'ICN#' (the ring and a mask filling its square), 'icl4' and 'icl8'; an 'ICON'
    # 128 of other bits, which kind 1 must not take while the 'ICN#' exists.
    square = icon_bits(lambda x, y: 1 if 4 <= x <= 27 and 4 <= y <= 27 else 0)
    rf.add("ICN#", 128, ring_bits + square, name="family")
    rf.add("ICON", 128, blob_bits)
    rf.add("icl4", 128, icl4(ring))
    rf.add("icl8", 128, icl8(ring))
    # Family 130: an 'ICON' and 'icl8' only: the mask is built from the members.
    rf.add("ICON", 130, ring_bits)
    rf.add("icl8", 130, icl8(ring))
    rf.add("BMAP", 128, bmap())
    rf.add("WDIB", 128, wdib())
    rf.add("WDIB", 129, wdib(5, 4, 24))
    rf.add("CURS", 128, curs())
    rf.add("DSIM", 128, dsim([copybits_8bit()]), name="bits")
    rf.add("DSIM", 129, dsim([copybits_8bit()], second=True))
    rf.add("WEMF", 128, emf())
    # Corruptions, ids from 1000.
    good_dsim = dsim([copybits_8bit()])
    w = wdib()
    e = emf()
    corrupt = [
        ("DSIM", 1000, good_dsim[:12] + struct.pack(">I", len(good_dsim)) + good_dsim[16:], "length past the end"),
        ("DSIM", 1001, good_dsim[:18] + struct.pack(">I", 0x100000) + good_dsim[22:], "record past the length"),
        ("DSIM", 1002, good_dsim[:15], "shorter than its header"),
        ("DSIM", 1003, good_dsim[:-7], "records cut short"),
        ("BMAP", 1000, bmap()[:-3], "rows cut short"),
        ("BMAP", 1001, struct.pack(">HH", 10, 0) + bmap()[4:], "no width"),
        ("BMAP", 1002, b"\0\x0a", "shorter than its header"),
        ("WDIB", 1000, struct.pack(">I", 12) + w[4:], "a header size of 12"),
        ("WDIB", 1001, w[:14] + struct.pack(">H", 16) + w[16:], "depth 16"),
        ("WDIB", 1002, w[:-5], "pixels cut short"),
        ("WDIB", 1003, w[:32] + struct.pack(">I", 300) + w[36:], "more colours than the depth"),
        ("WDIB", 1004, w[:20], "shorter than its header"),
        ("CURS", 1000, curs()[:67], "67 bytes"),
        ("ICN#", 1000, ring_bits + square[:100], "a short 'ICN#'"),
        ("icl4", 1000, icl4(ring)[:511], "a short 'icl4'"),
        ("icl8", 1000, icl8(ring)[:1000], "a short 'icl8'"),
        ("ICON", 1001, ring_bits[:127], "a short 'ICON'"),
        ("WEMF", 1000, e[:60], "cut inside its header"),
        ("WEMF", 1001, e[:40] + b"XEMF" + e[44:], "a wrong signature"),
        ("WEMF", 1002, e[:88] + struct.pack("<II", 39, 0x1000) + e[96:], "a record past the end"),
        ("PICC", 1000, bytes(16), "a procedural picture"),
    ]
    for rtype, rid, data, what in corrupt:
        rf.add(rtype, rid, data, name=what)
    return rf, corrupt


def c_array(name, blob):
    out = ["static const unsigned char %s[%d] = {\n" % (name, max(len(blob), 1))]
    for i in range(0, len(blob), 16):
        out.append("  " + ", ".join("0x%02x" % b for b in blob[i:i + 16]) + ",\n")
    if not blob:
        out.append("  0,\n")
    out.append("};\n")
    return "".join(out)


def c_name(name):
    return "".join(c if c.isalnum() else "_" for c in name)


def cinc():
    rf, _ = image_resources()
    good, bad = picture_files()
    out = ["// Generated by tools/imagefix.py; do not edit.\n", c_array("kImageFix_resources", rf.to_bytes())]
    for name, blob in list(good.items()) + list(bad.items()):
        out.append(c_array("kImageFix_" + c_name(name), blob))
    out.append("struct ImageFixFile {\n  const char* name;\n  const unsigned char* data;\n  unsigned size;\n};\n")
    out.append("static const ImageFixFile kImageFixFiles[] = {\n")
    for name, blob in list(good.items()) + list(bad.items()):
        out.append('  {"%s", kImageFix_%s, %d},\n' % (name, c_name(name), len(blob)))
    out.append("};\n")
    return "".join(out)


def main(argv):
    if len(argv) == 2 and argv[0] == "cinc":
        with open(argv[1], "w") as f:
            f.write(cinc())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
