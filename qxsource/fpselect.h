// The panel's selection: clearing it and its hilite, and the edit commands on it.
#pragma once

#include "objheap.h"

struct VIRecord;
struct WindowRec;

extern "C" {
// True when the object is in the heap's selection list (none without a list).
Bool32 IsSelected(ObjHeap heap, ObjID obj);
// Turns the hilite off, stops the window's hilite timer (1) and empties the list (the list
// object stays).
void ClearSelection(ObjHeap heap);
// The moving outline: each selected object draws oDragOutline with the hilite pen of the phase
// (its low three bits), and timer 1 of the panel's window advances the phase.
// DrawSelectionHilite redraws a shown hilite, clipped to the content; AddSelectionHilite shows
// it (not for the clipboard panel, a heap without a window, an empty selection or a shown
// hilite); UnhiliteSelection invalidates the outlines and answers the flag as it was.
void DrawSelectionHilite(ObjHeap heap);
void AddSelectionHilite(ObjHeap heap);
int16 UnhiliteSelection(ObjHeap heap);
// oDragOutline (heap, object, heap, 0, 0) to every selected object in list order.
void DrawSelectionOutlines(ObjHeap heap);
// Makes the object the selection's only member: 0, or 0x10 when the list cannot grow (the
// selection is then empty). The hilite is left as it is.
uInt32 AddToSelection(ObjHeap heap, ObjID obj);
// What the clipboard panel (the root VI's panel) holds: 0 nothing, 1 panel objects, 4 text (one
// free label), 5 decorations only, 6 the data of a front-panel control, 7 of another heap's.
extern int16 gClipboardKind;
// Set by CanPasteData when the clipboard's text may be pasted into the control it asked about.
extern int32 gPasteAsText;
// Whether the clipboard's data may be pasted into the control ("Paste Data"): an operable String
// or Numeric takes text that parses in its type and format; a control takes copied data whose
// type differs from its own in none of the bits 0x7FC0.
Bool32 CanPasteData(ObjHeap heap, ObjID obj);
// "Paste Data": the clipboard's text (when CanPasteData allowed it) typed into the control and
// entered, or the copied control's data pasted over it; another clipboard kind beeps: 0.
uInt32 PasteData(ObjHeap heap, ObjID obj);
// Pastes clipControl's data (in clipHeap) into the object, which is the panel's only selected
// object meanwhile; the panel's selection is put back on every path. 0x10 when the copied
// control has no data.
uInt32 PasteDataValue(ObjHeap heap, ObjID obj, ObjHeap clipHeap, ObjID clipItem, ObjID clipControl);
// Paste for the key-focus object: the clipboard panel's selected label's text (kind 4) typed in
// along the saved key-focus path; the result bits, 0 when there is nothing to paste.
uInt32 KeyFocusKey(ObjHeap heap);
uInt32 PasteClipboardText(ObjHeap heap, ObjHeap clipHeap, ObjID label, int32 kind);
// Whether the Edit menu's Paste is enabled for the panel: running, only text into a front
// panel's key-focus object; being edited, anything but data of another heap, never into the
// clipboard panel itself.
Bool32 HasKeyFocus(ObjHeap heap);
// Reason 1: the system clipboard's text, when it holds text, goes to the clipboard panel.
void SetupKeyFocus(int32 reason);
// The text (a long-string handle, consumed) becomes the clipboard panel's only selected label
// at (50, 50); without a root VI panel the text is disposed.
void StartKeyFocus(Handle text);
// Empties the clipboard panel when it holds something (the kind becomes 0).
void EndKeyFocus();
// The root VI's panel made empty: its objects unloaded and disposed, a new Front Panel, selection
// list and data space. Another VI is an internal failure.
void ResetClipboardPanel(VIRecord** rootVI);
// Moves the clipboard panel's contents to (0, 0) and, with exportImage, puts their picture
// (drawn through the source window, without the panel background) on the system clipboard; then
// back to the clipboard window's content origin, that window laid out again and invalidated.
void ExportClipboardPanel(ObjHeap clip, WindowRec** source, int32 exportImage);
// Edit command 3 cut, 4 copy, 5 paste or 6 clear, 124 cut data or 125 copy data. With a key-focus
// object 3, 4 and 6 act on its selected text (cut and copy leave it as the clipboard's label and
// on the system clipboard); otherwise 3, 4, 124 and 125 copy the selected objects into the
// clipboard panel (nothing is removed here), 124 cuts the selected data from the source and the
// data copies keep only their selected block; the result bits (0x10 out of memory).
uInt32 PanelEditCommand(ObjHeap heap, int32 command);

// oDragOutline (slot 30): (heap, object, the panel heap whose window is concerned, offset point
// {v, h} as a word, flags). Flags 0: draw the outline with the current pen; 0x20: invalidate the
// one-pixel outline instead; 0x10: one frame around the whole object (the key-focus frame).
// A decoration or label: its rectangle grown by one pixel.
int32 CosmODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags);
// A control: with 0x10 the frame of the union of its shown parts; otherwise each shown part's
// outline, then that frame.
int32 DDOODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags);
// As a control's, but no key-focus frame around a display in its default colours (part 10 of a
// numeric painted with picture 301, part 11 of a string with 302).
int32 StdNumODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags);
int32 StringODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags);
// A scale: the frame of its shown parts' union; flags other than 0 and 0x20 are an internal
// failure.
int32 ScaleODragOutlineMethod(ObjHeap heap, ObjID obj, ObjHeap panel, uInt32 offset, uInt32 flags);
// A graph or chart: as a control's, except that the plot frame (part 69) is framed once together
// with parts 68, 8012 and 8013 where they exist; then the graph's own frame.
int32 GraphODragOutlineMethod(ObjHeap heap, ObjID graph, ObjHeap panel, uInt32 offset, uInt32 flags);
}
