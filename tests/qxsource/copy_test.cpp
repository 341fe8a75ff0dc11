// Copying panel objects: every class's copy within a panel and into another, what each copy owns
// of its own (parts, texts, handles, data items, roles), the edge cases of the copy walk, memory
// running out at every allocation in turn, and corrupt references refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "FONTMGR.h"
#include "allocate.h"
#include "copy.h"
#include "azpalloc.h"
#include "datatype.h"
#include "fpinit.h"
#include "gencode.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "resource.h"
#include "save.h"
#include "scale.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

// The run-time executable's carried resource file as the run-time file (the templates).
class RunTimeTemplates {
 public:
  // The path keeps everything up to and including the last separator of the test's own path and
  // puts quarvex.exe after it, so that file has to lie beside the test executable. With no
  // separator, find_last_of gives npos, npos + 1 wraps to 0, and the bare name remains. The
  // executable path is set just for the open and reset to null after it, while the previous
  // run-time file number is kept for the destructor to put back.
  RunTimeTemplates() {
    EXPECT_EQ(RInit(), kNoErr);
    char self[MAX_PATH + 1];
    EXPECT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string exe(self);
    exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "quarvex.exe";
    RSetExecutablePath(exe.c_str());
    EXPECT_EQ(ROpenPath(nullptr, kRsrcReadOnly, &file_), kNoErr);
    RSetExecutablePath(nullptr);
    old_ = RunTimeState.runTimeRsrc;
    RunTimeState.runTimeRsrc = file_;
  }
  // The run-time state gets its old file number back before this file is closed, so at no point
  // does it name a closed file. Tests declare this object ahead of their panels, which are
  // therefore destroyed while the templates are still open.
  ~RunTimeTemplates() {
    RunTimeState.runTimeRsrc = old_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
  }

 private:
  RsrcRefnum file_ = 0;
  int32 old_ = 0;
};

// A new object of a numbered style at the given point. The class name is passed in the form that
// testkit::PName makes of it, and callers check for a result of 0 before they rely on the object.
ObjID MakeStyle(ObjHeap heap, const char* cls, ResType family, int32 style, Point at) {
  return NewPanelObject(heap, at, family, testkit::PName(cls), 0, style);
}

// Packs the vertical distance into the low 16 bits and the horizontal into the high 16: Offset(10,
// 20) is 0x0014000A. The casts through uInt16 matter for negative distances: without them the sign
// bits of v would spread over the half that holds h.
constexpr uInt32 Offset(int16 v, int16 h) { return uInt32(uInt16(v)) | (uInt32(uInt16(h)) << 16); }

// A bare object of the class with its bounds, a parts list when it is a control.
ObjID NewObj(ObjHeap heap, int32 classId, Rect bounds, int32 size = 0) {
  const ObjClassRecord* rec = gObjClassTable[classId];
  // A size of 0 stands for the class's own instance size. A caller passes a larger one when the
  // object ends in a run of entries, as the multi-picture cosmetics do.
  if (size == 0) size = int32(rec->instanceSize);
  // Whether the class is a control is read from the four bytes at offset 4 of its tag. Just those
  // classes have the parts field that is written below; in another class the same write would land
  // in an unrelated field.
  const bool control = std::memcmp(rec->tag + 4, "DDO ", 4) == 0;
  ObjID parts = control ? ObjNew(heap, 4, kClassList) : 0;
  ObjID obj = ObjNew(heap, size, classId);
  ObjHdr(heap, obj)->bounds = bounds;
  if (control) PanelObj<DataDisplayObject>(heap, obj)->parts = parts;
  return obj;
}

// Ties part and control together in both directions: the part's header names its owner, and the
// owner's list names the part. The copy walk goes down through the list, and the tests check the
// way back up through the owner.
ObjID AddPart(ObjHeap heap, ObjID owner, int32 classId, int16 partId, int16 ordinal, Rect bounds) {
  ObjID p = NewObj(heap, classId, bounds);
  ObjHdr(heap, p)->owner = owner;
  ObjHdr(heap, p)->partId = partId;
  ObjHdr(heap, p)->ordinal = ordinal;
  // OListInsert takes the list's ID by address and may change it, so the ID is held in a local
  // during the call and written back to the control afterwards.
  ObjID parts = PanelObj<DataDisplayObject>(heap, owner)->parts;
  EXPECT_EQ(OListInsert(heap, &parts, p, kOListAppend), kNoErr);
  PanelObj<DataDisplayObject>(heap, owner)->parts = parts;
  return p;
}

// Entries keep the order of the vector, so index i means the same in both. An empty vector still
// makes a real list with no entries, which is not the same as a list ID of 0. The owners of the
// entries are left as they are.
ObjID NewList(ObjHeap heap, const std::vector<ObjID>& entries) {
  ObjID l = ObjNew(heap, 4, kClassList);
  for (ObjID e : entries) EXPECT_EQ(OListInsert(heap, &l, e, kOListAppend), kNoErr);
  return l;
}

// The object's items in the VI's data space, placed as a layout places them.
void AllocData(VIRecordHandle vi, ObjID obj) {
  // The allocation has to stand between the begin and end calls on the VI. Both results are
  // dropped here; a test that goes on to read or write the item asserts that its offset is not 0
  // instead.
  BeginDataSpaceAlloc(vi);
  (void)OAllocData((*vi)->panelHeap, obj, 1);
  (void)EndDataSpaceAlloc(kNoErr);
}
// Offsets count from the start of the data space, whose address is taken afresh from the handle at
// each call. Use the pointer at once, as a later allocation may resize the handle and move its
// block; that is why the tests keep offsets and call this again after a copy.
uInt8* Data(VIRecordHandle vi, uInt32 offset) { return reinterpret_cast<uInt8*>(*(*vi)->mainDS) + offset; }

// The heap walk hands its callback only a heap and an ID, so the running count lives outside the
// function. UsedBlocks clears it before each walk; two walks may not be nested.
int32 gCounted;
int32 CountBlock(ObjHeap, ObjID) { return ++gCounted; }
int32 UsedBlocks(ObjHeap heap) {
  gCounted = 0;
  EXPECT_EQ(ObjHeapForEach(heap, CountBlock), kNoErr);
  return gCounted;
}

