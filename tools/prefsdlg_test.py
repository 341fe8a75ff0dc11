"""The preferences dialog's source and what the generator makes of it."""

import json
import os
import struct
import tempfile
import unittest

import prefsdlg
import vibuild

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "resources", "prefs.json")
OUTPUT = os.path.join(HERE, "..", "resources", "prefs.rdesc")


class PrefsDialogTest(unittest.TestCase):
    def setUp(self):
        with open(SOURCE) as f:
            self.desc = json.load(f)

    def test_the_committed_description_is_what_the_generator_writes(self):
        with open(OUTPUT) as f:
            self.assertEqual(f.read(), prefsdlg.description(SOURCE))

    def test_the_scrap_holds_every_item_and_walks_to_its_length(self):
        sc = prefsdlg.scrap(self.desc)
        self.assertEqual(len(sc["objects"]), 105)
        data = vibuild.panel_scrap(sc)
        # Header (32 bytes), the title padded to 4, the object count, the objects by their sizes,
        # then the two counted lists end it exactly.
        pos = 32
        title_len = data[pos]
        pos += (1 + title_len + 3) // 4 * 4
        (count,) = struct.unpack_from(">i", data, pos)
        pos += 4
        self.assertEqual(count, 105)
        for _ in range(count):
            (size,) = struct.unpack_from(">I", data, pos)
            self.assertGreater(size, 4)
            pos += size
        for _ in range(2):
            (n,) = struct.unpack_from(">i", data, pos)
            pos += 4 + 4 * n
        self.assertEqual(pos, len(data))

    def test_help_has_one_text_per_item(self):
        help_data = vibuild.dialog_help(prefsdlg.scrap(self.desc))
        (count,) = struct.unpack_from(">I", help_data, 0)
        self.assertEqual(count, 105)

    def test_the_ring_texts_are_the_pages(self):
        rows = {r["n"]: r for r in self.desc["items"]}
        self.assertEqual(rows[3]["items"], ["Paths", "Performance and Disk", "Front Panel", "Block Diagram",
                                            "Debugging", "Colors", "Fonts", "Printing", "History",
                                            "Time and Date", "Miscellaneous "])
        self.assertEqual(rows[9]["items"][0::2], ["<vilib>", "<topvi>", "<foundvi>"])

    def test_rows_out_of_order_or_of_an_unknown_kind_are_refused(self):
        for change in ({"n": 7}, {"kind": "slider"}):
            desc = json.loads(json.dumps(self.desc))
            desc["items"][5].update(change)
            with self.subTest(change=change), self.assertRaises(vibuild.BuildError):
                prefsdlg.scrap(desc)


if __name__ == "__main__":
    unittest.main()
