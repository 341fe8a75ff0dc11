// Panel scraps and adding objects to a front panel: the scrap's byte order walked to its end,
// malformed scraps refused whole, a dialog panel built from a scrap (Tab order, key bindings,
// position), lists outside their bounds skipped, and oAddObject's two lists.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bigend.h"
#include "fpinit.h"
#include "gencode.h"
#include "memory.h"
#include "menu.h"
#include "objlist.h"
#include "objmsg.h"
#include "oheapmgr.h"
#include "panelkit.h"
#include "panelobj.h"
#include "qxinit.h"
#include "resource.h"
#include "savescrp.h"
#include "testkit.h"

#include "fixtures/rsrc_fixtures.inc"

namespace {

using Bytes = std::vector<uInt8>;

// The scrap fixture's 'DLG2' resources, read once per test.
Bytes ScrapBytes(int32 id) {
  EXPECT_EQ(RInit(), kNoErr);
  Handle image = nullptr;
  RsrcRefnum file = 0;
  EXPECT_EQ(AZPtrToHandle(kFixture_scraps, &image, int32(sizeof kFixture_scraps)), kNoErr);
  EXPECT_EQ(ROpenRefNum(nullptr, kRsrcReadOnly, &file, nullptr, nullptr, image), kNoErr);
  Handle h = nullptr;
  Bytes out;
  if (RGet(file, kPanelScrapType, id, &h) == kNoErr && h != nullptr) {
    int32 n = AZGetHandleSize(h);
    out.assign(reinterpret_cast<uInt8*>(*h), reinterpret_cast<uInt8*>(*h) + n);
    (void)RReleaseResource(h);
  }
  EXPECT_EQ(RCloseFile(file), kNoErr);
  EXPECT_FALSE(out.empty()) << "no scrap " << id;
  return out;
}

// Offsets of a stored scrap, walked from its stored (big-endian) words.
struct ScrapLayout {
  uInt32 objectCount = 0;       // offset of the object count
  std::vector<uInt32> objects;  // offset of each object's size word
  uInt32 tab = 0, keys = 0;     // offsets of the two counted lists (keys 0: none)
};
ScrapLayout Layout(const Bytes& s) {
  ScrapLayout l;
  l.objectCount = kScrapTitle + ((s[kScrapTitle] + 1 + 3) & ~3u);
  uInt32 pos = l.objectCount + 4;
  for (uInt32 i = 0, n = BEGet32(&s[l.objectCount]); i < n; ++i) {
    l.objects.push_back(pos);
    pos += BEGet32(&s[pos]);
  }
  l.tab = pos;
  pos += 4 + 4 * BEGet32(&s[pos]);
  if (pos < s.size()) l.keys = pos;
  return l;
}

Handle HandleOf(const Bytes& b) {
  Handle h = AZNewHandle(int32(b.size()));
  std::memcpy(*h, b.data(), b.size());
  return h;
}
Bytes BytesOf(Handle h) {
  return Bytes(reinterpret_cast<uInt8*>(*h), reinterpret_cast<uInt8*>(*h) + AZGetHandleSize(h));
}

void PutBE32(Bytes* b, uInt32 off, uInt32 v) { BEPut32(&(*b)[off], v); }
uInt32 HostAt(const Bytes& b, uInt32 off) {
  uInt32 v;
  std::memcpy(&v, &b[off], 4);
  return v;
}

// The run-time executable's carried resource file (its templates) for the test's scope.
class RunTimeTemplates {
 public:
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
  ~RunTimeTemplates() {
    RunTimeState.runTimeRsrc = old_;
    EXPECT_EQ(RCloseFile(file_), kNoErr);
  }

