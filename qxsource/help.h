// The help window's target (the panel object under the mouse) and the online help of objects.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"
#include "objheap.h"

extern "C" {
// Records the object under the mouse as the help window's pending target (the word is kept
// with it) and answers the word; the same target again changes nothing, and (0, 0) clears it.
int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word);
// The pending target and whether it changed since it was last taken.
ObjHeap HelpTargetHeap();
ObjID HelpTargetObject();
int32 HelpTargetChanged();

// Host help commands.
constexpr uInt32 kHelpContents = 3, kHelpKeyword = 0x101, kHelpQuit = 2;

// Resolves the help file path in place: an absolute path as it is; a relative one against the
// folder of base (a VI's path; may be null), then against the help folder. True when the file
// exists; the path is then the one found. The tag takes no part in the search.
Bool32 FindHelpFile(Path path, Handle tag, Path base);
// The help file and tag of the object's VI: a data controller stands for its control, a Type
// Definition (or its content) for its own VI, any other control and the Front Panel for the
// panel's VI. True when the VI names a help file that exists; then *path (when asked) is a new
// path of the file and *tag (when asked) the VI's tag handle (not a copy; 0 for none).
Bool32 GetHelpTag(ObjHeap heap, ObjID obj, Path* path, Handle* tag);
// Opens the object's help file in the host help engine, at its tag or at its contents when the
// tag is empty; nothing when there is no file.
void OpenHelpForObject(ObjHeap heap, ObjID obj);
}
