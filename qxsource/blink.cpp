// Blinking: the blink table and the drawing code's questions.
#include "blink.h"

#include <cstring>

#include "allocate.h"
#include "data.h"
#include "datatype.h"
#include "dbgtools.h"
#include "instr.h"
#include "listbox.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "osupport.h"
#include "panelobj.h"
#include "panelsup.h"
#include "panldraw.h"
#include "plotsup2.h"
#include "qxinit.h"
#include "stdgraph.h"
#include "table.h"
#include "typemgr.h"
#include "window.h"

namespace {

// Makes front-panel objects blink by redrawing them on a timer in alternating colours. Each
// panel's root names a list of its blinking objects, and a process-wide slot record holds their
// total count, the current phase and a pending stop. BlinkSet changes both, arms the timer when
// the count leaves 0 and asks for a stop when it returns to 0. Each tick flips the phase and
// passes over the shown panels of running VIs, sending OBlink to the listed objects. BlinkState
// answers from the same phase, so redraws between ticks match the last pass.
BlinkSlot gBlinkSlots[kBlinkSlots] = {{0, 0, kBlinkPhaseNormal}};

// Each list ends with 0, which is where BlinkIsBlinkPart stops, so a new entry goes before the 0.
constexpr int16 kBoolParts[] = {kPartBoolean1, kPartBoolean2, 25, 0};
constexpr int16 kNumParts[] = {kPartTextDisplay, kPartColor, 0};
constexpr int16 kTextParts[] = {kPartText, 0};
constexpr int16 kRingParts[] = {kPartTextDisplay, kPartItemPictures, kPartItemTexts, 0};
constexpr int16 kSlideParts[] = {kPartValueDisplay, kPartNeedle, kPartSlideFill, 0};
constexpr int16 kCellParts[] = {kPartValueDisplay, 0};

// The VI of a front-panel heap, null for any other heap.
VIRecordHandle PanelVI(ObjHeap heap) {
  if (heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel) return nullptr;
  const ObjHeapHdrExtension* root = HeapRoot(heap);
  return root != nullptr ? reinterpret_cast<VIRecordHandle>(root->vi) : nullptr;
}

// The VI of the front panel of a VI of kind 2, null for any other heap.
VIRecordHandle BlinkVI(ObjHeap heap) {
  VIRecordHandle vi = PanelVI(heap);
  return vi != nullptr && *vi != nullptr && (*vi)->kind == kVIKindVI ? vi : nullptr;
}

// The panel's blink list of the slot (the root's stored word), 0 when it has none.
ObjID BlinkList(ObjHeap heap, int32 slot) {
  const ObjHeapHdrExtension* root = heap != nullptr ? HeapRoot(heap) : nullptr;
  if (root == nullptr || slot != 1) return 0;
  // A stored word that names no object in use reads as no list, so a stale id from a file is not
  // followed.
  return ObjIDInUse(heap, root->blinkList, int32(sizeof(int32))) ? root->blinkList : 0;
}

// 0xA tests bits 1 and 3, and either one is enough: state 8 counts as running, state 5 does not.
bool Running(VIRecordHandle vi) { return ((*vi)->state & 0xA) != 0; }

uInt32 Flags(ObjHeap heap, ObjID obj) { return ObjHdr(heap, obj)->flags; }

// Not hidden and its bounds visible in the current port's clip.
bool ShownHere(ObjHeap heap, ObjID obj) {
  // The id is checked before its flags and bounds are read. The clip test further down depends on
  // the current port, which BlinkPanelPass sets up before it sends OBlink.
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))) || (Flags(heap, obj) & kObjHidden) != 0) return false;
  const Rect r = ObjHdr(heap, obj)->bounds;
  return WRectVisible(&r) != 0;
}

// The kind is the second group of four bytes in the class record's tag; a class without a record
// gives 0.
ResType KindOfObj(ObjHeap heap, ObjID obj) {
  const ObjClassRecord* rec = ClassRecordOf(ObjClassOf(heap, obj));
  ResType k = 0;
  if (rec != nullptr) std::memcpy(&k, rec->tag + 4, 4);
  return k;
}

