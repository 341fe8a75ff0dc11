// Blinking: the blink table, the blinkable parts of each class, and how the drawing code asks
// in which colours to draw an object now.
#pragma once

#include "color.h"
#include "mgdefs.h"
#include "objheap.h"

// Draw modes of the drawing routines: the blink colours, the own colours, by the blink state.
enum BlinkMode : int32 {
  kDrawBlinkOn = 1,
  kDrawBlinkOff = 2,
  kDrawNormal = 4,
};
// Phases of a blink slot.
constexpr uInt16 kBlinkPhaseNormal = 34, kBlinkPhaseBlink = 35;
constexpr int32 kBlinkSlots = 1;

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
