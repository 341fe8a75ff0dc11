// Formatter, escape codec, number text, clock and calendar of the support manager.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "memory.h"
#include "support.h"
#include "testkit.h"

namespace {

// The argument list as the formatter sees it: 32-bit words.
struct Args {
  // The list stays flat, with no types kept: the format string alone decides how many words a
  // conversion takes, so the order of the chained calls must match the order of its arguments.
  std::vector<uInt32> w;
  Args& I(int32 v) {
    w.push_back(uInt32(v));
    return *this;
  }
  // The address is cut to one 32-bit word, which holds a whole pointer only where pointers are 32
  // bits wide.
  Args& P(const void* p) {
    w.push_back(uInt32(reinterpret_cast<uintptr_t>(p)));
    return *this;
  }
  // A double fills two words in memory order, just as it lies in a 32-bit argument list; a
  // conversion that took one word would put the next argument out of step.
  Args& D(double d) {
    uInt32 h[2];
    memcpy(h, &d, 8);
    w.push_back(h[0]);
    w.push_back(h[1]);
    return *this;
  }
  // The vertical part goes in the low half and the horizontal part in the high half: Pt(10, 20)
  // becomes 0x0014000A and prints as (20,10). The casts to uInt16 keep the sign bits of a negative
  // v out of h.
  Args& Pt(int16 v, int16 h) { return I(int32(uInt16(v) | uInt32(uInt16(h)) << 16)); }
  va_list List() {
    // The resize has to come before data() is taken, because it may move the words. The added
    // words are zero, and the returned pointer holds only while this Args lives and gets no
    // further words.
    w.resize(w.size() + 8);  // slack for formats that read more than they were given
    return reinterpret_cast<va_list>(w.data());
  }
};

// Formats twice from the same list, first to measure and then to write into exactly that capacity,
// so measuring and writing are checked against one another in each case. The list comes by value,
// so the slack added by List() does not reach the caller's copy.
std::string Fmt(const char* fmt, Args a) {
  va_list ap = a.List();
  const uInt8* f = reinterpret_cast<const uInt8*>(fmt);
  int32 len = int32(strlen(fmt));
  int32 measured = FormatCore(nullptr, 0, f, len, ap);
  // The 16 extra bytes are a guard zone filled with 0xFF; the byte just behind the capacity must
  // still hold that value after the second pass.
  std::string out(size_t(measured) + 16, '\xFF');
  int32 n = FormatCore(reinterpret_cast<UPtr>(out.data()), measured, f, len, ap);
  EXPECT_EQ(n, measured) << fmt;
  EXPECT_EQ(out[size_t(measured)], '\xFF') << "wrote past its capacity: " << fmt;
  out.resize(size_t(n));
  return out;
}

// The argument words hold bare addresses, so the variables a case points to must live until
// RunCases has returned.
struct FmtCase {
  const char* fmt;
  Args args;
  std::string expect;
};

void RunCases(const std::vector<FmtCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    // The index is part of the trace because several cases share the same format text, such as
    // "%x" or "%f".
    SCOPED_TRACE(testing::Message() << "case " << i << " " << cases[i].fmt);
    EXPECT_EQ(Fmt(cases[i].fmt, cases[i].args), cases[i].expect);
  }
}

TEST(SupportFormatTest, IntegerConversions) {
  // Printed as "FF" in hexadecimal: a brace type keeps the value's own width, where a plain %x of
  // -1 gives eight digits.
  int8 i8m1 = -1;
  int16 i16m2 = -2;
  uInt16 u16max = 65535;
  uInt32 u32max = 0xFFFFFFFFu;
  // Five above 2^32, so that a reading cut to 32 bits would show up as 5 instead of 4294967301.
  int64 big = (int64(1) << 32) + 5;
  uInt8 u8five = 5;
  // A tie when turned into an integer: 2.5 goes to the even neighbour 2.
  double twoHalf = 2.5;
  int16 i16m3 = -3;
  // In the "{*}" cases the type code is itself an argument and comes before the pointer. The last
  // case follows it with a plain %d, which prints 9 only if exactly two words were taken before
  // it.
  RunCases({
      // width, padding, justification
      {"%5d", Args().I(42), "   42"},
      {"%-5d|", Args().I(42), "42   |"},
      {"%05d", Args().I(-42), "-0042"},
      {"%-05d|", Args().I(-42), "-42  |"},
      {"%2d", Args().I(12345), "12345"},
      {"%d", Args().I(int32(0x80000000u)), "-2147483648"},
      // radixes of the 32-bit word
      {"%x", Args().I(-1), "FFFFFFFF"},
      {"%x", Args().I(0), "0"},
      {"%b", Args().I(5), "101"},
      {"%o", Args().I(8), "10"},
      {"%u", Args().I(-1), "4294967295"},
      {"%ld %lu", Args().I(-7).I(-7), "-7 4294967289"},
      // brace types take a pointer to the value
      {"%{iB}x", Args().P(&i8m1), "FF"},
      {"%{iB}d", Args().P(&i8m1), "-1"},
      {"%{iW}d", Args().P(&i16m2), "-2"},
      {"%{iW}b", Args().P(&i16m2), "1111111111111110"},
      {"%{uW}d", Args().P(&u16max), "65535"},
      {"%{uL}d", Args().P(&u32max), "4294967295"},
      {"%{iQ}d", Args().P(&big), "4294967301"},
      {"%{uB}b", Args().P(&u8five), "101"},
      {"%{fD}d", Args().P(&twoHalf), "2"},
      {"%{uBd", Args().P(&u8five), "5"},
      {"%{*}d", Args().I(kNumI16).P(&i16m3), "-3"},
      {"%3{*}d|%d", Args().I(kNumI16).P(&i16m3).I(9), " -3|9"},
  });
}

