import os
import struct
import unittest

import filefilters
import rsrcfile

# The type lists as the file dialogs expect them, written out independently of the source.
EXPECTED = {
    128: [("VIs", ["QXIN"])],
    129: [("Controls", ["QXCC"])],
    130: [("CINs & Subroutines", ["QXSB"])],
    131: [("VIs & Controls", ["QXIN", "QXCC"]), ("VIs", ["QXIN"]), ("Controls", ["QXCC"])],
    132: [("Datalogs", ["QXDL"])],
    133: [("VI Libraries", ["QXAR"])],
    134: [("Help FIles", ["ALTH"])],
    135: [("Shared Libraries", ["shlb"])],
}


class FileFiltersTest(unittest.TestCase):
    def test_generated_file_is_current(self):
        with open(filefilters.OUTPUT) as f:
            self.assertEqual(f.read(), filefilters.description())

    def test_run_time_resources_hold_every_list(self):
        rf = rsrcfile.compile_dir(os.path.join(filefilters.ROOT, "resources"))
        for rid, filters in EXPECTED.items():
            with self.subTest(rid=rid):
                res = rf.get("FDFL", rid)
                self.assertIsNotNone(res)
                self.assertEqual(filefilters.decode(res.data), filters)

    def test_names_are_padded_to_four_bytes(self):
        cases = [("VIs", 4), ("Controls", 12), ("abcdefg", 8), ("", 4)]
        for name, padded in cases:
            with self.subTest(name=name):
                data = filefilters.encode([(name, ["QXIN", "QXCC"])])
                self.assertEqual(len(data), 4 + padded + 4 + 8)
                self.assertEqual(struct.unpack_from(">I", data, 4 + padded)[0], 2)
                self.assertEqual(data[4 + 1 + len(name):4 + padded], b"\0" * (padded - 1 - len(name)))
                self.assertEqual(data[-8:], b"QXINQXCC")

    def test_bad_sources_are_refused(self):
        for text in ["  VIs: QXIN\n", "list x\n", "list 1\n  VIs QXIN\n", "list 1\n  VIs: QXI\n",
                     "list 1\n  : QXIN\n", "list 1\n  VIs:\n"]:
            with self.subTest(text=text):
                with self.assertRaises(filefilters.SourceError):
                    filefilters.parse(text)

    def test_decode_refuses_trailing_bytes(self):
        with self.assertRaises(ValueError):
            filefilters.decode(filefilters.encode([("VIs", ["QXIN"])]) + b"\0")


if __name__ == "__main__":
    unittest.main()