// An owner on the way up to the object's data controller is an Array.
bool InsideArray(ObjHeap heap, ObjID obj) {
  // The climb starts at the owner, so an array is not inside itself. Reaching the controller or a
  // bad id ends it with false, and the limit of 256 levels ends it on an owner chain that loops.
  ObjID owner = ObjHdr(heap, obj)->owner;
  for (int32 depth = 0; owner != 0 && depth < 256; ++depth) {
    if (ObjCheckID(heap, owner) != kNoErr || KindOfObj(heap, owner) == kKindController) return false;
    if (ObjClassOf(heap, owner) == kClassArray) return true;
    owner = ObjHdr(heap, owner)->owner;
  }
  return false;
}

// The shared steps of the value-drawing blink methods; draw is the class's value routine.
int32 BlinkValue(void (*draw)(ObjHeap, ObjID, void*, int32, int32), ObjHeap heap, ObjID obj, void* value, int32 event) {
  if (!ShownHere(heap, obj)) return 0;
  // Drawing directly would paint over whatever lies on top, so an overlapped object is left to the
  // window's update. Both tests are needed: the object may be overlapped only at a part that does
  // not blink, and then direct drawing goes on.
  if ((Flags(heap, obj) & kObjOverlapped) && BlinkPartsHaveFlag(heap, obj, kObjOverlapped)) {
    (void)OInval(heap, obj, 0);
    return 0;
  }
  // A transparent colour cannot cover what was drawn before, so the parts are invalidated and
  // redrawn from the background up. The return to normal does not need this and draws the value
  // directly.
  if ((BlinkForeColor() == kTransparent || BlinkBackColor() == kTransparent) && event == kBlinkEventBlink) {
    BlinkInvalParts(heap, obj);
    return 0;
  }
  if (draw != nullptr) draw(heap, obj, value, event == kBlinkEventNormal ? kDrawBlinkOff : kDrawBlinkOn, 0);
  else (void)OInval(heap, obj, 0);
  return 0;
}

// A slide's value drawing for a blink: from its first part, not the full redraw.
void SlideBlinkDraw(ObjHeap heap, ObjID obj, void* value, int32 mode, int32 full) {
  SlideDrawContents(heap, obj, value, 0, mode, full);
}

// Set on a graph that a blink pass reached.
constexpr uInt32 kGraphBlinkReached = 0x100000;

// Slots are numbered from 1 and the table from 0; slot 0, which means not blinking, and other
// numbers out of range count as empty.
int32 SlotCount(int32 slot) { return slot >= 1 && slot <= kBlinkSlots ? int32(gBlinkSlots[slot - 1].count) : 0; }

}  // namespace

