// String primitives: subsets, splitting, appending, prefix matching, numbers as text, character
// classes, counted-string conversions; the pattern compiler and matcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory.h"
#include "strgprim.h"
#include "support.h"
#include "testkit.h"

namespace {

// A data-zone string handle, disposed at the end of its scope.
class Str {
 public:
  // Leaves the handle null so that a routine under test can create it through slot(). text() reads
  // through the handle, so something must have filled it by then.
  Str() = default;
  // Builds the layout these routines work on: a four-byte length word, then the bytes with no
  // terminator. "abc" makes a block of 7 bytes.
  explicit Str(const std::string& s) : h_(DZNewHandle(int32(s.size() + 4))) {
    int32 n = int32(s.size());
    std::memcpy(*h_, &n, 4);
    std::memcpy(*h_ + 4, s.data(), s.size());
  }
  // The handle is still null when a default-made Str was never filled, so there is then nothing to
  // dispose.
  ~Str() {
    if (h_ != nullptr) DZDisposeHandle(h_);
  }
  // A copy would hold the same handle, and both destructors would dispose it.
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  Handle h() const { return h_; }
  // Gives the address of the handle to routines that create or resize it. Whatever handle is left
  // there belongs to this object and goes with it, so storing a new one over a live one would lose
  // the old block.
  Handle* slot() { return &h_; }
  // The text; the handle must hold exactly the length word and the text.
  std::string text() const {
    int32 n;
    std::memcpy(&n, *h_, 4);
    // Each reading of a result therefore also checks its block. A routine that shortens the text
    // but leaves the block at its old size fails here even when the characters are right. Strings
    // whose length word was damaged on purpose must not be read this way.
    EXPECT_EQ(DZGetHandleSize(h_), n + 4) << "string handle sized to its length";
    return std::string(reinterpret_cast<const char*>(*h_ + 4), size_t(n));
  }

 private:
  Handle h_ = nullptr;
};

// A one-dimensional array of string handles (null entries where asked), disposed with them.
class StrArray {
 public:
  // Lays out a four-byte count and then one four-byte handle per element, so {"zero", "one",
  // nullptr} takes 16 bytes. Copying four bytes of each handle relies on handles being 32 bits
  // wide.
  explicit StrArray(const std::vector<const char*>& elems) {
    int32 n = int32(elems.size());
    h_ = DZNewHandle(4 + 4 * n);
    std::memcpy(*h_, &n, 4);
    for (int32 i = 0; i < n; ++i) {
      Handle e = nullptr;
      if (elems[i] != nullptr) {
        std::string s = elems[i];
        int32 k = int32(s.size());
        e = DZNewHandle(k + 4);
        std::memcpy(*e, &k, 4);
        std::memcpy(*e + 4, s.data(), s.size());
      }
      std::memcpy(*h_ + 4 + 4 * i, &e, 4);
    }
  }
  // Walks the elements by the size of the block and not by the count word, because a test
  // overwrites the count with 1000. For a block of 16 bytes it visits offsets 4, 8 and 12 and
  // stops.
  ~StrArray() {
    int32 size = DZGetHandleSize(h_);
    for (int32 off = 4; off + 4 <= size; off += 4) {
      Handle e;
      std::memcpy(&e, *h_ + off, 4);
      if (e != nullptr) DZDisposeHandle(e);
    }
    DZDisposeHandle(h_);
  }
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;
  Handle h() const { return h_; }

 private:
  Handle h_;
};

// Sets a string handle's length word without changing its block (a damaged string).
void SetLengthWord(Handle h, int32 n) { std::memcpy(*h, &n, 4); }

// ---- Subset ----

TEST(StrgPrimSubset, OffsetsAndLengthsAreClamped) {
  // A negative offset becomes 0 without shortening the length: offset -3 with length 2 still gives
  // "ab". The rows with INT32_MAX would overflow a 32-bit sum of offset and length, so the length
  // has to be held to what is left after the offset.
  static constexpr struct {
    int32 offset, length;
    const char* want;
    // clang-format off
  } kCases[] = {
      {4, 10, "ef"},     {9, 1, ""},        {-3, 2, "ab"},  {0, 6, "abcdef"},
      {5, 1, "f"},       {6, 1, ""},        {2, 0, ""},     {2, -1, ""},
      {1, INT32_MAX, "bcdef"}, {INT32_MIN, 3, "abc"}, {INT32_MAX, INT32_MAX, ""},
  };
  // clang-format on
  Str s("abcdef");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << "," << c.length);
    // The old text is longer than the expected results, so leftover bytes or a block that was not
    // shrunk shows up in text().
    Str r("old contents");
    ASSERT_EQ(StrSubset(s.h(), c.offset, c.length, r.h()), kNoErr);
    EXPECT_EQ(r.text(), c.want);
  }
  Str r("x");
  ASSERT_EQ(StrSubset(nullptr, 0, 5, r.h()), kNoErr) << "an absent string is empty";
  EXPECT_EQ(r.text(), "");
  // A missing input string counts as empty, but a missing result handle is an argument error.
  EXPECT_EQ(StrSubset(s.h(), 0, 1, nullptr), kErrBadArg);
}

TEST(StrgPrimSubset, InPlaceAndDamagedLengthWords) {
  Str s("abcdef");
  // Source and result share one block. The three bytes at offset 2 must move to the front before
  // the block shrinks from 10 bytes to 7, or part of them would be cut off.
  ASSERT_EQ(StrSubset(s.h(), 2, 3, s.h()), kNoErr);
  EXPECT_EQ(s.text(), "cde");

  // A length word beyond the block is held to the block; a negative one is empty.
  Str d("xyz");
  // The block holds 7 bytes, so just three characters exist whatever the length word says. Asking
  // for 1000 from offset 1 must stop after "yz".
  SetLengthWord(d.h(), 1000);
  Str r;
  *r.slot() = DZNewHandle(4);
  ASSERT_EQ(StrSubset(d.h(), 1, 1000, r.h()), kNoErr);
  EXPECT_EQ(r.text(), "yz");
  SetLengthWord(d.h(), -7);
  ASSERT_EQ(StrSubset(d.h(), 0, 10, r.h()), kNoErr);
  EXPECT_EQ(r.text(), "");
}

// ---- Split at a character ----

