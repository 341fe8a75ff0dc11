// Copying the objects of panels loaded from VIs made by the VI builder: deep copies into another
// VI (values, label texts, type ids of the destination), a panel whose every object is copied
// beside itself and drawn (copies.bmp: both halves alike to the pixel), and corrupt references of
// a loaded heap refused on copy.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "blink.h"
#include "copy.h"
#include "datatype.h"
#include "device.h"
#include "drawmgr.h"
#include "eventq.h"
#include "filemgr.h"
#include "fixtures/load_fixtures.inc"
#include "fpinit.h"
#include "image.h"
#include "initlink.h"
#include "instr.h"
#include "load.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "panelsup.h"
#include "picc.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"
#include "typemgr.h"
#include "window.h"

namespace {

constexpr uInt32 Offset(int16 v, int16 h) { return uInt32(uInt16(v)) | (uInt32(uInt16(h)) << 16); }

// A VI loaded from the bytes with its panel; closed with the object.
class LoadedVI {
 public:
  LoadedVI(const unsigned char* bytes, size_t size) : vi_(bytes, size, "qxcopy") {
    EXPECT_EQ(vi_.Load(), kFindFoundNearby);
    if (vi_.vi() != nullptr) { EXPECT_EQ(vi_.LoadPanel(), kNoErr) << gQXLoadErrorCode; }
  }
  ~LoadedVI() {
    if (vi_.vi() != nullptr) { EXPECT_EQ(vi_.Close(), 0); }
  }
  LoadedVI(const LoadedVI&) = delete;
  LoadedVI& operator=(const LoadedVI&) = delete;
  VIRecordHandle vi() const { return vi_.vi(); }
  ObjHeap heap() const { return vi_.heap(); }
  ObjID top() const { return HeapRoot(heap())->top; }
  // The controls in data-controller order.
  std::vector<ObjID> Controls() const {
    std::vector<ObjID> out;
    const ObjID dcs = PanelObj<FrontPanelObject>(heap(), top())->cluster.elements;
    for (int32 i = 0, n = OListCount(heap(), dcs); i < n; ++i)
      out.push_back(PanelObj<FPDataControllerObject>(heap(), OListAt(heap(), dcs, i))->control);
    return out;
  }

 private:
  panelkit::WindowedVI vi_;  // loaded with its panel, never shown
};

using panelkit::ValuesFromDefaults;

// The value handle of a String control on its panel.
Handle StringValue(ObjHeap heap, ObjID control) {
  const ObjID dc = ObjHdr(heap, control)->owner;
  Handle d = nullptr;
  const int32 at = OGetData(heap, dc, 0, 0, &d);
  Handle v = nullptr;
  if (d != nullptr) std::memcpy(&v, *d + at, 4);
  return v;
}

std::vector<uInt8> DescBytes(const TypeDescriptor* td) {
  const auto* p = reinterpret_cast<const uInt8*>(td);
  return td != nullptr ? std::vector<uInt8>(p, p + uInt16(td->size)) : std::vector<uInt8>{};
}

// One copy operation done by hand, as the selection does it: links cleared, oCopy to each object,
// each copy added to the destination panel while the links still name the sources (so the new
// controllers carry the values over), links cleared again. Answers the copies.
std::vector<ObjID> CopyAndAdd(ObjHeap src, const std::vector<ObjID>& objs, ObjHeap dst, uInt32 offset, uInt32 flags) {
  ObjHeapClearLinks(src);
  if (dst != src) ObjHeapClearLinks(dst);
  std::vector<ObjID> copies;
  for (ObjID o : objs) {
    EXPECT_EQ(OCopy(src, o, dst, offset, flags), 0);
    copies.push_back(ObjBlockOf(src, o)->link);
  }
  gCopySourceHeap = src;
  const ObjID top = HeapRoot(dst)->top;
  for (ObjID c : copies) {
    EXPECT_NE(c, 0u);
    if (c != 0) { EXPECT_EQ(OAddObject(dst, top, c, kOListAppend), kAddDone); }
  }
  gCopySourceHeap = nullptr;
  ObjHeapClearLinks(src);
  if (dst != src) ObjHeapClearLinks(dst);
  return copies;
}

class CopyVITest : public drawtest::ImageTableTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers()); }
  void SetUp() override {
    ImageTableTest::SetUp();
    ASSERT_EQ(InitLinker(), kNoErr);
    testkit::ClearAlerts();
    gQXLoadErrorCode = 0;
    objects_ = DHostObjectCount();
    (void)DMgrInit();
    // The built-in rectangles the fixtures' decorations and buttons name (codes 9 to 20).
    ASSERT_NO_FATAL_FAILURE(pictures_.Make(panelkit::PictCodes(9, 20)));
  }
  void TearDown() override {
    pictures_.Restore();
    ISetPort(0, nullptr);
    DMgrFinish();
    EXPECT_EQ(DHostObjectCount(), objects_);
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    ImageTableTest::TearDown();
  }
  panelkit::BuiltinPictures pictures_;
  int32 objects_ = 0;
};

