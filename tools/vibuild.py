#!/usr/bin/env python3
"""VI builder: writes a complete VI resource file from a small description, for fixtures.

Written from the file formats, independently of the run-time's loader, so that a test of the
loader does not restate it. Everything is big-endian except the code block ('VICD'), which is
taken as the code-block tool (tools/codeblock.py) makes it, in host order.

A description is a JSON object (or the same as a Python dict); every key but "name" is optional:
  name          the VI's name (at most 255 characters)
  kind          2 VI (default), 4 global VI, 6 custom control
  flags, state  the record's flag and state words (0 and 1)
  flags2        the second flag word (offset 400, default 0)
  priority      execution priority (1)
  version       version of the VI (0x04038000)
  rsid          the VI's resource id (0): every resource is stored under it
  description   text of 'STRG';  help_path / help_tag: 'HLPP' (a path text) / 'HLPT'
  print         the VI's print settings: 'PRT ' {options, platform, orientation, reserved13,
                reserved14, page (words 0-8), size} and, with margins {unit, given [t, l, b, r],
                reserved}, 'PMAR' (tools/printrec.py)
  oldest_version  writes 'vers' 4 with this version
  controls      front-panel controls: [{name, class (Numeric, Boolean, String, Path), type,
                default, indicator, bounds [t, l, b, r], range [min, max, step] (Numeric),
                format (Numeric: its display's format code, 0 fixed without decimals, -n fixed
                with n decimals), description, label (a label part with that text), label_bounds,
                text (a Boolean's text part, one text per state: a MultiLabel with its 'CPST' list),
                display (true: a Numeric's digital display on its sunken field 301, or a String's
                text part drawn opaque over its bounds on the sunken field 302; a String always has
                its text part; either's text sits 2 pixels inside), frame (false: such a display
                without its sunken field), lines (true: a String's
                text is broken into lines), button (a Boolean's button
                part: one built-in picture code per state, a MultiCosmetic over its bounds),
                arrows (true or [up, down] built-in picture codes: a Numeric's increment and
                decrement arrows at the left of its bounds),
                action (a Boolean's mechanical action: its ObjFlags bits 0x10000, 0x20000,
                0x40000), key (the index 0..54 of the panel key bound to the control),
                label_class (the stored class of the label part, 10 by default: a fixture of
                a label part of another class)}]; a Table (its type a 2-D array of strings, the
                default its rows of cell texts) also takes: cell [width, height] (every cell's
                size, 60 x 18), headers {rows: [..], columns: [..]} (the header column and row
                shown with these texts), grid and background (its cell area's grid-line and
                cell colours), text_color, fonts (its stored font references, [0]), selection
                [start row, start column, end row, end column], show_selection,
                selection_scrolling, scroll_bars (true: vertical and horizontal bars, 16 pixels,
                inside the frame, and the corner square between them in the cells' background,
                part 44), origin [row, column], styles [{row, col, flags, font, mode,
                text, back, width, height, blink}] (records after the all-cells one) and
                default_style (false: the list without its all-cells record); a
                Listbox (its type i32, or an array of i32 with flag 0x2000) also takes: items
                [{text, symbol, flags}], flags (its listbox flags, 1), row_height (16), rows
                (its visible rows, from its bounds), top (its top row)
  decorations   free decorations on the panel, in the order they are added (the last lies on
                top): [{picture (a built-in picture code), bounds, fore, back, class (the stored
                class, Cosmetic by default) and picture_ref (the stored picture word instead of
                the picture's): fixtures of damaged panels; icon_members (a list of 'icl4' and
                'icl8': the decoration shows an icon family stored in the VI under its own picture
                number, with only these members, so without its one-bit icon and mask);
                picture_data {type ('WDIB', 'DSIM' or 'WEMF'), hex}: the decoration shows a
                picture stored in the VI with these bytes under its own picture number (damaged
                pictures)}]
  data          further data-space members: [{name, type, default, stored (true)}]
  connector     {word, terminals: [{control NAME | type T, word}]}: the connector-pane type
  subvis        [{name, path, description (a description file whose connector is taken) or
                connector, site (a data member; default a new u32 member), sites (instead of
                site: a number of calling sites, each a new u32 member, or a list of data
                members), class ('QXIN' or 'QXCC' without a description)}]
  log           the front panel's datalogging: {controls: [NAME...] (the logged controls, in
                the order of their data), path (the log file, a path text: relative to the VI),
                block (false: no log block in the data space, only the 'DLDR' record)}; the
                log block and the record buffer follow the other data-space items, and the
                controls' header gains QX_LOG_CONTROLS(X) (see log_header)
  links         extra link entries {LIvi|LIds|LIfp: [{class, name, sites, qualifier, path}]}
  code          a 'VICD' file, or a COFF object turned into one by the code-block tool
  panel         {bounds, window, origin [v, h], window_kind, window_options, color, base,
                old_form (true: the older heap form without a root record), key_bindings and
                tab_list (the stored key-binding and Tab lists instead of the built ones, for
                fixtures of damaged panels: each entry null, an ObjID, "Front Panel", a control's
                name (its control in key_bindings, its controller in tab_list), {"control": NAME}
                or {"controller": NAME}), heap_kind (the stored heap's kind word, four
                characters: a damaged panel)}
  font_table    false to leave out 'FTAB' 128, or {form "new"|"old", version1, panel [..],
                refs [..]}: entries as font_table() takes them
  text_records  stored text records [{id, type ('TRec' or 'TREC'), text, frame, runs [[start,
                font reference, colour]], font, fore, back, selection, flags, mode, text_word,
                reserved}]
  font_records  'FREC' resources [{id, face, size, style, weight}]
  resources     extra resources [{type, id, name, hex | text | file, replace}]; with
                "replace": true an entry takes the place of the built resource; with "duplicate":
                true it is stored beside it under the same type and id (a damaged file)
  omit          resources left out: [[type] or [type, id], ...]
  corrupt       corruptions written into the panel heap, for the tests that refuse them (see
                _reserve_corruptions)

Types: "void", "i8" ... "i64", "u8" ... "u64", "sgl", "dbl", "ext", "csg", "cdb", "cxt", "bool",
"string", "path", "refnum", "handle", or an object: {"cluster": [..]}, {"variant": [..]},
{"array": T, "dims": [-1]}, {"enum": "u16", "items": [..]}, {"unit": "dbl", "pairs": [[u, e]]},
{"fixed": N}, {"refnum": KIND}, {"handle": KIND}, {"string": 0x37}, each with an optional "name".
Values: numbers, true/false, text, [re, im] for complex, lists for clusters and arrays (nested for
several dimensions, or {"dims": [..], "data": [..]}), {"member": K, "value": V} for variants,
{"hex": ".."} for fixed blocks and plain handles, a path text or null for paths.

Command line:
  vibuild.py DESC.json OUT.vi
  vibuild.py library OUT.qlb DESC.json[:top]...   each VI a member, ":top" marks it top-level
  vibuild.py cinc OUT.inc NAME=DESC.json...        each VI file as a C++ byte array NAME
  vibuild.py header OUT.h DESC.json                the controls' offsets header (controls_header)
  vibuild.py app OUT.rsrc RUNTIME.rsrc DESC.json[:top]...
                                                   the library of the VIs with the run-time's
                                                   resources added: a built application's file
  vibuild.py scraps OUT.rdesc SCRAPS.json          panel scraps ('DLG2') as a resource description

Panel scraps ('DLG2'), from {"scraps": [{id, title, point [v, h], rect, background, words
[w0, w4, w20, w24], objects, tab, keys}]}: each object is {class (the stored class name),
style (a file of resources/templates whose records the object's initialisation reads, in the
order it asks for them) or records (template records as tools/templates.py takes them)}; tab
is the first counted list, keys (null: none) the second; "hex" replaces a scrap's bytes. An
object's "patch" ([{part, kind (optional), fields...}]) replaces fields of the record of that
part, and its "at" [v, h] then moves every rectangle of its records; a scrap's "name" is the
resource's name, its "help" (a list of texts, item 1 first) or "help_hex" its 'DHLP'.
"""

import copy
import json
import os
import re
import struct
import sys

import artwork
import codeblock
import printrec
import rsrcfile
import templates
import typeheap
import vilib

RECORD_SIZE = 412
HEADER_SIZE = 200
RUNTIME_VERSION = 0x04038000
STORED_DEFAULT = 0x20
KEEP = 0x10
NAMED = 0x40
NO_SITE = 0xFFFFFFFF

# Panel object classes and their stored sizes.
CLASS_LIST = 7
CLASS_FPDCO = 18
CLASS_FRONT_PANEL = 76
CLASS_HDR_EXT = 126
CLASS_LABEL = 10
CLASS_COSMETIC = 9
DISPLAY_PARTS = {"Numeric": 10, "String": 11}
EDITABLE_TEXT = 0x400  # text-record edit kind of a text the user types into
ARROW_WIDTH = 12
ARROW_PICTURES = (144, 145)  # built-in arrow boxes pointing up and down
LABEL_PART = 16
# A part's anchoring: the part id that is never a main part, "follow the edges the part lies by",
# and the ObjFlags of a part that shows with its anchor.
NOT_MAIN_PART, AUTO_ANCHOR, SHOWN_WITH_ANCHOR = 66, 0x1000, 0x10
TEXT_PART = 11
BOOLEAN_TEXT_PART = 22
CLASS_MULTI_LABEL = 13
CLASS_MULTI_COSMETIC = 11
BUTTON_PART = 21
BOOLEAN_ACTIONS = 0x70000
TRANSPARENT = 0x01000000
OLD_EXTENSION = 96
CONTROL_CLASSES = {"Boolean": (79, 40), "Numeric": (80, 52), "String": (81, 40), "Path": (91, 40),
                   "Table": (92, 76)}
# The rest of the numeric family: (class, size) as above; they keep a Numeric's data-range item.
CONTROL_CLASSES.update({"Color Box": (86, 56), "Ring": (87, 60), "Slide": (88, 60), "Knob": (89, 64),
                        "Color Ramp": (101, 68)})
# Containers: their elements are control descriptions owned by them (no data controller).
CONTROL_CLASSES.update({"Cluster": (83, 48), "Array": (82, 60)})
CONTROL_CLASSES.update({"Listbox": (105, 60)})
# A Picture shows its picture data in its content part (28); a Type Definition holds one control of
# its type as its content (part 8010).
CONTROL_CLASSES.update({"Picture": (95, 44), "Type Definition": (100, 52)})
TYPEDEF_CONTENT_PART = 8010
PICTURE_CACHEABLE = 0x2  # the picture's content part: may be drawn through a cache (smooth updates)
CONTENT_PART, CONTAINER_FRAME_PART, INDEX_AREA_PART, INDEX_DISPLAY_PART = 28, 9, 30, 8002
CONTENT_FLAGS = 0x800 | 0x1  # the background answers for its container: no pop-up, no tracking
ARRAY_GAP = 0x40000
INDEX_WIDTH, INDEX_HEIGHT = 40, 16
NUMERIC_FAMILY = ("Numeric", "Color Box", "Ring", "Slide", "Knob", "Color Ramp")
RING_TEXT_PART = 12
# A ring's item pictures (part 14: built-in codes as a MultiCosmetic, or records with rectangles
# and colours as a BigMultiCosmetic) and its content rectangle (28), which its hits are held to.
RING_PICT_PART, CONTENT_PART, CLASS_BIG_MULTI_COSMETIC = 14, 28, 12
# A graph's cursor palette: the movement buttons and the cursor list; the style button's face
# (built-in picture 11, a plain rectangle: the run-time draws the crosshair over it).
MOVEMENT_BUTTONS_PART, CURSOR_LIST_PART, PICT_STYLE_FACE = 8011, 8014, 11
# The movement buttons' arrows (12 x 12 pictures of the second series): left, right, up, down.
MOVEMENT_ARROWS = (2017, 2018, 2015, 2016)
SWITCH_UNTIL_RELEASED = 0x10000  # a Boolean's mechanical action: true from its press to its release
# The faces (false, true) of a cursor row's select button (a ring, a disc), style button and lock
# button (a box, a solid square): a Boolean without a face takes no clicks.
PALETTE_FACES = {17: (2002, 2003), 18: (PICT_STYLE_FACE,), 19: (2000, 2001)}
OBJ_HIDDEN = 0x8
RING_NO_RANGE = 0x20 | 0x40 | 0x80
# A path's text (11), its validity glyph (43, built-in picture PATH_GLYPH) and its frame (9).
PATH_GLYPH_PART, PATH_FRAME_PART, PATH_GLYPH = 43, 9, 11
CLASS_SCALE, SCALE_PART, NEEDLE_PART, FILL_PART, FRAME_PART, COLOR_PART = 143, 17, 23, 31, 8, 41
MAJOR_TICK_PART, RAMP_STRIP_PART = 40, 69
PICT_RECT, PICT_FRAME, PICT_STRING_FRAME = 11, 301, 302
# A knob's needle and rotary ticks: the lines along the two diagonals ("\\" and "/").
PICT_LINE_DOWN, PICT_LINE_UP = 232, 233
TICK_LABEL_PART, LABEL_FOLLOWS_TEXT = 27, 0x20000
# End labels and ticks, interior ticks; a knob's scale is rotary.
SCALE_FLAGS, SCALE_ROTARY = 0x0B000000, 0x10000
SCALE_INTERIOR_LABELS = 0x04000000
# Minor ticks (drawn by part 45), a horizontal straight scale, markers as the interior majors,
# ranges widened to whole increments: scale flags the "minor", "horizontal", "marker_spacing"
# and "loose" keys of a scale description add.
SCALE_MINOR_TICKS, SCALE_HORIZONTAL, SCALE_MARKER_SPACING, SCALE_LOOSE_FIT = 0x10000000, 0x200000, 0x20000, 0x40000000
SLIDE_HORIZONTAL = 0x200000
MINOR_TICK_PART = 45
SCALE_FLAG_KEYS = (("minor", SCALE_MINOR_TICKS), ("horizontal", SCALE_HORIZONTAL),
                   ("marker_spacing", SCALE_MARKER_SPACING), ("loose", SCALE_LOOSE_FIT))
# {9 dbl, 6 i16, under and over colours, markers [{value, colour}]}: the scale's map item.
SCALE_MAP = {"cluster": ["dbl"] * 9 + ["i16"] * 6 + ["u32", "u32", {"array": {"cluster": ["dbl", "u32"]}}]}
KEY_BINDINGS = 55
# A table: its frame and cell-area parts, its flags (column headers, row headers, show selection)
# and its state record {origin, visible counts, selection, selection colour, row and column
# headers, active cell, cell styles, default header text}, followed in its item by the default
# cell text.
TABLE_FRAME_PART, TABLE_CELLS_PART = 9, 28
TABLE_EDIT_PART = 11  # the text part the user types a cell's text into
TABLE_INDEX_PART = 8001  # an index display: the first column shown (ordinal 0) or row (1)
LISTBOX_FRAME_PART, LISTBOX_CONTENT_PART, LISTBOX_FRAME_PICT, LISTBOX_CONTENT_PICT = 9, 26, 300, 9
# The listbox's run-time record: top row, chosen row, items {flags, symbol, text}.
LISTBOX_DATA = {"cluster": ["u16", "i16", {"array": {"cluster": ["u32", "u32", "string"]}}]}
TABLE_COLUMN_HEADERS, TABLE_ROW_HEADERS, TABLE_SHOW_SELECTION = 0x40000, 0x80000, 0x20000
TABLE_SELECTION_SCROLLS = 0x200000
# The scroll bars of a table with "scroll_bars": parts 39 (vertical) and 38, TABLE_BAR wide.
TABLE_HSCROLL_PART, TABLE_VSCROLL_PART, TABLE_BAR = 38, 39, 16
TABLE_CORNER_PART = 44  # its two colours follow the cells' background when the cell area is recoloured
CELL_STYLE = {"cluster": ["i32", "i32", "u32"] + ["i32"] * 7}
TABLE_STATE = {"cluster": ["i32"] * 8 + ["u32", {"array": "string"}, {"array": "string"}, "i32", "i32",
                                         {"array": CELL_STYLE}, "string"]}
ALL_CELL_FLAGS = 0x7F  # font, text mode, text colour, background, width, height, blink
# The cosmetic family (Cosmetic .. BigMultiLabel) and the control classes; ObjFlags "no pop-up".
COSMETIC_CLASS_IDS = frozenset(range(CLASS_COSMETIC, 15))
NO_POPUP = 0x800
# Graphs and charts: one class (94, 100 bytes) for five families, told apart by the graph kind.
CLASS_GRAPH = (94, 100)
GRAPH_FAMILIES = {"Waveform Graph": (1, (1, 2), {"array": "dbl"}),
                  "XY Graph": (0, (0, 201), {"cluster": [{"array": "dbl"}, {"array": "dbl"}]}),
                  "Intensity Graph": (3, (3, 4), {"array": "dbl", "dims": [-1, -1]}),
                  "Waveform Chart": (101, (101, 102, 103), "dbl"),
                  "Intensity Chart": (104, (104, 105, 106), {"array": "dbl", "dims": [-1, -1]})}
CONTROL_CLASSES.update({name: CLASS_GRAPH for name in GRAPH_FAMILIES})
# A graph's parts: its scales, plot areas, legend, palette (frame, autoscale and lock buttons, tool
# and format buttons, the palette part), a chart's value displays and scroll bar.
X_SCALE_PART, Y_SCALE_PART, PLOT_AREA_PART, LEGEND_PART, CHART_SCROLL_PART = 18, 19, 28, 32, 38
UNIT_LABEL_PARTS = {"x": 71, "y": 72, "z": 73}
Z_SCALE_PART, SCALE_COLOR_MARKERS = 68, 0x40000
PALETTE_PARTS = (33, 34, 35, 36, 37, 42, 74, 75, 76, 77, 78)
VALUE_DISPLAY_PART, TEXT_DISPLAY_PART = 8001, 10
GRAPH_STACK, GRAPH_AUTO_X, GRAPH_AUTO_Y = 0x80000, 0x200000, 0x400000
GRAPH_MINOR_X, GRAPH_MINOR_Y = 0x20000000, 0x40000000
LEGEND_ROW = 14  # the legend label's height; a legend row is 6 pixels more
# The plot-info record (the run-time's built-in descriptor 41): the plot records {colour,
# interpolation, line style, point style, fill, line width, flags, name, count, six i16 pixel
# arrays, fill colour, ...}, two words, the cursor switches, the cursors, the option word, the zoom
# memory.
PLOT_RECORD = {"cluster": ["i32"] + ["i16"] * 6 + ["string", "i32"] + [{"array": "i16"}] * 6 +
               ["u32", "u32", "i16", "i16"]}
GRAPH_CURSOR = {"cluster": ["u32"] * 4 + ["string"] + ["dbl"] * 3 + ["u32", "i16", "i16", "u32", "u32"] +
                ["i16"] * 4 + ["bool"] * 3}
PLOT_INFO = {"cluster": [{"array": PLOT_RECORD}, "i32", "i32", {"cluster": ["bool"] * 4}, {"array": GRAPH_CURSOR},
                         "i32", "i32", "dbl", "dbl", "dbl", "dbl"]}
# A plot record's looks ("plot_looks", one object per plot): key: (default, lowest, highest). Values
# the run-time does not draw (a line width above 5, say) are written as given.
PLOT_LOOK_KEYS = {"color": (0xFFFFFF, 0, 0x1FFFFFF), "interpolation": (2, -0x8000, 0x7FFF),
                  "line_style": (0, -0x8000, 0x7FFF), "point_style": (0, -0x8000, 0x7FFF),
                  "fill": (0, -0x8000, 0x7FFF), "line_width": (1, -0x8000, 0x7FFF),
                  "fill_color": (0xFFFFFF, 0, 0x1FFFFFF), "name": None}
# The intensity record (built-in descriptor 60): colour table, bitmap, four words.
INTENSITY_RECORD = {"cluster": [{"array": "u32"}, {"array": "u8", "dims": [-1, -1]}, {"cluster": ["u32"] * 4}]}

# Classes only the corruptions write: (class, stored size).
CORRUPT_ARRAY = (82, 60)
CORRUPT_REFNUM = (85, 44)
CORRUPT_CLUSTER = (83, 48)
CONTROL_CLASS_IDS = frozenset([cls for cls, _ in CONTROL_CLASSES.values()] +
                              [CORRUPT_ARRAY[0], CORRUPT_REFNUM[0], CORRUPT_CLUSTER[0]])


class BuildError(ValueError):
    pass


_GRAPH_PALETTE_ICONS = {}


def _graph_palette_icons():
    """The graph palette buttons' icon families, read once from resources/artwork."""
    if not _GRAPH_PALETTE_ICONS:
        top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        _GRAPH_PALETTE_ICONS.update(artwork.graph_palette_icons(os.path.join(top, "resources", "artwork")))
    return _GRAPH_PALETTE_ICONS


def _text(s, what="text"):
    try:
        return s.encode("cp1252") if isinstance(s, str) else bytes(s)
    except UnicodeEncodeError:
        raise BuildError("%s not in the Windows Latin-1 code page: %r" % (what, s))


def _pstr(s, what="name"):
    b = _text(s, what)
    if len(b) > 255:
        raise BuildError("%s longer than 255 characters" % what)
    return bytes([len(b)]) + b


def _even(b):
    return b + b"\0" * (len(b) & 1)


# ---- types --------------------------------------------------------------------------------

SCALARS = {"void": 0x00, "i8": 0x01, "i16": 0x02, "i32": 0x03, "i64": 0x04, "u8": 0x05,
           "u16": 0x06, "u32": 0x07, "u64": 0x08, "sgl": 0x09, "dbl": 0x0A, "ext": 0x0B,
           "csg": 0x0C, "cdb": 0x0D, "cxt": 0x0E, "bool": 0x20, "string": 0x30, "path": 0x32}
NUM_SIZE = {1: 1, 2: 2, 3: 4, 4: 8, 5: 1, 6: 2, 7: 4, 8: 8, 9: 4, 10: 8, 11: 10, 12: 8, 13: 16,
            14: 20}
INT_FORMATS = {1: ">b", 2: ">h", 3: ">i", 4: ">q", 5: ">B", 6: ">H", 7: ">I", 8: ">Q"}


