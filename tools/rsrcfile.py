#!/usr/bin/env python3
r"""Resource-file writer and reader, and the executable packer, for fixtures and the build.

Written from the file format, independently of the run-time's own reader and writer, so that a
test of the run-time's reader does not restate it.

Layout written (big-endian throughout): the 32-byte header; the data records from offset 32
(u32 length, the bytes, zero padding to a multiple of 4); the map straight after the last
record: a copy of the header, reserved, refnum, attributes, type-list offset (52), name-list
offset, the type list (count - 1, then 12-byte entries in first-added order), the 20-byte
references of every type sorted by id, and the names as length-byte strings.

Use as a module (ResourceFile, pack_executable, str_list, ext_list, path_list, compile_text)
or from the command line:
  rsrcfile.py dump FILE
  rsrcfile.py pack EXE RSRC OUT [--flags N]    (an earlier carried file of EXE is replaced)
  rsrcfile.py compile OUT DESC...               (descriptions, see below)
  rsrcfile.py compile-dir OUT DIR               (DIR/*.rdesc and DIR/strings/<id>.txt)
  rsrcfile.py cinc OUT.inc NAME=DESC...         (each compiled file as a C++ byte array;
                                                NAME=packed:DESC carries it in a small host
                                                file with the application trailer)

Description text: '#' at the start of a token begins a comment; tokens are words, "double-quoted text"
(escapes \n \r \t \\ \" \xHH) or 'single-quoted' four-character codes such as 'STR '.
  file TYPE CREATOR                 the file's type and creator (default APPL QRVX)
  resource TYPE ID [name "N"] [attrs N]
    ...items...
  end
Items of a resource, appended in order (numbers are big-endian):
  u8|u16|u32|i8|i16|i32 N...        numbers (decimal, 0x hex, or negative)
  code TYPE                         a four-character code
  text "T"                          the bytes of the text
  pstr "T"                          a length-byte string
  hex "00ff 10"                     bytes in hexadecimal (blanks allowed)
  zeros N / align N                 N zero bytes / zero bytes up to a multiple of N
  include PATH                      the bytes of a file (relative to the description)
A string list ('STR#') is made of the items
  str "T"                           one entry
  strfile PATH                      the entries of a string-list source (below)
and an extension list ('EXTL') of the items
  ext TYPE EXT                      one entry
which do not mix with the other items. A string-list source holds an optional first line
"#name <resource name>" and then one entry per line, line n holding entry n.
"""

import os
import struct
import sys

HEADER_SIZE = 32
MAP_FIXED_SIZE = 52
TYPE_ENTRY_SIZE = 12
REF_SIZE = 20
ATTR_CHANGED = 2
ATTR_PROTECTED = 8
TRAILER_SIZE = 20
TRAILER_VERSION = 2


def fourcc(code):
    b = code.encode("latin-1") if isinstance(code, str) else bytes(code)
    if len(b) != 4:
        raise ValueError("a four-character code needs four characters: %r" % (code,))
    return b


def pstr(text):
    b = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    if len(b) > 255:
        raise ValueError("a length-byte string holds at most 255 characters")
    return bytes([len(b)]) + b


class Resource:
    def __init__(self, rtype, rid, data, name=None, attrs=0):
        self.type = fourcc(rtype)
        self.id = rid
        self.data = bytes(data)
        self.name = name
        self.attrs = attrs


