// The help window's target (the panel object under the mouse) and the online help of objects.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"
#include "objheap.h"

extern "C" {
// Records the object under the mouse as the help window's pending target (the word is kept
// with it) and answers the word; the same target again changes nothing, and (0, 0) clears it.
// A target in a dialog restarts the root window's timer 2 (600 ms); any other stops it.
int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word);
// The pending target and whether it changed since it was last taken.
ObjHeap HelpTargetHeap();
ObjID HelpTargetObject();
int32 HelpTargetChanged();
// Root timer 2: a pending target in a dialog is reported to the dialog (event 41).
void UpdateHelpWindow();
// Drops the target when it is that object (or, for (0, 0), whatever is current); a matching
// pending target alone is dropped alone.
void ClearHelpTarget(ObjHeap heap, ObjID object);
// Drops every target in the heap (of the object only, when it is not 0): its VI goes away.
void ForgetHelpTargetsOf(ObjHeap heap, ObjID object);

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

// The help files of the run-time's list 30001 are found in the help folder (a missing one is
// dropped; the first is the default) and the Help menu's topic is set to none.
void InitHelpPaths();
// The default help file (may be null; not a copy).
Path DefaultHelpFile();
// The Help menu's topic: a help file (copied; null for none) and a keyword (copied; may be null).
void SetHelpTopic(Path path, const char* keyword);
// The Help menu's online help: the topic's file at its keyword, or at its contents when the
// keyword is empty; nothing when the file is not found.
void ShowOnlineHelp();
// Opens a help file for compiled code: the path (the default help file when null), the keyword,
// operation 0 contents, 1 keyword, 2 quit. 0 done, 1 another operation, 2 no path can be made.
// The engine is called even when the file is not found.
int32 ControlOnlineHelp(Path path, LStrHandle keyword, int32 operation, Path base);
int32 ReturnNotSupported();
int32 HelpNullEntry();
}
