// Support manager, second half: strings, string lists, line ends, geometry, reference and
// long-string lists, byte order, sort and search.
#include "support2.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory.h"
#include "testkit.h"

namespace {

// A PStr in a 256-byte buffer from text.
struct P {
  uInt8 b[256];
  explicit P(const std::string& s) {
    std::memset(b, 0xEE, sizeof b);
    b[0] = uInt8(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  std::string str() const { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }
};

// ---------------------------------------------------------------- PStr and LStr

TEST(Support2StrTest, PStrCopiesStopAtTheirLimits) {
  P a(std::string(100, 'a')), b(std::string(200, 'b'));
  EXPECT_EQ(PasStrAppend(a.b, b.b), 255);
  EXPECT_EQ(a.str(), std::string(100, 'a') + std::string(155, 'b'));

  P dst("");
  P src(std::string(20, 's'));
  EXPECT_EQ(PasStrCopyMax(dst.b, src.b, 1), dst.b);
  EXPECT_EQ(dst.b[0], 0);
  EXPECT_EQ(dst.b[1], 0xEE);
  PasStrCopyMax(dst.b, src.b, 10);
  EXPECT_EQ(dst.str(), std::string(9, 's'));
  EXPECT_EQ(dst.b[10], 0xEE);
  PasStrCopyMax(dst.b, src.b, 256);
  EXPECT_EQ(dst.str(), src.str());

  P over("abcdef");  // overlapping copy, one byte up
  PasStrCopy(over.b + 1, over.b);
  EXPECT_EQ(over.b[1], 6);
  EXPECT_EQ(std::memcmp(over.b + 2, "abcdef", 6), 0);

  P self("xy");
  EXPECT_EQ(PasStrAppend(self.b, self.b), 4);
  EXPECT_EQ(self.str(), "xyxy");
}

TEST(Support2StrTest, ConversionsBetweenForms) {
  P p("tab\there\nx");
  char c[300];
  std::memset(c, 'x', sizeof c);
  EXPECT_EQ(PasStrToCStr(p.b, c), 10);
  EXPECT_STREQ(c, "tab\there\nx");
  EXPECT_EQ(PasStrToCStrMax(p.b, c, 4), 3);
  EXPECT_STREQ(c, "tab");
  PasStrTabsToBlanks(p.b);
  EXPECT_EQ(p.str(), "tab here x");

  std::string longText(300, 'q');
  P q("");
  EXPECT_EQ(CStrToPasStr(longText.c_str(), q.b), 255);
  EXPECT_EQ(q.str(), std::string(255, 'q'));
  PStr t = CStrToTempPasStr("temp");
  EXPECT_EQ(std::memcmp(t, "\x04temp", 5), 0);
  EXPECT_EQ(CStrToTempPasStr("again"), t);  // one static buffer

  std::vector<uInt8> l(4 + 300, 'L');
  LStr* ls = reinterpret_cast<LStr*>(l.data());
  ls->cnt = 300;
  EXPECT_EQ(LongStrToPasStr(ls, q.b), 255);
  ls->cnt = -7;  // a negative length counts as empty
  EXPECT_EQ(LongStrToPasStr(ls, q.b), 0);
  P s("abc");
  EXPECT_EQ(PasStrToLongStr(s.b, ls), 3);
  EXPECT_EQ(ls->cnt, 3);
  EXPECT_EQ(std::memcmp(ls->str, "abcL", 4), 0);
}

// An LStr in a vector.
std::vector<uInt8> L(const std::string& s) {
  std::vector<uInt8> v(4 + s.size());
  int32 n = int32(s.size());
  std::memcpy(v.data(), &n, 4);
  std::memcpy(v.data() + 4, s.data(), s.size());
  return v;
}
const LStr* AsL(const std::vector<uInt8>& v) { return reinterpret_cast<const LStr*>(v.data()); }

TEST(Support2StrTest, CompareResultsAreExact) {
  // clang-format off
  static const struct { const char *a, *b; int32 cmp, nocase; } kCases[] = {
      {"ab", "abc", -1, -1},   // prefix: difference of the lengths
      {"abc", "ab", 1, 1},
      {"a", "abcd", -3, -3},
      {"abd", "abc", 1, 1},
      {"ABC", "abd", 'A' - 'a', -1},
      {"Zeta", "alpha", 'Z' - 'a', 'z' - 'a'},
      {"\xC8", "a", 200 - 'a', 200 - 'a'},
      {"same", "same", 0, 0},
      {"SAME", "same", 'S' - 's', 0},
      {"", "", 0, 0},
      {"", "x", -1, -1},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
    P a(c.a), b(c.b);
    EXPECT_EQ(PasStrCompare(a.b, b.b), c.cmp);
    EXPECT_EQ(PasStrCompareNoCase(a.b, b.b), c.nocase);
    const uInt8* pa = a.b;
    const uInt8* pb = b.b;
    EXPECT_EQ(PasStrHandleCompare(&pa, &pb), c.cmp);
    EXPECT_EQ(PasStrHandleCompareNoCase(&pa, &pb), c.nocase);
    auto la = L(c.a), lb = L(c.b);
    EXPECT_EQ(LongStrCompare(AsL(la), AsL(lb)), c.cmp);
    EXPECT_EQ(LongStrCompareNoCase(AsL(la), AsL(lb)), c.nocase);
  }
  P x("x");
  EXPECT_EQ(PasStrCompare(x.b, x.b), 0);
}

TEST(Support2StrTest, LongStrCaseInPlace) {
  Handle h = AZNewHandle(4 + 6);
  ASSERT_NE(h, nullptr);
  int32 n = 6;
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4,
              "aZ[\xE4"
              "b1",
              6);
  LongStrToUpper(reinterpret_cast<LStrHandle>(h));
  EXPECT_EQ(std::memcmp(*h + 4,
                        "AZ[\xE4"
                        "B1",
                        6),
            0);
  LongStrToLower(reinterpret_cast<LStrHandle>(h));
  EXPECT_EQ(std::memcmp(*h + 4,
                        "az[\xE4"
                        "b1",
                        6),
            0);
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

// ---------------------------------------------------------------- string lists

// The strings of a list, read through StrListGet.
std::vector<std::string> Strings(Handle h) {
  uInt32 count;
  std::memcpy(&count, *h, 4);
  std::vector<std::string> out;
  for (uInt32 i = 0; i < count; ++i) {
    PStr s = StrListGet(h, int32(i));
    out.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
  }
  return out;
}

class Support2ListTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemInit(), kNoErr);
    list_ = AZNewHandleClear(4);
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(AZDisposeHandle(list_), kNoErr); }
  void Add(const char* s) {
    P p(s);
    ASSERT_EQ(StrListInsert(list_, p.b, INT_MAX), kNoErr);
  }
  Handle list_ = nullptr;
};