 private:
  RsrcRefnum file_ = 0;
  int32 old_ = 0;
};

FrontPanelObject* Panel(const panelkit::VIPanel& p) { return PanelObj<FrontPanelObject>(p.heap(), p.top()); }
ObjID ControlOf(ObjHeap heap, ObjID dc) { return PanelObj<FPDataControllerObject>(heap, dc)->control; }

TEST(PanelScrap, ClassNamesOfStoredPanels) {
  const struct {
    const char *stored, *current;
    // clang-format off
  } kCases[] = {
      {"StdBoolDisp", "Boolean"},  {"StdSlideDisp", "Slide"},   {"IndexedArray", "Array"},
      {"StandardGraph", "Graph/Chart"}, {"StdKnobDisp", "Knob"}, {"StdColorNumDisp", "Color Box"},
      {"StdHandle", "Handle"},     {"Label", "Label"},          {"stdbooldisp", "stdbooldisp"},  // case counts
      {"", ""},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    uInt8 name[256];
    name[0] = uInt8(std::strlen(c.stored));
    std::memcpy(name + 1, c.stored, name[0]);
    ConstPStr out = ScrapClassName(name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 1), out[0]), c.current);
  }
}

// Every scrap of the fixture converts to host order ending exactly at its length, the object
// count, size words and lists in host order and the template data untouched; back to stored
// gives the same bytes.
TEST(PanelScrap, ConversionWalksToTheEndAndBack) {
  for (int32 id : {1, 2, 3, 5}) {
    SCOPED_TRACE(id);
    const Bytes stored = ScrapBytes(id);
    const ScrapLayout l = Layout(stored);
    Bytes s = stored;
    ASSERT_EQ(SwapPanelScrap(s.data(), 0, int32(s.size())), kNoErr);
    EXPECT_EQ(HostAt(s, l.objectCount), l.objects.size());
    for (uInt32 at : l.objects) {
      EXPECT_EQ(HostAt(s, at), BEGet32(&stored[at]));
      // The first record: its size word converted, its type and data as stored.
      uInt32 rec = at + 4 + ((stored[at + 4] + 1 + 3) & ~3u) + 4;
      EXPECT_EQ(HostAt(s, rec), BEGet32(&stored[rec]));
      EXPECT_EQ(std::memcmp(&s[rec + 4], &stored[rec + 4], BEGet32(&stored[rec]) - 4), 0);
    }
    EXPECT_EQ(int16(s[kScrapPoint] | s[kScrapPoint + 1] << 8), int16(BEGet16(&stored[kScrapPoint])));
    if (id == 1 || id == 2) {
      ASSERT_NE(l.keys, 0u);
      EXPECT_EQ(HostAt(s, l.keys), uInt32(kScrapKeyBindings));
      EXPECT_EQ(l.keys + 4 + 4 * kScrapKeyBindings, stored.size());
    } else {
      EXPECT_EQ(l.keys, 0u);
    }
    ASSERT_EQ(SwapPanelScrap(s.data(), 1, int32(s.size())), kNoErr);
    EXPECT_EQ(s, stored);
  }
}

