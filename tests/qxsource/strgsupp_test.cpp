// Format into string and scan from string: the conversions and their justification, the
// decimal-separator forms, the g choice, the type checker, the list and single-value entries,
// malformed formats, truncated input, hostile widths; and the spreadsheet-string conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "filemgr.h"
#include "memory.h"
#include "strgsupp.h"
#include "units.h"
#include "support.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Scalar(uint8_t code) { return {4, 0, code, 0}; }
// Enum descriptor of the code with the names (padded to an even size).
Bytes EnumOf(uint8_t code, const std::vector<std::string>& names) {
  Bytes b = {0, 0, code, 0, uint8_t(names.size()), uint8_t(names.size() >> 8)};
  for (const std::string& n : names) {
    b.push_back(uint8_t(n.size()));
    b.insert(b.end(), n.begin(), n.end());
  }
  if (b.size() % 2) b.push_back(0);
  b[0] = uint8_t(b.size());
  b[1] = uint8_t(b.size() >> 8);
  return b;
}
// A numeric with a unit of no base units (the unit list is empty).
Bytes UnitOf(uint8_t code) { return {6, 0, code, 0, 0, 0}; }
const TypeDescriptor* TD(const Bytes& b) { return reinterpret_cast<const TypeDescriptor*>(b.data()); }

Handle NewStr(const std::string& s) {
  Handle h = DZNewHandle(int32(s.size()) + 4);
  int32 n = int32(s.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, s.data(), s.size());
  return h;
}
std::string Text(Handle h) {
  if (h == nullptr) return "<null>";
  int32 n;
  std::memcpy(&n, *h, 4);
  EXPECT_EQ(DZGetHandleSize(h), n + 4);
  return std::string(reinterpret_cast<char*>(*h + 4), size_t(n));
}
// A string handle owned by the test.
struct Str {
  Handle h;
  explicit Str(const std::string& s = "") : h(NewStr(s)) {}
  ~Str() {
    if (h != nullptr) DZDisposeHandle(h);
  }
  std::string text() const { return Text(h); }
};

// A value of one of the kinds the engines handle, with its descriptor; owns its handles.
enum class K { I32, U8, I64, Dbl, Ext, CDbl, Bool, Str, Enum, UnitDbl, Path };
struct Value {
  Bytes td;
  Bytes data;
  Handle handle = nullptr;
  Value() = default;
  Value(const Value&) = delete;
  ~Value() {
    if (handle == nullptr) return;
    if (td[2] == kTDPath) FDisposePath(handle);
    else DZDisposeHandle(handle);
  }
  void* ptr() { return data.data(); }
  template <typename T> T as() const {
    T v;
    std::memcpy(&v, data.data(), sizeof v);
    return v;
  }
  Handle str() const { return *reinterpret_cast<const Handle*>(data.data()); }
};
const std::vector<std::string> kDoneness = {"Rare", "Medium", "Medium rare", "Well"};