TEST_F(Support2ListTest, InsertPinsTheIndex) {
  Add("b");
  P front("front"), back("back"), mid("mid");
  ASSERT_EQ(StrListInsert(list_, front.b, -5), kNoErr);
  ASSERT_EQ(StrListInsert(list_, back.b, 1000), kNoErr);
  ASSERT_EQ(StrListInsert(list_, mid.b, 1), kNoErr);
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"front", "mid", "b", "back"}));
  EXPECT_EQ(AZGetHandleSize(list_), 4 + 6 + 4 + 2 + 5);
  EXPECT_EQ(StrListSize(*list_), AZGetHandleSize(list_));
}

TEST_F(Support2ListTest, EmptyListIsOneEmptyString) {
  Add("x");
  Add("y");
  StrListEmpty(list_);
  EXPECT_EQ(AZGetHandleSize(list_), 5);
  EXPECT_EQ(StrListSize(*list_), 5);
  EXPECT_EQ(Strings(list_), std::vector<std::string>{""});
}

TEST_F(Support2ListTest, DeleteAndSet) {
  for (const char* s : {"one", "two", "three"}) Add(s);
  P longer("TWO-LONGER"), shorter("2"), same("3333x");
  ASSERT_EQ(StrListSet(list_, longer.b, 1), kNoErr);
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"one", "TWO-LONGER", "three"}));
  ASSERT_EQ(StrListSet(list_, shorter.b, 1), kNoErr);
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"one", "2", "three"}));
  ASSERT_EQ(StrListSet(list_, same.b, 99), kNoErr);  // pinned to the last string
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"one", "2", "3333x"}));
  EXPECT_EQ(AZGetHandleSize(list_), StrListSize(*list_));
  ASSERT_EQ(StrListDelete(list_, -3), kNoErr);  // pinned to 0
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"2", "3333x"}));
  ASSERT_EQ(StrListDelete(list_, 7), kNoErr);
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"2"}));
  EXPECT_EQ(AZGetHandleSize(list_), 4 + 2);
  ASSERT_EQ(StrListDelete(list_, 0), kNoErr);
  EXPECT_EQ(AZGetHandleSize(list_), 4);
  // On an empty list delete does nothing, get gives null and set adds the first string.
  EXPECT_EQ(StrListDelete(list_, 0), kNoErr);
  EXPECT_EQ(StrListGet(list_, 0), nullptr);
  ASSERT_EQ(StrListSet(list_, same.b, 0), kNoErr);
  EXPECT_EQ(Strings(list_), std::vector<std::string>{"3333x"});
}

TEST_F(Support2ListTest, InsertOfAStringFromTheSameList) {
  Add("alpha");
  Add("beta");
  ASSERT_EQ(StrListInsert(list_, StrListGet(list_, 1), 0), kNoErr);
  ASSERT_EQ(StrListSet(list_, StrListGet(list_, 1), 2), kNoErr);
  EXPECT_EQ(Strings(list_), (std::vector<std::string>{"beta", "alpha", "alpha"}));
}

TEST_F(Support2ListTest, SizeAndCompare) {
  Add("ab");
  Handle other = AZNewHandleClear(4);
  P ab("ab"), ac("ac"), abc("abc");
  ASSERT_EQ(StrListInsert(other, ab.b, 0), kNoErr);
  EXPECT_EQ(StrListCompare(*list_, *other), 0);
  ASSERT_EQ(StrListSet(other, ac.b, 0), kNoErr);
  EXPECT_EQ(StrListCompare(*list_, *other), 'b' - 'c');
  ASSERT_EQ(StrListSet(other, abc.b, 0), kNoErr);
  EXPECT_EQ(StrListCompare(*list_, *other), -1);  // byte sizes differ
  EXPECT_EQ(AZDisposeHandle(other), kNoErr);
  const uInt8 negative[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(StrListSize(negative), 4);
}

TEST_F(Support2ListTest, ValidateRefusesMalformedLists) {
  // clang-format off
  static const struct { const char* name; std::vector<uInt8> bytes; MgErr want; } kCases[] = {
      {"good", {2, 0, 0, 0, 1, 'a', 0}, kNoErr},
      {"count 0", {0, 0, 0, 0}, kNoErr},
      {"too short for a count", {1, 0, 0}, kErrBadArg},
      {"string past the end", {1, 0, 0, 0, 5, 'a'}, kErrBadArg},
      {"count past the end", {3, 0, 0, 0, 0, 0}, kErrBadArg},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0}, kErrBadArg},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, kErrBadArg},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StrListValidate(c.bytes.data(), int32(c.bytes.size())), c.want);
  }
}

TEST_F(Support2ListTest, MalformedListInAHandleIsRefusedNotOverrun) {
  const uInt8 bad[] = {3, 0, 0, 0, 1, 'a', 9, 'b'};  // string 1 claims 9 bytes
  ASSERT_EQ(AZSetHandleFromPtr(bad, list_, sizeof bad), kNoErr);
  EXPECT_NE(StrListGet(list_, 0), nullptr);
  EXPECT_EQ(StrListGet(list_, 1), nullptr);
  EXPECT_EQ(StrListGet(list_, 2), nullptr);
  P s("z");
  EXPECT_EQ(StrListInsert(list_, s.b, 3), kErrBadArg);
  EXPECT_EQ(StrListSet(list_, s.b, 1), kErrBadArg);
  EXPECT_EQ(StrListDelete(list_, 2), kErrBadArg);
  EXPECT_EQ(AZGetHandleSize(list_), int32(sizeof bad));
  EXPECT_EQ(std::memcmp(*list_, bad, sizeof bad), 0);
}

// ---------------------------------------------------------------- line ends

struct EolCase {
  const char* name;
  std::string in, crlf, lf;
};