// Counts and sizes that steer the walk outside the scrap or its object: refused, nothing
// converted.
TEST(PanelScrap, MalformedScrapsAreRefusedUnconverted) {
  const Bytes good = ScrapBytes(1);
  const ScrapLayout l = Layout(good);
  const uInt32 obj = l.objects[0], name = obj + 4, records = name + ((good[name] + 1 + 3) & ~3u);
  const uInt32 firstRecord = records + 4;
  const struct {
    const char* what;
    uInt32 off, value;
    size_t cut;  // bytes cut from the end first (0 none)
  } kCases[] = {
      {"object count one more", l.objectCount, uInt32(l.objects.size() + 1), 0},
      {"object count -1", l.objectCount, 0xFFFFFFFF, 0},
      {"object size past the scrap", obj, 0x7FFFFFF0, 0},
      {"object size below its own word", obj, 3, 0},
      {"record count past the object", records, 1000, 0},
      {"record size below its head", firstRecord, 7, 0},
      {"record size past the object", firstRecord, BEGet32(&good[obj]), 0},
      {"Tab count past the end", l.tab, 0x40000000, 0},
      {"key-binding count past the end", l.keys, 56, 0},
      {"title past the end", 0, 0, good.size() - kScrapTitle},
      {"cut inside the key bindings", 0, 0, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes s(good.begin(), good.end() - ptrdiff_t(c.cut));
    if (c.cut == 0) PutBE32(&s, c.off, c.value);
    if (c.cut == good.size() - kScrapTitle) s.push_back(200);  // a title longer than what is left
    const Bytes before = s;
    EXPECT_EQ(SwapPanelScrap(s.data(), 0, int32(s.size())), kErrEOF);
    EXPECT_EQ(s, before);
  }
}

// A whole dialog from a scrap: every object made by its class from its own records, the Tab
// order (indexes into the item list) and key bindings applied, the position stored; the
// caller's scrap keeps its stored bytes, so the same scrap builds the same panel again.
TEST(PanelScrap, LoadsADialogPanel) {
  const Bytes stored = ScrapBytes(1);
  Handle scrap = HandleOf(stored);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    panelkit::VIPanel p;
    ObjHeap heap = p.heap();
    ASSERT_EQ(LoadPanelScrap(heap, scrap), kNoErr);
    EXPECT_EQ(BytesOf(scrap), stored);
    EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
    FrontPanelObject* fp = Panel(p);
    EXPECT_EQ(fp->background, MGetSysColors()->buttonFace);
    ObjID items = fp->cluster.items, dcs = fp->cluster.elements, keys = fp->keyBindings;
    ASSERT_EQ(OListCount(heap, items), 5);
    ASSERT_EQ(OListCount(heap, dcs), 3);
    // Front-most first: the last object of the scrap is item 0.
    const int32 kItemClasses[] = {kClassFPDataController, kClassCosmetic, kClassLabel, kClassFPDataController,
                                  kClassFPDataController};
    const int32 kControlClasses[] = {kClassString, 0, 0, kClassNumeric, kClassBoolean};
    for (int32 i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      ObjID item = OListAt(heap, items, i);
      EXPECT_EQ(ObjClassOf(heap, item), kItemClasses[i]);
      EXPECT_EQ(ObjHdr(heap, item)->owner, p.top());
      if (kControlClasses[i] != 0) { EXPECT_EQ(ObjClassOf(heap, ControlOf(heap, item)), kControlClasses[i]); }
    }
    // The Tab list {0, 3, 4} names items: the controllers in reverse order of the scrap.
    EXPECT_EQ(OListAt(heap, dcs, 0), OListAt(heap, items, 0));
    EXPECT_EQ(OListAt(heap, dcs, 1), OListAt(heap, items, 3));
    EXPECT_EQ(OListAt(heap, dcs, 2), OListAt(heap, items, 4));
    // Key 0 -> controller 2 (the Boolean), key 3 -> controller 0 (the String), the rest none.
    EXPECT_EQ(OListAt(heap, keys, 0), ControlOf(heap, OListAt(heap, items, 4)));
    EXPECT_EQ(OListAt(heap, keys, 3), ControlOf(heap, OListAt(heap, items, 0)));
    for (int32 k : {1, 2, 4, 54}) EXPECT_EQ(OListAt(heap, keys, k), 0u) << k;
    // The free label fitted its text; every object's place ids cleared by the panel.
    ObjID label = OListAt(heap, items, 2);
    EXPECT_GT(RectWidth(&ObjHdr(heap, label)->bounds), 0);
    EXPECT_EQ(ObjHdr(heap, label)->partId, 0);
    EXPECT_EQ(HeapRoot(heap)->position.v, 120);
    EXPECT_EQ(HeapRoot(heap)->position.h, 200);
    // No template can be had from the scrap once it is loaded.
    testkit::ClearAlerts();
    EXPECT_EQ(GetObjTemplate(kTmplLabel, kTmplFromScrap, nullptr), nullptr);
    EXPECT_EQ(testkit::Alerts().size(), 1u);
  }
  AZDisposeHandle(scrap);
}