TEST(SupportFormatTest, FloatingConversions) {
  float one5 = 1.5f;
  // A complex value is two doubles, real part first. The imaginary part is printed with its sign
  // even when positive, as cxPos shows.
  double cx[2] = {1.0, -2.0};
  double cxPos[2] = {1.0, 2.0};
  int32 i1234 = 1234;
  floatExt ext = 0.125L;
  // Ties round to even: 2.5 gives 2, 3.5 gives 4, and 2.25 with one decimal gives 2.2. The width
  // limits fixed notation by the size of the number and not by the length of the text: 12345.0
  // stays fixed at width 5 though it takes seven characters, while 123456.0 turns into 1.2E+5.
  // Precision 30 yields no more than 17 significant digits.
  RunCases({
      {"%.2f", Args().D(3.14159), "3.14"},
      {"%f", Args().D(0.0), "0.000000"},
      {"%.3f", Args().D(-0.5), "-0.500"},
      {"%.0f", Args().D(2.5), "2"},
      {"%.0f", Args().D(3.5), "4"},
      {"%.3f", Args().D(999.9996), "1000.000"},
      {"%.2f", Args().D(0.0004), "0.00"},
      {"%.4f", Args().D(0.00123), "0.0012"},
      {"%10.2f", Args().D(3.14159), "      3.14"},
      {"%010.2f", Args().D(-3.14159), "-000003.14"},
      {"%-8.1f|", Args().D(2.25), "2.2     |"},
      {"%F", Args().D(123456.0), "123456.000000"},
      // fixed notation gives way when the value does not fit the width
      {"%f", Args().D(1e20), "1.000000E+20"},
      {"%5.1f", Args().D(12345.0), "12345.0"},
      {"%5.1f", Args().D(123456.0), "1.2E+5"},
      {"%e", Args().D(1500.0), "1.500000E+3"},
      {"%.0e", Args().D(1700.0), "2E+3"},
      {"%.2e", Args().D(999.96), "1.00E+3"},
      {"%E", Args().D(-0.00015), "-1.500000E-4"},
      {"%g", Args().D(0.0), "0.000000E+0"},
      {"%12e", Args().D(1500.0), " 1.500000E+3"},
      {"%15G", Args().D(1500.0), " 1.500000000E+3"},
      {"%.30e", Args().D(1.0 / 3.0), "3.3333333333333331E-1"},
      {"%e", Args().D(1e300), "1.000000E+300"},
      {"%e", Args().D(5e-324), "4.940656E-324"},
      {"%f", Args().D(NAN), "NaN"},
      {"%f", Args().D(-INFINITY), "-Inf"},
      {"%6e", Args().D(INFINITY), "   Inf"},
      {"%{fS}f", Args().P(&one5), "1.500000"},
      {"%.3{fX}e", Args().P(&ext), "1.250E-1"},
      {"%{iL}e", Args().P(&i1234), "1.234000E+3"},
      {"%.1{cD}f", Args().P(cx), "1.0 -2.0 i"},
      {"%.1{cD}f", Args().P(cxPos), "1.0 +2.0 i"},
      {"%.1f|%d", Args().D(1.25).I(7), "1.2|7"},  // a double takes two words
  });
}

TEST(SupportFormatTest, StringAndCharacterConversions) {
  // The first byte is the length, 3. The hex escape ends there because x is no hexadecimal digit.
  const uInt8 pstr[] = "\x03xyz";
  // Packing puts the characters directly behind the length word. There is no closing zero, so the
  // output can end correctly only by obeying the count.
  struct MG_PACKED {
    int32 n;
    char c[4];
  } lstr = {4, {'w', 'x', 'y', 'z'}};
  // A negative length has to read as an empty string, so the q must not appear.
  struct MG_PACKED {
    int32 n;
    char c[1];
  } lneg = {-5, {'q'}};
  // A handle is the address of a master pointer, so a local pointer variable is enough to build
  // one without the memory manager.
  void* lptr = &lstr;
  Handle lh = reinterpret_cast<Handle>(&lptr);
  // Precision is one budget for padding and text together: "%-6.4s" spends all four on "abcd" and
  // has none left for blanks. Characters come out of the word from the low byte up, so 0x4142
  // prints as "BA".
  RunCases({
      {"%s", Args().P("abc"), "abc"},        {"%.2s", Args().P("abc"), "ab"},
      {"%10.3s", Args().P("abcdef"), "   "},  // the padding uses up the precision budget
      {"%-6s|", Args().P("abc"), "abc   |"}, {"%6s", Args().P("abc"), "   abc"},
      {"%06s", Args().P("abc"), "000abc"},   {"%-6.4s|", Args().P("abcdef"), "abcd|"},
      {"[%s]", Args().P(nullptr), "[]"},     {"%p", Args().P(pstr), "xyz"},
      {"%5p", Args().P(pstr), "  xyz"},      {"%lp", Args().P(&lstr), "wxyz"},
      {"%P", Args().P(&lstr), "wxyz"},       {"%-5P|", Args().P(&lstr), "wxyz |"},
      {"[%P]", Args().P(&lneg), "[]"},       {"%H", Args().P(lh), "wxyz"},
      {"[%H]", Args().P(nullptr), "[]"},     {"%4c", Args().I(int32(MakeResType("STR#"))), "STR#"},
      {"%2c", Args().I(0x4142), "BA"},       {"%c", Args().I(0x4241), "A"},
      {"%5c|", Args().I('x'), "x|"},         {"%4.2c", Args().I(int32(MakeResType("abcd"))), "ab"},
  });
}

