// The drawing-procedure tables: no empty slot, the table each port gets, the null table's
// failures and the small port calls.
#include <gtest/gtest.h>
#include <windows.h>

#include "mgsource/drawtest.h"

namespace {

using drawtest::AlertNames;
using drawtest::FakeWindow;
using drawtest::FreeWindow;

// The fixture adds nothing to its base, which makes a fresh image table before a test and clears
// gCurDrawTable after it. Tests that create images or set ports need it; the plain TESTs below
// that change gPort or gCurDrawTable save and restore them themselves.
class DrawPortTest : public drawtest::ImageTableTest {};

TEST(DrawTables, EveryTableHasEverySlot) {
  const DrawProcTable* tables[] = {&gNullDrawTable, &gHostDrawTable, &gPSDrawTable};
  for (const DrawProcTable* t : tables) {
    // The procs struct is walked as a flat array, which holds only while it consists of
    // kDrawSlotCount pointer-sized entries and nothing else. On failure the printed index tells
    // which slot is empty.
    const void* const* slots = reinterpret_cast<const void* const*>(&t->procs);
    for (int32 i = 0; i < kDrawSlotCount; ++i) EXPECT_NE(slots[i], nullptr) << i;
  }
  const void* const* null = reinterpret_cast<const void* const*>(&kNullDrawProcs);
  for (int32 i = 0; i < kDrawSlotCount; ++i) EXPECT_NE(null[i], nullptr) << i;
  // The host table draws its own queries and clip; its set-port is its own.
  EXPECT_NE(gHostDrawTable.procs.getDepth, kNullDrawProcs.getDepth);
  EXPECT_NE(gHostDrawTable.procs.setClip, kNullDrawProcs.setClip);
  EXPECT_NE(gHostDrawTable.procs.flush, kNullDrawProcs.flush);
  EXPECT_NE(gHostDrawTable.procs.setPort, kNullDrawProcs.setPort);
  EXPECT_EQ(gHostDrawTable.procs.portBounds, kNullDrawProcs.portBounds);
}

TEST_F(DrawPortTest, EachPortImageGetsItsTable) {
  static const struct Case {
    const char* what;
    uInt16 kind;        // 0: image number 0
    // The kind is matched as a whole value, not by a bit: hidden with exactly wkUnlisted gives the
    // host table, while wkUnlisted | wkDocument gives the null table.
    uInt32 windowKind;  // window ports
    uInt32 shown;
    const DrawProcTable* table;
  } kCases[] = {
      {"no image", 0, 0, 0, &gNullDrawTable},
      {"bitmap", ImgBitmap, 0, 0, &gHostDrawTable},
      {"picture", ImgPict, 0, 0, &gHostDrawTable},
      {"metafile", ImgMetafile, 0, 0, &gHostDrawTable},
      {"procedural picture", ImgProcPict, 0, 0, &gHostDrawTable},
      {"PostScript page", ImgPSPage, 0, 0, &gPSDrawTable},
      {"shown window", ImgWindowPort, wkDocument, 1, &gHostDrawTable},
      {"hidden window", ImgWindowPort, wkDocument, 0, &gNullDrawTable},
      {"hidden printing window", ImgWindowPort, wkUnlisted, 0, &gHostDrawTable},
      {"hidden printing window with more bits", ImgWindowPort, wkUnlisted | wkDocument, 0, &gNullDrawTable},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WindowRec** w = FakeWindow(c.windowKind, c.shown, 8);
    ImageNumber image = 0;
    if (c.kind == ImgWindowPort) ASSERT_EQ(INewWindowImage(&image, w), kNoErr);
    else if (c.kind != 0) { ASSERT_EQ(INewImageOfKind(c.kind, 0, &image), kNoErr); }
    // All three tables start from a number no case uses, so the portImage check below sees what
    // this DSetPort wrote and not a leftover. Without it the image 0 case could pass on a stale 0.
    for (DrawProcTable* t : {&gNullDrawTable, &gHostDrawTable, &gPSDrawTable}) t->portImage = 0xFFFF;
    EXPECT_EQ(DSetPort(image), 0);
    EXPECT_EQ(gCurDrawTable, c.table);
    EXPECT_EQ(gCurDrawTable->portImage, image);
    // The image is disposed before the window record it was made from is freed.
    if (image) { EXPECT_EQ(IDispose(image), kNoErr); }
    FreeWindow(w);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST_F(DrawPortTest, TheNullTableFailsEachDrawingSlotAtItsLine) {
  testkit::ClearAlerts();
  EXPECT_EQ(DSetPort(0), 0);
  // The queries and the flush answer quietly.
  EXPECT_EQ(DGetDepth(), 0);
  EXPECT_EQ(DFlush(), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  Rect r{1, 1, 5, 5};
  Point pts[2] = {{0, 0}, {3, 3}};
  uInt8 chars[] = "ab";
  ImageNumber image = 0;
  // IDraw needs a number that names a real image here, because a bad number raises an alert of its
  // own and would spoil the count of one per slot.
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &image), kNoErr);
  // The number each slot's alert must carry, indexed by slot - 1: slot 1 (DIsBlackWhite) expects
  // 363 and slot 29 (DScrollRect) expects 504. A new slot needs its entry here, its case below and
  // a higher loop limit.
  static const int32 kLines[] = {363, 367, 373, 378, 383, 388, 393, 398, 403, 408, 413, 418, 423, 428, 433,
                                 438, 443, 448, 453, 458, 463, 468, 473, 478, 483, 489, 494, 499, 504};
  for (int32 slot = 1; slot <= 29; ++slot) {
    SCOPED_TRACE(slot);
    testkit::ClearAlerts();
    // Starting at -1 makes a slot number without a case fail the check for 0 below.
    int32 result = -1;
    switch (slot) {
      case 1: result = DIsBlackWhite(); break;
      case 2: result = DIsOnScreen(); break;
      case 3: result = DSelectNormPen(0, 0); break;
      case 4: result = DSelectPen(1, 0, 0); break;
      case 5: result = DSetPixel(1, 1); break;
      case 6: result = DMove(1, 1); break;
      case 7: result = DMoveTo(1, 1); break;
      case 8: result = DLine(1, 1); break;
      case 9: result = DLineTo(1, 1); break;
      case 10: result = DMHLine(1, 1, 0); break;
      case 11: result = DMHLineTo(1, 1, 0); break;
      case 12: result = DPolyLine(pts, 1); break;
      case 13: result = DPaintPoly(pts, 1, 0); break;
      case 14: result = DFrameRect(&r); break;
      case 15: result = DPaintRect(&r); break;
      case 16: result = DFrameRoundRect(&r, 2, 2); break;
      case 17: result = DPaintRoundRect(&r, 2, 2); break;
      case 18: result = DFrameOval(&r); break;
      case 19: result = DPaintOval(&r); break;
      case 20: result = DFrameArc(&r, 0, 90); break;
      case 21: result = DPaintArc(&r, 0, 90); break;
      case 22: result = DGrayOutRect(&r, 0); break;
      case 23: result = DSetClip(&r); break;
      // The colours must not be transparent: IDraw returns before reaching the table when it has
      // nothing to draw, and no alert would come.
      case 24: result = IDraw(image, nullptr, &r, 0, kWhite, 0, kWhite); break;
      case 25: result = DCopyBits(nullptr, nullptr, nullptr); break;
      // TBox needs a box with some area for the same reason; r is 4 by 4.
      case 26: result = TBox(&r, 0, chars, 2, 0, 0, kWhite, 0, kWhite); break;
      case 27: result = TDraw(nullptr); break;
      case 28: result = DInvertRect(&r, 0, 0, 0, 0, 0); break;
      case 29: result = DScrollRect(&r, 1, 1, 0, kWhite, kWhite); break;
    }
    EXPECT_EQ(result, 0);
    // This must stop the test on failure, since the next line reads the first alert.
    ASSERT_EQ(testkit::Alerts().size(), 1u);
    EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "drawmgr2", kLines[slot - 1])) << testkit::Alerts()[0];
  }
  EXPECT_EQ(IDispose(image), kNoErr);
}