class ResourceFile:
    def __init__(self, file_type="APPL", creator="QRVX"):
        self.file_type = fourcc(file_type)
        self.creator = fourcc(creator)
        self.resources = []

    def add(self, rtype, rid, data, name=None, attrs=0, duplicate=False):
        """duplicate: a second resource of the type and id (fixtures of damaged files only)."""
        r = Resource(rtype, rid, data, name, attrs)
        for old in self.resources:
            if old.type == r.type and old.id == rid and not duplicate:
                raise ValueError("duplicate resource %r %d" % (r.type, rid))
        self.resources.append(r)
        return r

    def get(self, rtype, rid):
        t = fourcc(rtype)
        for r in self.resources:
            if r.type == t and r.id == rid:
                return r
        return None

    def to_bytes(self):
        types = []
        for r in self.resources:
            if r.type not in types:
                types.append(r.type)
        data = bytearray()
        offsets = {}
        for r in self.resources:
            offsets[id(r)] = len(data)
            data += struct.pack(">I", len(r.data)) + r.data
            data += b"\0" * (-len(r.data) % 4)
        names = bytearray()
        name_offsets = {}
        for r in self.resources:
            if r.name is not None:
                name_offsets[id(r)] = len(names)
                names += pstr(r.name)
        data_size = len(data)
        map_body = bytearray()
        refs = bytearray()
        if types:
            type_list = bytearray(struct.pack(">i", len(types) - 1))
            ref_base = 4 + TYPE_ENTRY_SIZE * len(types)
            for t in types:
                of_type = sorted((r for r in self.resources if r.type == t), key=lambda r: r.id)
                type_list += t + struct.pack(">iI", len(of_type) - 1, ref_base + len(refs))
                for r in of_type:
                    refs += struct.pack(">iiIII", r.id, name_offsets.get(id(r), -1), r.attrs,
                                        offsets[id(r)], 0)
            map_body = type_list + refs
        map_size = MAP_FIXED_SIZE + len(map_body) + len(names)
        name_list_offset = MAP_FIXED_SIZE + len(map_body) if names else 0
        if not self.resources:
            header = self._header(HEADER_SIZE, 0, HEADER_SIZE, 0)
            return header
        map_offset = HEADER_SIZE + data_size
        header = self._header(map_offset, map_size, HEADER_SIZE, data_size)
        rmap = header + struct.pack(">IIIII", 0, 0, 0, MAP_FIXED_SIZE, name_list_offset)
        rmap += map_body + names
        assert len(rmap) == map_size
        return header + bytes(data) + rmap

    def _header(self, map_offset, map_size, data_offset, data_size):
        return (b"RSRC\r\n" + struct.pack(">H", 3) + self.file_type + self.creator +
                struct.pack(">IIII", map_offset, map_size, data_offset, data_size))

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.to_bytes())

    @staticmethod
    def from_bytes(blob, base=None):
        """Reads a resource file, or one carried at the end of a host file."""
        if base is None:
            base = 0 if _valid_header(blob, 0) else _carried_offset(blob)
        if not _valid_header(blob, base):
            raise ValueError("not a resource file")
        file_type, creator, map_off, map_size, data_off, data_size = struct.unpack_from(
            ">4s4sIIII", blob, base + 8)
        rf = ResourceFile(file_type, creator)
        if map_size == 0:
            return rf
        m = base + map_off
        if map_off + map_size > len(blob) - base or map_size < MAP_FIXED_SIZE:
            raise ValueError("map outside the file")
        type_list_off, name_list_off = struct.unpack_from(">II", blob, m + 44)
        if map_size == MAP_FIXED_SIZE:
            return rf
        tl = m + type_list_off
        (ntypes,) = struct.unpack_from(">i", blob, tl)
        for i in range(ntypes + 1):
            rtype, nrefs, ref_off = struct.unpack_from(">4siI", blob, tl + 4 + i * TYPE_ENTRY_SIZE)
            for k in range(nrefs + 1):
                rid, name_off, attrs, doff, _ = struct.unpack_from(
                    ">iiIII", blob, tl + ref_off + k * REF_SIZE)
                rec = base + data_off + doff
                (n,) = struct.unpack_from(">I", blob, rec)
                name = None
                if name_off != -1:
                    p = m + name_list_off + name_off
                    name = blob[p + 1:p + 1 + blob[p]].decode("latin-1")
                rf.resources.append(Resource(rtype, rid, blob[rec + 4:rec + 4 + n], name, attrs))
        return rf


def _valid_header(blob, at):
    if at < 0 or len(blob) - at < HEADER_SIZE or blob[at:at + 4] != b"RSRC":
        return False
    crlf = blob[at + 4:at + 6] == b"\r\n"
    (version,) = struct.unpack_from(">H", blob, at + 6)
    return version == 2 or (version >= 3 and crlf)


def _carried_offset(blob):
    if len(blob) < 4:
        return -1
    (off,) = struct.unpack_from("<I", blob, len(blob) - 4)
    return off


def app_trailer(rsrc_offset, flags=1):
    return b"APPB" + struct.pack("<IIII", TRAILER_VERSION, 0, flags, rsrc_offset)