// The 0 entries of every List in the heap.
int32 gZeroEntries;
// Blocks of other classes are passed over, since reading them as lists would take arbitrary bytes
// for a count. Each comparison adds 1 for an entry of 0 and nothing otherwise, and the return of 0
// lets the walk go on.
int32 ScanList(ObjHeap heap, ObjID id) {
  if (ObjClassOf(heap, id) != kClassList) return 0;
  for (int32 i = 0, n = OListCount(heap, id); i < n; ++i) gZeroEntries += OListAt(heap, id, i) == 0;
  return 0;
}
int32 ZeroListEntries(ObjHeap heap) {
  gZeroEntries = 0;
  EXPECT_EQ(ObjHeapForEach(heap, ScanList), kNoErr);
  return gZeroEntries;
}

// A snapshot in list order, which lets a source's parts and its copy's parts be compared index by
// index. Later changes to the list do not show in it.
std::vector<ObjID> Parts(ObjHeap heap, ObjID obj) {
  std::vector<ObjID> out;
  ObjID l = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = 0, n = OListCount(heap, l); i < n; ++i) out.push_back(OListAt(heap, l, i));
  return out;
}

// Wraps a single object as an array of one: obj is a by-value parameter, so its address serves as
// the one-entry input, and copy as the one-entry output.
MgErr CopyOne(ObjHeap src, ObjID obj, ObjHeap dst, uInt32 offset, uInt32 flags, ObjID* copy) {
  return CopyPanelObjects(src, &obj, 1, dst, offset, flags, copy);
}

// One row per template: name, family and style go into making the object, and classId is what the
// finished copy must turn out to be.
struct Style {
  const char* name;
  ResType family;
  int32 classId, style;
};
// clang-format off
const Style kStyles[] = {
    {"Numeric", kKindDDO, kClassNumeric, 3000},       {"String", kKindDDO, kClassString, 3010},
    {"Ring", kKindDDO, kClassRing, 3020},             {"Color Box", kKindDDO, kClassColorBox, 3030},
    {"Listbox", kKindDDO, kClassListbox, 3040},       {"UserItem", kKindDDO, kClassUserItem, 3050},
    {"Boolean", kKindDDO, kClassBoolean, 3130},       {"Cosmetic", kKindCosmetic, kClassCosmetic, 1},
    {"MultiCosmetic", kKindCosmetic, kClassMultiCosmetic, 2},
    {"BigMultiCosmetic", kKindCosmetic, kClassBigMultiCosmetic, 3},
    {"MultiLabel", kKindCosmetic, kClassMultiLabel, 4},
    {"BigMultiLabel", kKindCosmetic, kClassBigMultiLabel, 5},
    {"Label", kKindCosmetic, kClassLabel, 133},
};
// clang-format on

// Every template-made class copied into another panel and within its own: same class, bounds
// moved, parts copied one for one and owned by the copy, text records and handles of their own,
// both heaps clean; the source is unchanged but for nothing.
TEST(Copy, EveryTemplateClassCopiesDeepWithinAndAcrossPanels) {
  RunTimeTemplates file;
  for (const Style& s : kStyles) {
    for (bool across : {true, false}) {
      SCOPED_TRACE(std::string(s.name) + (across ? " across" : " within"));
      // Each round gets a fresh pair of panels, so block counts and roles left by one class cannot
      // affect the next.
      panelkit::VIPanel a, b;
      ObjHeap src = a.heap(), dst = across ? b.heap() : a.heap();
      ObjID obj = MakeStyle(src, s.name, s.family, s.style, Point{100, 120});
      ASSERT_NE(obj, 0u);
      // The bounds are taken by value before the copy, so the comparison below rests on where the
      // source stood and not on whatever the operation leaves in the header.
      const Rect before = ObjHdr(src, obj)->bounds;
      const int32 blocks = UsedBlocks(src);
      ObjID copy = 0;
      ASSERT_EQ(CopyOne(src, obj, dst, Offset(10, 20), across ? kCopyToOtherPanel : 0, &copy), kNoErr);
      ASSERT_NE(copy, 0u);
      EXPECT_EQ(ObjClassOf(dst, copy), s.classId);
      // Only a copy into the other panel must leave the source heap's block count alone. Within
      // one panel the copy's own blocks are added to that same heap, so the count rises by design.
      if (across) { EXPECT_EQ(UsedBlocks(src), blocks); }
      const Rect r = ObjHdr(dst, copy)->bounds;
      EXPECT_EQ(r.top, before.top + 10);
      EXPECT_EQ(r.left, before.left + 20);
      EXPECT_EQ(r.bottom, before.bottom + 10);
      EXPECT_EQ(r.right, before.right + 20);
      EXPECT_TRUE(ObjHdr(dst, copy)->flags & kObjMoved);
      // The top object of a copy comes back without an owner, unlike its parts, which are checked
      // further down to name the copy.
      EXPECT_EQ(ObjHdr(dst, copy)->owner, 0u);
      if (s.family == kKindDDO) {
        // Part 66 is never copied.
        std::vector<ObjID> sp, cp = Parts(dst, copy);
        // Leaving this part out of the source's vector makes the indexes line up again: if it
        // stood at index 1, the source's part 2 would be compared with the copy's part 1 and every
        // later pair would be off by one.
        for (ObjID p : Parts(src, obj))
          if (ObjHdr(src, p)->partId != kPartNotMain) sp.push_back(p);
        ASSERT_EQ(cp.size(), sp.size());
        for (size_t i = 0; i < cp.size(); ++i) {
          // IDs belong to a heap, so the same number in two panels can name two unrelated objects.
          // Inequality proves a separate part only when both IDs come from one heap.
          if (!across) { EXPECT_NE(cp[i], sp[i]); }
          EXPECT_EQ(ObjHdr(dst, cp[i])->owner, copy);
          EXPECT_EQ(ObjHdr(dst, cp[i])->partId, ObjHdr(src, sp[i])->partId);
          EXPECT_EQ(ObjHdr(dst, cp[i])->bounds.left, ObjHdr(src, sp[i])->bounds.left + 20);
          if (ObjClassOf(src, sp[i]) == kClassLabel) {
            TextRecord st = PanelObj<LabelObject>(src, sp[i])->text, ct = PanelObj<LabelObject>(dst, cp[i])->text;
            ASSERT_NE(ct, nullptr);
            EXPECT_NE(ct, st);
          }
        }
        // A control may have no description, and then nothing is asked of the copy. When there is
        // one, the copy must hold another handle, or disposing of one control would free the text
        // of the other.
        Handle d = PanelObj<DataDisplayObject>(src, obj)->description;
        if (d != nullptr) { EXPECT_NE(PanelObj<DataDisplayObject>(dst, copy)->description, d); }
        EXPECT_NE(PanelObj<DataDisplayObject>(dst, copy)->typeId, 0u);
      }
      if (s.classId == kClassLabel || s.classId == kClassMultiLabel || s.classId == kClassBigMultiLabel) {
        TextRecord st = PanelObj<LabelObject>(src, obj)->text, ct = PanelObj<LabelObject>(dst, copy)->text;
        ASSERT_NE(ct, nullptr);
        EXPECT_NE(ct, st);
        Rect sf{}, cf{};
        LongRect sb{}, cb{};
        // A text record keeps a frame of its own beside the label's bounds. Moving only the
        // object's header would leave the text drawn at the old place, so the frame is checked for
        // the same shift, 20 across and 10 down.
        TGetBounds(st, &sf, &sb);
        TGetBounds(ct, &cf, &cb);
        EXPECT_EQ(cf.left, sf.left + 20);
        EXPECT_EQ(cf.top, sf.top + 10);
      }
      if (s.classId == kClassMultiLabel || s.classId == kClassBigMultiLabel) {
        // The item texts must be equal in size and bytes but sit in a different handle. The size
        // is asserted first, because the byte comparison runs over the source's length and would
        // otherwise read past a shorter copy.
        Handle sh = PanelObj<MultiLabelObject>(src, obj)->itemTexts,
               ch = PanelObj<MultiLabelObject>(dst, copy)->itemTexts;
        if (sh != nullptr) {
          ASSERT_NE(ch, nullptr);
          EXPECT_NE(ch, sh);
          ASSERT_EQ(AZGetHandleSize(ch), AZGetHandleSize(sh));
          EXPECT_EQ(std::memcmp(*ch, *sh, size_t(AZGetHandleSize(sh))), 0);
        }
      }
      EXPECT_EQ(ObjHeapCheck(src), kNoErr);
      EXPECT_EQ(ObjHeapCheck(dst), kNoErr);
      DisposeInitialisedObj(dst, copy);
      DisposeInitialisedObj(src, obj);
    }
  }
}

