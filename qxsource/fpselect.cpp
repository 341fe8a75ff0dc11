// The panel's selection (see fpselect.h).
#include "fpselect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbgtools.h"
#include "ctrlop.h"
#include "data.h"
#include "datatype.h"
#include "drawmgr.h"
#include "fpinit.h"
#include "fpinval.h"
#include "incdec.h"
#include "instr.h"
#include "keytrans.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "qxinit.h"
#include "support.h"
#include "support2.h"
#include "textmgr.h"
#include "transact.h"
#include "typemgr.h"
#include "viwind.h"
#include "blink.h"
#include "dialog.h"
#include "dragsup.h"
#include "fpinval.h"
#include "gencode.h"
#include "help.h"
#include "image.h"
#include "oheapmgr.h"
#include "panldraw.h"
#include "size.h"
#include "FONTMGR.h"
#include "panldisp.h"
#include "statepnl.h"
#include "window.h"

namespace {
// Null stands for both a null handle and a handle whose block is gone, so a caller tests one
// pointer before it reads any root field.
ObjHeapHdrExtension* Root(ObjHeap heap) { return heap != nullptr && *heap != nullptr ? HeapRoot(heap) : nullptr; }
// Four cases count as empty: no root, no list ID, an ID no longer in use, and a list of count 0. A
// false answer therefore means that Root(heap)->selection names a live list with at least one
// entry, and callers read entry 0 without further tests.
bool SelectionEmpty(ObjHeap heap) {
  const ObjHeapHdrExtension* root = Root(heap);
  return root == nullptr || root->selection == 0 || !ObjIDInUse(heap, root->selection, 0) ||
         OListCount(heap, root->selection) == 0;
}

// The first flag turns drawing into invalidation. The second asks a control for the one frame
// around its shown bounds and leaves out the frames of its parts.
constexpr uInt32 kOutlineInval = 0x20, kOutlineWhole = 0x10;
constexpr int32 kHiliteTimer = 1;
// A graph's plot frame and the parts framed with it as one outline.
constexpr int32 kPartPlotFrame = 69;
constexpr int32 kPlotFrameNeighbours[] = {68, 8012, 8013};
// The window manager's interval for the moving outline.
constexpr int32 kHiliteIntervalMs = 100;

// The hilite pen of the heap's phase; black and white stand in for it on black-and-white ports.
void SelectHilitePen(ObjHeap heap) {
  // The mask wraps the phase onto eight consecutive pens: phase 10 uses the same pen as phase 2.
  // When no pen number comes back, the port keeps the pen it already has.
  const int32 pen = StandardPenNumber(kStdPenDiagonal + (Root(heap)->hilitePhase & 7));
  if (pen != 0) (void)DSelectPen(pen, kBlack, kWhite);
}
// Type differences that keep copied data out of a control.
constexpr int32 kPasteTypeDifferences = 0x7FC0;

// The size check comes first because the flags may be read only from an object that holds a whole
// PanelObjHeader.
bool Shown(ObjHeap heap, ObjID obj) {
  return ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))) && (ObjHdr(heap, obj)->flags & kObjHidden) == 0;
}
// The rectangle moved by the offset word {v, h}.
Rect Moved(Rect r, uInt32 offset) {
  Point d;
  std::memcpy(&d, &offset, sizeof d);
  // The word's bytes are read straight into a Point, and RectOffset wants the horizontal amount
  // first, the reverse of the order in the word.
  RectOffset(&r, d.h, d.v);
  return r;
}
// Draws the one-pixel frame with the current pen, or invalidates it in the panel's window.
void OutlineFrame(ObjHeap panel, const Rect& r, uInt32 flags) {
  Rect f = r;
  // Only this branch uses the panel. Drawing goes to the current port with the current pen, so the
  // caller must have set up both before an outline method runs.
  if (flags & kOutlineInval) InvalFrameRect(panel, &f, 1);
  else (void)DFrameRect(&f);
}
}  // namespace

extern "C" {

int32 CosmODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if (!Shown(heap, obj)) return 0;
  Rect r = Moved(ObjHdr(heap, obj)->bounds, offset);
  // A negative inset grows the rectangle, so the frame lies one pixel outside the object: bounds
  // from 10 to 20 are framed from 9 to 21.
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
      // Hidden parts and parts with flag 0x10 get no frame of their own. Only the invalidation bit
      // is handed down, because ScaleODragOutlineMethod refuses any flag value other than 0 and
      // 0x20.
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
  // The colour test matters only for a whole outline, which is then left out altogether. With the
  // part frames asked for, the numeric is always outlined like any other data control.
  if ((flags & kOutlineWhole) && IsDefaultColor301(heap, obj)) return 0;
  return DDOODragOutlineMethod(heap, obj, panel, offset, flags);
}

int32 StringODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if ((flags & kOutlineWhole) && IsDefaultColor302(heap, obj)) return 0;
  return DDOODragOutlineMethod(heap, obj, panel, offset, flags);
}