// Controls of a loaded VI copied into another VI's panel: a String's value is a new handle with
// the same text; a label's text record is new, with the same text and runs, moved; every type id
// of a copy is one of the destination heap for the same descriptor.
TEST_F(CopyVITest, DeepCopiesIntoAnotherVI) {
  panelkit::RunTimeFile runTime;
  LoadedVI a(kLoadVI_copies, sizeof kLoadVI_copies);
  ASSERT_NE(a.heap(), nullptr);
  ObjHeap src = a.heap();
  ValuesFromDefaults(src);
  panelkit::VIPanel b;
  ObjHeap dst = b.heap();
  const std::vector<ObjID> controls = a.Controls();
  ASSERT_EQ(controls.size(), 4u);
  const std::vector<ObjID> copies = CopyAndAdd(src, controls, dst, Offset(10, 20), kCopyToOtherPanel);
  ASSERT_EQ(copies.size(), 4u);

  // The String ("title", the second control) and its value.
  const ObjID title = controls[1], titleCopy = copies[1];
  Handle sv = StringValue(src, title), cv = StringValue(dst, titleCopy);
  ASSERT_NE(sv, nullptr);
  ASSERT_NE(cv, nullptr);
  EXPECT_NE(cv, sv);
  ASSERT_EQ(DZGetHandleSize(cv), DZGetHandleSize(sv));
  EXPECT_EQ(std::memcmp(*cv, *sv, size_t(DZGetHandleSize(sv))), 0);
  int32 n = 0;
  std::memcpy(&n, *cv, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(*cv) + 4, size_t(n)), "hello");

  for (size_t k = 0; k < controls.size(); ++k) {
    SCOPED_TRACE(k);
    const ObjID s = controls[k], c = copies[k];
    const TypeID st = TypeID(PanelObj<DataDisplayObject>(src, s)->typeId);
    const TypeID ct = TypeID(PanelObj<DataDisplayObject>(dst, c)->typeId);
    ASSERT_NE(ct, 0);
    EXPECT_EQ(DescBytes(GetTypeDescByID(dst, ct)), DescBytes(GetTypeDescByID(src, st)));
    EXPECT_EQ(ObjHdr(dst, c)->owner,
              OListAt(dst, PanelObj<FrontPanelObject>(dst, b.top())->cluster.elements, int32(k)));
    // Every label part: a text record of its own, the same text and runs, moved by (10, 20).
    const ObjID sp = PanelObj<DataDisplayObject>(src, s)->parts, cp = PanelObj<DataDisplayObject>(dst, c)->parts;
    ASSERT_EQ(OListCount(dst, cp), OListCount(src, sp));
    for (int32 i = 0; i < OListCount(src, sp); ++i) {
      const ObjID spart = OListAt(src, sp, i), cpart = OListAt(dst, cp, i);
      if (ObjClassOf(src, spart) != kClassLabel) continue;
      TextRecord sr = PanelObj<LabelObject>(src, spart)->text, cr = PanelObj<LabelObject>(dst, cpart)->text;
      ASSERT_NE(sr, nullptr);
      ASSERT_NE(cr, nullptr);
      EXPECT_NE(cr, sr);
      const auto* sd = reinterpret_cast<const TextRecordData*>(*sr);
      const auto* cd = reinterpret_cast<const TextRecordData*>(*cr);
      EXPECT_NE(cd->text, sd->text);
      ASSERT_EQ(AZGetHandleSize(cd->text), AZGetHandleSize(sd->text));
      EXPECT_EQ(std::memcmp(*cd->text, *sd->text, size_t(AZGetHandleSize(sd->text))), 0);
      ASSERT_EQ(cd->runCount, sd->runCount);
      const auto* sruns = reinterpret_cast<const TextRun*>(*sr + kTextHeaderSize);
      const auto* cruns = reinterpret_cast<const TextRun*>(*cr + kTextHeaderSize);
      for (uInt32 r = 0; r < sd->runCount; ++r) {
        EXPECT_EQ(cruns[r].start, sruns[r].start);
        EXPECT_EQ(cruns[r].color, sruns[r].color);
      }
      EXPECT_EQ(cd->frame.top, sd->frame.top + 10);
      EXPECT_EQ(cd->frame.left, sd->frame.left + 20);
    }
  }
  EXPECT_EQ(ObjHeapCheck(src), kNoErr);
  EXPECT_EQ(ObjHeapCheck(dst), kNoErr);
}