TEST(StrgPrimSplit, Cases) {
  // The position counts from the start of the string, not from the offset, and the found character
  // stays at the head of the second part. In the first row the search starts at index 2 and meets
  // the comma at 3, giving "a,b" and ",c". When nothing is found the whole text goes to the first
  // part and the position is -1.
  static constexpr struct {
    const char* text;
    int32 offset;
    const char* search;  // null: absent
    const char* before;
    const char* after;
    int32 at;
    // clang-format off
  } kCases[] = {
      {"a,b,c", 2, ",", "a,b", ",c", 3},
      {"a,b,c", 0, ",", "a", ",b,c", 1},
      {"a,b,c", 1, ",", "a", ",b,c", 1},      // the byte at the offset itself counts
      {"a,b,c", -4, ",", "a", ",b,c", 1},
      {"a,b,c", 4, ",", "a,b,c", "", -1},     // none left after the offset
      {"a,b,c", 2, "", "a,", "b,c", 2},       // empty search string: at the offset
      {"a,b,c", 2, nullptr, "a,", "b,c", 2},
      {"a,b,c", 4, nullptr, "a,b,", "c", 4},
      {"a,b,c", 5, "", "a,b,c", "", -1},      // the offset at the end is not inside
      {"a,b,c", 6, ",", "a,b,c", "", -1},
      {"a,b,c", 2, ",x", "a,b", ",c", 3},     // only the first byte is searched for
      {"abc", 0, "z", "abc", "", -1},
      {"", 0, "", "", "", -1},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " @" << c.offset << " " << (c.search ? c.search : "(absent)"));
    Str s(c.text), before("old"), after("old");
    Str key(c.search ? c.search : "");
    // No row expects 99, so a position that was never written is noticed. The "old" texts do the
    // same for the two parts.
    int32 at = 99;
    // The key string is made in either case but passed just when the row has one. This keeps an
    // absent search string (a null handle) apart from an empty one, although both split at the
    // offset.
    ASSERT_EQ(StrSplitAtChar(s.h(), c.offset, c.search ? key.h() : nullptr, before.h(), after.h(), &at), kNoErr);
    EXPECT_EQ(before.text(), c.before);
    EXPECT_EQ(after.text(), c.after);
    EXPECT_EQ(at, c.at);
  }
}

TEST(StrgPrimSplit, AbsentAndInPlaceOutputs) {
  Str s("key=value"), key("="), after("");
  // Either part and the position may be left out by passing null; the parts that are asked for are
  // still filled.
  ASSERT_EQ(StrSplitAtChar(s.h(), 0, key.h(), nullptr, after.h(), nullptr), kNoErr);
  EXPECT_EQ(after.text(), "=value");
  // before written into the string itself, after read from it.
  ASSERT_EQ(StrSplitAtChar(s.h(), 0, key.h(), s.h(), after.h(), nullptr), kNoErr);
  // The second part has to be copied out before the string shrinks to "key", since "=value" lies
  // in the bytes that are then given up.
  EXPECT_EQ(s.text(), "key");
  EXPECT_EQ(after.text(), "=value");
}

// ---- Appending ----

TEST(StrgPrimAppend, IndexAndAppend) {
  StrArray arr({"zero", "one", nullptr});
  // An index outside the array and a null element both append nothing and are not errors. For
  // INT32_MAX the element's offset, 4 + 4 * index, would not fit in 32 bits, so the index must be
  // checked before the offset is formed.
  static constexpr struct {
    int32 index;
    const char* want;
  } kCases[] = {{0, "s:zero"}, {1, "s:one"}, {2, "s:"}, {3, "s:"}, {-1, "s:"}, {INT32_MAX, "s:"}};
  Str s("s:");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    Str r("old");
    ASSERT_EQ(StrIndexAndAppend(s.h(), c.index, arr.h(), r.h()), kNoErr);
    EXPECT_EQ(r.text(), c.want);
  }
  Str r("old");
  ASSERT_EQ(StrIndexAndAppend(s.h(), 0, nullptr, r.h()), kNoErr) << "absent array";
  EXPECT_EQ(r.text(), "s:");
  // A count beyond the array's block is held to the elements it holds.
  int32 big = 1000;
  // Index 500 passes a check against this count, yet its handle would be read at offset 2004 of a
  // block of 16 bytes. The number of elements has to come from the block as well.
  std::memcpy(*arr.h(), &big, 4);
  ASSERT_EQ(StrIndexAndAppend(s.h(), 500, arr.h(), r.h()), kNoErr);
  EXPECT_EQ(r.text(), "s:");
  int32 three = 3;
  // With the true count back, the next call differs from the table's row for index 1 just in
  // writing its result over its input.
  std::memcpy(*arr.h(), &three, 4);
  // In place: the result is the string itself.
  ASSERT_EQ(StrIndexAndAppend(s.h(), 1, arr.h(), s.h()), kNoErr);
  EXPECT_EQ(s.text(), "s:one");
}

TEST(StrgPrimAppend, SelectAndConcat) {
  Str s("is "), t("on"), f("off");
  // The top bit of the 16-bit Boolean decides alone: 0x7FFF, with all the other bits set, is
  // false, and so is 1.
  static constexpr struct {
    uInt16 boolean;
    const char* want;
  } kCases[] = {{0x8000, "is on"}, {0xFFFF, "is on"}, {0x7FFF, "is off"}, {0, "is off"}, {1, "is off"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.boolean);
    Str r("old");
    ASSERT_EQ(StrSelectAndAppend(s.h(), c.boolean, t.h(), f.h(), r.h()), kNoErr);
    EXPECT_EQ(r.text(), c.want);
  }
  Str r("old");
  ASSERT_EQ(StrSelectAndAppend(s.h(), 0x8000, nullptr, f.h(), r.h()), kNoErr);
  EXPECT_EQ(r.text(), "is ");

  ASSERT_EQ(StrConcat(nullptr, nullptr, r.h()), kNoErr);
  EXPECT_EQ(r.text(), "");
  // Three characters are joined to themselves, so the output grows to six while it is still being
  // read as both inputs. Lengths taken after the growth would be wrong.
  ASSERT_EQ(StrConcat(s.h(), s.h(), s.h()), kNoErr) << "both inputs are the output";
  EXPECT_EQ(s.text(), "is is ");
  // Here the output is the second input. Its "off" must move up by two before "on" is written at
  // the front, or it would be overwritten.
  ASSERT_EQ(StrConcat(t.h(), f.h(), f.h()), kNoErr);
  EXPECT_EQ(f.text(), "onoff");
}