int32 ScaleODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags) {
  // A scale knows only drawing (0) and invalidating (0x20). Any other value, kOutlineWhole
  // included, is reported as a failure and nothing is drawn.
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

// Works like DDOODragOutlineMethod except for the plot frame, whose neighbours are joined to it in
// one rectangle. A whole outline has no part frames, so that case goes straight to the general
// method.
int32 GraphODragOutlineMethod(ObjHeap heap, ObjID graph, ObjHeap panel, uInt32 offset, uInt32 flags) {
  if (flags & kOutlineWhole) return DDOODragOutlineMethod(heap, graph, panel, offset, flags);
  if (!Shown(heap, graph) || !ObjIDInUse(heap, graph, int32(sizeof(DataDisplayObject)))) return 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, graph)->parts;
  for (int32 i = 0, n = parts != 0 && ObjIDInUse(heap, parts, 0) ? OListCount(heap, parts) : 0; i < n; ++i) {
    const ObjID part = OListAt(heap, parts, i);
    if (!Shown(heap, part) || (ObjHdr(heap, part)->flags & 0x10) != 0) continue;
    if (ObjHdr(heap, part)->partId != kPartPlotFrame) {
      (void)ODragOutline(heap, part, panel, offset, flags & kOutlineInval);
      continue;
    }
    // The union starts from the plot frame's own bounds and grows by each neighbour found, so a
    // graph that lacks one of them still gets a correct frame. The neighbours need only exist;
    // whether they are shown is not asked.
    Rect u = ObjHdr(heap, part)->bounds;
    for (const int32 id : kPlotFrameNeighbours)
      if (const ObjID other = OFindPart(heap, graph, id, 0); other != 0 && ObjIDInUse(heap, other, int32(sizeof(PanelObjHeader))))
        RectUnion(&ObjHdr(heap, other)->bounds, &u);
    OutlineFrame(panel, Moved(u, offset), flags);
  }
  // The graph's outer frame follows the part frames, as in the general method.
  Rect u{};
  (void)OGetBounds(heap, graph, &u, kBoundsShown);
  OutlineFrame(panel, Moved(u, offset), flags);
  return 0;
}

Bool32 IsSelected(ObjHeap heap, ObjID obj) {
  if (SelectionEmpty(heap) || obj == 0) return 0;
  // OListFind answers a position, so 0 is a hit on the first entry and only a negative answer
  // means absent.
  return OListFind(heap, Root(heap)->selection, obj) >= 0 ? 1 : 0;
}

void ClearSelection(ObjHeap heap) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr) return;
  WindowRef w = root->window;
  WindowRec** saved = nullptr;
  if (w != nullptr) {
    WSetup(w, &saved);
    (void)UnhiliteSelection(heap);
    (void)WKillTimer(w, kHiliteTimer);
  }
  // The count may drop to 0 only after UnhiliteSelection has run. That function walks the list to
  // invalidate the frames and returns early on an empty one, so with the order reversed the old
  // outlines would stay on screen and hiliteShown would stay 1, which makes AddSelectionHilite
  // refuse the next selection. The list object itself is kept for reuse.
  if (!SelectionEmpty(heap)) PanelObj<ObjList>(heap, Root(heap)->selection)->count = 0;
  if (w != nullptr) WDone(saved);
}

// Draws with whatever port, clip and pen the caller has chosen; both hilite functions select them
// first.
void DrawSelectionOutlines(ObjHeap heap) {
  if (SelectionEmpty(heap)) return;
  // An outline method may not change the list, but a damaged one must not run us past it.
  for (int32 i = 0; !SelectionEmpty(heap) && i < OListCount(heap, Root(heap)->selection); ++i) {
    const ObjID obj = OListAt(heap, Root(heap)->selection, i);
    if (ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))))
      (void)ODragOutline(heap, obj, heap, 0, 0);
  }
}

// Draws the next step of an outline that is already on screen; AddSelectionHilite makes the first
// one. Each pass sets the timer again, and nothing happens once hiliteShown is 0.
void DrawSelectionHilite(ObjHeap heap) {
  if (SelectionEmpty(heap) || !Root(heap)->hiliteShown) return;
  WindowRef w = Root(heap)->window;
  WindowRec** port = nullptr;
  if (w != nullptr) WSetup(w, &port);
  WSavedClip saved;
  Rect content = Root(heap)->contentRect;
  // The outlines are clipped to the content rectangle, and the clip must be restored before the
  // port is given back.
  WLimitClip(&content, &saved);
  SelectHilitePen(heap);
  DrawSelectionOutlines(heap);
  WRestoreClip(&saved);
  if (w != nullptr) {
    (void)WSetTimer(w, kHiliteIntervalMs, kHiliteTimer);
    WDone(port);
  }
}

void AddSelectionHilite(ObjHeap heap) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr || root->window == nullptr || root->hiliteShown || SelectionEmpty(heap)) return;
  // The clipboard panel (the root VI's) keeps its selection unseen.
  auto vi = reinterpret_cast<VIRecordHandle>(root->vi);
  if (vi != nullptr && (vi == RootVI() || (*vi != nullptr && ((*vi)->flags & kVIFlagRootVI)))) return;
  // The flag marks the outline as on screen, so a second call does nothing and later redraws go
  // through DrawSelectionHilite.
  root->hiliteShown = 1;
  WindowRef w = root->window;
  WindowRec** port = nullptr;
  WSetup(w, &port);
  SelectHilitePen(heap);
  DrawSelectionOutlines(heap);
  (void)WSetTimer(w, kHiliteIntervalMs, kHiliteTimer);
  WDone(port);
}

// Answers the state from before the call, so a caller can tell whether an outline was showing.
// When none was, or the selection is empty, nothing is changed.
int16 UnhiliteSelection(ObjHeap heap) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr) return 0;
  const int16 was = root->hiliteShown;
  if (was == 0 || SelectionEmpty(heap)) return was;
  // The frames are invalidated rather than drawn over; with the flag already 0,
  // DrawSelectionHilite puts no new outline there.
  root->hiliteShown = 0;
  for (int32 i = 0; !SelectionEmpty(heap) && i < OListCount(heap, Root(heap)->selection); ++i) {
    const ObjID obj = OListAt(heap, Root(heap)->selection, i);
    if (ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))))
      (void)ODragOutline(heap, obj, heap, 0, kOutlineInval);
  }
  return was;
}

