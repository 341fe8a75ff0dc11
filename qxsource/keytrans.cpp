// Key focus on panel controls (see keytrans.h).
#include "keytrans.h"

#include <cstring>

#include "dbgtools.h"
#include "dialog.h"
#include "FONTMGR.h"
#include "fpselect.h"
#include "instr.h"
#include "memory.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelobj.h"
#include "panel.h"
#include "qxinit.h"
#include "statepnl.h"
#include "transact.h"
#include "viwind.h"

namespace {

// Whether the last focus set on a front panel went to a Boolean. SetKeyFocus needs it to redraw
// the default button when focus moves away from one. It is shared by all heaps.
bool gFocusWasBoolean;
Bool32 gManagerChecks = 1;
Bool32 gStripChartScrolling = 1;

// Tested again after messages are sent to controls, because the heap may be gone when they return;
// nothing may be read from the root before that test.
bool Live(ObjHeap heap) { return heap != nullptr && *heap != nullptr && HeapRoot(heap) != nullptr; }
VIRecordHandle VIOf(ObjHeap heap) { return reinterpret_cast<VIRecordHandle>(HeapRoot(heap)->vi); }
uInt32 VIState(ObjHeap heap) {
  VIRecordHandle vi = VIOf(heap);
  return vi != nullptr ? (*vi)->state : 0;
}
bool IsBoolean(ObjHeap heap, ObjID id) {
  return id != 0 && ObjIDInUse(heap, id, 0) && IsKindOfClass(heap, id, kClassBoolean);
}
int16 VKey(const WEvent& e) { return int16(e.data[4] & 0xFFFF); }
// Only the low half is replaced: 0x12340009 with key 3 becomes 0x12340003.
void SetVKey(WEvent* e, int16 k) { e->data[4] = (e->data[4] & 0xFFFF0000u) | uInt16(k); }

// The Front Panel's commit list and the root's Enter-commit switch.
ObjID CommitList(ObjHeap heap) {
  // The size test comes before the cast, so a top object too small to be a FrontPanelObject is not
  // read beyond its end. A result of 0 stands for no list.
  const ObjID top = HeapRoot(heap)->top;
  if (top == 0 || !ObjIDInUse(heap, top, 0) || ObjGetSize(heap, top) < int32(sizeof(FrontPanelObject))) return 0;
  const ObjID list = ObjID(PanelObj<FrontPanelObject>(heap, top)->word48);
  return list != 0 && ObjIDInUse(heap, list, 0) ? list : 0;
}
bool EnterCommits(ObjHeap heap) { return HeapRoot(heap)->run44 != 0 && !(VIState(heap) & kVIStateUpdatePending); }

// Copies the saved focus path onto the path stack at the current top (bounded by both blocks).
void LoadSavedPath(ObjHeap heap) {
  Handle saved = HeapRoot(heap)->keyFocusPath;
  ObjPathFrame* to = gObjPathTop;
  const int32 room =
      (kObjPathStackSize - int32(reinterpret_cast<uInt8*>(to) - reinterpret_cast<uInt8*>(gObjPathStack))) /
      int32(sizeof(ObjPathFrame));
  int32 n = saved != nullptr ? AZGetHandleSize(saved) / int32(sizeof(ObjPathFrame)) : 0;
  // One frame is kept free for the end mark: with room for 5 frames and 8 saved, frames 0 to 3 are
  // copied and the mark goes to 4. A saved frame of kind 0 is itself the end mark and finishes the
  // copy early.
  if (n > room - 1) n = room - 1;
  int32 i = 0;
  for (; i < n; ++i) {
    ObjPathFrame f;
    memcpy(&f, *saved + i * sizeof(ObjPathFrame), sizeof f);
    to[i] = f;
    if (f.kind == 0) return;
  }
  to[i] = ObjPathFrame{0, 0, 0, 0};
}

// Sends message 15 along the saved path: pushes a path, loads the saved frames, restores the stack.
uInt32 SendAlongSavedPath(ObjHeap heap, ObjReply* record) {
  // The old top is put back on both ways out, so the path stack is balanced for the caller.
  // KeyFocusDispatch and CommitKeyFocus take any result without kResGoOn, including the 0 of a
  // full stack, as the end of the focus.
  ObjPathFrame* old = PushObjectPath();
  if (gObjPathTop == nullptr) return gObjPathTop = old, 0u;  // the stack is full: nothing operated
  LoadSavedPath(heap);
  const uInt32 r = SendPathMessage(heap, gObjPathTop, kCmdText, record);
  gObjPathTop = old;
  return r;
}

// Focus given up: the default button redrawn after a Boolean, focus cleared, Enter hidden.
void EndFocus(ObjHeap heap) {
  // Must be read before the focus is cleared, as it looks at the focused object. The saved path
  // handle stays allocated, and SetKeyFocus resizes it for the next focus.
  const bool wasBoolean = IsBoolean(heap, HeapRoot(heap)->keyFocus);
  if (wasBoolean) RedrawDefaultButton(heap);
  HeapRoot(heap)->keyFocus = 0;
  HeapRoot(heap)->focusText = nullptr;
  ShowEnterButton(heap, 0);
}

// Builds the record for a key that the program itself sends to the focused control; fields not set
// here are zero.
ObjReply KeyRecord(int32 code, uInt32 modifiers, int16 vkey, ObjID object) {
  ObjReply r{};
  r.key.event.code = code;
  r.key.event.data[2] = modifiers;
  r.key.event.data[4] = uInt16(vkey);
  r.key.owner = object;
  return r;
}

bool SelectionNotEmpty(ObjHeap heap) {
  const ObjID sel = HeapRoot(heap)->selection;
  return sel != 0 && ObjIDInUse(heap, sel, 0) && OListCount(heap, sel) > 0;
}

}  // namespace

