"""The loader's built-in copy of its string lists (qxsource/loadtexts.inc) matches
resources/strings/."""
import os
import unittest

import strlist_inc

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(HERE, "..", "qxsource", "loadtexts.inc")


class LoadTextsTest(unittest.TestCase):
    def test_committed_table_is_current(self):
        with open(COMMITTED, "r", encoding="ascii") as f:
            self.assertEqual(f.read(), strlist_inc.render([14547, 14545, 14560]),
                             "run tools/strlist_inc.py qxsource/loadtexts.inc 14547 14545 14560")

    def test_load_error_entries(self):
        _, entries = strlist_inc.read_list(14547)
        self.assertEqual(len(entries), 31)
        self.assertEqual(entries[0], "Quarvex load error code %ld: %p")
        self.assertEqual(entries[19], "Unused")
        self.assertEqual(entries[25], "This VI cannot be loaded because it contains objects not recognized by Quarvex.")
        self.assertEqual(entries[26:28], ["", ""])
        self.assertEqual(entries[30], "Could not register VI with data type manager.")


if __name__ == "__main__":
    unittest.main()