// The edge cases of the walk, one panel pair per case.
TEST(Copy, EdgeCases) {
  RunTimeTemplates file;
  const Rect box{10, 10, 40, 60};

  {
    SCOPED_TRACE("two sends in one operation make one copy");
    panelkit::VIPanel a, b;
    ObjID c = NewObj(a.heap(), kClassCosmetic, box);
    // The same ID is sent twice, so both result slots must name one object. A bare cosmetic is a
    // single block, which is why the destination may grow by exactly 1.
    const ObjID objs[2] = {c, c};
    ObjID copies[2] = {};
    const int32 before = UsedBlocks(b.heap());
    ASSERT_EQ(CopyPanelObjects(a.heap(), objs, 2, b.heap(), 0, 1, copies), kNoErr);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_EQ(UsedBlocks(b.heap()), before + 1);
  }
  {
    SCOPED_TRACE("an object in both cluster lists has one copy");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID cl = NewObj(h, kClassCluster, box);
    ObjID item = NewObj(h, kClassCosmetic, box);
    ObjID only = NewObj(h, kClassCosmetic, box);
    PanelObj<ClusterObject>(h, cl)->elements = NewList(h, {item});
    // The shared item stands at index 0 of one list and index 1 of the other. A walk that copied
    // per list entry would make two objects of it; the checks below want elements[0] to equal
    // items[1], with the list order kept.
    PanelObj<ClusterObject>(h, cl)->items = NewList(h, {only, item});
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, cl, b.heap(), 0, 1, &copy), kNoErr);
    ObjHeap d = b.heap();
    ObjID e = PanelObj<ClusterObject>(d, copy)->elements, i = PanelObj<ClusterObject>(d, copy)->items;
    ASSERT_EQ(OListCount(d, e), 1);
    ASSERT_EQ(OListCount(d, i), 2);
    EXPECT_EQ(OListAt(d, e, 0), OListAt(d, i, 1));
    EXPECT_NE(OListAt(d, i, 0), OListAt(d, i, 1));
    EXPECT_EQ(ObjHdr(d, OListAt(d, e, 0))->owner, copy);
  }
  {
    SCOPED_TRACE("the default button keeps its role within its panel, takes it in another");
    panelkit::VIPanel a, b;
    ObjID button = MakeStyle(a.heap(), "Boolean", kKindDDO, 3130, Point{50, 50});
    ObjID other = MakeStyle(b.heap(), "Boolean", kKindDDO, 3130, Point{50, 50});
    ObjID ra = PanelObj<FrontPanelObject>(a.heap(), a.top())->keyBindings;
    ObjID rb = PanelObj<FrontPanelObject>(b.heap(), b.top())->keyBindings;
    // Making a Boolean of this style has put it in entry 0 of its panel's key bindings. These two
    // assertions fix the starting point, without which the checks after the copies would prove
    // nothing about a change.
    ASSERT_EQ(OListAt(a.heap(), ra, 0), button);
    ASSERT_EQ(OListAt(b.heap(), rb, 0), other);
    ObjID dup = 0, moved = 0;
    ASSERT_EQ(CopyOne(a.heap(), button, a.heap(), Offset(0, 100), 0, &dup), kNoErr);
    EXPECT_EQ(OListAt(a.heap(), ra, 0), button);
    ASSERT_EQ(CopyOne(a.heap(), button, b.heap(), 0, kCopyToOtherPanel, &moved), kNoErr);
    // The entry held the destination's own button before the copy, so the arriving one displaces
    // it. The copy within the first panel left that panel's entry with the original.
    EXPECT_EQ(OListAt(b.heap(), rb, 0), moved);
    DisposeInitialisedObj(a.heap(), dup);
    DisposeInitialisedObj(b.heap(), moved);
    DisposeInitialisedObj(b.heap(), other);
    DisposeInitialisedObj(a.heap(), button);
  }
  {
    SCOPED_TRACE("part 66 is not copied");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID ctl = NewObj(h, kClassBoolean, box);
    // The two parts differ only in part number, so the one that is missing from the copy can only
    // have been left out for that number.
    ObjID keep = AddPart(h, ctl, kClassCosmetic, kPartFrame, 0, box);
    AddPart(h, ctl, kClassCosmetic, kPartNotMain, 0, box);
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, ctl, b.heap(), 0, 1, &copy), kNoErr);
    std::vector<ObjID> cp = Parts(b.heap(), copy);
    ASSERT_EQ(cp.size(), 1u);
    EXPECT_EQ(ObjHdr(b.heap(), cp[0])->partId, kPartFrame);
    EXPECT_NE(cp[0], keep);
  }
  {
    SCOPED_TRACE("a top-level numeric keeps its item's bytes, a numeric part gets none of them");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID num = MakeStyle(h, "Numeric", kKindDDO, 3000, Point{60, 60});
    ASSERT_NE(num, 0u);
    AllocData(a.vi(), num);
    const uInt32 off = PanelObj<NumericObject>(h, num)->itemOffset;
    ASSERT_NE(off, 0u);
    // The item's bytes as the type map gives their number, each set to a pattern.
    const uInt32 pos = PanelObj<NumericObject>(h, num)->itemPosition;
    const int32 size = TypeDataSize(reinterpret_cast<const TypeDescriptor*>(*(*a.vi())->dsTypeMap + pos));
    ASSERT_GT(size, 0);
    std::vector<uInt8> range(static_cast<size_t>(size));
    // The bytes run 0x40, 0x41, 0x42 and so on, so an item that was merely cleared cannot match
    // them, nor can one whose bytes arrived shifted or in another order.
    for (size_t i = 0; i < range.size(); ++i) range[i] = uInt8(0x40 + i);
    std::memcpy(Data(a.vi(), off), range.data(), range.size());
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, num, b.heap(), 0, 1, &copy), kNoErr);
    const uInt32 coff = PanelObj<NumericObject>(b.heap(), copy)->itemOffset;
    ASSERT_NE(coff, 0u);
    EXPECT_EQ(std::memcmp(Data(b.vi(), coff), range.data(), range.size()), 0);
    // The same object is copied again with nothing changed but its part number, so any difference
    // in the result comes from that number alone. It goes back to 0 before the object is disposed
    // of.
    ObjHdr(h, num)->partId = kPartValueDisplay;
    ObjID part = 0;
    ASSERT_EQ(CopyOne(h, num, b.heap(), 0, 1, &part), kNoErr);
    const uInt32 poff = PanelObj<NumericObject>(b.heap(), part)->itemOffset;
    // Two outcomes are accepted for a part: no item at all, or an item of its own whose bytes
    // differ from the pattern.
    if (poff != 0) { EXPECT_NE(std::memcmp(Data(b.vi(), poff), range.data(), range.size()), 0); }
    ObjHdr(h, num)->partId = 0;
    DisposeInitialisedObj(b.heap(), copy);
    DisposeInitialisedObj(b.heap(), part);
    DisposeInitialisedObj(h, num);
  }
  {
    SCOPED_TRACE("scales moved by (v 10, h 20)");
    struct Row {
      uInt32 flags;
      int16 first, last, centreV, centreH;
    };
    // Each row gives the flags that choose the scale's direction and the change expected in four
    // map fields. With the offset used below, the vertical row turns pixels 100 and 200 into 110
    // and 210 and keeps the centre; the rotary row keeps the pixels and turns the centre (30, 40)
    // into (40, 60).
    const Row rows[] = {
        {0x200000, 20, 20, 0, 0},  // horizontal: pixels by h
        {0, 10, 10, 0, 0},         // vertical: pixels by v
        {0x10000, 0, 0, 10, 20},   // rotary: the centre
    };
    for (const Row& row : rows) {
      panelkit::VIPanel a, b;
      ObjHeap h = a.heap();
      ObjID sc = NewObj(h, kClassScale, box);
      ObjHdr(h, sc)->flags = row.flags;
      PanelObj<ScaleObject>(h, sc)->word24 = NewList(h, {});
      AllocData(a.vi(), sc);
      const uInt32 off = PanelObj<ScaleObject>(h, sc)->mapOffset;
      ASSERT_NE(off, 0u);
      auto* m = reinterpret_cast<ScaleMap*>(Data(a.vi(), off));
      // The last value is seeded as a control: it is not a position, so it must come through as
      // 9.0 in each row while the pixel fields move.
      m->firstPixel = 100, m->lastPixel = 200, m->centreV = 30, m->centreH = 40, m->lastValue = 9.0;
      ObjID copy = 0;
      ASSERT_EQ(CopyOne(h, sc, b.heap(), Offset(10, 20), 1, &copy), kNoErr);
      const uInt32 coff = PanelObj<ScaleObject>(b.heap(), copy)->mapOffset;
      ASSERT_NE(coff, 0u);
      // The copy's map is looked up through the other VI's data space with the copy's own offset.
      // The source's offset has no meaning there.
      const auto* c = reinterpret_cast<const ScaleMap*>(Data(b.vi(), coff));
      EXPECT_EQ(c->firstPixel, 100 + row.first) << row.flags;
      EXPECT_EQ(c->lastPixel, 200 + row.last) << row.flags;
      EXPECT_EQ(c->centreV, 30 + row.centreV) << row.flags;
      EXPECT_EQ(c->centreH, 40 + row.centreH) << row.flags;
      EXPECT_EQ(c->lastValue, 9.0);
      EXPECT_EQ(ObjHdr(b.heap(), copy)->bounds.left, box.left + 20);
    }
  }
  {
    SCOPED_TRACE("a table without an item copies no data; its font list is its own, its current cell no handle");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID t = NewObj(h, kClassTable, box);
    Handle plain = AZNewHandle(8);
    ASSERT_NE(plain, nullptr);
    // The literal is exactly 8 bytes: four zeros, three letters and the closing zero. The letters
    // lie behind the count, so comparing the full 8 bytes shows that the whole handle was copied
    // and not just the part the count covers.
    std::memcpy(*plain, "\0\0\0\0xyz", 8);        // a list of no fonts
    PanelObj<TableObject>(h, t)->words48[0] = 3;  // the current row and column
    PanelObj<TableObject>(h, t)->words48[1] = 7;
    // The handle is stored in a 32-bit word and turned back into a pointer further down, which
    // works only where pointers are 4 bytes wide.
    PanelObj<TableObject>(h, t)->words48[5] = uInt32(uintptr_t(plain));  // the font list (word 68)
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, t, b.heap(), 0, 1, &copy), kNoErr);
    EXPECT_EQ(PanelObj<TableObject>(b.heap(), copy)->itemOffset, 0u);
    Handle ch = reinterpret_cast<Handle>(uintptr_t(PanelObj<TableObject>(b.heap(), copy)->words48[5]));
    ASSERT_NE(ch, nullptr);
    EXPECT_NE(ch, plain);
    EXPECT_EQ(std::memcmp(*ch, "\0\0\0\0xyz", 8), 0);
    EXPECT_EQ(PanelObj<TableObject>(b.heap(), copy)->words48[1], 7u);
    // Each list goes with its panel (the table's unload frees it; the kit checks the zones).
  }
  {
    SCOPED_TRACE("a type definition into a VI of kind 1 leaves its inner control");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID td = NewObj(h, kClassTypeDefinition, box);
    ObjID inner = AddPart(h, td, kClassBoolean, kPartTypeDefInner, 0, box);
    const int16 kind = (*b.vi())->kind;
    (*b.vi())->kind = kVIKindPanel1;
    // OCopy records each copy in the link of the source's block, and here it is called directly,
    // so the test clears the links of both heaps first. A link left from earlier would pass for a
    // finished copy.
    ObjHeapClearLinks(h);
    ObjHeapClearLinks(b.heap());
    EXPECT_EQ(OCopy(h, td, b.heap(), 0, 1), 0);
    const ObjID copy = ObjBlockOf(h, td)->link;
    (*b.vi())->kind = kind;
    ASSERT_NE(copy, 0u);
    // The link of the type definition and that of its inner control name one object: whoever looks
    // up the copy of the outer object is led to the inner control's copy, so no second one is
    // made.
    EXPECT_EQ(copy, ObjBlockOf(h, inner)->link);
    EXPECT_EQ(ObjClassOf(b.heap(), copy), kClassBoolean);
  }
  {
    SCOPED_TRACE("a slide has no cached image and is flagged; a picture has no image");
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID slide = NewObj(h, kClassSlide, box);
    // The markers here and in the picture are non-zero so that the 0 expected in the copies proves
    // the field was cleared. The source must still hold 77 at the end, which shows that clearing
    // was done on the copy alone.
    PanelObj<SlideObject>(h, slide)->housingImage = 77;
    ObjID pict = NewObj(h, kClassPicture, box);
    PanelObj<PictureObject>(h, pict)->word40 = 78;
    const ObjID objs[2] = {slide, pict};
    ObjID copies[2] = {};
    ASSERT_EQ(CopyPanelObjects(h, objs, 2, b.heap(), 0, 1, copies), kNoErr);
    EXPECT_EQ(PanelObj<SlideObject>(b.heap(), copies[0])->housingImage, 0u);
    EXPECT_TRUE(ObjHdr(b.heap(), copies[0])->flags & 0x400000);
    EXPECT_EQ(PanelObj<PictureObject>(b.heap(), copies[1])->word40, 0u);
    EXPECT_EQ(PanelObj<SlideObject>(h, slide)->housingImage, 77u);
  }
}