extern "C" {

// Resets just the slot records. Panel lists and a timer already set are left alone, so calling
// this with panels loaded would make the counts disagree with the lists.
void BlinkInit() {
  for (BlinkSlot& s : gBlinkSlots) s = BlinkSlot{0, 0, kBlinkPhaseNormal};
}

// Answers a pointer into the live table, or null for a slot out of range, 0 included.
BlinkSlot* BlinkSlotRecord(int32 slot) { return slot >= 1 && slot <= kBlinkSlots ? &gBlinkSlots[slot - 1] : nullptr; }

// Membership of the panel's list is what makes an object blink; no flag on the object is
// consulted. 0 means not blinking, and is also the answer for heaps that do not belong to a VI of
// kind 2.
int32 BlinkFindSlot(ObjHeap heap, ObjID obj) {
  if (obj == 0 || BlinkVI(heap) == nullptr) return 0;
  for (int32 slot = 1; slot <= kBlinkSlots; ++slot) {
    const ObjID list = BlinkList(heap, slot);
    if (list != 0 && OListFind(heap, list, obj) >= 0) return slot;
  }
  return 0;
}

int32 BlinkGetSlot(ObjHeap heap, ObjID obj) { return BlinkFindSlot(heap, obj); }

// Checks a loaded panel's stored list and adds the surviving entries to the process-wide count.
// Run it once per loaded heap, as a second run would count the same objects again; BlinkUnloadHeap
// takes them off.
int32 BlinkScanHeap(ObjHeap heap) {
  if (heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel || HeapRoot(heap) == nullptr) {
    (void)MG_FAILURE("BlinkScanHeap: not a front panel");
    return 0;
  }
  ObjHeapHdrExtension* root = HeapRoot(heap);
  if (root->blinkList == 0) return 0;
  if (BlinkVI(heap) == nullptr) return 0;
  const ObjID list = BlinkList(heap, 1);
  if (list == 0 || ObjClassOf(heap, list) != kClassList) {
    // A stored word that names no list: the panel has nothing blinking.
    HeapRoot(heap)->blinkList = 0;
    return 0;
  }
  // Entries from the file: keep display objects of this heap, once each.
  const int32 n = OListCount(heap, list);
  int32 kept = 0;
  for (int32 i = 0; i < n; ++i) {
    ObjList* l = PanelObj<ObjList>(heap, list);
    const ObjID e = l->entries[i];
    bool ok = e != 0 && e != list && ObjCheckID(heap, e) == kNoErr && KindOfObj(heap, e) == kKindDDO &&
              ObjIDInUse(heap, e, int32(sizeof(DataDisplayObject) - sizeof(uInt32)));
    // Compares with the earlier entries, where rejected ones are already 0 and so cannot match.
    // For entries A, B, A the third becomes 0, kept is 2, and the compaction below closes the gap.
    for (int32 j = 0; ok && j < i; ++j)
      if (l->entries[j] == e) ok = false;
    if (ok) ++kept;
    else l->entries[i] = 0;
  }
  OListCompact(heap, list);
  gBlinkSlots[0].count += uInt32(kept);
  return kept;
}

// Takes the panel's entries off the count before its heap goes away; without this the count would
// stay above 0 and no stop would be requested.
void BlinkUnloadHeap(ObjHeap heap) {
  if (BlinkVI(heap) == nullptr) return;
  for (int32 slot = 1; slot <= kBlinkSlots; ++slot) {
    const ObjID list = BlinkList(heap, slot);
    int32 n = 0;
    for (int32 i = 0; i < OListCount(heap, list); ++i) n += OListAt(heap, list, i) != 0 ? 1 : 0;
    if (n == 0) continue;
    BlinkSlot& s = gBlinkSlots[slot - 1];
    // Held at 0 because the count is unsigned: removing 3 from a count of 2 gives 0 and does not
    // wrap to a huge number.
    s.count = uInt32(n) >= s.count ? 0 : s.count - uInt32(n);
    HeapRoot(heap)->blinkList = 0;
    if (s.count == 0) BlinkRequestStop(slot);
  }
}

// Answers the slot the object was in before: 0 when it is newly added, the slot itself when it was
// already there, and -1 when it was refused or memory ran out. It does not arm the timer; BlinkSet
// does.
int32 BlinkAdd(ObjHeap heap, ObjID obj, int32 slot) {
  if (slot != 1) {
    (void)MG_FAILURE("BlinkAdd: not a blink slot");
    return -1;
  }
  // Only the front panels of VIs of kind 2 blink: any other heap is refused.
  if (BlinkVI(heap) == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return -1;
  const int32 was = BlinkFindSlot(heap, obj);
  // An object already listed is neither inserted nor counted twice, which keeps the count equal to
  // the number of list entries.
  if (was == slot) return slot;
  ObjID list = BlinkList(heap, slot);
  if (list == 0) {
    list = ObjNew(heap, int32(sizeof(int32)), kClassList);
    if (list == 0) return -1;
    HeapRoot(heap)->blinkList = list;
  }
  // A list that cannot grow leaves the object not blinking.
  if (OListInsert(heap, &list, obj, kOListAppend) != kNoErr) return -1;
  HeapRoot(heap)->blinkList = list;
  ++gBlinkSlots[slot - 1].count;
  return was;
}

// Answers the slot the object left, or 0 when it was not blinking. The emptied list stays in the
// root for later use, and the caller has to request the stop when the count reaches 0.
int32 BlinkRemove(ObjHeap heap, ObjID obj) {
  const int32 slot = BlinkFindSlot(heap, obj);
  if (slot == 0) return 0;
  const ObjID list = BlinkList(heap, slot);
  (void)OListRemove(heap, list, obj);
  OListCompact(heap, list);
  BlinkSlot& s = gBlinkSlots[slot - 1];
  if (s.count == 0) (void)MG_FAILURE("BlinkRemove: the blink count would go below 0");
  else --s.count;
  return slot;
}

void BlinkSet(ObjHeap heap, ObjID obj, int32 on) {
  // Negative values count as off and values above kBlinkSlots as the last slot.
  const int32 slot = on < 0 ? 0 : on > kBlinkSlots ? kBlinkSlots : on;
  int32 was = 0;
  if (slot == 0) {
    // The object may be showing its blink colours at this moment, so once it is off the list it is
    // invalidated to be drawn in its own. One that was not blinking causes no redraw.
    was = BlinkRemove(heap, obj);
    if (was == 0) return;
    (void)OInval(heap, obj, 0);
  } else {
    // Only the step from 0 to 1 arms the timer. An object that joins later, say from 1 to 2,
    // shares the running timer and its phase.
    const int32 before = SlotCount(slot);
    was = BlinkAdd(heap, obj, slot);
    if (was < 0) return;
    if (before == 0 && SlotCount(slot) != 0) BlinkArmTimer(slot);
  }
  // The last object leaving requests the stop: switching it off gives was 1, slot 0 and a count of
  // 0.
  if (was > 0 && was != slot && SlotCount(was) == 0) BlinkRequestStop(was);
}

namespace {
// The table's active cell (the state record's row and column) blinks or stops.
void TableBlinkActiveCell(ObjHeap heap, ObjID table, int32 on) {
  if (!ObjIDInUse(heap, table, int32(sizeof(TableObject)))) return;
  Handle ds = GetFPDataSpace(heap);
  const int32 rec = int32(PanelObj<TableObject>(heap, table)->itemOffset);
  // The sum is made in 64 bits so that a large offset cannot overflow and pass the test. An offset
  // of 0 or less means there is no state record to read.
  if (ds == nullptr || *ds == nullptr || rec <= 0 || int64_t(rec) + kTSSize > DZGetHandleSize(ds)) return;
  CellStyle s{};
  std::memcpy(&s.row, *ds + rec + kTSActiveRow, 4);
  std::memcpy(&s.col, *ds + rec + kTSActiveCol, 4);
  s.blink = on ? kCellBlinking : 0;
  (void)SetTableCellStyle(heap, table, &s, kCellBlink, 0);
}
}  // namespace

// Serves the blink attribute. Objects inside an array are silently left unchanged, and a table
// changes its active cell first and then its own place in the blink list.
void BlinkSetAttr(ObjHeap heap, ObjID obj, const uInt16* value) {
  if (value == nullptr || !ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader)))) return;
  if (InsideArray(heap, obj)) return;
  // A Boolean value is held in the top bit of its word: 0x8000 switches blinking on, while 0x0001
  // counts as off.
  const int32 on = (*value & 0x8000) != 0 ? 1 : 0;
  if (ObjClassOf(heap, obj) == kClassTable) {
    TableBlinkActiveCell(heap, obj, on);
    // Other cells still blinking keep the table blinking.
    if (on == 0 && !TableNoCellBlinks(heap, obj)) return;
  }
  BlinkSet(heap, obj, on);
}

