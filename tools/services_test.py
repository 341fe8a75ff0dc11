"""Checks the services table against the tree, and the list reader and source index it is made with."""

import os
import tempfile
import unittest
from unittest import mock

import services


class TableAgainstTheTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ix = services.index_sources()
        cls.rows = services.read_table()

    def test_every_row_has_a_source_that_defines_it(self):
        self.assertGreater(len(self.rows), 1000)
        self.assertEqual(services.check(self.rows, self.ix), [])

    def test_the_table_is_current_with_the_lists(self):
        docs = services.default_docs()
        if docs is None:
            self.skipTest('the description files are not on this machine')
        made = [services.format_row(*r) for r in services.make_rows(docs, self.ix)]
        with open(services.TABLE, encoding='utf-8') as f:
            written = [line.rstrip('\n') for line in f if line.startswith('| `')]
        self.assertEqual(written, made, 'docs/services.md is stale: run tools/services.py')

    def test_aliases_name_what_the_tree_defines(self):
        for name, found in services.ALIASES.items():
            with self.subTest(name=name):
                self.assertTrue(self.ix.get(found), '%s -> %s is defined nowhere' % (name, found))


class Faults(unittest.TestCase):
    ix = {'Present': ['qxsource/a.cpp']}

    def test_rows_that_the_check_refuses(self):
        cases = [
            # (row, fault expected)
            (('Present', '1.1', 'qxsource/a.cpp', '0.1 (4-6)'), None),
            (('Present', '1.1', 'qxsource/b.cpp', '0.1 (4-6)'), 'the table gives qxsource/b.cpp'),
            (('Gone', '1.1', 'qxsource/a.cpp', '0.1 (4-6)'), 'no longer defines'),
            (('Unknown', '1.1', 'not built', '0.1 (4-6)'), 'no source holds it'),
        ]
        for row, fault in cases:
            with self.subTest(row=row[0], where=row[2]):
                faults = [f for f in services.check([row], self.ix) if f.startswith(row[0] + ':')]
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1)
                    self.assertIn(fault, faults[0])

    def test_a_name_listed_as_not_built_that_the_tree_now_defines(self):
        name = 'SomeLaterRoutine'
        with mock.patch.dict(services.NOT_BUILT, {name: 'what it needs'}):
            faults = services.check([(name, '1.1', 'not built', '0.1 (4-6)')], {name: ['qxsource/x.cpp']})
        self.assertTrue(any('listed as not built, but qxsource/x.cpp' in f for f in faults), faults)


