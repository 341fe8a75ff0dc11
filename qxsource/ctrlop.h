// Switching controls and indicators (message 41): (heap, object, indicator: nonzero for an
// indicator) -> nonzero when something changed. Each method ORs the answers of its steps.
#pragma once

#include "objheap.h"
#include "panelobj.h"

extern "C" {
// 1 when the object may be operated now: always while the panel is edited; in data-log
// retrieve mode only the parts that stay operable there; an indicator only while its VI is
// paused or running after a resume.
int32 CtlIsOperable(ObjHeap heap, ObjID obj);
uInt32 DCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 DDOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 FPDCOOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 ClusterOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 ArrayOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 StringOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 PathOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 NumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 SlideOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 GraphOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 RefNumOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);
uInt32 TypeDefOSetIndicatorMethod(ObjHeap heap, ObjID id, int32 indicator);

// Resets the panel's values through its VI's code (reset selector with makeDefault) after the
// marked VIs are relinked. makeDefault nonzero only marks the VI modified; 0 redraws every data
// controller. Answers the code's answer (0 without a data space).
uInt32 PanelResetValues(ObjHeap heap, int32 makeDefault);
}

// Reply checks: the follow-up a class does on the result bits of an operation it sent to one of
// its parts or controls before passing them on (0 gives 0 at once). The bits come back, with
// 0x1000 added where a range check finds the value out of range.
extern "C" {
int32 DDOCheckReply(ObjHeap heap, ObjID obj, int32 ignored, int32 partId, int32 bits);
int32 DDOCheckReplyScale(ObjHeap heap, ObjID obj, int32 ignored, int32 partId, int32 bits);
int32 FPCheckReply(ObjHeap heap, ObjID panel, ObjID item, int32 bits);
int32 DCOCheckReply(ObjHeap heap, ObjID controller, ObjID control, int32 bits);
int32 ClusterCheckReply(ObjHeap heap, ObjID cluster, ObjID part, int32 bits);
int32 ArrayCheckReply(ObjHeap heap, ObjID array, ObjID part, int32 bits);
int32 RefNumCheckReply(ObjHeap heap, ObjID refnum, ObjID part, int32 bits);
}

extern "C" {
// 1 when the object may be operated now, by its indicator flag and the state of the panel's VI
// (a panel without a VI: by the indicator flag alone).
int32 CtlIsOperable(ObjHeap heap, ObjID obj);
}

// The key filter of a numeric's text: the characters a number of the type may hold under the
// format code, and the editing keys.
extern "C" {
// 1 when the character may be typed into a numeric text of the type and format.
int32 NumCharIsValid(int32 ch, int16 type, int16 format);
// 1 when the reply's key may go into the numeric text: editing keys always, characters by
// NumCharIsValid, a paste when every character of the reply's text record is valid or a space.
// A line feed becomes Enter in the record, and Shift+Enter a line feed.
int32 NumTextIsValid(ObjReply* reply, int16 type, int16 format);
}
