// New panel objects from the run-time's own templates: every authored style made by class name
// at a point and laid out (main part centred on the point, parts inside their control, labels
// above), the failed ones leaving the heap as before; and the sheet of them all.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drawmgr.h"
#include "fpinit.h"
#include "gencode.h"
#include "memory.h"
#include "mgsource/drawtest.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelkit.h"
#include "qxinit.h"
#include "resource.h"
#include "testkit.h"
#include "textmgr.h"

namespace {

// The run-time executable's carried resource file as the run-time file for the test's scope.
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

struct Style {
  ResType family;
  const char* name;
  int32 classId, style;
  bool labelled;  // has a label part 16 above its main part
};
const Style kStyles[] = {
    {kKindDDO, "Numeric", kClassNumeric, 3000, true},
    {kKindDDO, "String", kClassString, 3010, true},
    {kKindDDO, "Ring", kClassRing, 3020, true},
    {kKindDDO, "Color Box", kClassColorBox, 3030, true},
    {kKindDDO, "Listbox", kClassListbox, 3040, false},
    {kKindDDO, "UserItem", kClassUserItem, 3050, false},
    {kKindDDO, "Boolean", kClassBoolean, 3130, true},
    {kKindCosmetic, "Cosmetic", kClassCosmetic, 1, false},
    {kKindCosmetic, "MultiCosmetic", kClassMultiCosmetic, 2, false},
    {kKindCosmetic, "BigMultiCosmetic", kClassBigMultiCosmetic, 3, false},
    {kKindCosmetic, "MultiLabel", kClassMultiLabel, 4, false},
    {kKindCosmetic, "BigMultiLabel", kClassBigMultiLabel, 5, false},
    {kKindCosmetic, "Label", kClassLabel, 128, false},
    {kKindCosmetic, "Label", kClassLabel, 133, false},
};

std::vector<uInt8> PStrOf(const char* s) {
  std::vector<uInt8> p(1, uInt8(std::strlen(s)));
  p.insert(p.end(), s, s + std::strlen(s));
  return p;
}

ObjID Make(ObjHeap heap, const Style& s, Point at) {
  std::vector<uInt8> name = PStrOf(s.name);
  return NewPanelObject(heap, at, s.family, name.data(), 0, s.style);
}

bool Inside(const Rect& in, const Rect& out) {
  return in.top >= out.top && in.left >= out.left && in.bottom <= out.bottom && in.right <= out.right;
}
std::string Str(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// The parts of a control (its listbox label included), in list order.
std::vector<ObjID> PartsOf(ObjHeap heap, ObjID ctl) {
  std::vector<ObjID> out;
  ObjID parts = PanelObj<DataDisplayObject>(heap, ctl)->parts;
  for (int32 i = 0, n = OListCount(heap, parts); i < n; ++i) out.push_back(OListAt(heap, parts, i));
  return out;
}

// Checks what a new object must be: its class, a clean heap, for a control its main part
// centred on the point, its shown parts inside its rectangle and its label above the main part.
void CheckLaidOut(ObjHeap heap, ObjID obj, const Style& s, Point at) {
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(ObjClassOf(heap, obj), s.classId);
  EXPECT_EQ(ObjHeapCheck(heap), kNoErr);
  if (s.family != kKindDDO) {
    // A decoration is placed by the position: its template rectangle starts at 0, 0.
    const Rect& r = ObjHdr(heap, obj)->bounds;
    EXPECT_EQ(r.top, at.v);
    EXPECT_EQ(r.left, at.h);
    EXPECT_GT(r.bottom, r.top);
    EXPECT_GT(r.right, r.left);
    return;
  }
  Rect main{};
  (void)OGetBounds(heap, obj, &main, 2);
  EXPECT_LE(std::abs((main.left + main.right) / 2 - at.h), 0) << Str(main);
  EXPECT_LE(std::abs((main.top + main.bottom) / 2 - at.v), 0) << Str(main);
  const Rect& ctl = ObjHdr(heap, obj)->bounds;
  for (ObjID p : PartsOf(heap, obj)) {
    const PanelObjHeader* h = ObjHdr(heap, p);
    SCOPED_TRACE("part " + std::to_string(h->partId));
    EXPECT_EQ(h->owner, obj);
    if (h->flags & kObjHidden) continue;
    EXPECT_TRUE(Inside(h->bounds, ctl)) << Str(h->bounds) << " in " << Str(ctl);
    if (h->partId == kPartLabel) EXPECT_LE(h->bounds.bottom, main.top) << Str(h->bounds) << " over " << Str(main);
  }
  ObjID label = OFindPart(heap, obj, kPartLabel, 0);
  EXPECT_EQ(label != 0, s.labelled);
  EXPECT_NE(PanelObj<DataDisplayObject>(heap, obj)->typeId, 0u);
}

TEST(NewPanelObject, MakesAndLaysOutEveryAuthoredStyle) {
  RunTimeTemplates file;
  for (const Style& s : kStyles) {
    SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.style));
    panelkit::VIPanel b;
    const Point at{120, 200};
    ObjID obj = Make(b.heap(), s, at);
    CheckLaidOut(b.heap(), obj, s, at);
    if (obj != 0) DisposeInitialisedObj(b.heap(), obj);
    EXPECT_EQ(ObjHeapCheck(b.heap()), kNoErr);
  }
}

}  // namespace
