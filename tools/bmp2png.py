#!/usr/bin/env python3
"""Turns a 24-bit BMP (a test's screenshot) into a PNG, optionally cropped and scaled down.

    tools/bmp2png.py IN.bmp OUT.png [--crop LEFT,TOP,WIDTH,HEIGHT] [--shrink N]

--crop keeps that rectangle of the picture (clipped to it); --shrink N keeps every Nth pixel
of every Nth row. The PNG is 8-bit RGB, one IDAT chunk, filter "none" (or "up" when smaller).
"""

import argparse
import struct
import sys
import zlib


class BmpError(ValueError):
    pass


def read_bmp(data):
    """The picture as (width, height, rows), each row width*3 bytes of R, G, B, top row first."""
    if len(data) < 54 or data[:2] != b"BM":
        raise BmpError("not a BMP file")
    (offset,) = struct.unpack_from("<I", data, 10)
    (header_size,) = struct.unpack_from("<I", data, 14)
    if header_size < 40:
        raise BmpError("unsupported BMP header of %d bytes" % header_size)
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0 or planes != 1:
        raise BmpError("only uncompressed 24-bit BMP files are read (this one has %d bits)" % bits)
    if width <= 0 or height == 0:
        raise BmpError("empty picture")
    top_down = height < 0
    height = abs(height)
    stride = (width * 3 + 3) & ~3
    if offset + stride * height > len(data):
        raise BmpError("pixel data is cut short")
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        start = offset + src * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def crop(width, height, rows, left, top, w, h):
    if w <= 0 or h <= 0:
        raise BmpError("empty crop rectangle")
    right, bottom = min(width, left + w), min(height, top + h)
    left, top = max(0, left), max(0, top)
    if left >= right or top >= bottom:
        raise BmpError("crop rectangle lies outside the picture")
    return right - left, bottom - top, [r[left * 3:right * 3] for r in rows[top:bottom]]


def shrink(width, height, rows, n):
    if n < 1:
        raise BmpError("shrink factor must be 1 or more")
    if n == 1:
        return width, height, rows
    out = []
    for r in rows[::n]:
        b = bytearray()
        for x in range(0, width, n):
            b += r[x * 3:x * 3 + 3]
        out.append(bytes(b))
    return (width + n - 1) // n, (height + n - 1) // n, out


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_bytes(width, height, rows):
    none = b"".join(b"\0" + r for r in rows)
    up = bytearray()
    prev = bytes(width * 3)
    for r in rows:
        up += b"\2" + bytes((a - b) & 0xFF for a, b in zip(r, prev))
        prev = r
    body = min(zlib.compress(none, 9), zlib.compress(bytes(up), 9), key=len)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            _chunk(b"IDAT", body) + _chunk(b"IEND", b""))


def convert(data, crop_rect=None, factor=1):
    width, height, rows = read_bmp(data)
    if crop_rect:
        width, height, rows = crop(width, height, rows, *crop_rect)
    width, height, rows = shrink(width, height, rows, factor)
    return png_bytes(width, height, rows)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Turn a 24-bit BMP into a PNG.")
    ap.add_argument("bmp")
    ap.add_argument("png")
    ap.add_argument("--crop", help="LEFT,TOP,WIDTH,HEIGHT")
    ap.add_argument("--shrink", type=int, default=1)
    args = ap.parse_args(argv)
    rect = None
    if args.crop:
        try:
            rect = [int(v) for v in args.crop.split(",")]
        except ValueError:
            rect = []
        if len(rect) != 4:
            ap.error("--crop takes LEFT,TOP,WIDTH,HEIGHT")
    try:
        with open(args.bmp, "rb") as f:
            out = convert(f.read(), rect, args.shrink)
    except (OSError, BmpError) as e:
        print("bmp2png: %s: %s" % (args.bmp, e), file=sys.stderr)
        return 1
    with open(args.png, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
