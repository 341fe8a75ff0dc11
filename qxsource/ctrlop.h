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

// Copies the control's default into its value (makeDefault 0) or its value into its default
// (nonzero, marking the VI modified). 0 done; 1 when the control has no value or default data
// (error 1010 is shown).
int32 CtlDefaultValue(ObjHeap heap, ObjID object, int32 makeDefault);
// The selection layer's per-object question that every object answers with no.
int32 ObjAlwaysFalse(ObjHeap heap, ObjID object);

// Key filters of numeric text (and of scales' end values), by the numeric type code and the
// format code. NumTextIsValid takes the key record of the panel's key handling (a line-feed
// character becomes Enter, Shift+Enter a line feed) and answers 1 to accept, 0 to refuse.
int32 NumTextIsValid(ObjReply* key, int16 numType, int16 format);
int32 NumCharIsValid(int32 ch, int16 numType, int16 format);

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
// Sets the text part's text (text with length >= 0; in backslash-code form when the part shows
// codes), recomputes it (no text, length >= 0) or applies the key code to it (length < 0, the
// text argument's value being the character). Parts that size themselves to their text are
// re-laid out (0x80), except after an arrow key or a copy. 0x10 when memory ran out.
uInt32 CtlSetText(ObjHeap heap, ObjID object, const uInt8* text, int32 length, int32 key, uInt32 modifiers);
// Shows the description *text (an AZ handle of an LStr, or null) of the object named in the
// description dialog: 1 when a new text was stored or an emptied one cleared, else 0. *text is
// replaced by the new text, or disposed and set to null when it ends empty.
int32 DescriptionDialog(Handle* text, ConstPStr name, int32 readOnly, int32 noFocus);
// The description dialog's filter: OK ends it with 1, Cancel or Esc with 0; an edit of the text
// is noted in the changed flag that the user data addresses. Always 0.
int32 DescDlgFilter(WEvent* event, ObjHeap dialog, uInt32 userData);
}
