// Picture recording and replay: the recorded streams byte for byte, replay pixel for pixel
// against direct drawing, scaled replay re-recorded, and malformed streams that draw only what
// came before the fault.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "bigend.h"
#include "mgsource/drawtest.h"
#include "panelkit.h"
#include "qxpict.h"
#include "resource.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Side of the square offscreen in pixels. Pixel lists are read row by row, so a point (h, v) is
// found at index v * kSize + h.
constexpr int16 kSize = 40;
// Eight bytes with every bit set. The same bytes appear in the expected pen definition records, so
// Pen and the golden data must keep using one pattern.
constexpr uInt8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Big-endian byte builders for hand-written streams.
void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
// High byte first: 0x00FF00 is appended as 00 00 FF 00. Negative int values may be passed too;
// their two's complement bits are written.
void Put32(Bytes& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
// The order is top, left, bottom, right, two bytes each. A negative edge keeps its low 16 bits, so
// -3 becomes FF FD.
void PutRect(Bytes& b, int t, int l, int bo, int r) {
  Put16(b, uint32_t(t));
  Put16(b, uint32_t(l));
  Put16(b, uint32_t(bo));
  Put16(b, uint32_t(r));
}
// A record: opcode, data length, data.
Bytes Op(uint16_t op, const Bytes& data) {
  // The length counts only the data, not the six bytes of opcode and length before it. An opcode
  // without data is therefore six bytes long.
  Bytes b;
  Put16(b, op);
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes RectData(int t, int l, int bo, int r) {
  Bytes b;
  PutRect(b, t, l, bo, r);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Streams are compared as hex text so that a failing expectation prints readable bytes. Each byte
// gives exactly two digits; the buffer also has room for the terminator.
std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    snprintf(buf, sizeof buf, "%02X", c);
    s += buf;
  }
  return s;
}
// Rebuilds the record bytes from decoded calls, working out each length again from the data. A
// comparison through it covers opcodes, data and order, but not the length word at the front of
// the stream.
Bytes Flat(const std::vector<panelkit::PictCall>& calls) {
  Bytes out;
  for (const auto& c : calls) {
    Bytes r = Op(uint16_t(c.op), c.data);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}
// A stream handle holding the records (length word in host order); declared overrides the
// length word.
Handle Stream(const Bytes& records, int64_t declared = -1) {
  // Four bytes more than the records, for the length word, which does not count itself.
  Handle h = AZNewHandle(int32(records.size() + 4));
  // The default of -1 writes the true length. Any value from 0 up is written as given, which lets
  // a test make the length word disagree with the size of the handle.
  uint32_t n = declared < 0 ? uint32_t(records.size()) : uint32_t(declared);
  std::memcpy(*h, &n, 4);
  if (!records.empty()) std::memcpy(*h + 4, records.data(), records.size());
  return h;
}

// The name is turned into a Pascal string that lives only for this call. The caller has to give
// the font back with TDisposeFont.
FontNumber Font(const std::string& face, int32 size) {
  const std::vector<uInt8> p = testkit::PStrOf(face);
  return TNewFont(p.data(), size, 0, 0);
}

// Each test draws into a fresh offscreen that is the current port. The pens, the offscreen and the
// drawing manager are taken down again in reverse, and the host object count must then be back
// where it started.
class PictTest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RInit(), kNoErr);
    TFontMgrInit();
  }
  void SetUp() override {
    drawtest::ImageTableTest::SetUp();
    // Counted before DMgrInit, because TearDown compares it after DMgrFinish. Taken any later, it
    // would include objects that belong to the manager itself.
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    // The point buffer lives until the drawing manager stops: made before any zone count.
    ASSERT_EQ(DSetPointBufferSize(64), kNoErr);
    Rect r{0, 0, kSize, kSize};
    ASSERT_EQ(INewOffscreen(window_, &r, 24, &off_), kNoErr);
    ISetPort(off_, window_);
    IClearImage(off_);
    // Drops alerts raised earlier, so the check in TearDown sees only those of the test itself.
    testkit::ClearAlerts();
  }
  void TearDown() override {
    // The port is let go before the offscreen is disposed, so that the current port does not name
    // an image that is gone.
    ISetPort(0, nullptr);
    for (int32 p : pens_) DDisposePen(p);
    EXPECT_EQ(IDispose(off_), kNoErr);
    DMgrFinish();
    // Valid only after the pens, the offscreen and the manager are gone; a pen or region a test
    // forgot shows up here as a difference.
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << drawtest::FirstAlert();
    drawtest::ImageTableTest::TearDown();
  }
  // Makes a solid pen with a white background and notes it in pens_, so tests must not dispose it
  // themselves. Two calls with equal arguments still give two separate pens, which the sharing
  // test relies on.
  int32 Pen(RGBColor fore, uInt16 width, uInt16 mode = kModeCopy) {
    PenState s{fore, kWhite, {}, width, mode, 0, 0};
    std::memcpy(s.pattern, kSolid, 8);
    int32 p = DNewPen(-1, kPenAll, &s);
    pens_.push_back(p);
    return p;
  }
  std::vector<uInt32> Pixels() { return drawtest::ReadPort(kSize, kSize); }
  // The offscreen cleared, then the picture replayed into dst.
  std::vector<uInt32> Replayed(ImageNumber pict, Rect dst = {0, 0, kSize, kSize}) {
    // Cleared first so that ink from an earlier replay or direct drawing cannot make the
    // comparison pass. The result is read from the current port, which must be the offscreen.
    IClearImage(off_);
    IDrawPicture(pict, 0, &dst, 0);
    return Pixels();
  }
  // The offscreen cleared, the pen placed as a replay places it, then draw() made directly.
  std::vector<uInt32> Direct(const std::function<void()>& draw) {
    // A replay moves the pen to a start point before the first record. Drawing that begins with a
    // relative move would otherwise start elsewhere here than in the replay.
    IClearImage(off_);
    Rect dst{0, 0, kSize, kSize};
    (void)PictMoveToPoint(&dst);
    draw();
    return Pixels();
  }
  std::vector<panelkit::PictCall> Record(const std::function<void()>& draw, ImageNumber* pict = nullptr,
                                         Rect bounds = {0, 0, kSize, kSize}) {
    // Returns the decoded records. A caller that passes pict also receives the finished picture
    // and has to IDispose it.
    return panelkit::RecordDrawing(window_, bounds, draw, pict);
  }
  // A picture's image entry keeps the stream handle in data1 and the handle of its PictRec in
  // data2, both as integers. The result still belongs to the picture; an unknown image gives
  // nullptr.
  static Handle StreamOf(ImageNumber pict) {
    ImageEntry e;
    return IGetEntry(pict, &e) ? reinterpret_cast<Handle>(uintptr_t(e.data1)) : nullptr;
  }
  // Pens made through Pen(), disposed in TearDown.
  std::vector<int32> pens_;
  // Host object count from before the drawing manager was started.
  int32 objects_ = 0;
  ImageNumber off_ = 0;
};

