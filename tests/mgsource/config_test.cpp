// Configuration file: file and section choice, the ten value kinds read from and written to real
// INI files, the long-value buffer, writing errors and the application trailer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "filemgr.h"
#include "memory.h"
#include "testkit.h"

namespace {

struct P {  // a PStr built from a C string
  uInt8 s[256];
  explicit P(const char* c) {
    size_t n = strlen(c);
    s[0] = uInt8(n);
    memcpy(s + 1, c, n);
  }
  operator ConstPStr() const { return s; }
};

struct TestRect {
  int16 top, left, bottom, right;
};

std::string TempDir() {
  char buf[MAX_PATH];
  GetTempPathA(sizeof buf, buf);
  return buf;
}

// A new, empty, uniquely named file in the temporary folder.
std::string NewTempFile(const char* prefix) {
  char buf[MAX_PATH];
  EXPECT_NE(GetTempFileNameA(TempDir().c_str(), prefix, 0, buf), 0u);
  return buf;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr));
  CloseHandle(f);
}

std::string ReadFileBytes(const std::string& path) {
  HANDLE f =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out(size_t(GetFileSize(f, nullptr)), '\0');
  DWORD got = 0;
  if (!out.empty()) ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
  CloseHandle(f);
  out.resize(got);
  return out;
}

std::string StrOfPStrHandle(Handle h) { return std::string(reinterpret_cast<char*>(*h + 1), (*h)[0]); }

std::vector<std::string> ItemsOfStrList(Handle h) {
  std::vector<std::string> out;
  uInt32 count;
  memcpy(&count, *h, 4);
  int32 at = 4;
  for (uInt32 i = 0; i < count; ++i) {
    out.emplace_back(reinterpret_cast<char*>(*h + at + 1), (*h)[at]);
    at += (*h)[at] + 1;
  }
  EXPECT_EQ(at, AZGetHandleSize(h));
  return out;
}

Handle NewStrList(const std::vector<std::string>& items) {
  std::string bytes(4, '\0');
  uInt32 n = uInt32(items.size());
  memcpy(bytes.data(), &n, 4);
  for (const auto& s : items) bytes += char(s.size()) + s;
  Handle h = AZNewHandle(int32(bytes.size()));
  memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// A stand-in for the font manager behind the small interface the font kind uses: fonts are
// rows of a table.
std::vector<ConfigFontSpec> gFonts;

int32 FakeNewFont(ConstPStr face, int32 size, int32 style, int32 weight) {
  for (size_t i = 0; i < gFonts.size(); ++i) {
    const ConfigFontSpec& f = gFonts[i];
    if (memcmp(f.face, face, face[0] + 1) == 0 && f.size == size && f.style == style && f.weight == weight)
      return int32(i);
  }
  ConfigFontSpec f{};
  memcpy(f.face, face, face[0] + 1);
  f.size = size;
  f.style = style;
  f.weight = weight;
  gFonts.push_back(f);
  return int32(gFonts.size() - 1);
}

MgErr FakeGetFontInfo(int32 font, PStr face, int32* size, int32* style, int32* weight) {
  if (font < 0 || size_t(font) >= gFonts.size()) return kErrImageNotFound;
  const ConfigFontSpec& f = gFonts[size_t(font)];
  memcpy(face, f.face, f.face[0] + 1);
  *size = f.size;
  *style = f.style;
  *weight = f.weight;
  return kNoErr;
}

const ConfigFontProcs kFakeFonts = {FakeNewFont, FakeGetFontInfo};

Path NewPath(const std::string& s) {
  Path p = nullptr;
  EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(s.data()), int32(s.size()), &p), kNoErr);
  return p;
}

std::string TextOfPath(Path p) {
  Handle h = FPathToCStr(p);
  if (!h) return "<no text>";
  std::string s(reinterpret_cast<char*>(*h));
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  return s;
}

