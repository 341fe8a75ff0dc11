// Drawing panel objects: the oDraw protocol shared by every class (the draw modes, the part
// drawing rule, the drawing state), the methods of the containers and of the data display
// object, and the contents of the Boolean, Numeric, Color Box and String controls.
//
// oDraw takes (heap, object, data, sibling list, mode): data is the address of the value the
// receiver shows or 0; the sibling list is passed through; mode 4 draws normally, 1 and 2 are
// the blink phases. Lists are drawn from their last entry to their first (entry 0 lies on top)
// and hidden entries are skipped.
#pragma once

#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"

// The press being tracked: its heap and object (0 none) and a state that is nonzero while the
// mouse is inside the pressed object.
struct CurrTrack {
  ObjHeap heap;
  ObjID object;
  uInt32 state;
};

// What the Front Panel paints before its items (gFPBackgroundMode).
enum FPBackgroundMode : int32 {
  kFPBackContent = 0,  // the root's visible content rectangle (window drawing)
  kFPBackNone = 1,     // nothing (copy to the clipboard)
  kFPBackExtent = 2,   // the panel's content extent (printing)
};

// The option of oDragOutline that frames the object's outline in the current pen.
constexpr uInt32 kOutlineFrame = 0x10;

extern "C" {
extern CurrTrack gCurrTrack;
// 0: no key-focus frame and no grey-out (set while an array draws all its cells but the last).
extern int32 gShowKeyFocus;
extern int32 gFPBackgroundMode;

// The object's frame part (id 8, first ordinal) and its rectangle (rect may be null); without
// one 0 and an empty rectangle. 1 only when a scale part (17) lies before the frame in the
// parts list and its label bounds contain the frame rectangle.
int32 GetObjFrameRect(ObjHeap heap, ObjID obj, ObjID* frame, Rect* rect);

// Draws one part of a control: in a blink redraw (full 0, state 1 or 2) only a blinkable part,
// in that state; otherwise a blinkable part in the state and any other in mode 4.
void DrawObjPart(ObjHeap heap, ObjID obj, void* data, ObjID part, int32 partId, int32 blinkState, int32 full);
// Outside a front-panel heap the mode becomes 4; inside, a mode other than 1, 2, 4 is an
// internal failure.
void CheckDrawMode(ObjHeap heap, int32* mode);

// The oDraw methods.
int32 FPODrawMethod(ObjHeap heap, ObjID obj);
int32 FPDCODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 DDOODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 ClusterODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 RefNumODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 TypeDefODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 UserItemODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 BoolODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
// True when the Boolean shows the default-button frame: the panel's window has the keyboard
// focus, the Boolean holds the default-button role, the VI is not being edited, the Boolean shows
// only default colours (or the panel's window options ask for the frame anyway) and no other
// Boolean has the key focus.
bool ShowsDefaultButtonFrame(ObjHeap heap, ObjID obj);
int32 StdNumODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 StringODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 RingODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 PathODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
int32 ColorRampODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);

// oDraw of Array: its parts, and after the content part every cell of its grid through its one
// element object (data: the address of the array handle, or 0).
int32 ArrayODrawMethod(ObjHeap heap, ObjID obj, void* data, ObjID siblings, int32 mode);
// After a cell walk of the array: a pending text edit of the element (or of a control inside
// it or the array) that was recorded at the cell (row, col) follows the element back to the
// current cell, when the moved text meets the cell rectangle.
void ArrayFollowPendingEdit(ObjHeap heap, ObjID array, ObjID elem, int32 row, int32 col, int32 w, int32 h,
                            const Rect* cell);
// 1 when the heap has a text edit in progress.
int32 HeapTextEditPending(ObjHeap heap);

// A user item's contents: in a dialog the window event 35 for the dialog's filter, elsewhere a
// white, black-framed box with its size centred ("120x40").
void UserItemDrawContents(ObjHeap heap, ObjID obj);
// The contents routines: every shown part from the last to the first with its data.
void BoolDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
void StdNumDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
void StringDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
// A ring: its item (the value as u16) to the item texts and pictures, the pictures clipped to
// the content part inset by one.
void RingDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
// A path: its text, and a diagonal over part 43 while the value is not a path.
void PathDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
// A colour ramp: its digital display and the swatch in the colour its ramp gives the value.
void ColorRampDrawContents(ObjHeap heap, ObjID obj, void* data, int32 blinkState, int32 full);
// A slide or knob: its parts from the last to the first with their data, from the first part of
// the id firstPart on (0: all; 23 and 31 count alike). The frame, scale and part 44 are kept in
// the housing cache, made over the frame on first use on screen and remade on a depth change.
void SlideDrawContents(ObjHeap heap, ObjID slide, void* data, int32 firstPart, int32 blinkState, int32 full);
// One part of a slide with its data, the scale and needles clipped to clip when given.
void SlideDrawPart(ObjHeap heap, ObjID slide, ObjID part, void* data, const Rect* clip, int32 blinkState, int32 full);
int32 SlideODrawMethod(ObjHeap heap, ObjID slide, void* data, ObjID siblings, int32 mode);
// Moves the needles and fills of a slide or knob from the old value to the new (either may be
// 0), mode 1 redrawing (or invalidating) what moved, 2 updating the value displays, 4 drawing in
// the panel's window; the value displays' result flags, 0x20000 when something was invalidated.
int32 OLayoutParts(ObjHeap heap, ObjID slide, void* oldData, void* newData, int32 mode);
// Clamps n to the sliders and makes it the active one, redrawing the old and the new needle:
// 0x10000, or 0 when it already was.
int32 SetActiveSlider(ObjHeap heap, ObjID slide, int32 n);
// Sets the fill mode of the slider's fill part (1 none, 2 from the high end, 3 from the
// neighbour, 4 both, 5 hidden), recolours it, lays it out for the current value and redraws what
// moved; unless quiet the VI is marked modified. 0 when the fill already had that mode, else 0x10000.
int32 SetSlideFillMode(ObjHeap heap, ObjID slide, int32 ordinal, int32 mode, int32 quiet);
// The look of one needle: a slide's 1 for an operable needle of several that is not current; a
// knob's 0 for the current one of several on a control, else 1, plus 2 when the needle runs
// along its rectangle's other diagonal.
int32 SlidePartDrawStyle(ObjHeap heap, ObjID slide, ObjID needle);
// The path value (the address of a Path; none or a null path: the empty path) as text, drawn
// (draw 1) or displayed on the text part; "?" and the error code when it cannot be converted.
// The display's result flags.
int32 PathShowText(ObjHeap heap, ObjID path, ObjID text, void* data, int32 draw, int32 blinkState, int32 full);
// Draws (the text's string list holds one string, or full) or displays the Boolean's text over
// its button in the state *state, in a contrasting colour where the text would vanish into the
// button; the display's result flags.
int32 BoolDrawText(ObjHeap heap, ObjID text, ObjID button, int16* state, int32 full, int32 mode);
}

// The pressed record and the key-focus switch, cleared for a cell walk of an array and put
// back before its last cell (Restore) or at the end of the scope.
class PressedLookScope {
 public:
  PressedLookScope() : track_(gCurrTrack), focus_(gShowKeyFocus) {
    gCurrTrack = CurrTrack{nullptr, 0, 0};
    gShowKeyFocus = 0;
  }
  ~PressedLookScope() { Restore(); }
  void Restore() {
    gCurrTrack = track_;
    gShowKeyFocus = focus_;
  }
  PressedLookScope(const PressedLookScope&) = delete;
  PressedLookScope& operator=(const PressedLookScope&) = delete;

 private:
  CurrTrack track_;
  int32 focus_;
};
