// The help window's target (the panel object under the mouse) and the online help of objects.
#pragma once

#include <string>

#include "filemgr.h"
#include "image.h"
#include "mgdefs.h"
#include "objheap.h"
#include "support2.h"
#include "window.h"

// The help window: its kind, bars, help button and sizes.
constexpr uInt32 kHelpWindowKind = 158;
constexpr int32 kHelpBar = 17;          // the scroll bars' width and the help button's side
constexpr int32 kHelpMinContent = 100;  // the smallest content and picture fit, each way
constexpr int32 kHelpScrollStep = 32;   // what an arrow scrolls at most
constexpr int32 kHelpPictureInset = 8;  // the picture's offset in the window
// The tip of the help button: timer 10 shows it after the mouse rests, timer 11 follows the mouse.
constexpr int32 kHelpTipTimer = 10, kHelpTipDelayMs = 800;
constexpr int32 kHelpTipKeepTimer = 11, kHelpTipKeepMs = 200;
// The text frame of a description: at most this many pixels each way (coordinates are 16-bit),
// and at most this many characters of the description are laid out.
constexpr int32 kHelpFrameCap = 4000;
constexpr int32 kHelpTextCap = 32000;
constexpr int32 kHelpFitRounds = 11;

// How a description's text frame was found (HelpTextFrame).
struct HelpFrame {
  Rect frame;     // the text's frame, below the label
  int32 rounds;   // growth rounds taken
  Bool32 fitted;  // the text's bounds end inside the frame
};
// Lays the text out in the frame and answers its bounds' bottom.
using HelpLayoutProc = int32 (*)(void* context, const Rect* frame);

extern "C" {
// Records the object under the mouse as the help window's pending target (the word is kept
// with it) and answers the word; the same target again changes nothing, and (0, 0) clears it.
// A target in a dialog restarts the root window's timer 2 (600 ms); any other stops it.
int32 SetHelpTarget(ObjHeap heap, ObjID object, int32 word);
// The pending target and whether it changed since it was last taken.
ObjHeap HelpTargetHeap();
ObjID HelpTargetObject();
int32 HelpTargetChanged();
// Root timer 2: with the help window shown a new pending target becomes current and is asked
// for its help (oHelp, the window as port; the previous target comes back when it makes no
// picture); else a pending target in a dialog is reported to the dialog (event 41).
void UpdateHelpWindow();
// The current target (the one the window shows).
ObjHeap HelpCurrentHeap();
ObjID HelpCurrentObject();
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

// The help window (created hidden on first use, null when it cannot be made).
WindowRec** HelpWindow();
Bool32 HelpWindowShown();
// Shows (show set) or hides the help window; shown, it asks the pending target for its help.
void ShowHelpWindow(int32 show);
void HideHelpWindow();
// Shut-down: the window, its picture and every target go (the maximum size starts anew).
void DisposeHelpWindow();
// The window's event handler (codes 1 to 47).
int32 HelpWindowProc(WEvent* event, uInt32 userData);
// Installs a picture (0: the built-in one, 'DSIM' 8000, or 8001 on a one-bit window); an owned
// picture is disposed when replaced. A new target's picture also fits the window to it.
void SetHelpPicture(ImageNumber image, int32 word, int32 owned);
// The picture shown, how many pictures were installed and automatic resizes made.
ImageNumber HelpPicture();
int32 HelpPictureChanges();
int32 HelpAutoResizes();
// The maximum content size (h width, v height) and the scroll offsets (h, v).
Point HelpMaxSize();
Point HelpScroll();
// Moves (point) and shows or hides (0x8000 true) the help window; either may be null.
[[nodiscard]] MgErr ControlHelpWindow(const Point* where, const uInt16* show);
// The content's global top-left and 0x8000 when shown, else 0; either may be null.
[[nodiscard]] MgErr GetHelpWindowInfo(Point* where, uInt16* shown);
// Window activation and the quit check: a dialog without key navigation in front (or no panel)
// hides a shown help window; the next other window shows it again.
void SyncFloatingHelpWindow(ObjHeap heap);

// The frame of a description's text: one-line height a and width b of the description, the
// label's rectangle; the frame starts 8 below the label, h = trunc(sqrt(a * b * 0.617...)) + a
// high and max(label width, 13 * h / 8) wide, and grows by a down and 13 * a / 8 right up to
// 11 times until the text fits, capped at kHelpFrameCap each way.
HelpFrame HelpTextFrame(int32 a, int32 b, const Rect* label, HelpLayoutProc layout, void* context);
// The help picture of a control: its label and description (the default one when empty; a key
// navigation role is named first). The port word is the help window. 1 when a picture was made.
int32 DDOOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port);
int32 GraphOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port);
// The Front Panel shows nothing and answers 1.
int32 FPOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port);
// A data controller asks its control.
int32 FPDCOHelpMethod(ObjHeap heap, ObjID obj, uInt32 port);
}

// The text of a control's help picture: its description (its Type Definition content's; the
// default one when empty), after "Key Navigation: <key> " and a blank line when the control holds
// a key-navigation role of its front panel. At most kHelpTextCap characters; empty for none.
std::string HelpDescriptionOf(ObjHeap heap, ObjID obj);
