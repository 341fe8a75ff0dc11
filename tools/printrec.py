#!/usr/bin/env python3
"""A VI's print settings ('PRT ' and 'PMAR' resources): a reader and a writer of both, for the
run-time's loader tests (round trips and damaged rows).

Written from the stored layouts, independently of the run-time's loader.

'PRT ' (60 bytes today; older versions stored 44, 48, 72, 160 or 164): fifteen 32-bit words,
big-endian. Words 0-8 are the page fields the run-time recomputes for the current printer (page
range, page rectangles in pixels and points, the device scale): they are stored but never taken
over. Word 9 the print options, word 10 the source platform (2: this program), word 11 the
orientation (1 landscape, 0 portrait), word 12 the margin block's pointer (0 in the file), word
13 reserved (kept as stored), word 14 reserved.

'PMAR' (36 bytes, the same id as the 'PRT '): nine 32-bit words, big-endian: the unit (low 4
bits: 0 the preferences' margins, 1 inches, 2 millimetres), the given margins top, left, bottom,
right as f32, then four reserved f32.

Use as a module: record(...), parse_record(bytes), margins(...), parse_margins(bytes).
"""

import struct

RECORD_SIZE = 60
MARGINS_SIZE = 36
OLD_RECORD_SIZES = (44, 48, 72, 160, 164)
NEW_OPTIONS = 0x6E0DCF
THIS_PLATFORM = 2


def record(options=NEW_OPTIONS, platform=THIS_PLATFORM, orientation=0, reserved13=0, reserved14=0, page=None,
           size=RECORD_SIZE):
    """The stored bytes of a print record; page: the nine words 0-8 (zeros by default). A size
    other than 60 writes the words that fit and pads with zeros (older layouts)."""
    page = list(page or [0] * 9)
    if len(page) != 9:
        raise ValueError("a print record has nine page words, not %d" % len(page))
    words = page + [options, platform, orientation, 0, reserved13, reserved14]
    out = b"".join(struct.pack(">I", w & 0xFFFFFFFF) for w in words)
    if size < 0:
        raise ValueError("a negative record size")
    return (out + bytes(max(0, size - len(out))))[:size]


def parse_record(data):
    """The fields of stored print-record bytes (at least the 44 bytes of words 0-10)."""
    if len(data) < 44:
        raise ValueError("a print record of %d bytes holds no options and platform" % len(data))
    n = min(len(data) // 4, 15)
    words = list(struct.unpack(">%dI" % n, data[:4 * n])) + [0] * (15 - n)
    return {"page": words[:9], "options": words[9], "platform": words[10], "orientation": words[11],
            "margins_pointer": words[12], "reserved13": words[13], "reserved14": words[14], "size": len(data)}


def margins(unit=1, given=(0.5, 0.5, 0.5, 0.5), reserved=(0.0, 0.0, 0.0, 0.0)):
    """The stored bytes of a margin block: the unit word and eight f32."""
    if len(given) != 4 or len(reserved) != 4:
        raise ValueError("margins take four given and four reserved values")
    return struct.pack(">I8f", unit & 0xFFFFFFFF, *given, *reserved)


def parse_margins(data):
    """The fields of stored margin-block bytes (exactly 36)."""
    if len(data) != MARGINS_SIZE:
        raise ValueError("a margin block of %d bytes, not %d" % (len(data), MARGINS_SIZE))
    words = struct.unpack(">I8f", data)
    return {"unit": words[0], "given": list(words[1:5]), "reserved": list(words[5:9])}