template <typename T> Bytes Raw(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
std::unique_ptr<Value> Make(K k, double num = 0, const char* text = "", double im = 0) {
  auto v = std::make_unique<Value>();
  switch (k) {
    case K::I32:
      v->td = Scalar(kTDI32);
      v->data = Raw(int32(num));
      break;
    case K::U8:
      v->td = Scalar(kTDU8);
      v->data = Raw(uint8_t(num));
      break;
    case K::I64:
      v->td = Scalar(kTDI64);
      v->data = Raw(int64(num));
      break;
    case K::Dbl:
      v->td = Scalar(kTDDbl);
      v->data = Raw(num);
      break;
    case K::Ext:
      v->td = Scalar(kTDExt);
      v->data = Raw(floatExt(num));
      break;
    case K::CDbl: {
      double c[2] = {num, im};
      v->td = Scalar(kTDCDbl);
      v->data.assign(reinterpret_cast<uint8_t*>(c), reinterpret_cast<uint8_t*>(c) + 16);
      break;
    }
    case K::Bool:
      v->td = Scalar(kTDBoolean);
      v->data = Raw(uint16_t(num != 0 ? 0x8000 : 0));
      break;
    case K::Enum:
      v->td = EnumOf(kTDEnumU16, kDoneness);
      v->data = Raw(uint16_t(num));
      break;
    case K::UnitDbl:
      v->td = UnitOf(kTDUnitDbl);
      v->data = Raw(num);
      break;
    case K::Str:
      v->td = Scalar(kTDString);
      v->handle = NewStr(text);
      v->data = Raw(v->handle);
      break;
    case K::Path: {
      v->td = Scalar(kTDPath);
      Path p = nullptr;
      EXPECT_EQ(FTextToPath(reinterpret_cast<const uInt8*>(text), int32(std::strlen(text)), &p), 0);
      v->handle = p;
      v->data = Raw(p);
      break;
    }
  }
  return v;
}

// FormatValueIntoString of one value; the entry's result in *ret.
std::string FormatOne(const char* fmt, Value& v, int32* ret = nullptr, const char* initial = nullptr) {
  Str f(fmt), result("poison");
  std::unique_ptr<Str> init(initial != nullptr ? new Str(initial) : nullptr);
  uint32_t off = 0;
  int32 r = FormatValueIntoString(init ? init->h : nullptr, &off, v.td.data(), v.ptr(), f.h, result.h);
  if (ret != nullptr) *ret = r;
  else EXPECT_EQ(r, 0) << fmt;
  return result.text();
}

// An argument block for the list entries.
struct ArgList {
  std::vector<uint8_t> block;
  explicit ArgList(std::vector<Value*> vals) : block(4 + 8 * vals.size(), 0) {
    for (size_t i = 0; i < vals.size(); ++i) {
      TypedArg a{TD(vals[i]->td), vals[i]->ptr()};
      std::memcpy(block.data() + 4 + 8 * i, &a, 8);
    }
  }
  TypedArgList* get() { return reinterpret_cast<TypedArgList*>(block.data()); }
  int32 count() const { return int32((block.size() - 4) / 8); }
  void SetData(int i, void* d) { std::memcpy(block.data() + 4 + 8 * i + 4, &d, 4); }
};

// FormatIntoString; answers the result text.
std::string FormatList(const char* fmt, std::vector<Value*> vals, int32* ret, const char* initial = nullptr) {
  Str f(fmt), result("poison");
  std::unique_ptr<Str> init(initial != nullptr ? new Str(initial) : nullptr);
  ArgList args(vals);
  *ret =
      FormatIntoString(nullptr, fmt[0] ? f.h : nullptr, init ? init->h : nullptr, result.h, args.count(), args.get());
  return result.text();
}

// ---------------------------------------------------------------------------------------------
// Formatting one value

struct FmtCase {
  const char* fmt;
  K kind;
  double num;
  const char* text;
  const char* want;
};
const FmtCase kFmtCases[] = {
    // Width, justification, signs and padding.
    {"%5.2f", K::Dbl, 3.14159, "", " 3.14"},
    {"%-6d|", K::I32, 42, "", "42    |"},
    {"%05d", K::I32, -42, "", "-0042"},
    {"%+5d", K::I32, 42, "", "+  42"},
    {"%+05d", K::I32, 42, "", "+0042"},
    {"%-+5d|", K::I32, 42, "", "+42  |"},
    {"%+d", K::I32, -3, "", "-3"},
    {"%2d", K::I32, 12345, "", "12345"},
    // Strings: precision cuts, blanks always pad.
    {"%.3s", K::Str, 0, "abcdef", "abc"},
    {"%.0s", K::Str, 0, "abcdef", "abcdef"},
    {"%.9s", K::Str, 0, "abcdef", "abcdef"},
    {"%05s", K::Str, 0, "abc", "  abc"},
    {"%-5s|", K::Str, 0, "abc", "abc  |"},
    {"%d", K::Str, 0, "abc", "abc"},
    {"[%s]", K::Str, 0, "", "[]"},
    // Booleans and enums.
    {"%s", K::Bool, 1, "", "TRUE"},
    {"%s", K::Bool, 0, "", "FALSE"},
    {"%d", K::Bool, 1, "", "1"},
    {"%03d", K::Bool, 1, "", "001"},
    {"%05s", K::Bool, 0, "", "FALSE"},
    {"%.1f", K::Bool, 1, "", "1.0"},
    {"%s", K::Enum, 2, "", "Medium rare"},
    {"%s", K::Enum, 9, "", "Well"},
    {"%d", K::Enum, 2, "", "2"},
    {"%[a-z]", K::Enum, 1, "", "Medium"},
    // Integer radixes and the unsigned reading of a negative value.
    {"%x", K::I32, 255, "", "FF"},
    {"%X", K::I32, 255, "", "FF"},
    {"%04x", K::I32, 255, "", "00FF"},
    {"%o", K::I32, 8, "", "10"},
    {"%b", K::I32, 5, "", "101"},
    {"%u", K::I32, -1, "", "4294967295"},
    {"%d", K::I64, 1e15, "", "1000000000000000"},
    {"%d", K::Dbl, 2.6, "", "3"},
    // e and f forms.
    {"%.2e", K::Dbl, 1234.5, "", "1.23E+3"},
    {"%f", K::Dbl, 0.5, "", "0.500000"},
    {"%.0f", K::Dbl, 2.4, "", "2"},
    {"%s", K::Dbl, 1.5, "", "1.500000E+0"},
    // The g choice.
    {"%g", K::Dbl, 0.00005, "", "5.000000E-5"},
    {"%g", K::Dbl, 0.0002, "", "0.000200"},
    {"%.2g", K::Dbl, 1234, "", "1.23E+3"},
    {"%.2g", K::Dbl, 999, "", "999.00"},
    {"%.0g", K::Dbl, 0, "", "0E+0"},
    {"%.1g", K::Dbl, 0, "", "0.0"},
    // Decimal-separator forms.
    {"%,;%.2f", K::Dbl, 1.5, "", "1,50"},
    {"%\\2C;%.1f", K::Dbl, 1.5, "", "1,5"},
    {"%,;%;%.1f", K::Dbl, 1.5, "", "1.5"},
    {"%,;%d", K::I32, 1000, "", "1000"},
    // Letters that are not conversions format in the fixed form; a width at the end as well.
    {"%q", K::Dbl, 2.5, "", "2.500000"},
    {"%5", K::Dbl, 2.5, "", "2.500000"},
    {"%12", K::Dbl, 2.5, "", "    2.500000"},
    // Only the first conversion takes the single value; the rest is literal text.
    {"%d %d", K::I32, 5, "", "5 %d"},
    {"%d%%", K::I32, 5, "", "5%"},
    {"%d%", K::I32, 5, "", "5%"},
    {"%d%-", K::I32, 5, "", "5%-"},
    {"%-", K::I32, 5, "", "%"},
    // Escapes.
    {"a\\tb\\41\\s\\", K::I32, 0, "", "a\tbA \\"},
    {"\\%d", K::I32, 7, "", "%d"},
    // Units: the integer letters show no label; a unit text that names no unit shows "?".
    {"%d", K::UnitDbl, 2, "", "2"},
    {"%.1{xyz}f", K::UnitDbl, 2, "", "2.0 ?xyz"},
    {"%{m}d", K::UnitDbl, 2, "", "2"},
    // Braces on a type without a unit are ignored by the engine.
    {"%.1{m}f", K::Dbl, 2, "", "2.0"},
};

TEST(StrgFmtValue, ConversionsJustificationAndForms) {
  for (const FmtCase& c : kFmtCases) {
    SCOPED_TRACE(c.fmt);
    auto v = Make(c.kind, c.num, c.text);
    EXPECT_EQ(FormatOne(c.fmt, *v), c.want);
  }
}

// A double in metres: unit list {(metre, 1)}.
std::unique_ptr<Value> Metres(double v) {
  auto m = Make(K::UnitDbl, v);
  m->td = {10, 0, kTDUnitDbl, 0, 1, 0, 3, 0, 1, 0};
  return m;
}

TEST(StrgFmtValue, UnitTextsConvertThroughTheUnitTable) {
  InitUnitTable();  // before the balance (the test kit releases it after the test)
  testkit::ZoneBalance zb;
  auto m = Metres(0.0015);
  EXPECT_EQ(FormatOne("%.1{mm}f", *m), "1.5 mm");
  EXPECT_EQ(FormatOne("%.4f", *m), "0.0015 m");
  EXPECT_EQ(FormatOne("%.1{s}f", *m), "0.0 ?s");  // not a length: shown in base units
  // Scanning in a unit in braces stores base units.
  Str in("2.5"), fmt("%{km}f"), rest("");
  uint32_t off = 0;
  auto out = Metres(0);
  EXPECT_EQ(ScanValueFromString(in.h, &off, out->td.data(), nullptr, out->ptr(), fmt.h, rest.h), 0);
  EXPECT_DOUBLE_EQ(out->as<double>(), 2500.0);
}

TEST(StrgFmtValue, PathTextAndDefaultFormats) {
  auto p = Make(K::Path, 0, "C:\\dir\\file.txt");
  EXPECT_EQ(FormatOne("%s", *p), "C:\\dir\\file.txt");
  EXPECT_EQ(FormatOne("%.6s", *p), "C:\\dir");
  EXPECT_EQ(FormatOne("%+s", *p), "C:\\dir\\file.txt");  // path text never gets a sign
  // Empty format: %s for strings, %g for the rest; the initial string comes first.
  auto s = Make(K::Str, 0, "txt");
  auto d = Make(K::Dbl, 0.5);
  EXPECT_EQ(FormatOne("", *s, nullptr, "a="), "a=txt");
  EXPECT_EQ(FormatOne("", *d, nullptr, "x="), "x=0.500000");
}

TEST(StrgFmtValue, ComplexAndExtended) {
  auto c = Make(K::CDbl, 1.5, "", -2);
  EXPECT_EQ(FormatOne("%.1f", *c), "1.5 -2.0 i");
  // Either part decides the g form.
  auto small = Make(K::CDbl, 1, "", 1e-6);
  EXPECT_EQ(FormatOne("%.1g", *small), "1.0E+0 +1.0E-6 i");
  auto x = Make(K::Ext, 0.25);
  EXPECT_EQ(FormatOne("%.2f", *x), "0.25");
}

TEST(StrgFmtValue, EngineeringFlag) {
  // "^" turns an exponent code into the engineering code 100 + precision.
  for (double x : {12345.0, 0.00123, 7.0}) {
    SCOPED_TRACE(x);
    auto v = Make(K::Dbl, x);
    char eng[64];
    FormatNumber(&x, kNumDbl, 102, eng, sizeof eng);
    EXPECT_EQ(FormatOne("%^.2e", *v), eng);
    EXPECT_EQ(FormatOne("%^.2f", *v), FormatOne("%.2f", *v));  // fixed form: no effect
  }
}

TEST(StrgFmtValue, HostileWidthsAndPrecisions) {
  auto v = Make(K::Dbl, 3);
  int32 ret;
  // A width that saturates is refused as too large, leaving the empty string.
  EXPECT_EQ(FormatOne("%99999999999999999999d", *v, &ret), "");
  EXPECT_EQ(ret, kErrMemFull);
  // Precisions are held at the number routines' limit.
  std::string many = FormatOne("%.99999999999f", *v);
  EXPECT_EQ(many, "3." + std::string(63, '0'));
  auto s = Make(K::Str, 0, "abc");
  EXPECT_EQ(FormatOne("%.99999999999s", *s), "abc");
  // A large width within the limits is written in full.
  EXPECT_EQ(FormatOne("%100000d", *v).size(), 100000u);
}

TEST(StrgFmtValue, DecimalPointStaysPerCall) {
  auto v = Make(K::Dbl, 1.5);
  NumSetDecimalPoint(',');
  EXPECT_EQ(FormatOne("%.1f", *v), "1,5");
  EXPECT_EQ(FormatOne("%.;%.1f", *v), "1.5");
  EXPECT_EQ(NumDecimalPoint(), ',');
  NumSetDecimalPoint('.');
  EXPECT_EQ(FormatOne("%,;%.1f", *v), "1,5");
  EXPECT_EQ(NumDecimalPoint(), '.');
}

// ---------------------------------------------------------------------------------------------
// The list entry and the checker

TEST(StrgFmtList, FormatsEachArgumentInTurn) {
  auto a = Make(K::I32, 7);
  auto b = Make(K::Str, 0, "ab");
  auto c = Make(K::Dbl, 1.5);
  auto d = Make(K::Dbl, 2.5);
  int32 ret;
  EXPECT_EQ(FormatList("%d,%s", {a.get(), b.get()}, &ret, "x="), "x=7,ab");
  EXPECT_EQ(ret, 0);
  // The point set by the separator form lasts until %; restores it.
  EXPECT_EQ(FormatList("%,;%.1f %;%.1f", {c.get(), d.get()}, &ret), "1,5 2.5");
  EXPECT_EQ(ret, 0);
  // Without a format: %d, %f and %s, blank-separated.
  auto t = Make(K::Bool, 1);
  auto e = Make(K::Enum, 3);
  EXPECT_EQ(FormatList("", {a.get(), c.get(), b.get(), t.get(), e.get()}, &ret), "7 1.500000 ab TRUE Well");
  EXPECT_EQ(ret, 0);
}

struct CheckCase {
  const char* fmt;
  std::vector<K> kinds;
  int32 want;
  uint32_t failed;
};
const CheckCase kCheckCases[] = {
    {"%d %s %f %x %g %e %o %u %b", {K::I32, K::Str, K::Dbl, K::U8, K::Bool, K::Enum, K::I32, K::I32, K::I32}, 0, 0},
    {"%D %S %5.2lf %Lx %[a-z] %%", {K::I32, K::Bool, K::Dbl, K::UnitDbl, K::Path}, 0, 0},
    {"%,;%.;%;%d", {K::I32}, 0, 0},
    {"%{m}f", {K::UnitDbl}, 0, 0},
    {"\\%d", {}, 0, 0},
    {"100%", {}, 0, 0},
    {"%d %d", {K::I32}, -kFmtErrTooFewArgs, 0},
    {"%d", {K::I32, K::I32}, -kFmtErrTooManyArgs, 0},
    {"abc", {K::I32}, -kFmtErrTooManyArgs, 0},
    {"%d %q", {K::I32, K::Dbl}, -kFmtErrConversion, 2},
    {"%a", {K::Dbl}, -kFmtErrConversion, 1},
    {"%y", {K::Dbl}, -kFmtErrConversion, 1},
    {"%hd", {K::I32}, -kFmtErrConversion, 1},
    {"%5", {K::Dbl}, -kFmtErrConversion, 1},
    {"%5 ", {K::Dbl}, -kFmtErrConversion, 1},
    {"%s", {K::Dbl}, -kFmtErrArgType, 1},
    {"%[0-9]", {K::I32}, -kFmtErrArgType, 1},
    {"%d", {K::Str}, -kFmtErrArgType, 1},
    {"%f", {K::Path}, -kFmtErrArgType, 1},
    {"%d %{m}f", {K::I32, K::Dbl}, -kFmtErrArgType, 2},
};

TEST(StrgFmtList, CheckerRefusesAndEmptiesResult) {
  for (const CheckCase& c : kCheckCases) {
    SCOPED_TRACE(c.fmt);
    std::vector<std::unique_ptr<Value>> vals;
    std::vector<Value*> ptrs;
    for (K k : c.kinds) {
      vals.push_back(Make(k, 1, "p"));
      ptrs.push_back(vals.back().get());
    }
    Str f(c.fmt), result("poison");
    ArgList args(ptrs);
    std::memset(args.block.data(), 0xFF, 4);
    int32 r = FormatIntoString(nullptr, f.h, nullptr, result.h, args.count(), args.get());
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(args.get()->failed, c.failed);
    if (r != 0) {
      EXPECT_EQ(result.text(), "");
      EXPECT_EQ(DZGetHandleSize(result.h), 4);
    }
  }
}

TEST(StrgFmtList, ResultSharedWithInputs) {
  // Appending in place: the result is the initial string.
  Str s("ab");
  auto n = Make(K::I32, 5);
  ArgList one({n.get()});
  Str f1("%d");
  EXPECT_EQ(FormatIntoString(nullptr, f1.h, s.h, s.h, 1, one.get()), 0);
  EXPECT_EQ(s.text(), "ab5");
  // The result is also an argument (twice) and the initial string.
  Value sv;
  sv.td = Scalar(kTDString);
  sv.data = Raw(s.h);
  ArgList two({&sv, &sv});
  Str f2("%s-%s");
  EXPECT_EQ(FormatIntoString(nullptr, f2.h, s.h, s.h, 2, two.get()), 0);
  EXPECT_EQ(s.text(), "ab5ab5-ab5");
  // The result is the format itself.
  Str f3("<%d>");
  EXPECT_EQ(FormatIntoString(nullptr, f3.h, nullptr, f3.h, 1, one.get()), 0);
  EXPECT_EQ(f3.text(), "<5>");
}

TEST(StrgFmtList, MemoryExhaustionGivesErrorAndNoLeak) {
  auto p = Make(K::Path, 0, "C:\\a\\b");
  auto n = Make(K::I32, 5);
  Str f("%s=%d"), result("old");
  ArgList args({p.get(), n.get()});
  // Every allocation the call makes, failed in turn, gives an error and leaves nothing behind.
  for (int k = 1; k < 20; ++k) {
    SCOPED_TRACE(k);
    MemFailNthAllocation(k);
    int32 r = FormatIntoString(nullptr, f.h, nullptr, result.h, 2, args.get());
    MemFailNthAllocation(0);
    if (r == 0) {
      EXPECT_EQ(result.text(), "C:\\a\\b=5");
      break;
    }
    EXPECT_EQ(r, kErrMemFull);
  }
}

// ---------------------------------------------------------------------------------------------
// Scanning

// ScanFromString over the input from offset into the values.
struct ScanRun {
  int32 ret;
  int32 past;
  std::string rest;
  uint32_t failed;
};
ScanRun ScanList(const char* fmt, const char* input, std::vector<Value*> vals, int32 offset = 0,
                 void* const* defaults = nullptr, ArgList* given = nullptr) {
  Str f(fmt), in(input), rest("poison");
  ArgList local(vals);
  ArgList& args = given != nullptr ? *given : local;
  ScanRun r{};
  r.past = -99;
  r.ret = ScanFromString(nullptr, fmt[0] ? f.h : nullptr, in.h, rest.h, offset, &r.past, args.count(), defaults,
                         args.get());
  r.rest = rest.text();
  r.failed = args.get()->failed;
  return r;
}

TEST(StrgFmtScan, ListConversions) {
  {
    auto n = Make(K::I32, 99);
    auto s = Make(K::Str, 0, "old");
    ScanRun r = ScanList("%d %s", "12 abc", {n.get(), s.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(n->as<int32>(), 12);
    EXPECT_EQ(Text(s->str()), "abc");
    EXPECT_EQ(r.past, 6);
    EXPECT_EQ(r.rest, "");
  }
  {
    // A token ends at white space; the width cuts it.
    auto s = Make(K::Str, 0, "");
    auto t = Make(K::Str, 0, "");
    ScanRun r = ScanList("%2s%s", "\tabcd efg", {s.get(), t.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(Text(s->str()), "ab");
    EXPECT_EQ(Text(t->str()), "cd");
    EXPECT_EQ(r.rest, " efg");
  }
  {
    auto a = Make(K::I32, 0);
    auto b = Make(K::I32, 0);
    auto c = Make(K::I32, 0);
    ScanRun r = ScanList("%x,%o,%b", "ff,17,101", {a.get(), b.get(), c.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(a->as<int32>(), 255);
    EXPECT_EQ(b->as<int32>(), 15);
    EXPECT_EQ(c->as<int32>(), 5);
  }
  {
    auto a = Make(K::I32, 0);
    ScanRun r = ScanList("%2d", "12345", {a.get()});
    EXPECT_EQ(a->as<int32>(), 12);
    EXPECT_EQ(r.rest, "345");
    EXPECT_EQ(r.past, 2);
  }
  {
    // The scan starts at the offset; the offset past counts from the input's start.
    auto a = Make(K::Dbl, 0);
    ScanRun r = ScanList("%f", "xx 2.5e3 tail", {a.get()}, 2);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(a->as<double>(), 2500);
    EXPECT_EQ(r.past, 8);
    EXPECT_EQ(r.rest, " tail");
  }
  {
    // 64-bit outputs keep their whole range; narrow ones are held within theirs.
    auto w = Make(K::I64, 0);
    auto u = Make(K::U8, 0);
    ScanRun r = ScanList("%d %d", "123456789012 300", {w.get(), u.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(w->as<int64_t>(), 123456789012LL);
    EXPECT_EQ(u->as<uint8_t>(), 255);
  }
  {
    auto c = Make(K::CDbl, 0);
    auto d = Make(K::Dbl, 0);
    ScanRun r = ScanList("%f;%f", "1.5 +2 i;4", {c.get(), d.get()});
    EXPECT_EQ(r.ret, 0);
    double v[2];
    std::memcpy(v, c->ptr(), 16);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(d->as<double>(), 4);
  }
  {
    // A data address of 0 matches the text and stores nothing.
    auto a = Make(K::I32, 0);
    auto b = Make(K::I32, 0);
    ArgList args({a.get(), b.get()});
    args.SetData(0, nullptr);
    ScanRun r = ScanList("%d %d", "1 2", {}, 0, nullptr, &args);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(b->as<int32>(), 2);
  }
}

TEST(StrgFmtScan, BooleansEnumsAndSets) {
  struct Word {
    const char* text;
    int32 ret;
    uint16_t value;
  };
  // clang-format off
  const Word kWords[] = {
      {"  TRUE", 0, 0x8000}, {"y", 0, 0x8000}, {"T", 0, 0x8000}, {"on", 0, 0x8000}, {"Yes", 0, 0x8000},
      {"false", 0, 0},       {"N", 0, 0},      {"f", 0, 0},      {"OFF", 0, 0},     {"no", 0, 0},
      {"maybe", -85, 0x1234}, {"tr", -85, 0x1234},
  };
  // clang-format on
  for (const Word& w : kWords) {
    SCOPED_TRACE(w.text);
    auto b = Make(K::Bool, 0);
    std::memcpy(b->ptr(), "\x34\x12", 2);
    std::vector<void*> defaults = {b->ptr()};  // a default keeps the failed output as it was
    ScanRun r = ScanList("%s", w.text, {b.get()}, 0, defaults.data());
    EXPECT_EQ(r.ret, w.ret);
    EXPECT_EQ(b->as<uint16_t>(), w.value);
  }
  {
    auto b = Make(K::Bool, 0);
    ScanRun r = ScanList("%d", "7", {b.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(b->as<uint16_t>(), 0x8000);
  }
  {
    // The longest name the input begins with.
    auto e = Make(K::Enum, 0);
    ScanRun r = ScanList("%s", "Medium rare", {e.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(e->as<uint16_t>(), 2);
    r = ScanList("%s", "Medium well", {e.get()});
    EXPECT_EQ(e->as<uint16_t>(), 1);
    EXPECT_EQ(r.rest, " well");
    r = ScanList("%s", "medium", {e.get()});
    EXPECT_EQ(r.ret, -85);
    r = ScanList("%d", "9", {e.get()});  // held at the last index
    EXPECT_EQ(e->as<uint16_t>(), 3);
    r = ScanList("%[a-zA-Z ]", "Medium rare!", {e.get()});
    EXPECT_EQ(e->as<uint16_t>(), 2);
    EXPECT_EQ(r.rest, "!");
  }
  struct SetCase {
    const char* fmt;
    const char* input;
    const char* got;
    const char* rest;
  };
  // clang-format off
  const SetCase kSets[] = {
      {"%[a-z]", "abc123", "abc", "123"},
      {"%[^,],", "ab c,5", "ab c", "5"},
      {"%[]a]", "]a]b", "]a]", "b"},
      {"%[^]]", "ab]c", "ab", "]c"},
      {"%[-a]", "a-ab", "a-a", "b"},
      {"%[a-]", "a-ab", "a-a", "b"},
      {"%[z-a]x", "ax", "", ""},      // an inverted range adds nothing: the set is empty
      {"%[\\41-C]", "ABCD", "ABC", "D"},
      {"%2[a-z]", "abc", "ab", "c"},
      {"%[abc", "abcd", "abc", "d"},  // a set that runs to the end of the format
  };
  // clang-format on
  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.fmt);
    auto s = Make(K::Str, 0, "old");
    ScanRun r = ScanList(c.fmt, c.input, {s.get()});
    if (*c.got == 0) {
      EXPECT_EQ(r.ret, -85);
      EXPECT_EQ(Text(s->str()), "");
    } else {
      EXPECT_EQ(r.ret, 0);
      EXPECT_EQ(Text(s->str()), c.got);
      EXPECT_EQ(r.rest, c.rest);
    }
  }
  {
    // A path takes the text of a set even when it is empty.
    auto p = Make(K::Path, 0, "C:\\x");
    ScanRun r = ScanList("%[a-z]", "123", {p.get()});
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.rest, "123");
    EXPECT_TRUE(FIsEmptyPath(p->str()));
  }
}

TEST(StrgFmtScan, FailuresAndTruncatedInput) {
  struct FailCase {
    const char* fmt;
    const char* input;
    int32 ret;
    uint32_t failed;
    int32 past;
    int32 first, second;  // the two outputs after the scan (both start at 99)
  };
  const FailCase kCases[] = {
      {"%d%d", "12 abc", -85, 2, 3, 12, 0},
      {"%d %d", "12", -85, 2, 2, 12, 0},
      {"%d,%d", "12,", -85, 2, 3, 12, 0},
      {"%d;%d", "12,5", -85, 1, 2, 12, 0},
      {"x%d %d", "y5 6", -85, 1, 0, 0, 0},
      {"%d %d", "", -85, 1, 0, 0, 0},
      {"%d %d", "  \r\n ", -85, 1, 5, 0, 0},
      {"%d %d%", "1 2", -85, 3, 3, 1, 2},
      {"%d %d%%", "1 2%", 0, 0, 4, 1, 2},
      {"%d %d ", "1 2", 0, 0, 3, 1, 2},
      {"%d\\s%d", "1 2", 0, 0, 3, 1, 2},
      {"%d\\s%d", "1\t2", -85, 1, 1, 1, 0},
      {"%99999999999999d %d", "123 4", 0, 0, 5, 123, 4},
  };
  for (const FailCase& c : kCases) {
    SCOPED_TRACE(std::string(c.fmt) + " | " + c.input);
    auto a = Make(K::I32, 99);
    auto b = Make(K::I32, 99);
    std::vector<void*> noDefaults = {nullptr, nullptr};
    ScanRun r = ScanList(c.fmt, c.input, {a.get(), b.get()}, 0, noDefaults.data());
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.past, c.past);
    EXPECT_EQ(a->as<int32>(), c.first);
    EXPECT_EQ(b->as<int32>(), c.second);
  }
  {
    // Outputs with a default are left as they are; without a default list nothing is reset.
    auto a = Make(K::I32, 99);
    auto b = Make(K::I32, 99);
    auto s = Make(K::Str, 0, "keep");
    int32 dflt = 5;
    std::vector<void*> defaults = {nullptr, &dflt, nullptr};
    ScanRun r = ScanList("%d %d %s", "", {a.get(), b.get(), s.get()}, 0, defaults.data());
    EXPECT_EQ(r.ret, -85);
    EXPECT_EQ(a->as<int32>(), 0);
    EXPECT_EQ(b->as<int32>(), 99);
    EXPECT_EQ(Text(s->str()), "");
    auto c = Make(K::I32, 99);
    auto d = Make(K::I32, 99);
    r = ScanList("%d %d", "x", {c.get(), d.get()});
    EXPECT_EQ(c->as<int32>(), 0);
    EXPECT_EQ(d->as<int32>(), 99);
  }
  {
    auto a = Make(K::I32, 0);
    EXPECT_EQ(ScanList("%d", "12", {a.get()}, -1).ret, -1);
    EXPECT_EQ(ScanList("%d", "12", {a.get()}, 3).ret, -1);
    EXPECT_EQ(ScanList("%d", "12", {a.get()}, 2).ret, -85);
    EXPECT_EQ(ScanList("%d", "12", {}, 0).ret, -1);
    EXPECT_EQ(ScanList("%s", "12", {a.get()}).ret, -81);
  }
}

TEST(StrgFmtScan, StringOutputWithoutMemoryKeepsOldValue) {
  auto s = Make(K::Str, 0, "old");
  auto n = Make(K::I32, 0);
  Str f("%s %d"), in("abcdefgh 5");
  ArgList args({s.get(), n.get()});
  MemFailNthAllocation(1);  // the resize of the string output
  int32 ret = ScanFromString(nullptr, f.h, in.h, nullptr, 0, nullptr, 2, nullptr, args.get());
  MemFailNthAllocation(0);
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(Text(s->str()), "old");
  EXPECT_EQ(n->as<int32>(), 5);
}

TEST(StrgFmtScan, UnitInBraces) {
  // The check accepts braces on unit types; a unit text that names no unit leaves the number
  // as it was read.
  auto u = Make(K::UnitDbl, 0);
  ScanRun r = ScanList("%{xyz}f", "5 rest", {u.get()});
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(u->as<double>(), 5);
  EXPECT_EQ(r.rest, " rest");
  auto d = Make(K::Dbl, 0);
  EXPECT_EQ(ScanList("%{m}f", "5", {d.get()}).ret, -kFmtErrArgType);
}

TEST(StrgFmtScan, DecimalPointStaysPerCall) {
  auto a = Make(K::Dbl, 0);
  ScanRun r = ScanList("%,;%f", "1,25", {a.get()});
  EXPECT_EQ(a->as<double>(), 1.25);
  r = ScanList("%,;%f", "1.75", {a.get()});  // '.' is accepted as well
  EXPECT_EQ(a->as<double>(), 1.75);
  EXPECT_EQ(NumDecimalPoint(), '.');
  r = ScanList("%f", "1,25", {a.get()});
  EXPECT_EQ(a->as<double>(), 1);
  EXPECT_EQ(r.rest, ",25");
  // With the run-time's point a comma, a call that chose '.' does not read the comma.
  NumSetDecimalPoint(',');
  r = ScanList("%.;%f", "1,5", {a.get()});
  EXPECT_EQ(a->as<double>(), 1);
  EXPECT_EQ(r.rest, ",5");
  r = ScanList("%f", "2,5", {a.get()});
  EXPECT_EQ(a->as<double>(), 2.5);
  auto c = Make(K::CDbl, 0);
  r = ScanList("%.;%f", "1.5 +2,5 i", {c.get()});
  EXPECT_EQ(r.rest, " +2,5 i");
  EXPECT_EQ(NumDecimalPoint(), ',');
  NumSetDecimalPoint('.');
}

// ScanValueFromString into one value.
int32 ScanOne(const char* fmt, const char* input, Value& out, const void* dflt, std::string* rest) {
  Str f(fmt), in(input), r("poison");
  uint32_t off = 0;
  int32 ret = ScanValueFromString(in.h, &off, out.td.data(), dflt, out.ptr(), f.h, r.h);
  *rest = r.text();
  return ret;
}

TEST(StrgFmtScan, SingleValue) {
  std::string rest;
  int32 five = 5;
  auto n = Make(K::I32, 99);
  struct Case {
    const char* fmt;
    const char* input;
    const void* dflt;
    int32 want;
    const char* rest;
  };
  // clang-format off
  const Case kCases[] = {
      {"%d", "42 rest", nullptr, 42, " rest"},
      {"", " 7.6", nullptr, 8, ""},                // %g for a number, rounded into the integer
      {"%d", "abc", &five, 5, "abc"},              // a number that does not convert takes the default
      {"%dabc", "abc", &five, 5, ""},              // ... and the walk goes on
      {"x%d", "y5", &five, 5, "y5"},               // a literal that fails: the default, all unconsumed
      {"abc", "abc", &five, 5, ""},                // no conversion reached: the default
      {"%d %d", "1 %d", nullptr, 1, ""},           // a later % matches a literal %
      {"%d %d", "1 2", &five, 5, "1 2"},
      {"%d", "", nullptr, 0, ""},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.fmt) + " | " + c.input);
    std::memcpy(n->ptr(), "\x63\0\0\0", 4);
    EXPECT_EQ(ScanOne(c.fmt, c.input, *n, c.dflt, &rest), 0);
    EXPECT_EQ(n->as<int32>(), c.want);
    EXPECT_EQ(rest, c.rest);
  }
  // A string takes the rest of the input; one that takes nothing fails to its default.
  auto s = Make(K::Str, 0, "old");
  EXPECT_EQ(ScanOne("%s", "a b c", *s, nullptr, &rest), 0);
  EXPECT_EQ(Text(s->str()), "a b c");
  Handle dflt = NewStr("dflt");
  EXPECT_EQ(ScanOne("<%s>", "<", *s, &dflt, &rest), 0);
  EXPECT_EQ(Text(s->str()), "dflt");
  EXPECT_EQ(rest, "<");
  DZDisposeHandle(dflt);
  // Complex values keep their imaginary part.
  auto c = Make(K::CDbl, 0);
  EXPECT_EQ(ScanOne("%f", "1 -2.5 i", *c, nullptr, &rest), 0);
  double v[2];
  std::memcpy(v, c->ptr(), 16);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -2.5);
  // The output may be the input string itself.
  Value same;
  same.td = Scalar(kTDString);
  Str in("abc123");
  same.data = Raw(in.h);
  Str f("%[a-z]"), r;
  uint32_t off = 0;
  EXPECT_EQ(ScanValueFromString(in.h, &off, same.td.data(), nullptr, same.ptr(), f.h, r.h), 0);
  EXPECT_EQ(in.text(), "abc");
  EXPECT_EQ(r.text(), "123");
}

// ---------------------------------------------------------------------------------------------
// The small routines

TEST(StrgFmtParts, DecimalExponentAndNumberText) {
  struct Exp {
    double x;
    int32 want;
  };
  const Exp kExps[] = {{0, 1}, {1234, 3}, {5, -1}, {1, -1}, {0.5, -1}, {0.05, -2}, {-0.00005, -5}, {1e7, 7}};
  for (const Exp& e : kExps) {
    SCOPED_TRACE(e.x);
    EXPECT_EQ(DecimalExponent(kNumDbl, &e.x), e.want);
  }
  double inf = std::numeric_limits<double>::infinity();
  floatExt xinf = inf;
  EXPECT_EQ(DecimalExponent(kNumDbl, &inf), 3);
  EXPECT_EQ(DecimalExponent(kNumExt, &xinf), 7);

  struct Text {
    const char* s;
    uInt8 point;
    int32 want;
  };
  // clang-format off
  const Text kTexts[] = {
      {"12", '.', 2},       {" -1.5e3 x", '.', 7}, {"3 i", '.', 3},     {"1 +2.5 i", '.', 8},
      {"1 +2.5", '.', 1},   {"1 + i", '.', 1},     {"abc", '.', 0},     {".5", '.', 2},
      {"1,5", ',', 3},      {"1,5", '.', 1},       {"-", '.', 0},       {"1e", '.', 1},
      {"2e-3i", '.', 5},    {"+ 4", '.', 3},       {"", '.', 0},
  };
  // clang-format on
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.s);
    EXPECT_EQ(ScanNumberText(reinterpret_cast<const uInt8*>(t.s), int32(std::strlen(t.s)), t.point), t.want);
  }
}

TEST(StrgFmtParts, DefaultFormatIsBounded) {
  auto n = Make(K::I32, 0);
  auto u = Make(K::UnitDbl, 0);
  std::vector<Value*> many(100, n.get());
  many[1] = u.get();
  ArgList args(many);
  uInt8 buf[256];
  DefaultFormatForType(buf, args.get(), args.count());
  std::string text(reinterpret_cast<char*>(buf + 1), buf[0]);
  EXPECT_EQ(text.substr(0, 9), "%d %f %d ");
  EXPECT_LE(text.size(), 255u);
  EXPECT_EQ(text.size() % 3, 2u);  // whole conversions, the final blank dropped
  // A type without a default format is reported and still takes a conversion of its own.
  Value cluster;
  cluster.td = {6, 0, kTDCluster, 0, 0, 0};
  cluster.data = {0};
  ArgList two({&cluster, n.get()});
  DefaultFormatForType(buf, two.get(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), buf[0]), "%s %d");
}

TEST(StrgFmtParts, EngineNeverWritesPastItsCapacity) {
  auto v = Make(K::I32, 12345);
  const uInt8 fmt[] = {'<', '%', '8', 'd', '>'};
  ASSERT_EQ(FormatLength(TD(v->td), v->ptr(), fmt, 5, 0), 10);
  uInt8 buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  uInt8* end = FormatEngine(TD(v->td), v->ptr(), fmt, 5, buf, 4, 0);
  EXPECT_EQ(end, buf + 5);  // more than the capacity was needed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "<   ");
  for (int i = 4; i < 16; ++i) EXPECT_EQ(buf[i], 0xEE) << i;
  end = FormatEngine(TD(v->td), v->ptr(), fmt, 5, buf, 10, 0);
  EXPECT_EQ(end, buf + 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "<   12345>");
}

// ---------------------------------------------------------------------------------------------
// Spreadsheet strings

Handle I32Array(const std::vector<int32>& dims, const std::vector<int32>& elems) {
  Handle h = DZNewHandle(int32(4 * (dims.size() + elems.size())));
  std::memcpy(*h, dims.data(), 4 * dims.size());
  std::memcpy(*h + 4 * dims.size(), elems.data(), 4 * elems.size());
  return h;
}
std::vector<int32> Ints(Handle h, size_t n) {
  std::vector<int32> v(n);
  std::memcpy(v.data(), *h, 4 * n);
  return v;
}

std::string ToSheet(Handle arr, const Bytes& elem, int16 n, const char* fmt, const char* delim, MgErr* err) {
  Str f(fmt), result("poison");
  std::unique_ptr<Str> d(delim != nullptr ? new Str(delim) : nullptr);
  *err = ArrayToSpreadsheetString(arr, TD(elem), n, fmt[0] ? f.h : nullptr, result.h, d ? d->h : nullptr);
  return result.text();
}

TEST(StrgSheet, ArrayToText) {
  MgErr err;
  Bytes i32 = Scalar(kTDI32);
  Handle a = I32Array({2, 3}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(ToSheet(a, i32, 2, "%d", nullptr, &err), "1\t2\t3\r\n4\t5\t6\r\n");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ToSheet(a, i32, 2, "%d", ", ", &err), "1, 2, 3\r\n4, 5, 6\r\n");
  DZDisposeHandle(a);

  Handle b = I32Array({2, 1, 2}, {1, 2, 3, 4});
  EXPECT_EQ(ToSheet(b, i32, 3, "%d", nullptr, &err), "[0, 0, 0]\r\n1\t2\r\n\r\n[1, 0, 0]\r\n3\t4\r\n\r\n");
  DZDisposeHandle(b);

  Handle c = I32Array({2, 1, 1, 1}, {7, 8});
  EXPECT_EQ(ToSheet(c, i32, 4, "%d", nullptr, &err), "[0, 0, 0, 0]\r\n7\r\n\r\n[1, 0, 0, 0]\r\n8\r\n\r\n");
  DZDisposeHandle(c);

  Handle one = I32Array({3}, {1, 2, 3});
  EXPECT_EQ(ToSheet(one, i32, 1, "", nullptr, &err), "1.000000\t2.000000\t3.000000\r\n");  // %g
  DZDisposeHandle(one);

  Handle empty = I32Array({2, 0}, {});
  EXPECT_EQ(ToSheet(empty, i32, 2, "%d", nullptr, &err), "");
  EXPECT_EQ(err, 0);
  DZDisposeHandle(empty);
  EXPECT_EQ(ToSheet(nullptr, i32, 2, "%d", nullptr, &err), "");
  EXPECT_EQ(err, 0);

  // Strings, each cell with the format.
  Handle s1 = NewStr("a"), s2 = NewStr("b c");
  Handle strs = DZNewHandle(12);
  int32 two = 2;
  std::memcpy(*strs, &two, 4);
  std::memcpy(*strs + 4, &s1, 4);
  std::memcpy(*strs + 8, &s2, 4);
  EXPECT_EQ(ToSheet(strs, Scalar(kTDString), 1, "", nullptr, &err), "a\tb c\r\n");
  EXPECT_EQ(ToSheet(strs, Scalar(kTDString), 1, "<%s>", ";", &err), "<a>;<b c>\r\n");
  DZDisposeHandle(s1);
  DZDisposeHandle(s2);
  DZDisposeHandle(strs);

  // Element types outside numbers and strings, and no dimensions, are refused.
  Handle bools = I32Array({1}, {0});
  EXPECT_EQ(ToSheet(bools, Scalar(kTDBoolean), 1, "", nullptr, &err), "poison");
  EXPECT_EQ(err, kErrBadArg);
  EXPECT_EQ(ToSheet(bools, i32, 0, "", nullptr, &err), "poison");
  EXPECT_EQ(err, kErrBadArg);
  DZDisposeHandle(bools);
}

struct ReadCase {
  const char* text;
  int16 n;
  const char* delim;
  std::vector<int32> dims;
  std::vector<double> cells;
};
// clang-format off
const ReadCase kReads[] = {
    {"1\t2\t3\r\n4\t5\t6\r\n", 2, nullptr, {2, 3}, {1, 2, 3, 4, 5, 6}},
    {"1,2\r\n3", 2, ",", {2, 2}, {1, 2, 3, 0}},
    {"", 2, nullptr, {0, 0}, {}},
    {"1\n\n2\r3", 2, nullptr, {4, 1}, {1, 0, 2, 3}},  // an empty row counts one empty cell
    {"x\ty\r\n", 2, nullptr, {1, 2}, {0, 0}},         // cells that do not convert are zero
    {"1, 2,, 3\r\n", 2, ", ", {1, 3}, {1, 2, 3}},      // a partial match resumes one byte on
    {"1\t2\t3\r\n", 1, nullptr, {3}, {1, 2, 3}},
    {"1\t2\r\n3\t4\r\n", 1, nullptr, {2}, {1, 2}},     // one dimension: one row
    // Pages with headers, as written.
    {"[0, 0, 0]\r\n1\t2\r\n\r\n[1, 0, 0]\r\n3\t4\r\n\r\n", 3, nullptr, {2, 1, 2}, {1, 2, 3, 4}},
    {"[0, 0, 0, 0]\r\n7\r\n\r\n[0, 1, 0, 0]\r\n8\r\n\r\n[1, 0, 0, 0]\r\n9\r\n\r\n[1, 1, 0, 0]\r\n6\r\n\r\n", 4,
     nullptr, {2, 2, 1, 1}, {7, 8, 9, 6}},
    // Headers that do not describe the pages: pages, rows and columns.
    {"[5, 0, 0]\r\n1\r\n2\r\n\r\n[9, 0, 0]\r\n3\r\n\r\n", 3, nullptr, {2, 2, 1}, {1, 2, 3, 0}},
    {"[0, 0, 0]\r\n1\t2\r\n", 3, nullptr, {1, 1, 2}, {1, 2}},
    {"", 3, nullptr, {1, 0, 0}, {}},
};
// clang-format on

TEST(StrgSheet, TextToArray) {
  Bytes dbl = Scalar(kTDDbl);
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.text);
    Str text(c.text);
    std::unique_ptr<Str> d(c.delim != nullptr ? new Str(c.delim) : nullptr);
    Handle arr = nullptr;
    EXPECT_EQ(SpreadsheetStringToArray(text.h, nullptr, TD(dbl), c.n, &arr, d ? d->h : nullptr), 0);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(Ints(arr, c.dims.size()), c.dims);
    ASSERT_EQ(DZGetHandleSize(arr), int32(4 * c.dims.size() + 8 * c.cells.size()));
    std::vector<double> cells(c.cells.size());
    std::memcpy(cells.data(), *arr + 4 * c.dims.size(), 8 * cells.size());
    EXPECT_EQ(cells, c.cells);
    DZDisposeHandle(arr);
  }
}

TEST(StrgSheet, StringsRoundTripAndReuse) {
  Bytes str = Scalar(kTDString);
  Str text("a b\tc\r\n\td\r\n");
  Handle arr = nullptr;
  ASSERT_EQ(SpreadsheetStringToArray(text.h, nullptr, TD(str), 2, &arr, nullptr), 0);
  EXPECT_EQ(Ints(arr, 2), (std::vector<int32>{2, 2}));
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    Handle h;
    std::memcpy(&h, *arr + 8 + 4 * i, 4);
    got.push_back(Text(h));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "c", "", "d"}));
  MgErr err;
  EXPECT_EQ(ToSheet(arr, str, 2, "", nullptr, &err), "a b\tc\r\n\td\r\n");
  // Reading into the same array again reuses and frees its strings.
  Str shorter("x");
  ASSERT_EQ(SpreadsheetStringToArray(shorter.h, nullptr, TD(str), 2, &arr, nullptr), 0);
  EXPECT_EQ(Ints(arr, 2), (std::vector<int32>{1, 1}));
  Handle h;
  std::memcpy(&h, *arr + 8, 4);
  EXPECT_EQ(Text(h), "x");
  DZDisposeHandle(h);
  DZDisposeHandle(arr);

  // Refused element types and dimension counts.
  Handle none = nullptr;
  EXPECT_EQ(SpreadsheetStringToArray(text.h, nullptr, TD(Scalar(kTDBoolean)), 2, &none, nullptr), kErrBadArg);
  EXPECT_EQ(SpreadsheetStringToArray(text.h, nullptr, TD(str), 0, &none, nullptr), kErrBadArg);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