TEST(SupportFormatTest, PointsAndRectangles) {
  // The order is top, left, bottom, right.
  const int16 rect[4] = {1, 2, 3, 4};
  // Holds both ends of the 16-bit range, so a lost sign or a wrong extension would change the
  // text.
  const int16 negRect[4] = {-10, 0, 32767, -32768};
  RunCases({
      {"%q", Args().Pt(10, 20), "(20,10)"},
      {"%Q", Args().Pt(10, 20), "hv(20,10)"},
      {"%q", Args().Pt(-1, -300), "(-300,-1)"},
      {"%8q", Args().Pt(1, 2), "(2,1)"},  // written as it is, without width
      {"%r", Args().P(rect), "(1, 2, 3, 4)"},
      {"%R", Args().P(rect), "tlbr(1, 2, 3, 4)"},
      {"%r", Args().P(negRect), "(-10, 0, 32767, -32768)"},
  });
}

TEST(SupportFormatTest, LiteralsAndEscapes) {
  // The doubled backslashes reach the formatter as single ones, so these are its own escapes. A
  // line feed made by an escape, as \n or as \0A, comes out as CR LF. Only capital hexadecimal
  // digits count: \4a is the byte 4 followed by the letter a. An escaped percent sign is literal
  // and starts no conversion.
  RunCases({
      {"100%%", Args(), "100%"},
      {"abc%", Args(), "abc%"},
      {"a\\nb", Args(), "a\r\nb"},
      {"a\nb", Args(), "a\nb"},  // a raw line feed is copied as it is
      {"\\41\\t\\s\\\\\\%d", Args(), "A\t \\%d"},
      {"\\4a", Args(),
       "\x04"
       "a"},
      {"x\\", Args(), "x\\"},
      {"\\0A", Args(), "\r\n"},
      {"", Args(), ""},
  });
}

TEST(SupportFormatTest, PositionalParameters) {
  // Positions count parameters and not words: in "%3$s%2$.1f%1$d" the string lies in the fourth
  // word, behind an integer and a two-word double. Finding it takes the types of all parameters
  // before it, so a gap in the numbering leaves the output empty. One parameter may be used twice,
  // as 255 is by %d and %x.
  RunCases({
      {"%2$s %1$s", Args().P("a").P("b"), "b a"},
      {"%1$d %3$d", Args().I(1).I(2).I(3), ""},
      {"<%2$-4s|%1$3d>", Args().I(7).P("ab"), "<ab  |  7>"},
      {"%1$d %1$x", Args().I(255), "255 FF"},
      {"%2$.1f %1$d", Args().I(3).D(1.5), "1.5 3"},
      {"%3$s%2$.1f%1$d", Args().I(3).D(1.5).P("s"), "s1.53"},
      {"%1$q%2$c", Args().Pt(1, 2).I('z'), "(2,1)z"},
      {"%10$d", Args().I(0), ""},  // parameters 1 to 9 missing
  });
}

// A malformed format is a failure report; the output stops where the fault was met.
TEST(SupportFormatTest, MalformedFormats) {
  struct Case {
    const char* fmt;
    Args args;
    std::string expect;
    // Null means that no debug text is checked for the case; the alert is required either way.
    const char* debugLine;
  } cases[] = {
      {"ab%k", Args(), "ab", nullptr},
      {"ab%5", Args(), "ab", nullptr},
      {"ab%{uB", Args().I(0), "ab", nullptr},
      {"%{zz}d", Args().I(0), "", nullptr},
      {"%11$d", Args().I(0), "", nullptr},
      {"%0$d", Args().I(0), "", nullptr},
      {"x%1$d %d", Args().I(5).I(6), "x ", "Can't mix ANSI and %n$ specifiers"},
      {"%d %1$d", Args().I(5).I(6), "", "Can't mix ANSI and %n$ specifiers"},
      {"%1$d %1$s", Args().I(5), " ", "Parameter 0 type info [-2] redefined (was [-1])"},
      {"%1${*}d", Args().I(2).I(0), "", nullptr},
  };
  // In the mixed case "x%1$d %d" the expected text is "x " without the 5: the literals before the
  // fault are there, the positional value is not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    // Alerts pile up across cases, so without clearing, an old one would satisfy the check for
    // this case.
    testkit::ClearAlerts();
    testkit::DebugCapture capture;
    EXPECT_EQ(Fmt(c.fmt, c.args), c.expect);
    // An assertion rather than an expectation, since the next line reads element 0.
    ASSERT_FALSE(testkit::Alerts().empty());
    EXPECT_NE(testkit::Alerts()[0].find("mgsource/support"), std::string::npos) << testkit::Alerts()[0];
    if (c.debugLine != nullptr) {
      ASSERT_FALSE(capture.Lines().empty());
      EXPECT_NE(capture.Lines()[0].find(c.debugLine), std::string::npos) << capture.Lines()[0];
    }
  }
  // A gap in the numbering is handled more mildly than the faults above: the output is empty and a
  // debug line is written, but no alert is raised.
  testkit::DebugCapture capture;
  testkit::ClearAlerts();
  EXPECT_EQ(Fmt("%1$d %3$d", Args().I(1).I(2).I(3)), "");
  EXPECT_TRUE(testkit::Alerts().empty());
  ASSERT_FALSE(capture.Lines().empty());
  EXPECT_NE(capture.Lines()[0].find("Not all parameters between 1 and 1 specified"), std::string::npos)
      << capture.Lines()[0];
}

TEST(SupportFormatTest, CapacityAndMeasuring) {
  Args a;
  a.I(123456);
  // One list serves all the calls below, since each call starts again at its first word.
  va_list ap = a.List();
  const uInt8 fmt[] = "abc%ddef";
  char buf[16];
  memset(buf, 0x55, sizeof buf);
  // "abc", six digits and "def" make 12. A null destination turns the call into a measurement.
  EXPECT_EQ(FormatCore(nullptr, 2, fmt, 8, ap), 12);  // the full length whatever the capacity
  // The capacity may cut through the middle of a converted number: five bytes hold "abc" and the
  // first two digits.
  EXPECT_EQ(FormatCore(reinterpret_cast<UPtr>(buf), 5, fmt, 8, ap), 5);
  EXPECT_EQ(std::string(buf, 5), "abc12");
  // The byte after the capacity is untouched, so no closing zero is added either.
  EXPECT_EQ(buf[5], 0x55);
  // With a real destination, capacity 0 means that nothing fits and the answer is 0; only a null
  // destination yields the full length.
  EXPECT_EQ(FormatCore(reinterpret_cast<UPtr>(buf), 0, fmt, 8, ap), 0);
  // The format is counted, not zero-terminated.
  EXPECT_EQ(FormatCore(reinterpret_cast<UPtr>(buf), 16, fmt, 2, ap), 2);
}