def strip_carried(exe_bytes):
    """The executable without a resource file carried after it through an application trailer."""
    exe = bytes(exe_bytes)
    if len(exe) >= TRAILER_SIZE and exe[-TRAILER_SIZE:-TRAILER_SIZE + 4] == b"APPB":
        version, _, _, off = struct.unpack("<IIII", exe[-16:])
        if version == TRAILER_VERSION and off <= len(exe) - TRAILER_SIZE and _valid_header(exe, off):
            return exe[:off]
    return exe


def pack_executable(exe_bytes, rsrc_bytes, flags=1):
    """The executable image, the resource file after it, then the 20-byte application trailer."""
    exe = strip_carried(exe_bytes)
    return exe + bytes(rsrc_bytes) + app_trailer(len(exe), flags)


def str_list(strings):
    """'STR#': u16 count, then the length-byte strings."""
    return struct.pack(">H", len(strings)) + b"".join(pstr(s) for s in strings)


def ext_list(entries):
    """'EXTL': u32 count, then (file type, extension of up to 4 characters, zero padded)."""
    out = bytearray(struct.pack(">I", len(entries)))
    for ftype, ext in entries:
        e = ext.encode("latin-1")
        if len(e) > 4:
            raise ValueError("an extension has at most 4 characters")
        out += fourcc(ftype) + e + b"\0" * (4 - len(e))
    return bytes(out)


def path_list(flat_paths):
    """'PTH#': u32 count, then "PTH0", u32 length L, the L bytes, zero padded to 4."""
    out = bytearray(struct.pack(">I", len(flat_paths)))
    for p in flat_paths:
        out += b"PTH0" + struct.pack(">I", len(p)) + p + b"\0" * (-len(p) % 4)
    return bytes(out)


class DescriptionError(ValueError):
    pass


_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'"}


def _tokens(line, where):
    out = []
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if c in " \t\r":
            i += 1
        elif c == "#":
            break
        elif c == '"':
            i += 1
            buf = []
            while True:
                if i >= n:
                    raise DescriptionError("%s: unterminated text" % where)
                c = line[i]
                if c == '"':
                    i += 1
                    break
                if c == "\\":
                    if i + 1 >= n:
                        raise DescriptionError("%s: lone backslash" % where)
                    e = line[i + 1]
                    if e == "x":
                        try:
                            buf.append(chr(int(line[i + 2:i + 4], 16)))
                        except ValueError:
                            raise DescriptionError("%s: bad \\x escape" % where)
                        i += 4
                        continue
                    if e not in _ESCAPES:
                        raise DescriptionError("%s: unknown escape \\%s" % (where, e))
                    buf.append(_ESCAPES[e])
                    i += 2
                    continue
                buf.append(c)
                i += 1
            out.append(("text", "".join(buf)))
        elif c == "'":
            j = line.find("'", i + 1)
            if j < 0:
                raise DescriptionError("%s: unterminated code" % where)
            out.append(("code", line[i + 1:j]))
            i = j + 1
        else:
            j = i
            while j < n and line[j] not in " \t\r\"'":
                j += 1
            out.append(("word", line[i:j]))
            i = j
    return out


def _encode(text, where):
    try:
        return text.encode("cp1252")
    except UnicodeEncodeError:
        raise DescriptionError("%s: text not in the Windows Latin-1 code page" % where)


def _code(tok, where):
    kind, v = tok
    b = _encode(v, where)
    if len(b) != 4:
        raise DescriptionError("%s: a four-character code needs four characters: %r" % (where, v))
    return b


def _number(tok, where):
    kind, v = tok
    if kind != "word":
        raise DescriptionError("%s: number expected" % where)
    try:
        return int(v, 0)
    except ValueError:
        raise DescriptionError("%s: bad number %r" % (where, v))


