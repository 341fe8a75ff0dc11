// Drag items: one interface over the items of a drag, whether they are panel objects dragged
// inside the program or files and text dropped from another one, so that a control takes a path
// from a dropped file and from a dragged type definition alike; and the focus hand-over at the
// end of a drag.
#pragma once

#include "dragdrop.h"
#include "filemgr.h"
#include "mgdefs.h"
#include "objheap.h"

// The items of a drag, passed by value to the item operations (seven words).
struct MG_PACKED DragIterator {
  ObjHeap heap;       // internal drags: the panel's object heap, else 0
  uInt32 item;        // kept 0 by the iterator; item operations may store into it
  ObjID list;         // internal drags: the dragged objects (a List), else 0
  int32 count;        // the number of items
  int32 kind;         // the source kind: kDropShell, kDropOle, or any of bits 0xF0 (internal)
  DropRecord record;  // external drags: the drop, else 0
  uInt32 reserved;    // kept 0
};
static_assert(sizeof(DragIterator) == 28);

extern "C" {
// An internal drag of the list's objects (count 0 when heap or list is 0), kind 240.
void DragIterInitObjects(ObjHeap heap, ObjID list, DragIterator* out);
// An external drag on the drop record: its item count, and its item flags built (that result).
[[nodiscard]] MgErr DragIterInitDrop(DropRecord record, int32 kind, DragIterator* out);
// Sets the list and counts again (internal: the list's elements, external: the drop's items,
// else 0); 1.
int32 DragIterSetList(DragIterator* it, ObjID list);

// Item operations: the iterator, the item index from 0, one extra argument.
int32 DragIterIsInternal(DragIterator it, int32 i, uInt32 extra);
// 1 when item i carries a path: a dropped file, or a type definition whose definition VI has a
// valid path.
int32 DragItemIsPath(DragIterator it, int32 i, uInt32 extra);
// DragItemIsPath for a path control (class 91) as the destination, else 0.
int32 DragItemIsPathAtType(DragIterator it, int32 i, int32 destinationClass);
int32 DragItemIsText(DragIterator it, int32 i, uInt32 extra);
// The path of item i into *path (made or emptied first for internal drags): 0, 1 when the item
// has no valid path, or the drop's answer.
[[nodiscard]] MgErr DragItemGetPath(DragIterator it, int32 i, Path* path);
// The text of item i into the text handle ({u32 length, bytes}): 1 for internal drags, the
// drop's answer for external ones; a null handle is a failure report.
[[nodiscard]] MgErr DragItemGetText(DragIterator it, int32 i, Handle text);
// Pass-throughs used as item operations: the heap word, the second word, the item count.
uInt32 DragIterPassArg1(DragIterator it, int32 i, uInt32 extra);
uInt32 DragPassArg2(DragIterator it, int32 i, uInt32 extra);
int32 DragPassArg4(DragIterator it, int32 i, uInt32 extra);
// Stores the value in the iterator's second word; 1.
int32 DragRecSetItem(DragIterator* record, uInt32 value);

// 1 when a drop may land on the object: its anchor part id is 0, or its part id is 10, 11, 12,
// 16 or 22.
int32 DragAcceptsKind(ObjHeap heap, ObjID object);
// The control with key focus commits its edit; without one the panel's window takes the host's
// keyboard focus.
void DragEndKeyFocus(ObjHeap panel);
// DragEndKeyFocus, then key focus to the object when give is set.
void DragEndGiveFocus(ObjHeap panel, ObjID object, int32 give);
}
