// The font table, measuring, font lists and the stored fonts of VI files. Only the pinned faces
// (DejaVu Sans, DejaVu Sans Mono, and the names the test prefix replaces by them) are measured.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "bigend.h"
#include "config.h"
#include "fixtures/load_fixtures.inc"
#include "memory.h"
#include "pathbox.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

using Bytes = std::vector<uInt8>;
using testkit::PathBox;

// The first byte of the string is its length and the characters follow it, so the copy goes by
// that count and needs no terminator.
std::string Str(ConstPStr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
// The length byte holds at most 255, so callers must keep names within that; the longest one used
// here has 250 characters.
std::vector<uInt8> P(const std::string& s) {
  // Sized up front: growing a one-byte vector by insert trips the compiler's bounds check.
  std::vector<uInt8> v(s.size() + 1);
  v[0] = uInt8(s.size());
  std::copy(s.begin(), s.end(), v.begin() + 1);
  return v;
}
// The buffer from P lives until the end of the full expression, so its pointer is valid for the
// call. The number returned carries a reference that the test gives back with TDisposeFont.
FontNumber New(const std::string& face, int32 size, int32 style = 0, int32 weight = 0) {
  return TNewFont(P(face).data(), size, style, weight);
}
// Tells a kept entry without references (0) from a number that has no entry (-1), a difference
// AllRefs removes on purpose.
int32 Refs(FontNumber f) {
  FontEntry* e = TFontEntryAny(f);
  return e ? e->refCount : -1;
}
template <size_t N> Bytes B(const unsigned char (&a)[N]) { return Bytes(a, a + N); }
FontNumber App() { return StandardFontNumbers[kStdAppFont]; }

// Every entry's reference count, to show that a refused input leaves no reference behind. An
// entry without references counts 0 whether it is still kept or already gone (-1): an earlier
// test may leave one that the next font call collects.
std::vector<int32> AllRefs() {
  std::vector<int32> v;
  // Trailing zeros are trimmed below, so a table that merely grew by unreferenced entries still
  // compares equal: counts 2, 1, 0, 0 become 2, 1.
  for (int32 i = 0; i < TFontCount(); ++i) v.push_back(std::max(Refs(i), 0));
  while (!v.empty() && v.back() <= 0) v.pop_back();
  return v;
}

// A resource file over an image in memory (read only).
RsrcRefnum OpenImage(const Bytes& b) {
  Handle h = nullptr;
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and this
  // function has to return one.
  EXPECT_EQ(AZPtrToHandle(b.data(), &h, int32(b.size())), kNoErr);
  RsrcRefnum r = 0;
  EXPECT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &r, nullptr, nullptr, h), kNoErr);
  return r;
}

// The loaded resource of an open file, changed in memory (later reads get the changed block).
void Change(RsrcRefnum r, const char* type, int32 id, const std::function<void(Handle)>& f) {
  // The type must have four characters, as each is read by index. A failed ASSERT leaves this
  // helper alone and not the calling test, and the patch is then not applied.
  Handle h = nullptr;
  ASSERT_EQ(RGet(r, MakeResType(type[0], type[1], type[2], type[3]), id, &h), kNoErr);
  f(h);
}

class FontMgrTest : public testing::Test {
 protected:
  // Runs once for each suite, so once for FontMgrTest and again for TextFile, which inherits it.
  // RInit must therefore also succeed when called a second time.
  static void SetUpTestSuite() { ASSERT_EQ(RInit(), kNoErr); }
  void SetUp() override {
    // A conversion kept from one file's font table would otherwise carry over to the next test,
    // which opens another file.
    TReleaseFontConversion();
    testkit::ClearAlerts();
  }
  void TearDown() override { TReleaseFontConversion(); }
};

// ---- The table's edge cases ----