TEST(SupportFormatTest, Wrappers) {
  char c[32];
  EXPECT_EQ(FormatToCStr(c, "%d-%s", 5, "x"), 3);
  EXPECT_STREQ(c, "5-x");
  // Null measures here too: "5-xyz" has five characters, the closing zero not counted.
  EXPECT_EQ(FormatToCStr(nullptr, "%d-%s", 5, "xyz"), 5);

  // A length byte plus the 255 characters it can describe at most.
  uInt8 p[256];
  memset(p, 0xEE, sizeof p);
  EXPECT_EQ(FormatToPasStr(p, "%.1f", 2.25), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4),
            "\x03"
            "2.2");
  // Longer than a length byte can express; the text is cut to 255 characters and the last lands in
  // p[255].
  std::string longText(300, 'y');
  EXPECT_EQ(FormatToPasStr(p, "%s", longText.c_str()), 255);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[255], 'y');

  // The format is a Pascal string as well: the leading 5 counts the characters of "%d+%d".
  const uInt8 pf[] = "\x05%d+%d";
  EXPECT_EQ(FormatPasToPasStr(p, pf, 1, 2), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4),
            "\x03"
            "1+2");

  // This wrapper takes a ready argument list instead of variable arguments, so the list is built
  // by hand.
  Args a;
  a.I(42);
  const uInt8 vf[] = "\x04[%d]";
  EXPECT_EQ(VFormatPasToCStr(c, vf, a.List()), 4);
  EXPECT_STREQ(c, "[42]");
  EXPECT_EQ(SupportReturnZero(), 0);
}

TEST(SupportFormatTest, FormatToHandle) {
  Handle h = FormatToHandle(nullptr, "%s=%d", "n", 12);
  ASSERT_NE(h, nullptr);
  // Four characters and the closing zero, which counts toward the handle's size.
  EXPECT_EQ(AZGetHandleSize(h), 5);
  EXPECT_STREQ(reinterpret_cast<char*>(*h), "n=12");
  Handle same = FormatToHandle(h, "%s", "longer text");
  // An existing handle is resized in place of making a new one, so the caller's copy of it stays
  // good.
  EXPECT_EQ(same, h);
  EXPECT_EQ(AZGetHandleSize(h), 12);
  EXPECT_STREQ(reinterpret_cast<char*>(*h), "longer text");
  // A resize that fails answers null and leaves the handle as it was.
  MemFailNthAllocation(1);
  // An empty string padded to 500 needs far more than the 12 bytes present, which forces the
  // growth that is made to fail.
  EXPECT_EQ(FormatToHandle(h, "%500s", ""), nullptr);
  // Zero switches the forced failure off again; left on, it could hit allocations that later steps
  // rely on.
  MemFailNthAllocation(0);
  EXPECT_EQ(AZGetHandleSize(h), 12);
  EXPECT_STREQ(reinterpret_cast<char*>(*h), "longer text");
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  MemFailNthAllocation(1);
  EXPECT_EQ(FormatToHandle(nullptr, "abc"), nullptr);
  MemFailNthAllocation(0);
}

TEST(SupportFormatTest, LongStrAppendFormat) {
  // Room for the length word alone, which together with the zero stored next makes an empty long
  // string.
  Handle h = AZNewHandle(4);
  ASSERT_NE(h, nullptr);
  int32 zero = 0;
  memcpy(*h, &zero, 4);
  ASSERT_EQ(LongStrAppendFormat(h, "%d,", 7, 0, 0), kNoErr);
  // The three arguments are plain 32-bit words, so the string travels as an address cast to int32.
  // The call adds "ab", "FF" and "z" behind "7,", which gives the length 7.
  ASSERT_EQ(LongStrAppendFormat(h, "%s%x%c", int32(reinterpret_cast<uintptr_t>("ab")), 255, 'z'), kNoErr);
  int32 n;
  // The block is read through *h again after the calls, because growing may have moved it.
  memcpy(&n, *h, 4);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*h) + 4, size_t(n)), "7,abFFz");
  // Only a lower bound: the handle may be larger than its content.
  EXPECT_GE(AZGetHandleSize(h), 4 + n);
  // A length word that the handle cannot hold is refused and nothing changes.
  int32 bad = 1000;
  memcpy(*h, &bad, 4);
  int32 size = AZGetHandleSize(h);
  EXPECT_EQ(LongStrAppendFormat(h, "x", 0, 0, 0), kErrBadArg);
  EXPECT_EQ(AZGetHandleSize(h), size);
  EXPECT_EQ(LongStrAppendFormat(nullptr, "x", 0, 0, 0), kErrBadArg);
  // The true length has to be back in place first, or the next call would be refused as a bad
  // argument before it tried to allocate.
  memcpy(*h, &n, 4);
  MemFailNthAllocation(1);
  // 200 blanks cannot fit in the present block, so the append must grow it. After the failure the
  // size, the length and the text are all as before.
  EXPECT_EQ(LongStrAppendFormat(h, "%200s", int32(reinterpret_cast<uintptr_t>("")), 0, 0), kErrMemFull);
  MemFailNthAllocation(0);
  EXPECT_EQ(AZGetHandleSize(h), size);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*h) + 4, size_t(n)), "7,abFFz");
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
}

