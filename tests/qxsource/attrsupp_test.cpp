// Attribute access from compiled code: the level counts, the level walk of every class, the
// request's object path, the key-focus path comparison, the control-level attributes and the
// refusal of bad requests.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "attrsupp.h"
#include "plotsup2.h"
#include "qxinit.h"
#include "datatype.h"
#include "device.h"
#include "fpinval.h"
#include "kernel.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "typemgr.h"
#include "osupport.h"
#include "panldisp.h"
#include "panelsup.h"
#include "panelkit.h"
#include "support.h"
#include "testkit.h"
#include "textmgr.h"
#include "thread.h"
#include "transact.h"
#include "window.h"

namespace {

using panelkit::PanelBuilder;

Rect R(int t, int l, int b, int r) { return Rect{int16(t), int16(l), int16(b), int16(r)}; }
testing::AssertionResult SameRect(const Rect& a, const Rect& b) {
  if (a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "{" << a.top << "," << a.left << "," << a.bottom << "," << a.right << "}";
}

// A control on the panel whose controller is owned by the Front Panel, as in a loaded panel.
ObjID Control(PanelBuilder& b, int32 cls, Rect r) {
  ObjID ctl = b.AddControl(cls, r);
  if (ctl != 0) ObjHdr(b.heap(), b.ControllerOf(ctl))->owner = b.top();
  return ctl;
}

TEST(AttrCountFromType, BuiltinLevelDescriptors) {
  // clang-format off
  static constexpr struct { int32 desc, count; } kCases[] = {
      {48, 10}, {49, 5}, {50, 12}, {51, 10}, {52, 7}, {53, 13}, {54, 19}, {67, 2}, {56, 6}, {63, 27},
      {97, 3}, {77, 13}, {68, 30}, {79, 11}, {55, 69}, {57, 58}, {65, 67}, {58, 56}, {64, 16},
  };
  // clang-format on
  for (const auto& c : kCases) EXPECT_EQ(AttrCountFromType(BuiltinType(c.desc)), c.count) << "descriptor " << c.desc;
}

// A cluster {u8, cluster {u8, cluster {u8, u8}}, array}: 3 + 2 + 2 indexes; a count below 1 is
// answered as it is.
TEST(AttrCountFromType, NestedClustersAndOddSizes) {
  // clang-format off
  const uInt8 nested[] = {
      42,   0,  0x50, 0,  3, 0,                    // outer cluster, 3 members
      5,    0,  0x05, 0,                           // u8 member with an odd size word (5 steps 4)
      20,   0,  0x50, 0,  2, 0,                    // cluster of 2
      4,    0,  0x05, 0,                           //   u8
      10,   0,  0x50, 0,  1, 0, 4, 0, 5, 0,        //   cluster of 1 {u8}
      12,   0,  0x40, 0,  1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0,  // array (one index)
  };
  // clang-format on
  // Size words are little-endian host order; the odd size word 5 steps 4 bytes.
  const uInt8* p = nested;
  EXPECT_EQ(AttrCountFromType(reinterpret_cast<const TypeDescriptor*>(p)), 3 + 2 + 1);
  const uInt8 empty[] = {6, 0, 0x50, 0, 0, 0};
  const uInt8 negative[] = {6, 0, 0x50, 0, 0xFE, 0xFF};
  EXPECT_EQ(AttrCountFromType(reinterpret_cast<const TypeDescriptor*>(empty)), 0);
  EXPECT_EQ(AttrCountFromType(reinterpret_cast<const TypeDescriptor*>(negative)), -2);
}

// Spy handlers in place of every level's, recording (level, rebased index).
std::vector<std::pair<int32, int32>> gServed;
template <AttrLevel L> uInt32 SpyHandler(ObjHeap, ObjID, ObjAttrRequest* req) {
  gServed.emplace_back(int32(L), int32(req->index));
  return 0;
}
template <int32... L> struct SpyAll {
  AttrHandler old[kAttrLevelCount];
  explicit SpyAll(std::integer_sequence<int32, L...>) {
    ((old[L] = SetAttrHandlerSeam(AttrLevel(L), SpyHandler<AttrLevel(L)>)), ...);
    gServed.clear();
  }
  ~SpyAll() { ((void)SetAttrHandlerSeam(AttrLevel(L), nullptr), ...); }
};
template <int32... L> SpyAll(std::integer_sequence<int32, L...>) -> SpyAll<L...>;

TEST(AttrLevelWalk, EveryClassCountsThroughItsLevels) {
  SpyAll spies(std::make_integer_sequence<int32, kAttrLevelCount>{});
  struct Span {
    AttrLevel level;
    int32 count;
  };
  static const struct Case {
    int32 cls;
    int16 graphKind;
    int32 total;
    std::vector<Span> levels;
  } kCases[] = {
      {kClassDataDisplayObject, 0, 10, {{kAttrLevelDDO, 10}}},
      {kClassCluster, 0, 10, {{kAttrLevelDDO, 10}}},
      {kClassBoolean, 0, 15, {{kAttrLevelDDO, 10}, {kAttrLevelBoolean, 5}}},
      {kClassNumeric, 0, 17, {{kAttrLevelDDO, 10}, {kAttrLevelNumeric, 7}}},
      {kClassRing, 0, 23, {{kAttrLevelDDO, 10}, {kAttrLevelRing, 13}}},
      {kClassColorBox, 0, 13, {{kAttrLevelDDO, 10}, {kAttrLevelColorBox, 3}}},
      {kClassColorRamp, 0, 37, {{kAttrLevelDDO, 10}, {kAttrLevelColorRamp, 27}}},
      {kClassSlide, 0, 31, {{kAttrLevelDDO, 10}, {kAttrLevelSlide, 19}, {kAttrLevelSlideOnly, 2}}},
      {kClassKnob, 0, 29, {{kAttrLevelDDO, 10}, {kAttrLevelSlide, 19}}},
      {kClassString, 0, 22, {{kAttrLevelDDO, 10}, {kAttrLevelString, 12}}},
      {kClassPath, 0, 20, {{kAttrLevelDDO, 10}, {kAttrLevelPath, 10}}},
      {kClassArray, 0, 16, {{kAttrLevelDDO, 10}, {kAttrLevelArray, 6}}},
      {kClassPicture, 0, 23, {{kAttrLevelDDO, 10}, {kAttrLevelPicture, 13}}},
      {kClassTable, 0, 40, {{kAttrLevelDDO, 10}, {kAttrLevelTable, 30}}},
      {kClassListbox, 0, 21, {{kAttrLevelDDO, 10}, {kAttrLevelListbox, 11}}},
      {kClassGraphChart, 105, 79, {{kAttrLevelDDO, 10}, {kAttrLevelIChart, 69}}},
      {kClassGraphChart, 150, 69, {{kAttrLevelDDO, 10}, {kAttrLevelChart, 59}}},
      {kClassGraphChart, 3, 93, {{kAttrLevelDDO, 10}, {kAttrLevelIGraph, 67}, {kAttrLevelCursor, 16}}},
      {kClassGraphChart, 1, 82, {{kAttrLevelDDO, 10}, {kAttrLevelGraph, 56}, {kAttrLevelCursor, 16}}},
      {kClassGraphChart, 200, 66, {{kAttrLevelDDO, 10}, {kAttrLevelGraph, 56}}},
  };
  PanelBuilder b;
  for (const Case& c : kCases) {
    ObjID obj = b.AddControl(c.cls, R(10, 10, 30, 60));
    ASSERT_NE(obj, 0u);
    if (c.cls == kClassGraphChart) PanelObj<GraphObject>(b.heap(), obj)->kind = c.graphKind;
    std::vector<std::pair<int32, int32>> want;
    for (const Span& s : c.levels)
      for (int32 i = 0; i < s.count; ++i) want.emplace_back(s.level, i);
    ASSERT_EQ(int32(want.size()), c.total) << "class " << c.cls;
    gServed.clear();
    for (int32 i = 0; i < c.total; ++i) {
      ObjAttrRequest req{};
      req.index = i;
      EXPECT_EQ(OAttr(b.heap(), obj, &req, 1), 0);
      EXPECT_EQ(req.index, -1) << "class " << c.cls << " index " << i;
    }
    EXPECT_EQ(gServed, want) << "class " << c.cls << " kind " << c.graphKind;
    // Past the total and negative: every level rebases, nobody serves.
    gServed.clear();
    for (int32 i : {c.total, c.total + 5, -1}) {
      ObjAttrRequest req{};
      req.index = i;
      EXPECT_EQ(OAttr(b.heap(), obj, &req, 1), 0);
    }
    EXPECT_TRUE(gServed.empty()) << "class " << c.cls;
    // Op 0 answers 0 and leaves the index.
    ObjAttrRequest req{};
    req.index = c.total - 1;
    EXPECT_EQ(OAttr(b.heap(), obj, &req, 0), 0);
    EXPECT_EQ(req.index, c.total - 1);
    EXPECT_TRUE(gServed.empty());
  }
}

// Handler replies are ORed through the levels and come back from the class's method.
uInt32 Answer30080(ObjHeap, ObjID, ObjAttrRequest*) { return 0x30080; }
TEST(AttrLevelWalk, ReplyOfTheServingLevel) {
  AttrHandler old = SetAttrHandlerSeam(kAttrLevelSlideOnly, Answer30080);
  PanelBuilder b;
  ObjID slide = Control(b, kClassSlide, R(0, 0, 100, 20));
  ObjAttrRequest req{};
  req.index = 30;
  EXPECT_EQ(uInt32(OAttr(b.heap(), slide, &req, 1)), 0x30080u);
  (void)SetAttrHandlerSeam(kAttrLevelSlideOnly, old);
}

struct PathScope {
  ObjPathFrame* previous = PushObjectPath();
  ~PathScope() { gObjPathTop = previous; }
};

bool SameFrame(const ObjPathFrame& f, ObjID obj, ResType kind, uInt32 state, uInt32 index) {
  return f.object == obj && f.kind == kind && f.state == state && f.index == index;
}

TEST(GetPanelObjRef, ControlInAClusterInAnArray) {
  PanelBuilder b;
  ObjHeap h = b.heap();
  ObjID before = b.AddDecoration(kClassLabel, R(0, 0, 10, 10));
  ObjID array = Control(b, kClassArray, R(10, 10, 200, 200));
  ObjID after = b.AddDecoration(kClassLabel, R(0, 0, 10, 10));
  (void)before;
  (void)after;
  ObjID cluster = b.NewObject(kClassCluster, R(20, 20, 100, 100));
  ObjHdr(h, cluster)->owner = array;
  PanelObj<ArrayObject>(h, array)->element = cluster;
  PanelObj<ArrayObject>(h, array)->elemRow = 2;
  PanelObj<ArrayObject>(h, array)->elemCol = 1;
  ObjHdr(h, cluster)->flags |= kObjGreyed;
  ObjID other = b.NewObject(kClassBoolean, R(30, 30, 40, 40));
  ObjID num = b.NewObject(kClassNumeric, R(50, 30, 60, 80));
  ObjHdr(h, other)->owner = cluster;
  ObjHdr(h, num)->owner = cluster;
  ObjID items = b.NewList({other, num});
  PanelObj<ClusterObject>(h, cluster)->items = items;
  ObjID fpItems = PanelObj<ClusterObject>(h, b.top())->items;
  int32 dcoPos = OListFind(h, fpItems, b.ControllerOf(array));
  ASSERT_GE(dcoPos, 1);  // the decorations added later lie in front

  PathScope scope;
  uInt32 hidden = 99, greyed = 99;
  ASSERT_EQ(GetPanelObjRef(h, num, &hidden, &greyed), 1);
  const ObjPathFrame* f = gObjPathTop;
  EXPECT_TRUE(SameFrame(f[0], b.top(), kKindFrontPanel, kPathToItem, uInt32(dcoPos)));
  EXPECT_TRUE(SameFrame(f[1], b.ControllerOf(array), kKindController, kPathToPart, 0));
  EXPECT_TRUE(SameFrame(f[2], array, kKindDDO, kPathToTabEntry, 2u | 1u << 16));
  EXPECT_TRUE(SameFrame(f[3], cluster, kKindDDO, kPathToItem, 1));
  EXPECT_TRUE(SameFrame(f[4], num, kKindDDO, kPathEnd, 0));
  EXPECT_EQ(f[5].kind, 0u);
  EXPECT_EQ(hidden, 0u);
  EXPECT_NE(greyed, 0u);  // the cluster is greyed

  // A part: its owner's frame names its place in the parts list; a legend (part 32) has kind -1.
  ObjID numCtl = Control(b, kClassNumeric, R(100, 100, 120, 160));
  (void)b.AddPart(numCtl, kClassLabel, kPartLabel, 0, R(90, 100, 100, 160));
  ObjID legend = b.AddPart(numCtl, kClassLabel, kPartLegend, 0, R(120, 100, 130, 160));
  ASSERT_EQ(GetPanelObjRef(h, legend, nullptr, nullptr), 1);
  EXPECT_TRUE(SameFrame(f[2], numCtl, kKindDDO, kPathToPart, 1));
  EXPECT_TRUE(SameFrame(f[3], legend, ResType(0xFFFFFFFF), kPathEnd, 0));
  EXPECT_EQ(f[4].kind, 0u);

  // Objects of other kinds get no path.
  ObjID list = b.NewList({});
  EXPECT_EQ(GetPanelObjRef(h, list, &hidden, &greyed), 0);
}

TEST(SameObjRefPath, AgainstTheSavedKeyFocusPath) {
  PanelBuilder b;
  ObjHeap h = b.heap();
  ObjID a = Control(b, kClassNumeric, R(0, 0, 20, 50));
  ObjID c = Control(b, kClassNumeric, R(30, 0, 50, 50));
  Handle saved = AZNewHandleClear(kKeyFocusPathSize);
  ASSERT_NE(saved, nullptr);
  PathScope scope;
  ASSERT_EQ(GetPanelObjRef(h, a, nullptr, nullptr), 1);
  std::memcpy(*saved, gObjPathTop, 4 * sizeof(ObjPathFrame));
  HeapRoot(h)->keyFocusPath = saved;

  EXPECT_EQ(SameObjRefPath(h, gObjPathTop), 0) << "no key-focus object";
  HeapRoot(h)->keyFocus = a;
  EXPECT_EQ(SameObjRefPath(h, gObjPathTop), 1);
  ASSERT_EQ(GetPanelObjRef(h, c, nullptr, nullptr), 1);
  EXPECT_EQ(SameObjRefPath(h, gObjPathTop), 0);
  // A path that goes on past the saved one's end.
  ASSERT_EQ(GetPanelObjRef(h, a, nullptr, nullptr), 1);
  ObjPathFrame longer[5];
  std::memcpy(longer, gObjPathTop, 3 * sizeof(ObjPathFrame));
  longer[2].state = kPathToPart;
  longer[3] = ObjPathFrame{a, kKindDDO, kPathEnd, 0};
  longer[4] = ObjPathFrame{};
  reinterpret_cast<ObjPathFrame*>(*saved)[2].state = kPathToPart;
  reinterpret_cast<ObjPathFrame*>(*saved)[3] = ObjPathFrame{};
  EXPECT_EQ(SameObjRefPath(h, longer), 0);

  HeapRoot(h)->keyFocusPath = nullptr;
  HeapRoot(h)->keyFocus = 0;
  AZDisposeHandle(saved);
}

// ---- Requests through the entry ----

// A block of caller descriptors, each at a known offset.
struct TypeBlock {
  Handle h = nullptr;
  std::vector<int32> at;
  explicit TypeBlock(const std::vector<std::vector<uInt8>>& descs) {
    std::vector<uInt8> all;
    for (const auto& d : descs) {
      at.push_back(int32(all.size()));
      all.insert(all.end(), d.begin(), d.end());
    }
    h = AZNewHandleClear(int32(all.size()));
    std::memcpy(*h, all.data(), all.size());
  }
  ~TypeBlock() { AZDisposeHandle(h); }
};
std::vector<uInt8> Num(uInt8 code) { return {4, 0, code, 0}; }
enum Desc { kBool, kI8, kU16, kI32, kDbl, kExt, kPairU32, kPairI16Dbl, kOneI32, kString, kDescCount };
std::vector<std::vector<uInt8>> StdDescs() {
  return {
      Num(kTDBoolean),
      Num(kTDI8),
      Num(kTDU16),
      Num(kTDI32),
      Num(kTDDbl),
      Num(kTDExt),
      {14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDU32, 0, 4, 0, kTDU32, 0},
      {14, 0, kTDCluster, 0, 2, 0, 4, 0, kTDI16, 0, 4, 0, kTDDbl, 0},
      {10, 0, kTDCluster, 0, 1, 0, 4, 0, kTDI32, 0},
      {8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF},
  };
}

// Writes a number of the given code from a double, reads one back as a double.
void PutAs(uInt8 code, double v, uInt8* buf) { NumConvert(kTDDbl, &v, code, buf); }
double GetAs(uInt8 code, const uInt8* buf) {
  double d;
  NumConvert(code, buf, kTDDbl, &d);
  return d;
}

TEST(DDOAttr, VisibleDisabledInEveryCallerType) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassNumeric, R(10, 10, 30, 60));
  auto flags = [&] { return ObjHdr(b.heap(), ctl)->flags; };
  auto access = [&](Desc d, int32 get, int32 index, uInt8* data) {
    CtlAttrAccess(b.heap(), ctl, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  };

  // Visible: a write equal to the state changes nothing; FALSE hides, TRUE shows again.
  uInt8 buf[16] = {};
  uInt16 t = 0x8000, f = 0;
  std::memcpy(buf, &t, 2);
  access(kBool, 0, 0, buf);
  EXPECT_EQ(flags() & kObjHidden, 0u);
  std::memcpy(buf, &f, 2);
  access(kBool, 0, 0, buf);
  EXPECT_NE(flags() & kObjHidden, 0u);
  std::memset(buf, 0xAA, sizeof buf);
  access(kBool, 1, 0, buf);
  EXPECT_EQ(buf[0] | buf[1] << 8, 0);
  EXPECT_EQ(buf[2], 0xAA) << "a Boolean read writes two bytes";
  std::memcpy(buf, &t, 2);
  access(kBool, 0, 0, buf);
  EXPECT_EQ(flags() & kObjHidden, 0u);

  // Disabled through every caller type: 2, 1, 0 and the values taken as the current state.
  // clang-format off
  static constexpr struct { double value; uInt32 want; } kSteps[] = {
      {2, kObjGreyed | kObjDisabled}, {5, kObjGreyed | kObjDisabled}, {1, kObjDisabled},
      {-1, kObjDisabled},             {0, 0},                           {3, 0},
  };
  // clang-format on
  for (Desc d : {kI8, kU16, kI32, kDbl, kExt}) {
    uInt8 code = StdDescs()[d][2];
    for (const auto& s : kSteps) {
      if (s.value < 0 && code == kTDU16) continue;  // no negative u16
      std::memset(buf, 0, sizeof buf);
      PutAs(code, s.value, buf);
      access(d, 0, 1, buf);
      EXPECT_EQ(flags() & (kObjGreyed | kObjDisabled), s.want) << "code " << int(code) << " value " << s.value;
      std::memset(buf, 0, sizeof buf);
      access(d, 1, 1, buf);
      EXPECT_EQ(GetAs(code, buf), s.want == 0 ? 0 : (s.want & kObjGreyed) ? 2 : 1);
    }
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

TEST(DDOAttr, PositionClampedAndSizeReadOnly) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassNumeric, R(10, 20, 30, 70));
  auto bounds = [&] { return ObjHdr(b.heap(), ctl)->bounds; };
  auto access = [&](Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(b.heap(), ctl, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  };
  uInt32 pair[2] = {uInt32(20000), uInt32(-20000)};
  access(kPairU32, 0, 4, pair);
  EXPECT_EQ(bounds().left, 16000);
  EXPECT_EQ(bounds().top, -16000);
  EXPECT_EQ(bounds().right - bounds().left, 50);
  EXPECT_EQ(bounds().bottom - bounds().top, 20);

  // Position.left from a double, Position.top from an i8.
  uInt8 buf[16] = {};
  PutAs(kTDDbl, 30, buf);
  access(kDbl, 0, 5, buf);
  PutAs(kTDI8, -5, buf);
  access(kI8, 0, 6, buf);
  EXPECT_EQ(bounds().left, 30);
  EXPECT_EQ(bounds().top, -5);

  // A negative top reads through u32: as its two's complement in a wider caller type.
  access(kDbl, 1, 6, buf);
  EXPECT_EQ(GetAs(kTDDbl, buf), 4294967291.0);
  // A cluster of other member types: {i16 left, double top}.
  uInt8 mixed[10] = {};
  access(kPairI16Dbl, 1, 4, mixed);
  int16 left;
  std::memcpy(&left, mixed, 2);
  EXPECT_EQ(left, 30);
  EXPECT_EQ(GetAs(kTDDbl, mixed + 2), 4294967291.0);

  // Size reads width and height; a write changes nothing.
  uInt32 size[2] = {};
  access(kPairU32, 1, 7, size);
  EXPECT_EQ(size[0], 50u);
  EXPECT_EQ(size[1], 20u);
  size[0] = 5;
  size[1] = 5;
  access(kPairU32, 0, 7, size);
  PutAs(kTDI32, 9, buf);
  access(kI32, 0, 8, buf);
  EXPECT_EQ(bounds().right - bounds().left, 50);
  EXPECT_EQ(bounds().bottom - bounds().top, 20);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// Requests that compiled code may get wrong: nothing changes and nothing is reported.
TEST(CtlAttrAccess, BadRequestsRefused) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassNumeric, R(10, 20, 30, 70));
  ObjHeap typeHeap = ObjHeapNew(kTypeHeapExtra, kObjHeapTypes, kTypeHeapRootSize, kTypeHeapRootClass);
  ASSERT_NE(typeHeap, nullptr);
  uInt16 hide = 0;
  uInt32 pos[2] = {100, 100};
  static const struct Case {
    const char* what;
    int which;
    int32 index;
    Desc desc;
    int32 offsetDelta;
  } kCases[] = {
      {"heap 0", 0, 0, kBool, 0},
      {"a type heap", 1, 0, kBool, 0},
      {"an ObjID past the heap", 2, 0, kBool, 0},
      {"a type offset past its block", 0 + 3, 0, kBool, 100000},
      {"a negative type offset", 3, 0, kBool, -100000},
      {"a descriptor running past its block", 4, 0, kString, 0},
      {"a string for Visible", 3, 0, kString, 0},
      {"a one-member cluster for Position", 3, 4, kOneI32, 0},
      {"a Boolean for Position", 3, 4, kBool, 0},
  };
  TypeBlock shortBlock({{8, 0, kTDString, 0}});  // size word says 8, block holds 4
  for (const Case& c : kCases) {
    ObjHeap heap = c.which == 0 ? nullptr : c.which == 1 ? typeHeap : b.heap();
    ObjID obj = c.which == 2 ? ObjID(ObjHeapHdr(b.heap())->end + 64) : ctl;
    Handle block = c.which == 4 ? shortBlock.h : types.h;
    int32 off = c.which == 4 ? 0 : types.at[c.desc] + c.offsetDelta;
    void* data = c.index == 4 ? static_cast<void*>(pos) : static_cast<void*>(&hide);
    CtlAttrAccess(heap, obj, block, off, 0, 1, c.index, reinterpret_cast<Ptr>(data));
    EXPECT_EQ(ObjHdr(b.heap(), ctl)->flags & kObjHidden, 0u) << c.what;
    EXPECT_EQ(ObjHdr(b.heap(), ctl)->bounds.left, 20) << c.what;
    EXPECT_EQ(ObjHdr(b.heap(), ctl)->bounds.top, 10) << c.what;
  }
  EXPECT_TRUE(testkit::Alerts().empty());
  ObjHeapDispose(typeHeap);
}

// The request travels the command walk from the Front Panel down: through a controller, an
// array's element, a cluster's item list and a reference number's inner object; a legend
// (kind -1) and a label get the command and serve nothing.
std::vector<ObjID> gServedObjects;
uInt32 RecordServedObject(ObjHeap, ObjID id, ObjAttrRequest*) {
  gServedObjects.push_back(id);
  return 0;
}
TEST(CtlAttrAccess, TravelsTheCommandWalkThroughOwners) {
  testkit::ZoneBalance zones;
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjHeap h = b.heap();
  ObjID array = Control(b, kClassArray, R(10, 10, 200, 200));
  ObjID cluster = b.NewObject(kClassCluster, R(20, 20, 100, 100));
  ObjHdr(h, cluster)->owner = array;
  PanelObj<ArrayObject>(h, array)->element = cluster;
  ObjID inCluster = b.NewObject(kClassBoolean, R(30, 30, 40, 40));
  ObjID refnum = b.NewObject(kClassRefNum, R(50, 30, 60, 80));
  ObjHdr(h, inCluster)->owner = cluster;
  ObjHdr(h, refnum)->owner = cluster;
  PanelObj<ClusterObject>(h, cluster)->items = b.NewList({inCluster, refnum});
  ObjID inner = b.NewObject(kClassDataDisplayObject, R(52, 32, 58, 78));
  ObjHdr(h, inner)->owner = refnum;
  PanelObj<RefNumObject>(h, refnum)->inner = inner;
  ObjID num = Control(b, kClassNumeric, R(100, 100, 120, 160));
  ObjID label = b.AddPart(num, kClassLabel, kPartLabel, 0, R(90, 100, 100, 160));
  ObjID legend = b.AddPart(num, kClassLabel, kPartLegend, 0, R(120, 100, 130, 160));

  AttrHandler old = SetAttrHandlerSeam(kAttrLevelDDO, RecordServedObject);
  uInt16 v = 0;
  for (ObjID target : {inCluster, refnum, inner, cluster, array, num, label, legend}) {
    gServedObjects.clear();
    CtlAttrAccess(h, target, types.h, types.at[kBool], 1, 1, 0, reinterpret_cast<Ptr>(&v));
    const std::vector<ObjID> want =
        target == label || target == legend ? std::vector<ObjID>{} : std::vector<ObjID>{target};
    EXPECT_EQ(gServedObjects, want) << "target " << target;
  }
  (void)SetAttrHandlerSeam(kAttrLevelDDO, old);
  // Through the real handler: the Boolean in the cluster in the array is hidden.
  CtlAttrAccess(h, inCluster, types.h, types.at[kBool], 0, 1, 0, reinterpret_cast<Ptr>(&v));
  EXPECT_NE(ObjHdr(h, inCluster)->flags & kObjHidden, 0u);
  EXPECT_TRUE(gObjPathTop == nullptr || gObjPathTop->kind == 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// The pending flag: a redrawing request made with update-now 0 leaves it set, so the next
// request's handler sees 0 although its caller passed 1; that request clears it.
std::vector<int32> gSeenUpdateNow;
uInt32 RecordUpdateNow(ObjHeap, ObjID, ObjAttrRequest* req) {
  gSeenUpdateNow.push_back(req->updateNow);
  return 0x30000;
}
TEST(CtlAttrAccess, PendingUpdateSequence) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassNumeric, R(10, 20, 30, 70));
  // Only a panel with a window defers.
  HeapRoot(b.heap())->window = reinterpret_cast<WindowRef>(WRootWindow());
  AttrHandler old = SetAttrHandlerSeam(kAttrLevelNumeric, RecordUpdateNow);
  gSeenUpdateNow.clear();
  uInt8 buf[16] = {};
  CtlAttrAccess(b.heap(), ctl, types.h, types.at[kI32], 0, 0, 10, reinterpret_cast<Ptr>(buf));
  EXPECT_EQ(AttrUpdatePending(), 1);
  CtlAttrAccess(b.heap(), ctl, types.h, types.at[kI32], 0, 1, 10, reinterpret_cast<Ptr>(buf));
  EXPECT_EQ(AttrUpdatePending(), 0);
  CtlAttrAccess(b.heap(), ctl, types.h, types.at[kI32], 0, 1, 10, reinterpret_cast<Ptr>(buf));
  EXPECT_EQ(gSeenUpdateNow, (std::vector<int32>{0, 0, 1}));
  (void)SetAttrHandlerSeam(kAttrLevelNumeric, old);
  HeapRoot(b.heap())->window = nullptr;
  // The path stack is back where it was.
  EXPECT_EQ(gObjPathTop == nullptr || gObjPathTop->kind == 0, true);
}

// A handler that answers a forbidden bit is reported with its debug line.
uInt32 AnswerForbidden(ObjHeap, ObjID, ObjAttrRequest*) { return 0x8000; }
TEST(CtlAttrAccess, ForbiddenReplyReported) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassBoolean, R(10, 20, 30, 70));
  AttrHandler old = SetAttrHandlerSeam(kAttrLevelBoolean, AnswerForbidden);
  uInt8 buf[16] = {};
  {
    testkit::DebugCapture capture;
    CtlAttrAccess(b.heap(), ctl, types.h, types.at[kI32], 0, 1, 10, reinterpret_cast<Ptr>(buf));
    bool found = false;
    for (const auto& l : capture.Lines()) found |= l.find("bad return val for") != std::string::npos;
    EXPECT_TRUE(found);
  }
  EXPECT_FALSE(testkit::Alerts().empty());
  testkit::ClearAlerts();
  (void)SetAttrHandlerSeam(kAttrLevelBoolean, old);
}

}  // namespace

