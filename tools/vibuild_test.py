"""Pins the VI builder to byte strings worked out by hand from the VI file formats, and reads the
example descriptions back through the resource-file reader."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import codeblock_test
import rsrcfile
import typeheap
import vibuild
import vilib
from vibuild import Type

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "vibuild")


def be(fmt, *values):
    return struct.pack(">" + fmt, *values)


def objects(heap):
    """{ObjID: (class, base word, data)} of a stored heap, walked block by block."""
    (end,) = struct.unpack_from(">I", heap, 32)
    out, at = {}, 56
    while at <= end:
        size, link, cls = struct.unpack_from(">III", heap, at)
        block = size & ~3
        if not size & 1:
            n = block - 12 - (2 if size & 2 else 0)
            out[at + 12] = (cls, link, heap[at + 12:at + 12 + n])
        at += block
    return out


def typeheap_entries(built):
    """{type id: stored descriptor} of a built VI's type heap (ids count from 1)."""
    heap = built.rf.get("DTHP", 0).data
    objs = objects(heap)
    (root,) = struct.unpack_from(">I", heap, 8)
    (lst,) = struct.unpack_from(">I", objs[root][2], 104)
    (count,) = struct.unpack_from(">i", objs[lst][2])
    return {k: objs[struct.unpack_from(">I", objs[lst][2], 4 * k)[0]][2] for k in range(1, count + 1)}


def member_offsets(type_map):
    """(position, data offset) of each member of a stored type map of scalars, fillers and
    clusters of scalars, worked out from the map alone."""
    sizes = {1: 1, 2: 2, 3: 4, 5: 1, 6: 2, 7: 4, 9: 4, 10: 8, 0x20: 2, 0x30: 4}

    def size(at):
        code = type_map[at + 3]
        if code == 0x60:
            return struct.unpack_from(">i", type_map, at + 4)[0]
        if code == 0x50:
            (n,) = struct.unpack_from(">h", type_map, at + 4)
            total, p = 0, at + 6
            for _ in range(n):
                total += size(p)
                p += struct.unpack_from(">h", type_map, p)[0]
            return total
        return sizes[code]

    (count,) = struct.unpack_from(">h", type_map, 4)
    out, at, offset = [], 6, 0
    for _ in range(count):
        out.append((at, offset))
        offset += size(at)
        at += struct.unpack_from(">h", type_map, at)[0]
    return out


class RecordTest(unittest.TestCase):
    def test_record_field_positions(self):
        rec = vibuild.vi_record("Ab.vi", kind=4, flags=0x420, state=0x201, priority=2,
                                version=0x04038000, rsid=5, has_code=True, flags2=4)
        want = bytearray(412)
        want[0:4] = bytes.fromhex("00000420")
        want[16:20] = bytes.fromhex("00000001")      # saved with code
        want[28:32] = bytes.fromhex("00000001")      # has a data space
        want[40:44] = bytes.fromhex("00000005")
        want[52:56] = bytes.fromhex("00000201")
        want[84:92] = bytes.fromhex("00bc 001f 0002 0004")  # menu bar 188, panel mode 31
        want[96:100] = bytes.fromhex("04038000")
        want[124:130] = b"\x05Ab.vi"
        want[400:404] = bytes.fromhex("00000004")
        self.assertEqual(rec, bytes(want))

    def test_kind_sets_menu_bar_and_panel_mode(self):
        for kind, words in ((2, (0, 31)), (4, (188, 31)), (6, (188, 31)), (5, (0, 0))):
            rec = vibuild.vi_record("x", kind=kind, has_data=False)
            self.assertEqual(struct.unpack_from(">HHhh", rec, 84), words + (1, kind), kind)
            self.assertEqual(rec[16:20] + rec[28:32], bytes(8))

    def test_the_panels_window_options_are_the_vis_own(self):
        desc = {"name": "W.vi", "panel": {"window_options": 24}}
        rec = vibuild.build(desc).rf.get("QXIN", 0).data
        self.assertEqual(struct.unpack_from(">H", rec, 86)[0], 24)
        rec = vibuild.build({"name": "W.vi"}).rf.get("QXIN", 0).data
        self.assertEqual(struct.unpack_from(">H", rec, 86)[0], 31)


class TypeTest(unittest.TestCase):
    def test_descriptors_agree_with_the_type_heap_tool(self):
        dbl = typeheap.scalar(0x0A)
        cases = [
            ("dbl", dbl),
            ({"array": "dbl"}, typeheap.array([-1], dbl)),
            ({"array": "i32", "dims": [3, -1]}, typeheap.array([3, -1], typeheap.scalar(3))),
            ({"cluster": ["i8", "string"]},
             typeheap.cluster([typeheap.scalar(1), typeheap.scalar(0x30)])),
            ({"enum": "u8", "items": ["ab", "c"]}, typeheap.enum(0x15, ["ab", "c"])),
            ({"unit": "dbl", "pairs": [[2, -1]]}, typeheap.units(0x1A, [(2, -1)])),
            ({"refnum": 3}, typeheap.refnum(3)),
            ({"cluster": ["u16"], "name": "ab"},
             typeheap.named(typeheap.cluster([typeheap.scalar(6)]), "ab")),
        ]
        for notation, want in cases:
            self.assertEqual(vibuild.parse_type(notation).desc(), want, notation)

    def test_function_type_and_flags(self):
        f = vibuild.function_type([Type(0x0A), Type(0x03)], word=7, words=[0, 1])
        self.assertEqual(f.desc(),
                         bytes.fromhex("0014 00f0 0002 0007 0000 0001 0004 000a 0004 0003"))
        self.assertEqual(vibuild.function_type([]).desc(), bytes.fromhex("0008 00f0 0000 0000"))
        self.assertEqual(Type(0x30).with_flags(0x30).desc(), bytes.fromhex("0004 3030"))
        self.assertEqual(vibuild.parse_type({"fixed": 200}).desc(),
                         bytes.fromhex("0008 0060 000000c8"))
        self.assertEqual(vibuild.parse_type({"handle": 2}).desc(), bytes.fromhex("0006 0031 0002"))

    def test_flattened_forms(self):
        cases = [
            ("i32", 1, "00000001"),
            ("i8", -2, "fe"),
            ("u64", 2 ** 64 - 1, "ffffffffffffffff"),
            ("dbl", 1.0, "3ff0000000000000"),
            ("sgl", -2, "c0000000"),
            ("ext", 1.0, "3fff" + "00" * 14),
            ("ext", 0, "00" * 16),
            ("ext", -3.0, "c000" + "80" + "00" * 13),
            ("ext", "inf", "7fff" + "00" * 14),
            ("ext", 5e-324, "3bcd" + "00" * 14),      # the smallest double, normalised
            ("ext", 2.0 ** -1070, "3bd1" + "00" * 14),
            ("ext", 3 * 5e-324, "3bce" + "80" + "00" * 13),
            ("cdb", [1, -1], "3ff0000000000000bff0000000000000"),
            ("bool", True, "8000"),
            ("bool", False, "0000"),
            ("string", "abc", "00000003616263"),
            ("string", None, "00000000"),
            ({"cluster": ["u8", "i16"]}, [5, 7], "050007"),
            ({"array": "bool"}, [True] * 17, "00000011ffff8000"),
            ({"array": "bool", "dims": [-1, -1]}, [[True, False], [False, True]],
             "00000002000000028000" "4000"),
            ({"array": "i32", "dims": [-1, -1]}, {"dims": [2, 0], "data": []}, "0000000200000000"),
            ({"array": "i16"}, None, "00000000"),
            ({"variant": ["u8", {"cluster": ["i16", "i32"]}]}, {"member": 1, "value": [1, 9]},
             "000100000009"),
            ({"enum": "u16", "items": ["a", "b"]}, "b", "0001"),
            ({"unit": "sgl", "pairs": [[1, 1]]}, 1.0, "3f800000"),
            ("path", None, "505448300000000000000000"),
            ("path", "..\\x", "5054483000000007" "00010002" "00" "0178"),
            ("path", "C:\\a", "5054483000000008" "00000002" "0143" "0161"),
            ({"fixed": 3}, {"hex": "010203"}, "010203"),
            ("handle", {"hex": "0a0b0c"}, "000000030a0b0c"),
            ("refnum", 5, "00000005"),
        ]
        for notation, value, want in cases:
            got = vibuild.parse_type(notation).flatten(value)
            self.assertEqual(got.hex(), want.replace(" ", ""), (notation, value))

    def test_bad_values_are_refused(self):
        cases = [
            ("i8", 200), ("u16", -1), ("i32", 1.5), ("i32", "x"), ("dbl", "one"),
            ("sgl", 1e300), ({"cluster": ["i8", "i8"]}, [1]), ({"array": "i8", "dims": [2]}, [1]),
            ({"array": "i8"}, [[1]]), ({"array": "i8", "dims": [-1, -1]}, [[1], [1, 2]]),
            ({"enum": "u8", "items": ["a"]}, "b"), ({"variant": ["i8"]}, {"member": 1}),
            ({"fixed": 2}, {"hex": "01"}), ("handle", "text"), ("string", "\u4e00"),
            ("refnum", -1), ({"variant": ["i8"]}, 3), ({"array": "i8"}, {"dims": [1]}),
            ("cdb", [1, 2, 3]), ("csg", 1), ({"cluster": ["i8"]}, 5),
        ]
        for notation, value in cases:
            with self.assertRaises(vibuild.BuildError, msg=(notation, value)):
                vibuild.parse_type(notation).flatten(value)
        for notation in ("int", {"enum": "i8"}, {"unit": "i32"}, {"array": "dbl", "dims": []},
                     {"string": 0x31}, {"list": []}, 3):
            with self.assertRaises(vibuild.BuildError, msg=notation):
                vibuild.parse_type(notation)


class LinkInfoTest(unittest.TestCase):
    def test_golden_subvi_section(self):
        conn = vibuild.function_type([Type(0x0A)]).desc()
        got = vibuild.link_info("QXIN", "Caller.vi", conn,
                                [("QXIN", "Sub.vi", [vibuild.NO_SITE], conn, "Sub.vi")])
        qual = "0006 00f0 0001 0000 0000 0004 000a"     # n = 6, then the 12 bytes after the size
        want = ("0001 5158494e 09 43616c6c65722e7669" + qual + "00000001"
                "0002 51584 94e 06 5375622e7669 00" "00000001 ffffffff" + qual +
                "50544830 0000000b 0001 0001 06 5375622e7669 00"   # relative path, then a pad
                "0003")
        self.assertEqual(got.hex(), want.replace(" ", ""))

    def test_empty_sections_and_data_space_sites(self):
        self.assertEqual(vibuild.link_info("FPHP", "ab", None, []).hex(),
                         "0001" "46504850" "026162" "00" "0000" "00000000" "0003")
        got = vibuild.link_info("VIDS", "a", None, [("VIDS", "s", [200, 204], None, None)])
        self.assertEqual(got.hex(), "0001" "56494453" "0161" "0000" "00000001"
                         "0002" "56494453" "0173" "00000002" "000000c8" "000000cc" "0000"
                         "505448300000000000000000" "0003")