TEST(SupportFormatTest, FormatToFile) {
  char dir[MAX_PATH], name[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
  // With 0 as its number argument the call also creates the file, so the name is already taken
  // when it is opened below.
  ASSERT_NE(GetTempFileNameA(dir, "qxf", 0, name), 0u);
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Counts the bytes written: the escape becomes CR LF, so "k=5" and the line end make 5.
  EXPECT_EQ(FormatToFile(h, "%s=%d\\n", "k", 5), 5);
  MemFailNthAllocation(1);
  EXPECT_EQ(FormatToFile(h, "lost"), -1);  // no temporary block
  MemFailNthAllocation(0);
  // Back to the start, since the write left the file position at the end. The text read back also
  // shows that the failed call wrote nothing.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  char back[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, back, sizeof back, &got, nullptr));
  EXPECT_EQ(std::string(back, got), "k=5\r\n");
  CloseHandle(h);
  // A file opened for reading refuses the write.
  h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FormatToFile(h, "abc"), -1);
  CloseHandle(h);
  // The handle has to be closed first, because it was opened without leave for others to delete.
  DeleteFileA(name);
}

// A path record: i16 kind, i16 count, then the names as PStrs.
Handle MakePath(int16 kind, const std::vector<std::string>& names) {
  // Four bytes are reserved for the two header fields, and the names are appended behind them.
  std::string rec(4, '\0');
  int16 count = int16(names.size());
  memcpy(rec.data(), &kind, 2);
  memcpy(rec.data() + 2, &count, 2);
  for (const std::string& n : names) {
    // The length is a single byte, so a name may have at most 255 characters.
    rec += char(n.size());
    rec += n;
  }
  Handle h = AZNewHandle(int32(rec.size()));
  // On a failed allocation the null handle is passed on. Otherwise the caller owns the handle and
  // must dispose of it.
  if (h != nullptr) memcpy(*h, rec.data(), rec.size());
  return h;
}

TEST(SupportFormatTest, PathConversion) {
  // Kind 0 begins with a drive letter, kind 1 is relative and an empty name in it climbs one
  // level, and kind 3 begins with a server and share. Other kinds are no path.
  struct Row {
    int16 kind;
    std::vector<std::string> names;
    const char* text;
  } rows[] = {
      {0, {"C", "dir", "f.vi"}, "C:\\dir\\f.vi"},
      {0, {"C"}, "C:\\"},
      {0, {}, ""},
      {1, {"", "x"}, "..\\x"},
      {1, {}, "."},
      {3, {"\\\\srv\\share", "f"}, "\\\\srv\\share\\f"},
      {2, {}, "<Not A Path>"},
      {7, {"a"}, "<Not A Path>"},
      {1, {std::string(200, 'a'), std::string(52, 'b')}, "<path too long>"},  // 253 bytes
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Handle h = MakePath(r.kind, r.names);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Fmt("%z", Args().P(h)), r.text);
    EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  }
  // Exactly 252 bytes still prints.
  Handle h = MakePath(1, {std::string(200, 'a'), std::string(51, 'b')});
  // 200 and 51 characters with one separator make 252, the longest path that prints; one more
  // gives the "too long" text above.
  EXPECT_EQ(Fmt("%z", Args().P(h)).size(), 252u);
  // A count that the handle cannot hold reads as not-a-path instead of running past the block.
  int16 count = 9;
  // Overwrites the count at offset 2: it now claims nine names in a block that holds two.
  memcpy(*h + 2, &count, 2);
  EXPECT_EQ(Fmt("%z", Args().P(h)), "<Not A Path>");
  EXPECT_EQ(AZDisposeHandle(h), kNoErr);
  EXPECT_EQ(Fmt("%z", Args().P(nullptr)), "<Not A Path>");
}

TEST(SupportEscapeTest, ParseEscapeChar) {
  struct Case {
    const char* text;
    // The end is given by a pointer and not by a zero. With length 2, "\41" is cut after the 4 and
    // yields the byte 4.
    int32 len;
    uInt8 byte;
    // How far the read pointer must advance. An escape takes at most two hexadecimal digits, so
    // \FFF uses three characters and leaves the last F.
    int32 used;
    // clang-format off
  } cases[] = {
      {"x", 1, 'x', 1},      {"\\b", 2, 8, 2},      {"\\t", 2, 9, 2},     {"\\n", 2, 10, 2},
      {"\\f", 2, 12, 2},     {"\\r", 2, 13, 2},     {"\\s", 2, 32, 2},    {"\\41", 3, 'A', 3},
      {"\\7", 2, 7, 2},      {"\\7g", 3, 7, 2},     {"\\4a", 3, 4, 2},    {"\\FF", 3, 255, 3},
      {"\\FFF", 4, 255, 3},  {"\\a", 2, 'a', 2},    {"\\\\", 2, '\\', 2}, {"\\%", 2, '%', 2},
      {"\\", 1, '\\', 1},    {"\\41", 2, 4, 2},  // the end of the text cuts the escape
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uInt8* p = reinterpret_cast<const uInt8*>(c.text);
    const uInt8* start = p;
    EXPECT_EQ(ParseEscapeChar(&p, start + c.len), c.byte);
    EXPECT_EQ(p - start, c.used);
  }
  const uInt8* p = reinterpret_cast<const uInt8*>("");
  // Start and end coincide, so the answer is 0 and the pointer must not move.
  EXPECT_EQ(ParseEscapeChar(&p, p), 0);  // nothing left: nothing read
}

