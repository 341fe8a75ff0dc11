// Blinking: the blink table, the blinkable parts of each class, and how the drawing code asks
// in which colours to draw an object now.
#pragma once

#include "color.h"
#include "mgdefs.h"
#include "objheap.h"

struct VIRecord;

// Draw modes of the drawing routines: the blink colours, the own colours, by the blink state.
enum BlinkMode : int32 {
  kDrawBlinkOn = 1,
  kDrawBlinkOff = 2,
  kDrawNormal = 4,
};
// Phases of a blink slot; the oBlink events that switch to them.
constexpr uInt16 kBlinkPhaseNormal = 34, kBlinkPhaseBlink = 35;
constexpr int32 kBlinkEventNormal = 44, kBlinkEventBlink = 45;
constexpr int32 kBlinkSlots = 1;
// The blink timer of slot s is the root window's timer kBlinkTimerBase + s.
constexpr int32 kBlinkTimerBase = 199;

struct BlinkSlot {
  uInt32 count;          // blinking objects of the slot over all loaded panels
  uInt32 stopRequested;  // the timer stops at its next tick
  uInt16 phase;
};

extern "C" {
// Count 0, no stop request, phase 34 in every slot.
void BlinkInit();
// The slot's record (1-based), null outside 1..kBlinkSlots.
BlinkSlot* BlinkSlotRecord(int32 slot);
// The slot the object blinks in, 0 when it does not blink (panels of VIs of kind 2 only).
int32 BlinkGetSlot(ObjHeap heap, ObjID obj);
int32 BlinkFindSlot(ObjHeap heap, ObjID obj);

// After a front panel is loaded: its stored blink list keeps only entries that name a display
// object of the heap, once each; those join the slot's count. Lists of panels of VIs not of
// kind 2 are ignored. Answers how many blink.
int32 BlinkScanHeap(ObjHeap heap);
// Before a front panel is disposed: its blinking objects leave the slot's count.
void BlinkUnloadHeap(ObjHeap heap);
// Starts (on 1 or more) or stops (on 0 or less) blinking. A heap that is not the front panel of
// a VI of kind 2, or a list that cannot grow, leaves the object not blinking.
void BlinkSet(ObjHeap heap, ObjID obj, int32 on);
// The write of the Blinking attribute: bit 0x8000 of the 16-bit value turns blinking on.
void BlinkSetAttr(ObjHeap heap, ObjID obj, const uInt16* value);
// Appends the object to its panel's blink list: the previous slot (the slot itself when it
// already blinks there), -1 when refused.
int32 BlinkAdd(ObjHeap heap, ObjID obj, int32 slot);
// Removes the object from its blink list: the slot it blinked in, else 0.
int32 BlinkRemove(ObjHeap heap, ObjID obj);
// Arms the slot's timer (period "blinkSpeed"); asks for a stop at the next tick.
void BlinkArmTimer(int32 slot);
void BlinkRequestStop(int32 slot);
// The root window's blink timer event: flips the phase and redraws the blinking objects of every
// running VI's shown panel; re-armed only while a VI of kind 2 runs.
void BlinkTimerProc(int32 timerId);
// Sends oBlink with the event to every object of the slot's (0-based) list: 1 when one was sent.
int32 BlinkPanelPass(ObjHeap heap, int32 slotIndex, int32 event);
// Shows the normal colours at once (a VI left the running state).
void BlinkPanel(ObjHeap heap);
// 1 when the VI's panel has blinking objects.
int32 VIPanelBlinks(VIRecord** vi);
// 1 when some blinkable part of the object (for a Listbox: the object) has a flag of the mask.
int32 BlinkPartsHaveFlag(ObjHeap heap, ObjID obj, uInt32 mask);
// Invalidates every shown blinkable part, from the last to the first.
void BlinkInvalParts(ObjHeap heap, ObjID obj);
// 1 when no cell style of the table blinks (kept by the table layer).
int32 TableNoCellBlinks(ObjHeap heap, ObjID table);

// The oBlink methods (slot 48): value is the address of the object's data, event 44 or 45.
int32 DDOOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 BoolOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 NumOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 StringOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 PathOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 SlideOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 ColorRampOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 RingOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 ListboxOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 TableOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
int32 GraphOBlinkMethod(ObjHeap heap, ObjID obj, void* value, int32 event);
// 1 when the object is in its panel's blink list.
int32 IsObjBlinking(ObjHeap heap, ObjID obj);
// Modes 1 and 2 as they are; mode 4 becomes the phase (1 blink colours, 2 own) of a blinking
// object of a running VI, else stays 4. Another mode is an internal failure, answered as it is.
int32 BlinkState(ObjHeap heap, ObjID obj, int32 mode);
// The zero-terminated blinkable part ids of a class; null for a class that has none (Listbox)
// and, after an internal failure, for a class outside the table.
const int16* BlinkPartList(int32 classId);
// 1 when the part id is in the blinkable-part list of the object's class.
int32 BlinkIsBlinkPart(ObjHeap heap, ObjID obj, int32 partId);
// 1 when the part's ordinal is the slide's current needle.
int32 BlinkIsActiveSlider(ObjHeap heap, ObjID slide, ObjID part);
// The colours of blink phase 1 (the preferences "blinkFG" and "blinkBG").
RGBColor BlinkForeColor();
RGBColor BlinkBackColor();
}
