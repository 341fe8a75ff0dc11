"""Pins the resource-file tool to byte strings worked out by hand from the file format."""

import os
import struct
import tempfile
import unittest

import rsrcfile


def be32(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


class GoldenBytes(unittest.TestCase):
    def test_empty_file_is_its_header(self):
        want = b"RSRC\r\n\x00\x03APPLQRVX" + be32(32, 0, 32, 0)
        self.assertEqual(rsrcfile.ResourceFile().to_bytes(), want)

    def test_one_string_list(self):
        rf = rsrcfile.ResourceFile()
        rf.add("STR#", 1, b"ab")
        header = b"RSRC\r\n\x00\x03APPLQRVX" + be32(40, 88, 32, 8)
        data = be32(2) + b"ab\x00\x00"
        rmap = header + be32(0, 0, 0, 52, 0) + be32(0) + b"STR#" + be32(0, 16)
        rmap += be32(1, -1, 0, 0, 0)
        self.assertEqual(rf.to_bytes(), header + data + rmap)

    def test_record_sizes(self):
        for n, taken in ((0, 4), (5, 12), (8, 12)):
            rf = rsrcfile.ResourceFile()
            rf.add("DATA", 0, b"x" * n)
            blob = rf.to_bytes()
            (data_size,) = struct.unpack_from(">I", blob, 28)
            self.assertEqual(data_size, taken, n)

    def test_refs_sorted_by_id_types_in_added_order_and_names(self):
        rf = rsrcfile.ResourceFile("QXAR")
        rf.add("vers", 5, b"five", name="v5")
        rf.add("STR#", 1, b"")
        rf.add("vers", 2, b"two")
        back = rsrcfile.ResourceFile.from_bytes(rf.to_bytes())
        self.assertEqual([(r.type, r.id, r.name) for r in back.resources],
                         [(b"vers", 2, None), (b"vers", 5, "v5"), (b"STR#", 1, None)])
        self.assertEqual(back.file_type, b"QXAR")


class CarriedFile(unittest.TestCase):
    def test_packed_executable_is_found_through_its_trailer(self):
        rf = rsrcfile.ResourceFile()
        rf.add("vers", 1, b"\x04\x03\x80\x00")
        exe = b"MZ" + b"\x00" * 98
        packed = rsrcfile.pack_executable(exe, rf.to_bytes())
        self.assertEqual(packed[-20:-16], b"APPB")
        self.assertEqual(struct.unpack("<IIII", packed[-16:]), (2, 0, 1, 100))
        back = rsrcfile.ResourceFile.from_bytes(packed)
        self.assertEqual(back.get("vers", 1).data, b"\x04\x03\x80\x00")

    def test_version_two_without_crlf_is_valid_and_three_is_not(self):
        v2 = b"RSRC\x00\x00\x00\x02APPLQRVX" + be32(32, 0, 32, 0)
        v3 = b"RSRC\x00\x00\x00\x03APPLQRVX" + be32(32, 0, 32, 0)
        self.assertTrue(rsrcfile._valid_header(v2, 0))
        self.assertFalse(rsrcfile._valid_header(v3, 0))


class SmallKinds(unittest.TestCase):
    def test_lists(self):
        self.assertEqual(rsrcfile.str_list(["a", "bc"]), b"\x00\x02\x01a\x02bc")
        self.assertEqual(rsrcfile.ext_list([("QXIN", "vi")]), be32(1) + b"QXINvi\x00\x00")
        self.assertEqual(rsrcfile.path_list([b"\x00\x01\x02"]), be32(1) + b"PTH0" + be32(3) + b"\x00\x01\x02\x00")


class Descriptions(unittest.TestCase):
    def test_golden_bytes_of_a_description(self):
        rf = rsrcfile.compile_text('''
            file QXAR ????
            resource 'STR ' 2 name "n" attrs 8   # a protected single string
              pstr "ab"
            end
            resource STR# 1
              str "x"
            end
        ''')
        header = b"RSRC\r\n\x00\x03QXAR????" + be32(48, 122, 32, 16)
        data = be32(3) + b"\x02ab\x00" + be32(4) + b"\x00\x01\x01x"
        rmap = header + be32(0, 0, 0, 52, 120) + be32(1)
        rmap += b"STR " + be32(0, 28) + b"STR#" + be32(0, 48)
        rmap += be32(2, 0, 8, 0, 0) + be32(1, -1, 0, 8, 0) + b"\x01n"
        self.assertEqual(rf.to_bytes(), header + data + rmap)

    def test_items(self):
        rf = rsrcfile.compile_text('''
            resource DATA -1
              u8 255
              i16 -2
              u32 0x04038000
              code 'ab c'
              text "q\\"\\x01\\n"
              align 4
              hex "0a 0B"
              zeros 2
            end
            resource EXTL 0
              ext QXIN vi
              ext shlb dll
            end
        ''')
        self.assertEqual(rf.get("DATA", -1).data,
                         b"\xff\xff\xfe\x04\x03\x80\x00ab cq\"\x01\n\x00\x0a\x0b\x00\x00")
        self.assertEqual(rf.get("EXTL", 0).data, rsrcfile.ext_list([("QXIN", "vi"), ("shlb", "dll")]))

    def test_bad_descriptions_are_refused_with_their_line(self):
        cases = [
            ("resource DATA 1\n  u8 256\nend\n", ":2:"),
            ("resource DATA 1\n  str \"a\"\n  u8 1\nend\n", ":1:"),
            ("resource DATA 1\n  bogus 1\nend\n", ":2:"),
            ("resource DATA 1\n", ":1:"),
            ("resource DAT 1\nend\n", ":1:"),
            ("resource DATA 1\nend\nresource DATA 1\nend\n", ":3:"),
            ("resource DATA 1\n  text \"open\nend\n", ":2:"),
        ]
        for text, where in cases:
            with self.assertRaises(rsrcfile.DescriptionError, msg=text) as cm:
                rsrcfile.compile_text(text)
            self.assertIn(where, str(cm.exception), text)

    def test_directory_of_descriptions_and_string_lists(self):
        with tempfile.TemporaryDirectory() as top:
            os.mkdir(os.path.join(top, "strings"))
            with open(os.path.join(top, "strings", "300.txt"), "w") as f:
                f.write("#name pop-ups\nfirst\n\nthird\n")
            with open(os.path.join(top, "a.rdesc"), "w") as f:
                f.write("resource vers 1\n  u32 1\nend\n")
            rf = rsrcfile.compile_dir(top)
        self.assertEqual(rf.get("STR#", 300).data, rsrcfile.str_list(["first", "", "third"]))
        self.assertEqual(rf.get("STR#", 300).name, "pop-ups")
        self.assertEqual(rf.get("vers", 1).data, be32(1))

    def test_packing_again_replaces_the_carried_file(self):
        one, two = rsrcfile.ResourceFile(), rsrcfile.ResourceFile()
        one.add("DATA", 1, b"one")
        two.add("DATA", 2, b"second")
        exe = b"MZ" + b"\x00" * 60
        again = rsrcfile.pack_executable(rsrcfile.pack_executable(exe, one.to_bytes()), two.to_bytes(), 0)
        self.assertEqual(again, exe + two.to_bytes() + rsrcfile.app_trailer(len(exe), 0))


if __name__ == "__main__":
    unittest.main()