TEST(StrgPrimAppend, PickLine) {
  // CR LF together end one line, and a lone CR or LF ends one too. "a\rb\nc\n\rd" therefore has
  // the lines "a", "b", "c", an empty one and "d", which puts "d" at index 4. An index that is
  // negative or past the last line appends nothing.
  static constexpr struct {
    const char* text;
    int32 index;
    const char* line;
    // clang-format off
  } kCases[] = {
      {"one\r\ntwo\r\nthree", 0, "one"},
      {"one\r\ntwo\r\nthree", 1, "two"},
      {"one\r\ntwo\r\nthree", 2, "three"},
      {"one\r\ntwo\r\nthree", 3, ""},
      {"one\r\ntwo\r\nthree", 5, ""},
      {"one\r\ntwo\r\nthree", -1, ""},
      {"a\rb\nc\n\rd", 1, "b"},
      {"a\rb\nc\n\rd", 2, "c"},
      {"a\rb\nc\n\rd", 3, ""},   // LF CR is two line ends
      {"a\rb\nc\n\rd", 4, "d"},
      {"x\r\n", 1, ""},
      {"x\r", 0, "x"},
      {"\n\nz", 2, "z"},
      {"", 0, ""},
  };
  // clang-format on
  for (const auto& c : kCases) {
    // PrintToString writes CR and LF as escapes, so the failing row stays readable on one line of
    // the trace.
    SCOPED_TRACE(testing::Message() << c.index << " of " << testing::PrintToString(std::string(c.text)));
    Str s("> "), t(c.text), r("old");
    ASSERT_EQ(StrPickLineAndAppend(s.h(), c.index, t.h(), r.h()), kNoErr);
    EXPECT_EQ(r.text(), std::string("> ") + c.line);
  }
  Str t("first\nsecond"), r("old");
  ASSERT_EQ(StrPickLineAndAppend(nullptr, 1, t.h(), r.h()), kNoErr) << "absent string";
  EXPECT_EQ(r.text(), "second");
  // One handle serves as the string, the text searched and the result. The line "second" starts at
  // index 6 and must still be readable after the block has grown from 12 characters to 18.
  ASSERT_EQ(StrPickLineAndAppend(t.h(), 1, t.h(), t.h()), kNoErr) << "text and result alike";
  EXPECT_EQ(t.text(), "first\nsecondsecond");
}

// ---- Prefix matching ----

TEST(StrgPrimMatch, FirstString) {
  // The first element in array order that is a prefix wins, not the longest: {"a", "ab"} on "abc"
  // gives index 0 and leaves "bc". Without a match the index is -1 and the remaining text is the
  // whole string.
  static const struct {
    std::vector<const char*> elems;
    const char* text;
    int32 index;
    const char* rest;
    // clang-format off
  } kCases[] = {
      {{"ab", "a"}, "abc", 0, "c"},
      {{"a", "ab"}, "abc", 0, "bc"},
      {{"x", "ab"}, "abc", 1, "c"},
      {{"x", "y"}, "abc", -1, "abc"},
      {{"abcd"}, "abc", -1, "abc"},      // a prefix longer than the string
      {{"x", ""}, "abc", 1, "abc"},      // an empty element matches at once
      {{"x", nullptr, "a"}, "abc", 1, "abc"},  // an absent element counts as empty
      {{}, "abc", -1, "abc"},
      {{"abc"}, "abc", 0, ""},
      {{"A"}, "abc", -1, "abc"},         // byte for byte
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    StrArray arr(c.elems);
    Str s(c.text), rest("old");
    int32 index = 99;
    ASSERT_EQ(MatchFirstString(s.h(), arr.h(), &index, rest.h()), kNoErr);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(rest.text(), c.rest);
  }
  StrArray arr({"ke", "key"});
  Str s("keyword");
  // "ke" is tried before "key", so two characters are removed and "yword" is left; the longer
  // prefix would have left "word".
  ASSERT_EQ(MatchFirstString(s.h(), arr.h(), nullptr, s.h()), kNoErr) << "remaining in place";
  EXPECT_EQ(s.text(), "yword");
  int32 index = 99;
  // A null array matches nothing, as an empty one does, and the remaining text may be left out.
  ASSERT_EQ(MatchFirstString(s.h(), nullptr, &index, nullptr), kNoErr);
  EXPECT_EQ(index, -1);
}

TEST(StrgPrimMatch, TrueFalseString) {
  // No match gives the same Boolean as a match of the false string, namely 0. The two differ in
  // the remaining text: "maybe" comes back whole, while "false x" loses its prefix.
  static constexpr struct {
    const char* text;
    const char* t;
    const char* f;
    uInt16 boolean;
    const char* rest;
    // clang-format off
  } kCases[] = {
      {"true x", "true", "false", 0x8000, " x"},
      {"false x", "true", "false", 0, " x"},
      {"maybe", "true", "false", 0, "maybe"},
      {"yes", "", "no", 0x8000, "yes"},   // an empty true string always matches
      {"no", "n", "no", 0x8000, "o"},     // the true string is tried first
      {"no", "x", "", 0, "no"},
      {"", "t", "f", 0, ""},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Str s(c.text), t(c.t), f(c.f), rest("old");
    // The results are 0x8000 or 0, so this start value reveals a Boolean that was not written.
    uInt16 b = 0x1234;
    ASSERT_EQ(MatchTrueFalseString(s.h(), t.h(), f.h(), &b, rest.h()), kNoErr);
    EXPECT_EQ(b, c.boolean);
    EXPECT_EQ(rest.text(), c.rest);
  }
  Str s("onwards"), t("on");
  // The string comes first and the prefix second. In the swapped call the prefix is longer than
  // the string and cannot match.
  EXPECT_TRUE(StrStartsWith(s.h(), t.h()));
  EXPECT_FALSE(StrStartsWith(t.h(), s.h()));
  EXPECT_FALSE(StrStartsWith(nullptr, t.h())) << "an absent string matches only an empty prefix";
  EXPECT_TRUE(StrStartsWith(nullptr, nullptr));
  // The true string "on" matches first, so the absent false string does not matter here. The
  // remaining "wards" is written over the string it is read from.
  ASSERT_EQ(MatchTrueFalseString(s.h(), t.h(), nullptr, nullptr, s.h()), kNoErr);
  EXPECT_EQ(s.text(), "wards");
}

// ---- Numbers as text ----

