// Dialogs: every dialog is a front panel of an unnamed VI of kind 0, built from a 'DLG2' scrap,
// shown in a window of its own and run modally. Items are the panel's data controllers (1-based)
// and the caller's filter sees every event of the window and the dialog events below.
#pragma once

#include "eventq.h"
#include "objheap.h"
#include "panelobj.h"
#include "resource.h"

// Dialog events (data word 0 of the event is the first word after the window).
enum : int32 {
  weDlgValueChanged = 30,  // item, change flags, causing record, message, object reference
  weDlgCommand = 31,       // item, command, causing event code, reference, caller's word, record
  weDlgKey = 32,           // item, key event code, reference, key event (the filter may change it)
  weDlgCancel = 36,        // a close request or an Esc, with the words of the event it replaces
  weDlgEnd = weDialogEnd,  // dispose flag
  weDlgHelpTarget = 41,    // item, caller's word
};
// Change flags of weDlgValueChanged.
constexpr uInt32 kDlgChangeDone = 0x8;  // operated to completion
constexpr uInt32 kDlgChangeListbox = 0x10000;
// VI state bits a dialog reads.
constexpr uInt32 kDlgStateNoFocusMove = 0x80000;
constexpr uInt32 kDlgStateItemZero = 0x4000000;
// Window flag of a dialog's window.
constexpr int16 kDlgWindowFlag = 0x80;
// Centres a coordinate in DlgPosition.
constexpr int32 kDlgCentre = -32768;
constexpr int32 kDlgRoleCount = 55;
constexpr ResType kDlgHelpType = MakeResType("DHLP");

// Value kinds of DlgSetItemValue / DlgGetItemValue besides the numeric codes 1..0x1E.
enum : int32 {
  kDlgValBoolean = 0x20,
  kDlgValLStr = 0x30,
  kDlgValLStrAlt = 0x37,
  kDlgValCStr = 0x34,
  kDlgValPStr = 0x35,
};

using DialogHandle = ObjHeap;
// (event, dialog, user data) -> non-zero when the filter consumed the event.
using DlgFilterProc = int32 (*)(WEvent* event, DialogHandle dialog, uInt32 userData);

extern "C" {
// 1 while DlgSetItemValue runs: display methods then write into a text being edited.
extern int32 gDlgSettingValue;

// ---- Making, placing, showing, disposing ----
// A dialog (an empty panel) in the window, or in a new hidden window of the kind when window is
// 0; 0 when it cannot be made (nothing left behind).
DialogHandle DlgNewInWindow(const Rect* bounds, WindowRef parent, int32 kind, DlgFilterProc filter, uInt32 userData,
                            WindowRef window);
DialogHandle DlgNew(const Rect* bounds, WindowRef parent, int32 kind, DlgFilterProc filter, uInt32 userData);
// A dialog built from the 'DLG2' resource of the id (and its 'DHLP' help texts); 0 when the
// resource is missing or refused, a window cannot be made or a help text cannot be kept.
DialogHandle DlgNewFromRsrc(RsrcRefnum file, int32 id, WindowRef parent, int32 kind, DlgFilterProc filter,
                            uInt32 userData);
void DlgDispose(DialogHandle dialog);
void DlgSetUserData(DialogHandle dialog, uInt32 data);
void DlgShowWindow(DialogHandle dialog, int32 updateNow);
int32 DlgHideWindow(DialogHandle dialog);
// Moves the window's content to (left, top); kDlgCentre centres across / places a third down.
void DlgPosition(DialogHandle dialog, int32 left, int32 top);
// The window's content rectangle (global) from the rectangle, or from the saved position.
void DlgSetBounds(DialogHandle dialog, const Rect* r);

// ---- The modal run ----
int32 DlgRunModal(DialogHandle dialog);
int32 DlgPollModal(DialogHandle dialog);
void DlgEndModal(DialogHandle dialog, int32 item);
void DlgPostEnd(DialogHandle dialog, int32 item, int32 dispose);
// The current modal dialog (0 none).
DialogHandle DlgCurrentModal();
int32 DlgNullEntry();
// Non-zero when the dialog's filter consumed the event (called first for every event of a
// panel window).
int32 DlgHandleEvent(WEvent* event, ObjHeap heap);

// ---- Items ----
int32 DlgItemCount(DialogHandle dialog);
ObjID DlgGetItemObj(DialogHandle dialog, int32 item);
int32 DlgItemOfObj(DialogHandle dialog, ObjID dco);
int32 DlgItemOfPanelIndex(DialogHandle dialog, int32 index);
// The item an object path names (its first frame): 0 when it names none.
int32 DlgItemOfRef(DialogHandle dialog, const ObjPathFrame* ref);
uInt32 DlgSetItemValue(DialogHandle dialog, int32 item, int32 kind, void* value);
void DlgGetItemValue(DialogHandle dialog, int32 item, int32 kind, void* value);
void DlgSetItemText(DialogHandle dialog, int32 item, ConstPStr text);
void DlgHideItem(DialogHandle dialog, int32 item);
void DlgShowItem(DialogHandle dialog, int32 item);
void DlgSetItemState(DialogHandle dialog, int32 item, int32 state);
void DlgInvalItem(DialogHandle dialog, int32 item);
void DlgOffsetItem(DialogHandle dialog, int32 item, Point offset);
void DlgGetItemBounds(DialogHandle dialog, int32 item, Rect* r);
void DlgSetTextItemFlag(DialogHandle dialog, int32 item, int32 on);
int32 DlgSetKeyFocus(DialogHandle dialog, int32 item, int32 selStart, int32 selEnd);
int32 DlgGetKeyFocus(DialogHandle dialog);
// The item holding the role (0: the default button), 0 when none; *object its control or 0.
int32 DlgGetRoleItem(ObjHeap heap, int32 role, ObjID* object);
void DlgSetRoleItem(DialogHandle dialog, int32 item, int32 role);
// Redraws the object's rectangle grown by 1 in the panel's window.
void DlgRedrawObj(ObjHeap heap, ObjID object);
void DlgSetRoleObj(ObjHeap heap, ObjID object);

// ---- Events from the panel layer ----
// Tells the dialog of the item whose value the command changed.
void DlgPostItemEvent(ObjHeap heap, ObjPathFrame* path, uInt32 result, ObjReply* record, int32 command);
// Non-zero when the dialog took the command.
int32 DlgNotifyCommand(ObjHeap heap, ObjPathFrame* path, int32 command, WEvent* event, ObjReply* reply);
// Non-zero when the filter took the key.
int32 DlgNotifyKey(ObjHeap heap, ObjPathFrame* path, WEvent* event);
void DlgNotifyHelp(ObjHeap heap, ObjID object, uInt32 word);
// Brings the floating help window in line with the front window (none is shown by this run-time).
void SyncFloatingHelpWindow(ObjHeap heap);
}
