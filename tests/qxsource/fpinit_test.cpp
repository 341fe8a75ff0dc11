// Initialisation from templates: corrupt templates fail the object with the heap as before; a
// template resource reads the same on every use; cosmetics take their template's fields.
#include <gtest/gtest.h>

#include <cstring>

#include "FONTMGR.h"
#include "datatype.h"
#include "dbgtools.h"
#include "fpinit.h"
#include "gencode.h"
#include "memory.h"
#include "objmsg.h"
#include "panelkit.h"
#include "resource.h"
#include "savescrp.h"
#include "size.h"
#include "qxinit.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

// The corrupt-template fixture as the run-time resource file for the test's scope.
class TemplateFile {
 public:
  TemplateFile() {
    EXPECT_EQ(RInit(), kNoErr);
    Handle image = nullptr;
    EXPECT_EQ(AZPtrToHandle(kFixture_templates_bad, &image, int32(sizeof kFixture_templates_bad)), kNoErr);
    EXPECT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file_, nullptr, nullptr, image), kNoErr);
    old_ = RunTimeState.runTimeRsrc;
    RunTimeState.runTimeRsrc = file_;
  }
  ~TemplateFile() {
    RunTimeState.runTimeRsrc = old_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
  }

 private:
  RsrcRefnum file_ = 0;
  int32 old_ = 0;
};

int32 gUsed;
int32 CountUsed(ObjHeap, ObjID) { return ++gUsed, 0; }
int32 UsedBlocks(ObjHeap heap) {
  gUsed = 0;
  EXPECT_EQ(ObjHeapForEach(heap, CountUsed), kNoErr);
  return gUsed;
}

ObjID NewOf(ObjHeap heap, int32 classId) { return ObjNew(heap, int32(ClassRecordOf(classId)->instanceSize), classId); }

TEST(TemplateInit, CorruptTemplatesFailWithTheHeapAsBefore) {
  // A first failed initialisation makes what is made once (kept by the debug output and the
  // resource manager); each row after it must leave the zones as it found them.
  {
    testkit::DebugCapture warm;
    TemplateFile file;
    panelkit::PanelBuilder b;
    (void)OInit(b.heap(), NewOf(b.heap(), kClassDataDisplayObject), 0, 9001);
  }
  testkit::ZoneBalance zones;
  TemplateFile file;
  // clang-format off
  static constexpr struct { int32 classId, style; const char* what; } kRows[] = {
      {kClassDataDisplayObject, 9001, "28-byte DDOD claiming 3 parts"},
      {kClassMultiCosmetic, 9002, "MCos count 1000"},
      {kClassBigMultiCosmetic, 9003, "BCos count -1"},
      {kClassLabel, 9004, "Labl font past its end"},
      {kClassLabel, 9005, "Labl text past its end"},
      {kClassMultiLabel, 9006, "MLbl list longer than its bytes"},
      {kClassDataDisplayObject, 9007, "DDOD naming an Array part"},
      {kClassCosmetic, 7777, "no template at all"},
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    panelkit::PanelBuilder b;
    ObjHeap heap = b.heap();
    const int32 before = UsedBlocks(heap);
    ObjID obj = NewOf(heap, row.classId);
    ASSERT_NE(obj, 0u);
    testkit::DebugCapture debug;
    EXPECT_EQ(OInit(heap, obj, PackPoint(10, 20), row.style), 0);
    EXPECT_EQ(UsedBlocks(heap), before);
    EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
    EXPECT_TRUE(testkit::Alerts().empty());
  }
}

TEST(TemplateInit, CosmeticTakesItsTemplateOnEveryUse) {
  TemplateFile file;
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  // The second use of the same loaded resource must read what the first read.
  for (int use = 0; use < 2; ++use) {
    SCOPED_TRACE(use);
    ObjID c = NewOf(heap, kClassCosmetic);
    ASSERT_EQ(OInit(heap, c, PackPoint(10, 20), 4000), int32(c));
    const CosmeticObject* o = PanelObj<CosmeticObject>(heap, c);
    EXPECT_EQ(o->hdr.bounds.top, 10);
    EXPECT_EQ(o->hdr.bounds.left, 20);
    EXPECT_EQ(o->hdr.bounds.bottom, 20);
    EXPECT_EQ(o->hdr.bounds.right, 30);
    EXPECT_EQ(o->picture, uInt32(uInt16(-9)) << 16);
    EXPECT_EQ(o->background, 0xFFFFFFu);
  }
}