class Support2EolTest : public testing::TestWithParam<EolCase> {
 protected:
  void SetUp() override { ASSERT_EQ(MemInit(), kNoErr); }
};

Handle MakeText(const std::string& prefix, const std::string& text, bool az) {
  std::string all = prefix + text;
  Handle h = az ? AZNewHandle(int32(all.size())) : DZNewHandle(int32(all.size()));
  if (h && !all.empty()) std::memcpy(*h, all.data(), all.size());
  return h;
}
std::string Text(Handle h, bool az) {
  int32 n = az ? AZGetHandleSize(h) : DZGetHandleSize(h);
  return std::string(reinterpret_cast<const char*>(*h), size_t(n));
}

TEST_P(Support2EolTest, BothZonesBothDirections) {
  const EolCase& c = GetParam();
  const std::string prefix("\r\n\r?", 4);  // the part before the offset is left alone
  for (bool az : {true, false}) {
    SCOPED_TRACE(az ? "AZ" : "DZ");
    Handle h = MakeText(prefix, c.in, az);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TextEOLToCRLF(h, 4, az), kNoErr);
    EXPECT_EQ(Text(h, az), prefix + c.crlf);
    ASSERT_EQ(az ? AZDisposeHandle(h) : DZDisposeHandle(h), kNoErr);
    h = MakeText(prefix, c.in, az);
    ASSERT_EQ(TextNormalizeEOL(h, 4, az), kNoErr);
    EXPECT_EQ(Text(h, az), prefix + c.lf);
    ASSERT_EQ(az ? AZDisposeHandle(h) : DZDisposeHandle(h), kNoErr);
  }
}