TEST_F(FontMgrTest, EdgeCasesOfTheTable) {
  // Each case runs on the live table and must hand back the references it takes, since the loop
  // below compares the counts after each one.
  struct Case {
    const char* what;
    std::function<void()> run;
    // clang-format off
  } cases[] = {
      {"sharing, kept entries and reuse",
       [] {
         // The face is matched without regard to case, so both calls give one entry with two
         // references.
         FontNumber a = New("Arial", 12), b = New("arial", 12);
         EXPECT_EQ(a, b);
         EXPECT_EQ(Refs(a), 2);
         // Two releases match the two calls of New. The entry stays at count 0 with its host font,
         // and the next request for Arial 12 gets the same number back instead of a new entry.
         TDisposeFont(a);
         TDisposeFont(a);
         EXPECT_EQ(Refs(a), 0);  // kept with its host font
         EXPECT_NE(TFontEntryAny(a)->hostFont, nullptr);
         EXPECT_EQ(New("Arial", 12), a);
         EXPECT_EQ(Refs(a), 1);
         TDisposeFont(a);
       }},
      {"weight clamp and both mappings",
       [] {
         // The stored weight is clamped to -1000..1000, while the host font gets a weight on its
         // own scale, where 0 becomes 400 and 500 becomes 700. So -3000 is stored as -1000 and
         // reaches the host as 0.
         struct W {
           int32 weight, stored, host;
         } ws[] = {{2000, 1000, 1000}, {500, 500, 700}, {0, 0, 400}, {-1000, -1000, 0}, {-3000, -1000, 0}};
         for (const W& w : ws) {
           FontNumber f = New("DejaVu Sans", 13, 0, w.weight);
           LOGFONTA lf{};
           // GetObjectA reads the attributes back from the host font itself, so this checks what
           // was really asked of the host and not just the table's copy.
           ASSERT_TRUE(GetObjectA(TFontEntry(f)->hostFont, sizeof lf, &lf));
           EXPECT_EQ(TFontEntry(f)->weight, w.stored) << w.weight;
           EXPECT_EQ(lf.lfWeight, w.host) << w.weight;
           TDisposeFont(f);
         }
       }},
      {"the application font survives its last release",
       [] {
         FontNumber a = App();
         // The loop starts at 1 and so stops one release short: with 3 references it runs twice
         // and leaves 1.
         int32 before = Refs(a);
         for (int32 i = 1; i < before; ++i) TDisposeFont(a);
         EXPECT_EQ(Refs(a), 1);
         // Releasing the last reference does not bring the count to 0: the entry stands at 2
         // afterwards and the error flag is raised. The loop below then takes references with an
         // empty mask until the old count is back.
         TDisposeFont(a);
         EXPECT_EQ(Refs(a), 2);
         EXPECT_EQ(gTextLastErr & kTextErrProtected, kTextErrProtected);
         while (Refs(a) < before) TChangeFont(a, nullptr, 0, 0, 0, 0);
       }},
      {"size floor 2",
       [] {
         FontNumber f = New("DejaVu Sans", 5);
         // 5 - 4 would be 1, which is raised to the smallest size, 2.
         FontNumber g = TChangeFont(f, nullptr, -4, 0, 0, kFontMaskSizeAdd);
         EXPECT_EQ(TFontEntry(g)->size, 2);
         TDisposeFont(g);
         TDisposeFont(f);
       }},
      {"a fixed width and no width table for the fixed face, a table for the other",
       [] {
         for (int32 size : {8, 11, 12, 17, 24}) {
           FontNumber m = New("DejaVu Sans Mono", size), s = New("DejaVu Sans", size);
           EXPECT_GT(TFontEntry(m)->fixedWidth, 0) << size;
           EXPECT_EQ(TFontEntry(m)->measureFlags & kMeasureWidthTable, 0) << size;
           // One length byte and the 16 characters of "DejaVu Sans Mono", with nothing behind
           // them.
           EXPECT_EQ(AZGetHandleSize(TFontEntry(m)->name), 1 + 16);
           EXPECT_EQ(TFontEntry(s)->fixedWidth, 0) << size;
           EXPECT_EQ(TFontEntry(s)->measureFlags & kMeasureWidthTable, kMeasureWidthTable) << size;
           // One length byte, the 11 characters of "DejaVu Sans", then 256 more bytes for the
           // width table, which is one byte for each character code.
           EXPECT_EQ(AZGetHandleSize(TFontEntry(s)->name), 1 + 11 + 256);
           EXPECT_NE(TFontEntry(s)->kindFlags & kKindScalable, 0);
           TDisposeFont(m);
           TDisposeFont(s);
         }
       }},
      {"12 points from 100 to 50 pixels tries size 6 first",
       [] {
         FontNumber f = New("DejaVu Sans", 12);
         Rect from = {0, 0, 100, 100}, to = {0, 0, 50, 50};
         // Has to exist before TScaleFont runs, because the attempts are read from the debug lines
         // written during that call.
         testkit::DebugCapture debug;
         FontNumber s = TScaleFont(f, &from, &to);
         ASSERT_FALSE(debug.Lines().empty());
         // The first try is the smaller of size and host height, halved: 6 for a host height of
         // 12 or more (this host gives 12-pixel DejaVu Sans a height of 11, so 5).
         HDC dc = static_cast<HDC>(TMeasureDC());
         // The previous object is selected back afterwards: the measuring context is shared, and a
         // GDI font must not be deleted while it is selected into a context.
         HGDIOBJ old = SelectObject(dc, TFontEntry(f)->hostFont);
         TEXTMETRICA tm{};
         GetTextMetricsA(dc, &tm);
         SelectObject(dc, old);
         // The division is in whole numbers, so a height of 11 gives 5. The space at the end keeps
         // "size 5" from matching a line that says "size 50".
         std::string first = "TScaleFont: attempt 1 size " + std::to_string((tm.tmHeight < 12 ? tm.tmHeight : 12) / 2) + " ";
         EXPECT_EQ(debug.Lines()[0].rfind(first, 0), 0u) << debug.Lines()[0];
         ASSERT_NE(TFontEntry(s), nullptr);
         EXPECT_EQ(TFontEntry(s)->style & kStyleScaled, kStyleScaled);
         EXPECT_FLOAT_EQ(TFontEntry(s)->ratio, 0.5f);
         EXPECT_EQ(TFontEntry(s)->baseHostFont, TFontEntry(f)->hostFont);
         // Just an upper bound, because the size finally taken depends on the host's metrics.
         EXPECT_LE(TFontEntry(s)->size, 6);
         // The scaled font goes first, since its baseHostFont is the very host font that f holds.
         TDisposeFont(s);
         EXPECT_EQ(TFontEntryAny(s), nullptr);  // the host's face fonts go at once
         TDisposeFont(f);
       }},
      {"invalid numbers work on the application font",
       [] {
         // One number below the table and one far past its end take the same fallback.
         for (FontNumber bad : {-1, 9999}) {
           uInt8 name[256];
           EXPECT_EQ(TGetFontInfo(bad, name, nullptr, nullptr, nullptr), kErrImageNotFound);
           EXPECT_EQ(name[0], 0);
           // An empty mask changes nothing and returns the font with one more reference. For an
           // invalid number that font is the application font, so g has to be released.
           FontNumber g = TChangeFont(bad, nullptr, 0, 0, 0, 0);
           EXPECT_EQ(g, App());
           EXPECT_EQ(gTextLastErr, kTextErrBadFont);
           TDisposeFont(g);
           TDisposeFont(bad);
           EXPECT_EQ(gTextLastErr & kTextErrBadFont, kTextErrBadFont);
         }
       }},
  };
  // clang-format on
  std::vector<int32> refs = AllRefs();
  // The counts were taken once, before the first case, so a reference leaked by one case also
  // shows in the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    EXPECT_EQ(AllRefs(), refs);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(FontMgrTest, ChangeMergeAndCompare) {
  FontNumber a = New("DejaVu Sans", 12, kStyleItalic), b = New("DejaVu Sans Mono", 14, 0, 500);
  struct Case {
    // The mask picks which arguments count; the others are passed as 0 and ignored. The wanted
    // styles start from the italic bit 2 of font a: setting underline gives 2 | 4 = 6, toggling
    // italic and underline gives 2 ^ 6 = 4, and a plain style change replaces it by 1.
    uInt32 mask;
    int32 size, style, weight;
    const char* face;
    int32 wantSize, wantStyle, wantWeight;
  } cases[] = {
      {kFontMaskFace, 0, 0, 0, "DejaVu Sans Mono", 12, 2, 0},
      {kFontMaskStyleSet, 0, kStyleUnderline, 0, nullptr, 12, 6, 0},
      {kFontMaskStyleSet | kFontMaskToggle, 0, kStyleItalic | kStyleUnderline, 0, nullptr, 12, 4, 0},
      {kFontMaskStyle, 0, kStyleStrikeout, 0, nullptr, 12, 1, 0},
      {kFontMaskSize, 20, 0, 0, nullptr, 20, 2, 0},
      {kFontMaskSizeAdd, 3, 0, 0, nullptr, 15, 2, 0},
      {kFontMaskWeight, 0, 0, -500, nullptr, 12, 2, -500},
      {kFontMaskWeightAdd, 0, 0, 300, nullptr, 12, 2, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // The face may be null when the mask does not ask for it. Where there is one, the temporary
    // from P lasts until the call has returned.
    FontNumber g = TChangeFont(a, c.face ? P(c.face).data() : nullptr, c.size, c.style, c.weight, c.mask);
    uInt8 name[256];
    int32 size, style, weight;
    ASSERT_EQ(TGetFontInfo(g, name, &size, &style, &weight), kNoErr);
    EXPECT_EQ(Str(name), c.face ? c.face : "DejaVu Sans");
    EXPECT_EQ(size, c.wantSize);
    EXPECT_EQ(style, c.wantStyle);
    EXPECT_EQ(weight, c.wantWeight);
    TDisposeFont(g);
  }
  // Comparing: the bits of the attributes that differ among those asked about.
  EXPECT_EQ(TCompareFonts(a, a, kFontMaskAll), 0);
  // Fonts a and b differ in every attribute that kFontMaskAll covers, as the next check shows, so
  // 0 here means that bit 0x10 stands for none of them.
  EXPECT_EQ(TCompareFonts(a, b, 0x10), 0);
  EXPECT_EQ(TCompareFonts(a, b, kFontMaskAll), int32(kFontMaskAll));
  EXPECT_EQ(TCompareFonts(a, b, kFontMaskSize), int32(kFontMaskSize));
  // The capitals in the face do not count as a difference, so the scaled bit in the style is all
  // that separates this font from a.
  FontNumber a2 = New("DEJAVU SANS", 12, kStyleItalic | kStyleScaled);
  EXPECT_EQ(TCompareFonts(a, a2, kFontMaskAll), int32(kFontMaskStyle));  // 0x1000 is an attribute
  TDisposeFont(a2);
  // Cleared first so that the value checked below comes from this comparison and not from an
  // earlier call.
  gTextLastErr = 0;
  EXPECT_EQ(TCompareFonts(a, -3, kFontMaskAll), -1);
  EXPECT_EQ(gTextLastErr, kTextErrBadFont);
  // Merging takes the source's attributes and releases the font it replaces.
  FontNumber held = TChangeFont(a, nullptr, 0, 0, 0, 0);
  // The reference in held is used up by the merge: font a goes from 2 back to 1, and held must not
  // be released again.
  FontNumber m = TMergeFont(held, b, kFontMaskSize | kFontMaskWeight, 0);
  EXPECT_EQ(TCompareFonts(m, b, kFontMaskSize | kFontMaskWeight), 0);
  EXPECT_EQ(TCompareFonts(m, a, kFontMaskFace | kFontMaskStyle), 0);
  EXPECT_EQ(Refs(a), 1);
  // With all attributes taken from b the result is b's own entry, now with a second reference. The
  // merge also releases m, which is why m is not disposed of below.
  FontNumber all = TMergeFont(m, b, kFontMaskAll, 0);
  EXPECT_EQ(all, b);
  EXPECT_EQ(Refs(b), 2);
  TDisposeFont(all);
  TDisposeFont(a);
  TDisposeFont(b);
}

// ---- Measuring ----

TEST_F(FontMgrTest, MetricsFromTablesEqualTheHostsMeasure) {
  // Besides plain text these cover the empty string, a tab, and Latin-1 bytes above 127, which
  // reach the upper half of the width table.
  const char* texts[] = {"",
                         "i",
                         "Hello, World",
                         "WWWWiiii....",
                         "tab\there",
                         "0123456789ABCDEF",
                         "The quick brown dog jumps over the lazy fox.",
                         "\xE9t\xE9 \xC0 l'\xEEle"};
  for (const char* face : {"DejaVu Sans", "DejaVu Sans Mono", "Arial", "Courier New"}) {
    for (int32 size : {9, 12, 16}) {
      FontNumber f = New(face, size);
      for (const char* t : texts) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(size) + " \"" + t + "\"");
        FontMetricsRec a{-1, -1}, b{-1, -1};
        // One width comes from TFontMetrics and the other from the host for the same bytes. They
        // must agree to the pixel, since a table entry off by one would add up over a long text.
        TFontMetrics(reinterpret_cast<const uInt8*>(t), int32(strlen(t)), f, &a);
        TMeasureTextHost(reinterpret_cast<const uInt8*>(t), int32(strlen(t)), f, &b);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
      }
      TDisposeFont(f);
    }
  }
}

