// Panel transactions: the object-path stack.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "panelobj.h"
#include "support2.h"
#include "window.h"

constexpr int32 kObjPathStackSize = 4000;

extern "C" {
// The object-path stack: allocated cleared at start-up and never freed.
extern Ptr gObjPathStack;
// Allocates the object-path stack (once) and answers it; an allocation failure is an internal
// failure and answers 0.
Ptr InitObjectPath();

// Invalidates the rectangle (window coordinates) in the window through WInvalRect; nothing for
// an empty rectangle, a window that is not listed or one without a host.
void PanelWInvalRect(WindowRef window, const Rect* r);
// Invalidates the rectangle clipped to the panel's view rectangle in the panel's window;
// nothing without a window or when they do not meet.
void InvalPanelRect(ObjHeap heap, const Rect* r);
// Invalidates the four edge strips of that thickness of the rectangle.
void InvalFrameRect(ObjHeap heap, const Rect* r, int32 thickness);
// The busy cursor of long operations: (1) at their start and while they work, (the answer of
// the first call) at their end. Shown 100 ms after the first (1), refreshed every 250 ms; (0)
// ends it. Answers whether it was already going (for 0: whether it was shown).
int32 SetCursorForObject(int32 on);
// Test seam: the clock of the busy cursor (null: MilliTicks).
void SetCursorClockSeam(uInt32 (*clock)());
// The busy cursor's state: 0 idle, 1 armed, 2 shown.
int32 BusyCursorState();
// The transaction hook that does nothing, for a hook slot that must hold a routine.
void NoOpTransactHook();
}

extern "C" {
// The current text style of context 1 or 2 (other values count as 1): its font as the
// context's (the application font when it has none; no reference is added), its text colour
// (left as passed when the context has none) and its style flags (text-mode bits).
void GetCurrentTextStyle(int32* font, uInt32* color, uInt32* flags, int32 context);
}

constexpr int32 kObjPathStartLimit = 3840;  // a new path must start before this offset
constexpr int32 kCursorSlots = 65;          // cursor indexes 0..64
constexpr int32 kBusyCursorIndex = 34;      // the system's busy cursor (resource id -2)
constexpr int32 kCursorResourceBase = 20;

extern "C" {
// The first frame of the current path, 0 before the first transaction.
extern ObjPathFrame* gObjPathTop;
// The transaction's event record (saved and restored around each transaction).
extern ObjEvent gObjEvent;
// Starts a new empty path one frame past the end of the current one and makes it current;
// answers the previous top, which the caller puts back.
ObjPathFrame* PushObjectPath();
// Sends oDoit (heap, top object, path, command, reply) and answers its result; command 12
// brackets the heaps concerned with a heap operation.
uInt32 SendPathMessage(ObjHeap heap, ObjPathFrame* path, int32 command, ObjReply* reply);
// One mouse transaction for a panel window's event.
void DoMouseTransaction(WEvent* event, ObjHeap heap);
// The idle step: the mouse region and cursor from the reply's idle view.
void TransactionIdleStep(ObjHeap heap, const ObjReply* reply);
// Loads cursor index n into its slot once: 0 when the slot is filled, else the loader's error.
[[nodiscard]] MgErr LoadCursorRsrc(int32 index);
// The tracking interval ("trackTimeout", milliseconds; 100 when not positive).
int32 TrackTimeoutMs();
// Sets the window's cursor to cursor index n (loaded first); -1, other negatives and indexes
// above 64 go to the window unchanged.
void SetCursorByIndex(int32 index, WindowRef window);
// Disposes the loaded cursor images and empties the table (before the image manager ends).
void ReleaseCursorTable();
// The image of a loaded cursor slot (0 none).
ImageNumber CursorSlotImage(int32 index);
// Shows the tip window with the text beside the panel's visible rectangle.
void GetPanelVisibleRect(ObjHeap heap, ConstPStr text);

// Path frames: 1 when the frame and the end frame after it fit the object-path stack (frames
// outside the stack belong to their caller's record and always fit).
int32 PathFrameFits(const ObjPathFrame* frame);
// Writes the frame and an end frame after it: 1, or 0 (nothing written) when they would pass
// the end of the stack; a method that cannot write its frame operates nothing and answers 0.
int32 PutPathFrame(ObjPathFrame* frame, ObjID object, ResType kind, uInt32 state, uInt32 index);
// Test seam: the millisecond clock of the drag auto-scroll (null: MilliTicks).
void SetTransactClockSeam(uInt32 (*clock)());

// Drags over a panel: 42 enter, 44 leave, 45 drop, any other drag event moves. The iterator
// has seven words: source heap, target word, index, item count or flags, source kind, drop
// record, 0. Answers 77 for a drop that nothing takes, else 0.
int32 PanelDragTransaction(ObjHeap heap, WEvent* event, uInt32* iterator);
// The drop handler of panel windows: the iterator from the drop event, then the drag step.
int32 PanelDropHandler(WEvent* event, ObjHeap heap);
// Scrolls the panel's visible rectangle by (dh, dv) in its window.
void ScrollPanelBy(ObjHeap heap, int32 dh, int32 dv);
// One auto-scroll step of a drag at the point: scrolls toward it until the visible rectangle
// lies 1.25 of its width (height) beyond the union of the content and the visible area.
void AutoScrollStep(ObjHeap heap, Point p, uInt32 modifiers);
// The Front Panel's doit of command 3: a new decoration from the reply's view.
uInt32 CreatePanelObject(ObjHeap heap, ObjID container, ObjPathFrame* frame, ObjReply* reply, int32 lastArg);
// The path to the label the panel's top object gained as its last item (its item count was
// before): {top, Front Panel, to item, index}, {label, end}; 0 when there is no such label.
int32 PathToNewItem(ObjHeap heap, int32 before, ObjPathFrame* path);
// A free label with the text (a long-string handle, consumed) at the point.
void PlaceTextLabel(ObjHeap heap, Handle text, Point where);
// The select pass of a freshly loaded panel: 0, or 2 when it lacked memory.
int32 PanelRootSelectMsg(struct VIRecord** vi, ObjHeap heap);
// A menu key of a VI's run-time menu rewritten as a Help-menu selection: 1, else 0.
int32 ForwardMenuSelect(WEvent* event);
// The default text style of context 1 or 2 (others count as 1); null outs are skipped.
void GetDefaultTextStyle(int32* font, uInt32* style, uInt32* mode, int32 which);
}