const EolCase kEolCases[] = {
    {"all four kinds", "a\rb\nc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\ne", "a\nb\nc\nd\ne"},
    {"ends in lone CR", "ab\r", "ab\r\n", "ab\n"},
    {"ends in lone LF", "ab\n", "ab\r\n", "ab\n"},
    {"equal bytes are two line ends", "\r\r\n\n", "\r\n\r\n\r\n", "\n\n\n"},  // CR, CR LF, LF
    {"alternating run", "\r\n\r\n\r", "\r\n\r\n\r\n", "\n\n\n"},
    {"LF CR LF", "x\n\r\ny", "x\r\n\r\ny", "x\n\ny"},
    {"pairs only", "\n\ra\n\r", "\r\na\r\n", "\na\n"},
    {"no line ends", "plain", "plain", "plain"},
    {"empty", "", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, Support2EolTest, testing::ValuesIn(kEolCases),
                         [](const testing::TestParamInfo<EolCase>& i) { return "case" + std::to_string(i.index); });

TEST(Support2EolEdgeTest, OffsetPastTheEndIsRefused) {
  ASSERT_EQ(MemInit(), kNoErr);
  Handle h = MakeText("", "ab\r", true);
  EXPECT_EQ(TextEOLToCRLF(h, 4, 1), kErrBadArg);
  EXPECT_EQ(TextNormalizeEOL(h, -1, 1), kErrBadArg);
  EXPECT_EQ(Text(h, true), "ab\r");
  ASSERT_EQ(TextEOLToCRLF(h, 3, 1), kNoErr);  // offset at the end: nothing to convert
  EXPECT_EQ(Text(h, true), "ab\r");
  ASSERT_EQ(AZDisposeHandle(h), kNoErr);
}

// ---------------------------------------------------------------- geometry

Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }
Point Pt(int v, int h) { return Point{int16(v), int16(h)}; }
bool Same(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::string Str(const Rect& r) {
  return "{t" + std::to_string(r.top) + " l" + std::to_string(r.left) + " b" + std::to_string(r.bottom) + " r" +
         std::to_string(r.right) + "}";
}
#define EXPECT_RECT(a, b) EXPECT_TRUE(Same((a), (b))) << Str(a) << " vs " << Str(b)

TEST(Support2RectTest, PointPassesVInTheLowHalf) {
  Point p = Pt(0x1111, 0x2222);
  uInt32 word;
  std::memcpy(&word, &p, 4);
  EXPECT_EQ(word, 0x22221111u);
  Point dst = Pt(10, 20);
  PointAdd(Pt(1, 2), &dst);
  EXPECT_EQ(dst.v, 11);
  EXPECT_EQ(dst.h, 22);
  PointSub(Pt(5, 30), &dst);
  EXPECT_EQ(dst.v, 6);
  EXPECT_EQ(dst.h, -8);
}

TEST(Support2RectTest, SetTakesLeftTopRightBottom) {
  Rect r;
  RectSet(&r, 1, 2, 3, 4);
  EXPECT_RECT(r, R(2, 1, 4, 3));
  LongRect lr;
  LongRectSet(&lr, 100000, 2, 300000, 4);
  EXPECT_EQ(lr.left, 100000);
  EXPECT_EQ(lr.top, 2);
  EXPECT_EQ(lr.right, 300000);
  EXPECT_EQ(lr.bottom, 4);
  EXPECT_EQ(LongRectWidth(&lr), 200000);
  EXPECT_EQ(LongRectHeight(&lr), 2);
  LongRectOffset(&lr, -100000, 6);
  EXPECT_EQ(lr.left, 0);
  EXPECT_EQ(lr.bottom, 10);
  Rect narrow;
  LongRectToRect(&lr, &narrow);
  EXPECT_EQ(narrow.right, int16(200000 & 0xFFFF));  // low 16 bits
  LongRect wide;
  RectToLongRect(&r, &wide);
  EXPECT_EQ(wide.top, 2);
  EXPECT_EQ(wide.right, 3);
}

TEST(Support2RectTest, Sect) {
  // clang-format off
  static const struct { Rect a, b, want; int32 result; } kCases[] = {
      {R(0, 0, 10, 10), R(5, 5, 15, 15), R(5, 5, 10, 10), 1},
      {R(0, 0, 10, 10), R(0, 10, 10, 20), R(0, 10, 10, 10), 0},   // edge only: zero width
      {R(0, 0, 10, 10), R(10, 0, 20, 10), R(10, 0, 10, 10), 0},   // zero height
      {R(0, 0, 10, 10), R(20, 30, 40, 50), R(20, 30, 20, 30), 0}, // apart: collapsed
      {R(0, 0, 10, 10), R(2, 2, 4, 4), R(2, 2, 4, 4), 1},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = kCases[i];
    Rect dst = R(-1, -1, -1, -1);
    EXPECT_EQ(RectSect(&c.a, &c.b, &dst), c.result);
    EXPECT_RECT(dst, c.want);
    EXPECT_EQ(RectSect(&c.a, &c.b, nullptr), c.result);
    Rect a = c.a;  // the destination may be an operand
    EXPECT_EQ(RectSect(&a, &c.b, &a), c.result);
    EXPECT_RECT(a, c.want);
    LongRect la, lb, ld;
    RectToLongRect(&c.a, &la);
    RectToLongRect(&c.b, &lb);
    EXPECT_EQ(LongRectSect(&la, &lb, &ld), c.result);
    Rect back;
    LongRectToRect(&ld, &back);
    EXPECT_RECT(back, c.want);
  }
}

TEST(Support2RectTest, UnionEmptyAndContainment) {
  Rect r = R(0, 0, 10, 10), empty = R(5, 5, 5, 20);
  Rect dst = r;
  RectUnion(&empty, &dst);
  EXPECT_RECT(dst, r);
  dst = empty;
  RectUnion(&r, &dst);
  EXPECT_RECT(dst, r);
  dst = R(20, -5, 30, 2);
  RectUnion(&r, &dst);
  EXPECT_RECT(dst, R(0, -5, 30, 10));
  EXPECT_TRUE(RectIsEmpty(&empty));
  Rect inverted = R(5, 5, 4, 6);
  EXPECT_TRUE(RectIsEmpty(&inverted));
  EXPECT_FALSE(RectIsEmpty(&r));
  EXPECT_TRUE(RectEqual(&r, &r));
  EXPECT_FALSE(RectEqual(&r, &empty));
  Rect inner = R(0, 0, 10, 10), outer = R(0, 0, 10, 10);
  EXPECT_TRUE(RectContainsRect(&inner, &outer));
  inner.right = 11;
  EXPECT_FALSE(RectContainsRect(&inner, &outer));
  EXPECT_TRUE(RectHasPoint(Pt(0, 0), &r));
  EXPECT_TRUE(RectHasPoint(Pt(9, 9), &r));
  EXPECT_FALSE(RectHasPoint(Pt(9, 10), &r));
  EXPECT_FALSE(RectHasPoint(Pt(10, 9), &r));
}

TEST(Support2RectTest, SizesCentresAndMoves) {
  Rect r = R(-30000, -30000, 30000, 30000);
  EXPECT_EQ(RectHeight(&r), 60000);  // computed in 32 bits
  EXPECT_EQ(RectWidth(&r), 60000);
  r = R(0, 0, 5, 7);
  Point c;
  RectCenter(&r, &c);
  EXPECT_EQ(c.h, 3);
  EXPECT_EQ(c.v, 2);
  r = R(-5, -7, 0, 0);
  RectCenter(&r, &c);
  EXPECT_EQ(c.h, -4);  // shifts round down
  EXPECT_EQ(c.v, -3);
  RectCenterOn(&r, 10, 20, 5, 4);
  EXPECT_RECT(r, R(18, 8, 22, 13));
  RectCenterOn(&r, 0, 0, -3, -3);
  EXPECT_RECT(r, R(2, 2, -1, -1));  // floor(-3 / 2) = -2
  r = R(0, 0, 10, 10);
  RectInset(&r, 2, 3);
  EXPECT_RECT(r, R(3, 2, 7, 8));
  RectInset(&r, -2, -3);
  EXPECT_RECT(r, R(0, 0, 10, 10));
  RectOffset(&r, 5, -5);
  EXPECT_RECT(r, R(-5, 5, 5, 15));
  Rect a = R(0, 0, 10, 10), b = R(1, 2, 13, 14);
  Rect m = R(100, 100, 100, 100);
  RectMoveByDelta(&a, &b, &m);
  EXPECT_RECT(m, R(101, 102, 103, 104));
  r = R(10, 20, 15, 31);
  EXPECT_EQ(RectMoveToOrigin(&r), 25);
  EXPECT_RECT(r, R(-2, -5, 3, 6));
  r = R(0, 0, 1, 1);
  RectAddRect(&a, &r);
  RectSubRect(&b, &r);
  EXPECT_RECT(r, R(-1, -2, -2, -3));
}

TEST(Support2RectTest, PointsAgainstRects) {
  Rect r = R(10, 20, 30, 40);
  // clang-format off
  static const struct { Point p; Point pinned; int32 dist; } kCases[] = {
      {Pt(15, 25), Pt(15, 25), 0},
      {Pt(5, 25), Pt(10, 25), 5},
      {Pt(30, 25), Pt(29, 25), 1},   // the bottom edge is outside: distance 1
      {Pt(35, 45), Pt(29, 39), 6 + 6},
      {Pt(0, 0), Pt(10, 20), 10 + 20},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = kCases[i];
    Point d;
    RectPinPoint(c.p, &r, &d);
    EXPECT_EQ(d.v, c.pinned.v);
    EXPECT_EQ(d.h, c.pinned.h);
    EXPECT_EQ(PointDistToRect(c.p, &r), c.dist);
  }
  Rect f;
  RectFromPoints(Pt(30, 5), Pt(10, 50), &f);
  EXPECT_RECT(f, R(10, 5, 30, 50));
  RectExtendToPoint(Pt(40, 0), &f);
  EXPECT_RECT(f, R(10, 0, 40, 50));
  Rect grid = R(10, 10, 20, 30);  // cells of 20 by 10
  // clang-format off
  static const struct { Point p; int col, row; } kGrid[] = {
      {Pt(10, 9), -1, 0}, {Pt(10, 10), 0, 0}, {Pt(19, 29), 0, 0}, {Pt(20, 30), 1, 1},
      {Pt(-1, -11), -2, -2}, {Pt(0, 10), 0, -1},
  };
  // clang-format on
  for (const auto& g : kGrid) {
    Point cell;
    PointToGridCell(g.p, &grid, &cell);
    EXPECT_EQ(cell.h, g.col) << g.p.v << "," << g.p.h;
    EXPECT_EQ(cell.v, g.row) << g.p.v << "," << g.p.h;
  }
  Rect zero = R(0, 0, 0, 0);  // no cell size: no division by zero
  Point cell;
  PointToGridCell(Pt(5, 5), &zero, &cell);
  EXPECT_EQ(cell.h, 0);
}

TEST(Support2RectTest, MappingHoldsCoordinatesAndSides) {
  Rect src = R(0, 0, 100, 100), big = R(0, 0, 30000, 30000);
  Point p = Pt(60, 60);
  PointMap(&p, &src, &big);
  EXPECT_EQ(p.v, 15000);  // 18000 held at the limit
  EXPECT_EQ(p.h, 15000);
  p = Pt(-60, 30);
  PointMap(&p, &src, &big);
  EXPECT_EQ(p.v, -15000);
  EXPECT_EQ(p.h, 9000);
  p = Pt(7, 7);
  PointMap(&p, &src, nullptr);
  EXPECT_EQ(p.v, 7);
  Rect half = R(0, 0, 50, 50);
  p = Pt(-3, 3);
  PointMap(&p, &src, &half);
  EXPECT_EQ(p.v, -1);  // truncating toward zero
  EXPECT_EQ(p.h, 1);

  Rect small = R(0, 0, 10, 10);
  Rect thin = R(10, 10, 50, 11);  // 1 pixel wide
  RectMap(&thin, &src, &small);
  EXPECT_RECT(thin, R(1, 1, 5, 2));
  Rect zeroWide = R(10, 10, 50, 10);
  RectMap(&zeroWide, &src, &small);
  EXPECT_RECT(zeroWide, R(1, 1, 5, 1));
  Rect flat = R(10, 10, 11, 50);
  RectMap(&flat, &src, &small);
  EXPECT_RECT(flat, R(1, 1, 2, 5));
  Rect degenerate = R(0, 0, 0, 0);  // zero-sized source: no division by zero
  p = Pt(5, 5);
  PointMap(&p, &degenerate, &small);
  EXPECT_EQ(p.v, 0);
}

TEST(Support2RectTest, PinInside) {
  Rect bounds = R(0, 0, 100, 100);
  // clang-format off
  static const struct { Rect r, pinned, nearest; } kCases[] = {
      // wider than bounds: the left edge wins
      {R(10, 20, 20, 150), R(10, 0, 20, 130), R(10, -30, 20, 100)},  // nearest: right pinned only
      {R(10, -50, 20, 80), R(10, 0, 20, 130), R(10, 0, 20, 130)},
      {R(-5, 10, 5, 20), R(0, 10, 10, 20), R(0, 10, 10, 20)},      // vertical stuck out: no snap
      {R(95, 95, 105, 105), R(90, 90, 100, 100), R(90, 90, 100, 100)},
      // inside: pin leaves it, nearest snaps to the nearest edge
      {R(10, 3, 90, 90), R(10, 3, 90, 90), R(10, 0, 90, 87)},      // 3 from left, 10 elsewhere
      {R(10, 10, 88, 90), R(10, 10, 88, 90), R(10, 20, 88, 100)},  // 10 from the sides, 12 from the bottom
      {R(10, 20, 95, 80), R(10, 20, 95, 80), R(15, 20, 100, 80)},  // 5 from the bottom: vertical wins
      {R(40, 40, 60, 60), R(40, 40, 60, 60), R(40, 80, 60, 100)},  // ties go to right/bottom, h first
      {R(0, 0, 100, 100), R(0, 0, 100, 100), R(0, 0, 100, 100)},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = kCases[i];
    Rect r = c.r;
    RectPinInside(&bounds, &r);
    EXPECT_RECT(r, c.pinned);
    r = c.r;
    EXPECT_EQ(RectPinInsideNearest(&bounds, &r), 0);
    EXPECT_RECT(r, c.nearest);
  }
}

TEST(Support2RectTest, FitAspect) {
  // clang-format off
  static const struct { Rect a, bounds, want; } kCases[] = {
      {R(0, 0, 100, 200), R(0, 0, 100, 100), R(25, 0, 75, 100)},   // 200 by 100 gives 100 by 50
      {R(0, 0, 1, 1), R(0, 0, 100, 100), R(49, 49, 51, 51)},       // raised to 2 by 2
      {R(0, 0, 300, 100), R(0, 0, 100, 100), R(0, 34, 100, 67)},   // tall: 33 by 100
      {R(0, 0, 40, 60), R(10, 10, 110, 110), R(40, 30, 80, 90)},   // fits: kept, centred
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = kCases[i];
    Rect dst;
    RectFitAspect(&c.a, &c.bounds, &dst);
    EXPECT_RECT(dst, c.want);
  }
}

TEST(Support2RectTest, SharedCorner) {
  Rect a = R(0, 0, 10, 10);
  // clang-format off
  static const struct { Rect b; int32 want; } kCases[] = {
      {R(0, 0, 5, 5), 1}, {R(5, 0, 10, 5), 4}, {R(5, 5, 10, 10), 3}, {R(0, 5, 5, 10), 2},
      {R(0, 0, 10, 10), 1}, {R(1, 1, 9, 9), 0},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(RectSharedCorner(&a, &c.b), c.want) << Str(c.b);
  EXPECT_EQ(RectSharedCorner(&a, nullptr), 0);
}

// ---------------------------------------------------------------- reference lists

class Support2RefListTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemInit(), kNoErr);
    h_ = AZNewHandleClear(4);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(AZDisposeHandle(h_), kNoErr); }
  std::vector<uInt32> Entries() const {
    uInt32 n;
    std::memcpy(&n, *h_, 4);
    std::vector<uInt32> v(n);
    if (n) std::memcpy(v.data(), *h_ + 4, 4 * n);
    return v;
  }
  int32 Size() const { return AZGetHandleSize(h_); }
  Handle h_ = nullptr;
};

