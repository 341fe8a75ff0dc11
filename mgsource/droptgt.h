// The run-time's own OLE drop target: a hand-built object with the host's drop-target interface
// that turns the host's drag calls over a window into the window's drag events (enter, over,
// leave, drop) on a drop record of the data object, and answers the host with the drop
// handler's verdict.
// Errors: kErrBadArg (1) no target to revoke, kErrDropHost (80) a host call that failed.
#pragma once

#include "mgdefs.h"
#include "window.h"

// The object as the host sees it: its interface table first (QueryInterface, AddRef, Release,
// DragEnter, DragOver, DragLeave, Drop), then the reference count, the host window and the data
// object of the drag under way (0 when none).
struct DropTarget {
  const void* vtbl;
  int32 refs;
  void* host;
  void* dataObject;
};
static_assert(sizeof(DropTarget) == 16);

constexpr MgErr kErrDropHost = 80;  // RevokeDragDrop or the unlock failed

extern "C" {
// A new target for the host window with reference count 0 (0 without memory); the first
// Release that brings the count back to 0 deletes it.
DropTarget* DropTargetNew(void* host);
// Makes a target, takes a reference, locks it for the host and registers it for the host
// window: the target, or 0 when it could not be made or locked (nothing is left behind then).
DropTarget* DropTargetRegister(void* host);
// Revokes the registration, unlocks and releases: 0, 1 for a null target (nothing called), 80
// when a host call failed.
[[nodiscard]] MgErr DropTargetRevoke(void* host, DropTarget* target);
// The live targets (made and not yet deleted): the tests' balance of references.
int32 DropTargetLiveCount();

// Fills the drag event (code, window, points, kind; data word 2 holds the drop record already)
// and calls the window's drop handler with the window as the current port: its answer, 1 when
// the host window has no record or the window no handler. point: v in the low half, h in the
// high half, global; not used for weDragLeave.
int32 DropSendEvent(WEvent* event, int32 code, int32 kind, void* host, uInt32 point);
}
