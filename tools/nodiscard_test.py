"""The error rule of the headers: every function declared in mgsource/ or qxsource/ headers that
returns an MgErr is [[nodiscard]], except the disposers, which report misuse themselves and whose
result callers may drop; no disposer call is cast to void anywhere in the tree."""
import os
import re
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, ".."))
HEADER_DIRS = ("mgsource", "qxsource")
SOURCE_DIRS = ("mgsource", "qxsource", "tests", "bench")

# The disposers: they free what they are given and report a bad handle, pointer or path
# through the failure routines, so their result is theirs to act on, not the caller's.
DISPOSERS = frozenset({
    "AZDisposeHandle",
    "AZDisposePtr",
    "DZDisposeHandle",
    "DZDisposePtr",
    "FDisposePath",
})

NODISCARD = "[[nodiscard]]"
# A function declaration returning MgErr: the type, an optional class qualification, the name
# and its opening parenthesis (variables, casts and function-pointer types do not match).
DECL = re.compile(r"\bMgErr\s+(?:\w+::)*(\w+)\s*\(")
# Where the words that belong to a declaration begin.
BOUNDARY = re.compile(r"[;{}]|\b(?:public|private|protected)\s*:(?!:)|^\s*#.*$", re.M)


def strip_comments(text):
    """The text with comments and string literals blanked, lines kept."""
    out = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    out = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', out)
    return re.sub(r"//[^\n]*", "", out)


def declarations(text):
    """(name, line, has [[nodiscard]]) for every MgErr-returning declaration of the text."""
    code = strip_comments(text)
    found = []
    for m in DECL.finditer(code):
        start = 0
        for b in BOUNDARY.finditer(code, 0, m.start()):
            start = b.end()
        prefix = code[start:m.start()]
        # A call or an expression before the type (return, =, a cast) is no declaration.
        if re.search(r"[=()]|\breturn\b", prefix):
            continue
        found.append((m.group(1), code.count("\n", 0, m.start()) + 1, NODISCARD in prefix))
    return found


def problems(name, text):
    """What the rule finds wrong in one header."""
    out = []
    for fn, line, marked in declarations(text):
        if fn in DISPOSERS and marked:
            out.append(f"{name}:{line}: {fn} is a disposer and carries {NODISCARD}")
        elif fn not in DISPOSERS and not marked:
            out.append(f"{name}:{line}: {fn} returns MgErr without {NODISCARD}")
    return out


def tree_files(dirs, endings):
    for d in dirs:
        for root, _, files in os.walk(os.path.join(TOP, d)):
            for f in sorted(files):
                if f.endswith(endings):
                    yield os.path.join(root, f)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


VOID_CAST = re.compile(r"\(void\)\s*(" + "|".join(sorted(DISPOSERS)) + r")\s*\(")


class RuleTest(unittest.TestCase):
    """The scanner itself, on small headers."""

    CASES = [
        # (what, header text, expected problems as (name, line))
        ("marked", "[[nodiscard]] MgErr A(int x);", []),
        ("unmarked", "MgErr A(int x);", [("A", 1)]),
        ("marked on the line before", "[[nodiscard]]\nMgErr A(\n  int x);", []),
        ("in a C block", 'extern "C" {\n[[nodiscard]] MgErr A();\nMgErr B();\n}', [("B", 3)]),
        ("class members", "class C {\n public:\n  [[nodiscard]] MgErr A();\n  MgErr B() { return 0; }\n};",
         [("B", 4)]),
        ("inline with qualifiers", "[[nodiscard]] static inline MgErr A() { return 0; }\ninline MgErr B();",
         [("B", 2)]),
        ("out-of-class definition", "inline MgErr C::A() { return 0; }", [("A", 1)]),
        ("disposer unmarked", "MgErr AZDisposeHandle(Handle h);", []),
        ("disposer marked", "[[nodiscard]] MgErr FDisposePath(Path p);", [("FDisposePath", 1)]),
        ("function-pointer types", "using P = MgErr (*)(int);\ntypedef MgErr (*Q)(int);\nMgErr (*gHook)(int);", []),
        ("variables and calls", "inline int F() {\n  MgErr e = G();\n  return MgErr(e);\n}", []),
        ("the try macro", "#define MG_TRY(x) if (MgErr e = (x); e != 0) return e", []),
        ("comments and strings", "// MgErr A();\n/* MgErr B(); */\nconst char* s = \"MgErr C(\";", []),
        ("access label without a colon pair", "struct S {\n private:\n  MgErr A();\n};", [("A", 3)]),
    ]

    def test_cases(self):
        for what, text, expected in self.CASES:
            with self.subTest(what):
                got = [(fn, line) for fn, line, marked in declarations(text)
                       if (fn in DISPOSERS) == marked]
                self.assertEqual(got, expected)

    def test_void_cast_of_a_disposer(self):
        self.assertTrue(VOID_CAST.search("if (p) (void)FDisposePath(p);"))
        self.assertTrue(VOID_CAST.search("(void) AZDisposeHandle (h);"))
        self.assertFalse(VOID_CAST.search("(void)AZDisposeHandleLater(h);"))
        self.assertFalse(VOID_CAST.search("(void)RCloseFile(r);"))


class TreeTest(unittest.TestCase):
    """The rule over the tree's headers and sources."""

    def test_headers_follow_the_rule(self):
        found = []
        for path in tree_files(HEADER_DIRS, (".h",)):
            found += problems(os.path.relpath(path, TOP), read(path))
        self.assertEqual(found, [], "\n".join(found))

    def test_every_disposer_is_declared(self):
        names = set()
        for path in tree_files(HEADER_DIRS, (".h",)):
            names |= {fn for fn, _, _ in declarations(read(path))}
        self.assertEqual(sorted(DISPOSERS - names), [])

    def test_no_disposer_call_is_cast_to_void(self):
        found = []
        for path in tree_files(SOURCE_DIRS, (".h", ".cpp", ".inc")):
            text = strip_comments(read(path))
            for m in VOID_CAST.finditer(text):
                found.append(f"{os.path.relpath(path, TOP)}:{text.count(chr(10), 0, m.start()) + 1}")
        self.assertEqual(found, [], "\n".join(found))


if __name__ == "__main__":
    unittest.main()