class DataSpaceTest(unittest.TestCase):
    def test_golden_type_map_and_default_data(self):
        ds = vibuild.DataSpace()
        self.assertEqual(ds.add(Type(0x03), True, 1), (200, 14))
        rec = Type(0x50, members=[Type(0x30).with_flags(0x20, "abc"), Type(0x20)])
        self.assertEqual(ds.add(rec, stored=False), (204, 18))
        self.assertEqual(ds.add(Type(0x20), True, True), (210, 32))
        self.assertEqual(ds.add(Type(0x05), False), (212, 36))
        self.assertEqual(ds.type_map().hex(), "0028 0050 0005" "0008 0060 000000c8" "0004 2003"
                         "000e 0050 0002 0004 2030 0004 0020" "0004 2020" "0004 0005"
                         .replace(" ", ""))
        self.assertEqual(ds.default_data().hex(), "00000001" "00000003616263" "8000")

    def test_natural_alignment_fillers(self):
        cases = [
            (["i8", "i32", "dbl"], [200, 204, 208], 5),     # a 3-byte filler before the i32
            (["i8", "bool"], [200, 201], 3),
            (["i8", {"cluster": ["i8", "dbl"]}], [200, 201], 3),
            (["i8", "cdb"], [200, 208], 4),                 # complex: by its component
            (["i8", "ext"], [200, 208], 4),
            (["i16", "string"], [200, 204], 4),
            (["i8", {"array": "i8"}], [200, 204], 4),
        ]
        for notations, offsets, count in cases:
            ds = vibuild.DataSpace()
            got = [ds.add(vibuild.parse_type(s), False)[0] for s in notations]
            self.assertEqual(got, offsets, notations)
            self.assertEqual(struct.unpack_from(">h", ds.type_map(), 4)[0], count, notations)
        self.assertEqual(vibuild.DataSpace().type_map().hex(), "000e00500001" "00080060000000c8")

    def test_large_type_map_size_word(self):
        ds = vibuild.DataSpace()
        for _ in range(17000):
            ds.add(Type(0x01), False)
        self.assertEqual(struct.unpack_from(">H", ds.type_map(), 0)[0], 0xFFFF)


