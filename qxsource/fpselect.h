// The panel's selection: clearing it and its hilite, and the edit commands on it.
#pragma once

#include "objheap.h"

extern "C" {
// True when the object is in the heap's selection list.
Bool32 IsSelected(ObjHeap heap, ObjID obj);
// Empties the selection list (its hilite removed first).
void ClearSelection(ObjHeap heap);
// Shows or hides the selection hilite (the root's hilite flag).
void AddSelectionHilite(ObjHeap heap);
void UnhiliteSelection(ObjHeap heap);
// Edit command 3 cut, 4 copy, 5 paste or 6 clear on the selection; the result bits.
uInt32 PanelEditCommand(ObjHeap heap, int32 command);
}
