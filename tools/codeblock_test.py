"""Checks the code-block tool on small COFF objects built here byte by byte."""

import struct
import unittest

import codeblock


def coff(code, relocs, symbols, extra_sections=()):
    """An i386 COFF object: .text with code and relocs [(va, symbol index, type)], then the
    extra sections [(name, bytes)], symbols [(name, value, section number)]."""
    sections = [('.text', bytes(code), relocs)] + [(n, d, []) for n, d in extra_sections]
    nsec = len(sections)
    at = 20 + 40 * nsec
    headers, bodies = b'', b''
    for name, data, rel in sections:
        raw = at + len(bodies)
        bodies += data
        relptr = at + len(bodies)
        bodies += b''.join(struct.pack('<IIH', *r) for r in rel)
        headers += name.encode().ljust(8, b'\0') + struct.pack(
            '<IIIIIIHHI', 0, 0, len(data), raw, relptr if rel else 0, 0, len(rel), 0, 0)
    symptr = at + len(bodies)
    strings = b''
    syms = b''
    for name, value, sec in symbols:
        raw = name.encode()
        if len(raw) <= 8:
            field = raw.ljust(8, b'\0')
        else:
            field = struct.pack('<II', 0, 4 + len(strings))
            strings += raw + b'\0'
        syms += field + struct.pack('<IhHBB', value, sec, 0x20, 2, 0)
    head = struct.pack('<HHIIIHH', 0x14C, nsec, 0, symptr, len(symbols), 0, 0)
    return head + headers + bodies + syms + struct.pack('<I', 4 + len(strings)) + strings


# qx_dispatch at 0: call rel32 <entry 18>; mov ecx, imm32 <entry 769>; mov eax, [slice]; ret
CODE = bytes([0xE8, 0, 0, 0, 0, 0xB9, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3])
SYMS = [('_qx_dispatch', 0, 1), ('_qxrt_18_StrLen', 0, 0), ('_qxrt_769_EnqueueRunQ', 0, 0),
        ('_qxrt_slice', 0, 0)]
RELOCS = [(1, 1, 0x14), (6, 2, 0x06), (11, 3, 0x06)]


class Build(unittest.TestCase):
    def test_good_object(self):
        block = codeblock.build(coff(CODE, RELOCS, SYMS))
        self.assertEqual(block[0], 0xE9)
        self.assertEqual(struct.unpack_from('<i', block, 1)[0], 20 - 5)
        self.assertEqual(block[5:12], bytes(7))
        self.assertEqual(block[16:20], b'i386')
        self.assertEqual(block[20:36], CODE)
        off = struct.unpack_from('<I', block, 12)[0]
        self.assertEqual(off % 4, 0)
        pairs = struct.unpack_from('<IiIiIiI', block, off)
        self.assertEqual(pairs, (21, 18, 26, 769, 31, -2, 0))
        self.assertEqual(len(block), off + 28)

    def test_refusals(self):
        cases = [
            ('static data', coff(CODE, [(11, 1, 0x06)], [SYMS[0], ('_counter', 0, 2)],
                                 [('.data', bytes(4))]), 'static data'),
            ('library call', coff(CODE, [(1, 1, 0x14)], [SYMS[0], ('_memcpy', 0, 0)]), 'library call'),
            ('entry address outside a move', coff(CODE, [(11, 1, 0x06)], SYMS[:2]), 'moved into a register'),
            ('relative entry outside a call', coff(CODE, [(6, 1, 0x14)], SYMS[:2]), 'outside a call'),
            ('own absolute address', coff(CODE, [(6, 0, 0x06)], SYMS[:1]), 'code itself'),
            ('index past the table', coff(CODE, [(1, 1, 0x14)], [SYMS[0], ('_qxrt_1633_X', 0, 0)]),
             'not a routine-table entry'),
            ('no dispatch entry', coff(CODE, [], [('_other', 0, 1)]), 'no dispatch entry'),
            ('addend on a run-time address', coff(CODE[:11] + b'\x04\0\0\0' + CODE[15:],
                                                  [(11, 1, 0x06)], [SYMS[0], SYMS[3]]), 'offset'),
            ('not i386', b'\x64\x86' + coff(CODE, [], SYMS[:1])[2:], 'not an i386'),
            ('truncated', coff(CODE, RELOCS, SYMS)[:30], 'truncated'),
        ]
        for label, obj, message in cases:
            with self.subTest(label):
                with self.assertRaises(codeblock.CodeBlockError) as cm:
                    codeblock.build(obj)
                self.assertIn(message, str(cm.exception))


if __name__ == '__main__':
    unittest.main()
