import struct
import unittest

import templates


class TemplatesTest(unittest.TestCase):
    def test_generated_files_are_current(self):
        with open(templates.OUTPUT) as f:
            self.assertEqual(f.read(), templates.description())
        with open(templates.BAD_OUTPUT) as f:
            self.assertEqual(f.read(), templates.bad_description())

    def test_stored_sizes_pin_the_layouts(self):
        labl = templates.encode({"kind": "Labl", "rect": [0, 0, 16, 40], "text": "ab"})
        self.assertEqual(len(labl), 62)
        self.assertEqual(labl[52], 1)                       # a one-byte font PStr
        self.assertEqual(struct.unpack(">I", labl[56:60])[0], 2)
        ddo = templates.encode({"kind": "DDOD", "parts": [{"class": 9, "style": 1}] * 2})
        self.assertEqual(len(ddo), 28)
        self.assertEqual(struct.unpack(">h", ddo[10:12])[0], 2)
        self.assertEqual(len(templates.encode({"kind": "DDOD", "parts": [{"class": 9, "style": 1}] * 4})), 44)
        item = {"rect": [0, 0, 1, 1], "pict": 9}
        self.assertEqual(len(templates.encode({"kind": "BCos", "items": [item] * 2})), 64)
        self.assertEqual(len(templates.encode({"kind": "BCos", "items": [item] * 4})), 112)
        self.assertEqual(len(templates.encode({"kind": "SNUM", "rep": 10})), 20)

    def test_corruptions_lie_about_their_counts(self):
        rows = {rid: data for _, rid, data, _ in templates.corruptions()}
        self.assertEqual(len(rows[9001]), 28)
        self.assertEqual(struct.unpack(">h", rows[9001][10:12])[0], 3)
        self.assertEqual(struct.unpack(">I", rows[9002][28:32])[0], 1000)
        self.assertEqual(struct.unpack(">i", rows[9003][12:16])[0], -1)
        self.assertGreater(rows[9004][52], len(rows[9004]) - 52)

    def test_every_authored_style_is_there(self):
        ids = {(t["kind"], t["id"]) for _, s in templates.load_sources() for t in s["templates"]}
        for need in [("Labl", 128), ("Labl", 133), ("DDOD", 3130), ("SNUM", 3000), ("DDOD", 3010),
                     ("DDOD", 3020), ("DDOD", 3030), ("SLBX", 3040), ("DDOD", 3050),
                     ("Cosm", 1), ("MCos", 2), ("BCos", 3), ("MLbl", 4), ("MLbl", 5)]:
            self.assertIn(need, ids)


if __name__ == "__main__":
    unittest.main()
