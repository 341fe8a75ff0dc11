// Drag and drop support of the window layer: OLE start and stop, resolution of shell shortcuts in
// native paths.
#pragma once

#include "mgdefs.h"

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
}