void BlinkArmTimer(int32 slot) {
  if (slot != 1 || SlotCount(slot) < 1) {
    (void)MG_FAILURE("BlinkArmTimer: no blinking objects in the slot");
    return;
  }
  // Drops a stop that no tick has served yet; otherwise the next tick would kill the timer just
  // armed for the new object.
  gBlinkSlots[slot - 1].stopRequested = 0;
  (void)WSetTimer(kWRootWindow, int32(gQXPrefs[kPrefBlinkSpeed]), kBlinkTimerBase + slot);
}

// Only marks the slot; the next tick kills the timer. That way a stop requested during the blink
// phase can still bring the phase back to normal.
void BlinkRequestStop(int32 slot) {
  if (slot != 1 || SlotCount(slot) != 0) {
    (void)MG_FAILURE("BlinkRequestStop: the slot still has blinking objects");
    return;
  }
  gBlinkSlots[slot - 1].stopRequested = 1;
}

void BlinkTimerProc(int32 timerId) {
  // Undoes the id made in BlinkArmTimer, going straight to the table index: slot 1 has the id
  // kBlinkTimerBase + 1, which gives 0 here.
  const int32 s = timerId - (kBlinkTimerBase + 1);
  if (s < 0 || s >= 200) {
    (void)MG_FAILURE("BlinkTimerProc: not a blink timer");
    return;
  }
  if (s >= kBlinkSlots) {
    (void)MG_FAILURE("BlinkTimerProc: no such blink slot");
    return;
  }
  BlinkSlot& slot = gBlinkSlots[s];
  // A served stop keeps the timer stopped, even while VIs run: it is armed again by the next
  // object that starts blinking or the next top-level start.
  const bool stopping = slot.stopRequested != 0;
  // A stop served in the normal phase is finished at once. In the blink phase the code goes on, so
  // the phase returns to normal and one last normal pass is made.
  if (stopping) {
    slot.stopRequested = 0;
    (void)WKillTimer(kWRootWindow, timerId);
    if (slot.phase == kBlinkPhaseNormal) return;
  }
  int32 event;
  // The phase changes before any panel is drawn, because drawing code that asks BlinkState during
  // the pass must already see the new one.
  if (slot.phase == kBlinkPhaseNormal) {
    slot.phase = kBlinkPhaseBlink;
    event = kBlinkEventBlink;
  } else {
    slot.phase = kBlinkPhaseNormal;
    event = kBlinkEventNormal;
  }
  bool running = false;
  for (VIRecordHandle vi = gVIList; vi != nullptr && *vi != nullptr;
       vi = reinterpret_cast<VIRecordHandle>((*vi)->next)) {
    if ((*vi)->kind != kVIKindVI || !Running(vi) || (*vi)->panelHeap == nullptr) continue;
    // Set before the window is looked at, so a running VI with a closed or hidden panel still
    // keeps the timer going.
    running = true;
    ObjHeap heap = (*vi)->panelHeap;
    WindowRec** w = FPHeapWindow(heap);
    if (w == nullptr || !WIsShown(w)) continue;
    if (BlinkPanelPass(heap, s, event)) WUpdate(w);
  }
  // With no VI running, or after a stop, the timer is not set again.
  if (running && !stopping) (void)WSetTimer(kWRootWindow, int32(gQXPrefs[kPrefBlinkSpeed]), timerId);
}