namespace {

TEST(FormatCodes, SplitJoinAndFit) {
  // clang-format off
  static constexpr struct { int32 code, kind, precision; } kCodes[] = {
      {-64, 0, 64}, {0, 0, 0}, {-3, 0, 3}, {1, 1, 0}, {63, 1, 62}, {100, 2, 0}, {162, 2, 62}, {68, 3, 0},
      {67, 4, 0},   {66, 5, 0}, {200, 6, 0}, {299, 6, 99}, {1214, 7, 2},
  };
  // clang-format on
  for (const auto& c : kCodes) {
    uInt16 k = 99, p = 99, code = uInt16(c.code);
    ASSERT_EQ(FormatCodeToKind(c.code, &k, &p), 1) << c.code;
    EXPECT_EQ(k, c.kind) << c.code;
    EXPECT_EQ(p, c.precision) << c.code;
    ASSERT_EQ(FormatKindToCode(&code, int16(k), int16(p)), 1) << c.code;
    EXPECT_EQ(int16(code), c.code);
  }
  EXPECT_FALSE(AttrFormatFitsType(kTDDbl, 66));
  EXPECT_FALSE(AttrFormatFitsType(kTDCSgl, 0x40));
  EXPECT_TRUE(AttrFormatFitsType(kTDI32, 66));
  EXPECT_TRUE(AttrFormatFitsType(kTDDbl, 0x45));
}

// A Numeric with a digital display (part 10, a label with a text record) and a part 15; its
// data type is not bound (the type check of a format is covered by FormatCodes).
struct NumericFixture {
  PanelBuilder b;
  TypeBlock types{StdDescs()};
  ObjID ctl = 0, display = 0, shared = 0;
  TextRecord text = nullptr;
  NumericFixture() {
    ctl = Control(b, kClassNumeric, R(10, 20, 30, 90));
    display = b.AddPart(ctl, kClassLabel, kPartTextDisplay, 0, R(12, 30, 28, 80));
    shared = b.AddPart(ctl, kClassCosmetic, kPartShared, 0, R(12, 22, 28, 28));
    Rect fr = R(12, 30, 28, 80);
    text = TNew(&fr, 0, reinterpret_cast<const uInt8*>("42"), 2, 0, 0x000000, 0xFFFFFF);
    PanelObj<LabelObject>(b.heap(), display)->text = text;
  }
  ~NumericFixture() {
    PanelObj<LabelObject>(b.heap(), display)->text = nullptr;
    TDispose(text);
  }
  void Access(Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(b.heap(), ctl, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  }
  int16 Format() const { return PanelObj<NumericObject>(b.heap(), ctl)->displayWord; }
};

TEST(NumericAttr, FormatTextWidthAndTextColorsInEveryCallerType) {
  {
    NumericFixture f;
    const uInt8 kCodes[] = {kTDI8, kTDU16, kTDI32, kTDDbl, kTDExt};
    const Desc kDescs[] = {kI8, kU16, kI32, kDbl, kExt};
    for (int i = 0; i < 5; ++i) {
      uInt8 code = kCodes[i];
      Desc d = kDescs[i];
      uInt8 buf[16] = {};
      // Format.kind 5 (hexadecimal) on an integer: taken; Format.precision 3 of decimal: code -3.
      PutAs(code, 5, buf);
      f.Access(d, 0, 12, buf);
      EXPECT_EQ(f.Format(), 66) << int(code);
      PutAs(code, 0, buf);
      f.Access(d, 0, 12, buf);
      PutAs(code, 3, buf);
      f.Access(d, 0, 13, buf);
      EXPECT_EQ(f.Format(), -3) << int(code);
      std::memset(buf, 0, sizeof buf);
      f.Access(d, 1, 13, buf);
      EXPECT_EQ(GetAs(code, buf), 3);
      // Text Width: clamped to 5..16000, height kept.
      PutAs(code, 3, buf);
      f.Access(d, 0, 10, buf);
      Rect r = ObjHdr(f.b.heap(), f.display)->bounds;
      EXPECT_EQ(r.right - r.left, 5) << int(code);
      EXPECT_EQ(r.bottom - r.top, 16);
      PutAs(code, 40, buf);
      f.Access(d, 0, 10, buf);
      std::memset(buf, 0, sizeof buf);
      f.Access(d, 1, 10, buf);
      EXPECT_EQ(GetAs(code, buf), 40) << int(code);
      PutAs(code, 0, buf);
      f.Access(d, 0, 12, buf);
      f.Access(d, 0, 13, buf);
    }
    // Size 20000 becomes 16000.
    uInt32 big = 20000;
    f.Access(kI32, 0, 10, &big);
    Rect r = ObjHdr(f.b.heap(), f.display)->bounds;
    EXPECT_EQ(r.right - r.left, 16000);

    // Text Colors: a transparent text colour is ignored, a transparent background taken.
    uInt32 colors[2] = {0x1000000, 0x1000000};
    f.Access(kPairU32, 0, 14, colors);
    uInt32 fore = 1, back = 1;
    TGetStyle(f.text, &fore, &back);
    EXPECT_EQ(fore, 0x000000u);
    EXPECT_EQ(back, 0x1000000u);
    EXPECT_EQ(PanelObj<CosmeticObject>(f.b.heap(), f.display)->background, 0x1000000u);
    double red = double(0xFF0000);
    f.Access(kDbl, 0, 15, &red);
    TGetStyle(f.text, &fore, &back);
    EXPECT_EQ(fore, 0xFF0000u);
    uInt32 out[2] = {};
    f.Access(kPairU32, 1, 14, out);
    EXPECT_EQ(out[0], 0xFF0000u);
    EXPECT_EQ(out[1], 0x1000000u);
  }
  {
    NumericFixture f;
    // A format cluster {i16 kind, double precision}: kind 1 (fixed), precision 2 -> code 3.
    uInt8 pair[10] = {};
    int16 k = 1;
    std::memcpy(pair, &k, 2);
    PutAs(kTDDbl, 2, pair + 2);
    f.Access(kPairI16Dbl, 0, 11, pair);
    EXPECT_EQ(f.Format(), 3);
  }
  EXPECT_TRUE(testkit::Alerts().empty());
}

// The format attribute joins and splits through the one format-code pair: a time-and-date kind
// takes its default flags and the 24-hour setting, a precision above 3 counts as 3, a stored code
// of no kind reads as fixed point with no digits.
TEST(NumericAttr, TimeFormatsAndCodesOfNoKindThroughTheFormatAttribute) {
  const uInt32 savedHour24 = gQXPrefs[kPrefHour24];
  gQXPrefs[kPrefHour24] = 1;
  NumericFixture f;
  uInt8 buf[16] = {};
  PutAs(kTDI32, 7, buf);
  f.Access(kI32, 0, 12, buf);
  EXPECT_EQ(f.Format(), 512 + 0x2BC);
  PutAs(kTDI32, 5, buf);
  f.Access(kI32, 0, 13, buf);
  EXPECT_EQ(f.Format(), 512 + 0x2BC + 3);
  std::memset(buf, 0, sizeof buf);
  f.Access(kI32, 1, 13, buf);
  EXPECT_EQ(GetAs(kTDI32, buf), 3);
  PanelObj<NumericObject>(f.b.heap(), f.ctl)->displayWord = 170;
  PutAs(kTDI32, 9, buf);
  f.Access(kI32, 1, 12, buf);
  EXPECT_EQ(GetAs(kTDI32, buf), 0);
  f.Access(kI32, 1, 13, buf);
  EXPECT_EQ(GetAs(kTDI32, buf), 0);
  gQXPrefs[kPrefHour24] = savedHour24;
  EXPECT_TRUE(testkit::Alerts().empty());
}

TEST(NumericFamilyAttr, SlidesRampsBoxes) {
  PanelBuilder b;
  TypeBlock types(StdDescs());
  auto access = [&](ObjID obj, Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(b.heap(), obj, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  };
  // A slide with one slider: Active Slider 1 or -1 changes nothing.
  ObjID slide = Control(b, kClassSlide, R(0, 0, 200, 40));
  ObjID needle = b.AddPart(slide, kClassCosmetic, kPartNeedle, 0, R(10, 10, 20, 20));
  ObjID fill = b.AddPart(slide, kClassCosmetic, kPartSlideFill, 0, R(10, 0, 20, 10));
  for (int32 n : {1, -1}) {
    access(slide, kI32, 0, 13, &n);
    EXPECT_EQ(PanelObj<SlideObject>(b.heap(), slide)->needleIndex, 0u);
  }
  // Slider Colors.foreground (index 15) reaches the active slider's part 23.
  int32 green = 0x00FF00;
  access(slide, kI32, 0, 15, &green);
  EXPECT_EQ(PanelObj<CosmeticObject>(b.heap(), needle)->foreground, 0x00FF00u);
  // Fill Mode 0 hides the fill and reads back 0; 7 is ignored; 3 shows it with bits 0x800000.
  double mode = 0;
  access(slide, kDbl, 0, 29, &mode);
  EXPECT_NE(ObjHdr(b.heap(), fill)->flags & kObjHidden, 0u);
  mode = 9;
  access(slide, kDbl, 1, 29, &mode);
  EXPECT_EQ(mode, 0);
  mode = 7;
  access(slide, kDbl, 0, 29, &mode);
  EXPECT_NE(ObjHdr(b.heap(), fill)->flags & kObjHidden, 0u);
  mode = 3;
  access(slide, kDbl, 0, 29, &mode);
  EXPECT_EQ(ObjHdr(b.heap(), fill)->flags & (kObjHidden | 0xC00000u), 0x800000u);
  // Fill Color sets both colours of the fill.
  uInt16 blue = 0xFF;
  access(slide, kU16, 0, 30, &blue);
  EXPECT_EQ(PanelObj<CosmeticObject>(b.heap(), fill)->foreground, 0xFFu);
  EXPECT_EQ(PanelObj<CosmeticObject>(b.heap(), fill)->background, 0xFFu);

  // A Knob has no index 29.
  ObjID knob = Control(b, kClassKnob, R(50, 0, 100, 50));
  ObjID kfill = b.AddPart(knob, kClassCosmetic, kPartSlideFill, 0, R(60, 0, 70, 10));
  mode = 0;
  access(knob, kDbl, 0, 29, &mode);
  EXPECT_EQ(ObjHdr(b.heap(), kfill)->flags & kObjHidden, 0u);

  // Colour box: Box Size sets part 41; Colour ramp: Digital Display Visible hides part 10.
  ObjID box = Control(b, kClassColorBox, R(100, 0, 140, 40));
  ObjID boxPart = b.AddPart(box, kClassCosmetic, kPartColor, 0, R(100, 0, 140, 40));
  uInt32 size[2] = {25, 3};
  access(box, kPairU32, 0, 10, size);
  Rect r = ObjHdr(b.heap(), boxPart)->bounds;
  EXPECT_EQ(r.right - r.left, 25);
  EXPECT_EQ(r.bottom - r.top, 5);
  ObjID ramp = Control(b, kClassColorRamp, R(150, 0, 250, 40));
  ObjID digits = b.AddPart(ramp, kClassCosmetic, kPartTextDisplay, 0, R(230, 0, 250, 40));
  uInt16 no = 0, out = 0xFFFF;
  access(ramp, kBool, 0, 20, &no);
  EXPECT_NE(ObjHdr(b.heap(), digits)->flags & kObjHidden, 0u);
  access(ramp, kBool, 1, 20, &out);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace

namespace {

// An array of strings as compiled code holds it (DZ handles).
Handle StringArray(const std::vector<std::string>& items) {
  Handle arr = DZNewHandleClear(int32(4 + 4 * items.size()));
  int32 n = int32(items.size());
  std::memcpy(*arr, &n, 4);
  for (int32 i = 0; i < n; ++i) {
    const std::string& t = items[size_t(i)];
    Handle e = DZNewHandle(int32(4 + t.size()));
    int32 len = int32(t.size());
    std::memcpy(*e, &len, 4);
    std::memcpy(*e + 4, t.data(), t.size());
    std::memcpy(*arr + 4 + 4 * i, &e, 4);
  }
  return arr;
}
std::vector<std::string> ArrayStrings(Handle arr) {
  std::vector<std::string> out;
  if (arr == nullptr) return out;
  int32 n;
  std::memcpy(&n, *arr, 4);
  for (int32 i = 0; i < n; ++i) {
    Handle e;
    std::memcpy(&e, *arr + 4 + 4 * i, 4);
    int32 len;
    std::memcpy(&len, *e, 4);
    out.emplace_back(reinterpret_cast<const char*>(*e + 4), size_t(len));
  }
  return out;
}
void FreeStringArray(Handle arr) {
  if (arr == nullptr) return;
  int32 n;
  std::memcpy(&n, *arr, 4);
  for (int32 i = 0; i < n; ++i) {
    Handle e;
    std::memcpy(&e, *arr + 4 + 4 * i, 4);
    DZDisposeHandle(e);
  }
  DZDisposeHandle(arr);
}
std::vector<std::string> ListStrings(Handle list) {
  std::vector<std::string> out;
  uInt32 n;
  std::memcpy(&n, *list, 4);
  for (uInt32 i = 0; i < n; ++i) {
    PStr s = StrListGet(list, int32(i));
    out.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
  }
  return out;
}

TEST(RingAttr, StringsReadAndWritten) {
  PanelBuilder b;
  ObjID ring = Control(b, kClassRing, R(0, 0, 20, 80));
  ObjID items = b.AddPart(ring, kClassMultiLabel, kPartItemTexts, 0, R(0, 0, 20, 70));
  Handle list = AZNewHandleClear(4);
  for (const char* t : {"a", "b", "c", "d", "e"}) {
    uInt8 p[8] = {uInt8(std::strlen(t))};
    std::memcpy(p + 1, t, p[0]);
    ASSERT_EQ(StrListInsert(list, p, 0x7FFF), kNoErr);
  }
  PanelObj<MultiLabelObject>(b.heap(), items)->itemTexts = list;
  ASSERT_EQ(ListStrings(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  TypeBlock types({{18, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
  auto access = [&](int32 get, Handle* slot) {
    CtlAttrAccess(b.heap(), ring, types.h, types.at[0], get, 1, 22, reinterpret_cast<Ptr>(slot));
  };

  // Read into an empty array, then into one that is longer than the list.
  Handle arr = nullptr;
  access(1, &arr);
  EXPECT_EQ(ArrayStrings(arr), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  FreeStringArray(arr);
  arr = StringArray({"x", "y", "z", "w", "v", "u", "t"});
  access(1, &arr);
  EXPECT_EQ(ArrayStrings(arr), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  FreeStringArray(arr);

  // Three strings over five items leave three; more strings append; an empty array one empty item.
  arr = StringArray({"a", "B", "c"});
  access(0, &arr);
  EXPECT_EQ(ListStrings(list), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_NE(ObjHdr(b.heap(), items)->flags & 0x80000, 0u);
  FreeStringArray(arr);
  arr = StringArray({"a", "B", "c", std::string(300, 'q')});
  access(0, &arr);
  EXPECT_EQ(ListStrings(list), (std::vector<std::string>{"a", "B", "c", std::string(255, 'q')}));
  FreeStringArray(arr);
  arr = StringArray({});
  access(0, &arr);
  EXPECT_EQ(ListStrings(list), (std::vector<std::string>{""}));
  FreeStringArray(arr);
  // A string where the array belongs is refused.
  TypeBlock str({{8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
  Handle one = StringArray({"zz"});
  CtlAttrAccess(b.heap(), ring, str.h, 0, 0, 1, 22, reinterpret_cast<Ptr>(&one));
  EXPECT_EQ(ListStrings(list), (std::vector<std::string>{""}));
  FreeStringArray(one);

  PanelObj<MultiLabelObject>(b.heap(), items)->itemTexts = nullptr;
  AZDisposeHandle(list);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// Boolean Text (index 13) over the four state strings and Colors (index 14) over the button's
// states, as rows of given values and the states afterwards.
TEST(BoolAttr, TextAndColorsOverTheStates) {
  testkit::ZoneBalance zones;
  PanelBuilder b;
  ObjHeap h = b.heap();
  ObjID boolean = Control(b, kClassBoolean, R(0, 0, 20, 80));
  ObjID texts = b.AddPart(boolean, kClassMultiLabel, kPartBoolean2, 0, R(0, 0, 20, 70));
  Rect fr = R(0, 0, 20, 70);
  TextRecord rec = TNew(&fr, 0, reinterpret_cast<const uInt8*>("Off"), 3, 0, 0x000000, 0xFFFFFF);
  PanelObj<LabelObject>(h, texts)->text = rec;
  Handle list = AZNewHandleClear(4);
  for (const char* t : {"Off", "On", "Off", "On"}) {
    uInt8 p[8] = {uInt8(std::strlen(t))};
    std::memcpy(p + 1, t, p[0]);
    ASSERT_EQ(StrListInsert(list, p, 0x7FFF), kNoErr);
  }
  PanelObj<MultiLabelObject>(h, texts)->itemTexts = list;
  TypeBlock types({{18, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0, kTDString, 0, 0xFF, 0xFF, 0xFF, 0xFF},
                   {24,         0, kTDArray, 0, 1, 0, 0xFF,   0xFF, 0xFF, 0xFF, 14,     0,
                    kTDCluster, 0, 2,        0, 4, 0, kTDU32, 0,    4,    0,    kTDU32, 0}});
  static const struct TextRow {
    std::vector<std::string> given, after;
  } kTexts[] = {
      {{"A"}, {"A", "A", "A", "A"}},
      {{"no", "yes"}, {"no", "yes", "no", "yes"}},
      {{"1", "2", "3", "4", "5"}, {"1", "2", "3", "4"}},
      {{"x", "y", "z"}, {"x", "y", "z", "4"}},
      {{}, {"x", "y", "z", "4"}},
  };
  for (const TextRow& row : kTexts) {
    Handle arr = StringArray(row.given);
    CtlAttrAccess(h, boolean, types.h, types.at[0], 0, 1, 13, reinterpret_cast<Ptr>(&arr));
    EXPECT_EQ(ListStrings(list), row.after) << row.given.size() << " strings";
    FreeStringArray(arr);
    arr = nullptr;
    CtlAttrAccess(h, boolean, types.h, types.at[0], 1, 1, 13, reinterpret_cast<Ptr>(&arr));
    EXPECT_EQ(ArrayStrings(arr), row.after);
    FreeStringArray(arr);
  }

  // Colors on a four-state button showing state 1.
  const int32 size = int32(offsetof(BigMultiCosmeticObject, items) + 4 * sizeof(BigMultiItem));
  ObjID button = b.NewObject(kClassBigMultiCosmetic, R(0, 0, 20, 70), size);
  ObjHdr(h, button)->owner = boolean;
  ObjHdr(h, button)->partId = kPartBoolean1;
  ObjID parts = PanelObj<DataDisplayObject>(h, boolean)->parts;
  ASSERT_EQ(OListInsert(h, &parts, button, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(h, boolean)->parts = parts;
  auto* m = PanelObj<BigMultiCosmeticObject>(h, button);
  m->count = 4;
  m->current = 1;
  auto states = [&] {
    std::vector<std::pair<uInt32, uInt32>> v;
    const auto* mm = PanelObj<BigMultiCosmeticObject>(h, button);
    for (int k = 0; k < 4; ++k) v.emplace_back(mm->items[k].foreground, mm->items[k].background);
    return v;
  };
  auto pairs = [](std::vector<std::pair<uInt32, uInt32>> ps) {
    Handle a = DZNewHandleClear(int32(4 + 8 * ps.size()));
    const int32 n = int32(ps.size());
    std::memcpy(*a, &n, 4);
    for (size_t k = 0; k < ps.size(); ++k) {
      std::memcpy(*a + 4 + 8 * k, &ps[k].first, 4);
      std::memcpy(*a + 8 + 8 * k, &ps[k].second, 4);
    }
    return a;
  };
  using P = std::vector<std::pair<uInt32, uInt32>>;
  static const struct ColorRow {
    P given, after;
    bool marks;  // transparency is involved: the panel is marked
  } kColors[] = {
      {{{1, 2}}, {{1, 2}, {1, 2}, {1, 2}, {1, 2}}, false},
      {{{3, 4}, {5, 6}}, {{3, 4}, {5, 6}, {3, 4}, {5, 6}}, false},
      // A pair above 0x1000000 is skipped; transparent itself is taken.
      {{{7, 8}, {0x1000001, 9}, {10, 0x1000000}}, {{7, 8}, {5, 6}, {10, 0x1000000}, {5, 6}}, true},
      {{{7, 8}, {5, 6}, {10, 0x1000000}}, {{7, 8}, {5, 6}, {10, 0x1000000}, {5, 6}}, false},  // nothing new
  };
  for (const ColorRow& row : kColors) {
    Handle a = pairs(row.given);
    ObjHdr(h, b.top())->flags &= ~kFPMarksStale2;
    CtlAttrAccess(h, boolean, types.h, types.at[1], 0, 1, 14, reinterpret_cast<Ptr>(&a));
    EXPECT_EQ(states(), row.after) << row.given.size() << " pairs";
    EXPECT_EQ(PanelObj<BigMultiCosmeticObject>(h, button)->cosm.foreground, row.after[1].first);
    EXPECT_EQ((ObjHdr(h, b.top())->flags & kFPMarksStale2) != 0, row.marks) << row.given.size() << " pairs";
    DZDisposeHandle(a);
  }
  Handle read = nullptr;
  CtlAttrAccess(h, boolean, types.h, types.at[1], 1, 1, 14, reinterpret_cast<Ptr>(&read));
  ASSERT_NE(read, nullptr);
  int32 n = 0;
  std::memcpy(&n, *read, 4);
  ASSERT_EQ(n, 4);
  uInt32 third[2];
  std::memcpy(third, *read + 4 + 16, 8);
  EXPECT_EQ(third[0], 10u);
  EXPECT_EQ(third[1], 0x1000000u);
  DZDisposeHandle(read);

  PanelObj<MultiLabelObject>(h, texts)->itemTexts = nullptr;
  AZDisposeHandle(list);
  PanelObj<LabelObject>(h, texts)->text = nullptr;
  TDispose(rec);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// The array level's handler on a VI's panel (the array's own type gives its dimensions): the
// one-dimension rule and whole cells for the shown counts, the index lists of the data space,
// and an array without its data-space item.
TEST(ArrayAttr, ShownCellsAndIndexLists) {
  testkit::ZoneBalance zones;
  TypeBlock types({Num(kTDU32), Num(kTDBoolean), {14, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDU32, 0}});
  panelkit::VIPanel vp;
  ObjHeap h = vp.heap();
  auto newObject = [&](int32 cls, ObjID owner, int16 partId, Rect bounds) {
    ObjID o = ObjNew(h, int32(gObjClassTable[cls]->instanceSize), cls);
    PanelObjHeader* hd = ObjHdr(h, o);
    hd->owner = owner;
    hd->partId = partId;
    hd->bounds = bounds;
    if (owner != 0 && partId != 0) {
      ObjID parts = PanelObj<DataDisplayObject>(h, owner)->parts;
      EXPECT_EQ(OListInsert(h, &parts, o, kOListAppend), kNoErr);
      PanelObj<DataDisplayObject>(h, owner)->parts = parts;
    }
    return o;
  };
  auto arrayOf = [&](int16 dims, int16 rows) {
    ObjID a = newObject(kClassArray, 0, 0, R(10, 10, int16(10 + 10 * rows), 40));
    ObjID parts = ObjNew(h, 4, kClassList);
    std::memset(ObjAddr(h, parts), 0, 4);
    PanelObj<DataDisplayObject>(h, a)->parts = parts;
    std::vector<uInt8> td{uInt8(10 + 4 * dims), 0, kTDArray, 0, uInt8(dims), 0};
    for (int16 d = 0; d < dims; ++d) td.insert(td.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    td.insert(td.end(), {4, 0, kTDDbl, 0});
    const TypeID id = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(td.data()));
    EXPECT_NE(id, 0);
    PanelObj<DataDisplayObject>(h, a)->typeId = uInt32(id);
    ObjID elem = newObject(kClassDataDisplayObject, a, 0, R(10, 10, 20, 40));  // cells 30 x 10
    auto* ao = PanelObj<ArrayObject>(h, a);
    ao->element = elem;
    ao->visibleCols = 0;
    ao->visibleRows = int16(rows - 1);
    (void)newObject(kClassCosmetic, a, kPartContainerFrame, R(10, 10, int16(10 + 10 * rows), 40));
    return a;
  };
  auto frame = [&](ObjID a) { return ObjHdr(h, OFindPart(h, a, kPartContainerFrame, 0))->bounds; };
  auto serve = [&](ObjID a, int32 desc, int32 get, int32 index, void* data) {
    ObjAttrRequest req{};
    req.typeBlock = types.h;
    req.typeOffset = types.at[size_t(desc)];
    req.get = get;
    req.updateNow = 1;
    req.index = index;
    req.data = reinterpret_cast<Ptr>(data);
    return arrayattr(h, a, &req);
  };
  auto set = [&](ObjID a, int32 index, uInt32 v) { return serve(a, 0, 0, index, &v); };
  auto get = [&](ObjID a, int32 index) {
    uInt32 v = 0xDEAD;
    (void)serve(a, 0, 1, index, &v);
    return v;
  };
  // One column of five rows: a column request is dropped, rows grow by whole cells, 0 is 1.
  ObjID one = arrayOf(1, 5);
  // clang-format off
  static const struct { int32 index; uInt32 value; uInt32 reply, cols, rows; int16 bottom; } kSteps[] = {
      {0, 3, 0, 1, 5, 60}, {1, 8, 0x30080, 1, 8, 90}, {1, 0, 0x30080, 1, 1, 20}, {1, 2, 0x30080, 1, 2, 30},
      {1, 2, 0, 1, 2, 30},
  };
  // clang-format on
  for (const auto& st : kSteps) {
    EXPECT_EQ(set(one, st.index, st.value), st.reply) << st.index << " := " << st.value;
    EXPECT_EQ(get(one, 0), st.cols) << st.index << " := " << st.value;
    EXPECT_EQ(get(one, 1), st.rows) << st.index << " := " << st.value;
    EXPECT_EQ(frame(one).bottom, st.bottom) << st.index << " := " << st.value;
  }
  // Two dimensions: both directions; an element beyond the shown columns goes back to column 0.
  ObjID two = arrayOf(2, 1);
  EXPECT_EQ(set(two, 0, 3), 0x30080u);
  EXPECT_EQ(get(two, 0), 3u);
  EXPECT_EQ(frame(two).right, 40 + 60);
  PanelObj<ArrayObject>(h, two)->elemCol = 2;
  ObjHdr(h, PanelObj<ArrayObject>(h, two)->element)->bounds = R(10, 70, 20, 100);
  (void)set(two, 0, 1);
  EXPECT_EQ(PanelObj<ArrayObject>(h, two)->elemCol, 0);
  EXPECT_EQ(ObjHdr(h, PanelObj<ArrayObject>(h, two)->element)->bounds.left, 10);

  // The index lists: {index, start, end} in the data space, one entry per dimension.
  Handle ds = DZNewHandleClear(64);
  Handle savedDS = PanelObj<FrontPanelObject>(h, vp.top())->dataSpace;
  PanelObj<FrontPanelObject>(h, vp.top())->dataSpace = ds;
  ASSERT_EQ(GetFPDataSpace(h), ds);
  const int32 rec = 16;
  auto list = [](std::vector<int32> v) {
    Handle l = DZNewHandleClear(int32(4 + 4 * v.size()));
    const int32 n = int32(v.size());
    std::memcpy(*l, &n, 4);
    if (!v.empty()) std::memcpy(*l + 4, v.data(), 4 * v.size());
    return l;
  };
  auto values = [](Handle l) {
    int32 n;
    std::memcpy(&n, *l, 4);
    std::vector<int32> v(size_t(std::max(n, 0)));
    if (!v.empty()) std::memcpy(v.data(), *l + 4, 4 * v.size());
    return v;
  };
  Handle lists[3] = {list({0, 0}), list({3, 4}), list({5, 9})};
  std::memcpy(*GetFPDataSpace(h) + rec, lists, 12);
  PanelObj<ArrayObject>(h, two)->itemOffset = uInt32(rec);
  auto setList = [&](int32 index, std::vector<int32> v) {
    Handle given = list(std::move(v));
    const uInt32 r = serve(two, 2, 0, index, &given);
    DZDisposeHandle(given);
    return r;
  };
  auto getList = [&](int32 index) {
    Handle got = nullptr;
    (void)serve(two, 2, 1, index, &got);
    std::vector<int32> v = got != nullptr ? values(got) : std::vector<int32>{};
    if (got != nullptr) DZDisposeHandle(got);
    return v;
  };
  EXPECT_EQ(setList(4, {7}), 0x30000u);  // Range Start of dimension 0 alone; its size (2) is kept
  EXPECT_EQ(values(lists[1]), (std::vector<int32>{7, 4}));
  EXPECT_EQ(values(lists[2]), (std::vector<int32>{9, 9}));
  EXPECT_EQ(getList(5), (std::vector<int32>{2, 5}));
  EXPECT_EQ(setList(5, {1, 1, 1}), 0x30000u);  // Range Size: only as many entries as dimensions
  EXPECT_EQ(values(lists[2]), (std::vector<int32>{8, 5}));
  EXPECT_EQ(setList(3, {-4, 6}), 0x30000u);  // Index Values: negatives as 0
  EXPECT_EQ(getList(3), (std::vector<int32>{0, 6}));
  EXPECT_EQ(setList(3, {0, 6}), 0u);
  // A list shorter than the dimensions, and no item at all: 0x10, nothing written.
  const int32 shortCount = 1;
  std::memcpy(*lists[0], &shortCount, 4);
  EXPECT_EQ(setList(3, {5, 5}), 0x10u);
  EXPECT_EQ(values(lists[0]), (std::vector<int32>{0}));
  PanelObj<ArrayObject>(h, two)->itemOffset = 0;
  EXPECT_EQ(setList(3, {5, 5}), 0x10u);
  for (Handle l : lists) DZDisposeHandle(l);
  PanelObj<FrontPanelObject>(h, vp.top())->dataSpace = savedDS;
  DZDisposeHandle(ds);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

// ---- Strings, paths and cells ----

struct StringFixture {
  PanelBuilder b;
  TypeBlock types{StdDescs()};
  ObjID ctl = 0, part = 0;
  TextRecord text = nullptr;
  explicit StringFixture(int32 cls) {
    ctl = Control(b, cls, R(10, 20, 60, 120));
    part = b.AddPart(ctl, kClassLabel, kPartText, 0, R(12, 22, 58, 118));
    Rect fr = R(12, 22, 58, 118);
    text = TNew(&fr, 0, reinterpret_cast<const uInt8*>("hello world"), 11, 0, 0x000000, 0xFFFFFF);
    PanelObj<LabelObject>(b.heap(), part)->text = text;
  }
  ~StringFixture() {
    HeapRoot(b.heap())->focusText = nullptr;
    PanelObj<LabelObject>(b.heap(), part)->text = nullptr;
    TDispose(text);
  }
  void Access(Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(b.heap(), ctl, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  }
  std::pair<uInt32, uInt32> Selection() const {
    uInt32 s = 0, e = 0;
    (void)TGetSelection(text, &s, &e);
    return {s, e};
  }
};

TEST(StringAttr, SelectionDisplayModeAndScrollBars) {
  StringFixture f(kClassString);
  // Selection (index 14 = String level 4): both members, then one; the text manager clamps.
  uInt32 sel[2] = {1, 3};
  f.Access(kPairU32, 0, 14, sel);
  EXPECT_EQ(f.Selection(), (std::pair<uInt32, uInt32>{1, 3}));
  uInt8 buf[16] = {};
  PutAs(kTDDbl, 100, buf);
  f.Access(kDbl, 0, 16, buf);  // Selection.end
  EXPECT_EQ(f.Selection(), (std::pair<uInt32, uInt32>{1, 11}));
  uInt32 back[2] = {};
  f.Access(kPairU32, 1, 14, back);
  EXPECT_EQ(back[0], 1u);
  EXPECT_EQ(back[1], 11u);

  // Display Mode (index 17), each write then read as a 32-bit word.
  // clang-format off
  static const struct { uInt32 mode; uInt32 reads; bool escaped; uInt32 textMode; } kModes[] = {
      {2, 2, false, kTModePassword}, {4, 2, false, kTModePassword},  // 4: nothing changes
      {3, 3, false, kTModeHex}, {1, 1, true, 0}, {0, 0, false, 0},
  };
  // clang-format on
  for (const auto& m : kModes) {
    uInt32 v = m.mode;
    f.Access(kI32, 0, 17, &v);
    for (Desc caller : {kI8, kU16, kI32}) {
      uInt32 got = 0xDEADBEEF;
      f.Access(caller, 1, 17, &got);  // a 32-bit word whatever the caller's type
      EXPECT_EQ(got, m.reads) << m.mode;
    }
    EXPECT_EQ((ObjHdr(f.b.heap(), f.part)->flags & kLabelEscaped) != 0, m.escaped) << m.mode;
    EXPECT_EQ(TGetMode(f.text) & (kTModePassword | kTModeHex), m.textMode) << m.mode;
  }
  // While the text is edited under key focus, Display Mode writes change nothing.
  HeapRoot(f.b.heap())->focusText = f.text;
  uInt32 pw = 2;
  f.Access(kI32, 0, 17, &pw);
  EXPECT_EQ(TGetMode(f.text) & kTModePassword, 0u);
  HeapRoot(f.b.heap())->focusText = nullptr;

  // Scroll Bar Visible (index 18) flips mode bit 0x1000.
  uInt16 t = 0x8000;
  f.Access(kBool, 0, 18, &t);
  EXPECT_NE(TGetMode(f.text) & 0x1000, 0u);
  uInt16 r = 0;
  f.Access(kBool, 1, 18, &r);
  EXPECT_EQ(r, 0x8000);
  // Text Colors (index 19) of part 11.
  uInt32 colors[2] = {0xFF0000, 0x00FF00};
  f.Access(kPairU32, 0, 19, colors);
  uInt32 fore = 0, bg = 0;
  TGetStyle(f.text, &fore, &bg);
  EXPECT_EQ(fore, 0xFF0000u);
  EXPECT_EQ(bg, 0x00FF00u);
}

TEST(PathAttr, SharedRowsAndTextColors) {
  StringFixture f(kClassPath);
  uInt32 sel[2] = {2, 4};
  f.Access(kPairU32, 0, 14, sel);
  EXPECT_EQ(f.Selection(), (std::pair<uInt32, uInt32>{2, 4}));
  uInt32 size[2] = {};
  f.Access(kPairU32, 1, 10, size);  // Text Size
  EXPECT_EQ(size[0], 96u);
  EXPECT_EQ(size[1], 46u);
  uInt32 text = 0x0000FF;
  f.Access(kI32, 0, 18, &text);  // Text Colors.text
  uInt32 fore = 0, bg = 0;
  TGetStyle(f.text, &fore, &bg);
  EXPECT_EQ(fore, 0x0000FFu);
  EXPECT_EQ(bg, 0xFFFFFFu);
}

// A cell (part 28) is sized within 5..16000 and its frame (part 9) grows by the same change;
// the ordinal of the cell being sized is -1 again afterwards.
TEST(AttrSetCellSize, CellAndFrameGrowTogether) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassDataDisplayObject, R(10, 10, 110, 210));
  ObjID frame = b.AddPart(ctl, kClassCosmetic, kPartContainerFrame, 0, R(10, 10, 110, 210));
  (void)b.AddPart(ctl, kClassCosmetic, kContentRectID, 0, R(20, 20, 40, 60));
  ObjID cell1 = b.AddPart(ctl, kClassCosmetic, kContentRectID, 1, R(50, 20, 70, 60));
  const TypeDescriptor* pair = reinterpret_cast<const TypeDescriptor*>(*types.h + types.at[kPairU32]);
  const TypeDescriptor* one = reinterpret_cast<const TypeDescriptor*>(*types.h + types.at[kI32]);
  uInt32 wh[2] = {50, 3};
  EXPECT_EQ(AttrSetCellSize(b.heap(), ctl, 1, 0, pair, reinterpret_cast<Ptr>(wh)), 0x30080u);
  EXPECT_TRUE(SameRect(ObjHdr(b.heap(), cell1)->bounds, R(50, 20, 55, 70)));  // width 50, height 3 -> 5
  EXPECT_TRUE(SameRect(ObjHdr(b.heap(), frame)->bounds, R(10, 10, 95, 220)));
  EXPECT_EQ(AttrCellBeingSized(), -1);
  // The same size again changes nothing; a missing cell answers 0.
  EXPECT_EQ(AttrSetCellSize(b.heap(), ctl, 1, 0, pair, reinterpret_cast<Ptr>(wh)), 0u);
  int32 w = 30;
  EXPECT_EQ(AttrSetCellSize(b.heap(), ctl, 7, 1, one, reinterpret_cast<Ptr>(&w)), 0u);
  EXPECT_EQ(AttrCellBeingSized(), -1);
}

// Picture: the drawing area's size, the erase mode flag, a mouse that was never over the
// picture and one that was, and the members of Mouse that the level counts but does not serve.
TEST(PictAttr, AreaEraseModeAndMouse) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID pict = Control(b, kClassPicture, R(10, 10, 110, 160));
  (void)b.AddPart(pict, kClassCosmetic, kContentRectID, 0, R(12, 12, 108, 158));
  auto access = [&](Desc d, int32 get, int32 index, void* data) {
    CtlAttrAccess(b.heap(), pict, types.h, types.at[d], get, 1, index, reinterpret_cast<Ptr>(data));
  };
  uInt32 size[2] = {};
  access(kPairU32, 1, 10, size);
  EXPECT_EQ(size[0], 146u);
  EXPECT_EQ(size[1], 96u);
  for (const auto& [write, flag, reads] : {std::tuple{2, true, 2}, {2, true, 2}, {7, true, 2}, {0, false, 0}}) {
    int32 v = write;
    access(kI32, 0, 13, &v);
    EXPECT_EQ((ObjHdr(b.heap(), pict)->flags & 0x20000) != 0, flag) << write;
    uInt8 out[8] = {};
    access(kDbl, 1, 13, out);
    EXPECT_EQ(GetAs(kTDDbl, out), reads) << write;
  }
  // Mouse {{i32 h, i32 v}, {Boolean x 4}}.
  TypeBlock mouse({{42,         0, kTDCluster, 0, 2,          0, 14, 0, kTDCluster, 0, 2, 0, 4,          0,
                    kTDI32,     0, 4,          0, kTDI32,     0, 22, 0, kTDCluster, 0, 4, 0, 4,          0,
                    kTDBoolean, 0, 4,          0, kTDBoolean, 0, 4,  0, kTDBoolean, 0, 4, 0, kTDBoolean, 0}});
  uInt8 m[16];
  std::memset(m, 0x55, sizeof m);
  CtlAttrAccess(b.heap(), pict, mouse.h, 0, 1, 1, 14, reinterpret_cast<Ptr>(m));
  int32 h, vv;
  std::memcpy(&h, m, 4);
  std::memcpy(&vv, m + 4, 4);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(vv, -1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m[8 + 2 * k] | m[9 + 2 * k], 0) << k;
  // The mouse over the drawing area (a hover through the picture's event method), with shift
  // (0x40) and control (0x1) held: its place in the area {12, 12, ...} and those two Booleans.
  {
    ObjEvent e{kObjEventIdle, Point{40, 30}, 0x40 | 0x1};
    ObjPathFrame frames[4]{};
    ObjReply reply{};
    EXPECT_NE(OEvent(b.heap(), pict, &e, frames, &reply), 0);
  }
  std::memset(m, 0x55, sizeof m);
  CtlAttrAccess(b.heap(), pict, mouse.h, 0, 1, 1, 14, reinterpret_cast<Ptr>(m));
  std::memcpy(&h, m, 4);
  std::memcpy(&vv, m + 4, 4);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(vv, 28);
  const bool heldBits[4] = {true, false, false, true};  // shift, command, option, control
  for (int k = 0; k < 4; ++k) EXPECT_EQ((m[8 + 2 * k] | m[9 + 2 * k]) != 0, heldBits[k]) << k;
  // Another picture was never under the mouse.
  ObjID other = Control(b, kClassPicture, R(120, 10, 160, 60));
  std::memset(m, 0x55, sizeof m);
  CtlAttrAccess(b.heap(), other, mouse.h, 0, 1, 1, 14, reinterpret_cast<Ptr>(m));
  std::memcpy(&h, m, 4);
  EXPECT_EQ(h, -1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m[8 + 2 * k] | m[9 + 2 * k], 0) << k;
  // Indexes 5 to 12 of the level: a debug line, nothing else.
  testkit::DebugCapture capture;
  int32 x = 5;
  access(kI32, 1, 15, &x);
  access(kI32, 0, 22, &x);
  EXPECT_EQ(x, 5);
  int32 lines = 0;
  for (const auto& l : capture.Lines()) lines += l.find("bad index in pictattr") != std::string::npos;
  EXPECT_EQ(lines, 2);
  EXPECT_TRUE(testkit::Alerts().empty());
}

// ---- Requests from the execution thread ----

std::vector<uInt32> gServeThreads;
void RecordServeThread(uInt32 thread) { gServeThreads.push_back(thread); }

struct OffThreadCall {
  ObjHeap heap;
  ObjID ctl;
  Handle types;
  int32 boolAt, i32At;
  uInt16 visible = 0x1234;
  int32 disabled = -7;
};
DWORD WINAPI CallFromAnotherThread(LPVOID arg) {
  auto* c = static_cast<OffThreadCall*>(arg);
  // Many requests in a row, as a diagram loop makes them: hide, read back, grey, read back.
  for (int32 i = 0; i < 50; ++i) {
    uInt16 v = (i & 1) ? 0x8000 : 0;
    CtlAttrAccess(c->heap, c->ctl, c->types, c->boolAt, 0, 1, 0, reinterpret_cast<Ptr>(&v));
  }
  uInt16 hide = 0;
  CtlAttrAccess(c->heap, c->ctl, c->types, c->boolAt, 0, 1, 0, reinterpret_cast<Ptr>(&hide));
  CtlAttrAccess(c->heap, c->ctl, c->types, c->boolAt, 1, 1, 0, reinterpret_cast<Ptr>(&c->visible));
  int32 grey = 2;
  CtlAttrAccess(c->heap, c->ctl, c->types, c->i32At, 0, 1, 1, reinterpret_cast<Ptr>(&grey));
  CtlAttrAccess(c->heap, c->ctl, c->types, c->i32At, 1, 1, 1, reinterpret_cast<Ptr>(&c->disabled));
  return 0;
}

// With the execution thread running, a request made on another thread is served by the
// user-interface thread while it waits (KernelUIWait answers the sent messages); without a
// main frame to hand it to, the request is refused and nothing changes.
TEST(CtlAttrAccess, HandedToTheUserInterfaceThread) {
  TypeBlock types(StdDescs());
  PanelBuilder b;
  ObjID ctl = Control(b, kClassNumeric, R(10, 20, 30, 70));
  const int32 threads = ThreadsAvailable();
  ThreadSetAvailable(1);
  KernelSetDisableExecThreads(0);
  InitExec();
  ASSERT_EQ(KernelThreaded(), 1);
  WNDCLASSA probe;
  if (!GetClassInfoA(static_cast<HINSTANCE>(WInstanceHandle()), kFrameClass, &probe)) WRegisterClasses();
  void* const oldFrame = DeviceGetFrameWindow();
  SetAttrServeProbe(RecordServeThread);
  auto run = [&](OffThreadCall* call) {
    HANDLE t = CreateThread(nullptr, 0, CallFromAnotherThread, call, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(KernelUIWait(t, 20000), 1);
    CloseHandle(t);
  };

  DeviceSetFrameWindow(nullptr);
  gServeThreads.clear();
  OffThreadCall refused{b.heap(), ctl, types.h, types.at[kBool], types.at[kI32]};
  run(&refused);
  EXPECT_TRUE(gServeThreads.empty());
  EXPECT_EQ(refused.visible, 0x1234);
  EXPECT_EQ(refused.disabled, -7);
  EXPECT_EQ(ObjHdr(b.heap(), ctl)->flags & (kObjHidden | kObjGreyed), 0u);

  HWND frame = CreateWindowExA(0, kFrameClass, "", WS_POPUP, -10000, -10000, 10, 10, nullptr, nullptr,
                               static_cast<HINSTANCE>(WInstanceHandle()), nullptr);
  ASSERT_NE(frame, nullptr);
  DeviceSetFrameWindow(frame);
  gServeThreads.clear();
  OffThreadCall call{b.heap(), ctl, types.h, types.at[kBool], types.at[kI32]};
  run(&call);
  EXPECT_EQ(call.visible, 0);
  EXPECT_EQ(call.disabled, 2);
  EXPECT_EQ(ObjHdr(b.heap(), ctl)->flags & (kObjHidden | kObjGreyed), kObjHidden | kObjGreyed);
  ASSERT_EQ(gServeThreads.size(), 54u);
  for (uInt32 t : gServeThreads) EXPECT_EQ(t, uInt32(GetCurrentThreadId()));
  EXPECT_EQ(KernelUIThreadId(), uInt32(GetCurrentThreadId()));
  // The path stack is back where it was.
  EXPECT_TRUE(gObjPathTop == nullptr || gObjPathTop->kind == 0);

  SetAttrServeProbe(nullptr);
  DeviceSetFrameWindow(oldFrame);
  DestroyWindow(frame);
  ShutdownExec();
  KernelSetDisableExecThreads(1);
  ThreadSetAvailable(threads);
  EXPECT_TRUE(testkit::Alerts().empty()) << (testkit::Alerts().empty() ? "" : testkit::Alerts()[0]);
}

}  // namespace