uInt32 AddToSelection(ObjHeap heap, ObjID obj) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr) return kResNoMemory;
  ObjID list = root->selection;
  if (list == 0 || !ObjIDInUse(heap, list, int32(sizeof(ObjList)))) {
    list = ObjNew(heap, int32(gObjClassTable[kClassList]->instanceSize), kClassList);
    if (list == 0) return kResNoMemory;
    // Root(heap) is asked again after ObjNew, so the pointer taken before the allocation is not
    // relied on.
    Root(heap)->selection = list;
  }
  // The list is emptied before the append, so the object becomes the whole selection: with 5 and 9
  // selected, adding 12 leaves only 12. A failed insert therefore leaves the selection empty.
  PanelObj<ObjList>(heap, list)->count = 0;
  if (OListInsert(heap, &list, obj, kOListAppend) != kNoErr) return kResNoMemory;
  // The insert gets the list's ID by address, so the root stores whatever ID it hands back.
  Root(heap)->selection = list;
  return 0;
}

// What the clipboard panel holds: 0 nothing, 1 copied objects, 4 a text label, 5 only decorations
// and labels, 6 a control's data, 7 data copied while the clipboard heap is not of the front panel
// kind.
int16 gClipboardKind = 0;
// Set by CanPasteData and read by PasteData, so for a clipboard of kind 4 the question must be
// asked before the paste. Without it PasteData only beeps.
int32 gPasteAsText = 0;

// Empties the clipboard panel. Kind 0 means there is nothing to throw away, so the costly reset
// runs at most once for each content.
void EndKeyFocus() {
  if (gClipboardKind == 0) return;
  if (VIRecordHandle root = RootVI()) ResetClipboardPanel(root);
  gClipboardKind = 0;
}

namespace {
// Walk procedure of the clipboard panel's reset: every object but the heap's root goes.
int32 DisposeNonRootObject(ObjHeap heap, ObjID id) {
  // The root must survive because it holds the heap's own fields, which ResetClipboardPanel clears
  // and fills again afterwards.
  if (id != ObjHeapHdr(heap)->root) ObjDispose(heap, id);
  return 0;
}
int32 UnloadObject(ObjHeap heap, ObjID id, ...) {
  (void)OUnload(heap, id);
  return 0;
}
}  // namespace