TEST(StrgPrimNumber, IntegerForms) {
  enum Form { kHex, kOct, kDec, kUDec };
  // The width is a minimum and never cuts digits: 0xFFFFFFFF at width 2 keeps all eight. Hex and
  // octal fill with zeros, decimal with spaces, and the minus sign counts towards the width, so -5
  // at width 4 gets two spaces. A negative width acts like 0. Values are stored unsigned so that
  // 0x80000000 can be tried as both signed and unsigned.
  static constexpr struct {
    Form form;
    int16 width;
    uInt32 value;
    const char* want;
    // clang-format off
  } kCases[] = {
      {kHex, 4, 255, "00FF"},
      {kHex, 0, 0, "0"},
      {kHex, 2, 0xFFFFFFFFu, "FFFFFFFF"},
      {kHex, 8, 0xABCDEF01u, "ABCDEF01"},      // exact fit
      {kHex, 9, 0xABCDEF01u, "0ABCDEF01"},
      {kHex, -5, 16, "10"},
      {kOct, 3, 8, "010"},
      {kOct, 0, 0xFFFFFFFFu, "37777777777"},
      {kDec, 4, uInt32(-5), "  -5"},
      {kDec, 1, uInt32(-5), "-5"},
      {kDec, 2, uInt32(-5), "-5"},
      {kDec, 3, uInt32(-5), " -5"},
      {kDec, 0, 0x80000000u, "-2147483648"},
      {kDec, -1, 7, "7"},
      {kUDec, 12, 4294967295u, "  4294967295"},
      {kUDec, 0, 0x80000000u, "2147483648"},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    // A null handle makes the routine allocate one. The Str below then takes it over, which checks
    // its size and disposes it.
    Handle h = nullptr;
    MgErr e = c.form == kHex   ? NumToHexString(c.width, c.value, &h)
              : c.form == kOct ? NumToOctString(c.width, c.value, &h)
              : c.form == kDec ? NumToDecString(c.width, int32(c.value), &h)
                               : UNumToDecString(c.width, c.value, &h);
    ASSERT_EQ(e, kNoErr);
    Str r;
    *r.slot() = h;
    EXPECT_EQ(r.text(), c.want);
  }
  // An existing handle is resized, not replaced.
  Str r("a much longer old text");
  Handle before = r.h();
  ASSERT_EQ(NumToHexString(4, 10, r.slot()), kNoErr);
  EXPECT_EQ(r.h(), before);
  EXPECT_EQ(r.text(), "000A");
  // The slot itself is required, even though the handle inside it may be null.
  EXPECT_EQ(NumToDecString(4, 1, nullptr), kErrBadArg);
}

TEST(StrgPrimNumber, FloatForms) {
  enum Form { kExp, kFrac, kEng };
  // The engineering form keeps the exponent a multiple of three: 12346 becomes 12.346E+3, rounded
  // to two places as 12.35E+3, and -4.7e-5 becomes -47.0E-6. The width fills with spaces on the
  // left, so "5E-1" at width 9 gets five of them.
  static constexpr struct {
    Form form;
    uInt16 width;
    int16 precision;
    float64 value;
    const char* want;
    // clang-format off
  } kCases[] = {
      {kFrac, 0, 2, 3.14159, "3.14"},
      {kFrac, 6, 2, 3.14159, "  3.14"},
      {kFrac, 4, 2, 3.14159, "3.14"},
      {kFrac, 0, -3, 3.6, "4"},          // a negative precision gives no decimals
      {kExp, 0, 2, 1234.5, "1.23E+3"},
      {kExp, 0, -1, 1234.5, "1E+3"},
      {kExp, 9, 0, 0.5, "     5E-1"},
      {kEng, 0, 2, 12346.0, "12.35E+3"},
      {kEng, 0, -4, 12346.0, "12E+3"},
      {kEng, 0, 1, -4.7e-5, "-47.0E-6"},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    Handle h = nullptr;
    // The number goes by address, so the type code beside it must agree with the variable: kNumDbl
    // for a float64 here, kNumSgl for the float32 further down.
    MgErr e = c.form == kExp    ? NumToExpString(c.width, c.precision, &h, kNumDbl, &c.value)
              : c.form == kFrac ? NumToFracString(c.width, c.precision, &h, kNumDbl, &c.value)
                                : NumToEngString(c.width, c.precision, &h, kNumDbl, &c.value);
    ASSERT_EQ(e, kNoErr);
    Str r;
    *r.slot() = h;
    EXPECT_EQ(r.text(), c.want);
  }
  // Precisions beyond the formats' limits are held there: 63 decimals, 63 significant digits.
  float64 third = 0.25;
  Str r;
  // Despite its name the variable holds 0.25, which binary floating point stores exactly. That is
  // why the expected digits can be written as "25" followed by 61 zeros, 63 decimals in all.
  ASSERT_EQ(NumToFracString(0, 1000, r.slot(), kNumDbl, &third), kNoErr);
  EXPECT_EQ(r.text(), "0.25" + std::string(61, '0'));
  // In this form the limit counts the digit before the point too: 2, 5 and 61 zeros make 63
  // significant digits.
  ASSERT_EQ(NumToExpString(0, INT16_MAX, r.slot(), kNumDbl, &third), kNoErr);
  EXPECT_EQ(r.text(), "2.5" + std::string(61, '0') + "E-1");
  float32 single = 1.5f;
  // The expected length is two characters for "1.", 62 digits, and three for the exponent "E+0".
  ASSERT_EQ(NumToEngString(0, 32767, r.slot(), kNumSgl, &single), kNoErr);
  EXPECT_EQ(r.text().substr(0, 4), "1.50");
  EXPECT_EQ(r.text().size(), size_t(2 + 62 + 3)) << "62 digits after the point";
}

TEST(StrgPrimNumber, MemoryFailureLeavesSlotEmpty) {
  Handle h = nullptr;
  // Makes the first allocation after this line fail. The later call with 0 ends this before the
  // checks, so nothing but the routine under test is affected.
  MemFailNthAllocation(1);
  MgErr e = NumToDecString(3, 42, &h);
  MemFailNthAllocation(0);
  EXPECT_EQ(e, kErrMemFull);
  EXPECT_EQ(h, nullptr);
}

// ---- Character classes ----

