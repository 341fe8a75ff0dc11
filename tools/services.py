#!/usr/bin/env python3
"""The services table: every operation that one subsystem's description lists as taken from
another, with the Part that defines it and the source file that holds it.

    services.py [--docs DIR] [--out docs/services.md]   writes the table
    services.py --check                                  checks docs/services.md against the tree

DIR holds the system's description files; by default the directory under /work/shared whose
Markdown files hold services lists. Each file of Parts opens with its lists of services (numbered
0.N), one bullet per operation or record; a name in backticks at the head of a bullet or of a
sentence, or a run of such names joined by commas and "and", is an operation. The sources are
indexed by definition (functions, assembly labels, records, types, constants, variables), not
by mention, so a name that is only declared or called is not found.
"""

import argparse
import collections
import glob
import os
import re
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
TABLE = os.path.join(TOP, 'docs', 'services.md')
SOURCE_DIRS = ('mgsource', 'qxsource')

# Operations that the code holds under another name: listed name -> name found. Each line says
# why; most are names given only in a services list, where the subsystem's own description (which
# holds) names the thing otherwise, or records and flags that a list names as a whole.
ALIASES = {
    # Functions that the subsystem's own description names otherwise.
    'AttrIsValidForArray': 'AttrFormatFitsType',  # the attribute code's format-against-type test
    'BlinkPanelHeap': 'VIPanelBlinks',  # (VI) -> whether the panel's blinking objects changed
    'RunVIAndWait': 'AbortVIAndWait',  # the run command's stop of one VI, waiting for its end
    'RunOwningVIAndWait': 'AbortTopCallerAndWait',  # the same for the top-level VI that runs it
    'SetVIWaitFlag': 'SetVIRunContinuous',  # sets running continuously (0x400)
    'ClearVIWaitFlag': 'ClearVIRunContinuous',
    'ExecNoOp': 'ExecNullHook',  # the empty routine of the execution layer
    'IsKindOf': 'IsKindOfClass',  # class test following the parent ids
    'OFindEnclosingArray': 'FindEnclosingArray',
    # The state panel's tests of the same two bits of the panel's top object (0x20000, 0x40000),
    # which its own description names after the Front Panel's out-of-range marks they are.
    'VIIsRetrieving': 'PanelRangeError',
    'VIIsRetrievalEdit': 'PanelRangeErrorHold',
    'PartIdStaysOperable': 'PartOperableForTracking',  # the part ids 15, 17-19, 26, 34-40, ...
    'ColorPopupStep': 'CMenuPopupForPath',  # the transaction step that pops the colour menu up
    'CosmGetPicture': 'CosmGetFillColor',  # the colour a decoration shows behind text
    'SetGraphCursorColor': 'SetCursorColor',
    'SetBusyCursor': 'SetCursorForObject',  # the busy cursor with its delay, one routine
    'TextToCRLF': 'TextEOLToCRLF',
    'GetPanelWindowRect': 'KeepPanelOnScreen',  # keeps a panel window on screen, 60-pixel margins
    'GetStatePanelSize': 'GetStatePanelRect',  # the state panel's band of a VI window
    'InitRunTimeMenus': 'InitPopupMenus',  # the run-time's menus, colour menu and item table
    'InitPatternPens': 'InitStandardPens',  # the stipple and dither pens among the standard pens
    'LMSetItemData': 'LMSetSubmenu',  # attaches a submenu (or the colour menu) to an item
    'MGetItemValue': 'MGetItemData',  # (menu, item, buffer, capacity)
    'MGetMenuColors': 'MGetMenuWords',  # the four colour and style words of a menu
    'MSetMenuColors': 'MSetMenuWords',
    'MSetMenuFlag': 'MSetMenuMinWidth',  # (menu, width word)
    'PMPurgeStaleIcons': 'PMPurgeIcons',
    'MenuColors': 'MSysColors',  # the menu colours the menu manager keeps
    'FileInfoRec': 'FileInfo',
    'FindGraphCursorAt': 'HitTestGraphCursors',  # the nearest cursor within 5 pixels and its line
    # The value-drawing routines that the blink methods hand to BlinkValue.
    'BoolDrawValue': 'BoolDrawContents',
    'NumDrawValue': 'StdNumDrawContents',
    'StringDrawValue': 'StringDrawContents',
    'PathDrawValue': 'PathDrawContents',
    'SlideDrawValue': 'SlideBlinkDraw',
    'ColorRampDrawValue': 'ColorRampDrawContents',
    'RingDrawValue': 'RingDrawContents',
    'TrackTimeout': 'TrackTimeoutMs',  # the tracking interval of the key "trackTimeout"
    'Table': 'kClassTable',  # the class record, by its class id
    'CtlReinitToDefault': 'CtlDefaultValue',  # with makeDefault 0: the default into the value
    'GetHScrollBarRect': 'GetBottomBarRect',  # the VI window's bands: the horizontal scroll bar
    'GetVScrollColumnRect': 'GetRightBarRect',  # and the vertical scroll-bar column
    'DragIterSelect': 'DragIterSetList',  # (iterator, list): the list to iterate, recounted
    'PanelObjectTextHandle': 'GetPanelUpdateRgn',  # the Front Panel's free area, rebuilt when stale
    'VIServerPrintOp': 'VIServerPanelImage',  # the printing Part's own name for the operation
    'RedrawIntensityGraph': 'RedrawIntensityAfterAttr',  # (heap, graph, request, full, hidden, deferred)
    'TextSetAsCodes': 'TSetTextEscaped',  # the label Part's name: backslash-code form, selection kept
    'LMTrackPopup': 'MPopUp',  # pop-up list menus are tracked by the menu manager's pop-up
    'HiddenRunTimeWindow': 'RunTimePortWindow',  # the hidden port window "Closed" of start-up
    # Flags, tables and values that a list names as a whole, found as the variable or constant
    # that holds them.
    'FontTableMismatch': 'kTextErrMismatch',  # the font manager's mismatch bit of gTextLastErr
    'BuiltinPictRecords': 'PictCodeTable',  # the 372 built-in picture records
    'RunTimeMenuTable': 'gRunTimeMenuTable',  # beside it gRunTimeMenuKinds, both 4000 bytes
    'StartupComplete': 'gStartupComplete',
    'MainFrameWindow': 'gMainFrame',
    'ProgramEntryState': 'gProgramName',  # with gInstance and gIsNT, the program entry's facts
    'FontTable': 'FontEntry',  # the font table's entries (TFontEntry)
    'PenTable': 'PenEntry',
    'MouseTransaction': 'gCurrTrack',  # the current mouse transaction
    'PartEventMarker': 'gInPartMessage',
    'TypeDefEventLock': 'gTypeDefContext',
    'ObjEventRecord': 'ObjEvent',
    'Front Panel': 'kClassFrontPanel',  # class records, by their class ids
    'FrontPanelDataController': 'kClassDataController',
    'Graph/Chart': 'kClassGraphChart',
    'Slide': 'kClassSlide',  # named with the built-in descriptors of the attribute levels
    'Knob': 'kClassKnob',
    'gAppFont': 'StandardFontNumbers',  # the application font is entry kStdAppFont
    'TypeCode': 'kTDVoid',  # the type codes, kTDVoid and the constants after it
    'PanelObjectHeader': 'PanelObjHeader',
    'PanelObjFields': 'PanelObjHeader',  # the class records' fields follow this header
    'VIDatalogRecord': 'VILogRecord',
    'PictData': 'PictRec',
    'ChartKind': 'GraphKindIsChart',  # the kind word's chart range, kinds 101 to 199
    'GraphKind': 'kGraphKindOffset',  # the i16 kind word and the kind constants beside it
    'ScalePart': 'kPartScale',
    'UnitLabelPart': 'kPartUnitLabel',
    'GraphScaleParts': 'kPartXScale',  # with kPartYScale and the unit labels 71 to 73
    'BlinkColors': 'kPrefBlinkFG',  # with kPrefBlinkBG, read by BlinkForeColor
    'ObjOperateRecord': 'ObjReply',  # part id, ordinal, point and the operate words of a step
    'ObjBaseWord': 'ObjBlock',  # its link word: the numbering base when stored, the ObjID once loaded
    'PressedPart': 'gCurrTrack',  # its heap, object and word name the part being pressed
    'PrintDrawFlag': 'gFPBackgroundMode',  # kFPBackExtent (2) while a panel draws for printing
    'StdColorTables': 'RunTimeColorMap',  # kMap4BitColors and kMap8BitColors, read at start-up
    'SysFaceColor': 'MSysColors',  # its buttonFace, taken with the system colours at start-up
    'WindowManagerState': 'gHostModalLoop',  # with gMainFrame, gIsNT and the current port's globals
    # Configuration keys: the preference slot each is read into.
    'blinkSpeed': 'kPrefBlinkSpeed',
    'blinkFG': 'kPrefBlinkFG',
    'blinkBG': 'kPrefBlinkBG',
    'hour24': 'kPrefHour24',
    'dateDayFirst': 'kTokDateDayFirst',  # read into the support manager's date-and-time settings
    'yearFirst': 'kTokYearFirst',
    'offscreenUpdates': 'kPrefOffscreenUpdates',
    'scrollingStripCharts': 'kPrefScrollingStripCharts',
}