// Owned objects outside the parts list (an array's element, a refnum's inner object, a
// listbox's owned object) are copied with their owner and owned by its copy.
TEST(Copy, OwnedObjectsFollowTheirOwner) {
  const Rect box{10, 10, 40, 60};
  struct Row {
    int32 classId;
    size_t field;
  };
  // Each class keeps its owned object in a different field, so the row carries the field's byte
  // offset and the test reads and writes the 4-byte ID there with memcpy. One body then serves the
  // three classes.
  const Row rows[] = {{kClassArray, offsetof(ArrayObject, element)},
                      {kClassRefNum, offsetof(RefNumObject, inner)},
                      {kClassListbox, offsetof(Listbox, itemLabel)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.classId);
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID obj = NewObj(h, row.classId, box);
    ObjID owned = NewObj(h, kClassBoolean, box);
    ObjHdr(h, owned)->owner = obj;
    std::memcpy(ObjAddr(h, obj) + row.field, &owned, 4);
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, obj, b.heap(), Offset(0, 7), 1, &copy), kNoErr);
    ObjID made = 0;
    std::memcpy(&made, ObjAddr(b.heap(), copy) + row.field, 4);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(ObjClassOf(b.heap(), made), kClassBoolean);
    EXPECT_EQ(ObjHdr(b.heap(), made)->owner, copy);
    // The owned object moves with its owner: from left 10 by 7 to 17. A reference carried over
    // without a copy would fail earlier, as the ID has to name a Boolean in the destination heap.
    EXPECT_EQ(ObjHdr(b.heap(), made)->bounds.left, box.left + 7);
  }
}

