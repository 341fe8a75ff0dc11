// Dialogs: every dialog is a front panel of an unnamed VI of kind 0, built from a 'DLG2' scrap,
// shown in a window of its own and run modally. Items are the panel's data controllers (1-based)
// and the caller's filter sees every event of the window and the dialog events below.
#pragma once

#include <cstdint>
#include <type_traits>

#include "eventq.h"
#include "objheap.h"
#include "panelobj.h"
#include "kernel.h"
#include "panelsup.h"
#include "resource.h"
#include "window.h"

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
// The item's value set and read (DlgSetItemValue's work once gDlgSettingValue is set; focus: the
// item holds the key focus). Set answers the display result (16 when a text cannot be stored).
uInt32 DlgSetObjValue(DialogHandle dialog, int32 item, int32 kind, void* value, int32 focus);
void DlgGetObjValue(DialogHandle dialog, int32 item, int32 kind, void* value);
void DlgSetItemText(DialogHandle dialog, int32 item, ConstPStr text);
void DlgHideItem(DialogHandle dialog, int32 item);
void DlgShowItem(DialogHandle dialog, int32 item);
void DlgSetItemState(DialogHandle dialog, int32 item, int32 state);
void DlgInvalItem(DialogHandle dialog, int32 item);
// Invalidates the display object unless it is hidden or the window is not shown.
void DlgInvalObj(DialogHandle dialog, ObjID object);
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

// ---- Lists (listbox items; rows from 0) and rings ----
// Rows of the list: the listbox's item records, each {flags, tag, text}; a negative tag makes
// the row a separator. Rows and positions out of range are answered as each routine says.
int32 DlgListCount(DialogHandle dialog, int32 item);
// Inserts a row at the position (below 0 or past the end: appended); the value's row stays
// selected.
void DlgListInsertItem(DialogHandle dialog, int32 item, int32 position, ConstPStr text, int32 tag);
// The rows become the strings of the StrList (those that lie inside its handle), with the tags
// of the handle of u32 (0 for none, and past its end); flags cleared.
void DlgListSetItems(DialogHandle dialog, int32 item, Handle strings, Handle tags);
// The row's text and tag (a row at or past the end: the last; an empty list or a negative row:
// nothing).
void DlgListSetItem(DialogHandle dialog, int32 item, int32 row, ConstPStr text, int32 tag);
// Removes the row (at or past the end: the last; an empty list or a negative row: nothing).
void DlgListDeleteItem(DialogHandle dialog, int32 item, int32 row);
void DlgListClear(DialogHandle dialog, int32 item);
// The row's tag, 0 outside the rows.
int32 DlgListGetItemTag(DialogHandle dialog, int32 item, int32 row);
// *text the row's own LStr handle (the row pinned to the rows); true when the row was in range.
int32 DlgListGetItemText(DialogHandle dialog, int32 item, int32 row, Handle* text);
// Enables or disables a row in range (disabling deselects it).
void DlgListEnableItem(DialogHandle dialog, int32 item, int32 row, int32 enable);
// The first selected row (-1 none) and its text into the AZ handle when given: true when a row
// is selected and selectable.
int32 DlgGetListSelection(DialogHandle dialog, int32 item, int32* row, Handle text);
// Selects the row as the item's value, scrolled to the middle of the view when asked: 1.
int32 DlgListSelect(DialogHandle dialog, int32 item, int32 row, int32 scroll);
// The first row whose text has the same bytes (case-sensitive), -1 when none.
int32 DlgListFindText(DialogHandle dialog, int32 item, ConstPStr text);
// The last-hit row through the pointer, reset to -1: true when it was a row.
int32 DlgTakeListClick(DialogHandle dialog, int32 item, int32* row);
// Redraws the list's rows now when the window is shown.
void DlgDrawItem(DialogHandle dialog, int32 item);
// Ring items: the panel layer's item texts and pictures of the item's control.
[[nodiscard]] MgErr DlgRingInsertItem(DialogHandle dialog, int32 item, ConstPStr text, int32 index,
                                      const BigMultiItem* record);
void DlgRingDeleteItem(DialogHandle dialog, int32 item, int32 index);
[[nodiscard]] MgErr DlgRingClearItems(DialogHandle dialog, int32 item);

// ---- Events from the panel layer ----
// Tells the dialog of the item whose value the command changed.
void DlgPostItemEvent(ObjHeap heap, ObjPathFrame* path, uInt32 result, ObjReply* record, int32 command);
// Non-zero when the dialog took the command.
int32 DlgNotifyCommand(ObjHeap heap, ObjPathFrame* path, int32 command, WEvent* event, ObjReply* reply);
// Non-zero when the filter took the key.
int32 DlgNotifyKey(ObjHeap heap, ObjPathFrame* path, WEvent* event);
void DlgNotifyHelp(ObjHeap heap, ObjID object, uInt32 word);
}

// Dialogs and alerts run on the user-interface thread. Called from the execution thread, a
// routine of the routine table hands its whole call over and waits there (WHandToUIThread).
struct DlgHandedCall {
  void (*run)(void* call);
  void* call;
};
intptr_t DlgServeHandedCall(intptr_t arg);
// Test hook: told the thread each handed call ran on (0: none).
void DlgSetHandOffProbe(void (*probe)(uInt32 threadId));
template <typename F> auto DlgOnUIThread(const char* who, F call) -> decltype(call()) {
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) {
    DlgHandedCall c{[](void* p) { (*static_cast<F*>(p))(); }, &call};
    (void)WHandToUIThread(who, DlgServeHandedCall, reinterpret_cast<intptr_t>(&c));
  } else {
    R result{};
    auto run = [&] { result = call(); };
    DlgHandedCall c{[](void* p) { (*static_cast<decltype(run)*>(p))(); }, &run};
    (void)WHandToUIThread(who, DlgServeHandedCall, reinterpret_cast<intptr_t>(&c));
    return result;
  }
}
// The first line of a table routine: on the execution thread, the call runs on the
// user-interface thread instead.
#define DLG_ON_UI_THREAD(name, ...) \
  if (KernelOffUIThread()) return DlgOnUIThread(#name, [&] { return name(__VA_ARGS__); })