def read_string_list(path):
    """Name and entries of a string-list source: optional '#name' line, one entry per line."""
    with open(path, "r", encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    name = None
    if lines and lines[0].startswith("#name "):
        name = lines.pop(0)[len("#name "):]
    entries = []
    for k, s in enumerate(lines, 1):
        b = _encode(s.rstrip("\r"), "%s:%d" % (path, k))
        if len(b) > 255:
            raise DescriptionError("%s:%d: entry longer than 255 characters" % (path, k))
        entries.append(b)
    return name, entries


_FORMATS = {"u8": ">B", "u16": ">H", "u32": ">I", "i8": ">b", "i16": ">h", "i32": ">i"}


def compile_text(text, base_dir=".", rf=None, source="<description>"):
    """Adds the resources of a description to rf (a new ResourceFile when None) and returns it."""
    rf = rf if rf is not None else ResourceFile()
    cur = None
    for lineno, line in enumerate(text.split("\n"), 1):
        where = "%s:%d" % (source, lineno)
        toks = _tokens(line, where)
        if not toks:
            continue
        kw = toks[0][1] if toks[0][0] == "word" else None
        args = toks[1:]
        if cur is None:
            if kw == "file" and len(args) == 2:
                rf.file_type, rf.creator = _code(args[0], where), _code(args[1], where)
            elif kw == "resource" and len(args) >= 2:
                cur = {"type": _code(args[0], where), "id": _number(args[1], where), "name": None,
                       "attrs": 0, "data": bytearray(), "strs": None, "exts": None, "where": where}
                if not -0x80000000 <= cur["id"] <= 0x7FFFFFFF:
                    raise DescriptionError("%s: id out of range" % where)
                rest = args[2:]
                while rest:
                    if rest[0] == ("word", "name") and len(rest) >= 2 and rest[1][0] == "text":
                        cur["name"] = _encode(rest[1][1], where)
                        if len(cur["name"]) > 255:
                            raise DescriptionError("%s: name longer than 255 characters" % where)
                    elif rest[0] == ("word", "attrs") and len(rest) >= 2:
                        cur["attrs"] = _number(rest[1], where)
                    else:
                        raise DescriptionError("%s: unexpected %r" % (where, rest[0][1]))
                    rest = rest[2:]
            else:
                raise DescriptionError("%s: 'file' or 'resource' expected" % where)
            continue
        data = cur["data"]
        if kw == "end" and not args:
            if cur["strs"] is not None and (cur["exts"] is not None or data):
                raise DescriptionError("%s: string entries mixed with other data" % cur["where"])
            if cur["exts"] is not None and data:
                raise DescriptionError("%s: extension entries mixed with other data" % cur["where"])
            if cur["strs"] is not None:
                if len(cur["strs"]) > 0xFFFF:
                    raise DescriptionError("%s: too many strings" % cur["where"])
                body = struct.pack(">H", len(cur["strs"])) + b"".join(
                    bytes([len(s)]) + s for s in cur["strs"])
            elif cur["exts"] is not None:
                body = struct.pack(">I", len(cur["exts"])) + b"".join(cur["exts"])
            else:
                body = bytes(data)
            try:
                rf.add(cur["type"], cur["id"], body, cur["name"], cur["attrs"])
            except ValueError as e:
                raise DescriptionError("%s: %s" % (cur["where"], e))
            cur = None
        elif kw in _FORMATS and args:
            for a in args:
                v = _number(a, where)
                try:
                    data += struct.pack(_FORMATS[kw], v)
                except struct.error:
                    raise DescriptionError("%s: %d does not fit %s" % (where, v, kw))
        elif kw == "code" and len(args) == 1:
            data += _code(args[0], where)
        elif kw == "text" and len(args) == 1 and args[0][0] == "text":
            data += _encode(args[0][1], where)
        elif kw == "pstr" and len(args) == 1 and args[0][0] == "text":
            b = _encode(args[0][1], where)
            if len(b) > 255:
                raise DescriptionError("%s: pstr longer than 255 characters" % where)
            data += bytes([len(b)]) + b
        elif kw == "hex" and args:
            digits = "".join(a[1] for a in args).replace(" ", "")
            try:
                data += bytes.fromhex(digits)
            except ValueError:
                raise DescriptionError("%s: bad hexadecimal" % where)
        elif kw == "zeros" and len(args) == 1:
            data += b"\0" * _number(args[0], where)
        elif kw == "align" and len(args) == 1:
            n = _number(args[0], where)
            if n <= 0:
                raise DescriptionError("%s: bad alignment" % where)
            data += b"\0" * (-len(data) % n)
        elif kw == "include" and len(args) == 1:
            with open(os.path.join(base_dir, args[0][1]), "rb") as f:
                data += f.read()
        elif kw == "str" and len(args) == 1 and args[0][0] == "text":
            b = _encode(args[0][1], where)
            if len(b) > 255:
                raise DescriptionError("%s: entry longer than 255 characters" % where)
            cur["strs"] = (cur["strs"] or []) + [b]
        elif kw == "strfile" and len(args) == 1:
            _, entries = read_string_list(os.path.join(base_dir, args[0][1]))
            cur["strs"] = (cur["strs"] or []) + entries
        elif kw == "ext" and len(args) == 2:
            e = _encode(args[1][1], where)
            if len(e) > 4:
                raise DescriptionError("%s: an extension has at most 4 characters" % where)
            cur["exts"] = (cur["exts"] or []) + [_code(args[0], where) + e + b"\0" * (4 - len(e))]
        else:
            raise DescriptionError("%s: unknown item %r" % (where, toks[0][1]))
    if cur is not None:
        raise DescriptionError("%s: resource without 'end'" % cur["where"])
    return rf


def compile_files(paths, rf=None):
    rf = rf if rf is not None else ResourceFile()
    for p in paths:
        with open(p, "r", encoding="utf-8") as f:
            compile_text(f.read(), os.path.dirname(p) or ".", rf, p)
    return rf


def compile_dir(top):
    """The run-time's resources: every DIR/*.rdesc, then every DIR/strings/<id>.txt as 'STR#' id."""
    descs = sorted(os.path.join(top, n) for n in os.listdir(top) if n.endswith(".rdesc"))
    rf = compile_files(descs)
    sdir = os.path.join(top, "strings")
    lists = []
    if os.path.isdir(sdir):
        for n in os.listdir(sdir):
            stem, ext = os.path.splitext(n)
            if ext == ".txt":
                try:
                    lists.append((int(stem), n))
                except ValueError:
                    raise DescriptionError("%s: a string-list source is named by its id" % n)
    for list_id, n in sorted(lists):
        name, entries = read_string_list(os.path.join(sdir, n))
        body = struct.pack(">H", len(entries)) + b"".join(bytes([len(s)]) + s for s in entries)
        try:
            rf.add("STR#", list_id, body, name)
        except ValueError as e:
            raise DescriptionError("%s: %s" % (n, e))
    return rf


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _main(argv):
    if len(argv) >= 2 and argv[0] == "dump":
        with open(argv[1], "rb") as f:
            rf = ResourceFile.from_bytes(f.read())
        print("type %s creator %s" % (rf.file_type.decode("latin-1"), rf.creator.decode("latin-1")))
        for r in rf.resources:
            print("%s %6d %6d bytes attrs 0x%x%s" % (r.type.decode("latin-1"), r.id, len(r.data),
                                                    r.attrs, " name %r" % r.name if r.name else ""))
        return 0
    if len(argv) >= 4 and argv[0] == "pack":
        flags = 1
        if "--flags" in argv:
            flags = int(argv[argv.index("--flags") + 1], 0)
        with open(argv[1], "rb") as f:
            exe = f.read()
        with open(argv[2], "rb") as f:
            rsrc = f.read()
        with open(argv[3], "wb") as f:
            f.write(pack_executable(exe, rsrc, flags))
        return 0
    try:
        if len(argv) >= 3 and argv[0] == "compile":
            _write(argv[1], compile_files(argv[2:]).to_bytes())
            return 0
        if len(argv) == 3 and argv[0] == "compile-dir":
            _write(argv[1], compile_dir(argv[2]).to_bytes())
            return 0
        if len(argv) >= 3 and argv[0] == "cinc":
            out = ["// Generated by tools/rsrcfile.py from resource descriptions; do not edit.\n"]
            for arg in argv[2:]:
                name, _, desc = arg.partition("=")
                packed = desc.startswith("packed:")
                blob = compile_files([desc[len("packed:"):] if packed else desc]).to_bytes()
                if packed:
                    blob = pack_executable(b"MZ" + bytes(range(98)), blob, 1)
                out.append("static const unsigned char %s[%d] = {\n" % (name, len(blob)))
                for i in range(0, len(blob), 16):
                    out.append("  " + ", ".join("0x%02x" % b for b in blob[i:i + 16]) + ",\n")
                out.append("};\n")
            _write(argv[1], "".join(out).encode("ascii"))
            return 0
    except DescriptionError as e:
        print("rsrcfile.py: %s" % e, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