TEST_F(DrawPortTest, AHiddenWindowPortDrawsNothingWithoutFailures) {
  WindowRec** w = FakeWindow(wkDocument, 0, 8);
  ImageNumber image = 0;
  ASSERT_EQ(INewWindowImage(&image, w), kNoErr);
  testkit::ClearAlerts();
  (void)DSetPort(image);
  Rect r{0, 0, 4, 4};
  // The port uses the null table, as it does with image 0, yet the same slots now return 0 without
  // an alert. The failure belongs to having no port image, not to the table alone.
  EXPECT_EQ(DFrameRect(&r), 0);
  EXPECT_EQ(DLineTo(3, 3), 0);
  EXPECT_EQ(DScrollRect(&r, 1, 1, 0, kWhite, kWhite), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  // Once shown it needs a new DSetPort to draw through the host table.
  (*w)->shown = 1;
  // The table is chosen inside DSetPort, so a change of shown has no effect until the next call.
  EXPECT_EQ(gCurDrawTable, &gNullDrawTable);
  (void)DSetPort(image);
  EXPECT_EQ(gCurDrawTable, &gHostDrawTable);
  (void)DSetPort(0);
  EXPECT_EQ(IDispose(image), kNoErr);
  FreeWindow(w);
}

TEST_F(DrawPortTest, ImageDrawsAndTextBoxesThatDrawNothingReachNoTable) {
  ImageNumber image = 0;
  ASSERT_EQ(INewImageOfKind(ImgIcon1, 0, &image), kNoErr);
  (void)DSetPort(0);
  testkit::ClearAlerts();
  Rect r{0, 0, 8, 8};
  EXPECT_EQ(IDraw(image, nullptr, &r, kTransparent, kTransparent, 0, 0), 0);
  uInt8 chars[] = "ab";
  // Rect fields run top, left, bottom, right, so these boxes have no width, no height, and a right
  // edge (5) left of the left edge (6).
  static const Rect kEmpty[] = {{0, 5, 8, 5}, {4, 0, 4, 8}, {0, 6, 8, 5}};
  for (Rect box : kEmpty) EXPECT_EQ(TBox(&box, 0, chars, 2, 0, 0, kWhite, 0, kWhite), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
  // A number that names no image is reported before the call goes on.
  for (ImageNumber bad : {ImageNumber(0), ImageNumber(351), ImageNumber(image + 1)}) {
    // The three numbers miss in different ways: 0 means no image, 351 is just past the 350 given
    // to IMgrInit, and image + 1 is a number this test never created.
    testkit::ClearAlerts();
    (void)IDraw(bad, nullptr, &r, kTransparent, kTransparent, 0, 0);
    ASSERT_EQ(testkit::Alerts().size(), 1u) << bad;
    EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "drawmgr2", 312)) << testkit::Alerts()[0];
  }
  EXPECT_EQ(IDispose(image), kNoErr);
}