// A graph's copy gets a graph record of its own in the destination's data space, flagged for
// its image, without the source's offscreen image.
TEST(Copy, GraphGetsItsOwnRecord) {
  panelkit::VIPanel a, b;
  ObjHeap h = a.heap();
  ObjID g = NewObj(h, kClassGraphChart, Rect{10, 10, 80, 120});
  AllocData(a.vi(), g);
  const uInt32 off = PanelObj<GraphObject>(h, g)->plotInfoOffset;
  ASSERT_NE(off, 0u);
  PanelObj<GraphObject>(h, g)->image = 9;
  ObjID copy = 0;
  ASSERT_EQ(CopyOne(h, g, b.heap(), 0, 1, &copy), kNoErr);
  // The copy is taken out of the heap by value, so the checks that follow do not depend on a
  // pointer into a heap block.
  const GraphObject c = *PanelObj<GraphObject>(b.heap(), copy);
  EXPECT_NE(c.plotInfoOffset, 0u);
  EXPECT_EQ(c.image, 0u);
  EXPECT_TRUE(c.ddo.hdr.flags & 0x100000);
  EXPECT_EQ(c.historyOffset, 0u);
  EXPECT_EQ(PanelObj<GraphObject>(h, g)->image, 9u);
  // The 9 was only a marker for the check, so it is taken out again before the panel and its
  // objects are torn down.
  PanelObj<GraphObject>(h, g)->image = 0;
}