// Sends the event to the objects listed in one panel and answers 1 when at least one received it;
// the caller then has to update the window. The index counts from 0, so the list asked for is that
// of slotIndex + 1.
int32 BlinkPanelPass(ObjHeap heap, int32 slotIndex, int32 event) {
  if (heap == nullptr || ObjHeapHdr(heap)->kind != kObjHeapFrontPanel || HeapRoot(heap) == nullptr) {
    (void)MG_FAILURE("BlinkPanelPass: not a front panel");
    return 0;
  }
  const ObjID list = BlinkList(heap, slotIndex + 1);
  if (OListCount(heap, list) == 0) return 0;
  const ObjID top = HeapRoot(heap)->top;
  if (!ObjIDInUse(heap, top, int32(sizeof(FrontPanelObject))) ||
      PanelObj<FrontPanelObject>(heap, top)->dataSpace == nullptr) {
    (void)MG_FAILURE("BlinkPanelPass: the panel has no data space");
    return 0;
  }
  WindowRec** saved = nullptr;
  WSavedClip clip{};
  // The port and clip have to be set before the loop, since the blink methods test visibility
  // against them and draw into them. They are put back in reverse order at the end.
  WSetup(FPHeapWindow(heap), &saved);
  const Rect content = HeapRoot(heap)->contentRect;
  WSetClip(&content, &clip);
  int32 sent = 0;
  for (int32 i = 0; i < OListCount(heap, list); ++i) {
    const ObjID obj = OListAt(heap, list, i);
    if (obj == 0 || !ObjIDInUse(heap, obj, int32(sizeof(DataDisplayObject)))) continue;
    const ObjID owner = ObjHdr(heap, obj)->owner;
    const TypeDescriptor* td = GetTypeDescByID(heap, TypeID(OGetType(heap, obj)));
    // A Boolean is stored as a single bit, so OGetData gives a bit address and the handle it lies
    // in; other types give the address of the value itself.
    if (td != nullptr && td->code == kTDBoolean) {
      Handle h = nullptr;
      const int32 b = OGetData(heap, owner, obj, 0, &h);
      // The whole 16-bit word holding the bit must lie inside the handle: a word at offset 6 needs
      // a size of at least 8.
      if (h == nullptr || *h == nullptr || b < 0 || BitAddressWord(b) + 2 > AZGetHandleSize(h)) continue;
      uInt16 w;
      std::memcpy(&w, *h + BitAddressWord(b), 2);
      // The bit is widened to a Boolean word, 0x8000 or 0. It lives in this local variable, so the
      // pointer passed on is valid for the length of the call.
      uInt16 value = (w & BitAddressMask(b)) != 0 ? 0x8000 : 0;
      (void)OBlink(heap, obj, &value, event);
    } else {
      const int32 at = OGetData(heap, owner, obj, 0, 0);
      // Without data there is nothing to draw, and the object does not count as sent. Below, the
      // address goes through uInt32 so that one with the top bit set is not sign-extended in a
      // wider pointer.
      if (at == 0) continue;
      (void)OBlink(heap, obj, reinterpret_cast<void*>(uintptr_t(uInt32(at))), event);
    }
    sent = 1;
  }
  WRestoreClip(&clip);
  WDone(saved);
  return sent;
}