TEST(SupportEscapeTest, EscapeCharForms) {
  struct Case {
    uInt8 byte;
    // Bytes 33 to 126 stand for themselves except the backslash; a blank becomes \s, and bytes
    // without a letter of their own get two hexadecimal digits.
    const char* form;
  } cases[] = {{8, "\\b"},  {9, "\\t"},   {10, "\\n"},   {12, "\\f"},   {13, "\\r"},
               {32, "\\s"}, {92, "\\\\"}, {'A', "A"},    {33, "!"},     {126, "~"},
               {0, "\\00"}, {11, "\\0B"}, {127, "\\7F"}, {200, "\\C8"}, {255, "\\FF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    // The longest form takes three bytes; the fourth shows that nothing, not even a closing zero,
    // is written behind it.
    uInt8 buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    uInt8* o = buf;
    int32 n = EscapeChar(&o, c.byte);
    EXPECT_EQ(n, int32(strlen(c.form)));
    EXPECT_EQ(o - buf, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), c.form);
    EXPECT_EQ(buf[n], 0xAA);
    // Both a null argument and a pointer to null ask for the length alone, and the null pointer
    // must not be advanced.
    EXPECT_EQ(EscapeChar(nullptr, c.byte), n);
    uInt8* none = nullptr;
    EXPECT_EQ(EscapeChar(&none, c.byte), n);
    EXPECT_EQ(none, nullptr);
  }
}

TEST(SupportEscapeTest, EveryByteRoundTrips) {
  // Three bytes per value is the worst case.
  uInt8 buf[3 * 256];
  uInt8* o = buf;
  for (int b = 0; b < 256; ++b) EscapeChar(&o, uInt8(b));
  const uInt8* p = buf;
  // The forms lie back to back, so this works only because hexadecimal escapes are written with
  // two digits: a shorter one could swallow a following character such as A as its second digit.
  for (int b = 0; b < 256; ++b) ASSERT_EQ(ParseEscapeChar(&p, o), uInt8(b)) << b;
  EXPECT_EQ(p, o);
}

TEST(SupportNumberTest, FormatNumber) {
  double zero = 0.0, small = 0.0004, nearThousand = 999.96;
  // Far below the smallest double, so it exists only in the extended type; the expected text is a
  // plain zero.
  floatExt tiny = 1e-4930L;
  uInt32 u32max = 0xFFFFFFFFu;
  int16 i16m1 = -1;
  int64 big = (int64(1) << 32) + 5;
  struct Case {
    const void* p;
    // A positive code counts significant digits in exponent form, a negative one counts decimals
    // in fixed form: 3 turns 999.96 into 1.00E+3, where rounding raises the exponent, and -2 turns
    // 0.0004 into 0.00. The named codes choose a radix. Adding 16 to the type changes nothing.
    int32 type, code;
    const char* text;
    // clang-format off
  } cases[] = {
      {&zero, kNumDbl, 7, "0.000000E+0"},     {&zero, kNumDbl, -2, "0.00"},
      {&small, kNumDbl, -2, "0.00"},          {&tiny, kNumExt, 3, "0.00E+0"},
      {&nearThousand, kNumDbl, 3, "1.00E+3"}, {&u32max, kNumU32, kFmtDec, "4294967295"},
      {&i16m1, kNumI16, kFmtHex, "FFFF"},     {&big, kNumI64, kFmtDec, "4294967301"},
      {&big, kNumI64 + 16, kFmtDec, "4294967301"},     {nullptr, kNumDbl, 3, "0"},
      {nullptr, kNumCDbl, 3, "0 + 0i"},       {&u32max, kNumU32, kFmtOct, "37777777777"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buf[64];
    // Filled with a nonzero byte, so the string comparison succeeds only if the closing zero is
    // really written.
    memset(buf, 0x7F, sizeof buf);
    int32 n = FormatNumber(c.p, c.type, c.code, buf, sizeof buf);
    EXPECT_EQ(n, int32(strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(SupportNumberTest, ConversionsToInt32) {
  struct Case {
    // Ties go to the even neighbour, and values out of range stop at the nearest limit. NaN gives
    // the smallest int32 but 0 as unsigned. The value 4294967294.6 still rounds up to the unsigned
    // maximum.
    double v;
    int32 i;
    uInt32 u;
    // clang-format off
  } cases[] = {
      {2.5, 2, 2},           {3.5, 4, 4},          {-2.5, -2, 0},     {-3.5, -4, 0},
      {1e12, 2147483647, 4294967295u},             {-1e12, int32(0x80000000u), 0},
      {NAN, int32(0x80000000u), 0},                {4294967294.6, 2147483647, 4294967295u},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(NumToInt32(kNumDbl, &c.v), c.i);
    EXPECT_EQ(NumToUInt32(kNumDbl, &c.v), c.u);
  }
  int8 m = -1;
  EXPECT_EQ(NumToInt32(kNumI8, &m), -1);
  EXPECT_EQ(NumToInt32(kNumU8, &m), 255);
  // An integer source wraps instead of stopping at the limit: -1 becomes 0xFFFFFFFF, while a
  // double of -2.5 gives 0.
  EXPECT_EQ(NumToUInt32(kNumI8, &m), 0xFFFFFFFFu);
  EXPECT_EQ(NumToInt32(kNumI32, nullptr), 0);
}

TEST(SupportNumberTest, FixedFits) {
  double v;
  v = 3.14159;
  EXPECT_TRUE(FixedFits(kNumDbl, &v, 0));
  v = 1e17;
  // The last argument is a width: 10^17 is just accepted at 17 and refused at 16. The same size
  // with a minus sign is refused at 17.
  EXPECT_TRUE(FixedFits(kNumDbl, &v, 17));
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 16));
  v = -1e17;
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 17));
  v = 0;
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 0));
  v = INFINITY;
  // An infinite double needs the three characters of its name, whereas an infinite extended value
  // is refused even at width 100.
  EXPECT_TRUE(FixedFits(kNumDbl, &v, 3));
  EXPECT_FALSE(FixedFits(kNumDbl, &v, 2));
  floatExt e = INFINITY;
  EXPECT_FALSE(FixedFits(kNumExt, &e, 100));
  double cx[2] = {1.0, 1.0};
  // The two parts of a complex value share the width, so 1 and 1 need 4.
  EXPECT_TRUE(FixedFits(kNumCDbl, cx, 4));
  EXPECT_FALSE(FixedFits(kNumCDbl, cx, 3));
  EXPECT_TRUE(FixedFits(kNumDbl, nullptr, -5));
}