// Each test gets its own INI file, chosen with "-pref", in the section of a program that is not
// a built application.
class ConfigTest : public testing::Test {
 public:
  void SetUp() override {
    ini_ = NewTempFile("qxc");
    exe_ = NewTempFile("qxe");
    WriteFileBytes(exe_, std::string(64, 'x'));
    ConfigSetExecutablePath(exe_.c_str());
    OpenWith(ini_);
    ConfigSetFontProcs(&kFakeFonts);
    // The growing read buffer is kept between reads: make it before the zones are counted.
    std::string warm;
    while (warm.size() < 400) warm += "warm;";
    SetKey("warm", warm);
    Handle h = nullptr;
    ASSERT_EQ(ReadConfigValue(kConfigStringList, P("warm"), &h), kNoErr);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
    balance_.emplace();
  }
  void TearDown() override {
    balance_.reset();
    ConfigSetFontProcs(nullptr);
    ConfigSetExecutablePath(nullptr);
    DeleteFileA(ini_.c_str());
    DeleteFileA(exe_.c_str());
  }
  static void OpenWith(const std::string& file) {
    char a0[] = "-pref";
    std::string a1 = file;
    char* argv[] = {a0, a1.data()};
    ConfigOpen(2, argv);
  }
  // Writes the INI file with one key in the qxrt section.
  void SetKey(const std::string& key, const std::string& text) {
    WriteFileBytes(ini_, "[qxrt]\r\n" + key + "=" + text + "\r\n");
  }
  // The text of the key's line as stored in the file, or "<absent>".
  std::string StoredText(const std::string& key) {
    std::string f = ReadFileBytes(ini_);
    size_t at = f.find("\n" + key + "=");
    if (at == std::string::npos) {
      if (f.compare(0, key.size() + 1, key + "=") != 0) return "<absent>";
      at = 0;
    } else {
      at += 1;
    }
    at += key.size() + 1;
    size_t end = f.find_first_of("\r\n", at);
    return f.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  std::string ini_, exe_;
  std::optional<testkit::ZoneBalance> balance_;
};

// ---------------------------------------------------------------------------------------------
// Value kinds: the stored text, what it reads as, and what that value writes back as.

struct ScalarCase {
  const char* stored;  // text after "key=" in the file
  MgErr err;
  int64 value;          // expected value (kinds colour, boolean, integer)
  const char* written;  // text WriteConfigValue stores for that value; null when err != 0
};

void RunScalarTable(ConfigTest* t, int32 kind, const ScalarCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const ScalarCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.stored);
    t->SetKey("k", c.stored);
    int32 v = int32(0xDEADBEEF);
    EXPECT_EQ(ReadConfigValue(kind, P("k"), &v), c.err);
    if (c.err != kNoErr) {
      EXPECT_EQ(v, int32(0xDEADBEEF)) << "the default is left on failure";
      continue;
    }
    EXPECT_EQ(uInt32(v), uInt32(c.value));
    ASSERT_EQ(WriteConfigValue(kind, P("k"), &v), kNoErr);
    EXPECT_EQ(t->StoredText("k"), c.written);
    int32 back = 0;
    EXPECT_EQ(ReadConfigValue(kind, P("k"), &back), kNoErr);
    EXPECT_EQ(back, v);
  }
}

TEST_F(ConfigTest, ColorKind) {
  static constexpr ScalarCase kCases[] = {
      {"ff8000", kNoErr, 0xFF8000, "ff8000"},
      {"FF8000", kNoErr, 0xFF8000, "ff8000"},
      {"0", kNoErr, 0, "000000"},
      {"transparent", kNoErr, 0x1000000, "transparent"},
      {"TransParent", kNoErr, 0x1000000, "transparent"},
      {"transparentish", kNoErr, 0x1000000, "transparent"},  // the first 11 characters decide
      {"transparen", kErrConfigParse, 0, nullptr},
      {"zz", kErrConfigParse, 0, nullptr},
      {"", kErrConfigToken, 0, nullptr},
  };
  RunScalarTable(this, kConfigColor, kCases, std::size(kCases));
  // Only the low 24 bits are written.
  uInt32 c = 0x12FF8000;
  ASSERT_EQ(WriteConfigValue(kConfigColor, P("k"), &c), kNoErr);
  EXPECT_EQ(StoredText("k"), "ff8000");
}

TEST_F(ConfigTest, BooleanKind) {
  // clang-format off
  static constexpr ScalarCase kCases[] = {
      {"true", kNoErr, 1, "True"},   {"Yes", kNoErr, 1, "True"},   {"ON", kNoErr, 1, "True"},
      {"false", kNoErr, 0, "False"}, {"no", kNoErr, 0, "False"},   {"Off", kNoErr, 0, "False"},
      {"\"yes\"", kNoErr, 1, "True"},  // quotes around the value are removed
      {"1", kErrConfigParse, 0, nullptr},
      {"yess", kErrConfigParse, 0, nullptr},
      {"tru", kErrConfigParse, 0, nullptr},
  };
  // clang-format on
  RunScalarTable(this, kConfigBoolean, kCases, std::size(kCases));
}

TEST_F(ConfigTest, IntegerKind) {
  static constexpr ScalarCase kCases[] = {
      {"42", kNoErr, 42, "42"},
      {"-7", kNoErr, -7, "-7"},
      {"+15", kNoErr, 15, "15"},
      {"12abc", kNoErr, 12, "12"},  // a number at the start is enough
      {"99999999999", kNoErr, 2147483647, "2147483647"},
      {"-99999999999", kNoErr, int32(0x80000000), "-2147483648"},
      {"abc", kErrConfigParse, 0, nullptr},
      {"-", kErrConfigParse, 0, nullptr},
  };
  RunScalarTable(this, kConfigInteger, kCases, std::size(kCases));
}

