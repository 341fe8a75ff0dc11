#!/usr/bin/env python3
"""Turns an i386 COFF object file made by the cross compiler into a 'VICD' code block.

    codeblock.py OBJECT.o OUT.vicd [--c-array NAME OUT.inc]

The block is the object's .text section behind the 20-byte header (a jump to the dispatch
entry `qx_dispatch`, zeros, the offset of the relocation list, the tag "i386"), followed by the
relocation list: pairs {site offset, index} ending in a zero word, all little-endian.

What the object may refer to (see tools/qxcode.h):
- `qxrt_<index>_<name>`: routine-table entry <index>. As the operand of a call or jump
  (rel32 after 0xE8/0xE9) or as the constant of a move into a register (imm32 after
  0xB8..0xBF); the fix-up tells the two apart by that byte.
- `qxrt_slice` (-2, the slice word), `QXRTTable` (-4), `qxrt_current` (-5, the kernel's
  current-element variable), `qxrt_globals` (-6, RunTimeGlobals): absolute addresses.
- Its own code, through relative calls and jumps only.
Anything else (static data, other sections, absolute addresses of its own code, library
calls) is refused with a message naming the site, since the run-time could not bind it.
"""
import re
import struct
import sys

HEADER = 20
REL_I386_DIR32 = 0x06
REL_I386_REL32 = 0x14
SPECIAL = {'qxrt_slice': -2, 'QXRTTable': -4, 'qxrt_current': -5, 'qxrt_globals': -6}
ENTRY = 'qx_dispatch'
ENTRY_RE = re.compile(r'qxrt_(\d+)_\w+$')


class CodeBlockError(Exception):
    pass


def parse_coff(data):
    if len(data) < 20:
        raise CodeBlockError('not a COFF object: too short')
    machine, nsec, _stamp, symptr, nsym, opt, _chars = struct.unpack_from('<HHIIIHH', data, 0)
    if machine != 0x14C:
        raise CodeBlockError('not an i386 COFF object (machine 0x%x)' % machine)
    strtab = symptr + 18 * nsym
    if strtab + 4 > len(data) or 20 + opt + 40 * nsec > len(data):
        raise CodeBlockError('truncated COFF object')

    def string(off):
        end = data.index(b'\0', strtab + off)
        return data[strtab + off:end].decode('ascii')

    sections = []
    for k in range(nsec):
        at = 20 + opt + 40 * k
        raw_name = data[at:at + 8]
        name = raw_name.rstrip(b'\0').decode('ascii')
        if name.startswith('/'):
            name = string(int(name[1:]))
        size, rawptr, relptr, nrel = struct.unpack_from('<IIIxxxxH', data, at + 16)
        relocs = []
        for r in range(nrel):
            va, sym, typ = struct.unpack_from('<IIH', data, relptr + 10 * r)
            relocs.append((va, sym, typ))
        body = data[rawptr:rawptr + size] if rawptr else bytes(size)
        sections.append({'name': name, 'data': bytearray(body), 'relocs': relocs})
    symbols = {}
    k = 0
    while k < nsym:
        at = symptr + 18 * k
        raw = data[at:at + 8]
        if raw[:4] == b'\0\0\0\0':
            name = string(struct.unpack_from('<I', raw, 4)[0])
        else:
            name = raw.rstrip(b'\0').decode('ascii')
        value, secnum, _typ, _cls, naux = struct.unpack_from('<IhHBB', data, at + 8)
        symbols[k] = (name[1:] if name.startswith('_') else name, value, secnum)
        k += 1 + naux
    return sections, symbols


def build(data):
    """Returns the code block's bytes for the object file's bytes."""
    sections, symbols = parse_coff(data)
    texts = [i for i, s in enumerate(sections) if s['name'] == '.text']
    if len(texts) != 1:
        raise CodeBlockError('expected one .text section, found %d' % len(texts))
    tnum = texts[0] + 1
    text = sections[texts[0]]
    code = text['data']
    entry = [v for (n, v, sec) in symbols.values() if n == ENTRY and sec == tnum]
    if not entry:
        raise CodeBlockError('no dispatch entry: define %s in the code' % ENTRY)
    pairs = []
    for va, symidx, typ in text['relocs']:
        if symidx not in symbols:
            raise CodeBlockError('site 0x%x: relocation against an unknown symbol' % va)
        name, value, secnum = symbols[symidx]
        site = HEADER + va
        if va + 4 > len(code):
            raise CodeBlockError('site 0x%x: outside the code' % va)
        addend = struct.unpack_from('<i', code, va)[0]
        before = code[va - 1] if va > 0 else None
        where = 'site 0x%x (%s)' % (va, name)
        if secnum == tnum:
            if typ != REL_I386_REL32:
                raise CodeBlockError('%s: absolute address of the code itself; '
                                     'compute it relative to the program counter' % where)
            struct.pack_into('<i', code, va, value + addend - (va + 4))
            continue
        if secnum > 0:
            raise CodeBlockError('%s: reference to the code\'s own static data in section %s'
                                 % (where, sections[secnum - 1]['name']))
        if addend != 0:
            raise CodeBlockError('%s: an offset from a run-time address cannot be bound' % where)
        if name in SPECIAL:
            if typ != REL_I386_DIR32:
                raise CodeBlockError('%s: run-time variables are reached by address only' % where)
            pairs.append((site, SPECIAL[name]))
            continue
        m = ENTRY_RE.match(name)
        if not m or int(m.group(1)) > 1632:
            raise CodeBlockError('%s: not a routine-table entry (a library call?)' % where)
        index = int(m.group(1))
        if typ == REL_I386_REL32:
            if before not in (0xE8, 0xE9):
                raise CodeBlockError('%s: a relative routine address outside a call or jump' % where)
        elif typ == REL_I386_DIR32:
            if before is None or before & 0xF8 != 0xB8:
                raise CodeBlockError('%s: a routine address must be moved into a register '
                                     '(QXRT_ADDR)' % where)
        else:
            raise CodeBlockError('%s: relocation type 0x%x' % (where, typ))
        pairs.append((site, index))
    block = bytearray(HEADER)
    block[0] = 0xE9
    struct.pack_into('<i', block, 1, HEADER + entry[0] - 5)
    block[16:20] = b'i386'
    block += code
    while len(block) % 4:
        block.append(0x90)
    struct.pack_into('<I', block, 12, len(block))
    for site, index in pairs:
        block += struct.pack('<Ii', site, index)
    block += struct.pack('<I', 0)
    return bytes(block)


def c_array(name, block):
    lines = ['// Generated by tools/codeblock.py: do not edit.',
             'static const unsigned char %s[%d] = {' % (name, len(block))]
    for k in range(0, len(block), 16):
        lines.append('    ' + ', '.join('0x%02x' % b for b in block[k:k + 16]) + ',')
    lines += ['};', '']
    return '\n'.join(lines)


def main(argv):
    if len(argv) not in (3, 6) or (len(argv) == 6 and argv[3] != '--c-array'):
        sys.stderr.write('usage: codeblock.py OBJECT.o OUT.vicd [--c-array NAME OUT.inc]\n')
        return 2
    try:
        with open(argv[1], 'rb') as f:
            block = build(f.read())
    except (CodeBlockError, OSError, struct.error, ValueError) as e:
        sys.stderr.write('%s: %s\n' % (argv[1], e))
        return 1
    with open(argv[2], 'wb') as f:
        f.write(block)
    if len(argv) == 6:
        with open(argv[5], 'w', encoding='ascii', newline='\n') as f:
            f.write(c_array(argv[4], block))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