TEST(StrgPrimCharClass, EveryByte) {
  // The classes by their ranges; anything unlisted below 128 is punctuation.
  static constexpr struct {
    int lo, hi, cls;
  } kRanges[] = {{0, 8, 1},   {9, 13, 2},   {14, 31, 1},   {32, 32, 2},  {48, 57, 3},
                 {65, 90, 4}, {97, 122, 5}, {127, 127, 1}, {128, 255, 0}};
  for (int c = 0; c < 256; ++c) {
    // Starts as punctuation and is replaced when a range holds the byte. This covers the gaps 33
    // to 47, 58 to 64, 91 to 96 and 123 to 126. The ranges do not overlap, so their order does not
    // matter.
    int want = 6;
    for (const auto& r : kRanges)
      if (c >= r.lo && c <= r.hi) want = r.cls;
    EXPECT_EQ(CharClass(uInt16(c)), want) << c;
  }
  EXPECT_EQ(CharClass('\t'), kCharSpace);
  EXPECT_EQ(CharClass('_'), kCharPunct);
  EXPECT_EQ(CharClass(200), kCharNone);
  // The low byte 0x41 is "A"; in the next line the low byte 0x20 is the space.
  EXPECT_EQ(CharClass(0x0141), kCharUpper) << "only the low byte counts";
  EXPECT_EQ(CharClass(0xFF20), kCharSpace);
}

// ---- Counted strings ----

TEST(StrgPrimCounted, ToShortOrCStr) {
  // A counted string has room for 255 characters, the indexes 0 to 254. The "L" is therefore the
  // last one kept and the "X" the first one dropped, so a cut that is off by one changes the
  // result.
  std::string long300(300, 'q');
  long300[254] = 'L';
  long300[255] = 'X';
  // Kind 1 puts a count byte in front; kind 0 adds a zero byte at the end. The counted form keeps
  // a zero byte inside the text, and the zero-terminated form keeps all 300 characters, in 301
  // bytes.
  static const struct {
    std::string text;
    int32 kind;
    std::string want;  // the bytes of the handle
  } kCases[] = {
      {long300, 1, std::string(1, char(255)) + long300.substr(0, 255)},
      {long300, 0, long300 + std::string(1, '\0')},
      {"", 1, std::string(1, '\0')},
      {"", 0, std::string(1, '\0')},
      {std::string("a\0b", 3), 1, std::string("\3a\0b", 4)},
      {"hello", 0, std::string("hello\0", 6)},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    Str s(c.text);
    Handle out = nullptr;
    ASSERT_EQ(StrToShortOrCStr(s.h(), &out, c.kind), kNoErr);
    ASSERT_TRUE(AZIsHandle(out));
    // Compares the whole handle, not the text up to its end, so spare bytes after the result would
    // fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(*out), size_t(AZGetHandleSize(out))), c.want);
    // The second time into the existing handle.
    Handle again = out;
    // The filled handle is reused and must come back unchanged, which is why one disposal at the
    // end is enough.
    ASSERT_EQ(StrToShortOrCStr(s.h(), &out, c.kind), kNoErr);
    EXPECT_EQ(out, again);
    AZDisposeHandle(out);
  }
}

TEST(StrgPrimCounted, FromShortOrCStr) {
  // In the first row the count of 5 leaves the "!" out. The count byte 0xC8 stands for 200, but
  // three bytes follow it, so three are taken. Its literal is written in two pieces because "a",
  // "b" and "c" are hex digits and would otherwise be read as part of the escape.
  static const struct {
    std::string bytes;  // the application-zone handle's contents
    int32 kind;
    const char* want;
    // clang-format off
  } kCases[] = {
      {"\5hello!", 1, "hello"},
      {std::string("\xC8" "abc", 4), 1, "abc"},  // a length byte beyond the handle is held to it
      {std::string("\0", 1), 1, ""},
      {"", 1, ""},
      {std::string("abc\0def", 7), 0, "abc"},
      {"abc", 0, "abc"},                        // no zero byte: the whole handle
      {"", 0, ""},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    // For the empty rows this is a handle with no bytes, so there is not even a count byte to
    // read. That is a different case from the null handle tried after the loop.
    Handle a = AZNewHandle(int32(c.bytes.size()));
    std::memcpy(*a, c.bytes.data(), c.bytes.size());
    Str r;
    ASSERT_EQ(ShortOrCStrToStr(a, r.slot(), c.kind), kNoErr);
    EXPECT_EQ(r.text(), c.want);
    Str old("previous text");
    ASSERT_EQ(ShortOrCStrToStr(a, old.slot(), c.kind), kNoErr);
    EXPECT_EQ(old.text(), c.want);
    AZDisposeHandle(a);
  }
  Str r("x");
  ASSERT_EQ(ShortOrCStrToStr(nullptr, r.slot(), 1), kNoErr);
  EXPECT_EQ(r.text(), "");
}

TEST(StrgPrimCounted, UnknownKindIsReportedAndTakenAsZeroTerminated) {
  Str s("ab");
  Handle out = nullptr;
  // An unknown kind does not make the call fail: it returns kNoErr, adds one report and writes the
  // zero-terminated form. The second conversion below adds another report, so the list holds two
  // by then.
  ASSERT_EQ(StrToShortOrCStr(s.h(), &out, 7), kNoErr);
  ASSERT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_NE(testkit::Alerts()[0].find("strgprim"), std::string::npos) << testkit::Alerts()[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(*out), size_t(AZGetHandleSize(out))), std::string("ab\0", 3));
  Str r;
  ASSERT_EQ(ShortOrCStrToStr(out, r.slot(), -1), kNoErr);
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  EXPECT_EQ(r.text(), "ab");
  AZDisposeHandle(out);
  // The two reports were expected and are removed, so they do not stay in the list.
  testkit::ClearAlerts();
}

// ---- Memory failures ----