TEST_F(Support2RefListTest, CapacityMovesInSixteenByteSteps) {
  ASSERT_EQ(HObjListInsert(h_, 11, 0), kNoErr);
  EXPECT_EQ(Size(), 16);
  ASSERT_EQ(HObjListInsert(h_, 22, 99), kNoErr);
  ASSERT_EQ(HObjListInsert(h_, 33, 99), kNoErr);  // at 99 of a 2-entry list: appends
  EXPECT_EQ(Size(), 16);
  ASSERT_EQ(HObjListInsert(h_, 44, -4), kNoErr);
  EXPECT_EQ(Size(), 32);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{44, 11, 22, 33}));
  EXPECT_EQ(HObjListRemoveAt(h_, 0), 44u);
  EXPECT_EQ(Size(), 32);  // 4 x 4 + 16 is not below 32
  EXPECT_EQ(HObjListRemoveAt(h_, 99), 33u);
  EXPECT_EQ(Size(), 16);  // 4 x 3 + 16 < 32: shrunk by 16
  uInt32 slot;
  std::memcpy(&slot, *h_ + 12, 4);
  EXPECT_EQ(slot, 0u);  // the freed slot is cleared
  EXPECT_EQ(Entries(), (std::vector<uInt32>{11, 22}));
  EXPECT_EQ(HObjListRemoveAt(h_, 0), 11u);
  EXPECT_EQ(HObjListRemoveAt(h_, 0), 22u);
  EXPECT_EQ(HObjListRemoveAt(h_, 0), 0u);  // empty
  EXPECT_EQ(Size(), 16);
}