void ResetClipboardPanel(VIRecordHandle vi) {
  ObjHeap heap = vi != nullptr && *vi != nullptr ? reinterpret_cast<ObjHeap>((*vi)->panelHeap) : nullptr;
  if (vi != RootVI() || (*vi)->kind != kVIKindRoot || Root(heap) == nullptr || Root(heap)->selection == 0) {
    (void)MG_FAILURE("ResetClipboardPanel: not the root VI's panel");
    return;
  }
  // The selection and the focus end while their objects still exist, since taking the outline off
  // asks each selected object for its frame.
  ClearSelection(heap);
  (void)ForceEndKeyFocus(heap);
  // What the objects hold outside the heap (texts, images, records) goes before the objects do.
  BlinkUnloadHeap(heap);
  ForgetHelpTargetsOf(heap, 0);
  (void)ObjHeapBroadcast(heap, UnloadObject);
  (void)ObjHeapForEach(heap, DisposeNonRootObject);
  // The root outlives the disposal, but its fields still name objects that are gone. All of them
  // are cleared before new objects are made, which could be given the same IDs.
  ObjHeapHdrExtension* r = Root(heap);
  r->top = 0;
  r->selection = 0;
  r->keyFocus = 0;
  r->focusText = nullptr;
  r->blinkList = 0;
  r->hiliteShown = 0;
  // The first byte is the Pascal string's length, 11. The literal is split because F is a hex
  // digit and would otherwise be read as part of the escape.
  const ObjID top = NewObjByClassName(heap, reinterpret_cast<ConstPStr>("\x0b" "Front Panel"), kTypeControlCode);
  if (top == 0 || OInit(heap, top, 0, 0) == 0) {
    (void)MG_FAILURE("ResetClipboardPanel: no new Front Panel");
    // On failure the root's top stays 0, which makes ClipboardPanel answer null, so no caller
    // works with a half-made panel.
    if (top != 0) ObjDispose(heap, top);
    return;
  }
  Root(heap)->top = top;
  const ObjID list = ObjNew(heap, int32(gObjClassTable[kClassList]->instanceSize), kClassList);
  if (list == 0) (void)MG_FAILURE("ResetClipboardPanel: no new selection list");
  // A failed allocation stores 0 here, and ClipboardPanel then tries again to make the list on its
  // next use.
  Root(heap)->selection = list;
  // A fresh data space: the copied controls' data went with their objects.
  if (auto ds = reinterpret_cast<DataSpaceHandle>((*vi)->mainDS)) DisposeDataSpace(ds, 0);
  (*vi)->mainDS = nullptr;
  if ((*vi)->dsTypeMap != nullptr) AZDisposeHandle(reinterpret_cast<Handle>((*vi)->dsTypeMap));
  (*vi)->dsTypeMap = nullptr;
  // Both old handles are disposed and nulled before the new allocation starts, so the new data
  // space cannot be built on the old map.
  BeginDataSpaceAlloc(vi);
  (void)EndDataSpaceAlloc(kNoErr);
  if (auto ds = reinterpret_cast<DataSpaceHandle>((*vi)->mainDS)) InitDataSpace(ds);
  else (void)MG_FAILURE("ResetClipboardPanel: no new data space");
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
    // With top at 0 later calls answer null at once instead of trying the failed initialisation
    // again.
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

// Makes the text the clipboard panel's only selected label. The handle is taken over: it is
// disposed here when there is no panel and otherwise passed on to PlaceTextLabel, so the caller
// must not use or dispose it afterwards.
void StartKeyFocus(Handle text) {
  ObjHeap heap = ClipboardPanel();
  if (heap == nullptr) {
    if (text != nullptr) AZDisposeHandle(text);
    return;
  }
  // The old content goes before the list of existing items is taken. The reset works in place, so
  // the heap handle fetched above stays valid, while the top object may be a new one; the lambda
  // below therefore looks it up on each call.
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
  if (label != 0 && AddToSelection(heap, label) == 0) AddSelectionHilite(heap);
  // Set last, because EndKeyFocus above puts the kind back to 0.
  gClipboardKind = 4;
}

void SetupKeyFocus(int32 reason) {
  if (reason != 1) return;
  LStrHandle text = nullptr;
  ImageNumber picture = 0;
  // Only an answer of 1 hands the text to StartKeyFocus, which then owns it. On any other answer a
  // handle that still came back is disposed here.
  if (WGetClipboard(&picture, &text) == 1) StartKeyFocus(reinterpret_cast<Handle>(text));
  else if (text != nullptr) AZDisposeHandle(reinterpret_cast<Handle>(text));
}

namespace {
// The clipboard panel's newest item (its Front Panel's items are front-most first): the text
// label or the control's data controller that a Cut or Copy put there; 0 when it holds none.
ObjHeap ClipboardItem(ObjID* item) {
  *item = 0;
  // Unlike ClipboardPanel this makes nothing that is lacking, so asking whether a paste is
  // possible does not change the clipboard panel.
  VIRecordHandle root = RootVI();
  ObjHeap heap = root != nullptr ? reinterpret_cast<ObjHeap>((*root)->panelHeap) : nullptr;
  const ObjHeapHdrExtension* r = Root(heap);
  if (r == nullptr || r->top == 0 || !ObjIDInUse(heap, r->top, int32(sizeof(FrontPanelObject)))) return nullptr;
  const ObjID items = PanelObj<ClusterObject>(heap, r->top)->items;
  if (items == 0 || !ObjIDInUse(heap, items, 0) || OListCount(heap, items) == 0) return nullptr;
  *item = OListAt(heap, items, 0);
  // The null heap is the sign of failure. The item may hold an ID even then, so callers test the
  // heap first.
  return *item != 0 && ObjIDInUse(heap, *item, 0) ? heap : nullptr;
}

const TypeDescriptor* ControlType(ObjHeap heap, ObjID obj) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return nullptr;
  return GetTypeDescByID(heap, TypeID(PanelObj<DataDisplayObject>(heap, obj)->typeId));
}

// Whether the clipboard label's text parses as the numeric's type under its format.
bool TextParsesAsNumeric(ObjHeap heap, ObjID numeric) {
  if (OFindPart(heap, numeric, kPartTextDisplay, 0) == 0) return false;
  // Bit 0x10 is dropped before the range test, so 19 is looked at as type 3. Results outside 1 to
  // 30 are refused before any parsing.
  const int32 type = ControlNumType(heap, numeric) & ~0x10;
  if (type < 1 || type > 30) return false;
  ObjID label = 0;
  ObjHeap clip = ClipboardItem(&label);
  if (clip == nullptr || !ObjIDInUse(clip, label, int32(sizeof(LabelObject))) ||
      !IsKindOfClass(clip, label, kClassLabel))
    return false;
  auto rec = reinterpret_cast<TextRecord>(PanelObj<LabelObject>(clip, label)->text);
  Handle text = rec != nullptr && *rec != nullptr ? TGetText(rec) : nullptr;
  if (text == nullptr || *text == nullptr) return false;
  // A copy: the parse may not move anything, but the text is the record's, not ours.
  std::vector<uInt8> chars(size_t(AZGetHandleSize(text)));
  if (!chars.empty()) std::memcpy(chars.data(), *text, chars.size());
  const void* current = reinterpret_cast<void*>(uintptr_t(uInt32(OGetData(heap, numeric, 0, kGetDataValue, nullptr))));
  // The parsed number is thrown away; only whether the parse worked counts, and the control keeps
  // its value.
  uInt8 parsed[32] = {};
  return TextToNumeric(chars.data(), int32(chars.size()), type, parsed,
                       PanelObj<NumericObject>(heap, numeric)->displayWord, type, current) != 0;
}
}  // namespace

Bool32 CanPasteData(ObjHeap heap, ObjID obj) {
  // Cleared before any test, so a refusal cannot leave an earlier yes standing for PasteData.
  gPasteAsText = 0;
  if (!ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject))) || !CtlIsOperable(heap, obj)) return 0;
  switch (gClipboardKind) {
    case 4:
      // A string takes any text, while a numeric takes it only if it parses. Other classes refuse
      // a text clipboard.
      if (ObjClassOf(heap, obj) == kClassString ||
          (ObjClassOf(heap, obj) == kClassNumeric && TextParsesAsNumeric(heap, obj))) {
        gPasteAsText = 1;
        return 1;
      }
      return 0;
    case 6: {
      ObjID item = 0;
      ObjHeap clip = ClipboardItem(&item);
      if (clip == nullptr || !ObjIDInUse(clip, item, int32(sizeof(FPDataControllerObject))) ||
          !IsKindOfClass(clip, item, kClassFPDataController))
        return 0;
      const TypeDescriptor* mine = ControlType(heap, obj);
      const TypeDescriptor* copied = ControlType(clip, PanelObj<FPDataControllerObject>(clip, item)->control);
      // Only differences within the mask refuse the paste: a result of 0x20 is accepted, 0x40 is
      // not. A missing type on either side refuses too.
      return mine != nullptr && copied != nullptr && (TypeCompare(mine, copied) & kPasteTypeDifferences) == 0;
    }
    default: return 0;
  }
}

