// The panel's selection (see fpselect.h).
#include "fpselect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbgtools.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "fpinval.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "support2.h"
#include "transact.h"
#include "viwind.h"
#include "window.h"

namespace {
ObjHeapHdrExtension* Root(ObjHeap heap) { return heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr; }
bool SelectionEmpty(ObjHeap heap) {
  const ObjHeapHdrExtension* root = Root(heap);
  return root == nullptr || root->selection == 0 || !ObjIDInUse(heap, root->selection, 0) ||
         OListCount(heap, root->selection) == 0;
}

constexpr uInt32 kOutlineInval = 0x20, kOutlineWhole = 0x10;

bool Shown(ObjHeap heap, ObjID obj) {
  return ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))) && (ObjHdr(heap, obj)->flags & kObjHidden) == 0;
}
// The rectangle moved by the offset word {v, h}.
Rect Moved(Rect r, uInt32 offset) {
  Point d;
  std::memcpy(&d, &offset, sizeof d);
  RectOffset(&r, d.h, d.v);
  return r;
}
// Draws the one-pixel frame with the current pen, or invalidates it in the panel's window.
void OutlineFrame(ObjHeap panel, const Rect& r, uInt32 flags) {
  Rect f = r;
  if (flags & kOutlineInval) InvalFrameRect(panel, &f, 1);
  else (void)DFrameRect(&f);
}
}  // namespace

extern "C" {

int32 CosmODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if (!Shown(heap, obj)) return 0;
  Rect r = Moved(ObjHdr(heap, obj)->bounds, offset);
  RectInset(&r, -1, -1);
  OutlineFrame(panel, r, flags);
  return 0;
}

int32 DDOODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if (!Shown(heap, obj) || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  if (!(flags & kOutlineWhole)) {
    const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
    for (int32 i = 0, n = parts != 0 ? OListCount(heap, parts) : 0; i < n; ++i) {
      const ObjID part = OListAt(heap, parts, i);
      if (Shown(heap, part) && (ObjHdr(heap, part)->flags & 0x10) == 0)
        (void)ODragOutline(heap, part, panel, offset, flags & kOutlineInval);
    }
  }
  Rect u{};
  (void)OGetBounds(heap, obj, &u, kBoundsShown);
  OutlineFrame(panel, Moved(u, offset), flags);
  return 0;
}

int32 StdNumODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if ((flags & kOutlineWhole) && IsDefaultColor301(heap, obj)) return 0;
  return DDOODragOutlineMethod(heap, obj, panel, offset, flags);
}

int32 StringODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if ((flags & kOutlineWhole) && IsDefaultColor302(heap, obj)) return 0;
  return DDOODragOutlineMethod(heap, obj, panel, offset, flags);
}

int32 ScaleODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if (flags != 0 && flags != kOutlineInval) {
    (void)MG_FAILURE("ScaleODragOutlineMethod: bad outline flags");
    return 0;
  }
  if (!Shown(heap, obj)) return 0;
  Rect u{};
  (void)OGetBounds(heap, obj, &u, kBoundsShown);
  OutlineFrame(panel, Moved(u, offset), flags);
  return 0;
}

Bool32 IsSelected(ObjHeap heap, ObjID obj) {
  if (SelectionEmpty(heap) || obj == 0) return 0;
  const ObjID list = Root(heap)->selection;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i)
    if (OListAt(heap, list, i) == obj) return 1;
  return 0;
}

void ClearSelection(ObjHeap heap) {
  if (SelectionEmpty(heap)) return;
  UnhiliteSelection(heap);
  PanelObj<ObjList>(heap, Root(heap)->selection)->count = 0;
}

uInt32 AddToSelection(ObjHeap heap, ObjID obj) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr || obj == 0) return 0;
  ObjID list = root->selection;
  if (list != 0 && ObjIDInUse(heap, list, 0)) PanelObj<ObjList>(heap, list)->count = 0;
  else list = 0;
  const MgErr err = OListInsert(heap, &list, obj, kOListAppend);
  // The heap may have moved: the root is read again.
  Root(heap)->selection = list;
  return err == kNoErr ? 0 : uInt32(kResNoMemory);
}