# Listed operations that the toolchain's C library provides (no routine of our own): name -> header.
LIBRARY = {
    'floor': 'math.h',
}

# Listed operations that are not built, with what they need (none now). A row without a source
# fails the check unless it is here, and a name here that the tree defines fails it too.
NOT_BUILT = {}


# ---- the description files ----

BACKTICK = re.compile(r'`([^`]+)`')
PART_HEAD = re.compile(r'^# Part (\d+)\.(\d+):')


def read_parts(path):
    """[(part number 'M.N', [lines])] of one description file, in order."""
    out, cur = [], None
    with open(path, encoding='utf-8') as f:
        for line in f.read().split('\n'):
            m = PART_HEAD.match(line)
            if m or line.startswith('# '):
                cur = None
                if m:
                    cur = (m.group(1) + '.' + m.group(2), [])
                    out.append(cur)
            elif cur:
                cur[1].append(line)
    return out


def bullets(lines):
    """The text of each top-level bullet, continuation lines joined."""
    out, b = [], None
    for line in lines:
        if line.startswith('- '):
            if b is not None:
                out.append(b)
            b = line[2:]
        elif line.startswith('  ') and b is not None:
            b += ' ' + line.strip()
        else:
            if b is not None:
                out.append(b)
            b = None
    if b is not None:
        out.append(b)
    return out