TEST(StrgPrimMemory, EveryFailedAllocationIsReturnedWithoutLeaks) {
  Str key("d"), pat(".*e");
  // Fails the first allocation, then the second, and so on, until n is larger than the number the
  // call makes and it succeeds. That run checks the real result and ends the loop; the limit of 20
  // stops a call that never succeeds.
  for (int32 n = 1;; ++n) {
    SCOPED_TRACE(n);
    // The strings are made before the failure is set, so n counts just the allocations inside the
    // call. They are new in each round, because the call writes over its own input.
    Str s("abcdefgh"), after("");
    MemFailNthAllocation(n);
    MgErr e = StrSplitAtChar(s.h(), 0, key.h(), s.h(), after.h(), nullptr);
    MemFailNthAllocation(0);
    if (e == kNoErr) {
      EXPECT_EQ(s.text(), "abc");
      EXPECT_EQ(after.text(), "defgh");
      break;
    }
    EXPECT_EQ(e, kErrMemFull);
    ASSERT_LT(n, 20);
  }
  for (int32 n = 1;; ++n) {
    SCOPED_TRACE(n);
    Handle code = nullptr;
    Str str("xxabcdey"), match(""), after("");
    MemFailNthAllocation(n);
    // One count runs through both steps: small values of n fail the compiling, larger ones the
    // matching. The compiler reports failure by a null handle, which the next line turns into the
    // memory error.
    code = CompilePattern(pat.h(), nullptr);
    MgErr e = code ? MatchPattern(code, str.h(), 0, str.h(), match.h(), after.h(), nullptr) : kErrMemFull;
    MemFailNthAllocation(0);
    if (code != nullptr) DZDisposeHandle(code);
    if (e == kNoErr) {
      // The text also receives the part before the match. ".*e" starts at index 0 and reaches the
      // "e" at 6, so that part is empty, the match is "xxabcde" and "y" is left.
      EXPECT_EQ(str.text(), "");
      EXPECT_EQ(match.text(), "xxabcde");
      EXPECT_EQ(after.text(), "y");
      break;
    }
    EXPECT_EQ(e, kErrMemFull);
    ASSERT_LT(n, 40);
  }
}

// ---- Pattern compiler ----

using Bytes = std::vector<uint8_t>;

// Takes the number of code bytes from the length word, because the handle is larger than the code
// it holds.
Bytes CodeOf(Handle code) {
  int32 n;
  std::memcpy(&n, *code, 4);
  return Bytes(*code + 4, *code + 4 + n);
}

TEST(StrgPatternCompile, CodeBytes) {
  // An item's low bits carry its quantifier: 1 for "*", 2 for "+" and 4 for "?". A literal "a" is
  // 0x60, so "a+" is 0x62. 0x28 with such a bit is any character, 0x58 the start anchor, 0x20 the
  // end, and a final 0 closes the code. A set is 0x30, a count and its members, where the count
  // includes itself: "[]" has 1 and "[a-c]" has 4.
  static const struct {
    std::string pattern;
    Bytes code;
    // clang-format off
  } kCases[] = {
      {"a+b", {0x62, 'a', 0x60, 'b', 0}},
      {"^b", {0x58, 0x60, 'b', 0}},
      {"a^", {0x60, 'a', 0x60, '^', 0}},          // "^" only first is the anchor
      {"a$", {0x60, 'a', 0x20, 0}},
      {"$a", {0x60, '$', 0x60, 'a', 0}},          // "$" only last is the end
      {"^", {0x58, 0}},
      {"$", {0x20, 0}},
      {"^$", {0x58, 0x20, 0}},
      {"", {0}},
      {".?.*.+", {0x2C, 0x29, 0x2A, 0}},
      {"[a-c]*", {0x31, 4, 'a', '-', 'c', 0}},
      {"[^x]", {0x30, 3, '^', 'x', 0}},
      {"[]", {0x30, 1, 0}},
      {"[ab", {0x30, 3, 'a', 'b', 0}},            // an open set runs to the end
      {"[\\]\\t]+", {0x32, 3, ']', 9, 0}},        // escapes inside a set
      {"**", {0x60, '*', 0x60, '*', 0}},          // a leading quantifier is a literal...
      {"a**", {0x61, 'a', 0x60, '*', 0}},         // ...and so is one after a quantifier
      {"*a?", {0x60, '*', 0x64, 'a', 0}},
      {"^*", {0x58, 0x60, '*', 0}},
      {"a$*", {0x60, 'a', 0x61, '$', 0}},
      {"\\**", {0x61, '*', 0}},                   // an escaped quantifier is an item
      {"\\n\\41", {0x60, 10, 0x60, 0x41, 0}},
      {"a\\", {0x60, 'a', 0x60, '\\', 0}},        // a lone backslash at the end
      {"\\$", {0x60, '$', 0}},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    Str p(c.pattern);
    Handle code = CompilePattern(p.h(), nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(CodeOf(code), c.code);
    // A plain character compiles to two bytes, so twice the pattern's length plus the length word
    // and the final zero always fits. "a+b" gets 16 bytes although its code takes 9 with the
    // length word.
    EXPECT_EQ(DZGetHandleSize(code), int32(2 * c.pattern.size() + 10));
    DZDisposeHandle(code);
  }
}

TEST(StrgPatternCompile, ReusesTheGivenHandle) {
  Str p("abc"), q("x");
  Handle code = CompilePattern(p.h(), nullptr);
  ASSERT_NE(code, nullptr);
  // The given handle is resized for the new pattern, to 2 * 1 + 10 = 12 bytes, and returned. It is
  // still one handle, disposed once.
  EXPECT_EQ(CompilePattern(q.h(), code), code);
  EXPECT_EQ(CodeOf(code), (Bytes{0x60, 'x', 0}));
  EXPECT_EQ(DZGetHandleSize(code), 12);
  DZDisposeHandle(code);
  MemFailNthAllocation(1);
  Handle none = CompilePattern(p.h(), nullptr);
  MemFailNthAllocation(0);
  EXPECT_EQ(none, nullptr);
}

// Whether the compiled one-set pattern accepts the single byte c as its whole text.
bool SetAccepts(Handle code, uint8_t c) { return PatternMatchAt(code, &c, 0, 1) == 1; }

TEST(StrgPatternCompile, SetsTooLargeForTheirCountByteKeepTheirMembers) {
  // Every printable byte but "]", "\\" and "-" three times over: far more members than fit.
  std::string members;
  // "^" and "~" are skipped too, since they are the negation marks. Of the 94 characters from 33
  // to 126, 89 remain.
  for (int c = 33; c < 127; ++c)
    if (c != ']' && c != '\\' && c != '-' && c != '^' && c != '~') members += char(c);
  // Three copies make 267 characters, and the two escapes bring the body to 271. The count byte
  // includes itself and so allows 254 members at most; the set fits just if repeated members are
  // dropped. The escaped "-" must stay a member and not turn into a range.
  std::string body = members + members + members + "\\-\\t";
  static const struct {
    const char* prefix;
    bool negated, noControls;
  } kForms[] = {{"", false, false}, {"^", true, true}, {"~", true, false}};
  for (const auto& f : kForms) {
    SCOPED_TRACE(f.prefix);
    ASSERT_GT(body.size(), 254u);
    Str p(std::string("[").append(f.prefix).append(body).append("]"));
    Handle code = CompilePattern(p.h(), nullptr);
    ASSERT_NE(code, nullptr);
    Bytes b = CodeOf(code);
    ASSERT_EQ(b[0], 0x30);
    // The first code byte, the count with its members, and the final zero: any further item would
    // make the code longer.
    ASSERT_EQ(b.size(), size_t(b[1]) + 2) << "one set and the end";
    for (int c = 0; c < 256; ++c) {
      bool member = members.find(char(c)) != std::string::npos || c == '-' || c == '\t';
      // "^" refuses control characters as well as members, while "~" refuses members alone. Byte
      // 10 is no member, so "[~...]" accepts it and "[^...]" does not.
      bool want = f.negated ? !member && !(f.noControls && c < 32) : member;
      EXPECT_EQ(SetAccepts(code, uint8_t(c)), want) << c;
    }
    DZDisposeHandle(code);
  }
}

// ---- Sets ----

TEST(StrgPatternSet, Members) {
  // A range works when both ends are of the same letter or digit class and in ascending order.
  // Otherwise its three characters are plain members: "c-a" holds "c", "-" and "a" but not "b",
  // and "!-/" does not hold "#". In "a-c-e" the range ends at "c", so the second "-" and the "e"
  // stand for themselves.
  static const struct {
    const char* members;
    uint8_t c;
    bool in;
    // clang-format off
  } kCases[] = {
      {"abc", 'b', true},   {"abc", 'd', false},  {"a-c", 'b', true},  {"a-c", '-', false},
      {"a-c", 'd', false},  {"0-9", '5', true},   {"A-Z", 'q', false}, {"c-a", 'b', false},  // reversed
      {"c-a", '-', true},   {"a-Z", 'M', false},  {"a-Z", '-', true},  {"0-z", '5', false},  // classes differ
      {"!-/", '#', false},  {"!-/", '/', true},   {"-a", '-', true},   {"a-", '-', true},
      {"a-a", 'a', true},   {"a-cx-z", 'y', true}, {"a-c-e", 'd', false}, {"a-c-e", 'e', true},
      {"^x", '\t', false},  {"~x", '\t', true},   {"^x", 'x', false},  {"^x", 'y', true},
      {"^x", 200, true},    {"~x", 'x', false},   {"^", 'a', true},    {"x^", '^', true},
      {"", 'a', false},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.members << " " << int(c.c));
    const uInt8* m = reinterpret_cast<const uInt8*>(c.members);
    EXPECT_EQ(CharInPatternClass(c.c, m, int32(std::strlen(c.members))) != 0, c.in);
  }
}

