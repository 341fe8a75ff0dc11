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

// Turns drops on for a window with a host window: stores the handler when given, registers a
// drop target for it while OLE is up and turns shell file drops on / clears the handler, revokes
// and releases the drop target and turns shell file drops off.
void WAcceptDrops(WindowRec** w, WDropHandler handler);
void WRefuseDrops(WindowRec** w);

// A record on the source with an empty flag list: 0, or 2 (no record then).
[[nodiscard]] MgErr DropNewRecord(DropRecord* out, void* source);
void DropDisposeRecord(DropRecord record);
// Sizes the flag list to the item count and sets each item's flags: 0, 1 without a flag list,
// 2 when the list cannot grow.
[[nodiscard]] MgErr DropBuildItemFlags(DropRecord record, int32 kind);
// The number of items of the source: the shell drop's files; an OLE drop's files when it offers
// a file list, else 1 (any other kind is reported and counted as a shell drop).
int32 DropCountItems(DropRecord record, int32 kind);
// 1 when item i carries a file (shell: it exists and its name fits; OLE: the data object offers
// a file list) / text (OLE: the data object offers text).
int32 DropItemHasFile(DropRecord record, int32 i, int32 kind);
int32 DropItemHasText(DropRecord record, int32 i, int32 kind);
// Flag 4 / flag 1 of item i from the built flags (failure report without flags or out of range).
int32 DropItemIsFile(DropRecord record, int32 i);
int32 DropItemIsText(DropRecord record, int32 i);
// The path of item i, its shortcut resolved, into *path (a new handle when null): 0, 2, or 7
// when there is no such item or its name does not fit.
[[nodiscard]] MgErr DropGetItemPath(DropRecord record, int32 i, Path* path, int32 kind);
// OLE drops: the text of the data object into the text handle ({u32 length, bytes}); other
// kinds 0 and nothing copied.
[[nodiscard]] MgErr DropGetItemText(DropRecord record, int32 i, Handle text, int32 kind);

// The data object of an OLE drop record: whether it offers a file list (CF_HDROP) / text
// (CF_TEXT) in global memory; the file count of its list (0 without one).
Bool32 DataObjHasFiles(DropRecord record);
Bool32 DataObjHasText(DropRecord record);
int32 DataObjCountFiles(DropRecord record);
// File i of the list (a name of at most 260 bytes, its shortcut resolved) into *path: 0, 7 when
// there is no such file or its name does not fit, 2 when the data object gives no well-formed
// list.
[[nodiscard]] MgErr DataObjGetFilePath(DropRecord record, int32 i, Path* path);
// The text into the handle as {u32 length, bytes}, CR LF and CR turned into LF: the text ends
// at its terminator or at the end of its block, whichever comes first. 2 on any failure.
[[nodiscard]] MgErr DataObjGetText(DropRecord record, Handle text);

// 1 when the shell drop handle is well formed: a file list that lies inside its block and ends
// there. Drop handles come from other programs.
int32 DropShellHandleValid(void* drop);
}