def _skip_paren(s, i):
    depth = 0
    while i < len(s):
        if s[i] == '(':
            depth += 1
        elif s[i] == ')':
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


_JOIN = re.compile(r'\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?\s*(?:,|,?\s+and|,?\s+or|/)\s*(?:\d+\s+)?')
_START = re.compile(r'(?:^|[.;:]\s|^[^`]{0,40}:\s)(?:\d+\s+)?$')
# a sentence that opens with a few words before a list: "The value-drawing routines `A`, `B`"
_PHRASE_START = re.compile(r'(?:^|\.\s)(?:[A-Z][\w-]*)(?:\s[\w-]+){0,3}\s$')


def defined_names(bullet):
    """The names a bullet lists as operations: runs of backticked names outside parentheses
    that open the bullet or a sentence and are followed by their arguments, a colon, an
    arrow or the end of the sentence. A name followed by "(Part ...)" is a reference."""
    tokens, depth, i = [], 0, 0
    while i < len(bullet):
        c = bullet[i]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif c == '`':
            j = bullet.find('`', i + 1)
            if j < 0:
                break
            if depth == 0:
                tokens.append((i, j + 1, bullet[i + 1:j]))
            i = j
        i += 1
    runs, cur = [], []
    for start, end, name in tokens:
        if cur and _JOIN.fullmatch(bullet[cur[-1][1]:start]):
            cur.append((start, end, name))
            continue
        if cur:
            runs.append(cur)
        before = bullet[:start]
        cur = [(start, end, name)] if _START.search(before) or _PHRASE_START.search(before) else []
    if cur:
        runs.append(cur)
    out = []
    for run in runs:
        if not _START.search(bullet[:run[0][0]]) and len(run) < 2:
            continue  # after an opening phrase only a list counts
        rest = bullet[run[-1][1]:].lstrip(' ')
        if rest.startswith('(') and re.match(r'\(Parts?\b', rest):
            continue
        if rest.startswith('('):
            rest = rest[_skip_paren(rest, 0):].lstrip(' ')
        # a run of two or more names is a list of operations whatever follows it
        if len(run) > 1 or rest == '' or rest[0] in ':;.,' or rest.startswith(('->', '\u2192', 'as ', '(')):
            out.extend(name for _, _, name in run)
    return out


