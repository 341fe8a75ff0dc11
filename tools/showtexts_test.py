"""The built-in copy of the not-runnable texts (qxsource/showtexts.inc) matches
resources/strings/."""
import os
import unittest

import strlist_inc

HERE = os.path.dirname(os.path.abspath(__file__))
COMMITTED = os.path.join(HERE, "..", "qxsource", "showtexts.inc")


class ShowTextsTest(unittest.TestCase):
    def test_committed_table_is_current(self):
        with open(COMMITTED, "r", encoding="ascii") as f:
            self.assertEqual(f.read(), strlist_inc.render([14200]),
                             "run tools/strlist_inc.py qxsource/showtexts.inc 14200")

    def test_not_runnable_entries(self):
        _, entries = strlist_inc.read_list(14200)
        self.assertEqual(len(entries), 5)
        self.assertTrue(entries[1].startswith("A subVI is not executable."))
        self.assertIn("%lx", entries[4])


if __name__ == "__main__":
    unittest.main()