// An array copied into another VI: its element object is copied, its item is new, and the three
// index lists and the element value equal the source's.
TEST(Copy, ArrayIndexListsAndElementValueCarryOver) {
  const Rect box{10, 10, 40, 60};
  panelkit::VIPanel a, b;
  ObjHeap h = a.heap();
  ObjID arr = NewObj(h, kClassArray, box);
  ObjID elem = NewObj(h, kClassNumeric, box);
  ObjHdr(h, elem)->owner = arr;
  ObjHdr(h, elem)->partId = kPartValueDisplay;
  // The element hangs on its own field and not on the parts list, with its owner naming the array;
  // the walk has to reach it through this field.
  PanelObj<ArrayObject>(h, arr)->element = elem;
  // A one-dimensional array of doubles.
  const uInt8 desc[] = {14, 0, kTDArray, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, kTDDbl, 0};
  const TypeID t = AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(desc));
  ASSERT_NE(t, 0);
  PanelObj<ArrayObject>(h, arr)->ddo.typeId = uInt32(t);
  // The element's type is registered from the tail of the same descriptor, so array and element
  // agree on the type. The same address serves below for aligning the element's value.
  PanelObj<DataDisplayObject>(h, elem)->typeId =
      uInt32(TypeID(AddTypeDesc(h, reinterpret_cast<const TypeDescriptor*>(desc + 10))));
  AllocData(a.vi(), arr);
  const uInt32 off = PanelObj<ArrayObject>(h, arr)->itemOffset;
  ASSERT_NE(off, 0u);
  // The item begins with three 4-byte handles, at off, off + 4 and off + 8. The element's value
  // follows from off + 12, moved on by AlignDataOffset as far as its type requires.
  for (int32 k = 0; k < 3; ++k) {
    Handle ih = nullptr;
    std::memcpy(&ih, Data(a.vi(), off + 4 * uInt32(k)), 4);
    ASSERT_NE(ih, nullptr);
    ASSERT_GE(DZGetHandleSize(ih), 8);
    // Each list gets its own pair of numbers, 0x111 and 0x222 for the first up to 0x333 and 0x666
    // for the third, so lists that were swapped or shared in the copy would show.
    const int32 words[2] = {0x111 * (k + 1), 0x222 * (k + 1)};
    std::memcpy(*ih, words, 8);
  }
  const TypeDescriptor* dbl = reinterpret_cast<const TypeDescriptor*>(desc + 10);
  const double value = 3.25;
  std::memcpy(Data(a.vi(), uInt32(AlignDataOffset(dbl, int32(off) + 12))), &value, 8);

  ObjID copy = 0;
  // The copy's item may start at a different offset, so the position of its value is aligned again
  // from that offset and not taken over from the source.
  ASSERT_EQ(CopyOne(h, arr, b.heap(), Offset(0, 5), kCopyToOtherPanel, &copy), kNoErr);
  ObjHeap d = b.heap();
  const ObjID elemCopy = PanelObj<ArrayObject>(d, copy)->element;
  ASSERT_NE(elemCopy, 0u);
  EXPECT_EQ(ObjHdr(d, elemCopy)->owner, copy);
  const uInt32 coff = PanelObj<ArrayObject>(d, copy)->itemOffset;
  ASSERT_NE(coff, 0u);
  for (int32 k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Handle sh = nullptr, ch = nullptr;
    std::memcpy(&sh, Data(a.vi(), off + 4 * uInt32(k)), 4);
    std::memcpy(&ch, Data(b.vi(), coff + 4 * uInt32(k)), 4);
    ASSERT_NE(ch, nullptr);
    EXPECT_NE(ch, sh);
    EXPECT_EQ(std::memcmp(*ch, *sh, 8), 0);
  }
  double copied = 0;
  std::memcpy(&copied, Data(b.vi(), uInt32(AlignDataOffset(dbl, int32(coff) + 12))), 8);
  EXPECT_EQ(copied, value);
  EXPECT_EQ(ObjHeapCheck(d), kNoErr);
}

// A picture procedure with no effect: the test needs images with distinct numbers and use counts,
// not something to look at.
int32 DrawsNothing(int32, Rect*, RGBColor, RGBColor, uInt32, uInt32) { return 0; }

// The picture map over images of the image table, as start-up makes it.
class CopyPictureTest : public drawtest::ImageTableTest {
 protected:
  void SetUp() override {
    ImageTableTest::SetUp();
    // A map that already exists is used as it stands, and made_ records whether the test created
    // one, so that TearDown disposes only of its own. It must start empty, because the test ends
    // by expecting a count of 0.
    if (gPictRefMap == nullptr) {
      gPictRefMap = AZNewHandle(0);
      made_ = true;
    }
    ASSERT_NE(gPictRefMap, nullptr);
    ASSERT_EQ(PictMapCount(), 0);
  }
  void TearDown() override {
    if (made_) {
      AZDisposeHandle(gPictRefMap);
      gPictRefMap = nullptr;
    }
    ImageTableTest::TearDown();
  }
  // The uses of the map entry that holds the reference's image.
  static int32 Uses(uInt32 ref) {
    // A linear search that compares the entry's image with the low 16 bits of the reference. When
    // no entry holds the image the result is 0, which reads as no uses.
    for (int32 i = 0; i < PictMapCount(); ++i) {
      uInt16 local = 0, uses = 0, image = 0;
      if (PictMapEntry(i, &local, &uses, &image) && image == uInt16(ref)) return uses;
    }
    return 0;
  }
  bool made_ = false;
};

// Every picture of a multi-picture cosmetic gains one use in its copy (the cosmetic's own
// reference mirrors the current entry and takes none); unloading the copy and then the source
// gives every use back, the last release disposing of the images.
TEST_F(CopyPictureTest, MultiPictureCosmeticsShareTheirPictures) {
  struct Row {
    int32 classId;
    int32 size;
    size_t first, step;
  };
  // Picture i lies at first + step * i. For three pictures the first class needs 40 + 3 * 4 = 52
  // bytes with references 4 bytes apart, the second 40 + 3 * 20 = 100 bytes with a whole item
  // between one reference and the next.
  const Row rows[] = {
      {kClassMultiCosmetic, 40 + 3 * 4, offsetof(MultiCosmeticObject, pictures), 4},
      {kClassBigMultiCosmetic, 40 + 3 * 20, offsetof(BigMultiCosmeticObject, items) + offsetof(BigMultiItem, picture),
       sizeof(BigMultiItem)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.classId);
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID obj = NewObj(h, row.classId, Rect{10, 10, 40, 60}, row.size);
    uInt32 refs[3];
    for (int32 i = 0; i < 3; ++i) {
      ImageNumber img = 0;
      ASSERT_EQ(INewProcPict(DrawsNothing, 0, &img), kNoErr);
      refs[i] = uInt16(img);
      // The reference is passed by address and may be rewritten, so it is stored in the object
      // only after this call. This first registration is the one use that the source holds.
      ASSERT_EQ(AddPictMapEntry(&refs[i], int16(i + 1)), kNoErr);
      std::memcpy(ObjAddr(h, obj) + row.first + row.step * size_t(i), &refs[i], 4);
    }
    // Both classes are written through the same struct, which relies on the count and the current
    // index lying at the same offsets in the two.
    PanelObj<MultiCosmeticObject>(h, obj)->count = 3;
    PanelObj<MultiCosmeticObject>(h, obj)->word38 = 1;
    PanelObj<CosmeticObject>(h, obj)->picture = refs[1];
    ObjID copy = 0;
    ASSERT_EQ(CopyOne(h, obj, b.heap(), 0, kCopyToOtherPanel, &copy), kNoErr);
    // Two uses each, one for the source and one for the copy. The current picture, refs[1], must
    // also stand at 2: a third use taken for the cosmetic's own reference would have nothing to
    // give it back.
    for (uInt32 r : refs) EXPECT_EQ(Uses(r), 2);
    EXPECT_EQ(PanelObj<CosmeticObject>(b.heap(), copy)->picture, refs[1]);
    (void)OUnload(b.heap(), copy);
    for (uInt32 r : refs) EXPECT_EQ(Uses(r), 1);
    (void)OUnload(h, obj);
    EXPECT_EQ(PictMapCount(), 0);
  }
}

