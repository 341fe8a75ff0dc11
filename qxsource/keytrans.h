// Key focus on panel controls: keys that reach a panel window go to the control that has key
// focus as message 15 along its saved object path; focus moves, commits and ends here; the
// debug keys and run-time command events.
#pragma once

#include "eventq.h"
#include "objheap.h"
#include "panelobj.h"
#include "support2.h"
#include "window.h"

// Navigation codes of the focus layer besides the virtual keys.
enum : int16 {
  kKeyNextControl = 38,      // Tab
  kKeyPreviousControl = 39,  // Shift+Tab
  kKeyCtrlDown = 40,
  kKeyCtrlUp = 41,
  kKeyBound = 42,  // the key was bound to the control
  kKeyTakeFocus = 43,
};
constexpr uInt32 kFocusTabFirst = 0;
constexpr uInt32 kFocusTabLast = 0x7FFFFFFF;
constexpr uInt32 kFocusTabSelection = 0xFFFFFFFF;

extern "C" {
// 1 when it committed the focus and turned an Enter into a line feed (the event rewritten).
int32 KeyFocusPreFilter(ObjHeap heap, WEvent* event);
// 1 when the key was used.
int32 KeyFocusDispatch(WEvent* event, ObjHeap heap);
// Asks the focus control to accept its edit; 0.
int32 CommitKeyFocus(ObjHeap heap);
// Tells the focus control that editing is over and clears focus; 0.
int32 ForceEndKeyFocus(ObjHeap heap);
// Called when the focus control would not let go; the run-time keeps nothing of it.
void NoteKeyFocusRefused(ObjHeap heap);
// Gives the object focus with the present object path; the error when the path cannot be kept.
[[nodiscard]] MgErr SetKeyFocus(ObjHeap heap, ObjID object, int32 showEnter, Handle data);
void RedrawDefaultButton(ObjHeap heap);
// 1 when the band's rectangle is not empty: the panel window becomes the port, clipped to it.
int32 GetKeyFocusRect(ObjHeap heap, int32 part, WindowRec*** savedPort, WSavedClip* savedClip);
void RestoreKeyFocusPort(ObjHeap heap, WindowRec** savedPort, const WSavedClip* savedClip);
int32 PanelHasDescriptions(ObjHeap heap);
void MakeCommandEvent(WindowRef window, int32 command, WEvent* event);
// 1 when the key was a debug key (only while QXdebugKeys is on).
int32 DebugKeyCommand(WEvent* event, ObjHeap heap);
// The process-wide switches the debug keys toggle.
Bool32 DebugManagerChecks();
Bool32 DebugStripChartScrolling();
}