class Type:
    """One type descriptor: its code, flags, optional name and body parts."""

    def __init__(self, code, flags=0, name=None, members=(), elem=None, dims=(), items=(),
                 pairs=(), count=0, kind=0, inner=None, word=0, words=()):
        self.code, self.flags, self.name = code, flags, name
        self.members, self.elem, self.dims = list(members), elem, list(dims)
        self.items, self.pairs, self.count, self.kind = list(items), list(pairs), count, kind
        self.inner, self.word, self.words = inner, word, list(words)
        self.default = None

    def with_flags(self, flags, default=None):
        t = copy.copy(self)
        t.flags, t.default = flags, default
        return t

    def rep(self):
        """The numeric code whose representation the type shares (enum and unit codes)."""
        c = self.code
        return c & ~0x10 if 0x15 <= c <= 0x1E else c

    # descriptor in stored (big-endian) form
    def desc(self):
        c = self.code
        if c in (0x15, 0x16, 0x17):
            body = struct.pack(">h", len(self.items)) + b"".join(_pstr(s, "enum item")
                                                                  for s in self.items)
            body = _even(body)
        elif 0x19 <= c <= 0x1E:
            body = struct.pack(">h", len(self.pairs)) + b"".join(struct.pack(">hh", u, e)
                                                                 for u, e in self.pairs)
        elif c == 0x31:
            body = struct.pack(">H", self.kind)
        elif c == 0x40:
            body = struct.pack(">h", len(self.dims)) + b"".join(struct.pack(">i", d)
                                                                for d in self.dims)
            body += self.elem.desc()
        elif c in (0x50, 0x52):
            body = struct.pack(">h", len(self.members)) + b"".join(m.desc() for m in self.members)
        elif c == 0x60:
            body = struct.pack(">i", self.count)
        elif c in (0x61, 0x62, 0x83):
            body = self.inner.desc()
        elif c == 0x70:
            body = struct.pack(">H", self.kind) + (self.inner.desc() if self.kind == 1 else b"")
        elif c == 0xF0:
            body = struct.pack(">hH", len(self.members), self.word)
            body += b"".join(struct.pack(">H", w) for w in self.words)
            body += b"".join(m.desc() for m in self.members)
        else:
            body = b""
        flags = self.flags
        tail = b""
        if self.name is not None:
            flags |= NAMED
            tail = _pstr(self.name, "type name")
        out = _even(body + tail) if tail else body
        size = 4 + len(out)
        if size > 0x7FFF:
            raise BuildError("type descriptor of %d bytes is too large" % size)
        return struct.pack(">hBB", size, flags, c) + out

    # in-memory data (packed: the largest alignment is 1)
    def data_size(self):
        c = self.rep()
        if c in NUM_SIZE:
            return NUM_SIZE[c]
        if c in (0x00, 0x62):
            return 0
        if c == 0x20:
            return 2
        if 0x30 <= c <= 0x37 or c in (0x40, 0x70, 0x83):
            return 4
        if c == 0x50:
            return sum(m.data_size() for m in self.members)
        if c == 0x52:
            return max([m.data_size() for m in self.members] or [0])
        if c == 0x60:
            return self.count
        if c == 0x61:
            return self.inner.data_size()
        raise BuildError("type code 0x%x has no data" % c)

    def natural_alignment(self):
        """The alignment a data-space item of this type is given by a filler before it."""
        c = self.code
        if 0x0C <= c <= 0x0E or 0x1C <= c <= 0x1E:
            return min(NUM_SIZE[self.rep()] // 2, 8)
        if 1 <= c <= 0x1E:
            return min(NUM_SIZE[self.rep()], 8)
        if 0x30 <= c <= 0x33 or c in (0x40, 0x70, 0x83):
            return 4
        if c == 0x50:
            return self.members[0].natural_alignment() if self.members else 1
        if c == 0x61:
            return self.inner.natural_alignment()
        return 1

    def handle_kind(self):
        c = self.code
        if 0x30 <= c <= 0x35 or c == 0x37:
            return 2
        if c == 0x40:
            return 1
        if c in (0x50, 0x52):
            return 1 if any(m.handle_kind() for m in self.members) else 0
        return 0

    # flattened data
    def flatten(self, v):
        c = self.rep()
        if c in (0x00, 0x62):
            return b""
        if c in INT_FORMATS:
            if isinstance(v, str) and self.items:
                if v not in self.items:
                    raise BuildError("%r is not an item of the enum" % v)
                v = self.items.index(v)
            v = 0 if v is None else v
            if isinstance(v, bool) or not isinstance(v, int):
                raise BuildError("integer expected, got %r" % (v,))
            try:
                return struct.pack(INT_FORMATS[c], v)
            except struct.error:
                raise BuildError("%d does not fit type code 0x%02x" % (v, self.code))
        if c in (0x09, 0x0A, 0x0B):
            return _real(c, v)
        if c in (0x0C, 0x0D, 0x0E):
            if v is not None and not (isinstance(v, list) and len(v) == 2):
                raise BuildError("a complex value is [re, im], got %r" % (v,))
            re_, im = (0, 0) if v is None else v
            return _real(c - 3, re_) + _real(c - 3, im)
        if c == 0x20:
            return struct.pack(">H", 0x8000 if v else 0)
        if c == 0x70:
            v = 0 if v is None else v
            if isinstance(v, bool) or not isinstance(v, int) or not 0 <= v <= 0xFFFFFFFF:
                raise BuildError("a refnum is a u32, got %r" % (v,))
            return struct.pack(">I", v)
        if c in (0x30, 0x33, 0x37):
            b = b"" if v is None else (_hex(v) if isinstance(v, dict) else _text(v))
            return struct.pack(">i", len(b)) + b
        if c == 0x31:
            b = b"" if v is None else _hex(v)
            return struct.pack(">i", len(b)) + b
        if c == 0x32:
            return flat_path(v)
        if c == 0x40:
            return self._flatten_array(v)
        if c == 0x50:
            vals = [None] * len(self.members) if v is None else v
            if not isinstance(vals, list) or len(vals) != len(self.members):
                raise BuildError("a cluster of %d members takes a list of as many values, not %r"
                                 % (len(self.members), v))
            return b"".join(m.flatten(x) for m, x in zip(self.members, vals))
        if c == 0x52:
            if v is not None and not (isinstance(v, dict) and "member" in v):
                raise BuildError("a variant value is {\"member\": K, \"value\": V}")
            k, x = (0, None) if v is None else (v["member"], v.get("value"))
            if not isinstance(k, int) or not 0 <= k < len(self.members):
                raise BuildError("variant has no member %r" % (k,))
            return self.members[k].flatten(x)
        b = bytes(self.data_size()) if v is None else _hex(v)
        if len(b) != self.data_size():
            raise BuildError("raw data of type code 0x%x takes %d bytes" % (c, self.data_size()))
        return b

    def _flatten_array(self, v):
        n = len(self.dims)
        if v is None:
            return bytes(4 * n)
        if isinstance(v, dict):
            if not isinstance(v.get("dims"), list) or not isinstance(v.get("data"), list):
                raise BuildError("an array value is nested lists or {\"dims\": .., \"data\": ..}")
            dims, flat = list(v["dims"]), list(v["data"])
        else:
            dims, flat = _shape(v, n)
        if len(dims) != n:
            raise BuildError("array of %d dimensions given %d sizes" % (n, len(dims)))
        count = 1
        for d in dims:
            count *= d
        # "stated": the sizes are written as given over fewer elements (corrupt fixtures only).
        if len(flat) != count and not (isinstance(v, dict) and v.get("stated")):
            raise BuildError("array sizes %r need %d elements, got %d" % (dims, count, len(flat)))
        for d, fixed in zip(dims, self.dims):
            if fixed != -1 and d != fixed:
                raise BuildError("dimension fixed at %d given %d elements" % (fixed, d))
        out = b"".join(struct.pack(">i", d) for d in dims)
        if self.elem.code == 0x20:
            run = dims[-1] if dims else 1
            for start in range(0, count, run or 1):
                bits = flat[start:start + run]
                for w in range(0, len(bits), 16):
                    word = 0
                    for i, b in enumerate(bits[w:w + 16]):
                        if b:
                            word |= 0x8000 >> i
                    out += struct.pack(">H", word)
            return out
        return out + b"".join(self.elem.flatten(x) for x in flat)


def _shape(v, n):
    dims, level = [], [v]
    for _ in range(n):
        sizes = {len(x) for x in level if isinstance(x, list)}
        if len(sizes) > 1 or any(not isinstance(x, list) for x in level):
            raise BuildError("array values must be nested lists of equal lengths")
        d = sizes.pop() if sizes else 0
        dims.append(d)
        level = [y for x in level for y in x]
    return dims, level


def _hex(v):
    if isinstance(v, (bytes, bytearray)):
        return bytes(v)
    if isinstance(v, dict) and "hex" in v:
        try:
            return bytes.fromhex(v["hex"])
        except ValueError:
            raise BuildError("bad hexadecimal %r" % v["hex"])
    raise BuildError("bytes expected as {\"hex\": ...}, got %r" % (v,))


def _float(v):
    if v is None:
        return 0.0
    if isinstance(v, str) and v.lower() in ("nan", "inf", "+inf", "-inf"):
        return float(v)
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        raise BuildError("number expected, got %r" % (v,))
    return float(v)


def ext_bytes(x):
    """The 16-byte flattened form of an extended number from a double: the sign-and-exponent
    word, the mantissa without its integer bit (shifted left) unless the word is 0, six zeros."""
    bits = struct.unpack(">Q", struct.pack(">d", x))[0]
    sign, e, f = bits >> 63, (bits >> 52) & 0x7FF, bits & ((1 << 52) - 1)
    if e == 0 and f == 0:
        exp, mant = 0, 0
    elif e == 0x7FF:
        exp, mant = 0x7FFF, (1 << 63) | (f << 11)
    elif e == 0:
        shift = f.bit_length()
        exp, mant = shift - 1 - 1074 + 16383, f << (64 - shift)
    else:
        exp, mant = e - 1023 + 16383, (1 << 63) | (f << 11)
    word = sign << 15 | exp
    stored = (mant << 1) & 0xFFFFFFFFFFFFFFFF if word else mant
    return struct.pack(">HQ", word, stored) + bytes(6)


def _real(code, v):
    x = _float(v)
    if code == 0x09:
        try:
            return struct.pack(">f", x)
        except OverflowError:
            raise BuildError("%r does not fit a single" % (v,))
    if code == 0x0A:
        return struct.pack(">d", x)
    return ext_bytes(x)


def parse_type(notation):
    """A Type from its description (see the head of this file)."""
    try:
        return _parse_type(notation)
    except (KeyError, TypeError, ValueError, struct.error) as e:
        if isinstance(e, BuildError):
            raise
        raise BuildError("malformed type %r: %s" % (notation, e))


def _parse_type(notation):
    if isinstance(notation, Type):
        return notation
    if isinstance(notation, str):
        if notation in SCALARS:
            return Type(SCALARS[notation])
        if notation == "refnum":
            return Type(0x70)
        if notation == "handle":
            return Type(0x31)
        raise BuildError("unknown type %r" % notation)
    if not isinstance(notation, dict):
        raise BuildError("type expected, got %r" % (notation,))
    name = notation.get("name")
    if "cluster" in notation or "variant" in notation:
        key = "cluster" if "cluster" in notation else "variant"
        t = Type(0x50 if key == "cluster" else 0x52, members=[parse_type(m) for m in notation[key]])
    elif "array" in notation:
        dims = notation.get("dims", [-1])
        if not dims:
            raise BuildError("an array needs at least one dimension")
        t = Type(0x40, elem=parse_type(notation["array"]), dims=dims)
    elif "enum" in notation:
        rep = {"u8": 0x15, "u16": 0x16, "u32": 0x17}.get(notation["enum"])
        if rep is None:
            raise BuildError("an enum is over u8, u16 or u32, not %r" % notation["enum"])
        t = Type(rep, items=notation.get("items", []))
    elif "unit" in notation:
        base = SCALARS.get(notation["unit"])
        if base not in (0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E):
            raise BuildError("a unit type is over a float or complex, not %r" % notation["unit"])
        t = Type(base | 0x10, pairs=[tuple(p) for p in notation.get("pairs", [])])
    elif "fixed" in notation:
        t = Type(0x60, count=int(notation["fixed"]))
    elif "refnum" in notation:
        t = Type(0x70, kind=int(notation["refnum"]),
                 inner=parse_type(notation.get("record", "void")))
    elif "handle" in notation:
        t = Type(0x31, kind=int(notation["handle"]))
    elif "string" in notation:
        if notation["string"] not in (0x30, 0x33, 0x37):
            raise BuildError("string kinds are 0x30, 0x33 and 0x37")
        t = Type(notation["string"])
    else:
        raise BuildError("unknown type %r" % (notation,))
    t.name = name
    return t


def function_type(members, word=0, words=None):
    """A function type (code 0xF0) over the member types with its u16 words."""
    words = [0] * len(members) if words is None else list(words)
    return Type(0xF0, members=members, word=word, words=words)


# ---- paths and link information -----------------------------------------------------------

def parse_path(text):
    """(kind, names) of a path text: C:\\a\\b absolute, a\\b relative, .. the parent."""
    parts = text.replace("/", "\\").split("\\")
    kind = 1
    names = []
    if parts and parts[0].endswith(":") and len(parts[0]) > 1:
        kind = 0
        names.append(parts[0][:-1])
        parts = parts[1:]
    for p in parts:
        if p in ("", "."):
            continue
        names.append("" if p == ".." else p)
    return kind, names


def flat_path(text):
    """The "PTH0" form of a path text; None gives the 12-byte null path."""
    if text is None:
        return b"PTH0" + bytes(8)
    kind, names = parse_path(text)
    rec = struct.pack(">hh", kind, len(names)) + b"".join(_pstr(n, "path name") for n in names)
    return b"PTH0" + struct.pack(">I", len(rec)) + rec


def qualifier(desc):
    """A stored qualifier: i16 n then the 2n bytes of the descriptor after its size word."""
    if desc is None:
        return b"\0\0"
    return struct.pack(">h", (len(desc) - 2) // 2) + desc[2:]


def link_info(owner_class, owner_name, owner_qualifier=None, refs=()):
    """One owner section of link information. refs: (class, name, sites, qualifier descriptor
    or None, path text or None)."""
    out = struct.pack(">h", 1) + rsrcfile.fourcc(owner_class) + _even(_pstr(owner_name))
    out += qualifier(owner_qualifier) + struct.pack(">I", len(refs))
    for rclass, name, sites, qual, path in refs:
        out += struct.pack(">h", 2) + rsrcfile.fourcc(rclass) + _even(_pstr(name))
        out += struct.pack(">I", len(sites)) + b"".join(struct.pack(">I", s) for s in sites)
        out += qualifier(qual) + _even(flat_path(path))
    return out + struct.pack(">h", 3)


# ---- the VI record ------------------------------------------------------------------------

def vi_record(name, kind=2, flags=0, state=1, priority=1, version=RUNTIME_VERSION, rsid=0,
              has_code=False, has_data=True, flags2=0, panel_mode=None):
    """The stored 412-byte 'QXIN' record; words the loader does not read stay zero. The panel
    mode word (the VI's own window options) follows the kind unless given."""
    rec = bytearray(RECORD_SIZE)
    struct.pack_into(">I", rec, 0, flags)
    struct.pack_into(">I", rec, 16, 1 if has_code else 0)
    struct.pack_into(">I", rec, 28, 1 if has_data else 0)
    struct.pack_into(">I", rec, 40, rsid)
    struct.pack_into(">I", rec, 52, state)
    menubar = 188 if kind in (4, 6) else 0
    if panel_mode is None:
        panel_mode = 31 if kind in (2, 4, 6) else 0
    struct.pack_into(">HHhh", rec, 84, menubar, panel_mode, priority, kind)
    struct.pack_into(">I", rec, 96, version)
    p = _pstr(name, "VI name")
    rec[124:124 + len(p)] = p
    struct.pack_into(">I", rec, 400, flags2)
    return bytes(rec)


# ---- the data space -----------------------------------------------------------------------

class DataSpace:
    """Lays out the main data space as the run-time's layout does: the 200-byte header filler,
    then each item after a filler that gives it its natural alignment."""

    def __init__(self):
        self.members = []      # Types with their flags (and defaults when stored)
        self.size = 0          # next data offset
        self.map_size = 6      # next byte of the type map
        self._append(Type(0x60, count=HEADER_SIZE), False, None)

    def _append(self, t, stored, default):
        m = t.with_flags((t.flags | STORED_DEFAULT) if stored else (t.flags & ~STORED_DEFAULT),
                         default)
        position, offset = self.map_size, self.size
        self.members.append(m)
        self.size += m.data_size()
        self.map_size += len(m.desc())
        return offset, position

    def add(self, t, stored=True, default=None):
        """Appends an item; answers (data offset, type-map position)."""
        target = -(-self.size // t.natural_alignment()) * t.natural_alignment()
        if target != self.size:
            self._append(Type(0x60, count=target - self.size), False, None)
        return self._append(t, stored, default)

    def type_map(self):
        body = b"".join(m.desc() for m in self.members)
        size = 6 + len(body)
        return struct.pack(">HHh", min(size, 0xFFFF), 0x0050, len(self.members)) + body

    def default_data(self):
        """The flattened values of the stored-default members, clusters entered."""
        def walk(members):
            out = b""
            for m in members:
                if m.flags & STORED_DEFAULT:
                    out += m.flatten(m.default)
                elif m.code == 0x50:
                    out += walk(m.members)
            return out
        return walk(self.members)


def _descriptor_words(desc):
    """A stored descriptor as data-space members: its 16-bit fields as u16 members and its
    32-bit ones (array sizes) as i32, so that the loaded data holds the descriptor in host
    order. Answers (member types, their values)."""
    types, values = [], []

    def walk(pos):
        size = struct.unpack_from(">h", desc, pos)[0]
        flags, code = desc[pos + 2], desc[pos + 3]
        if flags & NAMED:
            raise BuildError("a logged type has no names")
        types.extend([Type(0x06), Type(0x06)])
        values.extend([size & 0xFFFF, flags << 8 | code])
        p = pos + 4
        if code == 0x50:
            n = struct.unpack_from(">h", desc, p)[0]
            types.append(Type(0x06))
            values.append(n)
            p += 2
            for _ in range(n):
                p = walk(p)
        elif code == 0x40:
            n = struct.unpack_from(">h", desc, p)[0]
            types.append(Type(0x06))
            values.append(n)
            p += 2
            for _ in range(n):
                types.append(Type(0x03))
                values.append(struct.unpack_from(">i", desc, p)[0])
                p += 4
            p = walk(p)
        elif code == 0x70:
            kind = struct.unpack_from(">H", desc, p)[0]
            types.append(Type(0x06))
            values.append(kind)
            p += 2
            if kind == 1:
                p = walk(p)
        elif not (code in NUM_SIZE or code in (0x20, 0x21, 0x30, 0x32)):
            raise BuildError("type code 0x%02x cannot be logged" % code)
        if p != pos + size:
            raise BuildError("descriptor of code 0x%02x has fields the log block does not hold" % code)
        return p

    walk(0)
    return types, values


def control_item(t, default):
    """The data controller's item: {i32 status, value, default (stored), [extra]}."""
    members = [Type(0x03), t.with_flags(KEEP), t.with_flags(KEEP | STORED_DEFAULT, default)]
    if t.handle_kind():
        members.append(t.with_flags(0))
    return Type(0x50, members=members)


def numeric_item(t):
    """The numeric's own item: three values of the type's plain representation."""
    first = t.members[0] if t.code == 0x50 and t.members else t
    return Type(0x50, members=[Type(first.rep()) for _ in range(3)])


# ---- the front panel ----------------------------------------------------------------------

def _zero_value(t):
    """A value of type t with every member zero, false or empty."""
    if t.code == 0x50:
        return [_zero_value(m) for m in t.members]
    if t.code == 0x40:
        return []
    return {parse_type("bool").code: False, parse_type("string").code: ""}.get(t.code, 0)


def _header(flags, owner, bounds, part_id=0):
    return struct.pack(">IIhhhh4h", flags, owner, part_id, 0, 0, 0, *bounds)


class _Panel:
    """Objects of the front-panel heap in block order, with the ObjIDs they will get."""

    def __init__(self, first=typeheap.HEADER_SIZE):
        self.objects = []  # [class, size, base]
        self.first = first

    def reserve(self, cls, size, base=0):
        self.objects.append([cls, size, base])
        return len(self.objects) - 1

    def ids(self):
        h = typeheap.StoredHeap(kind=b"FPHP", first=self.first)
        return [_add_block(h, c, bytes(n)) for c, n, _ in self.objects]

    def heap(self, datas, root, head=b""):
        h = typeheap.StoredHeap(kind=b"FPHP", first=self.first, head=head)
        ids = [_add_block(h, c, d) for (c, n, _), d in zip(self.objects, datas)]
        for (c, n, _), d in zip(self.objects, datas):
            assert c is FREE_BLOCK or len(d) == n, (c, n, len(d))
        h.set_root(root)
        out = bytearray(h.bytes())
        for objid, (c, _, base) in zip(ids, self.objects):
            if c is not FREE_BLOCK:
                struct.pack_into(">I", out, objid - 8, base)
        return bytes(out)


# A block reserved free (class None): its ObjID names a block that is not in use.
FREE_BLOCK = None


def _add_block(h, cls, data):
    if cls is FREE_BLOCK:
        at = h.next
        h.add_free(len(data))
        return at + typeheap.BLOCK_HEADER
    return h.add(cls, data)


def text_record(text, rect):
    """A stored text record ('TRec') holding the text in one style run of font reference 0."""
    return styled_text_record(text, rect, runs=[(0, 0, 0)])


def styled_text_record(text, rect, runs=(), font=0, fore=0, back=TRANSPARENT, selection=(0, 0),
                       flags=0, mode=0, text_word=0, reserved=(0, 0), bounds=None):
    """A stored text record: the 72-byte header, the style runs (start, font reference, colour)
    and, when text_word is 0, the text as {u32 count, bytes}; text None stores no text bytes."""
    b = b"" if text is None else _text(text, "text")
    bounds = rect if bounds is None else bounds
    head = struct.pack(">III4h4iIIiiHHIIII", flags, mode, text_word, *rect, *bounds, 0, back,
                       selection[0], selection[1], reserved[0], reserved[1], len(runs), 0, font,
                       fore)
    body = b"".join(struct.pack(">III", *r) for r in runs)
    tail = struct.pack(">I", len(b)) + b if text_word == 0 and text is not None else b""
    return head + body + tail


PANEL = 0x8000  # a size, weight or style marker: taken from the panel font of the same face


def flat_font(face, size, style=0, weight=0):
    """A flattened font record ('FREC'): u8 length, u8 2, size, style, weight, the face; a face
    of 245 characters or more is stored as "0" (the application font)."""
    name = _text(face, "face")
    if len(name) >= 245:
        name = b"0"
    return struct.pack(">BBhHh", 9 + len(name), 2, size, style, weight) + bytes([len(name)]) + name


def _field(v):
    """A size, style or weight of an 'FTAB' entry as its 16-bit pattern ("panel": 0x8000)."""
    return PANEL if v == "panel" else int(v) & 0xFFFF


def font_table(panel=(), refs=None, form="new", version1=False):
    """'FTAB' 128: panel entries, then reference entries (reference k is entry P + k). Each entry
    is None (empty) or {face, size, style, weight, metrics [line height, narrow, wide]}; a size,
    style or weight of "panel" is the 0x8000 marker (a style may also be PANEL | bits). form "old"
    writes 12-byte entries without metrics. Without arguments: one reference, the application
    font ("0") with everything from the panel font."""
    if refs is None:
        refs = [{"face": "0", "size": "panel", "style": "panel", "weight": "panel"}]
    if form not in ("new", "old"):
        raise BuildError("font table form is new or old, not %r" % (form,))
    entries = list(panel) + list(refs)
    size = 16 if form == "new" else 12
    names = b""
    packed = []
    base = 8 + size * len(entries)
    for e in entries:
        if e is None:
            packed.append(b"\0" * size)
            continue
        offset = base + len(names)
        names += _even(_pstr(e.get("face", "0"), "face"))
        rec = struct.pack(">IHHH", offset, _field(e.get("size", 12)), _field(e.get("style", 0)),
                          _field(e.get("weight", 0)))
        if form == "new":
            rec += struct.pack(">hhh", *e.get("metrics", (0, 0, 0)))
        else:
            rec += b"\0\0"
        packed.append(rec)
    flags = (0x10000 if form == "new" else 0) | (1 if version1 else 0)
    return struct.pack(">IHH", flags, len(panel), len(entries)) + b"".join(packed) + names


def _scale_geometry(c):
    """A scale's pixel ends, rotary centre and radius: (first, last, centre v, centre h, radius)."""
    sc = c.get("scale") or {}
    rect = _rect(c.get("bounds"), "control bounds") or (30, 10, 150, 110)
    # A horizontal scale runs from left to right, a vertical one from the bottom up.
    along = [rect[1] + 10, rect[3] - 10] if _horizontal(c) else [rect[2] - 10, rect[0] + 10]
    first, last = sc.get("pixels", along)
    cv, ch = sc.get("centre", [(rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2])
    radius = sc.get("radius", min(rect[2] - rect[0], rect[3] - rect[1]) // 2 - 10)
    return first, last, cv, ch, radius


def _horizontal(c):
    return bool((c.get("scale") or {}).get("horizontal")) and c.get("class") != "Knob"


def _scale_flags(c, default):
    """The scale object's flags: "flags" as given (else the default), with the keyed flags."""
    sc = c.get("scale") or {}
    flags = _int(sc, "flags", default, 0, 0xFFFFFFFF)
    for key, bit in SCALE_FLAG_KEYS:
        if sc.get(key):
            flags |= bit
    return flags


def _list(ids):
    return struct.pack(">i", len(ids)) + b"".join(struct.pack(">I", i) for i in ids)


def _rect(v, what):
    if v is None:
        return None
    if not isinstance(v, list) or len(v) != 4:
        raise BuildError("%s needs four numbers: top, left, bottom, right" % what)
    return tuple(int(x) for x in v)


# ---- the whole VI -------------------------------------------------------------------------

def _load_json(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise BuildError("%s: %s" % (path, e))


def connector_type(desc):
    """The connector-pane function type of a description."""
    conn = desc.get("connector") or {}
    controls = {c["name"]: c for c in desc.get("controls", [])}
    members, words = [], []
    for term in conn.get("terminals", []):
        if "control" in term:
            if term["control"] not in controls:
                raise BuildError("connector names no control %r" % term["control"])
            members.append(parse_type(controls[term["control"]].get("type", "dbl")))
        else:
            members.append(parse_type(term["type"]))
        words.append(term.get("word", 0))
    return function_type(members, conn.get("word", 0), words)


def _int(desc, key, default, lo, hi):
    v = desc.get(key, default)
    if isinstance(v, bool) or not isinstance(v, int) or not lo <= v <= hi:
        raise BuildError("%s must be an integer from %d to %d, got %r" % (key, lo, hi, v))
    return v


class BuiltVI:
    """The result of a build: the resource file and what tests want to know about it."""

    def __init__(self):
        self.rf = None
        self.offsets = {}     # data member or control name -> data offset
        self.positions = {}   # the same -> type-map position
        self.objects = {}     # control name -> (controller ObjID, control ObjID)
        self.type_ids = {}    # control name -> TypeID
        self.defaults = {}    # control name -> data offset of its default value
        self.logged = []      # (control name, value size or 0 for a handle) of the logged controls
        self.log_block = self.log_buffer = None  # data offsets of the log block, record buffer


def controls_header(built):
    """A C header for a diagram source: for each control, QX_<NAME>_VALUE (the data-space offset
    of its value: the slot's flags word comes first) and QX_<NAME>_OBJ (the control's ObjID).
    The panel's layout does not depend on the code, so a VI can be built without its code, the
    header written and the code compiled against it."""
    lines = ["/* The controls' value offsets and ObjIDs, written by tools/vibuild.py. */"]
    for name in sorted(built.objects):
        ident = _c_ident(name)
        lines.append("#define QX_%s_VALUE %du" % (ident, built.offsets[name] + 4))
        lines.append("#define QX_%s_DEFAULT %du" % (ident, built.defaults[name]))
        lines.append("#define QX_%s_OBJ %du" % (ident, built.objects[name][1]))
    for name in sorted(set(built.offsets) - set(built.objects)):
        lines.append("#define QX_DATA_%s %du" % (_c_ident(name), built.offsets[name]))
    lines += log_header(built)
    return "\n".join(lines) + "\n"


def log_header(built):
    """QX_LOG_CONTROLS(X): X(index, value offset, value size (0: a handle), ObjID) for each logged
    control, in log order: the rows of the dispatch entry's selectors 14 and 15."""
    if not built.logged:
        return []
    rows = " ".join("X(%d, %du, %du, %du)" % (i, built.offsets[n] + 4, size, built.objects[n][1])
                    for i, (n, size) in enumerate(built.logged))
    return ["#define QX_LOG_COUNT %d" % len(built.logged), "#define QX_LOG_CONTROLS(X) " + rows]


def _c_ident(name):
    return re.sub(r"[^A-Za-z0-9]+", "_", name).strip("_").upper() or "CONTROL"


def build(desc, base_dir="."):
    """Builds the VI of a description; answers a BuiltVI."""
    try:
        return _Builder(desc, base_dir).build()
    except (KeyError, TypeError, AttributeError, struct.error) as e:
        raise BuildError("malformed description: %s: %s" % (type(e).__name__, e))


class _Control:
    """One control on the panel: its description, items and the heap objects it takes."""

    def __init__(self, desc, cls, type_id, item, num):
        self.desc, self.cls, self.type_id = desc, cls, type_id
        self.item, self.num = item, num          # (offset, position); num None but for Numeric
        self.dco = self.ctl = self.parts = self.label = self.text = self.states = self.display = None
        self.map, self.family, self.graph = None, [], None
        self.container, self.elements = None, []  # the owning Cluster or Array; a container's own
        self.part_id, self.palette = 0, []  # a graph part's id; a graph's cursor palette controls


class _Builder:
    def __init__(self, desc, base_dir):
        if not isinstance(desc, dict):
            raise BuildError("a description is an object")
        self.desc, self.base_dir = desc, base_dir
        self.name = desc.get("name")
        if not isinstance(self.name, str) or not self.name:
            raise BuildError("a VI needs a name")
        _pstr(self.name, "VI name")
        self.kind = _int(desc, "kind", 2, -0x8000, 0x7FFF)
        self.rsid = _int(desc, "rsid", 0, 0, 0x7FFFFFFF)
        self.vi_class = "QXCC" if self.kind == 6 else "QXIN"
        self.out = BuiltVI()
        self.ds = DataSpace()
        self.names = set()
        self.pdesc = desc.get("panel", {})
        self.old_form = bool(self.pdesc.get("old_form"))
        self.panel = _Panel(typeheap.HEADER_SIZE + (OLD_EXTENSION if self.old_form else 0))
        self.controls = []
        self.type_descs, self.type_entries = [], []
        self.livi, self.lids, self.lifp = [], [], []
        self.texts, self.labels = [], []   # (resource id, bytes) of 'STRG' and 'TRec'
        self.resources_extra = []          # (type, id, bytes) of further per-object resources

    def build(self):
        code = self._code()
        # The data space: the controls' items, then the data members, then the subVIs' slots.
        self._controls()
        self._data_members()
        self._subvis()
        self._log_block()
        self._extra_links()
        fphp = self._front_panel()
        if "heap_kind" in self.pdesc:
            kind = self.pdesc["heap_kind"]
            if not isinstance(kind, str) or len(kind.encode("latin-1")) != 4:
                raise BuildError("heap_kind is four characters")
            fphp = fphp[:4] + kind.encode("latin-1") + fphp[8:]
        d = self.desc
        rec = vi_record(self.name, self.kind, _int(d, "flags", 0, 0, 0xFFFFFFFF),
                        _int(d, "state", 1, 0, 0xFFFFFFFF),
                        _int(d, "priority", 1, -0x8000, 0x7FFF),
                        _int(d, "version", RUNTIME_VERSION, 0, 0xFFFFFFFF), self.rsid,
                        code is not None, True, _int(d, "flags2", 0, 0, 0xFFFFFFFF),
                        # The window options the panel is saved with are the VI's own too.
                        _int(self.pdesc, "window_options", 0, 0, 0xFFFF)
                        if "window_options" in self.pdesc else None)
        try:
            self.out.rf = self._resources(rec, code, fphp)
        except BuildError:
            raise
        except ValueError as e:
            raise BuildError("resources: %s" % e)
        return self.out

    def _new_name(self, name, what):
        if not isinstance(name, str) or not name or name in self.names:
            raise BuildError("%s names must be distinct texts: %r" % (what, name))
        self.names.add(name)

    def _code(self):
        code = self.desc.get("code")
        if isinstance(code, str):
            try:
                with open(os.path.join(self.base_dir, code), "rb") as f:
                    code = f.read()
            except OSError as e:
                raise BuildError("code: %s" % e)
            if code[:2] == b"\x4c\x01":
                try:
                    code = codeblock.build(code)
                except (codeblock.CodeBlockError, struct.error, ValueError) as e:
                    raise BuildError("code: %s" % e)
        if code is not None and (len(code) < 20 or code[16:20] != b"i386"):
            raise BuildError("code is not a code block (no \"i386\" tag at offset 16)")
        return code

    def _controls(self):
        for c in self.desc.get("controls", []):
            cname = c.get("name")
            self._new_name(cname, "control")
            cls = c.get("class", "Numeric")
            if cls not in CONTROL_CLASSES:
                raise BuildError("control %r: class %r is not one of %s"
                                 % (cname, cls, ", ".join(sorted(CONTROL_CLASSES))))
            content = c.get("content") if cls == "Type Definition" else None
            if cls == "Type Definition" and not isinstance(content, dict):
                raise BuildError("control %r: a Type Definition holds its content, a control description" % cname)
            t = parse_type(c.get("type", {"Boolean": "bool", "String": "string", "Path": "path",
                                          "Color Box": "u32", "Picture": {"string": 0x37},
                                          "Type Definition": (content or {}).get(
                                              "type", {"Boolean": "bool", "String": "string"}.get(
                                                  (content or {}).get("class"), "dbl")),
                                          "Table": {"array": "string", "dims": [-1, -1]},
                                          "Listbox": {"array": "i32"} if _int(c, "flags", 1, 0, 0xFFFFFFFF) & 0x2000
                                          else "i32"}.get(cls, GRAPH_FAMILIES.get(cls, (0, 0, "dbl"))[2])))
            try:
                item, num = self._control_items(c, cls, t)
            except BuildError as e:
                raise BuildError("control %r: %s" % (cname, e))
            d = t.desc()
            if d not in self.type_descs:
                self.type_descs.append(d)
            self.type_entries.append(self.type_descs.index(d))
            self.controls.append(_Control(c, cls, len(self.type_entries), item, num))
            self.controls[-1].map = self._scale_map(c, cls)
            self.controls[-1].graph = None
            if cls in GRAPH_FAMILIES:
                try:
                    self.controls[-1].graph = self._graph_items(c, cls, t)
                except BuildError as e:
                    raise BuildError("control %r: %s" % (cname, e))
            if cls == "Table":
                try:
                    self.controls[-1].table = self._table_item(c, t)
                except BuildError as e:
                    raise BuildError("control %r: %s" % (cname, e))
                if c.get("index_displays"):
                    # Its index displays show i32 origins: the first column, then the first row.
                    self.controls[-1].index_type = self._element_type(Type(0x03))
            if cls == "Listbox":
                try:
                    self.controls[-1].table = self._listbox_item(c)
                except BuildError as e:
                    raise BuildError("control %r: %s" % (cname, e))
            self.out.offsets[cname], self.out.positions[cname] = item
            # The item is packed: status, value, then the default.
            self.out.defaults[cname] = item[0] + 4 + t.data_size()
            if cls in ("Cluster", "Array", "Type Definition"):
                try:
                    self._elements(self.controls[-1], t)
                except BuildError as e:
                    raise BuildError("control %r: %s" % (cname, e))
            if cls == "Array":
                self.controls[-1].private = self._array_private(c, t)
            if self.controls[-1].graph is not None and "cursor_palette" in c:
                try:
                    self._cursor_palette(self.controls[-1])
                except BuildError as e:
                    raise BuildError("control %r: %s" % (cname, e))
        # The containers' elements follow the panel's own controls (an element's own elements
        # after them).
        k = 0
        while k < len(self.controls):
            self.controls.extend(self.controls[k].elements)
            k += 1

    # A graph's cursor palette ("cursor_palette": {rows, bounds [top, left] of the list, buttons
    # [top, left] of the four movement buttons}): the buttons (part 8011, a Cluster of four
    # Booleans: left, right, up, down) and the cursor list (part 8014, an Array of the cursor
    # cluster: name, x, y; z, select, style (its button face, part 21) and lock shown, the other
    # members hidden). "damage" stores a palette the run-time leaves alone: "element" (the list
    # holds a cluster of four Booleans), "content" (the list without its content part), "face"
    # (the style button without its face), "buttons" (three movement buttons).
    PALETTE_DAMAGE = ("element", "content", "face", "buttons")
    # The cursor cluster's shown members: (member, class, width).
    PALETTE_FIELDS = {4: ("String", 60), 5: ("Numeric", 56), 6: ("Numeric", 56), 7: ("Numeric", 40),
                      17: ("Boolean", 14), 18: ("Boolean", 18), 19: ("Boolean", 14)}

    def _cursor_palette(self, graph):
        p = graph.desc["cursor_palette"]
        if not isinstance(p, dict) or set(p) - {"rows", "bounds", "buttons", "damage"}:
            raise BuildError("cursor_palette takes rows, bounds, buttons, damage")
        damage = p.get("damage")
        if damage is not None and damage not in self.PALETTE_DAMAGE:
            raise BuildError("cursor_palette damage is one of " + ", ".join(self.PALETTE_DAMAGE))
        rows = _int(p, "rows", 2, 1, 100)
        g = graph.graph
        top, left, bottom, right = g["rect"]
        def corner(key, default):
            v = p.get(key, default)
            if not isinstance(v, list) or len(v) != 2 or not all(isinstance(n, int) for n in v):
                raise BuildError("cursor_palette bounds and buttons are [top, left]")
            return v
        lt = corner("bounds", [bottom + 8, left + 8])
        bt = corner("buttons", [lt[0], lt[1] + 320])

        def control(desc, cls, t, parent, part=0):
            ec = _Control(desc, cls, self._element_type(t), None, None)
            ec.container, ec.part_id, ec.graph, ec.map = parent, part, None, None
            parent.elements.append(ec)
            return ec

        def cluster(desc, t, parent, members, part=0):
            cl = control(dict(desc, **{"class": "Cluster"}), "Cluster", t, parent, part)
            for m, d in zip(t.members, members):
                control(d, d.get("class", "Numeric"), m, cl)
            return cl
        name = graph.desc["name"]
        count = 3 if damage == "buttons" else 4
        # Each movement button's face shows its arrow (left, right, up, down); it is true while it is
        # held (switch until released), the time the palette steps the selected cursors.
        buttons = [{"name": "%s button %d" % (name, k), "class": "Boolean", "button": [MOVEMENT_ARROWS[k]],
                    "action": SWITCH_UNTIL_RELEASED,
                    "bounds": [bt[0], bt[1] + 18 * k, bt[0] + 16, bt[1] + 18 * k + 16]} for k in range(count)]
        cluster({"name": name + " buttons"}, Type(0x50, members=[parse_type("bool")] * count), graph, buttons,
                MOVEMENT_BUTTONS_PART)
        if damage == "element":
            elem = Type(0x50, members=[parse_type("bool")] * 4)
            members = [{"name": "%s cursor %d" % (name, k), "class": "Boolean",
                        "bounds": [lt[0], lt[1] + 18 * k, lt[0] + 16, lt[1] + 18 * k + 16]} for k in range(4)]
        else:
            elem = parse_type(GRAPH_CURSOR)
            members, h = [], lt[1]
            for m in range(len(elem.members)):
                cls, w = self.PALETTE_FIELDS.get(m, ("Numeric", 4))
                d = {"name": "%s cursor %d" % (name, m), "class": cls, "bounds": [lt[0], h, lt[0] + 16, h + w]}
                if m in self.PALETTE_FIELDS:
                    h += w + 2
                    if cls == "Numeric":
                        d["display"] = True
                    if cls == "String":
                        d["display"] = True
                    if m in PALETTE_FACES and not (m == 18 and damage == "face"):
                        d["button"] = list(PALETTE_FACES[m])
                else:
                    d["hidden"] = True
                members.append(d)
        t = Type(0x40, elem=elem, dims=[-1])
        arr = control({"name": name + " cursor list", "class": "Array", "cells": [rows, 1],
                       "element": {"default": None}, "no_content": damage == "content"}, "Array", t, graph,
                      CURSOR_LIST_PART)
        arr.private = self._array_private({"name": arr.desc["name"], "element": {"default": None}}, t)
        cluster({"name": name + " cursor"}, elem, arr, members)
        graph.palette = graph.elements[:]

    def _array_private(self, c, t):
        """An Array's private area: the handles of its first indexes, selection start and end
        ({i32 count, i32 per dimension}, all 0) and its default element; (offset, position)."""
        n = len(t.dims)
        e = c.get("element", {})
        default = e.get("default", {0x21: False, 0x30: ""}.get(t.elem.code, 0))
        if default is None:
            default = _zero_value(t.elem)
        item = Type(0x50, members=[Type(0x40, elem=Type(0x03), dims=(-1,)) for _ in range(3)] + [t.elem])
        value = [[0] * n, [0] * n, [0] * n, default]
        try:
            item.flatten(value)
        except BuildError as err:
            raise BuildError("control %r element default: %s" % (c["name"], err))
        return self.ds.add(item, stored=True, default=value)

    def _element_type(self, t):
        d = t.desc()
        if d not in self.type_descs:
            self.type_descs.append(d)
        self.type_entries.append(self.type_descs.index(d))
        return len(self.type_entries)

    def _elements(self, parent, t):
        """A Cluster's elements (one per member of its type), an Array's element control or a Type
        Definition's content (a control of its own type)."""
        if parent.cls == "Type Definition":
            descs, types = [parent.desc["content"]], [t]
        elif parent.cls == "Cluster":
            descs = parent.desc.get("elements", [])
            if t.code != 0x50 or not isinstance(descs, list) or len(descs) != len(t.members):
                raise BuildError("a Cluster holds one element description per member of its cluster type")
            types = t.members
        else:
            if t.code != 0x40 or not isinstance(parent.desc.get("element"), dict):
                raise BuildError("an Array shows an array type through its element description")
            descs, types = [parent.desc["element"]], [t.elem]
        for e, et in zip(descs, types):
            if not isinstance(e, dict) or e.get("class", "Numeric") not in ("Numeric", "Boolean", "String"):
                raise BuildError("an element is a Numeric, Boolean or String description")
            e = dict(e)
            if parent.cls == "Type Definition":
                # The content covers its type definition unless either says otherwise.
                if "bounds" in parent.desc:
                    e.setdefault("bounds", parent.desc["bounds"])
                elif "bounds" in e:
                    parent.desc = dict(parent.desc, bounds=e["bounds"])
            e.setdefault("name", "%s.%d" % (parent.desc["name"], len(parent.elements)))
            ec = _Control(e, e.get("class", "Numeric"), self._element_type(et), None, None)
            ec.container = parent
            parent.elements.append(ec)
        if parent.cls == "Array":
            # The index displays show i32 first indexes, one per dimension.
            parent.index_type = self._element_type(Type(0x03))

    def _control_items(self, c, cls, t):
        """The controller's item and, for a Numeric, its own item: (offset, position) each."""
        if cls == "Numeric":
            first = t.members[0] if t.code == 0x50 and t.members else t
            if not 1 <= first.rep() <= 0x0E:
                raise BuildError("a Numeric shows a numeric type")
        # A colour box shows its value: its colour is its default unless one is given.
        default = c.get("default", c.get("color") if cls == "Color Box" else None)
        item = control_item(t, default)
        item.flatten([0, None, default, None][:len(item.members)])
        at = self.ds.add(item, stored=False)
        if cls not in NUMERIC_FAMILY:
            return at, None
        rng = c.get("range", [0, 0, 0])
        if not isinstance(rng, list) or len(rng) != 3:
            raise BuildError("range needs three values")
        nitem = numeric_item(t)
        nitem.flatten(rng)
        return at, self.ds.add(nitem, stored=True, default=rng)

    def _table_item(self, c, t):
        """A Table's own item: its state record and the default cell text; (offset, position)."""
        if t.code != 0x40 or len(t.dims) != 2 or t.elem.code != 0x30:
            raise BuildError("a Table shows a 2-D array of strings")
        width, height = c.get("cell", [60, 18])
        heads = c.get("headers", {})
        sel = c.get("selection", [0, 0, 0, 0])
        if not isinstance(sel, list) or len(sel) != 4:
            raise BuildError("a selection is [start row, start column, end row, end column]")
        # The all-cells style: font index 0, left-justified, its text colour, the cell area's
        # background (transparent), the cell size, no blink; every field flagged.
        style = [-2, -2, 0, 0, _int(c, "text_color", 0, 0, 0xFFFFFF), TRANSPARENT, int(width), int(height), 0,
                 ALL_CELL_FLAGS]
        # More style records: {row, col, flags, font, mode, text, back, width, height, blink}, kept
        # in the order given (a corrupt list comes from here as well).
        styles = [style]
        for st in c.get("styles", []):
            if not isinstance(st, dict):
                raise BuildError("a style is {row, col, flags, ...}")
            styles.append([_int(st, "row", -2, -0x80000000, 0x7FFFFFFF), _int(st, "col", -2, -0x80000000, 0x7FFFFFFF),
                           _int(st, "font", 0, 0, 0xFFFFFFFF), _int(st, "mode", 0, -0x80000000, 0x7FFFFFFF),
                           _int(st, "text", 0, 0, 0x7FFFFFFF), _int(st, "back", TRANSPARENT, 0, 0x7FFFFFFF),
                           _int(st, "width", 0, -0x80000000, 0x7FFFFFFF),
                           _int(st, "height", 0, -0x80000000, 0x7FFFFFFF),
                           _int(st, "blink", 0, -0x80000000, 0x7FFFFFFF), _int(st, "flags", 0, 0, 0x7FFFFFFF)])
        if c.get("default_style", True) is False:
            styles = styles[1:]  # corrupt fixtures: a list without its all-cells record first
        origin = c.get("origin", [0, 0])
        if not isinstance(origin, list) or len(origin) != 2:
            raise BuildError("an origin is [row, column]")
        value = ([int(origin[0]), int(origin[1]), 0, 0] + sel +
                 [0xFF0000, list(heads.get("rows", [])), list(heads.get("columns", [])), 0, 0, styles, ""])
        item = Type(0x50, members=[parse_type(TABLE_STATE), Type(0x30)])
        item.flatten([value, ""])
        return self.ds.add(item, stored=True, default=[value, ""])

    def _listbox_item(self, c):
        """A Listbox's own item: its ListboxData with the items; (offset, position)."""
        items = c.get("items", [])
        if not isinstance(items, list) or not all(isinstance(i, dict) for i in items):
            raise BuildError("a Listbox's items are a list of {text, symbol, flags}")
        rows = [[_int(i, "flags", 0, 0, 0xFFFFFFFF), _int(i, "symbol", 0, -0x80000000, 0x7FFFFFFF) & 0xFFFFFFFF,
                 i.get("text", "")] for i in items]
        value = [_int(c, "top", 0, 0, 0x7FFF), -1, rows]
        item = parse_type(LISTBOX_DATA)
        item.flatten(value)
        return self.ds.add(item, stored=True, default=value)

    def _listbox_datas(self, c, o, ids, datas, rect):
        """A Listbox's own words, its content part over its frame and its item-text label."""
        struct.pack_into(">II", o, 40, *c.table)
        content = (rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2)
        h = _int(c.desc, "row_height", 16, -0x8000, 0x7FFF)
        rows = _int(c.desc, "rows", (content[2] - content[0]) // max(h, 1), -0x8000, 0x7FFF)
        if rows >= 0 and h > 0:
            content = (content[0], content[1], content[0] + rows * h, content[3])
        flags = _int(c.desc, "flags", 1, 0, 0xFFFFFFFF)
        struct.pack_into(">IIhh", o, 48, ids[c.lblabel], flags, h, rows)
        cells, frame = c.cells
        for part, at, prect, pict, back in ((LISTBOX_CONTENT_PART, cells, content, LISTBOX_CONTENT_PICT, 0xFFFFFF),
                                            (LISTBOX_FRAME_PART, frame, rect, LISTBOX_FRAME_PICT, 0xFFFFFF)):
            co = bytearray(36)
            co[0:24] = _header(0, ids[c.ctl], prect, part)
            struct.pack_into(">III", co, 24, ((-pict) & 0xFFFF) << 16, 0, back)
            datas[at] = bytes(co)
        # The label over the rows: 15 pixels in with symbols, 4 for its left-justified text.
        lrect = (content[0] - 1, content[1] + (15 if flags & 0x1000 else 4) - 1, content[2] + 1, content[3] + 1)
        lo = bytearray(40)
        lo[0:24] = _header(0, ids[c.ctl], lrect, LABEL_PART)
        struct.pack_into(">III", lo, 24, 0, 0, TRANSPARENT)
        datas[c.lblabel] = bytes(lo)
        self.labels.append((self.panel.objects[c.lblabel][2] + 1, text_record("", lrect)))

    def _scale_map(self, c, cls):
        """A Slide's, Knob's or Color Ramp's scale map item: (offset, position), or None for a
        control stored without a scale ("scale": false). "short": the map's first members only.
        Keys: range [first, last], increment, start, fine, multiplier, offset, kind, pixels,
        centre, radius, angles, colors, markers (numbers may be "nan" or "inf"); with the scale
        object's flags, format (its labels' format code) and label_rect (a fixed label part)."""
        sc = c.get("scale", {} if cls in ("Slide", "Knob", "Color Ramp") else None)
        if sc is None or sc is False:
            return None
        if not isinstance(sc, dict):
            raise BuildError("control %r: a scale is an object" % c["name"])
        lo, hi = [_float(v) for v in sc.get("range", [0, 10])]
        inc = _float(sc.get("increment", (hi - lo) / 5.0))
        first, last, cv, ch, radius = _scale_geometry(c)
        start, span = sc.get("angles", [3.9269908169872414, 4.71238898038469] if cls == "Knob" else [0, 0])
        low, high = sc.get("colors", [0x000080, 0x808000])
        markers = sc.get("markers", [])
        if isinstance(markers, list):
            markers = [list(m) for m in markers]
        # The map as stored, each member may be given (damaged maps included): the first tick,
        # the fine step, multiplier and offset, and the kind (0 linear, 1 logarithmic).
        tick = _float(sc.get("start", min(lo, hi) + inc))
        fine = _float(sc.get("fine", inc / 2))
        mult, off = _float(sc.get("multiplier", 1.0)), _float(sc.get("offset", 0.0))
        kind = _int(sc, "kind", 0, -32768, 32767)
        value = [lo, hi, tick, inc, fine, mult, off,
                 float(start), float(span), cv, ch, radius, first, last, kind, low, high, markers]
        t = parse_type(SCALE_MAP)
        if "short" in sc:
            n = _int(sc, "short", 1, 1, len(t.members) - 1)
            t, value = Type(0x50, members=t.members[:n]), value[:n]
        try:
            t.flatten(value)
        except BuildError as e:
            raise BuildError("control %r scale: %s" % (c["name"], e))
        return self.ds.add(t, stored=True, default=value)

    def _data_members(self):
        for m in self.desc.get("data", []):
            mname = m.get("name")
            self._new_name(mname, "data member")
            t = parse_type(m.get("type", "i32"))
            try:
                t.flatten(m.get("default"))
            except BuildError as e:
                raise BuildError("data member %r: %s" % (mname, e))
            self.out.offsets[mname], self.out.positions[mname] = self.ds.add(
                t, m.get("stored", True), m.get("default"))

    def _subvis(self):
        """Per subVI a reference in 'LIvi' (its connector as qualifier) and one in 'LIds' whose
        site is a u32 slot of the data space (or the data member the description names)."""
        for s in self.desc.get("subvis", []):
            sname = s.get("name")
            if not isinstance(sname, str) or not sname:
                raise BuildError("a subVI needs a name")
            if "description" in s:
                sub = _load_json(os.path.join(self.base_dir, s["description"]))
                sconn = connector_type(sub).desc()
                sclass = "QXCC" if sub.get("kind", 2) == 6 else "QXIN"
            else:
                sconn = connector_type(s).desc() if "connector" in s else None
                sclass = s.get("class", "QXIN")
            if "site" in s and "sites" in s:
                raise BuildError("subVI %r: site or sites, not both" % sname)
            sites = s.get("sites", [s.get("site")])
            if isinstance(sites, int) and not isinstance(sites, bool):
                if not 1 <= sites <= 64:
                    raise BuildError("subVI %r: 1 to 64 calling sites" % sname)
                sites = [None] * sites
            if not isinstance(sites, list) or not sites:
                raise BuildError("subVI %r: sites is a count or a list of data members" % sname)
            offsets = []
            for k, site in enumerate(sites):
                if site is None:
                    site = "%s data space" % sname + ("" if len(sites) == 1 else " %d" % (k + 1))
                    self._new_name(site, "subVI")
                    self.out.offsets[site], self.out.positions[site] = self.ds.add(
                        Type(0x07), stored=False)
                elif site not in self.out.offsets:
                    raise BuildError("subVI %r: no data member %r" % (sname, site))
                offsets.append(self.out.offsets[site])
            path = s.get("path", sname)
            self.livi.append((sclass, sname, [NO_SITE], sconn, path))
            self.lids.append(("VIDS", sname, offsets, None, path))

    def _extra_links(self):
        """Entries of `links`; a text site names a data member ('LIvi', 'LIds') or a control
        ('LIfp', resolved to its ObjID once the panel is laid out)."""
        extra = self.desc.get("links", {})
        controls = [c.desc["name"] for c in self.controls]
        for key, refs in (("LIvi", self.livi), ("LIds", self.lids), ("LIfp", self.lifp)):
            for e in extra.get(key, []):
                if "class" not in e or "name" not in e:
                    raise BuildError("a link entry needs a class and a name")
                sites = []
                for st in e.get("sites", [NO_SITE]):
                    if not isinstance(st, str):
                        sites.append(st)
                    elif key == "LIfp":
                        if st not in controls:
                            raise BuildError("link site names no control %r" % st)
                        sites.append(st)
                    elif st not in self.out.offsets:
                        raise BuildError("link site names no data member %r" % st)
                    else:
                        sites.append(self.out.offsets[st])
                q = e.get("qualifier")
                refs.append((e["class"], e["name"], sites,
                             None if q is None else parse_type(q).desc(), e.get("path")))

    def _log_block(self):
        """The log block (the record's refnum descriptor, kept in the data space as the words of
        its host form) and the record buffer (one record value) of a VI that logs its panel."""
        log = self.desc.get("log")
        if log is None:
            return
        if not isinstance(log, dict):
            raise BuildError("log is an object")
        by_name = {c.desc["name"]: c for c in self.controls}
        types = []
        for n in log.get("controls", []):
            if n not in by_name:
                raise BuildError("log: no control %r" % (n,))
            t = parse_type(by_name[n].desc.get("type", {"Boolean": "bool", "String": "string", "Path": "path",
                                                        "Table": {"array": "string", "dims": [-1, -1]}}
                                               .get(by_name[n].cls, "dbl")))
            types.append(t)
            self.out.logged.append((n, 0 if t.handle_kind() else t.data_size()))
        if log.get("block", True) is False:
            return
        stamp = Type(0x50, members=[Type(0x07), Type(0x06)])
        record = Type(0x50, members=[stamp, Type(0x50, members=types)])
        words, values = _descriptor_words(Type(0x70, kind=1, inner=record).desc())
        block = Type(0x50, members=words)
        self.out.log_block = self.ds.add(block, stored=True, default=values)[0]
        self.out.log_buffer = self.ds.add(record, stored=False)[0]
        self.out.offsets["log block"], self.out.offsets["log buffer"] = self.out.log_block, self.out.log_buffer

    def _log_resources(self):
        """'DLDR' (path, refnum, log-block offset, record-buffer offset, record count and two
        words: big-endian but the sixth) and 'DLLP' (the log file's path)."""
        log = self.desc.get("log")
        if log is None:
            return []
        path = log.get("path")
        rec = struct.pack(">IIIIIII", 1 if path is not None else 0, 0, self.out.log_block or 0,
                          self.out.log_buffer or 0, 0, 0, 0)
        out = [("DLDR", rec)]
        if path is not None:
            out.append(("DLLP", flat_path(path)))
        return out

    def _front_panel(self):
        """The stored panel heap. Objects with a load method get a resource numbering base
        (counted on from `panel.base`); an object reads its resources under base + 1, ..."""
        panel, pdesc = self.panel, self.pdesc
        base = _int(pdesc, "base", 1000, 1, 0x7FFFFFFF)
        root = None if self.old_form else panel.reserve(CLASS_HDR_EXT, 132)
        fp = panel.reserve(CLASS_FRONT_PANEL, 76, base)
        base += 1
        tops = [c for c in self.controls if c.container is None]
        dc_list = panel.reserve(CLASS_LIST, 4 + 4 * len(pdesc.get("tab_list", tops)))
        item_list = panel.reserve(CLASS_LIST, 4 + 4 * (len(tops) + len(self.desc.get("decorations", []) or [])))
        key_list = panel.reserve(CLASS_LIST, 4 + 4 * len(pdesc.get("key_bindings", [0] * KEY_BINDINGS)))
        sel_list = panel.reserve(CLASS_LIST, 4)
        for c in self.controls:
            c.dco = panel.reserve(CLASS_FPDCO, 36, base) if c.container is None else None
            c.ctl = panel.reserve(CONTROL_CLASSES[c.cls][0],
                                  c.graph["size"] if c.graph else CONTROL_CLASSES[c.cls][1], base + 1)
            base += 2 + (1 if "description" in c.desc else 0)
            has_label, has_text = "label" in c.desc, c.cls == "String"
            has_states = c.cls in ("Boolean", "Ring") and "text" in c.desc
            has_display = bool(c.desc.get("display")) and c.cls == "Numeric"
            has_button = c.cls == "Boolean" and "button" in c.desc
            has_arrows = c.cls in ("Numeric", "Ring") and bool(c.desc.get("arrows"))
            # "no_text": a path stored without its text part (corrupt fixtures only).
            has_text = has_text or (c.cls == "Path" and not c.desc.get("no_text"))
            c.family, base = self._family_parts(c, base)
            c.gparts, base = self._graph_parts(c, base) if c.graph else ([], base)
            c.cells = None
            if c.cls == "Table":
                # Its font list ('HOBJ') follows its description; then its frame and cell area.
                c.fonts_id = panel.objects[c.ctl][2] + 1 + (1 if "description" in c.desc else 0)
                base = max(base, c.fonts_id + 1)
                # With scroll bars the vertical and horizontal bars lie between them, so that they
                # are drawn over the frame, and the corner part between the bars after them.
                n = 5 if c.desc.get("scroll_bars") else 2
                c.cells = [panel.reserve(CLASS_COSMETIC, 36, base + i) for i in range(n)]
                base += n
                # The edit part: the text part laid over the cell being edited (its text record
                # follows it). It comes after the cell area among the parts, so that clicks reach
                # the cells and the grid is drawn over it.
                c.tedit = panel.reserve(CLASS_LABEL, 40, base)
                base += 2
                # "index_displays": the column's and the row's, each a Numeric part with its
                # digital display, left of the frame.
                c.tindexes = []
                for _ in range(2 if c.desc.get("index_displays") else 0):
                    num = panel.reserve(CONTROL_CLASSES["Numeric"][0], CONTROL_CLASSES["Numeric"][1], base)
                    lst = panel.reserve(CLASS_LIST, 8)
                    disp = panel.reserve(CLASS_LABEL, 40, base + 1)
                    c.tindexes.append((num, lst, disp))
                    base += 3
            if c.cls == "Listbox":
                # Its content part over its frame, then the label that styles its rows.
                c.cells = [panel.reserve(CLASS_COSMETIC, 36, base + i) for i in range(2)]
                c.lblabel = panel.reserve(CLASS_LABEL, 40, base + 2)
                base += 4
            c.pictures = c.content = c.glyph = c.pframe = None
            if c.cls == "Ring" and "pictures" in c.desc:
                picts = c.desc["pictures"]
                if not isinstance(picts, list) or not picts:
                    raise BuildError("%s: a ring's pictures are a list" % c.desc["name"])
                big = any(isinstance(p, dict) for p in picts)
                c.pictures = panel.reserve(CLASS_BIG_MULTI_COSMETIC if big else CLASS_MULTI_COSMETIC,
                                           40 + (20 if big else 4) * len(picts), base)
                c.content = panel.reserve(CLASS_COSMETIC, 36, base + 1)
                base += 2
            if c.cls == "Path" and has_text:
                c.glyph = panel.reserve(CLASS_COSMETIC, 36, base)
                c.pframe = panel.reserve(CLASS_COSMETIC, 36, base + 1)
                base += 2
            extra = [p for p in (c.pictures, c.content, c.glyph, c.pframe) if p is not None]
            c.indexes = []
            if c.cls == "Array" and c.desc.get("index"):
                # One index display per dimension: a Numeric part with its digital display.
                for _ in c.desc["type"].get("dims", [-1]) if isinstance(c.desc.get("type"), dict) else [-1]:
                    num = panel.reserve(CONTROL_CLASSES["Numeric"][0], CONTROL_CLASSES["Numeric"][1], base)
                    lst = panel.reserve(CLASS_LIST, 8)
                    disp = panel.reserve(CLASS_LABEL, 40, base + 1)
                    c.indexes.append((num, lst, disp))
                    base += 3
            if c.cls in ("Cluster", "Array"):
                c.lists = ([panel.reserve(CLASS_LIST, 4 + 4 * len(c.elements)) for _ in range(2)]
                           if c.cls == "Cluster" else [])
            nparts = (int(has_label) + int(has_text) + int(has_states) + int(has_display) + int(has_button) +
                      2 * int(has_arrows) + len(c.family) + len(c.cells or []) + (1 + len(c.tindexes) if c.cls == "Table" else 0) +
                      len(extra) + len(c.indexes) +
                      len(c.gparts) + (len(c.elements) if c.cls == "Type Definition" else 0) + len(c.palette))
            if nparts:
                c.parts = panel.reserve(CLASS_LIST, 4 + 4 * nparts)
            c.button = None
            if has_button:
                picts = c.desc["button"]
                if not isinstance(picts, list) or not picts or len(picts) > 8:
                    raise BuildError("%s: a button is a list of one to eight picture codes" % c.desc["name"])
                c.button = panel.reserve(CLASS_MULTI_COSMETIC, 40 + 4 * len(picts), base)
                base += 1
            if has_label:
                c.label = panel.reserve(_int(c.desc, "label_class", CLASS_LABEL, 0, 0x7FFF), 40, base)
                base += 2
            if has_text:
                # A String shows its value in its text part.
                c.text = panel.reserve(CLASS_LABEL, 40, base)
                base += 2
            if has_states:
                # A Boolean's text part with one text per state: its list, then its text record.
                # "text_class" stores the part under another class (corrupt fixtures only).
                c.states = panel.reserve(c.desc.get("text_class", CLASS_MULTI_LABEL), 48, base)
                base += 3
            if has_display:
                c.display = panel.reserve(CLASS_LABEL, 40, base)
                base += 2
            c.arrows = None
            if has_arrows:
                # The increment and decrement arrows, one picture each.
                c.arrows = [panel.reserve(CLASS_MULTI_COSMETIC, 44, base + i) for i in range(2)]
                base += 2
        decorations = self.desc.get("decorations", [])
        if not isinstance(decorations, list):
            raise BuildError("decorations is a list")
        # A decoration is loaded (its picture code becomes an image) only with a base of its own.
        decos = [panel.reserve(_int(d, "class", CLASS_COSMETIC, 1, 0x7FFF) if isinstance(d, dict) else CLASS_COSMETIC,
                               36, base + i) for i, d in enumerate(decorations)]
        base += len(decorations)
        spoilt = self._reserve_corruptions(panel)
        ids = panel.ids()
        datas = [None] * len(panel.objects)

        bounds = _rect(pdesc.get("bounds"), "panel bounds") or (0, 0, 300, 400)
        window = _rect(pdesc.get("window"), "panel window") or bounds
        ext = bytearray(132)
        struct.pack_into(">I", ext, 0, ids[fp])
        struct.pack_into(">I", ext, 8, ids[sel_list])
        struct.pack_into(">4h", ext, 56, *window)
        struct.pack_into(">hh", ext, 72, *pdesc.get("origin", [0, 0]))
        struct.pack_into(">hh", ext, 84, pdesc.get("window_kind", 0),
                         pdesc.get("window_options", 0))
        if root is not None:
            datas[root] = bytes(ext)
        fpo = bytearray(76)
        fpo[0:24] = _header(0, 0, bounds)
        struct.pack_into(">II", fpo, 40, ids[dc_list], ids[item_list])
        struct.pack_into(">I", fpo, 60, pdesc.get("color", 0x00FFFFFF))
        struct.pack_into(">I", fpo, 68, ids[key_list])
        datas[fp] = bytes(fpo)
        datas[dc_list] = _list([ids[c.dco] for c in tops])
        if "tab_list" in pdesc:
            datas[dc_list] = _list([self._panel_ref(e, ids, fp, True) for e in pdesc["tab_list"]])
        datas[item_list] = _list([ids[o] for o in reversed(decos)] + [ids[c.dco] for c in reversed(tops)])
        for o, dd in zip(decos, decorations):
            if not isinstance(dd, dict):
                raise BuildError("a decoration is an object")
            code = _int(dd, "picture", 9, 1, 0x7FFF)
            stored = None
            if "icon_members" in dd:
                members = dd["icon_members"]
                if not isinstance(members, list) or not members or not set(members) <= {"icl4", "icl8"}:
                    raise BuildError("icon_members is a list of 'icl4' and 'icl8'")
                # The picture numbered after the decoration's base: a square ring of colour 5.
                number = panel.objects[o][2] + 1
                for m in members:
                    bits = 4 if m == "icl4" else 8
                    rows = bytearray(32 * 32 * bits // 8)
                    for y in range(32):
                        for x in range(32):
                            if 4 <= x < 28 and 4 <= y < 28 and not (8 <= x < 24 and 8 <= y < 24):
                                at = (y * 32 + x) * bits
                                rows[at // 8] |= (5 << (8 - bits - at % 8)) if bits == 4 else 5
                    self.resources_extra.append((m, number, bytes(rows)))
                stored = number << 16
            if "picture_data" in dd:
                pd = dd["picture_data"]
                if not isinstance(pd, dict) or pd.get("type") not in ("WDIB", "DSIM", "WEMF"):
                    raise BuildError("picture_data is {type 'WDIB', 'DSIM' or 'WEMF', hex}")
                number = panel.objects[o][2] + 1
                self.resources_extra.append((pd["type"], number, bytes.fromhex(pd.get("hex", ""))))
                stored = number << 16
            co = bytearray(36)
            co[0:24] = _header(0, ids[fp], _rect(dd.get("bounds"), "decoration bounds") or (0, 0, 20, 20))
            struct.pack_into(">III", co, 24, _int(dd, "picture_ref", stored or ((-code) & 0xFFFF) << 16, 0, 0xFFFFFFFF),
                             _int(dd, "fore", 0, 0, 0x1FFFFFF),
                             _int(dd, "back", 0xFFFFFF, 0, 0x1FFFFFF))
            datas[o] = bytes(co)
        keys = [0] * KEY_BINDINGS
        for c in self.controls:
            if "key" in c.desc:
                k = _int(c.desc, "key", 0, 0, KEY_BINDINGS - 1)
                if keys[k]:
                    raise BuildError("%s: key %d is bound twice" % (c.desc["name"], k))
                keys[k] = ids[c.ctl]
        datas[key_list] = _list(keys)
        if "key_bindings" in pdesc:
            datas[key_list] = _list([self._panel_ref(e, ids, fp, False) for e in pdesc["key_bindings"]])
        datas[sel_list] = _list([])

        for k, c in enumerate(self.controls):
            if c.dco is not None:
                d = bytearray(36)
                struct.pack_into(">IIII", d, 0, 0, ids[fp], 0, c.type_id)
                struct.pack_into(">III", d, 20, ids[c.ctl], *c.item)
                datas[c.dco] = bytes(d)
            rect = (_rect(c.desc.get("bounds"), "control bounds") or
                    (30 + 40 * k, 10, 50 + 40 * k, 110))
            if c.cls in ("Cluster", "Array"):
                c.geometry = self._container_geometry(c, rect)
                rect = c.geometry["bounds"]
            if c.graph:
                rect = c.graph["rect"]
            o = bytearray(CONTROL_CLASSES[c.cls][1])
            action = _int(c.desc, "action", 0, 0, BOOLEAN_ACTIONS) if c.cls == "Boolean" else 0
            if action & ~BOOLEAN_ACTIONS:
                raise BuildError("%s: a mechanical action is made of 0x10000, 0x20000, 0x40000" % c.desc["name"])
            owner = ids[c.dco] if c.dco is not None else ids[c.container.ctl]
            # A horizontal slide says so in its own flags too: its needles and fills are laid out
            # along the horizontal axis.
            along = SLIDE_HORIZONTAL if c.cls == "Slide" and _horizontal(c.desc) else 0
            # A Type Definition's content is its part 8010; other elements are their containers'.
            content = c.container is not None and c.container.cls == "Type Definition"
            hidden = OBJ_HIDDEN if c.desc.get("hidden") else 0
            o[0:24] = _header((1 if c.desc.get("indicator") else 0) | action | along | hidden, owner, rect,
                              TYPEDEF_CONTENT_PART if content else c.part_id)
            struct.pack_into(">I", o, 28, 1 if "description" in c.desc else 0)
            struct.pack_into(">I", o, 36, c.type_id)
            if c.num is not None:
                struct.pack_into(">h", o, 40, _int(c.desc, "format", 0, -0x8000, 0x7FFF))
                struct.pack_into(">II", o, 44, *c.num)
            if c.cls == "Color Box":
                struct.pack_into(">I", o, 52, _int(c.desc, "color", 0, 0, 0x1FFFFFF))
            if c.cls == "Knob":
                # The pointer ends inside the dial's ticks ("needle_radius", 0: on the arc).
                struct.pack_into(">I", o, 60, _int(c.desc, "needle_radius", max(_scale_geometry(c.desc)[4] - 8, 0),
                                                   0, 0x7FFF))
            if c.cls == "Ring":
                struct.pack_into(">h", o, 56, _int(c.desc, "columns", 0, -0x8000, 0x7FFF))
                # Without a range of its own a ring steps over all its items: its range word says
                # there is no minimum, maximum or increment.
                if "range" not in c.desc:
                    struct.pack_into(">H", o, 32, RING_NO_RANGE)
            if c.cls == "Color Box" and c.desc.get("transparent"):  # the box may show transparent
                struct.pack_into(">I", o, 0, struct.unpack_from(">I", o, 0)[0] | 0x100000)
            if "description" in c.desc:
                text = _text(c.desc["description"], "control description")
                self.texts.append((panel.objects[c.ctl][2] + 1,
                                   struct.pack(">I", len(text)) + text))
            if c.parts is not None:
                struct.pack_into(">I", o, 24, ids[c.parts])
                # Parts are drawn from the last to the first: a Boolean's text lies in front
                # of its button.
                datas[c.parts] = _list([ids[p] for p in (c.states, c.button, c.label, c.glyph, c.text, c.display)
                                        if p is not None] + [ids[p] for p in (c.arrows or [])] +
                                       [ids[p] for p in (c.pictures, c.content, c.pframe) if p is not None] +
                                       [ids[p[0]] for p in c.indexes] +
                                       [ids[p[1]] for p in c.family] + [ids[p] for p in (c.cells or [])[:1]] +
                                       ([ids[c.tedit]] + [ids[p[0]] for p in c.tindexes]
                                        if c.cls == "Table" else []) +
                                       [ids[p] for p in (c.cells or [])[1:]] +
                                       [ids[p[2]] for p in c.gparts] + [ids[p.ctl] for p in c.palette] +
                                       ([ids[e.ctl] for e in c.elements] if c.cls == "Type Definition" else []))
                self._family_datas(c, ids, datas, rect)
            if c.graph:
                self._graph_datas(c, o, ids, datas)
            if c.cells is not None and c.cls == "Listbox":
                self._listbox_datas(c, o, ids, datas, rect)
            elif c.cells is not None:
                self._table_datas(c, o, ids, datas, rect)
            if c.button is not None:
                picts = c.desc["button"]
                bo = bytearray(40 + 4 * len(picts))
                bo[0:24] = _header(0, ids[c.ctl], rect, BUTTON_PART)
                struct.pack_into(">III", bo, 24, 0, 0, 0xFFFFFF)
                struct.pack_into(">hh", bo, 36, len(picts), 0)
                for i, code in enumerate(picts):
                    if not isinstance(code, int) or not 1 <= code <= 0x7FFF:
                        raise BuildError("%s: a button picture is a built-in picture code" % c.desc["name"])
                    struct.pack_into(">I", bo, 40 + 4 * i, ((-code) & 0xFFFF) << 16)
                datas[c.button] = bytes(bo)
            if c.text is not None:
                # Shown as a display: opaque white over the whole bounds; else inset and transparent.
                # The text sits inside the frame either way.
                shown = bool(c.desc.get("display"))
                inset = (rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2)
                trect = rect if shown else inset
                if c.cls == "Path":
                    # The glyph takes a square at the left; the text the rest of the frame.
                    gsize = rect[2] - rect[0] - 4
                    trect = inset = (rect[0] + 2, rect[1] + 4 + gsize, rect[2] - 2, rect[3] - 2)
                    go = bytearray(36)
                    go[0:24] = _header(0, ids[c.ctl], (rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[1] + 2 + gsize),
                                       PATH_GLYPH_PART)
                    struct.pack_into(">III", go, 24, ((-PATH_GLYPH) & 0xFFFF) << 16, 0x606060, 0x606060)
                    datas[c.glyph] = bytes(go)
                    fo = bytearray(36)
                    fo[0:24] = _header(0, ids[c.ctl], rect, PATH_FRAME_PART)
                    struct.pack_into(">III", fo, 24, ((-PICT_FRAME) & 0xFFFF) << 16, 0, 0xFFFFFF)
                    datas[c.pframe] = bytes(fo)
                to = bytearray(40)
                to[0:24] = _header(0, ids[c.ctl], trect, TEXT_PART)
                # A shown string's field is sunken like a number's (built-in picture 302;
                # "frame": false leaves it out).
                field = ((-PICT_STRING_FRAME) & 0xFFFF) << 16 if shown and c.desc.get("frame", True) else 0
                struct.pack_into(">III", to, 24, field, 0, 0xFFFFFF if shown else TRANSPARENT)
                datas[c.text] = bytes(to)
                value = c.desc.get("default", "")
                if c.cls == "Path" and value is None:
                    value = ""
                # A String of several lines breaks its text at line ends and at its right edge. An
                # indicator's text takes clicks too (selected and copied while its VI runs; the
                # run-time swallows the keys that would change it).
                self.labels.append((panel.objects[c.text][2] + 1,
                                    styled_text_record(value if isinstance(value, str) else "", inset,
                                                       runs=[(0, 0, 0)],
                                                       mode=(1 if c.desc.get("lines") else 0) | EDITABLE_TEXT)))
            if c.states is not None:
                texts = c.desc["text"]
                if not isinstance(texts, list) or not texts:
                    raise BuildError("%s: a Boolean's text is a list of one text per state" % c.desc["name"])
                srect = (rect[0] + 2, rect[1] + 2 + (ARROW_WIDTH if c.arrows else 0), rect[2] - 2, rect[3] - 2)
                so = bytearray(48)
                so[0:24] = _header(0, ids[c.ctl], srect, BOOLEAN_TEXT_PART if c.cls == "Boolean" else RING_TEXT_PART)
                struct.pack_into(">III", so, 24, 0, 0, TRANSPARENT)
                struct.pack_into(">II", so, 40, 0, 1)   # the first text shown; a list follows
                datas[c.states] = bytes(so)
                first = panel.objects[c.states][2]
                strings = struct.pack(">I", len(texts)) + b"".join(_pstr(t, "state text") for t in texts)
                self.resources_extra.append(("CPST", first + 1, strings))
                self.labels.append((first + 2, text_record(texts[0], srect)))
            if c.pictures is not None:
                self._ring_pictures(c, ids, datas, rect)
            drect = rect
            if c.arrows is not None:
                # A column of ARROW_WIDTH pixels at the left of the bounds: increment above,
                # decrement below; the digital display takes the rest.
                picts = c.desc["arrows"] if isinstance(c.desc["arrows"], list) else list(ARROW_PICTURES)
                if len(picts) != 2 or not all(isinstance(p, int) and 1 <= p <= 0x7FFF for p in picts):
                    raise BuildError("%s: arrows are two built-in picture codes" % c.desc["name"])
                mid = (rect[0] + rect[2]) // 2
                drect = (rect[0], rect[1] + ARROW_WIDTH, rect[2], rect[3])
                for k, (part, arect) in enumerate(((2, (rect[0], rect[1], mid, rect[1] + ARROW_WIDTH)),
                                                   (3, (mid, rect[1], rect[2], rect[1] + ARROW_WIDTH)))):
                    ao = bytearray(44)
                    ao[0:24] = _header(0, ids[c.ctl], arect, part)
                    struct.pack_into(">III", ao, 24, 0, 0, 0xFFFFFF)
                    struct.pack_into(">hhI", ao, 36, 1, 0, ((-picts[k]) & 0xFFFF) << 16)
                    datas[c.arrows[k]] = bytes(ao)
            if c.display is not None:
                do = bytearray(40)
                do[0:24] = _header(0, ids[c.ctl], drect, DISPLAY_PARTS[c.cls])
                # The standard display: its text over the sunken field of built-in picture 301
                # ("frame": false leaves the field out).
                field = ((-PICT_FRAME) & 0xFFFF) << 16 if c.desc.get("frame", True) else 0
                struct.pack_into(">III", do, 24, field, 0, 0xFFFFFF)
                datas[c.display] = bytes(do)
                # The number text takes clicks (edit kind 0x400): a control's is typed into, an
                # indicator's selected and copied. Its text sits inside the field's frame, as the
                # templates' presets place it.
                self.labels.append((panel.objects[c.display][2] + 1,
                                    styled_text_record("", (drect[0] + 2, drect[1] + 2, drect[2] - 2,
                                                            drect[3] - 2), runs=[(0, 0, 0)], mode=EDITABLE_TEXT)))
            if c.label is not None:
                lrect = (_rect(c.desc.get("label_bounds"), "label bounds") or
                         (rect[0] - 16, rect[1], rect[0], rect[3]))
                lo = bytearray(40)
                lo[0:24] = _header(0, ids[c.ctl], lrect, LABEL_PART)
                struct.pack_into(">III", lo, 24, 0, 0, TRANSPARENT)
                datas[c.label] = bytes(lo)
                self.labels.append((panel.objects[c.label][2] + 1,
                                    text_record(c.desc["label"], lrect)))
            if c.cls in ("Cluster", "Array"):
                self._container_datas(c, o, ids, datas)
            self._anchor_to_main_part(c, ids, datas)
            datas[c.ctl] = bytes(o)
            if c.graph and c.graph["size"] != len(o):
                datas[c.ctl] = datas[c.ctl][:c.graph["size"]]
            if c.dco is None:
                continue
            self.out.objects[c.desc["name"]] = (ids[c.dco], ids[c.ctl])
            self.out.type_ids[c.desc["name"]] = c.type_id
        self.lifp = [(r[0], r[1], [self.out.objects[s][1] if isinstance(s, str) else s
                                   for s in r[2]], r[3], r[4]) for r in self.lifp]
        self._parts_without_popup(panel, datas, ids)
        self._controls_enclose_labels(datas)
        self._fp, self._root, self._decos = fp, root, decos
        self._corrupt(datas, ids, spoilt)
        if self.old_form:
            # The older form: no root record; the extension's words from offset 4 lie in the
            # 96 bytes between the heap header and the first block, and the root is the panel.
            return panel.heap(datas, ids[fp], bytes(ext[4:4 + OLD_EXTENSION]))
        return panel.heap(datas, ids[root])

    def _anchor_to_main_part(self, c, ids, datas):
        """The label and the increment arrows follow the control's main part (the last part of
        its list not anchored to another, as the run-time finds it): anchor part id and anchoring
        mode 0x1000 (follow the edges they lie by); the arrows also show with it (ObjFlags 0x10),
        so that a control's shown bounds are its body and arrows, not its label."""
        followers = [p for p in [c.label] + list(c.arrows or []) if p is not None]
        if c.parts is None or not followers or datas[c.parts] is None:
            return
        at = {ids[i]: i for i in range(len(ids))}
        listed = [at.get(struct.unpack_from(">I", datas[c.parts], 4 + 4 * k)[0])
                  for k in range(struct.unpack_from(">i", datas[c.parts], 0)[0])]
        main = None
        for i in reversed(listed):
            d = datas[i] if i is not None else None
            if i in followers or d is None or len(d) < 24:
                continue
            part, anchor = struct.unpack_from(">hh", d, 8)[0], struct.unpack_from(">h", d, 12)[0]
            if anchor == 0 and part != NOT_MAIN_PART:
                main = part
                break
        if main is None:
            return
        for i in followers:
            d = bytearray(datas[i])
            struct.pack_into(">hh", d, 12, main, AUTO_ANCHOR)
            if i != c.label:
                struct.pack_into(">I", d, 0, struct.unpack_from(">I", d, 0)[0] | SHOWN_WITH_ANCHOR)
            datas[i] = bytes(d)

    def _controls_enclose_labels(self, datas):
        """A control's rectangle holds its shown label, as a laid-out control's does (the union of
        its shown parts): a label above the body is then hit as the control's, whose hit test
        starts at that rectangle. A graph's rectangle is its own."""
        for c in self.controls:
            o = datas[c.ctl]
            d = datas[c.label] if c.label is not None else None
            if c.graph or o is None or d is None or len(d) < 24 or struct.unpack_from(">I", d, 0)[0] & OBJ_HIDDEN:
                continue
            box, r = struct.unpack_from(">4h", o, 16), struct.unpack_from(">4h", d, 16)
            if r[0] >= r[2] or r[1] >= r[3]:
                continue
            box = (min(box[0], r[0]), min(box[1], r[1]), max(box[2], r[2]), max(box[3], r[3]))
            datas[c.ctl] = o[:16] + struct.pack(">4h", *box) + o[24:]

    def _parts_without_popup(self, panel, datas, ids):
        """The decoration and text parts of controls carry ObjFlags 0x800 (no pop-up of their own),
        as the controls' templates have them: a pop-up click on any part opens the control's menu."""
        controls = {ids[i] for i, (cls, _, _) in enumerate(panel.objects) if cls in CONTROL_CLASS_IDS}
        for i, (cls, _, _) in enumerate(panel.objects):
            d = datas[i]
            if cls in COSMETIC_CLASS_IDS and d is not None and len(d) >= 24 and \
                    struct.unpack_from(">I", d, 4)[0] in controls:
                datas[i] = struct.pack(">I", struct.unpack_from(">I", d, 0)[0] | NO_POPUP) + d[4:]

    def _ring_pictures(self, c, ids, datas, rect):
        """A ring's item pictures (part 14) inside its content rectangle (28), right of its arrows."""
        inner = (rect[0] + 2, rect[1] + 2 + (ARROW_WIDTH if c.arrows else 0), rect[2] - 2, rect[3] - 2)
        picts = c.desc["pictures"]
        big = any(isinstance(p, dict) for p in picts)
        po = bytearray(40 + (20 if big else 4) * len(picts))
        po[0:24] = _header(0, ids[c.ctl], inner, RING_PICT_PART)
        struct.pack_into(">III", po, 24, 0, 0, 0xFFFFFF)
        # A stored count of its own ("picture_count") only for the corrupt fixtures.
        struct.pack_into(">hh", po, 36, _int(c.desc, "picture_count", len(picts), -0x8000, 0x7FFF), 0)
        for i, p in enumerate(picts):
            if big:
                p = p if isinstance(p, dict) else {"picture": p}
                code = _int(p, "picture", 0, 0, 0x7FFF)
                r = _rect(p.get("rect"), "picture rectangle") or inner
                struct.pack_into(">4hIII", po, 40 + 20 * i, *r, _int(p, "fore", 0, 0, 0x1FFFFFF),
                                 _int(p, "back", 0xFFFFFF, 0, 0x1FFFFFF), ((-code) & 0xFFFF) << 16)
            else:
                if not isinstance(p, int) or not 0 <= p <= 0x7FFF:
                    raise BuildError("%s: a ring picture is a built-in picture code" % c.desc["name"])
                struct.pack_into(">I", po, 40 + 4 * i, ((-p) & 0xFFFF) << 16)
        if big:
            struct.pack_into(">4h", po, 16, *struct.unpack_from(">4h", po, 40))
            struct.pack_into(">I", po, 24, struct.unpack_from(">I", po, 56)[0])
        else:
            struct.pack_into(">I", po, 24, struct.unpack_from(">I", po, 40)[0])
        datas[c.pictures] = bytes(po)
        co = bytearray(36)
        co[0:24] = _header(0, ids[c.ctl], inner, CONTENT_PART)
        struct.pack_into(">III", co, 24, 0, 0, TRANSPARENT)
        datas[c.content] = bytes(co)

    def _table_datas(self, c, o, ids, datas, rect):
        """A Table's own words, its flags, its cell area over the frame and its font list."""
        struct.pack_into(">II", o, 40, *c.table)
        heads = c.desc.get("headers", {})
        flags = ((TABLE_ROW_HEADERS if "rows" in heads else 0) | (TABLE_COLUMN_HEADERS if "columns" in heads else 0) |
                 (TABLE_SHOW_SELECTION if c.desc.get("show_selection") else 0) |
                 (TABLE_SELECTION_SCROLLS if c.desc.get("selection_scrolling") else 0))
        struct.pack_into(">I", o, 0, struct.unpack_from(">I", o, 0)[0] | flags)
        # The current and edit cells start at the first cell; then the edit part.
        struct.pack_into(">4iI", o, 48, 0, 0, 0, 0, ids[c.tedit])
        if c.tindexes:
            # The index displays take a column at the left of the bounds, the frame the rest.
            for d, index in enumerate(c.tindexes):
                r = (rect[0] + INDEX_HEIGHT * d, rect[1], rect[0] + INDEX_HEIGHT * d + INDEX_HEIGHT - 2,
                     rect[1] + INDEX_WIDTH)
                self._index_display(c, ids, datas, index, TABLE_INDEX_PART, d, r)
            rect = (rect[0], rect[1] + INDEX_WIDTH + 4, rect[2], rect[3])
        inner = (rect[0] + 3, rect[1] + 3, rect[2] - 3, rect[3] - 3)
        # The edit part over the first cell until editing lays it over the cell edited.
        width, height = c.desc.get("cell", [60, 18])
        erect = (inner[0], inner[1], inner[0] + int(height), inner[1] + int(width))
        eo = bytearray(40)
        eo[0:24] = _header(0, ids[c.ctl], erect, TABLE_EDIT_PART)
        struct.pack_into(">III", eo, 24, 0, 0, TRANSPARENT)
        datas[c.tedit] = bytes(eo)
        self.labels.append((self.panel.objects[c.tedit][2] + 1,
                            styled_text_record("", (erect[0] + 1, erect[1] + 1, erect[2] - 1, erect[3] - 1),
                                               runs=[(0, 0, 0)], mode=EDITABLE_TEXT)))
        cells, frame = c.cells[0], c.cells[-1]
        parts = []
        if len(c.cells) == 5:
            # The bars take TABLE_BAR pixels off the cell area's right and bottom; the square where
            # they meet is the part whose colours follow the cells' background.
            b = TABLE_BAR
            back = _int(c.desc, "background", 0xFFFFFF, 0, 0x1FFFFFF)
            parts = [(TABLE_VSCROLL_PART, c.cells[1], (inner[0], inner[3] - b, inner[2] - b, inner[3]), 0, 0, 0xC0C0C0),
                     (TABLE_HSCROLL_PART, c.cells[2], (inner[2] - b, inner[1], inner[2], inner[3] - b), 0, 0, 0xC0C0C0),
                     (TABLE_CORNER_PART, c.cells[3], (inner[2] - b, inner[3] - b, inner[2], inner[3]), PICT_RECT, back,
                      back)]
            inner = (inner[0], inner[1], inner[2] - b, inner[3] - b)
        for part, at, prect, pict, fore, back in [
                (TABLE_CELLS_PART, cells, inner, PICT_RECT, _int(c.desc, "grid", 0x808080, 0, 0x1FFFFFF),
                 _int(c.desc, "background", 0xFFFFFF, 0, 0x1FFFFFF)),
                (TABLE_FRAME_PART, frame, rect, PICT_FRAME, 0, 0xC0C0C0)] + parts:
            co = bytearray(36)
            co[0:24] = _header(0, ids[c.ctl], prect, part)
            struct.pack_into(">III", co, 24, ((-pict) & 0xFFFF) << 16, fore, back)
            datas[at] = bytes(co)
        refs = c.desc.get("fonts", [0])
        if not isinstance(refs, list) or not all(isinstance(r, int) and 0 <= r <= 0xFFFFFFFF for r in refs):
            raise BuildError("%s: fonts is a list of font references" % c.desc["name"])
        self.resources_extra.append(("HOBJ", c.fonts_id, _table_fonts(len(refs), refs)))

    def _panel_ref(self, e, ids, fp, controller):
        """The ObjID an entry of a stored key-binding or Tab list names (see `panel`)."""
        if e is None or (isinstance(e, int) and not isinstance(e, bool)):
            return e or 0
        if e == "Front Panel":
            return ids[fp]
        if isinstance(e, dict) and len(e) == 1:
            (kind, name), = e.items()
            controller = {"control": False, "controller": True}.get(kind, None)
            e = name if controller is not None else None
        for c in self.controls:
            if c.desc["name"] == e:
                return ids[c.dco if controller else c.ctl]
        raise BuildError("a panel list entry names no control: %r" % (e,))

    # ---- corrupt panels, for the tests that refuse them ----
    # "corrupt": [{"freed_part": CONTROL} (its first parts entry names a free block),
    #             {"parts_count": CONTROL, "count": N} (its parts list claims N entries),
    #             {"numeric_item": CONTROL, "offset": N, "position": P} (a Numeric's own item:
    #              its data offset and type-map position),
    #             {"array_without_element": true} (a loose Array whose element object is 0),
    #             {"cluster_freed_item": true} (a loose Cluster whose item list names a free block),
    #             {"refnum_owning_owner": CONTROL} (a loose RefNum owned by the control and
    #              naming it as its own inner object),
    #             {"without_text": CONTROL} (a String's parts list without its text part),
    #             {"empty_items": CONTROL} (its item texts stored as a list of no entries),
    #             {"items_without_list": CONTROL} (its item texts part stored without a list),
    #             {"value_offset": CONTROL, "offset": N | "from_end": K} (its controller's data
    #              offset: N, or K bytes before the end of the data space),
    #             {"range_of": CONTROL, "entry": NAME} (a Numeric's range item: the item of the
    #              data member or control NAME),
    #             {"type_of": CONTROL, "type": T, "controller": false} (the control's own type id,
    #              or its controller's, names the type T; null: the type id 0),
    #             {"without_fonts": TABLE} (its font list holds no font references),
    #             {"font_count": TABLE, "count": N} (its font list claims N references over the
    #              ones it holds),
    #             {"array_grid": ARRAY, "rows": R, "cols": C} (its stored last row and column words),
    #             {"element_empty": ARRAY} (its element object's bounds empty),
    #             {"current_cell": ARRAY, "cell": [R, C]} (its stored current cell),
    #             {"index_ordinal": ARRAY, "ordinal": N} (its first index display's ordinal),
    #             {"index_typeless": ARRAY} (its first index display stored with the type id 0),
    #             {"cluster_without_list": CLUSTER} (its item list word 0),
    #             {"element_typeless": CLUSTER} (its first element's display stored with the type id 0),
    #             {"without_part": CONTROL, "part": N} (its parts list without its part N, whose
    #              block stays: a Type Definition without its content 8010, a Picture without 28),
    #             {"part_id": CONTROL, "part": N, "to": M} (its part N stored with the part id M),
    #             {"panel_item": K, "value": V} (the Front Panel's K-th free item stored as V;
    #              "front_panel": the Front Panel's own ObjID),
    #             {"part_front_panel": CONTROL} (its first part entry names the Front Panel),
    #             {"root_top": V} (the root record's top word stored as V),
    #             {"panel_word": "root"|"front_panel", "offset": N, "value": V} (the root record's
    #              or the Front Panel's word at offset N stored as V; "root": the root's ObjID,
    #              "into_root": a place inside the root's block),
    #             {"scale_part_into": CONTROL} (the first entry of its scale's parts list names a
    #              place inside the control's block),
    #             {"reference_into": CONTROL, "controller": true|false, "offset": N, "target": NAME,
    #              "plus": K} (the word at offset N of the control, or of its controller, names
    #              the place K bytes into the control NAME: a reference into a block;
    #              "target": "selection" or "decoration" names the root's selection List or the
    #              panel's first decoration instead),
    #             {"loose_label": true} (a loose 36-byte object of the Label class, whose text
    #              record would lie past it, with a numbering base of its own),
    #             {"without_base": CONTROL, "words": [[OFFSET, VALUE], ..]} (the control stored
    #              with a numbering base of 0, so that it gets no load, holding the values at the
    #              given offsets of its run-time words)]

    def _reserve_corruptions(self, panel):
        """Reserves the blocks the corruptions add; answers [(row, reserved index or None)]."""
        rows = self.desc.get("corrupt", [])
        if not isinstance(rows, list) or not all(isinstance(r, dict) and len(r) >= 1 for r in rows):
            raise BuildError("corrupt is a list of objects")
        out = []
        for r in rows:
            if "freed_part" in r:
                out.append((r, panel.reserve(FREE_BLOCK, 24)))
            elif "array_without_element" in r:
                out.append((r, panel.reserve(CORRUPT_ARRAY[0], CORRUPT_ARRAY[1])))
            elif "refnum_owning_owner" in r:
                out.append((r, panel.reserve(CORRUPT_REFNUM[0], CORRUPT_REFNUM[1])))
            elif "cluster_freed_item" in r:
                out.append((r, (panel.reserve(CORRUPT_CLUSTER[0], CORRUPT_CLUSTER[1]), panel.reserve(CLASS_LIST, 8),
                                panel.reserve(FREE_BLOCK, 24))))
            elif "loose_label" in r:
                out.append((r, panel.reserve(CLASS_LABEL, 36, 900)))
            elif "parts_count" in r or "numeric_item" in r:
                out.append((r, None))
            elif any(k in r for k in ("without_text", "empty_items", "items_without_list", "value_offset", "range_of",
                                      "type_of", "without_fonts", "font_count", "without_base", "array_grid",
                                      "element_empty", "current_cell", "index_ordinal", "index_typeless",
                                      "cluster_without_list", "element_typeless",
                                      "without_part", "part_id", "reference_into", "panel_item",
                                      "part_front_panel", "root_top", "panel_word", "scale_part_into")):
                out.append((r, None))
            else:
                raise BuildError("corrupt: unknown row %r" % (r,))
        return out

    def _corrupt_control(self, name):
        for c in self.controls:
            if c.desc["name"] == name:
                return c
        raise BuildError("corrupt: no control %r" % name)

    def _corrupt(self, datas, ids, spoilt):
        """Writes the corruptions into the laid-out blocks."""
        for r, at in spoilt:
            if "freed_part" in r:
                c = self._corrupt_control(r["freed_part"])
                if c.parts is None:
                    raise BuildError("corrupt: %s has no parts" % c.desc["name"])
                datas[at] = bytes(24)
                d = bytearray(datas[c.parts])
                struct.pack_into(">I", d, 4, ids[at])
                datas[c.parts] = bytes(d)
            elif "parts_count" in r:
                c = self._corrupt_control(r["parts_count"])
                if c.parts is None:
                    raise BuildError("corrupt: %s has no parts" % c.desc["name"])
                d = bytearray(datas[c.parts])
                struct.pack_into(">I", d, 0, _int(r, "count", 1000, 0, 0x7FFFFFFF))
                datas[c.parts] = bytes(d)
            elif "numeric_item" in r:
                c = self._corrupt_control(r["numeric_item"])
                if c.num is None:
                    raise BuildError("corrupt: %s is not a Numeric" % c.desc["name"])
                d = bytearray(datas[c.ctl])
                struct.pack_into(">II", d, 44, _int(r, "offset", c.num[0], 0, 0x7FFFFFFF),
                                 _int(r, "position", c.num[1], 0, 0x7FFFFFFF))
                datas[c.ctl] = bytes(d)
            elif "array_without_element" in r:
                o = bytearray(CORRUPT_ARRAY[1])
                o[0:24] = _header(0, 0, (10, 10, 40, 60))
                datas[at] = bytes(o)   # element object (at 40) 0
            elif "refnum_owning_owner" in r:
                c = self._corrupt_control(r["refnum_owning_owner"])
                o = bytearray(CORRUPT_REFNUM[1])
                o[0:24] = _header(0, ids[c.ctl], (10, 10, 40, 60))
                struct.pack_into(">I", o, 40, ids[c.ctl])
                datas[at] = bytes(o)
            elif "without_text" in r:
                c = self._corrupt_control(r["without_text"])
                if c.text is None:
                    raise BuildError("corrupt: %s has no text part" % c.desc["name"])
                kept = [ids[p] for p in (c.states, c.button, c.label, c.display) if p is not None]
                datas[c.parts] = _list(kept) + bytes(len(datas[c.parts]) - 4 - 4 * len(kept))
            elif "empty_items" in r or "items_without_list" in r:
                c = self._corrupt_control(r.get("empty_items", r.get("items_without_list")))
                if c.states is None:
                    raise BuildError("corrupt: %s has no item texts" % c.desc["name"])
                first = self.panel.objects[c.states][2]
                if "empty_items" in r:
                    self.resources_extra = [(t, i, struct.pack(">I", 0) if (t, i) == ("CPST", first + 1) else b)
                                            for t, i, b in self.resources_extra]
                else:
                    # Without its list the part reads its text record under the list's number.
                    d = bytearray(datas[c.states])
                    struct.pack_into(">I", d, 44, 0)
                    datas[c.states] = bytes(d)
                    self.resources_extra = [e for e in self.resources_extra if e[:2] != ("CPST", first + 1)]
                    self.labels = [(first + 1 if i == first + 2 else i, b) for i, b in self.labels]
            elif "value_offset" in r:
                c = self._corrupt_control(r["value_offset"])
                off = self.ds.size - _int(r, "from_end", 0, 0, self.ds.size) if "from_end" in r else \
                    _int(r, "offset", 0, 0, 0x7FFFFFFF)
                d = bytearray(datas[c.dco])
                struct.pack_into(">I", d, 24, off)
                datas[c.dco] = bytes(d)
            elif "range_of" in r:
                c = self._corrupt_control(r["range_of"])
                if c.num is None or r.get("entry") not in self.out.offsets:
                    raise BuildError("corrupt: range_of needs a Numeric and an item")
                d = bytearray(datas[c.ctl])
                struct.pack_into(">II", d, 44, self.out.offsets[r["entry"]], self.out.positions[r["entry"]])
                datas[c.ctl] = bytes(d)
            elif "type_of" in r:
                c = self._corrupt_control(r["type_of"])
                entry = 0
                if r.get("type", "string") is not None:
                    td = parse_type(r.get("type", "string")).desc()
                    if td not in self.type_descs:
                        self.type_descs.append(td)
                    self.type_entries.append(self.type_descs.index(td))
                    entry = len(self.type_entries)
                # "controller": true writes the controller's type id instead of the control's.
                o, at = (c.dco, 12) if r.get("controller") else (c.ctl, 36)
                d = bytearray(datas[o])
                struct.pack_into(">I", d, at, entry)
                datas[o] = bytes(d)
            elif "without_fonts" in r or "font_count" in r:
                c = self._corrupt_control(r.get("without_fonts", r.get("font_count")))
                if c.cells is None:
                    raise BuildError("corrupt: %s is not a Table" % c.desc["name"])
                refs = c.desc.get("fonts", [0])
                count = 0 if "without_fonts" in r else _int(r, "count", len(refs) + 1, 0, 0xFFFFFFFF)
                self.resources_extra = [(t, i, _table_fonts(count, [] if "without_fonts" in r else refs)
                                         if (t, i) == ("HOBJ", c.fonts_id) else b)
                                        for t, i, b in self.resources_extra]
            elif "without_base" in r:
                c = self._corrupt_control(r["without_base"])
                words = r.get("words", [])
                if not isinstance(words, list) or not all(isinstance(w, list) and len(w) == 2 for w in words):
                    raise BuildError("corrupt: words is a list of [offset, value] pairs")
                d = bytearray(datas[c.ctl])
                for w in words:
                    off = _int({"offset": w[0]}, "offset", 0, 24, len(d) - 4)
                    struct.pack_into(">I", d, off, _int({"value": w[1]}, "value", 0, 0, 0xFFFFFFFF))
                datas[c.ctl] = bytes(d)
                self.panel.objects[c.ctl][2] = 0
            elif any(k in r for k in ("array_grid", "element_empty", "current_cell", "index_ordinal", "index_typeless")):
                name = next(r[k] for k in ("array_grid", "element_empty", "current_cell", "index_ordinal",
                                           "index_typeless") if k in r)
                c = self._corrupt_control(name)
                if c.cls != "Array":
                    raise BuildError("corrupt: %s is not an Array" % name)
                d = bytearray(datas[c.ctl])
                if "array_grid" in r:
                    struct.pack_into(">hh", d, 44, _int(r, "rows", 0, -0x8000, 0x7FFF), _int(r, "cols", 0, -0x8000, 0x7FFF))
                elif "current_cell" in r:
                    cell = r.get("cell", [0, 0])
                    struct.pack_into(">hh", d, 48, *[_int({"v": v}, "v", 0, -0x8000, 0x7FFF) for v in cell])
                elif "element_empty" in r:
                    e = bytearray(datas[c.elements[0].ctl])
                    t, l = struct.unpack_from(">hh", e, 16)
                    struct.pack_into(">4h", e, 16, t, l, t, l)
                    datas[c.elements[0].ctl] = bytes(e)
                else:
                    if not c.indexes:
                        raise BuildError("corrupt: %s has no index display" % name)
                    n = bytearray(datas[c.indexes[0][0]])
                    if "index_typeless" in r:
                        struct.pack_into(">I", n, 36, 0)
                    else:
                        struct.pack_into(">h", n, 10, _int(r, "ordinal", 5, -0x8000, 0x7FFF))
                    datas[c.indexes[0][0]] = bytes(n)
                datas[c.ctl] = bytes(d)
            elif "cluster_without_list" in r:
                c = self._corrupt_control(r["cluster_without_list"])
                if c.cls != "Cluster":
                    raise BuildError("corrupt: %s is not a Cluster" % r["cluster_without_list"])
                d = bytearray(datas[c.ctl])
                struct.pack_into(">I", d, 44, 0)
                datas[c.ctl] = bytes(d)
            elif "element_typeless" in r:
                c = self._corrupt_control(r["element_typeless"])
                if not getattr(c, "elements", None):
                    raise BuildError("corrupt: %s has no elements" % r["element_typeless"])
                e = bytearray(datas[c.elements[0].ctl])
                struct.pack_into(">I", e, 36, 0)
                datas[c.elements[0].ctl] = bytes(e)
            elif "part_front_panel" in r:
                c = self._corrupt_control(r["part_front_panel"])
                if c.parts is None:
                    raise BuildError("corrupt: %s has no parts" % c.desc["name"])
                d = bytearray(datas[c.parts])
                struct.pack_into(">I", d, 4, ids[self._fp])
                datas[c.parts] = bytes(d)
            elif "root_top" in r:
                if self._root is None:
                    raise BuildError("corrupt: root_top needs a root record")
                d = bytearray(datas[self._root])
                struct.pack_into(">I", d, 0, _int(r, "root_top", 0, 0, 0xFFFFFFFF))
                datas[self._root] = bytes(d)
            elif "panel_word" in r:
                at = {"root": self._root, "front_panel": self._fp}.get(r["panel_word"])
                if at is None or self._root is None:
                    raise BuildError("corrupt: panel_word is \"root\" or \"front_panel\" of a panel with a root")
                d = bytearray(datas[at])
                value = r.get("value")
                value = {"root": ids[self._root], "into_root": ids[self._root] + 4}.get(value) \
                    if isinstance(value, str) else _int(r, "value", 0, 0, 0xFFFFFFFF)
                if value is None:
                    raise BuildError("corrupt: panel_word's value %r" % (r.get("value"),))
                struct.pack_into(">I", d, _int(r, "offset", 0, 0, len(d) - 4), value)
                datas[at] = bytes(d)
            elif "scale_part_into" in r:
                c = self._corrupt_control(r["scale_part_into"])
                if getattr(c, "scale_list", None) is None:
                    raise BuildError("corrupt: %s has no scale" % c.desc["name"])
                d = bytearray(datas[c.scale_list])
                struct.pack_into(">I", d, 4, ids[c.ctl] + 4)
                datas[c.scale_list] = bytes(d)
            elif "panel_item" in r:
                items = struct.unpack_from(">I", datas[self._fp], 44)[0]
                d = bytearray(datas[ids.index(items)])
                k = _int(r, "panel_item", 0, 0, struct.unpack_from(">I", d, 0)[0] - 1)
                value = ids[self._fp] if r.get("value") == "front_panel" else _int(r, "value", 0, 0, 0xFFFFFFFF)
                struct.pack_into(">I", d, 4 + 4 * k, value)
                datas[ids.index(items)] = bytes(d)
            elif "reference_into" in r:
                c = self._corrupt_control(r["reference_into"])
                o = c.dco if r.get("controller") else c.ctl
                if o is None:
                    raise BuildError("corrupt: %s has no controller" % c.desc["name"])
                if r.get("target") == "selection":
                    value = struct.unpack_from(">I", datas[self._root], 8)[0] if self._root is not None else 0
                    if value == 0:
                        raise BuildError("corrupt: reference_into the selection of a panel without one")
                elif r.get("target") == "decoration":
                    if not self._decos:
                        raise BuildError("corrupt: reference_into a decoration of a panel without one")
                    value = ids[self._decos[0]]
                else:
                    target = self._corrupt_control(r.get("target", r["reference_into"]))
                    value = ids[target.ctl] + _int(r, "plus", 4, 0, 0xFFFF)
                offset = _int(r, "offset", 24, 0, len(datas[o]) - 4)
                d = bytearray(datas[o])
                struct.pack_into(">I", d, offset, value)
                datas[o] = bytes(d)
            elif "without_part" in r or "part_id" in r:
                c = self._corrupt_control(r.get("without_part", r.get("part_id")))
                part = _int(r, "part", 0, -0x8000, 0x7FFF)
                index = {oid: i for i, oid in enumerate(ids)}
                listed = [] if c.parts is None else \
                    [struct.unpack_from(">I", datas[c.parts], 4 + 4 * i)[0]
                     for i in range(struct.unpack_from(">I", datas[c.parts], 0)[0])]
                kept = [oid for oid in listed if struct.unpack_from(">h", datas[index[oid]], 8)[0] != part]
                if len(kept) == len(listed):
                    raise BuildError("corrupt: %s has no part %d" % (c.desc["name"], part))
                if "part_id" in r:
                    for oid in listed:
                        if oid not in kept:
                            at = index[oid]
                            datas[at] = datas[at][:8] + struct.pack(">h", _int(r, "to", 0, -0x8000, 0x7FFF)) + \
                                datas[at][10:]
                else:
                    # The list keeps its block's size; its count says how many it holds.
                    datas[c.parts] = (_list(kept) + bytes(len(datas[c.parts])))[:len(datas[c.parts])]
            elif "loose_label" in r:
                o = bytearray(36)
                o[0:24] = _header(0, 0, (10, 10, 30, 60))
                datas[at] = bytes(o)
            elif "cluster_freed_item" in r:
                cl, items, gone = at
                o = bytearray(CORRUPT_CLUSTER[1])
                o[0:24] = _header(0, 0, (10, 10, 40, 60))
                struct.pack_into(">I", o, 44, ids[items])
                datas[cl], datas[items], datas[gone] = bytes(o), _list([ids[gone]]), bytes(24)

    # ---- graphs and charts ----
    # A graph's description (classes "Waveform Graph", "XY Graph", "Intensity Graph", "Waveform
    # Chart", "Intensity Chart") also takes: kind (one of its family's kinds), plots (plot records
    # and, with "stacked": true, plot areas each with its own Y scale; 1), plot_area [t, l, b, r]
    # (the first plot area; stacked areas share its height), x_scale and y_scale (scale keys as a
    # slide's "scale", pixels set from the plot areas), legend (false: none), legend_width (the
    # name column, 50), grid [x colour, y colour], minor_grid (a list of "x" and "y": minor grid
    # lines too), palette (false: none), autoscale (a list of "x" and "y"), plot_looks (per plot:
    # color, interpolation, line_style, point_style, fill, line_width, fill_color, name), history
    # (a chart's capacity, 1024; history_row: a 2-D history's row length), z_scale (intensity
    # kinds: the colour scale's keys; markers default to blue at the first end and red at the
    # last, colors to black below and white above), tool_mode (the palette tool: 0 standard, 1 pan,
    # 2..5 zoom rectangles, 6 zoom in, 7 zoom out; other values are written as given),
    # unit_labels (axis "x", "y" or "z" to its text: the scale's unit label, a text part of the
    # graph right of the X scale, above the Y scale or above the colour scale).
    # Corrupt fixtures only: stored_kind, object_size, plot_info_position, history_type_id,
    # history_elements, history_counts, strip_offset (stored as given),
    # short_plot_records, no_x_scale, no_y_scale (an ordinal), legend_label_class, no_z_scale,
    # area_ordinal (the stored ordinal of the first plot area), legend_ordinal (the legend's),
    # legend_label_height,
    # no_plot_records (an empty plot-record array), scrollbar (true: a graph gets a chart's scroll
    # bar part too), no_displays (a chart without its value displays). A scale's "format" is its
    # stored format code.

    def _graph_items(self, c, cls, t):
        """A graph's data-space records and geometry."""
        default_kind, kinds, _ = GRAPH_FAMILIES[cls]
        kind = _int(c, "kind", default_kind, -0x8000, 0x7FFF)
        if kind not in kinds:
            raise BuildError("a %s has one of the kinds %s" % (cls, ", ".join(map(str, kinds))))
        rect = _rect(c.get("bounds"), "control bounds") or (20, 20, 260, 380)
        plots = _int(c, "plots", 1, 1, 16)
        stacked = bool(c.get("stacked"))
        legend = c.get("legend", True) is not False
        chart = kind > 100
        top, left, bottom, right = rect
        area = _rect(c.get("plot_area"), "plot_area") or (
            top + 10, left + 50, bottom - 44, right - 10 - (90 if legend else 0) - (60 if chart else 0) - (80 if kind in (3, 4, 104, 105, 106) else 0))
        n = plots if stacked else 1
        height = (area[2] - area[0] - 6 * (n - 1)) // n
        areas = [(area[0] + k * (height + 6), area[1], area[0] + k * (height + 6) + height, area[3]) for k in range(n)]
        g = {"kind": _int(c, "stored_kind", kind, -0x8000, 0x7FFF), "rect": rect, "areas": areas, "legend": legend,
             "plots": plots, "stacked": stacked, "chart": chart, "size": _int(c, "object_size", 100, 24, 100)}
        xs = dict(c.get("x_scale") or {})
        xs.setdefault("range", [0, 100])
        xs["pixels"] = [area[1], area[3]]
        xs["horizontal"] = True
        g["x_scale"] = xs
        g["x_map"] = self._scale_map({"name": c["name"] + " X", "scale": xs, "bounds": list(rect)}, "Slide")
        g["y_scales"], g["y_maps"] = [], []
        for k, a in enumerate(areas):
            ys = dict(c.get("y_scale") or {})
            ys.setdefault("range", [0, 10])
            ys["pixels"] = [a[2], a[0]]
            g["y_scales"].append(ys)
            g["y_maps"].append(self._scale_map({"name": c["name"] + " Y", "scale": ys, "bounds": list(rect)}, "Slide"))
        record = parse_type(PLOT_RECORD)
        if c.get("short_plot_records"):
            record = Type(0x50, members=record.members[:-2])
        info = parse_type(PLOT_INFO)
        info.members[0] = Type(0x40, elem=record, dims=[-1])
        looks = c.get("plot_looks") or []
        if not isinstance(looks, list) or len(looks) > plots or not all(isinstance(k, dict) for k in looks):
            raise BuildError("plot_looks is a list of at most plots objects")
        recs = []
        for i in range(plots):
            k = looks[i] if i < len(looks) else {}
            unknown = set(k) - set(PLOT_LOOK_KEYS)
            if unknown:
                raise BuildError("plot_looks takes " + ", ".join(PLOT_LOOK_KEYS))
            v = {key: _int(k, key, *limits) for key, limits in PLOT_LOOK_KEYS.items() if limits}
            recs.append([v["color"], v["interpolation"], v["line_style"], v["point_style"], v["fill"],
                         v["line_width"], 0, k.get("name", "Plot %d" % i), 0, [], [], [], [], [], [],
                         v["fill_color"], 0, 0, 0][:len(record.members)])
        if c.get("no_plot_records"):
            recs = []
        value = [recs, 0, 0, [False] * 4, self._graph_cursors(c), 0, 0, 0.0, 0.0, 0.0, 0.0]
        if c.get("short_cursors"):
            # A 60-byte cursor element: the last members dropped.
            cur = info.members[4].elem
            info.members[4] = Type(0x40, elem=Type(0x50, members=cur.members[:-7]), dims=[-1])
            value[4] = [k[:-7] for k in value[4]]
        if c.get("old_run_record"):
            # The older record: its cursors are not of today's 74-byte cluster.
            info = Type(0x50, members=info.members[:4] + [Type(0x40, elem=Type(0x03), dims=[-1])])
            value = value[:4] + [[]]
        info.flatten(value)
        g["info"] = self.ds.add(info, stored=True, default=value)
        g["intensity"], g["z_map"] = (0, 0), None
        if kind in (3, 4, 104, 105, 106):
            # The colour scale (part 68) beside the plot area, its ramp strip (69) between them.
            zs = dict(c.get("z_scale") or {})
            zs.setdefault("range", [0, 100])
            zr = zs["range"]
            zs.setdefault("markers", [[_float(zr[0]), 0x0000FF], [_float(zr[1]), 0xFF0000]])
            zs.setdefault("colors", [0x000000, 0xFFFFFF])
            zs["pixels"] = [area[2], area[0]]
            g["z_scale"] = zs
            g["z_map"] = self._scale_map({"name": c["name"] + " Z", "scale": zs, "bounds": list(rect)}, "Slide")
            irec = parse_type(INTENSITY_RECORD)
            ivalue = [[], {"dims": [0, 0], "data": []}, [0, 0, 0, 0]]
            irec.flatten(ivalue)
            g["intensity"] = self.ds.add(irec, stored=True, default=ivalue)
        g["history"], g["history_type"], g["displays"] = (0, 0), 0, []
        if chart:
            capacity = _int(c, "history", 1024, 0, 1 << 20)
            elem, two = (t.elem, len(t.dims) > 1) if t.code == 0x40 else (t, False)
            row = _int(c, "history_row", 1, 1, 4096) if two else 1

            def zero(e):
                return [zero(m) for m in e.members] if e.code == 0x50 else 0
            # Corrupt fixtures only: history_elements (fewer stored than capacity x row) and
            # history_counts [total, pending, next] as stored.
            held = _int(c, "history_elements", capacity * row, 0, capacity * row)
            buf = {"dims": [capacity, row] if two else [capacity], "data": [zero(elem)] * held, "stated": True}
            hist = Type(0x50, members=[Type(0x03), Type(0x03), Type(0x03),
                                       Type(0x40, elem=elem, dims=[-1, -1] if two else [-1])])
            counts = c.get("history_counts", [0, 0, 0])
            if not isinstance(counts, list) or len(counts) != 3:
                raise BuildError("history_counts is [total, pending, next]")
            hvalue = [_int({"v": v}, "v", 0, -0x80000000, 0x7FFFFFFF) for v in counts] + [buf]
            hist.flatten(hvalue)
            g["history_type"] = _int(c, "history_type_id", self._element_type(hist), 0, 0xFFFFFFFF)
            g["history"] = self.ds.add(hist, stored=True, default=hvalue)
            # One value display per plot: a cluster's members, or the value itself.
            shown = elem.members if elem.code == 0x50 else [elem] * (plots if two else 1)
            g["displays"] = [self._element_type(m) for m in shown]
        return g

    # A graph's cursors ("cursors", one object each): name, flags, plot, index, point_style,
    # colour, x, y, label_mode (0x20), and the pixel fields v, h, label [height, width, v, h]
    # (the run-time computes them when it draws). "label": true sets the show-name flag.
    CURSOR_KEYS = {"flags": (0, 0, 0xFFFFFFFF), "plot": (0, 0, 0xFFFFFFFF), "index": (0, 0, 0xFFFFFFFF),
                   "point_style": (0, 0, 0xFFFFFFFF), "colour": (0xFF0000, 0, 0xFFFFFFFF),
                   "label_mode": (0x20, 0, 0xFFFFFFFF), "v": (0, -0x8000, 0x7FFF), "h": (0, -0x8000, 0x7FFF)}

    def _graph_cursors(self, c):
        cursors = c.get("cursors") or []
        if not isinstance(cursors, list) or not all(isinstance(k, dict) for k in cursors):
            raise BuildError("cursors is a list of objects")
        out = []
        for k in cursors:
            unknown = set(k) - set(self.CURSOR_KEYS) - {"name", "x", "y", "label", "label_rect"}
            if unknown:
                raise BuildError("a cursor takes " + ", ".join(sorted(self.CURSOR_KEYS) + ["name", "x", "y", "label",
                                                                                          "label_rect"]))
            v = {key: _int(k, key, *limits) for key, limits in self.CURSOR_KEYS.items()}
            flags = v["flags"] | (0x10 if k.get("label") else 0)
            lr = k.get("label_rect") or [0, 0, 0, 0]
            if not isinstance(lr, list) or len(lr) != 4:
                raise BuildError("label_rect is [height, width, v, h]")
            lr = [_int({"n": n}, "n", 0, -0x8000, 0x7FFF) for n in lr]
            locked = bool(flags & 0x20)
            out.append([flags, v["plot"], v["point_style"], v["colour"], k.get("name", ""), _float(k.get("x", 0.0)),
                        _float(k.get("y", 0.0)), 0.0, v["index"], v["v"], v["h"], 0, v["label_mode"]] + lr +
                       [False, False, locked])
        return out

    def _graph_parts(self, c, base):
        """Reserves a graph's parts: [(what, ordinal, object, ...)] in parts-list order; the
        legend label, which is no part, is kept in c.graph."""
        g, panel, parts = c.graph, self.panel, []

        def scale(what, ordinal, ramp=False):
            nonlocal base
            so = panel.reserve(CLASS_SCALE, 52)
            parts.append((what, ordinal, so, panel.reserve(CLASS_LIST, 16 if ramp else 12),
                          panel.reserve(CLASS_LABEL, 40, base), panel.reserve(CLASS_COSMETIC, 36, base + 2))
                         + ((panel.reserve(CLASS_COSMETIC, 36, base + 3),) if ramp else ()))
            base += 4 if ramp else 3

        def cosm(what, ordinal=0):
            nonlocal base
            parts.append((what, ordinal, panel.reserve(CLASS_COSMETIC, 36, base)))
            base += 1
        if not c.desc.get("no_x_scale"):
            scale("x", 0)
        for k in range(len(g["areas"])):
            if c.desc.get("no_y_scale") != k:
                scale("y", k)
            cosm("area", k)
        if g["z_map"] is not None and not c.desc.get("no_z_scale"):
            scale("z", 0, ramp=True)
        g["legend_label"] = None
        if g["legend"]:
            cosm("legend")
            g["legend_label"] = panel.reserve(_int(c.desc, "legend_label_class", CLASS_LABEL, 0, 0x7FFF), 40, base)
            base += 2
        if c.desc.get("palette", True):
            for pid in PALETTE_PARTS:
                if pid in artwork.GRAPH_PALETTE_PARTS:
                    # A button: its off and on pictures, numbered after its base.
                    parts.append((pid, 0, panel.reserve(CLASS_MULTI_COSMETIC, 40 + 4 * 2, base)))
                    base += 2
                else:
                    cosm(pid)
        for axis in sorted(c.desc.get("unit_labels", {})):
            if axis not in UNIT_LABEL_PARTS:
                raise BuildError("%s: unit label of no scale: %r" % (c.desc.get("name", c.cls), axis))
            parts.append(("unit", axis, panel.reserve(CLASS_LABEL, 40, base)))
            base += 1
        if g["chart"] or c.desc.get("scrollbar"):
            for k in range(len(g["displays"]) if not c.desc.get("no_displays") else 0):
                parts.append(("display", k, panel.reserve(CONTROL_CLASSES["Numeric"][0], CONTROL_CLASSES["Numeric"][1],
                                                          base), panel.reserve(CLASS_LIST, 8),
                              panel.reserve(CLASS_LABEL, 40, base + 1)))
                base += 3
            cosm("scroll")
        return parts, base

    def _graph_datas(self, c, o, ids, datas):
        """A graph's own words and its parts."""
        g = c.graph
        top, left, bottom, right = g["rect"]
        areas = g["areas"]
        flags = struct.unpack_from(">I", o, 0)[0] | (GRAPH_STACK if g["stacked"] else 0)
        for axis in c.desc.get("autoscale", []):
            flags |= {"x": GRAPH_AUTO_X, "y": GRAPH_AUTO_Y}[axis]
        for axis in c.desc.get("minor_grid", []):
            flags |= {"x": GRAPH_MINOR_X, "y": GRAPH_MINOR_Y}[axis]
        struct.pack_into(">I", o, 0, flags)
        grid = c.desc.get("grid", [TRANSPARENT, TRANSPARENT])
        label = g["legend_label"]
        info = list(g["info"])
        if "plot_info_position" in c.desc:
            info[1] = _int(c.desc, "plot_info_position", 0, 0, 0x7FFFFFFF)
        struct.pack_into(">IIIIIIIIIIIIIIhh", o, 40, g["history_type"], info[0], info[1], g["history"][0],
                         g["history"][1], 0, _int(c.desc, "strip_offset", 0, -0x80000000, 0x7FFFFFFF) & 0xFFFFFFFF,
                         g["intensity"][1], ids[label] if label is not None else 0,
                         g["intensity"][0], 0, _int(c.desc, "legend_width", 50, 0, 0x7FFF),
                         _int({"g": grid[0]}, "g", 0, 0, 0x1FFFFFF), _int({"g": grid[1]}, "g", 0, 0, 0x1FFFFFF),
                         _int(c.desc, "tool_mode", 0, -0x8000, 0x7FFF), g["kind"])
        owner = ids[c.ctl]
        area0 = areas[0]

        def cosmetic(part, ordinal, rect, fore=0, back=0xFFFFFF):
            co = bytearray(36)
            co[0:24] = _header(0, owner, rect, part)
            struct.pack_into(">h", co, 10, ordinal)
            struct.pack_into(">III", co, 24, 0, fore, back)
            return bytes(co)
        legend_rect = (area0[0], right - 95, area0[0] + (LEGEND_ROW + 6) * g["plots"] + 4, right - 5)
        for p in c.gparts:
            what, ordinal, at = p[0], p[1], p[2]
            if what in ("x", "y", "z"):
                a = areas[ordinal] if what == "y" else area0
                part = {"x": X_SCALE_PART, "y": Y_SCALE_PART, "z": Z_SCALE_PART}[what]
                if what == "z":
                    ticks = (a[0] - 8, a[3] + 26, a[2] + 9, a[3] + 70)
                    lrect, trect = (0, a[3] + 34, 14, a[3] + 70), (0, a[3] + 26, 1, a[3] + 32)
                    mp, sflags = g["z_map"], SCALE_FLAGS | SCALE_COLOR_MARKERS
                elif what == "x":
                    ticks = (areas[-1][2], a[1] - 12, areas[-1][2] + 22, a[3] + 12)
                    lrect, trect = (ticks[0] + 8, 0, ticks[0] + 22, 24), (ticks[0], 0, ticks[0] + 6, 1)
                    mp, sflags = g["x_map"], SCALE_FLAGS | SCALE_HORIZONTAL
                else:
                    ticks = (a[0] - 8, a[1] - 44, a[2] + 9, a[1])
                    lrect, trect = (0, a[1] - 44, 14, a[1] - 8), (0, a[1] - 6, 1, a[1])
                    mp, sflags = g["y_maps"][ordinal], SCALE_FLAGS
                so = bytearray(52)
                so[0:24] = _header(sflags, owner, ticks, part)
                struct.pack_into(">h", so, 10, ordinal)
                struct.pack_into(">III", so, 24, ids[p[3]], *mp)
                struct.pack_into(">4h", so, 36, *ticks)
                keys = {"x": g["x_scale"], "y": g["y_scales"][ordinal], "z": g.get("z_scale")}[what] or {}
                struct.pack_into(">hh", so, 48, -1, _int(keys, "format", 0, -0x8000, 0x7FFF))
                datas[at] = bytes(so)
                lo_ = bytearray(40)
                lo_[0:24] = _header(LABEL_FOLLOWS_TEXT, ids[at], lrect, TICK_LABEL_PART)
                struct.pack_into(">III", lo_, 24, 0, 0, TRANSPARENT)
                datas[p[4]] = bytes(lo_)
                self.labels.append((self.panel.objects[p[4]][2] + 1, text_record("", lrect)))
                to = bytearray(36)
                to[0:24] = _header(0, ids[at], trect, MAJOR_TICK_PART)
                struct.pack_into(">III", to, 24, 0, 0, 0)
                datas[p[5]] = bytes(to)
                if what == "z":
                    ro = bytearray(36)
                    ro[0:24] = _header(0, ids[at], (a[0], a[3] + 10, a[2], a[3] + 24), RAMP_STRIP_PART)
                    struct.pack_into(">III", ro, 24, 0, 0, 0xFFFFFF)
                    datas[p[6]] = bytes(ro)
                datas[p[3]] = _list([ids[p[4]], ids[p[5]]] + ([ids[p[6]]] if what == "z" else []))
            elif what == "area":
                stored = _int(c.desc, "area_ordinal", ordinal, -0x8000, 0x7FFF) if ordinal == 0 else ordinal
                datas[at] = cosmetic(PLOT_AREA_PART, stored, areas[ordinal], 0,
                                     _int(c.desc, "plot_area_color", 0x000000, 0, 0x1FFFFFF))
            elif what == "legend":
                datas[at] = cosmetic(LEGEND_PART, _int(c.desc, "legend_ordinal", 0, -0x8000, 0x7FFF), legend_rect)
                lrect = (legend_rect[0], legend_rect[1],
                         legend_rect[0] + _int(c.desc, "legend_label_height", LEGEND_ROW, -0x8000, 0x7FFF), legend_rect[3])
                lo_ = bytearray(40)
                lo_[0:24] = _header(0, owner, lrect, 0)
                struct.pack_into(">III", lo_, 24, 0, 0, TRANSPARENT)
                datas[g["legend_label"]] = bytes(lo_)
                self.labels.append((self.panel.objects[g["legend_label"]][2] + 1, text_record("Plot 0", lrect)))
            elif isinstance(what, int):
                k = PALETTE_PARTS.index(what)
                x = left + 50 + 18 * k
                co = cosmetic(what, 0, (bottom - 18, x, bottom - 2, x + 16), 0, 0xC0C0C0)
                if what in artwork.GRAPH_PALETTE_PARTS:
                    # The state the draw hands it picks the picture: 0 off, 1 on.
                    number = self.panel.objects[at][2] + 1
                    for i, family in enumerate(_graph_palette_icons()[what]):
                        for rtype, data in zip(("ICN#", "icl4", "icl8"), family):
                            self.resources_extra.append((rtype, number + i, data))
                    co += struct.pack(">hhII", 2, 0, number << 16, (number + 1) << 16)
                datas[at] = co
            elif what == "display":
                r = (area0[0] + 20 * ordinal, area0[3] + 6, area0[0] + 20 * ordinal + 16, area0[3] + 56)
                no = bytearray(CONTROL_CLASSES["Numeric"][1])
                no[0:24] = _header(0, owner, r, VALUE_DISPLAY_PART)
                struct.pack_into(">h", no, 10, ordinal)
                struct.pack_into(">I", no, 24, ids[p[3]])
                struct.pack_into(">I", no, 36, g["displays"][ordinal])
                datas[at] = bytes(no)
                datas[p[3]] = _list([ids[p[4]]])
                do = bytearray(40)
                do[0:24] = _header(0, ids[at], r, TEXT_DISPLAY_PART)
                struct.pack_into(">III", do, 24, 0, 0, 0xFFFFFF)
                datas[p[4]] = bytes(do)
                self.labels.append((self.panel.objects[p[4]][2] + 1,
                                    styled_text_record("0", r, runs=[(0, 0, 0)], mode=0)))
            elif what == "unit":
                a = area0
                urect = {"x": (areas[-1][2] + 24, a[3] - 40, areas[-1][2] + 38, a[3]),
                         "y": (a[0] - 24, a[1] - 44, a[0] - 10, a[1]),
                         "z": (a[0] - 24, a[3] + 26, a[0] - 10, a[3] + 70)}[ordinal]
                uo = bytearray(40)
                uo[0:24] = _header(0, owner, urect, UNIT_LABEL_PARTS[ordinal])
                struct.pack_into(">III", uo, 24, 0, 0, TRANSPARENT)
                datas[at] = bytes(uo)
                self.labels.append((self.panel.objects[at][2] + 1,
                                    text_record(str(c.desc["unit_labels"][ordinal]), urect)))
            elif what == "scroll":
                datas[at] = cosmetic(CHART_SCROLL_PART, 0, (bottom - 40, area0[1], bottom - 26, area0[3]), 0, 0xC0C0C0)

    def _family_parts(self, c, base):
        """The parts a Slide, Knob, Ring, Color Box or Color Ramp draws: [(what, object)], each
        cosmetic with a resource base of its own; the scale with its parts list and tick."""
        parts = []

        def cosm(what, cls=CLASS_COSMETIC, size=36):
            nonlocal base
            parts.append((what, self.panel.reserve(cls, size, base)))
            base += 1
        if getattr(c, "map", None) is not None:
            parts.append(("scale", self.panel.reserve(CLASS_SCALE, 52)))
            minor = bool(_scale_flags(c.desc, 0) & SCALE_MINOR_TICKS)
            c.scale_list = self.panel.reserve(CLASS_LIST, 4 + 4 * (2 + (c.cls == "Color Ramp") + minor))
            c.tick = self.panel.reserve(CLASS_COSMETIC, 36, base)
            c.strip = self.panel.reserve(CLASS_COSMETIC, 36, base + 1) if c.cls == "Color Ramp" else None
            # The minor ticks: one part the walk moves to each minor position.
            c.minor_tick = self.panel.reserve(CLASS_COSMETIC, 36, base + 3) if minor else None
            # The tick labels: one label part the scale moves to each labelled tick.
            c.tick_label = self.panel.reserve(CLASS_LABEL, 40, base + 2)
            base += 4
        # "needles": several needles, one per member of the control's cluster.
        needles = _int(c.desc, "needles", 1, 1, 16) if c.cls in ("Slide", "Knob") else 1
        for _ in range(needles):
            if c.cls == "Knob" and c.desc.get("needle", True):
                # A knob's pointer is a line, one picture per drawing style (the two diagonals).
                cosm("pointer", CLASS_MULTI_COSMETIC, 40 + 4 * 4)
            elif c.cls == "Slide" and c.desc.get("needle", True):
                cosm("needle")
        if c.cls == "Slide":
            for _ in range(needles):
                cosm("fill")
        # "display": a digital display (part 8001) per needle: a Numeric with its text part.
        c.slide_displays = []
        if c.cls in ("Slide", "Knob") and c.desc.get("display"):
            for _ in range(needles):
                num = self.panel.reserve(CONTROL_CLASSES["Numeric"][0], CONTROL_CLASSES["Numeric"][1], base)
                c.slide_displays.append((num, self.panel.reserve(CLASS_LIST, 8), self.panel.reserve(CLASS_LABEL, 40, base + 1)))
                parts.append(("display", num))
                base += 2
        if c.cls in ("Color Box", "Color Ramp"):
            cosm("color")
        if c.cls == "Picture":
            cosm("picture content")
        if c.cls in ("Slide", "Knob", "Ring", "Color Ramp"):
            cosm("frame")
        if c.cls in ("Cluster", "Array"):
            # Drawn from the last: the frame, the content over it, the index area beside it.
            if c.cls == "Array" and c.desc.get("index"):
                cosm("index area")
            if not c.desc.get("no_content"):
                cosm("content")
            cosm("container frame")
        return parts, base

    def _family_datas(self, c, ids, datas, rect):
        t, l, b, r = rect
        mid = (l + r) // 2
        first, last, cv, ch, radius = _scale_geometry(c.desc)
        lo, hi = min(first, last), max(first, last)
        # A slide's frame is its track around the scale's pixels; a knob's the plate of its dial
        # and ticks; a ring's, a colour box's and a ramp's the whole control.
        horizontal = _horizontal(c.desc)
        midv = (t + b) // 2
        frame = {"Slide": (midv - 7, lo - 4, midv + 7, hi + 6) if horizontal else (lo - 4, mid - 7, hi + 6, mid + 7),
                 "Knob": (cv - radius - 6, ch - radius - 6, cv + radius + 7, ch + radius + 7)}.get(c.cls, rect)
        needle = (midv - 12, l, midv + 12, l + 7) if horizontal else (t, mid - 12, t + 7, mid + 12)
        fill = (midv - 4, l + 10, midv + 4, r - 9) if horizontal else (t + 10, mid - 4, b - 9, mid + 4)
        looks = {"needle": (NEEDLE_PART, needle, PICT_RECT, 0xD00000, 0xD00000),
                 "fill": (FILL_PART, fill, PICT_RECT, 0x00A000, 0x00A000),
                 "color": (COLOR_PART, (t + 4, l + 4, t + 28, l + 28) if c.cls == "Color Box" else
                           (t + 4, r - 28, t + 28, r - 4), PICT_RECT, 0, 0),
                 "frame": (FRAME_PART, frame, PICT_FRAME, 0, 0xC0C0C0)}
        # The scale's parts as a saved panel holds them: (label, tick, strip) rectangles, a
        # straight scale's labels left of its ticks, a ramp's strip right of them; the walk
        # moves them along the scale when drawing.
        mrect = None
        if c.cls == "Knob":
            lrect, trect, srect = (0, 0, 14, 24), (0, 0, 6, 6), None
            mrect = (0, 0, 4, 4)
            ticks = (cv - radius - 20, ch - radius - 30, cv + radius + 21, ch + radius + 31)
        elif horizontal:
            # Labels above the ticks, the ticks above the track.
            lrect, trect, srect = (midv - 36, 0, midv - 22, 24), (midv - 20, 0, midv - 14, 1), None
            mrect = (midv - 17, 0, midv - 14, 1)
            ticks = (midv - 36, lo - 14, midv - 14, hi + 15)
        elif c.cls == "Color Ramp":
            lrect, trect, srect = (0, l, 14, l + 22), (0, l + 24, 1, l + 30), (lo - 1, l + 32, hi + 2, l + 48)
            ticks = (lo - 8, l, hi + 9, l + 30)
        else:
            lrect, trect, srect = (0, mid - 44, 14, mid - 22), (0, mid - 20, 1, mid - 14), None
            ticks = (lo - 8, mid - 44, hi + 9, mid - 14)
        if mrect is None:
            mrect = (trect[0], trect[1] + 3, trect[2], trect[3])

        def cosmetic(owner, part, crect, pict, fore, back):
            co = bytearray(36)
            co[0:24] = _header(0, owner, crect, part)
            struct.pack_into(">III", co, 24, ((-pict) & 0xFFFF) << 16 if pict else 0, fore, back)
            return bytes(co)
        ordinals = {}
        for what, o in c.family:
            if what == "scale":
                so = bytearray(52)
                shown = SCALE_FLAGS | (SCALE_INTERIOR_LABELS if c.cls in ("Slide", "Knob") else 0)
                flags = _scale_flags(c.desc, shown | (SCALE_ROTARY if c.cls == "Knob" else 0))
                # The scale's rectangle: its ticks and labels, with the strip of a ramp.
                sbounds = ticks if srect is None else (min(ticks[0], srect[0]), min(ticks[1], srect[1]),
                                                       max(ticks[2], srect[2]), max(ticks[3], srect[3]))
                so[0:24] = _header(flags, ids[c.ctl], sbounds, SCALE_PART)
                struct.pack_into(">III", so, 24, ids[c.scale_list], *c.map)
                struct.pack_into(">4h", so, 36, *ticks)
                struct.pack_into(">hh", so, 48, -1, _int(c.desc.get("scale") or {}, "format", 0, -32768, 32767))
                datas[o] = bytes(so)
                tick_pict = PICT_LINE_UP if c.cls == "Knob" else PICT_RECT
                datas[c.tick] = cosmetic(ids[o], MAJOR_TICK_PART, trect, tick_pict, 0, 0)
                lo_ = bytearray(40)
                # "label_rect": a label part of a fixed rectangle instead of one that follows its text.
                fixed = _rect((c.desc.get("scale") or {}).get("label_rect"), "label_rect")
                lo_[0:24] = _header(0 if fixed else LABEL_FOLLOWS_TEXT, ids[o], fixed or lrect, TICK_LABEL_PART)
                struct.pack_into(">III", lo_, 24, 0, 0, TRANSPARENT)
                datas[c.tick_label] = bytes(lo_)
                # A control's scale labels take typing: an end's number is edited there.
                self.labels.append((self.panel.objects[c.tick_label][2] + 1,
                                    styled_text_record("", fixed or lrect, runs=[(0, 0, 0)],
                                                       mode=0 if c.desc.get("indicator") else EDITABLE_TEXT)))
                scale_parts = [c.tick_label, c.tick]
                if c.minor_tick is not None:
                    datas[c.minor_tick] = cosmetic(ids[o], MINOR_TICK_PART, mrect, tick_pict, 0, 0)
                    scale_parts.append(c.minor_tick)
                if c.strip is not None:
                    datas[c.strip] = cosmetic(ids[o], RAMP_STRIP_PART, srect, 0, 0, 0xFFFFFF)
                    scale_parts.append(c.strip)
                datas[c.scale_list] = _list([ids[p] for p in scale_parts])
            elif what == "pointer":
                # Pointing up from the centre until the first layout turns it to the value.
                po = bytearray(56)
                po[0:24] = _header(0, ids[c.ctl], (cv - radius, ch, cv + 1, ch + 1), NEEDLE_PART)
                struct.pack_into(">III", po, 24, 0, 0xD00000, 0xD00000)
                struct.pack_into(">hh4I", po, 36, 4, 0, *[((-p) & 0xFFFF) << 16 for p in
                                                          (PICT_LINE_UP, PICT_LINE_UP, PICT_LINE_DOWN, PICT_LINE_DOWN)])
                datas[o] = bytes(po)
            elif what == "display":
                self._slide_display(c, ids, datas, rect)
            elif what in ("content", "container frame", "index area"):
                g = c.geometry
                part, crect, pict, back = {"content": (CONTENT_PART, g["content"], 0, TRANSPARENT),
                                           "container frame": (CONTAINER_FRAME_PART, g["frame"], PICT_FRAME, 0xC0C0C0),
                                           "index area": (INDEX_AREA_PART, g["index"], PICT_RECT, 0xFFFFFF)}[what]
                co = bytearray(cosmetic(ids[c.ctl], part, crect, pict, 0, back))
                if what == "content":
                    struct.pack_into(">I", co, 0, CONTENT_FLAGS)
                datas[o] = bytes(co)
            elif what == "picture content":
                # Over the whole control, white under the picture.
                co = bytearray(cosmetic(ids[c.ctl], CONTENT_PART, rect, 0, 0, 0xFFFFFF))
                if c.desc.get("cached", True):
                    struct.pack_into(">I", co, 0, PICTURE_CACHEABLE)
                datas[o] = bytes(co)
            else:
                datas[o] = cosmetic(ids[c.ctl], *looks[what])
            if what in ("pointer", "needle", "fill"):
                # The needle index is its ordinal.
                ordinal = ordinals.get(what, 0)
                ordinals[what] = ordinal + 1
                datas[o] = datas[o][:10] + struct.pack(">h", ordinal) + datas[o][12:]

    def _slide_display(self, c, ids, datas, rect):
        """A slide's or knob's digital display (part 8001, ordinal 0): a Numeric of the control's
        type with its text part (10) in a sunken field, at "display_bounds" or below the control."""
        if len(c.slide_displays) > 1:
            raise BuildError("%s: a digital display is built for a single needle only" % c.desc["name"])
        t, l, b, r = rect
        given = _rect(c.desc.get("display_bounds"), "display bounds")
        for k, (num, lst, lbl) in enumerate(c.slide_displays):
            drect = given or (b + 4 + 20 * k, l, b + 22 + 20 * k, l + 60)
            no = bytearray(CONTROL_CLASSES["Numeric"][1])
            no[0:24] = _header(0, ids[c.ctl], drect, VALUE_DISPLAY_PART)
            struct.pack_into(">h", no, 10, k)
            struct.pack_into(">I", no, 24, ids[lst])
            struct.pack_into(">I", no, 36, c.type_id)
            datas[num] = bytes(no)
            datas[lst] = _list([ids[lbl]])
            do = bytearray(40)
            do[0:24] = _header(0, ids[num], drect, TEXT_DISPLAY_PART)
            struct.pack_into(">III", do, 24, ((-PICT_FRAME) & 0xFFFF) << 16, 0, 0xFFFFFF)
            datas[lbl] = bytes(do)
            self.labels.append((self.panel.objects[lbl][2] + 1,
                                styled_text_record("", (drect[0] + 2, drect[1] + 2, drect[2] - 2, drect[3] - 2),
                                                   runs=[(0, 0, 0)], mode=0)))

    def _container_geometry(self, c, rect):
        """A container's rectangles: a Cluster's content around its elements' bounds (4 pixels),
        an Array's its grid of cells from its element's bounds (the first cell), one pixel larger
        on each side with the gap; the frame 3 pixels around the content, the index area left of
        it, and the whole control's bounds."""
        if c.cls == "Cluster":
            rs = [_rect(e.desc.get("bounds"), "element bounds") for e in c.elements]
            if not rs or any(r is None for r in rs):
                raise BuildError("%s: every element has its bounds" % c.desc["name"])
            content = (min(r[0] for r in rs) - 4, min(r[1] for r in rs) - 4,
                       max(r[2] for r in rs) + 4, max(r[3] for r in rs) + 4)
            index = None
        else:
            e0 = c.elements[0]
            eb = (self._container_geometry(e0, None)["bounds"] if e0.cls == "Cluster" else
                  _rect(e0.desc.get("bounds"), "element bounds"))
            if eb is None:
                raise BuildError("%s: its element has its bounds" % c.desc["name"])
            rows, cols = c.desc.get("cells", [1, 1])
            gap = 1 if c.desc.get("gap") else 0
            h, w = eb[2] - eb[0] + 2 * gap, eb[3] - eb[1] + 2 * gap
            content = (eb[0] - gap, eb[1] - gap, eb[0] - gap + rows * h, eb[1] - gap + cols * w)
            dims = len(c.indexes)
            index = (content[0], content[1] - 3 - INDEX_WIDTH - 4, content[0] + INDEX_HEIGHT * max(dims, 1) + 2,
                     content[1] - 5) if dims else None
        frame = (content[0] - 3, content[1] - 3, content[2] + 3, content[3] + 3)
        left = index[1] if index is not None else frame[1]
        return {"content": content, "frame": frame, "index": index,
                "bounds": (frame[0], left, frame[2], frame[3])}

    def _container_datas(self, c, o, ids, datas):
        """A Cluster's element lists, an Array's element and grid words and its index displays."""
        if c.cls == "Cluster":
            tab, hit = c.lists
            struct.pack_into(">II", o, 40, ids[tab], ids[hit])
            datas[tab] = _list([ids[e.ctl] for e in c.elements])
            datas[hit] = _list([ids[e.ctl] for e in c.elements])
            return
        rows, cols = c.desc.get("cells", [1, 1])
        if not all(isinstance(v, int) and 1 <= v <= 1000 for v in (rows, cols)):
            raise BuildError("%s: cells are [rows, columns]" % c.desc["name"])
        struct.pack_into(">IhhhhII", o, 40, ids[c.elements[0].ctl], rows - 1, cols - 1, 0, 0, *c.private)
        if c.desc.get("gap"):
            struct.pack_into(">I", o, 0, struct.unpack_from(">I", o, 0)[0] | ARRAY_GAP)
        area = c.geometry["index"]
        for d, index in enumerate(c.indexes):
            r = (area[0] + 1 + INDEX_HEIGHT * d, area[1] + 1, area[0] + 1 + INDEX_HEIGHT * d + INDEX_HEIGHT - 2,
                 area[3] - 1)
            self._index_display(c, ids, datas, index, INDEX_DISPLAY_PART, d, r)

    def _index_display(self, c, ids, datas, index, part, ordinal, r):
        """An index display: a Numeric part of the control (its part id and ordinal, the control's
        index type) with its digital display over the same rectangle, its text "0" typed into."""
        num, lst, disp = index
        no = bytearray(CONTROL_CLASSES["Numeric"][1])
        no[0:24] = _header(0, ids[c.ctl], r, part)
        struct.pack_into(">h", no, 10, ordinal)
        struct.pack_into(">I", no, 24, ids[lst])
        struct.pack_into(">I", no, 36, c.index_type)
        datas[num] = bytes(no)
        datas[lst] = _list([ids[disp]])
        do = bytearray(40)
        do[0:24] = _header(0, ids[num], r, DISPLAY_PARTS["Numeric"])
        struct.pack_into(">III", do, 24, ((-PICT_FRAME) & 0xFFFF) << 16, 0, 0xFFFFFF)
        datas[disp] = bytes(do)
        self.labels.append((self.panel.objects[disp][2] + 1,
                            styled_text_record("0", r, runs=[(0, 0, 0)], mode=EDITABLE_TEXT)))

    def _resources(self, rec, code, fphp):
        d, rsid, name = self.desc, self.rsid, self.name
        rf = rsrcfile.ResourceFile(self.vi_class, "QRVX")
        conn = connector_type(d).desc()
        rf.add("RSID", rsid, struct.pack(">I", rsid), name=name)
        rf.add("QXIN", rsid, rec)
        if "oldest_version" in d:
            v = _int(d, "oldest_version", 0, 0, 0xFFFFFFFF)
            rf.add("vers", 4, struct.pack(">IH", v, 0) + _pstr("") + _pstr(""))
        if code is not None:
            rf.add("VICD", rsid, code)
        rf.add("CPTM", rsid, conn)
        rf.add("DSTM", rsid, self.ds.type_map())
        rf.add("DFDS", rsid, self.ds.default_data())
        rf.add("DTHP", rsid, typeheap.type_heap(self.type_descs, self.type_entries)[0])
        text = _text(d.get("description", ""), "description")
        rf.add("STRG", rsid, struct.pack(">I", len(text)) + text)
        if "help_path" in d:
            rf.add("HLPP", rsid, flat_path(d["help_path"]))
        pr = d.get("print")
        if pr is not None:
            if not isinstance(pr, dict):
                raise BuildError("print is an object")
            try:
                rf.add("PRT ", rsid, printrec.record(
                    _int(pr, "options", printrec.NEW_OPTIONS, 0, 0xFFFFFFFF), _int(pr, "platform", 2, 0, 0xFFFFFFFF),
                    _int(pr, "orientation", 0, 0, 0xFFFFFFFF), _int(pr, "reserved13", 0, 0, 0xFFFFFFFF),
                    _int(pr, "reserved14", 0, 0, 0xFFFFFFFF), pr.get("page"),
                    _int(pr, "size", printrec.RECORD_SIZE, 0, 4096)))
                m = pr.get("margins")
                if m is not None:
                    rf.add("PMAR", rsid, printrec.margins(_int(m, "unit", 1, 0, 0xFFFFFFFF),
                                                          tuple(m.get("given", (0.5,) * 4)),
                                                          tuple(m.get("reserved", (0.0,) * 4))))
            except (ValueError, TypeError, struct.error) as e:
                raise BuildError("print: %s" % e)
        if "help_tag" in d:
            tag = _text(d["help_tag"], "help tag")
            rf.add("HLPT", rsid, struct.pack(">I", len(tag)) + tag)
        rf.add("FPHP", rsid, fphp)
        rf.add("LIfp", rsid, link_info("FPHP", name, None, self.lifp))
        ft = d.get("font_table", True)
        if ft is True:
            rf.add("FTAB", 128, font_table())
        elif ft:
            rf.add("FTAB", 128, font_table(ft.get("panel", ()), ft.get("refs"), ft.get("form", "new"),
                                           ft.get("version1", False)))
        for t in d.get("text_records", []):
            rf.add(t.get("type", "TRec"), t["id"], styled_text_record(
                t.get("text", ""), tuple(t.get("frame", (0, 0, 20, 100))),
                [tuple(r) for r in t.get("runs", [])], t.get("font", 0), t.get("fore", 0),
                t.get("back", TRANSPARENT), tuple(t.get("selection", (0, 0))), t.get("flags", 0),
                t.get("mode", 0), t.get("text_word", 0), tuple(t.get("reserved", (0, 0)))))
        for f in d.get("font_records", []):
            rf.add("FREC", f["id"], flat_font(f["face"], f.get("size", 12), f.get("style", 0),
                                              f.get("weight", 0)))
        for oid, data in self.texts:
            rf.add("STRG", oid, data)
        for oid, data in self.labels:
            rf.add("TRec", oid, data)
        for rtype, oid, data in self.resources_extra:
            rf.add(rtype, oid, data)
        rf.add("LIds", rsid, link_info("VIDS", name, None, self.lids))
        rf.add("LIvi", rsid, link_info(self.vi_class, name, conn, self.livi))
        for rtype, data in self._log_resources():
            rf.add(rtype, rsid, data)
        for r in d.get("resources", []):
            if "hex" in r:
                data = _hex(r)
            elif "text" in r:
                data = _text(r["text"])
            elif "file" in r:
                try:
                    with open(os.path.join(self.base_dir, r["file"]), "rb") as f:
                        data = f.read()
                except OSError as e:
                    raise BuildError("resource file: %s" % e)
            else:
                raise BuildError("resource %r has no hex, text or file" % r.get("type"))
            old = rf.get(r["type"], r.get("id", rsid))
            if old is not None and r.get("replace"):
                old.data = data
            else:
                rf.add(r["type"], r.get("id", rsid), data, r.get("name"), duplicate=bool(r.get("duplicate")))
        for o in d.get("omit", []):
            if not isinstance(o, list) or not 1 <= len(o) <= 2:
                raise BuildError("omit takes [type] or [type, id] entries, not %r" % (o,))
            t = rsrcfile.fourcc(o[0])
            gone = [r for r in rf.resources if r.type == t and (len(o) == 1 or r.id == o[1])]
            if not gone:
                raise BuildError("omit: the VI has no resource %r" % (o,))
            for r in gone:
                rf.resources.remove(r)
        return rf


# ---- panel scraps ---------------------------------------------------------------------------

SCRAP_PART_KINDS = {9: "Cosm", 10: "Labl", 11: "MCos", 12: "BCos", 13: "MLbl", 14: "MLbl"}
SCRAP_TRAILERS = {"Numeric": "SNUM", "StdNumericDisp": "SNUM", "Ring": "SNUM", "StdRingDisp": "SNUM",
                  "Color Box": "SNUM", "StdColorNumDisp": "SNUM", "Listbox": "SLBX", "StandardList": "SLBX"}
SCRAP_SINGLE = {"Label": "Labl", "Cosmetic": "Cosm", "MultiCosmetic": "MCos", "BigMultiCosmetic": "BCos",
                "MultiLabel": "MLbl", "BigMultiLabel": "MLbl"}


def _table_fonts(count, refs):
    """A table's font list ('HOBJ'): a u32 count, then the stored font references."""
    return struct.pack(">I", count) + b"".join(struct.pack(">I", r) for r in refs)


def _pad4(b):
    return b + bytes(-len(b) % 4)


def scrap_records(cls, style_file, base=templates.SOURCES):
    """The template records of an authored style in the order the class's initialisation asks
    for them, each part's style turned into -1 (the next record of the scrap)."""
    with open(os.path.join(base, style_file)) as f:
        style = json.load(f)["templates"]
    by_key = {(t["kind"], t["id"]): t for t in style}

    def take(kind, rid):
        if (kind, rid) not in by_key:
            raise BuildError("%s: no %s %d" % (style_file, kind, rid))
        return copy.deepcopy(by_key[(kind, rid)])

    if cls in SCRAP_SINGLE:
        return [style[0]]
    ddo = next(t for t in style if t["kind"] == "DDOD")
    out = [take("DDOD", ddo["id"])]
    for part in ddo.get("parts", []):
        out.append(take(SCRAP_PART_KINDS[part["class"]], part["style"]))
    for p in out[0]["parts"]:
        p["style"] = -1
    trailer = SCRAP_TRAILERS.get(cls)
    if trailer == "SNUM":
        out.append(take("SNUM", ddo["id"]))
    elif trailer == "SLBX":
        lb = next(t for t in style if t["kind"] == "SLBX")
        out.append(take("Labl", lb["labelStyle"]))
        lb = copy.deepcopy(lb)
        lb["labelStyle"] = -1
        out.insert(len(out) - 1, lb)
    return out


def _placed_records(records, obj):
    """The records with the object's "patch" entries merged into the record of that part (and
    kind, when given), then every rectangle moved by the object's "at" [v, h]."""
    records = copy.deepcopy(records)
    for p in obj.get("patch", []):
        hits = [r for r in records if r.get("part", 0) == p["part"] and p.get("kind", r["kind"]) == r["kind"]]
        if not hits:
            raise BuildError("%s: no record of part %d to patch" % (obj["class"], p["part"]))
        for k, v in p.items():
            if k not in ("part", "kind"):
                hits[0][k] = copy.deepcopy(v)
    dv, dh = obj.get("at", [0, 0])
    for r in records:
        rects = [r["rect"]] if "rect" in r else []
        rects += [it["rect"] for it in r.get("items", [])]
        for rc in rects:
            rc[0] += dv
            rc[1] += dh
            rc[2] += dv
            rc[3] += dh
    return records


def scrap_object(obj, base=templates.SOURCES):
    """One scrap object: u32 size (counting itself), the class name, record count, records."""
    records = obj["records"] if "records" in obj else scrap_records(obj["class"], obj["style"], base)
    records = _placed_records(records, obj)
    body = _pad4(_pstr(obj["class"], "class name")) + struct.pack(">i", len(records))
    for r in records:
        data = _pad4(templates.encode(r))
        body += struct.pack(">I", 8 + len(data)) + r["kind"].encode("ascii") + data
    return struct.pack(">I", 4 + len(body)) + body


def panel_scrap(desc, base=templates.SOURCES):
    """The stored bytes of a panel scrap ('DLG2')."""
    if "hex" in desc:
        return bytes.fromhex(desc["hex"])
    w0, w4, w20, w24 = desc.get("words", [1, 0, 0, 0])
    v, h = desc.get("point", [0, 0])
    out = struct.pack(">IIhh4hIII", w0, w4, v, h, *desc.get("rect", [0, 0, 0, 0]), w20, w24,
                      desc.get("background", 0xFFFFFF))
    out += _pad4(_pstr(desc.get("title", ""), "title"))
    objects = desc.get("objects", [])
    out += struct.pack(">i", len(objects))
    for obj in objects:
        out += scrap_object(obj, base)
    tab = desc.get("tab", [])
    out += struct.pack(">i", len(tab)) + b"".join(struct.pack(">i", k) for k in tab)
    keys = desc.get("keys")
    if keys is not None:
        out += struct.pack(">i", len(keys)) + b"".join(struct.pack(">i", k) for k in keys)
    return out


def scraps_description(path):
    """A resource description holding the scraps of a scrap file, one 'DLG2' each."""
    desc = _load_json(path)
    lines = ["# Panel scraps. Generated by tools/vibuild.py from %s: do not edit." % os.path.basename(path)]
    for sc in desc["scraps"]:
        data = panel_scrap(sc)
        lines.append("# " + sc.get("about", sc.get("title", "")))
        named = ' name "%s"' % sc["name"] if "name" in sc else ""
        lines.append("resource 'DLG2' %d%s" % (sc["id"], named))
        for i in range(0, len(data), 24):
            lines.append("  hex \"%s\"" % data[i:i + 24].hex())
        lines.append("end")
        help_data = dialog_help(sc)
        if help_data is not None:
            lines.append("resource 'DHLP' %d" % sc["id"])
            for i in range(0, len(help_data), 24):
                lines.append("  hex \"%s\"" % help_data[i:i + 24].hex())
            lines.append("end")
    return "\n".join(lines) + "\n"


def dialog_help(desc):
    """The 'DHLP' of a scrap: u32 count, then {u32 length, the text, zeros to 4} per entry of
    its "help" list; "help_hex" gives the bytes instead; None without either."""
    if "help_hex" in desc:
        return bytes.fromhex(desc["help_hex"])
    if "help" not in desc:
        return None
    out = struct.pack(">I", len(desc["help"]))
    for text in desc["help"]:
        b = text.encode("latin-1")
        out += struct.pack(">I", len(b)) + _pad4(b)
    return out


def build_file(path):
    """Builds the VI of a description file (paths in it are relative to the file)."""
    return build(_load_json(path), os.path.dirname(os.path.abspath(path)))


def library(members, name="Fixture.qlb", first_id=1):
    """A VI library holding built VIs: members are (BuiltVI, top-level flag), numbered from
    first_id."""
    lib = vilib.VILibrary(name, first_id)
    for built, top in members:
        rf = built.rf
        rsid = _rsid(rf)
        rec = rf.get("QXIN", rsid).data
        vname = rec[125:125 + rec[124]].decode("cp1252")
        (version,) = struct.unpack_from(">I", rec, 96)
        side = {t: rf.get(t, rsid).data for t in ("CPTM", "STRG", "HLPP", "HLPT", "ICON")
                if rf.get(t, rsid) is not None}
        lib.add(vname, rf.to_bytes(), rf.file_type.decode(), version=version,
                flags=vilib.TOP_LEVEL if top else 0, side=side)
    return lib


def application(members, runtime_blob, name="Application.qlb"):
    """The resource file a built application carries: the VI library of the members (BuiltVI,
    top-level flag) with every resource of the run-time's own resource file added. The library's
    file type ('QXAR') stands; a resource that both hold (same type and id) is refused."""
    runtime = rsrcfile.ResourceFile.from_bytes(runtime_blob)
    # Members are numbered above the run-time's own resources of the types a member brings (its
    # name list, code and side resources), so that none shadows a run-time string list.
    member_types = {b"STR#", b"CPRF"} | {t.encode("latin-1") for t in vilib.SIDE_TYPES}
    first = 1 + max((r.id for r in runtime.resources if r.type in member_types), default=0)
    rf = library(members, name, first).resource_file()
    for r in runtime.resources:
        if rf.get(r.type, r.id) is not None:
            raise BuildError("the library and the run-time both hold %s %d"
                             % (r.type.decode("latin-1"), r.id))
        rf.add(r.type, r.id, r.data, r.name, r.attrs)
    return rf


def _rsid(rf):
    for r in rf.resources:
        if r.type == b"RSID":
            return r.id
    raise BuildError("no RSID resource")


def c_arrays(named):
    """C++ byte arrays of built VIs: (array name, BuiltVI) pairs."""
    out = ["// Generated by tools/vibuild.py from VI descriptions; do not edit.\n"]
    for name, built in named:
        blob = built.rf.to_bytes()
        out.append("static const unsigned char %s[%d] = {\n" % (name, len(blob)))
        for i in range(0, len(blob), 16):
            out.append("  " + ", ".join("0x%02x" % b for b in blob[i:i + 16]) + ",\n")
        out.append("};\n")
    return "".join(out)


def main(argv):
    try:
        if len(argv) == 2 and argv[0] != "library":
            build_file(argv[0]).rf.write(argv[1])
            return 0
        if len(argv) == 3 and argv[0] == "header":
            # The layout does not depend on the code: the VI is built without it.
            desc = _load_json(argv[2])
            desc.pop("code", None)
            built = build(desc, os.path.dirname(os.path.abspath(argv[2])))
            with open(argv[1], "w", encoding="ascii", newline="\n") as f:
                f.write(controls_header(built))
            return 0
        if len(argv) >= 3 and argv[0] == "cinc":
            with open(argv[1], "w", encoding="ascii", newline="\n") as f:
                f.write(c_arrays([(arg.partition("=")[0], build_file(arg.partition("=")[2]))
                                  for arg in argv[2:]]))
            return 0
        if len(argv) >= 4 and argv[0] == "app":
            with open(argv[2], "rb") as f:
                runtime = f.read()
            members = []
            for arg in argv[3:]:
                top = arg.endswith(":top")
                members.append((build_file(arg[:-4] if top else arg), top))
            try:
                rf = application(members, runtime, os.path.basename(argv[1]))
            except ValueError as e:
                raise BuildError("%s: %s" % (argv[2], e))
            rf.write(argv[1])
            return 0
        if len(argv) == 3 and argv[0] == "scraps":
            with open(argv[1], "w", encoding="ascii", newline="\n") as f:
                f.write(scraps_description(argv[2]))
            return 0
        if len(argv) >= 3 and argv[0] == "library":
            members = []
            for arg in argv[2:]:
                top = arg.endswith(":top")
                members.append((build_file(arg[:-4] if top else arg), top))
            library(members, os.path.basename(argv[1])).write(argv[1])
            return 0
    except BuildError as e:
        print("vibuild.py: %s" % e, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
