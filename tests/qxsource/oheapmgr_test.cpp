// Object lifetime: creation by class name, copying once, disposal, and the VI named by
// ErrorMethod; the offscreen bitmap of the panel kit.
#include "oheapmgr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "instr.h"
#include "memory.h"
#include "panelkit.h"
#include "testkit.h"

namespace {

using panelkit::PanelBuilder;

TEST(ObjLifetime, NewCopyOnceAndDispose) {
  PanelBuilder src, dst;
  // Class names are Pascal strings: a length byte, then the letters. Each literal is split after
  // the length because a hex escape swallows the hex digits that follow it, and the F of "Front
  // Panel" is one. The last row differs from the first only in case and must find no class, so the
  // lookup is case-sensitive.
  static const struct Case {
    const char* name;
    int32 classId;  // 0: unknown
  } kCases[] = {{"\x05"
                 "Label",
                 kClassLabel},
                {"\x0B"
                 "Front Panel",
                 kClassFrontPanel},
                {"\x05"
                 "label",
                 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + 1);
    ObjID o = NewObjByClassName(src.heap(), reinterpret_cast<ConstPStr>(c.name), kKindCosmetic);
    if (c.classId == 0) {
      EXPECT_EQ(o, 0u);
      continue;
    }
    ASSERT_NE(o, 0u);
    EXPECT_EQ(ObjClassOf(src.heap(), o), c.classId);
    EXPECT_EQ(ObjGetSize(src.heap(), o), int32(gObjClassTable[c.classId]->instanceSize));
  }
  ObjID o = NewObjByClassName(src.heap(),
                              reinterpret_cast<ConstPStr>("\x05"
                                                          "Label"),
                              kKindCosmetic);
  ObjHdr(src.heap(), o)->partId = kPartLabel;
  // Links are cleared before the first copy. The copy's block in the target heap then holds the
  // source id as its link, and a repeated call answers the same copy instead of making a second
  // object.
  ObjHeapClearLinks(src.heap());
  ObjID copy = CopyObjOnce(src.heap(), o, dst.heap());
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(CopyObjOnce(src.heap(), o, dst.heap()), copy);  // once
  EXPECT_EQ(ObjBlockOf(dst.heap(), copy)->link, o);
  EXPECT_EQ(ObjHdr(dst.heap(), copy)->partId, kPartLabel);
  EXPECT_EQ(ObjClassOf(dst.heap(), copy), kClassLabel);
  DisposeObj(dst.heap(), copy);
  // A disposed id can still be asked for its class; it answers 0.
  EXPECT_EQ(ObjClassOf(dst.heap(), copy), 0);
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(ObjLifetime, ErrorMethodNamesThePanelsVI) {
  PanelBuilder p;
  Handle vi = AZNewHandleClear(kVIRecordSize);
  // Six bytes are the length and the five letters; the literal's terminating zero is not copied.
  std::memcpy(reinterpret_cast<VIRecord*>(*vi)->name,
              "\x05"
              "Gauge",
              6);
  HeapRoot(p.heap())->vi = vi;
  ObjID o = p.NewObject(kClassNumeric, Rect{0, 0, 1, 1});
  // The hook's 5 comes back as the answer of the unimplemented message, so the result below shows
  // that the hook was reached.
  SetErrorMethodHook([](ObjHeap, ObjID) { return int32(5); });
  {
    testkit::DebugCapture debug;
    EXPECT_EQ(OMsg47(p.heap(), o, 0, 0), 5);  // a slot the class does not implement
    ASSERT_EQ(debug.Lines().size(), 1u);
    char want[80];
    std::snprintf(want, sizeof want, "ErrorMethod: \"Numeric\" in \"Gauge\" FPHP+%lX\n", (unsigned long)o);
    EXPECT_EQ(debug.Lines()[0], want);
  }
  ClearErrorMethodHook();
  // The root lets go of the record before its handle is disposed, because the panel's heap
  // outlives the handle and would keep a dangling word.
  HeapRoot(p.heap())->vi = nullptr;
  AZDisposeHandle(vi);
}

// A heap under conversion still holds its stored VI word, which a damaged file can make anything:
// ErrorMethod names "??" for a word that is no VI record's handle instead of following it.
TEST(ObjLifetime, ErrorMethodNamesNoVIForAWordThatIsNoVIRecord) {
  PanelBuilder p;
  Handle small = AZNewHandleClear(8);
  // The first word cannot be followed at all; the second can, but its block holds only 8 bytes, so
  // the size has to be checked as well as the address.
  const struct {
    const char* what;
    Handle word;
  } kCases[] = {{"a word naming no memory", reinterpret_cast<Handle>(uintptr_t(0x0000FF00))},
                {"a handle smaller than a VI record", small}};
  ObjID o = p.NewObject(kClassNumeric, Rect{0, 0, 1, 1});
  SetErrorMethodHook([](ObjHeap, ObjID) { return int32(5); });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    HeapRoot(p.heap())->vi = c.word;
    testkit::DebugCapture debug;
    EXPECT_EQ(OMsg47(p.heap(), o, 0, 0), 5);
    ASSERT_EQ(debug.Lines().size(), 1u);
    char want[80];
    std::snprintf(want, sizeof want, "ErrorMethod: \"Numeric\" in \"??\" FPHP+%lX\n", (unsigned long)o);
    EXPECT_EQ(debug.Lines()[0], want);
  }
  ClearErrorMethodHook();
  HeapRoot(p.heap())->vi = nullptr;
  AZDisposeHandle(small);
}

TEST(PanelKit, OffscreenBitmapReadsBackAndSaves) {
  panelkit::OffscreenDIB dib(40, 30);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{10, 5, 20, 15};
  FillRect(dib.DC(), &r, red);
  DeleteObject(red);
  // FillRect leaves out the right and bottom edges: of x 10 to 20 and y 5 to 15 the last red pixel
  // is 19,14, while 20,14 and 19,15 stay white.
  static const struct Case {
    int x, y;
    COLORREF c;
  } kCases[] = {{10, 5, RGB(255, 0, 0)},
                {19, 14, RGB(255, 0, 0)},
                {20, 14, RGB(255, 255, 255)},
                {9, 5, RGB(255, 255, 255)},
                {19, 15, RGB(255, 255, 255)}};
  for (const auto& k : kCases) EXPECT_EQ(dib.Pixel(k.x, k.y), k.c) << k.x << "," << k.y;
  EXPECT_TRUE(dib.Save("panelkit-offscreen"));
}

}  // namespace
