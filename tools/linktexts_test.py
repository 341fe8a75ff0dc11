"""The load methods' built-in copy of their string lists (qxsource/linktexts.inc) matches
resources/strings/, and the entries they name are there."""
import os
import unittest

import strlist_inc

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(HERE, "..", "qxsource", "linktexts.inc")


class LinkTextsTest(unittest.TestCase):
    def test_committed_table_is_current(self):
        with open(COMMITTED, "r", encoding="ascii") as f:
            self.assertEqual(f.read(), strlist_inc.render([318, 15000, 11501]),
                             "run tools/strlist_inc.py qxsource/linktexts.inc 318 15000 11501")

    def test_entries(self):
        self.assertEqual(strlist_inc.read_list(318)[1], ["Loading:"])
        _, progress = strlist_inc.read_list(15000)
        self.assertEqual(progress[2], "Some subVIs or controls have not been loaded yet. "
                                      "Do you want to open %p without them?")
        self.assertEqual(progress[3:11], ["Yes", "No", "Continue Loading", "Ignore Control", "Ignore QXSB",
                                          "Ignore SubVI", "Ignore Library", "%ld Loaded"])
        _, prompts = strlist_inc.read_list(11501)
        self.assertEqual(prompts[26], "Select a library:")


if __name__ == "__main__":
    unittest.main()