def default_docs():
    for d in sorted(glob.glob('/work/shared/*/')):
        for path in sorted(glob.glob(os.path.join(d, '*.md'))):
            with open(path, encoding='utf-8', errors='replace') as f:
                if re.search(r'^# Part 0\.\d+:', f.read(), re.M):
                    return d.rstrip('/')
    return None


def read_docs(docs):
    """(listed, defined, mentioned): listed maps each name of a services list to the lists
    that hold it ('0.N' with the subsystems of the file, e.g. '0.5 (1-3)'); defined and
    mentioned map a name to the other Parts that define or mention it."""
    listed = collections.OrderedDict()
    defined, mentioned = collections.defaultdict(list), collections.defaultdict(list)
    for path in sorted(glob.glob(os.path.join(docs, '*.md'))):  # files without Parts add nothing
        parts = read_parts(path)
        majors = sorted({int(p.split('.')[0]) for p, _ in parts if not p.startswith('0.')})
        if not majors:
            continue
        own = '%d-%d' % (majors[0], majors[-1]) if len(majors) > 1 else str(majors[0])
        for part, lines in parts:
            for b in bullets(lines):
                for name in defined_names(b):
                    if part.startswith('0.'):
                        where = '%s (%s)' % (part, own)
                        listed.setdefault(name, [])
                        if where not in listed[name]:
                            listed[name].append(where)
                    elif part not in defined[name]:
                        defined[name].append(part)
            if not part.startswith('0.'):
                for name in set(BACKTICK.findall('\n'.join(lines))):
                    if part not in mentioned[name]:
                        mentioned[name].append(part)
    return listed, defined, mentioned


def defining_part(name, lists, defined, mentioned):
    """The Part that gives a name: of the subsystem whose services list holds it, one that
    defines it, else one that mentions it; then any Part that defines or mentions it; else None."""
    subsystems = [w.split('.')[1].split(' ')[0] for w in lists]
    pools = (defined.get(name, []), mentioned.get(name, []))
    for pool in pools:
        for p in pool:
            if p.split('.')[0] in subsystems:
                return p
    for pool in pools:
        if pool:
            return pool[0]
    return None


# ---- the sources ----

_FUNC = re.compile(r'^(?![ \t#/}])(?!(?:return|else|case|default|goto)\b)[^\n;{}()=]*?\b(~?[A-Za-z_]\w*)\s*\(', re.M)
_TYPE = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(?:\[\[\w+\]\]\s+)?'
                   r'(?:[A-Z][A-Z0-9_]+\s+)?([A-Za-z_]\w*)\b[^;{]*\{', re.M)
_TYPEDEF = re.compile(r'^typedef\b[^;]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;', re.M)
_TYPEDEF_FN = re.compile(r'^typedef\b[^;]*?\(\s*\*\s*([A-Za-z_]\w*)\s*\)', re.M)
_USING = re.compile(r'^using\s+([A-Za-z_]\w*)\s*=', re.M)
_DEFINE = re.compile(r'^#\s*define\s+([A-Za-z_]\w*)', re.M)
_GLOBAL = re.compile(r'^(?!(?:return|extern|typedef|using|namespace|template|struct|class|enum|union)\b)'
                     r'(?:(?:static|inline|constexpr|constinit|const|volatile|thread_local)\s+)*'
                     r'[A-Za-z_][\w:<>,]*(?:\s*[\*&]+\s*|\s+)(?:(?:const|volatile)\s*\*?\s*)*'
                     r'([A-Za-z_]\w*)\s*(?:\[[^\]\n]*\])*\s*(?:=|;|\{|,)', re.M)