// Makes one pass in normal colours outside the timer, leaving the phase and the timer as they are.
void BlinkPanel(ObjHeap heap) {
  if (BlinkPanelPass(heap, 0, kBlinkEventNormal)) WUpdate(FPHeapWindow(heap));
}

// Asks only whether the list has entries; the VI need not be running.
int32 VIPanelBlinks(VIRecordHandle vi) {
  if (vi == nullptr || *vi == nullptr || (*vi)->panelHeap == nullptr) return 0;
  return OListCount((*vi)->panelHeap, BlinkList((*vi)->panelHeap, 1)) > 0 ? 1 : 0;
}

int32 BlinkPartsHaveFlag(ObjHeap heap, ObjID obj, uInt32 mask) {
  // A listbox has no list of blink parts, so its own flags stand for it. For other classes just
  // the parts on their list count, so a flag on a part outside it is ignored.
  if (ObjClassOf(heap, obj) == kClassListbox) return (Flags(heap, obj) & mask) != 0 ? 1 : 0;
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = 0; i < OListCount(heap, parts); ++i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader)))) continue;
    if (BlinkIsBlinkPart(heap, obj, ObjHdr(heap, p)->partId) && (Flags(heap, p) & mask) != 0) return 1;
  }
  return 0;
}

// Invalidates the visible blink parts instead of the whole object, which keeps the redrawn area
// small. A class whose part list is null gets nothing invalidated.
void BlinkInvalParts(ObjHeap heap, ObjID obj) {
  const ObjID parts = PanelObj<DataDisplayObject>(heap, obj)->parts;
  for (int32 i = OListCount(heap, parts) - 1; i >= 0; --i) {
    const ObjID p = OListAt(heap, parts, i);
    if (!ObjIDInUse(heap, p, int32(sizeof(PanelObjHeader))) || (Flags(heap, p) & kObjHidden) != 0) continue;
    if (BlinkIsBlinkPart(heap, obj, ObjHdr(heap, p)->partId)) (void)OInval(heap, p, 0);
  }
}