// ---- Recording: golden streams ----

TEST_F(PictTest, RecordsGoldenStreams) {
  // Only the fields named by the mask reach the record. With fore, width and fill rule the data is
  // FFFFFFFF for the current pen, the mask 00000029, the colour 00123456, the width 0003 and the
  // fill rule cut to FFFF.
  PenState partial{};
  partial.fore = 0x123456;
  partial.width = 3;
  partial.fillRule = 0xFFFFFFFF;
  // Two segments need three points. A Point holds v first, so {1, 2} is recorded as 0001 0002, and
  // the v of -3 as FFFD.
  Point poly[3] = {{1, 2}, {10, 20}, {-3, 7}};
  uInt8 text[] = {'a', 'b', 'c'};
  const uint32_t appRef = uint32_t(StandardFontNumbers[kStdAppFont] - 100);
  // Built in record order: character count, box, alignment, text, font, then the four colours. The
  // count stays 3 although the text takes four bytes with its padding.
  Bytes tboxData;
  Put32(tboxData, 3);
  PutRect(tboxData, 1, 2, 11, 30);
  Put32(tboxData, 0);
  tboxData.insert(tboxData.end(), {'a', 'b', 'c', 0});
  Put32(tboxData, appRef);
  for (uint32_t c : {0x00FF00u, uint32_t(kTransparent), 0u, 0xFFFFFFu}) Put32(tboxData, c);
  struct Case {
    const char* what;
    std::function<void()> draw;
    Bytes expected;
  };
  const Case cases[] = {
      {"DSetPenState of the current pen with fore, width and fill rule",
       [&] { (void)DSetPenState(kCurrentPen, kPenFore | kPenWidth | kPenFillRule, &partial); },
       Op(3, Cat({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x29, 0, 0x12, 0x34, 0x56, 0, 3, 0xFF, 0xFF}}))},
      {"DPolyLine: the count and n + 1 points as (v, h)",
       [&] { (void)DPolyLine(poly, 2); },
       Op(16, Bytes{0, 0, 0, 2, 0, 1, 0, 2, 0, 10, 0, 20, 0xFF, 0xFD, 0, 7})},
      {"TBox in the application font: font number - 100, odd text padded",
       [&] {
         Rect box{1, 2, 11, 30};
         (void)TBox(&box, 0, text, 3, StandardFontNumbers[kStdAppFont], 0x00FF00, kTransparent, 0, 0xFFFFFF);
       },
       Op(18, tboxData)},
      {"lines, a rounded rectangle and an arc",
       [&] {
         (void)DMoveTo(3, 4);
         (void)DLine(-2, 5);
         // Calls take h before v but records store v first: DLine(-2, 5) becomes 0005 FFFE. The
         // rectangle is followed by the oval sizes 8 and 6 in one record and by the angles 45 and
         // -90 (FFA6) in the other.
         Rect r{5, 6, 25, 36};
         (void)DFrameRoundRect(&r, 8, 6);
         (void)DPaintArc(&r, 45, -90);
         (void)DMHLineTo(7, 8, 1);
       },
       Cat({Op(6, Bytes{0, 4, 0, 3}), Op(7, Bytes{0, 5, 0xFF, 0xFE}),
            Op(24, Cat({RectData(5, 6, 25, 36), Bytes{0, 8, 0, 6}})),
            Op(14, Cat({RectData(5, 6, 25, 36), Bytes{0, 45, 0xFF, 0xA6}})), Op(34, Bytes{0, 8, 0, 7, 0, 0, 0, 1})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    EXPECT_EQ(Hex(Flat(Record(c.draw))), Hex(c.expected));
  }
  // Regions are recorded by their host handle, in device coordinates; point marks with their
  // pattern, the h then the v values and the bounds.
  Rect r{1, 2, 5, 9};
  // The region has to outlive the recording, as its record holds just the handle's number and not
  // the shape.
  void* rgn = DNewRectRgn(&r);
  ASSERT_NE(rgn, nullptr);
  // The record has four bytes for the handle, so its low 32 bits are what is compared.
  const uint32_t h = uint32_t(uintptr_t(rgn));
  const Bytes handle{uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
  uInt8 plus[5] = {0x20, 0x20, 0xF8, 0x20, 0x20};
  // The count follows the five pattern bytes with no padding. Then come both h values, 0003 FFFF,
  // and both v values, 0007 012C, since 300 is 0x12C.
  int16 hs[2] = {3, -1}, vs[2] = {7, 300};
  // Two pixels before and three past the outermost marks, the far edges being exclusive: h from -1
  // - 2 = -3 to 3 + 3 = 6, v from 7 - 2 = 5 to 300 + 3 = 303.
  Rect bounds{5, -3, 303, 6};
  EXPECT_EQ(Hex(Flat(Record([&] {
              DFrameRgn(rgn);
              DPaintRgn(rgn);
              DPolyPatt(plus, 2, hs, vs, &bounds);
            }))),
            Hex(Cat({Op(26, handle), Op(27, handle),
                     Op(35, Cat({Bytes{0x20, 0x20, 0xF8, 0x20, 0x20, 0, 0, 0, 2, 0, 3, 0xFF, 0xFF, 0, 7, 1, 0x2C},
                                 RectData(5, -3, 303, 6)}))})));
  DDisposeRgn(rgn);
}

TEST_F(PictTest, PenDefinitionsAreSharedByEqualState) {
  // red2 and red2b are different pens with the same state; red3 differs in width alone. Sharing
  // has to go by state and not by pen number for the expected stream to come out.
  int32 red2 = Pen(0xFF0000, 2), red2b = Pen(0xFF0000, 2), red3 = Pen(0xFF0000, 3);
  ImageNumber pict = 0;
  auto calls = Record(
      [&] {
        (void)DSelectPen(red2, kBlack, kWhite);
        (void)DSelectPen(red2b, kBlack, kWhite);
        (void)DSelectPen(red3, kBlack, kWhite);
      },
      &pict);
  // Layout of a definition: fore and back colour at 0 and 4, the pattern at 8, width at 16, mode
  // at 18, then eight zero bytes.
  Bytes pen2 =
      Cat({Bytes{0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}, Bytes(kSolid, kSolid + 8), Bytes{0, 2, 0, 0}, Bytes(8, 0)});
  Bytes pen3 = pen2;
  // Low byte of the width, so the second definition differs from the first in this one place.
  pen3[17] = 3;
  // A selection starts with the index of the definition, counted from 0 in the order of
  // definition, followed by two colours. Both width 2 pens select index 0; the width 3 pen gets
  // index 1.
  Bytes select0{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, select1 = select0;
  select1[3] = 1;
  EXPECT_EQ(Hex(Flat(calls)), Hex(Cat({Op(30, pen2), Op(2, select0), Op(2, select0), Op(30, pen3), Op(2, select1)})));
  // Closing the recording left the count of definitions.
  ImageEntry e;
  ASSERT_TRUE(IGetEntry(pict, &e));
  EXPECT_EQ(reinterpret_cast<PictRec*>(*reinterpret_cast<Handle>(uintptr_t(e.data2)))->defCount, 2u);
  EXPECT_EQ(IDispose(pict), kNoErr);
}

// A long recording grows its stream well past its length (by larger steps from a quarter megabyte
// on); every record is kept in order and the finished stream is trimmed to its length.
TEST_F(PictTest, LongRecordingKeepsEveryRecordAndIsTrimmedToItsLength) {
  // A record here takes at least ten bytes: six of opcode and length and four of coordinates. That
  // makes 600,000 bytes or more, well beyond the 0x40000 (262,144) checked below.
  constexpr int32 kCalls = 60000;
  ImageNumber pict = 0;
  auto calls = Record(
      [&] {
        // h runs through a row and v moves on every 40 calls, both wrapping after 1600. Call 59999
        // lands at h 39 and v 1499 % 40 = 19, so a lost or swapped record shifts the values
        // checked below.
        for (int32 i = 0; i < kCalls; ++i) (void)DSetPixel(i % kSize, (i / kSize) % kSize);
      },
      &pict);
  ASSERT_EQ(calls.size(), size_t(kCalls));
  for (int32 i : {0, 1, kCalls / 2, kCalls - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[size_t(i)].name, "DSetPixel");
    EXPECT_EQ(calls[size_t(i)].I16(0), (i / kSize) % kSize);
    EXPECT_EQ(calls[size_t(i)].I16(2), i % kSize);
  }
  Handle stream = StreamOf(pict);
  ASSERT_NE(stream, nullptr);
  // The length word is read in host order, unlike the numbers inside the records, which are
  // big-endian.
  const uInt32 length = *reinterpret_cast<const uInt32*>(*stream);
  EXPECT_GT(length, 0x40000u);
  // The handle holds the records plus the four-byte length word and none of the spare room used
  // while the stream grew.
  EXPECT_EQ(uInt32(AZGetHandleSize(stream)), length + 4);
  EXPECT_EQ(IDispose(pict), kNoErr);
}

// ---- Replay equals drawing ----

TEST_F(PictTest, ReplayEqualsDirectDrawing) {
  int32 wide = Pen(0x0000FF, 3), xorPen = Pen(0x00FF00, 1, kModeXor);
  FontNumber mono = Font("DejaVu Sans Mono", 13);
  // The first point is repeated at the end: a count of 3 means three segments and so four points,
  // for the polygon as well as for the line.
  Point tri[4] = {{5, 5}, {30, 12}, {20, 35}, {5, 5}};
  uInt8 text[] = {'Q', 'x', '7'};
  // A recorded region record names the live region: it lives through the recording and the replay.
  Rect frameBox{4, 4, 20, 30}, paintBox{22, 6, 36, 18};
  void* frame = DNewRectRgn(&frameBox);
  void* paint = DNewOvalRgn(&paintBox);
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"normal pen, lines and pixels",
       [&] {
         (void)DSelectNormPen(0xFF0000, kBlack);
         (void)DMoveTo(2, 3);
         (void)DLineTo(30, 20);
         (void)DLine(-10, 12);
         (void)DMove(4, -20);
         (void)DLineTo(38, 38);
         (void)DSetPixel(1, 37);
         (void)DMHLineTo(10, 30, 1);
       }},
      {"rectangles and ovals",
       [&] {
         Rect a{2, 3, 20, 30}, b{10, 12, 38, 36};
         (void)DPaintRect(&a);
         (void)DSelectNormPen(0x00AA00, kBlack);
         (void)DFrameOval(&b);
         (void)DPaintOval(&a);
         (void)DFrameRect(&b);
       }},
      {"a wide pen: arcs and rounded rectangles",
       [&] {
         (void)DSelectPen(wide, kBlack, kWhite);
         Rect a{4, 4, 36, 36}, b{8, 10, 30, 32};
         (void)DFrameArc(&a, 30, 120);
         (void)DPaintArc(&b, 200, -70);
         (void)DFrameRoundRect(&b, 10, 6);
         (void)DSelectNormPen(0x808080, kBlack);
         Rect c{20, 2, 38, 18};
         (void)DPaintRoundRect(&c, 6, 6);
       }},
      {"polygons, a changed pen state and an xor pen",
       [&] {
         (void)DSelectPen(xorPen, kBlack, kWhite);
         (void)DPaintPoly(tri, 3, 0);
         PenState s{};
         s.fore = 0xFF00FF;
         s.width = 2;
         (void)DSetPenState(xorPen, kPenFore | kPenWidth, &s);
         (void)DSelectPen(xorPen, kBlack, kWhite);
         (void)DPolyLine(tri, 3);
       }},
      {"regions framed and painted, and point marks",
       [&] {
         (void)DSelectNormPen(0x0000FF, kBlack);
         DFrameRgn(frame);
         (void)DSelectNormPen(0x00AA00, kBlack);
         DPaintRgn(paint);
         uInt8 plus[5] = {0x20, 0x20, 0xF8, 0x20, 0x20};
         int16 hs[2] = {28, 34}, vs[2] = {28, 6};
         // Same rule as in the golden stream test: h from 28 - 2 = 26 to 34 + 3 = 37, v from 6 - 2
         // = 4 to 28 + 3 = 31.
         Rect marks{4, 26, 31, 37};
         DPolyPatt(plus, 2, hs, vs, &marks);
       }},
      {"text boxes",
       [&] {
         Rect box{5, 2, 25, 38};
         (void)TBox(&box, 0, text, 3, mono, 0x0000AA, kTransparent, kBlack, kWhite);
         // The second box varies what the first left out: an even character count that needs no
         // padding, the application font and a background that is painted instead of transparent.
         Rect box2{22, 0, 40, 40};
         (void)TBox(&box2, 0, text, 2, StandardFontNumbers[kStdAppFont], 0xAA0000, 0xEEEEEE, kBlack, kWhite);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    ImageNumber pict = 0;
    (void)Record(c.draw, &pict);
    // Both the direct drawing and the replay are read back from the current port, so the offscreen
    // is made current again after recording.
    ISetPort(off_, window_);
    std::vector<uInt32> direct = Direct(c.draw);
    std::vector<uInt32> replayed = Replayed(pict);
    // Two blank images would also be equal. Asking for more than ten inked pixels makes sure the
    // case has drawn something to compare.
    ptrdiff_t ink = std::count_if(direct.begin(), direct.end(), [](uInt32 p) { return p != kWhite; });
    EXPECT_GT(ink, 10);
    EXPECT_EQ(replayed, direct);
    EXPECT_EQ(IDispose(pict), kNoErr);
  }
  // Not before the loop has ended: the region case uses these handles while recording, drawing
  // directly and replaying.
  DDisposeRgn(frame);
  DDisposeRgn(paint);
  TDisposeFont(mono);
}

TEST_F(PictTest, LastColourStandsForTheColourSelectedBefore) {
  // The first selection has no colour before it and must come out black, as the line in row 5
  // shows. The one after blue must repeat blue, as the line in row 9 shows.
  ImageNumber pict = 0;
  (void)Record(
      [] {
        (void)DSelectNormPen(kPictLastColor, kBlack);
        (void)DMoveTo(0, 5);
        (void)DLineTo(20, 5);
        (void)DSelectNormPen(0x0000FF, kBlack);
        (void)DSelectNormPen(kPictLastColor, kBlack);
        (void)DMoveTo(0, 9);
        (void)DLineTo(20, 9);
      },
      &pict);
  std::vector<uInt32> px = Replayed(pict);
  // Row 5, column 10: the middle of the line from h 0 to 20.
  EXPECT_EQ(px[5 * kSize + 10], kBlack);
  EXPECT_EQ(px[9 * kSize + 10], 0x0000FFu);
  // The second argument is the last colour. A plain last colour is not handed out for every
  // special value: this one turns black, and transparent stays transparent.
  EXPECT_EQ(PictResolveColor(0x2000000, 0x123456), kBlack);
  EXPECT_EQ(PictResolveColor(kTransparent, 0x123456), kTransparent);
  // Of the two colours passed in, an ordinary colour such as 0x123456 takes the last argument, and
  // the last-colour value takes the one before it.
  EXPECT_EQ(PictResolveBWColor(0x123456, kBlack, kWhite), kWhite);
  EXPECT_EQ(PictResolveBWColor(kPictLastColor, kBlack, kWhite), kBlack);
  EXPECT_EQ(IDispose(pict), kNoErr);
}

TEST_F(PictTest, DoubledReplayScalesCoordinatesButNotAnglesOvalsOrWidths) {
  int32 wide = Pen(0xFF0000, 3);
  ImageNumber small = 0;
  (void)Record(
      [&] {
        (void)DSelectPen(wide, kBlack, kWhite);
        (void)DMoveTo(2, 3);
        (void)DLine(4, -1);
        Rect r{1, 2, 11, 12};
        (void)DFrameArc(&r, 30, 90);
        (void)DFrameRoundRect(&r, 6, 4);
      },
      &small, Rect{0, 0, 20, 20});
  ImageNumber big = 0;
  // Replaying while a second recording runs turns the scaled calls into records, so the scaling
  // can be checked as numbers instead of pixels. The factor is 40 / 20 = 2 both ways.
  auto calls = Record(
      [&] {
        Rect dst{0, 0, 40, 40};
        IDrawPicture(small, 0, &dst, 0);
      },
      &big);
  // The first of the two DMoveTo calls is the replay placing the pen before it starts; the second
  // is the recorded one. That is why the scaled point is looked up in calls[3] and not in
  // calls[2].
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  // The replay limits the clip to the destination and puts the old clip back.
  ASSERT_EQ(names, (std::vector<std::string>{"NewPen", "DSelectPen", "DMoveTo", "DMoveTo", "DLine", "DFrameArc",
                                             "DFrameRoundRect"}));
  EXPECT_EQ(calls[0].data[17], 3);  // width not scaled
  EXPECT_EQ(calls[3].I16(0), 6);    // v 3 -> 6
  EXPECT_EQ(calls[3].I16(2), 4);    // h 2 -> 4
  EXPECT_EQ(calls[4].I16(0), -2);   // dv
  EXPECT_EQ(calls[4].I16(2), 8);    // dh
  // The first eight data bytes are the rectangle: {1, 2, 11, 12} doubled gives {2, 4, 22, 24}.
  EXPECT_EQ(Hex(Bytes(calls[5].data.begin(), calls[5].data.begin() + 8)), Hex(RectData(2, 4, 22, 24)));
  // Offsets 8 and 10 follow the rectangle. Here they hold the angles, in the next record the oval
  // sizes, and both must arrive unscaled.
  EXPECT_EQ(calls[5].I16(8), 30);
  EXPECT_EQ(calls[5].I16(10), 90);
  EXPECT_EQ(calls[6].I16(8), 6);
  EXPECT_EQ(calls[6].I16(10), 4);
  EXPECT_EQ(IDispose(big), kNoErr);
  EXPECT_EQ(IDispose(small), kNoErr);
}

// ---- Text records owned by pictures ----

TEST_F(PictTest, DuplicatedPictureOwnsItsOwnTextRecords) {
  Rect frame{2, 2, 30, 38};
  TextRecord t = TNew(&frame, 0, reinterpret_cast<const uInt8*>("hello"), 5, StandardFontNumbers[kStdAppFont], kBlack,
                      kTransparent);
  ASSERT_NE(t, nullptr);
  ImageNumber pict = 0;
  auto calls = Record([&] { (void)TDraw(t); }, &pict);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, 19);
  EXPECT_NE(calls[0].U32(0), uint32_t(uintptr_t(t)));  // the picture's own duplicate
  ImageNumber copy = 0;
  ASSERT_EQ(IDuplicate(pict, &copy), kNoErr);
  auto copied = panelkit::DecodePict(StreamOf(copy));
  ASSERT_EQ(copied.size(), 1u);
  // The duplicate names yet another text record. If both pictures held the same one, disposing the
  // first would leave the second with a dead handle.
  EXPECT_NE(copied[0].U32(0), calls[0].U32(0));
  // Taken while the original still exists, to be compared with a replay made after the original
  // has been disposed.
  std::vector<uInt32> fromCopy = Replayed(copy);
  EXPECT_EQ(IDispose(pict), kNoErr);
  EXPECT_EQ(Replayed(copy), fromCopy);
  EXPECT_EQ(IDispose(copy), kNoErr);
  // The text record drawn from remains the caller's; neither picture has taken it over.
  TDispose(t);
  EXPECT_EQ(AZHeapCheck(0), kNoErr);
}

// ---- Malformed streams ----

TEST_F(PictTest, MalformedStreamsDrawOnlyWhatCameBefore) {
  Rect frame{2, 2, 30, 38};
  TextRecord liveText = TNew(&frame, 0, reinterpret_cast<const uInt8*>("live"), 4, StandardFontNumbers[kStdAppFont],
                             kBlack, kTransparent);
  // Opcode 10 paints a rectangle. The square before the fault must appear in every case with
  // bounds that are not empty; the second square tells whether replay went on past the fault.
  const Bytes prefix = Op(10, RectData(2, 2, 12, 12));    // a black square
  const Bytes suffix = Op(10, RectData(20, 20, 30, 30));  // and another
  Bytes penDef =
      Cat({Bytes{0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF}, Bytes(kSolid, kSolid + 8), Bytes{0, 1, 0, 0}, Bytes(8, 0)});
  // Selects definition 5, while the case using it supplies a single definition, index 0.
  Bytes selectBad{0, 0, 0, 5, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  // Count 0x40000000 with data for two points. The n + 1 points would need 0x100000004 bytes,
  // which is 4 in 32-bit arithmetic, so a size check done in 32 bits would let the record through.
  Bytes polyHuge{0x40, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2};
  // The count sits just under the signed limit: adding the 16 bytes of count, box and alignment
  // gives 0x80000000, which no longer fits a signed 32-bit number.
  Bytes tboxHuge;
  Put32(tboxHuge, 0x7FFFFFF0);
  PutRect(tboxHuge, 0, 0, 10, 10);
  Put32(tboxHuge, 0);
  // The byte count is huge when taken as unsigned and -256 when taken as signed, so both readings
  // have to be refused.
  Bytes bitsHuge;
  Put32(bitsHuge, 0xFFFFFF00);
  PutRect(bitsHuge, 0, 0, 4, 4);
  Put16(bitsHuge, 24);
  Put32(bitsHuge, 0);
  Put32(bitsHuge, 0xFFFFFF);
  Put16(bitsHuge, 0);
  // The handle is valid but belongs to the test. Replay must neither draw it nor take it over, and
  // goes on with the next record.
  Bytes textLive;
  Put32(textLive, uint32_t(uintptr_t(liveText)));
  // The clip region of the current port: a replay that used or freed it would spoil later drawing
  // as well.
  Bytes regionLive;
  Put32(regionLive, uint32_t(uintptr_t(gPort.clipRgn)));
  // Byte 5 is the low byte of the length, after two bytes of opcode and three of length. It turns
  // a length of 8 into 200.
  Bytes overlong = Op(9, RectData(0, 0, 5, 5));
  overlong[5] = 200;  // the record claims more than the stream holds
  struct Case {
    const char* what;
    Bytes records;
    // Passed to Stream: -1 for the true length, otherwise the length word to write.
    int64_t declared;
    // Stored in the picture's PictRec, as a finished recording would have left it.
    uInt32 defCount;
    // True where replay skips the record or ignores the wrong length and goes on; false where it
    // stops at the fault.
    bool suffixDrawn;
    Rect bounds;
  };
  // A square takes 14 bytes. Declaring 14 + 8 = 22 ends two bytes into the second square's
  // rectangle, so only the first is drawn. Declaring 400 for 28 bytes of records still draws both,
  // as the size of the handle sets the limit.
  const Rect full{0, 0, kSize, kSize};
  // clang-format off
  const Case cases[] = {
      {"a record running past the stream", Cat({prefix, overlong, suffix}), -1, 0, false, full},
      {"a length word past the handle", Cat({prefix, suffix}), 400, 0, true, full},
      {"a length word ending inside a record", Cat({prefix, suffix}), int64_t(prefix.size() + 8), 0, false, full},
      {"opcode 28", Cat({prefix, Op(28, {}), suffix}), -1, 0, false, full},
      {"opcode 0", Cat({prefix, Op(0, {}), suffix}), -1, 0, false, full},
      {"opcode 36", Cat({prefix, Op(36, {}), suffix}), -1, 0, false, full},
      {"a pen reference past the definitions", Cat({prefix, Op(30, penDef), Op(2, selectBad), suffix}), -1, 1, false, full},
      {"more definitions than the picture counts", Cat({prefix, Op(30, penDef), Op(30, penDef), suffix}), -1, 1, false, full},
      {"a point count past the record", Cat({prefix, Op(16, polyHuge), suffix}), -1, 0, false, full},
      {"a character count past the record", Cat({prefix, Op(18, tboxHuge), suffix}), -1, 0, false, full},
      {"pixel bytes past the record", Cat({prefix, Op(29, bitsHuge), suffix}), -1, 0, false, full},
      {"a record shorter than its opcode's data", Cat({prefix, Op(13, RectData(1, 1, 5, 5)), suffix}), -1, 0, false, full},
      {"a stored text record naming a live one", Cat({prefix, Op(19, textLive), suffix}), -1, 0, true, full},
      {"a stored region record naming a live one", Cat({prefix, Op(27, regionLive), Op(26, regionLive), suffix}), -1, 0,
       true, full},
      {"a stored image record naming a live image",
       Cat({prefix, Op(20, Cat({Bytes{0, 0, 0, uint8_t(off_)}, Bytes(8, 0), RectData(0, 0, 40, 40), Bytes(16, 0)})),
            suffix}),
       -1, 0, true, full},
      {"empty bounds", Cat({prefix, suffix}), -1, 0, false, Rect{5, 5, 5, 30}},
  };
  // clang-format on
  // What the two squares look like drawn directly.
  IClearImage(off_);
  Rect a{2, 2, 12, 12}, b{20, 20, 30, 30};
  (void)DSelectNormPen(kBlack, kBlack);
  (void)DPaintRect(&a);
  // Read between the two paints, so this is the picture with the first square alone.
  const std::vector<uInt32> prefixOnly = Pixels();
  (void)DPaintRect(&b);
  const std::vector<uInt32> both = Pixels();
  IClearImage(off_);
  const std::vector<uInt32> blank = Pixels();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::ZoneBalance balance;
    // The picture takes over the stream handle; disposing the picture has to free it for the zone
    // balance to hold.
    ImageNumber pict = panelkit::NewPicture(c.bounds, Stream(c.records, c.declared));
    ASSERT_NE(pict, 0);
    ImageEntry e;
    ASSERT_TRUE(IGetEntry(pict, &e));
    // A hand-made stream brings no definition count, so it is set here before the replay reads it.
    reinterpret_cast<PictRec*>(*reinterpret_cast<Handle>(uintptr_t(e.data2)))->defCount = c.defCount;
    testkit::DebugCapture debug;
    std::vector<uInt32> px = Replayed(pict);
    // Has to be asked first: the case with empty bounds has suffixDrawn false too, but must leave
    // the image blank instead of showing the first square.
    bool empty = c.bounds.top == c.bounds.bottom;
    EXPECT_EQ(px, empty ? blank : c.suffixDrawn ? both : prefixOnly);
    // Each case, including those where drawing goes on, must leave at least one debug line about
    // what was wrong.
    EXPECT_FALSE(debug.Lines().empty());
    EXPECT_EQ(IDispose(pict), kNoErr);
  }
  // Nothing the stored records named was freed or used up.
  EXPECT_EQ(DZCheckHandle(liveText), kNoErr);
  EXPECT_EQ(IGetKind(off_), ImgBitmap);
  TDispose(liveText);
}

TEST_F(PictTest, OpcodeNames) {
  // 0 and 36 lie just outside the range of real opcodes. Past the end the name is an empty string
  // and not null, so callers may print the result as it is.
  EXPECT_STREQ(PictOpName(0), "Zero:Invalid Op");
  EXPECT_STREQ(PictOpName(18), "TBox");
  EXPECT_STREQ(PictOpName(28), "FlushTables");
  EXPECT_STREQ(PictOpName(35), "DPolyPatt");
  EXPECT_STREQ(PictOpName(36), "");
}

}  // namespace
