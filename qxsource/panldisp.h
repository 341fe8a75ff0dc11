// Cosmetic parts: how decorations, multi-image parts, labels and multi-labels draw (oDraw) and
// show a value handed down by their owner (oDisplayVal), and the label text helpers.
#pragma once

#include "rangebox.h"

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "textmgr.h"

// Panel heap header flag: drawing of the panel's objects is clipped to its visible content.
constexpr uInt32 kHeapClipToContent = 0x200000;

// Label flags: the text is shown in backslash-code form; the text is editable (a display leaves
// a text held by the heap's text edit alone).
constexpr uInt32 kLabelEscaped = 0x1000000;
constexpr uInt32 kLabelEditable = 0x20000000;
// Cosmetic flag: the shown state is stale (the next display redraws); drawing clears it.
constexpr uInt32 kCosmStateStale = 0x80000;
// The display result of an object invalidated instead of drawn.
constexpr int32 kDisplayInvalidated = 0x20000;

extern "C" {
// Display switches: redraw even an unchanged value; invalidate instead of drawing in place.
extern int32 gForceDisplay;
extern int32 gDeferDisplay;

int32 CosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 MultiCosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 BigMultiCosmODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 LabelODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 MultiLabelODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);

// oDisplayVal (heap, object, previous value (unused), new value): 0, or 0x20000 when the object
// was invalidated instead of drawn.
int32 MultiCosmODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 BigMultiCosmODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 LabelODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 MultiLabelODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);

// Sets the label's text to string n of its string list (clamped; empty for an empty list), in
// backslash-code form when the label's flag 0x1000000 is set.
void DrawPartText(ObjHeap heap, ObjID label, int32 n);
// Sets the record's text to the backslash-code form of the long string {i32 length, bytes},
// moving the selection to the escaped positions. 0, or the memory error (the text unchanged).
[[nodiscard]] MgErr TSetTextEscaped(const void* longString, TextRecord rec);
// Shows a label whose text just changed (held: by the heap's text edit): 0 when drawn,
// 0x20000 when invalidated.
int32 LabelShowText(ObjHeap heap, ObjID label, int32 held);
// True for a built-in picture reference between the pictures of codes 9 and 20.
int32 IsBuiltinLabelPict(uInt32 ref);
}

// Result flags of oDisplayVal, joined over nested displays.
constexpr int32 kDisplayNoMemory = 0x10;       // some part could not be displayed
constexpr int32 kDisplayBoundsChanged = 0x80;  // the window's content extent must be recomputed
constexpr int32 kDisplayOutOfRange = 0x1000;   // the value just checked is out of range

extern "C" {
// Shows a control's new value outside any drawing in progress (the data paste, the server's
// writes, compiled code through the routine table). Always 0.
int32 DisplayObjValue(ObjHeap heap, ObjID obj, void* previous, void* value);

// oDisplayVal of the containers and single-value controls (heap, object, previous or 0, new):
// the joined result flags. An unchanged value (previous bytes equal to new) draws nothing.
int32 FPODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 FPDCODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 ClusterODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
// An array shows the new value cell by cell through its element object (previous may be 0).
int32 ArrayODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 TypeDefODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 StdNumODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 RingODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 ColorBoxODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 SlideODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 ColorRampODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 StringODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 PathODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 BoolODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
int32 UserItemODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
}

// The picture control: its value is the address of a handle of picture opcode data; the
// rendered picture may be kept in an offscreen image (the u32 at 40, 0 none).
// PictRender's how: 1 into the cache (made when missing), 2 onto the current port.
constexpr int32 kPictIntoCache = 1, kPictOntoPort = 2;
extern "C" {
int32 PictODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 PictODisplayValMethod(ObjHeap heap, ObjID obj, void* previous, void* value);
// 0, or 0x10 when the picture image or the cache cannot be made (the cache left as it was).
int32 PictRender(ObjHeap heap, ObjID obj, void* value, ObjID content, int32 how);
// Copies the cache over the content part's rectangle, or draws the content part without one.
int32 PictDrawCached(ObjHeap heap, ObjID obj, ObjID content);
}