TEST_F(Support2RefListTest, FindRemoveAndBringToFront) {
  for (uInt32 r : {5u, 6u, 7u, 6u, 8u}) ASSERT_EQ(HObjListInsert(h_, r, INT_MAX), kNoErr);
  EXPECT_EQ(HObjListFind(h_, 6), 3);  // the later one
  EXPECT_EQ(HObjListFind(h_, 9), -1);
  EXPECT_EQ(HObjListBringToFront(h_, 6), 1);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{6, 5, 6, 7, 8}));
  EXPECT_EQ(HObjListBringToFront(h_, 8), 1);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{8, 6, 5, 6, 7}));
  EXPECT_EQ(HObjListBringToFront(h_, 8), 0);   // already first
  EXPECT_EQ(HObjListBringToFront(h_, 42), 0);  // absent
  EXPECT_EQ(HObjListRemove(h_, 6), 1);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{8, 6, 5, 7}));
  EXPECT_EQ(HObjListRemove(h_, 42), 0);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{8, 6, 5, 7}));
}

TEST_F(Support2RefListTest, CompactDropsZerosAndShrinks) {
  for (uInt32 r : {0u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 3u}) ASSERT_EQ(HObjListInsert(h_, r, INT_MAX), kNoErr);
  EXPECT_EQ(Size(), 48);
  HObjListCompact(h_);
  EXPECT_EQ(Entries(), (std::vector<uInt32>{1, 2, 3}));
  EXPECT_EQ(Size(), 16);
  HObjListCompact(h_);
  EXPECT_EQ(Size(), 16);
}

// ---------------------------------------------------------------- long-string lists

std::vector<uInt8> BigEndianList() {
  return {0, 0, 0, 2, 0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0};
}

TEST_F(Support2RefListTest, LongStrListSwapAndGet) {
  auto bytes = BigEndianList();
  ASSERT_EQ(AZSetHandleFromPtr(bytes.data(), h_, int32(bytes.size())), kNoErr);
  ASSERT_EQ(LongStrListByteSwap(h_), kNoErr);
  uInt32 count;
  std::memcpy(&count, *h_, 4);
  EXPECT_EQ(count, 2u);
  LStr* s0 = LongStrListGet(*h_, 0);
  LStr* s1 = LongStrListGet(*h_, 1);
  EXPECT_EQ(s0->cnt, 3);
  EXPECT_EQ(std::memcmp(s0->str, "abc", 3), 0);
  EXPECT_EQ(s1->cnt, 5);
  EXPECT_EQ(std::memcmp(s1->str, "hello", 5), 0);
  EXPECT_EQ(LongStrListGet(*h_, -1), s0);
  EXPECT_EQ(LongStrListGet(*h_, 7), s1);
}

TEST_F(Support2RefListTest, LongStrListCorruptionsAreRefusedUntouched) {
  struct Corruption {
    const char* name;
    size_t at;  // byte to set, or SIZE_MAX for none
    uInt8 value;
    int32 sizeChange;  // bytes cut (negative) or zero bytes added at the end
  };
  static const Corruption kCases[] = {
      {"truncated by one", SIZE_MAX, 0, -1},
      {"truncated to the count", SIZE_MAX, 0, -20},
      {"too short for a count", SIZE_MAX, 0, -22},
      {"trailing bytes", SIZE_MAX, 0, 4},
      {"count too high", 3, 3, 0},
      {"huge count", 0, 0x80, 0},
      {"length past the end", 15, 9, 0},
      {"huge length", 4, 0xFF, 0},
      {"length wraps when padded", 12, 0xFF, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto bytes = BigEndianList();
    if (c.at != SIZE_MAX) {
      bytes[c.at] = c.value;
      if (c.at == 12) bytes[13] = bytes[14] = bytes[15] = 0xFF;
    }
    if (c.sizeChange < 0) bytes.resize(bytes.size() + c.sizeChange);
    else bytes.resize(bytes.size() + c.sizeChange, 0);
    ASSERT_EQ(AZSetHandleFromPtr(bytes.data(), h_, int32(bytes.size())), kNoErr);
    EXPECT_EQ(LongStrListByteSwap(h_), kErrBadArg);
    EXPECT_EQ(std::memcmp(*h_, bytes.data(), bytes.size()), 0);
  }
}

// ---------------------------------------------------------------- byte order and integers

TEST(Support2ByteOrderTest, SwapsInPlaceAtAnyAlignment) {
  alignas(8) uInt8 buf[16] = {};
  uInt8* p = buf + 1;                             // unaligned
  const uInt8 w32[4] = {0x44, 0x33, 0x22, 0x11};  // 0x11223344 in memory
  std::memcpy(p, w32, 4);
  EXPECT_EQ(SwapHalfWords(p), 0x1122u);
  uInt32 v;
  std::memcpy(&v, p, 4);
  EXPECT_EQ(v, 0x33441122u);
  std::memcpy(p, w32, 4);
  EXPECT_EQ(ByteSwap32(p), 0x44332211u);
  std::memcpy(&v, p, 4);
  EXPECT_EQ(v, 0x44332211u);
  uInt16 h = 0x1234;
  std::memcpy(p, &h, 2);
  ByteSwap16(p);
  std::memcpy(&h, p, 2);
  EXPECT_EQ(h, 0x3412);
  uInt64 q = 0x1122334455667788ull;
  std::memcpy(p, &q, 8);
  ByteSwap64(p);
  std::memcpy(&q, p, 8);
  EXPECT_EQ(q, 0x8877665544332211ull);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[9], 0);
}