// Every object of a loaded panel (one control of each class the VI builder writes, with their
// parts, and two overlapping decorations) copied within the panel 300 pixels to the right and
// added to it: drawn, each pixel of the right half equals the one 300 columns to its left.
TEST_F(CopyVITest, CopiesDrawLikeTheirOriginals) {
  panelkit::RunTimeFile runTime;
  LoadedVI a(kLoadVI_copies, sizeof kLoadVI_copies);
  ASSERT_NE(a.heap(), nullptr);
  ObjHeap heap = a.heap();
  ValuesFromDefaults(heap);
  // Back to front: the decorations from the last item to the first, then the controls.
  std::vector<ObjID> objs;
  const ObjID items = PanelObj<FrontPanelObject>(heap, a.top())->cluster.items;
  for (int32 i = OListCount(heap, items) - 1; i >= 0; --i)
    if (ObjClassOf(heap, OListAt(heap, items, i)) == kClassCosmetic) objs.push_back(OListAt(heap, items, i));
  ASSERT_EQ(objs.size(), 2u);
  for (ObjID c : a.Controls()) objs.push_back(c);
  const int32 before = OListCount(heap, items);
  const std::vector<ObjID> copies = CopyAndAdd(heap, objs, heap, Offset(0, 300), 0);
  EXPECT_EQ(OListCount(heap, PanelObj<FrontPanelObject>(heap, a.top())->cluster.items), 2 * before);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);

  constexpr int32 kW = 600, kH = 240;
  Rect r{0, 0, kH, kW};
  ImageNumber port = 0;
  ASSERT_EQ(INewOffscreen(window_, &r, 24, &port), kNoErr);
  ISetPort(port, window_);
  HeapRoot(heap)->contentRect = r;
  (void)ODraw(heap, a.top(), nullptr, 0, kDrawNormal);
  const std::vector<uInt32> px = drawtest::ReadPort(kW, kH);
  {
    panelkit::OffscreenDIB shot(kW, kH);
    BitBlt(shot.DC(), 0, 0, kW, kH, static_cast<HDC>(gPort.dc), 0, 0, SRCCOPY);
    EXPECT_TRUE(shot.Save("copies"));
  }
  ISetPort(0, nullptr);
  (void)IDispose(port);

  int32 differ = 0, drawn = 0;
  for (int32 y = 0; y < kH; ++y)
    for (int32 x = 0; x < kW / 2; ++x) {
      const uInt32 left = px[size_t(y * kW + x)], right = px[size_t(y * kW + x + 300)];
      differ += left != right;
      drawn += left != 0xCCCCCC;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn, 2000);  // the half holds the controls and decorations, not only the background
  for (ObjID c : copies) EXPECT_NE(c, 0u);
}