namespace {
// The key reply of this run-time's edit commands: weKey with the key, the text selection and
// the text record that carries the text in or out.
ObjReply EditKeyRecord(int16 vkey, uInt32 selStart, uInt32 selEnd, Handle text) {
  ObjReply r{};
  r.key.event.code = weKey;
  r.key.event.data[4] = uInt16(vkey);
  r.key.selStart = selStart;
  r.key.selEnd = selEnd;
  r.key.text = text;
  return r;
}

// The text record of the clipboard's selected label, null when it holds none.
Handle ClipboardLabelText(ObjHeap clip, ObjID label) {
  if (clip == nullptr || label == 0 || !ObjIDInUse(clip, label, int32(sizeof(LabelObject))) ||
      !IsKindOfClass(clip, label, kClassLabel))
    return nullptr;
  Handle rec = PanelObj<LabelObject>(clip, label)->text;
  return rec != nullptr && *rec != nullptr ? rec : nullptr;
}

// The clipboard panel's first selected object, 0 when none.
ObjID ClipboardSelected(ObjHeap clip) {
  if (SelectionEmpty(clip)) return 0;
  return OListAt(clip, Root(clip)->selection, 0);
}

// The control's data as oSelect's paste takes it: an array's handle, a Boolean's bit as an i16
// that is 0x8000 when set, else the value's address; null when the control has no data.
void* PasteSourceData(ObjHeap heap, ObjID obj, int16* boolWord) {
  Handle h = nullptr;
  const int32 at = OGetData(heap, obj, 0, kGetDataValue, &h);
  const TypeDescriptor* td = ControlType(heap, obj);
  // At least two bytes must lie inside the handle: offset 6 fits a size of 8 but not of 7. The sum
  // is taken in 64 bits so that a large offset cannot wrap round.
  if (h == nullptr || *h == nullptr || at < 0 || td == nullptr || int64(at) + 2 > DZGetHandleSize(h)) return nullptr;
  uInt8* where = static_cast<uInt8*>(*h) + at;
  if (td->code == kTDBoolean) {
    int16 word = 0;
    std::memcpy(&word, where, 2);
    *boolWord = word < 0 ? int16(0x8000) : 0;
    // The answer points at the caller's variable, which must live as long as the pointer is used.
    return boolWord;
  }
  if (td->code == kTDArray) {
    // An array's slot holds a 4-byte handle, so the two bytes checked above are not enough.
    if (int64(at) + 4 > DZGetHandleSize(h)) return nullptr;
    Handle a = nullptr;
    std::memcpy(&a, where, 4);
    return a;
  }
  // This address points into the data handle, so it holds only while that block stays where it is.
  return where;
}
}  // namespace

uInt32 PasteDataValue(ObjHeap heap, ObjID obj, ObjHeap clipHeap, ObjID, ObjID clipControl) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr || clipHeap == nullptr || !ObjIDInUse(clipHeap, clipControl, int32(sizeof(DataDisplayObject))))
    return 0;
  // The selection is put back on every path; its kept copy never leaks.
  const ObjID kept =
      root->selection != 0 && ObjIDInUse(heap, root->selection, 0) ? ObjCopyToHeap(heap, root->selection, heap) : 0;
  auto restore = [&](uInt32 result) {
    ClearSelection(heap);
    const ObjID current = Root(heap)->selection;
    if (kept != 0) {
      // ClearSelection and AddToSelection reuse the original list for the temporary selection, so
      // that list is disposed and the copy takes its place. When no copy was made, the selection
      // is simply left empty.
      if (current != 0 && current != kept && ObjIDInUse(heap, current, 0)) ObjDispose(heap, current);
      Root(heap)->selection = kept;
    }
    return result;
  };
  ClearSelection(heap);
  if (AddToSelection(heap, obj) & kResNoMemory) return restore(kResNoMemory);
  int16 boolWord = 0;
  void* data = PasteSourceData(clipHeap, clipControl, &boolWord);
  if (data == nullptr) return restore(kResNoMemory);
  ObjReply paste{};
  // The type ID belongs to the clipboard's heap and means nothing without it, so both travel
  // together. The reply's words are 32 bits wide, so the heap and data pointers pass whole only
  // with 32-bit addresses.
  paste.words[2] = uInt32(uintptr_t(clipHeap));
  paste.words[3] = PanelObj<DataDisplayObject>(clipHeap, clipControl)->typeId;
  paste.words[4] = uInt32(uintptr_t(data));
  // The selected control takes the paste; its panel would pass it to exactly this object.
  uInt32 result = uInt32(OSelect(heap, obj, 26, &paste));
  // Shown from the value's own place: a Boolean as its 0x8000/0 word.
  Handle h = nullptr;
  // The data is looked up afresh because the paste may have changed the handle or its place.
  const int32 at = OGetData(heap, obj, 0, kGetDataValue, &h);
  int16 ownBool = 0;
  if (PasteSourceData(heap, obj, &ownBool) != nullptr) {
    const TypeDescriptor* td = ControlType(heap, obj);
    // The display takes the address of the value's slot even for an array, whereas the paste above
    // was given the array's handle itself.
    void* value = td->code == kTDBoolean ? static_cast<void*>(&ownBool) : static_cast<uInt8*>(*h) + at;
    (void)DisplayObjValue(heap, obj, nullptr, value);
  }
  ObjReply refit{};
  refit.words[0] = 0x40;
  // Of the refit's answer only bits 0x1000 and 0x10 are added to the paste's result; the others
  // are dropped.
  result |= uInt32(OSelect(heap, Root(heap)->top, 32, &refit)) & 0x1010u;
  return restore(result);
}