// Lists the scrap cannot have meant: Tab entries naming a decoration, an index outside the
// item list or a controller past the list, and key bindings of controllers that do not exist,
// are skipped; a scrap without the second list leaves the bindings as they are.
TEST(PanelScrap, EntriesOutsideTheListsAreSkipped) {
  for (int32 id : {2, 3}) {
    SCOPED_TRACE(id);
    panelkit::VIPanel p;
    ObjHeap heap = p.heap();
    const ObjID marker = p.top();
    PanelObj<ObjList>(heap, Panel(p)->keyBindings)->entries[0] = marker;
    PanelObj<ObjList>(heap, Panel(p)->keyBindings)->entries[5] = marker;
    Handle scrap = HandleOf(ScrapBytes(id));
    ASSERT_EQ(LoadPanelScrap(heap, scrap), kNoErr);
    AZDisposeHandle(scrap);
    EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
    ObjID items = Panel(p)->cluster.items, dcs = Panel(p)->cluster.elements, keys = Panel(p)->keyBindings;
    if (id == 2) {
      ASSERT_EQ(OListCount(heap, dcs), 1);
      EXPECT_EQ(OListAt(heap, dcs, 0), OListAt(heap, items, 1));  // unchanged by the skipped entries
      EXPECT_EQ(OListAt(heap, keys, 0), marker);                  // controller 7 does not exist
      EXPECT_EQ(OListAt(heap, keys, 1), 0u);                      // controller 1 does not exist
      EXPECT_EQ(OListAt(heap, keys, 2), 0u);                      // -5 names nothing
      EXPECT_EQ(OListAt(heap, keys, 5), 0u);                      // -1: no control
    } else {
      EXPECT_EQ(OListCount(heap, dcs), 0);
      EXPECT_EQ(OListAt(heap, keys, 0), marker);
      EXPECT_EQ(OListAt(heap, keys, 5), marker);
    }
    for (int32 k : {0, 5}) PanelObj<ObjList>(heap, keys)->entries[k] = 0;
  }
}

TEST(PanelScrap, BadScrapsMakeNothing) {
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  // Counts that do not fit: refused before anything is made.
  Bytes bad = ScrapBytes(1);
  PutBE32(&bad, Layout(bad).objectCount, 9);
  Handle scrap = HandleOf(bad);
  EXPECT_EQ(LoadPanelScrap(heap, scrap), kErrBadArg);
  EXPECT_EQ(BytesOf(scrap), bad);
  AZDisposeHandle(scrap);
  EXPECT_EQ(OListCount(heap, Panel(p)->cluster.items), 0);
  // A class no panel of this system has: an internal failure, the object not made.
  testkit::ClearAlerts();
  scrap = HandleOf(ScrapBytes(4));
  EXPECT_NE(LoadPanelScrap(heap, scrap), kNoErr);
  AZDisposeHandle(scrap);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(OListCount(heap, Panel(p)->cluster.items), 0);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  // A listbox and a ring from their records.
  scrap = HandleOf(ScrapBytes(5));
  ASSERT_EQ(LoadPanelScrap(heap, scrap), kNoErr);
  AZDisposeHandle(scrap);
  ObjID dcs = Panel(p)->cluster.elements;
  ASSERT_EQ(OListCount(heap, dcs), 2);
  // The Tab list {1, 0}: the listbox (item 1) first.
  EXPECT_EQ(ObjClassOf(heap, ControlOf(heap, OListAt(heap, dcs, 0))), kClassListbox);
  EXPECT_EQ(ObjClassOf(heap, ControlOf(heap, OListAt(heap, dcs, 1))), kClassRing);
}