TEST_F(ConfigTest, FloatKind) {
  static constexpr struct {
    const char* stored;
    MgErr err;
    float32 value;
    const char* written;
  } kCases[] = {
      {"1.5", kNoErr, 1.5f, "1.500000"},
      {"-2.25e2", kNoErr, -225.0f, "-225.000000"},
      {"1.05", kNoErr, 1.05f, "1.050000"},
      {".5", kNoErr, 0.5f, "0.500000"},
      {"1e", kNoErr, 1.0f, "1.000000"},  // an exponent without digits is not part of the number
      {"0.000000000000000000000012345678901234567890", kNoErr, 1.2345679e-23f, "0.000000"},
      {"inf", kNoErr, INFINITY, "inf"},
      {"-INF", kNoErr, -INFINITY, "-inf"},
      {"abc", kErrConfigParse, 0, nullptr},
      {"-nan", kErrConfigParse, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    SetKey("f", c.stored);
    float32 v = 99.0f;
    EXPECT_EQ(ReadConfigValue(kConfigFloat, P("f"), &v), c.err);
    if (c.err != kNoErr) {
      EXPECT_EQ(v, 99.0f);
      continue;
    }
    EXPECT_FLOAT_EQ(v, c.value);
    ASSERT_EQ(WriteConfigValue(kConfigFloat, P("f"), &v), kNoErr);
    EXPECT_EQ(StoredText("f"), c.written);
  }
  SetKey("f", "nan");
  float32 v = 0;
  EXPECT_EQ(ReadConfigValue(kConfigFloat, P("f"), &v), kNoErr);
  EXPECT_TRUE(std::isnan(v));
}

TEST_F(ConfigTest, RectKind) {
  static constexpr struct {
    const char* stored;
    MgErr err;
    TestRect value;
  } kCases[] = {
      {"10,20,30,40", kNoErr, {10, 20, 30, 40}},
      {"10;20;30;40", kNoErr, {10, 20, 30, 40}},  // any single separator character
      {"10, 20, 30, 40", kNoErr, {10, 20, 30, 40}},
      {"-5,0,100000,7", kNoErr, {-5, 0, 32767, 7}},  // held at the 16-bit limits
      {"10,20,30", kErrConfigParse, {}},
      {"10,,20,30,40", kErrConfigParse, {}},
      {"10 ,20,30,40", kErrConfigParse, {}},
      {"a,b,c,d", kErrConfigParse, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    SetKey("r", c.stored);
    TestRect r{-1, -1, -1, -1};
    EXPECT_EQ(ReadConfigValue(kConfigRect, P("r"), &r), c.err);
    const TestRect want = c.err ? TestRect{-1, -1, -1, -1} : c.value;
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.bottom, want.bottom);
    EXPECT_EQ(r.right, want.right);
  }
  TestRect r{-3, 4, 500, 32767};
  ASSERT_EQ(WriteConfigValue(kConfigRect, P("r"), &r), kNoErr);
  EXPECT_EQ(StoredText("r"), "-3,4,500,32767");
}

TEST_F(ConfigTest, StringKind) {
  static constexpr struct {
    const char* stored;
    MgErr err;
    const char* value;
    // clang-format off
  } kCases[] = {
      {"hello world", kNoErr, "hello world"},
      {"\"quoted\"", kNoErr, "quoted"},
      {"'single'", kNoErr, "single"},
      {"\"'both'\"", kNoErr, "both"},   // the profile reader and the decoder each remove a pair
      {"\"\"\"\"", kNoErr, ""},         // the second pair leaves an empty string
      {"\"\"", kErrConfigToken, ""},         // the profile reader leaves nothing
      {"\"''\"", kNoErr, ""},
      {"\"mixed'", kNoErr, "\"mixed'"},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    SetKey("s", c.stored);
    Handle h = AZNewHandle(1);
    (*h)[0] = 0;
    EXPECT_EQ(ReadConfigValue(kConfigString, P("s"), &h), c.err);
    EXPECT_EQ(StrOfPStrHandle(h), c.value);
    EXPECT_EQ(AZGetHandleSize(h), int32(strlen(c.value)) + 1);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
  }
  // 255 characters fit, 256 do not.
  for (int32 n : {255, 256}) {
    SetKey("s", std::string(size_t(n), 'q'));
    Handle h = nullptr;  // a null variable gets a new handle
    EXPECT_EQ(ReadConfigValue(kConfigString, P("s"), &h), n == 255 ? kNoErr : kErrConfigParse);
    if (n == 255) { EXPECT_EQ(StrOfPStrHandle(h), std::string(255, 'q')); }
    if (h) { ASSERT_EQ(AZDisposeHandle(h), kNoErr); }
  }
  // Written in double quotes, read back unchanged.
  Handle h = AZNewHandle(6);
  memcpy(*h, "\x05 a b ", 6);
  ASSERT_EQ(WriteConfigValue(kConfigString, P("s"), &h), kNoErr);
  EXPECT_EQ(StoredText("s"), "\" a b \"");
  (*h)[0] = 0;
  ASSERT_EQ(ReadConfigValue(kConfigString, P("s"), &h), kNoErr);
  EXPECT_EQ(StrOfPStrHandle(h), " a b ");
  ASSERT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(ConfigTest, StringListKind) {
  static constexpr struct {
    const char* stored;
    MgErr err;
    std::initializer_list<const char*> items;
    const char* written;
  } kCases[] = {
      {"a;;b", kNoErr, {"a", "", "b"}, "\"a;;b\""},
      {"\"one; two\"", kNoErr, {"one", " two"}, "\"one; two\""},
      {"x", kNoErr, {"x"}, "\"x\""},
      {"x;", kNoErr, {"x", ""}, "\"x;\""},
      {"\"''\"", kNoErr, {}, "\"\""},  // an empty text has no items
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    SetKey("l", c.stored);
    Handle h = NewStrList({"old"});
    ASSERT_EQ(ReadConfigValue(kConfigStringList, P("l"), &h), c.err);
    std::vector<std::string> want(c.items.begin(), c.items.end());
    EXPECT_EQ(ItemsOfStrList(h), want);
    ASSERT_EQ(WriteConfigValue(kConfigStringList, P("l"), &h), kNoErr);
    EXPECT_EQ(StoredText("l"), c.written);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
  }
  // An item of 256 characters is refused and the caller's list stays as it was.
  SetKey("l", "a;" + std::string(256, 'z'));
  Handle h = NewStrList({"old"});
  EXPECT_EQ(ReadConfigValue(kConfigStringList, P("l"), &h), kErrConfigParse);
  EXPECT_EQ(ItemsOfStrList(h), std::vector<std::string>{"old"});
  ASSERT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST_F(ConfigTest, PathKind) {
  SetKey("p", "C:\\dir\\..\\f.vi");
  Path path = NewPath("D:\\old");
  ASSERT_EQ(ReadConfigValue(kConfigPath, P("p"), &path), kNoErr);
  EXPECT_EQ(TextOfPath(path), "C:\\f.vi");
  ASSERT_EQ(WriteConfigValue(kConfigPath, P("p"), &path), kNoErr);
  EXPECT_EQ(StoredText("p"), "C:\\f.vi");  // paths are written without quotes
  SetKey("p", "\"rel\\x\"");
  ASSERT_EQ(ReadConfigValue(kConfigPath, P("p"), &path), kNoErr);
  EXPECT_EQ(TextOfPath(path), "rel\\x");
  // A null variable gets a new path.
  Path fresh = nullptr;
  ASSERT_EQ(ReadConfigValue(kConfigPath, P("p"), &fresh), kNoErr);
  EXPECT_EQ(TextOfPath(fresh), "rel\\x");
  // Memory failure while the path is built: 22.
  SetKey("p", "C:\\a\\much\\longer\\path\\than\\before");
  MemFailNthAllocation(1);
  EXPECT_EQ(ReadConfigValue(kConfigPath, P("p"), &path), kErrConfigAlloc);
  MemFailNthAllocation(0);
  // A handle that is not a path is refused for writing.
  Handle notPath = AZNewHandleClear(2);
  EXPECT_EQ(WriteConfigValue(kConfigPath, P("p"), &notPath), kErrBadArg);
  EXPECT_EQ(StoredText("p"), "C:\\a\\much\\longer\\path\\than\\before");
  ASSERT_EQ(AZDisposeHandle(notPath), kNoErr);
  ASSERT_EQ(FDisposePath(path), kNoErr);
  ASSERT_EQ(FDisposePath(fresh), kNoErr);
}

Handle NewPathList(const std::vector<std::string>& items) {
  Handle h = AZNewHandle(int32(4 + 4 * items.size()));
  uInt32 n = uInt32(items.size());
  memcpy(*h, &n, 4);
  for (size_t i = 0; i < items.size(); ++i) {
    Path p = NewPath(items[i]);
    memcpy(*h + 4 + 4 * i, &p, 4);
  }
  return h;
}

std::vector<std::string> ItemsOfPathList(Handle h) {
  uInt32 n;
  memcpy(&n, *h, 4);
  EXPECT_EQ(AZGetHandleSize(h), int32(4 + 4 * n));
  std::vector<std::string> out;
  for (uInt32 i = 0; i < n; ++i) {
    Path p;
    memcpy(&p, *h + 4 + 4 * i, 4);
    out.push_back(TextOfPath(p));
  }
  return out;
}

void DisposePathList(Handle h) {
  uInt32 n;
  memcpy(&n, *h, 4);
  for (uInt32 i = 0; i < n; ++i) {
    Path p;
    memcpy(&p, *h + 4 + 4 * i, 4);
    EXPECT_EQ(FDisposePath(p), kNoErr);
  }
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

// The zone balance of the fixture also proves that replaced and refused paths are released.
TEST_F(ConfigTest, PathListKind) {
  static constexpr struct {
    const char* stored;
    MgErr err;
    std::initializer_list<const char*> items;  // after reading (the old list when err != 0)
    const char* written;
  } kCases[] = {
      {"C:\\a;C:\\b\\c.vi", kNoErr, {"C:\\a", "C:\\b\\c.vi"}, "\"C:\\a;C:\\b\\c.vi\""},
      {"\";; a ;b c\"", kNoErr, {"a ", "b c"}, "\"a ;b c\""},  // ';' and blanks before an item go
      {"one", kNoErr, {"one"}, "\"one\""},
      {"x;y;z;w", kNoErr, {"x", "y", "z", "w"}, "\"x;y;z;w\""},  // more items than before
      {"; ;", kErrConfigParse, {"o1", "o2", "o3"}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    SetKey("pl", c.stored);
    Handle list = NewPathList({"o1", "o2", "o3"});
    ASSERT_EQ(ReadConfigValue(kConfigPathList, P("pl"), &list), c.err);
    std::vector<std::string> want(c.items.begin(), c.items.end());
    EXPECT_EQ(ItemsOfPathList(list), want);
    if (c.written) {
      ASSERT_EQ(WriteConfigValue(kConfigPathList, P("pl"), &list), kNoErr);
      EXPECT_EQ(StoredText("pl"), c.written);
    }
    DisposePathList(list);
  }
  // A null variable gets a new list.
  SetKey("pl", "p;q");
  Handle list = nullptr;
  ASSERT_EQ(ReadConfigValue(kConfigPathList, P("pl"), &list), kNoErr);
  EXPECT_EQ(ItemsOfPathList(list), (std::vector<std::string>{"p", "q"}));
  DisposePathList(list);
}

// Every allocation of a path-list read fails in turn: each gives 22, releases what it took and
// leaves the caller's list as it was.
TEST_F(ConfigTest, PathListAllocationFailures) {
  SetKey("pl", "C:\\a;C:\\b;C:\\c;C:\\d;C:\\e");
  for (int32 n = 1;; ++n) {
    SCOPED_TRACE(n);
    Handle list = NewPathList({"o1", "o2"});
    MemFailNthAllocation(n);
    MgErr e = ReadConfigValue(kConfigPathList, P("pl"), &list);
    MemFailNthAllocation(0);
    if (e == kNoErr) {
      EXPECT_EQ(ItemsOfPathList(list).size(), 5u);
      DisposePathList(list);
      EXPECT_GT(n, 5);
      break;
    }
    EXPECT_EQ(e, kErrConfigAlloc);
    EXPECT_EQ(ItemsOfPathList(list), (std::vector<std::string>{"o1", "o2"}));
    DisposePathList(list);
    ASSERT_LT(n, 50);
  }
}

TEST_F(ConfigTest, FontTextForms) {
  static constexpr struct {
    const char* text;
    MgErr err;
    const char* face;
    int32 size, style, weight;
    const char* written;
    // clang-format off
  } kCases[] = {
      {"\"Arial\" 12 BI", kNoErr, "Arial", 12, 2, 1000, "\"Arial\" 12 BI"},
      {"\"Times New Roman\" 9 ousxb", kNoErr, "Times New Roman", 9, 1 | 4 | 8, 1000,
       "\"Times New Roman\" 9 BSUO"},
      {"junk \"Courier\"   10", kNoErr, "Courier", 10, 0, 0, "\"Courier\" 10 "},
      {"\"\" 0", kNoErr, "", 0, 0, 0, "\"\" 0 "},
      {"\"Big\" 99999 I", kNoErr, "Big", 65535, 2, 0, "\"Big\" 65535 I"},
      {"\"Sym\" 12BI", kNoErr, "Sym", 12, 0, 0, "\"Sym\" 12 "},  // letters belong after a blank
      {"Arial 12", kErrConfigParse, nullptr, 0, 0, 0, nullptr},
      {"\"Arial 12", kErrConfigParse, nullptr, 0, 0, 0, nullptr},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ConfigFontSpec f;
    memset(&f, 0xFF, sizeof f);
    ASSERT_EQ(ConfigParseFont(reinterpret_cast<const uInt8*>(c.text), int32(strlen(c.text)), &f), c.err);
    if (c.err) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.face + 1), f.face[0]), c.face);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.style, c.style);
    EXPECT_EQ(f.weight, c.weight);
    char buf[300];
    ASSERT_EQ(ConfigFormatFont(&f, buf, sizeof buf), kNoErr);
    EXPECT_STREQ(buf, c.written);
  }
  // A face of 256 characters is refused; 255 fit.
  for (int32 n : {255, 256}) {
    std::string t = "\"";
    t.append(size_t(n), 'f').append("\" 8");
    ConfigFontSpec f;
    EXPECT_EQ(ConfigParseFont(reinterpret_cast<const uInt8*>(t.data()), int32(t.size()), &f),
              n == 255 ? kNoErr : kErrConfigParse);
  }
  ConfigFontSpec f{};
  f.face[0] = 3;
  memcpy(f.face + 1, "abc", 3);
  char tiny[8];
  EXPECT_EQ(ConfigFormatFont(&f, tiny, sizeof tiny), kErrBadArg);
}

TEST_F(ConfigTest, FontKind) {
  gFonts.clear();
  SetKey("font", "\"Arial\" 12 BI");
  int32 font = -1;
  ASSERT_EQ(ReadConfigValue(kConfigFont, P("font"), &font), kNoErr);
  ASSERT_EQ(font, 0);
  EXPECT_EQ(gFonts[0].size, 12);
  EXPECT_EQ(gFonts[0].weight, 1000);
  EXPECT_EQ(gFonts[0].style, 2);
  ASSERT_EQ(WriteConfigValue(kConfigFont, P("font"), &font), kNoErr);
  EXPECT_EQ(StoredText("font"), "\"Arial\" 12 BI");
  int32 again = -1;
  ASSERT_EQ(ReadConfigValue(kConfigFont, P("font"), &again), kNoErr);
  EXPECT_EQ(again, font);
  int32 bad = 7;
  EXPECT_EQ(WriteConfigValue(kConfigFont, P("font"), &bad), kErrImageNotFound);
}

// The font kind is refused until the font manager is attached.
TEST_F(ConfigTest, FontKindWithoutFontManager) {
  ConfigSetFontProcs(nullptr);
  SetKey("k", "\"Arial\" 12");
  int32 font = 3;
  EXPECT_EQ(ReadConfigValue(kConfigFont, P("k"), &font), kErrNotSupported);
  EXPECT_EQ(WriteConfigValue(kConfigFont, P("k"), &font), kErrNotSupported);
  EXPECT_EQ(font, 3);
}

// ---------------------------------------------------------------------------------------------
// Reading rules shared by the kinds.

TEST_F(ConfigTest, KindOutOfRangeAndMissingKeys) {
  int32 v = 5;
  EXPECT_EQ(ReadConfigValue(-1, P("k"), &v), kErrConfigType);
  EXPECT_EQ(ReadConfigValue(10, P("k"), &v), kErrConfigType);
  EXPECT_EQ(WriteConfigValue(10, P("k"), &v), kErrConfigType);
  EXPECT_EQ(ReadConfigValue(kConfigInteger, nullptr, &v), kErrBadArg);
  // Missing key, empty value, missing file.
  WriteFileBytes(ini_, "[qxrt]\r\nempty=\r\n[other]\r\nk=1\r\n");
  EXPECT_EQ(ReadConfigValue(kConfigInteger, P("k"), &v), kErrConfigToken);
  EXPECT_EQ(ReadConfigValue(kConfigInteger, P("empty"), &v), kErrConfigToken);
  EXPECT_EQ(v, 5);
  // Section and key names are matched without case; blanks around the value are dropped.
  WriteFileBytes(ini_, "[QXRT]\r\nMyKey =   17   \r\n");
  EXPECT_EQ(ReadConfigValue(kConfigInteger, P("mykey"), &v), kNoErr);
  EXPECT_EQ(v, 17);
}

TEST_F(ConfigTest, MissingFileReadsEmptyAndWritingCreatesIt) {
  std::string missing = TempDir() + "qx_config_missing_test.ini";
  DeleteFileA(missing.c_str());
  OpenWith(missing);
  int32 v = 9;
  EXPECT_EQ(ReadConfigValue(kConfigBoolean, P("debugging"), &v), kErrConfigToken);
  EXPECT_EQ(v, 9);
  v = 1;
  ASSERT_EQ(WriteConfigValue(kConfigBoolean, P("debugging"), &v), kNoErr);
  std::string f = ReadFileBytes(missing);
  EXPECT_NE(f.find("[qxrt]"), std::string::npos);
  EXPECT_NE(f.find("debugging=True"), std::string::npos);
  DeleteFileA(missing.c_str());
}

// Values of 299 characters or more may have been cut by the fixed buffer and are read again
// through the growing buffer, which grows in 1024-byte steps.
TEST_F(ConfigTest, LongValues) {
  for (int32 len : {298, 299, 300, 1022, 1023, 1024, 2047, 5000}) {
    SCOPED_TRACE(len);
    std::string text;
    while (int32(text.size()) < len) text += "item;";
    text.resize(size_t(len));
    if (text.back() == ';') text.back() = 'z';
    SetKey("long", text);
    Handle h = nullptr;
    ASSERT_EQ(ReadConfigValue(kConfigStringList, P("long"), &h), kNoErr);
    std::string joined;
    for (const auto& s : ItemsOfStrList(h)) joined += (joined.empty() ? "" : ";") + s;
    EXPECT_EQ(joined, text);
    ASSERT_EQ(AZDisposeHandle(h), kNoErr);
  }
}

TEST_F(ConfigTest, RemoveAndRawWrites) {
  int32 v = 3;
  ASSERT_EQ(WriteConfigValue(kConfigInteger, P("a"), &v), kNoErr);
  ASSERT_EQ(ConfigWriteRaw(P("b"), "raw text"), kNoErr);
  EXPECT_EQ(StoredText("a"), "3");
  EXPECT_EQ(StoredText("b"), "raw text");
  ASSERT_EQ(RemoveConfigKey(kConfigInteger, P("a")), kNoErr);
  EXPECT_EQ(StoredText("a"), "<absent>");
  EXPECT_EQ(ReadConfigValue(kConfigInteger, P("a"), &v), kErrConfigToken);
  ASSERT_EQ(ConfigWriteRaw(P("b"), nullptr), kNoErr);
  EXPECT_EQ(StoredText("b"), "<absent>");
  EXPECT_EQ(ConfigWriteRaw(nullptr, "x"), kErrBadArg);
}

TEST_F(ConfigTest, WriteFailures) {
  int32 v = 1;
  // A folder where the file should be: access denied.
  std::string folder = TempDir() + "qx_config_dir_test";
  CreateDirectoryA(folder.c_str(), nullptr);
  OpenWith(folder);
  EXPECT_EQ(WriteConfigValue(kConfigBoolean, P("k"), &v), kErrFilePerm);
  RemoveDirectoryA(folder.c_str());
  // A folder that does not exist: any other failure.
  OpenWith(TempDir() + "qx_no_such_folder\\sub\\x.ini");
  EXPECT_EQ(WriteConfigValue(kConfigBoolean, P("k"), &v), kErrFileIO);
  EXPECT_EQ(RemoveConfigKey(0, P("k")), kErrFileIO);
}

// ---------------------------------------------------------------------------------------------
// Choice of file and section, and the application trailer.

std::string Trailer(const char tag[4], uInt32 version, uInt32 flags, uInt32 offset) {
  std::string t(tag, 4);
  for (uInt32 w : {version, 0x0BADF00Du, flags, offset})
    for (int i = 0; i < 4; ++i) t += char(w >> (8 * i));
  return t;
}

TEST(ConfigTrailerTest, ParsesTheTwentyLittleEndianBytes) {
  const uInt8 bytes[20] = {'A', 'P', 'P', 'B', 2, 0, 0, 0, 9, 9, 9, 9, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
  AppTrailer t{};
  ASSERT_TRUE(ConfigParseAppTrailer(bytes, 20, &t));
  EXPECT_EQ(t.tag, MakeResType("APPB"));
  EXPECT_EQ(t.version, 2u);
  EXPECT_EQ(t.flags, 1u);
  EXPECT_EQ(t.rsrcOffset, 0x12345678u);
  EXPECT_FALSE(ConfigParseAppTrailer(bytes, 19, &t));
  uInt8 v3[20];
  memcpy(v3, bytes, 20);
  v3[4] = 3;
  EXPECT_FALSE(ConfigParseAppTrailer(v3, 20, &t));
  v3[4] = 2;
  v3[3] = 'b';
  EXPECT_FALSE(ConfigParseAppTrailer(v3, 20, &t));
}

TEST_F(ConfigTest, BuiltApplication) {
  static const struct {
    const char* name;
    std::string bytes;
    int32 trailerResult;
    bool built;
  } kCases[] = {
      {"no trailer", std::string(100, '\0'), 1, false},
      {"built", std::string(50, 'r') + Trailer("APPB", 2, 1, 0), 0, true},
      {"flag clear", std::string(50, 'r') + Trailer("APPB", 2, 0xFFFE, 0), 0, false},
      {"version 3", std::string(50, 'r') + Trailer("APPB", 3, 1, 0), 1, false},
      {"other tag", std::string(50, 'r') + Trailer("APPC", 2, 1, 0), 1, false},
      {"trailer only", Trailer("APPB", 2, 3, 7), 0, true},
      {"19 bytes", Trailer("APPB", 2, 1, 0).substr(1), 1, false},
      {"empty", std::string(), 1, false},
  };
  std::string dir = TempDir() + "qx_cfg_app";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string exe = dir + "\\MyDemo.App.exe";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(exe, c.bytes);
    ConfigSetExecutablePath(exe.c_str());
    uInt8 buf[20];
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ReadAppTrailer(buf), c.trailerResult);
    if (c.bytes.size() >= 20) { EXPECT_EQ(memcmp(buf, c.bytes.data() + c.bytes.size() - 20, 20), 0); }
    EXPECT_EQ(IsBuiltApplication(), Bool32(c.built));
    // The default file is the executable's with ".ini"; the section the application's name.
    ConfigOpen(0, nullptr);
    EXPECT_EQ(std::string(ConfigFileName()), dir + "\\MyDemo.App.ini");
    EXPECT_STREQ(ConfigSectionName(), c.built ? "MyDemo.App" : "qxrt");
  }
  // The answer is kept: a changed file is not read again until the executable is set anew.
  WriteFileBytes(exe, std::string(30, 'x'));
  EXPECT_EQ(IsBuiltApplication(), 0);
  WriteFileBytes(exe, Trailer("APPB", 2, 1, 0));
  EXPECT_EQ(IsBuiltApplication(), 0);
  ConfigSetExecutablePath(exe.c_str());
  EXPECT_EQ(IsBuiltApplication(), 1);
  // A missing executable is not a built application.
  DeleteFileA(exe.c_str());
  ConfigSetExecutablePath(exe.c_str());
  uInt8 buf[20];
  EXPECT_EQ(ReadAppTrailer(buf), 1);
  EXPECT_EQ(IsBuiltApplication(), 0);
  RemoveDirectoryA(dir.c_str());
}