// ---- Flattened fonts ----

TEST_F(FontMgrTest, FlattenedFonts) {
  FontNumber arial = New("Arial", 12, kStyleItalic, 500);
  uInt8 rec[300];
  // The fill pattern shows where writing stops: the byte right after the record must still be
  // 0xEE.
  memset(rec, 0xEE, sizeof rec);
  TFlattenFont(arial, rec);
  // The first byte is the length of the whole record, 9 fixed bytes and 5 of name. Size 12, style
  // 2 and the weight follow as big-endian words, so 1, 244 is 256 + 244 = 500, then comes the name
  // with its length byte.
  const uInt8 want[] = {14, 2, 0, 12, 0, 2, 1, 244, 5, 'A', 'r', 'i', 'a', 'l'};
  EXPECT_EQ(memcmp(rec, want, sizeof want), 0);
  EXPECT_EQ(rec[sizeof want], 0xEE);
  // Reading the record back finds the existing entry and adds a reference to it instead of making
  // a new one.
  EXPECT_EQ(TUnflattenFont(rec), arial);
  EXPECT_EQ(Refs(arial), 2);
  TDisposeFont(arial);

  FontNumber longFace = New(std::string(250, 'x'), 9);
  TFlattenFont(longFace, rec);
  // A name of 250 characters would make a record of 9 + 250 = 259 bytes, more than the length byte
  // can say, so the name "0" is written in its place.
  const uInt8 wantLong[] = {10, 2, 0, 9, 0, 0, 0, 0, 1, '0'};
  EXPECT_EQ(memcmp(rec, wantLong, sizeof wantLong), 0);
  TDisposeFont(longFace);

  // An invalid number still yields a readable record, and reading it back gives the application
  // font.
  TFlattenFont(-7, rec);
  EXPECT_EQ(gTextLastErr, kTextErrBadFont);
  FontNumber back = TUnflattenFont(rec);
  EXPECT_EQ(back, App());
  TDisposeFont(back);

  // Records that do not hold what their length byte says give the application font.
  std::vector<int32> refs = AllRefs();
  struct Bad {
    const char* what;
    Bytes rec;
    // The bytes really present, which the length byte must not exceed. In the second case the
    // length byte fits, but 9 + 5 bytes of name do not fit into 10.
    uInt32 avail;
  } bad[] = {
      {"length below 10", {9, 2, 0, 12, 0, 0, 0, 0, 0}, 9},
      {"name longer than the record", {10, 2, 0, 12, 0, 0, 0, 0, 5, 'A'}, 10},
      {"record longer than what holds it", {20, 2, 0, 12, 0, 0, 0, 0, 1, 'A'}, 10},
      {"nothing", {}, 0},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // An arbitrary start value, so the check below shows that the number is set even when the call
    // returns false. It then carries a reference to the application font that has to be released.
    FontNumber f = 123;
    EXPECT_FALSE(TUnflattenChecked(b.rec.empty() ? nullptr : b.rec.data(), b.avail, &f));
    EXPECT_EQ(f, App());
    EXPECT_EQ(gTextLastErr, kTextErrSubstitute);
    TDisposeFont(f);
  }
  EXPECT_EQ(AllRefs(), refs);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(FontMgrTest, FontRecordResources) {
  RsrcRefnum r = OpenImage(B(kLoadVI_fonts_refs));
  FontNumber f = TLoadFontResource(r, 1);
  uInt8 name[256];
  int32 size, style, weight;
  ASSERT_EQ(TGetFontInfo(f, name, &size, &style, &weight), kNoErr);
  EXPECT_EQ(Str(name), "DejaVu Sans");
  EXPECT_EQ(size, 12);
  EXPECT_EQ(style, 2);
  EXPECT_EQ(weight, 500);
  TDisposeFont(f);
  // A resource that is not there and a damaged one both give the application font, but with
  // different error values; the damaged one follows below.
  FontNumber missing = TLoadFontResource(r, 77);
  EXPECT_EQ(missing, App());
  EXPECT_EQ(gTextLastErr, kTextErrProtected);
  TDisposeFont(missing);
  // Byte 8 of a flattened font is the length of its name. This record is about 20 bytes long, so a
  // name of 200 runs past its end.
  Change(r, "FREC", 1, [](Handle h) { (*h)[8] = 200; });
  FontNumber corrupt = TLoadFontResource(r, 1);
  EXPECT_EQ(corrupt, App());
  EXPECT_EQ(gTextLastErr, kTextErrSubstitute);
  TDisposeFont(corrupt);
  EXPECT_EQ(RCloseFile(r), kNoErr);
}

// ---- Font tables of VI files ----

// The panel-font comparison of a new-form table whose one panel entry, DejaVu Sans 12, carries
// the metrics measured now.
TEST_F(FontMgrTest, PanelFontsAgainstTheStoredTable) {
  FontNumber sans = New("DejaVu Sans", 12), mono = New("DejaVu Sans Mono", 12);
  int16 h, n, w;
  TFontSampleMetrics(sans, &h, &n, &w);
  struct Case {
    const char* what;
    std::function<void(uInt8*)> patch;  // the first entry's bytes
    // The fonts handed to TLoadFontTable, compared in order with the table's panel entries; an
    // empty list is a mismatch in number.
    std::vector<FontNumber> panel;
    int32 want;
    // clang-format off
  } cases[] = {
      {"the same font", [](uInt8*) {}, {sans}, 0},
      {"another size only", [](uInt8* e) { BEPut16(e + 4, 14); }, {sans}, 0},
      {"size, style and weight all differ",
       [](uInt8* e) {
         // The size is at offset 4 of an entry, the style at 6 and the weight at 8. A different
         // size alone is accepted in the case above, but all three together are not.
         BEPut16(e + 4, 14);
         BEPut16(e + 6, 2);
         BEPut16(e + 8, 500);
       },
       {sans}, kTextErrMismatch},
      {"another face", [](uInt8*) {}, {mono}, kTextErrMismatch},
      {"other stored metrics", [](uInt8* e) { BEPut16(e + 12, uInt16(BEGet16(e + 12) + 1)); }, {sans}, kTextErrMetrics},
      {"another number of panel fonts", [](uInt8*) {}, {}, kTextErrMismatch},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened anew for each case, because the patch changes the loaded block and would otherwise
    // still be there in the next one.
    RsrcRefnum r = OpenImage(B(kLoadVI_fonts_panel));
    Change(r, "FTAB", 128, [&](Handle t) {
      uInt8* e = *t + kFontTableHeader;
      BEPut16(e + 10, uInt16(h));
      BEPut16(e + 12, uInt16(n));
      BEPut16(e + 14, uInt16(w));
      // The patch has to come after the metrics are written: the case with other metrics reads the
      // value just stored at offset 12 and adds 1, which the reverse order would overwrite.
      c.patch(e);
    });
    // A mismatch is no load error: the call succeeds and the finding is left in gTextLastErr.
    EXPECT_EQ(TLoadFontTable(r, c.panel.data(), int32(c.panel.size())), kNoErr);
    EXPECT_EQ(gTextLastErr, c.want);
    TReleaseFontConversion();
    EXPECT_EQ(RCloseFile(r), kNoErr);
  }
  // The old form has no metrics: 0x20 after its first entry, and no look at the second.
  testkit::DebugCapture debug;
  RsrcRefnum r = OpenImage(B(kLoadVI_fonts_old));
  FontNumber two[] = {sans, sans};
  EXPECT_EQ(TLoadFontTable(r, two, 2), kNoErr);
  // Masking with both bits and expecting one shows that the metrics bit is set and also that the
  // mismatch bit is not.
  EXPECT_EQ(gTextLastErr & (kTextErrMismatch | kTextErrMetrics), kTextErrMetrics);
  // Read twice, the table is converted once.
  EXPECT_EQ(TLoadFontTable(r, two, 2), kNoErr);
  int32 mutations = 0;
  // The comparison counts as 1 for each line that begins with this text.
  for (const std::string& l : debug.Lines()) mutations += l.rfind("Mutating old font table", 0) == 0;
  EXPECT_EQ(mutations, 1);
  FontNumber ref = TLoadFontReference(r, 0);
  uInt8 name[256];
  ASSERT_EQ(TGetFontInfo(ref, name, nullptr, nullptr, nullptr), kNoErr);
  EXPECT_EQ(Str(name), "DejaVu Sans Mono");
  TDisposeFont(ref);
  // A reference past the end gives the application font with a reference of its own, to be
  // released like any other.
  FontNumber beyond = TLoadFontReference(r, 1);
  EXPECT_EQ(beyond, App());
  TDisposeFont(beyond);
  TReleaseFontConversion();
  EXPECT_EQ(RCloseFile(r), kNoErr);
  // Without a table: the resource error, and 0x08 when the panel has fonts.
  RsrcRefnum none = OpenImage(B(kLoadVI_fonts_none));
  EXPECT_EQ(TLoadFontTable(none, &sans, 1), kErrRsrcNotFound);
  EXPECT_EQ(gTextLastErr, kTextErrMismatch);
  EXPECT_EQ(TLoadFontReference(none, 0), App());
  // The number returned above was not kept, but it was compared with App(), so the reference is
  // released through that.
  TDisposeFont(App());
  EXPECT_EQ(RCloseFile(none), kNoErr);
  TDisposeFont(sans);
  TDisposeFont(mono);
}

// Each corruption of a table or text record is refused with 4: no record, no reference left.
TEST_F(FontMgrTest, CorruptTablesAndRecordsAreRefused) {
  // A font table has an 8-byte header and then 16 bytes for each entry. Cutting it to 8 + 16 * 6 -
  // 1 bytes leaves the sixth entry one byte short.
  struct Case {
    const char* what;
    const char* type;
    // Record 2 has a 72-byte header with the selection at 44 and 48 and the run count at 56. Three
    // runs of 12 bytes start at 72, 84 and 96, so the text count is at 72 + 36 = 108. The text has
    // 6 bytes, so a selection end or count of 7 is too far, and so is a run starting at 6.
    int32 id;
    // The overflowing run count is chosen for 32-bit arithmetic: 0x15555556 * 12 is 2^32 + 8,
    // which wraps to 8 and would pass a size check made after the multiplication.
    std::function<void(Handle)> patch;
    // clang-format off
  } cases[] = {
      {"table header cut", "FTAB", 128, [](Handle h) { (void)AZSetHandleSize(h, 7); }},
      {"fewer entries than panel fonts", "FTAB", 128, [](Handle h) { BEPut16(*h + 6, 0); }},
      {"entries past the end", "FTAB", 128, [](Handle h) { BEPut16(*h + 6, 0xFFFF); }},
      {"entries cut", "FTAB", 128, [](Handle h) { (void)AZSetHandleSize(h, 8 + 16 * 6 - 1); }},
      {"name offset past the end", "FTAB", 128, [](Handle h) { BEPut32(*h + 8 + 16, 0x7FFFFFF0); }},
      {"name runs past the end", "FTAB", 128, [](Handle h) { (*h)[AZGetHandleSize(h) - 12] = 200; }},
      {"record header cut", "TRec", 2, [](Handle h) { (void)AZSetHandleSize(h, 71); }},
      {"run count overflows", "TRec", 2, [](Handle h) { BEPut32(*h + 56, 0x15555556); }},
      {"runs past the end", "TRec", 2, [](Handle h) { BEPut32(*h + 56, 40); }},
      {"first run not at 0", "TRec", 2, [](Handle h) { BEPut32(*h + 72, 1); }},
      {"runs not ascending", "TRec", 2, [](Handle h) { BEPut32(*h + 84 + 12, 2); }},
      {"run beyond the text", "TRec", 2, [](Handle h) { BEPut32(*h + 84 + 12, 6); }},
      {"text count past the end", "TRec", 2, [](Handle h) { BEPut32(*h + 108, 7); }},
      {"text count cut", "TRec", 2, [](Handle h) { (void)AZSetHandleSize(h, 110); }},
      {"selection past the text", "TRec", 2, [](Handle h) { BEPut32(*h + 48, 7); }},
      {"selection backwards", "TRec", 2, [](Handle h) { BEPut32(*h + 44, 5); BEPut32(*h + 48, 4); }},
  };
  // clang-format on
  std::vector<int32> refs = AllRefs();
  testkit::ZoneBalance balance;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RsrcRefnum r = OpenImage(B(kLoadVI_fonts_refs));
    Change(r, c.type, c.id, c.patch);
    // Starts as a non-null value, so the null check below proves that the failing load wrote the
    // result.
    TextRecord rec = reinterpret_cast<TextRecord>(uintptr_t(0xDEADBEEF));
    // Loading the text also needs the file's font table, so a damaged table makes this call fail
    // as well, though the record itself is intact.
    EXPECT_EQ(TLoadText(r, nullptr, 2, &rec, 0), kErrEOF);
    EXPECT_EQ(rec, nullptr);
    EXPECT_FALSE(THasFontConversion());
    if (std::string(c.type) == "FTAB") {
      Change(r, c.type, c.id, c.patch);  // the refused table was released: change it again
      EXPECT_EQ(TLoadFontTable(r, nullptr, 0), kErrEOF);
      Change(r, c.type, c.id, c.patch);
      // This call returns a font number and no error, so a refused table shows up as the
      // application font, whose reference is given back on the next line.
      EXPECT_EQ(TLoadFontReference(r, 3), App());
      TDisposeFont(App());
    }
    EXPECT_EQ(AllRefs(), refs);
    EXPECT_EQ(RCloseFile(r), kNoErr);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- Stored text records ----

class TextFile : public FontMgrTest {
 protected:
  // Saving needs a file opened for writing, which OpenImage does not offer, so the image is first
  // written to a temporary file.
  void SetUp() override {
    FontMgrTest::SetUp();
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // The process id in the name keeps test runs going on at the same time from using one file.
    path_ = std::string(dir) + "qxfonts" + std::to_string(GetCurrentProcessId()) + ".rsrc";
    Bytes b = B(kLoadVI_fonts_refs);
    HANDLE f = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put;
    ASSERT_TRUE(WriteFile(f, b.data(), DWORD(b.size()), &put, nullptr));
    // The handle was opened without sharing, so ROpenFile could not open the file while it is
    // still held.
    CloseHandle(f);
    PathBox p(path_);
    ASSERT_EQ(ROpenFile(p.p, kRsrcReadWrite, &file_, nullptr, nullptr), kNoErr);
  }
  void TearDown() override {
    // Closed before the delete, since Windows does not remove a file that is open without delete
    // sharing.
    EXPECT_EQ(RCloseFile(file_), kNoErr);
    DeleteFileA(path_.c_str());
    FontMgrTest::TearDown();
  }
  std::string path_;
  RsrcRefnum file_ = 0;
};

// A record of the given text and runs (fonts each with a reference of the record's own).
TextRecord MakeRecord(const std::string& text, const std::vector<TextRun>& runs, FontNumber font) {
  TextRecord rec = DZNewHandleClear(kTextHeaderSize + kTextRunSize * int32(runs.size()));
  // The text block is a 4-byte count in native byte order followed by the characters, with no
  // terminator.
  Handle t = AZNewHandle(4 + int32(text.size()));
  *reinterpret_cast<uInt32*>(*t) = uInt32(text.size());
  memcpy(*t + 4, text.data(), text.size());
  TextRecordData* d = reinterpret_cast<TextRecordData*>(*rec);
  d->flags = kTextShown;
  d->mode = 0x20412;
  d->text = t;
  d->frame = {5, 6, 25, 106};
  // Differs from the frame by one pixel sideways, so that a save or load that mixed up the two
  // rectangles would be noticed.
  d->bounds = {5, 7, 25, 107};
  d->backColor = 0xFFFFFF;
  d->selStart = 1;
  d->selEnd = 3;
  d->reserved[0] = 0x1234;
  d->reserved[1] = 0xABCD;
  d->runCount = uInt32(runs.size());
  // An empty mask returns the same font with one more reference, so the record owns its own and
  // the caller's stays as it was.
  d->font = TChangeFont(font, nullptr, 0, 0, 0, 0);
  d->foreColor = 0x123456;
  for (size_t i = 0; i < runs.size(); ++i) {
    // Works on a copy, leaving the caller's list unchanged.
    TextRun r = runs[i];
    r.font = TChangeFont(r.font, nullptr, 0, 0, 0, 0);
    memcpy(*rec + kTextHeaderSize + i * kTextRunSize, &r, sizeof r);
  }
  return rec;
}

TEST_F(TextFile, SavedRecordLoadsEqualThroughTheFilesTable) {
  // A fresh table: the file's references 0, 3 and 4 describe the fonts numbered 0, 3 and 4.
  TXFinishFonts();
  TFontMgrInit();
  // The runs below name fonts 3 and 4 as plain numbers, so the test stops here if the new table
  // numbers them differently.
  ASSERT_EQ(TBoldAppFont(), 3);
  ASSERT_EQ(TCourierFont(), 4);
  std::vector<int32> refs = AllRefs();
  // The runs begin at 0, 3 and 5 and so cover "abc", "de" and "fgh", each in another font and
  // colour. The last argument, font 4, is the record's own font.
  TextRecord rec = MakeRecord("abcdefgh", {{0, 0, 0}, {3, 3, 0xFF0000}, {5, 4, 0x00FF00}}, 4);
  ASSERT_EQ(TSaveText(file_, rec, 100, 1), kNoErr);
  // The font uses were counted for that save only: fonts can be made again.
  EXPECT_FALSE(TCollectingFontUses());
  // This size is used nowhere else here, so the call has to make a new entry instead of sharing
  // one, which shows that the table accepts new fonts again.
  FontNumber later = New("DejaVu Sans", 31);
  EXPECT_GE(later, 0);
  TDisposeFont(later);
  EXPECT_TRUE(testkit::Alerts().empty());

  TextRecord back = nullptr;
  ASSERT_EQ(TLoadText(file_, nullptr, 100, &back, 0), kNoErr);
  ASSERT_NE(back, nullptr);
  // Stops here if the size is wrong, because the comparison of the runs further down reads three
  // of them from this block.
  ASSERT_EQ(DZGetHandleSize(back), kTextHeaderSize + 3 * kTextRunSize);
  const TextRecordData* a = reinterpret_cast<const TextRecordData*>(*rec);
  const TextRecordData* b = reinterpret_cast<const TextRecordData*>(*back);
  EXPECT_EQ(b->flags, 0u);  // 0x800 is not stored
  EXPECT_EQ(b->mode, a->mode);
  EXPECT_EQ(memcmp(&b->frame, &a->frame, sizeof a->frame), 0);
  EXPECT_EQ(memcmp(&b->bounds, &a->bounds, sizeof a->bounds), 0);
  EXPECT_EQ(b->layout, nullptr);
  EXPECT_EQ(b->backColor, a->backColor);
  EXPECT_EQ(b->selStart, 1);
  EXPECT_EQ(b->selEnd, 3);
  EXPECT_EQ(b->reserved[0], 0x1234);
  EXPECT_EQ(b->reserved[1], 0xABCD);
  EXPECT_EQ(b->font, 4);
  EXPECT_EQ(b->foreColor, a->foreColor);
  // The runs can be compared byte for byte, font numbers included, because the file's references
  // lead back to the same numbers in the fresh table.
  EXPECT_EQ(memcmp(*back + kTextHeaderSize, *rec + kTextHeaderSize, 3 * kTextRunSize), 0);
  // The count word and eight letters, 4 + 8 bytes.
  ASSERT_EQ(AZGetHandleSize(b->text), 12);
  EXPECT_EQ(memcmp(*b->text, *a->text, 12), 0);
  // Both records and the font conversion are let go before the counts are compared, so a reference
  // kept by one of them would show up as a difference.
  TDispose(back);
  TDispose(rec);
  TReleaseFontConversion();
  EXPECT_EQ(AllRefs(), refs);
}

TEST_F(TextFile, ToolMadeRecords) {
  std::vector<int32> refs = AllRefs();
  struct Case {
    int32 id;
    std::string text;
    std::vector<FontNumber> runFonts;
    FontNumber font;
  } cases[] = {
      // The second run's reference lies beyond the file's five: the application font.
      {2, "abcdef", {App(), App(), TBoldAppFont()}, TCourierFont()},
      // A nonzero text word: an empty text.
      {3, "", {App()}, App()},
      {4, "old type", {}, TBoldAppFont()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TextRecord rec = nullptr;
    ASSERT_EQ(TLoadText(file_, nullptr, c.id, &rec, 0), kNoErr);
    const TextRecordData* d = reinterpret_cast<const TextRecordData*>(*rec);
    // The text is read by its count word, since no zero ends it.
    uInt32 count = *reinterpret_cast<uInt32*>(*d->text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(*d->text + 4), count), c.text);
    // Fatal on a mismatch, because the loop below reads as many runs from the record as the case
    // lists.
    ASSERT_EQ(d->runCount, c.runFonts.size());
    for (size_t i = 0; i < c.runFonts.size(); ++i)
      EXPECT_EQ(reinterpret_cast<const TextRun*>(*rec + kTextHeaderSize)[i].font, c.runFonts[i]) << i;
    EXPECT_EQ(d->font, c.font);
    TDispose(rec);
  }
  // A text handle given by the caller takes the loaded text's place.
  Handle mine = AZNewHandleClear(4);
  TextRecord rec = nullptr;
  ASSERT_EQ(TLoadText(file_, mine, 2, &rec, 0), kNoErr);
  EXPECT_EQ(reinterpret_cast<TextRecordData*>(*rec)->text, mine);
  TDispose(rec);
  // The variable still holds the record just disposed of, so the check that follows shows that a
  // failing load resets it to null.
  EXPECT_EQ(TLoadText(file_, nullptr, 55, &rec, 0), kErrRsrcNotFound);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(gTextLastErr & kTextErrNoText, kTextErrNoText);
  // Without the file's font table every font is the application font, with 0x04.
  RsrcRefnum none = OpenImage(B(kLoadVI_fonts_none));
  // The load succeeds even so: the lack of a table costs the fonts but not the text.
  ASSERT_EQ(TLoadText(none, nullptr, 2, &rec, 0), kNoErr);
  EXPECT_EQ(gTextLastErr, kTextErrSubstitute);
  EXPECT_EQ(reinterpret_cast<TextRecordData*>(*rec)->font, App());
  EXPECT_EQ(reinterpret_cast<TextRun*>(*rec + kTextHeaderSize)->font, App());
  TDispose(rec);
  EXPECT_EQ(RCloseFile(none), kNoErr);
  TReleaseFontConversion();
  EXPECT_EQ(AllRefs(), refs);
}

// ---- Lists, and the end of the table ----

TEST_F(FontMgrTest, FontAndSizeLists) {
  Handle list = AZNewHandleClear(4);
  int32 n = TGetFontList(list);
  ASSERT_GT(n, 0);
  std::vector<std::string> faces;
  for (int32 i = 0; i < n; ++i) faces.push_back(Str(StrListGet(list, i)));
  // Strictly less, so the list is sorted by byte value and also free of duplicates.
  for (size_t i = 1; i < faces.size(); ++i) EXPECT_LT(faces[i - 1], faces[i]);
  EXPECT_NE(std::find(faces.begin(), faces.end(), "DejaVu Sans"), faces.end());
  EXPECT_NE(std::find(faces.begin(), faces.end(), "DejaVu Sans Mono"), faces.end());
  FontNumber f = New("DejaVu Sans", 12);
  // The same handle is used again, and the sizes take the place of the face names from index 0 on.
  ASSERT_EQ(TGetFontSizeList(f, list), 6);
  std::string sizes;
  for (int32 i = 0; i < 6; ++i) sizes += Str(StrListGet(list, i)) + " ";
  EXPECT_EQ(sizes, "9 12 14 18 24 36 ");
  // An invalid font number gives an empty list here instead of the application font's sizes.
  EXPECT_EQ(TGetFontSizeList(-1, list), 0);
  TDisposeFont(f);
  AZDisposeHandle(list);
}

TEST_F(FontMgrTest, ShutDownLeavesNoEntryAndNoHostFont) {
  TXFinishFonts();
  EXPECT_EQ(TFontCount(), 0);
  int32 made, deleted;
  TFontHostCounts(&made, &deleted);
  EXPECT_GT(made, 0);
  // The counts must match after shutdown: a host font still alive in any entry would leave fewer
  // deleted than made.
  EXPECT_EQ(made, deleted);
  // The table is set up again for the tests that may run after this one, which expect the standard
  // fonts to exist.
  TFontMgrInit();
  EXPECT_GT(TFontCount(), 4);
  EXPECT_NE(TFontEntry(App()), nullptr);
}

}  // namespace