extern "C" {

Bool32 DebugManagerChecks() { return gManagerChecks; }
Bool32 DebugStripChartScrolling() { return gStripChartScrolling; }

// Turns Enter into a line feed character when the panel has something on its commit list, after
// committing the text being edited. The result is 1 when the event was rewritten; other events
// pass unchanged with 0.
int32 KeyFocusPreFilter(ObjHeap heap, WEvent* event) {
  if (!Live(heap) || event == nullptr) return 0;
  if (!EnterCommits(heap) || (event->code != weKey && event->code != weKeyRepeat) || VKey(*event) != vkEnter) return 0;
  const ObjID list = CommitList(heap);
  if (list == 0 || OListCount(heap, list) == 0) return 0;
  (void)CommitKeyFocus(heap);
  // Done whether or not a control had focus, since the result of the commit is not looked at. The
  // commit comes first so that the control has taken its text before the rewritten key is handled.
  SetVKey(event, vkAscii);
  event->data[3] = 10;
  return 1;
}

// Sends a key to the focused control along its saved path or, without a focus, to the front panel
// along a new path, so that a control can be found there. The result is 1 when the key had an
// effect. The translation is made in a copy; the caller's event stays as it was.
int32 KeyFocusDispatch(WEvent* event, ObjHeap heap) {
  if (!Live(heap) || event == nullptr) return 0;
  WEvent ev = *event;
  const uInt32 mods = ev.data[2];
  const uInt32 ch = ev.data[3] & 0xFF;
  if (ev.code == weKey || ev.code == weKeyRepeat) {
    const int16 k = VKey(ev);
    // Tab, character 9, becomes a move to the next control, or to the previous one with Shift,
    // before anything else sees the key.
    if (k == vkAscii && ch == 9) SetVKey(&ev, (mods & wmShift) ? kKeyPreviousControl : kKeyNextControl);
    else if (k == vkDown && (mods & wmMk)) SetVKey(&ev, kKeyCtrlDown);
    else if (k == vkUp && (mods & wmMk)) SetVKey(&ev, kKeyCtrlUp);
  }
  const int16 vkey = VKey(ev);
  ObjReply record{};
  record.key.event = ev;
  const ObjID bound = PanelKeyToCommand(heap, &record);
  uInt32 result = 0;
  const ObjID focus = HeapRoot(heap)->keyFocus;
  if (focus != 0) {
    // With a focus, cut, copy and paste go to the panel's edit commands and are not sent to the
    // control as keys.
    if (vkey == vkCut || vkey == vkCopy) {
      PanelEditCommand(heap, vkey == vkCut ? 3 : 4);
      return 1;
    }
    if (vkey == vkPaste) {
      PanelEditCommand(heap, 5);
      return 1;
    }
    // A dialog that takes the key ends the handling here; the control does not see it and keeps
    // its focus.
    if (DlgNotifyKey(heap, gObjPathTop, &ev)) return 1;
    // Kept from before the send, because EndFocus clears the root's copy and a bound key may need
    // it back.
    const Handle focusText = HeapRoot(heap)->focusText;
    record.key.owner = focus;
    result = SendAlongSavedPath(heap, &record);
    if (!Live(heap)) return 0;
    if (!(result & kResGoOn)) EndFocus(heap);
    DlgPostItemEvent(heap, gObjPathTop, result, &record, kCmdText);
    // A key bound to an object may be operated without costing the user the text focus: when it
    // had an effect and the focus ended, the earlier object and text handle are put back.
    if (EnterCommits(heap) && bound != 0 && VKey(record.key.event) == kKeyBound && result != 0 &&
        !(result & kResGoOn)) {
      HeapRoot(heap)->keyFocus = focus;
      HeapRoot(heap)->focusText = focusText;
      result = 1;
    }
  } else {
    const bool nav = vkey == vkCut || vkey == vkPaste || vkey == vkClear || vkey == vkDelete || vkey == vkUp ||
                     vkey == vkDown || vkey == vkLeft || vkey == vkRight || (vkey == vkAscii && (ch == 127 || ch == 8));
    const bool selection = SelectionNotEmpty(heap);
    // With objects selected, editing and arrow keys that are not bound only beep, so they do not
    // reach a control. Characters 8 and 127 count as such keys too.
    if (selection && nav && bound == 0) {
      WBeep();
      return 0;
    }
    ObjPathFrame* old = PushObjectPath();
    ObjPathFrame* path = gObjPathTop;
    if (path == nullptr) return gObjPathTop = old, 0;  // the stack is full: nothing operated
    // The new path has a single frame, the front panel, followed by the end mark of kind 0 that
    // stops the walk.
    path[0] = ObjPathFrame{HeapRoot(heap)->top, kKindFrontPanel, kPathEnd, 0};
    path[1] = ObjPathFrame{0, 0, 0, 0};
    // Tells the panel where to look for a control: in the selection if there is one, else from the
    // last control with Shift or from the first without.
    record.key.owner = selection ? kFocusTabSelection : (mods & wmShift) ? kFocusTabLast : kFocusTabFirst;
    record.key.selStart = 0;
    record.key.selEnd = 0x7FFFFFFF;
    if (!DlgNotifyKey(heap, path, &ev)) {
      result = SendPathMessage(heap, path, kCmdText, &record);
      if (Live(heap)) DlgPostItemEvent(heap, path, result, &record, kCmdText);
    }
    // Needed even when the heap has gone, because the path stack does not belong to it.
    gObjPathTop = old;
  }
  if (!Live(heap)) return 0;
  if (result & (kResRelayout | kResBounds)) InvalContentRect(heap);
  // Lack of memory overrides the other result bits: the user is alerted and the key is reported as
  // not handled.
  if (result & kResNoMemory) {
    ShowMemErrAlert(0);
    return 0;
  }
  return result != 0 ? 1 : 0;
}

// Has the focused control take its text by sending it an Enter key. The control may keep the focus
// by answering kResGoOn. The result is 0 in every case, so callers cannot tell from it whether
// anything was committed.
int32 CommitKeyFocus(ObjHeap heap) {
  if (!Live(heap) || HeapRoot(heap)->keyFocus == 0) return 0;
  WindowRec** port = nullptr;
  WSavedClip clip{};
  // The port and clip are set before the control gets the message. GetKeyFocusRect may decline, so
  // set decides whether there is anything to restore.
  const int32 set = GetKeyFocusRect(heap, 0, &port, &clip);
  ObjReply record = KeyRecord(weKey, wmRightButton, vkEnter, HeapRoot(heap)->keyFocus);
  const uInt32 result = SendAlongSavedPath(heap, &record);
  if (Live(heap)) {
    if (!(result & kResGoOn)) EndFocus(heap);
    DlgPostItemEvent(heap, gObjPathTop, result, &record, kCmdText);
  }
  // Outside the Live test on purpose: the restore does not use the heap, and the port must be put
  // back even when the heap is gone.
  if (set) RestoreKeyFocusPort(heap, port, &clip);
  return 0;
}

void NoteKeyFocusRefused(ObjHeap) {}

// Ends the focus whatever the control answers. Unlike CommitKeyFocus, a reply of kResGoOn is only
// reported, and EndFocus follows all the same.
int32 ForceEndKeyFocus(ObjHeap heap) {
  if (!Live(heap)) return 0;
  if (HeapRoot(heap)->keyFocus != 0) {
    WindowRec** port = nullptr;
    WSavedClip clip{};
    const int32 set = GetKeyFocusRect(heap, 0, &port, &clip);
    if (VIState(heap) & 0x400000) (void)DBFailure("keytrans", 301, "ForceEndKeyFocus: the VI is being changed");
    ObjReply record = KeyRecord(weKey, 0, vkFinish, HeapRoot(heap)->keyFocus);
    const uInt32 result = SendAlongSavedPath(heap, &record);
    if (Live(heap)) {
      if (result & kResGoOn) {
        (void)DBFailure("keytrans", 312, "ForceEndKeyFocus: the control kept focus");
        NoteKeyFocusRefused(heap);
      }
      EndFocus(heap);
      DlgPostItemEvent(heap, gObjPathTop, result, &record, kCmdText);
    }
    if (set) RestoreKeyFocusPort(heap, port, &clip);
    return 0;
  }
  // The retrieval field's edit ends with the focus; without its text record there is nothing to end.
  return 0;
}

// Makes object the focus and saves a copy of the present object path, along which later keys are
// sent. The caller must therefore have the path to the object on top of the path stack.
MgErr SetKeyFocus(ObjHeap heap, ObjID object, int32 show, Handle data) {
  if (!Live(heap)) return kErrBadArg;
  if (object == 0) {
    (void)DBFailure("keytrans", 410, "SetKeyFocus: no object");
    return kErrBadArg;
  }
  // Has to come before the new path is saved: the old control is told along keyFocusPath, which
  // still leads to it.
  if (HeapRoot(heap)->keyFocus != 0 && HeapRoot(heap)->keyFocus != object) (void)ForceEndKeyFocus(heap);
  const bool previousBoolean = gFocusWasBoolean;
  HeapRoot(heap)->keyFocus = object;
  HeapRoot(heap)->focusText = data;
  ShowEnterButton(heap, show);
  // The present path: its frames up to and including the ending frame.
  int32 n = 0;
  if (gObjPathTop != nullptr) {
    const int32 room =
        (kObjPathStackSize - int32(reinterpret_cast<uInt8*>(gObjPathTop) - reinterpret_cast<uInt8*>(gObjPathStack))) /
        int32(sizeof(ObjPathFrame));
    while (n < room && gObjPathTop[n].kind != 0) ++n;
    // Counts the ending frame too: two frames and an end mark give 3. If no mark is found within
    // the room, n stays at room, and LoadSavedPath adds a mark when it loads the frames.
    if (n < room) ++n;
  }
  Handle saved = HeapRoot(heap)->keyFocusPath;
  MgErr err = kNoErr;
  if (saved == nullptr) {
    saved = AZNewHandle(n * int32(sizeof(ObjPathFrame)));
    if (saved == nullptr) err = kErrMemFull;
    else HeapRoot(heap)->keyFocusPath = saved;
  } else {
    err = AZSetHandleSize(saved, n * int32(sizeof(ObjPathFrame)));
  }
  // Without a saved path no key could reach the control, so the focus is taken back. A focus that
  // was ended above is not restored.
  if (err != kNoErr) {
    HeapRoot(heap)->keyFocus = 0;
    HeapRoot(heap)->focusText = nullptr;
    if (show) ShowEnterButton(heap, 0);
    return err;
  }
  // The handle is dereferenced only now, as allocating or resizing may have moved its block.
  if (n > 0) memcpy(*saved, gObjPathTop, size_t(n) * sizeof(ObjPathFrame));
  if (ObjHeapHdr(heap)->kind == kObjHeapFrontPanel) {
    const bool isBoolean = IsBoolean(heap, object);
    // The default button is redrawn when focus enters or leaves a Boolean; a move between other
    // controls does not touch it.
    if (isBoolean || previousBoolean) RedrawDefaultButton(heap);
    gFocusWasBoolean = isBoolean;
  }
  return kNoErr;
}

void RedrawDefaultButton(ObjHeap heap) {
  if (!Live(heap)) return;
  ObjID button = 0;
  (void)DlgGetRoleItem(heap, 0, &button);
  // The item with role 0 is the default button. Panels without one, or with another class of
  // object in that role, are left alone.
  if (button == 0 || !ObjIDInUse(heap, button, 0) || ObjClassOf(heap, button) != kClassBoolean) return;
  // Copied out, so that the call below gets no pointer into a heap block that could move.
  Rect r = ObjHdr(heap, button)->bounds;
  InvalPanelRect(heap, &r);
}

// Sets the port and clips it to one part of the window. Only after a result of 1 are savedPort and
// savedClip filled, and the caller then owes a call of RestoreKeyFocusPort.
int32 GetKeyFocusRect(ObjHeap heap, int32 part, WindowRec*** savedPort, WSavedClip* savedClip) {
  if (!Live(heap) || savedPort == nullptr || savedClip == nullptr) {
    (void)DBFailure("keytrans", 352, "GetKeyFocusRect: missing arguments");
    return 0;
  }
  Rect r{0, 0, 0, 0};
  switch (part) {
    case 0: r = HeapRoot(heap)->contentRect; break;
    case kVIWinBottomBar: (void)GetBottomBarRect(heap, &r); break;
    case kVIWinRightBar: (void)GetRightBarRect(heap, &r); break;
    case kVIWinIconPane: (void)GetIconPaneRect(heap, &r, nullptr); break;
    case kVIWinStatePanel: (void)GetStatePanelRect(heap, &r); break;
    case kVIWinMenuBar: (void)GetMenuBarRect(heap, &r); break;
    default: (void)DBFailure("keytrans", 376, "GetKeyFocusRect: no such part"); return 0;
  }
  // A part without area gives 0 before the port is touched, so there is nothing to undo.
  if (RectIsEmpty(&r)) return 0;
  WindowRef w = HeapRoot(heap)->window;
  if (w == nullptr) w = static_cast<WindowRef>(RunTimePortWindow());
  if (w == nullptr) return 0;
  WSetup(w, savedPort);
  WSetClip(&r, savedClip);
  return 1;
}

void RestoreKeyFocusPort(ObjHeap, WindowRec** savedPort, const WSavedClip* savedClip) {
  if (savedClip == nullptr) {
    (void)DBFailure("keytrans", 391, "RestoreKeyFocusPort: missing arguments");
  } else {
    // Undone in reverse order: the clip belongs to the port set by GetKeyFocusRect and goes back
    // while that port is still current.
    WRestoreClip(savedClip);
  }
  WDone(savedPort);
}

// Looks through the controls on the panel's element list and stops at the first one with
// description text. Entries that are unused or too small for their expected layout are passed
// over.
int32 PanelHasDescriptions(ObjHeap heap) {
  if (!Live(heap)) return 0;
  const ObjID top = HeapRoot(heap)->top;
  if (top == 0 || !ObjIDInUse(heap, top, 0) || ObjGetSize(heap, top) < int32(sizeof(ClusterObject))) return 0;
  const ObjID list = PanelObj<ClusterObject>(heap, top)->elements;
  for (int32 i = 0; i < OListCount(heap, list); ++i) {
    const ObjID dco = OListAt(heap, list, i);
    if (!ObjIDInUse(heap, dco, 0) || ObjGetSize(heap, dco) < int32(sizeof(FPDataControllerObject))) continue;
    const ObjID ctl = PanelObj<FPDataControllerObject>(heap, dco)->control;
    if (ctl == 0 || !ObjIDInUse(heap, ctl, 0) || ObjGetSize(heap, ctl) < int32(offsetof(DataDisplayObject, rangeWord)))
      continue;
    Handle d = PanelObj<DataDisplayObject>(heap, ctl)->description;
    // The block starts with a 4-byte length. A handle that holds only a length of 0 is an empty
    // description and does not count.
    if (d != nullptr && *d != nullptr && AZGetHandleSize(d) >= 4) {
      int32 len;
      memcpy(&len, *d, 4);
      if (len > 0) return 1;
    }
  }
  return 0;
}

void MakeCommandEvent(WindowRef window, int32 command, WEvent* event) {
  if (event == nullptr) return;
  // Clears the fields not set below, so no stale data travels with the command.
  memset(event, 0, sizeof *event);
  event->code = weCommand;
  event->window = window;
  event->data[0] = uInt32(command);
}

// Handles a debugging key and returns 1, or returns 0 so that the key goes on to its normal use.
// It acts only while debug keys are enabled and wmMk is among the modifiers.
int32 DebugKeyCommand(WEvent* event, ObjHeap) {
  if (event == nullptr || !DBDebugKeys() || (event->code != weKey && event->code != weKeyRepeat) ||
      !(event->data[2] & wmMk))
    return 0;
  const char c = char(event->data[3] & 0xFF);
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  switch (c) {
    case '+': {
      // The value is changed first and then printed, so the message names the new state.
      gQXPrefs[kPrefPostScriptPrinting] = gQXPrefs[kPrefPostScriptPrinting] ? 0 : 1;
      DbgPrintf("Turning %s postscript printing", onOff(gQXPrefs[kPrefPostScriptPrinting] != 0));
      return 1;
    }
    case '?': {
      DbgPrintf("Quarvex options");
      DbgPrintf(" ? prints out this list");
      DbgPrintf(" |  toggle DPrintfs.  Currently on.");
      DbgPrintf(" :  print global font table");
      DbgPrintf(" A  check app heap");
      DbgPrintf(" F  Flush Debug Window");
      DbgPrintf(" %c  toggle StripChart scroll/copybits", char(71));
      DbgPrintf(" M  toggle memory checking.");
      DbgPrintf(" N  toggle NO manager checking");
      DbgPrintf(" O  toggle drawing on/offscreen");
      DbgPrintf(" S  print net connection table");
      DbgPrintf(" W  show window monitor");
      DbgPrintf(" X  toggle file debugging");
      DbgPrintf(" {  compact AZ now.");
      DbgPrintf(" }  toggle gUseNativeFontSizing currently %s", gUseNativeFontSizing ? "On" : "Off");
      DbgPrintf(" ~  toggle unattended mode");
      DbgPrintf(" +  toggles PostScript printing. Currently %s (level %s, %s)",
                onOff(gQXPrefs[kPrefPostScriptPrinting] != 0), gQXPrefs[kPrefPostScriptLevel2] ? "2" : "1",
                gQXPrefs[kPrefColorPrinting] ? "color" : "b/w");
      return 1;
    }
    case 'A': (void)AZHeapCheck(1); return 1;
    case char(71): {
      gStripChartScrolling = gStripChartScrolling ? 0 : 1;
      DbgPrintf("changing StripChart to  %s", gStripChartScrolling ? "Scrolling" : "CopyBits");
      return 1;
    }
    case 'M': ToggleMemoryChecking(); return 1;
    case 'N': {
      gManagerChecks = gManagerChecks ? 0 : 1;
      DbgPrintf("turning %s manager checks", onOff(gManagerChecks != 0));
      return 1;
    }
    case 'O': {
      gQXPrefs[kPrefOffscreenUpdates] = gQXPrefs[kPrefOffscreenUpdates] ? 0 : 1;
      DbgPrintf("changing drawing to  %s", gQXPrefs[kPrefOffscreenUpdates] ? "offscreen" : "onscreen");
      return 1;
    }
    case 'W': DbgPrintf("window monitor now %s", "hidden"); return 1;
    // Both characters do the same, so the toggle works with or without Shift where they share a
    // key.
    case ']':
    case '}': {
      gUseNativeFontSizing = gUseNativeFontSizing ? 0 : 1;
      DbgPrintf("Toggling gUseNativeFontSizing to %s", gUseNativeFontSizing ? "TRUE" : "FALSE");
      return 1;
    }
    case '{': (void)AZCompact(); return 1;
    case '|': {
      // The message is printed before debugging goes off and after it comes on, so in both
      // directions it is written while debugging is on.
      if (DBDebugging()) {
        DbgPrintf("turning DPrintf's off.");
        DBSetDebugging(0);
      } else {
        DBSetDebugging(1);
        DbgPrintf("turning DPrintf's on.");
      }
      return 1;
    }
    default: return 0;
  }
}

}  // extern "C"