TEST(SupportNumberTest, TypeTablesAndRadixTexts) {
  // Two extended values of 10 bytes each, with no padding between them.
  EXPECT_EQ(NumTypeSize(kNumCExt), 20);
  EXPECT_EQ(NumTypeSize(kNumExt + 16), 10);
  EXPECT_EQ(NumTypeClass(0), kClassNone);
  EXPECT_EQ(NumTypeClass(kNumU64), kClassUnsigned);
  // Only the low four bits count: 26 is 0x1A, which leaves 10.
  EXPECT_EQ(HexDigitChar(26), 'A');
  char b[40];
  // The smallest int32 has no positive counterpart in its type, so a plain negation before taking
  // digits would overflow.
  EXPECT_EQ(LongToDecStr(int32(0x80000000u), b), 11);
  EXPECT_STREQ(b, "-2147483648");
  EXPECT_EQ(ULongToBinStr(0xFFFFFFFFu, b), 32);
  EXPECT_EQ(ULongToHexStr(0xABCDEFu, b), 6);
  EXPECT_STREQ(b, "ABCDEF");
  EXPECT_EQ(ULongToOctStr(0, b), 1);
  EXPECT_STREQ(b, "0");
}

// --- clock ---

TEST(SupportClockTest, TickDiff) {
  struct Case {
    // The difference is taken modulo 2^32 and read as signed: 10 minus 0xFFFFFFF6 is 20, so an
    // interval across the wrap of the counter comes out right as long as it is shorter than 2^31
    // ticks.
    uInt32 a, b;
    int32 diff;
  } cases[] = {{10, 0xFFFFFFF6u, 20}, {0xFFFFFFF6u, 10, -20}, {30, 10, 20}, {10, 30, -20}, {5, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(TickDiff(c.a, c.b), c.diff) << c.a << " " << c.b;
}

TEST(SupportClockTest, ClockReadings) {
  // The tick count is a coarse, lazily updated clock: wait a generous 200 ms by the performance
  // counter and ask only for half of it, so a loaded machine does not fail the reading.
  auto waitMs = [](int ms) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    // Sleep may return early or late, so the loop asks the performance counter for the time that
    // has really passed.
    do {
      Sleep(10);
      QueryPerformanceCounter(&b);
    } while ((b.QuadPart - a.QuadPart) * 1000 / f.QuadPart < ms);
  };
  uInt32 t0 = MilliTicks();
  waitMs(200);
  EXPECT_GE(TickDiff(MilliTicks(), t0), 100);
  MilliTicksUseTimer(1);
  // A fresh start value is needed after the switch, since readings from two time sources need not
  // share a zero point.
  uInt32 m0 = MilliTicks();
  waitMs(200);
  EXPECT_GE(TickDiff(MilliTicks(), m0), 100);
  // The choice of source outlasts the call, so it is set back for whatever runs later.
  MilliTicksUseTimer(0);

  uInt32 secs = GetSecsNow();
  // Seconds since the start of 1904: 43830 days of 86400 seconds. Such values exceed int32, so
  // they must stay unsigned.
  EXPECT_GT(secs, 3786912000u);  // after 2024-01-01
  double now;
  GetTimeNowDouble(&now);
  // The readings are taken one after another and may straddle a change of second, hence the
  // tolerance.
  EXPECT_NEAR(now, double(secs), 2.0);
  TimeMs ms;
  GetTimeMs(&ms);
  EXPECT_LE(ms.ms, 1000);
  EXPECT_NEAR(double(ms.secs), now, 2.0);
}

// --- calendar (the tests run in the Europe/Berlin zone) ---

struct CalCase {
  // Seconds since 1904-01-01 00:00 UTC, while the fields below are local time. 5227200 is 60.5
  // days, which is noon UTC on 1 March and 13:00 in Berlin.
  uInt32 stamp;
  // Years count from 1900, months and days of the year from 0, and weekdays from Sunday as 0.
  int32 year, mon, mday, hour, min, sec, wday, yday, isdst;  // broken-down form
};
// clang-format off
const CalCase kCalendar[] = {
    {0, 4, 0, 1, 1, 0, 0, 5, 0, 0},             // 1904-01-01 00:00 UTC, a Friday
    {5227200, 4, 2, 1, 13, 0, 0, 2, 60, 0},     // 1904-03-01: leap year
    {36763200, 5, 2, 1, 13, 0, 0, 3, 59, 0},    // 1905-03-01
    {3034756800u, 100, 2, 1, 13, 0, 0, 3, 60, 0},  // 2000-03-01: divisible by 400
    {3030782400u, 100, 0, 15, 13, 0, 0, 6, 14, 0},  // winter time
    {3045297600u, 100, 6, 1, 14, 0, 0, 6, 182, 1},  // summer time: flag of the stamp's own date
    {3045297659u, 100, 6, 1, 14, 0, 59, 6, 182, 1},
};
// clang-format on

TEST(SupportCalendarTest, SecsToTmAndBack) {
  for (const CalCase& c : kCalendar) {
    SCOPED_TRACE(c.stamp);
    TmRecord* tm = SecsToTm(&c.stamp);
    EXPECT_EQ(tm->year, c.year);
    EXPECT_EQ(tm->mon, c.mon);
    EXPECT_EQ(tm->mday, c.mday);
    EXPECT_EQ(tm->hour, c.hour);
    EXPECT_EQ(tm->min, c.min);
    EXPECT_EQ(tm->sec, c.sec);
    EXPECT_EQ(tm->wday, c.wday);
    EXPECT_EQ(tm->yday, c.yday);
    EXPECT_EQ(tm->isdst, c.isdst);
    // Works on a copy, so the record that SecsToTm handed out is not altered.
    TmRecord copy = *tm;
    // Absurd values in the derived fields: if the way back used one of them, the stamp would not
    // match.
    copy.wday = copy.yday = copy.isdst = 77;  // not read
    EXPECT_EQ(TmToSecs(&copy), c.stamp);

    DateRec d;
    SecsToDateRec(c.stamp, &d);
    // This record counts in calendar terms: the full year, with month, weekday and day of year
    // starting at 1. Stamp 0 gives 1904, month 1, weekday 6.
    EXPECT_EQ(d.year, c.year + 1900);
    EXPECT_EQ(d.month, c.mon + 1);
    EXPECT_EQ(d.day, c.mday);
    EXPECT_EQ(d.hour, c.hour);
    EXPECT_EQ(d.dayOfWeek, c.wday + 1);
    EXPECT_EQ(d.dayOfYear, c.yday + 1);
    EXPECT_EQ(d.dst, c.isdst);
    EXPECT_EQ(DateRecToSecs(&d), c.stamp);

    SYSTEMTIME st;
    SecsToSystemTime(c.stamp, &st);
    EXPECT_EQ(st.wYear, c.year + 1900);
    EXPECT_EQ(st.wHour, c.hour);
    // Starts at 1 so that a call which stored nothing would be noticed even for stamp 0.
    uInt32 back = 1;
    SystemTimeToSecs(&st, &back);
    EXPECT_EQ(back, c.stamp);
  }
}

TEST(SupportCalendarTest, RefusedRecords) {
  SYSTEMTIME st{};
  st.wYear = 2000;
  st.wMonth = 13;
  st.wDay = 1;
  // Any nonzero start value will do; it proves that a refused date stores 0 rather than leaving
  // the variable alone. Stamp 0 is also the epoch itself, so the result cannot tell the two apart.
  uInt32 secs = 99;
  SystemTimeToSecs(&st, &secs);
  EXPECT_EQ(secs, 0u);
  TmRecord tm{};
  // The year counts from 1900 and the month from 0, so this is February 2000.
  tm.year = 100;
  tm.mon = 1;
  tm.mday = 31;  // 31 February
  EXPECT_EQ(TmToSecs(&tm), 0u);
  // Before the epoch there is no stamp.
  tm.year = 3;
  tm.mon = 11;
  tm.mday = 31;
  EXPECT_EQ(TmToSecs(&tm), 0u);
}

TEST(SupportCalendarTest, FileTimeToSecs) {
  // File times count units of 100 ns from the start of 1601; this is the distance to the start of
  // 1904, 110667 days.
  constexpr uInt64 kEpoch = 95616288000000000ull;
  struct Case {
    // Fractions round to the nearest second with ties to even: 1.5 s gives 2, 2.5 s also gives 2,
    // and one unit more gives 3. Times before the epoch give 0.
    uInt64 ft;
    uInt32 secs;
  } cases[] = {{kEpoch, 0},
               {kEpoch + 4000000, 0},
               {kEpoch + 15000000, 2},
               {kEpoch + 25000000, 2},
               {kEpoch + 25000001, 3},
               {kEpoch - 10000000, 0},
               {kEpoch + 42ull * 10000000, 42}};
  for (const Case& c : cases) {
    FILETIME ft{DWORD(c.ft), DWORD(c.ft >> 32)};
    uInt32 secs = 12345;
    FileTimeToSecs(&ft, &secs);
    // The difference in the message is unsigned, so the case before the epoch shows there as a
    // huge number.
    EXPECT_EQ(secs, c.secs) << c.ft - kEpoch;
  }
}

TEST(SupportCalendarTest, LocaleTexts) {
  // The texts are copied into strings at once, so the comparisons below do not depend on how long
  // a returned text stays valid.
  std::string shortDate = DateString(0, 0);
  std::string longDate = DateString(0, 1);
  std::string abbrev = DateString(0, 2);
  EXPECT_FALSE(shortDate.empty());
  // Form numbers out of range fall back: -1 acts as the short form and 7 as the abbreviated one.
  EXPECT_EQ(std::string(DateString(0, -1)), shortDate);
  EXPECT_EQ(std::string(DateString(0, 7)), abbrev);
  // Long names shortened: the day and month names of the long form lose their tails.
  EXPECT_NE(longDate.find("Friday"), std::string::npos) << longDate;
  EXPECT_NE(longDate.find("January"), std::string::npos) << longDate;
  EXPECT_EQ(abbrev.find("Friday"), std::string::npos) << abbrev;
  EXPECT_NE(abbrev.find("Fri"), std::string::npos) << abbrev;
  EXPECT_NE(abbrev.find("Jan"), std::string::npos) << abbrev;
  EXPECT_EQ(abbrev.find("January"), std::string::npos) << abbrev;

  std::string withSecs = TimeString(59, 1);
  // The second argument chooses whether seconds are shown. Stamp 59 is 1:00:59 in local time; a
  // search is used because the locale may add text around it.
  std::string noSecs = TimeString(59, 0);
  EXPECT_NE(withSecs.find("1:00:59"), std::string::npos) << withSecs;
  EXPECT_EQ(noSecs.find(":59"), std::string::npos) << noSecs;
  // The combined text is the abbreviated date, a blank and the time with seconds.
  EXPECT_EQ(std::string(DateTimeString(59)), abbrev + " " + withSecs);
  TimeMs t{59, 7};
  // Milliseconds are padded to three digits, so 7 becomes .007.
  EXPECT_EQ(std::string(TimeStringMs(&t)), withSecs + ".007");
  // The two calls belong together: the lock is released at once, so later time calls find it free.
  TimeLock(0);
  TimeUnlock(0);
}

}  // namespace
