// Event queue: one AZ handle {i32 count, entries of {level, event}} in posting order. Taking the
// oldest entry only moves the queue's start (the entries already taken stay as slack in front of
// it until the next growth or the queue runs empty), so that a burst of events is taken in
// linear time.
//
// The execution thread posts too (requests of compiled code to the user-interface thread), so
// every use of the queue holds its lock. The lock is held only around the queue's own words and
// never around a call out of this file, except the memory manager's resize of the queue.
#include "eventq.h"

#include <algorithm>
#include <cstring>

#include "dbgtools.h"
#include "memory.h"
#include "thread.h"
#include "window.h"

namespace {

Handle gQueue;
int32 gTaken;  // entries taken from the front and not yet moved out
Bool32 gStartupComplete;

constexpr int32 kQueueHeader = 4;
constexpr int32 kEntrySize = int32(sizeof(WQueueEntry));
constexpr int32 kInitialQueueSize = kQueueHeader + kEntrySize;  // 48 bytes

int32& Count() { return *reinterpret_cast<int32*>(*gQueue); }
WQueueEntry* Entries() { return reinterpret_cast<WQueueEntry*>(*gQueue + kQueueHeader) + gTaken; }

// Moves the live entries back to the front of the handle.
void Compact() {
  if (gTaken == 0) return;
  WQueueEntry* base = reinterpret_cast<WQueueEntry*>(*gQueue + kQueueHeader);
  memmove(base, base + gTaken, sizeof(WQueueEntry) * size_t(Count()));
  gTaken = 0;
}

bool IsCommand(int32 code) { return code == weCommand || code == weCommandAlt; }

bool SameEvent(const WEvent& a, const WEvent& b) {
  if (a.window != b.window || a.code != b.code) return false;
  return !IsCommand(a.code) || a.data[0] == b.data[0];
}

// The event-name table of the debug print: code, print kind, name.
struct EventName {
  int32 code;
  int32 kind;  // -1 nothing, 0 name, 1 mouse, 2 key, 3 menu
  const char* name;
};
// clang-format off
constexpr EventName kEventNames[] = {
    {weMouseDown, 1, "weMouseDown"},       {weMouseUp, 1, "weMouseUp"},
    {weMouseMove, -1, "weMouseMove"},      {weMouseIdle, -1, "weMouseIdle"},
    {weKey, 2, "weKey"},                   {weKeyRepeat, 2, "weKeyRepeat"},
    {weWindActivate, 0, "weWindActivate"}, {weWindDeactivate, 0, "weWindDeactivate"},
    {weWindSize, 0, "weWindSize"},         {weWindMove, 0, "weWindMove"},
    {weWindShow, 0, "weWindShow"},         {weWindHide, 0, "weWindHide"},
    {weWindCreate, 0, "weWindCreate"},     {weWindDestroy, 0, "weWindDestroy"},
    {weWindDraw, 0, "weWindDraw"},         {wePopupClick, 1, "wePopupClick"},
    {weMenuSelect, 3, "weMenuSelect"},     {weMenuInit, 0, "weMenuInit"},
    {weSetFocus, 0, "weSetFocus"},         {weFillFocus, 0, "weFillFocus"},
    {-1, -1, nullptr},
};
// clang-format on

// Key names by code from 1; the 35th row repeats "vkDelete" as the table always has.
// clang-format off
constexpr const char* kKeyNames[] = {
    "vkClear",  "vkEnter", "vkBreak",  "vkUp",       "vkDown",    "vkLeft",      "vkRight",
    "vkInsert", "vkDelete", "vkHome",  "vkEnd",      "vkPageUp",  "vkPageDown",  "vkHelp",
    "vkF1",     "vkF2",    "vkF3",     "vkF4",       "vkF5",      "vkF6",        "vkF7",
    "vkF8",     "vkF9",    "vkF10",    "vkF11",      "vkF12",     "vkAscii",     "vk2ByteChar",
    "vk4ByteChar", "vkCut", "vkCopy",  "vkPaste",    "vkRestore", "vkFinish",    "vkDelete",
    "vkPopupMenuBar", "BAD VKEY",
};
// clang-format on
constexpr int32 kKeyNameCount = 36;

void* QueueLock() {
  static void* const lock = NewThreadLock();
  return lock;
}

char Letter(uInt32 mods, uInt32 bit, char upper) { return (mods & bit) ? upper : char(upper - 'A' + 'a'); }

}  // namespace