uInt32 PasteData(ObjHeap heap, ObjID obj) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) return 0;
  if (gClipboardKind == 4 && gPasteAsText) {
    ObjID label = 0;
    ObjHeap clip = ClipboardPanel();
    if (clip != nullptr) label = ClipboardSelected(clip);
    Handle text = ClipboardLabelText(clip, label);
    if (text == nullptr) return 0;
    // The control holds the focus only for the two keys below; it is cleared again before
    // returning.
    root->keyFocus = obj;
    ObjPathFrame path[2] = {{obj, kKindDDO, kPathEnd, 0}, {}};
    // The range from 0 to the largest positive number covers the whole text, so the paste replaces
    // it rather than inserting into it.
    ObjReply key = EditKeyRecord(vkPaste, 0, 0x7FFFFFFF, text);
    (void)ODoit(heap, obj, path, kCmdText, &key);
    // The same record goes out again with only the key changed, so Enter follows the paste while
    // the control still has the focus.
    key.key.event.data[4] = uInt16(vkEnter);
    (void)ODoit(heap, obj, path, kCmdText, &key);
    Root(heap)->keyFocus = 0;
    Root(heap)->focusText = nullptr;
    ShowEnterButton(heap, 0);
    return kResGoOn;
  }
  if (gClipboardKind == 6) {
    ObjID item = 0;
    ObjHeap clip = ClipboardItem(&item);
    if (clip == nullptr || !ObjIDInUse(clip, item, int32(sizeof(FPDataControllerObject))) ||
        !IsKindOfClass(clip, item, kClassFPDataController))
      return 0;
    return PasteDataValue(heap, obj, clip, item, PanelObj<FPDataControllerObject>(clip, item)->control);
  }
  // Another program's clipboard change may have replaced the data since the menu was built.
  WBeep();
  return 0;
}

uInt32 PasteClipboardText(ObjHeap heap, ObjHeap clipHeap, ObjID label, int32 kind) {
  ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr || root->keyFocus == 0 || kind != 4) return 0;
  Handle text = ClipboardLabelText(clipHeap, label);
  if (text == nullptr || root->keyFocusPath == nullptr || *root->keyFocusPath == nullptr) return 0;
  // The buffer starts as zeros and at most all but its last frame is filled, so the path ends in
  // an empty frame however large the saved handle is.
  ObjPathFrame path[kKeyFocusPathSize / sizeof(ObjPathFrame)] = {};
  const int32 bytes =
      std::min<int32>(AZGetHandleSize(root->keyFocusPath), int32(sizeof path) - int32(sizeof(ObjPathFrame)));
  MoveBlock(*root->keyFocusPath, path, bytes);
  ObjReply key = EditKeyRecord(vkPaste, uInt32(-1), uInt32(-1), text);
  const uInt32 result = SendPathMessage(heap, path, kCmdText, &key);
  DlgPostItemEvent(heap, path, result, &key, kCmdText);
  // Without kResGoOn the text entry is over, so the focus and the enter button go with it.
  if (!(result & kResGoOn)) {
    Root(heap)->keyFocus = 0;
    Root(heap)->focusText = nullptr;
    ShowEnterButton(heap, 0);
  }
  return result;
}

uInt32 KeyFocusKey(ObjHeap heap) {
  ObjHeap clip = ClipboardPanel();
  const ObjID label = clip != nullptr ? ClipboardSelected(clip) : 0;
  return label != 0 ? PasteClipboardText(heap, clip, label, gClipboardKind) : 0;
}

Bool32 HasKeyFocus(ObjHeap heap) {
  const ObjHeapHdrExtension* root = Root(heap);
  if (root == nullptr) return 0;
  auto vi = reinterpret_cast<VIRecordHandle>(root->vi);
  // The VI state bit 0x80000: the panel is being edited.
  const bool editing = vi != nullptr && *vi != nullptr && ((*vi)->state & 0x80000u) != 0;
  // Outside editing only text can be pasted, and only into a front panel with a control that has
  // the focus.
  if (!editing) return gClipboardKind == 4 && ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && root->keyFocus != 0;
  VIRecordHandle rootVI = RootVI();
  // The clipboard panel cannot be the target of a paste of its own content.
  if (rootVI != nullptr && reinterpret_cast<ObjHeap>((*rootVI)->panelHeap) == heap) return 0;
  return gClipboardKind == 1 || gClipboardKind == 4 || gClipboardKind == 5 || gClipboardKind == 6;
}

