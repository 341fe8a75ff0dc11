"""The BMP to PNG converter keeps every pixel, in order, through crop and shrink, and refuses
files it cannot read."""

import struct
import unittest
import zlib

import bmp2png


def make_bmp(pixels, top_down=False, bits=24):
    """pixels: rows of (r, g, b), top row first."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    order = pixels if top_down else pixels[::-1]
    for row in order:
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, len(body), 0, 0, 0, 0)
    return head + info + bytes(body)


def decode_png(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB PNG using filters none and up."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (n,) = struct.unpack_from(">I", data, pos)
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + n)
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, kind
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytes(width * 3)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        assert f in (0, 2)
        if f == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, prev))
        prev = bytes(line)
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
    return width, height, rows


def picture(width, height):
    return [[(x * 40 % 256, y * 30 % 256, (x * y + 7) % 256) for x in range(width)] for y in range(height)]


class Convert(unittest.TestCase):
    def test_pixels_survive_in_order(self):
        for width, height, top_down in [(1, 1, False), (5, 3, False), (5, 3, True), (7, 4, False), (8, 2, True)]:
            with self.subTest(width=width, height=height, top_down=top_down):
                p = picture(width, height)
                self.assertEqual(decode_png(bmp2png.convert(make_bmp(p, top_down))), (width, height, p))

    def test_crop_and_shrink(self):
        p = picture(9, 7)
        cases = [
            ((2, 1, 4, 3), 1, [row[2:6] for row in p[1:4]]),
            ((6, 5, 10, 10), 1, [row[6:] for row in p[5:]]),  # clipped to the picture
            ((-2, -2, 4, 4), 1, [row[:2] for row in p[:2]]),
            (None, 2, [row[::2] for row in p[::2]]),
            (None, 4, [row[::4] for row in p[::4]]),
            ((1, 1, 6, 6), 3, [row[1:7:3] for row in p[1:7:3]]),
        ]
        for rect, n, want in cases:
            with self.subTest(rect=rect, n=n):
                self.assertEqual(decode_png(bmp2png.convert(make_bmp(p), rect, n)), (len(want[0]), len(want), want))

    def test_refused_files(self):
        good = make_bmp(picture(3, 2))
        cases = {
            "not a bmp": b"PK" + good[2:],
            "short": good[:40],
            "8-bit": make_bmp(picture(3, 2), bits=8),
            "cut short": good[:-4],
            "zero width": good[:18] + struct.pack("<i", 0) + good[22:],
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(bmp2png.BmpError):
                    bmp2png.convert(data)
        for rect, n in [((10, 10, 2, 2), 1), ((0, 0, 0, 2), 1), (None, 0)]:
            with self.subTest(rect=rect, n=n):
                with self.assertRaises(bmp2png.BmpError):
                    bmp2png.convert(good, rect, n)


if __name__ == "__main__":
    unittest.main()
