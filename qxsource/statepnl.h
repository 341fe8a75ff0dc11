// The state panel: the band of run-control buttons across the top of a VI window, in nine
// fixed slots, each showing one of 61 button states computed from the VI at every draw.
#pragma once

#include "eventq.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

constexpr int32 kStatePanelSlots = 9;
constexpr int32 kStatePanelStates = 61;
constexpr int32 kStateTipList = 11114;     // entry s + 1: the tip of state s
constexpr int32 kStateImageColor = 6000;   // the button pictures (colour, one-bit)
constexpr int32 kStateImageBW = 6001;
constexpr int32 kStateTipDelayMs = 800;
constexpr int32 kStateTipCheckMs = 200;
enum : int32 { kStateKindFlat = 0, kStateKindButton = 1, kStateKindPushed = 2 };

struct StateRow {
  int16 cell;    // image cell, -1: the slot is erased
  int16 slot;
  uInt32 kind;
};

extern "C" {
extern const StateRow kStateTable[kStatePanelStates];
extern const Rect kStateSlotRects[kStatePanelSlots];

void DrawStatePanel(const Rect* panel, ObjHeap heap);
void InvalStatePanel(ObjHeap heap);
int32 GetSlotState(ObjHeap heap, int32 slot);
int32 GetRunButtonState(ObjHeap heap);
// origin: the state panel's top-left; mode 0 normal, 1 pressed, 2 the pressed frame removed.
void DrawSlotState(Point origin, int32 state, int32 mode, ObjHeap heap);
int32 PanelRangeError(Handle vi);
int32 PanelRangeErrorHold(Handle vi);
// The tip index (state + 1) of a slot with an image under the local point, -1 none.
int32 StatePanelHitSlot(ObjHeap heap, Point where, Rect* slotRect);
int32 StatePanelClick(const Rect* panel, WEvent* event, ObjHeap heap);
void StatePanelHover(const Rect* tipRect, WEvent* event, ObjHeap heap);
void StatePanelShowTip(ObjHeap heap);
void StatePanelTipCheck(ObjHeap heap);
void ShowEnterButton(ObjHeap heap, int32 show);
// The cursor the state panel asks for: 0.
int32 StatePanelStub(ObjHeap heap);
// Whether the button pictures could be loaded (they are not in this run-time's resources).
Bool32 StatePanelImagesLoaded();
}