// A walk that fails on a list entry without a copy: the partial copy's list stops before that
// entry, so no list of it holds an empty entry; the operation then takes the whole copy back.
TEST(Copy, FailedWalkLeavesNoEmptyEntry) {
  const Rect box{10, 10, 40, 60};
  panelkit::VIPanel a, b;
  ObjHeap h = a.heap(), d = b.heap();
  ObjID cl = NewObj(h, kClassCluster, box);
  ObjID good = NewObj(h, kClassCosmetic, box);
  ObjID gone = NewObj(h, kClassCosmetic, box);
  PanelObj<ClusterObject>(h, cl)->elements = NewList(h, {});
  PanelObj<ClusterObject>(h, cl)->items = NewList(h, {good, gone});
  // Disposing of the object after the list is built leaves its ID in the list. The good entry
  // comes first, so the walk has already made one copy when it fails on the second.
  ObjDispose(h, gone);
  // Counted before the direct OCopy, whose partial result stays in the heap: the cluster, its
  // parts list, its two other lists and the copy of the good entry, which are the 5 extra blocks
  // expected at the end.
  const int32 blocks = UsedBlocks(d);
  ObjHeapClearLinks(h);
  ObjHeapClearLinks(d);
  EXPECT_NE(OCopy(h, cl, d, 0, 1), 0);
  ObjID partial = ObjBlockOf(h, cl)->link;
  ASSERT_NE(partial, 0u);
  ObjID items = PanelObj<ClusterObject>(d, partial)->items;
  ASSERT_EQ(OListCount(d, items), 1);
  EXPECT_EQ(OListAt(d, items, 0), ObjBlockOf(h, good)->link);

  // Preset to a non-zero value, so that the 0 expected after the failure shows that the operation
  // wrote the result and did not just leave it alone.
  ObjID copy = 1;
  EXPECT_EQ(CopyOne(h, cl, d, 0, 1, &copy), kErrObjIDNotInHeap);
  EXPECT_EQ(copy, 0u);
  // The first partial copy is the test's own (made outside an operation); the operation's is gone.
  EXPECT_EQ(UsedBlocks(d), blocks + 5);
  EXPECT_EQ(ObjHeapCheck(d), kNoErr);
}

// Memory running out at the n-th allocation for n = 1, 2, ... until the copy succeeds: each
// failed operation leaves the destination heap with its objects as before and checks clean, and
// the successful one leaves no list with an empty entry.
TEST(Copy, FailingAllocationsTakeThePartialCopyBack) {
  RunTimeTemplates file;
  // Declared ahead of the panels and so destroyed after them, when they have given their memory
  // back.
  testkit::ZoneBalance zones;
  panelkit::VIPanel a, b;
  ObjHeap src = a.heap(), dst = b.heap();
  ObjID objs[3] = {MakeStyle(src, "Numeric", kKindDDO, 3000, Point{60, 80}),
                   MakeStyle(src, "MultiLabel", kKindCosmetic, 4, Point{150, 80}),
                   MakeStyle(src, "Boolean", kKindDDO, 3130, Point{200, 80})};
  for (ObjID o : objs) ASSERT_NE(o, 0u);
  // With an item for the numeric, the copy also has to allocate in the destination's data space,
  // so those allocations are among the ones made to fail.
  AllocData(a.vi(), objs[0]);
  const int32 blocks = UsedBlocks(dst);
  const int32 zeros = ZeroListEntries(dst);
  ObjID roles = PanelObj<FrontPanelObject>(dst, b.top())->keyBindings;
  int32 failures = 0;
  ObjID copies[3] = {};
  // The same three source objects serve every attempt, so a failure that damaged them would spoil
  // the later ones. The bound of 400 only keeps the loop finite: if no attempt succeeds, the
  // assertions on the copies after the loop fail.
  for (int32 n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    // The failure is armed for the copy alone and switched off with 0 right after it, so that the
    // heap checks can allocate freely.
    MemFailNthAllocation(n);
    MgErr err = CopyPanelObjects(src, objs, 3, dst, Offset(5, 5), 1, copies);
    MemFailNthAllocation(0);
    EXPECT_EQ(ObjHeapCheck(dst), kNoErr);
    if (err == kNoErr) break;
    ++failures;
    EXPECT_EQ(UsedBlocks(dst), blocks);
    // A failed attempt may have given the new button its role already. The entry must be back at
    // 0, or it would name an object that no longer exists.
    EXPECT_EQ(OListAt(dst, roles, 0), 0u);
    for (ObjID c : copies) EXPECT_EQ(c, 0u);
  }
  // Guards against a test that passes without testing: if the failures did not take effect, the
  // first attempt would succeed and the checks inside the loop would hardly have run.
  EXPECT_GT(failures, 3);
  for (ObjID c : copies) ASSERT_NE(c, 0u);
  EXPECT_EQ(ZeroListEntries(dst), zeros - 1);  // the role entry the button took
  EXPECT_EQ(OListAt(dst, roles, 0), copies[2]);
  for (ObjID c : copies) DisposeInitialisedObj(dst, c);
  for (ObjID o : objs) DisposeInitialisedObj(src, o);
}