class ListReader(unittest.TestCase):
    def test_names_a_bullet_lists(self):
        cases = [
            ('`TMgrInit`: no arguments; starts the text manager. Called once by `RunTimeInit` (Part 9.x).',
             ['TMgrInit']),
            ('`AZNewHandle` (u32 size) -> `Handle` or 0; `AZNewHandleClear` (u32 size): the same.',
             ['AZNewHandle', 'AZNewHandleClear']),
            ('`WShow`, `WHide`, `WSendClose` (posts event 15), `WIsShown`: as their names say.',
             ['WShow', 'WHide', 'WSendClose', 'WIsShown']),
            ('`SetVIWaitFlag` (VI) and `ClearVIWaitFlag` (VI): set or clear running continuously.',
             ['SetVIWaitFlag', 'ClearVIWaitFlag']),
            ('`MSetItemValue`: (menu, item, value). `MGetItemValue`: (menu, item, address, size).',
             ['MSetItemValue', 'MGetItemValue']),
            ('C-string helpers: `StrLen` (string) -> length; `StrCpy` (destination, source).',
             ['StrLen', 'StrCpy']),
            ('`OGetData` as the type manager uses it: (heap, object) -> an offset.', ['OGetData']),
            ('`DrawProcTable`: the procedures in slot order: 0 `DGetDepth`, 1 `DIsBlackWhite`, 2 `DFlush`.',
             ['DrawProcTable', 'DGetDepth', 'DIsBlackWhite', 'DFlush']),
            ('`DlgListSelect`, `DlgDrawItem` and the other list functions edit a list.',
             ['DlgListSelect', 'DlgDrawItem']),
            ('`ODraw` (heap): draws. The value-drawing routines `BoolDrawValue`, `NumDrawValue` (heap) draw.',
             ['ODraw', 'BoolDrawValue', 'NumDrawValue']),
            ('`FindAt` (heap, point) \u2192 the index. It calls `Other` first.', ['FindAt']),
            # references, not operations: a name that a sentence goes on about, one inside
            # parentheses, one followed by the Part that defines it
            ('`StandardFontNumbers`: three words; `RunTimeInit` copies them into `RunTimeState`.',
             ['StandardFontNumbers']),
            ('`RectSet` (`Rect`*, left, top) and `LongRectSet` (`LongRect`*): fill a rectangle.',
             ['RectSet', 'LongRectSet']),
            ('`ResolvePathShortcuts`: (path); `FPathToNative` (Part 9.y) calls it last.',
             ['ResolvePathShortcuts']),
        ]
        for text, want in cases:
            with self.subTest(text=text[:30]):
                self.assertEqual(services.defined_names(text), want)

    def test_lists_and_the_parts_that_define_them(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'about.md'), 'w') as f:
                f.write('# About\n\n- `NoParts`: a file without Parts.\n')
            with open(os.path.join(d, 'one.md'), 'w') as f:
                head = '# Part %s: %s\n\n'
                f.write('# Overview\n\n- `NotAList`: outside every Part.\n\n' + head % ('0.12', 'Services') +
                        '**Interfaces**\n\n'
                        '- `DPaintRect`: (rectangle): fills it,\n  continued on a second line.\n'
                        '- `Other`: a name no Part of subsystem 12 defines.\n\n' + head % ('1.998', 'Memory') +
                        '- `Other` (x): defined here.\n\n' + head % ('12.997', 'Drawing') + '- `DPaintRect` (r): fills r.\n')
            listed, defined, mentioned = services.read_docs(d)
            self.assertEqual(list(listed), ['DPaintRect', 'Other'])
            self.assertEqual(listed['DPaintRect'], ['0.12 (1-12)'])
            self.assertEqual(services.defining_part('DPaintRect', listed['DPaintRect'], defined, mentioned),
                             '12.997')
            self.assertEqual(services.defining_part('Other', listed['Other'], defined, mentioned), '1.998')


class SourceIndex(unittest.TestCase):
    FILES = {
        'mgsource/a.h': ('struct MG_PACKED Rec {\n  int32 field;\n};\n'
                         'enum { kFirst = 1, kSecond };\n'
                         'constexpr int32 kLimit = 4;\n'
                         'int32 Declared(int32 x);\n'
                         'inline constexpr auto& Other = Defined;\n'),
        'mgsource/a.cpp': ('// int32 InComment(int32 x) {\n'
                           'int32 Defined(int32 x,\n               int32 y) {\n  return Called(x);\n}\n'
                           'Ptr gTable, gKinds;\n'
                           'const char* Text() { return "Quoted(1) {"; }\n'),
        'qxsource/d.S': ('        .macro  SENDER name, number\n        .endm\n'
                         '        SENDER  OEvent, 7\n_Label:\n'),
    }

    def test_definitions_and_what_is_not_one(self):
        with tempfile.TemporaryDirectory() as top:
            for rel, text in self.FILES.items():
                os.makedirs(os.path.join(top, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(top, rel), 'w') as f:
                    f.write(text)
            ix = services.index_sources(top)
        for name, where in [('Rec', 'mgsource/a.h'), ('kFirst', 'mgsource/a.h'), ('kSecond', 'mgsource/a.h'),
                            ('kLimit', 'mgsource/a.h'), ('Other', 'mgsource/a.h'), ('Defined', 'mgsource/a.cpp'),
                            ('gTable', 'mgsource/a.cpp'), ('gKinds', 'mgsource/a.cpp'), ('Text', 'mgsource/a.cpp'),
                            ('OEvent', 'qxsource/d.S'), ('Label', 'qxsource/d.S')]:
            with self.subTest(name=name):
                self.assertEqual(ix.get(name), [where])
        for name in ('Declared', 'Called', 'InComment', 'Quoted', 'field'):
            with self.subTest(name=name):
                self.assertNotIn(name, ix)


if __name__ == '__main__':
    unittest.main()