TEST(TemplateInit, MultiCosmeticResizesItself) {
  TemplateFile file;
  panelkit::PanelBuilder b;
  ObjHeap heap = b.heap();
  ObjID blocker = NewOf(heap, kClassMultiCosmetic);
  ObjID m = NewOf(heap, kClassMultiCosmetic);
  ObjID after = NewOf(heap, kClassCosmetic);  // so that growing must move it
  (void)blocker;
  ObjID got = ObjID(OInit(heap, m, 0, 4001));
  ASSERT_NE(got, 0u);
  EXPECT_EQ(ObjGetSize(heap, got), 64);
  const MultiCosmeticObject* o = PanelObj<MultiCosmeticObject>(heap, got);
  EXPECT_EQ(o->count, 5);
  EXPECT_EQ(o->word38, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(o->pictures[i], uInt32(uInt16(-(9 + i))) << 16) << i;
  EXPECT_EQ(o->cosm.picture, o->pictures[0]);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  (void)after;
}

TEST(TemplateConverters, RefuseCountsPastTheirTemplate) {
  // A 'DDOD' of 20 bytes whose count says 1: fits; saying 2: refused, nothing converted.
  uInt8 t[20] = {0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0x0F, 0xA0, 0, 0};
  uInt8 copy[20];
  std::memcpy(copy, t, sizeof t);
  copy[11] = 2;
  uInt8 saved[20];
  std::memcpy(saved, copy, sizeof copy);
  EXPECT_EQ(SwapDDOTemplate(copy, 0, 20), kErrEOF);
  EXPECT_EQ(std::memcmp(copy, saved, sizeof copy), 0);
  ASSERT_EQ(SwapDDOTemplate(t, 0, 20), kNoErr);
  uInt32 flags;
  std::memcpy(&flags, t, 4);
  EXPECT_EQ(flags, 1u);
  uInt32 cls;
  std::memcpy(&cls, t + 12, 4);
  EXPECT_EQ(cls, 9u);
  // Back to stored order: the count is read before it is converted.
  ASSERT_EQ(SwapDDOTemplate(t, 1, 20), kNoErr);
  EXPECT_EQ(t[11], 1);
  EXPECT_EQ(t[15], 9);
}

// The representation of a new numeric at the configured default precision: floats above it
// come down to it, integers never change, enumerations register their own built-in type.
TEST(TemplateInit, NumericRepresentationFollowsTheDefaultPrecision) {
  TemplateFile file;
  const uInt32 saved = gQXPrefs[kPrefDefPrecision];
  enum { kSingle = 0, kDouble = 1, kExtended = 2 };
  // clang-format off
  static constexpr struct { int32 style, precision, builtin; const char* what; } kRows[] = {
      {4100, kDouble, 10, "extended under double"},
      {4100, kExtended, 11, "extended under extended"},
      {4100, kSingle, 9, "extended under single"},
      {4101, kDouble, 9, "single stays"},
      {4102, kSingle, 3, "an integer never changes"},
      {4103, kSingle, 0x57, "enumeration 0x16"},
      {4104, kDouble, 10, "extended with a unit: the unit is dropped"},
      {4105, kDouble, 13, "complex extended under double"},
      {4106, kExtended, 9, "single with a unit"},
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    gQXPrefs[kPrefDefPrecision] = (saved & 0xFFFF0000u) | uInt32(row.precision);
    panelkit::VIPanel b;
    ObjHeap heap = b.heap();
    ObjID num = NewOf(heap, kClassNumeric);
    ASSERT_EQ(OInit(heap, num, 0, row.style), int32(num));
    const TypeDescriptor* got = GetTypeDescByID(heap, PanelObj<DataDisplayObject>(heap, num)->typeId);
    const TypeDescriptor* want = BuiltinType(row.builtin);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(got->size, want->size);
    EXPECT_EQ(std::memcmp(got, want, want->size), 0);
    EXPECT_EQ(PanelObj<DataDisplayObject>(heap, num)->rangeWord, 0xE0);
  }
  gQXPrefs[kPrefDefPrecision] = saved;
}

// A label's text record: the frame is the rectangle inset by the margins; the mode loses bits 6
// and 7, layout 3 becomes 2, and outside a front panel it gains 0x4000; a predefined font index
// of 3 or more is the application font with a debug line.
TEST(TemplateInit, LabelFrameModeAndFont) {
  TemplateFile file;
  // clang-format off
  static constexpr struct { int32 style; uInt32 mode; int32 font; bool complains; } kRows[] = {
      {4200, 0x22, kStdAppFont, false},    {4201, 0x21, kStdSystemFont, false},
      {4202, 0x10, kStdDialogFont, false}, {4203, 0x02, kStdAppFont, true},
      {4204, 0x00, kStdAppFont, true},
  };
  // clang-format on
  for (bool panel : {true, false}) {
    for (const auto& row : kRows) {
      SCOPED_TRACE(std::to_string(row.style) + (panel ? " on a panel" : " elsewhere"));
      testkit::ZoneBalance zones;
      panelkit::PanelBuilder b;
      ObjHeap heap = b.heap();
      const ResType kind = ObjHeapHdr(heap)->kind;
      if (!panel) ObjHeapHdr(heap)->kind = kObjHeapPrintParts;
      ObjID label = NewOf(heap, kClassLabel);
      testkit::DebugCapture debug;
      ASSERT_EQ(OInit(heap, label, PackPoint(10, 20), row.style), int32(label));
      ObjHeapHdr(heap)->kind = kind;
      const LabelObject* o = PanelObj<LabelObject>(heap, label);
      const TextRecordData* t = reinterpret_cast<const TextRecordData*>(*o->text);
      EXPECT_EQ(o->cosm.hdr.bounds.top, 10);
      EXPECT_EQ(o->cosm.hdr.bounds.left, 20);
      EXPECT_EQ(o->cosm.hdr.bounds.bottom, 40);
      EXPECT_EQ(o->cosm.hdr.bounds.right, 100);
      EXPECT_EQ(t->frame.top, 13);
      EXPECT_EQ(t->frame.left, 24);
      EXPECT_EQ(t->frame.bottom, 35);
      EXPECT_EQ(t->frame.right, 94);
      EXPECT_EQ(t->mode, row.mode | (panel ? 0u : 0x4000u));
      EXPECT_EQ(TCompareFonts(t->font, StandardFontNumbers[row.font], kFontMaskAll), 0) << t->font;
      bool said = false;
      for (const std::string& line : debug.Lines())
        said |= line.find("The predefined font is not valid, using gAppFont") != std::string::npos;
      EXPECT_EQ(said, row.complains);
      DisposeInitialisedObj(heap, label);
    }
  }
}

TEST(TemplateInit, LabelClassesAndFailureFamilies) {
  for (int32 c = 0; c < 20; ++c)
    EXPECT_EQ(IsLabelPartClass(c) != 0, c == 10 || c == 13 || c == 14 || c == 15 || c == 16) << c;
}

}  // namespace