TEST(Support2ByteOrderTest, PinAndRound) {
  // clang-format off
  static constexpr struct { int32 v, lo, hi, want; } kPin[] = {
      {5, 10, 3, 10}, {5, 1, 3, 3}, {0, 1, 3, 1}, {2, 1, 3, 2}, {5, 3, 3, 3}, {INT_MIN, -1, 1, -1},
  };
  // clang-format on
  for (const auto& c : kPin) EXPECT_EQ(PinRange(c.v, c.lo, c.hi), c.want) << c.v << " " << c.lo << " " << c.hi;
  // clang-format off
  static constexpr struct { int32 v, n, want; } kRound[] = {
      {15, 10, 20}, {-15, 10, -20}, {14, 10, 10}, {-14, 10, -10}, {0, 10, 0}, {5, 1, 5},
      {7, 4, 8}, {-6, 4, -8}, {-5, 4, -4}, {9, 0, 9},  // n = 0: no multiple, the value kept
  };
  // clang-format on
  for (const auto& c : kRound) EXPECT_EQ(RoundToMultiple(c.v, c.n), c.want) << c.v << " " << c.n;
  SupportNoOp();
}

// ---------------------------------------------------------------- sort and search

struct Item {
  int16 key;
  int16 tag;
};
int32 gCompares = 0;
int32 CompareItems(const void* a, const void* b) {
  ++gCompares;
  return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}
int32 CompareInts(const void* a, const void* b) {
  int32 x = *static_cast<const int32*>(a), y = *static_cast<const int32*>(b);
  return x < y ? -1 : x > y;
}

std::string Tags(const std::vector<Item>& v) {
  std::string s;
  for (const Item& i : v) s += char(i.tag);
  return s;
}

TEST(Support2SortTest, SmallInputsInTheExactOrder) {
  std::vector<Item> none;
  gCompares = 0;
  SortArray(none.data(), 0, sizeof(Item), CompareItems);
  std::vector<Item> one = {{1, 'a'}};
  SortArray(one.data(), 1, sizeof(Item), CompareItems);
  EXPECT_EQ(gCompares, 0);
  std::vector<Item> two = {{1, 'a'}, {1, 'b'}};
  SortArray(two.data(), 2, sizeof(Item), CompareItems);
  EXPECT_EQ(Tags(two), "ab");  // equal: left alone
  EXPECT_EQ(gCompares, 1);
  std::vector<Item> three = {{3, 'c'}, {2, 'b'}, {1, 'a'}};
  gCompares = 0;
  SortArray(three.data(), 3, sizeof(Item), CompareItems);
  EXPECT_EQ(Tags(three), "abc");
  EXPECT_EQ(gCompares, 3);  // the median-of-three step alone
  // Not stable: equal keys leave the partition in the pivot's order, not the input's.
  std::vector<Item> five = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {2, 'd'}, {0, 'e'}};
  SortArray(five.data(), 5, sizeof(Item), CompareItems);
  EXPECT_EQ(Tags(five), "ebcda");
}

// Elements of any size whose first 4 bytes (little-endian) are the key.
int32 gKeySize = 0;
int32 CompareKeyed(const void* a, const void* b) {
  uInt32 x = 0, y = 0;
  std::memcpy(&x, a, size_t(std::min(gKeySize, 4)));
  std::memcpy(&y, b, size_t(std::min(gKeySize, 4)));
  return x < y ? -1 : x > y;
}

TEST(Support2SortTest, AgreesWithAReferenceSort) {
  std::mt19937 rng(12345);
  for (int32 size : {1, 2, 3, 4, 6, 8, 12}) {
    gKeySize = size;
    for (int32 n : {2, 3, 4, 5, 7, 16, 17, 100, 1000}) {
      for (int32 range : {2, 1000000}) {  // many duplicates, and few
        SCOPED_TRACE(testing::Message() << "size " << size << " n " << n << " range " << range);
        std::vector<uInt8> data(size_t(size) * n);
        for (int32 i = 0; i < n; ++i) {
          uInt32 key = rng() % uInt32(range);
          std::memcpy(&data[size_t(i) * size], &key, size_t(std::min(size, 4)));
          for (int32 k = 4; k < size; ++k) data[size_t(i) * size + k] = uInt8(rng());
        }
        // Reference: the elements as strings of bytes sorted by key, compared as multisets.
        std::vector<std::string> ref;
        for (int32 i = 0; i < n; ++i) ref.emplace_back(reinterpret_cast<char*>(&data[size_t(i) * size]), size);
        SortArray(data.data(), n, size, CompareKeyed);
        std::vector<std::string> got;
        for (int32 i = 0; i < n; ++i) got.emplace_back(reinterpret_cast<char*>(&data[size_t(i) * size]), size);
        for (int32 i = 1; i < n; ++i) ASSERT_LE(CompareKeyed(got[i - 1].data(), got[i].data()), 0) << i;
        std::sort(ref.begin(), ref.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, ref);
      }
    }
  }
}

TEST(Support2SortTest, SortedAndReversedInputs) {
  for (int32 n : {1000, 4097}) {
    std::vector<int32> up(n), down(n), same(n, 7);
    for (int32 i = 0; i < n; ++i) up[i] = i, down[i] = n - i;
    SortArray(up.data(), n, 4, CompareInts);
    SortArray(down.data(), n, 4, CompareInts);
    SortArray(same.data(), n, 4, CompareInts);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
    EXPECT_EQ(down.front(), 1);
    EXPECT_EQ(same, std::vector<int32>(n, 7));
  }
}

TEST(Support2SortTest, SortsPStrPointersWithTheHandleCompare) {
  P b("beta"), a("Alpha"), c("alpha");
  ConstPStr v[] = {b.b, a.b, c.b};
  SortArray(v, 3, sizeof v[0], PasStrHandleCompare);
  EXPECT_EQ(v[0], a.b);
  EXPECT_EQ(v[1], c.b);
  EXPECT_EQ(v[2], b.b);
}