namespace {
// Edit-menu codes and the data-operation bit of a transfer.
constexpr int32 kEditCut = 3, kEditCopy = 4, kEditPaste = 5, kEditClear = 6, kEditCutData = 124, kEditCopyData = 125;
constexpr uInt32 kTransferCopy = 0x1, kTransferDataOp = 0x100000;

// The panel's saved key-focus path, the last frame left empty; false without one.
bool SavedKeyFocusPath(ObjHeap heap, ObjPathFrame* path, int32 frames) {
  Handle saved = Root(heap)->keyFocusPath;
  if (saved == nullptr || *saved == nullptr) return false;
  std::memset(path, 0, sizeof(ObjPathFrame) * size_t(frames));
  MoveBlock(*saved, path, std::min<int32>(AZGetHandleSize(saved), int32(sizeof(ObjPathFrame)) * (frames - 1)));
  return true;
}

void EndPanelKeyFocus(ObjHeap heap) {
  Root(heap)->keyFocus = 0;
  Root(heap)->focusText = nullptr;
  ShowEnterButton(heap, 0);
}

// Cut, copy or clear of the key-focus object's selected text: cut and copy leave the text as the
// clipboard panel's only (selected) label and on the system clipboard.
uInt32 EditKeyFocusText(ObjHeap heap, int32 command) {
  const Rect frame{16, 16, 32, 32};
  // The scratch record carries the text: the cut or copy key fills it, and the label and the
  // system clipboard are then both served from it. Each way out below must dispose it.
  TextRecord scratch = TNew(&frame, 3, nullptr, 0, StandardFontNumbers[kStdSystemFont], 0, 0xFFFFFF);
  if (scratch == nullptr) {
    (void)MG_FAILURE("PanelEditCommand: no scratch text record");
    return kResNoMemory;
  }
  ObjPathFrame path[kKeyFocusPathSize / sizeof(ObjPathFrame)];
  uInt32 result = 0;
  if (SavedKeyFocusPath(heap, path, int32(std::size(path)))) {
    const int16 key = command == kEditCut ? vkCut : command == kEditCopy ? vkCopy : vkDelete;
    ObjReply r = EditKeyRecord(key, 0, 0, reinterpret_cast<Handle>(scratch));
    result = SendPathMessage(heap, path, kCmdText, &r);
    DlgPostItemEvent(heap, path, result, &r, kCmdText);
  }
  if (!(result & kResGoOn)) EndPanelKeyFocus(heap);
  ObjHeap clip = nullptr;
  // Clear leaves the clipboard alone, and so does a key that ran out of memory; the earlier
  // content is given up only once the new text is in the scratch record.
  if (command != kEditClear && !(result & kResNoMemory)) {
    EndKeyFocus();
    clip = ClipboardPanel();
  }
  if (clip == nullptr) {
    TDispose(scratch);
    return result;
  }
  gClipboardKind = 4;
  // The second frame starts with object 0 and receives the new label's ID, which is read back from
  // it below.
  ObjPathFrame at[3] = {{0, kKindFrontPanel, kPathEnd, 0}, {0, kKindCosmetic, kPathEnd, 0}, {}};
  ObjReply deco{};
  deco.where = Point{16, 16};
  deco.newDeco.kind = kKindCosmetic;
  deco.newDeco.flags = 0x85;
  // Six bytes are copied: the length byte 5 and the five letters.
  MoveBlock("\x05Label", deco.newDeco.className, 6);
  const uInt32 made = SendPathMessage(clip, at, kCmdNewDecoration, &deco);
  if (made & kResNoMemory) {
    TDispose(scratch);
    return result | made;
  }
  // The new label's frame follows the panel's in the path once it is made (the emptied panel's
  // only item; a label whose template does not make it editable gets its path here).
  const bool reached = (made & kResGoOn) || ((made & kResRelayout) && PathToNewItem(clip, 0, at));
  const ObjID label = reached && ObjIDInUse(clip, at[1].object, int32(sizeof(LabelObject))) ? at[1].object : 0;
  ObjReply paste = EditKeyRecord(vkPaste, 0, 0x7FFFFFFF, reinterpret_cast<Handle>(scratch));
  if (label != 0) (void)SendPathMessage(clip, at, kCmdText, &paste);
  // The system clipboard gets the same text: the record's text handle holds its count, then the
  // characters.
  Handle chars = TGetText(scratch);
  const int32 size = chars != nullptr && *chars != nullptr ? AZGetHandleSize(chars) : 0;
  int32 n = 0;
  if (size >= 4) std::memcpy(&n, *chars, 4);
  // A count that is negative or larger than the characters present becomes 0: in a handle of 9
  // bytes a count of 5 stands, while 20 gives no text.
  n = n < 0 || n > size - 4 ? 0 : n;
  if (auto text = reinterpret_cast<LStrHandle>(AZNewHandle(4 + n))) {
    (*text)->cnt = n;
    if (n > 0) MoveBlock(*chars + 4, (*text)->str, n);
    // An empty text is not sent, so the system clipboard then keeps what it had.
    if (n > 0 && WPutClipboardText(text) != kNoErr)
      DbgPrintf("PanelEditCommand: the text did not reach the system clipboard");
    AZDisposeHandle(reinterpret_cast<Handle>(text));
  }
  // The character handle belongs to the scratch record, so the record may go only after the copy
  // above.
  TDispose(scratch);
  ClearSelection(clip);
  if (label == 0 || AddToSelection(clip, label) != 0)
    (void)MG_FAILURE("PanelEditCommand: the clipboard label cannot be selected");
  return result;
}

// Whether every selected object is a decoration or a label.
bool DecorationsOnly(ObjHeap heap) {
  const ObjID list = Root(heap)->selection;
  for (int32 i = 0, n = OListCount(heap, list); i < n; ++i) {
    const ObjID obj = OListAt(heap, list, i);
    if (obj == 0 || !ObjIDInUse(heap, obj, 0)) continue;
    const int32 cls = ObjClassOf(heap, obj);
    // The classes are compared exactly, and IDs no longer in use are passed over. One live object
    // of another class is enough for a no.
    if (cls != kClassCosmetic && cls != kClassLabel) return false;
  }
  return true;
}

// Cut, copy, cut data or copy data of the selected objects: copies of them dropped into the
// clipboard panel (the source keeps them); for data the copy keeps only the selected block.
uInt32 CopySelectionToClipboard(ObjHeap heap, int32 command, bool* copied) {
  *copied = false;
  if (command == kEditClear || SelectionEmpty(heap)) return 0;
  EndKeyFocus();
  ObjHeap clip = ClipboardPanel();
  if (clip == nullptr || clip == heap) return 0;
  *copied = true;
  // Must follow EndKeyFocus, which sets the kind to 0. For a data command this value is
  // provisional and is replaced once the data has been reduced.
  gClipboardKind = DecorationsOnly(heap) ? 5 : 1;
  const bool data = command == kEditCutData || command == kEditCopyData;
  ObjReply r{};
  r.words[0] = Root(clip)->top;
  r.words[1] = uInt32(uintptr_t(heap));
  r.words[2] = kTransferCopy | (data ? kTransferDataOp : 0);
  r.words[3] = 0;
  r.words[6] = uInt32(uintptr_t(heap));
  DragIterator it;
  DragIterInitObjects(heap, Root(heap)->selection, &it);
  static_assert(sizeof it == 7 * sizeof(uInt32));
  // The iterator fills words 7 to 13 of the reply; the assertion above guards that size.
  MoveBlock(&it, &r.words[7], sizeof it);
  ObjPathFrame at[2] = {{Root(clip)->top, kKindFrontPanel, kPathEnd, 0}, {}};
  uInt32 result = SendPathMessage(clip, at, kCmdDrop, &r);
  if (result & kResNoMemory) return result;
  // The source's data is cut only after the drop has passed the memory test, so a failed copy does
  // not cost the user the data.
  if (command == kEditCutData) result |= uInt32(OSelect(heap, Root(heap)->top, 24, &r));
  if (data) {
    result |= uInt32(OSelect(clip, Root(clip)->top, 25, &r));
    gClipboardKind = ObjHeapHdr(clip)->kind == kObjHeapFrontPanel ? 6 : 7;
  }
  return result;
}
}  // namespace