// The hilite of an empty selection draws nothing; the flag records whether it is shown.
void AddSelectionHilite(ObjHeap heap) {
  if (ObjHeapHdrExtension* root = Root(heap)) root->hiliteShown = SelectionEmpty(heap) ? 0 : 1;
}

void UnhiliteSelection(ObjHeap heap) {
  if (ObjHeapHdrExtension* root = Root(heap)) root->hiliteShown = 0;
}

int32 gClipboardPanelKind = 0;

void EndKeyFocus() {
  if (gClipboardPanelKind == 0) return;
  VIRecordHandle root = RootVI();
  ObjHeap heap = root != nullptr ? reinterpret_cast<ObjHeap>((*root)->panelHeap) : nullptr;
  if (Root(heap) != nullptr) {
    ClearSelection(heap);
    (void)ForceEndKeyFocus(heap);
  }
  gClipboardPanelKind = 0;
}

namespace {
// The root VI's panel, its Front Panel's lists and its selection list made on first use: 0 when
// there is none or they cannot be made.
ObjHeap ClipboardPanel() {
  VIRecordHandle root = RootVI();
  ObjHeap heap = root != nullptr ? reinterpret_cast<ObjHeap>((*root)->panelHeap) : nullptr;
  ObjHeapHdrExtension* r = Root(heap);
  if (r == nullptr || r->top == 0 || !ObjIDInUse(heap, r->top, int32(sizeof(FrontPanelObject)))) return nullptr;
  if (PanelObj<FrontPanelObject>(heap, r->top)->cluster.items == 0 && OInit(heap, r->top, 0, 0) == 0) {
    Root(heap)->top = 0;
    return nullptr;
  }
  if (Root(heap)->selection == 0) {
    const ObjID list = ObjNew(heap, int32(gObjClassTable[kClassList]->instanceSize), kClassList);
    if (list == 0) return nullptr;
    Root(heap)->selection = list;
  }
  return heap;
}
}  // namespace

void StartKeyFocus(Handle text) {
  ObjHeap heap = ClipboardPanel();
  if (heap == nullptr) {
    if (text != nullptr) AZDisposeHandle(text);
    return;
  }
  EndKeyFocus();
  if (Root(heap)->window != nullptr) InvalContentRect(heap);
  // The label the text makes is the item the panel did not hold before.
  auto items = [&] { return PanelObj<ClusterObject>(heap, Root(heap)->top)->items; };
  std::vector<ObjID> before;
  for (int32 i = 0, n = items() != 0 ? OListCount(heap, items()) : 0; i < n; ++i)
    before.push_back(OListAt(heap, items(), i));
  PlaceTextLabel(heap, text, Point{50, 50});
  ObjID label = 0;
  for (int32 i = 0, n = items() != 0 ? OListCount(heap, items()) : 0; i < n && label == 0; ++i) {
    const ObjID item = OListAt(heap, items(), i);
    if (std::find(before.begin(), before.end(), item) == before.end()) label = item;
  }
  ClearSelection(heap);
  ObjID selection = Root(heap)->selection;
  if (label != 0 && selection != 0 && OListInsert(heap, &selection, label, kOListAppend) == kNoErr) {
    Root(heap)->selection = selection;
    AddSelectionHilite(heap);
  }
  gClipboardPanelKind = 4;
}

void SetupKeyFocus(int32 reason) {
  if (reason != 1) return;
  LStrHandle text = nullptr;
  ImageNumber picture = 0;
  if (WGetClipboard(&picture, &text) == 1) StartKeyFocus(reinterpret_cast<Handle>(text));
  else if (text != nullptr) AZDisposeHandle(reinterpret_cast<Handle>(text));
}

uInt32 PanelEditCommand(ObjHeap heap, int32) {
  // Nothing selected: nothing to cut, copy or clear.
  (void)SelectionEmpty(heap);
  return 0;
}

}  // extern "C"