TEST(Support2SortTest, BinarySearchMissesGiveTheOnesComplement) {
  const int32 v[] = {10, 20, 30, 40, 50};
  // clang-format off
  static constexpr struct { int32 key, count, want; } kCases[] = {
      {5, 5, -1},  {55, 5, -6}, {25, 5, -3}, {15, 5, -2}, {45, 5, -5}, {10, 5, 0},
      {30, 5, 2},  {50, 5, 4},  {10, 0, -1}, {10, 1, 0},  {11, 1, -2}, {9, 1, -1},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " count " << c.count);
    EXPECT_EQ(BinarySearch(v, c.count, 4, &c.key, CompareInts), c.want);
  }
}

// ---------------------------------------------------------------- failures

TEST(Support2FailureTest, NullHandlesAreReportedAsInternalFailures) {
  P s("x");
  EXPECT_EQ(StrListInsert(nullptr, s.b, 0), kErrBadArg);
  EXPECT_EQ(StrListDelete(nullptr, 0), kErrBadArg);
  EXPECT_EQ(StrListSet(nullptr, s.b, 0), kErrBadArg);
  EXPECT_EQ(StrListGet(nullptr, 0), nullptr);
  StrListEmpty(nullptr);
  EXPECT_EQ(TextEOLToCRLF(nullptr, 0, 1), kErrBadArg);
  EXPECT_EQ(TextNormalizeEOL(nullptr, 0, 0), kErrBadArg);
  EXPECT_EQ(HObjListInsert(nullptr, 1, 0), kErrBadArg);
  EXPECT_EQ(HObjListFind(nullptr, 1), -1);
  EXPECT_EQ(LongStrListGet(nullptr, 0), nullptr);
  Handle list = AZNewHandleClear(4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(StrListInsert(list, nullptr, 0), kErrBadArg);
  EXPECT_EQ(AZDisposeHandle(list), kNoErr);
  ASSERT_EQ(testkit::Alerts().size(), 11u);
  for (const std::string& a : testkit::Alerts()) EXPECT_NE(a.find("support2"), std::string::npos) << a;
}

TEST(Support2FailureTest, FailedGrowsLeaveTheDataAsItWas) {
  Handle list = AZNewHandleClear(4);
  ASSERT_NE(list, nullptr);
  P a("alpha"), longer("a much longer string");
  ASSERT_EQ(StrListInsert(list, a.b, 0), kNoErr);
  std::vector<uInt8> before(*list, *list + AZGetHandleSize(list));
  MemFailNthAllocation(1);
  EXPECT_EQ(StrListInsert(list, a.b, 0), kErrMemFull);
  MemFailNthAllocation(1);
  EXPECT_EQ(StrListSet(list, longer.b, 0), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(std::vector<uInt8>(*list, *list + AZGetHandleSize(list)), before);
  EXPECT_EQ(AZDisposeHandle(list), kNoErr);

  Handle text = MakeText("", "a\rb", false);
  MemFailNthAllocation(1);
  EXPECT_EQ(TextEOLToCRLF(text, 0, 0), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(Text(text, false), "a\rb");
  EXPECT_EQ(DZDisposeHandle(text), kNoErr);

  Handle refs = AZNewHandleClear(4);
  ASSERT_NE(refs, nullptr);
  MemFailNthAllocation(1);
  EXPECT_EQ(HObjListInsert(refs, 7, 0), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(AZGetHandleSize(refs), 4);
  uInt32 count = 1;
  std::memcpy(&count, *refs, 4);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(AZDisposeHandle(refs), kNoErr);
}

TEST(Support2FailureTest, BringToFrontOfAnAbsentRefLogsALine) {
  testkit::DebugCapture capture;
  Handle refs = AZNewHandleClear(4);
  ASSERT_NE(refs, nullptr);
  ASSERT_EQ(HObjListInsert(refs, 7, 0), kNoErr);
  EXPECT_EQ(HObjListBringToFront(refs, 8), 0);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_NE(capture.Lines()[0].find("HObjListBringToFront: object not found!!!"), std::string::npos);
  EXPECT_EQ(AZDisposeHandle(refs), kNoErr);
}

// ---------------------------------------------------------------- start-up

TEST(Support2InitTest, SetsTheSpecialValuesAndTheLineEndString) {
  ASSERT_EQ(SupportInit(), kNoErr);
  EXPECT_EQ(SupportProcessNumber(), int32(GetCurrentProcessId() % 10000));
  ASSERT_NE(gSupportEOLString, nullptr);
  EXPECT_EQ(AZGetHandleSize(reinterpret_cast<Handle>(gSupportEOLString)), 6);
  EXPECT_EQ((*gSupportEOLString)->cnt, 2);
  EXPECT_EQ((*gSupportEOLString)->str[0], 13);
  EXPECT_EQ((*gSupportEOLString)->str[1], 10);
  LStrHandle first = gSupportEOLString;
  ASSERT_EQ(SupportInit(), kNoErr);
  EXPECT_EQ(gSupportEOLString, first);  // made once, never disposed

  uInt32 s;
  uInt64 d;
  std::memcpy(&s, &gSglPlusInf, 4);
  EXPECT_EQ(s, 0x7F800000u);
  std::memcpy(&s, &gSglMinusInf, 4);
  EXPECT_EQ(s, 0xFF800000u);
  std::memcpy(&s, &gSglNaN, 4);
  EXPECT_EQ(s, 0xFFFFFFFFu);
  std::memcpy(&d, &gDblPlusInf, 8);
  EXPECT_EQ(d, 0x7FF0000000000000ull);
  std::memcpy(&d, &gDblMinusInf, 8);
  EXPECT_EQ(d, 0xFFF0000000000000ull);
  std::memcpy(&d, &gDblNaN, 8);
  EXPECT_EQ(d, 0xFFFFFFFFFFFFFFFFull);
  uInt8 e[10];
  std::memcpy(e, &gExtPlusInf, 10);
  EXPECT_EQ(std::memcmp(e, "\0\0\0\0\0\0\0\x80\xFF\x7F", 10), 0);
  std::memcpy(e, &gExtMinusInf, 10);
  EXPECT_EQ(std::memcmp(e, "\0\0\0\0\0\0\0\x80\xFF\xFF", 10), 0);
  std::memcpy(e, &gExtNaN, 10);
  EXPECT_EQ(std::memcmp(e, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10), 0);
  EXPECT_TRUE(gDblPlusInf > 1e308);
  EXPECT_TRUE(gDblNaN != gDblNaN);
}

}  // namespace