// ---- Matching ----

struct MatchCase {
  // Start and end count from the beginning of the text, not from the offset, and the end is the
  // position after the last matched byte. Rows without a match have -1 as start, and their end is
  // not used.
  const char* pattern;
  std::string text;
  int32 offset;
  int32 start;  // -1: no match
  int32 end;
};

// Compiles the pattern, matches once and derives all three parts from start and end. For "a+b" in
// "xaaab" from 3, start 3 and end 5 give "xaa", "ab" and an empty rest.
void CheckMatch(const MatchCase& c) {
  SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.pattern)) << " in "
                                  << testing::PrintToString(c.text) << " from " << c.offset);
  Str p(c.pattern), s(c.text), before("old"), match("old"), after("old");
  Handle code = CompilePattern(p.h(), nullptr);
  ASSERT_NE(code, nullptr);
  int32 past = 99;
  ASSERT_EQ(MatchPattern(code, s.h(), c.offset, before.h(), match.h(), after.h(), &past), kNoErr);
  DZDisposeHandle(code);
  if (c.start < 0) {
    EXPECT_EQ(past, -1);
    EXPECT_EQ(before.text(), c.text);
    EXPECT_EQ(match.text(), "");
    EXPECT_EQ(after.text(), "");
    return;
  }
  EXPECT_EQ(past, c.end);
  EXPECT_EQ(before.text(), c.text.substr(0, size_t(c.start)));
  EXPECT_EQ(match.text(), c.text.substr(size_t(c.start), size_t(c.end - c.start)));
  EXPECT_EQ(after.text(), c.text.substr(size_t(c.end)));
}

// In "a*ab" on "aaab" the star first takes three a's, then gives one back so that the literal "a"
// can match, and the match ends at 4. An offset equal to the length is still valid, so "a*"
// matches the empty text at 3 of "bbb"; one further, at 4 of "abc", nothing matches.
TEST(StrgPatternMatch, Cases) {
  // clang-format off
  static const MatchCase kCases[] = {
      // Literals, repetition and the greedy order that gives back.
      {"a+b", "xaaab", 0, 1, 5},
      {"a+b", "xaaab", 3, 3, 5},      // before still starts at the string's start
      {"b+", "aaabbbc", 0, 3, 6},
      {"a*", "aaa", 0, 0, 3},
      {"a*ab", "aaab", 0, 0, 4},
      {".*b", "abab", 0, 0, 4},
      {"a?a", "a", 0, 0, 1},
      {"a?b", "b", 0, 0, 1},
      {"x.z", "xyxzxyz", 0, 4, 7},
      {"b*", "abbb", 0, 0, 0},        // leftmost first: the empty match at 0
      {"[0-9]+", "ab123c", 0, 2, 5},
      {"[a-Z]+", "xa-Zy", 0, 1, 4},   // not a range: the members "a", "-" and "Z"
      {"q", "abc", 0, -1, 0},
      {"abc", "ab", 0, -1, 0},
      // Anchors: "^" at the offset, "$" at the end of the text.
      {"^b", "abc", 1, 1, 2},
      {"^b", "abc", 0, -1, 0},
      {"^b", "abc", 2, -1, 0},
      {"a$", "aba", 0, 2, 3},
      {"a$", "aab", 0, -1, 0},
      {"^$", "abc", 3, 3, 3},
      {"^a*", "", 0, 0, 0},
      // Patterns that match the empty text also match it at the end.
      {"[a-c]*", "", 0, 0, 0},
      {"[a-c]*", "xyz", 0, 0, 0},
      {"x?", "", 0, 0, 0},
      {"$", "abc", 0, 3, 3},
      {"$", "", 0, 0, 0},
      {"a*", "bbb", 3, 3, 3},
      {"", "abc", 1, 1, 1},
      // Offsets outside the string.
      {"b", "abc", -5, 1, 2},
      {"a*", "abc", 4, -1, 0},
      {"^", "abc", 4, -1, 0},
      {"b", "abc", INT32_MAX, -1, 0},
      // Sets and their negations.
      {"[^x]", "\t", 0, -1, 0},
      {"[~x]", "\t", 0, 0, 1},
      {"[^x]+", "xx\tab", 0, 3, 5},
      {"[]", "abc", 0, -1, 0},
      // Quantifiers read as literals.
      {"**", "a*b**c", 0, 3, 5},
      {"a**", "baa*", 0, 1, 4},
      {"a**", "baa", 0, -1, 0},
      {"\\t+", "a\t\tb", 0, 1, 3},
      // Bytes of every value, the zero byte too.
      {"\\00", std::string("a\0b", 3), 0, 1, 2},
      {".+", std::string("\xFF\x80\0", 3), 0, 0, 3},
  };
  // clang-format on
  for (const auto& c : kCases) CheckMatch(c);
}