// oAddObject: a control's controller goes to the Tab order at the position, the item to the
// front; a decoration touches only the item list; anything else is refused.
TEST(PanelScrap, AddObjectKeepsBothLists) {
  RunTimeTemplates file;
  panelkit::VIPanel p;
  ObjHeap heap = p.heap();
  auto cosm = [&] {
    ObjID c = ObjNew(heap, int32(ClassRecordOf(kClassCosmetic)->instanceSize), kClassCosmetic);
    std::memset(ObjAddr(heap, c), 0, ClassRecordOf(kClassCosmetic)->instanceSize);
    ObjHdr(heap, c)->partId = 7;
    ObjHdr(heap, c)->flags = kObjHidden;
    return c;
  };
  ObjID deco = cosm();
  ASSERT_EQ(OAddObject(heap, p.top(), deco, kOListAppend), kAddDone);
  EXPECT_EQ(OListCount(heap, Panel(p)->cluster.elements), 0);
  EXPECT_EQ(ObjHdr(heap, deco)->owner, p.top());
  EXPECT_EQ(ObjHdr(heap, deco)->flags & kObjHidden, 0u);  // not a dialog's panel
  EXPECT_EQ(ObjHdr(heap, deco)->partId, 0);
  ObjID ctl[2];
  for (ObjID& c : ctl) {
    c = NewPanelObject(heap, Point{50, 50}, kKindDDO, reinterpret_cast<ConstPStr>("\x06String"), 0, 3010);
    ASSERT_NE(c, 0u);
    ASSERT_EQ(OAddObject(heap, p.top(), c, kOListAppend), kAddDone);
  }
  ObjID dcs = Panel(p)->cluster.elements, items = Panel(p)->cluster.items;
  ASSERT_EQ(OListCount(heap, dcs), 2);
  EXPECT_EQ(ControlOf(heap, OListAt(heap, dcs, 0)), ctl[0]);
  EXPECT_EQ(ControlOf(heap, OListAt(heap, dcs, 1)), ctl[1]);
  EXPECT_EQ(OListAt(heap, items, 0), OListAt(heap, dcs, 1));
  EXPECT_EQ(OListAt(heap, items, 2), deco);
  EXPECT_EQ(ObjHdr(heap, ctl[0])->owner, OListAt(heap, dcs, 0));
  // A list is neither a control nor a decoration.
  testkit::ClearAlerts();
  ObjID list = ObjNew(heap, 4, kClassList);
  std::memset(ObjAddr(heap, list), 0, 4);
  EXPECT_EQ(OAddObject(heap, p.top(), list, 0), kAddRefused);
  EXPECT_EQ(testkit::Alerts().size(), 1u);
  EXPECT_EQ(OListCount(heap, Panel(p)->cluster.items), 3);
  DisposeObj(heap, list);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
}

// A template from the scrap: only while one loads, and only of the record's own type;
// releasing it does nothing.
TEST(PanelScrap, TemplatesFromTheScrap) {
  Bytes s = ScrapBytes(3);
  ASSERT_EQ(SwapPanelScrap(s.data(), 0, int32(s.size())), kNoErr);
  const ScrapLayout l = Layout(ScrapBytes(3));
  uInt32 rec = l.objects[0] + 4 + ((s[l.objects[0] + 4] + 1 + 3) & ~3u) + 4;
  testkit::ClearAlerts();
  EXPECT_EQ(GetObjTemplate(kTmplLabel, 0, nullptr), nullptr);
  EXPECT_EQ(GetObjTemplate(kTmplLabel, kTmplFromScrap, nullptr), nullptr);
  EXPECT_EQ(testkit::Alerts().size(), 2u);
  SetObjTemplateScrap(s.data(), int32(s.size()), int32(rec));
  EXPECT_EQ(GetObjTemplate(kTmplCosm, kTmplFromScrap, nullptr), nullptr);  // the record is a 'Labl'
  EXPECT_EQ(testkit::Alerts().size(), 3u);
  int32 size = 0;
  const uInt8* t = GetObjTemplate(kTmplLabel, kTmplFromScrap, &size);
  EXPECT_EQ(t, s.data() + rec + kScrapRecordHead);
  EXPECT_EQ(size, int32(HostAt(s, rec)) - kScrapRecordHead);
  ReleaseObjTemplate(t);
  EXPECT_EQ(std::memcmp(t - 4, "Labl", 4), 0);
  SetObjTemplateScrap(nullptr, 0, 0);
}

}  // namespace