// The general method, for classes with no value routine of their own. Going back to normal draws
// the object at once; the blink event only invalidates it, leaving the drawing to the window's
// update.
int32 DDOOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  if (!ObjIDInUse(heap, obj, int32(sizeof(PanelObjHeader))) || (Flags(heap, obj) & kObjHidden) != 0) return 0;
  if (event == kBlinkEventNormal) return ODraw(heap, obj, value, 0, kDrawNormal), 0;
  if (event != kBlinkEventBlink) (void)MG_FAILURE("DDOOBlinkMethod: not a blink event");
  (void)OInval(heap, obj, 0);
  return 0;
}

// This method and the six after it differ only in the value routine they hand to BlinkValue, which
// decides between drawing and invalidating.
int32 BoolOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(BoolDrawContents, heap, obj, value, event);
}
int32 NumOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(StdNumDrawContents, heap, obj, value, event);
}
int32 StringOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(StringDrawContents, heap, obj, value, event);
}
int32 PathOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(PathDrawContents, heap, obj, value, event);
}
int32 SlideOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(SlideBlinkDraw, heap, obj, value, event);
}
int32 ColorRampOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(ColorRampDrawContents, heap, obj, value, event);
}
int32 RingOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  return BlinkValue(RingDrawContents, heap, obj, value, event);
}

int32 ListboxOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  if (!ShownHere(heap, obj)) return 0;
  const ObjID content = OFindPart(heap, obj, kListboxContentID, 0);
  if (content == 0) return 0;
  if ((Flags(heap, obj) & kObjOverlapped) && BlinkPartsHaveFlag(heap, obj, kObjOverlapped)) {
    (void)OInval(heap, content, 0);
    return 0;
  }
  // The value is stored in the listbox first because the rows are drawn from its own state; with
  // no value the rows are drawn as they stand.
  if (value != nullptr) (void)LBSetValue(heap, obj, value, 0);
  LBDrawVisibleRows(heap, obj, event == kBlinkEventNormal ? kDrawBlinkOff : kDrawBlinkOn, 0);
  return 0;
}

// Unlike BlinkValue this has no branch for transparent colours: the cell backgrounds are drawn on
// both events.
int32 TableOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  if (!ShownHere(heap, obj)) return 0;
  if ((Flags(heap, obj) & kObjOverlapped) && BlinkPartsHaveFlag(heap, obj, kObjOverlapped)) {
    (void)OInval(heap, obj, 0);
    return 0;
  }
  // The blinking cells take their blink colours (or their own again) over their backgrounds.
  (void)TableDrawCells(heap, obj, nullptr, value, kTableDrawBacks,
                       event == kBlinkEventNormal ? kDrawBlinkOff : kDrawBlinkOn);
  return 0;
}