TEST(StrgPatternMatch, InPlaceAndAbsentOutputs) {
  Str p("[0-9]+"), s("abc123def"), match("");
  Handle code = CompilePattern(p.h(), nullptr);
  ASSERT_NE(code, nullptr);
  int32 past = 0;
  // The rest is written into the searched string itself, so "123" and "def" must both be read
  // before the string shrinks. The returned 6 is a position in the text as it was.
  ASSERT_EQ(MatchPattern(code, s.h(), 0, nullptr, match.h(), s.h(), &past), kNoErr);
  EXPECT_EQ(match.text(), "123");
  EXPECT_EQ(s.text(), "def");
  EXPECT_EQ(past, 6);
  // The string is now "def" and holds no digit. A search that finds nothing still returns kNoErr,
  // with all the outputs left out.
  ASSERT_EQ(MatchPattern(code, s.h(), 0, nullptr, nullptr, nullptr, nullptr), kNoErr);
  DZDisposeHandle(code);
}

TEST(StrgPatternMatch, MatchAt) {
  // Tries the pattern at the given position and does not search onwards. At 2 in "aabab" the star
  // takes nothing and the "b" ends the match at 3. Positions outside the text give -1.
  Str p("a*b");
  Handle code = CompilePattern(p.h(), nullptr);
  ASSERT_NE(code, nullptr);
  const uInt8* text = reinterpret_cast<const uInt8*>("aabab");
  static constexpr struct {
    int32 pos, end;
  } kCases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 5}, {4, 5}, {5, -1}, {6, -1}, {-1, -1}};
  for (const auto& c : kCases) EXPECT_EQ(PatternMatchAt(code, text, c.pos, 5), c.end) << c.pos;
  DZDisposeHandle(code);
}

TEST(StrgPatternMatch, MalformedCodeIsRefused) {
  // Each row would lead a reader astray in its own way: no zero to stop at, a count of 9 in a code
  // of four bytes, a count of 0 although a count includes itself. 0x63 carries the bits of both
  // "*" and "+", and 0x21 is the end of text with a "*".
  static const struct {
    const char* what;
    Bytes code;    // the code bytes
    int32 length;  // the length word
  } kCases[] = {
      {"no final zero", {0x60, 'a'}, 2},
      {"operand missing", {0x60}, 1},
      {"length word past the handle", {0x60, 'a', 0}, 40},
      {"length word zero", {0}, 0},
      {"negative length word", {0}, -1},
      {"set count past the end", {0x30, 9, 'a', 0}, 4},
      {"set count zero", {0x30, 0, 0}, 3},
      {"unknown code", {0x99, 0}, 2},
      {"two repetition bits", {0x63, 'a', 0}, 3},
      {"repeated end of text", {0x21, 0}, 2},
      {"anchor not first", {0x60, 'a', 0x58, 0}, 4},
  };
  Str s("abc");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The block is sized from the code bytes while the length word comes from the row, so the two
    // can disagree: a word of 40 goes into a block of 7 bytes.
    Handle code = DZNewHandle(int32(4 + c.code.size()));
    std::memcpy(*code, &c.length, 4);
    std::memcpy(*code + 4, c.code.data(), c.code.size());
    Str before("old"), match("old");
    int32 past = 99;
    // The error comes with the outputs of a search without a match: the whole text before, an
    // empty match and -1. PatternMatchAt has no error to return, so it answers -1.
    EXPECT_EQ(MatchPattern(code, s.h(), 0, before.h(), match.h(), nullptr, &past), kErrBadArg);
    EXPECT_EQ(before.text(), "abc");
    EXPECT_EQ(match.text(), "");
    EXPECT_EQ(past, -1);
    EXPECT_EQ(PatternMatchAt(code, reinterpret_cast<const uInt8*>("abc"), 0, 3), -1);
    DZDisposeHandle(code);
  }
  Str before("old");
  EXPECT_EQ(MatchPattern(nullptr, s.h(), 0, before.h(), nullptr, nullptr, nullptr), kErrBadArg);
  EXPECT_EQ(before.text(), "abc");
}

// The time the search takes is the point here as much as its result. Forty stars over 4000 equal
// characters can share them in an astronomical number of ways, so the matcher must not try them
// one by one.
TEST(StrgPatternMatch, HostilePatternsFinish) {
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "a*";
  std::string dots;
  for (int i = 0; i < 30; ++i) dots += ".*";
  std::string opts;
  for (int i = 0; i < 100000; ++i) opts += "a?";
  const std::string as(4000, 'a');
  const MatchCase kCases[] = {
      // Naive backtracking tries every way to share the a's among the stars before failing.
      {nullptr, as, 0, -1, 0},
      {nullptr, as + "b", 0, 0, 4001},
      {nullptr, as + "b", 100, 100, 4001},
  };
  // The row is copied so that its pattern can be set. The string it points to lives until the end
  // of this round, which outlasts the check.
  for (MatchCase c : kCases) {
    std::string pat = stars + "b";
    c.pattern = pat.c_str();
    CheckMatch(c);
  }
  std::string dotPat = dots + "x";
  CheckMatch({dotPat.c_str(), std::string(3000, 'y'), 0, -1, 0});
  // The dots can run to the end of the text and must give back "x" and "yy" before the literal
  // fits. The "x" is at index 3000, so the match ends at 3001.
  CheckMatch({dotPat.c_str(), std::string(3000, 'y') + "x" + "yy", 0, 0, 3001});
  // A long chain of optional items: no recursion as deep as the pattern.
  std::string optPat = opts + "b";
  // Three of the 100000 optional items take an "a" and the others match nothing, so the "b" ends
  // the match at 4.
  CheckMatch({optPat.c_str(), "aaab", 0, 0, 4});
  CheckMatch({optPat.c_str(), "aaa", 0, -1, 0});
}

}  // namespace