// A built application keeps its keys in its own section.
TEST_F(ConfigTest, BuiltApplicationReadsItsOwnSection) {
  std::string exe = TempDir() + "qxcfgapp.exe";
  WriteFileBytes(exe, "MZ" + Trailer("APPB", 2, 1, 0));
  ConfigSetExecutablePath(exe.c_str());
  OpenWith(ini_);
  EXPECT_STREQ(ConfigSectionName(), "qxcfgapp");
  WriteFileBytes(ini_, "[qxrt]\r\nk=1\r\n[qxcfgapp]\r\nk=2\r\n");
  int32 v = 0;
  ASSERT_EQ(ReadConfigValue(kConfigInteger, P("k"), &v), kNoErr);
  EXPECT_EQ(v, 2);
  DeleteFileA(exe.c_str());
}

TEST_F(ConfigTest, PrefOption) {
  ConfigSetExecutablePath("C:\\apps\\demo.exe");
  static const struct {
    std::vector<const char*> args;
    const char* file;
    // clang-format off
  } kCases[] = {
      {{"-pref", "a.ini"}, "a.ini"},
      {{"x.vi", "-pref", "C:\\cfg\\b.ini", "y.vi"}, "C:\\cfg\\b.ini"},
      {{"-pref", "a.ini", "-pref", "b.ini"}, "b.ini"},  // a later option wins
      {{"x.vi", "-pref"}, "C:\\apps\\demo.ini"},      // nothing after it: the default stays
      {{"-pref", "a.ini", "-pref"}, "a.ini"},
      {{"-PREF", "a.ini"}, "C:\\apps\\demo.ini"},     // case counts
      {{"-pref", "-pref", "c.ini"}, "-pref"},         // the next argument, whatever it is
      {{}, "C:\\apps\\demo.ini"},
  };
  // clang-format on
  for (const auto& c : kCases) {
    std::vector<std::string> store(c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    ConfigOpen(int32(argv.size()), argv.data());
    EXPECT_STREQ(ConfigFileName(), c.file);
    EXPECT_STREQ(ConfigSectionName(), "qxrt");
  }
  // A name longer than the file-name limit is passed over, not cut.
  std::string longName(300, 'n');
  std::string a0 = "-pref";
  char* argv[] = {a0.data(), longName.data()};
  ConfigOpen(2, argv);
  EXPECT_STREQ(ConfigFileName(), "C:\\apps\\demo.ini");
}

// An executable name without a three-character extension is an internal failure; the file is
// then the whole name with ".ini" added.
TEST_F(ConfigTest, ExecutableWithoutExtension) {
  ConfigSetExecutablePath("C:\\apps\\demo");
  testkit::ClearAlerts();
  ConfigOpen(0, nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_STREQ(ConfigFileName(), "C:\\apps\\demo.ini");
  testkit::ClearAlerts();
}

TEST_F(ConfigTest, TrailerReadIsLogged) {
  testkit::DebugCapture capture;
  uInt8 buf[20];
  (void)ReadAppTrailer(buf);
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines().back().find(exe_ + " is my appfiles name"), std::string::npos);
}

}  // namespace
