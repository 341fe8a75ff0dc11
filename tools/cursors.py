#!/usr/bin/env python3
"""Cursor generator: turns the text drawings of resources/cursors.txt into the 'CURS' resources
of resources/cursors.rdesc (32 bytes of image rows, 32 bytes of mask rows, the hot spot's v and
h; big-endian rows, the leftmost pixel in the top bit).

A drawing is a block:
    cursor INDEX HOT_V HOT_H  description
    |16 characters|      16 rows: '#' black, 'o' white inside the mask, ' ' outside
Cursor index n is resource id n + 20.

Command line:  cursors.py [--check] [DRAWINGS [RDESC]]
"""
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE_ID = 20


class CursorError(Exception):
    pass


def parse(text):
    """[(index, hot_v, hot_h, description, rows)] in the order drawn."""
    out, cur = [], None
    for n, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith(";"):
            continue
        if line.startswith("cursor "):
            words = line.split(None, 4)
            if len(words) < 4:
                raise CursorError("line %d: cursor INDEX HOT_V HOT_H [description]" % n)
            index, v, h = (int(w) for w in words[1:4])
            if not 0 <= index <= 64 or index == 34 or not (0 <= v < 16 and 0 <= h < 16):
                raise CursorError("line %d: index 0..64 (not 34) and a hot spot inside 16 x 16" % n)
            cur = (index, v, h, words[4] if len(words) > 4 else "", [])
            out.append(cur)
            continue
        if cur is None or not (line.startswith("|") and line.endswith("|") and len(line) == 18):
            raise CursorError("line %d: a drawing row is |16 characters|" % n)
        row = line[1:17]
        if set(row) - set("#o "):
            raise CursorError("line %d: only '#', 'o' and ' ' draw" % n)
        cur[4].append(row)
    seen = set()
    for index, _, _, _, rows in out:
        if len(rows) != 16:
            raise CursorError("cursor %d: 16 rows, not %d" % (index, len(rows)))
        if index in seen:
            raise CursorError("cursor %d drawn twice" % index)
        seen.add(index)
    return out


def cursor_bytes(v, h, rows):
    image = b"".join(sum(0x8000 >> i for i, c in enumerate(r) if c == "#").to_bytes(2, "big") for r in rows)
    mask = b"".join(sum(0x8000 >> i for i, c in enumerate(r) if c != " ").to_bytes(2, "big") for r in rows)
    return image + mask + v.to_bytes(2, "big") + h.to_bytes(2, "big")


def rdesc(cursors):
    lines = ["# Cursors of the panel layer's cursor table, made by tools/cursors.py from",
             "# resources/cursors.txt (do not edit): index n is 'CURS' n + 20 (32 bytes of image rows,",
             "# 32 bytes of mask rows, the hot spot's v and h).", ""]
    for index, v, h, about, rows in cursors:
        data = cursor_bytes(v, h, rows)
        lines.append("# index %d: %s" % (index, about))
        lines.append("resource 'CURS' %d" % (index + BASE_ID))
        for at in range(0, 64, 16):
            lines.append('  hex "%s"' % data[at:at + 16].hex())
        lines.append('  hex "%s"' % data[64:].hex())
        lines.append("end")
        lines.append("")
    return "\n".join(lines)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    src = args[0] if args else os.path.join(TOP, "resources", "cursors.txt")
    dst = args[1] if len(args) > 1 else os.path.join(TOP, "resources", "cursors.rdesc")
    with open(src) as f:
        text = rdesc(parse(f.read()))
    if check:
        with open(dst) as f:
            if f.read() != text:
                print("%s is not what %s draws" % (dst, src), file=sys.stderr)
                return 1
        return 0
    with open(dst, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