// A table's copy takes a reference of each font of its list; when the operation fails after it
// (memory running out at the n-th allocation, n = 1, 2, ... until it succeeds, or a later object
// refused), taking the copy back gives those references back with the list: the fonts' use
// counts end where they started.
TEST(Copy, FailedCopyGivesBackTheTableFontReferences) {
  RunTimeTemplates file;
  testkit::ZoneBalance zones;
  const FontNumber app = StandardFontNumbers[kStdAppFont];
  ASSERT_NE(TFontEntry(app), nullptr);
  // The count is read before the inner block opens and compared after it closes, when both panels
  // and their tables are gone. A reference lost or given back twice anywhere in between changes
  // it.
  const int32 uses = TFontEntry(app)->refCount;
  {
    panelkit::VIPanel a, b;
    ObjHeap src = a.heap(), dst = b.heap();
    ObjID table = NewObj(src, kClassTable, Rect{10, 10, 80, 160});
    Handle list = AZNewHandle(12);
    ASSERT_NE(list, nullptr);
    // Two references of the application font, each the source list's own.
    const uInt32 fonts[3] = {2, uInt32(TChangeFont(app, nullptr, 0, 0, 0, 0)),
                             uInt32(TChangeFont(app, nullptr, 0, 0, 0, 0))};
    std::memcpy(*list, fonts, sizeof fonts);
    PanelObj<TableObject>(src, table)->words48[5] = uInt32(uintptr_t(list));  // the font list (word 68)
    // The numeric and the label are copied after the table, with the table's copy made.
    ObjID objs[3] = {table, MakeStyle(src, "Numeric", kKindDDO, 3000, Point{60, 200}),
                     MakeStyle(src, "MultiLabel", kKindCosmetic, 4, Point{150, 200})};
    ASSERT_NE(objs[1], 0u);
    ASSERT_NE(objs[2], 0u);
    AllocData(a.vi(), objs[1]);
    ObjID copies[3] = {};
    {
      SCOPED_TRACE("a later object refused");
      ObjID gone = NewObj(src, kClassCosmetic, Rect{10, 10, 40, 60});
      ObjDispose(src, gone);
      const ObjID refused[2] = {table, gone};
      // The baseline includes the source table's own two references. The disposed object comes
      // second, so the table has been copied before the refusal.
      const int32 before = TFontEntry(app)->refCount;
      EXPECT_EQ(CopyPanelObjects(src, refused, 2, dst, Offset(5, 5), 1, copies), kErrObjIDNotInHeap);
      EXPECT_EQ(TFontEntry(app)->refCount, before);
    }
    int32 failures = 0;
    for (int32 n = 1; n < 400; ++n) {
      SCOPED_TRACE(n);
      // Taken anew for each n, so a lost reference is reported at the attempt that lost it.
      const int32 before = TFontEntry(app)->refCount;
      MemFailNthAllocation(n);
      MgErr err = CopyPanelObjects(src, objs, 3, dst, Offset(5, 5), 1, copies);
      MemFailNthAllocation(0);
      if (err == kNoErr) break;
      ++failures;
      EXPECT_EQ(TFontEntry(app)->refCount, before);
    }
    EXPECT_GT(failures, 3);
    for (ObjID c : copies) ASSERT_NE(c, 0u);
    // Each table's list goes with the table's unload.
    EXPECT_EQ(OUnload(dst, copies[0]), 0);
    EXPECT_EQ(OUnload(src, table), 0);
    for (ObjID c : copies) DisposeInitialisedObj(dst, c);
    for (ObjID o : objs) DisposeInitialisedObj(src, o);
  }
  EXPECT_EQ(TFontEntry(app)->refCount, uses);
}

// References that a loaded heap may hold wrongly: each copy is refused with an error, the
// destination heap keeps its objects, nothing crashes.
TEST(Copy, CorruptReferencesAreRefused) {
  const Rect box{10, 10, 40, 60};
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so each converts to this plain function pointer; whatever
    // they need comes in as arguments.
    void (*corrupt)(ObjHeap h, ObjID ctl, VIRecordHandle vi);
    int32 classId;
  };
  // clang-format off
  const Case cases[] = {
      {"parts entry naming a freed block", [](ObjHeap h, ObjID ctl, VIRecordHandle) {
         ObjID gone = AddPart(h, ctl, kClassCosmetic, kPartFrame, 0, Rect{});
         ObjDispose(h, gone);
       }, kClassBoolean},
      {"list count beyond its block", [](ObjHeap h, ObjID ctl, VIRecordHandle) {
         AddPart(h, ctl, kClassCosmetic, kPartFrame, 0, Rect{});
         // One real entry with a count of 1000: a walk that trusted the count would read far
         // beyond the list's block.
         PanelObj<ObjList>(h, PanelObj<DataDisplayObject>(h, ctl)->parts)->count = 1000;
       }, kClassBoolean},
      {"parts list naming no block", [](ObjHeap h, ObjID ctl, VIRecordHandle) {
         // An ID beyond the heap's recorded end cannot name a block, so it has to be refused
         // before anything is read through it.
         PanelObj<DataDisplayObject>(h, ctl)->parts = ObjHeapHdr(h)->end + 100;
       }, kClassBoolean},
      {"array element 0", [](ObjHeap h, ObjID ctl, VIRecordHandle) { PanelObj<ArrayObject>(h, ctl)->element = 0; },
       kClassArray},
      {"owned object naming its owner", [](ObjHeap h, ObjID ctl, VIRecordHandle) {
         ObjID owner = NewObj(h, kClassCosmetic, Rect{});
         // The object owned by the control is also the control's owner. Following it would lead
         // the walk upwards and out of the control that is being copied.
         ObjHdr(h, ctl)->owner = owner;
         PanelObj<RefNumObject>(h, ctl)->inner = owner;
       }, kClassRefNum},
      {"owned object naming itself", [](ObjHeap h, ObjID ctl, VIRecordHandle) {
         PanelObj<RefNumObject>(h, ctl)->inner = ctl;
       }, kClassRefNum},
      {"data offset past the data space", [](ObjHeap h, ObjID ctl, VIRecordHandle vi) {
         // The offset itself lies 64 bytes beyond the end of the data space, so comparing the
         // start alone is enough to catch it.
         PanelObj<Listbox>(h, ctl)->itemOffset = uInt32(DZGetHandleSize((*vi)->mainDS)) + 64;
       }, kClassListbox},
      {"scale map past the data space", [](ObjHeap h, ObjID ctl, VIRecordHandle vi) {
         // This offset still lies inside the data space, 8 bytes from its end, but a scale map is
         // longer than that. Only a check of start plus length refuses it.
         PanelObj<ScaleObject>(h, ctl)->mapOffset = uInt32(DZGetHandleSize((*vi)->mainDS)) - 8;
       }, kClassScale},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panelkit::VIPanel a, b;
    ObjHeap h = a.heap();
    ObjID ctl = NewObj(h, c.classId, box);
    // The array gets a valid element before the corruption is applied, so the refusal can come
    // only from what the case changes.
    if (c.classId == kClassArray) PanelObj<ArrayObject>(h, ctl)->element = NewObj(h, kClassBoolean, box);
    c.corrupt(h, ctl, a.vi());
    const int32 blocks = UsedBlocks(b.heap());
    ObjID copy = 1;
    EXPECT_NE(CopyOne(h, ctl, b.heap(), 0, 1, &copy), kNoErr);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(UsedBlocks(b.heap()), blocks);
    EXPECT_EQ(ObjHeapCheck(b.heap()), kNoErr);
  }
}

}  // namespace