class PanelTest(unittest.TestCase):
    DESC = {"name": "P.vi",
            "controls": [{"name": "x", "type": "dbl", "default": 1.5, "range": [0, 10, 1],
                          "label": "Volts", "bounds": [40, 10, 60, 110]},
                         {"name": "on", "class": "Boolean", "indicator": True,
                          "description": "lamp"}],
            "panel": {"bounds": [0, 0, 200, 300], "base": 500}}

    def test_controls_header_names_offsets_and_objids(self):
        built = vibuild.build(self.DESC)
        header = vibuild.controls_header(built)
        defines = dict(line.split()[1:3] for line in header.splitlines() if line.startswith("#define"))
        # The default follows the value in the packed item: 8 bytes of a dbl, 2 of a Boolean.
        for name, ident, size in (("x", "X", 8), ("on", "ON", 2)):
            self.assertEqual(defines["QX_%s_VALUE" % ident], "%du" % (built.offsets[name] + 4))
            self.assertEqual(defines["QX_%s_DEFAULT" % ident], "%du" % (built.offsets[name] + 4 + size))
            self.assertEqual(defines["QX_%s_OBJ" % ident], "%du" % built.objects[name][1])
        # The stored default data holds the dbl's default where the header says.
        self.assertIn(struct.pack(">d", 1.5), built.rf.get("DFDS", 0).data)
        # The value offsets agree with the controllers' item offsets in the stored heap.
        heap = built.rf.get("FPHP", 0).data
        dco = objects(heap)[built.objects["x"][0]][2]
        self.assertEqual(struct.unpack_from(">I", dco, 24)[0] + 4, int(defines["QX_X_VALUE"][:-1]))

    def test_objects_and_their_links(self):
        built = vibuild.build(self.DESC)
        rf = built.rf
        heap = rf.get("FPHP", 0).data
        objs = objects(heap)
        self.assertEqual(heap[4:8], b"FPHP")
        (root,) = struct.unpack_from(">I", heap, 8)
        cls, base, ext = objs[root]
        self.assertEqual((cls, base, len(ext)), (126, 0, 132))
        fp, _, sel = struct.unpack_from(">III", ext, 0)
        self.assertEqual(struct.unpack_from(">4h", ext, 56), (0, 0, 200, 300))
        cls, base, fpo = objs[fp]
        self.assertEqual((cls, base, len(fpo)), (76, 500, 76))
        self.assertEqual(struct.unpack_from(">4h", fpo, 16), (0, 0, 200, 300))
        dcs, items, keys = (struct.unpack_from(">I", fpo, at)[0] for at in (40, 44, 68))
        self.assertEqual(objs[sel][2], be("i", 0))
        self.assertEqual(objs[keys][2], be("i", 55) + bytes(220))
        (xdco, xctl), (odco, octl) = built.objects["x"], built.objects["on"]
        self.assertEqual(objs[dcs][2], be("iII", 2, xdco, odco))
        self.assertEqual(objs[items][2], be("iII", 2, odco, xdco))     # the front-most first
        # Controllers: owner, TypeID, control, data offset and type-map position.
        cls, base, d = objs[xdco]
        self.assertEqual((cls, base), (18, 501))
        self.assertEqual(struct.unpack_from(">III", d, 4), (fp, 0, 1))
        self.assertEqual(struct.unpack_from(">III", d, 20), (xctl, 200, 14))
        cls, base, n = objs[xctl]
        self.assertEqual((cls, base, len(n)), (80, 502, 52))
        self.assertEqual(struct.unpack_from(">II", n, 0), (0, xdco))
        # Its label: part 16 in its parts list, the text under the label's base + 1.
        (parts,) = struct.unpack_from(">I", n, 24)
        (count, label) = struct.unpack_from(">iI", objs[parts][2])
        cls, base, lo = objs[label]
        self.assertEqual((objs[parts][0], count, cls, base, len(lo)), (7, 1, 10, 503, 40))
        self.assertEqual(struct.unpack_from(">IIhhhh4h", lo, 0),
                         (0x800, xctl, 16, 0, 0, 0, 24, 10, 40, 110))
        self.assertEqual(rf.get("TRec", 504).data.hex(),
                         "00000000 00000000 00000000 0018 000a 0028 006e"
                         "00000018 0000000a 00000028 0000006e 00000000 01000000"
                         "00000000 00000000 0000 0000 00000001 00000000 00000000 00000000"
                         "00000000 00000000 00000000" "00000005 566f6c7473".replace(" ", ""))
        self.assertEqual(struct.unpack_from(">I", n, 36)[0], 1)
        self.assertEqual(struct.unpack_from(">II", n, 44), (224, 40))  # after a 4-byte filler
        cls, base, b = objs[octl]
        self.assertEqual((cls, base, len(b)), (79, 506, 40))
        self.assertEqual(struct.unpack_from(">IIII", b, 0), (1, odco, 0, 0))
        self.assertEqual(struct.unpack_from(">II", b, 28), (1, 0))     # has a description
        self.assertEqual(rf.get("STRG", 507).data, be("I", 4) + b"lamp")
        self.assertEqual(struct.unpack_from(">I", objs[odco][2], 12)[0], 2)
        # Every offset the panel holds is the one its position gives in the type map.
        layout = dict(member_offsets(rf.get("DSTM", 0).data))
        self.assertEqual(layout[14], 200)
        self.assertEqual(layout[40], 224)
        self.assertEqual(layout[struct.unpack_from(">I", objs[odco][2], 28)[0]],
                         struct.unpack_from(">I", objs[odco][2], 24)[0])
        # Default data: x's default, x's range, the lamp's default.
        self.assertEqual(rf.get("DFDS", 0).data, be("dddd", 1.5, 0, 10, 1) + be("H", 0))

    def test_displays_decorations_and_format(self):
        desc = {"name": "D.vi",
                "controls": [{"name": "x", "type": "dbl", "format": -2, "display": True,
                              "label": "Gain", "bounds": [40, 10, 60, 110]},
                             {"name": "s", "class": "String", "display": True,
                              "bounds": [80, 10, 100, 150]}],
                "decorations": [{"picture": 9, "bounds": [1, 2, 3, 4], "fore": 5, "back": 6},
                                {"picture": 33, "bounds": [7, 8, 9, 10]}],
                "panel": {"bounds": [0, 0, 200, 300], "base": 500}}
        built = vibuild.build(desc)
        rf = built.rf
        objs = objects(rf.get("FPHP", 0).data)
        (root,) = struct.unpack_from(">I", rf.get("FPHP", 0).data, 8)
        fp = struct.unpack_from(">I", objs[root][2], 0)[0]
        items = struct.unpack_from(">I", objs[fp][2], 44)[0]
        count, *entries = struct.unpack_from(">i4I", objs[items][2])
        (xdco, xctl), (sdco, sctl) = built.objects["x"], built.objects["s"]
        # The decorations lie over the controls, the last added front-most.
        self.assertEqual((count, entries[2:]), (4, [sdco, xdco]))
        bases = set()
        for deco, (code, bounds, fore, back) in zip(entries[:2], [(33, (7, 8, 9, 10), 0, 0xFFFFFF),
                                                                  (9, (1, 2, 3, 4), 5, 6)]):
            cls, base, o = objs[deco]
            self.assertEqual((cls, len(o)), (9, 36))
            self.assertEqual(struct.unpack_from(">I", o, 4)[0], fp)
            self.assertEqual(struct.unpack_from(">4h", o, 16), bounds)
            self.assertEqual(struct.unpack_from(">III", o, 24), (((-code) & 0xFFFF) << 16, fore, back))
            self.assertNotEqual(base, 0)   # only an object with a base is loaded
            bases.add(base)
        self.assertEqual(len(bases), 2)
        # A display part over the control's bounds, its sunken field (301 for the number, 302
        # for the string), with an empty text record of its own whose frame lies inside the field.
        for ctl, part, bounds, n, field in [(xctl, 10, (40, 10, 60, 110), 2, 301),
                                            (sctl, 11, (80, 10, 100, 150), 1, 302)]:
            (parts,) = struct.unpack_from(">I", objs[ctl][2], 24)
            listed = struct.unpack_from(">i%dI" % n, objs[parts][2])
            self.assertEqual(listed[0], n)
            cls, base, d = objs[listed[-1]]
            self.assertEqual((cls, len(d)), (10, 40))
            self.assertEqual(struct.unpack_from(">IIh", d, 0), (0x800, ctl, part))
            self.assertEqual(struct.unpack_from(">4h", d, 16), bounds)
            self.assertEqual(struct.unpack_from(">I", d, 32)[0], 0xFFFFFF)
            self.assertEqual(struct.unpack_from(">I", d, 24)[0], ((-field) & 0xFFFF) << 16)
            t, l, b, r = bounds
            self.assertEqual(struct.unpack_from(">4h", rf.get("TRec", base + 1).data, 12),
                             (t + 2, l + 2, b - 2, r - 2))
        self.assertEqual(struct.unpack_from(">h", objs[xctl][2], 40)[0], -2)

    def test_bad_display_descriptions_are_refused(self):
        for change in [{"decorations": {}}, {"decorations": [1]},
                       {"decorations": [{"picture": 0}]},
                       {"controls": [{"name": "x", "format": "two"}]}]:
            with self.subTest(change=change):
                with self.assertRaises(vibuild.BuildError):
                    vibuild.build(dict({"name": "B.vi", "controls": []}, **change))

    def test_numeric_family_presets(self):
        desc = {"name": "F.vi", "controls": [
            {"name": "s", "class": "Slide", "bounds": [30, 20, 150, 90],
             "scale": {"range": [0, 10], "increment": 2, "pixels": [140, 40]}},
            {"name": "k", "class": "Knob", "bounds": [30, 110, 150, 230], "needle": False},
            {"name": "r", "class": "Ring", "text": ["One", "Two"], "bounds": [170, 20, 190, 90]},
            {"name": "c", "class": "Color Box", "color": 0x345678, "bounds": [170, 110, 202, 142]},
            {"name": "m", "class": "Color Ramp", "bounds": [30, 250, 150, 330],
             "scale": {"range": [0, 1], "markers": [[0, 0xFF], [1, 0xFFFF00]]}},
            {"name": "n", "class": "Slide", "scale": False}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        dfds = built.rf.get("DFDS", 0).data
        # class, size, the part ids listed in order, the scale's own parts
        want = {"s": (88, 60, [17, 23, 31, 8], [27, 40]), "k": (89, 64, [17, 8], [27, 40]),
                "r": (87, 60, [12, 8], None), "c": (86, 56, [41], None),
                "m": (101, 68, [17, 41, 8], [27, 40, 69]), "n": (88, 60, [23, 31, 8], None)}
        maps = []
        for name, (cls, size, part_ids, scale_parts) in want.items():
            _, ctl = built.objects[name]
            self.assertEqual((objs[ctl][0], len(objs[ctl][2])), (cls, size), name)
            # Each keeps a Numeric's data-range item.
            self.assertNotEqual(struct.unpack_from(">I", objs[ctl][2], 44)[0], 0, name)
            (plist,) = struct.unpack_from(">I", objs[ctl][2], 24)
            n = struct.unpack_from(">i", objs[plist][2])[0]
            parts = struct.unpack_from(">%dI" % n, objs[plist][2], 4)
            self.assertEqual([struct.unpack_from(">h", objs[p][2], 8)[0] for p in parts], part_ids, name)
            for p in parts:
                self.assertEqual(struct.unpack_from(">I", objs[p][2], 4)[0], ctl, name)
            if scale_parts is None:
                continue
            scale = objs[parts[0]][2]
            self.assertEqual((objs[parts[0]][0], len(scale)), (143, 52))
            flags, = struct.unpack_from(">I", scale, 0)
            self.assertEqual(bool(flags & 0x10000), name == "k", name)
            sl, at = struct.unpack_from(">II", scale, 24)
            count = struct.unpack_from(">i", objs[sl][2])[0]
            sp = struct.unpack_from(">%dI" % count, objs[sl][2], 4)
            self.assertEqual([struct.unpack_from(">h", objs[p][2], 8)[0] for p in sp], scale_parts, name)
            # The scale is stored laid out: its rectangle (and the tick bounds it keeps) holds a
            # straight scale's tick column along its pixels, a rotary one's dial (a drawing skips
            # a scale whose rectangle is empty).
            top, left, bottom, right = struct.unpack_from(">4h", scale, 16)
            kept = struct.unpack_from(">4h", scale, 36)
            if name == "k":
                self.assertTrue(top < 50 and bottom > 130 and left < 130 and right > 210, (top, left, bottom, right))
            else:
                first, last = (140, 40) if name == "s" else (110, 40)
                self.assertTrue(top < min(first, last) and bottom > max(first, last), name)
                tick = objs[sp[1]][2]
                self.assertTrue(left <= struct.unpack_from(">h", tick, 18)[0] < right, name)
            self.assertTrue(kept[0] < kept[2] and kept[1] < kept[3], name)
            self.assertEqual(at % 8, 0)
            maps.append(at)
        self.assertEqual(len(set(maps)), 3)
        self.assertEqual(struct.unpack_from(">I", objs[built.objects["c"][1]][2], 52)[0], 0x345678)
        # The slide's map: ends, first tick, increment, then its pixels; the ramp's markers.
        self.assertIn(be("dddd", 0, 10, 2, 2), dfds)
        self.assertIn(be("IIi", 0x80, 0x808000, 2) + be("d", 0) + be("I", 0xFF) + be("d", 1) + be("I", 0xFFFF00), dfds)
        self.assertIn(be("hh", 140, 40), dfds)
        # A short map holds its first members only; a stated marker count runs past its list.
        short = vibuild.build({"name": "S.vi", "controls": [
            {"name": "s", "class": "Slide", "scale": {"short": 4}}]})
        self.assertEqual(len(short.rf.get("DFDS", 0).data) % 8, 0)
        past = vibuild.build({"name": "P.vi", "controls": [
            {"name": "m", "class": "Color Ramp",
             "scale": {"markers": {"dims": [1000], "data": [[0, 255]], "stated": True}}}]})
        self.assertTrue(past.rf.get("DFDS", 0).data.endswith(be("i", 1000) + be("d", 0) + be("I", 255)))
        # Every member of the map may be given, damaged ones too; the labels' format code goes
        # into the scale object, a fixed label rectangle clears the label's follow-text flag.
        given = vibuild.build({"name": "G.vi", "controls": [
            {"name": "g", "class": "Slide", "scale": {
                "range": ["nan", 5], "increment": 0, "start": 1, "fine": 0.25, "multiplier": 2, "offset": -3,
                "kind": 7, "format": 66, "label_rect": [0, 0, 20, 30]}}]})
        gdata = given.rf.get("DFDS", 0).data
        self.assertIn(be("d", float("nan"))[:2], gdata)
        self.assertIn(be("ddddd", 5, 1, 0, 0.25, 2) + be("d", -3), gdata)
        self.assertIn(be("hhh", 140, 40, 7), gdata)
        gobjs = objects(given.rf.get("FPHP", 0).data)
        gscale = [o for o in gobjs.values() if o[0] == 143][0][2]
        self.assertEqual(struct.unpack_from(">hh", gscale, 48), (-1, 66))
        glabel = [o for o in gobjs.values() if o[0] != 143 and len(o[2]) >= 24 and
                  struct.unpack_from(">h", o[2], 8)[0] == 27][0][2]
        self.assertEqual(struct.unpack_from(">I", glabel, 0)[0] & 0x20000, 0)
        self.assertEqual(struct.unpack_from(">4h", glabel, 16), (0, 0, 20, 30))
        # Keyed flags: minor ticks bring part 45 (the tick's picture), a horizontal slide runs its
        # pixels from left to right with its ticks in a row above the track.
        keyed = vibuild.build({"name": "H.vi", "controls": [
            {"name": "h", "class": "Slide", "bounds": [20, 10, 80, 210], "scale": {
                "range": [1, 1000], "increment": 10, "kind": 1, "minor": True, "horizontal": True,
                "loose": True, "marker_spacing": True}},
            {"name": "k", "class": "Knob", "scale": {"minor": True}}]})
        kobjs = objects(keyed.rf.get("FPHP", 0).data)
        for name, pict, flags in (("h", 11, 0x10000000 | 0x200000 | 0x40000000 | 0x20000), ("k", 233, 0x10000000)):
            scale = [o for o in kobjs.values() if o[0] == 143 and
                     struct.unpack_from(">I", o[2], 4)[0] == keyed.objects[name][1]][0][2]
            self.assertEqual(struct.unpack_from(">I", scale, 0)[0] & flags, flags, name)
            sl = struct.unpack_from(">I", scale, 24)[0]
            sp = struct.unpack_from(">%dI" % struct.unpack_from(">i", kobjs[sl][2])[0], kobjs[sl][2], 4)
            self.assertEqual([struct.unpack_from(">h", kobjs[p][2], 8)[0] for p in sp], [27, 40, 45], name)
            minor = kobjs[sp[2]][2]
            self.assertEqual(struct.unpack_from(">I", minor, 24)[0] >> 16, (-pict) & 0xFFFF, name)
        self.assertIn(be("hhh", 20, 200, 1), keyed.rf.get("DFDS", 0).data)  # pixels left to right, kind
        hscale = [o for o in kobjs.values() if o[0] == 143][0][2]
        htick = kobjs[struct.unpack_from(">%dI" % 2, kobjs[struct.unpack_from(">I", hscale, 24)[0]][2], 4)[1]][2]
        top, left, bottom, right = struct.unpack_from(">4h", htick, 16)
        self.assertEqual((right - left, bottom < 50), (1, True))
        for bad in [{"name": "x", "class": "Slide", "scale": 3},
                    {"name": "x", "class": "Slide", "scale": {"kind": 1.5}},
                    {"name": "x", "class": "Slide", "scale": {"start": "x"}},
                    {"name": "x", "class": "Slide", "scale": {"short": 40}},
                    {"name": "x", "class": "Color Ramp", "scale": {"markers": [[0]]}}]:
            with self.assertRaises(vibuild.BuildError, msg=bad):
                vibuild.build({"name": "B.vi", "controls": [bad]})

    def test_boolean_button_action_and_key(self):
        desc = {"name": "K.vi", "controls": [
            {"name": "go", "class": "Boolean", "button": [272, 273], "action": 0x40000, "key": 1,
             "bounds": [10, 10, 30, 70]}]}
        heap = vibuild.build(desc).rf.get("FPHP", 0).data
        objs = objects(heap)
        button = [o for o in objs.values() if o[0] == 11]
        self.assertEqual(len(button), 1)
        body = button[0][2]
        self.assertEqual(struct.unpack_from(">h", body, 8)[0], 21)           # part 21
        self.assertEqual(struct.unpack_from(">hhII", body, 36), (2, 0, 0xFEF00000, 0xFEEF0000))
        boolean = [o for o in objs.values() if o[0] == 79][0][2]
        self.assertEqual(struct.unpack_from(">I", boolean, 0)[0], 0x40000)
        for change in [{"action": 0x80000}, {"key": 55}, {"button": []}, {"button": [0]}]:
            with self.subTest(change=change):
                with self.assertRaises(vibuild.BuildError):
                    vibuild.build({"name": "B.vi", "controls": [dict(desc["controls"][0], **change)]})
        twice = [dict(desc["controls"][0]), dict(desc["controls"][0], name="again")]
        with self.assertRaises(vibuild.BuildError):
            vibuild.build({"name": "B.vi", "controls": twice})

    def test_stored_lists_and_label_class_of_damaged_panels(self):
        desc = {"name": "D.vi", "controls": [
            {"name": "go", "class": "Boolean", "label": "go", "label_class": 9},
            {"name": "lamp", "class": "Boolean", "indicator": True}],
            "panel": {"key_bindings": [None, "go", "Front Panel", {"control": "lamp"}, 77],
                      "tab_list": [{"control": "go"}, "lamp", {"controller": "go"}]}}
        built = vibuild.build(desc)
        heap = built.rf.get("FPHP", 0).data
        objs = objects(heap)
        (root,) = struct.unpack_from(">I", heap, 8)
        (fp,) = struct.unpack_from(">I", objs[root][2], 0)
        dcs, keys = (struct.unpack_from(">I", objs[fp][2], at)[0] for at in (40, 68))
        (gdco, gctl), (ldco, lctl) = built.objects["go"], built.objects["lamp"]
        self.assertEqual(objs[keys][2], be("iIIIII", 5, 0, gctl, fp, lctl, 77))
        self.assertEqual(objs[dcs][2], be("iIII", 3, gctl, ldco, gdco))
        # The label part: part 16 of class 9, still 40 bytes with its text record beside it.
        label = [o for o in objs.values() if len(o[2]) >= 10 and struct.unpack_from(">h", o[2], 8)[0] == 16]
        self.assertEqual([(o[0], len(o[2])) for o in label], [(9, 40)])
        for panel in [{"key_bindings": ["nobody"]}, {"tab_list": [{"part": "go"}]}]:
            with self.subTest(panel=panel):
                with self.assertRaises(vibuild.BuildError):
                    vibuild.build(dict(desc, panel=panel))

    def test_heap_kind_and_stored_pictures_of_damaged_panels(self):
        dsim = bytes.fromhex("000000000014001e000800000000000a")
        desc = {"name": "D.vi", "panel": {"heap_kind": "FPHQ"},
                "decorations": [{"bounds": [0, 0, 10, 10], "picture_data": {"type": "DSIM", "hex": dsim.hex()}}]}
        built = vibuild.build(desc)
        heap = built.rf.get("FPHP", 0).data
        self.assertEqual(heap[4:8], b"FPHQ")
        # The picture lies under the number after the decoration's base; its word names it.
        (deco,) = [o for o in objects(heap).values() if o[0] == vibuild.CLASS_COSMETIC]
        number = struct.unpack_from(">I", deco[2], 24)[0] >> 16
        self.assertEqual(built.rf.get("DSIM", number).data, dsim)
        for bad in [{"panel": {"heap_kind": "FPH"}},
                    {"decorations": [{"picture_data": {"type": "PICT", "hex": ""}}]},
                    {"decorations": [{"picture_data": "00"}]}]:
            with self.subTest(bad=bad):
                with self.assertRaises(vibuild.BuildError):
                    vibuild.build(dict(desc, **bad))

    def test_older_heap_form(self):
        desc = dict(self.DESC, panel={"bounds": [0, 0, 200, 300], "window": [1, 2, 3, 4],
                                      "origin": [5, 6], "old_form": True})
        heap = vibuild.build(desc).rf.get("FPHP", 0).data
        self.assertEqual(struct.unpack_from(">IIII", heap, 8), (164, 0, 152, 56))
        gap = heap[56:152]             # the extension's words from offset 4 on
        # Blocks from 152: the panel (88 bytes), two lists of two (24 each), the key bindings
        # (236), then the selection list.
        self.assertEqual(struct.unpack_from(">I", gap, 4)[0], 152 + 88 + 24 + 24 + 236 + 12)
        self.assertEqual(struct.unpack_from(">4h", gap, 52) + struct.unpack_from(">hh", gap, 68),
                         (1, 2, 3, 4, 5, 6))
        objs = objects(heap[:56] + struct.pack(">III", 96 | 1, 0, 0) + heap[68:])
        self.assertEqual(objs[164][0], 76)
        self.assertNotIn(126, [o[0] for o in objs.values()])

    def test_control_items_in_the_type_map(self):
        dstm = vibuild.build(self.DESC).rf.get("DSTM", 0).data
        self.assertEqual(dstm[14:76].hex(),
                         "0012 0050 0003 0004 0003 0004 100a 0004 300a"   # status, value, default
                         "0008 0060 00000004"                              # aligns the next item
                         "0012 2050 0003 0004 000a 0004 000a 0004 000a"   # the numeric's range
                         "0012 0050 0003 0004 0003 0004 1020 0004 3020"   # the lamp
                         .replace(" ", ""))
        built = vibuild.build({"name": "S.vi", "controls": [
            {"name": "s", "class": "String"}, {"name": "e", "type": {"enum": "u8"}}]})
        dstm = built.rf.get("DSTM", 0).data
        self.assertEqual(dstm[14:58].hex(),                    # a fourth member: data in handles
                         "0016 0050 0004 0004 0003 0004 1030 0004 3030 0004 0030"
                         "0016 0050 0003 0004 0003 0006 1015 0000 0006 3015 0000"
                         .replace(" ", ""))
        self.assertEqual(dstm[58:76].hex(), "0012205000030004000500040005" "00040005")

    def test_type_heap_lists_the_controls_types(self):
        desc = {"name": "T.vi", "controls": [{"name": "a", "type": "i32"},
                                             {"name": "b", "class": "String"},
                                             {"name": "c", "type": "i32"}]}
        built = vibuild.build(desc)
        heap = built.rf.get("DTHP", 0).data
        objs = objects(heap)
        (root,) = struct.unpack_from(">I", heap, 8)
        (lst,) = struct.unpack_from(">I", objs[root][2], 104)
        count, *ids = struct.unpack_from(">i3I", objs[lst][2])
        self.assertEqual(count, 3)
        self.assertEqual([objs[i][2] for i in ids], [typeheap.scalar(3), typeheap.scalar(0x30),
                                                     typeheap.scalar(3)])
        self.assertEqual(ids[0], ids[2])                             # one stored descriptor
        self.assertEqual(built.type_ids, {"a": 1, "b": 2, "c": 3})


class EveryClassFixtureTest(unittest.TestCase):
    # The run-time's every-class window test operates one control of each class the builder
    # writes: a class added to the builder belongs in its fixture too.
    def test_fixture_holds_every_control_class(self):
        path = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "load", "everyclass.json")
        with open(path) as f:
            desc = json.load(f)
        self.assertEqual(set(vibuild.CONTROL_CLASSES), {c["class"] for c in desc["controls"]})
        self.assertTrue(desc.get("decorations"))
        vibuild.build(desc)


class GraphTest(unittest.TestCase):
    def test_families_write_their_words_parts_and_records(self):
        desc = {"name": "g", "controls": [
            {"name": "w", "class": "Waveform Graph", "plots": 2, "bounds": [20, 20, 260, 380]},
            {"name": "s", "class": "XY Graph", "plots": 2, "stacked": True, "legend": False, "palette": False},
            {"name": "c", "class": "Waveform Chart", "kind": 102, "history": 8,
             "type": {"cluster": ["dbl", "dbl"]}}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        # (parts in order by id, ordinal) for each graph
        want = {"w": [(18, 0), (19, 0), (28, 0), (32, 0)] + [(p, 0) for p in vibuild.PALETTE_PARTS],
                "s": [(18, 0), (19, 0), (28, 0), (19, 1), (28, 1)],
                "c": [(18, 0), (19, 0), (28, 0), (32, 0)] + [(p, 0) for p in vibuild.PALETTE_PARTS] +
                     [(8001, 0), (8001, 1), (38, 0)]}
        for name, parts in want.items():
            cls, _, o = objs[built.objects[name][1]]
            self.assertEqual((cls, len(o)), (94, 100), name)
            words = struct.unpack_from(">IIIIIIIIIIIIIIhh", o, 40)
            self.assertEqual(words[15], {"w": 1, "s": 0, "c": 102}[name])
            self.assertGreaterEqual(words[1], 200)            # the plot-info record
            self.assertEqual(words[0] != 0, name == "c")       # a chart's history type
            self.assertEqual(words[3] != 0, name == "c")
            self.assertEqual(words[8] != 0, name != "s")       # the legend label
            (plist,) = struct.unpack_from(">I", o, 24)
            (n,) = struct.unpack_from(">i", objs[plist][2], 0)
            ids = struct.unpack_from(">%dI" % n, objs[plist][2], 4)
            got = [struct.unpack_from(">hh", objs[i][2], 8) for i in ids]
            self.assertEqual(got, parts, name)
            stacked = struct.unpack_from(">I", o, 0)[0] & vibuild.GRAPH_STACK
            self.assertEqual(bool(stacked), name == "s")

    def test_scale_formats_scroll_bar_and_missing_displays_are_written_as_asked(self):
        desc = {"name": "g", "controls": [
            {"name": "w", "class": "Waveform Graph", "palette": False, "legend": False, "scrollbar": True,
             "x_scale": {"format": 170}, "y_scale": {"format": 9999}},
            {"name": "c", "class": "Waveform Chart", "palette": False, "legend": False, "no_displays": True}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        for name, parts, formats in (("w", [(18, 0), (19, 0), (28, 0), (38, 0)], {18: 170, 19: 9999}),
                                     ("c", [(18, 0), (19, 0), (28, 0), (38, 0)], {18: 0, 19: 0})):
            o = objs[built.objects[name][1]][2]
            (plist,) = struct.unpack_from(">I", o, 24)
            (n,) = struct.unpack_from(">i", objs[plist][2], 0)
            ids = struct.unpack_from(">%dI" % n, objs[plist][2], 4)
            self.assertEqual([struct.unpack_from(">hh", objs[i][2], 8) for i in ids], parts, name)
            for i in ids:
                part = struct.unpack_from(">h", objs[i][2], 8)[0]
                if part in formats:
                    self.assertEqual(struct.unpack_from(">h", objs[i][2], 50)[0], formats[part], name)

    def test_unit_labels_are_text_parts_of_their_scales(self):
        desc = {"name": "g", "controls": [
            {"name": "w", "class": "Waveform Graph", "palette": False, "legend": False,
             "unit_labels": {"y": "Volts", "x": "Time"}}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        o = objs[built.objects["w"][1]][2]
        (plist,) = struct.unpack_from(">I", o, 24)
        (n,) = struct.unpack_from(">i", objs[plist][2], 0)
        ids = struct.unpack_from(">%dI" % n, objs[plist][2], 4)
        self.assertEqual([struct.unpack_from(">hh", objs[i][2], 8) for i in ids],
                         [(18, 0), (19, 0), (28, 0), (71, 0), (72, 0)])
        labels = [objs[i] for i in ids[3:]]
        self.assertEqual([(cls, len(data)) for cls, _, data in labels], [(vibuild.CLASS_LABEL, 40)] * 2)
        with self.assertRaises(vibuild.BuildError):
            vibuild.build({"name": "g", "controls": [
                {"name": "w", "class": "Waveform Graph", "unit_labels": {"t": "Time"}}]})

    def test_a_kind_outside_the_family_is_refused(self):
        with self.assertRaises(vibuild.BuildError):
            vibuild.build({"name": "g", "controls": [{"name": "w", "class": "Waveform Chart", "kind": 1}]})

    def test_plot_looks_are_refused_past_their_plots_keys_and_ranges(self):
        for looks in ([{}, {}], [{"colour": 1}], [{"line_width": 0x8000}], [{"color": 0x2000000}], {"color": 1},
                      [3]):
            with self.subTest(looks=looks), self.assertRaises(vibuild.BuildError):
                vibuild.build({"name": "g", "controls": [
                    {"name": "w", "class": "Waveform Graph", "plot_looks": looks}]})
        # Values the run-time does not draw are written as given.
        vibuild.build({"name": "g", "controls": [{"name": "w", "class": "Waveform Graph", "plots": 2,
                       "plot_looks": [{"line_width": 9, "point_style": 2, "interpolation": 7}]}]})

    def test_a_cursor_palette_is_refused_with_unknown_keys_damage_or_corners(self):
        for palette in ([], {"colour": 1}, {"damage": "label"}, {"rows": 0}, {"bounds": [1]},
                        {"buttons": [1, "2"]}):
            with self.subTest(palette=palette), self.assertRaises(vibuild.BuildError):
                vibuild.build({"name": "g", "controls": [
                    {"name": "w", "class": "Waveform Graph", "cursor_palette": palette}]})
        for damage in (None, "element", "content", "face", "buttons"):
            with self.subTest(damage=damage):
                vibuild.build({"name": "g", "controls": [
                    {"name": "w", "class": "Waveform Graph", "cursor_palette": {"rows": 2, "damage": damage}}]})


class ExampleTest(unittest.TestCase):
    def read(self, name):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, name + ".vi")
            vibuild.main([os.path.join(EXAMPLES, name + ".json"), out])
            with open(out, "rb") as f:
                return rsrcfile.ResourceFile.from_bytes(f.read())

    def test_caller_reads_back(self):
        rf = self.read("caller")
        self.assertEqual((rf.file_type, rf.creator), (b"QXIN", b"QRVX"))
        got = [(r.type.decode(), r.id) for r in rf.resources]
        self.assertEqual(got, [("RSID", 0), ("QXIN", 0), ("CPTM", 0), ("DSTM", 0), ("DFDS", 0),
                               ("DTHP", 0), ("STRG", 0), ("FPHP", 0), ("LIfp", 0),
                               ("FTAB", 128), ("TRec", 1004), ("TRec", 1008), ("LIds", 0),
                               ("LIvi", 0)])
        self.assertEqual(rf.get("TRec", 1008).data[-10:], be("I", 6) + b"result")
        # Sizes worked out from the description: the connector holds two doubles; the type map
        # the header filler, three controller items, two numeric items each after a 4-byte
        # filler, count, scratch and the subVI's slot; the default data 2.5 and the range, the
        # result's default and range, the boolean, the count.
        sizes = {"RSID": 4, "QXIN": 412, "CPTM": 20, "DSTM": 6 + 8 + 18 * 5 + 8 * 2 + 4 * 3,
                 "DFDS": 8 * 4 + 8 * 4 + 2 + 4, "STRG": 48, "LIfp": 24, "FTAB": 26,
                 "LIds": 22 + 44 + 2, "LIvi": 40 + 62 + 2}
        self.assertEqual({t: len(rf.get(t, 128 if t == "FTAB" else 0).data) for t in sizes},
                         sizes)
        self.assertEqual(rf.get("RSID", 0).name, "Caller.vi")
        self.assertEqual(rf.get("RSID", 0).data, bytes(4))
        rec = rf.get("QXIN", 0).data
        self.assertEqual(len(rec), 412)
        self.assertEqual(rec[124:134], b"\x09Caller.vi")
        self.assertEqual(struct.unpack_from(">IIII", rec, 0)[0], 0)
        self.assertEqual(struct.unpack_from(">I", rec, 16)[0], 0)       # no code
        self.assertNotEqual(struct.unpack_from(">I", rec, 28)[0], 0)    # a data space
        self.assertEqual(struct.unpack_from(">hh", rec, 88), (1, 2))
        self.assertEqual(struct.unpack_from(">I", rec, 96)[0], 0x04038000)
        desc = b"Adds an offset to a value through its subVI."
        self.assertEqual(rf.get("STRG", 0).data, be("I", len(desc)) + desc)
        self.assertEqual(rf.get("FTAB", 128).data.hex(),
                         "00010000 0000 0001" "00000018 8000 8000 8000 0000 0000 0000" "0130"
                         .replace(" ", ""))
        # Connector: value and result, both doubles; the second marked by its word.
        self.assertEqual(rf.get("CPTM", 0).data.hex(),
                         "0014 00f0 0002 0000 0000 0001 0004 000a 0004 000a".replace(" ", ""))
        dstm = rf.get("DSTM", 0).data
        self.assertEqual(struct.unpack_from(">HH", dstm, 0), (len(dstm), 0x50))
        self.assertEqual(struct.unpack_from(">i", dstm, 10)[0], 200)
        dfds = rf.get("DFDS", 0).data
        self.assertEqual(dfds, be("dddd", 2.5, 0, 100, 0.5) + be("ddddH", 0, 0, 0, 0, 0x8000) +
                         be("i", 3))

    def test_caller_links_to_its_subvi(self):
        caller, sub = self.read("caller"), self.read("sub")
        conn = sub.get("CPTM", 0).data
        livi = caller.get("LIvi", 0).data
        want_ref = (be("h", 2) + b"QXIN" + b"\x06Sub.vi\0" + be("II", 1, vibuild.NO_SITE) +
                    vibuild.qualifier(conn) + vibuild.flat_path("Sub.vi") + b"\0" + be("h", 3))
        self.assertTrue(livi.endswith(want_ref))
        self.assertEqual(livi[:16], be("h", 1) + b"QXIN" + b"\x09Caller.vi")
        self.assertEqual(livi[16:16 + len(conn)], vibuild.qualifier(caller.get("CPTM", 0).data))
        # The data-space reference names a u32 slot past the header that the type map holds.
        lids = caller.get("LIds", 0).data
        self.assertEqual(lids[:18], be("h", 1) + b"VIDS" + b"\x09Caller.vi" + be("h", 0))
        self.assertEqual(lids[18:40], be("I", 1) + be("h", 2) + b"VIDS" + b"\x06Sub.vi\0" +
                         be("I", 1))
        (site,) = struct.unpack_from(">I", lids, 40)
        self.assertEqual(site, 312)
        dstm = caller.get("DSTM", 0).data
        slot = [p for p, off in member_offsets(dstm) if off == site]
        self.assertEqual(len(slot), 1)
        self.assertEqual(dstm[slot[0]:slot[0] + 4], bytes.fromhex("00040007"))
        self.assertEqual(caller.get("LIfp", 0).data,
                         be("h", 1) + b"FPHP" + b"\x09Caller.vi" + be("hI", 0, 0) + be("h", 3))
        # The subVI's own link information names no further VI.
        self.assertEqual(sub.get("LIvi", 0).data[-6:], be("Ih", 0, 3))
        self.assertEqual(sub.get("STRG", 1007).data, be("I", 14) + b"What is added.")

    def test_library_of_the_examples(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "Ex.qlb")
            rc = vibuild.main(["library", out, os.path.join(EXAMPLES, "caller.json") + ":top",
                               os.path.join(EXAMPLES, "sub.json")])
            self.assertEqual(rc, 0)
            with open(out, "rb") as f:
                blob = f.read()
        entries, members = vilib.read_library(blob)
        self.assertEqual([(e[0], e[1], e[2], e[3], e[6]) for e in entries],
                         [(1, "QXIN", 0x04038000, vilib.TOP_LEVEL, "Caller.vi"),
                          (2, "QXIN", 0x04038000, 0, "Sub.vi")])
        rf = rsrcfile.ResourceFile.from_bytes(blob)
        sub = rsrcfile.ResourceFile.from_bytes(members["Sub.vi"])
        self.assertEqual(rf.get("CPTM", 2).data, sub.get("CPTM", 0).data)
        self.assertEqual(sub.get("QXIN", 0).data[124:131], b"\x06Sub.vi")

    def test_application_file_joins_library_and_runtime(self):
        runtime = rsrcfile.ResourceFile("APPL")
        runtime.add("vers", 1, b"\x04\x03\x80\x00")
        runtime.add("STR#", 14545, rsrcfile.str_list(["a"]), name="load warnings")
        members = [(vibuild.build_file(os.path.join(EXAMPLES, "caller.json")), True),
                   (vibuild.build_file(os.path.join(EXAMPLES, "sub.json")), False)]
        rf = vibuild.application(members, runtime.to_bytes(), "App.qlb")
        blob = rf.to_bytes()
        entries, _ = vilib.read_library(blob)
        self.assertEqual([(e[3], e[6]) for e in entries],
                         [(vilib.TOP_LEVEL, "Caller.vi"), (0, "Sub.vi")])
        back = rsrcfile.ResourceFile.from_bytes(blob)
        self.assertEqual(back.file_type, b"QXAR")
        self.assertEqual(back.get("vers", 1).data, b"\x04\x03\x80\x00")
        self.assertEqual(back.get("STR#", 14545).name, "load warnings")
        # A resource that both files hold is refused.
        runtime.add("STR ", 1, b"\x01x")
        with self.assertRaises(vibuild.BuildError):
            vibuild.application(members, runtime.to_bytes())

    def test_command_line(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.json")
            with open(bad, "w") as f:
                json.dump({"name": "B.vi", "controls": [{"name": "x", "type": "int"}]}, f)
            tool = os.path.join(HERE, "vibuild.py")
            r = subprocess.run([sys.executable, tool, bad, os.path.join(d, "b.vi")],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn("unknown type 'int'", r.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "b.vi")))
            r = subprocess.run([sys.executable, tool], capture_output=True, text=True)
            self.assertEqual(r.returncode, 2)
            inc = os.path.join(d, "vis.inc")
            caller = os.path.join(EXAMPLES, "caller.json")
            self.assertEqual(vibuild.main(["cinc", inc, "kCaller=" + caller]), 0)
            with open(inc) as f:
                text = f.read()
            blob = vibuild.build_file(caller).rf.to_bytes()
            self.assertIn("static const unsigned char kCaller[%d] = {" % len(blob), text)
            body = text.split("{", 1)[1].split("}", 1)[0]
            self.assertEqual(bytes(int(x, 16) for x in body.replace(",", " ").split()), blob)


class BuildTest(unittest.TestCase):
    def test_code_block_and_optional_resources(self):
        block = bytearray(28)
        block[0] = 0xE9
        block[16:20] = b"i386"
        built = vibuild.build({"name": "C.vi", "code": bytes(block), "rsid": 7, "kind": 6,
                               "oldest_version": 0x04020000, "help_path": "help\\c.hlp",
                               "help_tag": "tag", "font_table": False,
                               "resources": [{"type": "ICON", "hex": "0102"}]})
        rf = built.rf
        self.assertEqual(rf.file_type, b"QXCC")
        self.assertEqual(rf.get("VICD", 7).data, bytes(block))    # as the code-block tool made it
        self.assertEqual(rf.get("RSID", 7).data, be("I", 7))
        rec = rf.get("QXIN", 7).data
        self.assertEqual(struct.unpack_from(">I", rec, 16)[0], 1)
        self.assertEqual(struct.unpack_from(">I", rec, 40)[0], 7)
        self.assertEqual(rf.get("vers", 4).data, be("IH", 0x04020000, 0) + b"\0\0")
        self.assertEqual(rf.get("HLPP", 7).data, vibuild.flat_path("help\\c.hlp"))
        self.assertEqual(rf.get("HLPT", 7).data, be("I", 3) + b"tag")
        self.assertEqual(rf.get("ICON", 7).data, b"\1\2")
        self.assertIsNone(rf.get("FTAB", 128))
        self.assertEqual(rf.get("LIvi", 7).data[2:6], b"QXCC")

    def test_code_from_an_object_file(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "code.o"), "wb") as f:
                f.write(codeblock_test.coff(codeblock_test.CODE, codeblock_test.RELOCS,
                                            codeblock_test.SYMS))
            with open(os.path.join(d, "bad.o"), "wb") as f:
                f.write(codeblock_test.coff(codeblock_test.CODE, [], [("_other", 0, 1)]))
            with open(os.path.join(d, "v.json"), "w") as f:
                json.dump({"name": "V.vi", "code": "code.o"}, f)
            built = vibuild.build_file(os.path.join(d, "v.json"))
            with self.assertRaises(vibuild.BuildError) as cm:
                vibuild.build({"name": "W.vi", "code": "bad.o"}, d)
            with self.assertRaises(vibuild.BuildError):
                vibuild.build({"name": "W.vi", "code": "missing.o"}, d)
        block = built.rf.get("VICD", 0).data
        self.assertEqual(block[16:20], b"i386")
        self.assertEqual(block[20:36], codeblock_test.CODE)
        self.assertIn("no dispatch entry", str(cm.exception))

    def test_replaced_and_omitted_resources(self):
        rf = vibuild.build({"name": "R.vi", "omit": [["RSID"], ["FTAB", 128]],
                            "resources": [{"type": "QXIN", "hex": "00" * 8, "replace": True},
                                          {"type": "DLDR", "id": 0, "hex": "00" * 28}]}).rf
        self.assertIsNone(rf.get("RSID", 0))
        self.assertIsNone(rf.get("FTAB", 128))
        self.assertEqual(rf.get("QXIN", 0).data, bytes(8))
        self.assertEqual(rf.get("DLDR", 0).data, bytes(28))
        for omit in ([["ICON"]], [["QXIN", 3]], ["QXIN"]):
            with self.assertRaises(vibuild.BuildError, msg=omit):
                vibuild.build({"name": "R.vi", "omit": omit})

    def test_descriptions_refused(self):
        cases = [
            ({}, "needs a name"),
            ({"name": "x" * 256}, "longer than 255"),
            ({"name": "a", "kind": 70000}, "kind"),
            ({"name": "a", "controls": [{"name": "x"}, {"name": "x"}]}, "distinct"),
            ({"name": "a", "controls": [{"name": "x", "class": "Chart"}]}, "class 'Chart'"),
            ({"name": "a", "controls": [{"name": "x", "type": "string"}]}, "numeric type"),
            ({"name": "a", "controls": [{"name": "x", "type": "i8", "default": 300}]}, "'x'"),
            ({"name": "a", "controls": [{"name": "x", "range": [1]}]}, "range"),
            ({"name": "a", "data": [{"name": "d", "type": "u8", "default": -1}]}, "'d'"),
            ({"name": "a", "connector": {"terminals": [{"control": "y"}]}}, "no control 'y'"),
            ({"name": "a", "subvis": [{"name": "s", "site": "none"}]}, "no data member"),
            ({"name": "a", "links": {"LIds": [{"class": "VIDS", "name": "s",
                                                "sites": ["nope"]}]}}, "no data member"),
            ({"name": "a", "links": {"LIvi": [{"name": "s"}]}}, "class and a name"),
            ({"name": "a", "code": b"\0" * 20}, "i386"),
            ({"name": "a", "rsid": 1000, "controls": [{"name": "x", "description": "d"}],
              "panel": {"base": 997}}, "duplicate"),
            ({"name": "a", "resources": [{"type": "ICON"}]}, "no hex"),
            ({"name": "a", "resources": [{"type": "ICON", "file": "/nonexistent"}]},
             "resource file"),
            ({"name": "a", "controls": ["x"]}, "malformed description"),
            ({"name": "a", "data": [{"name": "d", "type": {"fixed": "q"}}]}, "malformed type"),
            ({"name": "a", "corrupt": [{"spoil": 1}]}, "unknown row"),
            ({"name": "a", "corrupt": [{"freed_part": "x"}]}, "no control 'x'"),
            ({"name": "a", "controls": [{"name": "x"}], "corrupt": [{"freed_part": "x"}]}, "no parts"),
            ({"name": "a", "controls": [{"name": "x", "class": "Path"}],
              "corrupt": [{"numeric_item": "x"}]}, "not a Numeric"),
        ]
        for desc, text in cases:
            with self.assertRaises(vibuild.BuildError, msg=desc) as cm:
                vibuild.build(desc)
            self.assertIn(text, str(cm.exception), desc)

    def test_corruptions_written_into_the_panel_heap(self):
        desc = {"name": "C.vi",
                "controls": [{"name": "n", "label": "N"}, {"name": "s", "class": "String", "label": "S"}],
                "corrupt": [{"freed_part": "s"}, {"parts_count": "n", "count": 77},
                            {"numeric_item": "n", "offset": 9, "position": 11},
                            {"array_without_element": True}, {"refnum_owning_owner": "n"},
                            {"cluster_freed_item": True}]}
        built = vibuild.build(desc)
        heap = built.rf.get("FPHP", 0).data
        word = lambda at: struct.unpack_from(">I", heap, at)[0]
        blocks, at, end = {}, word(16), word(32) + 1
        while at < end:   # every block: ObjID -> (class, free)
            size = word(at) & ~3
            blocks[at + 12] = (word(at + 8), bool(word(at) & 1))
            at += size
        _, n = built.objects["n"]
        _, s = built.objects["s"]
        n_parts, s_parts = word(n + 24), word(s + 24)
        self.assertTrue(blocks[word(s_parts + 4)][1])            # names a free block
        self.assertEqual(word(n_parts), 77)
        self.assertEqual((word(n + 44), word(n + 48)), (9, 11))
        by_class = {}
        for objid, (cls, free) in blocks.items():
            if not free:
                by_class.setdefault(cls, []).append(objid)
        array, = by_class[82]
        self.assertEqual(word(array + 40), 0)                    # no element object
        refnum, = by_class[85]
        self.assertEqual((word(refnum + 4), word(refnum + 40)), (n, n))
        cluster, = by_class[83]
        items = word(cluster + 44)
        self.assertEqual(word(items), 1)
        self.assertTrue(blocks[word(items + 4)][1])

    def test_damaged_texts_items_offsets_ranges_and_types(self):
        desc = {"name": "D.vi", "panel": {"base": 100},
                "controls": [{"name": "s", "class": "String", "label": "S"},
                             {"name": "r", "class": "Ring", "text": ["a", "b"]},
                             {"name": "q", "class": "Ring", "text": ["a", "b"]},
                             {"name": "n"}],
                "data": [{"name": "d", "type": "dbl"}],
                "corrupt": [{"without_text": "s"}, {"empty_items": "r"}, {"items_without_list": "q"},
                            {"value_offset": "n", "from_end": 4}, {"range_of": "n", "entry": "d"},
                            {"type_of": "n", "type": "string"}]}
        built = vibuild.build(desc)
        rf = built.rf
        objs = objects(rf.get("FPHP", 0).data)
        word = lambda obj, at: struct.unpack_from(">I", objs[obj][2], at)[0]
        # The String's parts: its label only, the text part left out.
        _, s = built.objects["s"]
        parts = word(s, 24)
        self.assertEqual(word(parts, 0), 1)
        self.assertEqual(struct.unpack_from(">h", objs[word(parts, 4)][2], 8)[0], 16)

        def item_texts(name):
            _, ctl = built.objects[name]
            texts = [o for o in struct.unpack_from(">%dI" % word(word(ctl, 24), 0), objs[word(ctl, 24)][2], 4)
                     if objs[o][0] == 13]
            self.assertEqual(len(texts), 1)
            return texts[0], objs[texts[0]][1]
        # An empty list; a part without a list reads its text record under the list's number.
        _, base = item_texts("r")
        self.assertEqual(rf.get("CPST", base + 1).data, be("I", 0))
        q, base = item_texts("q")
        self.assertEqual(word(q, 44), 0)
        self.assertIsNone(rf.get("CPST", base + 1))
        self.assertIsNotNone(rf.get("TRec", base + 1))
        # The value four bytes before the end of the data space (d, a double, is its last item);
        # the range is d's item; the control's own type is a string's.
        dco, n = built.objects["n"]
        self.assertEqual(word(dco, 24), built.offsets["d"] + 4)
        self.assertEqual((word(n, 44), word(n, 48)), (built.offsets["d"], built.positions["d"]))
        heap = rf.get("DTHP", 0).data
        tobjs = objects(heap)
        (root,) = struct.unpack_from(">I", heap, 8)
        (lst,) = struct.unpack_from(">I", tobjs[root][2], 104)
        count, = struct.unpack_from(">i", tobjs[lst][2])
        self.assertEqual(word(n, 36), count)
        (last,) = struct.unpack_from(">I", tobjs[lst][2], 4 * count)
        self.assertEqual(tobjs[last][2], typeheap.scalar(0x30))
        self.assertNotEqual(word(dco, 12), word(n, 36))
        for row, text in (({"without_text": "n"}, "no text part"), ({"empty_items": "n"}, "no item texts"),
                          ({"range_of": "s", "entry": "d"}, "a Numeric and an item"),
                          ({"range_of": "n", "entry": "none"}, "a Numeric and an item")):
            with self.assertRaises(vibuild.BuildError, msg=row) as cm:
                vibuild.build(dict(desc, corrupt=[row]))
            self.assertIn(text, str(cm.exception), row)

    def test_table_as_a_saved_panel_holds_it(self):
        desc = {"name": "T.vi", "panel": {"base": 100},
                "controls": [{"name": "t", "class": "Table", "bounds": [20, 20, 120, 260], "description": "d",
                              "default": [["a", "b"]], "headers": {"rows": ["r"], "columns": ["A", "B"]},
                              "cell": [50, 16], "grid": 0xFF, "show_selection": True, "fonts": [0, 2]}]}
        built = vibuild.build(desc)
        rf = built.rf
        objs = objects(rf.get("FPHP", 0).data)
        word = lambda obj, at: struct.unpack_from(">I", objs[obj][2], at)[0]
        _, t = built.objects["t"]
        cls, base, data = objs[t]
        self.assertEqual((cls, len(data)), (92, 76))
        self.assertEqual(word(t, 0) & 0xE0000, 0xE0000)
        # Its own item is the type map's member at the position of word 44: a cluster of the
        # 15-member state record and the default cell text, at the offset of word 40.
        tmap = rf.get("DSTM", 0).data
        pos = word(t, 44)
        self.assertEqual(struct.unpack_from(">hBBh", tmap, pos)[2:], (0x50, 2))
        self.assertEqual(struct.unpack_from(">BBh", tmap, pos + 8), (0, 0x50, 15))
        self.assertGreater(word(t, 40), built.offsets["t"])
        self.assertEqual(word(t, 40) % 4, 0)
        # Description, then the font list under the next number; the parts after it: the cell
        # area (grid and cell colours), then the edit part (a label, named by word 64, its text
        # record editable, over the first cell), in front of the frame.
        self.assertEqual(rf.get("STRG", base + 1).data, be("I", 1) + b"d")
        self.assertEqual(rf.get("HOBJ", base + 2).data, be("III", 2, 0, 2))
        parts = word(t, 24)
        self.assertEqual(word(parts, 0), 3)
        cells, edit, frame = word(parts, 4), word(parts, 8), word(parts, 12)
        self.assertEqual([struct.unpack_from(">h", objs[p][2], 8)[0] for p in (cells, edit, frame)], [28, 11, 9])
        self.assertEqual([objs[p][1] for p in (cells, edit, frame)], [base + 3, base + 5, base + 4])
        self.assertEqual((objs[edit][0], word(t, 64)), (10, edit))
        self.assertEqual(struct.unpack_from(">4h", objs[edit][2], 16), (23, 23, 39, 73))
        self.assertIsNotNone(rf.get("TRec", base + 6))
        self.assertEqual(struct.unpack_from(">4h4xII", objs[cells][2], 16), (23, 23, 117, 257, 0xFF, 0xFFFFFF))
        # The stored defaults: the value's cells, the header texts, the all-cells style.
        dfds = rf.get("DFDS", 0).data
        self.assertIn(be("ii", 1, 2) + be("I", 1) + b"a" + be("I", 1) + b"b", dfds)
        self.assertIn(be("i", 1) + be("I", 1) + b"r" + be("i", 2) + be("I", 1) + b"A", dfds)
        self.assertIn(be("i", 1) + be("iiIiIIiiiI", -2, -2, 0, 0, 0, 0x01000000, 50, 16, 0, 0x7F), dfds)
        # The damaged font lists: no references, or a count past the references held.
        for row, hobj in (({"without_fonts": "t"}, be("I", 0)), ({"font_count": "t", "count": 5}, be("III", 5, 0, 2))):
            with self.subTest(row=row):
                self.assertEqual(vibuild.build(dict(desc, corrupt=[row])).rf.get("HOBJ", base + 2).data, hobj)
        for bad, text in (({"name": "x", "class": "Table", "type": "dbl"}, "2-D array of strings"),
                          ({"name": "x", "class": "Table", "selection": [0]}, "a selection is"),
                          ({"name": "x", "class": "Table", "fonts": ["f"]}, "font references")):
            with self.assertRaises(vibuild.BuildError, msg=bad) as cm:
                vibuild.build({"name": "B.vi", "controls": [bad]})
            self.assertIn(text, str(cm.exception))
        with self.assertRaises(vibuild.BuildError) as cm:
            vibuild.build({"name": "B.vi", "controls": [{"name": "n"}], "corrupt": [{"without_fonts": "n"}]})
        self.assertIn("not a Table", str(cm.exception))

    def test_picture_and_type_definition_controls(self):
        desc = {"name": "P.vi", "panel": {"base": 100},
                "controls": [{"name": "p", "class": "Picture", "bounds": [20, 20, 80, 120]},
                             {"name": "t", "class": "Type Definition", "default": 4,
                              "content": {"class": "Numeric", "type": "i32", "display": True,
                                          "bounds": [100, 20, 118, 90]}}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        word = lambda obj, at: struct.unpack_from(">I", objs[obj][2], at)[0]
        half = lambda obj, at: struct.unpack_from(">h", objs[obj][2], at)[0]
        listed = lambda obj: [word(word(obj, 24), 4 + 4 * i) for i in range(word(word(obj, 24), 0))]
        _, p = built.objects["p"]
        _, t = built.objects["t"]
        self.assertEqual((objs[p][0], len(objs[p][2])), vibuild.CONTROL_CLASSES["Picture"])
        self.assertEqual((objs[t][0], len(objs[t][2])), vibuild.CONTROL_CLASSES["Type Definition"])
        # The picture's content: part 28 over the control, cacheable, white; its data a 0x37 string.
        (content,) = listed(p)
        self.assertEqual((half(content, 8), word(content, 0) & 0x2, word(content, 32)), (28, 0x2, 0xFFFFFF))
        self.assertEqual(struct.unpack_from(">4h", objs[content][2], 16), (20, 20, 80, 120))
        # The type definition takes its content's bounds; the content, part 8010 owned by it, is a
        # Numeric of the same type (the same descriptor).
        (inner,) = listed(t)
        self.assertEqual((objs[inner][0], half(inner, 8), word(inner, 4)), (80, 8010, t))
        self.assertEqual(struct.unpack_from(">4h", objs[t][2], 16), (100, 20, 118, 90))
        types = typeheap_entries(built)
        self.assertEqual(types[word(t, 36)], types[word(inner, 36)])
        self.assertEqual(types[word(t, 36)][3], 0x03)
        self.assertEqual(types[word(p, 36)][3], 0x37)
        # The damaged rows: each list without the part, the part's block kept.
        for name, part in (("p", 28), ("t", 8010)):
            with self.subTest(part=part):
                bad = vibuild.build(dict(desc, corrupt=[{"without_part": name, "part": part}]))
                bobjs = objects(bad.rf.get("FPHP", 0).data)
                ctl = bad.objects[name][1]
                plist = struct.unpack_from(">I", bobjs[ctl][2], 24)[0]
                self.assertEqual(struct.unpack_from(">I", bobjs[plist][2], 0)[0], 0)
                self.assertEqual(len(bobjs), len(objs))
        moved = vibuild.build(dict(desc, corrupt=[{"part_id": "p", "part": 28, "to": 8010}]))
        mobjs = objects(moved.rf.get("FPHP", 0).data)
        mlist = struct.unpack_from(">I", mobjs[moved.objects["p"][1]][2], 24)[0]
        mpart = struct.unpack_from(">I", mobjs[mlist][2], 4)[0]
        self.assertEqual(struct.unpack_from(">h", mobjs[mpart][2], 8)[0], 8010)
        for bad, text in (({"name": "x", "class": "Type Definition"}, "holds its content"),
                          ({"name": "x", "class": "Type Definition", "content": {"class": "Table"}},
                           "an element is")):
            with self.assertRaises(vibuild.BuildError, msg=bad) as cm:
                vibuild.build({"name": "B.vi", "controls": [bad]})
            self.assertIn(text, str(cm.exception))
        with self.assertRaises(vibuild.BuildError) as cm:
            vibuild.build(dict(desc, corrupt=[{"without_part": "p", "part": 8010}]))
        self.assertIn("has no part 8010", str(cm.exception))

    def test_table_index_displays(self):
        desc = {"name": "T.vi", "panel": {"base": 100},
                "controls": [{"name": "t", "class": "Table", "bounds": [20, 20, 120, 260], "default": [["a"]],
                              "index_displays": True}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        word = lambda obj, at: struct.unpack_from(">I", objs[obj][2], at)[0]
        half = lambda obj, at: struct.unpack_from(">h", objs[obj][2], at)[0]
        _, t = built.objects["t"]
        parts = word(t, 24)
        ps = [word(parts, 4 + 4 * i) for i in range(word(parts, 0))]
        # Cell area, edit part, the column's and the row's index displays (Numerics, ordinals 0
        # and 1, each with its digital display), the frame right of them.
        self.assertEqual([half(p, 8) for p in ps], [28, 11, 8001, 8001, 9])
        self.assertEqual([half(p, 10) for p in ps[2:4]], [0, 1])
        self.assertEqual({objs[p][0] for p in ps[2:4]}, {vibuild.CONTROL_CLASSES["Numeric"][0]})
        self.assertEqual([struct.unpack_from(">4h", objs[p][2], 16) for p in ps[2:4]],
                         [(20, 20, 34, 60), (36, 20, 50, 60)])
        self.assertEqual(struct.unpack_from(">4h", objs[ps[4]][2], 16), (20, 64, 120, 260))
        for p in ps[2:4]:
            self.assertEqual(half(word(word(p, 24), 4), 8), 10)

    def test_table_scroll_bars_origin_and_style_records(self):
        desc = {"name": "T.vi", "panel": {"base": 100},
                "controls": [{"name": "t", "class": "Table", "bounds": [20, 20, 120, 260], "default": [["a"]],
                              "scroll_bars": True, "selection_scrolling": True, "origin": [3, 1],
                              "styles": [{"row": 2, "col": -2, "flags": 8, "back": 0xFF00}]}]}
        built = vibuild.build(desc)
        objs = objects(built.rf.get("FPHP", 0).data)
        word = lambda obj, at: struct.unpack_from(">I", objs[obj][2], at)[0]
        _, t = built.objects["t"]
        self.assertEqual(word(t, 0) & 0x200000, 0x200000)
        # The parts: the cell area less 16 pixels right and below, the vertical and horizontal
        # bars there, the corner between them in the cells' background (white), the frame last.
        parts = word(t, 24)
        self.assertEqual(word(parts, 0), 6)
        ps = [word(parts, 4 + 4 * i) for i in range(6)]
        ps = ps[:1] + ps[2:]  # the edit part after the cell area
        self.assertEqual([struct.unpack_from(">h", objs[p][2], 8)[0] for p in ps], [28, 39, 38, 44, 9])
        self.assertEqual([struct.unpack_from(">4h", objs[p][2], 16) for p in ps[:4]],
                         [(23, 23, 101, 241), (23, 241, 101, 257), (101, 23, 117, 241), (101, 241, 117, 257)])
        self.assertEqual(struct.unpack_from(">II", objs[ps[3]][2], 28), (0xFFFFFF, 0xFFFFFF))
        # The stored state record: its origin, then the style list of two records.
        dfds = built.rf.get("DFDS", 0).data
        self.assertIn(be("iiii", 3, 1, 0, 0), dfds)
        self.assertIn(be("i", 2) + be("iiIiIIiiiI", -2, -2, 0, 0, 0, 0x01000000, 60, 18, 0, 0x7F) +
                      be("iiIiIIiiiI", 2, -2, 0, 0, 0, 0xFF00, 0, 0, 0, 8), dfds)
        # Without the all-cells record: the given records alone.
        bare = vibuild.build({"name": "T.vi", "controls": [dict(desc["controls"][0], default_style=False)]})
        self.assertIn(be("i", 1) + be("iiIiIIiiiI", 2, -2, 0, 0, 0, 0xFF00, 0, 0, 0, 8),
                      bare.rf.get("DFDS", 0).data)
        for bad, text in (({"origin": [1]}, "an origin is"), ({"styles": [5]}, "a style is"),
                          ({"styles": [{"flags": -1}]}, "flags")):
            with self.assertRaises(vibuild.BuildError, msg=bad) as cm:
                vibuild.build({"name": "B.vi", "controls": [dict({"name": "x", "class": "Table"}, **bad)]})
            self.assertIn(text, str(cm.exception))

    def test_extra_links_and_subvi_sites(self):
        desc = {"name": "L.vi",
                "controls": [{"name": "knob", "type": "u8"}],
                "data": [{"name": "slot", "type": "u32", "stored": False}],
                "subvis": [{"name": "S.vi", "site": "slot", "path": "..\\lib\\S.vi",
                            "connector": {"terminals": [{"type": "i32"}]}}],
                "links": {"LIds": [{"class": "QXSB", "name": "f", "sites": ["slot", 300],
                                    "path": None}],
                          "LIfp": [{"class": "QXCC", "name": "c.ctl", "sites": ["knob"],
                                    "qualifier": "i16"}]}}
        built = vibuild.build(desc)
        rf = built.rf
        slot = built.offsets["slot"]
        lids = rf.get("LIds", 0).data
        self.assertIn(be("h", 2) + b"VIDS" + b"\x04S.vi\0" + be("II", 1, slot) + be("h", 0) +
                      vibuild.flat_path("..\\lib\\S.vi"), lids)
        self.assertIn(be("h", 2) + b"QXSB" + b"\x01f" + be("III", 2, slot, 300) + be("h", 0) +
                      vibuild.flat_path(None), lids)
        self.assertEqual(struct.unpack_from(">I", lids, 14)[0], 2)
        livi = rf.get("LIvi", 0).data
        self.assertIn(vibuild.qualifier(vibuild.function_type([Type(3)]).desc()), livi)
        lifp = rf.get("LIfp", 0).data
        self.assertIn(be("h", 2) + b"QXCC" + b"\x05c.ctl" + be("II", 1, built.objects["knob"][1]) +
                      be("h", 1) + b"\x00\x02", lifp)

    def test_subvi_called_at_several_sites(self):
        desc = {"name": "M.vi", "data": [{"name": "mine", "type": "u32", "stored": False}],
                "subvis": [{"name": "R.vi", "sites": 3, "connector": {"terminals": []}},
                           {"name": "Q.vi", "sites": ["mine"]}]}
        built = vibuild.build(desc)
        lids = built.rf.get("LIds", 0).data
        offs = [built.offsets["R.vi data space %d" % k] for k in (1, 2, 3)]
        self.assertEqual(len(set(offs)), 3)
        self.assertTrue(all(o >= vibuild.HEADER_SIZE and o % 4 == 0 for o in offs))
        self.assertIn(be("h", 2) + b"VIDS" + b"\x04R.vi\0" + be("IIII", 3, *offs) + be("h", 0), lids)
        self.assertIn(be("h", 2) + b"VIDS" + b"\x04Q.vi\0" + be("II", 1, built.offsets["mine"]), lids)
        # One VI reference per subVI, whatever the number of its calling sites.
        livi = built.rf.get("LIvi", 0).data
        self.assertEqual(livi.count(b"QXIN\x04R.vi"), 1)
        for bad, text in (({"sites": 0}, "1 to 64"), ({"sites": []}, "count or a list"),
                          ({"sites": ["x"]}, "no data member"),
                          ({"site": "mine", "sites": 2}, "not both")):
            d = dict(desc, subvis=[dict({"name": "R.vi"}, **bad)])
            with self.assertRaises(vibuild.BuildError) as cm:
                vibuild.build(d)
            self.assertIn(text, str(cm.exception))


class StoredFontTest(unittest.TestCase):
    """The font writers: flattened fonts, both 'FTAB' forms and styled text records."""

    def test_flattened_font_bytes(self):
        self.assertEqual(vibuild.flat_font("Arial", 12, 2, 500),
                         bytes([14, 2, 0, 12, 0, 2, 1, 244, 5]) + b"Arial")
        # A face of 245 characters or more is stored as the application font.
        self.assertEqual(vibuild.flat_font("x" * 250, 9), bytes([10, 2, 0, 9, 0, 0, 0, 0, 1]) + b"0")
        self.assertEqual(len(vibuild.flat_font("x" * 244, 9)), 9 + 244)
        self.assertEqual(vibuild.flat_font("A", -1, 0, -1000)[2:8], be("hHh", -1, 0, -1000))

    def test_font_table_forms(self):
        panel = [{"face": "Arial", "size": 12, "style": 2, "weight": 500, "metrics": [15, 200, 300]}]
        refs = [None, {"face": "0", "size": "panel", "style": vibuild.PANEL | 0x400, "weight": "panel"}]
        new = vibuild.font_table(panel, refs, version1=True)
        self.assertEqual(new[:8], be("IHH", 0x10001, 1, 3))
        self.assertEqual(new[8:24], be("IHHHhhh", 56, 12, 2, 500, 15, 200, 300))
        self.assertEqual(new[24:40], bytes(16))  # an empty entry
        self.assertEqual(new[40:50], be("IHHH", 62, 0x8000, 0x8400, 0x8000))
        self.assertEqual(new[56:], b"\x05Arial" + b"\x010")
        old = vibuild.font_table(panel, refs, form="old")
        self.assertEqual(old[:8], be("IHH", 0, 1, 3))
        self.assertEqual(old[8:20], be("IHHH", 44, 12, 2, 500) + bytes(2))
        self.assertEqual(old[44:], b"\x05Arial" + b"\x010")
        # The table every VI gets by default: one reference to the application font.
        self.assertEqual(vibuild.font_table(), be("IHHIHHHhhh", 0x10000, 0, 1, 24, 0x8000, 0x8000, 0x8000,
                                                  0, 0, 0) + b"\x010")
        with self.assertRaises(vibuild.BuildError):
            vibuild.font_table(form="middle")

    def test_styled_text_record(self):
        rec = vibuild.styled_text_record("abcdef", (1, 2, 21, 102), runs=[(0, 0, 0), (2, 1, 0xFF0000)],
                                         font=1, fore=0xFF0000, selection=(2, 4), reserved=(7, 8))
        self.assertEqual(len(rec), 72 + 24 + 4 + 6)
        self.assertEqual(rec[:12], be("III", 0, 0, 0))
        self.assertEqual(rec[12:36], be("4h4i", 1, 2, 21, 102, 1, 2, 21, 102))
        self.assertEqual(rec[36:72], be("IIiiHHIIII", 0, vibuild.TRANSPARENT, 2, 4, 7, 8, 2, 0, 1, 0xFF0000))
        self.assertEqual(rec[72:96], be("IIIIII", 0, 0, 0, 2, 1, 0xFF0000))
        self.assertEqual(rec[96:], be("I", 6) + b"abcdef")
        # A nonzero text word stores no text.
        self.assertEqual(len(vibuild.styled_text_record("abc", (0, 0, 1, 1), text_word=1)), 72)

    def test_described_font_resources(self):
        desc = {"name": "F.vi",
                "font_table": {"form": "old", "panel": [{"face": "Arial"}], "refs": []},
                "text_records": [{"id": 5, "text": "hi", "runs": [[0, 0, 0]]},
                                 {"id": 6, "type": "TREC", "text": "", "text_word": 1}],
                "font_records": [{"id": 3, "face": "Courier New", "size": 10, "weight": 1000}]}
        rf = vibuild.build(desc).rf
        self.assertEqual(rf.get("FTAB", 128).data, vibuild.font_table([{"face": "Arial"}], [], "old"))
        self.assertEqual(rf.get("TRec", 5).data[-6:], be("I", 2) + b"hi")
        self.assertEqual(len(rf.get("TREC", 6).data), 72)
        self.assertEqual(rf.get("FREC", 3).data, vibuild.flat_font("Courier New", 10, 0, 1000))


class TextPartTest(unittest.TestCase):
    def test_string_text_part_and_boolean_state_texts(self):
        built = vibuild.build({"name": "T.vi", "panel": {"base": 100}, "controls": [
            {"name": "s", "class": "String", "default": "hi", "bounds": [10, 20, 30, 120]},
            {"name": "b", "class": "Boolean", "text": ["No", "Yes"], "bounds": [40, 20, 60, 80]}]})
        rf = built.rf
        objs = objects(rf.get("FPHP", 0).data)
        _, sctl = built.objects["s"]
        (parts,) = struct.unpack_from(">I", objs[sctl][2], 24)
        count, text = struct.unpack_from(">iI", objs[parts][2])
        cls, base, to = objs[text]
        # The String's only part: a Label of part id 11 inside the control, its text under base + 1.
        self.assertEqual((count, cls, base, len(to)), (1, 10, 103, 40))
        self.assertEqual(struct.unpack_from(">IIhhhh4h", to, 0), (0x800, sctl, 11, 0, 0, 0, 12, 22, 28, 118))
        self.assertEqual(rf.get("TRec", 104).data[-6:], be("I", 2) + b"hi")
        _, bctl = built.objects["b"]
        (parts,) = struct.unpack_from(">I", objs[bctl][2], 24)
        count, states = struct.unpack_from(">iI", objs[parts][2])
        cls, base, so = objs[states]
        # The Boolean's texts: a MultiLabel of part 22 with a list; 'CPST' under base + 1, the
        # text record of the first text under base + 2.
        self.assertEqual((count, cls, base, len(so)), (1, 13, 107, 48))
        self.assertEqual(struct.unpack_from(">hII", so, 8)[0], 22)
        self.assertEqual(struct.unpack_from(">II", so, 40), (0, 1))
        self.assertEqual(rf.get("CPST", 108).data.hex(), "00000002" "024e6f" "03596573")
        self.assertEqual(rf.get("TRec", 109).data[-6:], be("I", 2) + b"No")
        with self.assertRaises(vibuild.BuildError):
            vibuild.build({"name": "T.vi", "controls": [{"name": "b", "class": "Boolean", "text": []}]})


    def test_a_controls_rectangle_holds_its_label_and_an_indicators_text_takes_clicks(self):
        built = vibuild.build({"name": "L.vi", "panel": {"base": 100}, "controls": [
            {"name": "s", "class": "String", "indicator": True, "default": "hi", "bounds": [40, 130, 60, 320],
             "label": "out", "label_bounds": [22, 130, 38, 330]},
            {"name": "n", "class": "Numeric", "indicator": True, "display": True, "bounds": [90, 20, 110, 100]}]})
        rf = built.rf
        objs = objects(rf.get("FPHP", 0).data)

        def parts(ctl):
            (plist,) = struct.unpack_from(">I", objs[ctl][2], 24)
            count = struct.unpack_from(">i", objs[plist][2])[0]
            return {struct.unpack_from(">h", objs[p][2], 8)[0]: objs[p]
                    for p in struct.unpack_from(">%dI" % count, objs[plist][2], 4)}

        # The label above the string and reaching past its right edge lies inside its rectangle;
        # the numeric's parts all lie inside its own.
        _, sctl = built.objects["s"]
        _, nctl = built.objects["n"]
        self.assertEqual(struct.unpack_from(">4h", objs[sctl][2], 16), (22, 130, 60, 330))
        self.assertEqual(struct.unpack_from(">4h", objs[nctl][2], 16), (90, 20, 110, 100))
        # An indicator's value text takes clicks (edit kind 0x400 of its mode word); a label shows.
        for ctl, part in ((sctl, 11), (nctl, 10)):
            base = parts(ctl)[part][1]
            self.assertEqual(struct.unpack_from(">I", rf.get("TRec", base + 1).data, 4)[0] & 0xF00, 0x400)
        self.assertEqual(struct.unpack_from(">I", rf.get("TRec", parts(sctl)[16][1] + 1).data, 4)[0] & 0xF00, 0)

class ScrapTest(unittest.TestCase):
    SCRAPS = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "scraps", "scraps.json")
    RDESC = os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "scraps.rdesc")

    def test_golden_scrap(self):
        got = vibuild.panel_scrap({"title": "Hi", "point": [1, 2], "rect": [3, 4, 5, 6], "background": 0x010203,
                                   "objects": [{"class": "Cosmetic",
                                                "records": [{"kind": "Cosm", "rect": [0, 0, 1, 1], "pict": 9}]}],
                                   "tab": [7]})
        want = ("00000001" "00000000" "00010002" "0003000400050006" "00000000" "00000000" "00010203"
                "02486900"                      # the title, rounded to 4
                "00000001"                      # one object
                "00000040" "08436f736d65746963000000" "00000001"
                "0000002c" "436f736d"           # a 44-byte 'Cosm' record
                "000000000000000000000000" "0000000000010001" "00000000" "00ffffff" "00000000" "00000009"
                "00000001" "00000007")          # the Tab list; no key bindings
        self.assertEqual(got.hex(), want)

    def test_style_records_follow_the_initialisation(self):
        recs = vibuild.scrap_records("StdNumericDisp", "numeric3000.json")
        self.assertEqual([r["kind"] for r in recs], ["DDOD", "Labl", "Cosm", "Cosm", "Labl", "SNUM"])
        self.assertTrue(all(p["style"] == -1 for p in recs[0]["parts"]))
        recs = vibuild.scrap_records("StandardList", "listbox3040.json")
        self.assertEqual([r["kind"] for r in recs], ["DDOD", "Cosm", "Cosm", "SLBX", "Labl"])
        self.assertEqual(recs[3]["labelStyle"], -1)
        self.assertEqual([r["kind"] for r in vibuild.scrap_records("StdBoolDisp", "boolean3130.json")],
                         ["DDOD", "MLbl", "MCos", "Labl"])

    def test_fixture_scraps_are_current_and_walk_to_their_end(self):
        with open(self.RDESC) as f:
            self.assertEqual(f.read(), vibuild.scraps_description(self.SCRAPS))
        first = vibuild.panel_scrap(vibuild._load_json(self.SCRAPS)["scraps"][0])
        pos = 32 + ((first[32] + 4) & ~3)
        (n,) = struct.unpack_from(">i", first, pos)
        pos += 4
        for _ in range(n):
            (size,) = struct.unpack_from(">I", first, pos)
            pos += size
        (m,) = struct.unpack_from(">i", first, pos)
        pos += 4 + 4 * m
        (keys,) = struct.unpack_from(">i", first, pos)
        self.assertEqual(keys, 55)
        self.assertEqual(pos + 4 + 4 * keys, len(first))

    def test_placing_patching_and_help(self):
        obj = {"class": "StdBoolDisp", "style": "boolean3130.json", "at": [100, 10],
               "patch": [{"part": 16, "kind": "Labl", "flags": 8}, {"part": 22, "strings": ["No", "No"]}]}
        recs = vibuild._placed_records(vibuild.scrap_records("StdBoolDisp", "boolean3130.json"), obj)
        by_part = {r.get("part", 0): r for r in recs}
        self.assertEqual(by_part[22]["strings"], ["No", "No"])
        self.assertEqual(by_part[22]["rect"], [104, 18, 120, 62])
        self.assertEqual(by_part[16]["flags"], 8)
        self.assertEqual(by_part[21]["rect"], [100, 10, 124, 70])
        with self.assertRaises(vibuild.BuildError):
            vibuild._placed_records(recs, {"class": "X", "patch": [{"part": 99, "flags": 1}]})
        # Entries padded to 4; an empty one is a zero length.
        self.assertEqual(vibuild.dialog_help({"help": ["abcde", ""]}).hex(),
                         "00000002" "00000005" "6162636465000000" "00000000")
        self.assertIsNone(vibuild.dialog_help({}))

    def test_dialog_resources_are_current(self):
        for src, out in ((os.path.join(HERE, "..", "resources", "dialogs.json"),
                          os.path.join(HERE, "..", "resources", "dialogs.rdesc")),
                         (os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "scraps", "dialogs.json"),
                          os.path.join(HERE, "..", "tests", "qxsource", "fixtures", "dialogs.rdesc"))):
            with open(out) as f:
                self.assertEqual(f.read(), vibuild.scraps_description(src), out)



class LogTest(unittest.TestCase):
    DESC = {"name": "L.vi", "controls": [
        {"name": "n", "class": "Numeric", "type": "i32", "default": 0, "bounds": [10, 10, 30, 60]},
        {"name": "s", "class": "String", "default": "", "bounds": [40, 10, 60, 60]}]}

    def build(self, log):
        return vibuild.build(dict(self.DESC, log=log))

    def test_block_words_hold_the_descriptor_in_host_form(self):
        rec = Type(0x50, members=[Type(0x50, members=[Type(0x07), Type(0x06)]),
                                  Type(0x50, members=[Type(0x03), Type(0x30),
                                                      vibuild.parse_type({"array": "dbl", "dims": [-1, 3]})])])
        desc = Type(0x70, kind=1, inner=rec).desc()
        types, values = vibuild._descriptor_words(desc)
        # Flattened (big-endian), the words are the stored descriptor itself.
        self.assertEqual(Type(0x50, members=types).flatten(values), desc)
        self.assertEqual(desc[6:8], be("h", len(desc) - 6))       # the record at +6
        self.assertEqual(desc[12:14], be("h", 14))                # the stamp at +12
        self.assertEqual(desc[30:32], be("h", 3))                 # three controls, count at +30
        self.assertEqual([t.code for t in types].count(0x03), 2)  # the array's two sizes

    def test_records_and_header(self):
        built = self.build({"controls": ["n", "s"], "path": "runs.log"})
        dldr = built.rf.get("DLDR", 0).data
        self.assertEqual(len(dldr), 28)
        self.assertEqual(struct.unpack(">7I", dldr), (1, 0, built.log_block, built.log_buffer, 0, 0, 0))
        self.assertEqual(built.log_buffer - built.log_block, 40)  # the block: 6 + 6 + 14 + 14
        self.assertEqual(built.rf.get("DLLP", 0).data, vibuild.flat_path("runs.log"))
        header = vibuild.controls_header(built)
        self.assertIn("#define QX_LOG_CONTROLS(X) X(0, %du, 4u, %du) X(1, %du, 0u, %du)" % (
            built.offsets["n"] + 4, built.objects["n"][1], built.offsets["s"] + 4, built.objects["s"][1]), header)
        # Without a path: word 0 is 0 and there is no 'DLLP'; without "log" no records at all.
        self.assertIsNone(self.build({"controls": ["n"]}).rf.get("DLLP", 0))
        self.assertIsNone(vibuild.build(self.DESC).rf.get("DLDR", 0))

    def test_refusals(self):
        for log, what in (({"controls": ["nope"]}, "no control"), ("x", "an object")):
            with self.subTest(what):
                with self.assertRaisesRegex(vibuild.BuildError, what):
                    self.build(log)
        with self.assertRaisesRegex(vibuild.BuildError, "no names"):
            vibuild._descriptor_words(vibuild.parse_type({"cluster": ["i32"], "name": "x"}).desc())

if __name__ == "__main__":
    unittest.main()