void ExportClipboardPanel(ObjHeap clip, WindowRef source, int32 exportImage) {
  if (Root(clip) == nullptr || !ObjIDInUse(clip, Root(clip)->top, int32(sizeof(FrontPanelObject)))) return;
  const ObjID top = Root(clip)->top;
  Rect bounds{};
  (void)OGetBounds(clip, top, &bounds, kBoundsObject);
  (void)OOffset(clip, top, PackPoint(-bounds.top, -bounds.left));
  // Moves the saved bounds along with the objects, so the picture starts at 0,0: a top left of
  // 30,40 and a bottom right of 80,140 become 0,0 and 50,100.
  RectOffset(&bounds, int16(-bounds.left), int16(-bounds.top));
  if (!RectIsEmpty(&bounds) && exportImage && source != nullptr) {
    Rect port{};
    WGetPortRect(source, &port);
    WindowRef own = Root(clip)->window;
    // The panel borrows the source's window for the drawing, and its own, which may be null, is
    // put back below together with the source's origin.
    Root(clip)->window = source;
    WindowRec** saved = nullptr;
    WSetup(source, &saved);
    WSetOrigin(source, Point{0, 0});
    ImageNumber image = 0;
    if (INewCopyImage(source, 0, &bounds, &image) == kNoErr && image != 0) {
      SavedPort was;
      if (IOpen(image, &was) == kNoErr) {
        IClearImage(image);
        // The picture is drawn without the panel's background, and the usual mode must return
        // before any window is drawn again.
        gFPBackgroundMode = kFPBackNone;
        (void)ODraw(clip, top);
        gFPBackgroundMode = kFPBackContent;
        (void)IClose(image, &was);
        if (ISetClipboard(image) != kNoErr) DbgPrintf("ExportClipboardPanel: the picture did not reach the system clipboard");
      }
      (void)IDispose(image);
    }
    Root(clip)->window = own;
    WSetOrigin(source, Point{port.top, port.left});
    WDone(saved);
  }
  InvalContentRect(clip);
  const Rect content = Root(clip)->contentRect;
  (void)OOffset(clip, top, PackPoint(content.top, content.left));
  if (WindowRef w = Root(clip)->window) {
    WSetOrigin(w, Point{0, 0});
    Rect port{}, inside{};
    WGetPortRect(w, &port);
    WindowToContentRect(Root(clip)->windowFlags, &port, &inside);
    // The content rectangle is worked out anew from the window's port after the origin is set to
    // 0,0, and the whole port is invalidated to show the new content.
    Root(clip)->contentRect = inside;
    WInvalRect(w, &port);
    InvalContentRect(clip);
  }
}

uInt32 PanelEditCommand(ObjHeap heap, int32 command) {
  if (RootVI() == nullptr) {
    WBeep();
    return 0;
  }
  if (Root(heap) == nullptr) return 0;
  if (command == kEditPaste) return KeyFocusKey(heap);
  // The focus decides what a command means: with it, cut, copy and clear act on text, without it
  // on the selected objects. The data commands 124 and 125 always act on the selection.
  const bool text = Root(heap)->keyFocus != 0 && (command == kEditCut || command == kEditCopy || command == kEditClear);
  bool copied = false;
  const uInt32 result = text ? EditKeyFocusText(heap, command) : CopySelectionToClipboard(heap, command, &copied);
  ObjHeap clip = ClipboardPanel();
  if (clip == nullptr || clip == heap) return result;
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel && Root(heap)->top != 0)
    PanelObj<FrontPanelObject>(clip, Root(clip)->top)->background =
        PanelObj<FrontPanelObject>(heap, Root(heap)->top)->background;
  // A text command leaves copied false, so no picture is exported after the text. A drop that ran
  // out of memory exports none either, but the panel is still put back in place and redrawn.
  ExportClipboardPanel(clip, Root(heap)->window, copied && !(result & kResNoMemory));
  return result;
}

}  // extern "C"