int32 GraphOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event) {
  if (!ShownHere(heap, obj)) return 0;
  const ObjID plot = OFindPart(heap, obj, kContentRectID, 0);
  if (plot == 0) return 0;
  // Marked before the choice below, so a pass that merely invalidates the plot also leaves the
  // mark.
  ObjHdr(heap, obj)->flags |= kGraphBlinkReached;
  const int16 kind = int16(DSGetI16(ObjAddr(heap, obj) + kGraphKindOffset));
  const bool intensity = kind == 104 || kind == 105 || kind == 106 || kind == 3 || kind == 4;
  const bool overlapped = (Flags(heap, obj) & kObjOverlapped) && BlinkPartsHaveFlag(heap, obj, kObjOverlapped);
  // An intensity display draws its cells directly only as the blink ends; every other pass of
  // it, and an overlapped graph, is left to the window's update. Without a value there is
  // nothing to draw from.
  if (overlapped || value == nullptr || (intensity && event != kBlinkEventNormal)) {
    (void)OInval(heap, plot, 0);
    return 0;
  }
  (void)DrawPlots(heap, obj, value, 1, plot, event == kBlinkEventBlink ? 1 : 2);
  return 0;
}

int32 IsObjBlinking(ObjHeap heap, ObjID obj) { return BlinkGetSlot(heap, obj) != 0 ? 1 : 0; }

// Turns a draw mode into the one to use now. An explicit blink mode, as the blink methods pass, is
// kept; kDrawNormal is resolved from the list, the VI's state and the phase, so an ordinary redraw
// in the blink phase gives kDrawBlinkOn.
int32 BlinkState(ObjHeap heap, ObjID obj, int32 mode) {
  if (mode == kDrawBlinkOn || mode == kDrawBlinkOff) return mode;
  if (mode != kDrawNormal) {
    (void)MG_FAILURE("BlinkState: not a draw mode");
    return mode;
  }
  const int32 slot = BlinkGetSlot(heap, obj);
  if (slot == 0) return kDrawNormal;
  // Not null here: a slot other than 0 was found only after BlinkVI had accepted this heap.
  VIRecordHandle vi = PanelVI(heap);
  // The low nibble's bits 1 and 3: the VI runs.
  if (((*vi)->state & 0xA) == 0) return kDrawNormal;
  return gBlinkSlots[slot - 1].phase == kBlinkPhaseBlink ? kDrawBlinkOn : kDrawBlinkOff;
}

// Null for a listbox means that the object is treated as a whole. Any other class not listed here
// is reported as a failure, so a new blinkable class needs its own case.
const int16* BlinkPartList(int32 classId) {
  switch (classId) {
    case kClassBoolean: return kBoolParts;
    case kClassNumeric:
    case kClassColorBox:
    case kClassColorRamp: return kNumParts;
    case kClassString:
    case kClassPath: return kTextParts;
    case kClassRing: return kRingParts;
    case kClassSlide:
    case kClassKnob: return kSlideParts;
    case kClassTable:
    case kClassGraphChart: return kCellParts;
    case kClassListbox: return nullptr;
    default: (void)MG_FAILURE("BlinkPartList: a class without blinkable parts"); return nullptr;
  }
}

int32 BlinkIsBlinkPart(ObjHeap heap, ObjID obj, int32 partId) {
  const int16* list = BlinkPartList(ObjClassOf(heap, obj));
  for (; list != nullptr && *list != 0; ++list)
    if (*list == partId) return 1;
  return 0;
}

int32 BlinkIsActiveSlider(ObjHeap heap, ObjID slide, ObjID part) {
  if (!ObjIDInUse(heap, slide, int32(sizeof(SlideObject))) || !ObjIDInUse(heap, part, int32(sizeof(PanelObjHeader))))
    return 0;
  // The ordinal is widened as a signed number first, so -1 becomes 0xFFFFFFFF and cannot match an
  // ordinary needle index.
  return uInt32(int32(ObjHdr(heap, part)->ordinal)) == PanelObj<SlideObject>(heap, slide)->needleIndex ? 1 : 0;
}

// Both colours are read from the preferences at each call, so a change shows at the next drawing.
// Either may be kTransparent, which BlinkValue handles.
RGBColor BlinkForeColor() { return gQXPrefs[kPrefBlinkFG]; }
RGBColor BlinkBackColor() { return gQXPrefs[kPrefBlinkBG]; }

}  // extern "C"