extern "C" {

MgErr WMakeEventQueue() {
  ThreadLockGuard guard(QueueLock());
  if (gQueue) return kNoErr;
  gQueue = AZNewHandleClear(kInitialQueueSize);
  return gQueue ? kNoErr : kErrMemFull;
}

void WDisposeEventQueue() {
  // A window whose disposal is queued would stay allocated for ever once its event is gone.
  WFreeDisposedWindows();
  ThreadLockGuard guard(QueueLock());
  if (gQueue) AZDisposeHandle(gQueue);
  gQueue = nullptr;
  gTaken = 0;
}

void WSetStartupComplete(Bool32 done) { gStartupComplete = done ? 1 : 0; }
Bool32 WStartupComplete() { return gStartupComplete; }

Bool32 WLevelDeliverable(int32 level) { return level >= WLoopLevel() + (WCaptureFlag() ? 1 : 0); }

MgErr WPostEvent(WEvent* event, int32 unique, int32 mode) {
  if (!gQueue) MG_TRY(WMakeEventQueue());
  event->window = WResolve(event->window);
  int32 level;
  switch (mode) {
    case kWPostAnyLoop: level = kWLevelAnyLoop; break;
    case kWPostTopLevel: level = 1; break;
    case kWPostAfterLoop: level = WLoopLevel() - 1; break;
    default: DBFailure("eventq", 74, "WPostEvent: bad posting mode"); return kErrBadArg;
  }
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return kErrMemFull;  // disposed meanwhile
  if (unique && WFindEvent(event) >= 0) {
    DeviceSignalWake();
    return kNoErr;
  }
  int32 n = Count();
  int32 size = AZGetHandleSize(gQueue);
  if (size < kQueueHeader + kEntrySize * (gTaken + n + 1)) Compact();
  int32 need = kQueueHeader + kEntrySize * (n + 1);
  if (size < need) {
    // Grown by half again at least, so that a burst of posts does not copy the queue each time.
    int32 room = (size - kQueueHeader) / kEntrySize;
    int32 grown = kQueueHeader + kEntrySize * (room + std::max(1, room / 2));
    if (MgErr e = AZSetHandleSize(gQueue, std::max(grown, need)); e != kNoErr) {
      DeviceSignalWake();
      return e;
    }
  }
  WQueueEntry* slot = Entries() + n;
  slot->level = level;
  slot->event = *event;
  Count() = n + 1;
  DeviceSignalWake();
  return kNoErr;
}

int32 WGetNextEvent(WEvent* event) {
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return 0;
  int32 n = Count();
  WQueueEntry* e = Entries();
  for (int32 i = 0; i < n; ++i) {
    if (!WLevelDeliverable(e[i].level)) continue;
    if (!gStartupComplete && e[i].event.code != weDialogEnd) continue;
    *event = e[i].event;
    // The entries passed over move up one place behind the taken one; the start moves past it.
    memmove(e + 1, e, sizeof(WQueueEntry) * size_t(i));
    Count() = n - 1;
    gTaken = n - 1 == 0 ? 0 : gTaken + 1;
    return 1;
  }
  return 0;
}

int32 WFindEvent(const WEvent* event) {
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return -1;
  int32 n = Count();
  const WQueueEntry* e = Entries();
  for (int32 i = 0; i < n; ++i)
    if (SameEvent(e[i].event, *event)) return i;
  return -1;
}

void WFlushWindowEvents(WindowRef window) {
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return;
  Compact();
  int32 n = Count(), kept = 0;
  WQueueEntry* e = Entries();
  for (int32 i = 0; i < n; ++i)
    if (e[i].event.window != window) e[kept++] = e[i];
  Count() = kept;
}

void WFlushEventsNaming(int32 code, uInt32 data0) {
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return;
  Compact();
  int32 n = Count(), kept = 0;
  WQueueEntry* e = Entries();
  for (int32 i = 0; i < n; ++i)
    if (e[i].event.code != code || e[i].event.data[0] != data0) e[kept++] = e[i];
  Count() = kept;
}

int32 WTakeEventOfCode(int32 code, WindowRef window, WEvent* event) {
  ThreadLockGuard guard(QueueLock());
  if (!gQueue) return 0;
  Compact();
  int32 n = Count();
  WQueueEntry* e = Entries();
  for (int32 i = 0; i < n; ++i) {
    if (e[i].event.code != code || e[i].event.window != window) continue;
    *event = e[i].event;
    for (int32 j = i + 1; j < n; ++j) e[j - 1] = e[j];
    Count() = n - 1;
    return 1;
  }
  return 0;
}

int32 WCountEvents() {
  ThreadLockGuard guard(QueueLock());
  return gQueue ? Count() : 0;
}

void WPrintEvent(const WEvent* ev) {
  const EventName* row = kEventNames;
  while (row->code != -1 && row->code != ev->code) ++row;
  if (row->kind < 0) return;
  uInt32 w = uInt32(uintptr_t(ev->window));
  int32 v = int16(ev->data[0] & 0xFFFF), h = int16(ev->data[0] >> 16);
  uInt32 m = ev->data[2];
  switch (row->kind) {
    case 0: DbgPrintf("%lx %s ", w, row->name); break;
    case 1:
      DbgPrintf("%lx %s (%d,%d) mods:%c%c%c%c%c%c%c%c w%lx", w, row->name, h, v, Letter(m, wmCtrl, 'C'),
                Letter(m, wmCmd, 'A'), Letter(m, wmOpt, 'O'), Letter(m, wmShift, 'S'), Letter(m, wmCaps, 'L'),
                Letter(m, wmMk, 'M'), Letter(m, wmDoubleClick, 'D'), Letter(m, wmTripleClick, 'T'), w);
      break;
    case 2: {
      uInt32 ch = ev->data[3];
      int32 vk = int16(ev->data[4] & 0xFFFF);
      const char* key = vk >= 1 && vk <= kKeyNameCount ? kKeyNames[vk - 1] : "BAD VKEY";
      DbgPrintf("%lx %s (%d,%d) mods:%c%c%c%c%c%c%c%c%c char(%lx \"%c\") %s  w%lx", w, row->name, h, v,
                Letter(m, wmCtrl, 'C'), Letter(m, wmCmd, 'A'), Letter(m, wmOpt, 'O'), Letter(m, wmShift, 'S'),
                Letter(m, wmCaps, 'L'), Letter(m, wmExtended, 'N'), Letter(m, wmMk, 'M'), Letter(m, wmDoubleClick, 'D'),
                Letter(m, wmTripleClick, 'T'), ch, ch < 32 ? '*' : int(ch), key, w);
      break;
    }
    case 3: DbgPrintf("%lx %s menuId(%ld) item(%ld)", w, row->name, int32(ev->data[0]), int32(ev->data[1])); break;
  }
}

void WMakeOpenDocumentEvent(WEvent* event, Handle path) {
  memset(event, 0, sizeof *event);
  event->code = weOpenDocument;
  event->window = kWRootWindow;
  uInt8* bytes = reinterpret_cast<uInt8*>(event->data);
  memcpy(bytes, &path, 4);
  const uInt16 flag = 0;
  memcpy(bytes + 4, &flag, 2);
  const int32 none = -2;
  memcpy(bytes + 6, &none, 4);
}

Handle WOpenDocumentPath(const WEvent* event) {
  Handle path;
  memcpy(&path, event->data, 4);
  return path;
}

}  // extern "C"