_MORE_GLOBALS = re.compile(r',\s*\**\s*([A-Za-z_]\w*)\s*(?:\[[^\]\n]*\])*\s*(?==|;|,)')
_MACRO_DEF = re.compile(r'^[A-Z][A-Z0-9_]*\(\s*([A-Za-z_]\w*)\s*,', re.M)
_ENUM = re.compile(r'\benum\b(?:\s+class)?\s*\w*\s*(?::\s*[\w:]+\s*)?\{([^}]*)\}', re.S)
_ASM_LABEL = re.compile(r'^_?([A-Za-z_]\w*):', re.M)


def _strip(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(?:[^"\\\n]|\\.)*"', '""', text)


def _has_body(text, paren):
    depth, i = 0, paren
    while i < len(text):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                break
        i += 1
    j = i + 1
    while j < len(text) and text[j] not in '{;=':
        j += 1
    return j < len(text) and text[j] == '{'


def _local_spans(text):
    """(start, end) of the anonymous namespaces of a stripped source."""
    spans = []
    for m in re.finditer(r'^namespace\s*\{', text, re.M):
        depth, i = 0, m.end() - 1
        while i < len(text):
            if text[i] == '{':
                depth += 1
            elif text[i] == '}':
                depth -= 1
                if depth == 0:
                    break
            i += 1
        spans.append((m.start(), i))
    return spans


def index_sources(top=TOP, local=None):
    """name -> [source file relative to the top], the files that define it with external
    linkage, in order, or those that define it locally when none does. Local definitions
    (inside an anonymous namespace or static) also go to the dictionary `local` when one is
    given: helpers that share a name with an operation."""
    ix = collections.defaultdict(list)
    if local is None:
        local = {}

    def add(name, rel, at=None, spans=(), text=''):
        hidden = at is not None and (any(a <= at < b for a, b in spans) or text.startswith('static', at))
        target = local.setdefault(name, []) if hidden else ix[name]
        if rel not in target:
            target.append(rel)

    for d in SOURCE_DIRS:
        for path in sorted(glob.glob(os.path.join(top, d, '*'))):
            rel = os.path.relpath(path, top).replace(os.sep, '/')
            ext = os.path.splitext(path)[1]
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            if ext == '.S':
                text = re.sub(r'#[^\n]*', '', text)
                for m in _ASM_LABEL.finditer(text):
                    add(m.group(1), rel)
                for macro in re.findall(r'^\s*\.macro\s+(\w+)', text, re.M):  # SENDER name, number
                    for m in re.finditer(r'^\s*' + macro + r'\s+(\w+)', text, re.M):
                        add(m.group(1), rel)
                continue
            if ext not in ('.cpp', '.h', '.inc'):
                continue
            text = _strip(text)
            spans = _local_spans(text)
            for m in _FUNC.finditer(text):
                if _has_body(text, m.end() - 1):
                    add(m.group(1), rel, m.start(), spans, text)
            for rx in (_TYPE, _TYPEDEF, _TYPEDEF_FN, _USING, _DEFINE, _MACRO_DEF):
                for m in rx.finditer(text):
                    add(m.group(1), rel, m.start(), spans, text)
            for m in _GLOBAL.finditer(text):
                add(m.group(1), rel, m.start(), spans, text)
                line_end = text.find('\n', m.end())
                for more in _MORE_GLOBALS.finditer(text[m.end() - 1:line_end]):
                    add(more.group(1), rel, m.start(), spans, text)
            for m in _ENUM.finditer(text):
                for item in m.group(1).split(','):
                    item = item.strip().split('=')[0].strip()
                    if re.fullmatch(r'[A-Za-z_]\w*', item):
                        add(item, rel, m.start(), spans, text)
    for name, files in local.items():  # a name defined only locally is found there
        if not ix.get(name):
            ix[name] = list(files)
    return ix


def resolve(name, ix):
    """(name found, [sources]) for a listed name; sources empty when the tree lacks it."""
    if name in LIBRARY:
        return name, ['the C library (%s)' % LIBRARY[name]]
    found = ALIASES.get(name, name)
    return found, ix.get(found, [])


# ---- the table ----

HEADER = """# Services table

Every operation, value and record that the description of one group of subsystems lists as taken
from another, one row each, with the Part that defines it and the source that holds it. Made by
`tools/services.py` from the description files and the sources; `tools/services_test.py` checks
it against the tree. "Listed in" names the services lists (numbered 0.N, with the subsystems whose
description holds the list); "as" gives the name the code uses where it differs.

| Operation | Part | Source | Listed in |
|---|---|---|---|
"""


def make_rows(docs, ix):
    listed, defined, mentioned = read_docs(docs)
    rows = []
    for name, lists in listed.items():
        found, sources = resolve(name, ix)
        part = defining_part(name, lists, defined, mentioned)
        if part is None and found != name:
            part = defining_part(found, lists, defined, mentioned)
        rows.append((name, part or lists[0].split(' ')[0], found, sources, lists))
    rows.sort(key=lambda r: r[0].lower())
    return rows


def format_row(name, part, found, sources, lists):
    if sources:
        where = ', '.join(sources) + ('' if found == name else ' as `%s`' % found)
    else:
        where = 'not built'
    return '| `%s` | %s | %s | %s |' % (name, part, where, ', '.join(lists))


def write_table(rows, path=TABLE):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(HEADER)
        for r in rows:
            f.write(format_row(*r) + '\n')


ROW = re.compile(r'^\| `([^`]+)` \| ([\d.]+) \| (.*?) \| (.*) \|$')


def read_table(path=TABLE):
    """[(name, part, source text, lists text)] of the written table."""
    out = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = ROW.match(line.rstrip('\n'))
            if m:
                out.append(m.groups())
    return out


def check(rows, ix):
    """The faults of a written table against the tree: rows without a source that are not known
    to be unbuilt, sources that no longer define the name, and unbuilt names now defined."""
    faults = []
    for name, _, where, _ in rows:
        found, sources = resolve(name, ix)
        if where == 'not built':
            if sources:
                faults.append('%s: listed as not built, but %s defines %s' % (name, sources[0], found))
            elif name not in NOT_BUILT:
                faults.append('%s: no source holds it' % name)
            continue
        listed = [s.strip() for s in where.split(' as ')[0].split(',')]
        if not sources:
            faults.append('%s: %s no longer defines %s' % (name, where, found))
        elif listed != sources:
            faults.append('%s: the table gives %s, the tree %s' % (name, ', '.join(listed), ', '.join(sources)))
    for name in NOT_BUILT:
        if name not in {r[0] for r in rows}:
            faults.append('%s: in the not-built list but in no services list' % name)
    return faults


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--docs', default=default_docs())
    ap.add_argument('--out', default=TABLE)
    ap.add_argument('--check', action='store_true')
    args = ap.parse_args(argv)
    local = {}
    ix = index_sources(local=local)
    if args.check:
        faults = check(read_table(args.out), ix)
        for f in faults:
            print(f, file=sys.stderr)
        return 1 if faults else 0
    if not args.docs:
        print('no description files found; give --docs', file=sys.stderr)
        return 2
    rows = make_rows(args.docs, ix)
    write_table(rows, args.out)
    missing = [r[0] for r in rows if not r[3]]
    for name, _, found, sources, _ in rows:
        others = [f for f in local.get(found, []) if f not in sources]
        if sources and others:
            print('%s: also a local helper of that name in %s' % (found, ', '.join(others)))
    print('%d rows, %d without a source%s' % (len(rows), len(missing), ': ' + ' '.join(missing) if missing else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