// Loaded heaps whose references do not hold. Parts lists, list counts and data offsets are
// checked by the loader, which refuses such a panel whole; the references only the copy follows
// (cluster lists, element and owned objects) are refused on copy: an error, the destination keeps its objects
// and checks clean, and the sound controls of the same panel still copy.
TEST_F(CopyVITest, CorruptLoadedReferencesAreRefused) {
  panelkit::RunTimeFile runTime;
  {
    SCOPED_TRACE("refused by the loader");
    const struct {
      const char* what;
      const unsigned char* vi;
      size_t size;
    } kRefused[] = {
        {"a parts entry naming a freed block", kLoadVI_copybad_parts, sizeof kLoadVI_copybad_parts},
        {"a list count beyond its block", kLoadVI_copybad_count, sizeof kLoadVI_copybad_count},
        {"a data offset past the data space", kLoadVI_copybad_item, sizeof kLoadVI_copybad_item},
    };
    for (const auto& c : kRefused) {
      SCOPED_TRACE(c.what);
      panelkit::TempVIFile file(c.vi, c.size, "qxcopy");
      VIRecordHandle vi = nullptr;
      ASSERT_EQ(file.Load(&vi), kFindFoundNearby);
      EXPECT_NE(EnsureFPLoaded(vi), kNoErr);
      EXPECT_EQ((*vi)->panelHeap, nullptr);
      EXPECT_EQ(CloseVI(vi, 0, 0, 0), 0);
      testkit::ClearAlerts();  // the loader reports an offset outside the data space
    }
  }
  LoadedVI a(kLoadVI_copybad, sizeof kLoadVI_copybad);
  ASSERT_NE(a.heap(), nullptr);
  ObjHeap src = a.heap();
  const std::vector<ObjID> controls = a.Controls();
  ASSERT_EQ(controls.size(), 4u);
  // The loose objects the corruptions added, found by their class.
  static ObjID array, refnum, cluster;
  array = refnum = cluster = 0;
  ASSERT_EQ(ObjHeapForEach(src,
                           [](ObjHeap h, ObjID id) {
                             if (ObjClassOf(h, id) == kClassArray) array = id;
                             if (ObjClassOf(h, id) == kClassRefNum) refnum = id;
                             if (ObjClassOf(h, id) == kClassCluster) cluster = id;
                             return 0;
                           }),
            kNoErr);
  ASSERT_NE(array, 0u);
  ASSERT_NE(refnum, 0u);
  ASSERT_NE(cluster, 0u);
  const struct {
    const char* what;
    ObjID object;
    MgErr error;
  } kCases[] = {
      {"a list entry naming a freed block", cluster, kErrObjIDNotInHeap},
      {"an element object 0", array, kErrObjIDNotInHeap},
      {"an owned object naming its owner", refnum, kErrObjIDNotInHeap},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    panelkit::VIPanel b;
    const int32 items = OListCount(b.heap(), PanelObj<FrontPanelObject>(b.heap(), b.top())->cluster.items);
    ObjID copy = 1;
    EXPECT_EQ(CopyPanelObjects(src, &c.object, 1, b.heap(), 0, kCopyToOtherPanel, &copy), c.error);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(ObjHeapCheck(b.heap()), kNoErr);
    EXPECT_EQ(OListCount(b.heap(), PanelObj<FrontPanelObject>(b.heap(), b.top())->cluster.items), items);
  }
  for (size_t k = 0; k < controls.size(); ++k) {
    SCOPED_TRACE(k);
    panelkit::VIPanel b;
    ObjID copy = 0;
    EXPECT_EQ(CopyPanelObjects(src, &controls[k], 1, b.heap(), 0, kCopyToOtherPanel, &copy), kNoErr);
    EXPECT_NE(copy, 0u);
    DisposeInitialisedObj(b.heap(), copy);
  }
  EXPECT_EQ(ObjHeapCheck(src), kNoErr);
}

}  // namespace
