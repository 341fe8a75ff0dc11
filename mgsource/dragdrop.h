// Drag and drop support of the window layer: OLE start and stop, shell file drops onto windows,
// the drop record that wraps a drop's items, and resolution of shell shortcuts in native paths.
// Errors: kErrBadArg (1) a record without its flag list, kErrMemFull (2), kErrFileNotFound (7)
// no such item or a name that does not fit.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"
#include "window.h"

// Source kinds of a drop.
enum DropKind : int32 {
  kDropShell = 1,      // the shell's drop handle
  kDropOle = 2,        // an OLE data object
  kDropInternal = 240  // any of bits 0xF0: panel objects dragged inside the program
};
// Item flags of a drop record.
enum : uInt32 {
  kDropItemText = 1,
  kDropItemFile = 4,
};
constexpr int32 kDropNameMax = 260;  // a dropped file name with its terminator

// A drop: the source (the shell's drop handle or the OLE data object) and the item flags
// {u32 count, one u32 per item}, built on demand.
struct MG_PACKED DropRec {
  void* source;
  Handle flags;
};
static_assert(sizeof(DropRec) == 8);
using DropRecord = DropRec**;

extern "C" {
// A native path (at most 260 characters) ending in ".lnk" that names a shell shortcut is replaced
// in place by the shortcut's target: 1 then, else 0 and the path unchanged.
int32 ResolveShortcut(char* path);
// Replaces every component of a native path that is a shortcut by its target: 1 when anything
// was resolved and the result (shorter than 260 characters) was stored, else 0.
int32 ResolvePathShortcuts(char* path);
// Starts OLE once (the flag remembers success) / ends it when it was started.
void OleStartup();
void OleShutdown();
Bool32 OleStarted();
// The module's second start hook: nothing to do on this host.
void DragDropStartHook();

// Turns shell file drops on for a window with a host window, storing the handler when given /
// clears the handler and turns them off.
void WAcceptDrops(WindowRec** w, WDropHandler handler);
void WRefuseDrops(WindowRec** w);

// A record on the source with an empty flag list: 0, or 2 (no record then).
[[nodiscard]] MgErr DropNewRecord(DropRecord* out, void* source);
void DropDisposeRecord(DropRecord record);
// Sizes the flag list to the item count and sets each item's flags: 0, 1 without a flag list,
// 2 when the list cannot grow.
[[nodiscard]] MgErr DropBuildItemFlags(DropRecord record, int32 kind);
// The number of items of the source.
int32 DropCountItems(DropRecord record, int32 kind);
// 1 when item i carries a file (shell: it exists and its name fits) / text.
int32 DropItemHasFile(DropRecord record, int32 i, int32 kind);
int32 DropItemHasText(DropRecord record, int32 i, int32 kind);
// Flag 4 / flag 1 of item i from the built flags (failure report without flags or out of range).
int32 DropItemIsFile(DropRecord record, int32 i);
int32 DropItemIsText(DropRecord record, int32 i);
// The path of item i, its shortcut resolved, into *path (a new handle when null): 0, 2, or 7
// when there is no such item or its name does not fit.
[[nodiscard]] MgErr DropGetItemPath(DropRecord record, int32 i, Path* path, int32 kind);
// 1 when the shell drop handle is well formed: a file list that lies inside its block and ends
// there. Drop handles come from other programs.
int32 DropShellHandleValid(void* drop);
}