TEST(DrawTables, BeforeTheFirstPortClipAndImageDrawsDoNothing) {
  DrawProcTable* saved = gCurDrawTable;
  gCurDrawTable = nullptr;
  Rect kept = gPort.clipRect;
  Rect r{1, 2, 3, 4};
  testkit::ClearAlerts();
  EXPECT_EQ(DSetClip(&r), 0);
  // With no current table DSetClip returns before storing anything, so the port keeps its old clip
  // rectangle as well as raising no alert.
  EXPECT_EQ(gPort.clipRect.top, kept.top);
  EXPECT_EQ(gPort.clipRect.right, kept.right);
  EXPECT_TRUE(testkit::Alerts().empty());
  gCurDrawTable = saved;
}

TEST(DrawPort, OriginComesFromBothHalvesOfAPackedPointAsSigned) {
  static const struct Case {
    // The high half is h and the low half is v, each sign-extended on its own: 0x0010FFFF gives h
    // 16 and v -1, with no borrow from the low half into h.
    uInt32 packed;
    int32 h, v;
  } kCases[] = {
      {0x00100020, 16, 32},
      {0x0010FFFF, 16, -1},
      {0xFFFF0000, -1, 0},
      {0x80007FFF, -32768, 32767},
  };
  PortState saved = gPort;
  for (const Case& c : kCases) {
    DSetOrigin(c.packed);
    EXPECT_EQ(gPort.originH, c.h) << std::hex << c.packed;
    EXPECT_EQ(gPort.originV, c.v) << std::hex << c.packed;
  }
  gPort = saved;
}

TEST(DrawPort, BlackAndWhiteIsSetOnlyOnPortsDeeperThanOneBit) {
  static const struct Case {
    // At depth 1 the flag keeps its earlier value whatever is asked, so {1, 1, 0, 1} stays 1. At
    // greater depths it takes the new value, so {8, 1, 0, 0} goes from 1 to 0.
    int32 depth, before, on, after;
  } kCases[] = {
      {1, 1, 0, 1}, {1, 0, 1, 0}, {4, 0, 1, 1}, {8, 1, 0, 0}, {24, 0, 1, 1},
  };
  PortState saved = gPort;
  for (const Case& c : kCases) {
    gPort.depth = c.depth;
    gPort.blackWhite = c.before;
    DSetBlackWhite(c.on);
    EXPECT_EQ(gPort.blackWhite, c.after) << c.depth << " " << c.on;
  }
  gPort = saved;
}

TEST_F(DrawPortTest, PortBoundsOfNoImageOrAWindowAreReported) {
  WindowRec** w = FakeWindow(wkDocument, 1, 8);
  ImageNumber image = 0;
  ASSERT_EQ(INewWindowImage(&image, w), kNoErr);
  // The number is written straight into the port, so DGetPortBounds meets a window image without
  // DSetPort having run for it.
  gPort.image = image;
  Rect r{};
  testkit::ClearAlerts();
  (void)DGetPortBounds(&r);
  // Only the first alert is checked, and the number of alerts is left open.
  ASSERT_FALSE(testkit::Alerts().empty());
  EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "drawmgr2", 162)) << testkit::Alerts()[0];
  gPort.image = 0;
  testkit::ClearAlerts();
  (void)DGetPortBounds(&r);
  ASSERT_FALSE(testkit::Alerts().empty());
  EXPECT_TRUE(AlertNames(testkit::Alerts()[0], "drawmgr2", 162)) << testkit::Alerts()[0];
  EXPECT_EQ(IDispose(image), kNoErr);
  FreeWindow(w);
}

}  // namespace
