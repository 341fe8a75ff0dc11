"""Checks the routine-table generator on the project's table and on corrupted copies of it."""

import os
import unittest

import rttable

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, '..', 'qxsource', 'rttable.txt')


def absent_list():
    """The entries without a routine, as the routine-table list gives them."""
    text = ('95, 107-108, 128, 158-159, 210, 257, 289-290, 305-306, 323, 359, 361, 367, 388-416, '
            '419, 424, 436-444, 466-513, 524-616, 627-652, 659-667, 670, 673-690, 693-694, 724, '
            '726, 737-762, 764-767, 843-844, 847-852, 854, 858, 864-865, 870-874, 888-891, 894, '
            '896, 900, 918, 928, 933-934, 946-955, 972-974, 977-980, 982-983, 985, 997-998, '
            '1010-1017, 1019-1024, 1029, 1041-1045, 1048-1049, 1054-1055, 1064-1067, 1080-1081, '
            '1085, 1087-1089, 1091-1092, 1094-1097, 1199, 1299, 1446, 1451-1452, 1455-1456, '
            '1469-1471, 1474, 1477-1482, 1544, 1587, 1595-1610, 1612-1615, 1620-1632')
    out = set()
    for item in text.split(','):
        lo, _, hi = item.strip().partition('-')
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


class ProjectTable(unittest.TestCase):
    def setUp(self):
        with open(TABLE, encoding='ascii') as f:
            self.text = f.read()
        self.rows = rttable.parse(self.text)

    def test_absent_rows_are_exactly_the_list(self):
        absent = {r[0] for r in self.rows if r[3] == 'absent'}
        self.assertEqual(len(absent), 427)
        self.assertEqual(absent, absent_list())

    def test_attribute_bytes(self):
        want = {317: 6, 319: 5, 1085: 4}
        for lo, hi in ((626, 628), (637, 651), (946, 955), (1064, 1067)):
            want.update((i, 4) for i in range(lo, hi + 1))
        want.update((i, 8) for i in (773, 776, 778, 780, 783, 784, 788))
        want.update((i, 9) for i in range(1477, 1483))
        self.assertEqual({r[0]: r[4] for r in self.rows if r[4]}, want)

    def test_generated_assembly_points_unbound_rows_at_the_stub(self):
        lines = rttable.assembly(self.rows).splitlines()
        first = lines.index('_QXRTTable:') + 1
        longs = lines[first:first + 1634]
        for index, routine, _src, status, _b in self.rows:
            target = routine if status == 'provided' else 'NonExistentRoutine'
            self.assertEqual(longs[index].split()[1], '_' + target)
        self.assertEqual(longs[1633].split(), ['.long', '0'])

    def corrupt(self, index, column, value):
        lines = self.text.splitlines()
        for n, line in enumerate(lines):
            fields = line.split()
            if fields and fields[0] == str(index):
                fields[column] = value
                lines[n] = ' '.join(fields)
                return '\n'.join(lines)
        raise AssertionError(index)

    def test_corruptions_are_refused(self):
        cases = [
            ('index out of order', self.corrupt(5, 0, '6'), 'out of order'),
            ('unknown status', self.corrupt(18, 3, 'done'), 'status'),
            ('absent row with a routine', self.corrupt(95, 1, 'Foo'), 'absent rows'),
            ('stub on a bound row', self.corrupt(18, 1, 'NonExistentRoutine'), 'absent rows'),
            ('bound twice', self.corrupt(19, 1, 'StrLen'), 'already bound'),
            ('not an identifier', self.corrupt(18, 1, 'Str-Len'), 'identifier'),
            ('bad source', self.corrupt(18, 2, 'ansi'), 'source'),
            ('byte too large', self.corrupt(18, 4, '256'), 'attribute byte'),
            ('missing column', self.corrupt(18, 4, ''), 'columns'),
            ('one entry short', self.text.rsplit('\n1632 ', 1)[0], 'entries'),
            ('one entry too many', self.text + '\n1633 X qxsource/gencode pending 0\n', 'more than'),
        ]
        for label, text, message in cases:
            with self.subTest(label):
                with self.assertRaises(rttable.TableError) as cm:
                    rttable.parse(text)
                self.assertIn(message, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
